// The vision kernels of media engine version 200: colour conversion,
// pyramid down, histogram equalisation, borders, batch crop-resize with
// borders, and histograms. Version-200 channels always wait on an event, so
// the notify is checked unconditionally and the kernels never run as "V2".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "ImageProcessorV200.h"
#include "kernel_args.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "taven/secstr.h"
#include "taven/tavencl.h"
#include "tvl_log.h"
#include "vision_checks.h"

namespace tvl {
namespace ovra {
namespace {

// Passed to ValidateAndConvertVpcBatchParams together with the total that call fills in; only the
// batch crop-resize-border path uses it.
constexpr uint32_t kMaxTotalRoiNums = 256;
// The bound is inclusive: a batch destination picture of 4096 by 4096 passes
// CheckBatchAndBorderCfg, while 4097 on either side is refused.
constexpr uint32_t kMaxBorderSide = 4096;
// With kBorderReplicate below, one of the two border types that CheckBatchAndBorderCfg lets
// through; other values are refused before anything is launched.
constexpr uint32_t kBorderConstant = 0;
constexpr uint32_t kBorderReplicate = 1;
// Sizes the local length arrays and bounds the loop in SumOfLens. It has to stay equal to the 4 in
// that function's array parameter, because a reference to an array of four does not bind to an
// array of another length.
constexpr size_t kMaxDims = 4;
// Crop areas go into the argument block whole and at this fixed size, unlike the resize and border
// configs, whose size is worked out per call.
constexpr size_t kAreaSize = sizeof(tvlovraRoiConfig);
// The part of the image that is present whatever extendInfoLen says. UsedSize gets it together
// with extendInfoLen, so the size to copy is found per call and is not a plain sizeof.
constexpr uint64_t kLutMapFixedSize = sizeof(tcore::ovra::OvraLutMap);
constexpr uint64_t kBorderConfigFixedSize = sizeof(tcore::ovra::OvraBorderConfig);

// The presence checks of the five single-picture operations: the channel's
// event comes before its device image.
bool SingleArgsPresent(const log::CallSite& site, const tvlovraChannelDesc* channelDesc,
                       const tvlovraPicDesc* inputDesc, const tvlovraPicDesc* outputDesc) {
  // The whole list is evaluated before AllPresent is entered, so an earlier failing entry does not
  // protect a later one. That is why each entry that looks inside a descriptor repeats the null
  // test of that descriptor; without it a null argument would be dereferenced while the list is
  // still being built.
  return AllPresent(site, {{channelDesc != nullptr, "channelDesc"},
                           {channelDesc != nullptr && channelDesc->notify != nullptr, "channelDesc->notify"},
                           {channelDesc != nullptr && channelDesc->dataBuffer.data != 0, "channelDesc->dataBuffer.data"},
                           {inputDesc != nullptr, "inputDesc"},
                           {inputDesc != nullptr && inputDesc->dataBuffer.data != 0, "inputDesc->dataBuffer.data"},
                           {outputDesc != nullptr, "outputDesc"},
                           {outputDesc != nullptr && outputDesc->dataBuffer.data != 0, "outputDesc->dataBuffer.data"}});
}

// The sum of the first `dims` lengths (at most four: the image holds four).
uint64_t SumOfLens(uint32_t dims, const uint16_t (&lens)[4]) {
  // With dims 2 and lengths {256, 256, 9, 9} the result is 512, since entries past dims are
  // ignored. A dims of 7 stops after the fourth entry, and a dims of 0 gives 0. Four 16-bit
  // lengths add up to 262140 at most, far inside 64 bits.
  uint64_t sum = 0;
  for (size_t i = 0; i < dims && i < kMaxDims; ++i) sum += lens[i];
  return sum;
}

// The result depends on extendInfoLen, so two configs can have different sizes. The config is
// dereferenced without a test, so callers check it for null first.
uint64_t BorderConfigUsedSize(const tvlovraBorderConfig* config) {
  return UsedSize("tcore::ovra::OvraBorderConfig", kBorderConfigFixedSize, config->ovraBorderConfig.extendInfoLen);
}

// The stored format is a plain number and the cast checks nothing, so the result may match no
// known format. The methods below therefore hand it to a Validate function before they launch a
// kernel.
tvlovraPixelFormat FormatOf(const tvlovraPicDesc* desc) {
  return static_cast<tvlovraPixelFormat>(desc->ovraPicDesc.format);
}

// The texts are matched by position: copying the input descriptor, copying the output descriptor,
// launching, and copying the output descriptor back. Swapping two of them still compiles but makes
// the log name the wrong step.
constexpr PicKernelTexts kConvertColorTexts{
    "%s[Copy][PicDesc]copy convert color input pic desc failed, errorCode = %d.",
    "%s[Copy][PicDesc]copy convert color output pic desc failed, result = %d.",
    "%s[Launch][Task]launch ovra task failed, errorCode = %d.",
    "%s[Copy][PicDesc]copy convert color output pic desc from device failed, runtime errorCode = %d."};
constexpr PicKernelTexts kPyrDownTexts{"%s[Copy][PicDesc]copy input pic desc failed, errorCode = %d.",
                                       "%s[Copy][PicDesc]copy output pic desc to device failed, errorCode = %d.",
                                       "%s[Launch][Task]launch ovra task failed, errorCode = %d.",
                                       "%s[Copy][PicDesc]copy output pic desc from device failed, errorCode = %d."};
constexpr PicKernelTexts kEqualizeHistTexts{
    "%s[Copy][PicDesc]copy equalize hist input pic desc failed,                    errorCode = %d.",
    "%s[Copy][PicDesc]copy equalize hist output pic desc failed, errorCode = %d.",
    "%s[Launch][Task]launch ovra task failed, errorCode = %d.",
    "%s[Copy][PicDesc]copy equalize hist output pic desc from device failed, result = %d."};
constexpr PicKernelTexts kMakeBorderTexts{
    "%s[Copy][PicDesc]copy make border input pic desc failed,                    errorCode = %d.",
    "%s[Copy][PicDesc]copy make border output pic desc failed,                    errorCode = %d.",
    "%s[Launch][Task]launch ovra task failed, errorCode = %d.",
    "%s[Copy][PicDesc]copy make border output pic desc from device failed, errorCode = %d."};
// Also positional: the copy texts for input and output come first, then the data buffer texts for
// source and destination.
constexpr BatchPrepareTexts kBorderBatchPrepare{
    "%s[Copy][BatchPicDesc]async copy input batch pic desc to device failed, result = %d.",
    "%s[Copy][BatchPicDesc]async copy output batch pic desc to device failed, result = %d.",
    "%s[Set][DataBuffer]ovra batch crop set data buffer for src batch pic desc failed, errorCode = %d.",
    "%s[Set][DataBuffer]ovra batch crop set data buffer for dst batch pic desc failed, errorCode = %d."};

}  // namespace

// Both descriptors are dereferenced at once, so SingleArgsPresent has to succeed before this is
// called. Formats are checked before sizes, which means a picture wrong in both respects is
// reported as a format mismatch.
tvlovraError ImageProcessorV200::ValidConvertColorParam(const tvlovraPicDesc* inputDesc,
                                                        const tvlovraPicDesc* outputDesc) {
  const uint32_t inputFormat = inputDesc->ovraPicDesc.format;
  tvlovraError ret = ValidateVpcInputFormat(FormatOf(inputDesc));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE("%s[Check][ConvertColorInput]input tvlovraPicDesc format verify failed, result = %d, format = %u.", ret,
             inputFormat);
    log::ReportInvalidNumber("InputFormat", inputFormat, "not set in range");
    // The validator's own code goes to the log only; the caller gets the fixed format code
    // whatever the validator returned.
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  const uint32_t outputFormat = outputDesc->ovraPicDesc.format;
  ret = ValidateConvertColorOutputFormat(FormatOf(outputDesc));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE("%s[Check][ConvertColorOutput]output tvlovraPicDesc format verify failed, result = %d, format = %u.",
             ret, outputFormat);
    log::ReportInvalidNumber("OutputFormat", outputFormat, "not set in range");
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  const tcore::ovra::OvraPicDesc& in = inputDesc->ovraPicDesc;
  // The input has to state its full geometry. This differs from the output below, where a width or
  // height of 0 is accepted.
  if (in.width == 0 || in.height == 0 || in.widthStride == 0 || in.heightStride == 0) {
    TVL_LOGE("%s[Verify][PicParam]verify src picture width and height failed, 0 is invalid value, width = %u, "
             "height = %u, widthStride = %u, heightStride = %u",
             in.width, in.height, in.widthStride, in.heightStride);
    // Four 32-bit numbers of up to ten digits and three two-character separators need 46
    // characters plus the terminator, so 64 bytes hold the longest case.
    char value[64];
    std::snprintf(value, sizeof(value), "%u, %u, %u, %u", in.width, in.height, in.widthStride, in.heightStride);
    log::ReportInvalidValue("width, height, widthStride, heightStride", value, "0 is invalid value");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const tcore::ovra::OvraPicDesc& out = outputDesc->ovraPicDesc;
  // Colour conversion does not scale, so a stated output size has to equal the input size. Each
  // side is judged alone: for a 1920 by 1080 input, an output of 0 by 1080 passes, while 1280 by 0
  // fails on its width.
  if ((out.width != 0 && out.width != in.width) || (out.height != 0 && out.height != in.height)) {
    TVL_LOGE("%s[Validate][PicParam]convert color dst pic width or height must match src pic or be 0, srcWidth = %u, "
             "srcHeight = %u, dstWidth = %u, dstHeight = %u",
             in.width, in.height, out.width, out.height);
    char value[32];
    std::snprintf(value, sizeof(value), "%u, %u", out.width, out.height);
    log::ReportInvalidValue("dstWidth, dstHeight", value, "must match src pic or be 0");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return TVL_OVRA_SUCCESS;
}

// Checks run from cheap to costly: pointers, then formats and sizes, then the argument block, and
// only then the kernel. A refused call therefore returns before RunPicKernel is reached.
tvlovraError ImageProcessorV200::tvlovraVpcConvertColorAsync(tvlovraChannelDesc* channelDesc,
                                                             tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                                             void* stream) {
  TVL_LOGI("start to execute tvlovraVpcConvertColorAsync");
  if (!SingleArgsPresent(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc)) return TVL_OVRA_ERROR_INVALID_PARAM;
  tvlovraError ret = ValidConvertColorParam(inputDesc, outputDesc);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Validate][ConvertColorParam]verify convert color param failed, result = %d.", ret);
    return ret;
  }
  // The block carries the three device addresses in the order channel, input, output. The trailing
  // 0 reserves no operation bytes, because this kernel takes no config of its own.
  KernelArgsBlock block({channelDesc->dataBuffer.data, inputDesc->dataBuffer.data, outputDesc->dataBuffer.data}, 0);
  // The constructor cannot return an error, so a null Data() is how a block without storage shows
  // itself. It has to be tested before the block is filled or launched.
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  ret = RunPicKernel(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc, block, "OvraConvertColor", kConvertColorTexts,
                     stream);
  // RunPicKernel was given the texts for its failing steps, so its code is passed on here without
  // a second log entry.
  if (ret != TVL_OVRA_SUCCESS) return ret;
  TVL_LOGI("end to execute tvlovraVpcConvertColorAsync");
  return TVL_OVRA_SUCCESS;
}

// Works like the colour conversion, with a block of three addresses and no operation bytes, but
// adds the rule that reserve has to be null.
tvlovraError ImageProcessorV200::tvlovraVpcPyrDownAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                        tvlovraPicDesc* outputDesc, void* reserve, void* stream) {
  TVL_LOGI("start to execute tvlovraVpcPyrDownAsync");
  if (!SingleArgsPresent(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc)) return TVL_OVRA_ERROR_INVALID_PARAM;
  if (reserve != nullptr) {
    TVL_LOGE("%s[Check][Reserve]paramete reserve must be null.");
    log::ReportNullParam("reserve");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Input and output go through the same validator one after the other, so the log can tell which
  // picture was refused. The two formats are not compared with each other here, unlike in
  // ValidEqualizeHistParam.
  tvlovraError ret = ValidatePyrDownFormat(FormatOf(inputDesc));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Check][PyrDownFormat]input tvlovraPicDesc format verify failed, errorCode = %d, format = %u.",
                   ret, inputDesc->ovraPicDesc.format);
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  ret = ValidatePyrDownFormat(FormatOf(outputDesc));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Check][PyrDownFormat]output tvlovraPicDesc format verify failed, result = %d, format = %u.",
                   ret, outputDesc->ovraPicDesc.format);
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  KernelArgsBlock block({channelDesc->dataBuffer.data, inputDesc->dataBuffer.data, outputDesc->dataBuffer.data}, 0);
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  ret = RunPicKernel(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc, block, "OvraPyrDown", kPyrDownTexts, stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  TVL_LOGI("end to execute tvlovraVpcPyrDownAsync");
  return TVL_OVRA_SUCCESS;
}

