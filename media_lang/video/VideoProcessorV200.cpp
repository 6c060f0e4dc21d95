#include "VideoProcessorV200.h"

#include "ovra_channel_descs.h"
#include "ovra_pending.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {

tvlovraError VideoProcessorV200::tvlvdecSendFrame(tvlvdecChannelDesc*, tvlovraStreamDesc*, tvlovraPicDesc*,
                                                  tvlvdecFrameConfig*, void*, bool) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV200::tvlvencSetChannelDescBufSize(tvlvencChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV200::tvlvencSetChannelDescBufAddr(tvlvencChannelDesc*, uint64_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV200::tvlvencSetChannelDescRcMode(tvlvencChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

uint32_t VideoProcessorV200::tvlvencGetChannelDescBufSize(const tvlvencChannelDesc*, bool*) {
  return TVL_NOT_AVAILABLE_AS(uint32_t);
}

uint64_t VideoProcessorV200::tvlvencGetChannelDescBufAddr(const tvlvencChannelDesc*, bool*) {
  return TVL_NOT_AVAILABLE_AS(uint64_t);
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescRefFrameNum(tvlvdecChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

uint32_t VideoProcessorV200::tvlvdecGetChannelDescRefFrameNum(const tvlvdecChannelDesc*) {
  return TVL_NOT_AVAILABLE_AS(uint32_t);
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc*, tvlovraPixelFormat) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescBitDepth(tvlvdecChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

uint32_t VideoProcessorV200::tvlvdecGetChannelDescBitDepth(const tvlvdecChannelDesc*) {
  return TVL_NOT_AVAILABLE_AS(uint32_t);
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescMatrix(tvlvdecChannelDesc*, uint32_t) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV200::tvlvdecGetChannelDescMatrix(const tvlvdecChannelDesc*, uint32_t*) {
  return TVL_NOT_AVAILABLE();
}

tvlvencChannelDesc* VideoProcessorV200::tvlvencCreateChannelDesc() { return TVL_NOT_AVAILABLE_AS(tvlvencChannelDesc*); }

tvlovraError VideoProcessorV200::tvlvencDestroyChannelDesc(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessorV200::tvlvencMallocOutMemory(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessorV200::tvlvencFreeOutMemory(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessorV200::LaunchReleaseFrameTask(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

tvlovraError VideoProcessorV200::tvlvencSendNomalFrame(tvlvencChannelDesc*, tvlovraPicDesc*, void*, tvlvencFrameConfig*,
                                                       void*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV200::tvlvencSendEosFrame(tvlvencChannelDesc*, tvlvencFrameConfig*) {
  return TVL_NOT_AVAILABLE();
}

tvlovraError VideoProcessorV200::SendEosForVenc(tvlvencChannelDesc*) { return TVL_NOT_AVAILABLE(); }

void VideoProcessorV200::SetVdecWaitTaskType(tvlvdecChannelDesc* channelDesc) {
  channelDesc->waitTaskType = 1;
  TVL_LOGI("vdec wait task type is event");
}

void VideoProcessorV200::SetVencWaitTaskType(tvlvencChannelDesc* channelDesc) {
  channelDesc->waitTaskType = 1;
  TVL_LOGI("venc wait task type is event");
}

}  // namespace ovra
}  // namespace tvl
