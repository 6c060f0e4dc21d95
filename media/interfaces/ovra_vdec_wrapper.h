// The video and JPEG decode module interface. Video (H.264, H.265) and JPEG
// decode channels share one channel-number space; the implementation decides
// from a channel's payload type what a call does. The lower-case operations
// take the public ko_* records (chip types 5, 7 and 8), the upper-case
// legacy ones the older internal records (chip types 2 and 4).
//
// The order of the virtual operations below is their slot order, a contract
// between the subsystems that implement and call them (the destructor takes
// the first two slots); add nothing in between and keep the order.
//
// Every operation has a body. The defaults log
// "the interface <name> is not supported" and answer 0xA0058008 without
// reading their arguments (the size queries and descriptor operations answer
// the same value in place of a size or descriptor); InitVdec and InitJpegd
// answer 0 with a debug line. The seven conversion operations are the record
// conversions of ovra_vdec_convert.h and are never overridden; the frame-fetch
// conversion reaches its stride and address halves through the interface.
//
// The interface keeps no state and is thread-safe; implementations do their
// own locking.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "base/ovra_noncopyable.h"
#include "ko_common.h"
#include "ko_mpi_vdec.h"

namespace ovra {

class IVdecWrapper : public Noncopyable {
 public:
  virtual ~IVdecWrapper() = default;

  virtual int32_t ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr* attr);
  virtual void ko_mpi_vdec_create_chn_preprocess(koVDEC_CHN_ATTR_S& internalAttr, const ko_vdec_chn_attr* attr);
  virtual int32_t ko_mpi_vdec_destroy_chn(int32_t chn);
  // A buffer size in bytes.
  virtual uint32_t ko_vdec_get_pic_buf_size(ko_payload_type type, const ko_pic_buf_attr* bufAttr);
  virtual int32_t ko_mpi_vdec_send_stream(int32_t chn, const ko_vdec_stream* stream,
                                          const ko_vdec_pic_info* vdecPicInfo, int32_t milliSec);
  virtual void ko_mpi_vdec_send_stream_preprocess(koVDEC_STREAM_S& internalStream, const ko_vdec_stream* stream);
  virtual int32_t ko_mpi_vdec_get_frame(int32_t chn, ko_video_frame_info* frameInfo,
                                        ko_vdec_supplement_info* supplement, ko_vdec_stream* stream, int32_t milliSec);
  virtual int32_t ko_mpi_vdec_query_status(int32_t chn, ko_vdec_chn_status* status);
  virtual void ko_mpi_vdec_query_status_postprocess(ko_vdec_chn_status* status,
                                                    const koVDEC_CHN_STATUS_S& internalStatus);
  virtual int32_t ko_mpi_jpegd_decode_for_tvl(int32_t chn, const ko_img_stream_enhance* stream, ko_pic_info* picInfo,
                                              void* rtStream);
  virtual int32_t ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                     ko_img_info* imgInfo, int32_t* components);
  virtual int32_t ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type type, const ko_vdec_stream* stream,
                                                       ko_pic_info* picInfo);
  virtual int32_t ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr* attr);
  virtual int32_t ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn);
  virtual void SetVdecAddr(ko_video_frame_info* frameInfo, const koVIDEO_FRAME_INFO_S& internalFrame);
  virtual void SetVdecStride(ko_video_frame& frame, const koVIDEO_FRAME_INFO_S& internalFrame);
  virtual void ko_mpi_vdec_get_frame_postprocess(ko_vdec_stream* stream, ko_video_frame_info* frameInfo,
                                                 ko_vdec_supplement_info* supplement,
                                                 const koVDEC_STREAM_S& internalStream,
                                                 const koVIDEO_FRAME_INFO_S& internalFrame);
  virtual int32_t ko_mpi_ovra_get_image_info(ko_payload_type type, const ko_vdec_stream* stream, ko_img_info* imgInfo);
  virtual void ko_mpi_ovra_get_image_info_preprocess(koVDEC_STREAM_S& internalStream, const ko_vdec_stream* stream);
  virtual int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode);
  virtual int32_t ko_mpi_vdec_set_perf_interval(int32_t chn, uint32_t interval);
  // A descriptor for the event poll.
  virtual int32_t ko_mpi_vdec_get_fd(int32_t chn);
  virtual int32_t ko_mpi_vdec_close_fd(int32_t chn);
  virtual int32_t ko_mpi_vdec_start_recv_stream(int32_t chn);
  virtual int32_t ko_mpi_vdec_stop_recv_stream(int32_t chn);
  virtual int32_t InitVdec(int32_t devId);
  virtual int32_t InitJpegd(int32_t devId);
  // Buffer sizes in bytes.
  virtual uint32_t VDEC_GetPicBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height,
                                         koPIXEL_FORMAT_E pixelFormat, koDATA_BITWIDTH_E bitWidth, uint32_t bufParam);
  virtual uint32_t VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height);
  virtual int32_t KO_MPI_VDEC_CreateChn(int32_t chn, const koVDEC_CHN_ATTR_S* attr);
  virtual int32_t KO_MPI_VDEC_DestroyChn(int32_t chn);
  virtual int32_t KO_MPI_VDEC_SetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr);
  virtual int32_t KO_MPI_VDEC_GetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr);
  virtual int32_t KO_MPI_VDEC_SetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* param);
  virtual int32_t KO_MPI_VDEC_GetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* param);
  virtual int32_t KO_MPI_VDEC_StartRecvStream(int32_t chn);
  virtual int32_t KO_MPI_VDEC_StopRecvStream(int32_t chn);
  virtual int32_t KO_MPI_VDEC_QueryStatus(int32_t chn, koVDEC_CHN_STATUS_S* status);
  virtual int32_t KO_MPI_VDEC_ResetChn(int32_t chn);
  virtual int32_t KO_MPI_VDEC_SetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* param);
  virtual int32_t KO_MPI_VDEC_GetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* param);
  virtual int32_t KO_MPI_VDEC_SendStream(int32_t chn, const koVDEC_STREAM_S* stream, const koVDEC_PIC_INFO_S* picInfo,
                                         int32_t milliSec);
  virtual int32_t KO_MPI_VDEC_GetFrame(int32_t chn, koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream,
                                       int32_t milliSec);
  virtual int32_t KO_MPI_VDEC_ReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame);
  virtual int32_t KO_MPI_VDEC_GetFd(int32_t chn);
  virtual int32_t KO_MPI_VDEC_CloseFd(int32_t chn);
  virtual int32_t KO_MPI_OvraGetImageInfo(PAYLOAD_TYPE_E type, const koVDEC_STREAM_S* stream, koIMG_INFO_S* imgInfo);
  virtual int32_t KO_MPI_VDEC_SetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode);
  virtual int32_t KO_MPI_VDEC_GetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode);
};

}  // namespace ovra