// Only the input format goes through the validator; the output format is then required to equal
// it, which makes a second validation needless. An unsupported input format returns the format
// code, but a mismatch between the two pictures returns the invalid-parameter code.
tvlovraError ImageProcessorV200::ValidEqualizeHistParam(const tvlovraPicDesc* inputDesc,
                                                        const tvlovraPicDesc* outputDesc) {
  const tcore::ovra::OvraPicDesc& in = inputDesc->ovraPicDesc;
  const tcore::ovra::OvraPicDesc& out = outputDesc->ovraPicDesc;
  const tvlovraError ret = ValidateEqualizeHistFormat(FormatOf(inputDesc));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE("%s[Validate][EqualizeHistFormat]input tvlovraPicDesc format verify failed, result = %d, format = %u.",
             ret, in.format);
    log::ReportInvalidNumber("HistFormat", in.format, "not set in range");
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  if (out.format != in.format) {
    TVL_LOGE("%s[Check][Format]output format must match input format, but got input format = %u, output format = %u.",
             in.format, out.format);
    log::ReportInvalidNumber("output format", out.format, "must match input format");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Strides count as well as the visible size: an input and output of 1920 by 1080 are refused if
  // one has a width stride of 1920 and the other 2048.
  if (in.width != out.width || in.height != out.height || in.widthStride != out.widthStride ||
      in.heightStride != out.heightStride) {
    TVL_LOGE("%s[Check][validPicParam]equalize hist input param must match output, but got srcWidth = %u, "
             "srcHeight = %u, srcWidthStride = %u, srcHeightStride = %u, dstWidth = %u dstHeight = %u, "
             "dstWidthStride = %u, dstHeightStride = %u",
             in.width, in.height, in.widthStride, in.heightStride, out.width, out.height, out.widthStride,
             out.heightStride);
    log::ReportInvalidValue("input params", "", "equalize hist input param must match output");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return TVL_OVRA_SUCCESS;
}

// This kernel takes a payload behind the three addresses: first the used part of the lookup map
// image, then the table bytes that image.map points to. Both sizes are needed before the block is
// built, as it is sized once for the two together.
tvlovraError ImageProcessorV200::tvlovraVpcEqualizeHistAsync(tvlovraChannelDesc* channelDesc,
                                                             tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                                             tvlovraLutMap* lutMap, void* stream) {
  TVL_LOGI("start to execute tvlovraVpcEqualizeHistAsync");
  // The second list is evaluated only when the first check succeeds, so a call with both a missing
  // picture and a missing map reports the picture.
  if (!SingleArgsPresent(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc) ||
      !AllPresent(TVL_CALL_SITE, {{lutMap != nullptr, "lutMap"},
                                  {lutMap != nullptr && lutMap->ovraLutMap.map != 0, "lutMap->ovraLutMap.map"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  tvlovraError ret = ValidEqualizeHistParam(inputDesc, outputDesc);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Check][EqualizeHist]verify equalize hist param failed, result = %d.", ret);
    return ret;
  }
  const tcore::ovra::OvraLutMap& image = lutMap->ovraLutMap;
  uint16_t lens[kMaxDims];
  std::memcpy(lens, image.lens, sizeof(lens));  // the packed image's lengths, unaligned
  // The sum serves directly as a byte count, so a table entry takes one byte: dims 1 with a length
  // of 256 means 256 bytes. The histogram method below multiplies the same kind of sum by four
  // instead.
  const uint64_t tables = SumOfLens(image.dims, lens);
  // The image size varies with extendInfoLen, and the tables start right behind the image, so
  // their position in the block moves with it.
  const uint64_t imageSize = UsedSize("tcore::ovra::OvraLutMap", kLutMapFixedSize, image.extendInfoLen);
  KernelArgsBlock block({channelDesc->dataBuffer.data, inputDesc->dataBuffer.data, outputDesc->dataBuffer.data},
                        static_cast<size_t>(imageSize + tables));
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The 3 is the number of addresses given to the block above. The two have to change together, or
  // the payload would land at the wrong place.
  const size_t offset = KernelArgsOperationOffset(3);
  // The copy starts at lutMap itself while the size is measured on its ovraLutMap member, so this
  // relies on that member lying at the start of the struct.
  int copied = block.CopyAt(offset, lutMap, static_cast<size_t>(imageSize));
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][lutMap]copy lut map to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  // The table contents are copied into the block here, on the host, so image.map has to be
  // readable by the host for the number of bytes given by the lengths.
  copied = block.CopyAt(offset + static_cast<size_t>(imageSize), AsPointer(image.map), static_cast<size_t>(tables));
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][Map]copy map to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  ret = RunPicKernel(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc, block, "OvraEqualizeHist",
                     kEqualizeHistTexts, stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  TVL_LOGI("end to execute tvlovraVpcEqualizeHistAsync");
  return TVL_OVRA_SUCCESS;
}

// Input and output formats have separate validators, since the two sides are held to different
// checks. The border config then travels inside the argument block behind the three addresses.
tvlovraError ImageProcessorV200::tvlovraVpcMakeBorderAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                           tvlovraPicDesc* outputDesc,
                                                           tvlovraBorderConfig* borderConfig, void* stream) {
  TVL_LOGI("start to execute tvlovraVpcMakeBorderAsync");
  if (!SingleArgsPresent(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc) ||
      !AllPresent(TVL_CALL_SITE, {{borderConfig != nullptr, "borderConfig"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  tvlovraError ret = ValidateMakeBorderInputFormat(FormatOf(inputDesc));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Validate][MakeBorderInputFormat]verify make border input picture format failed, format = %u, "
                   "errorCode = %d.",
                   inputDesc->ovraPicDesc.format, ret);
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  ret = ValidateMakeBorderOutputFormat(FormatOf(outputDesc));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Check][MakeBorderOutputFormat]verify make border output picture format failed, format = %u, "
                   "errorCode = %d.",
                   outputDesc->ovraPicDesc.format, ret);
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  // Computed once and used both to size the block and to copy into it, so the space reserved and
  // the bytes written cannot drift apart.
  const uint64_t configSize = BorderConfigUsedSize(borderConfig);
  KernelArgsBlock block({channelDesc->dataBuffer.data, inputDesc->dataBuffer.data, outputDesc->dataBuffer.data},
                        static_cast<size_t>(configSize));
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // As with the lookup map, the size belongs to the inner ovraBorderConfig while the copy starts
  // at the outer struct, so the inner image has to come first in it.
  const int copied = block.CopyAt(KernelArgsOperationOffset(3), borderConfig, static_cast<size_t>(configSize));
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][MakeBorderConfig]copy make border config to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  ret = RunPicKernel(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc, block, "OvraMakeBorder", kMakeBorderTexts,
                     stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  TVL_LOGI("end to execute tvlovraVpcMakeBorderAsync");
  return TVL_OVRA_SUCCESS;
}

// The output is a histogram and not a picture, so RunPicKernel is not used and the method does the
// copies itself. In host mode it passes the picture and histogram descriptors to the device,
// launches the kernel, then brings back the histogram descriptor and finally the bins, with the
// same stream given to each step.
tvlovraError ImageProcessorV200::tvlovraVpcCalcHistAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* srcPicDesc,
                                                         tvlovraHist* hist, void* reserve, void* stream) {
  TVL_LOGI("start to execute tvlovraVpcCalcHistAsync");
  // A histogram involves three addresses: ovraHistDesc.hist receives the bins at the end,
  // dataBuffer is the device copy of the descriptor, and shareBuffer is where the kernel's bins
  // are fetched from. Each entry guards its own dereference, as the list is built before the check
  // runs.
  if (!AllPresent(TVL_CALL_SITE,
                  {{channelDesc != nullptr, "channelDesc"},
                   {channelDesc != nullptr && channelDesc->notify != nullptr, "channelDesc->notify"},
                   {channelDesc != nullptr && channelDesc->dataBuffer.data != 0, "channelDesc->dataBuffer.data"},
                   {srcPicDesc != nullptr, "srcPicDesc"},
                   {srcPicDesc != nullptr && srcPicDesc->dataBuffer.data != 0, "srcPicDesc->dataBuffer.data"},
                   {hist != nullptr, "hist"},
                   {hist != nullptr && hist->ovraHistDesc.hist != 0, "hist->ovraHistDesc.hist"},
                   {hist != nullptr && hist->dataBuffer.data != 0, "hist->dataBuffer.data"},
                   {hist != nullptr && hist->shareBuffer.data != 0, "hist->shareBuffer.data"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (reserve != nullptr) {
    TVL_LOGE_INNER("%s[Check][Reserve]reserve param must be null, but addr = %p.", reserve);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The lengths are copied to a local array first, as in the equalisation method, so SumOfLens
  // gets a properly aligned one.
  uint16_t lens[kMaxDims];
  std::memcpy(lens, hist->ovraHistDesc.lens, sizeof(lens));
  // A bin takes four bytes: dims 1 with a length of 256 gives 1024, and dims 3 with 256 each gives
  // 3072.
  const uint64_t dataSize = sizeof(uint32_t) * SumOfLens(hist->ovraHistDesc.dims, lens);
  // The lengths have to be equal, and a larger shareBuffer is refused too. The copy back relies on
  // this, since it passes shareBuffer.length as the destination size and dataSize as the number of
  // bytes to copy.
  if (dataSize != hist->shareBuffer.length) {
    TVL_LOGE_INNER("%s[Check][HistLen]the length of shareBuffer[%lu] must be equal to hist data size[%lu]",
                   static_cast<unsigned long>(hist->shareBuffer.length), static_cast<unsigned long>(dataSize));
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  tvlovraError ret = ValidateCalcHistFormat(FormatOf(srcPicDesc));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Check][Input]input tvlovraPicDesc format verify failed, errorCode = %d,                "
                   "format = %u.",
                   ret, srcPicDesc->ovraPicDesc.format);
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  // Four addresses here, because the bins have a buffer apart from the histogram descriptor. No
  // operation bytes follow them.
  KernelArgsBlock block(
      {channelDesc->dataBuffer.data, srcPicDesc->dataBuffer.data, hist->dataBuffer.data, hist->shareBuffer.data}, 0);
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Read once so that the copies before and after the launch follow the same decision. Outside
  // host mode both groups are skipped.
  const bool host = GetRunMode() == kRunModeHost;
  if (host) {
    // Both descriptors have to be handed to the stream before the launch, because the kernel is
    // given their device addresses and not the host structs.
    ret = CopyOvraPicDescAsync(srcPicDesc, kCopyHostToDevice, stream);
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Copy][OvraPicDesc]copy src pic desc failed, errorCode = %d.", ret);
      return ret;
    }
    ret = CopyOvraHistDescAsync(hist, kCopyHostToDevice, stream);
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Copy][OvraHistDesc]copy output hist desc to device failed,                    errorCode = %d.",
                     ret);
      return ret;
    }
  }
  ret = LaunchOvraTask(channelDesc, block.Data(), block.Size(), "OvraCalcHist", stream);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Launch][Task]launch ovra task failed, errorCode = %d.", ret);
    return ret;
  }
  if (host) {
    // Only the histogram descriptor comes back; the picture descriptor is input and is not copied
    // again.
    ret = CopyOvraHistDescAsync(hist, kCopyDeviceToHost, stream);
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Copy][HistDesc]copy output hist desc from device failed,                    errorCode = %d.",
                     ret);
      return ret;
    }
    // The bins lie outside the descriptor, so they need a copy of their own. It is asynchronous:
    // the destination has to stay valid, and its contents should not be read, until the stream has
    // finished this work.
    const tvlError_t copied =
        tvlrtMemcpyAsync(AsPointer(hist->ovraHistDesc.hist), static_cast<size_t>(hist->shareBuffer.length),
                         AsPointer(hist->shareBuffer.data), static_cast<size_t>(dataSize), kCopyDeviceToHost, stream);
    if (copied != TVL_SUCCESS) {
      TVL_LOGE_INNER("%s[Copy][Mem]copy output hist data from device failed, errorCode = %d.", copied);
      // The runtime's own code is returned as it is, without being mapped to one of the codes used
      // elsewhere in this method.
      return copied;
    }
  }
  TVL_LOGI("end to execute tvlovraVpcCalcHistAsync");
  return TVL_OVRA_SUCCESS;
}

