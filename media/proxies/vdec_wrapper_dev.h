// VdecWrapperDev: the video and JPEG decode interface on the device itself
// (run mode 0), over the on-device adapter library (adapter_wrapper_dev.h).
// Each operation it overrides goes, unchecked and unconverted, to one adapter
// function: a missing function answers 0xA0058008 (the two buffer-size
// queries 0) after its "<member> is null" line, a failed device-id hook
// 0xA0058015 (the size queries 0) after "Ovra Set DeviceId fail". Every
// other slot keeps the interface default.
//
// Thread-safe: the function pointers are bound by the constructor and only
// read afterwards; no lock, no other state. The destructor releases nothing:
// the adapter library stays loaded for the life of the process.
#pragma once

#include <cstdint>

#include "adapter_wrapper_dev.h"
#include "interfaces/ovra_vdec_wrapper.h"

namespace ovra {

class VdecWrapperDev : public IVdecWrapper {
 public:
  VdecWrapperDev();
  ~VdecWrapperDev() override = default;

  int32_t ko_mpi_vdec_set_jpegd_precision_mode(int32_t chn, ko_jpegd_precision_mode mode) override;
  uint32_t VDEC_GetPicBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height, koPIXEL_FORMAT_E pixelFormat,
                                 koDATA_BITWIDTH_E bitWidth, uint32_t bufParam) override;
  uint32_t VDEC_GetTmvBufferSize(PAYLOAD_TYPE_E type, uint32_t width, uint32_t height) override;
  int32_t KO_MPI_VDEC_CreateChn(int32_t chn, const koVDEC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VDEC_DestroyChn(int32_t chn) override;
  int32_t KO_MPI_VDEC_SetChnAttr(int32_t chn, const koVDEC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VDEC_GetChnAttr(int32_t chn, koVDEC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VDEC_SetProtocolParam(int32_t chn, const koVDEC_PRTCL_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_GetProtocolParam(int32_t chn, koVDEC_PRTCL_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_StartRecvStream(int32_t chn) override;
  int32_t KO_MPI_VDEC_StopRecvStream(int32_t chn) override;
  int32_t KO_MPI_VDEC_QueryStatus(int32_t chn, koVDEC_CHN_STATUS_S* status) override;
  int32_t KO_MPI_VDEC_ResetChn(int32_t chn) override;
  int32_t KO_MPI_VDEC_SetChnParam(int32_t chn, const koVDEC_CHN_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_GetChnParam(int32_t chn, koVDEC_CHN_PARAM_S* param) override;
  int32_t KO_MPI_VDEC_SendStream(int32_t chn, const koVDEC_STREAM_S* stream, const koVDEC_PIC_INFO_S* picInfo,
                                 int32_t milliSec) override;
  int32_t KO_MPI_VDEC_GetFrame(int32_t chn, koVIDEO_FRAME_INFO_S* frame, koVDEC_STREAM_S* stream,
                               int32_t milliSec) override;
  int32_t KO_MPI_VDEC_ReleaseFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame) override;
  int32_t KO_MPI_VDEC_GetFd(int32_t chn) override;
  int32_t KO_MPI_VDEC_CloseFd(int32_t chn) override;
  int32_t KO_MPI_OvraGetImageInfo(PAYLOAD_TYPE_E type, const koVDEC_STREAM_S* stream, koIMG_INFO_S* imgInfo) override;
  int32_t KO_MPI_VDEC_SetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E mode) override;
  int32_t KO_MPI_VDEC_GetDisplayMode(int32_t chn, koVIDEO_DISPLAY_MODE_E* mode) override;

 private:
  using Row = adapter::Row<VdecWrapperDev>;
  // The adapter functions in binding order (vdec_wrapper_dev.cpp).
  static const Row kRows[];

  void LoadFunctions();

  // In binding order.
  uint32_t (*vdecGetPicBufferSizeFunPtr_)(PAYLOAD_TYPE_E, uint32_t, uint32_t, koPIXEL_FORMAT_E, koDATA_BITWIDTH_E,
                                          uint32_t) = nullptr;
  uint32_t (*vdecGetTmvBufferSizeFunPtr_)(PAYLOAD_TYPE_E, uint32_t, uint32_t) = nullptr;
  int32_t (*vdecCreateChnFunPtr_)(int32_t, const koVDEC_CHN_ATTR_S*) = nullptr;
  int32_t (*vdecDestroyChnFunPtr_)(int32_t) = nullptr;
  int32_t (*vdecSetChnAttrFunPtr_)(int32_t, const koVDEC_CHN_ATTR_S*) = nullptr;
  int32_t (*vdecGetChnAttrFunPtr_)(int32_t, koVDEC_CHN_ATTR_S*) = nullptr;
  int32_t (*vdecSetProtocolParamFunPtr_)(int32_t, const koVDEC_PRTCL_PARAM_S*) = nullptr;
  int32_t (*vdecGetProtocolParamFunPtr_)(int32_t, koVDEC_PRTCL_PARAM_S*) = nullptr;
  int32_t (*vdecStartRecvStreamFunPtr_)(int32_t) = nullptr;
  int32_t (*vdecStopRecvStreamFunPtr_)(int32_t) = nullptr;
  int32_t (*vdecQueryStatusFunPtr_)(int32_t, koVDEC_CHN_STATUS_S*) = nullptr;
  int32_t (*vdecResetChnFunPtr_)(int32_t) = nullptr;
  int32_t (*vdecSetChnParamFunPtr_)(int32_t, const koVDEC_CHN_PARAM_S*) = nullptr;
  int32_t (*vdecGetChnParamFunPtr_)(int32_t, koVDEC_CHN_PARAM_S*) = nullptr;
  int32_t (*vdecSendStreamFunPtr_)(int32_t, const koVDEC_STREAM_S*, const koVDEC_PIC_INFO_S*, int32_t) = nullptr;
  int32_t (*vdecGetFrameFunPtr_)(int32_t, koVIDEO_FRAME_INFO_S*, koVDEC_STREAM_S*, int32_t) = nullptr;
  int32_t (*vdecReleaseFrameFunPtr_)(int32_t, const koVIDEO_FRAME_INFO_S*) = nullptr;
  int32_t (*vdecGetFdFunPtr_)(int32_t) = nullptr;
  int32_t (*vdecCloseFdFunPtr_)(int32_t) = nullptr;
  int32_t (*vdecOvraGetImageInfoFunPtr_)(PAYLOAD_TYPE_E, const koVDEC_STREAM_S*, koIMG_INFO_S*) = nullptr;
  int32_t (*vdecOvraSetJpegdPrecModeFunPtr_)(int32_t, ko_jpegd_precision_mode) = nullptr;
  int32_t (*vdecSetDisplayModeFunPtr_)(int32_t, koVIDEO_DISPLAY_MODE_E) = nullptr;
  int32_t (*vdecGetDisplayModeFunPtr_)(int32_t, koVIDEO_DISPLAY_MODE_E*) = nullptr;
};

}  // namespace ovra
