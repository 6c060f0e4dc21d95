// The PNG output queue of the host-device channel: per device and PNG decode
// channel, the decoded pictures that the media agent sends back as output
// messages of type 6004, until the PNG proxy's image fetch takes them.
//
// PngdChanMgr hands out the contexts of channels 0 to 127 (256 are built per
// device, the mechanism of ovra_chan_output.h); PngdChanContext is one
// channel's pollable queue. Unlike the decode queue, each record keeps the
// return code of its output message (the device's result for the picture),
// and the fetch returns that code as its result.
//
// Thread-safe: the receive thread pushes, application threads send, pop,
// reset and open descriptors, the event poll calls Poll.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "hdc/ovra_chan_output.h"

namespace ovra {

// The payload of output message 6004: the decoded picture, then the stream
// record it came from; bytes after these 72 are ignored.
struct PngdOutputPayload {
  koPIC_INFO_S pic;
  koIMAGE_STREAM_S stream;
};
static_assert(sizeof(PngdOutputPayload) == 72, "PNG output payload is 72 bytes");
static_assert(offsetof(PngdOutputPayload, stream) == 32, "PNG output payload layout");

// One queued picture: the output message's return code and its payload.
struct PngdOutputRecord {
  uint32_t retCode;
  PngdOutputPayload payload;
};

// The reason of the refusal of a channel not created (its image fetch).
constexpr char kPngdChnUnexist[] = "channel unexist, create first";

// Log lines of the PNG queue.
struct PngdQueueTraits {
  static void LogDropped(const log::CallSite& site, int32_t chnl, size_t size);
  static void LogClose(const void* ctx, int32_t chnl);
};

class PngdChanContext : public OvraChanOutputQueue<PngdOutputRecord, PngdQueueTraits> {
 public:
  // Receive thread: queues the return code and the first 72 bytes of the
  // payload; false ("data size is invalid, size: %u") for a shorter one, or
  // when no memory is left for the record.
  bool PushFrame(uint32_t retCode, const uint8_t* payload, uint32_t size);
  // Copies the oldest picture out and returns its stored code; a non-zero
  // code whose errno is not 14 is also reported (EN-code by errno, channel 0,
  // "ko_mpi_pngd_get_image_data"). 0xA040800E when nothing came within the
  // time-out; 0xA0408010 ("system not ready, check hdc alive fail", EN9999)
  // when the device is lost; 0xA0408005 with the refusal of a channel not
  // created (EN0005) when the channel was destroyed.
  uint32_t PopFrame(koPIC_INFO_S* pic, koIMAGE_STREAM_S* stream, int32_t timeoutMs);
};

class PngdChanMgr {
 public:
  static constexpr uint32_t kLastChnl = 127;
  static constexpr uint32_t kContextsPerDevice = 256;

  // Created at load (the load-time initialiser), destroyed at unload after
  // the descriptor table and the transport.
  static PngdChanMgr& GetInstance();

  // The context of (device, channel), or null with "invalid device, devId:
  // %d" (EN9999) or the channel refusal (EN0005).
  PngdChanContext* GetPngdChan(int32_t devId, int32_t chnl);
  // The context of (device, channel) if its device's table was built; null,
  // with no line, otherwise.
  PngdChanContext* FindPngdChan(int32_t devId, int32_t chnl);

 private:
  PngdChanMgr();
  OvraChanMgr<PngdChanContext> mgr_;
};

}  // namespace ovra