// Two independent passes: the first covers the destination pictures by the count stored in the
// batch, the second covers the border configs by totalRoiNums. The length of borderCfgs is not
// passed in, so the caller has to supply at least totalRoiNums entries.
tvlovraError ImageProcessorV200::CheckBatchAndBorderCfg(const tvlovraBatchPicDesc* dstBatchPicDescs,
                                                        tvlovraBorderConfig* const borderCfgs[],
                                                        uint32_t totalRoiNums) {
  // The limit is formatted into the reason once, so the reported text follows kMaxBorderSide if
  // that changes. It takes 27 characters at 4096, well within 48.
  char reason[48];
  std::snprintf(reason, sizeof(reason), "can not be larger than %u", kMaxBorderSide);
  const uint32_t batchSize = BatchCount(*dstBatchPicDescs);
  for (uint32_t i = 0; i < batchSize; ++i) {
    const tcore::ovra::OvraPicDesc& pic = dstBatchPicDescs->picDescs[i].ovraPicDesc;
    // Height is tested before width, so a picture too large both ways is reported for its height.
    // The first offending picture ends the check, and its index goes to the log.
    if (pic.height > kMaxBorderSide) {
      TVL_LOGE("%s[Check][HEIGHT]dstBatchPicDescs height [%u] can not be larger than %u, index is %u", pic.height,
               kMaxBorderSide, i);
      log::ReportInvalidNumber("dstBatchPicDescs height", pic.height, reason);
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    if (pic.width > kMaxBorderSide) {
      TVL_LOGE("%s[Check][WIDTH]dstBatchPicDescs width [%u] can not be larger than %u, index is %u", pic.width,
               kMaxBorderSide, i);
      log::ReportInvalidNumber("dstBatchPicDescs width", pic.width, reason);
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
  }
  for (uint32_t i = 0; i < totalRoiNums; ++i) {
    // The entry has to be tested before its border type is read on the next step.
    if (!AllPresent(TVL_CALL_SITE, {{borderCfgs[i] != nullptr, "borderCfgs[i]"}}, true)) {
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    const uint32_t type = borderCfgs[i]->ovraBorderConfig.borderType;
    if (type != kBorderConstant && type != kBorderReplicate) {
      TVL_LOGE("%s[Check][BORDERTYPE] borderType [%u] is invalid, only supported BORDER_CONSTANT and BORDER_REPLICATE",
               type);
      log::ReportInvalidNumber("borderType", type, "only supported BORDER_CONSTANT and BORDER_REPLICATE");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
  }
  return TVL_OVRA_SUCCESS;
}

// Packs a variable-length payload behind the three addresses in a fixed order: crop areas, region
// counts, resize config, border configs. The order and sizes of the copies have to match the sum
// that sizes the block.
tvlovraError ImageProcessorV200::LaunchTaskForVpcBatchCropResizeMakeBorder(tvlovraChannelDesc* channelDesc,
                                                                           const VpcBatchParams& batchParams,
                                                                           tvlovraBorderConfig* const borderCfgs[],
                                                                           const tvlovraResizeConfig* resizeConfig,
                                                                           void* stream) {
  const uint32_t total = batchParams.totalRoiNums_;
  // The crop area pointers are first looked at here, one by one. The loop has to come before the
  // sizes are computed, since borderCfgs[0] is dereferenced for its length.
  for (uint32_t idx = 0; idx < total; ++idx) {
    if (!AllPresent(TVL_CALL_SITE, {{batchParams.cropAreas_[idx] != nullptr, "batchParams.cropAreas_[idx]"},
                                    {borderCfgs[idx] != nullptr, "borderCfgs[idx]"}})) {
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
  }
  // The counts are the converted 16-bit ones, one for each source picture, so two source pictures
  // take 4 bytes.
  const size_t countsSize = sizeof(uint16_t) * batchParams.roiNumsSize_;
  const size_t configSize = static_cast<size_t>(GetOvraResizeConfigUsedSize(resizeConfig));
  // Every entry is copied with the image length of the first.
  const size_t borderSize = static_cast<size_t>(BorderConfigUsedSize(borderCfgs[0]));
  // With three regions from two source pictures, the payload is three crop areas, 4 bytes of
  // counts, one resize config and three border configs. A new part has to be added both to this
  // sum and to the copies below.
  KernelArgsBlock block({channelDesc->dataBuffer.data, batchParams.srcBatchPicDescs_->dataBuffer.data,
                         batchParams.dstBatchPicDescs_->dataBuffer.data},
                        kAreaSize * total + countsSize + configSize + borderSize * total);
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  size_t offset = KernelArgsOperationOffset(3);
  // The offset moves on by one area per pass and is kept after the loop, so it then points just
  // behind the last area, where the counts begin.
  for (uint32_t idx = 0; idx < total; ++idx, offset += kAreaSize) {
    const int copied = block.CopyAt(offset, batchParams.cropAreas_[idx], kAreaSize);
    if (copied != EOK) {
      TVL_LOGE_INNER("%s[Copy][cropAreas]copy crop area to args failed, result = %d.", copied);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
  }
  int copied = block.CopyAt(offset, batchParams.roiNums_, countsSize);
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][roiNums]copy roiNums to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  offset += countsSize;
  // The resize config is shared by the whole batch, so it is written once, between the counts and
  // the border configs.
  copied = block.CopyAt(offset, resizeConfig, configSize);
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][resizeConfig]copy resize config to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  offset += configSize;
  // The border configs are spaced by borderSize, the same stride that was used to size the block,
  // so entry idx lies idx times borderSize behind the resize config.
  for (uint32_t idx = 0; idx < total; ++idx, offset += borderSize) {
    copied = block.CopyAt(offset, borderCfgs[idx], borderSize);
    if (copied != EOK) {
      TVL_LOGE_INNER("%s[Copy][makeborderConfig]copy makeborder config to args failed, result = %d.", copied);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
  }
  const tvlovraError ret =
      LaunchOvraTask(channelDesc, block.Data(), block.Size(), "OvraBatchCropResizeAndMakeBorder", stream);
  if (ret != TVL_OVRA_SUCCESS) TVL_LOGE_INNER("%s[Launch][Task]launch ovra task failed, errorCode = %d.", ret);
  return ret;
}

// The steps depend on each other: validation yields the 16-bit counts and the region total, the
// total bounds the border check and the number of destination pictures, the batches are prepared,
// the kernel is launched, and the destination descriptors are copied back last.
tvlovraError ImageProcessorV200::tvlovraVpcBatchCropResizeMakeBorderAsync(
    tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums, uint32_t size,
    tvlovraBatchPicDesc* dstBatchPicDescs, tvlovraRoiConfig* cropAreas[], tvlovraBorderConfig* borderCfgs[],
    tvlovraResizeConfig* resizeConfig, void* stream) {
  TVL_LOGI("start to execute tvlovraVpcBatchCropResizeMakeBorderAsync");
  if (!BatchArgsPresent(TVL_CALL_SITE, channelDesc, srcBatchPicDescs, dstBatchPicDescs, true) ||
      !AllPresent(TVL_CALL_SITE,
                  {{cropAreas != nullptr, "cropAreas"},
                   {roiNums != nullptr, "roiNums"},
                   {borderCfgs != nullptr, "borderCfgs"},
                   {resizeConfig != nullptr, "resizeConfig"}},
                  true)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Refused here, ahead of the allocation and validation that use it. Without source pictures
  // there would be no counts to convert.
  if (size == 0) {
    TVL_LOGE("%s[Check][%s]param must be positive.", "size");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The event is checked apart from the other arguments and after size, so a call that lacks both
  // an array and the event is reported for the array.
  if (!NotifyPresent(TVL_CALL_SITE, channelDesc, true)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // The count is read once (see RunBatchBuilder): the validation refuses a
  // size beyond it before it writes a count.
  const uint32_t srcCount = BatchCount(*srcBatchPicDescs);
  // The smaller of the two numbers keeps a huge size from causing a huge allocation: size 5000
  // with 4 source pictures reserves only 4 counts. The nothrow form turns a failed allocation into
  // a null pointer that is tested below, and the unique_ptr frees the array on each return path.
  std::unique_ptr<uint16_t[]> devRoiNums(new (std::nothrow) uint16_t[std::min(size, srcCount)]);
  if (devRoiNums == nullptr) {
    TVL_LOGE_INNER("%s[Check][roiNumsPtr]create batch crop roiNums pointer failed, roiNums size = %u.", size);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  VpcBatchParams params;
  // Converts the caller's 32-bit counts into devRoiNums and fills params.totalRoiNums_. Later
  // steps rely on both, so nothing that uses them may move above this call.
  tvlovraError ret = ValidateAndConvertVpcBatchParams(srcBatchPicDescs, srcCount, dstBatchPicDescs, roiNums, size,
                                                      devRoiNums.get(), params.totalRoiNums_, kMaxTotalRoiNums,
                                                      resizeConfig);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Check][BatchParams]verify batch crop param failed, errorCode = %d.", ret);
    return ret;
  }
  // Runs before PrepareBatches so that an oversized picture or a bad border type is refused before
  // descriptors are sent to the device.
  ret = CheckBatchAndBorderCfg(dstBatchPicDescs, borderCfgs, params.totalRoiNums_);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  // The source side is counted by size and the destination side by the region total, as each
  // region yields a destination picture: two sources with counts 1 and 2 need three destinations.
  ret = PrepareBatches(TVL_CALL_SITE, srcBatchPicDescs, size, dstBatchPicDescs, params.totalRoiNums_,
                       kBorderBatchPrepare, stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  // The params only borrow these pointers. The counts have to be the converted ones from
  // devRoiNums and not the caller's roiNums, whose elements are twice as wide; devRoiNums keeps
  // ownership and outlives the launch call.
  params.srcBatchPicDescs_ = srcBatchPicDescs;
  params.dstBatchPicDescs_ = dstBatchPicDescs;
  params.cropAreas_ = cropAreas;
  params.roiNums_ = devRoiNums.get();
  params.roiNumsSize_ = size;
  ret = LaunchTaskForVpcBatchCropResizeMakeBorder(channelDesc, params, borderCfgs, resizeConfig, stream);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Launch][Task]launch task for vpc batch crop, resize and borders config failed, errorCode = %d.",
                   ret);
    return ret;
  }
  // Has to follow a successful launch, because it fetches the destination descriptors, one per
  // region, after the kernel has been given to the same stream.
  ret = CopyBatchBack(TVL_CALL_SITE, dstBatchPicDescs, params.totalRoiNums_, stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  TVL_LOGI("Launch vpc batch crop, resize and make borders tasks success");
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl
