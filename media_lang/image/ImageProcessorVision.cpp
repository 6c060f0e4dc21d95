// The vision operations of the kernel path (engine versions 100 and 200):
// resize, crop, crop-and-paste and their batch forms. Each checks its
// descriptors, builds the argument block, queues the descriptor copies (host
// run mode), the kernel with its wait, and the copies back on the caller's
// stream, and returns. Nothing here judges the geometry of an area: the
// device kernel does.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "ImageProcessor.h"
#include "kernel_args.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_descs.h"
#include "ovra_util.h"
#include "taven/secstr.h"
#include "tvl_log.h"
#include "vision_checks.h"

namespace tvl {
namespace ovra {
namespace {

// Upper bound on the sum of all ROI counts of one batch call, passed to the validation as
// maxTotal. Counts {200, 56} add up to 256 and pass, {200, 57} are refused.
constexpr uint32_t kMaxTotalRoiNums = 256;
// The largest value a uint16_t can hold. The counts are narrowed to that type for the kernel, so
// raising this limit would make the narrowing lose bits.
constexpr uint32_t kMaxRoiNum = 65535;
// Stride of one area inside an argument block. A builder's block size and its copy offsets both
// use it, so they stay in step.
constexpr size_t kAreaSize = sizeof(tvlovraRoiConfig);
// Size of one count as the kernel receives it. The caller's counts are 32 bits wide and are
// converted before they reach the block.
constexpr size_t kRoiNumSize = sizeof(uint16_t);

// The overloads read the address of a descriptor's data buffer, which is what goes into an
// argument block instead of the descriptor itself. They dereference without a test, so the
// builders call them only after their presence checks.
uint64_t Data(const tvlovraChannelDesc* desc) { return desc->dataBuffer.data; }
uint64_t Data(const tvlovraPicDesc* desc) { return desc->dataBuffer.data; }
uint64_t Data(const tvlovraBatchPicDesc* desc) { return desc->dataBuffer.data; }

// The strings are matched to the members by position: input copy, output copy, launch, copy back.
// Callers hand the logger only the result code, which fills the %d, so a new text must keep
// exactly the same placeholders.
constexpr PicKernelTexts kResizeTexts{
    "%s[Copy][PicDesc]copy resize input picture desc failed, result = %d.",
    "%s[Copy][PicDesc]copy resize output picture desc to device failed, result = %d.",
    "%s[Launch][OvraTask]launch ovra task failed, errorCode = %d.",
    "%s[Copy][PicDesc]copy resize output pic desc from device failed, result = %d."};

// Shared by the plain crop and the crop-and-paste builders, which therefore log the same lines for
// the queue and launch steps. What differs between them is in CropBuilderTexts.
constexpr PicKernelTexts kCropTexts{"%s[Copy][PicDesc]copy input pic desc to device failed, errorCode = %d.",
                                    "%s[Copy][PicDesc]copy output pic desc to device failed, errorCode = %d.",
                                    "%s[Launch][Task]launch ovra task failed, errorCode = %d.",
                                    "%s[Copy][PicDesc]copy output pic desc from device failed, errorCode = %d."};

// The first two texts belong to the queued copies of host run mode, the last two to the direct
// buffer writes of the other mode. One call of PrepareBatches therefore uses only one of the
// pairs.
constexpr BatchPrepareTexts kBatchCropPrepare{
    "%s[Copy][BatchPicDesc]async copy input batch pic desc to device failed, result = %d.",
    "%s[Copy][BatchPicDesc]async copy output batch pic desc to device failed, result = %d.",
    "%s[Set][DataBuffer]ovra batch crop set data buffer for src batch pic desc failed, errorCode = %d.",
    "%s[Set][DataBuffer]ovra batch crop set data buffer for dst batch pic desc failed, errorCode = %d."};

// Same four positions as kBatchCropPrepare, for the builder with paste.
constexpr BatchPrepareTexts kBatchPastePrepare{
    "%s[Copy][BatchPicDesc]copy input batch pic desc to device failed, result = %d.",
    "%s[Copy][BatchPicDesc]copy output batch pic desc to device failed, result = %d.",
    "%s[Set][DataBuffer]set data buffer for src batch pic desc failed, result = %d.",
    "%s[Set][DataBuffer]set data buffer for dst batch pic desc failed, result = %d."};

// The single-picture family's own texts.
struct CropBuilderTexts {
  // Logged by the builder after the shared validation has already written a line with the exact
  // cause, so a refused parameter leaves both.
  const char* paramsFailed;
  const char* cropCopy;
  // Used only when a resize was asked for. The failure of a paste area copy has no member here,
  // since only the paste builder can meet it and it writes that text in place.
  const char* resizeCopy;
};
constexpr CropBuilderTexts kCropResizeTexts{"%s[Verify][Param]verify params for OvraVpcCropResize failed, ret = %d",
                                            "%s[Copy][CropArea]copy crop area to args failed, result = %d.",
                                            "%s[Cpoy][ResizeConfig]copy resize config to args failed, result = %d."};
constexpr CropBuilderTexts kCropPasteTexts{
    "%s[Verify][Params]verify params for OvraVpcCropResizePaste failed, ret = %d",
    "%s[Copy][Area]copy crop area to args failed, result = %d.",
    "%s[Copy][ResizeConfig]copy resize config to args failed, result = %d."};

// The batch builders' own texts.
struct BatchBuilderTexts {
  // The one text here whose number is a count (%u) and not a result code.
  const char* roiNumsAlloc;
  // Follows the more precise line that ValidateAndConvertVpcBatchParams writes itself.
  const char* validation;
  const char* launch;
  // Points to a constant with static storage, so it stays valid for as long as the program runs.
  // RunBatchBuilder dereferences it without a test, so a new set of texts must fill it.
  const BatchPrepareTexts* prepare;
};
constexpr BatchBuilderTexts kBatchCropTexts{
    "%s[Create][BatchCrop]create batch crop roiNums pointer failed, roiNums size = %u.",
    "%s[Verify][CropParam]verify batch crop param failed, errorCode = %d.",
    "%s[Launch][Task]launch task for vpc batch crop failed, errorCode = %d.", &kBatchCropPrepare};
constexpr BatchBuilderTexts kBatchPasteTexts{
    "%s[Check][devRoiNums]create device roiNums failed, roiNums size = %u.",
    "%s[Check][ValidParam]verify batch crop and paste param failed, result = %d.",
    "%s[Launch][Task]launch task for vpc batch crop and paste failed, result = %d.", &kBatchPastePrepare};

// The lines of an export that runs one member of a family: its start, its
// failure (an internal error with the member's code) and its success.
struct ExportTexts {
  // Start and done are printed as plain arguments of "%s", so a percent sign in them would do no
  // harm. The failed text is itself a format and has to take the code.
  const char* start;
  const char* failed;
  const char* done;
};

// Runs `run` between the export's start and success lines, under `site`;
// a failure is logged with its code and answered.
template <typename Run>
tvlovraError RunExport(const log::CallSite& site, const ExportTexts& texts, Run run) {
  // The site is built by the export and passed in, so these lines name the export and not this
  // template.
  TVL_LOGI_AT(site, "%s", texts.start);
  // Called once and before this function returns, which is why the exports can pass lambdas that
  // capture their parameters by reference.
  const tvlovraError ret = run();
  if (ret != TVL_OVRA_SUCCESS) {
    // The builder below has logged its own cause by now. This line adds which export it happened
    // in, and the code is passed on unchanged.
    log::LogInnerCode(site, texts.failed, ret);
    return ret;
  }
  TVL_LOGI_AT(site, "%s", texts.done);
  return TVL_OVRA_SUCCESS;
}

// Used length of an optional resize configuration (0 when absent).
uint32_t ResizeUsedSize(const tvlovraResizeConfig* resizeConfig) {
  // The used length, not sizeof, decides how many bytes of the configuration enter the block. The
  // 0 for a missing one lets the callers add it to a block size without a branch.
  return resizeConfig == nullptr ? 0 : static_cast<uint32_t>(GetOvraResizeConfigUsedSize(resizeConfig));
}

}  // namespace

// Runs both halves for builders whose block is complete on entry. A builder that still has to
// write into its block after the pictures are queued calls the two halves itself, as
// OvraVpcCropResizeAsync does.
tvlovraError ImageProcessor::RunPicKernel(const log::CallSite& site, tvlovraChannelDesc* channelDesc,
                                          tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                          const KernelArgsBlock& block, const char* kernelName,
                                          const PicKernelTexts& texts, void* stream) {
  const tvlovraError ret = QueuePicsToDevice(site, inputDesc, outputDesc, texts, stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  return LaunchPicKernel(site, channelDesc, outputDesc, block, kernelName, texts, stream);
}

// First half of a picture operation. It must come before LaunchPicKernel on the same stream,
// because the kernel is given only the addresses of the descriptors' data buffers and these copies
// fill them.
tvlovraError ImageProcessor::QueuePicsToDevice(const log::CallSite& site, tvlovraPicDesc* inputDesc,
                                               tvlovraPicDesc* outputDesc, const PicKernelTexts& texts,
                                               void* stream) {
  // In the other run mode there is nothing to queue, and success lets the caller go straight on to
  // the launch.
  if (GetRunMode() != kRunModeHost) return TVL_OVRA_SUCCESS;
  tvlovraError ret = TVL_OVRA_SUCCESS;
  // A null input is skipped and only the output is queued. The picture operations in this file
  // have refused a null input before they get here.
  if (inputDesc != nullptr) {
    ret = CopyOvraPicDescAsync(inputDesc, kCopyHostToDevice, stream);
    if (ret != TVL_OVRA_SUCCESS) {
      log::LogInnerCode(site, texts.inputCopy, ret);
      return ret;
    }
  }
  // The output descriptor travels to the device as well, since the kernel also receives its buffer
  // address. If this fails, the input copy queued above stays on the stream.
  ret = CopyOvraPicDescAsync(outputDesc, kCopyHostToDevice, stream);
  if (ret != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(site, texts.outputCopy, ret);
    return ret;
  }
  return TVL_OVRA_SUCCESS;
}

// Second half of a picture operation: it launches with the finished block and then queues the copy
// back. It does not queue the inputs, so in host run mode QueuePicsToDevice has to have run first.
tvlovraError ImageProcessor::LaunchPicKernel(const log::CallSite& site, tvlovraChannelDesc* channelDesc,
                                             tvlovraPicDesc* outputDesc, const KernelArgsBlock& block,
                                             const char* kernelName, const PicKernelTexts& texts, void* stream) {
  // The kernel is chosen by its name alone, so name and block layout must be changed together. The
  // block carries the channel's buffer address, while the launch also takes the host side channel
  // descriptor.
  tvlovraError ret = LaunchOvraTask(channelDesc, block.Data(), block.Size(), kernelName, stream);
  if (ret != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(site, texts.launch, ret);
    return ret;
  }
  // Queued behind the kernel on the same stream, so it picks up what the kernel left in the output
  // descriptor. The copy is asynchronous: the caller can rely on the host descriptor only once the
  // stream has got past it.
  if (GetRunMode() == kRunModeHost) {
    ret = CopyOvraPicDescAsync(outputDesc, kCopyDeviceToHost, stream);
    if (ret != TVL_OVRA_SUCCESS) {
      log::LogInnerCode(site, texts.outputBack, ret);
      return ret;
    }
  }
  return TVL_OVRA_SUCCESS;
}

// Puts both batch descriptors where the kernel will read them. The counts are those in use, not
// the batch capacity: sources one per entry of roiNums, destinations one per ROI. With roiNums {2,
// 3} that is 2 sources and 5 destinations.
tvlovraError ImageProcessor::PrepareBatches(const log::CallSite& site, tvlovraBatchPicDesc* src, uint32_t srcCount,
                                            tvlovraBatchPicDesc* dst, uint32_t dstCount,
                                            const BatchPrepareTexts& texts, void* stream) {
  tvlovraError ret = TVL_OVRA_SUCCESS;
  // Host run mode queues the copies on the stream. The other mode writes the buffers at once
  // through SetDataBufferForBatchPicDesc and does not touch the stream.
  if (GetRunMode() == kRunModeHost) {
    ret = CopyOvraBatchPicDescAsync(src, kCopyHostToDevice, srcCount, stream);
    if (ret != TVL_OVRA_SUCCESS) {
      log::LogInnerCode(site, texts.srcCopy, ret);
      return ret;
    }
    // The last step of this branch, so its result is the answer whether it worked or not. A
    // failure here leaves the source copy queued.
    ret = CopyOvraBatchPicDescAsync(dst, kCopyHostToDevice, dstCount, stream);
    if (ret != TVL_OVRA_SUCCESS) log::LogInnerCode(site, texts.dstCopy, ret);
    return ret;
  }
  // These writes are done when the call returns, before the kernel is launched by the caller. The
  // source goes first, so a refused destination leaves the source buffer already filled.
  ret = SetDataBufferForBatchPicDesc(src, srcCount);
  if (ret != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(site, texts.srcBuffer, ret);
    return ret;
  }
  ret = SetDataBufferForBatchPicDesc(dst, dstCount);
  if (ret != TVL_OVRA_SUCCESS) log::LogInnerCode(site, texts.dstBuffer, ret);
  return ret;
}

// Closes a batch operation. The count is the total number of ROIs, the same one PrepareBatches
// used for the destination, so just the destination pictures in use come back.
tvlovraError ImageProcessor::CopyBatchBack(const log::CallSite& site, tvlovraBatchPicDesc* dst, uint32_t count,
                                           void* stream) {
  // Without host run mode no host copy has to be refreshed, and the batch operation ends in
  // success here.
  if (GetRunMode() != kRunModeHost) return TVL_OVRA_SUCCESS;
  const tvlovraError ret = CopyOvraBatchPicDescAsync(dst, kCopyDeviceToHost, count, stream);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER_AT(site, "%s[Copy][BatchPicDesc]copy output batch pic desc to host failed, result = %d.", ret);
  }
  return ret;
}

// Resizes a whole picture. The block holds three addresses and then the used bytes of the
// configuration. Unlike the crop builders it has no needResize flag and logs its own start and
// success lines instead of going through RunExport.
tvlovraError ImageProcessor::tvlovraVpcResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                   tvlovraPicDesc* outputDesc, tvlovraResizeConfig* resizeConfig,
                                                   void* stream) {
  TVL_LOGI("start to execute tvlovraVpcResizeAsync");
  // The order matters: NotifyPresent receives the channel descriptor only after PicArgsPresent has
  // accepted it, and the format checks below dereference both pictures without another test.
  if (!PicArgsPresent(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc) ||
      !NotifyPresent(TVL_CALL_SITE, channelDesc)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Input and output formats go through separate validators, so a format accepted on one side is
  // not thereby accepted on the other.
  tvlovraError ret = ValidateVpcInputFormat(static_cast<tvlovraPixelFormat>(inputDesc->ovraPicDesc.format));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Verify][Format]input picture describe format verify failed, result = %d, format = %u.", ret,
                   inputDesc->ovraPicDesc.format);
    return ret;
  }
  ret = ValidateVpcOutputFormat(static_cast<tvlovraPixelFormat>(outputDesc->ovraPicDesc.format));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Verify][Format]output picture describe format verify failed, result = %d, format = %u.", ret,
                   outputDesc->ovraPicDesc.format);
    return ret;
  }
  // Here the formats are judged before the configuration. The crop builders do it the other way
  // round, so with both wrong the two families answer with different codes.
  ret = ValidateOvraResizeConfig(resizeConfig);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Verify][ResizeConfig]resize config tvlovraResizeConfig verify failed, result = %d.", ret);
    return ret;
  }
  // Measured after the validation. A null configuration that gets this far counts as 0 bytes, and
  // the block then ends after the addresses.
  const uint32_t configSize = ResizeUsedSize(resizeConfig);
  // The address order channel, input, output is the one all picture builders here use. The last
  // argument reserves room for the bytes that follow the addresses.
  KernelArgsBlock block({Data(channelDesc), Data(inputDesc), Data(outputDesc)}, configSize);
  // A block without storage is reported as a missing "args" and answered as an invalid parameter,
  // so the code alone does not tell it from a null argument.
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The 3 is the number of addresses given to the constructor. If an address is added there, this
  // number has to follow, or the configuration would be written at the wrong offset.
  const int copied = block.CopyAt(KernelArgsOperationOffset(3), resizeConfig, configSize);
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][Mem]copy resize config to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  // Nothing has been queued up to here, so each failure above leaves the stream as it was.
  ret = RunPicKernel(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc, block, "OvraResize", kResizeTexts, stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  TVL_LOGI("Launch vpc resize tasks success");
  return TVL_OVRA_SUCCESS;
}

