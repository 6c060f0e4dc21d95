// The decode output queue of the host-device channel: per device and decode
// channel, the decoded frames that the media agent sends back as output
// messages of type 16, until the decode proxy's frame fetch takes them.
//
// VdecChanMgr hands out the contexts of channels 0 to 255 (the mechanism of
// ovra_chan_output.h); VdecChanContext is one channel's pollable queue of
// 392-byte records (the decoded frame, then the stream record it came from).
//
// Thread-safe: the receive thread pushes, application threads send, pop,
// query, reset and open descriptors, the event poll calls Poll.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "hdc/ovra_chan_output.h"

namespace ovra {

// One decode output record, as the device sends it and the caller gets it.
struct VdecOutputRecord {
  koVIDEO_FRAME_INFO_S frame;
  koVDEC_STREAM_S stream;
};
static_assert(sizeof(VdecOutputRecord) == 392, "decode output record is 392 bytes");
static_assert(offsetof(VdecOutputRecord, stream) == 352, "decode output record layout");

// The reason of the refusal of a channel not created (its frame fetch).
constexpr char kVdecChnNotCreated[] = "vdec channel not created";

// Log lines of the decode queue.
struct VdecQueueTraits {
  static void LogDropped(const log::CallSite& site, int32_t chnl, size_t size);
  static void LogClose(const void* ctx, int32_t chnl);
};

class VdecChanContext : public OvraChanOutputQueue<VdecOutputRecord, VdecQueueTraits> {
 public:
  // Receive thread: queues the first 392 bytes of the payload; false
  // ("data size is invalid, size: %u") for a shorter one, or when no memory
  // is left for the record.
  bool PushFrame(const uint8_t* payload, uint32_t size);
  // 0 with the oldest record copied out, 0xA005800E when nothing came within
  // the time-out, 0xA0058010 when the device is lost (see PopRecord),
  // 0xA0058005 with the refusal of a channel not created (EN0005) when the
  // channel was destroyed.
  uint32_t PopFrame(koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream, int32_t timeoutMs);
};

class VdecChanMgr {
 public:
  static constexpr uint32_t kLastChnl = 255;

  // Created at load (the load-time initialiser), destroyed at unload after
  // the descriptor table and the transport.
  static VdecChanMgr& GetInstance();

  // The context of (device, channel), or null with "invalid device, devId:
  // %d." (EN9999) or the channel refusal (EN0005).
  VdecChanContext* GetVdecChan(int32_t devId, int32_t chnl);
  // The context of (device, channel) if its device's table was built; null,
  // with no line, otherwise.
  VdecChanContext* FindVdecChan(int32_t devId, int32_t chnl);

 private:
  VdecChanMgr();
  OvraChanMgr<VdecChanContext> mgr_;
};

}  // namespace ovra
