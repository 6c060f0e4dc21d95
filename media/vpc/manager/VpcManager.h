// VpcManager: the vision module interface of chip types 5, 7 and 8 over the
// process-wide vision processor. Every operation follows one pattern: the
// channel check (which checks the processor first), the processor check, the
// operation's null checks and value checks, one executor on the caller's
// stack, its setter (the edition checks), then the processor's launch, a
// numbered task for the synchronous forms or an entry on the caller's
// stream for the *_for_tvl forms. The first failing step ends the call and
// launches nothing; the helpers below log (tag "VPC") and report on behalf
// of the operation's call site, so lines and "EN9999" reports name the
// operation's file, function and line.
//
// Channels, tasks and streams live in the processor; the manager holds only
// its reference to it (empty when the run mode has none: every operation
// that checks the processor then answers 0xA0078006).
//
// Thread-safe: no state of its own, no lock. The checker's recorded code is
// the calling thread's; it is cleared before each setter, so a code left by
// an operation that does not read it never answers another call.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/ovra_log.h"
#include "interfaces/ovra_vpc_wrapper.h"
#include "ko_mpi_vpc.h"
#include "vpc/processor/ChnMemory.h"

namespace Ovra {
namespace Vpc {
class OperatorExecutor;
class VpcProcessor;
class WarpAffineExecutor;
}  // namespace Vpc
}  // namespace Ovra

namespace ovra {

class VpcManager : public IVpcWrapper {
 public:
  // The largest number of regions of one call, and of source pictures of a
  // batch.
  static constexpr uint32_t kMaxRegionCount = 256;
  // Task groups of a batch by chip type (0: the processor's single task).
  static uint32_t BatchTaskGroups(uint32_t chipType);

  VpcManager();
  // For tests: the manager over a processor of their own (or none).
  explicit VpcManager(std::shared_ptr<Ovra::Vpc::VpcProcessor> processor);
  ~VpcManager() override;

