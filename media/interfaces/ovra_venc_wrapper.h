// The video and JPEG encode module interface, with its second base
// IVencTvlWrapper that carries the JPEG-encode operations of the descriptor
// media API bridges. Video (H.264, H.265) and JPEG encode channels share one
// channel-number space; the implementation records each channel's payload
// type at creation and decides from it what a later call does. The
// lower-case operations take the public ko_* records (chip types 5, 7 and
// 8), the upper-case legacy ones the older internal records (chip types 2
// and 4).
//
// The order of the virtual operations below is their slot order, a contract
// between the subsystems that implement and call them (each destructor takes
// two slots); add nothing in between and keep the order. Both destructors are
// virtual, so an object destroyed through either base is destroyed whole.
//
// Every operation has a body. The defaults log
// "the interface <name> is not supported" and answer 0xA0088008 without
// reading their arguments; VencWrapperGetPayloadType and VencWrapperGetRcMode
// answer 2001 and 18 (nothing recorded) after the same line; InitVenc and
// InitJpege answer 0 with a debug line.
//
// The interfaces keep no state and are thread-safe; implementations do their
// own locking.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "base/ovra_noncopyable.h"
#include "ko_common.h"
#include "ko_mpi_venc.h"

namespace ovra {

class IVencTvlWrapper {
 public:
  virtual ~IVencTvlWrapper() = default;

  virtual int32_t ko_mpi_venc_send_jpege_frame_for_tvl(int32_t chn, const ko_jpege_frame_info* frame, void* rtStream);
  virtual int32_t ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                               const ko_venc_jpeg_param* jpegParam, uint32_t* size);
  virtual int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr* attr);
  virtual int32_t ko_mpi_jpege_destroy_chn_for_tvl(int32_t chn);
};

class IVencWrapper : public Noncopyable, public IVencTvlWrapper {
 public:
  ~IVencWrapper() override = default;

