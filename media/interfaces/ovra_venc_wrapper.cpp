// Defaults of the encode interfaces: not supported, arguments unread.
#include "ovra_venc_wrapper.h"

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "ovra_not_supported.h"

namespace ovra {
namespace {

// What the recorded-value lookups answer when nothing is recorded.
constexpr int32_t kNoPayloadType = 2001;
// An ordinary value rather than an error code, so a caller that tests for a negative result will
// not notice that no mode was recorded.
constexpr int32_t kNoRcMode = 18;

}  // namespace

// A macro and not a function, so that OVRA_CALL_SITE expands inside each operation and the log can
// name it. It contains the return, so nothing placed after it in a body runs. The answer
// 0xA0088008 is -1610055672 as an int32_t, so a non-zero test and a negative test both catch it.
#define OVRA_VENC_DEFAULT() return InterfaceNotSupported(OVRA_CALL_SITE, ERR_VENC_NOT_SUPPORT)

int32_t IVencTvlWrapper::ko_mpi_venc_send_jpege_frame_for_tvl(int32_t, const ko_jpege_frame_info*, void*) {
  OVRA_VENC_DEFAULT();
}

// The size output is not written, so a caller must check the result before using it.
int32_t IVencTvlWrapper::ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info*,
                                                                      const ko_venc_jpeg_param*, uint32_t*) {
  OVRA_VENC_DEFAULT();
}

// Takes the channel number by pointer, where ko_mpi_venc_create_chn takes it by value. The number
// is left as the caller set it.
int32_t IVencTvlWrapper::ko_mpi_jpege_create_chn_for_tvl(int32_t*, const ko_venc_chn_attr*) { OVRA_VENC_DEFAULT(); }

int32_t IVencTvlWrapper::ko_mpi_jpege_destroy_chn_for_tvl(int32_t) { OVRA_VENC_DEFAULT(); }