// Common checks of the two single-picture crop builders. The flags say which optional arguments
// are needed, and resizeConfigSize returns the bytes to reserve for the configuration. The areas
// are only tested for presence, their coordinates are not looked at.
tvlovraError ImageProcessor::ValidateParamForOvraVpcCropResizePaste(
    tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
    tvlovraRoiConfig* pasteArea, bool needPaste, tvlovraResizeConfig* resizeConfig, bool needResize,
    uint32_t& resizeConfigSize) {
  // The pasteArea entry is true at once when no paste is wanted, so the crop builder can pass null
  // for it. With needPaste set, a null pasteArea is logged and refused.
  if (!PicArgsPresent(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc) ||
      !AllPresent(TVL_CALL_SITE, {{cropArea != nullptr, "cropArea"}, {!needPaste || pasteArea != nullptr, "pasteArea"}}) ||
      !NotifyPresent(TVL_CALL_SITE, channelDesc)) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Set before the branch so that an operation without resize reserves nothing. The earlier return
  // does not reach this line, which is why the builders also start their variable at 0.
  resizeConfigSize = 0;
  // Without the flag the configuration is neither validated nor measured, even if a caller passes
  // one.
  if (needResize) {
    if (resizeConfig == nullptr) {
      LogNullParam(TVL_CALL_SITE, "resizeConfig");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    const tvlovraError ret = ValidateOvraResizeConfig(resizeConfig);
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Verify][OvraResizeConfig]resize config tvlovraResizeConfig verify failed, errorCode = %d.",
                     ret);
      return ret;
    }
    // The length is taken from the configuration's own content, so it is read only after the
    // validation has accepted that content.
    resizeConfigSize = ResizeUsedSize(resizeConfig);
  }
  // Reached only with a usable configuration or none needed, so a bad configuration is reported in
  // preference to a bad format.
  tvlovraError ret = ValidateVpcInputFormat(static_cast<tvlovraPixelFormat>(inputDesc->ovraPicDesc.format));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Verify][VpcInputFormat]input tvlovraPicDesc format verify failed, result = %d, format = %u.",
                   ret, inputDesc->ovraPicDesc.format);
    return ret;
  }
  ret = ValidateVpcOutputFormat(static_cast<tvlovraPixelFormat>(outputDesc->ovraPicDesc.format));
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER("%s[Verify][VpcOutputFormat]output tvlovraPicDesc format verify failed,result = %d, format = %u.",
                   ret, outputDesc->ovraPicDesc.format);
    return ret;
  }
  return TVL_OVRA_SUCCESS;
}

