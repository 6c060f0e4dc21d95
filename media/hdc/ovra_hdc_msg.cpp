#include "hdc/ovra_hdc_msg.h"

#include <cstring>

#include "base/ovra_log.h"

namespace ovra {
namespace {

// One row of the message-type table: the request and reply types of a module
// and its output message type (0: the module has none).
struct HdcTypeRange {
  uint32_t first;
  uint32_t last;
  OvraModeType mode;
  uint32_t outputType;
};

// The five rows in module order.
constexpr HdcTypeRange kTypeRanges[] = {
    {1, 998, OVRA_MODE_VDEC, 16},   {2001, 2998, OVRA_MODE_VENC, 2007}, {4001, 4998, OVRA_MODE_VPC, 4013},
    {5001, 5998, OVRA_MODE_SYS, 0}, {6001, 6998, OVRA_MODE_PNGD, 6004},
};

}  // namespace

OvraModeType ModeOfMsgType(uint32_t type) {
  for (const HdcTypeRange& range : kTypeRanges) {
    if (type >= range.first && type <= range.last) return range.mode;
  }
  return OVRA_MODE_BUTT;
}

bool IsOutputMsgType(uint32_t type) {
  for (const HdcTypeRange& range : kTypeRanges) {
    if (range.outputType != 0 && type == range.outputType) return true;
  }
  return false;
}

void WriteSendMsgHeader(uint8_t* slice, uint32_t payloadLen, uint32_t type, uint32_t sequence) {
  const HdcSendMsgHeader header = {payloadLen + kHdcSendMsgOverhead, type, sequence};
  std::memcpy(slice, &header, sizeof(header));
}

bool ReadDeviceCostTrailer(const uint8_t* payload, uint32_t size, int32_t left, DeviceCostTrailer* trailer) {
  *trailer = DeviceCostTrailer{};
  if (left < static_cast<int32_t>(kDeviceCostTrailerBytes) || static_cast<uint32_t>(left) > size) return false;
  const uint8_t* at = payload + (size - static_cast<uint32_t>(left));
  std::memcpy(&trailer->deviceCost, at, sizeof(uint64_t));
  std::memcpy(&trailer->tcoreScheCost, at + sizeof(uint64_t), sizeof(uint64_t));
  return true;
}

uint32_t WalkRecvBuffer(int32_t devId, const uint8_t* buffer, uint32_t length, const RecvMsgHandler& deliver,
                        const log::CallSite& site) {
  if (buffer == nullptr || length < kHdcRecvMsgHeaderBytes || length > kHdcRecvBufferBytes) {
    OVRA_TLOGE_AT(site, "WRAP", "buff is null or invalid msgLen %u", length);
    return 0;
  }
  // Asked once per buffer: a buffer may carry a thousand messages.
  const bool debugOn = log::Enabled(DLOG_DEBUG);
  uint32_t delivered = 0;
  uint32_t offset = 0;
  while (length - offset >= kHdcRecvMsgHeaderBytes) {
    const uint32_t remaining = length - offset;
    RecvMsg header;
    std::memcpy(&header, buffer + offset, sizeof(header));
    // The size is compared with what is left, never added to: a huge size
    // field can not wrap past the check.
    if (header.size > remaining - kHdcRecvMsgHeaderBytes || header.chnl > kHdcModuleChnl ||
        ModeOfMsgType(header.type) == OVRA_MODE_BUTT) {
      OVRA_TLOGE_AT(site, "WRAP", "invalid return Msg, devId: %d, chnl: %u, size: %u, msgLen: %u, type: %u", devId,
                    header.chnl, header.size + kHdcRecvMsgHeaderBytes, remaining, header.type);
      return delivered;
    }
    if (debugOn) {
      OVRA_TLOGD_AT(site, "WRAP", "msg retCode: %x, size: %u, chnl: %u, type: %u, sequence: %u", header.retCode,
                    header.size, header.chnl, header.type, header.sequence);
    }
    deliver(header, buffer + offset + kHdcRecvMsgHeaderBytes);
    ++delivered;
    offset += kHdcRecvMsgHeaderBytes + header.size;
  }
  return delivered;
}

}  // namespace ovra
