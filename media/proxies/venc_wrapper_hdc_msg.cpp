/*
 * Holds a constant table with one row per encode request and turns a row into the two callables a
 * post needs. A row fixes the message number, the body and reply sizes, and the texts and
 * null-check style used in logging. VencMsgOf picks the row; VencPayloadWriter builds the request
 * bytes from the row's body size and the caller's pieces; VencReplyParser ties the row's reply
 * size to the caller's output. The sizes are a wire layout shared with the device, so compile-time
 * checks pin several of them. Nothing here is mutable.
 */
#include "proxies/venc_wrapper_hdc_msg.h"

#include <cstring>

namespace ovra {
namespace {

using N = VencNullCheck;

// Sizes of the public records, which the proxy copies as blocks (their
// sizes are pinned with the records).
constexpr uint32_t kRoiAttrBytes = sizeof(ko_venc_roi_attr);
constexpr uint32_t kRefParamBytes = sizeof(ko_venc_ref_param);
constexpr uint32_t kH264VuiBytes = sizeof(ko_venc_h264_vui);
constexpr uint32_t kH265VuiBytes = sizeof(ko_venc_h265_vui);
constexpr uint32_t kCuPredBytes = sizeof(ko_venc_cu_prediction);
constexpr uint32_t kIntraRefreshBytes = sizeof(ko_venc_intra_refresh);
constexpr uint32_t kChnAttrBytes = sizeof(ko_venc_chn_attr);
// The lower-case record belongs to the get request 2041 only; the set request 2014 carries
// koVENC_CHN_PARAM_S, a different type, so the two sizes must not be merged.
constexpr uint32_t kChnParamBytes = sizeof(ko_venc_chn_param);
// One 32-bit word: the channel word that leads each payload, and the unit for bodies made of plain
// integers, such as the two words of request 2023.
constexpr uint32_t kWord = sizeof(uint32_t);

// Frame sends: the frame and the time-out left, then the zero-copy flag and
// the caller's output buffer of a JPEG encode.
constexpr uint32_t kFrameBody = sizeof(koVIDEO_FRAME_INFO_S) + sizeof(int32_t);
// Sizes are summed field by field because the payload is packed. A struct with these members could
// be padded after the one-byte flag, which would move what follows.
constexpr uint32_t kJpegFrameBody = kFrameBody + sizeof(uint8_t);
// With the leading channel word the layout is: frame at 4, time-out at 356, flag at 360, output
// buffer at 361, end at 401. The buffer record therefore starts at an odd offset and has to be
// copied bytewise.
constexpr uint32_t kJpegeFrameBody = kJpegFrameBody + sizeof(koIMAGE_STREAM_S);
// Creation: the attributes and the 24-byte output-buffer block.
constexpr uint32_t kCreateBody = sizeof(koVENC_CHN_ATTR_S) + 24;

// Rows are found by position, not by message number: they must stand in the order of the VencMsgId
// enumerators, and the numbers are neither sorted nor unique. 2018 appears twice, once for a plain
// frame send with the flag and once with the output buffer added. Body sizes leave out the channel
// word. A row with N::kNone has no null text, and the two module-parameter rows, the only ones
// with the first flag set, have entry lines without a channel number. The ROI get is the only row
// with the second flag; its body is one word longer than its reply.
constexpr VencMsg kVencMsgs[] = {
    {2001, kCreateBody, 0, false, false, "ko_mpi_venc_create_chn", N::kLine, "null ptr",
     "enter KO_MPI_VENC_CreateChn %d.\n", "create chn result: %d\n"},
    {2002, 0, 0, false, false, "ko_mpi_venc_destroy_chn", N::kNone, nullptr, nullptr, "destroy chn result: %d\n"},
    {2003, sizeof(koVENC_RECV_PIC_PARAM_S), 0, false, false, "ko_mpi_venc_start_chn", N::kReport, "recv_param",
     "enter KO_MPI_VENC_StartRecvFrame %d.\n", "StartRecvFrame result: %d\n"},
    {2004, 0, 0, false, false, "ko_mpi_venc_stop_chn", N::kNone, nullptr, "enter KO_MPI_VENC_StopRecvFrame %d.\n",
     "StopRecvFrame result: %d\n"},
    {2005, sizeof(koVENC_CHN_STATUS_S), sizeof(koVENC_CHN_STATUS_S), false, false, "ko_mpi_venc_query_status", N::kLine,
     "null ptr", "enter KO_MPI_VENC_QueryStatus %d.\n", "QueryStatus result: %d\n"},
    {2011, sizeof(KO_BOOL), 0, false, false, "ko_mpi_venc_request_idr", N::kNone, nullptr,
     "enter KO_MPI_VENC_RequestIDR %d.\n", "RequestIDR result: %d\n"},

    {2006, kFrameBody, 0, false, false, "ko_mpi_venc_send_frame", N::kLine, "null ptr",
     "enter KO_MPI_VENC_SendFrame %d.\n", "SendFrame result: %d\n"},
    {2018, kJpegFrameBody, 0, false, false, "ko_mpi_venc_send_frame", N::kLine, "null ptr",
     "enter KO_MPI_VENC_SendFrame %d.\n", "SendFrame result: %d\n"},
    {2018, kJpegeFrameBody, 0, false, false, "ko_mpi_venc_send_jpege_frame", N::kLine, "null ptr",
     "enter KO_MPI_VENC_SendJpegeFrame %d.\n", "SendJpegeFrame result: %d\n"},
    {2008, sizeof(koVENC_STREAM_S), 0, false, false, "ko_mpi_venc_release_stream", N::kLine, "null ptr",
     "enter KO_MPI_VENC_ReleaseStream %d.\n", "ReleaseStream result: %d\n"},
    {2023, 2 * kWord, 0, false, false, "ko_mpi_venc_compact_jpeg_tables", N::kNone, nullptr,
     "enter KO_MPI_VENC_CompactJpegTables %d.\n", "CompactJpegTables result: %d\n"},

    {2009, sizeof(koVENC_MODPARAM_S), 0, true, false, "ko_mpi_venc_set_mod_param", N::kReport, "mod_param",
     "enter KO_MPI_VENC_SetModParam \n", "SetModParam result: %d\n"},
    {2010, sizeof(koVENC_MODPARAM_S), sizeof(koVENC_MODPARAM_S), true, false, "ko_mpi_venc_get_mod_param", N::kReport,
     "mod_param", "enter KO_MPI_VENC_GetModParam \n", "GetModParam result: %d\n"},
    {2014, sizeof(koVENC_CHN_PARAM_S), 0, false, false, "ko_mpi_venc_set_chn_param", N::kReport, "chn_param",
     "enter KO_MPI_VENC_SetChnParam %d.\n", "SetChnParam result: %d\n"},
    {2015, sizeof(koVENC_JPEG_PARAM_S), 0, false, false, "ko_mpi_venc_set_jpeg_param", N::kLine, "jpegParam null ptr",
     "enter KO_MPI_VENC_SetJpegParam %d.\n", "SetJpegParam result: %d\n"},
    {2016, sizeof(koVENC_JPEG_PARAM_S), sizeof(koVENC_JPEG_PARAM_S), false, false, "ko_mpi_venc_get_jpeg_param",
     N::kLine, "jpegParam null ptr", "enter KO_MPI_VENC_GetJpegParam %d.\n", "GetJpegParam result: %d\n"},
    {2017, sizeof(koVENC_SCENE_MODE_E), 0, false, false, "ko_mpi_venc_set_scene_mode", N::kNone, nullptr,
     "enter KO_MPI_VENC_SetSceneMode %d.\n", "SetSceneMode result: %d\n"},
    {2019, sizeof(koVENC_RC_PARAM_S), 0, false, false, "ko_mpi_venc_set_rc_param", N::kLine, "pstRcParam null ptr",
     "enter KO_MPI_VENC_SetRcParam %d.\n", "SetRcParam result: %d\n"},
    {2020, sizeof(koVENC_RC_PARAM_S), sizeof(koVENC_RC_PARAM_S), false, false, "ko_mpi_venc_get_rc_param", N::kLine,
     "pstRcParam null ptr", "enter KO_MPI_VENC_GetRcParam %d.\n", "GetRcParam result: %d\n"},
    {2021, sizeof(koVENC_JPEG_HUFFMAN_PARAM_S), 0, false, false, "ko_mpi_venc_set_jpeg_huffman_param", N::kReport,
     "jpeg_huffman_param", "enter KO_MPI_VENC_SetJpegHuffmanParam %d.\n", "SetJpegHuffmanParam result: %d\n"},
    {2022, sizeof(koVENC_JPEG_HUFFMAN_PARAM_S), sizeof(koVENC_JPEG_HUFFMAN_PARAM_S), false, false,
     "ko_mpi_venc_get_jpeg_huffman_param", N::kReport, "jpeg_huffman_data",
     "enter KO_MPI_VENC_GetJpegHuffmanParam %d.\n", "GetJpegHuffmanParam result: %d\n"},
    {2024, kRoiAttrBytes, 0, false, false, "ko_mpi_venc_set_roi_attr", N::kLine, "roi_attr null ptr",
     "enter ko_mpi_venc_set_roi_attr %d.\n", "SetRoiAttr result: %d\n"},
    {2025, kWord + kRoiAttrBytes, kRoiAttrBytes, false, true, "ko_mpi_venc_get_roi_attr", N::kLine, "roi_attr null ptr",
     "enter ko_mpi_venc_get_roi_attr %d.\n", "GetRoiAttr result: %d\n"},
    {2026, kRefParamBytes, 0, false, false, "ko_mpi_venc_set_ref_param", N::kLine, "ref_param null ptr",
     "enter ko_mpi_venc_set_ref_param %d.\n", "SetRefParam result: %d\n"},
    {2027, kRefParamBytes, kRefParamBytes, false, false, "ko_mpi_venc_get_ref_param", N::kLine, "ref_param null ptr",
     "enter ko_mpi_venc_get_ref_param %d.\n", "GetRefParam result: %d\n"},
    {2028, kWord, kWord, false, false, "ko_mpi_venc_get_scene_mode", N::kLine, "scene_mode null ptr",
     "enter ko_mpi_venc_get_scene_mode %d.\n", "GetSceneMode result: %d\n"},
    {2029, kH264VuiBytes, 0, false, false, "ko_mpi_venc_set_h264_vui", N::kLine, "h264_vui null ptr",
     "enter ko_mpi_venc_set_h264_vui %d.\n", "SetH264Vui result: %d\n"},
    {2030, kH264VuiBytes, kH264VuiBytes, false, false, "ko_mpi_venc_get_h264_vui", N::kLine, "h264_vui null ptr",
     "enter ko_mpi_venc_get_h264_vui %d.\n", "GetH264Vui result: %d\n"},
    {2031, kH265VuiBytes, 0, false, false, "ko_mpi_venc_set_h265_vui", N::kLine, "h265_vui null ptr",
     "enter ko_mpi_venc_set_h265_vui %d.\n", "SetH265Vui result: %d\n"},
    {2032, kH265VuiBytes, kH265VuiBytes, false, false, "ko_mpi_venc_get_h265_vui", N::kLine, "h265_vui null ptr",
     "enter ko_mpi_venc_get_h265_vui %d.\n", "GetH265Vui result: %d\n"},
    {2033, kCuPredBytes, 0, false, false, "ko_mpi_venc_set_cu_pred", N::kLine, "cu_pred null ptr",
     "enter ko_mpi_venc_set_cu_pred in chnl %d.\n", "SetCuPred result: %d\n"},
    {2034, kCuPredBytes, kCuPredBytes, false, false, "ko_mpi_venc_get_cu_pred", N::kLine, "cu_pred null ptr",
     "enter ko_mpi_venc_get_cu_pred in chnl %d.\n", "GetCuPred result: %d\n"},
    {2035, kIntraRefreshBytes, 0, false, false, "ko_mpi_venc_set_intra_refresh", N::kLine, "intra_refresh null ptr",
     "enter ko_mpi_venc_set_intra_refresh %d.\n", "SetIntraRefresh result: %d\n"},
    {2036, kIntraRefreshBytes, kIntraRefreshBytes, false, false, "ko_mpi_venc_get_intra_refresh", N::kLine,
     "intra_refresh null ptr", "enter ko_mpi_venc_get_intra_refresh %d.\n", "GetIntraRefresh result: %d\n"},
    {2037, kChnAttrBytes, 0, false, false, "ko_mpi_venc_set_chn_attr", N::kLine, "chn_attr null ptr",
     "enter ko_mpi_venc_set_chn_attr %d.\n", "SetChnAttr result: %d\n"},
    {2038, kChnAttrBytes, kChnAttrBytes, false, false, "ko_mpi_venc_get_chn_attr", N::kLine, "chn_attr null ptr",
     "enter ko_mpi_venc_get_chn_attr %d.\n", "GetChnAttr result: %d\n"},
    {2041, kChnParamBytes, kChnParamBytes, false, false, "ko_mpi_venc_get_chn_param", N::kReport, "chn_param",
     "enter ko_mpi_venc_get_chn_param %d.\n", "GetChnParam result: %d\n"},
};
// Catches a row added or dropped without its enumerator, but not two rows swapped, which would
// still compile and send the wrong message.
static_assert(sizeof(kVencMsgs) / sizeof(kVencMsgs[0]) == kVencMsgCount, "one row per request");
// 116 bytes of attributes, the 24-byte buffer block and the 4-byte channel word.
static_assert(kCreateBody + kWord == 144, "creation payload is 144 bytes");
// The steps between them are the one-byte flag (360 to 361) and the 40-byte output buffer record
// (361 to 401).
static_assert(kFrameBody + kWord == 360 && kJpegFrameBody + kWord == 361 && kJpegeFrameBody + kWord == 401,
              "frame payloads are 360, 361 and 401 bytes");
static_assert(sizeof(koVENC_STREAM_S) + kWord == 388, "release payload is 388 bytes");
static_assert(sizeof(ko_venc_chn_attr) == kChnAttrBytes, "public channel attributes");

}  // namespace

// The id is used directly as the index without a range check, so it must be below kVencMsgCount.
// The reference points into the constant table and stays valid for the whole run.
const VencMsg& VencMsgOf(VencMsgId id) { return kVencMsgs[id]; }

// The returned writer works in two calls: with a null payload it answers the size to provide, with
// a real one it fills that many bytes. The pieces are read only when it runs, so the list and the
// data it points to must outlive the post and stay unchanged between the calls.
PayloadWriter VencPayloadWriter(const VencMsg& msg, uint32_t chnlWord, const VencPieces& pieces) {
  const uint32_t body = msg.bodyBytes;
  // By address: a writer this small takes no host memory, so that a post
  // made after a create's claim or a release's take cannot fail before it
  // starts.
  const VencPieces* from = &pieces;
  // The row's body size and the channel word are copied in, so only the pieces depend on the
  // caller's lifetime.
  return [body, chnlWord, from](uint8_t* payload) -> uint32_t {
    // The size comes from the row, not from the pieces, so the length on the wire is the same
    // whatever the caller supplied.
    if (payload == nullptr) return kWord + body;
    std::memcpy(payload, &chnlWord, kWord);
    uint32_t at = 0;
    for (const VencPiece& piece : *from) {
      // Clips a piece to the room left, so the pieces can never write past the body. With a
      // 356-byte body and 352 bytes already written, a piece of 8 bytes is cut to 4. Since `at`
      // never passes `body`, the unsigned subtraction cannot wrap.
      const uint32_t bytes = piece.bytes < body - at ? piece.bytes : body - at;
      // An empty piece may carry a null pointer, which memcpy must not be given even for zero
      // bytes.
      if (bytes > 0) std::memcpy(payload + kWord + at, piece.data, bytes);
      at += bytes;
    }
    // Pieces shorter than the body leave a tail that would otherwise send whatever the buffer held
    // before; with no pieces at all the whole body goes out as zeros.
    if (at < body) std::memset(payload + kWord + at, 0, body - at);
    // The filling call answers 0, not the size, so the length has to be taken from the call with
    // the null payload.
    return 0;
  };
}

// `out` must be the record type whose size the row gives as its reply, since only the byte count
// ties the two together. Rows that bring back no record pass 0.
ReplyParser VencReplyParser(const VencMsg& msg, void* out) { return RecordReplyParser(msg.replyBytes, out); }

}  // namespace ovra
