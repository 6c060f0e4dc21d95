// The message catalogue of the encode module over the host-device channel:
// one row per request (type, bytes after the channel, the record its reply
// carries, report name, null-pointer refusal, debug lines), and the payload
// writer and reply parser that a row gives to PostMessage.
//
// Every payload is the channel id (u32, 256 for the requests to the whole
// encoder of a device) followed by the body the caller's pieces make; a
// parser of a reply that carries a record refuses a shorter payload (-1) and
// otherwise copies the record from the payload's start, leaving the rest
// (the device cost trailer) unread.
//
// Thread-safe: constant data and pure functions.
#pragma once

#include <array>
#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "hdc/ovra_chnl_context.h"

namespace ovra {

enum VencMsgId : uint32_t {
  // Channels and control.
  kVencCreateChn,
  kVencDestroyChn,
  kVencStartRecvFrame,
  kVencStopRecvFrame,
  kVencQueryStatus,
  kVencRequestIdr,
  // Frames and streams.
  kVencSendFrame,
  kVencSendJpegFrame,   // a JPEG channel with its own output buffer
  kVencSendJpegeFrame,  // a JPEG frame with the caller's output buffer
  kVencReleaseStream,
  kVencCompactJpegTables,
  // Parameters.
  kVencSetModParam,
  kVencGetModParam,
  kVencSetChnParam,
  kVencSetJpegParam,
  kVencGetJpegParam,
  kVencSetSceneMode,
  kVencSetRcParam,
  kVencGetRcParam,
  kVencSetJpegHuffmanParam,
  kVencGetJpegHuffmanParam,
  kVencSetRoiAttr,
  kVencGetRoiAttr,
  kVencSetRefParam,
  kVencGetRefParam,
  kVencGetSceneMode,
  kVencSetH264Vui,
  kVencGetH264Vui,
  kVencSetH265Vui,
  kVencGetH265Vui,
  kVencSetCuPred,
  kVencGetCuPred,
  kVencSetIntraRefresh,
  kVencGetIntraRefresh,
  kVencSetChnAttr,
  kVencGetChnAttr,
  kVencGetChnParam,
  kVencMsgCount,
};
constexpr uint32_t kVencFirstParamMsg = kVencSetModParam;

// How a request refuses a null record pointer.
enum class VencNullCheck : uint8_t {
  kNone,
  kLine,    // the error line `nullText` only
  kReport,  // "param[%s] is nullptr" with `nullText`, and EN0003 {param}
};

struct VencMsg {
  uint32_t type;
  uint32_t bodyBytes;   // after the channel
  uint32_t replyBytes;  // the record the reply carries (0: none)
  bool moduleWide;      // posted on slot 256, without the channel check
  bool indexed;         // a u32 index comes before the record
  const char* reportName;
  VencNullCheck nullCheck;
  const char* nullText;
  const char* entryLine;   // debug, formatted with the channel
  const char* resultLine;  // debug, formatted with the raw code
};

// The largest record a reply carries (the Huffman tables).
constexpr uint32_t kVencMaxReplyBytes = sizeof(koVENC_JPEG_HUFFMAN_PARAM_S);

const VencMsg& VencMsgOf(VencMsgId id);

// One piece of a body: `bytes` bytes at `data` (read during the call only).
struct VencPiece {
  const void* data = nullptr;
  uint32_t bytes = 0;
};
using VencPieces = std::array<VencPiece, 4>;

// Writes the channel word and the pieces in order; bytes of the body the
// pieces leave are written as 0, pieces beyond it are cut. The writer keeps
// `pieces` by address: they must outlive the post.
PayloadWriter VencPayloadWriter(const VencMsg& msg, uint32_t chnlWord, const VencPieces& pieces);
// Copies the reply's record into `out` (replyBytes bytes); reads nothing
// when the request's reply carries none.
ReplyParser VencReplyParser(const VencMsg& msg, void* out);

}  // namespace ovra
