/*
 * Base form of the video operations, which version classes may override. Channel and frame work is
 * forwarded to the shared vdec and venc steps, descriptor creation and destruction to helpers that
 * are told the process-wide run mode, and simple settings are stored directly in the descriptor.
 * Features this form lacks log a fixed message and answer an error or zero. The processor holds no
 * per-channel state, so whatever must survive between calls lives in the descriptor the caller
 * passes.
 */
#include "VideoProcessor.h"

#include <cstdlib>

#include "ovra_channel_descs.h"
#include "ovra_util.h"
#include "ovra_vdec_channel_desc.h"
#include "vdec_steps.h"
#include "venc_steps.h"
#include "ovra_venc_channel_desc.h"
#include "ovra_stream_desc.h"
#include "ovra_unsupported.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

// These constants pair each refused feature with its log text. The two trailing strings are null
// except in the matrix entries, which also supply a feature name and a hint.
constexpr UnsupportedFeature kSetBufSize{
    "[Unsupport][Feature]Setting bufsize for channel desc is not supported in this version. Please check.", nullptr,
    nullptr};
constexpr UnsupportedFeature kSetBufAddr{
    "[Unsupport][Feature]Setting bufAddr for channel desc is not supported in this version. Please check.", nullptr,
    nullptr};
constexpr UnsupportedFeature kGetBufSize{
    "[Unsupport][Feature]Getting BufSize for venc channel desc is not supported in this version. Please check.",
    nullptr, nullptr};
constexpr UnsupportedFeature kGetBufAddr{
    "[Unsupport][Feature]Getting BufAddr for venc channel desc is not supported in this version. Please check.",
    nullptr, nullptr};
constexpr UnsupportedFeature kSetRefFrameNum{
    "[Unsupport][Feature]Setting refFrameNum for channel desc is not supported in this version. Please check.", nullptr,
    nullptr};
constexpr UnsupportedFeature kGetRefFrameNum{
    "[Unsupport][Feature]Getting refFrameNum for channel desc is not supported in this version. Please check.", nullptr,
    nullptr};
constexpr UnsupportedFeature kSetOutPicFormat{
    "[Unsupport][Feature]Setting outPicFormat for channel desc is not supported in this version. Please check.",
    nullptr, nullptr};
constexpr UnsupportedFeature kSetChannelId{
    "[Unsupport][Feature]Setting channelId for channel desc is not supported in this version. Please check.", nullptr,
    nullptr};
constexpr UnsupportedFeature kSetBitDepth{
    "[Unsupport][Feature]Setting bit depth for vedc channel desc is not supported in this version. Please check.",
    nullptr, nullptr};
constexpr UnsupportedFeature kGetBitDepth{
    "[Unsupport][Feature]Getting bit depth for vedc channel desc is not supported in this version. Please check.",
    nullptr, nullptr};
constexpr UnsupportedFeature kSetMatrix{
    "[Unsupport][Feature]Setting descMatrix for channel desc is not supported in this version. Please check.",
    "Setting descMatrix for channel desc", "please check"};
constexpr UnsupportedFeature kGetMatrix{
    "[Unsupport][Feature]Getting descMatrix for channel desc is not supported in this version. Please check.",
    "Getting descMatrix for channel desc", "please check"};

// Answers "not supported" through a getter's flag.
template <typename T>
T NotSupportedValue(bool* isSupport) {
  // The flag is optional. A caller that passes null sees just the zero, which it cannot tell from
  // a stored zero.
  if (isSupport != nullptr) *isSupport = false;
  return T{0};
}

}  // namespace

// Descriptor creation and destruction each read this mode anew. Changing it while a descriptor is
// alive would make its destruction run under another mode than its creation did.
std::atomic<uint32_t> VideoProcessor::runMode_{1};

// Passing *this lets the shared steps call virtual operations on the actual version object, so an
// override takes effect inside the common sequence. Calling the steps with another processor would
// lose that.
tvlovraError VideoProcessor::tvlvdecCreateChannel(tvlvdecChannelDesc* channelDesc) {
  return vdec::tvlvdecCreateChannel(*this, channelDesc);
}

tvlovraError VideoProcessor::tvlvdecDestroyChannel(tvlvdecChannelDesc* channelDesc) {
  return vdec::tvlvdecDestroyChannel(*this, channelDesc);
}

