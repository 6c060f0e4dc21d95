// VencWrapperDev: the video and JPEG encode interface on the device itself
// (run mode 0), over the on-device adapter library (adapter_wrapper_dev.h).
// Each operation it overrides goes, unchecked and unconverted, to one adapter
// function: a missing function answers 0xA0088008 after its "<member> is
// null" line, a failed device-id hook 0xA0088015 after "Ovra Set DeviceId
// fail" (ko_mpi_venc_get_chn_param runs no hook). Every other slot keeps the
// interface default.
//
// Beyond forwarding it keeps, per device and channel 0 to 255, the payload
// type and rate-control mode of the channel as its last successful create
// left them (a successful ko_mpi_venc_set_chn_attr records its new mode);
// 2001 and 18 when free. The device is the one the device-id hook tells the
// adapter: 0 on chip types 2 and 8, otherwise the calling thread's current
// device (0 when the runtime cannot say), so that one process driving
// several devices keeps each device's channels apart. A device's records are
// made by its first create, destroy or attribute set; a device above 1123 is
// forwarded but not recorded, and its queries answer 2001 and 18.
//
// Thread-safe as far as the adapter is: the function pointers are bound by
// the constructor and only read afterwards. A create, destroy or attribute
// set holds its channel's entry lock across the adapter call and the record
// write, so that where no manager orders them (chip types 2 and 4) a destroy
// racing a create leaves the record as the adapter's last answer left the
// channel; the queries read the records without a lock. The destructor
// releases the records.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "adapter_wrapper_dev.h"
#include "interfaces/ovra_venc_wrapper.h"

namespace ovra {

class VencWrapperDev : public IVencWrapper {
 public:
  VencWrapperDev();
  ~VencWrapperDev() override;

  int32_t ko_mpi_venc_get_chn_param(int32_t chn, ko_venc_chn_param* chnParam) override;
  int32_t ko_mpi_venc_get_scene_mode(int32_t chn, ko_venc_scene_mode* sceneMode) override;
  int32_t ko_mpi_venc_set_roi_attr(int32_t chn, const ko_venc_roi_attr* roiAttr) override;
  int32_t ko_mpi_venc_get_roi_attr(int32_t chn, uint32_t index, ko_venc_roi_attr* roiAttr) override;
  int32_t ko_mpi_venc_set_ref_param(int32_t chn, const ko_venc_ref_param* refParam) override;
  int32_t ko_mpi_venc_get_ref_param(int32_t chn, ko_venc_ref_param* refParam) override;
  int32_t ko_mpi_venc_set_h264_vui(int32_t chn, const ko_venc_h264_vui* h264Vui) override;
  int32_t ko_mpi_venc_get_h264_vui(int32_t chn, ko_venc_h264_vui* h264Vui) override;
  int32_t ko_mpi_venc_set_h265_vui(int32_t chn, const ko_venc_h265_vui* h265Vui) override;
  int32_t ko_mpi_venc_get_h265_vui(int32_t chn, ko_venc_h265_vui* h265Vui) override;
  int32_t ko_mpi_venc_set_cu_pred(int32_t chn, const ko_venc_cu_prediction* cuPred) override;
  int32_t ko_mpi_venc_get_cu_pred(int32_t chn, ko_venc_cu_prediction* cuPred) override;
  int32_t ko_mpi_venc_set_intra_refresh(int32_t chn, const ko_venc_intra_refresh* intraRefresh) override;
  int32_t ko_mpi_venc_get_intra_refresh(int32_t chn, ko_venc_intra_refresh* intraRefresh) override;
  int32_t ko_mpi_venc_set_chn_attr(int32_t chn, const ko_venc_chn_attr* chnAttr) override;
  int32_t ko_mpi_venc_get_chn_attr(int32_t chn, ko_venc_chn_attr* chnAttr) override;
  int32_t VencWrapperGetPayloadType(int32_t chn) override;
  int32_t VencWrapperGetRcMode(int32_t chn) override;
  int32_t KO_MPI_VENC_CreateChn(int32_t chn, const koVENC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VENC_DestroyChn(int32_t chn) override;
  int32_t KO_MPI_VENC_StartRecvFrame(int32_t chn, const koVENC_RECV_PIC_PARAM_S* recvParam) override;
  int32_t KO_MPI_VENC_StopRecvFrame(int32_t chn) override;
  int32_t KO_MPI_VENC_QueryStatus(int32_t chn, koVENC_CHN_STATUS_S* status) override;
  int32_t KO_MPI_VENC_GetStream(int32_t chn, koVENC_STREAM_S* stream, int32_t milliSec) override;
  int32_t KO_MPI_VENC_ReleaseStream(int32_t chn, koVENC_STREAM_S* stream) override;
  int32_t KO_MPI_VENC_SendFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, int32_t milliSec) override;
  int32_t KO_MPI_VENC_SendJpegeFrame(int32_t chn, const koVIDEO_FRAME_INFO_S* frame, const koIMAGE_STREAM_S* stream,
                                     int32_t milliSec) override;
  int32_t KO_MPI_VENC_RequestIDR(int32_t chn, KO_BOOL instant) override;
  int32_t KO_MPI_VENC_SetModParam(const koVENC_MODPARAM_S* modParam) override;
  int32_t KO_MPI_VENC_GetModParam(koVENC_MODPARAM_S* modParam) override;
  int32_t KO_MPI_VENC_GetFd(int32_t chn) override;
  int32_t KO_MPI_VENC_CloseFd(int32_t chn) override;
  int32_t KO_MPI_VENC_SetChnParam(int32_t chn, const koVENC_CHN_PARAM_S* chnParam) override;
  int32_t KO_MPI_VENC_SetJpegParam(int32_t chn, const koVENC_JPEG_PARAM_S* jpegParam) override;
  int32_t KO_MPI_VENC_GetJpegParam(int32_t chn, koVENC_JPEG_PARAM_S* jpegParam) override;
  int32_t KO_MPI_VENC_SetJpegHuffmanParam(int32_t chn, const koVENC_JPEG_HUFFMAN_PARAM_S* param) override;
  int32_t KO_MPI_VENC_GetJpegHuffmanParam(int32_t chn, koVENC_JPEG_HUFFMAN_PARAM_S* param) override;
  int32_t KO_MPI_VENC_CompactJpegTables(int32_t chn, uint32_t tableType, KO_BOOL enable) override;
  int32_t KO_MPI_VENC_SetSceneMode(int32_t chn, koVENC_SCENE_MODE_E sceneMode) override;
  int32_t KO_MPI_VENC_SetRcParam(int32_t chn, const koVENC_RC_PARAM_S* rcParam) override;
  int32_t KO_MPI_VENC_GetRcParam(int32_t chn, koVENC_RC_PARAM_S* rcParam) override;

