// Stand-in answers for the required operations of the five module
// interfaces. A family class that is not built yet derives from the pending
// class of its module: it then overrides nothing that has an interface
// default, and each required operation answers with the line
// "the interface <name> is not supported" and the module's not-supported
// code, without reading its arguments. Tests derive their recording fakes
// from these classes to override only what they need.
//
// Thread-safe; no state.
#pragma once

#include "ovra_pngd_wrapper.h"
#include "ovra_sys_wrapper.h"
#include "ovra_vdec_wrapper.h"
#include "ovra_venc_wrapper.h"
#include "ovra_vpc_wrapper.h"

namespace ovra {

// Overrides the required system operations with the refusal. A derived class replaces them one at
// a time, and those it leaves keep refusing: a fake that overrides KO_MPI_SYS_Init alone still
// gets the not-supported code, and a log line, from KO_MPI_SYS_Exit.
class PendingSysWrapper : public ISysWrapper {
 public:
  // A virtual of its own, apart from KO_MPI_OvraMalloc below: overriding one does not change the
  // other, so a fake that serves callers of both spellings needs both. devPtr is left as it was,
  // so its content means nothing after the refusal.
  int32_t ko_mpi_ovra_malloc(uint32_t devId, void** devPtr, uint64_t size) override;
  int32_t ko_mpi_ovra_free(void* devPtr) override;
  // Init and Exit record nothing, so no other method here behaves differently before, between or
  // after them.
  int32_t KO_MPI_SYS_Init() override;
  int32_t KO_MPI_SYS_Exit() override;
  int32_t KO_MPI_OvraMalloc(uint32_t devId, void** devPtr, uint64_t size) override;
  // Does not fall back to KO_MPI_OvraMalloc, even when flag is 0; a class that implements only the
  // plain form still refuses this one.
  int32_t KO_MPI_OvraMalloc_With_Flag(uint32_t devId, void** devPtr, uint64_t size, uint64_t flag) override;
  int32_t KO_MPI_OvraFree(void* devPtr) override;
  // Hands out no descriptor: epollFd keeps its old value, and there is nothing to close
  // afterwards.
  int32_t KO_MPI_SYS_CreateEpoll(int32_t size, int32_t* epollFd) override;
  int32_t KO_MPI_SYS_CtlEpoll(int32_t epollFd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* event) override;
  // eventCount is not set to 0 on the refusal, so a caller must check the result before it reads
  // the count.
  int32_t KO_MPI_SYS_WaitEpoll(int32_t epollFd, koOVRA_EPOLL_EVENT_S* events, int32_t maxEvents, int32_t timeoutMs,
                               int32_t* eventCount) override;
  int32_t KO_MPI_SYS_CloseEpoll(int32_t epollFd) override;
};

// The vision operations come in two spellings with separate parameter types: ko_mpi_vpc_* takes
// ko_vpc_* structures, and KO_MPI_VPC_* takes koVPC_* and VPC_* ones. Neither group forwards to
// the other, so a derived class that implements one leaves the other refusing. They share one
// not-supported code, so the result does not tell which operation refused; the log line does.
class PendingVpcWrapper : public IVpcWrapper {
 public:
  int32_t ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr) override;
  int32_t ko_mpi_vpc_sys_create_stream_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** rtStream) override;
  int32_t ko_mpi_vpc_destroy_chn(int32_t chn) override;
  int32_t ko_mpi_vpc_get_process_result(int32_t chn, uint32_t taskId, int32_t milliSec) override;
  // In the operations that take taskId, here and below, the refusal stores no id. A caller has to
  // check the result before it passes the id to ko_mpi_vpc_get_process_result, or it hands over a
  // stale or uninitialised value.
  int32_t ko_mpi_vpc_resize(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, double fx,
                            double fy, uint32_t interpolation, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                       ko_vpc_crop_resize_paste_region* cropResizePasteInfo, uint32_t count,
                                       uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_convert_color(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                   uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_convert_color_to_yuv420(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                             uint32_t* taskId, int32_t milliSec) override;
  // cropInfo points to non-const here but to const in KO_MPI_VPC_Crop. A derived class must repeat
  // the constness of the spelling it overrides; with the override keyword a mismatch is a compile
  // error.
  int32_t ko_mpi_vpc_crop(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_crop_region_info* cropInfo,
                          uint32_t count, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                 ko_vpc_crop_resize_region* cropResizeInfo, uint32_t count, uint32_t* taskId,
                                 int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                             ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo, uint32_t count,
                                             uint32_t* taskId, int32_t milliSec) override;
  // border is passed by value, unlike the picture arguments, so it cannot be null.
  int32_t ko_mpi_vpc_copy_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                      ko_vpc_make_border_info border, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_equalize_hist(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                   const ko_vpc_lut_remap* lutRemap, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CreateChn(int32_t chn, const koVPC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VPC_DestroyChn(int32_t chn) override;
  // Takes a pointer where KO_MPI_VPC_CreateChn takes the number itself; after the refusal *chnl is
  // unchanged and names no channel made by this call.
  int32_t KO_MPI_VPC_SysCreateChn(int32_t* chnl, const koVPC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VPC_SetCmdBufReadOnly(int32_t chn) override;
  int32_t KO_MPI_VPC_Resize(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic, double fx, double fy,
                            uint32_t interpolation, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_Crop(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_CROP_INFO* cropInfo, uint32_t count,
                          uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CropResize(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                const koVPC_CROP_RESIZE_REGION* cropResizeInfo, uint32_t count, uint32_t* taskId,
                                int32_t milliSec) override;
  int32_t KO_MPI_VPC_CropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                     const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo, uint32_t count,
                                     uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_ConvertColor(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                  uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_GetProcessResult(int32_t chn, uint32_t taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                          const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                          uint32_t count, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_ConvertColor2Yuv420(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                         uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CopyMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                    koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CalcHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, VPC_HISTOGRAM_CONFIG_S* histConfig,
                              uint32_t* taskId, int32_t milliSec) override;
  // As a parameter, gaussianFilter is a pointer to rows of 5 int8_t, so the type does not tell how
  // many rows there are. destPic points to const here, unlike in KO_MPI_VPC_Resize, and an
  // override has to repeat that.
  int32_t KO_MPI_VPC_PyrDown(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_PIC_INFO* destPic,
                             uint32_t filterLevel, const int8_t gaussianFilter[][5], uint16_t divisor,
                             koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_BatchCropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
                                          const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo,
                                          const uint32_t regionCount[], uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_BatchCropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
                                               const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                               const uint32_t regionCount[], uint32_t* taskId,
                                               int32_t milliSec) override;
  int32_t KO_MPI_VPC_EqualizeHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                  const VPC_LUT_REMAP* lutRemap, uint32_t* taskId, int32_t milliSec) override;
};

// Unlike the system and vision classes, this one returns uint32_t. A test for a negative result is
// therefore never true here; a caller recognises the refusal by comparing with the PNG module's
// not-supported code.
class PendingPngdWrapper : public IPngdWrapper {
 public:
  uint32_t KO_MPI_PNGD_CreateChn(int32_t chn, const koPNGD_CHN_ATTR_S* attr) override;
  uint32_t KO_MPI_PNGD_DestroyChn(int32_t chn) override;
  uint32_t KO_MPI_PNGD_SendStream(int32_t chn, const koIMAGE_STREAM_S* stream, koPIC_INFO_S* picInfo,
                                  int32_t milliSec) override;
  // picInfo comes before stream here, the reverse of KO_MPI_PNGD_SendStream; the refusal fills in
  // neither.
  uint32_t KO_MPI_PNGD_GetImageData(int32_t chn, koPIC_INFO_S* picInfo, koIMAGE_STREAM_S* stream,
                                    int32_t milliSec) override;
  uint32_t KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S* stream, koIMG_INFO_S* imgInfo) override;
};

}  // namespace ovra
