/*
 * Pairs requests posted to a device with the replies that come back. A post registers its wait
 * under a fresh number, and the reply carrying that number fills in the result, runs the parser
 * and wakes the poster. A lost batch or dropped connection ends the wait through the same done
 * flag, so whichever comes first decides the code.
 */
#include "hdc/ovra_chnl_context.h"

#include <cstring>

#include "base/ovra_log.h"

namespace ovra {

ReplyParser RecordReplyParser(uint32_t recordBytes, void* out) {
  // `out` is captured as a bare pointer, so its target must outlive the wait. With a 16-byte
  // record, a 24-byte reply leaves 8 unread.
  return [recordBytes, out](const uint8_t* payload, uint32_t size) -> int32_t {
    if (recordBytes == 0) return static_cast<int32_t>(size);
    if (size < recordBytes) return -1;
    std::memcpy(out, payload, recordBytes);
    return static_cast<int32_t>(size - recordBytes);
  };
}

void OvraChnlContext::AddWaitCtx(OvraWaitCtx* ctx) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counter_;
  ctx->sequence = counter_;
  waits_[counter_] = ctx;
}

void OvraChnlContext::RemoveWaitCtx(OvraWaitCtx* ctx) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = waits_.find(ctx->sequence);
  // Only its own entry: a later poster may have taken the number after a
  // wrap of the counter.
  if (it != waits_.end() && it->second == ctx) waits_.erase(it);
}

void OvraChnlContext::PushAndWakeup(const RecvMsg& header, const uint8_t* payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = waits_.find(header.sequence);
  if (it == waits_.end()) {
    OVRA_LOGE("msg has no waitting ctx, chnl: %u, sequence: %u, type: %u", header.chnl, header.sequence, header.type);
    return;
  }
  OvraWaitCtx* ctx = it->second;
  std::lock_guard<std::mutex> waitLock(ctx->mutex);
  // Checked under the wait's mutex, so the parser cannot write into the poster's memory once the
  // wait is over.
  if (ctx->done != 0) return;
  // Set before parsing, because a refused payload overwrites it with the parse failure code.
  ctx->retCode = static_cast<int32_t>(header.retCode);
  ctx->replied = true;
  ctx->replyCode = header.retCode;
  if (!ReplySkipsParser(header.retCode)) ProcessMsg(header, payload, ctx);
  if (ctx->timeRecord != nullptr) {
    ctx->timeRecord->SetHostHdcReceiveTime();
    ctx->timeRecord->SetHalHdcRecvCostTime();
  }
  // Set last, after the parser's output and the time record are complete, since the poster may use
  // both once it sees the flag.
  ctx->done = 1;
  ctx->cond.notify_one();
}

void OvraChnlContext::ProcessMsg(const RecvMsg& header, const uint8_t* payload, OvraWaitCtx* ctx) {
  // A post without a parser reads nothing of the reply.
  const int32_t left = (ctx->parser != nullptr && *ctx->parser) ? (*ctx->parser)(payload, header.size)
                                                                  : static_cast<int32_t>(header.size);
  if (left < 0) {
    OVRA_LOGE("parse device msg fail, chnl: %u, sequence: %u, type: %u", header.chnl, header.sequence, header.type);
    ctx->retCode = kHdcParseFailed;
    return;
  }
  DeviceCostTrailer trailer;
  if (ctx->timeRecord != nullptr && ReadDeviceCostTrailer(payload, header.size, left, &trailer)) {
    ctx->timeRecord->SetDeviceCostTime(trailer.deviceCost);
    ctx->timeRecord->SetDeviceTcoreScheCostTime(trailer.tcoreScheCost);
  }
}

namespace {

// Called with the slot's mutex held.
void EndWaitLocked(OvraWaitCtx* ctx, int32_t code) {
  std::lock_guard<std::mutex> waitLock(ctx->mutex);
  if (ctx->done != 0) return;
  // `replied` stays false here, which tells this code apart from one the device sent.
  ctx->retCode = code;
  ctx->done = 1;
  ctx->cond.notify_one();
}

}  // namespace

void OvraChnlContext::EndWait(uint32_t sequence, int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = waits_.find(sequence);
  if (it != waits_.end()) EndWaitLocked(it->second, code);
}

void OvraChnlContext::EndEveryWait(int32_t code) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Entries are not erased here, so the iteration stays valid.
  for (const auto& wait : waits_) EndWaitLocked(wait.second, code);
}

void OvraChnlContext::SetSequenceForTest(uint32_t sequence) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The next post gets this value plus one; 0xFFFFFFFF wraps to 0.
  counter_ = sequence;
}

}  // namespace ovra
