/*
 * Binds the vision functions of an on-device adapter library by name and passes legacy calls, plus
 * four new-style lookup-table calls, straight through to them. An enum value, a table row and a
 * pointer field belong to each library function. The constructor fills the fields from the table,
 * and a forwarding method hands its row, its field and the shared error codes to adapter::Forward
 * with its own arguments. The remaining methods do not touch the table: they answer 0 or, for the
 * stream channel, a refusal. The only order needed here is that binding comes before forwarding,
 * which construction ensures.
 */
#include "vpc_wrapper_dev.h"

#include "base/ovra_err_code.h"
#include "interfaces/ovra_not_supported.h"

namespace ovra {
namespace {

using adapter::Store;

// Rows of VpcWrapperDev::kRows, in lookup order.
enum VpcRow : size_t {
  // Position 0, the first row of the table below. The values are plain array indexes, so a new
  // function needs its enumerator and its row at the same position. An enumerator inserted here
  // with its row appended at the end would shift the pairs between them, and a refusal would then
  // quote another function's reason.
  kCreateChn,
  kDestroyChn,
  kSysCreateChn,
  kResize,
  kCrop,
  kCropResize,
  kCropResizePaste,
  kCropResizeResizePaste,
  kConvertColor,
  kConvertColorV2,
  // kGetProcessResult is 10, and kRows[10] is the KoMpiVpcGetProcessResult row. Counting out one
  // pair like this is a quick check after editing either list, because the two orders are kept
  // equal by hand.
  kGetProcessResult,
  kCropResizeMakeBorder,
  kConvertColor2Yuv420,
  kCopyMakeBorder,
  kCalcHist,
  kPyrDown,
  kBatchCropResizePaste,
  kBatchCropResizeMakeBorder,
  kEqualizeHist,
  kSetRoundviewStitchParam,
  kGetRoundviewStitchParam,
  kRoundviewStitching,
  // Rows 22 to 25, from here to kGetPerspectiveLut, serve methods spelled ko_mpi_vpc_; the rows
  // before and after them serve the KO_MPI_VPC_ methods.
  kLutRemap,
  kGetLutMemSize,
  kGetAffineLut,
  kGetPerspectiveLut,
  kGetRemapLut,
  kSetChnWorkspace,
  // The count, not a row: with kCreateChn at 0 and kSetChnWorkspace at 27 it is 28. It must stay
  // last, since LoadFunctions compares it with the table's length.
  kVpcRows
};

// A missing function is a reported refusal with the row's reason.
constexpr adapter::Answers kAnswers = {ERR_VPC_NOT_SUPPORT, ERR_VPC_SYS_ERROR, true};

}  // namespace

// A static member, so that the initialisers may name the private pointer fields inside Store; a
// table at namespace scope would not have that access. A row ties the library's function name to
// the field that receives it and to the reason a refusal quotes. The reasons use the ko_mpi_
// spelling even for rows behind KO_MPI_ methods, so search the log for the text given here, not
// for the C++ method name. The rows must follow the order of VpcRow.
const VpcWrapperDev::Row VpcWrapperDev::kRows[] = {
    {"KoMpiVpcCreateChn", &Store<&VpcWrapperDev::vpcCreateChnFunPtr_>, "ko_mpi_vpc_create_chn is not supported", true},
    {"KoMpiVpcDestroyChn", &Store<&VpcWrapperDev::vpcDestroyChnFunPtr_>, "ko_mpi_vpc_desstroy_chn is not supported",
     true},
    {"KoMpiVpcSysCreateChn", &Store<&VpcWrapperDev::vpcSysCreateChnFunPtr_>,
     "ko_mpi_vpc_sys_create_chn is not supported", true},
    {"KoMpiVpcResize", &Store<&VpcWrapperDev::vpcResizeFunPtr_>, "ko_mpi_vpc_resize is not supported", true},
    {"KoMpiVpcCrop", &Store<&VpcWrapperDev::vpcCropFunPtr_>, "ko_mpi_vpc_crop is not supported", true},
    {"KoMpiVpcCropResize", &Store<&VpcWrapperDev::vpcCropResizeFunPtr_>, "ko_mpi_vpc_crop_resize is not supported",
     true},
    {"KoMpiVpcCropResizePaste", &Store<&VpcWrapperDev::vpcCropResizePasteFunPtr_>,
     "ko_mpi_vpc_crop_resize_paste is not supported", true},
    {"KoMpiVpcCropResizeResizePaste", &Store<&VpcWrapperDev::vpcCropResizeResizePasteFunPtr_>,
     "ko_mpi_vpc_crop_resize_resize_paste is not supported", true},
    {"KoMpiVpcConvertColor", &Store<&VpcWrapperDev::vpcConvertColorFunPtr_>,
     "ko_mpi_vpc_convert_color is not supported", true},
    {"KoMpiVpcConvertColorV2", &Store<&VpcWrapperDev::vpcConvertColorV2FunPtr_>,
     "ko_mpi_vpc_convert_color_v2 is not supported", true},
    {"KoMpiVpcGetProcessResult", &Store<&VpcWrapperDev::vpcGetProcessResultFunPtr_>,
     "ko_mpi_vpc_get_process_result is not supported", true},
    {"KoMpiVpcCropResizeMakeBorder", &Store<&VpcWrapperDev::vpcCropResizeMakeBorderFunPtr_>,
     "ko_mpi_vpc_crop_resize_make_border is not supported", true},
    {"KoMpiVpcConvertColor2Yuv420", &Store<&VpcWrapperDev::vpcConvertColor2Yuv420FunPtr_>,
     "ko_mpi_vpc_convert_color_to_yuv420 is not supported", true},
    {"KoMpiVpcCopyMakeBorder", &Store<&VpcWrapperDev::vpcCopyMakeBorderFunPtr_>,
     "ko_mpi_vpc_copy_make_border is not supported", true},
    {"KoMpiVpcCalcHist", &Store<&VpcWrapperDev::vpcCalcHistFunPtr_>, "ko_mpi_vpc_calc_hist is not supported", true},
    {"KoMpiVpcPyrDown", &Store<&VpcWrapperDev::vpcPyrDownFunPtr_>, "ko_mpi_vpc_pyrdown is not supported", true},
    {"KoMpiVpcBatchCropResizePaste", &Store<&VpcWrapperDev::vpcBatchCropResizePasteFunPtr_>,
     "ko_mpi_vpc_batch_crop_resize_paste is not supported", true},
    {"KoMpiVpcBatchCropResizeMakeBorder", &Store<&VpcWrapperDev::vpcBatchCropResizeMakeBorderFunPtr_>,
     "ko_mpi_vpc_batch_crop_resize_make_border is not supported", true},
    {"KoMpiVpcEqualizeHist", &Store<&VpcWrapperDev::vpcEqualizeHistFunPtr_>,
     "ko_mpi_vpc_equalize_hist is not supported", true},
    {"KoMpiVpcSetRoundviewStitchParam", &Store<&VpcWrapperDev::vpcSetRoundviewStitchParamFunPtr_>,
     "ko_mpi_vpc_set_roundview_stitching_param is not supported", true},
    {"KoMpiVpcGetRoundviewStitchParam", &Store<&VpcWrapperDev::vpcGetRoundviewStitchParamFunPtr_>,
     "ko_mpi_vpc_get_roundview_stitching_param is not supported", true},
    {"KoMpiVpcRoundviewStitching", &Store<&VpcWrapperDev::vpcRoundviewStitchingFunPtr_>,
     "ko_mpi_vpc_roundview_stitching is not supported", true},
    {"KoMpiVpcLutRemap", &Store<&VpcWrapperDev::vpcLutRemapFunPtr_>, "ko_mpi_vpc_lut_remap is not supported", true},
    {"KoMpiVpcGetLutMemSize", &Store<&VpcWrapperDev::vpcGetLutMemSizeFunPtr_>,
     "ko_mpi_vpc_get_lut_mem_size is not supported", true},
    {"KoMpiVpcGetAffineLut", &Store<&VpcWrapperDev::vpcGetAffineLutFunPtr_>,
     "ko_mpi_vpc_get_affine_lut is not supported", true},
    {"KoMpiVpcGetPerspectiveLut", &Store<&VpcWrapperDev::vpcGetPerspectiveLutFunPtr_>,
     "ko_mpi_vpc_get_perspective_lut is not supported", true},
    {"KoMpiVpcGetRemapLut", &Store<&VpcWrapperDev::vpcGetRemapLutFunPtr_>, "ko_mpi_vpc_get_lut_remap is not supported!",
     true},
    {"KoMpiSetChnWorkspace", &Store<&VpcWrapperDev::vpcSetChnWorkspaceFunPtr_>,
     "ko_mpi_vpc_set_chn_workspace is not supported", true},
};

// The default member initialisers have already set the pointers to null when this body runs, so a
// field that binding does not write stays null instead of holding garbage. Construction gives no
// result code for binding: a missing function shows up later, in the call that needs it.
VpcWrapperDev::VpcWrapperDev() { LoadFunctions(); }

// Runs once, from the constructor. Calling it again on an object in use would write pointers that
// other threads read without a lock.
void VpcWrapperDev::LoadFunctions() {
  // Compares lengths at compile time, which works because the table's definition stands above; the
  // header declares it without a length. A 29th row without an enumerator gives 29 against 28 and
  // stops the build. Two swapped rows still give 28 against 28 and pass, so order needs a check by
  // eye.
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == kVpcRows, "one row per symbol");
  // Passing *this is what lets the table's Store entries reach the fields of this object. The call
  // site carries the label VpcLoadFunc, not the real method name, so that is the name to look for
  // when tracing binding messages.
  adapter::BindAdapter(*this, kRows, {OVRA_CALL_SITE, log::CallSite{__FILE__, __LINE__, "VpcLoadFunc"}, "vpc", false});
}

