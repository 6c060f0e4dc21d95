/*
 * Holds the constant table that describes each decode request and builds from a row the two
 * callbacks a post needs. VdecMsgOf picks the row by enum value, VdecPayloadWriter fills the
 * request from it, and VdecReplyParser takes the reply size from it.
 */
#include "proxies/vdec_wrapper_hdc_msg.h"

#include <cstring>

namespace ovra {
namespace {

constexpr int32_t kControlTimeoutMs = 30000;
constexpr int32_t kNoTimeout = -1;
constexpr uint32_t kChnlBytes = sizeof(uint32_t);

// Rows must stand in the order of VdecMsgId, which is their index. The message type in the first
// column is a separate number: it jumps from 15 to 21 while the index goes from 12 to 13.
constexpr VdecMsg kVdecMsgs[] = {
    {3, 4 + sizeof(koVDEC_CHN_ATTR_S), 0, kControlTimeoutMs, "ko_mpi_vdec_create_chn", "pstAttr is null ptr"},
    {4, 4, 0, kControlTimeoutMs, "ko_mpi_vdec_destroy_chn", nullptr},
    {5, 4 + sizeof(koVDEC_CHN_ATTR_S), 0, kControlTimeoutMs, "ko_mpi_vdec_set_chn_attr", "pstAttr is null ptr"},
    {6, 4, sizeof(koVDEC_CHN_ATTR_S), kControlTimeoutMs, "ko_mpi_vdec_get_chn_attr", "pstAttr is null ptr"},
    {7, 4 + sizeof(koVDEC_PRTCL_PARAM_S), 0, kControlTimeoutMs, "ko_mpi_vdec_set_protocol_param",
     "in KO_MPI_VDEC_SetProtocolParam, pstParam is null ptr"},
    {8, 4, sizeof(koVDEC_PRTCL_PARAM_S), kControlTimeoutMs, "ko_mpi_vdec_get_protocol_param",
     "in KO_MPI_VDEC_GetProtocolParam, pstParam is null ptr"},
    {9, 4, 0, kControlTimeoutMs, "ko_mpi_vdec_start_recv_stream", nullptr},
    {10, 4, 0, kControlTimeoutMs, "ko_mpi_vdec_stop_recv_stream", nullptr},
    {11, 4, sizeof(koVDEC_CHN_STATUS_S), kControlTimeoutMs, "ko_mpi_vdec_query_status", "pstStatus is null ptr"},
    {12, 4, 0, kControlTimeoutMs, "ko_mpi_vdec_reset_chn", nullptr},
    {13, 4 + sizeof(koVDEC_CHN_PARAM_S), 0, kControlTimeoutMs, "ko_mpi_vdec_set_chn_param", "pstParam is null ptr"},
    {14, 4, sizeof(koVDEC_CHN_PARAM_S), kControlTimeoutMs, "ko_mpi_vdec_get_chn_param", "pstParam is null ptr"},
    {15, 4 + kVdecSendBodyBytes, 0, kNoTimeout, "ko_mpi_vdec_send_stream", "pstStream or pstVdecPicInfo is null ptr"},
    {21, 8, 0, kControlTimeoutMs, "ko_mpi_vdec_set_jpegd_precision_mode", nullptr},
    {22, 8, 0, kControlTimeoutMs, "ko_mpi_vdec_set_display_mode", nullptr},
    {23, 4, sizeof(uint32_t), kControlTimeoutMs, "ko_mpi_vdec_get_display_mode", "penDisplayMode is null ptr"},
};
// Catches a missing or extra row, but not two rows that were swapped.
static_assert(sizeof(kVdecMsgs) / sizeof(kVdecMsgs[0]) == kVdecMsgCount, "one row per request");
static_assert(4 + kVdecSendBodyBytes == 96, "stream send payload is 96 bytes");

}  // namespace

// `id` must be below kVdecMsgCount; the index is not checked.
const VdecMsg& VdecMsgOf(VdecMsgId id) { return kVdecMsgs[id]; }

PayloadWriter VdecPayloadWriter(const VdecMsg& msg, int32_t chnl, const void* in) {
  const uint32_t chnlWord = static_cast<uint32_t>(chnl);
  const uint32_t bytes = msg.payloadBytes;
  // Called with null, the writer returns the size needed; called with a buffer, it fills it and
  // returns 0. Size and channel are captured by value, but `in` is only a pointer and must stay
  // valid until the writer has run.
  return [bytes, chnlWord, in](uint8_t* payload) -> uint32_t {
    if (payload == nullptr) return bytes;
    std::memcpy(payload, &chnlWord, kChnlBytes);
    // Skipped for requests of 4 bytes, whose `in` is null.
    if (bytes > kChnlBytes) std::memcpy(payload + kChnlBytes, in, bytes - kChnlBytes);
    return 0;
  };
}

ReplyParser VdecReplyParser(const VdecMsg& msg, void* out) { return RecordReplyParser(msg.replyBytes, out); }

}  // namespace ovra
