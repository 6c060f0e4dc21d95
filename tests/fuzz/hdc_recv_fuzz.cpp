// libFuzzer target of the walk over a received host-device channel buffer:
// the fuzzer's bytes are one buffer as a driver receive returns it. Every
// delivered message must lie inside the buffer, follow the one before it
// without a gap, belong to a module and name a channel slot; reading the
// device cost trailer after a parser that read nothing stays inside the
// payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hdc/ovra_hdc_msg.h"
#include "taven_sim/sim.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  if (size == 0) {
    if (ovra::WalkRecvBuffer(0, nullptr, 0, [](const ovra::RecvMsg&, const uint8_t*) { std::abort(); }) != 0) {
      std::abort();
    }
    taven_sim::ResetCaptures();
    return 0;
  }
  std::vector<uint8_t> bytes(data, data + size);  // exactly sized
  const uint8_t* begin = bytes.data();
  const uint8_t* end = begin + size;
  const uint8_t* next = begin + ovra::kHdcRecvMsgHeaderBytes;
  uint32_t seen = 0;
  const uint32_t delivered = ovra::WalkRecvBuffer(
      0, begin, static_cast<uint32_t>(size), [&](const ovra::RecvMsg& header, const uint8_t* payload) {
        if (payload != next || payload > end || header.size > static_cast<size_t>(end - payload)) std::abort();
        if (header.chnl > ovra::kHdcModuleChnl || ovra::ModeOfMsgType(header.type) == ovra::OVRA_MODE_BUTT) {
          std::abort();
        }
        ovra::DeviceCostTrailer trailer;
        const bool found =
            ovra::ReadDeviceCostTrailer(payload, header.size, static_cast<int32_t>(header.size & 0x7FFFFFFF), &trailer);
        if (found != (header.size >= ovra::kDeviceCostTrailerBytes && header.size <= 0x7FFFFFFF)) std::abort();
        next = payload + header.size + ovra::kHdcRecvMsgHeaderBytes;
        ++seen;
      });
  if (delivered != seen) std::abort();
  taven_sim::ResetCaptures();
  return 0;
}