// The pure new-style operations have no adapter route here and do nothing.
int32_t VpcWrapperDev::ko_mpi_vpc_create_chn(int32_t, const ko_vpc_chn_attr*) { return 0; }

// The refusal does not depend on what was bound: no row or pointer is consulted. The handle behind
// the third parameter is left unwritten, so a caller must test the code before using it.
int32_t VpcWrapperDev::ko_mpi_vpc_sys_create_stream_chn(int32_t, const ko_vpc_chn_attr*, void**) {
  // The C API calls it on every chip type: answering 0 would report a stream
  // channel that does not exist.
  return RaiseInterfaceNotSupported(OVRA_CALL_SITE, ERR_VPC_NOT_SUPPORT);
}

// Does not reach the adapter's destroy function. A channel made through KO_MPI_VPC_CreateChn or
// KO_MPI_VPC_SysCreateChn has to be ended with KO_MPI_VPC_DestroyChn.
int32_t VpcWrapperDev::ko_mpi_vpc_destroy_chn(int32_t) { return 0; }

// Returns at once, whatever timeout is given. The 0 says nothing about a task started by a legacy
// call; KO_MPI_VPC_GetProcessResult is the one that asks the adapter.
int32_t VpcWrapperDev::ko_mpi_vpc_get_process_result(int32_t, uint32_t, int32_t) { return 0; }

