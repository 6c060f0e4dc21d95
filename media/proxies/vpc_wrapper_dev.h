// VpcWrapperDev: the vision interface of chip types 2 and 4 on the device
// itself (run mode 0), over the on-device adapter library
// (adapter_wrapper_dev.h). Each operation it forwards goes, unchecked, to one
// adapter function: a missing function is a reported refusal ("The operation
// not supported. Reason: <reason>", one "EN0004" report on every call) that
// answers 0xA0078008, a failed device-id hook answers 0xA0078015 after "Ovra
// Set DeviceId fail". The pure new-style operations and
// KO_MPI_VPC_SetCmdBufReadOnly answer 0 without work, except
// ko_mpi_vpc_sys_create_stream_chn, which refuses (a stream channel reported
// created would not exist); every other slot keeps the interface default.
//
// Thread-safe: the function pointers are bound by the constructor and only
// read afterwards; no lock, no other state. The destructor releases nothing.
#pragma once

#include <cstdint>

#include "adapter_wrapper_dev.h"
#include "interfaces/ovra_vpc_wrapper.h"

namespace ovra {

// Implements the vision interface by a split between forwarding methods and fixed answers. A
// forwarding method has a pointer field below and a row in kRows; a fixed answer has neither. The
// override markers make the build fail if a signature drifts from the interface, but they do not
// compare it with the adapter library. The instance carries no channel or task records, so channel
// numbers and task ids are the caller's to keep.
class VpcWrapperDev : public IVpcWrapper {
 public:
  // Binds the adapter functions before the object can be used, so no separate initialisation call
  // is needed. It returns no status: an object with missing functions still exists and refuses the
  // affected calls one by one.
  VpcWrapperDev();
  // The pointers refer to code in the adapter library and are not owned. The library has to stay
  // loaded for as long as calls are made through this object, and channels still open are not
  // closed here.
  ~VpcWrapperDev() override = default;
  // Deleting the copy operations also leaves the class without moves, so an instance stays where
  // it was built and is shared by pointer or reference.
  VpcWrapperDev(const VpcWrapperDev&) = delete;
  VpcWrapperDev& operator=(const VpcWrapperDev&) = delete;