// Builds crop, with or without resize. The block is: three addresses, the crop area, then the
// configuration if needResize is set. It serves both tvlovraVpcCropAsync and
// tvlovraVpcCropResizeAsync.
tvlovraError ImageProcessor::OvraVpcCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                    tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                    tvlovraResizeConfig* resizeConfig, bool needResize,
                                                    void* stream) {
  const CropBuilderTexts& texts = kCropResizeTexts;
  uint32_t configSize = 0;
  tvlovraError ret = ValidateParamForOvraVpcCropResizePaste(channelDesc, inputDesc, outputDesc, cropArea, nullptr,
                                                            false, resizeConfig, needResize, configSize);
  if (ret != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(TVL_CALL_SITE, texts.paramsFailed, ret);
    return ret;
  }
  const size_t areaOffset = KernelArgsOperationOffset(3);
  // Without resize configSize is still 0, so the block ends right after the area and the size
  // needs no separate case.
  KernelArgsBlock block({Data(channelDesc), Data(inputDesc), Data(outputDesc)}, kAreaSize + configSize);
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  int copied = block.CopyAt(areaOffset, cropArea, kAreaSize);
  if (copied != EOK) {
    log::LogInnerCode(TVL_CALL_SITE, texts.cropCopy, copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  // The pictures are queued before the configuration enters the block.
  ret = QueuePicsToDevice(TVL_CALL_SITE, inputDesc, outputDesc, kCropTexts, stream);
  // On failure the block is simply dropped and no kernel is launched.
  if (ret != TVL_OVRA_SUCCESS) return ret;
  const char* kernelName = "OvraCrop";
  // The flag decides both the extra bytes and the kernel name. They have to change together,
  // because the name is what selects the kernel that will read those bytes.
  if (needResize) {
    // The configuration follows the one area directly. In host run mode a failure here returns
    // with the picture copies already on the stream but no kernel behind them.
    copied = block.CopyAt(areaOffset + kAreaSize, resizeConfig, configSize);
    if (copied != EOK) {
      log::LogInnerCode(TVL_CALL_SITE, texts.resizeCopy, copied);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
    kernelName = "OvraCropResize";
  }
  // Only the second half is run: RunPicKernel would queue both picture copies a second time.
  return LaunchPicKernel(TVL_CALL_SITE, channelDesc, outputDesc, block, kernelName, kCropTexts, stream);
}

// The paste variant of OvraVpcCropResizeAsync. It fills the whole block before queueing anything,
// so a failed copy into the block leaves the stream untouched, and it can use RunPicKernel for the
// rest.
tvlovraError ImageProcessor::OvraVpcCropResizePasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                         tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                         tvlovraRoiConfig* pasteArea,
                                                         tvlovraResizeConfig* resizeConfig, bool needResize,
                                                         void* stream) {
  const CropBuilderTexts& texts = kCropPasteTexts;
  uint32_t configSize = 0;
  tvlovraError ret = ValidateParamForOvraVpcCropResizePaste(channelDesc, inputDesc, outputDesc, cropArea, pasteArea,
                                                            true, resizeConfig, needResize, configSize);
  if (ret != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(TVL_CALL_SITE, texts.paramsFailed, ret);
    return ret;
  }
  const size_t areaOffset = KernelArgsOperationOffset(3);
  // Room for two areas: crop at areaOffset, paste one kAreaSize later, configuration after both.
  // Without resize configSize is 0 and the block ends with the paste area.
  KernelArgsBlock block({Data(channelDesc), Data(inputDesc), Data(outputDesc)}, 2 * kAreaSize + configSize);
  if (block.Data() == nullptr) {
    LogNullParam(TVL_CALL_SITE, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  int copied = block.CopyAt(areaOffset, cropArea, kAreaSize);
  if (copied != EOK) {
    log::LogInnerCode(TVL_CALL_SITE, texts.cropCopy, copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  // The paste area must come second. Both areas have the same type, so swapping them would compile
  // and give the kernel the wrong one for each role.
  copied = block.CopyAt(areaOffset + kAreaSize, pasteArea, kAreaSize);
  if (copied != EOK) {
    TVL_LOGE_INNER("%s[Copy][Area]copy paste area to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  const char* kernelName = "OvraCropAndPaste";
  if (needResize) {
    // Two areas lie before the configuration here, not one as in the crop builder, hence the
    // factor 2.
    copied = block.CopyAt(areaOffset + 2 * kAreaSize, resizeConfig, configSize);
    if (copied != EOK) {
      log::LogInnerCode(TVL_CALL_SITE, texts.resizeCopy, copied);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
    kernelName = "OvraCropResizeAndPaste";
  }
  return RunPicKernel(TVL_CALL_SITE, channelDesc, inputDesc, outputDesc, block, kernelName, kCropTexts, stream);
}

tvlovraError ImageProcessor::tvlovraVpcCropAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                 tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                 void* stream) {
  // With needResize false the null configuration is never examined, and the OvraCrop kernel is
  // used.
  return RunExport(
      TVL_CALL_SITE,
      {"start to execute tvlovraVpcCropAsync",
       "%s[Exec][OvraVpcCrop]execute tvlovraVpcCropAsync failed, errorCode = %d.", "Launch vpc crop tasks success"},
      [&] { return OvraVpcCropResizeAsync(channelDesc, inputDesc, outputDesc, cropArea, nullptr, false, stream); });
}

tvlovraError ImageProcessor::tvlovraVpcCropResizeAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                       tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                       tvlovraResizeConfig* resizeConfig, void* stream) {
  // Here needResize is true, so a null resizeConfig is refused by the validation and does not fall
  // back to a plain crop.
  return RunExport(
      TVL_CALL_SITE,
      {"start to execute tvlovraVpcCropResizeAsync",
       "%s[Exec][OvraVpcCropResizeAsync]execute tvlovraVpcCropResizeAsync failed, result = %d.",
       "Launch vpc crop and resize tasks success"},
      [&] { return OvraVpcCropResizeAsync(channelDesc, inputDesc, outputDesc, cropArea, resizeConfig, true, stream); });
}

tvlovraError ImageProcessor::tvlovraVpcCropAndPasteAsync(tvlovraChannelDesc* channelDesc, tvlovraPicDesc* inputDesc,
                                                         tvlovraPicDesc* outputDesc, tvlovraRoiConfig* cropArea,
                                                         tvlovraRoiConfig* pasteArea, void* stream) {
  // The pasteArea is mandatory on this path: the paste builder always asks the validation for it.
  return RunExport(TVL_CALL_SITE,
                   {"start to execute tvlovraVpcCropAndPasteAsync.",
                    "%s[Exec][CropAndPaste]execute tvlovraVpcCropAndPasteAsync failed, errorCode = %d.",
                    "Launch vpc crop and paste tasks success."},
                   [&] {
                     return OvraVpcCropResizePasteAsync(channelDesc, inputDesc, outputDesc, cropArea, pasteArea,
                                                        nullptr, false, stream);
                   });
}

tvlovraError ImageProcessor::tvlovraVpcCropResizePasteAsync(tvlovraChannelDesc* channelDesc,
                                                            tvlovraPicDesc* inputDesc, tvlovraPicDesc* outputDesc,
                                                            tvlovraRoiConfig* cropArea, tvlovraRoiConfig* pasteArea,
                                                            tvlovraResizeConfig* resizeConfig, void* stream) {
  // Needs both the paste area and the configuration, and gives the longest single-picture block:
  // three addresses, two areas and the configuration.
  return RunExport(TVL_CALL_SITE,
                   {"start to execute tvlovraVpcCropResizePasteAsync.",
                    "%s[Exec][CropResizePaste]execute tvlovraVpcCropResizePasteAsync failed, errorCode = %d.",
                    "Launch vpc crop, resize and paste tasks success"},
                   [&] {
                     return OvraVpcCropResizePasteAsync(channelDesc, inputDesc, outputDesc, cropArea, pasteArea,
                                                        resizeConfig, true, stream);
                   });
}

// Checks a batch and converts the caller's 32-bit counts to the 16-bit form for the kernel.
// devRoiNums needs room for the smaller of size and srcBatchSize. On failure it may be partly
// filled, while totalRoiNums is written only on success.
tvlovraError ImageProcessor::ValidateAndConvertVpcBatchParams(tvlovraBatchPicDesc* srcBatchPicDescs,
                                                              uint32_t srcBatchSize,
                                                              tvlovraBatchPicDesc* dstBatchPicDescs,
                                                              const uint32_t* roiNums, uint32_t size,
                                                              uint16_t* devRoiNums, uint32_t& totalRoiNums,
                                                              uint32_t maxTotal,
                                                              const tvlovraResizeConfig* resizeConfig) {
  // Has to stay first: the caller sizes devRoiNums by the smaller of size and the source count, so
  // the loop over size further down fits only once a larger size has been refused.
  if (!SourceBatchHolds(TVL_CALL_SITE, srcBatchSize, size)) return TVL_OVRA_ERROR_INVALID_PARAM;
  tvlovraError ret = TVL_OVRA_SUCCESS;
  // A null configuration means that no resize was asked for. The caller has already turned down a
  // resize without one.
  if (resizeConfig != nullptr) {
    ret = ValidateOvraResizeConfig(resizeConfig);
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Check][ResizeConfig]resize config tvlovraResizeConfig verify failed, result = %d.", ret);
      return ret;
    }
  }
  // Runs over the whole source batch, not just the first size pictures, so an unsupported format
  // in a picture that no count refers to also fails the call.
  for (uint32_t i = 0; i < srcBatchSize; ++i) {
    const uint32_t format = srcBatchPicDescs->picDescs[i].ovraPicDesc.format;
    ret = ValidateVpcInputFormat(static_cast<tvlovraPixelFormat>(format));
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Verify][InputFormat]input tvlovraPicDesc format verify failed, result = %d, format = %u.",
                     ret, format);
      return ret;
    }
  }
  // The destination has no count parameter, so it is read from the descriptor, once, before the
  // loop.
  const uint32_t dstBatchSize = BatchCount(*dstBatchPicDescs);
  for (uint32_t i = 0; i < dstBatchSize; ++i) {
    const uint32_t format = dstBatchPicDescs->picDescs[i].ovraPicDesc.format;
    ret = ValidateVpcOutputFormat(static_cast<tvlovraPixelFormat>(format));
    if (ret != TVL_OVRA_SUCCESS) {
      TVL_LOGE_INNER("%s[Verify][OutputFormat]output tvlovraPicDesc format verify failed, result = %d, format = %u.",
                     ret, format);
      return ret;
    }
  }
  // Summed in 64 bits: `size` counts of up to 65535 each cannot wrap.
  uint64_t total = totalRoiNums;
  // Each pass checks one count, stores its 16-bit form and adds it to the sum.
  for (uint32_t j = 0; j < size; ++j) {
    // A zero is refused, so each source picture in use has at least one ROI. The upper limit
    // guards the cast below: 65536 would become 0 in 16 bits, while 65535 still fits.
    if (roiNums[j] == 0 || roiNums[j] > kMaxRoiNum) {
      TVL_LOGE_INNER("%s[Check][Params]roiNums index[%u] great than UINT16_MAX[65535] or its value is %u", j,
                     roiNums[j]);
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    devRoiNums[j] = static_cast<uint16_t>(roiNums[j]);
    total += roiNums[j];
  }
  // The sum starts from the value passed in as totalRoiNums, so that counts towards the limit too.
  // Since each count is at least 1, the lower bound can only matter when size is 0, which
  // RunBatchBuilder refuses earlier.
  if (total < 1 || total > maxTotal) {
    // Clamps the number for the %d in the line. A sum of 40000 counts of 65535 would be
    // 2621400000, above INT32_MAX, and is shown as 2147483647 instead of a negative value.
    const int32_t shown = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
    TVL_LOGE_INNER("%s[Check][Params]the value of totalRoiNums[%d] is invalid, it must be between in [%d, %d]", shown,
                   1, static_cast<int32_t>(maxTotal));
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The sum is at most maxTotal here, itself a uint32_t, so the narrowing loses nothing.
  totalRoiNums = static_cast<uint32_t>(total);
  return TVL_OVRA_SUCCESS;
}

// Writes a batch straight into its data buffer for the run mode that queues no copies. The layout
// is a 32-bit count followed by the picture structures without gaps. The write goes through a
// plain pointer, so the address has to be one this process can write.
tvlovraError ImageProcessor::SetDataBufferForBatchPicDesc(tvlovraBatchPicDesc* batchPicDesc, uint32_t count) {
  // The entries of the braced list are all evaluated before AllPresent runs, so the second one
  // must test the pointer again before it reads the data address.
  if (!AllPresent(TVL_CALL_SITE, {{batchPicDesc != nullptr, "batchPicDesc"},
                                  {batchPicDesc != nullptr && Data(batchPicDesc) != 0, "batchPicDesc->dataBuffer.data"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const uint32_t batchSize = batchPicDesc->ovraBatchPicDesc.batchSize;
  // Keeps the loop below inside the batch: picDescs is read up to count - 1. For a destination,
  // count is the number of ROIs, so with roiNums {2, 3} it needs a batchSize of at least 5.
  if (batchSize < count) {
    TVL_LOGE_INNER("%s[Set][DataBuffer]batchSize[%u] from batchPicDesc must be greater or equal roi batch size[%u].",
                   batchSize, count);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Size of the device side structure only. The host picture descriptor wraps it with more, and
  // that part does not go into the buffer.
  constexpr size_t kImageSize = sizeof(tcore::ovra::OvraPicDesc);
  uint8_t* buffer = static_cast<uint8_t*>(AsPointer(Data(batchPicDesc)));
  // The header holds the number of pictures in use, which can be smaller than batchSize.
  std::memcpy(buffer, &count, sizeof(count));
  for (uint32_t i = 0; i < count; ++i) {
    // Picture i starts at byte 4 + i * kImageSize. The 4-byte header may leave it unaligned for
    // its type, which memcpy allows and an assignment through a cast pointer would not.
    std::memcpy(buffer + sizeof(count) + kImageSize * i, &batchPicDesc->picDescs[i].ovraPicDesc, kImageSize);
  }
  return TVL_OVRA_SUCCESS;
}

namespace {

// The batch family's block: the areas (one or two per ROI), the u16 ROI
// counts, then the resize configuration when one is given. Null after the
// line when an area is missing or the allocation fails; `failure` is the
// code to answer then.
struct BatchBlockTexts {
  const char* cropCopy;
  // Null for the builder without paste, and read only when withPaste is set.
  const char* pasteCopy;
};

}  // namespace

// Builds the block for the four batch kernels and launches. The batch descriptors must have gone
// through PrepareBatches before, as the block holds just their buffer addresses. The copy back is
// left to the caller.
static tvlovraError LaunchBatchCropFamily(ImageProcessor& processor, const log::CallSite& site,
                                          tvlovraChannelDesc* channelDesc, const VpcBatchParams& params,
                                          const tvlovraResizeConfig* resizeConfig, bool withPaste,
                                          const BatchBlockTexts& texts, const char* kernelName, void* stream) {
  const uint32_t total = params.totalRoiNums_;
  // All area pointers are tested before the block is made, so the copy loop below can use them
  // directly. The caller's arrays must have at least total entries: their length is not known here
  // and cannot be checked.
  for (uint32_t idx = 0; idx < total; ++idx) {
    if (params.cropAreas_[idx] == nullptr) {
      LogNullParam(site, "batchParams.cropAreas_[idx]");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
    if (withPaste && params.pasteAreas_[idx] == nullptr) {
      LogNullParam(site, "batchParams.pasteAreas_[idx]");
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
  }
  // The stride per ROI. It has to agree with what the copy loop writes for each index.
  const size_t perRoi = withPaste ? 2 * kAreaSize : kAreaSize;
  const uint32_t configSize = ResizeUsedSize(resizeConfig);
  // One count per source picture, not per ROI.
  const size_t countsSize = kRoiNumSize * params.roiNumsSize_;
  // For roiNums {2, 3} with paste the part behind the addresses is 5 * 2 areas, 2 * 2 bytes of
  // counts and the configuration. This sum must equal what the steps below advance offset by, plus
  // the configuration.
  KernelArgsBlock block({Data(channelDesc), Data(params.srcBatchPicDescs_), Data(params.dstBatchPicDescs_)},
                        perRoi * total + countsSize + configSize);
  if (block.Data() == nullptr) {
    LogNullParam(site, "args");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // From here offset moves on after each copy, so the order of the steps is the layout of the
  // block.
  size_t offset = KernelArgsOperationOffset(3);
  for (uint32_t idx = 0; idx < total; ++idx) {
    int copied = block.CopyAt(offset, params.cropAreas_[idx], kAreaSize);
    if (copied != EOK) {
      log::LogInnerCode(site, texts.cropCopy, copied);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
    offset += kAreaSize;
    // Areas are interleaved by ROI: crop 0, paste 0, crop 1, paste 1. They are not grouped into
    // all crops followed by all pastes.
    if (withPaste) {
      copied = block.CopyAt(offset, params.pasteAreas_[idx], kAreaSize);
      if (copied != EOK) {
        log::LogInnerCode(site, texts.pasteCopy, copied);
        return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
      }
      offset += kAreaSize;
    }
  }
  // Copies the 16-bit counts as one piece. roiNums_ has to be the converted array, since the
  // caller's 32-bit one would give the kernel a zero half for each count.
  int copied = block.CopyAt(offset, params.roiNums_, countsSize);
  if (copied != EOK) {
    TVL_LOGE_INNER_AT(site, "%s[Copy][RoiNums]copy roiNums to args failed, result = %d.", copied);
    return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  }
  offset += countsSize;
  // The pointer decides here, and the callers derive the kernel name from the same pointer, so the
  // name and the presence of these bytes agree.
  if (resizeConfig != nullptr) {
    copied = block.CopyAt(offset, resizeConfig, configSize);
    if (copied != EOK) {
      TVL_LOGE_INNER_AT(site, "%s[Copy][ResizeConfig]copy resize config to args failed, result = %d.", copied);
      return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
    }
  }
  // The single-picture operations launch through the same method. The result is returned as it is,
  // and RunBatchBuilder adds its own line on failure.
  const tvlovraError ret = processor.LaunchOvraTask(channelDesc, block.Data(), block.Size(), kernelName, stream);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER_AT(site, "%s[Launch][Task]launch ovra task failed, errorCode = %d.", ret);
  }
  return ret;
}

// A non-null configuration by itself selects the resize kernel. There is no flag, so whoever calls
// this must pass null when no resize is wanted.
tvlovraError ImageProcessor::LaunchTaskForVpcBatchCrop(tvlovraChannelDesc* channelDesc,
                                                       const VpcBatchParams& batchParams,
                                                       const tvlovraResizeConfig* resizeConfig, void* stream) {
  return LaunchBatchCropFamily(*this, TVL_CALL_SITE, channelDesc, batchParams, resizeConfig, false,
                               {"%s[Copy][Crop]copy crop area to args failed, result = %d.", nullptr},
                               resizeConfig != nullptr ? "OvraBatchCropResize" : "OvraBatchCrop", stream);
}

// Like LaunchTaskForVpcBatchCrop, but pasteAreas_ in the parameters must then hold a pointer for
// each ROI.
tvlovraError ImageProcessor::LaunchTaskForVpcBatchCropAndPaste(tvlovraChannelDesc* channelDesc,
                                                               const VpcBatchParams& batchParams,
                                                               const tvlovraResizeConfig* resizeConfig,
                                                               void* stream) {
  return LaunchBatchCropFamily(*this, TVL_CALL_SITE, channelDesc, batchParams, resizeConfig, true,
                               {"%s[Copy][CropArea]copy crop area to args failed, result = %d.",
                                "%s[Copy][PasteArea]copy paste area to args failed, result = %d."},
                               resizeConfig != nullptr ? "OvraBatchCropResizeAndPaste" : "OvraBatchCropAndPaste",
                               stream);
}

namespace {

// The common steps of the two batch builders; `pasteAreas` is null for the
// builder without paste.
struct BatchBuild {
  // The two builders fill this structure by position in a braced list, so a member added or moved
  // here has to be matched in both.
  tvlovraChannelDesc* channelDesc;
  tvlovraBatchPicDesc* src;
  // One entry per source picture in use, telling how many ROIs it has. Still the caller's 32-bit
  // form.
  uint32_t* roiNums;
  // Number of entries in roiNums, and so of source pictures in use. It may be smaller than the
  // source batch.
  uint32_t size;
  tvlovraBatchPicDesc* dst;
  // One pointer per ROI over all pictures: roiNums {2, 3} needs five entries.
  tvlovraRoiConfig** cropAreas;
  tvlovraRoiConfig** pasteAreas;
  // Ignored unless needResize is set.
  tvlovraResizeConfig* resizeConfig;
  bool needResize;
  // Kept apart from pasteAreas so that a caller of the paste builder who passes null gets an
  // error, while the builder without paste passes null as a matter of course.
  bool withPaste;
  void* stream;
};

}  // namespace

// Runs a batch operation in fixed order: presence checks, validation with conversion of the
// counts, preparing the batches, launch, copy back. Preparation needs the total from the
// validation, and the launch needs the prepared buffers, so the steps cannot be reordered.
static tvlovraError RunBatchBuilder(ImageProcessor& processor, const log::CallSite& site, const BatchBuild& b,
                                    const BatchBuilderTexts& texts) {
  if (!BatchArgsPresent(site, b.channelDesc, b.src, b.dst) ||
      !AllPresent(site, {{b.cropAreas != nullptr, "cropAreas"},
                         {!b.withPaste || b.pasteAreas != nullptr, "pasteAreas"},
                         {b.roiNums != nullptr, "roiNums"}})) {
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // An empty list is refused here with a line that names size. Left to the validation, it would
  // show up only as a total out of range.
  if (b.size == 0) {
    TVL_LOGE_AT(site, "%s[Check][%s]param must be positive.", "size");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (!NotifyPresent(site, b.channelDesc)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // Tested here because further down a null configuration means no resize: without this test the
  // call would quietly become a plain crop.
  if (b.needResize && b.resizeConfig == nullptr) {
    LogNullParam(site, "resizeConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The count may have come back from the device (bounded by the pictures
  // made) and is read once. The validation refuses a size beyond it before
  // it writes a count: no more are needed, whatever the caller's size.
  const uint32_t srcCount = BatchCount(*b.src);
  // Takes the smaller number so that an oversized request does not allocate for nothing: size
  // 1000000 on a batch of 8 allocates 8 entries and is then refused. The array lives until this
  // function ends, past the launch that copies it into the block.
  std::unique_ptr<uint16_t[]> devRoiNums(new (std::nothrow) uint16_t[std::min(b.size, srcCount)]);
  if (devRoiNums == nullptr) {
    log::LogInnerCode(site, texts.roiNumsAlloc, b.size);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  VpcBatchParams params;
  // totalRoiNums_ goes in as the start of the sum and comes out as the total that the steps below
  // rely on. The configuration is replaced by null when no resize is wanted, so an ignored one
  // cannot fail the call.
  tvlovraError ret = processor.ValidateAndConvertVpcBatchParams(b.src, srcCount, b.dst, b.roiNums, b.size,
                                                                devRoiNums.get(),
                                                                params.totalRoiNums_, kMaxTotalRoiNums,
                                                                b.needResize ? b.resizeConfig : nullptr);
  if (ret != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(site, texts.validation, ret);
    return ret;
  }
  // Sources are counted by roiNums entries, destinations by ROIs, because each ROI produces its
  // own output picture.
  ret = processor.PrepareBatches(site, b.src, b.size, b.dst, params.totalRoiNums_, *texts.prepare, b.stream);
  if (ret != TVL_OVRA_SUCCESS) return ret;
  params.srcBatchPicDescs_ = b.src;
  params.dstBatchPicDescs_ = b.dst;
  params.cropAreas_ = b.cropAreas;
  params.pasteAreas_ = b.withPaste ? b.pasteAreas : nullptr;
  // A borrowed pointer to the converted counts, valid only inside this function. The parameters
  // must not be kept beyond it.
  params.roiNums_ = devRoiNums.get();
  params.roiNumsSize_ = b.size;
  // Drops a configuration that came without needResize. The launch methods pick the kernel by this
  // pointer and would otherwise run a resize nobody asked for.
  const tvlovraResizeConfig* resize = b.needResize ? b.resizeConfig : nullptr;
  // In host run mode the descriptor copies are already on the stream at this point, and a failed
  // launch returns without the copy back.
  ret = b.withPaste ? processor.LaunchTaskForVpcBatchCropAndPaste(b.channelDesc, params, resize, b.stream)
                    : processor.LaunchTaskForVpcBatchCrop(b.channelDesc, params, resize, b.stream);
  if (ret != TVL_OVRA_SUCCESS) {
    log::LogInnerCode(site, texts.launch, ret);
    return ret;
  }
  // Uses the same total as the preparation, so the destination pictures sent are the ones fetched.
  // Its failure is returned although the kernel has already been launched.
  return processor.CopyBatchBack(site, b.dst, params.totalRoiNums_, b.stream);
}

tvlovraError ImageProcessor::OvraVpcBatchCropResizeAsync(tvlovraChannelDesc* channelDesc,
                                                         tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                         uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                         tvlovraRoiConfig* cropAreas[],
                                                         tvlovraResizeConfig* resizeConfig, bool needResize,
                                                         void* stream) {
  // Null pasteAreas goes together with withPaste false. The call site is taken here, so the common
  // steps log under this builder.
  return RunBatchBuilder(*this, TVL_CALL_SITE,
                         {channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas, nullptr,
                          resizeConfig, needResize, false, stream},
                         kBatchCropTexts);
}

tvlovraError ImageProcessor::OvraVpcBatchCropResizePasteAsync(
    tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums, uint32_t size,
    tvlovraBatchPicDesc* dstBatchPicDescs, tvlovraRoiConfig* cropAreas[], tvlovraRoiConfig* pasteAreas[],
    tvlovraResizeConfig* resizeConfig, bool needResize, void* stream) {
  // withPaste true makes pasteAreas mandatory and selects the paste kernels.
  return RunBatchBuilder(*this, TVL_CALL_SITE,
                         {channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs, cropAreas, pasteAreas,
                          resizeConfig, needResize, true, stream},
                         kBatchPasteTexts);
}

tvlovraError ImageProcessor::tvlovraVpcBatchCropAsync(tvlovraChannelDesc* channelDesc,
                                                      tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                      uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                      tvlovraRoiConfig* cropAreas[], void* stream) {
  return RunExport(TVL_CALL_SITE,
                   {"start to execute tvlovraVpcBatchCropAsync.",
                    "%s[Exec][BatchCrop]execute tvlovraVpcBatchCropAsync failed, errorCode = %d.",
                    "Launch vpc batch crop tasks success"},
                   [&] {
                     // The null configuration with needResize false leads to the OvraBatchCrop
                     // kernel.
                     return OvraVpcBatchCropResizeAsync(channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs,
                                                        cropAreas, nullptr, false, stream);
                   });
}

tvlovraError ImageProcessor::tvlovraVpcBatchCropResizeAsync(tvlovraChannelDesc* channelDesc,
                                                            tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums,
                                                            uint32_t size, tvlovraBatchPicDesc* dstBatchPicDescs,
                                                            tvlovraRoiConfig* cropAreas[],
                                                            tvlovraResizeConfig* resizeConfig, void* stream) {
  return RunExport(TVL_CALL_SITE,
                   {"start to execute tvlovraVpcBatchCropResizeAsync",
                    "%s[Exec][BatchCropResize]execute tvlovraVpcBatchCropResizeAsync failed, result = %d.",
                    "Launch vpc batch crop and resize tasks success"},
                   [&] {
                     // With needResize true a null resizeConfig is refused before anything is
                     // allocated or queued.
                     return OvraVpcBatchCropResizeAsync(channelDesc, srcBatchPicDescs, roiNums, size, dstBatchPicDescs,
                                                        cropAreas, resizeConfig, true, stream);
                   });
}

tvlovraError ImageProcessor::tvlovraVpcBatchCropAndPasteAsync(tvlovraChannelDesc* channelDesc,
                                                              tvlovraBatchPicDesc* srcBatchPicDescs,
                                                              uint32_t* roiNums, uint32_t size,
                                                              tvlovraBatchPicDesc* dstBatchPicDescs,
                                                              tvlovraRoiConfig* cropAreas[],
                                                              tvlovraRoiConfig* pasteAreas[], void* stream) {
  return RunExport(TVL_CALL_SITE,
                   {"start to execute tvlovraVpcBatchCropAndPasteAsync.",
                    "%s[Exec][BatchCropAndPaste]execute tvlovraVpcBatchCropAndPasteAsync failed, result = %d.",
                    "Launch vpc batch crop and paste tasks success"},
                   [&] {
                     // Both area arrays are needed here, with one pointer per ROI each. Their
                     // entries are tested only at launch, after the batches have been prepared.
                     return OvraVpcBatchCropResizePasteAsync(channelDesc, srcBatchPicDescs, roiNums, size,
                                                             dstBatchPicDescs, cropAreas, pasteAreas, nullptr, false,
                                                             stream);
                   });
}

tvlovraError ImageProcessor::tvlovraVpcBatchCropResizePasteAsync(
    tvlovraChannelDesc* channelDesc, tvlovraBatchPicDesc* srcBatchPicDescs, uint32_t* roiNums, uint32_t size,
    tvlovraBatchPicDesc* dstBatchPicDescs, tvlovraRoiConfig* cropAreas[], tvlovraRoiConfig* pasteAreas[],
    tvlovraResizeConfig* resizeConfig, void* stream) {
  return RunExport(TVL_CALL_SITE,
                   {"start to execute tvlovraVpcBatchCropResizePasteAsync.",
                    "%s[Exec][BatchCropResizePaste]execute tvlovraVpcBatchCropResizePasteAsync failed, result = %d.",
                    "Launch vpc batch crop, resize and paste tasks success"},
                   [&] {
                     // The fullest batch form: two areas per ROI, the counts and the configuration
                     // all go into the block, for the OvraBatchCropResizeAndPaste kernel.
                     return OvraVpcBatchCropResizePasteAsync(channelDesc, srcBatchPicDescs, roiNums, size,
                                                             dstBatchPicDescs, cropAreas, pasteAreas, resizeConfig,
                                                             true, stream);
                   });
}

}  // namespace ovra
}  // namespace tvl