// The unnamed parameters show that nothing is read or written: the destination picture and the
// task id keep the values the caller put there. The same holds for the other picture operations
// below that just return 0.
int32_t VpcWrapperDev::ko_mpi_vpc_resize(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, double, double, uint32_t,
                                         uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperDev::ko_mpi_vpc_crop_resize_paste(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_resize_paste_region*,
                                                    uint32_t, uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperDev::ko_mpi_vpc_convert_color(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperDev::ko_mpi_vpc_convert_color_to_yuv420(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*, uint32_t*,
                                                          int32_t) {
  return 0;
}

int32_t VpcWrapperDev::ko_mpi_vpc_crop(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_region_info*, uint32_t, uint32_t*,
                                       int32_t) {
  return 0;
}

int32_t VpcWrapperDev::ko_mpi_vpc_crop_resize(int32_t, const ko_vpc_pic_info*, ko_vpc_crop_resize_region*, uint32_t,
                                              uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperDev::ko_mpi_vpc_crop_resize_make_border(int32_t, const ko_vpc_pic_info*,
                                                          ko_vpc_crop_resize_border_region*, uint32_t, uint32_t*,
                                                          int32_t) {
  return 0;
}

// The border description comes by value here, so even that argument is a copy that is dropped on
// return.
int32_t VpcWrapperDev::ko_mpi_vpc_copy_make_border(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                   ko_vpc_make_border_info, uint32_t*, int32_t) {
  return 0;
}

int32_t VpcWrapperDev::ko_mpi_vpc_equalize_hist(int32_t, const ko_vpc_pic_info*, ko_vpc_pic_info*,
                                                const ko_vpc_lut_remap*, uint32_t*, int32_t) {
  return 0;
}

// A legacy-style name among the new-style ones, placed here because it has no row and no pointer
// field either. It accepts any channel number, including one that was never created.
int32_t VpcWrapperDev::KO_MPI_VPC_SetCmdBufReadOnly(int32_t) { return 0; }

// The first of the four new-style methods that do reach the adapter. It takes no channel, so it
// can be called before one exists.
int32_t VpcWrapperDev::ko_mpi_vpc_get_lut_mem_size(uint32_t width, uint32_t height, uint32_t* lutSize) {
  // The pattern of the forwarding methods below: kAnswers gives the codes for a refusal and for a
  // failed device-id hook, the row gives the reason, and the field gives the function to call. The
  // row index and the field are chosen separately, so a mismatched pair could compile and report
  // the wrong reason; change both together.
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetLutMemSize], vpcGetLutMemSizeFunPtr_, width, height,
                          lutSize);
}

// Arguments keep the order of the adapter's signature. The interpolation value is passed on
// without a range check here, so an unsupported one is for the adapter function to judge.
int32_t VpcWrapperDev::ko_mpi_vpc_get_affine_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                                 ko_remap_lut* remapLut) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetAffineLut], vpcGetAffineLutFunPtr_, pointPairInfo,
                          interpolation, remapLut);
}