  // ---- descriptor media API bridges (caller's stream) -----------------------
  int32_t ko_mpi_vpc_create_chn_for_tvl(int32_t* chn, const ko_vpc_chn_attr* attr) override;
  int32_t ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, double fx,
                                    double fy, uint32_t interpolation, void* rtStream) override;
  int32_t ko_mpi_vpc_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                               ko_vpc_crop_resize_paste_region* cropResizePasteInfo, uint32_t count,
                                               void* rtStream) override;
  int32_t ko_mpi_vpc_copy_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                              ko_vpc_make_border_info border, void* rtStream) override;
  int32_t ko_mpi_vpc_batch_crop_resize_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
                                                     ko_vpc_crop_resize_paste_region* cropResizePasteInfo,
                                                     uint32_t regionCount[], void* rtStream) override;
  int32_t ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic[],
                                                           uint32_t picCount,
                                                           ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo,
                                                           uint32_t regionCount[], void* rtStream) override;

  // ---- channels and settings -------------------------------------------------
  // Both create `chn`; `stream` null: on a stream the channel owns, else on
  // *stream (not owned). Channel check, processor check, "attr".
  int32_t ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr) override;
  int32_t ko_mpi_vpc_create_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** stream);
  // The lowest free channel with a stream of its own, written to *chnl.
  int32_t ko_mpi_vpc_sys_create_chn(int32_t* chnl, const ko_vpc_chn_attr* attr) override;
  int32_t ko_mpi_vpc_sys_create_stream_chn(int32_t chn, const ko_vpc_chn_attr* attr, void** rtStream) override;
  int32_t ko_mpi_vpc_destroy_chn(int32_t chn) override;
  int32_t ko_mpi_vpc_get_process_result(int32_t chn, uint32_t taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_set_perf_interval(int32_t chn, uint32_t interval) override;
  // The device's channel tables: device ids [0, 1123], else 0xA0078015.
  int32_t InitVpc(int32_t devId) override;
  int32_t vpc_set_chn_csc_matrix(int32_t chn, ko_csc_matrix cscMatrix, ko_csc_coefficient* cscCoefficient) override;
  int32_t vpc_get_chn_csc_matrix(int32_t chn, ko_csc_matrix& cscMatrix, ko_csc_coefficient& cscCoefficient) override;

  // ---- scaling, regions and batches -------------------------------------------
  int32_t ko_mpi_vpc_resize(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic, double fx,
                            double fy, uint32_t interpolation, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                       ko_vpc_crop_resize_paste_region* cropResizePasteInfo, uint32_t count,
                                       uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_batch_crop_resize_paste(int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
                                             ko_vpc_crop_resize_paste_region* cropResizePasteInfo,
                                             uint32_t regionCount[], uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_crop_region_info* cropInfo,
                          uint32_t count, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                 ko_vpc_crop_resize_region* cropResizeInfo, uint32_t count, uint32_t* taskId,
                                 int32_t milliSec) override;
  int32_t ko_mpi_vpc_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic,
                                             ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo, uint32_t count,
                                             uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_batch_crop_resize_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
                                                   ko_vpc_crop_resize_border_region* cropResizeMakeBorderInfo,
                                                   uint32_t regionCount[], uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_copy_make_border(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                      ko_vpc_make_border_info border, uint32_t* taskId, int32_t milliSec) override;

  // ---- colour conversion, histograms, flip and rotate, blending ----------------
  // (VpcManagerColor.cpp, VpcManagerHist.cpp, VpcManagerFlip.cpp,
  // VpcManagerBlend.cpp.) A destination of width or height 0 is completed
  // from the source (size, strides of its own format) before the checks, and
  // stays completed whatever they decide.
  int32_t ko_mpi_vpc_convert_color(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                   uint32_t* taskId, int32_t milliSec) override;
  // Destination format 1 or 2 only ("Output pic format", 0xA0078003).
  int32_t ko_mpi_vpc_convert_color_to_yuv420(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                             uint32_t* taskId, int32_t milliSec) override;
  // With the option's alpha value (at most 255).
  int32_t ko_mpi_vpc_convert_color_v2(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                      ko_csc_conf* cscConf, uint32_t* taskId, int32_t milliSec) override;
  // The option must be present; its contents are not used.
  int32_t ko_mpi_vpc_convert_color_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                           ko_csc_conf* cscConf, void* rtStream) override;
  // The histogram goes into a 3072-byte device buffer of the manager's,
  // copied to `histConfig` and freed when the task's result is fetched; a
  // refused setter or launch frees it at once. A failed allocation answers
  // the runtime wrapper's value; a launched task answers 0.
  int32_t KO_MPI_VPC_CalcHist(int32_t chn, const koVPC_PIC_INFO* sourcePic, VPC_HISTOGRAM_CONFIG_S* histConfig,
                              uint32_t* taskId, int32_t milliSec) override;
  // Straight into the caller's device buffer of at least 3072 bytes.
  int32_t ko_mpi_vpc_calc_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, void* histConfigPtr,
                                       uint32_t size, void* rtStream) override;
  int32_t ko_mpi_vpc_equalize_hist(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                   const ko_vpc_lut_remap* lutRemap, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_equalize_hist_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                           const ko_vpc_lut_remap* lutRemap, void* rtStream) override;
  int32_t ko_mpi_vpc_flip(int32_t chn, ko_flip_param* flipParam, uint32_t* taskId, int32_t milliSec) override;
  // 180 degrees: a flip both ways; 90 and 270: the rotation unit on chip
  // types 7 and 8, the warp elsewhere.
  int32_t ko_mpi_vpc_rotate(int32_t chn, const ko_rotate_param* rotateParam, uint32_t* taskId,
                            int32_t milliSec) override;
  // Exactly two sources: element 0 the base, element 1 the layer.
  int32_t ko_mpi_vpc_blending(int32_t chn, const ko_vpc_pic_info* sourcePic[], uint32_t picCount,
                              ko_vpc_blending_config* blendingConfig, ko_vpc_pic_info* destPic, uint32_t* taskId,
                              int32_t milliSec) override;
  // What differs between the colour conversions (VpcManagerColor.cpp).
  struct ConvertOp;

  // ---- warps, lookup tables, workspaces and volumes ---------------------------
  // (VpcManagerWarp.cpp, VpcManagerLut.cpp, VpcManagerVolume.cpp.) The
  // matrix and table computations need neither a channel nor a processor;
  // a warp or remap first takes the channel's workspaces (0xA0078005 for a
  // channel not created) and then checks its values.
  // One or two requests of differing func, every check before the
  // processor allocates: 2 buffers on chip type 5, 1 elsewhere.
  int32_t ko_mpi_vpc_set_chn_workspace(int32_t chn, ko_vpc_workspace_param* workspaceParam, uint32_t count) override;
  int32_t ko_mpi_vpc_get_rotation_matrix(ko_float_point center, double angle, double scale,
                                         ko_transform_matrix* matrix) override;
  int32_t ko_mpi_vpc_get_affine_transform(ko_point_pair_info* pointPairInfo, ko_transform_matrix* matrix) override;
  int32_t ko_mpi_vpc_warp_affine(int32_t chn, ko_transform_matrix* matrix, ko_warp_transform_param* warpAffineParam,
                                 uint32_t* taskId, int32_t milliSec) override;
  // Table bytes of a destination; 0 written when the size is refused.
  int32_t ko_mpi_vpc_get_lut_mem_size(uint32_t width, uint32_t height, uint32_t* lutSize) override;
  int32_t ko_mpi_vpc_get_affine_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                    ko_remap_lut* remapLut) override;
  int32_t ko_mpi_vpc_get_perspective_lut(ko_point_pair_info* pointPairInfo, uint32_t interpolation,
                                         ko_remap_lut* remapLut) override;
  int32_t ko_mpi_vpc_get_remap_lut(ko_map_param* warpMapPara, ko_remap_lut* remapLut) override;
  int32_t ko_mpi_vpc_lut_remap(int32_t chn, ko_warp_transform_param* transformParam, ko_remap_lut* remapLut,
                               uint32_t* taskId, int32_t milliSec) override;
  // The volume operations; none changes the caller's block.
  int32_t ko_mpi_vpc_threshold_intensity_3d(int32_t chn, ko_threshold_intensity_3d_param* param, uint32_t* taskId,
                                            int32_t milliSec) override;
  int32_t ko_mpi_vpc_mask_intensity_3d(int32_t chn, ko_mask_intensity_3d_param* param, uint32_t* taskId,
                                       int32_t milliSec) override;
  int32_t ko_mpi_vpc_scale_intensity_range_3d(int32_t chn, ko_scale_intensity_range_3d_param* param, uint32_t* taskId,
                                              int32_t milliSec) override;
  int32_t ko_mpi_vpc_spacing_3d(int32_t chn, ko_spacing_3d_param* param, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_warp_affine_3d(int32_t chn, ko_warp_affine_3d_param* param, uint32_t* taskId,
                                    int32_t milliSec) override;
  int32_t ko_mpi_vpc_orientation_3d(int32_t chn, ko_orientation_3d_param* param, uint32_t* taskId,
                                    int32_t milliSec) override;
  // What differs between the volume operations (VpcManagerVolume.cpp).
  struct VolumeOp;

  // ---- round-view stitching (VpcManagerStitch.cpp) ---------------------------
  // The set-up, once per channel: the geometry checks, the processor's
  // stitching workspace, then the IPM table converted into its tables under
  // the channel's stitching lock. A transfer that fails leaves the workspace
  // set until the channel is destroyed.
  int32_t ko_mpi_vpc_set_roundview_stitching_param(int32_t chn, const ko_roundview_stitching_param* param) override;
  // One frame set: the four-camera remap, waited for, then the blend of the
  // two middle pictures into the caller's destination, whose task id is
  // answered. `milliSec` bounds the remap's launch only. The channel is held
  // (GetChan) from the workspace fetch to the blend launch, so that a
  // concurrent destroy waits for the call.
  int32_t ko_mpi_vpc_roundview_stitching(int32_t chn, ko_roundview_stitching_pic_param* picParam, uint32_t* taskId,
                                         int32_t milliSec) override;
  // Lock and unlock a channel's stitching lock (a failure to lock throws).
  void ko_mpi_vpc_roundview_stitching_lock(std::mutex* lock);
  void ko_mpi_vpc_roundview_stitching_unlock(std::mutex* lock);

  // ---- drawing, filters and colour adjustment ---------------------------------
  // (VpcManagerDraw.cpp, VpcManagerFilter.cpp, VpcManagerAdjust.cpp.) The
  // manager checks pointers and picture addresses; every limit is the
  // executor's.
  int32_t ko_mpi_vpc_draw_mosaic(int32_t chn, const ko_mosaic_param* mosaicParam, uint32_t* taskId,
                                 int32_t milliSec) override;
  int32_t ko_mpi_vpc_draw_cover(int32_t chn, const ko_cover_param* coverParam, uint32_t* taskId,
                                int32_t milliSec) override;
  int32_t ko_mpi_vpc_draw_line(int32_t chn, const ko_line_param* lineParam, uint32_t* taskId,
                               int32_t milliSec) override;
  int32_t ko_mpi_vpc_draw_osd(int32_t chn, ko_osd_param* osdParam, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_median_blur(int32_t chn, const ko_median_blur_param* medianBlurParam, uint32_t* taskId,
                                 int32_t milliSec) override;
  int32_t ko_mpi_vpc_erode(int32_t chn, const ko_blur_param* erodeParam, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_dilate(int32_t chn, const ko_blur_param* dilateParam, uint32_t* taskId,
                            int32_t milliSec) override;
  int32_t ko_mpi_vpc_blur(int32_t chn, const ko_blur_param* blurParam, uint32_t* taskId, int32_t milliSec) override;
  int32_t ko_mpi_vpc_gaussian_blur(int32_t chn, const ko_gaussian_blur_param* gaussianBlurParam, uint32_t* taskId,
                                   int32_t milliSec) override;
  int32_t ko_mpi_vpc_filter2d(int32_t chn, const ko_filter_2d_param* filter2dParam, uint32_t* taskId,
                              int32_t milliSec) override;
  int32_t ko_mpi_vpc_adjust_hue(int32_t chn, const ko_hue_param* hueParam, uint32_t* taskId,
                                int32_t milliSec) override;
  int32_t ko_mpi_vpc_adjust_saturation(int32_t chn, const ko_saturation_param* saturationParam, uint32_t* taskId,
                                       int32_t milliSec) override;
  int32_t ko_mpi_vpc_adjust_brightness(int32_t chn, const ko_brightness_param* brightnessParam, uint32_t* taskId,
                                       int32_t milliSec) override;
  int32_t ko_mpi_vpc_adjust_contrast(int32_t chn, const ko_contrast_param* contrastParam, uint32_t* taskId,
                                     int32_t milliSec) override;
  int32_t ko_mpi_vpc_normalize(int32_t chn, const ko_normalize_param* normalizeParam, uint32_t* taskId,
                               int32_t milliSec) override;
  // What differs between these operations (VpcManagerPictureOp.h).
  struct PictureOp;

 protected:
  // Called by KO_MPI_VPC_CalcHist after the launch of task `taskId`, before
  // it returns; nothing here (tests override it).
  virtual void OnHistogramLaunched(int32_t chn, uint32_t taskId);

 public:
  // ---- legacy operations: 0 without reading anything ------------------------
  int32_t KO_MPI_VPC_CreateChn(int32_t chn, const koVPC_CHN_ATTR_S* attr) override;
  int32_t KO_MPI_VPC_DestroyChn(int32_t chn) override;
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
  // Not supported: "ko_mpi_vpc_pyrdown is not supported, please check.",
  // "EN0004", 0xA0078008 (every edition reaches it).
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

  // ---- the JPEG decoder's rotation entry (not part of the vision interface) ----
  // Builds the unlaunched vision entry (sixteen words) that turns the decoded
  // `src` upright into `dst` by the EXIF `orientation`, and the host TLV buffer
  // behind it; the entry's read-only command-list memory, the TLV buffer and
  // the intermediate `buffers` stay the caller's. Outputs written only on success.
  // Processor check first; orientations outside [1, 8] answer 0xA0078003, a
  // failed list its own code (nothing stays allocated), a null `sqe`
  // 0xA0078006.
  int32_t GetRotationSqe(ko_vpc_pic_info& src, ko_vpc_pic_info& dst, uint32_t orientation, uint32_t* sqe,
                         uint64_t& tlvBuf, std::vector<uint64_t>& buffers);

  // ---- steps of the common pattern, on behalf of the operation at `site` ----
  // 0, or "vpcProcessor_" refused as a null argument (0xA0078006).
  int32_t CheckVpcProcessor(const log::CallSite& site) const;
  // CheckVpcProcessor, then chn in [0, ChnNum()) ("Vpc chn id", 0xA0078002).
  int32_t CheckVpcChnl(const log::CallSite& site, int32_t chn) const;
  // The calling thread's recorded check code, cleared.
  static int32_t GetCheckRet();

  // ---- region and batch checks --------------------------------------------------
  // 0, or "VPC Crop Count" outside [1, 256] (0xA0078003).
  static int32_t CheckCropCount(const log::CallSite& site, uint32_t count);
  // 0, or the first region whose destination address is 0 refused as
  // "cropPara[i].dest_pic_info.picture_address" (0xA0078006).
  template <typename Region>
  static int32_t CheckCropDestPicAddr(const log::CallSite& site, const Region* regions, uint32_t count);
  // Source count in [1, 256], each source present with [1, 256] regions,
  // at most 256 regions in all: 0, 0xA0078003 or 0xA0078006.
  static int32_t CheckBatchTaskUserParam(const log::CallSite& site, const ko_vpc_pic_info* const* sourcePic,
                                         const uint32_t* regionCount, uint32_t picCount);
  // The 32-bit sum of the first `picCount` region counts.
  static uint32_t GetTotalRegionCount(const uint32_t* regionCount, uint32_t picCount);
  // The YUV-scaler paste on the caller's stream: every region of the batch
  // must ask for interpolation 5; intermediate pictures come from the
  // channel's memory, which is asked for only after the regions passed the
  // executor's checks. The caller has checked everything else.
  int32_t vpc_mpi_batch_crop_yuvscaler_paste_for_tvl(int32_t chn, const ko_vpc_pic_info* const* sourcePic,
                                                     uint32_t picCount, const ko_vpc_crop_resize_paste_region* regions,
                                                     const uint32_t* regionCount, void* rtStream);

 private:
  // Where an operation launches: a numbered task (task id out, time-out) or
  // an entry on the caller's stream; with the hold on the channel memory the
  // executor names, which the launched entry keeps until it ran.
  struct Target {
    uint32_t* taskId;
    int32_t milliSec;
    void* stream;
    bool onCallerStream;
    Ovra::ChnMemoryHold hold;
    static Target Numbered(uint32_t* id, int32_t timeout) { return {id, timeout, nullptr, false, nullptr}; }
    static Target OnStream(void* callerStream) { return {nullptr, 0, callerStream, true, nullptr}; }
    Target Holding(Ovra::ChnMemoryHold memory) const {
      Target target = *this;
      target.hold = std::move(memory);
      return target;
    }
  };
  // What differs between the region operations.
  struct RegionOp {
    const char* regionsName;        // the region array's null-check name
    const char* interpolationText;  // null: no interpolation check
    const char* userParaText;       // the setter's failure text
  };

  // Channel and processor checks, the null checks of a one-source region
  // operation, the region count and the destination addresses.
  template <typename Region>
  int32_t CheckRegionOp(const log::CallSite& site, const RegionOp& op, int32_t chn, const ko_vpc_pic_info* sourcePic,
                        const Region* regions, uint32_t count, const Target& target) const;
  // The executor of the regions, the interpolation check, `setter`, launch.
  template <typename Region, typename Setter>
  int32_t ApplyRegionOp(const log::CallSite& site, const RegionOp& op, int32_t chn, const ko_vpc_pic_info& sourcePic,
                        const Region* regions, uint32_t count, const Target& target, Setter&& setter);
  // CheckRegionOp, then ApplyRegionOp.
  template <typename Region, typename Setter>
  int32_t RunRegionOp(const log::CallSite& site, const RegionOp& op, int32_t chn, const ko_vpc_pic_info* sourcePic,
                      const Region* regions, uint32_t count, const Target& target, Setter&& setter);
  // The batch executor with the edition's task groups, `setter` after the
  // check code was cleared (refused: `userParaText` and the recorded check
  // code), then the launch.
  template <typename Setter>
  int32_t ApplyBatchOp(const log::CallSite& site, const char* userParaText, int32_t chn,
                       const ko_vpc_pic_info* const* sourcePic, uint32_t picCount, const uint32_t* regionCount,
                       const Target& target, Setter&& setter);
  int32_t CopyMakeBorder(const log::CallSite& site, int32_t chn, const ko_vpc_pic_info* sourcePic,
                         ko_vpc_pic_info* destPic, const ko_vpc_make_border_info& border, const Target& target);
  // The batch forms; `paste` tells the paste form from the border form.
  template <typename Region>
  int32_t CheckBatchOp(const log::CallSite& site, const char* regionsName, int32_t chn,
                       const ko_vpc_pic_info* const* sourcePic, uint32_t picCount, const Region* regions,
                       const uint32_t* regionCount, const Target& target) const;
  int32_t Resize(const log::CallSite& site, int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                 double fx, double fy, uint32_t interpolation, const Target& target);
  uint32_t Launch(int32_t chn, Ovra::Vpc::OperatorExecutor& executor, const Target& target);
  int32_t ConvertColor(const log::CallSite& site, const ConvertOp& op, int32_t chn, const ko_vpc_pic_info* sourcePic,
                       ko_vpc_pic_info* destPic, ko_csc_conf* cscConf, const Target& target);
  int32_t EqualizeHist(const log::CallSite& site, int32_t chn, const ko_vpc_pic_info* sourcePic,
                       ko_vpc_pic_info* destPic, const ko_vpc_lut_remap* lutRemap, const Target& target);
  // The executor over the parameter's pictures, the channel's workspaces
  // handed to it, `setter` (refused: `failText` and the recorded check code),
  // then the numbered launch.
  int32_t LaunchWarp(const log::CallSite& site, int32_t chn, const ko_warp_transform_param& param,
                     const std::function<bool(Ovra::Vpc::WarpAffineExecutor&)>& setter, const char* failText,
                     uint32_t* taskId, int32_t milliSec);
  // The pattern of the volume operations: checks (the mask's address too
  // for the mask block), the executor over the block's volumes, `setter` on
  // a copy of the block's `setting` (a setter may change the record it is
  // given), launch.
  template <typename Executor, typename Param, typename Setting>
  int32_t RunVolumeOp(const log::CallSite& site, const VolumeOp& op, int32_t chn, const Param* param, uint32_t* taskId,
                      int32_t milliSec, bool (Executor::*setter)(const Setting&), Setting Param::*setting);

  // The pattern of the drawing, filter and colour-adjustment operations:
  // channel and processor checks, the block's null checks in the operation's
  // order, the executor over the block's pictures, `steps` (null, or the
  // failure text of the step that refused), launch.
  template <typename Executor, typename Block>
  int32_t RunPictureOp(const log::CallSite& site, const PictureOp& op, int32_t chn, const Block* block,
                       uint32_t* taskId, int32_t milliSec, const char* (*steps)(Executor&, const Block&));

  std::shared_ptr<Ovra::Vpc::VpcProcessor> vpcProcessor_;
};

// Writes the format of both middle pictures of a stitching run from the
// first camera's `srcFormat`: 1 gives 10001, 2 gives 10002; any other leaves
// both and is refused ("Input pic format", "EN0001") under the name
// SetMidPicFormat.
void vpc_roundview_stitching_helper(const ko_pixel_format* srcFormat, ko_pixel_format* midFormat1,
                                    ko_pixel_format* midFormat2);

}  // namespace ovra
