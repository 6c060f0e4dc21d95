/*
 * Turns scale factors or a given size into one or two output sizes, checks the request and
 * translates it into builder settings for one step. Both SetUserPara overloads fill resizeInfo_,
 * the three-output one also resizeInfo2_ and extraDstPics_, and end in CheckUserPara. GenDrvCfg
 * reads those members back unchecked, so it belongs after a SetUserPara that answered true.
 */
#include "vpc/executors/ResizeExecutor.h"

#include "base/ovra_log.h"
#include "vpc/config/ResizeConfig.h"
#include "vpc/executors/ScaledPicSize.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr VpcPictureFormat kKernelYuv = VPC_FMT_YUV444_PACKED;
constexpr VpcPictureFormat kKernelRgb = VPC_FMT_RGB888_PACKED;
constexpr VpcPictureFormat kKernelYuvScaler = VPC_FMT_YUV422_PACKED;
// The input chroma down-sampler that passes the samples through.
constexpr uint32_t kPassUvDownCoeff[] = {0, 0, 256, 0, 0, 0};
constexpr uint32_t kScaler0 = 0;
constexpr uint32_t kScaler1 = 1;

}  // namespace

ResizeExecutor::ResizeExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

ResizeExecutor::~ResizeExecutor() = default;

ko_vpc_resize_info ResizeExecutor::SizeOutput(const ovra::log::CallSite& site, ko_vpc_pic_info& dst, double fx,
                                              double fy, uint32_t interpolation) const {
  // One zero dimension is enough to replace both: a 640 x 0 destination loses its 640 and takes
  // width and height from the factors.
  if (dst.picture_width != 0 && dst.picture_height != 0) {
    return {dst.picture_width, dst.picture_height, interpolation};
  }
  OVRA_TLOGI_AT(site, kVpcTag, "dest_pic width or height is 0. They will be configured by fx and fy");
  dst.picture_width = ScaledPicSize(fx, srcPic_.picture_width);
  dst.picture_height = ScaledPicSize(fy, srcPic_.picture_height);
  return {dst.picture_width, dst.picture_height, interpolation};
}

bool ResizeExecutor::SetUserPara(double fx, double fy, uint32_t interpolation) {
  resizeInfo_ = SizeOutput(OVRA_CALL_SITE, dstPic_, fx, fy, interpolation);
  return CheckUserPara();
}

bool ResizeExecutor::SetUserPara(const double* fx, const double* fy, const uint32_t* interpolation,
                                 ko_vpc_pic_info* const* dstPics) {
  // The pointers used below are tested before anything is stored, so a refusal here leaves the
  // executor and the caller's records as they were.
  if (fx == nullptr) return VPC_REFUSE_NULL("fx");
  if (fy == nullptr) return VPC_REFUSE_NULL("fy");
  if (interpolation == nullptr) return VPC_REFUSE_NULL("interpolation");
  if (dstPics == nullptr || dstPics[1] == nullptr || dstPics[2] == nullptr) return VPC_REFUSE_NULL("dest_pic");
  resizeInfo_ = SizeOutput(OVRA_CALL_SITE, dstPic_, fx[0], fy[0], interpolation[0]);
  extraDstPics_[0] = *dstPics[1];
  extraDstPics_[1] = *dstPics[2];
  // The second destination is sized by its factors only when it has no
  // size at all; the caller's record learns that size.
  ko_vpc_pic_info& second = extraDstPics_[0];
  if (second.picture_width == 0 && second.picture_height == 0) {
    resizeInfo2_ = SizeOutput(OVRA_CALL_SITE, second, fx[1], fy[1], interpolation[1]);
    // SizeOutput wrote into the executor's copy, so the size is carried back by hand. This comes
    // before the check: the caller's record keeps the size even when the answer is false.
    dstPics[1]->picture_width = second.picture_width;
    dstPics[1]->picture_height = second.picture_height;
  } else {
    resizeInfo2_ = {second.picture_width, second.picture_height, interpolation[1]};
  }
  multiOutput_ = true;
  return CheckUserPara();
}

bool ResizeExecutor::CheckUserPara() const {
  if (!CheckInterpolationType(resizeInfo_.interpolation)) return false;
  // The ratio and format limits bind the YUV scaler alone; other accepted modes are done here.
  if (resizeInfo_.interpolation != RESIZE_MODE_YUV_SCALER) return true;
  return CheckYuvScaleResolution(srcPic_.picture_width, srcPic_.picture_height, resizeInfo_.resize_width,
                                 resizeInfo_.resize_height) &&
         CheckYuvScaleFormat(srcPic_.picture_format, dstPic_.picture_format);
}

void ResizeExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  const ko_pixel_format srcFmt = srcPic_.picture_format;
  const uint32_t width = srcPic_.picture_width;
  const uint32_t height = srcPic_.picture_height;
  const bool yuvToYuv = CheckYuvInAndYuvOut(srcFmt, dstPic_.picture_format);
  builder->SetDefaultVal();
  builder->SetKernelFmt(yuvToYuv ? kKernelYuv : kKernelRgb);
  builder->SetPicInfo(srcPic_, dstPic_, multiOutput_ ? extraDstPics_ : nullptr, multiOutput_ ? kExtraDstPicNum : 0);
  builder->SetPipeProcess();
  // A YUV to YUV step that needs no scaling gets the pass-through chroma down-sampler at its input
  // and none at its output, so that the chroma is not filtered for nothing.
  if (yuvToYuv && !CheckNeedResize(resizeInfo_, width, height)) {
    builder->SetPipeIn0UvDown(kPassUvDownCoeff, sizeof(kPassUvDownCoeff) / sizeof(kPassUvDownCoeff[0]));
    builder->SetPipeOutUvDown(false, 0);
  }
  // Has to follow the general settings, because it replaces the kernel format chosen above with
  // packed 4:2:2 and turns chroma up-sampling off to match.
  if (resizeInfo_.interpolation == RESIZE_MODE_YUV_SCALER) {
    builder->SetKernelFmt(kKernelYuvScaler);
    builder->SetPipeIn0UvUp(UVUP_OFF);
    builder->SetPipeOutUvDown(false, 0);
    builder->SetPipeYuvScale(resizeInfo_, width, height, kScaler0);
  } else {
    builder->SetPipeResize(resizeInfo_, width, height, kScaler0);
  }
  // The second output starts from the same source size and uses the ordinary resize even when the
  // first goes through the YUV scaler.
  if (multiOutput_) builder->SetPipeResize(resizeInfo2_, width, height, kScaler1);
}

}  // namespace Vpc
}  // namespace Ovra