 private:
  using Row = adapter::Row<VencWrapperDev>;
  // The adapter functions in lookup order (venc_wrapper_dev.cpp).
  static const Row kRows[];
  static constexpr uint32_t kChannels = 256;

  // One channel's records: the payload type and rate-control mode, and the
  // lock that makes the adapter call of a create, destroy or attribute set
  // and the record write one step. The lock is held across that adapter
  // call (whose return ends the wait of the next step on the channel) and
  // is a leaf besides it.
  struct ChannelRecord {
    std::mutex step;
    std::atomic<uint32_t> payloadType;
    std::atomic<uint32_t> rcMode;
  };
  struct DeviceRecords {
    DeviceRecords();
    ChannelRecord channels[kChannels];
  };

  void LoadFunctions();
  // The records of a device; null while it has none or above 1123.
  DeviceRecords* RecordsOf(uint32_t devId) const;
  // The same, made when the device has none; null above 1123 or when they
  // cannot be allocated (logged; the next call tries again).
  DeviceRecords* UseRecordsOf(const log::CallSite& site, uint32_t devId);
  // The entry of (the calling thread's device, chn) that a query reads; null
  // for a free channel of a device without records, a channel outside 0 to
  // 255 or a device above 1123.
  const ChannelRecord* Queried(int32_t chn) const;
  // Runs `call(device)` (the forwarded adapter call) and, when it answers 0,
  // `record(entry)`, under the entry's lock, for the hook's device; lines at
  // `site`. Outside
  // the records (channel outside 0 to 255, device above 1123, records that
  // cannot be made) the call is forwarded without recording, unless
  // `refuseUnrecorded`: then no memory for the records answers 0xA008800C
  // without forwarding.
  template <typename Call, typename Record>
  int32_t RecordedStep(const log::CallSite& site, int32_t chn, bool refuseUnrecorded, Call&& call, Record&& record);

