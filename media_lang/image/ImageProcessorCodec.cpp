// JPEG decode and encode and PNG decode on the kernel path, and the PNG
// header reading on the host. The streams and output buffers stay in device
// memory: only their addresses and sizes travel in the argument blocks.
#include <cstring>
#include <mutex>

#include "ImageProcessor.h"
#include "kernel_args.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "png_info.h"
#include "taven/runtime.h"
#include "taven/secstr.h"
#include "tvl_log.h"
#include "vision_checks.h"

namespace tvl {
namespace ovra {
namespace {

// Copy kind that brings the encoded size back when the run mode is not kRunModeHost; the host
// branch passes kCopyDeviceToHost for the same four bytes.
constexpr uint32_t kCopyDeviceToCaller = 7;
// Inclusive bounds for both sides of a PNG: 32 and 4096 pass, 31 and 4097 are refused. The upper
// bound also keeps the 32-bit size arithmetic of the prediction from wrapping.
constexpr uint32_t kMinPngSide = 32;
constexpr uint32_t kMaxPngSide = 4096;
// 128 MiB, inclusive. A 4096 x 4096 picture with four 16-bit channels needs 32768 bytes a row and
// 134217728 in all, so it lands exactly on the limit and still passes.
constexpr uint32_t kMaxPngDecSize = 134217728;
// The width is rounded in pixels, before channels and bit depth are applied. Rounding the row's
// bytes instead would give a different size.
constexpr uint32_t kPngWidthAlign = 128;
constexpr uint32_t kPngHeightAlign = 16;
constexpr uint32_t kPixelRgb888 = 12;
constexpr uint32_t kPixelRgba8888 = 16;
constexpr uint32_t kPixelUnknown = 10000;
constexpr uint64_t kJpegeConfigFixedSize = 8;
constexpr size_t kJpegeConfigExtendLenOffset = 4;

// Integer division drops the remainder, so adding align - 1 first rounds up: 100 to 128 gives 227
// / 128 = 1, hence 128, while 128 stays 128. The align must not be zero, and value + align - 1
// must fit in 32 bits; the callers here bound value to 4096 first.
uint32_t AlignUp(uint32_t value, uint32_t align) { return (value + align - 1) / align * align; }

// The size is unsigned, so zero is the one value refused. The bool result lets callers chain it
// with && behind the pointer checks.
bool SizePositive(const log::CallSite& site, uint32_t size, const char* name) {
  if (size != 0) return true;
  TVL_LOGE_AT(site, "%s[Check][%s]param must be positive.", name);
  return false;
}

// A decode's channel, stream bytes, their size, output picture and the
// channel's wait, each missing one logged under `site` in this order.
bool DecodeArgsPresent(const log::CallSite& site, const tvlovraChannelDesc* channelDesc, const void* data,
                       uint32_t size, const tvlovraPicDesc* outputDesc) {
  // The whole list is built before AllPresent runs, so an entry that looks inside a descriptor has
  // to test that descriptor for null itself. The && order matters too: NotifyPresent is reached
  // only once channelDesc is known to be non-null.
  return AllPresent(site,
                    {{channelDesc != nullptr, "channelDesc"},
                     {channelDesc != nullptr && channelDesc->dataBuffer.data != 0, "channelDesc->dataBuffer.data"},
                     {data != nullptr, "data"},
                     {outputDesc != nullptr, "outputDesc"},
                     {outputDesc != nullptr && outputDesc->dataBuffer.data != 0, "outputDesc->dataBuffer.data"}}) &&
         SizePositive(site, size, "size") && NotifyPresent(site, channelDesc);
}

// The decodes' steps around their kernels (no input picture: the stream is
// bytes).
constexpr PicKernelTexts kJpegDecodeTexts{nullptr,
                                          "%s[Copy][PicDesc]copy output pic desc to device failed, errorCode = %d.",
                                          "%s[Launch][Task]launch ovra task failed, errorCode = %d.",
                                          "%s[Copy][PicDesc]copy output pic desc from device failed, errorCode = %d."};
constexpr PicKernelTexts kPngDecodeTexts{nullptr,
                                         "%s[Copy][PicDesc]copy input pic desc to device failed, errorCode = %d.",
                                         "%s[Launch][Task]launch ovra task failed, errorCode = %d.",
                                         "%s[Copy][Desc]copy output pic desc from device failed, errorCode = %d."};

// Used length of a JPEG-encode configuration: 8 + its extendInfoLen when the
// image type is registered.
uint32_t JpegeConfigUsedSize(const tvlovraJpegeConfig* config) {
  // The length is read as four raw bytes at offset 4, so config must be non-null and its first 8
  // bytes readable; the encoder checks the pointer before calling. With the type registered and an
  // extendInfoLen of 16, the result is 8 + 16 = 24.
  uint32_t extendInfoLen = 0;
  std::memcpy(&extendInfoLen, reinterpret_cast<const uint8_t*>(config) + kJpegeConfigExtendLenOffset,
              sizeof(extendInfoLen));
  return static_cast<uint32_t>(UsedSize("tcore::ovra::OvraJpegeConfig", kJpegeConfigFixedSize, extendInfoLen));
}

}  // namespace

// Checks the arguments and the output format on the host, then packs the addresses and the stream
// size into one argument block and leaves the copies and the launch to RunPicKernel. Nothing is
// launched when a check fails.
tvlovraError ImageProcessor::tvlovraJpegDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                                    tvlovraPicDesc* outputDesc, void* stream) {
  TVL_LOGI("start to execute tvlovraJpegDecodeAsync.");
  if (!DecodeArgsPresent(TVL_CALL_SITE, channelDesc, data, size, outputDesc)) return TVL_OVRA_ERROR_INVALID_PARAM;
  const uint32_t format = outputDesc->ovraPicDesc.format;
  tvlovraError ret = ValidateJpegdOutputFormat(static_cast<tvlovraPixelFormat>(format));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Verify][JpegOutputFormat]output tvlovraPicDesc format verify failed, errorCode = %d, "
                   "format = %u.",
                   ret, format);
    return ret;
  }
  // Three addresses come first and the four-byte stream size goes behind them. The 3 given to
  // KernelArgsOperationOffset below must stay equal to the number of addresses listed here, or the
  // size is written to the wrong place.
  KernelArgsBlock block({channelDesc->dataBuffer.data, AsAddress(data), outputDesc->dataBuffer.data}, sizeof(size));
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  (void)block.CopyAt(KernelArgsOperationOffset(3), &size, sizeof(size));
  // The null pointer stands for the input picture: a decode reads plain bytes, so there is no
  // input descriptor to move.
  ret =
      RunPicKernel(TVL_CALL_SITE, channelDesc, nullptr, outputDesc, block, "OvraDecodeJpeg", kJpegDecodeTexts, stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  TVL_LOGI("Launch jpeg decode tasks success.");
  return TVL_OVRA_SUCCESS;
}

