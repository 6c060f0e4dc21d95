/*
 * Carries out channel operations either by checking and storing descriptor fields here or by
 * passing the call to the shared vdec and venc steps with this version's form or flag. Plain
 * decode settings go straight into the vdecDesc image. Bit depth and matrix are kept as records in
 * the params map under paramMutex; tvlvdecCreateChannel packs them into the image, so they must be
 * set before creation to take part in it. The getters show an output buffer as the user's only
 * while outputMemMode is 2.
 */
#include "VideoProcessorV200.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "extend_info.h"
#include "ovra_channel_descs.h"
#include "ovra_desc_registry.h"
#include "ovra_util.h"
#include "tvl_log.h"
#include "vdec_steps.h"
#include "venc_steps.h"
#include "ovra_venc_channel_desc.h"

namespace tvl {
namespace ovra {

// The frame config is ignored. V200Form makes the send of an end of stream wait for its return
// with a limit (120000 ms unless SetEosWaitLimit changed it) and answer an error when the device
// marked it abnormal. The processor passes itself so that the shared steps can call its
// LaunchSendFrameTask.
tvlovraError VideoProcessorV200::tvlvdecSendFrame(tvlvdecChannelDesc* channelDesc, tvlovraStreamDesc* input,
                                                  tvlovraPicDesc* output, tvlvdecFrameConfig*, void* userData,
                                                  bool isSkipFlag) {
  return vdec::tvlvdecSendFrame(*this, channelDesc, input, output, userData, isSkipFlag, vdec::V200Form());
}

tvlovraError VideoProcessorV200::tvlvencSetChannelDescBufSize(tvlvencChannelDesc* channelDesc, uint32_t bufSize) {
  constexpr uint32_t kMinVencBuffSize = 5242880;  // MIN_VENC_BUFF_SIZE
  if (channelDesc == nullptr) {
    TVL_LOGE("%s[Check][ChannelDesc]channelDesc is null.");
    log::ReportNullParam("channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The limit itself is accepted: 5242880 passes, 5242879 is refused.
  if (bufSize < kMinVencBuffSize) {
    TVL_LOGE("%s[Check][BufSize]the value of bufSize[%u] can't be smaller than MIN_VENC_BUFF_SIZE[%u]", bufSize,
             kMinVencBuffSize);
    char reason[64];
    std::snprintf(reason, sizeof(reason), "can't be smaller than MIN_VENC_BUFF_SIZE[%u]", kMinVencBuffSize);
    log::ReportInvalidNumber("bufSize", bufSize, reason);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // The buffer the channel's creation allocated stays the library's, freed by
  // the destruction: a size would make it count as the user's.
  if (channelDesc->bufAddr != 0 && channelDesc->outputMemMode != 2) {
    TVL_LOGE("%s[Check][BufSize]bufSize can't be set while the channel uses the output buffer it allocated, destroy "
             "the channel first");
    log::ReportInvalidNumber("bufSize", bufSize, "the channel uses the output buffer it allocated");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Mode 2 marks the buffer as the user's, which makes the getters answer its values instead of 0.
  // The size is kept twice: the descriptor's own field is the one the getter reads, vencDesc is
  // the image, so both must change together. A later call may set another size while the mode
  // stays 2.
  channelDesc->outputMemMode = 2;
  channelDesc->bufSize = bufSize;
  channelDesc->vencDesc.bufSize = bufSize;
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessorV200::tvlvencSetChannelDescBufAddr(tvlvencChannelDesc* channelDesc, uint64_t bufAddr) {
  if (channelDesc == nullptr || bufAddr == 0) {
    if (channelDesc == nullptr) {
      TVL_LOGE("%s[Check][channelDesc]channelDesc is null.");
    } else {
      TVL_LOGE("%s[Check][bufAddr]bufAddr is null.");
    }
    log::ReportNullParam(channelDesc == nullptr ? "channelDesc" : "bufAddr");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Unlike the size, an address can't be replaced, whatever the mode: it may be that of the buffer
  // the creation allocated, which the destruction still has to free.
  if (channelDesc->bufAddr != 0) {
    TVL_LOGE("%s[Check][bufAddr]bufAddr is already set, bufAddr = %lu",
             static_cast<unsigned long>(channelDesc->bufAddr));
    log::ReportInvalidNumber("bufAddr", channelDesc->bufAddr, "bufAddr is already set");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Size and address may be set in either order: each setter switches to mode 2 by itself.
  channelDesc->outputMemMode = 2;
  channelDesc->bufAddr = bufAddr;
  channelDesc->vencDesc.bufAddr = bufAddr;
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessorV200::tvlvencSetChannelDescRcMode(tvlvencChannelDesc* channelDesc, uint32_t rcMode) {
  constexpr uint32_t kMaxRcMode = 2;
  TVL_LOGI("start to execute tvlvencSetChannelDescRcMode, rcMode %u", rcMode);
  // A null descriptor skips the range check, even with an rcMode of 9, and goes on to
  // StoreVencField, whose status is then the answer.
  if (channelDesc != nullptr && rcMode > kMaxRcMode) {
    TVL_LOGE_INNER("%srcMode %u, rcMode must be set to 0, 1, or 2.", rcMode);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return venc::StoreVencField(channelDesc, venc::VencField::kRcMode, rcMode, TVL_CALL_SITE);
}

namespace {

// The user's output buffer value (0 unless the user set one); a null
// descriptor's line under `site`, the getter's.
template <typename T>
T UserBufferValue(const tvlvencChannelDesc* channelDesc, bool* isSupport, T value, const log::CallSite& site) {
  // Set ahead of the null check, so that a null descriptor still answers that the setting is
  // supported.
  if (isSupport != nullptr) *isSupport = true;
  if (channelDesc == nullptr) {
    TVL_LOGE_AT(site, "%s[Check][channelDesc]channelDesc is null");
    log::ReportNullParam("channelDesc");
    return 0;
  }
  // In another mode the fields may hold the library's own buffer; the caller gets 0 rather than an
  // address it does not own.
  return channelDesc->outputMemMode == 2 ? value : 0;
}

}  // namespace

uint32_t VideoProcessorV200::tvlvencGetChannelDescBufSize(const tvlvencChannelDesc* channelDesc, bool* isSupport) {
  // The argument is evaluated before UserBufferValue can check the descriptor, so the null test is
  // needed here as well; without it a null descriptor would be dereferenced before its line is
  // logged.
  return UserBufferValue<uint32_t>(channelDesc, isSupport, channelDesc == nullptr ? 0 : channelDesc->bufSize,
                                   TVL_CALL_SITE);
}

uint64_t VideoProcessorV200::tvlvencGetChannelDescBufAddr(const tvlvencChannelDesc* channelDesc, bool* isSupport) {
  return UserBufferValue<uint64_t>(channelDesc, isSupport, channelDesc == nullptr ? 0 : channelDesc->bufAddr,
                                   TVL_CALL_SITE);
}

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescRefFrameNum(tvlvdecChannelDesc* channelDesc,
                                                                  uint32_t refFrameNum) {
  if (channelDesc == nullptr) {
    LogNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Goes directly into the image, not into the params map, so paramMutex isn't needed. The value
  // is stored as given, with no range applied here.
  channelDesc->vdecDesc.refFrameNum = refFrameNum;
  return TVL_OVRA_SUCCESS;
}

// A null descriptor answers 0, which the caller can't tell from a stored 0 except by the log line.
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
  // The accepted formats are decided by IsV200VdecOutputFormat, not by a list here as version 100
  // has; a refused format leaves the earlier one in the image.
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
  // Ids 0 to 255 pass and 256 is refused. The frame and launch counters in vdec_steps.cpp have 256
  // entries to match; a wider range here would leave the ids above them counted as 0.
  if (channelId > static_cast<uint32_t>(kMaxChannelId)) {
    TVL_LOGE_INNER("%s[Check][channelId]the value of channelId[%u] is invalid, it should be between in [%d, %d]",
                   channelId, 0, kMaxChannelId);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  channelDesc->vdecDesc.channelId = channelId;
  return TVL_OVRA_SUCCESS;
}

namespace {

// The kind is the record's key in the params map, the type is the number written into the record.
// Kind and type of the bit depth must equal the constants of vdec_steps.cpp, which finds the
// record by kind 1 and places it in the first 8 bytes of extendInfo.
constexpr int kBitDepthKind = 1;
constexpr uint16_t kBitDepthType = 1;
// Here key and type differ (2 and 3), so one can't stand in for the other. The matrix record is
// packed behind the 8 bytes of the bit depth; when no bit depth was set, creation fills those with
// a record of value 0.
constexpr int kMatrixKind = 2;
constexpr uint16_t kMatrixType = 3;
constexpr uint32_t kMaxMatrix = 5;

// False after the line (under `site`, the matrix operation's) and report for
// a null descriptor.
bool VdecDescGiven(const tvlvdecChannelDesc* channelDesc, const log::CallSite& site) {
  if (channelDesc != nullptr) return true;
  TVL_LOGE_AT(site, "%s[Check][ChannelDesc]channelDesc is null.");
  log::ReportNullParam("channelDesc or extendInfo");
  return false;
}

// The value of the kind's record under paramMutex: 0 (and `absent`) when
// unset; false for a stored null record.
bool ReadVdecParam(const tvlvdecChannelDesc* channelDesc, int kind, uint32_t* value) {
  // The value lies behind the record's type and length, so the read has to start at its offset,
  // not at the start of the record.
  constexpr size_t kValueOffset = offsetof(tcore::ovra::OvraChannelParamRecord, value);
  // The parameter map is guarded even for a reader of a const descriptor.
  auto& desc = const_cast<tvlvdecChannelDesc&>(*channelDesc);
  // Held until the read is done, so that a setter on another thread can't change the record
  // meanwhile. The mutex isn't recursive: a caller must not hold it already.
  std::lock_guard<std::mutex> lock(desc.paramMutex);
  return ReadParamFieldLocked(desc.params, kind, kValueOffset, value);
}

}  // namespace

tvlovraError VideoProcessorV200::tvlvdecSetChannelDescBitDepth(tvlvdecChannelDesc* channelDesc, uint32_t bitDepth) {
  if (channelDesc == nullptr) {
    LogNullParam(TVL_CALL_SITE, "channelDesc");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // StoreParamRecordLocked relies on the caller for the lock. The packing at channel creation
  // takes the same mutex, so it meets the record either before or after this store, never during
  // it.
  std::lock_guard<std::mutex> lock(channelDesc->paramMutex);
  return StoreParamRecordLocked(channelDesc->params, kBitDepthKind, kBitDepthType, bitDepth, "ovraVdecBitDepthConfig",
                                TVL_CALL_SITE);
}

// Answers 0 in three cases besides a stored 0: a null descriptor, a bit depth never set, and a
// stored null record. The first and last also log a line; the unset one is silent.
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
  if (!VdecDescGiven(channelDesc, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  // 0 to 5 pass, 6 is refused. Checked before the lock is taken, so a refused value never touches
  // the map.
  if (matrix > kMaxMatrix) {
    TVL_LOGE("%s[Check][matrixFormat]input format[%u] is not supported in this version", matrix);
    log::ReportInvalidNumber("matrixFormat", matrix, "not supported in this version");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  {
    // The inner block ends the lock before the success line is logged; a failed store returns from
    // inside it and releases the lock on the way out.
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
  if (!VdecDescGiven(channelDesc, TVL_CALL_SITE)) return TVL_OVRA_ERROR_INVALID_PARAM;
  if (matrix == nullptr) {
    RefuseNullParam(TVL_CALL_SITE, "matrix");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // An unset matrix is no failure: it answers success with 0, the same as a stored 0. The call
  // fails here only for a stored null record.
  if (!ReadVdecParam(channelDesc, kMatrixKind, matrix)) {
    TVL_LOGE_INNER("%s[Check][%s]param must not be null.", "ovraCscMatrixConfig");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  return TVL_OVRA_SUCCESS;
}

tvlvencChannelDesc* VideoProcessorV200::tvlvencCreateChannelDesc() {
  // The run mode is read at this call, and again by the destruction, which doesn't take it from
  // the descriptor.
  return CreateVencChannelDesc(GetRunMode(), false, TVL_CALL_SITE);
}

tvlovraError VideoProcessorV200::tvlvencDestroyChannelDesc(tvlvencChannelDesc* channelDesc) {
  return DestroyVencChannelDesc(GetRunMode(), channelDesc, false, TVL_CALL_SITE);
}

tvlovraError VideoProcessorV200::tvlvencMallocOutMemory(tvlvencChannelDesc* channelDesc) {
  return venc::tvlvencMallocOutMemory(*this, channelDesc);
}

tvlovraError VideoProcessorV200::tvlvencFreeOutMemory(tvlvencChannelDesc* channelDesc) {
  // Nothing is taken back from this step, so the success answered below doesn't depend on how the
  // release went.
  venc::tvlvencFreeOutMemory(channelDesc);
  return TVL_OVRA_SUCCESS;
}

tvlovraError VideoProcessorV200::LaunchReleaseFrameTask(tvlvencChannelDesc* channelDesc) {
  // This and the three encode sends below pass true as the last argument of their shared step; a
  // change to one should be weighed for all four.
  return venc::LaunchReleaseFrameTask(channelDesc, true);
}

// The unnamed pointer is the header's `reserve`; it is dropped and doesn't reach the shared step.
tvlovraError VideoProcessorV200::tvlvencSendNomalFrame(tvlvencChannelDesc* channelDesc, tvlovraPicDesc* input, void*,
                                                       tvlvencFrameConfig* config, void* userData) {
  return venc::tvlvencSendNomalFrame(*this, channelDesc, input, config, userData, true);
}

tvlovraError VideoProcessorV200::tvlvencSendEosFrame(tvlvencChannelDesc* channelDesc, tvlvencFrameConfig* config) {
  return venc::tvlvencSendEosFrame(channelDesc, config, true);
}

tvlovraError VideoProcessorV200::SendEosForVenc(tvlvencChannelDesc* channelDesc) {
  return venc::SendEosForVenc(*this, channelDesc, true);
}

void VideoProcessorV200::SetVdecWaitTaskType(tvlvdecChannelDesc* channelDesc) {
  // tvlvdecCreateChannel calls this, after its null check, just before the waits are made, and
  // only when needNotify is set. With 1, events are created, waited on and destroyed instead of
  // notifies. It must not change while the handles exist, or they would be given to the wrong
  // runtime call.
  channelDesc->waitTaskType = 1;
  TVL_LOGI("vdec wait task type is event");
}

void VideoProcessorV200::SetVencWaitTaskType(tvlvencChannelDesc* channelDesc) {
  // The encode counterpart. The descriptor is used unchecked here, so the caller must pass a
  // non-null one.
  channelDesc->waitTaskType = 1;
  TVL_LOGI("venc wait task type is event");
}

}  // namespace ovra
}  // namespace tvl
