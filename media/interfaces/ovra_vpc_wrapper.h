// The vision (VPC) module interface and its base ITvlVpcWrapper, which holds
// the ten operations of the descriptor media API bridges (they take the
// caller's runtime stream where the other operations take a task id and a
// time-out). The operations on the public ko_* records serve chip types 5, 7
// and 8; the upper-case ones on the older internal records serve chip types
// 2 and 4.
//
// The order of the virtual operations below is their slot order, a contract
// between the subsystems that implement and call them (the destructor takes
// the first two slots; the base's ten operations follow, then the 58 on the
// public records, then the 29 upper-case ones); add nothing in between and
// keep the order. Implementations may add slots after them.
//
// Operations declared "= 0" are required: every implementation provides them.
// Every other operation answers with the not-supported default: the error
// line "The operation not supported. Reason: the interface <name> is not
// supported" (a final full stop for the drawing and rotation operations),
// one "EN0004" report with that reason, and 0xA0078008, without reading its
// arguments. Exceptions: InitVpc answers 0 with a debug line, and
// vpc_set_chn_csc_matrix only writes "the interface vpc_set_chn_csc_matrix is
// not supported" and answers 0xA0078008 without a report.
//
// Arguments: chn is the vision channel; task_id receives the id of the
// submitted task, which ko_mpi_vpc_get_process_result (KO_MPI_VPC_GetProcessResult)
// then waits for; milliSec is the time-out (-1: no limit); rtStream is the
// caller's runtime stream, passed through.
//
// The interfaces keep no state and are thread-safe; implementations do their
// own locking.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace ovra {

// Declares two layers of abstract calls that let a caller drive vision picture work through a base
// pointer, with the implementation chosen at run time by virtual dispatch. In the derived layer a
// caller creates a channel, submits work on it, keeps the task id written through taskId and
// passes channel and id to the matching result call. The ten operations of the base layer give
// back no task id, so completion has to be followed on the stream handed in. Channel and task
// numbers are the handles that link one call to the next, since the interfaces hold no data.
// Channels and tasks of the lower-case family are waited for with the lower-case result call, and
// the upper-case family has its own.
class ITvlVpcWrapper {
 public:
  // Virtual, so that deleting an implementation through a pointer to this base runs the derived
  // destructor. It must stay the first virtual member, because a virtual function declared above
  // it would move the destructor and all later operations to other slots.
  virtual ~ITvlVpcWrapper() = default;

