#include "VideoProcessor.h"

#include <cstdlib>

#include "ovra_channel_descs.h"
#include "ovra_util.h"
#include "ovra_vdec_channel_desc.h"
#include "vdec_steps.h"
#include "ovra_pending.h"
#include "ovra_stream_desc.h"
#include "ovra_unsupported.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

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
  if (isSupport != nullptr) *isSupport = false;
  return T{0};
}

}  // namespace

std::atomic<uint32_t> VideoProcessor::runMode_{1};

tvlovraError VideoProcessor::tvlvdecCreateChannel(tvlvdecChannelDesc* channelDesc) {
  return vdec::tvlvdecCreateChannel(*this, channelDesc);
}

tvlovraError VideoProcessor::tvlvdecDestroyChannel(tvlvdecChannelDesc* channelDesc) {
  return vdec::tvlvdecDestroyChannel(*this, channelDesc);
}

tvlovraError VideoProcessor::tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                              tvlovraPicDesc* output, tvlvdecFrameConfig*, void* userData,
                                              bool isSkipFlag) {
  return vdec::tvlvdecSendFrame(*this, channelDesc, input, output, userData, isSkipFlag, vdec::V100Form());
}

tvlvdecChannelDesc* VideoProcessor::tvlvdecCreateChannelDesc() { return CreateVdecChannelDesc(GetRunMode()); }

tvlovraError VideoProcessor::tvlvdecDestroyChannelDesc(tvlvdecChannelDesc* channelDesc) {
  return DestroyVdecChannelDesc(GetRunMode(), channelDesc);
}

tvlovraStreamDesc* VideoProcessor::tvlovraCreateStreamDesc() { return CreateStreamDesc(GetRunMode()); }

tvlvdecFrameConfig* VideoProcessor::tvlvdecCreateFrameConfig() { return CreateVdecFrameConfig(); }

tvlovraError VideoProcessor::tvlvencSetChannelDescBufSize(tvlvencChannelDesc*, uint32_t) {
  TVL_UNSUPPORTED(kSetBufSize, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvencSetChannelDescBufAddr(tvlvencChannelDesc*, uint64_t) {
  TVL_UNSUPPORTED(kSetBufAddr, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvencSetChannelDescRcMode(tvlvencChannelDesc*, uint32_t) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessor::tvlvencSetChannelDescSrcRate(tvlvencChannelDesc*, uint32_t) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessor::tvlvencSetChannelDescMaxBitRate(tvlvencChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessor::tvlvencSetChannelDescIPProp(tvlvencChannelDesc*, uint32_t) { return TVL_NOT_AVAILABLE(); }

uint32_t VideoProcessor::tvlvencGetChannelDescBufSize(const tvlvencChannelDesc*, bool* isSupport) {
  TVL_UNSUPPORTED(kGetBufSize, NotSupportedValue<uint32_t>(isSupport));
}

uint64_t VideoProcessor::tvlvencGetChannelDescBufAddr(const tvlvencChannelDesc*, bool* isSupport) {
  TVL_UNSUPPORTED(kGetBufAddr, NotSupportedValue<uint64_t>(isSupport));
}

uint32_t VideoProcessor::tvlvencGetChannelDescRcMode(const tvlvencChannelDesc*, bool*) {
  return TVL_NOT_AVAILABLE_AS(uint32_t);
}

uint32_t VideoProcessor::tvlvencGetChannelDescSrcRate(const tvlvencChannelDesc*, bool*) {
  return TVL_NOT_AVAILABLE_AS(uint32_t);
}

uint32_t VideoProcessor::tvlvencGetChannelDescMaxBitRate(const tvlvencChannelDesc*, bool*) {
  return TVL_NOT_AVAILABLE_AS(uint32_t);
}

uint32_t VideoProcessor::tvlvencGetChannelDescIPProp(const tvlvencChannelDesc*) {
  return TVL_NOT_AVAILABLE_AS(uint32_t);
}

tvlovraError VideoProcessor::tvlvdecSetChannelDescOutPicWidth(tvlvdecChannelDesc* channelDesc, uint32_t outPicWidth) {
  if (channelDesc == nullptr) {
    LogNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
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
  TVL_UNSUPPORTED(kGetMatrix, TVL_OVRA_ERROR_FEATURE_UNSUPPORTED);
}

tvlovraError VideoProcessor::tvlvdecDestroyFrameConfig(tvlvdecFrameConfig* frameConfig) {
  std::free(frameConfig);
  return TVL_OVRA_SUCCESS;
}

tvlvencChannelDesc* VideoProcessor::tvlvencCreateChannelDesc() { return TVL_NOT_AVAILABLE_AS(tvlvencChannelDesc*); }

tvlovraError VideoProcessor::tvlvencDestroyChannelDesc(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

tvlvencFrameConfig* VideoProcessor::tvlvencCreateFrameConfig() { return TVL_NOT_AVAILABLE_AS(tvlvencFrameConfig*); }

tvlovraError VideoProcessor::tvlvencDestroyFrameConfig(tvlvencFrameConfig*) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessor::tvlvencCreateChannel(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessor::tvlvencDestroyChannel(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessor::tvlvencSetChannelDescPicFormat(tvlvencChannelDesc*, tvlovraPixelFormat) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessor::tvlvencSendFrame(tvlvencChannelDesc*, tvlovraPicDesc*, void*, tvlvencFrameConfig*, void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessor::tvlvencMallocOutMemory(tvlvencChannelDesc*) { return TVL_OVRA_SUCCESS; }

tvlovraError VideoProcessor::tvlvencFreeOutMemory(tvlvencChannelDesc*) { return TVL_OVRA_SUCCESS; }

tvlvencChannelDesc* VideoProcessor::CreateVencChannelDescOnHost() { return TVL_NOT_AVAILABLE_AS(tvlvencChannelDesc*); }

tvlvencChannelDesc* VideoProcessor::CreateVencChannelDescOnDevice() {
  return TVL_NOT_AVAILABLE_AS(tvlvencChannelDesc*);
}

tvlovraError VideoProcessor::LaunchReleaseFrameTask(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessor::tvlvencSendNomalFrame(tvlvencChannelDesc*, tvlovraPicDesc*, void*, tvlvencFrameConfig*,
                                                   void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessor::tvlvencSendEosFrame(tvlvencChannelDesc*, tvlvencFrameConfig*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessor::SendEosForVenc(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

void VideoProcessor::SetVdecWaitTaskType(tvlvdecChannelDesc* channelDesc) {
  channelDesc->waitTaskType = 0;
  TVL_LOGI("vdec wait task type is notify");
}

void VideoProcessor::SetVencWaitTaskType(tvlvencChannelDesc* channelDesc) {
  channelDesc->waitTaskType = 0;
  TVL_LOGI("venc wait task type is notify");
}

tvlovraError VideoProcessor::LaunchSendFrameTask(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                                 tvlovraPicDesc* output, bool eos, const char* kernelName) {
  return vdec::LaunchSendFrameTask(channelDesc, input, output, eos, kernelName);
}

}  // namespace ovra
}  // namespace tvl