  // New-style operations.
  int32_t ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr) override;
  // The exception among the operations that do no work: it answers with an error, and rtStream is
  // not written.
  int32_t ko_mpi_vpc_sys_create_stream_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** rtStream) override;
  int32_t ko_mpi_vpc_destroy_chn(int32_t chn) override;
  // Does not wait for milliSec and does not look at taskId; use the legacy counterpart for tasks
  // started through the legacy calls.
  int32_t ko_mpi_vpc_get_process_result(int32_t chn, uint32_t taskId, int32_t milliSec) override;
  // A 0 from this and the other picture operations of the group is no sign of output: destPic and
  // *taskId stay as they were, so a caller should not read a task id it has not set itself.
  int32_t ko_mpi_vpc_resize(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, double fx,
                            double fy, uint32_t interpolation, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                       ko_vpc_crop_resize_paste_region* cropResizePasteInfo, uint32_t count,
                                       uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_convert_color(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                   uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_convert_color_to_yuv420(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                             uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_crop_region_info* cropInfo,
                          uint32_t count, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                 ko_vpc_crop_resize_region* cropResizeInfo, uint32_t count, uint32_t* taskId,
                                 int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                             ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo, uint32_t count,
                                             uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_copy_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                      ko_vpc_make_border_info border, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_equalize_hist(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                   const ko_vpc_lut_remap* lutRemap, uint32_t* taskId, int32_t milliSec) override;
  // From here to ko_mpi_vpc_lut_remap the new-style calls go to the adapter, so unlike their
  // neighbours above they can fail with the refusal or device-id codes.
  int32_t ko_mpi_vpc_get_lut_mem_size(uint32_t width, uint32_t height, uint32_t* lutSize) override;
  int32_t ko_mpi_vpc_get_affine_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                    ko_remap_lut* remapLut) override;
  int32_t ko_mpi_vpc_get_perspective_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                         ko_remap_lut* remapLut) override;
  // The channel must be one the adapter knows. Since ko_mpi_vpc_create_chn does no work in this
  // class, that means a channel made by a legacy create call.
  int32_t ko_mpi_vpc_lut_remap(int32_t chn, ko_warp_transform_param* transformParam, ko_remap_lut* remapLut,
                               uint32_t* taskId, int32_t milliSec) override;

  // Legacy operations.
  int32_t KO_MPI_VPC_CreateChn(int32_t chn, const koVPC_CHN_ATTR_S* attr) override;
  // Ends a channel through the adapter; the new-style destroy does not, so the two are not
  // interchangeable.
  int32_t KO_MPI_VPC_DestroyChn(int32_t chn) override;
  // chnl is an address, not a number as in the neighbouring calls. It is handed on as given,
  // without a null check in this class.
  int32_t KO_MPI_VPC_SysCreateChn(int32_t* chnl, const koVPC_CHN_ATTR_S* attr) override;
  // The one legacy operation here that is not forwarded: it has no pointer field, and its answer
  // does not depend on the library or the channel.
  int32_t KO_MPI_VPC_SetCmdBufReadOnly(int32_t chn) override;
  int32_t KO_MPI_VPC_Resize(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic, double fx, double fy,
                            uint32_t interpolation, uint32_t* taskId, int32_t milliSec) override;
  // count describes cropInfo and is passed on as it is, zero included; the same goes for the other
  // region-list calls below.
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
  int32_t KO_MPI_VPC_ConvertColorV2(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                    VPC_CSC_CONF* cscConf, uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_CropResizeResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                           const koVPC_CROP_RESIZE_RESIZE_PASTE_REGION* regions, uint32_t count,
                                           uint32_t* taskId, int32_t milliSec) override;
  // Passes the adapter's own code back to the caller, so a non-zero answer can come from the
  // library as well as from the refusal paths.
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
  // gaussianFilter decays to a pointer to rows of five, which is the type the matching field
  // declares. Changing the 5 in one place breaks the match with the other.
  int32_t KO_MPI_VPC_PyrDown(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_PIC_INFO* destPic,
                             uint32_t filterLevel, const int8_t gaussianFilter[][5], uint16_t divisor,
                             koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) override;
  // sourcePic and regionCount are arrays that decay to pointers. Their lengths are lost in the
  // call, so the caller must make them fit picCount.
  int32_t KO_MPI_VPC_BatchCropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
                                          const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo,
                                          const uint32_t regionCount[], uint32_t* taskId, int32_t milliSec) override;
  int32_t KO_MPI_VPC_BatchCropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
                                               const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                               const uint32_t regionCount[], uint32_t* taskId,
                                               int32_t milliSec) override;
  int32_t KO_MPI_VPC_EqualizeHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                  const VPC_LUT_REMAP* lutRemap, uint32_t* taskId, int32_t milliSec) override;
  // The setter takes a const block and the getter a writable one; both pass the address itself, so
  // the block must stay valid during the call.
  int32_t KO_MPI_VPC_Set_Roundview_Stitch_Param(int32_t chn, const KO_ROUNDVIEW_STITCH_PARA* param) override;
  int32_t KO_MPI_VPC_Get_Roundview_Stitch_Param(int32_t chn, KO_ROUNDVIEW_STITCH_PARA* param) override;
  int32_t KO_MPI_VPC_Roundview_Stitching(int32_t chn, KO_ROUNDVIEW_STITCH_PIC_PARA* picParam, uint32_t* taskId,
                                         int32_t milliSec) override;
  int32_t KO_MPI_VPC_Set_Chn_Workspace(int32_t chn, KO_VPC_WORKSPACE_PARAM* workspaceParam, uint32_t count) override;
  int32_t KO_MPI_VPC_Get_Remap_Lut(KO_MAP_PARAM* mapParam, KO_REMAP_LUT* remapLut) override;

 private:
  using Row = adapter::Row<VpcWrapperDev>;
  // The adapter functions in lookup order (vpc_wrapper_dev.cpp).
  static const Row kRows[];

  // Fills the pointer fields below from kRows. Private because it writes without a lock and is
  // meant for the constructor, before another thread can see the object.
  void LoadFunctions();

  // These types are a contract with the adapter library. Functions are looked up by name, so the
  // compiler cannot check the parameter lists against the library: a wrong type here can build and
  // then pass damaged arguments. Change a field together with the library function and the method
  // that uses it. The null default marks a function that was not bound.
  int32_t (*vpcCreateChnFunPtr_)(int32_t, const koVPC_CHN_ATTR_S*) = nullptr;
  int32_t (*vpcDestroyChnFunPtr_)(int32_t) = nullptr;
  int32_t (*vpcSysCreateChnFunPtr_)(int32_t*, const koVPC_CHN_ATTR_S*) = nullptr;
  int32_t (*vpcResizeFunPtr_)(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, double, double, uint32_t, uint32_t*,
                              int32_t) = nullptr;
  int32_t (*vpcCropFunPtr_)(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_INFO*, uint32_t, uint32_t*,
                            int32_t) = nullptr;
  int32_t (*vpcCropResizeFunPtr_)(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_RESIZE_REGION*, uint32_t, uint32_t*,
                                  int32_t) = nullptr;
  int32_t (*vpcCropResizePasteFunPtr_)(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_RESIZE_PASTE_REGION*, uint32_t,
                                       uint32_t*, int32_t) = nullptr;
  int32_t (*vpcCropResizeResizePasteFunPtr_)(int32_t, const koVPC_PIC_INFO*,
                                             const koVPC_CROP_RESIZE_RESIZE_PASTE_REGION*, uint32_t, uint32_t*,
                                             int32_t) = nullptr;
  int32_t (*vpcConvertColorFunPtr_)(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, uint32_t*, int32_t) = nullptr;
  // Separate from the field above it because the extra settings pointer changes the signature; one
  // field could not hold both functions.
  int32_t (*vpcConvertColorV2FunPtr_)(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, VPC_CSC_CONF*, uint32_t*,
                                      int32_t) = nullptr;
  int32_t (*vpcGetProcessResultFunPtr_)(int32_t, uint32_t, int32_t) = nullptr;
  int32_t (*vpcCropResizeMakeBorderFunPtr_)(int32_t, const koVPC_PIC_INFO*, const koVPC_CROP_RESIZE_BORDER_REGION*,
                                            uint32_t, uint32_t*, int32_t) = nullptr;
  int32_t (*vpcConvertColor2Yuv420FunPtr_)(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, uint32_t*,
                                           int32_t) = nullptr;
  int32_t (*vpcCopyMakeBorderFunPtr_)(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, koVPC_MAKE_BORD_INFO, uint32_t*,
                                      int32_t) = nullptr;
  int32_t (*vpcCalcHistFunPtr_)(int32_t, const koVPC_PIC_INFO*, VPC_HISTOGRAM_CONFIG_S*, uint32_t*, int32_t) = nullptr;
  // The array parameter of KO_MPI_VPC_PyrDown has to be written as a pointer to const int8_t[5]
  // here. A plain const int8_t* would not accept it.
  int32_t (*vpcPyrDownFunPtr_)(int32_t, const koVPC_PIC_INFO*, const koVPC_PIC_INFO*, uint32_t, const int8_t (*)[5],
                               uint16_t, koVPC_MAKE_BORD_INFO, uint32_t*, int32_t) = nullptr;
  // The outer pointer is not const, matching what the array parameter of the method decays to. The
  // number of pictures follows it, then the regions and their counts.
  int32_t (*vpcBatchCropResizePasteFunPtr_)(int32_t, const koVPC_PIC_INFO**, uint32_t,
                                            const koVPC_CROP_RESIZE_PASTE_REGION*, const uint32_t*, uint32_t*,
                                            int32_t) = nullptr;
  int32_t (*vpcBatchCropResizeMakeBorderFunPtr_)(int32_t, const koVPC_PIC_INFO**, uint32_t,
                                                 const koVPC_CROP_RESIZE_BORDER_REGION*, const uint32_t*, uint32_t*,
                                                 int32_t) = nullptr;
  int32_t (*vpcEqualizeHistFunPtr_)(int32_t, const koVPC_PIC_INFO*, koVPC_PIC_INFO*, const VPC_LUT_REMAP*, uint32_t*,
                                    int32_t) = nullptr;
  int32_t (*vpcSetRoundviewStitchParamFunPtr_)(int32_t, const KO_ROUNDVIEW_STITCH_PARA*) = nullptr;
  int32_t (*vpcGetRoundviewStitchParamFunPtr_)(int32_t, KO_ROUNDVIEW_STITCH_PARA*) = nullptr;
  int32_t (*vpcRoundviewStitchingFunPtr_)(int32_t, KO_ROUNDVIEW_STITCH_PIC_PARA*, uint32_t*, int32_t) = nullptr;
  // The fields need not follow the row order: this one stands before the lookup-table fields,
  // while its row is last, at index 27. Each row names its field directly, so moving a declaration
  // does not disturb the binding.
  int32_t (*vpcSetChnWorkspaceFunPtr_)(int32_t, KO_VPC_WORKSPACE_PARAM*, uint32_t) = nullptr;
  // This and the next three fields have no channel parameter, so their functions are called
  // without any link to a created channel.
  int32_t (*vpcGetLutMemSizeFunPtr_)(uint32_t, uint32_t, uint32_t*) = nullptr;
  int32_t (*vpcGetAffineLutFunPtr_)(ko_point_pair_info*, uint32_t, ko_remap_lut*) = nullptr;
  int32_t (*vpcGetPerspectiveLutFunPtr_)(ko_point_pair_info*, uint32_t, ko_remap_lut*) = nullptr;
  int32_t (*vpcGetRemapLutFunPtr_)(KO_MAP_PARAM*, KO_REMAP_LUT*) = nullptr;
  // Takes the channel first, unlike the lookup-table fields above it, and ends with the task id
  // and the timeout as the legacy picture operations do.
  int32_t (*vpcLutRemapFunPtr_)(int32_t, ko_warp_transform_param*, ko_remap_lut*, uint32_t*, int32_t) = nullptr;
};

}  // namespace ovra