  // Here chn is a pointer, unlike in the other nine operations of this class, so the channel
  // number can be handed back. The default does not touch it, so read *chn only after checking the
  // return value.
  virtual int32_t ko_mpi_vpc_create_chn_for_tvl(int32_t* chn, const ko_vpc_chn_attr* attr);
  // Same arguments as ko_mpi_vpc_resize up to interpolation; rtStream then replaces taskId and
  // milliSec. With no task id there is nothing to give to ko_mpi_vpc_get_process_result. fx and fy
  // are neighbouring doubles, so exchanging them compiles without a diagnostic.
  virtual int32_t ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                            double fx, double fy, uint32_t interpolation, void* rtStream);
  // No destination picture is passed, so the output can only be described by the region records;
  // count is the length of that array, which the pointer itself does not carry.
  virtual int32_t ko_mpi_vpc_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                       ko_vpc_crop_resize_paste_region* cropResizePasteInfo,
                                                       uint32_t count, void* rtStream);
  // Takes a conversion setup in cscConf, so its counterpart among the public operations is
  // ko_mpi_vpc_convert_color_v2 and not the plain ko_mpi_vpc_convert_color, which has no such
  // argument.
  virtual int32_t ko_mpi_vpc_convert_color_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                   ko_vpc_pic_info* destPic, ko_csc_conf* cscConf, void* rtStream);
  // border is passed by value, so the callee works on its own copy. Caller and implementation must
  // therefore be built with the same definition of the record, since its size and layout are part
  // of the call.
  virtual int32_t ko_mpi_vpc_copy_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                      ko_vpc_pic_info* destPic, ko_vpc_make_border_info border,
                                                      void* rtStream);
  // histConfigPtr is untyped, so the compiler cannot check what record is passed; size travels
  // beside it. The public operations below have no histogram call, and the typed counterpart is
  // KO_MPI_VPC_CalcHist.
  virtual int32_t ko_mpi_vpc_calc_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, void* histConfigPtr,
                                               uint32_t size, void* rtStream);
  // gaussianFilter arrives as a pointer to rows of five int8_t; the number of rows is not passed,
  // so the caller must supply as many as the implementation reads. Element [2][3], for example,
  // lies at byte 2 * 5 + 3 = 13. A flat array or rows of another width would not match the type.
  virtual int32_t ko_mpi_vpc_pyrdown_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                             uint32_t filterLevel, int8_t gaussianFilter[][5], uint16_t divisor,
                                             ko_vpc_make_border_info border, void* rtStream);
  // sourcePic is an array of picture pointers, not of pictures. picCount is the one plain length
  // given, so it has to cover both sourcePic and regionCount. The number of region records can
  // come only from the regionCount entries: two pictures with counts 2 and 3 mean five records
  // behind the single region pointer.
  virtual int32_t ko_mpi_vpc_batch_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                             uint32_t picCount,
                                                             ko_vpc_crop_resize_paste_region* cropResizePasteInfo,
                                                             uint32_t regionCount[], void* rtStream);
  // Has the same array shape as the batch paste call above, but its region records are of the
  // border type, so the two region arrays are not interchangeable.
  virtual int32_t ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(
      int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
      ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo, uint32_t regionCount[], void* rtStream);
  // lutRemap is const and therefore an input: the table must be filled before the call, and this
  // operation does not hand one back.
  virtual int32_t ko_mpi_vpc_equalize_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                   ko_vpc_pic_info* destPic, const ko_vpc_lut_remap* lutRemap,
                                                   void* rtStream);
};

// Stays abstract until a class defines all 31 required operations, 13 on the public records and 18
// upper-case ones, so an implementation that serves one family must still define the required part
// of the other. Counting slots from zero, the destructor has 0 and 1, the base's operations 2 to
// 11, ko_mpi_vpc_create_chn 12, KO_MPI_VPC_CreateChn 70 and KO_MPI_VPC_Get_Lut_Remap's family ends
// at 98. Slots added by an implementation therefore begin at 99.
class IVpcWrapper : public ITvlVpcWrapper {
 public:
  // Overrides the inherited destructor and so reuses its slots; it adds none between the base's
  // operations and those declared here.
  ~IVpcWrapper() override = default;

