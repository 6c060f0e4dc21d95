// The message catalogue of the decode module over the host-device channel:
// one row per request (type, payload size, size of the record its reply
// carries, time-out, report name, null-pointer line), and the payload
// writer and reply parser that a row gives to PostMessage.
//
// Every payload is the channel id (u32) followed by the caller's bytes; a
// parser of a reply that carries a record refuses a shorter payload (-1)
// and otherwise copies the record from the payload's start.
//
// Thread-safe: constant data and pure functions.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "hdc/ovra_chnl_context.h"

namespace ovra {

enum VdecMsgId : uint32_t {
  kMsgCreateChn,
  kMsgDestroyChn,
  kMsgSetChnAttr,
  kMsgGetChnAttr,
  kMsgSetProtocolParam,
  kMsgGetProtocolParam,
  kMsgStartRecvStream,
  kMsgStopRecvStream,
  kMsgQueryStatus,
  kMsgResetChn,
  kMsgSetChnParam,
  kMsgGetChnParam,
  kMsgSendStream,
  kMsgSetPrecisionMode,
  kMsgSetDisplayMode,
  kMsgGetDisplayMode,
  kVdecMsgCount,
};

// One request: its payload (the channel, then payloadBytes - 4 bytes of the
// caller's), the record its reply carries (0: none), the time-out of its
// post, its report name and the line of a null record pointer (null: the
// request takes no record).
struct VdecMsg {
  uint32_t type;
  uint32_t payloadBytes;
  uint32_t replyBytes;
  int32_t timeoutMs;
  const char* reportName;
  const char* nullText;
};

// Bytes of the stream send's payload after the channel: stream, picture
// information and the time-out left for the device.
constexpr uint32_t kVdecSendBodyBytes = sizeof(koVDEC_STREAM_S) + sizeof(koVDEC_PIC_INFO_S) + sizeof(int32_t);
// The largest record a reply carries (the channel status).
constexpr uint32_t kVdecMaxReplyBytes = sizeof(koVDEC_CHN_STATUS_S);

const VdecMsg& VdecMsgOf(VdecMsgId id);

// Writes the channel and `in` (payloadBytes - 4 bytes, read during the
// call only).
PayloadWriter VdecPayloadWriter(const VdecMsg& msg, int32_t chnl, const void* in);
// Copies the reply's record into `out` (replyBytes bytes); reads nothing
// when the request's reply carries none.
ReplyParser VdecReplyParser(const VdecMsg& msg, void* out);

}  // namespace ovra