  // `stream` is null for ko_mpi_venc_create_chn and the caller's pointer for
  // ko_mpi_jpege_sys_create_stream_chn (its value is not read).
  virtual int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr* attr, void** stream);
  virtual int32_t ko_mpi_venc_destroy_chn(int32_t chn);
  virtual int32_t ko_mpi_venc_start_chn(int32_t chn, const ko_venc_start_param* recvParam);
  virtual int32_t ko_mpi_venc_stop_chn(int32_t chn);
  virtual int32_t ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status* status);
  virtual int32_t ko_mpi_venc_get_stream(int32_t chn, ko_venc_stream* stream, int32_t milliSec);
  virtual int32_t ko_mpi_venc_release_stream(int32_t chn, ko_venc_stream* stream);
  virtual int32_t ko_mpi_jpege_send_frame(int32_t chn, const ko_jpege_frame_info* pstFrame, int32_t milliSec);
  virtual int32_t ko_mpi_venc_send_frame(int32_t chn, const ko_video_frame_info* frame, int32_t milliSec);
  // A descriptor for the event poll.
  virtual int32_t ko_mpi_venc_get_fd(int32_t chn);
  virtual int32_t ko_mpi_venc_close_fd(int32_t chn);
  virtual int32_t ko_mpi_venc_set_chn_param(int32_t chn, const ko_venc_chn_param* chnParam);
  virtual int32_t ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* chnParam);
  virtual int32_t ko_mpi_venc_request_idr(int32_t chn, ko_bool instant);
  virtual int32_t ko_mpi_venc_set_jpeg_huffman_param(int32_t chn, const ko_venc_jpeg_huffman_param* param);
  virtual int32_t ko_mpi_venc_get_jpeg_huffman_param(int32_t chn, ko_venc_jpeg_huffman_param* param);
  virtual int32_t ko_mpi_venc_compact_jpeg_tables(int32_t chn, uint32_t tableType, ko_bool enable);
  virtual int32_t ko_mpi_venc_set_scene_mode(int32_t chn, ko_venc_scene_mode sceneMode);
  virtual int32_t ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* sceneMode);
  virtual int32_t ko_mpi_venc_set_rc_param(int32_t chn, const ko_venc_rc_param* rcParam);
  virtual int32_t ko_mpi_venc_get_rc_param(int32_t chn, ko_venc_rc_param* rcParam);
  virtual int32_t ko_mpi_venc_set_mod_param(const ko_venc_mod_param* modParam);
  virtual int32_t ko_mpi_venc_get_mod_param(ko_venc_mod_param* modParam);
  virtual int32_t ko_mpi_venc_set_jpeg_param(int32_t chn, const ko_venc_jpeg_param* jpegParam);
  virtual int32_t ko_mpi_venc_get_jpeg_param(int32_t chn, ko_venc_jpeg_param* jpegParam);
  virtual int32_t ko_mpi_venc_send_jpege_frame(int32_t chn, const ko_video_frame_info* frame,
                                               const ko_img_stream* jpegeStream, int32_t milliSec);
  virtual int32_t ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* roiAttr);
  virtual int32_t ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roiAttr);
  virtual int32_t ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* refParam);
  virtual int32_t ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* refParam);
  virtual int32_t ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* h264Vui);
  virtual int32_t ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* h264Vui);
  virtual int32_t ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* h265Vui);
  virtual int32_t ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* h265Vui);
  virtual int32_t ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* cuPred);
  virtual int32_t ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* cuPred);
  virtual int32_t ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* intraRefresh);
  virtual int32_t ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* intraRefresh);
  virtual int32_t ko_mpi_jpege_set_perf_interval(int32_t chn, uint32_t interval);
  virtual int32_t ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chnAttr);
  virtual int32_t ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* chnAttr);
  virtual int32_t InitVenc(int32_t devId);
  virtual int32_t InitJpege(int32_t devId);
  // The payload type recorded at creation; 2001 when none is.
  virtual int32_t VencWrapperGetPayloadType(int32_t chn);
  // The rate-control mode recorded at creation; 18 when none is.
  virtual int32_t VencWrapperGetRcMode(int32_t chn);
  virtual int32_t KO_MPI_VENC_CreateChn(int32_t chn, const koVENC_CHN_ATTR_S* attr);
  virtual int32_t KO_MPI_VENC_DestroyChn(int32_t chn);
  virtual int32_t KO_MPI_VENC_StartRecvFrame(int32_t chn, const koVENC_RECV_PIC_PARAM_S* recvParam);
  virtual int32_t KO_MPI_VENC_StopRecvFrame(int32_t chn);
  virtual int32_t KO_MPI_VENC_QueryStatus(int32_t chn, koVENC_CHN_STATUS_S* status);
  // In: the caller's pack array and pack count; out: the stream.
  virtual int32_t KO_MPI_VENC_GetStream(int32_t chn, koVENC_STREAM_S* stream, int32_t milliSec);
  virtual int32_t KO_MPI_VENC_ReleaseStream(int32_t chn, koVENC_STREAM_S* stream);
  virtual int32_t KO_MPI_VENC_SendFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, int32_t milliSec);
  virtual int32_t KO_MPI_VENC_SendJpegeFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame,
                                             const koIMAGE_STREAM_S* stream, int32_t milliSec);
  virtual int32_t KO_MPI_VENC_RequestIDR(int32_t chn, KO_BOOL instant);
  virtual int32_t KO_MPI_VENC_SetModParam(const koVENC_MODPARAM_S* modParam);
  virtual int32_t KO_MPI_VENC_GetModParam(koVENC_MODPARAM_S* modParam);
  virtual int32_t KO_MPI_VENC_GetFd(int32_t chn);
  virtual int32_t KO_MPI_VENC_CloseFd(int32_t chn);
  virtual int32_t KO_MPI_VENC_SetChnParam(int32_t chn, const koVENC_CHN_PARAM_S* chnParam);
  virtual int32_t KO_MPI_VENC_SetJpegParam(int32_t chn, const koVENC_JPEG_PARAM_S* jpegParam);
  virtual int32_t KO_MPI_VENC_GetJpegParam(int32_t chn, koVENC_JPEG_PARAM_S* jpegParam);
  virtual int32_t KO_MPI_VENC_SetJpegHuffmanParam(int32_t chn, const koVENC_JPEG_HUFFMAN_PARAM_S* param);
  virtual int32_t KO_MPI_VENC_GetJpegHuffmanParam(int32_t chn, koVENC_JPEG_HUFFMAN_PARAM_S* param);
  virtual int32_t KO_MPI_VENC_CompactJpegTables(int32_t chn, uint32_t tableType, KO_BOOL enable);
  virtual int32_t KO_MPI_VENC_SetSceneMode(int32_t chn, koVENC_SCENE_MODE_E sceneMode);
  virtual int32_t KO_MPI_VENC_SetRcParam(int32_t chn, const koVENC_RC_PARAM_S* rcParam);
  virtual int32_t KO_MPI_VENC_GetRcParam(int32_t chn, koVENC_RC_PARAM_S* rcParam);
};

}  // namespace ovra
