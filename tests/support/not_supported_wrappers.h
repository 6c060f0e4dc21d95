// Stand-ins for the required operations of three module interfaces, for
// tests and benchmarks that need a whole family but only a few operations:
// each stand-in overrides nothing that has an interface default, and each
// required operation answers with the line "the interface <name> is not
// supported" and the module's not-supported code, without reading its
// arguments. Recording fakes derive from them and override what they need.
//
// Header only: the users link the media library's objects, which log the
// refusal. Thread-safe; no state.
#pragma once

#include <cstdint>

#include "base/ovra_err_code.h"
#include "interfaces/ovra_not_supported.h"
#include "interfaces/ovra_pngd_wrapper.h"
#include "interfaces/ovra_sys_wrapper.h"
#include "interfaces/ovra_vpc_wrapper.h"

namespace ovra_test {

class NotSupportedSysWrapper : public ovra::ISysWrapper {
 public:
  static constexpr uint32_t kCode = ovra::ERR_SYS_NOT_SUPPORT;

  int32_t ko_mpi_ovra_malloc(uint32_t, void**, uint64_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_ovra_free(void*) override { return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode); }
  int32_t KO_MPI_SYS_Init() override { return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode); }
  int32_t KO_MPI_SYS_Exit() override { return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode); }
  int32_t KO_MPI_OvraMalloc(uint32_t, void**, uint64_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_OvraMalloc_With_Flag(uint32_t, void**, uint64_t, uint64_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_OvraFree(void*) override { return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode); }
  int32_t KO_MPI_SYS_CreateEpoll(int32_t, int32_t*) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_SYS_CtlEpoll(int32_t, int32_t, int32_t, ovra::koOVRA_EPOLL_EVENT_S*) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_SYS_WaitEpoll(int32_t, ovra::koOVRA_EPOLL_EVENT_S*, int32_t, int32_t, int32_t*) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_SYS_CloseEpoll(int32_t) override { return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode); }
};

class NotSupportedVpcWrapper : public ovra::IVpcWrapper {
 public:
  static constexpr uint32_t kCode = ovra::ERR_VPC_NOT_SUPPORT;

  int32_t ko_mpi_vpc_create_chn(int32_t, const ko_vpc_chn_attr*) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_sys_create_stream_chn(int32_t, const ko_vpc_chn_attr*, void**) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_destroy_chn(int32_t) override { return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode); }
  int32_t ko_mpi_vpc_get_process_result(int32_t, uint32_t, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_resize(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, double, double, uint32_t, uint32_t*,
                            int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_crop_resize_paste(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_resize_paste_region*, uint32_t,
                                       uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_convert_color(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_convert_color_to_yuv420(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, uint32_t*,
                                             int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_crop(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_region_info*, uint32_t, uint32_t*,
                          int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_crop_resize(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_resize_region*, uint32_t, uint32_t*,
                                 int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_crop_resize_make_border(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_resize_border_region*,
                                             uint32_t, uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_copy_make_border(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, ko_vpc_make_border_info,
                                      uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t ko_mpi_vpc_equalize_hist(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, const ko_vpc_lut_remap*,
                                   uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_CreateChn(int32_t, const ovra::koVPC_CHN_ATTR_S*) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_DestroyChn(int32_t) override { return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode); }
  int32_t KO_MPI_VPC_SysCreateChn(int32_t*, const ovra::koVPC_CHN_ATTR_S*) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_SetCmdBufReadOnly(int32_t) override { return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode); }
  int32_t KO_MPI_VPC_Resize(int32_t, const ovra::koVPC_PIC_INFO*, ovra::koVPC_PIC_INFO*, double, double, uint32_t,
                            uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_Crop(int32_t, const ovra::koVPC_PIC_INFO*, const ovra::koVPC_CROP_INFO*, uint32_t, uint32_t*,
                          int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_CropResize(int32_t, const ovra::koVPC_PIC_INFO*, const ovra::koVPC_CROP_RESIZE_REGION*, uint32_t,
                                uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_CropResizePaste(int32_t, const ovra::koVPC_PIC_INFO*, const ovra::koVPC_CROP_RESIZE_PASTE_REGION*,
                                     uint32_t, uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_ConvertColor(int32_t, const ovra::koVPC_PIC_INFO*, ovra::koVPC_PIC_INFO*, uint32_t*,
                                  int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_GetProcessResult(int32_t, uint32_t, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_CropResizeMakeBorder(int32_t, const ovra::koVPC_PIC_INFO*,
                                          const ovra::koVPC_CROP_RESIZE_BORDER_REGION*, uint32_t, uint32_t*,
                                          int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_ConvertColor2Yuv420(int32_t, const ovra::koVPC_PIC_INFO*, ovra::koVPC_PIC_INFO*, uint32_t*,
                                         int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_CopyMakeBorder(int32_t, const ovra::koVPC_PIC_INFO*, ovra::koVPC_PIC_INFO*,
                                    ovra::koVPC_MAKE_BORD_INFO, uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_CalcHist(int32_t, const ovra::koVPC_PIC_INFO*, ovra::VPC_HISTOGRAM_CONFIG_S*, uint32_t*,
                              int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_PyrDown(int32_t, const ovra::koVPC_PIC_INFO*, const ovra::koVPC_PIC_INFO*, uint32_t,
                             const int8_t (*)[5], uint16_t, ovra::koVPC_MAKE_BORD_INFO, uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_BatchCropResizePaste(int32_t, const ovra::koVPC_PIC_INFO**, uint32_t,
                                          const ovra::koVPC_CROP_RESIZE_PASTE_REGION*, const uint32_t*, uint32_t*,
                                          int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_BatchCropResizeMakeBorder(int32_t, const ovra::koVPC_PIC_INFO**, uint32_t,
                                               const ovra::koVPC_CROP_RESIZE_BORDER_REGION*, const uint32_t*, uint32_t*,
                                               int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
  int32_t KO_MPI_VPC_EqualizeHist(int32_t, const ovra::koVPC_PIC_INFO*, ovra::koVPC_PIC_INFO*,
                                  const ovra::VPC_LUT_REMAP*, uint32_t*, int32_t) override {
    return ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode);
  }
};

class NotSupportedPngdWrapper : public ovra::IPngdWrapper {
 public:
  static constexpr uint32_t kCode = ovra::ERR_PNGD_NOT_SUPPORT;

  uint32_t KO_MPI_PNGD_CreateChn(int32_t, const ovra::koPNGD_CHN_ATTR_S*) override {
    return static_cast<uint32_t>(ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode));
  }
  uint32_t KO_MPI_PNGD_DestroyChn(int32_t) override {
    return static_cast<uint32_t>(ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode));
  }
  uint32_t KO_MPI_PNGD_SendStream(int32_t, const ovra::koIMAGE_STREAM_S*, ovra::koPIC_INFO_S*, int32_t) override {
    return static_cast<uint32_t>(ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode));
  }
  uint32_t KO_MPI_PNGD_GetImageData(int32_t, ovra::koPIC_INFO_S*, ovra::koIMAGE_STREAM_S*, int32_t) override {
    return static_cast<uint32_t>(ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode));
  }
  uint32_t KO_MPI_PNG_GetImageInfo(const ovra::koIMAGE_STREAM_S*, ovra::koIMG_INFO_S*) override {
    return static_cast<uint32_t>(ovra::InterfaceNotSupported(OVRA_CALL_SITE, kCode));
  }
};

}  // namespace ovra_test