tvlovraError VideoProcessor::tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                              tvlovraPicDesc* output, tvlvdecFrameConfig*, void* userData,
                                              bool isSkipFlag) {
  // The frame config parameter is unnamed because it is not used. V100Form() selects this
  // version's way of sending within the shared step; an override can choose a different form and
  // keep the rest.
  return vdec::tvlvdecSendFrame(*this, channelDesc, input, output, userData, isSkipFlag, vdec::V100Form());
}

tvlvdecChannelDesc* VideoProcessor::tvlvdecCreateChannelDesc() {
  // The call site is captured here and handed down, so the helper can log under this operation
  // instead of its own name.
  return CreateVdecChannelDesc(GetRunMode(), TVL_CALL_SITE);
}

tvlovraError VideoProcessor::tvlvdecDestroyChannelDesc(tvlvdecChannelDesc* channelDesc) {
  return DestroyVdecChannelDesc(GetRunMode(), channelDesc, TVL_CALL_SITE);
}

tvlovraStreamDesc* VideoProcessor::tvlovraCreateStreamDesc() { return CreateStreamDesc(GetRunMode(), TVL_CALL_SITE); }

tvlvdecFrameConfig* VideoProcessor::tvlvdecCreateFrameConfig() { return CreateVdecFrameConfig(TVL_CALL_SITE); }