  int32_t (*vencCreateChnFunPtr_)(int32_t, const koVENC_CHN_ATTR_S*) = nullptr;
  int32_t (*vencDestroyChnFunPtr_)(int32_t) = nullptr;
  int32_t (*vencStartRecvFrameFunPtr_)(int32_t, const koVENC_RECV_PIC_PARAM_S*) = nullptr;
  int32_t (*vencStopRecvFrameFunPtr_)(int32_t) = nullptr;
  int32_t (*vencQueryStatusFunPtr_)(int32_t, koVENC_CHN_STATUS_S*) = nullptr;
  int32_t (*vencGetStreamFunPtr_)(int32_t, koVENC_STREAM_S*, int32_t) = nullptr;
  int32_t (*vencReleaseStreamFunPtr_)(int32_t, koVENC_STREAM_S*) = nullptr;
  int32_t (*vencSendFrameFunPtr_)(int32_t, const koVIDEO_FRAME_INFO_S*, int32_t) = nullptr;
  int32_t (*vencSendJpegeFrameV2FunPtr_)(int32_t, const koVIDEO_FRAME_INFO_S*, const koIMAGE_STREAM_S*,
                                         int32_t) = nullptr;
  int32_t (*vencRequestIDRFunPtr_)(int32_t, KO_BOOL) = nullptr;
  int32_t (*vencSetModParamFunPtr_)(const koVENC_MODPARAM_S*) = nullptr;
  int32_t (*vencGetModParamFunPtr_)(koVENC_MODPARAM_S*) = nullptr;
  int32_t (*vencGetFdFunPtr_)(int32_t) = nullptr;
  int32_t (*vencCloseFdFunPtr_)(int32_t) = nullptr;
  int32_t (*vencSetChnParamFunPtr_)(int32_t, const koVENC_CHN_PARAM_S*) = nullptr;
  int32_t (*vencSetJpegParamFunPtr_)(int32_t, const koVENC_JPEG_PARAM_S*) = nullptr;
  int32_t (*vencGetJpegParamFunPtr_)(int32_t, koVENC_JPEG_PARAM_S*) = nullptr;
  int32_t (*vencSetJpegHuffmanParam_)(int32_t, const koVENC_JPEG_HUFFMAN_PARAM_S*) = nullptr;
  int32_t (*vencGetJpegHuffmanParam_)(int32_t, koVENC_JPEG_HUFFMAN_PARAM_S*) = nullptr;
  int32_t (*vencCompactJpegTables_)(int32_t, uint32_t, KO_BOOL) = nullptr;
  int32_t (*vencSetSceneModeFunPtr_)(int32_t, koVENC_SCENE_MODE_E) = nullptr;
  int32_t (*vencSetRcParamFunPtr_)(int32_t, const koVENC_RC_PARAM_S*) = nullptr;
  int32_t (*vencGetRcParamFunPtr_)(int32_t, koVENC_RC_PARAM_S*) = nullptr;
  int32_t (*vencSetH264VuiFunPtr_)(int32_t, const ko_venc_h264_vui*) = nullptr;
  int32_t (*vencGetH264VuiFunPtr_)(int32_t, ko_venc_h264_vui*) = nullptr;
  int32_t (*vencSetH265VuiFunPtr_)(int32_t, const ko_venc_h265_vui*) = nullptr;
  int32_t (*vencGetH265VuiFunPtr_)(int32_t, ko_venc_h265_vui*) = nullptr;
  int32_t (*vencSetCuPredFunPtr_)(int32_t, const ko_venc_cu_prediction*) = nullptr;
  int32_t (*vencGetCuPredFunPtr_)(int32_t, ko_venc_cu_prediction*) = nullptr;
  int32_t (*vencSetRoiFunPtr_)(int32_t, const ko_venc_roi_attr*) = nullptr;
  int32_t (*vencGetRoiFunPtr_)(int32_t, uint32_t, ko_venc_roi_attr*) = nullptr;
  int32_t (*vencSetRefParamFunPtr_)(int32_t, const ko_venc_ref_param*) = nullptr;
  int32_t (*vencGetRefParamFunPtr_)(int32_t, ko_venc_ref_param*) = nullptr;
  int32_t (*vencGetSceneModeFunPtr_)(int32_t, ko_venc_scene_mode*) = nullptr;
  int32_t (*vencSetIntraRefreshFunPtr_)(int32_t, const ko_venc_intra_refresh*) = nullptr;
  int32_t (*vencGetIntraRefreshFunPtr_)(int32_t, ko_venc_intra_refresh*) = nullptr;
  int32_t (*vencSetChnAttrFunPtr_)(int32_t, const ko_venc_chn_attr*) = nullptr;
  int32_t (*vencGetChnAttrFunPtr_)(int32_t, ko_venc_chn_attr*) = nullptr;
  int32_t (*vencGetChnParamFunPtr_)(int32_t, ko_venc_chn_param*) = nullptr;
  // Per device, its records once made (published with release order);
  // devicesMutex_ serialises their making only, a leaf.
  std::unique_ptr<std::atomic<DeviceRecords*>[]> devices_;
  std::mutex devicesMutex_;
};

}  // namespace ovra