// Creates and records nothing, so the default lookups further down still answer 2001 and 18
// afterwards.
int32_t IVencWrapper::ko_mpi_venc_create_chn(int32_t, const ko_venc_chn_attr*, void**) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_destroy_chn(int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_start_chn(int32_t, const ko_venc_start_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_stop_chn(int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_query_status(int32_t, ko_venc_chn_status*) { OVRA_VENC_DEFAULT(); }

// Returns at once whatever wait time is passed, so a loop that retries on every error would spin.
// The stream record keeps the caller's pack count, which must not be taken for a number of fetched
// packs.
int32_t IVencWrapper::ko_mpi_venc_get_stream(int32_t, ko_venc_stream*, int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_release_stream(int32_t, ko_venc_stream*) { OVRA_VENC_DEFAULT(); }

// Takes a ko_jpege_frame_info, while ko_mpi_venc_send_frame and ko_mpi_venc_send_jpege_frame take
// a ko_video_frame_info. None of the three defaults falls back on another.
int32_t IVencWrapper::ko_mpi_jpege_send_frame(int32_t, const ko_jpege_frame_info*, int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_send_frame(int32_t, const ko_video_frame_info*, int32_t) { OVRA_VENC_DEFAULT(); }

// Descriptor and error share the return value. The error is negative, so it cannot be mistaken for
// a valid descriptor, but it must be tested before the value goes to a poll.
int32_t IVencWrapper::ko_mpi_venc_get_fd(int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_close_fd(int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_chn_param(int32_t, const ko_venc_chn_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_chn_param(int32_t, ko_venc_chn_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_request_idr(int32_t, ko_bool) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_jpeg_huffman_param(int32_t, const ko_venc_jpeg_huffman_param*) {
  OVRA_VENC_DEFAULT();
}

int32_t IVencWrapper::ko_mpi_venc_get_jpeg_huffman_param(int32_t, ko_venc_jpeg_huffman_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_compact_jpeg_tables(int32_t, uint32_t, ko_bool) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_scene_mode(int32_t, ko_venc_scene_mode) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_scene_mode(int32_t, ko_venc_scene_mode*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_rc_param(int32_t, const ko_venc_rc_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_rc_param(int32_t, ko_venc_rc_param*) { OVRA_VENC_DEFAULT(); }

// Like its getter, this takes no channel number, so the setting is not addressed to a single
// channel.
int32_t IVencWrapper::ko_mpi_venc_set_mod_param(const ko_venc_mod_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_mod_param(ko_venc_mod_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_jpeg_param(int32_t, const ko_venc_jpeg_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_jpeg_param(int32_t, ko_venc_jpeg_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_send_jpege_frame(int32_t, const ko_video_frame_info*, const ko_img_stream*, int32_t) {
  OVRA_VENC_DEFAULT();
}

int32_t IVencWrapper::ko_mpi_venc_set_roi_attr(int32_t, const ko_venc_roi_attr*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_roi_attr(int32_t, uint32_t, ko_venc_roi_attr*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_ref_param(int32_t, const ko_venc_ref_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_ref_param(int32_t, ko_venc_ref_param*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_h264_vui(int32_t, const ko_venc_h264_vui*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_h264_vui(int32_t, ko_venc_h264_vui*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_h265_vui(int32_t, const ko_venc_h265_vui*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_h265_vui(int32_t, ko_venc_h265_vui*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_cu_pred(int32_t, const ko_venc_cu_prediction*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_cu_pred(int32_t, ko_venc_cu_prediction*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_intra_refresh(int32_t, const ko_venc_intra_refresh*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_intra_refresh(int32_t, ko_venc_intra_refresh*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_jpege_set_perf_interval(int32_t, uint32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_set_chn_attr(int32_t, const ko_venc_chn_attr*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::ko_mpi_venc_get_chn_attr(int32_t, ko_venc_chn_attr*) { OVRA_VENC_DEFAULT(); }

// Succeeds without doing anything, so a subsystem with no setup need not override it. Success here
// does not mean that channels can be created: ko_mpi_venc_create_chn still answers 0xA0088008 by
// default.
int32_t IVencWrapper::InitVenc(int32_t) {
  OVRA_LOGD("InitVenc success.\n");
  return 0;
}

int32_t IVencWrapper::InitJpege(int32_t) {
  OVRA_LOGD("InitJpege success.\n");
  return 0;
}

int32_t IVencWrapper::VencWrapperGetPayloadType(int32_t) {
  (void)InterfaceNotSupported(OVRA_CALL_SITE, ERR_VENC_NOT_SUPPORT);
  // OVRA_VENC_DEFAULT would return the error code as if it were a payload type, so the code is
  // dropped above and just the log line is kept.
  return kNoPayloadType;
}

int32_t IVencWrapper::VencWrapperGetRcMode(int32_t) {
  (void)InterfaceNotSupported(OVRA_CALL_SITE, ERR_VENC_NOT_SUPPORT);
  return kNoRcMode;
}

// The legacy operations from here on take the older internal records, such as
// VencChnAttrToInternal builds. Their defaults do not forward to the lower-case operations, so
// overriding one set leaves the other unsupported.
int32_t IVencWrapper::KO_MPI_VENC_CreateChn(int32_t, const koVENC_CHN_ATTR_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_DestroyChn(int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_StartRecvFrame(int32_t, const koVENC_RECV_PIC_PARAM_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_StopRecvFrame(int32_t) { OVRA_VENC_DEFAULT(); }

// The status record is not filled. VencChnStatusToPublic checks nothing and would copy whatever
// the record held, so it belongs after a zero result.
int32_t IVencWrapper::KO_MPI_VENC_QueryStatus(int32_t, koVENC_CHN_STATUS_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_GetStream(int32_t, koVENC_STREAM_S*, int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_ReleaseStream(int32_t, koVENC_STREAM_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_SendFrame(int32_t, const koVIDEO_FRAME_INFO_S*, int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_SendJpegeFrame(int32_t, const koVIDEO_FRAME_INFO_S*, const koIMAGE_STREAM_S*,
                                                 int32_t) {
  OVRA_VENC_DEFAULT();
}

int32_t IVencWrapper::KO_MPI_VENC_RequestIDR(int32_t, KO_BOOL) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_SetModParam(const koVENC_MODPARAM_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_GetModParam(koVENC_MODPARAM_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_GetFd(int32_t) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_CloseFd(int32_t) { OVRA_VENC_DEFAULT(); }

// The legacy set has no getter to match this one, nor one for the scene mode; the lower-case set
// has both.
int32_t IVencWrapper::KO_MPI_VENC_SetChnParam(int32_t, const koVENC_CHN_PARAM_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_SetJpegParam(int32_t, const koVENC_JPEG_PARAM_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_GetJpegParam(int32_t, koVENC_JPEG_PARAM_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_SetJpegHuffmanParam(int32_t, const koVENC_JPEG_HUFFMAN_PARAM_S*) {
  OVRA_VENC_DEFAULT();
}

int32_t IVencWrapper::KO_MPI_VENC_GetJpegHuffmanParam(int32_t, koVENC_JPEG_HUFFMAN_PARAM_S*) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_CompactJpegTables(int32_t, uint32_t, KO_BOOL) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_SetSceneMode(int32_t, koVENC_SCENE_MODE_E) { OVRA_VENC_DEFAULT(); }

int32_t IVencWrapper::KO_MPI_VENC_SetRcParam(int32_t, const koVENC_RC_PARAM_S*) { OVRA_VENC_DEFAULT(); }

// Leaves the record as it was, so a caller that reads, changes and writes back must stop on a
// non-zero result, or it would write back its own old bytes.
int32_t IVencWrapper::KO_MPI_VENC_GetRcParam(int32_t, koVENC_RC_PARAM_S*) { OVRA_VENC_DEFAULT(); }

#undef OVRA_VENC_DEFAULT

}  // namespace ovra