  // Operations on the public records.
  virtual int32_t ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr) = 0;
  // Optional here, while its upper-case counterpart KO_MPI_VPC_SysCreateChn is required. The
  // default leaves *chnl as it was, so a caller must not use the number unless the call succeeded.
  virtual int32_t ko_mpi_vpc_sys_create_chn(int32_t* chnl, const ko_vpc_chn_attr* attr);
  // rtStream is a pointer to a pointer: a stream can come back to the caller here, whereas the
  // base's operations take an existing stream as a plain void*.
  virtual int32_t ko_mpi_vpc_sys_create_stream_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** rtStream) = 0;
  virtual int32_t ko_mpi_vpc_destroy_chn(int32_t chn) = 0;
  // A task is named by channel and id together, so a caller must keep both from the submission.
  // The time-out is separate from the one given when submitting. Mind the order of the last two
  // arguments: a -1 passed as taskId converts silently to 0xFFFFFFFF.
  virtual int32_t ko_mpi_vpc_get_process_result(int32_t chn, uint32_t taskId, int32_t milliSec) = 0;
  virtual int32_t ko_mpi_vpc_set_perf_interval(int32_t chn, uint32_t interval);
  // Takes a device id, not a channel. Because the default answers 0, callers can invoke it on any
  // implementation without special handling, but a 0 does not prove that any set-up was done.
  virtual int32_t InitVpc(int32_t devId);
  // The matrix choice is passed by value and the coefficients by pointer. An implementation
  // without support leaves no error report here, so the return value is what a caller has to go
  // by.
  virtual int32_t vpc_set_chn_csc_matrix(int32_t chn, ko_csc_matrix cscMatrix, ko_csc_coefficient* cscCoefficient);
  // Both results come back through references, so there is no null case. The default writes
  // neither, and the caller's variables then keep their earlier contents.
  virtual int32_t vpc_get_chn_csc_matrix(int32_t chn, ko_csc_matrix& cscMatrix, ko_csc_coefficient& cscCoefficient);
  virtual int32_t ko_mpi_vpc_resize(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, double fx,
                                    double fy, uint32_t interpolation, uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t ko_mpi_vpc_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                               ko_vpc_crop_resize_paste_region* cropResizePasteInfo, uint32_t count,
                                               uint32_t* taskId, int32_t milliSec) = 0;
  // Optional, so a caller needs a path for 0xA0078008; the plain crop, resize and paste call above
  // is required and is present in every implementation.
  virtual int32_t ko_mpi_vpc_crop_resize_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                      ko_vpc_crop_resize_resize_paste_region* regions, uint32_t count,
                                                      uint32_t* taskId, int32_t milliSec);
  // The batch form is optional although the single-picture form is required. Where it is not
  // supported, a caller can submit each picture on its own, at the price of one task id per
  // picture: three pictures give three ids to wait for instead of one.
  virtual int32_t ko_mpi_vpc_batch_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
                                                     ko_vpc_crop_resize_paste_region* cropResizePasteInfo,
                                                     uint32_t regionCount[], uint32_t* taskId, int32_t milliSec);
  // This and the next five operations share one shape: a single parameter record carries the
  // inputs and outputs, so there are no picture arguments. The records are not const, so a caller
  // should not count on them being unchanged afterwards.
  virtual int32_t ko_mpi_vpc_threshold_intensity_3d(int32_t chn, ko_threshold_intensity_3d_param* param,
                                                    uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_mask_intensity_3d(int32_t chn, ko_mask_intensity_3d_param* param, uint32_t* taskId,
                                               int32_t milliSec);
  virtual int32_t ko_mpi_vpc_scale_intensity_range_3d(int32_t chn, ko_scale_intensity_range_3d_param* param,
                                                      uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_spacing_3d(int32_t chn, ko_spacing_3d_param* param, uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_warp_affine_3d(int32_t chn, ko_warp_affine_3d_param* param, uint32_t* taskId,
                                            int32_t milliSec);
  virtual int32_t ko_mpi_vpc_orientation_3d(int32_t chn, ko_orientation_3d_param* param, uint32_t* taskId,
                                            int32_t milliSec);
  // Has neither channel nor task id, so there is nothing to wait for and the result must be in
  // matrix on return. The matrix has the type that ko_mpi_vpc_warp_affine takes.
  virtual int32_t ko_mpi_vpc_get_rotation_matrix(ko_float_point center, double angle, double scale,
                                                 ko_transform_matrix* matrix);
  // Second source of a matrix for ko_mpi_vpc_warp_affine, working from point pairs instead of a
  // centre, an angle and a scale.
  virtual int32_t ko_mpi_vpc_get_affine_transform(ko_point_pair_info* pointPairInfo, ko_transform_matrix* matrix);
  virtual int32_t ko_mpi_vpc_warp_affine(int32_t chn, ko_transform_matrix* matrix,
                                         ko_warp_transform_param* warpAffineParam, uint32_t* taskId, int32_t milliSec);
  // The default does not write *lutSize, so check the return value before allocating anything by
  // that number.
  virtual int32_t ko_mpi_vpc_get_lut_mem_size(uint32_t width, uint32_t height, uint32_t* lutSize);
  // Produces a ko_remap_lut, the type ko_mpi_vpc_lut_remap takes, so the table has to be built
  // before that call. Interpolation is given at this stage; the remap call has no such argument of
  // its own.
  virtual int32_t ko_mpi_vpc_get_affine_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                            ko_remap_lut* remapLut);
  // Its parameter list equals that of ko_mpi_vpc_get_affine_lut. Exchanging the two declarations
  // would still compile, yet separately built callers would then reach the wrong operation.
  virtual int32_t ko_mpi_vpc_get_perspective_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                                 ko_remap_lut* remapLut);
  virtual int32_t ko_mpi_vpc_lut_remap(int32_t chn, ko_warp_transform_param* transformParam, ko_remap_lut* remapLut,
                                       uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_flip(int32_t chn, ko_flip_param* flipParam, uint32_t* taskId, int32_t milliSec);
  // picCount source pictures go into one destPic under one configuration, so the whole blend is a
  // single task with a single id.
  virtual int32_t ko_mpi_vpc_blending(int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
                                      ko_vpc_blending_config* blendingConfig, ko_vpc_pic_info* destPic,
                                      uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_convert_color(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                           uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t ko_mpi_vpc_convert_color_to_yuv420(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                     ko_vpc_pic_info* destPic, uint32_t* taskId, int32_t milliSec) = 0;
  // Adds cscConf to the required ko_mpi_vpc_convert_color. Falling back to that one when this is
  // not supported drops the setup, because the older signature has no place for it.
  virtual int32_t ko_mpi_vpc_convert_color_v2(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                              ko_csc_conf* cscConf, uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_crop(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_crop_region_info* cropInfo,
                                  uint32_t count, uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t ko_mpi_vpc_crop_resize(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                         ko_vpc_crop_resize_region* cropResizeInfo, uint32_t count, uint32_t* taskId,
                                         int32_t milliSec) = 0;
  virtual int32_t ko_mpi_vpc_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                                     ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo,
                                                     uint32_t count, uint32_t* taskId, int32_t milliSec) = 0;
  // Optional batch form of the required call above. Its region type is the same, but count becomes
  // the array regionCount, with an entry for each source picture.
  virtual int32_t ko_mpi_vpc_batch_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                           uint32_t picCount,
                                                           ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo,
                                                           uint32_t regionCount[], uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_adjust_hue(int32_t chn, const ko_hue_param* hueParam, uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_adjust_saturation(int32_t chn, const ko_saturation_param* saturationParam,
                                               uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_copy_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                              ko_vpc_make_border_info border, uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t ko_mpi_vpc_equalize_hist(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                           const ko_vpc_lut_remap* lutRemap, uint32_t* taskId, int32_t milliSec) = 0;
  // Has no task id, so there is nothing to wait for. ko_mpi_vpc_roundview_stitching carries a
  // picture record but not this parameter record, so set the parameters on the same channel first.
  virtual int32_t ko_mpi_vpc_set_roundview_stitching_param(int32_t chn, const ko_roundview_stitching_param* param);
  virtual int32_t ko_mpi_vpc_get_roundview_stitching_param(int32_t chn, ko_roundview_stitching_param* param);
  virtual int32_t ko_mpi_vpc_roundview_stitching(int32_t chn, ko_roundview_stitching_pic_param* picParam,
                                                 uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_draw_mosaic(int32_t chn, const ko_mosaic_param* mosaicParam, uint32_t* taskId,
                                         int32_t milliSec);
  virtual int32_t ko_mpi_vpc_rotate(int32_t chn, const ko_rotate_param* rotateParam, uint32_t* taskId,
                                    int32_t milliSec);
  virtual int32_t ko_mpi_vpc_draw_cover(int32_t chn, const ko_cover_param* coverParam, uint32_t* taskId,
                                        int32_t milliSec);
  virtual int32_t ko_mpi_vpc_draw_line(int32_t chn, const ko_line_param* lineParam, uint32_t* taskId, int32_t milliSec);
  // osdParam is not const, unlike the records of the mosaic, cover and line operations, so an
  // implementation may write to it.
  virtual int32_t ko_mpi_vpc_draw_osd(int32_t chn, ko_osd_param* osdParam, uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_median_blur(int32_t chn, const ko_median_blur_param* medianBlurParam, uint32_t* taskId,
                                         int32_t milliSec);
  // Erode, dilate and blur take the same ko_blur_param and have identical signatures, so the
  // compiler cannot notice a mix-up among them, neither in a call nor in the slot order.
  virtual int32_t ko_mpi_vpc_erode(int32_t chn, const ko_blur_param* erodeParam, uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_dilate(int32_t chn, const ko_blur_param* dilateParam, uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_blur(int32_t chn, const ko_blur_param* blurParam, uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_gaussian_blur(int32_t chn, const ko_gaussian_blur_param* gaussianBlurParam,
                                           uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_filter2d(int32_t chn, const ko_filter_2d_param* filter2dParam, uint32_t* taskId,
                                      int32_t milliSec);
  virtual int32_t ko_mpi_vpc_adjust_brightness(int32_t chn, const ko_brightness_param* brightnessParam,
                                               uint32_t* taskId, int32_t milliSec);
  virtual int32_t ko_mpi_vpc_adjust_contrast(int32_t chn, const ko_contrast_param* contrastParam, uint32_t* taskId,
                                             int32_t milliSec);
  virtual int32_t ko_mpi_vpc_normalize(int32_t chn, const ko_normalize_param* normalizeParam, uint32_t* taskId,
                                       int32_t milliSec);
  // workspaceParam is an array of count records and belongs to the channel, not to a task; no id
  // comes back.
  virtual int32_t ko_mpi_vpc_set_chn_workspace(int32_t chn, ko_vpc_workspace_param* workspaceParam, uint32_t count);
  // Third source of a table for ko_mpi_vpc_lut_remap. It must stay here, apart from the affine and
  // perspective ones: moving it up next to them would shift the 32 operations from
  // ko_mpi_vpc_lut_remap to ko_mpi_vpc_set_chn_workspace by one slot.
  virtual int32_t ko_mpi_vpc_get_remap_lut(ko_map_param* warpMapPara, ko_remap_lut* remapLut);

  // Upper-case operations on the older internal records.
  virtual int32_t KO_MPI_VPC_CreateChn(int32_t chn, const koVPC_CHN_ATTR_S* attr) = 0;
  virtual int32_t KO_MPI_VPC_DestroyChn(int32_t chn) = 0;
  virtual int32_t KO_MPI_VPC_SysCreateChn(int32_t* chnl, const koVPC_CHN_ATTR_S* attr) = 0;
  // Required, and without a counterpart among the public operations, so code written against one
  // family cannot be carried over to the other by changing names alone.
  virtual int32_t KO_MPI_VPC_SetCmdBufReadOnly(int32_t chn) = 0;
  virtual int32_t KO_MPI_VPC_Resize(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic, double fx,
                                    double fy, uint32_t interpolation, uint32_t* taskId, int32_t milliSec) = 0;
  // cropInfo is const here but not in ko_mpi_vpc_crop, so an implementation that forwards one to
  // the other cannot simply pass the pointer on.
  virtual int32_t KO_MPI_VPC_Crop(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_CROP_INFO* cropInfo,
                                  uint32_t count, uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_CropResize(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                        const koVPC_CROP_RESIZE_REGION* cropResizeInfo, uint32_t count,
                                        uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_CropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                             const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo, uint32_t count,
                                             uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_ConvertColor(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                          uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_ConvertColorV2(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                            VPC_CSC_CONF* cscConf, uint32_t* taskId, int32_t milliSec);
  virtual int32_t KO_MPI_VPC_CropResizeResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                   const koVPC_CROP_RESIZE_RESIZE_PASTE_REGION* regions, uint32_t count,
                                                   uint32_t* taskId, int32_t milliSec);
  // Waits for tasks submitted through the upper-case operations; as with the lower-case call, the
  // channel must be the one the task was submitted on.
  virtual int32_t KO_MPI_VPC_GetProcessResult(int32_t chn, uint32_t taskId, int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_CropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic,
                                                  const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                                  uint32_t count, uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_ConvertColor2Yuv420(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                                 uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_CopyMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                            koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) = 0;
  // The one histogram operation that returns a task id; its configuration is typed, where the
  // base's variant takes an untyped pointer and a size.
  virtual int32_t KO_MPI_VPC_CalcHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, VPC_HISTOGRAM_CONFIG_S* histConfig,
                                      uint32_t* taskId, int32_t milliSec) = 0;
  // destPic is const although it describes the destination: const covers the record itself, not
  // memory that the record may point to. The filter rows are const too, which the base's variant
  // does not promise.
  virtual int32_t KO_MPI_VPC_PyrDown(int32_t chn, const koVPC_PIC_INFO* sourcePic, const koVPC_PIC_INFO* destPic,
                                     uint32_t filterLevel, const int8_t gaussianFilter[][5], uint16_t divisor,
                                     koVPC_MAKE_BORD_INFO border, uint32_t* taskId, int32_t milliSec) = 0;
  // regionCount is const here, unlike in both lower-case batch forms, so this signature promises
  // to leave the counts unchanged.
  virtual int32_t KO_MPI_VPC_BatchCropResizePaste(int32_t chn, const koVPC_PIC_INFO* sourcePic[], uint32_t picCount,
                                                  const koVPC_CROP_RESIZE_PASTE_REGION* cropResizePasteInfo,
                                                  const uint32_t regionCount[], uint32_t* taskId, int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_BatchCropResizeMakeBorder(int32_t chn, const koVPC_PIC_INFO* sourcePic[],
                                                       uint32_t picCount,
                                                       const koVPC_CROP_RESIZE_BORDER_REGION* cropResizeMakeBorderInfo,
                                                       const uint32_t regionCount[], uint32_t* taskId,
                                                       int32_t milliSec) = 0;
  virtual int32_t KO_MPI_VPC_EqualizeHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, koVPC_PIC_INFO* destPic,
                                          const VPC_LUT_REMAP* lutRemap, uint32_t* taskId, int32_t milliSec) = 0;
  // As in the public family, the parameters go in by a call of their own and the stitching call
  // below takes only pictures, so this one has to come first on the channel.
  virtual int32_t KO_MPI_VPC_Set_Roundview_Stitch_Param(int32_t chn, const KO_ROUNDVIEW_STITCH_PARA* param);
  virtual int32_t KO_MPI_VPC_Get_Roundview_Stitch_Param(int32_t chn, KO_ROUNDVIEW_STITCH_PARA* param);
  virtual int32_t KO_MPI_VPC_Roundview_Stitching(int32_t chn, KO_ROUNDVIEW_STITCH_PIC_PARA* picParam, uint32_t* taskId,
                                                 int32_t milliSec);
  virtual int32_t KO_MPI_VPC_Set_Chn_Workspace(int32_t chn, KO_VPC_WORKSPACE_PARAM* workspaceParam, uint32_t count);
  virtual int32_t KO_MPI_VPC_Get_Lut_Mem_Size(uint32_t width, uint32_t height, uint32_t* lutSize);
  virtual int32_t KO_MPI_VPC_Get_Affine_Lut(KO_POINT_PAIR_INFO* pointPairInfo, uint32_t interpolation,
                                            KO_REMAP_LUT* remapLut);
  virtual int32_t KO_MPI_VPC_Get_Perspective_Lut(KO_POINT_PAIR_INFO* pointPairInfo, uint32_t interpolation,
                                                 KO_REMAP_LUT* remapLut);
  // Writes a KO_REMAP_LUT, the table type of the upper-case family, for KO_MPI_VPC_Lut_Remap to
  // take. Here it stands beside the other two table builders, so the order of the public family
  // cannot be used to work out slots in this one.
  virtual int32_t KO_MPI_VPC_Get_Remap_Lut(KO_MAP_PARAM* mapParam, KO_REMAP_LUT* remapLut);
  virtual int32_t KO_MPI_VPC_Lut_Remap(int32_t chn, KO_WARP_TRANSFORM_PARAM* transformParam, KO_REMAP_LUT* remapLut,
                                       uint32_t* taskId, int32_t milliSec);
};

}  // namespace ovra
