#include "VideoProcessorV200.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include "extend_info.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_pending.h"
#include "ovra_util.h"
#include "tvl_log.h"
#include "vdec_steps.h"

namespace tvl {
namespace ovra {

tvlovraError VideoProcessorV200::tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                                  tvlovraPicDesc* output, tvlvdecFrameConfig*, void* userData,
                                                  bool isSkipFlag) {
  return vdec::tvlvdecSendFrame(*this, channelDesc, input, output, userData, isSkipFlag, vdec::V200Form());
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

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescRefFrameNum(tvlvdecChannelDesc* channelDesc,
                                                                  uint32_t refFrameNum) {
  if (channelDesc == nullptr) {
    LogNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.refFrameNum = refFrameNum;
  return TVL_OVRA_SUCCESS;
}

uint32_t VideoProcessorV200::tvlvdecGetChannelDescRefFrameNum(const tvlvdecChannelDesc* channelDesc) {
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][channelDesc]channelDesc is null");
    log::ReportNullParam("channelDesc");
    return 0;
  }
  return channelDesc->vdecDesc.refFrameNum;
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescOutPicFormat(tvlvdecChannelDesc* channelDesc,
                                                                   tvlovraPixelFormat outPicFormat) {
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][ChannelDesc]channelDesc is null.");
    log::ReportNullParam("channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (!IsV200VdecOutputFormat(outPicFormat)) {
    TVL_LOGE_INNER("%s[Find][outPicFormat]the value of outPicFormat[%d] is not supported in this version",
                   static_cast<int32_t>(outPicFormat));
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.outPicFormat = static_cast<uint32_t>(outPicFormat);
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescChannelId(tvlvdecChannelDesc* channelDesc, uint32_t channelId) {
  constexpr int32_t kMaxChannelId = 255;
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][channelDesc]channelDesc is null.");
    log::ReportNullParam("channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (channelId > static_cast<uint32_t>(kMaxChannelId)) {
    TVL_LOGE_INNER("%s[Check][channelId]the value of channelId[%u] is invalid, it should be between in [%d, %d]",
                   channelId, 0, kMaxChannelId);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.channelId = channelId;
  return TVL_OVRA_SUCCESS;
}

namespace {

constexpr int kBitDepthKind = 1;
constexpr uint16_t kBitDepthType = 1;
constexpr int kMatrixKind = 2;
constexpr uint16_t kMatrixType = 3;
constexpr uint32_t kMaxMatrix = 5;

bool VdecDescGiven(const tvlvdecChannelDesc* channelDesc) {
  if (channelDesc != nullptr) return true;
  TVL_LOGE("%s[Check][ChannelDesc]channelDesc is null.");
  log::ReportNullParam("channelDesc or extendInfo");
  return false;
}

// The value of the kind's record under paramMutex: 0 (and `absent`) when
// unset; false for a stored null record.
bool ReadVdecParam(const tvlvdecChannelDesc* channelDesc, int kind, uint32_t* value) {
  constexpr size_t kValueOffset = offsetof(tcore::ovra::OvraChannelParamRecord, value);
  // The parameter map is guarded even for a reader of a const descriptor.
  auto& desc = const_cast<tvlvdecChannelDesc&>(*channelDesc);
  std::lock_guard<std::mutex> lock(desc.paramMutex);
  auto found = desc.params.find(kind);
  *value = 0;
  if (found == desc.params.end()) return true;
  if (found->second.value == nullptr) return false;
  std::memcpy(value, found->second.value.get() + kValueOffset, sizeof(*value));
  return true;
}

}  // namespace

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescBitDepth(tvlvdecChannelDesc* channelDesc, uint32_t bitDepth) {
  if (channelDesc == nullptr) {
    LogNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
  return StoreParamRecordLocked(channelDesc->params, kBitDepthKind, kBitDepthType, bitDepth, "ovraVdecBitDepthConfig",
                                TVL_CALL_SITE);
}

uint32_t VideoProcessorV200::tvlvdecGetChannelDescBitDepth(const tvlvdecChannelDesc* channelDesc) {
  if (channelDesc == nullptr) {
    TVL_LOGE_INNER("%s[Check][channelDesc]vdec channelDesc or vdec channelDesc extendInfo is null.");
    return 0;
  }
  uint32_t value = 0;
  if (!ReadVdecParam(channelDesc, kBitDepthKind, &value)) {
    TVL_LOGE_INNER("%s[Check][%s]param must not be null.", "ovraVdecBitDepthConfig");
    return 0;
  }
  return value;
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescMatrix(tvlvdecChannelDesc* channelDesc, uint32_t matrix) {
  if (!VdecDescGiven(channelDesc)) return TVL_OVRA_ERROR_INVALID_PARAM;
  if (matrix > kMaxMatrix) {
    TVL_LOGE("%s[Check][matrixFormat]input format[%u] is not supported in this version", matrix);
    log::ReportInvalidNumber("matrixFormat", matrix, "not supported in this version");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  {
    std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
    const tvlovraError ret = StoreParamRecordLocked(channelDesc->params, kMatrixKind, kMatrixType, matrix,
                                                    "ovraCscMatrixConfig", TVL_CALL_SITE);
    if (ret != TVL_OVRA_SUCCESS) return ret;
  }
  TVL_LOGD("successfully execute tvlvdecSetChannelDescMatrix, cscMatrix = %u", matrix);
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessorV200::tvlvdecGetChannelDescMatrix(const tvlvdecChannelDesc* channelDesc,
                                                             uint32_t* matrix) {
  if (!VdecDescGiven(channelDesc)) return TVL_OVRA_ERROR_INVALID_PARAM;
  if (matrix == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "matrix");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (!ReadVdecParam(channelDesc, kMatrixKind, matrix)) {
    TVL_LOGE_INNER("%s[Check][%s]param must not be null.", "ovraCscMatrixConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return TVL_OVRA_SUCCESS;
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
