// Defaults and shared conversions of the decode interface.
#include "ovra_vdec_wrapper.h"

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "ovra_not_supported.h"
#include "ovra_vdec_convert.h"

namespace ovra {

// Expands in each operation so that the call site is that operation's own. These defaults only
// log: InterfaceNotSupported does not raise the "EN0004" report that RaiseNotSupported can lead
// to.
#define OVRA_VDEC_DEFAULT() return InterfaceNotSupported(OVRA_CALL_SITE, ERR_VDEC_NOT_SUPPORT)
// The size queries answer the code in place of a size.
#define OVRA_VDEC_SIZE_DEFAULT() \
  return static_cast<uint32_t>(InterfaceNotSupported(OVRA_CALL_SITE, ERR_VDEC_NOT_SUPPORT))

int32_t IVdecWrapper::ko_mpi_vdec_create_chn(int32_t, const ko_vdec_chn_attr*) { OVRA_VDEC_DEFAULT(); }

// A null attr leaves internalAttr exactly as it came in, so the caller should have zeroed it and
// must deal with the null itself; nothing is returned to signal it.
void IVdecWrapper::ko_mpi_vdec_create_chn_preprocess(koVDEC_CHN_ATTR_S& internalAttr, const ko_vdec_chn_attr* attr) {
  if (attr != nullptr) VdecChnAttrToInternal(*attr, internalAttr);
}

int32_t IVdecWrapper::ko_mpi_vdec_destroy_chn(int32_t) { OVRA_VDEC_DEFAULT(); }

// The answer is 0xA0058008, which read as a size is 2684715016 bytes, about 2.5 GiB. Compare it
// with the error code before allocating from it.
uint32_t IVdecWrapper::ko_vdec_get_pic_buf_size(ko_payload_type, const ko_pic_buf_attr*) { OVRA_VDEC_SIZE_DEFAULT(); }

int32_t IVdecWrapper::ko_mpi_vdec_send_stream(int32_t, const ko_vdec_stream*, const ko_vdec_pic_info*, int32_t) {
  OVRA_VDEC_DEFAULT();
}

// The stream's address is copied as a number, not the data behind it, so the internal record
// refers to the same buffer as the public one.
void IVdecWrapper::ko_mpi_vdec_send_stream_preprocess(koVDEC_STREAM_S& internalStream, const ko_vdec_stream* stream) {
  if (stream != nullptr) VdecStreamToInternal(*stream, internalStream);
}

// None of the three outputs is touched, so after this answer there is no frame to use or release.
int32_t IVdecWrapper::ko_mpi_vdec_get_frame(int32_t, ko_video_frame_info*, ko_vdec_supplement_info*, ko_vdec_stream*,
                                            int32_t) {
  OVRA_VDEC_DEFAULT();
}

int32_t IVdecWrapper::ko_mpi_vdec_query_status(int32_t, ko_vdec_chn_status*) { OVRA_VDEC_DEFAULT(); }

// Runs in the opposite direction to the preprocess operations: the internal status must already be
// filled in when this is called. A null status is skipped silently.
void IVdecWrapper::ko_mpi_vdec_query_status_postprocess(ko_vdec_chn_status* status,
                                                        const koVDEC_CHN_STATUS_S& internalStatus) {
  if (status != nullptr) VdecChnStatusToPublic(internalStatus, *status);
}

int32_t IVdecWrapper::ko_mpi_jpegd_decode_for_tvl(int32_t, const ko_img_stream_enhance*, ko_pic_info*, void*) {
  OVRA_VDEC_DEFAULT();
}

int32_t IVdecWrapper::ko_mpi_ovra_get_image_info_for_tvl(ko_payload_type, const ko_vdec_stream*, ko_img_info*,
                                                         int32_t*) {
  OVRA_VDEC_DEFAULT();
}

int32_t IVdecWrapper::ko_mpi_ovra_get_pic_buf_size_for_tvl(ko_payload_type, const ko_vdec_stream*, ko_pic_info*) {
  OVRA_VDEC_DEFAULT();
}

int32_t IVdecWrapper::ko_mpi_jpegd_create_chn_for_tvl(int32_t*, const ko_vdec_chn_attr*) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::ko_mpi_jpegd_destroy_chn_for_tvl(int32_t) { OVRA_VDEC_DEFAULT(); }

// One of the two replaceable parts of the frame conversion. An override takes over everything
// VdecFrameAddrToPublic writes, including the frame id, time stamp, result and extra words, not
// only the addresses.
void IVdecWrapper::SetVdecAddr(ko_video_frame_info* frameInfo, const koVIDEO_FRAME_INFO_S& internalFrame) {
  if (frameInfo != nullptr) VdecFrameAddrToPublic(internalFrame, *frameInfo);
}

// Takes a reference and so has no null check; the caller must have tested the frame record first,
// as ko_mpi_vdec_get_frame_postprocess does.
void IVdecWrapper::SetVdecStride(ko_video_frame& frame, const koVIDEO_FRAME_INFO_S& internalFrame) {
  VdecFrameStrideToPublic(internalFrame, frame);
}

// Turns one fetched internal frame and its stream into the public records. It is given no result
// code and converts whatever the internal records hold, so whether the fetch succeeded has to be
// decided before the call.
void IVdecWrapper::ko_mpi_vdec_get_frame_postprocess(ko_vdec_stream* stream, ko_video_frame_info* frameInfo,
                                                     ko_vdec_supplement_info* supplement,
                                                     const koVDEC_STREAM_S& internalStream,
                                                     const koVIDEO_FRAME_INFO_S& internalFrame) {
  // Each output is optional on its own: with a null frameInfo, the stream and the supplement are
  // still filled.
  if (stream != nullptr) VdecStreamToPublic(internalStream, *stream);
  if (frameInfo != nullptr) {
    // The head is converted by a direct call, so an override cannot replace it, unlike the stride
    // and address parts.
    VdecFrameHeadToPublic(internalFrame, frameInfo->v_frame);
    // Through the interface: a family that replaced a half has its own used.
    SetVdecStride(frameInfo->v_frame, internalFrame);
    // Comes last, so an override of SetVdecAddr finds the head and stride fields of frameInfo
    // already set and may build on them.
    SetVdecAddr(frameInfo, internalFrame);
  }
  // The supplement gets fixed values and does not depend on the fetched frame.
  if (supplement != nullptr) VdecSupplementOfFetch(*supplement);
}

int32_t IVdecWrapper::ko_mpi_ovra_get_image_info(ko_payload_type, const ko_vdec_stream*, ko_img_info*) {
  OVRA_VDEC_DEFAULT();
}

// Uses the same conversion as ko_mpi_vdec_send_stream_preprocess, so a change to the stream
// records reaches both paths through VdecStreamToInternal.
void IVdecWrapper::ko_mpi_ovra_get_image_info_preprocess(koVDEC_STREAM_S& internalStream,
                                                         const ko_vdec_stream* stream) {
  if (stream != nullptr) VdecStreamToInternal(*stream, internalStream);
}

int32_t IVdecWrapper::ko_mpi_vdec_set_jpegd_precision_mode(int32_t, ko_jpegd_precision_mode) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::ko_mpi_vdec_set_perf_interval(int32_t, uint32_t) { OVRA_VDEC_DEFAULT(); }

// As a signed number the code is -1610252280, so it cannot be mistaken for a real descriptor,
// which is zero or higher.
int32_t IVdecWrapper::ko_mpi_vdec_get_fd(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::ko_mpi_vdec_close_fd(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::ko_mpi_vdec_start_recv_stream(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::ko_mpi_vdec_stop_recv_stream(int32_t) { OVRA_VDEC_DEFAULT(); }

// Unlike the other defaults this one succeeds, so an implementation with nothing to set up need
// not override it. The device id is ignored, and 0 here says nothing about the device.
int32_t IVdecWrapper::InitVdec(int32_t) {
  OVRA_LOGD("InitVdec success.\n");
  return 0;
}

int32_t IVdecWrapper::InitJpegd(int32_t) {
  OVRA_LOGD("InitJpegd success.\n");
  return 0;
}

// As with ko_vdec_get_pic_buf_size, a refusal arrives as a very large unsigned number and not as
// 0, so a test for zero does not catch it.
uint32_t IVdecWrapper::VDEC_GetPicBufferSize(PAYLOAD_TYPE_E, uint32_t, uint32_t, koPIXEL_FORMAT_E, koDATA_BITWIDTH_E,
                                             uint32_t) {
  OVRA_VDEC_SIZE_DEFAULT();
}

uint32_t IVdecWrapper::VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E, uint32_t, uint32_t) { OVRA_VDEC_SIZE_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_CreateChn(int32_t, const koVDEC_CHN_ATTR_S*) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_DestroyChn(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_SetChnAttr(int32_t, const koVDEC_CHN_ATTR_S*) { OVRA_VDEC_DEFAULT(); }

// The attribute record is left unwritten; only the returned code tells the caller that it holds no
// answer.
int32_t IVdecWrapper::KO_MPI_VDEC_GetChnAttr(int32_t, koVDEC_CHN_ATTR_S*) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_SetProtocolParam(int32_t, const koVDEC_PRTCL_PARAM_S*) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_GetProtocolParam(int32_t, koVDEC_PRTCL_PARAM_S*) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_StartRecvStream(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_StopRecvStream(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_QueryStatus(int32_t, koVDEC_CHN_STATUS_S*) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_ResetChn(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_SetChnParam(int32_t, const koVDEC_CHN_PARAM_S*) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_GetChnParam(int32_t, koVDEC_CHN_PARAM_S*) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_SendStream(int32_t, const koVDEC_STREAM_S*, const koVDEC_PIC_INFO_S*, int32_t) {
  OVRA_VDEC_DEFAULT();
}

// Frame and stream stay as the caller passed them. This operation works on internal records
// directly, so no postprocess step is involved.
int32_t IVdecWrapper::KO_MPI_VDEC_GetFrame(int32_t, koVIDEO_FRAME_INFO_S*, koVDEC_STREAM_S*, int32_t) {
  OVRA_VDEC_DEFAULT();
}

int32_t IVdecWrapper::KO_MPI_VDEC_ReleaseFrame(int32_t, const koVIDEO_FRAME_INFO_S*) { OVRA_VDEC_DEFAULT(); }

// Gives the same negative value as ko_mpi_vdec_get_fd, so a check for a negative descriptor covers
// both operation sets.
int32_t IVdecWrapper::KO_MPI_VDEC_GetFd(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_VDEC_CloseFd(int32_t) { OVRA_VDEC_DEFAULT(); }

int32_t IVdecWrapper::KO_MPI_OvraGetImageInfo(PAYLOAD_TYPE_E, const koVDEC_STREAM_S*, koIMG_INFO_S*) {
  OVRA_VDEC_DEFAULT();
}

int32_t IVdecWrapper::KO_MPI_VDEC_SetDisplayMode(int32_t, koVIDEO_DISPLAY_MODE_E) { OVRA_VDEC_DEFAULT(); }

// The mode behind the pointer is not set, so it must not be read after this answer.
int32_t IVdecWrapper::KO_MPI_VDEC_GetDisplayMode(int32_t, koVIDEO_DISPLAY_MODE_E*) { OVRA_VDEC_DEFAULT(); }

#undef OVRA_VDEC_SIZE_DEFAULT
#undef OVRA_VDEC_DEFAULT

}  // namespace ovra
