#include "hdc/ovra_wrapper_hdc_base.h"

#include <cstring>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_err_msg.h"
#include "base/ovra_log.h"
#include "hdc/ovra_hdc_msg_buffer.h"
#include "hdc/ovra_wrapper_util.h"
#include "taven/tavencl.h"

namespace ovra {

OvraWrapperHdcBase::OvraWrapperHdcBase() : hdcDev_(OvraDevHdc::GetHdcDevice()) {}

int32_t OvraWrapperHdcBase::CurrentDevice() {
  int32_t devId = 0;
  if (tvlrtGetDevice(&devId) != TVL_SUCCESS) devId = 0;
  return devId;
}

uint32_t OvraWrapperHdcBase::ModuleWrapperError(const log::CallSite& site, uint32_t module, int code) {
  if (code < 1 || code > 62) return static_cast<uint32_t>(code);
  if (code == kErrSysNotReady) {
    OVRA_TLOGE_AT(site, "WRAP",
                  "device not connected, please check whether system has been inited or device process is alive");
  }
  return MakeErrCode(module, kErrNone) | static_cast<uint32_t>(code);
}

void OvraWrapperHdcBase::ReportResult(uint32_t code, int32_t chnl, const char* apiName) {
  if (code != 0 && ErrNoOf(code) != kErrBufEmpty) {
    OvraErrMsg::GetInstance().ReportInputErrFromErrCode(static_cast<int>(code), chnl, apiName);
  }
}

uint32_t OvraWrapperHdcBase::PostMessage(OvraModeType mode, int32_t devId, int32_t chnl, uint32_t type,
                                         PayloadWriter writer, ReplyParser parser, int32_t timeoutMs) {
  if (static_cast<uint32_t>(chnl) > kHdcModuleChnl) {
    OVRA_LOGE("invalid parameter, chnl: %d", chnl);
    return 2;
  }
  if (!IsValidDeviceId(devId)) {
    OVRA_LOGE("invalid parameter, devId: %d", devId);
    return 1;
  }
  OvraHdcTimeRecord record(mode, devId);
  OvraWaitCtx ctx(&parser, &record);
  if (!AddWaitCtx(&ctx, mode, devId, chnl)) return kHdcNotSent;
  // The connection the wait belongs to: its loss ends the wait, whatever
  // connection follows.
  const uint64_t generation = ctx.slot->Generation();
  const bool sent = TryPostMessage(devId, type, ctx.sequence, writer, mode, chnl, generation);
  {
    std::unique_lock<std::mutex> lock(ctx.mutex);
    if (!sent) {
      // Also when the disconnect ended the wait meanwhile: the request never
      // left.
      ctx.retCode = kHdcNotSent;
      ctx.done = 1;
    } else if (ctx.done == 0) {
      if (!WrapperUtil::CondWaitOnDevAlive(devId, ctx.cond, lock, [&ctx] { return ctx.done != 0; }, timeoutMs,
                                           generation)) {
        ctx.retCode = kHdcNoReply;
        // Over: a reply that comes before the unregistration is dropped, so
        // the caller's records are not written after it gave up.
        ctx.done = 1;
      }
      ProcessTimeRecord(&ctx, mode, devId);
    }
  }
  RemoveWaitCtx(&ctx, mode, devId, chnl);
  return static_cast<uint32_t>(ctx.retCode);
}

bool OvraWrapperHdcBase::TryPostMessage(int32_t devId, uint32_t type, uint32_t sequence, const PayloadWriter& writer,
                                        OvraModeType mode, int32_t chnl, uint64_t generation) {
  const uint32_t payloadLen = writer ? writer(nullptr) : 0;
  if (!hdcDev_->IsAlive(devId, generation)) {
    OVRA_LOGE("check device alive fail, devId: %d", devId);
    return false;
  }
  // A payload no batch can take asks for more than any slice (never wraps).
  const uint32_t total =
      payloadLen > OvraHdcMsgBuffer::kMaxUsedBytes ? UINT32_MAX : payloadLen + kHdcSendMsgOverhead;
  const HdcSliceOwner owner = {mode, devId, chnl, sequence, generation};
  std::pair<uint8_t*, std::shared_ptr<OvraHdcMsgBuffer>> slice =
      OvraHdcMsgBufferManager::GetInstance().AllocHdcMsgBuffer(devId, total, owner);
  if (slice.first == nullptr || slice.second == nullptr) {
    OVRA_LOGE("AllocHdcMsgBuffer fail, msgBuffer or reservedBuffer is nullptr.");
    return false;
  }
  // The slice is this writer's alone: no lock.
  WriteSendMsgHeader(slice.first, payloadLen, type, sequence);
  uint8_t* payload = slice.first + sizeof(HdcSendMsgHeader);
  if (writer && payloadLen > 0) (void)writer(payload);
  // Batches are reused: the reserved bytes would carry an earlier request's.
  std::memset(payload + payloadLen, 0, kHdcSendReservedBytes);
  // A batch holds the requests of one connection only (see Reserve), this
  // writer's: it goes to that connection or nowhere.
  const bool sent = slice.second->FinishSlice(
      [&](const uint8_t* data, uint32_t length) {
        return hdcDev_->SendDevMsg(devId, data, static_cast<int32_t>(length), generation);
      },
      [&](const HdcSliceOwner& lost) {
        // Batch mutex held; the slot's and the wait's mutexes follow. An
        // owner of a dropped connection was ended by its disconnect; the
        // slot of the same numbers now belongs to another post.
        const std::shared_ptr<OvraChnlContext> slot = hdcDev_->GetChnlCtx(lost.mode, lost.devId, lost.chnl);
        if (slot != nullptr && slot->Generation() == lost.generation) slot->EndWait(lost.sequence, kHdcNotSent);
      });
  if (!sent) {
    OVRA_LOGE("send dev msg fail, devId: %d, func: %u, size: %u", devId, type, total);
    return false;
  }
  return true;
}

bool OvraWrapperHdcBase::AddWaitCtx(OvraWaitCtx* ctx, OvraModeType mode, int32_t devId, int32_t chnl) {
  ctx->slot = hdcDev_->GetChnlCtx(mode, devId, chnl);
  if (ctx->slot == nullptr) {
    OVRA_LOGE("ovraChnlCtx_[%d][%d][%d] is nullptr, please check whether system has been initialized",
              static_cast<int32_t>(mode), devId, chnl);
    return false;
  }
  ctx->slot->AddWaitCtx(ctx);
  return true;
}

void OvraWrapperHdcBase::RemoveWaitCtx(OvraWaitCtx* ctx, OvraModeType, int32_t, int32_t) {
  if (ctx->slot == nullptr) {
    ctx->retCode = kHdcNotSent;
    return;
  }
  ctx->slot->RemoveWaitCtx(ctx);
  ctx->slot.reset();
}

void OvraWrapperHdcBase::ProcessTimeRecord(OvraWaitCtx* ctx, OvraModeType mode, int32_t devId) {
  if (ctx->timeRecord == nullptr) return;
  ctx->timeRecord->SetHostHdcEndTime();
  if (ctx->timeRecord->CheckCostTime() != 0) return;
  OvraTimeRecord* stats = hdcDev_->GetTimeRecord(mode, devId);
  if (stats != nullptr) stats->OvraTimeProcess(*ctx->timeRecord);
}

uint8_t OvraWrapperHdcBase::AddOvraChannel(OvraModeType mode, int32_t devId, int32_t chnl) {
  return hdcDev_->AddOvraChannel(mode, devId, chnl);
}

uint8_t OvraWrapperHdcBase::AddOvraChannelSys(OvraModeType mode, int32_t devId, int32_t chnl) {
  return hdcDev_->AddOvraChannelSys(mode, devId, chnl);
}

void OvraWrapperHdcBase::RemoveOvraChannel(OvraModeType mode, int32_t devId, int32_t chnl) {
  hdcDev_->RemoveOvraChannel(mode, devId, chnl);
}

bool OvraWrapperHdcBase::CheckChannelIsExist(OvraModeType mode, int32_t devId, int32_t chnl) {
  return hdcDev_->CheckChannelIsExist(mode, devId, chnl);
}

}  // namespace ovra
