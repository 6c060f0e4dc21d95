// The bytes of the host-device channel: the request header a poster writes
// into a send batch, the header of every message the device sends back, the
// numbering of modules, message types, channels and devices, the device cost
// trailer of a reply, and the walk that validates one received buffer and
// splits it into messages.
//
// All fields are little-endian, packed, with no alignment between messages:
// headers are read and written through memcpy, never through a cast pointer.
//
// Thread-safe: everything here is a pure function of its arguments (the walk
// logs through the library's log helper).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/ovra_log.h"

namespace ovra {

// Devices 0 to 1123; every per-device table has this many entries.
constexpr uint32_t kHdcMaxDevices = 1124;
// Channel slots per module and device: 0 to 255 channels, 256 the module of
// the device as a whole.
constexpr uint32_t kHdcChnlSlots = 257;
constexpr uint32_t kHdcModuleChnl = 256;

// The module a message belongs to; on the receive side it follows from the
// message type alone (ModeOfMsgType). OVRA_MODE_BUTT marks a type of no
// module.
enum OvraModeType : int32_t {
  OVRA_MODE_VDEC = 0,
  OVRA_MODE_VENC = 1,
  OVRA_MODE_VPC = 2,
  OVRA_MODE_SYS = 3,
  OVRA_MODE_PNGD = 4,
  OVRA_MODE_BUTT = 5,
};
constexpr uint32_t kHdcModuleCount = 5;

// Transport codes of a round trip: not sent (or not connected), reply
// refused by its parser, no reply in time (or device lost).
constexpr int32_t kHdcNotSent = 16;
constexpr int32_t kHdcParseFailed = 17;
constexpr int32_t kHdcNoReply = 21;

// Request header (host to device), followed by the payload and 8 reserved
// bytes that the host does not write.
struct HdcSendMsgHeader {
  uint32_t totalLen;  // payload length + 20
  uint32_t type;
  uint32_t sequence;
};
static_assert(sizeof(HdcSendMsgHeader) == 12, "request header is 12 bytes");
static_assert(offsetof(HdcSendMsgHeader, type) == 4, "request header layout");
static_assert(offsetof(HdcSendMsgHeader, sequence) == 8, "request header layout");

constexpr uint32_t kHdcSendReservedBytes = 8;
// Header and reserved bytes around a request's payload.
constexpr uint32_t kHdcSendMsgOverhead = sizeof(HdcSendMsgHeader) + kHdcSendReservedBytes;

// Header of a device-to-host message, followed by `size` payload bytes.
struct RecvMsg {
  uint32_t chnl;      // channel slot 0 to 256
  uint32_t type;      // gives the module
  uint32_t size;      // payload length
  uint32_t sequence;  // of the request a reply answers; ignored for output messages
  uint32_t retCode;   // the device's result
};
static_assert(sizeof(RecvMsg) == 20, "received message header is 20 bytes");
static_assert(offsetof(RecvMsg, type) == 4, "received message header layout");
static_assert(offsetof(RecvMsg, size) == 8, "received message header layout");
static_assert(offsetof(RecvMsg, sequence) == 12, "received message header layout");
static_assert(offsetof(RecvMsg, retCode) == 16, "received message header layout");

constexpr uint32_t kHdcRecvMsgHeaderBytes = sizeof(RecvMsg);
// Largest buffer one driver receive fills (0x7ffc0).
constexpr uint32_t kHdcRecvBufferBytes = 524224;

// The module of a received message type; OVRA_MODE_BUTT for a type of no
// module (0, 999 to 2000, 2999 to 4000, 4999 to 5000, 5999 to 6000, 6999 and
// above).
OvraModeType ModeOfMsgType(uint32_t type);
// True exactly for the output types 16, 2007, 4013 and 6004.
bool IsOutputMsgType(uint32_t type);

// Whether a reply's payload goes unparsed: a retCode whose low byte is 8
// (not supported) carries no answer. Tested on the whole low byte, not on the
// errno bits, so 0x...48 is parsed.
inline bool ReplySkipsParser(uint32_t retCode) { return (retCode & 0xFFu) == 8u; }

// Writes the request header at `slice` (12 bytes, unaligned): total length
// payloadLen + 20, type, sequence. The caller has reserved payloadLen + 20
// bytes there.
void WriteSendMsgHeader(uint8_t* slice, uint32_t payloadLen, uint32_t type, uint32_t sequence);

// The 16 bytes that may follow the part of a reply payload that its parser
// read: microseconds the device spent on the request and its control-CPU
// schedule cost.
struct DeviceCostTrailer {
  uint64_t deviceCost = 0;
  uint64_t tcoreScheCost = 0;
};
constexpr uint32_t kDeviceCostTrailerBytes = 16;

// Reads the trailer after a parser that left `left` of the payload's `size`
// bytes unread. False (and both costs 0) when fewer than 16 bytes were left,
// or when `left` is negative or larger than the payload.
bool ReadDeviceCostTrailer(const uint8_t* payload, uint32_t size, int32_t left, DeviceCostTrailer* trailer);

// Called for each valid message of a received buffer, in buffer order: a copy
// of its header and its first payload byte (inside the buffer, `header.size`
// bytes long).
using RecvMsgHandler = std::function<void(const RecvMsg& header, const uint8_t* payload)>;

// Validates a received buffer of device `devId` and delivers its messages:
// no buffer, or a length below 20 or above 524,224, drops the whole buffer
// with one error line; a message whose size exceeds what remains, whose chnl
// is above 256 or whose type has no module ends the walk with one error line
// (the messages before it were delivered); fewer than 20 bytes left over at
// the end are ignored. Answers how many messages were delivered. The lines
// name `site`, the call site of the operation that received the buffer.
uint32_t WalkRecvBuffer(int32_t devId, const uint8_t* buffer, uint32_t length, const RecvMsgHandler& deliver,
                        const log::CallSite& site);

}  // namespace ovra