// Same parameter types as the affine variant, so the compiler would not notice if the two pointer
// fields were exchanged; the row and field names are what keep them apart.
int32_t VpcWrapperDev::ko_mpi_vpc_get_perspective_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                                      ko_remap_lut* remapLut) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetPerspectiveLut], vpcGetPerspectiveLutFunPtr_,
                          pointPairInfo, interpolation, remapLut);
}

// Takes the same ko_remap_lut type as the two table builders above, but unlike them works on a
// channel and has a task id and a timeout.
int32_t VpcWrapperDev::ko_mpi_vpc_lut_remap(int32_t chn, ko_warp_transform_param* transformParam,
                                            ko_remap_lut* remapLut, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kLutRemap], vpcLutRemapFunPtr_, chn, transformParam, remapLut,
                          taskId, milliSec);
}

// The caller chooses the channel number here, whereas KO_MPI_VPC_SysCreateChn takes the address of
// one. Neither range nor attributes are checked before the adapter sees them.
int32_t VpcWrapperDev::KO_MPI_VPC_CreateChn(int32_t chn, const koVPC_CHN_ATTR_S* attr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCreateChn], vpcCreateChnFunPtr_, chn, attr);
}

int32_t VpcWrapperDev::KO_MPI_VPC_DestroyChn(int32_t chn) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kDestroyChn], vpcDestroyChnFunPtr_, chn);
}

// The channel goes through by address, which lets the adapter function store a number in it. This
// method itself does not set it, so the value should not be used after a non-zero answer.
int32_t VpcWrapperDev::KO_MPI_VPC_SysCreateChn(int32_t* chnl, const koVPC_CHN_ATTR_S* attr) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSysCreateChn], vpcSysCreateChnFunPtr_, chnl, attr);
}

// The two scale factors stay doubles and stand between the pictures and the interpolation;
// swapping them would still compile, since both have the same type.
int32_t VpcWrapperDev::KO_MPI_VPC_Resize(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                         double fx, double fy, uint32_t interpolation, uint32_t* taskId,
                                         int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kResize], vpcResizeFunPtr_, chn, sourcePic, destPic, fx, fy,
                          interpolation, taskId, milliSec);
}

// The regions are a pointer with a separate count. Nothing here compares the two, so the caller
// must supply at least as many entries as it announces.
int32_t VpcWrapperDev::KO_MPI_VPC_Crop(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_CROP_INFO* cropInfo,
                                       uint32_t count, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCrop], vpcCropFunPtr_, chn, sourcePic, cropInfo, count,
                          taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_CropResize(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                             const koVPC_CROP_RESIZE_REGION* cropResizeInfo, uint32_t count,
                                             uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCropResize], vpcCropResizeFunPtr_, chn, sourcePic,
                          cropResizeInfo, count, taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_CropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                  const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo,
                                                  uint32_t count, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCropResizePaste], vpcCropResizePasteFunPtr_, chn, sourcePic,
                          cropResizePasteInfo, count, taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_ConvertColor(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                               uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kConvertColor], vpcConvertColorFunPtr_, chn, sourcePic,
                          destPic, taskId, milliSec);
}

// Differs from KO_MPI_VPC_ConvertColor by the conversion settings placed before the task id. It
// has its own row and field, so one variant can be refused while the other works.
int32_t VpcWrapperDev::KO_MPI_VPC_ConvertColorV2(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                                 VPC_CSC_CONF* cscConf, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kConvertColorV2], vpcConvertColorV2FunPtr_, chn, sourcePic,
                          destPic, cscConf, taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_CropResizeResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                        const koVPC_CROP_RESIZE_RESIZE_PASTE_REGION* regions,
                                                        uint32_t count, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCropResizeResizePaste], vpcCropResizeResizePasteFunPtr_, chn,
                          sourcePic, regions, count, taskId, milliSec);
}

