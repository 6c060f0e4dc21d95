// Conversions between the public decode records (ko_vdec_*, ko_video_frame_info)
// and the older internal ones (ovra::koVDEC_*_S, ovra::koVIDEO_FRAME_INFO_S).
// They are plain copies: they reorder words, drop words without a
// counterpart and set a few constants; they validate nothing and never fail.
// Each writes only the destination fields that have a source (or a constant);
// callers that build an internal record zero it first.
//
// The decode interface binds the stream, frame-fetch, attribute and status
// conversions as its shared operations; the decode C API calls the release,
// status and channel-parameter conversions directly.
//
// Thread-safe: they touch only their arguments.
#pragma once

#include "base/ovra_legacy_types.h"
#include "ko_mpi_vdec.h"

namespace ovra {

// The ten attribute words, unchanged.
void VdecChnAttrToInternal(const ko_vdec_chn_attr& attr, koVDEC_CHN_ATTR_S& internal);
void VdecChnAttrToPublic(const koVDEC_CHN_ATTR_S& internal, ko_vdec_chn_attr& attr);

// One input stream; the public u64 at 24 has no counterpart (it is set to 0
// on the way back).
void VdecStreamToInternal(const ko_vdec_stream& stream, koVDEC_STREAM_S& internal);
void VdecStreamToPublic(const koVDEC_STREAM_S& internal, ko_vdec_stream& stream);

// The parts of the frame-fetch conversion, internal to public: the eight
// leading words, the nine stride words, and the address part with the
// trailing fields (the second and third address triples change places; the
// five public-only u64 are set to 0).
void VdecFrameHeadToPublic(const koVIDEO_FRAME_INFO_S& internal, ko_video_frame& frame);
void VdecFrameStrideToPublic(const koVIDEO_FRAME_INFO_S& internal, ko_video_frame& frame);
void VdecFrameAddrToPublic(const koVIDEO_FRAME_INFO_S& internal, ko_video_frame_info& frame);
// A frame fetch's supplement: 2001, 3 and 0.
void VdecSupplementOfFetch(ko_vdec_supplement_info& supplement);

// Frame release, public to internal: the seventeen leading words and the
// inverse of the address part. Internal bytes 168 to 231 are not written.
void VdecFrameToInternal(const ko_video_frame_info& frame, koVIDEO_FRAME_INFO_S& internal);

// Channel status, internal to public; every public word is written.
void VdecChnStatusToPublic(const koVDEC_CHN_STATUS_S& internal, ko_vdec_chn_status& status);

// Channel parameters by payload type. To internal: the internal record is
// zeroed first. To public: a payload type other than 26, 96 and 265 writes
// only words 0 and 4.
void VdecChnParamToInternal(const ko_vdec_chn_param& param, koVDEC_CHN_PARAM_S& internal);
void VdecChnParamToPublic(const koVDEC_CHN_PARAM_S& internal, ko_vdec_chn_param& param);

}  // namespace ovra
