// VdecWrapperHdc: the decode proxy over the host-device channel (chip types
// 2 and 4 in host run mode, and the delegate of the decode manager for its
// H.264 and H.265 channels in host run mode).
//
// Each control operation is one request of the decode module, posted and
// answered through OvraWrapperHdcBase::PostMessage; a stream send is held
// back first while the channel's output queue (vdec_chan_mgr_hdc.h) holds
// more than 7 frames. Frames come back as output messages into that queue:
// the frame fetch, the frame release and the poll descriptor are served
// there without a message. Buffer sizes and JPEG image information are
// computed on the host.
//
// Every operation works on the calling thread's current device (0 when the
// runtime cannot say). Results: 0, a media code of the decode module (a
// transport or device code 1 to 62 becomes its errno), or a complete code
// from the device passed unchanged; a failed request is reported once
// (EN0005, EN0007, EN9999, ...) unless it found its buffer empty.
//
// Thread-safe; the proxy has no data and no lock of its own.
#pragma once

#include <cstdint>

#include "hdc/ovra_wrapper_hdc_base.h"
#include "interfaces/ovra_vdec_wrapper.h"

namespace ovra {

class VdecWrapperHdc : public IVdecWrapper, public OvraWrapperHdcBase {
 public:
  VdecWrapperHdc() = default;
  ~VdecWrapperHdc() override = default;

  int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) override;

  // Bytes of one decoded-picture buffer; 0 (with a warning) when no size
  // can be given: a side above 100000, an unknown payload type, bit width
  // or JPEG pixel format, or a size of 0xA0000000 bytes or more.
  uint32_t VDEC_GetPicBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height, koPIXEL_FORMAT_E pixelFormat,
                                 koDATA_BITWIDTH_E bitWidth, uint32_t bufParam) override;
  // Bytes of the temporal motion-vector buffer of an H.264 or H.265
  // channel; 0 without a line otherwise.
  uint32_t VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) override;
  // The JPEG part of VDEC_GetPicBufferSize (by pixel format).
  uint32_t GetPicBufferSizeJpeg(uint32_t width, uint32_t height, koPIXEL_FORMAT_E pixelFormat) const;

  // Takes the channel slot, empties the channel's output queue and creates
  // the channel on the device; a refused create frees the slot again.
  int32_t KO_MPI_VDEC_CreateChn(int32_t chn, const koVDEC_CHN_ATTR_S* attr) override;
  // Destroys the channel on the device and frees the slot whatever the
  // device answered.
  int32_t KO_MPI_VDEC_DestroyChn(int32_t chn) override;
  int32_t KO_MPI_VDEC_SetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VDEC_GetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VDEC_SetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_GetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_StartRecvStream(int32_t chn) override;
  int32_t KO_MPI_VDEC_StopRecvStream(int32_t chn) override;
  // The device's status with the word at byte 12 replaced, on success, by
  // the host's count of pictures still pending.
  int32_t KO_MPI_VDEC_QueryStatus(int32_t chn, koVDEC_CHN_STATUS_S* status) override;
  int32_t KO_MPI_VDEC_ResetChn(int32_t chn) override;
  int32_t KO_MPI_VDEC_SetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_GetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* param) override;
  // Waits up to `milliSec` (-1 without limit, 0 not at all) for room in the
  // output queue (0xA005800F when none), then sends the stream with the
  // rest of the time-out and waits for the device's answer without limit.
  int32_t KO_MPI_VDEC_SendStream(int32_t chn, const koVDEC_STREAM_S* stream, const koVDEC_PIC_INFO_S* picInfo,
                                 int32_t milliSec) override;
  // The oldest decoded frame and its stream record; the queue's result
  // (0xA005800E, 0xA0058010) is returned neither mapped nor reported.
  int32_t KO_MPI_VDEC_GetFrame(int32_t chn, koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream,
                               int32_t milliSec) override;
  int32_t KO_MPI_VDEC_ReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame) override;
  // The channel's poll descriptor (opened once), -1 when the descriptor
  // table refused, or a negative media code.
  int32_t KO_MPI_VDEC_GetFd(int32_t chn) override;
  int32_t KO_MPI_VDEC_CloseFd(int32_t chn) override;
  // Image information of a JPEG stream in host-readable memory.
  int32_t KO_MPI_OvraGetImageInfo(PAYLOAD_TYPE_E type, const koVDEC_STREAM_S* stream, koIMG_INFO_S* imgInfo) override;
  int32_t KO_MPI_VDEC_SetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode) override;
  int32_t KO_MPI_VDEC_GetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode) override;

  // A transport or device code to the result of a request: 1 to 62 become
  // 0xA0058000 | code (16 logs "device not connected, ..."); any other
  // value is returned unchanged.
  uint32_t WrapperError(int code) const;
};

}  // namespace ovra