tvlovraError VideoProcessor::tvlvencSetChannelDescBufSize(tvlvencChannelDesc*, uint32_t) {
  // The macro also leaves the function with its second argument, which is why no return statement
  // follows. The descriptor is not looked at, so a null one gets the same answer.
  TVL_UNSUPPORTED(kSetBufSize, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvencSetChannelDescBufAddr(tvlvencChannelDesc*, uint64_t) {
  TVL_UNSUPPORTED(kSetBufAddr, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvencSetChannelDescRcMode(tvlvencChannelDesc* channelDesc, uint32_t rcMode) {
  TVL_LOGI("start to execute tvlvencSetChannelDescRcMode, rcMode %u", rcMode);
  // The value is passed on without a range check here. This setter and the three after it differ
  // just in the field selector, so a new encoder field needs a selector and a matching getter.
  return venc::StoreVencField(channelDesc, venc::VencField::kRcMode, rcMode, TVL_CALL_SITE);
}

tvlovraError VideoProcessor::tvlvencSetChannelDescSrcRate(tvlvencChannelDesc* channelDesc, uint32_t srcRate) {
  TVL_LOGI("start to execute tvlvencSetChannelDescSrcRate, srcRate %u", srcRate);
  return venc::StoreVencField(channelDesc, venc::VencField::kSrcRate, srcRate, TVL_CALL_SITE);
}

tvlovraError VideoProcessor::tvlvencSetChannelDescMaxBitRate(tvlvencChannelDesc* channelDesc, uint32_t maxBitRate) {
  TVL_LOGI("start to execute tvlvencSetChannelDescMaxBitRate, maxBitRate %u", maxBitRate);
  return venc::StoreVencField(channelDesc, venc::VencField::kMaxBitRate, maxBitRate, TVL_CALL_SITE);
}

tvlovraError VideoProcessor::tvlvencSetChannelDescIPProp(tvlvencChannelDesc* channelDesc, uint32_t ipProp) {
  TVL_LOGI("start to execute tvlvencSetChannelDescIpProp, ipProp %u", ipProp);
  return venc::StoreVencField(channelDesc, venc::VencField::kIpProp, ipProp, TVL_CALL_SITE);
}

uint32_t VideoProcessor::tvlvencGetChannelDescBufSize(const tvlvencChannelDesc*, bool* isSupport) {
  // The second argument is an expression with a side effect: evaluating it clears the caller's
  // flag and gives the zero to return.
  TVL_UNSUPPORTED(kGetBufSize, NotSupportedValue<uint32_t>(isSupport));
}

uint64_t VideoProcessor::tvlvencGetChannelDescBufAddr(const tvlvencChannelDesc*, bool* isSupport) {
  TVL_UNSUPPORTED(kGetBufAddr, NotSupportedValue<uint64_t>(isSupport));
}

uint32_t VideoProcessor::tvlvencGetChannelDescRcMode(const tvlvencChannelDesc* channelDesc, bool* isSupport) {
  // The flag says that the feature exists, not that the read worked. It is set before the
  // descriptor is examined, so it stays true even if ReadVencField then refuses the descriptor.
  if (isSupport != nullptr) *isSupport = true;
  TVL_LOGI("start to execute tvlvencGetChannelDescRcMode");
  return venc::ReadVencField(channelDesc, venc::VencField::kRcMode, TVL_CALL_SITE);
}

uint32_t VideoProcessor::tvlvencGetChannelDescSrcRate(const tvlvencChannelDesc* channelDesc, bool* isSupport) {
  if (isSupport != nullptr) *isSupport = true;
  TVL_LOGI("start to execute tvlvencGetChannelDescSrcRate");
  return venc::ReadVencField(channelDesc, venc::VencField::kSrcRate, TVL_CALL_SITE);
}

uint32_t VideoProcessor::tvlvencGetChannelDescMaxBitRate(const tvlvencChannelDesc* channelDesc, bool* isSupport) {
  if (isSupport != nullptr) *isSupport = true;
  TVL_LOGI("start to execute tvlvencGetChannelDescMaxBitRate");
  return venc::ReadVencField(channelDesc, venc::VencField::kMaxBitRate, TVL_CALL_SITE);
}

// Unlike the other encoder getters, this one has no support flag, so the returned number is the
// caller's sole result.
uint32_t VideoProcessor::tvlvencGetChannelDescIPProp(const tvlvencChannelDesc* channelDesc) {
  TVL_LOGD("start to execute tvlvencSetChannelDescIpProp.");
  return venc::ReadVencField(channelDesc, venc::VencField::kIpProp, TVL_CALL_SITE);
}

tvlovraError VideoProcessor::tvlvdecSetChannelDescOutPicWidth(tvlvdecChannelDesc* channelDesc, uint32_t outPicWidth) {
  if (channelDesc == nullptr) {
    LogNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Any width is accepted, zero included, and nothing is compared with the height. The two are
  // separate calls, so a reader between them can see a new width with an old height.
  channelDesc->vdecDesc.outPicWidth = outPicWidth;
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessor::tvlvdecSetChannelDescOutPicHeight(tvlvdecChannelDesc* channelDesc,
                                                               uint32_t outPicHeight) {
  if (channelDesc == nullptr) {
    LogNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.outPicHeight = outPicHeight;
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessor::tvlvdecSetChannelDescRefFrameNum(tvlvdecChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetRefFrameNum, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

uint32_t VideoProcessor::tvlvdecGetChannelDescRefFrameNum(const tvlvdecChannelDesc*) {
  // With no flag in the signature, the zero is told apart from a real count just by the log line.
  TVL_UNSUPPORTED(kGetRefFrameNum, 0);
}

tvlovraError VideoProcessor::tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc*, tvlovraPixelFormat) {
  TVL_UNSUPPORTED(kSetOutPicFormat, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetChannelId, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvdecSetChannelDescBitDepth(tvlvdecChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetBitDepth, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

uint32_t VideoProcessor::tvlvdecGetChannelDescBitDepth(const tvlvdecChannelDesc*) { TVL_UNSUPPORTED(kGetBitDepth, 0); }

tvlovraError VideoProcessor::tvlvdecSetChannelDescMatrix(tvlvdecChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetMatrix, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvdecGetChannelDescMatrix(const tvlvdecChannelDesc*, uint32_t*) {
  // The output pointer is never written, so the caller's variable keeps its earlier content and
  // must not be read after this error.
  TVL_UNSUPPORTED(kGetMatrix, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvdecDestroyFrameConfig(tvlvdecFrameConfig* frameConfig) {
  // The config has to come from the malloc family, as free is used and no destructor runs. Null is
  // harmless and also answers success; passing the same config twice is undefined behaviour.
  std::free(frameConfig);
  return TVL_OVRA_SUCCESS;
}

tvlvencChannelDesc* VideoProcessor::tvlvencCreateChannelDesc() {
  return CreateVencChannelDesc(GetRunMode(), true, TVL_CALL_SITE);
}

tvlovraError VideoProcessor::tvlvencDestroyChannelDesc(tvlvencChannelDesc* channelDesc) {
  return DestroyVencChannelDesc(GetRunMode(), channelDesc, true, TVL_CALL_SITE);
}

tvlvencFrameConfig* VideoProcessor::tvlvencCreateFrameConfig() { return CreateVencFrameConfig(TVL_CALL_SITE); }

tvlovraError VideoProcessor::tvlvencDestroyFrameConfig(tvlvencFrameConfig* frameConfig) {
  std::free(frameConfig);
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessor::tvlvencCreateChannel(tvlvencChannelDesc* channelDesc) {
  return venc::tvlvencCreateChannel(*this, channelDesc);
}

tvlovraError VideoProcessor::tvlvencDestroyChannel(tvlvencChannelDesc* channelDesc) {
  return venc::tvlvencDestroyChannel(*this, channelDesc);
}

tvlovraError VideoProcessor::tvlvencSetChannelDescPicFormat(tvlvencChannelDesc* channelDesc, uint32_t picFormat) {
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][ChannelDesc]channelDesc is null.");
    log::ReportNullParam("videoProcessor");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Two 4:2:0 semi-planar layouts are accepted, differing in chroma order. The test precedes the
  // store, so a refused format leaves the descriptor's earlier one in place.
  if (picFormat != PIXEL_FORMAT_YUV_SEMIPLANAR_420 && picFormat != PIXEL_FORMAT_YVU_SEMIPLANAR_420) {
    TVL_LOGE_INNER(
        "%s[Check][PicFormat]input format[%u] is not supported in this version, only support nv12 and nv21",
        picFormat);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vencDesc.picFormat = picFormat;
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessor::tvlvencSendFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void*,
                                              tvlvencFrameConfig* config, void* userData) {
  // The reserved pointer is dropped here and does not reach the shared step. The processor goes
  // along, so the step can use this version's operations for the parts of a send.
  return venc::tvlvencSendFrame(*this, channelDesc, input, config, userData);
}

// Neither this nor the matching free touches the descriptor. Both answer success for any argument,
// null included, so success here does not mean that memory was obtained.
tvlovraError VideoProcessor::tvlvencMallocOutMemory(tvlvencChannelDesc*) { return TVL_OVRA_SUCCESS; }

tvlovraError VideoProcessor::tvlvencFreeOutMemory(tvlvencChannelDesc*) { return TVL_OVRA_SUCCESS; }

// The ovra:: qualifier is essential: inside the class the plain name finds this member first, and
// the call would recurse without end. The device variant below needs it for the same reason.
tvlvencChannelDesc* VideoProcessor::CreateVencChannelDescOnHost() { return ovra::CreateVencChannelDescOnHost(); }

tvlvencChannelDesc* VideoProcessor::CreateVencChannelDescOnDevice() { return ovra::CreateVencChannelDescOnDevice(); }

tvlovraError VideoProcessor::LaunchReleaseFrameTask(tvlvencChannelDesc* channelDesc) {
  // No processor is passed, so this step cannot reach an override through one. The same holds for
  // tvlvencSendEosFrame, while the normal frame and SendEosForVenc do pass *this.
  return venc::LaunchReleaseFrameTask(channelDesc, false);
}

tvlovraError VideoProcessor::tvlvencSendNomalFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void*,
                                                   tvlvencFrameConfig* config, void* userData) {
  return venc::tvlvencSendNomalFrame(*this, channelDesc, input, config, userData, false);
}

tvlovraError VideoProcessor::tvlvencSendEosFrame(tvlvencChannelDesc* channelDesc, tvlvencFrameConfig* config) {
  return venc::tvlvencSendEosFrame(channelDesc, config, false);
}

tvlovraError VideoProcessor::SendEosForVenc(tvlvencChannelDesc* channelDesc) {
  return venc::SendEosForVenc(*this, channelDesc, false);
}

void VideoProcessor::SetVdecWaitTaskType(tvlvdecChannelDesc* channelDesc) {
  // The descriptor is dereferenced without a null test, unlike in the public setters, so callers
  // must have checked it. The same precondition holds for the encoder counterpart.
  channelDesc->waitTaskType = 0;
  TVL_LOGI("vdec wait task type is notify");
}

void VideoProcessor::SetVencWaitTaskType(tvlvencChannelDesc* channelDesc) {
  channelDesc->waitTaskType = 0;
  TVL_LOGI("venc wait task type is notify");
}

tvlovraError VideoProcessor::LaunchSendFrameTask(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                                 tvlovraPicDesc* output, bool eos, const char* kernelName) {
  // The kernel name comes from the caller, so one launch path can serve different kernels. The eos
  // value is likewise passed through as given and is not derived from the input here.
  return vdec::LaunchSendFrameTask(channelDesc, input, output, eos, kernelName);
}

}  // namespace ovra
}  // namespace tvl
