// The encode output queue of the host-device channel: per device and encode
// channel, the encoded streams that the media agent sends back as output
// messages of type 2007, until the encode proxy's stream fetch takes them.
//
// VencChanMgr hands out the contexts of channels 0 to 255 (the mechanism of
// ovra_chan_output.h); VencChanContext is one channel's pollable queue of
// stream records (the 384-byte stream record, then room for 8 packs of 144
// bytes) with the status counters that the encode proxy's status query adds
// to the device's: packs of the newest stream, streams and bytes not yet
// given back through UpdatePopStatus.
//
// Thread-safe: the receive thread pushes, application threads send, pop,
// release, query, reset and open descriptors, the event poll calls Poll.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "hdc/ovra_chan_output.h"

namespace ovra {

// One queued stream: the stream record and its packs (only the first
// `stream.u32PackCount` are filled).
struct VencOutputRecord {
  static constexpr uint32_t kMaxPacks = 8;
  koVENC_STREAM_S stream;
  koVENC_PACK_S packs[kMaxPacks];
};
static_assert(sizeof(VencOutputRecord) == 384 + 8 * 144, "encode output record layout");
static_assert(offsetof(VencOutputRecord, packs) == 384, "encode output record layout");

// Bytes of a stream's payload with `packs` packs.
constexpr uint64_t VencStreamPayloadBytes(uint64_t packs) {
  return sizeof(koVENC_STREAM_S) + packs * sizeof(koVENC_PACK_S);
}

// The reason of the refusal of a channel not created (its stream fetch).
constexpr char kVencChnUnexist[] = "venc channel unexist, create first";

// Log lines of the encode queue.
struct VencQueueTraits {
  static void LogDropped(const log::CallSite& site, int32_t chnl, size_t size);
  static void LogClose(const void* ctx, int32_t chnl);
};

class VencChanContext : public OvraChanOutputQueue<VencOutputRecord, VencQueueTraits> {
 public:
  // Receive thread: queues the stream record and its packs and counts them;
  // false ("data size [%u] is invalid") for a payload shorter than 528
  // bytes, a stream of more than 8 packs or one whose packs do not all lie
  // in the payload, or when no memory is left for the record.
  bool PushStream(const uint8_t* payload, uint32_t size);
  // Under the context mutex: one more stream of `packs` packs, their lengths
  // added to the bytes waiting (32-bit, wrapping).
  void UpdatePushStatus(uint32_t packCount, const koVENC_PACK_S* packs);

  // Takes the oldest stream within the time-out (ms: 0 not at all, negative
  // without limit): its record over *stream (pack pointer included: the
  // device's) and its packs to the start of `packs`. 0; 0xA0088003 (EN0001)
  // when *stream announces fewer packs than the stream has (it stays first);
  // 0xA008800E when nothing came while the device is alive; 0xA0088010
  // (EN9999) when it is not; 0xA0088005 with the refusal of a channel not
  // created (EN0005) when the channel was destroyed. The status counters
  // are left to UpdatePopStatus. With `fetchedAt`, a stream taken sets it
  // to the queue's resets at the fetch (for UpdatePopStatus and
  // UnlessResetSince).
  uint32_t PopStream(koVENC_STREAM_S* stream, koVENC_PACK_S* packs, int32_t timeoutMs,
                     uint64_t* fetchedAt = nullptr);
  // One stream given to the caller: it and its packs' lengths (count and
  // pack pointer of *stream, at most 8 read) leave the counters; nothing
  // when the queue was reset since `fetchedAt` (PopStream's: the counters
  // are a later create's then) or when no stream is counted.
  void UpdatePopStatus(const koVENC_STREAM_S* stream, uint64_t fetchedAt = kAnyClears);
  // Packs of the newest stream, streams waiting, bytes waiting.
  void GetStatus(uint32_t& curPacks, uint32_t& leftStreamFrames, uint32_t& leftStreamBytes);
  // Drops every queued stream ("venc output queue is not empty, chnl: %d
  // size: %zu") and zeroes the counters.
  void Reset();
  // A create's Reset, for connection `generation` (see the queue's
  // StartFor).
  bool StartFor(uint64_t generation);

  // Tests: `hook(context)` runs in each PopStream that took a stream, right
  // after the take, outside the queue's mutex (null: none). Set while no
  // fetch of the channel runs.
  void SetAfterPopForTest(void (*hook)(void*), void* context) {
    afterPopForTest_ = hook;
    afterPopContext_ = context;
  }

 private:
  void ZeroStatus();  // context mutex held
  void (*afterPopForTest_)(void*) = nullptr;
  void* afterPopContext_ = nullptr;
  uint32_t curPacks_ = 0;
  uint32_t leftStreamFrames_ = 0;
  uint32_t leftStreamBytes_ = 0;
};

class VencChanMgr {
 public:
  static constexpr uint32_t kLastChnl = 255;

  // Created at load right after the decode manager, destroyed at unload
  // after the descriptor table and the transport.
  static VencChanMgr& GetInstance();

  // The context of (device, channel), or null with "invalid device id %d"
  // (EN9999) or the channel refusal (EN0005).
  VencChanContext* GetVencChan(int32_t devId, int32_t chnl);
  // The context of (device, channel) if its device's table was built; null,
  // with no line, otherwise.
  VencChanContext* FindVencChan(int32_t devId, int32_t chnl);

 private:
  VencChanMgr();
  OvraChanMgr<VencChanContext> mgr_;
};

}  // namespace ovra
