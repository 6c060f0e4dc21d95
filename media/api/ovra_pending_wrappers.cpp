/*
 * Gives the operations of the pending system, vision and PNG classes bodies that log the
 * operation's own name and return their module's not-supported code. Control goes from the virtual
 * call through the OVRA_PENDING macro, or a direct call in the PNG methods, to
 * InterfaceNotSupported and back. No body reads an argument, writes an output or keeps state, so
 * calls may come in any order, and a null pointer or bad channel number gets the same answer as a
 * good one.
 */
#include "ovra_pending_wrappers.h"

#include "ovra_err_code.h"
#include "ovra_not_supported.h"

namespace ovra {

// A macro rather than a helper function, because OVRA_CALL_SITE has to expand inside each method:
// the log line takes the operation's name from site.func, and a shared helper would put its own
// name there. The return is part of the macro, so a statement placed after it in a body would not
// run. This definition answers with the system module's code.
#define OVRA_PENDING() return InterfaceNotSupported(OVRA_CALL_SITE, ERR_SYS_NOT_SUPPORT)

// The parameters stay unnamed because none is used. Nothing is stored through the void**, so a
// caller that ignores the result goes on with whatever its pointer held before.
int32_t PendingSysWrapper::ko_mpi_ovra_malloc(uint32_t, void**, uint64_t) { OVRA_PENDING(); }

// Releases nothing: the memory, if there is any, still belongs to the caller after the call.
int32_t PendingSysWrapper::ko_mpi_ovra_free(void*) { OVRA_PENDING(); }

int32_t PendingSysWrapper::KO_MPI_SYS_Init() { OVRA_PENDING(); }

int32_t PendingSysWrapper::KO_MPI_SYS_Exit() { OVRA_PENDING(); }

int32_t PendingSysWrapper::KO_MPI_OvraMalloc(uint32_t, void**, uint64_t) { OVRA_PENDING(); }

// Answers by itself and does not pass on to KO_MPI_OvraMalloc, so the log names the flagged
// variant that was called.
int32_t PendingSysWrapper::KO_MPI_OvraMalloc_With_Flag(uint32_t, void**, uint64_t, uint64_t) { OVRA_PENDING(); }

int32_t PendingSysWrapper::KO_MPI_OvraFree(void*) { OVRA_PENDING(); }

int32_t PendingSysWrapper::KO_MPI_SYS_CreateEpoll(int32_t, int32_t*) { OVRA_PENDING(); }

int32_t PendingSysWrapper::KO_MPI_SYS_CtlEpoll(int32_t, int32_t, int32_t, koOVRA_EPOLL_EVENT_S*) { OVRA_PENDING(); }

// Returns at once whatever the timeout, and leaves the event array and the event count as they
// were; a polling loop that ignores the result would spin and log on each pass.
int32_t PendingSysWrapper::KO_MPI_SYS_WaitEpoll(int32_t, koOVRA_EPOLL_EVENT_S*, int32_t, int32_t, int32_t*) {
  OVRA_PENDING();
}

int32_t PendingSysWrapper::KO_MPI_SYS_CloseEpoll(int32_t) { OVRA_PENDING(); }

#undef OVRA_PENDING

// The same macro with the vision module's code. The #undef above is needed, since a second
// definition with a different body is not allowed while the first stands. The code follows from
// where a method stands in the file: a vision method moved above this line would answer with the
// system code.
#define OVRA_PENDING() return InterfaceNotSupported(OVRA_CALL_SITE, ERR_VPC_NOT_SUPPORT)

int32_t PendingVpcWrapper::ko_mpi_vpc_create_chn(int32_t, const ko_vpc_chn_attr*) { OVRA_PENDING(); }

int32_t PendingVpcWrapper::ko_mpi_vpc_sys_create_stream_chn(int32_t, const ko_vpc_chn_attr*, void**) { OVRA_PENDING(); }

int32_t PendingVpcWrapper::ko_mpi_vpc_destroy_chn(int32_t) { OVRA_PENDING(); }

int32_t PendingVpcWrapper::ko_mpi_vpc_get_process_result(int32_t, uint32_t, int32_t) { OVRA_PENDING(); }

// Neither the task id nor the destination picture is written, so the caller has no task to wait
// for.
int32_t PendingVpcWrapper::ko_mpi_vpc_resize(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, double, double,
                                             uint32_t, uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::ko_mpi_vpc_crop_resize_paste(int32_t, const ko_vpc_pic_info*,
                                                        ko_vpc_crop_resize_paste_region*, uint32_t, uint32_t*,
                                                        int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::ko_mpi_vpc_convert_color(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, uint32_t*,
                                                    int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::ko_mpi_vpc_convert_color_to_yuv420(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                              uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::ko_mpi_vpc_crop(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_region_info*, uint32_t,
                                           uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::ko_mpi_vpc_crop_resize(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_resize_region*, uint32_t,
                                                  uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::ko_mpi_vpc_crop_resize_make_border(int32_t, const ko_vpc_pic_info*,
                                                              ko_vpc_crop_resize_border_region*, uint32_t, uint32_t*,
                                                              int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::ko_mpi_vpc_copy_make_border(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                       ko_vpc_make_border_info, uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::ko_mpi_vpc_equalize_hist(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                    const ko_vpc_lut_remap*, uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_CreateChn(int32_t, const koVPC_CHN_ATTR_S*) { OVRA_PENDING(); }

int32_t PendingVpcWrapper::KO_MPI_VPC_DestroyChn(int32_t) { OVRA_PENDING(); }

// Stores no channel number through its first argument, so the caller must not use that variable as
// a channel after this answer.
int32_t PendingVpcWrapper::KO_MPI_VPC_SysCreateChn(int32_t*, const koVPC_CHN_ATTR_S*) { OVRA_PENDING(); }

int32_t PendingVpcWrapper::KO_MPI_VPC_SetCmdBufReadOnly(int32_t) { OVRA_PENDING(); }

int32_t PendingVpcWrapper::KO_MPI_VPC_Resize(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, double, double, uint32_t,
                                             uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_Crop(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_INFO*, uint32_t, uint32_t*,
                                           int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_CropResize(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_RESIZE_REGION*,
                                                 uint32_t, uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_CropResizePaste(int32_t, const koVPC_PIC_INFO*,
                                                      const koVPC_CROP_RESIZE_PASTE_REGION*, uint32_t, uint32_t*,
                                                      int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_ConvertColor(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, uint32_t*,
                                                   int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_GetProcessResult(int32_t, uint32_t, int32_t) { OVRA_PENDING(); }

int32_t PendingVpcWrapper::KO_MPI_VPC_CropResizeMakeBorder(int32_t, const koVPC_PIC_INFO*,
                                                           const koVPC_CROP_RESIZE_BORDER_REGION*, uint32_t, uint32_t*,
                                                           int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_ConvertColor2Yuv420(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, uint32_t*,
                                                          int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_CopyMakeBorder(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*,
                                                     koVPC_MAKE_BORD_INFO, uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_CalcHist(int32_t, const koVPC_PIC_INFO*, VPC_HISTOGRAM_CONFIG_S*, uint32_t*,
                                               int32_t) {
  OVRA_PENDING();
}

// const int8_t (*)[5] is what the header's gaussianFilter[][5] becomes as a parameter, a pointer
// to rows of 5, so both spell the same signature.
int32_t PendingVpcWrapper::KO_MPI_VPC_PyrDown(int32_t, const koVPC_PIC_INFO*, const koVPC_PIC_INFO*, uint32_t,
                                              const int8_t (*)[5], uint16_t, koVPC_MAKE_BORD_INFO, uint32_t*, int32_t) {
  OVRA_PENDING();
}

// Neither the picture list nor the region counts are walked, so a count that does not match its
// array has no effect here.
int32_t PendingVpcWrapper::KO_MPI_VPC_BatchCropResizePaste(int32_t, const koVPC_PIC_INFO**, uint32_t,
                                                           const koVPC_CROP_RESIZE_PASTE_REGION*, const uint32_t*,
                                                           uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_BatchCropResizeMakeBorder(int32_t, const koVPC_PIC_INFO**, uint32_t,
                                                                const koVPC_CROP_RESIZE_BORDER_REGION*, const uint32_t*,
                                                                uint32_t*, int32_t) {
  OVRA_PENDING();
}

int32_t PendingVpcWrapper::KO_MPI_VPC_EqualizeHist(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*,
                                                   const VPC_LUT_REMAP*, uint32_t*, int32_t) {
  OVRA_PENDING();
}

#undef OVRA_PENDING

#define OVRA_PENDING() return InterfaceNotSupported(OVRA_CALL_SITE, ERR_PNGD_NOT_SUPPORT)

// The PNG methods return uint32_t while InterfaceNotSupported returns int32_t, hence the explicit
// cast. The bits survive the round trip: a code of 0x80000001 would become -2147483647 as int32_t
// and 0x80000001 again here.
uint32_t PendingPngdWrapper::KO_MPI_PNGD_CreateChn(int32_t, const koPNGD_CHN_ATTR_S*) {
  return static_cast<uint32_t>(InterfaceNotSupported(OVRA_CALL_SITE, ERR_PNGD_NOT_SUPPORT));
}

uint32_t PendingPngdWrapper::KO_MPI_PNGD_DestroyChn(int32_t) {
  return static_cast<uint32_t>(InterfaceNotSupported(OVRA_CALL_SITE, ERR_PNGD_NOT_SUPPORT));
}

uint32_t PendingPngdWrapper::KO_MPI_PNGD_SendStream(int32_t, const koIMAGE_STREAM_S*, koPIC_INFO_S*, int32_t) {
  return static_cast<uint32_t>(InterfaceNotSupported(OVRA_CALL_SITE, ERR_PNGD_NOT_SUPPORT));
}

uint32_t PendingPngdWrapper::KO_MPI_PNGD_GetImageData(int32_t, koPIC_INFO_S*, koIMAGE_STREAM_S*, int32_t) {
  return static_cast<uint32_t>(InterfaceNotSupported(OVRA_CALL_SITE, ERR_PNGD_NOT_SUPPORT));
}

uint32_t PendingPngdWrapper::KO_MPI_PNG_GetImageInfo(const koIMAGE_STREAM_S*, koIMG_INFO_S*) {
  return static_cast<uint32_t>(InterfaceNotSupported(OVRA_CALL_SITE, ERR_PNGD_NOT_SUPPORT));
}

#undef OVRA_PENDING

}  // namespace ovra
