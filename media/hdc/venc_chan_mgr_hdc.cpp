/*
 * Receives encoded streams from the device, holds them per device and channel, and hands them to
 * callers oldest first. PushStream checks a raw payload, copies it into a fixed-size record and
 * counts it in the same queue step. PopStream copies the oldest record out but leaves the counters
 * alone; UpdatePopStatus takes the stream off them in a second call. The reset count read at the
 * fetch links the two calls, so a stream fetched before a reset is not subtracted from counters
 * that started again at zero.
 */
#include "hdc/venc_chan_mgr_hdc.h"

#include <cstring>
#include <new>
#include <string>

#include "base/ovra_err_code.h"

namespace ovra {
namespace {

const OvraChanMgrRow kVencRow = {
    VencChanMgr::kLastChnl,
    VencChanMgr::kLastChnl + 1,
    "invalid device id %d",
    "invalid channel id, must be [0, %d]",
    false,
    "exception when create device context %d",
};

constexpr uint32_t kPackCountAt = offsetof(koVENC_STREAM_S, u32PackCount);

}  // namespace

void VencQueueTraits::LogDropped(const log::CallSite& site, int32_t chnl, size_t size) {
  OVRA_TLOGW_AT(site, "WRAP", "venc output queue is not empty, chnl: %d size: %zu", chnl, size);
}

void VencQueueTraits::LogClose(const void* ctx, int32_t chnl) {
  OVRA_LOGI("Close Venc Chan File: ChanContext: %p, chnl:%d", ctx, chnl);
}

bool VencChanContext::PushStream(const uint8_t* payload, uint32_t size) {
  uint32_t packCount = 0;
  // The count is read only from a payload that can hold the record and one pack, 384 + 144 = 528
  // bytes. For a shorter one it stays 0 and the size test below refuses the payload.
  if (size >= VencStreamPayloadBytes(1)) std::memcpy(&packCount, payload + kPackCountAt, sizeof(packCount));
  // A stream is stored only whole: its record, and packs that fit both the
  // record's room and the payload.
  if (size < VencStreamPayloadBytes(1) || packCount > VencOutputRecord::kMaxPacks ||
      size < VencStreamPayloadBytes(packCount)) {
    // For example, 3 packs need 384 + 3 * 144 = 816 bytes, so a payload of 700 is refused. Bytes
    // beyond the announced packs are ignored.
    OVRA_LOGE("data size [%u] is invalid", size);
    return false;
  }
  VencOutputRecord record;
  std::memcpy(&record.stream, payload, sizeof(record.stream));
  std::memcpy(record.packs, payload + sizeof(record.stream), packCount * sizeof(koVENC_PACK_S));
  try {
    // The counters are updated from the queued record, because the local one has been moved from.
    PushRecordWith(std::move(record), [this](const VencOutputRecord& queued) {
      UpdatePushStatus(queued.stream.u32PackCount, queued.packs);
    });
  } catch (const std::bad_alloc&) {
    OVRA_LOGE("no memory for a venc output record, chnl: %d", Chnl());
    return false;
  }
  return true;
}

void VencChanContext::UpdatePushStatus(uint32_t packCount, const koVENC_PACK_S* packs) {
  ++leftStreamFrames_;
  // Overwritten, not summed: streams of 2 and then 3 packs leave 3 here and 2 in
  // leftStreamFrames_.
  curPacks_ = packCount;
  for (uint32_t i = 0; i < packCount; ++i) leftStreamBytes_ += packs[i].u32Len;
}

uint32_t VencChanContext::PopStream(koVENC_STREAM_S* stream, koVENC_PACK_S* packs, int32_t timeoutMs,
                                    uint64_t* fetchedAt) {
  const int32_t chnl = Chnl();
  const log::CallSite site = OVRA_CALL_SITE;
  // A refused record also ends as kGot, so this flag tells a refusal from a stream really taken.
  bool refused = false;
  const OvraPopResult result = PopRecordWith(
      timeoutMs,
      [&](const VencOutputRecord& oldest) {
        const uint32_t count = oldest.stream.u32PackCount;
        // On entry the caller's pack count is its room in packs; it must be read before the copy
        // below overwrites it with the stream's own count.
        const uint32_t room = stream->u32PackCount;
        if (room < count) {
          const std::string value = std::to_string(room);
          RefuseInvalidValueAt(site, "WRAP", value.c_str(), "stream->pack_cnt",
                               "input pack cnt is not enough, out pack count:%u", count);
          refused = true;
          return false;
        }
        std::memcpy(stream, &oldest.stream, sizeof(*stream));
        std::memcpy(packs, oldest.packs, count * sizeof(koVENC_PACK_S));
        // Read in the same locked step as the take, so no reset can slip between the two.
        if (fetchedAt != nullptr) *fetchedAt = ClearsLocked();
        return true;
      },
      [chnl, &site] { OVRA_TLOGE_AT(site, "WRAP", "chan %d wakeup send", chnl); });
  switch (result) {
    case OvraPopResult::kGot:
      if (refused) return ERR_VENC_ILLEGAL_PARAM;
      if (afterPopForTest_ != nullptr) afterPopForTest_(afterPopContext_);
      return 0;
    case OvraPopResult::kEmpty:
      OVRA_LOGW("chan %d outputQueue is empty! ", chnl);
      return ERR_VENC_BUF_EMPTY;
    case OvraPopResult::kEnded:
      RefuseChannelResourceAt(site, chnl, RefusalReason("%s", kVencChnUnexist));
      return ERR_VENC_UNEXIST;
    case OvraPopResult::kDevLost:
      break;
  }
  OVRA_TLOGE_REPORT("WRAP", "system not ready, device hdc connect is not alive");
  return ERR_VENC_SYS_NOTREADY;
}

void VencChanContext::UpdatePopStatus(const koVENC_STREAM_S* stream, uint64_t fetchedAt) {
  const uint32_t count =
      stream->u32PackCount < VencOutputRecord::kMaxPacks ? stream->u32PackCount : VencOutputRecord::kMaxPacks;
  uint32_t bytes = 0;
  // pstPack must point to packs readable here, while PopStream leaves the device's pointer in it,
  // so the caller sets it first. The sum wraps in 32 bits just as the push side does, so the
  // subtraction still cancels out.
  for (uint32_t i = 0; i < count; ++i) bytes += stream->pstPack[i].u32Len;
  Locked([this, bytes, fetchedAt] {
    // A reset between the fetch and this call has already dropped the
    // stream from the counters; what they count now is a later create's.
    if (fetchedAt != kAnyClears && fetchedAt != ClearsLocked()) return;
    // Keeps the unsigned frame count from wrapping below 0; the bytes are then left alone too.
    if (leftStreamFrames_ == 0) return;
    --leftStreamFrames_;
    leftStreamBytes_ -= bytes;
  });
}

void VencChanContext::GetStatus(uint32_t& curPacks, uint32_t& leftStreamFrames, uint32_t& leftStreamBytes) {
  Locked([&] {
    curPacks = curPacks_;
    leftStreamFrames = leftStreamFrames_;
    leftStreamBytes = leftStreamBytes_;
  });
}

void VencChanContext::Reset() { ResetWith(OVRA_CALL_SITE, [this] { ZeroStatus(); }); }

bool VencChanContext::StartFor(uint64_t generation) {
  return StartWith(OVRA_CALL_SITE, generation, [this] { ZeroStatus(); });
}

void VencChanContext::ZeroStatus() {
  curPacks_ = 0;
  leftStreamFrames_ = 0;
  leftStreamBytes_ = 0;
}

VencChanMgr::VencChanMgr() : mgr_(kVencRow) {}

VencChanMgr& VencChanMgr::GetInstance() {
  static VencChanMgr instance;
  return instance;
}

VencChanContext* VencChanMgr::GetVencChan(int32_t devId, int32_t chnl) {
  return mgr_.GetChan(OVRA_CALL_SITE, devId, chnl);
}

VencChanContext* VencChanMgr::FindVencChan(int32_t devId, int32_t chnl) { return mgr_.FindChan(devId, chnl); }

}  // namespace ovra