// The size argument works both ways: on entry it holds the capacity of the output buffer, which
// goes to the kernel, and later it receives the encoded length from the channel's share buffer.
// That copy is asynchronous, so size must stay valid, and its new value must not be relied on,
// until the work on the stream is done.
tvlovraError ImageProcessor::tvlovraJpegEncodeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                    const void* data, uint32_t* size, tvlovraJpegeConfig* config,
                                                    void* stream) {
  TVL_LOGI("start to execute tvlovraJpegEncodeAsync.");
  // As in the decodes, each entry guards its own dereference because the list is built in full.
  // *size is read only after AllPresent has found size non-null, so the pointer list has to stay
  // to the left of the ||.
  if (!AllPresent(TVL_CALL_SITE,
                  {{channelDesc != nullptr, "channelDesc"},
                   {channelDesc != nullptr && channelDesc->dataBuffer.data != 0, "channelDesc->dataBuffer.data"},
                   {channelDesc != nullptr && channelDesc->shareBuffer.data != 0, "channelDesc->shareBuffer.data"},
                   {inputDesc != nullptr, "inputDesc"},
                   {inputDesc != nullptr && inputDesc->dataBuffer.data != 0, "inputDesc->dataBuffer.data"},
                   {data != nullptr, "data"},
                   {size != nullptr, "size"},
                   {config != nullptr, "config"}}) ||
      !SizePositive(TVL_CALL_SITE, *size, "*size") || !NotifyPresent(TVL_CALL_SITE, channelDesc)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint32_t format = inputDesc->ovraPicDesc.format;
  tvlovraError ret = ValidateJpegeInputFormat(static_cast<tvlovraPixelFormat>(format));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Verify][PicDesc]input tvlovraPicDesc format verify failed, errorCode = %d,                "
                   "format = %u.",
                   ret, format);
    return ret;
  }
  // The used length, not sizeof, decides how many bytes of the configuration travel, so the block
  // has to be sized from the same value that the copies below use.
  const uint32_t configSize = JpegeConfigUsedSize(config);
  // Layout: four addresses, then the configuration, then the four-byte capacity. With a configSize
  // of 24 the tail is 28 bytes, the configuration at its start and the capacity at byte 24 of it.
  KernelArgsBlock block({channelDesc->dataBuffer.data, inputDesc->dataBuffer.data, AsAddress(data),
                         channelDesc->shareBuffer.data},
                        configSize + sizeof(*size));
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The 4 matches the number of addresses in the block above; adding or removing an address means
  // changing both.
  const size_t configOffset = KernelArgsOperationOffset(4);
  int copied = block.CopyAt(configOffset, config, configSize);
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][JpegeConfig]copy jpege config to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  // The capacity follows the configuration directly, with no padding, so its position moves with
  // configSize.
  copied = block.CopyAt(configOffset + configSize, size, sizeof(*size));
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][Buffer]copy output buffer size to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  // In host mode the input descriptor is copied to the device before the launch and back after it;
  // otherwise it is used without copies. The mode is read once so that both halves agree.
  const bool host = GetRunMode() == kRunModeHost;
  if (host) {
    ret = CopyOvraPicDescAsync(inputDesc, kCopyHostToDevice, stream);
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Copy][PicDesc]copy input pic desc to device failed, errorCode = %d.", ret);
      return ret;
    }
  }
  // From here on the kernel has been launched, so a later error return means that a copy back
  // could not be queued, not that no work was started.
  ret = LaunchOvraTask(channelDesc, block.Data(), block.Size(), "OvraEncodeJpeg", stream);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Launch][Task]launch ovra task failed, errorCode = %d.", ret);
    return ret;
  }
  // The encoded length is taken from the first four bytes of the share buffer, which is why the
  // checks at the top insist on that address.
  void* share = AsPointer(channelDesc->shareBuffer.data);
  rtError_t copiedBack = RT_ERROR_NONE;
  if (host) {
    ret = CopyOvraPicDescAsync(inputDesc, kCopyDeviceToHost, stream);
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Copy][PicDesc]copy input pic desc from device failed, errorCode = %d.", ret);
      return ret;
    }
    // Queued after the launch on the same stream as the kernel; issued earlier, it could pick up a
    // length from before this encode.
    copiedBack = rtMemcpyAsync(size, sizeof(*size), share, sizeof(*size), kCopyDeviceToHost, stream);
    if (copiedBack != RT_ERROR_NONE) {
      TVL_LOGE_INNER("%s[Copy][JpegeSize]copy jpege size back to host failed, runtime errorCode = %d.", copiedBack);
      return log::RuntimeStatus(copiedBack);
    }
  } else {
    copiedBack = rtMemcpyAsync(size, sizeof(*size), share, sizeof(*size), kCopyDeviceToCaller, stream);
    if (copiedBack != RT_ERROR_NONE) {
      TVL_LOGE_INNER("%s[Copy][JpegeSize]copy jpege size to host failed, runtime errorCode = %d.", copiedBack);
      return log::RuntimeStatus(copiedBack);
    }
  }
  TVL_LOGI("Launch jpeg encode tasks success");
  return TVL_OVRA_SUCCESS;
}