// Takes the task id by value, while the operations that start work take a pointer to one.
int32_t VpcWrapperDev::KO_MPI_VPC_GetProcessResult(int32_t chn, uint32_t taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetProcessResult], vpcGetProcessResultFunPtr_, chn, taskId,
                          milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_CropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                       const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                                       uint32_t count, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCropResizeMakeBorder], vpcCropResizeMakeBorderFunPtr_, chn,
                          sourcePic, cropResizeMakeBorderInfo, count, taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_ConvertColor2Yuv420(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                      koVPC_PIC_INFO* destPic, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kConvertColor2Yuv420], vpcConvertColor2Yuv420FunPtr_, chn,
                          sourcePic, destPic, taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_CopyMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                                 koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCopyMakeBorder], vpcCopyMakeBorderFunPtr_, chn, sourcePic,
                          destPic, border, taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_CalcHist(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                           VPC_HISTOGRAM_CONFIG_S* histConfig, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kCalcHist], vpcCalcHistFunPtr_, chn, sourcePic, histConfig,
                          taskId, milliSec);
}

// The filter is a pointer to rows of five int8_t values, so the row width is fixed by the type but
// the number of rows is not passed. The destination is a pointer to const here, unlike in
// KO_MPI_VPC_Resize, and the border goes by value.
int32_t VpcWrapperDev::KO_MPI_VPC_PyrDown(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_PIC_INFO* destPic,
                                          uint32_t filterLevel, const int8_t gaussianFilter[][5], uint16_t divisor,
                                          koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kPyrDown], vpcPyrDownFunPtr_, chn, sourcePic, destPic,
                          filterLevel, gaussianFilter, divisor, border, taskId, milliSec);
}

// The pictures arrive as an array of pointers and the region counts as a parallel array. Just
// picCount travels with them; the lengths of the arrays are not checked.
int32_t VpcWrapperDev::KO_MPI_VPC_BatchCropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic[],
                                                       uint32_t picCount,
                                                       const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo,
                                                       const uint32_t regionCount[], uint32_t* taskId,
                                                       int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kBatchCropResizePaste], vpcBatchCropResizePasteFunPtr_, chn,
                          sourcePic, picCount, cropResizePasteInfo, regionCount, taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_BatchCropResizeMakeBorder(
    int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
    const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo, const uint32_t regionCount[], uint32_t* taskId,
    int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kBatchCropResizeMakeBorder],
                          vpcBatchCropResizeMakeBorderFunPtr_, chn, sourcePic, picCount, cropResizeMakeBorderInfo,
                          regionCount, taskId, milliSec);
}

int32_t VpcWrapperDev::KO_MPI_VPC_EqualizeHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                               const VPC_LUT_REMAP* lutRemap, uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kEqualizeHist], vpcEqualizeHistFunPtr_, chn, sourcePic,
                          destPic, lutRemap, taskId, milliSec);
}

// The parameter block is const here and writable in the getter below; keeping that difference in
// the fields lets the compiler reject an exchange of the setter's block for a const one in the
// getter.
int32_t VpcWrapperDev::KO_MPI_VPC_Set_Roundview_Stitch_Param(int32_t chn, const KO_ROUNDVIEW_STITCH_PARA* param) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetRoundviewStitchParam], vpcSetRoundviewStitchParamFunPtr_,
                          chn, param);
}

int32_t VpcWrapperDev::KO_MPI_VPC_Get_Roundview_Stitch_Param(int32_t chn, KO_ROUNDVIEW_STITCH_PARA* param) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetRoundviewStitchParam], vpcGetRoundviewStitchParamFunPtr_,
                          chn, param);
}

int32_t VpcWrapperDev::KO_MPI_VPC_Roundview_Stitching(int32_t chn, KO_ROUNDVIEW_STITCH_PIC_PARA* picParam,
                                                      uint32_t* taskId, int32_t milliSec) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kRoundviewStitching], vpcRoundviewStitchingFunPtr_, chn,
                          picParam, taskId, milliSec);
}

// The row behind this method looks up KoMpiSetChnWorkspace, without the Vpc part the other symbol
// names have, so a search for the common prefix misses it.
int32_t VpcWrapperDev::KO_MPI_VPC_Set_Chn_Workspace(int32_t chn, KO_VPC_WORKSPACE_PARAM* workspaceParam,
                                                    uint32_t count) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kSetChnWorkspace], vpcSetChnWorkspaceFunPtr_, chn,
                          workspaceParam, count);
}

// Needs no channel. A refusal quotes ko_mpi_vpc_get_lut_remap, with the words in a different order
// from the method name, which matters when searching logs.
int32_t VpcWrapperDev::KO_MPI_VPC_Get_Remap_Lut(KO_MAP_PARAM* mapParam, KO_REMAP_LUT* remapLut) {
  return adapter::Forward(OVRA_CALL_SITE, kAnswers, kRows[kGetRemapLut], vpcGetRemapLutFunPtr_, mapParam, remapLut);
}

}  // namespace ovra
