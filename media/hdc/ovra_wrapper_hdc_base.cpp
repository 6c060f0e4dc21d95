#include "hdc/ovra_wrapper_hdc_base.h"

#include <cstring>
#include <new>

#include "base/OnUnwind.h"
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

namespace {

// Unregisters a post's wait however PostMessage is left: a wait left in its
// slot after the post's frame is gone would be written by a later reply, a
// lost batch or the disconnect.
class WaitRegistration {
 public:
  WaitRegistration(OvraWrapperHdcBase* base, OvraWaitCtx* ctx, OvraModeType mode, int32_t devId, int32_t chnl)
      : base_(base), ctx_(ctx), mode_(mode), devId_(devId), chnl_(chnl) {}
  ~WaitRegistration() { base_->RemoveWaitCtx(ctx_, mode_, devId_, chnl_); }
  WaitRegistration(const WaitRegistration&) = delete;
  WaitRegistration& operator=(const WaitRegistration&) = delete;

 private:
  OvraWrapperHdcBase* base_;
  OvraWaitCtx* ctx_;
  OvraModeType mode_;
  int32_t devId_;
  int32_t chnl_;
};

}  // namespace

uint32_t OvraWrapperHdcBase::PostMessage(OvraModeType mode, int32_t devId, int32_t chnl, uint32_t type,
                                         PayloadWriter writer, ReplyParser parser, int32_t timeoutMs,
                                         uint64_t connection, PostOutcome* outcome) {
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
  if (outcome != nullptr) *outcome = PostOutcome();
  if (!AddWaitCtx(&ctx, mode, devId, chnl)) return kHdcNotSent;
  const WaitRegistration registration(this, &ctx, mode, devId, chnl);
  // The connection the wait belongs to: its loss ends the wait, whatever
  // connection follows. A sender's request goes to the connection its flow
  // control began under or nowhere (generation 0 is no connection's).
  const uint64_t generation = ctx.slot->Generation();
  const bool sameConnection = connection == kSlotConnection || connection == generation;
  const bool sent = TryPostMessage(devId, type, ctx.sequence, writer, mode, chnl, sameConnection ? generation : 0);
  int32_t code = kHdcNotSent;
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
    code = ctx.retCode;
    if (outcome != nullptr) {
      // No reply and 16: the request never left (this writer's send, or a
      // later writer's of the batch, failed).
      if (ctx.replied) {
        outcome->ending = PostOutcome::Ending::kReplied;
        outcome->deviceCode = ctx.replyCode;
      } else if (sent && code != kHdcNotSent) {
        outcome->ending = hdcDev_->DeviceEnded(devId, generation) ? PostOutcome::Ending::kDeviceEnded
                                                                 : PostOutcome::Ending::kNoReply;
      }
    }
  }
  return static_cast<uint32_t>(code);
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
  // Made before a slice is held, so that nothing but the writer runs from
  // the reservation to the finish (each holds one pointer: no allocation).
  // A batch holds the requests of one connection only (see Reserve), this
  // writer's: it goes to that connection or nowhere.
  const struct {
    OvraDevHdc* dev;
    int32_t devId;
    uint64_t generation;
  } target = {hdcDev_, devId, generation};
  const OvraHdcMsgBuffer::SendFn send = [&target](const uint8_t* data, uint32_t length) {
    return target.dev->SendDevMsg(target.devId, data, static_cast<int32_t>(length), target.generation);
  };
  const OvraHdcMsgBuffer::LostFn endLost = [this](const HdcSliceOwner& lost) {
    // Batch mutex held; the slot's and the wait's mutexes follow. An owner
    // of a dropped connection was ended by its disconnect; the slot of the
    // same numbers now belongs to another post.
    const std::shared_ptr<OvraChnlContext> slot = hdcDev_->GetChnlCtx(lost.mode, lost.devId, lost.chnl);
    if (slot != nullptr && slot->Generation() == lost.generation) slot->EndWait(lost.sequence, kHdcNotSent);
  };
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
  {
    // A writer that throws still finishes its slice, or the batch would
    // never be sent to its other writers: its request goes as far as it was
    // written (every writer puts the channel first, so the reply comes back
    // to this post's slot and sequence, which nobody waits on any more).
    const OnUnwind finish([&] {
      std::memset(payload + payloadLen, 0, kHdcSendReservedBytes);
      (void)slice.second->FinishSlice(send, endLost);
    });
    // Batches are reused: a writer that stops short (or throws) leaves no
    // earlier request's bytes behind it.
    std::memset(payload, 0, payloadLen);
    if (writer && payloadLen > 0) (void)writer(payload);
  }
  // Batches are reused: the reserved bytes would carry an earlier request's.
  std::memset(payload + payloadLen, 0, kHdcSendReservedBytes);
  const bool sent = slice.second->FinishSlice(send, endLost);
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
  try {
    ctx->slot->AddWaitCtx(ctx);
  } catch (const std::bad_alloc&) {
    // Nothing registered: the post sends nothing and answers 16, so that
    // its caller undoes what it did for it (a create's claim, a sender's
    // room).
    OVRA_LOGE("no memory to register the wait, chnl: %d, devId: %d", chnl, devId);
    ctx->slot.reset();
    return false;
  }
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

ChannelClaim OvraWrapperHdcBase::ClaimChannel(OvraModeType mode, int32_t devId, int32_t chnl) {
  return hdcDev_->ClaimChannel(mode, devId, chnl);
}

ChannelClaim OvraWrapperHdcBase::ClaimChannelSys(OvraModeType mode, int32_t devId, int32_t chnl,
                                                 uint64_t generation) {
  return hdcDev_->ClaimChannelSys(mode, devId, chnl, generation);
}

void OvraWrapperHdcBase::ReleaseChannel(OvraModeType mode, int32_t devId, int32_t chnl, uint64_t generation) {
  hdcDev_->ReleaseChannel(mode, devId, chnl, generation);
}

}  // namespace ovra