// Forwards to the shared reader with this method's call site. Output pointers may be null for
// values a caller does not want: the image query passes null for bitDepth, the size prediction for
// components.
tvlovraError ImageProcessor::GetPngImgInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height,
                                           int32_t* components, uint32_t* bitDepth) {
  return ReadPngImgInfo(data, size, width, height, components, bitDepth, TVL_CALL_SITE);
}

// Width, height and components are all required here, unlike in the JPEG query, where outputs may
// be left out. dataSize is not tested here but handed on to the reader.
tvlovraError ImageProcessor::tvlovraPngGetImageInfo(const void* data, uint32_t dataSize, uint32_t* width,
                                                    uint32_t* height, int32_t* components) {
  if (!AllPresent(TVL_CALL_SITE, {{data != nullptr, "data"},
                                  {width != nullptr, "width"},
                                  {height != nullptr, "height"},
                                  {components != nullptr, "components"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const tvlovraError ret = GetPngImgInfo(data, dataSize, width, height, components, nullptr);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Get][PngInfo]get png info failed, errorCode = %d.", ret);
    return ret;
  }
  return TVL_OVRA_SUCCESS;
}

// Computes the buffer size from the PNG header without decoding: the width is rounded up to 128
// and the height to 16, then multiplied by channels and bit depth. For 100 x 50 RGB at 8 bits, the
// row is 8 * 3 * 128 / 8 = 384 bytes and the height becomes 64, giving 24576.
tvlovraError ImageProcessor::tvlovraPngPredictDecSize(const void* data, uint32_t dataSize,
                                                      tvlovraPixelFormat outputPixelFormat, uint32_t* decSize) {
  if (!AllPresent(TVL_CALL_SITE, {{data != nullptr, "data"}, {decSize != nullptr, "decSize"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint32_t format = static_cast<uint32_t>(outputPixelFormat);
  if (format != kPixelRgb888 && format != kPixelRgba8888 && format != kPixelUnknown) {
    TVL_LOGE_INNER("%s[Unsupported][Format]the current outputPixelFormat[%d] is not support, only support RGB_888, "
                   "RGBA_8888 and UNKNOWN",
                   static_cast<int32_t>(format));
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitDepth = 0;
  const tvlovraError ret = GetPngImgInfo(data, dataSize, &width, &height, nullptr, &bitDepth);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Get][PngInfo]get png info failed, errorCode = %d.", ret);
    return ret;
  }
  // The sides are judged as read from the header, before rounding, and ahead of the multiplication
  // that relies on their upper bound.
  if (width < kMinPngSide || width > kMaxPngSide) {
    TVL_LOGE("%spng width = %u invalid, it should be between in [%u, %u].", width, kMinPngSide, kMaxPngSide);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (height < kMinPngSide || height > kMaxPngSide) {
    TVL_LOGE("%spng height = %u invalid, it should be between in [%u, %u].", height, kMinPngSide, kMaxPngSide);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // An unknown format is counted as four channels, the larger of the two cases, so its prediction
  // equals that for RGBA.
  const uint32_t channels = format == kPixelRgb888 ? 3 : 4;
  // 32-bit arithmetic: the sides are at most 4096 and the depth a byte, so
  // the row stays below 2^32; the product is judged below.
  const uint32_t row = bitDepth * channels * AlignUp(width, kPngWidthAlign) / 8;
  *decSize = row * AlignUp(height, kPngHeightAlign);
  // With both sides at least 32, zero can arise only from a bit depth of 0. The result is already
  // stored in *decSize at this point, so a caller must look at the return code before using it.
  if (*decSize == 0 || *decSize > kMaxPngDecSize) {
    TVL_LOGE("%spngd output size = %u invalid, it should be between in (0, %u].", *decSize, kMaxPngDecSize);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return TVL_OVRA_SUCCESS;
}

// Gives the channel its write buffer on first use; later calls find the address set and return
// success without allocating. The address is stored in the channel descriptor and is not released
// here. channelDesc is dereferenced at once, so the caller must have checked it.
tvlovraError ImageProcessor::OvraMallocCmdlistBufferWrite(tvlovraChannelDesc* channelDesc) {
  TVL_LOGI("start to execute OvraMallocCmdlistBufferWrite");
  // The lock covers both the test and the store. Without it, two decodes on one channel could both
  // see a zero address and allocate, and the first buffer's address would be overwritten.
  std::lock_guard<std::mutex> lock(channelDesc->cmdListWriteMutex);
  if (channelDesc->cmdListWriteBuffer.data != 0) {
    TVL_LOGI("cmdlist write buffer is not nullptr");
    return TVL_OVRA_SUCCESS;
  }
  const uint64_t size = GetCmdlistBufferSize();
  void* address = nullptr;
  const tvlovraError ret = OvraMallocInternal(&address, size, 0);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_CALL("%s[Ovra][Malloc]malloc cmdlistReadOnly memory for channel failed, size = %zu",
                  static_cast<size_t>(size));
    return log::RuntimeStatus(ret);
  }
  // Stored only after the allocation succeeded, so a failure leaves the address at zero and the
  // next call tries again.
  channelDesc->cmdListWriteBuffer = OvraDataBuffer{AsAddress(address), size};
  return TVL_OVRA_SUCCESS;
}

// Follows the same path as the JPEG decode, with one extra step: where the platform needs it, the
// channel's write buffer is allocated first and its address joins the block.
tvlovraError ImageProcessor::tvlovraPngDecodeAsync(tvlovraChannelDesc* channelDesc, const void* data, uint32_t size,
                                                   tvlovraPicDesc* outputDesc, void* stream) {
  TVL_LOGI("start to execute tvlovraPngDecodeAsync");
  if (!DecodeArgsPresent(TVL_CALL_SITE, channelDesc, data, size, outputDesc)) return TVL_OVRA_ERROR_INVALID_PARAM;
  const uint32_t format = outputDesc->ovraPicDesc.format;
  // A narrower set than in the size prediction, which also accepts kPixelRgba8888; a successful
  // prediction therefore does not mean that the decode takes the format.
  if (format != kPixelRgb888 && format != kPixelUnknown) {
    TVL_LOGE_INNER("%s[Unsupported][PixelFormat]the current outputPixelFormat[%d] is not support, only support "
                   "PIXEL_FORMAT_RGB_888, PIXEL_FORMAT_UNKNOWN",
                   static_cast<int32_t>(format));
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  // Read once, because the allocation, the address list and the offset of the size all have to
  // follow the same answer.
  const bool withWriteBuffer = IsNeedCmdlistWriteBuffer();
  tvlovraError ret = TVL_OVRA_SUCCESS;
  if (withWriteBuffer) {
    ret = OvraMallocCmdlistBufferWrite(channelDesc);
    if (ret != TVL_OVRA_SUCCESS) return ret;
  }
  const uint64_t channelImage = channelDesc->dataBuffer.data;
  const uint64_t outputImage = outputDesc->dataBuffer.data;
  // The write buffer's address goes fourth, behind the three common ones, and the stream size
  // comes after it. So the size sits behind four addresses with the buffer and behind three
  // without, as the offset below reflects. The allocation must come first, since the address is
  // read here.
  KernelArgsBlock block = withWriteBuffer ? KernelArgsBlock({channelImage, AsAddress(data), outputImage,
                                                             channelDesc->cmdListWriteBuffer.data},
                                                            sizeof(size))
                                          : KernelArgsBlock({channelImage, AsAddress(data), outputImage}, sizeof(size));
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  (void)block.CopyAt(KernelArgsOperationOffset(withWriteBuffer ? 4 : 3), &size, sizeof(size));
  ret = RunPicKernel(TVL_CALL_SITE, channelDesc, nullptr, outputDesc, block, "OvraDecodePng", kPngDecodeTexts, stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  TVL_LOGI("launch png decode task success");
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl
