/*
 * Translates decode records between the public layout and the older internal one, field by field,
 * because the two order some members differently. Requests (attributes, streams, parameters,
 * released frames) go from public to internal; results (status, fetched frames, parameters read
 * back) go the other way. A fetched frame is filled in three separate parts, head, strides and
 * addresses, so that a caller can replace one part; a released frame is converted in one call.
 * Only the status conversion works on raw words, driven by a table whose size is checked at
 * compile time.
 */
#include "ovra_vdec_convert.h"

#include <algorithm>
#include <cstring>

namespace ovra {
namespace {

// Both arrays must have the same element type and length, since T and N are deduced from each of
// them; a record whose array changes size on one side only stops compiling here instead of being
// cut short or overrun.
template <typename T, size_t N>
void CopyArray(const T (&from)[N], T (&to)[N]) {
  std::copy(from, from + N, to);
}

// Supplement of a legacy frame fetch.
constexpr uint32_t kFetchSupplementType = 2001;
constexpr uint32_t kFetchSupplementSize = 3;

// Word moves of the status conversion: {public word, internal word}. The
// public record has 18 words before its final u64; every one is written.
struct WordMove {
  // Both members are indexes of 32-bit words, not byte offsets: word 7 starts at byte 28.
  uint8_t publicWord;
  uint8_t internalWord;
};
// Words 0 to 6 and 14 to 17 keep their place; 7 to 13 are permuted. For example internal word 8
// lands in public word 7, internal 11 in public 8, and internal 7 in public 11.
constexpr WordMove kStatusMoves[] = {
    {0, 0},  {1, 1},   {2, 2},  {3, 3},  {4, 4},   {5, 5},   {6, 6},   {7, 8},   {8, 11},
    {9, 12}, {10, 13}, {11, 7}, {12, 9}, {13, 10}, {14, 14}, {15, 15}, {16, 16}, {17, 17},
};
constexpr size_t kStatusWords = 18;
// This checks the number of entries, not that they differ. Each publicWord from 0 to 17 must
// appear exactly once, or VdecChnStatusToPublic would copy out a word it had not set.
static_assert(sizeof(kStatusMoves) / sizeof(kStatusMoves[0]) == kStatusWords, "every public status word");
// The status is copied as 18 * 4 = 72 bytes, so the internal record must be exactly that long, and
// the public one must have its reserved field start at byte 72.
static_assert(sizeof(koVDEC_CHN_STATUS_S) == kStatusWords * sizeof(uint32_t), "internal status words");
static_assert(offsetof(ko_vdec_chn_status, reserved) == kStatusWords * sizeof(uint32_t), "public status words");

// Video parameters: the payload types whose words 8 to 24 (internal) and 16
// to 32 (public) are the video parameters.
bool IsVideoPayload(uint32_t type) { return type == PT_H264 || type == PT_H265; }
// The internal record has no field for the video mode, so reading parameters back gives this
// constant whatever mode the caller set earlier.
constexpr uint32_t kVideoModeReadBack = 2;

}  // namespace

// The payload type is cast, not mapped, so both enumerations must use the same numbers.
void VdecChnAttrToInternal(const ko_vdec_chn_attr& attr, koVDEC_CHN_ATTR_S& internal) {
  internal.enType = static_cast<PAYLOAD_TYPE_E>(attr.type);
  CopyArray(attr.attr, internal.u32Attr);
}

void VdecChnAttrToPublic(const koVDEC_CHN_ATTR_S& internal, ko_vdec_chn_attr& attr) {
  attr.type = static_cast<ko_payload_type>(internal.enType);
  CopyArray(internal.u32Attr, attr.attr);
}

// The public reserved1 is dropped without a check, so a non-zero value there goes unnoticed.
void VdecStreamToInternal(const ko_vdec_stream& stream, koVDEC_STREAM_S& internal) {
  internal.u32Len = stream.len;
  internal.u64TimeStamp = stream.time_stamp;
  internal.u32Flags = stream.flags;
  internal.u32EndOfStream = stream.end_of_stream;
  internal.u32FrameEnd = stream.frame_end;
  internal.u64Addr = stream.addr;
}

void VdecStreamToPublic(const koVDEC_STREAM_S& internal, ko_vdec_stream& stream) {
  stream.flags = internal.u32Flags;
  stream.end_of_stream = internal.u32EndOfStream;
  stream.frame_end = internal.u32FrameEnd;
  stream.time_stamp = internal.u64TimeStamp;
  stream.reserved1 = 0;
  stream.len = internal.u32Len;
  stream.addr = internal.u64Addr;
}

// Fills only the leading fields; the frame is complete after the stride and address parts have run
// too.
void VdecFrameHeadToPublic(const koVIDEO_FRAME_INFO_S& internal, ko_video_frame& frame) {
  frame.width = internal.u32Width;
  frame.height = internal.u32Height;
  frame.frame_flags = internal.u32FrameFlags;
  frame.pixel_format = static_cast<ko_pixel_format>(internal.enPixelFormat);
  CopyArray(internal.u32FrameAttr, frame.frame_attr);
}

void VdecFrameStrideToPublic(const koVIDEO_FRAME_INFO_S& internal, ko_video_frame& frame) {
  CopyArray(internal.u32AuxStride, frame.aux_stride);
  CopyArray(internal.u32WidthStride, frame.width_stride);
  CopyArray(internal.u32HeightStride, frame.height_stride);
}

// Takes the whole info record, not just its frame, because the trailing extra words lie outside
// v_frame.
void VdecFrameAddrToPublic(const koVIDEO_FRAME_INFO_S& internal, ko_video_frame_info& info) {
  ko_video_frame& frame = info.v_frame;
  CopyArray(internal.u64ExtAddr0, frame.ext_addr0);
  // Fields are matched by name, not by position. The two triples sit in opposite order in the two
  // records, so a block copy across them would exchange their addresses.
  CopyArray(internal.u64ExtAddr1, frame.ext_addr1);  // internal 120 to public 96
  CopyArray(internal.u64ExtAddr2, frame.ext_addr2);  // internal 96 to public 120
  CopyArray(internal.u64VirAddr, frame.virt_addr);
  frame.frame_id = internal.u32FrameId;
  frame.time_stamp = internal.u64TimeStamp;
  frame.user_data = internal.u64UserData;
  frame.reserved2 = 0;
  frame.result = internal.u32Result;
  frame.reserved4 = 0;
  CopyArray(internal.u64ExtInfo0, frame.ext_info0);
  frame.reserved5 = 0;
  CopyArray(internal.u64ExtInfo1, frame.ext_info1);
  frame.reserved6 = 0;
  CopyArray(internal.u64ExtInfo2, frame.ext_info2);
  frame.reserved7 = 0;
  CopyArray(internal.u64ExtInfo3, frame.ext_info3);
  CopyArray(internal.u32Extra, info.extra);
}

void VdecSupplementOfFetch(ko_vdec_supplement_info& supplement) {
  supplement.supplement_type = kFetchSupplementType;
  supplement.supplement_size = kFetchSupplementSize;
  supplement.supplement_data = 0;
}

// Must stay the inverse of the three fetch parts: a field added to one direction needs its partner
// in the other, or a frame changes between fetch and release. The public reserved fields are
// ignored.
void VdecFrameToInternal(const ko_video_frame_info& info, koVIDEO_FRAME_INFO_S& internal) {
  const ko_video_frame& frame = info.v_frame;
  internal.u32Width = frame.width;
  internal.u32Height = frame.height;
  internal.u32FrameFlags = frame.frame_flags;
  internal.enPixelFormat = static_cast<koPIXEL_FORMAT_E>(frame.pixel_format);
  CopyArray(frame.frame_attr, internal.u32FrameAttr);
  CopyArray(frame.aux_stride, internal.u32AuxStride);
  CopyArray(frame.width_stride, internal.u32WidthStride);
  CopyArray(frame.height_stride, internal.u32HeightStride);
  CopyArray(frame.ext_addr0, internal.u64ExtAddr0);
  CopyArray(frame.ext_addr1, internal.u64ExtAddr1);  // public 96 to internal 120
  CopyArray(frame.ext_addr2, internal.u64ExtAddr2);  // public 120 to internal 96
  CopyArray(frame.virt_addr, internal.u64VirAddr);
  internal.u32FrameId = frame.frame_id;
  internal.u64TimeStamp = frame.time_stamp;
  internal.u64UserData = frame.user_data;
  internal.u32Result = frame.result;
  CopyArray(frame.ext_info0, internal.u64ExtInfo0);
  CopyArray(frame.ext_info1, internal.u64ExtInfo1);
  CopyArray(frame.ext_info2, internal.u64ExtInfo2);
  CopyArray(frame.ext_info3, internal.u64ExtInfo3);
  CopyArray(info.extra, internal.u32Extra);
}

void VdecChnStatusToPublic(const koVDEC_CHN_STATUS_S& internal, ko_vdec_chn_status& status) {
  uint32_t from[kStatusWords];
  uint32_t to[kStatusWords];
  // Going through word arrays with memcpy avoids reading the records through a pointer of an
  // unrelated type.
  std::memcpy(from, &internal, sizeof(from));
  for (const WordMove& move : kStatusMoves) to[move.publicWord] = from[move.internalWord];
  // Copies 72 bytes and so stops just before reserved, which is why that field is cleared
  // separately.
  std::memcpy(&status, to, sizeof(to));
  status.reserved = 0;
}

void VdecChnParamToInternal(const ko_vdec_chn_param& param, koVDEC_CHN_PARAM_S& internal) {
  // Clearing first means a payload type that is neither video nor JPEG passes on only its type and
  // common word, with all of u32Param zero.
  internal = koVDEC_CHN_PARAM_S{};
  internal.enType = static_cast<PAYLOAD_TYPE_E>(param.type);
  internal.u32Common = param.common;
  if (IsVideoPayload(param.type)) {
    CopyArray(param.video_param, internal.u32Param);
  } else if (param.type == KO_PT_JPEG) {
    // JPEG shares u32Param with the video parameters but uses only its first two words; the others
    // stay zero from the clearing above. The meaning of u32Param therefore depends on enType.
    internal.u32Param[0] = param.pic_param[0];
    internal.u32Param[1] = param.pic_param[1];
  }
}

void VdecChnParamToPublic(const koVDEC_CHN_PARAM_S& internal, ko_vdec_chn_param& param) {
  param.type = static_cast<ko_payload_type>(internal.enType);
  param.common = internal.u32Common;
  // The same test serves both directions because the public and internal payload types share their
  // numbers.
  if (IsVideoPayload(internal.enType)) {
    param.pic_param[0] = 0;
    param.pic_param[1] = 0;
    CopyArray(internal.u32Param, param.video_param);
    param.video_mode = kVideoModeReadBack;
  } else if (internal.enType == PT_JPEG) {
    // Only these two words are set for JPEG; video_param and video_mode keep what the caller had
    // in them, whereas the video branch clears pic_param.
    param.pic_param[0] = internal.u32Param[0];
    param.pic_param[1] = internal.u32Param[1];
  }
}

}  // namespace ovra
