// Conversions between the public encode records (ko_venc_*,
// ko_video_frame_info) and the older internal ones that the legacy encode
// operations take (ovra::koVENC_*_S, ovra::koVIDEO_FRAME_INFO_S). Plain
// copies: they reorder words, widen a few u32 to u64, drop words without a
// counterpart and set two constants; they validate nothing and never fail.
// The conversions into internal records write every byte of them (zeroing
// the bytes without a source); the conversions into public records write only
// the bytes that have a source.
//
// Thread-safe: they touch only their arguments.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "ko_common.h"
#include "ko_mpi_venc.h"

namespace ovra {

// Channel creation: the common attributes, the codec part (only its first
// two words for H.264 and H.265), the rate-control mode and attributes.
void VencChnAttrToInternal(const ko_venc_chn_attr& attr, koVENC_CHN_ATTR_S& internal);

// Channel status after a successful query; public bytes 28 to 39 and 92 to 95
// are not written.
void VencChnStatusToPublic(const koVENC_CHN_STATUS_S& internal, ko_venc_chn_status& status);

// A stream request: only the caller's pack array and pack count.
void VencStreamToInternal(const ko_venc_stream& stream, koVENC_STREAM_S& internal);
// A fetched stream: the pack count and the word after it, then the stream
// information of the channel's payload type (26, 96 or 265; any other type
// writes nothing more).
void VencStreamToPublic(const koVENC_STREAM_S& internal, uint32_t payloadType, ko_venc_stream& stream);

// A frame to encode: like the decode release conversion, but without the
// height strides, and with the encode hints 1200 and 200 at bytes 224 and 228.
void VencFrameToInternal(const ko_video_frame_info& frame, koVIDEO_FRAME_INFO_S& internal);

// JPEG quality, field by field.
void VencJpegParamToInternal(const ko_venc_jpeg_param& param, koVENC_JPEG_PARAM_S& internal);
void VencJpegParamToPublic(const koVENC_JPEG_PARAM_S& internal, ko_venc_jpeg_param& param);

// Rate control: bytes 0 to 211 unchanged, then the mode block of the
// channel's recorded rate-control mode (koVENC_RC_MODE_E; other values copy
// no mode block and answer false). ToInternal writes every byte of the
// internal record.
bool VencRcParamToInternal(const ko_venc_rc_param& param, uint32_t rcMode, koVENC_RC_PARAM_S& internal);
bool VencRcParamToPublic(const koVENC_RC_PARAM_S& internal, uint32_t rcMode, ko_venc_rc_param& param);
// The mode block alone (bytes 212 to 267; the word at 268 is never carried):
// the words the mode carries, one pair exchanged; the other words of the
// destination are not written. False, nothing written, for a mode without a
// block.
bool VencRcModeBlockToInternal(const ko_venc_rc_param& param, uint32_t rcMode, koVENC_RC_PARAM_S& internal);
bool VencRcModeBlockToPublic(const koVENC_RC_PARAM_S& internal, uint32_t rcMode, ko_venc_rc_param& param);

}  // namespace ovra
