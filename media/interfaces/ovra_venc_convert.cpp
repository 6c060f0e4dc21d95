/*
 * Translates encode records between the public layout and the older internal one. On the way in, a
 * function starts from a zeroed internal record and fills it; on the way out, results are laid
 * over the caller's public record without clearing it. Two constant tables choose what moves: one
 * by payload type for stream information, one by rate-control mode for the mode words. The caller
 * supplies that type or mode, since no state is kept between calls.
 */
#include "ovra_venc_convert.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ovra_vdec_convert.h"

namespace ovra {
namespace {

// Element type and length are deduced from both arrays, so a pair that differs in either does not
// compile, instead of being cut short or overrun.
template <typename T, size_t N>
void CopyArray(const T (&from)[N], T (&to)[N]) {
  std::copy(from, from + N, to);
}

// Words of the codec part that H.264 and H.265 channels carry.
constexpr size_t kVideoCodecWords = 2;

// The encode hints of a frame to encode.
constexpr uint32_t kEncodeHints[2] = {1200, 200};

// Which groups of stream information a payload type carries.
struct StreamInfoGroups {
  uint32_t payloadType;
  bool video;  // bytes 28 to 59 and 72 to 455 of the public record
  bool h265;   // bytes 60 to 71
};
constexpr StreamInfoGroups kStreamInfoByPayload[] = {
    {PT_JPEG, false, false},
    {PT_H264, true, false},
    {PT_H265, true, true},
};

// The mode block of a rate-control mode group: words 0 to words - 1, of which
// `swapped` and `swapped` + 1 change places, and `skipped` (when not -1) is
// copied in neither direction.
struct RcModeBlock {
  // Either mode selects the row. The first three rows pair H.264 with H.265, the last two pair two
  // modes of one codec.
  uint32_t modes[2];
  // Must not exceed kRcModeWords, because the copy loop has no other bound, and must exceed
  // swapped + 1 so that both halves of the pair are copied.
  uint8_t words;
  uint8_t swapped;
  int8_t skipped;
};
constexpr RcModeBlock kRcModeBlocks[] = {
    {{VENC_RC_MODE_H264_CBR, VENC_RC_MODE_H265_CBR}, 8, 0, -1},
    {{VENC_RC_MODE_H264_VBR, VENC_RC_MODE_H265_VBR}, 9, 1, -1},
    {{VENC_RC_MODE_H264_AVBR, VENC_RC_MODE_H265_AVBR}, 14, 1, -1},
    {{VENC_RC_MODE_H264_QVBR, VENC_RC_MODE_H264_CVBR}, 12, 0, -1},
    {{VENC_RC_MODE_H265_QVBR, VENC_RC_MODE_H265_CVBR}, 13, 0, 4},
};
constexpr size_t kRcModeWords = sizeof(ko_venc_rc_param::mode_param) / sizeof(uint32_t);
static_assert(sizeof(koVENC_RC_PARAM_S::u32ModeParam) == sizeof(ko_venc_rc_param::mode_param), "mode block");

const RcModeBlock* FindRcModeBlock(uint32_t rcMode) {
  for (const RcModeBlock& block : kRcModeBlocks) {
    if (block.modes[0] == rcMode || block.modes[1] == rcMode) return &block;
  }
  return nullptr;
}

// The word of the other record that word j maps to; its own inverse.
size_t MappedWord(const RcModeBlock& block, size_t j) {
  if (j == block.swapped) return j + 1;
  // With swapped = 1, word 1 maps to 2, word 2 to 1 and word 0 to itself.
  if (j == block.swapped + 1u) return j - 1;
  return j;
}

// Copies the mode block of `rcMode`, from[MappedWord(j)] into to[j]; false
// (nothing copied) for a mode without a block.
bool CopyRcModeBlock(const uint32_t (&from)[kRcModeWords], uint32_t rcMode, uint32_t (&to)[kRcModeWords]) {
  const RcModeBlock* block = FindRcModeBlock(rcMode);
  if (block == nullptr) return false;
  for (size_t j = 0; j < block->words; ++j) {
    // The H.265 QVBR and CVBR row skips word 4, so the destination keeps what it held there: zero
    // after VencRcParamToInternal, the caller's own value on the other three paths. As a signed
    // comparison, -1 matches no index.
    if (static_cast<int>(j) == block->skipped) continue;
    // For AVBR (14 words, swapped 1) this gives to[1] = from[2] and to[2] = from[1], the rest
    // straight. Source and destination must be different arrays, or the first write of the pair
    // would destroy the source of the second.
    to[j] = from[MappedWord(*block, j)];
  }
  return true;
}

}  // namespace

void VencChnAttrToInternal(const ko_venc_chn_attr& attr, koVENC_CHN_ATTR_S& internal) {
  internal = koVENC_CHN_ATTR_S{};
  static_assert(sizeof(internal.stVencAttr) == sizeof(attr.venc_attr), "common attributes share one layout");
  std::memcpy(&internal.stVencAttr, &attr.venc_attr, sizeof(attr.venc_attr));
  const bool video = attr.venc_attr.type == KO_PT_H264 || attr.venc_attr.type == KO_PT_H265;
  // For video the later internal codec words stay at the zero set above; other types carry the
  // whole array.
  const size_t codecWords = video ? kVideoCodecWords : sizeof(attr.codec_attr) / sizeof(attr.codec_attr[0]);
  std::copy(attr.codec_attr, attr.codec_attr + codecWords, internal.u32CodecAttr);
  internal.enRcMode = static_cast<koVENC_RC_MODE_E>(attr.rc_mode);
  CopyArray(attr.rc_attr, internal.u32RcAttr);
}

void VencChnStatusToPublic(const koVENC_CHN_STATUS_S& internal, ko_venc_chn_status& status) {
  status.status0 = internal.u32Status0;
  status.left_stream_bytes = internal.u32LeftStreamBytes;
  status.left_stream_frames = internal.u32LeftStreamFrames;
  status.cur_packs = internal.u32CurPacks;
  CopyArray(internal.u32Status, status.status);
  CopyArray(internal.u32StreamInfo, status.stream_info);
  status.stream_info_wide = internal.u32StreamInfoWide;
  status.stream_info_tail = internal.u32StreamInfoTail;
  status.stream_info_ext = internal.u64StreamInfoExt;
}

void VencStreamToInternal(const ko_venc_stream& stream, koVENC_STREAM_S& internal) {
  internal = koVENC_STREAM_S{};
  // Hands over the caller's own pack array, not a copy, so both pack types must share one layout
  // and the array must outlive the use of the internal record.
  internal.pstPack = reinterpret_cast<koVENC_PACK_S*>(stream.pack);
  internal.u32PackCount = stream.pack_cnt;
}

void VencStreamToPublic(const koVENC_STREAM_S& internal, uint32_t payloadType, ko_venc_stream& stream) {
  stream.pack_cnt = internal.u32PackCount;
  stream.seq = internal.u32Seq;
  const StreamInfoGroups* groups = nullptr;
  for (const StreamInfoGroups& entry : kStreamInfoByPayload) {
    if (entry.payloadType == payloadType) groups = &entry;
  }
  // A type without a row, such as the 2001 that stands for no recorded type, ends here with just
  // the pack count and seq written.
  if (groups == nullptr) return;
  stream.info_common = internal.u64InfoCommon;
  stream.info_common_word = internal.u32InfoCommonWord;
  if (groups->h265) CopyArray(internal.u32InfoH265, stream.info_h265);
  if (!groups->video) return;
  CopyArray(internal.u32InfoVideo, stream.info_video);
  CopyArray(internal.u32InfoVideoExt, stream.info_video_ext);
  CopyArray(internal.u32InfoQuality, stream.info_quality);
  stream.info_wide = internal.u64InfoWide;
  stream.info_word = internal.u32InfoWord;
  stream.info_widened = internal.u32InfoWidened;
  // Goes field by field because the element types differ. The count comes from the public array,
  // so the internal one must be at least as long.
  for (size_t k = 0; k < sizeof(stream.ref_info) / sizeof(stream.ref_info[0]); ++k) {
    stream.ref_info[k].ref_word = internal.astRefInfo[k].u32RefWord;
    stream.ref_info[k].ref_wide = internal.astRefInfo[k].u32RefWide;
  }
  CopyArray(internal.u32InfoTail, stream.info_tail);
  CopyArray(internal.u32InfoEnd, stream.info_end);
}

void VencFrameToInternal(const ko_video_frame_info& frame, koVIDEO_FRAME_INFO_S& internal) {
  internal = koVIDEO_FRAME_INFO_S{};
  // Runs before the two adjustments below, which must have the last word on the fields they set.
  VdecFrameToInternal(frame, internal);
  // An encode does not carry the height strides.
  std::fill(std::begin(internal.u32HeightStride), std::end(internal.u32HeightStride), 0u);
  CopyArray(kEncodeHints, internal.u32EncodeHint);
}

void VencJpegParamToInternal(const ko_venc_jpeg_param& param, koVENC_JPEG_PARAM_S& internal) {
  internal = koVENC_JPEG_PARAM_S{};
  internal.u32Qfactor = param.qfactor;
  CopyArray(param.y_qt, internal.u8YQt);
  CopyArray(param.cb_qt, internal.u8CbQt);
  CopyArray(param.cr_qt, internal.u8CrQt);
  internal.u32QtFlag = param.qt_flag;
}

void VencJpegParamToPublic(const koVENC_JPEG_PARAM_S& internal, ko_venc_jpeg_param& param) {
  param.qfactor = internal.u32Qfactor;
  CopyArray(internal.u8YQt, param.y_qt);
  CopyArray(internal.u8CbQt, param.cb_qt);
  CopyArray(internal.u8CrQt, param.cr_qt);
  param.qt_flag = internal.u32QtFlag;
}

bool VencRcParamToInternal(const ko_venc_rc_param& param, uint32_t rcMode, koVENC_RC_PARAM_S& internal) {
  internal = koVENC_RC_PARAM_S{};
  for (size_t t = 0; t < 3; ++t) CopyArray(param.rc_table[t], internal.u32RcTable[t]);
  CopyArray(param.rc_common, internal.u32RcCommon);
  // On false the tables and common words are already copied and the mode block stays zero.
  return VencRcModeBlockToInternal(param, rcMode, internal);
}

bool VencRcParamToPublic(const koVENC_RC_PARAM_S& internal, uint32_t rcMode, ko_venc_rc_param& param) {
  for (size_t t = 0; t < 3; ++t) CopyArray(internal.u32RcTable[t], param.rc_table[t]);
  CopyArray(internal.u32RcCommon, param.rc_common);
  // On false the tables and common words have already been overwritten, while param.mode_param
  // keeps its old content.
  return VencRcModeBlockToPublic(internal, rcMode, param);
}

// Does not clear the record, so it can be laid over one already filled: for H.264 CBR words 0 to 7
// change and the rest stay.
bool VencRcModeBlockToInternal(const ko_venc_rc_param& param, uint32_t rcMode, koVENC_RC_PARAM_S& internal) {
  return CopyRcModeBlock(param.mode_param, rcMode, internal.u32ModeParam);
}

bool VencRcModeBlockToPublic(const koVENC_RC_PARAM_S& internal, uint32_t rcMode, ko_venc_rc_param& param) {
  return CopyRcModeBlock(internal.u32ModeParam, rcMode, param.mode_param);
}

}  // namespace ovra
