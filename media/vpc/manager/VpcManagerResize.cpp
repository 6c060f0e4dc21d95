// The vision manager's resize operations: a destination without a size is
// sized from the scale factors, pictures too wide for one pipeline pass go
// to the resize-split executor, the rest to the crop, resize and paste
// executor; the caller-stream form sends interpolation 5 to the YUV-scaler
// paste.
#include <cstdio>

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/executors/ResizeSplitExecutor.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/manager/VpcManagerSteps.h"
#include "vpc/processor/VpcProcessor.h"
#include "vpc/processor/VpcRefusal.h"

namespace ovra {

using Ovra::Vpc::RefuseValue;
using Ovra::Vpc::ValueText;
using vpc_steps::RefuseNullArgs;
using vpc_steps::SetterFailed;

namespace {

constexpr uint32_t kYuvScalerInterpolation = 5;
constexpr uint32_t kMaxResizeSide = 16384;
constexpr uint32_t kMaxOnePassInWidth = 8192;
constexpr uint32_t kMaxOnePassOutWidth = 4096;
// 2^64: the first value a 64-bit conversion cannot hold.
constexpr double kTwoPow64 = 18446744073709551616.0;

constexpr int32_t kIllegalParam = static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);

// The destination side of `source` x `factor`: the low 32 bits of the
// truncated value + 0.5. A value the conversion leaves undefined (not a
// number, infinite, negative, 2^64 or more) is refused under `param`.
bool ScaledSide(const log::CallSite& site, uint32_t source, double factor, const char* param, uint32_t& side) {
  const double scaled = static_cast<double>(source) * factor + 0.5;
  if (scaled >= 0.0 && scaled < kTwoPow64) {
    side = static_cast<uint32_t>(static_cast<uint64_t>(scaled));
    return true;
  }
  char value[32] = {};
  (void)std::snprintf(value, sizeof(value), "%g", factor);
  RefuseInvalidValueAt(site, Ovra::Vpc::kVpcTag, value, param, "%s",
                       "the scaled size should be a finite value in [0, 2^64).");
  return false;
}

// Sizes a destination of width or height 0 from the factors; both sides are
// computed before either is written.
int32_t FillDestSize(const log::CallSite& site, const ko_vpc_pic_info& src, ko_vpc_pic_info& dst, double fx, double fy,
                     bool logFill) {
  if (dst.picture_width != 0 && dst.picture_height != 0) return 0;
  if (logFill) {
    OVRA_TLOGI_AT(site, Ovra::Vpc::kVpcTag, "dest_pic width or height is 0. They will be configured by fx and fy");
  }
  uint32_t width = 0;
  uint32_t height = 0;
  if (!ScaledSide(site, src.picture_width, fx, "fx", width) ||
      !ScaledSide(site, src.picture_height, fy, "fy", height)) {
    return kIllegalParam;
  }
  dst.picture_width = width;
  dst.picture_height = height;
  return 0;
}

// One side above 16384, the refusal of the synchronous form.
int32_t RefuseOver16K(const log::CallSite& site, uint32_t value, const char* param) {
  (void)RefuseValue(site, ValueText::Unsigned(value), param, "%s", "resize does not support larger than 16K picture");
  return kIllegalParam;
}

}  // namespace

int32_t VpcManager::Resize(const log::CallSite& site, int32_t chn, const ko_vpc_pic_info* sourcePic,
                           ko_vpc_pic_info* destPic, double fx, double fy, uint32_t interpolation,
                           const Target& target) {
  const bool bridge = target.onCallerStream;
  int32_t ret = CheckVpcChnl(site, chn);
  if (ret == 0) ret = CheckVpcProcessor(site);
  if (ret == 0) {
    ret = RefuseNullArgs(
        site, {{sourcePic, "source_pic"},
               {destPic, "dest_pic"},
               bridge ? vpc_steps::Required(target.stream, "stream") : vpc_steps::Required(target.taskId, "task_id")});
  }
  if (ret == 0) {
    ret = RefuseNullArgs(site, {{sourcePic->picture_address, "source_pic->picture_address"},
                                {destPic->picture_address, "dest_pic->picture_address"}});
  }
  if (ret == 0) ret = FillDestSize(site, *sourcePic, *destPic, fx, fy, !bridge);
  if (ret != 0) return ret;

  const ko_vpc_pic_info& src = *sourcePic;
  ko_vpc_pic_info& dst = *destPic;
  if (bridge) {
    // Heights are left to the executors' picture checks here.
    if (src.picture_width > kMaxResizeSide) {
      (void)RefuseValue(site, ValueText::Unsigned(src.picture_width), "input pic width",
                        "resize input pic width should not be larger than %u", kMaxResizeSide);
      return kIllegalParam;
    }
    if (dst.picture_width > kMaxResizeSide) {
      (void)RefuseValue(site, ValueText::Unsigned(dst.picture_width), "output pic width",
                        "resize output pic width should not be larger than %u", kMaxResizeSide);
      return kIllegalParam;
    }
  } else {
    if (src.picture_width > kMaxResizeSide) return RefuseOver16K(site, src.picture_width, "Input pic width");
    if (dst.picture_width > kMaxResizeSide) return RefuseOver16K(site, dst.picture_width, "Output pic width");
    if (src.picture_height > kMaxResizeSide) return RefuseOver16K(site, src.picture_height, "Input pic height");
    if (dst.picture_height > kMaxResizeSide) return RefuseOver16K(site, dst.picture_height, "Output pic height");
  }

  const Ovra::Vpc::InterfaceType kind = bridge ? Ovra::Vpc::INTERFACE_TYPE_TVL : Ovra::Vpc::INTERFACE_TYPE_MPI;
  vpc_steps::ClearCheckRet();
  if (src.picture_width > kMaxOnePassInWidth || dst.picture_width > kMaxOnePassOutWidth) {
    Ovra::Vpc::ResizeSplitExecutor executor(src, dst);
    if (!executor.CheckResizeInterpolation(interpolation, kind) || !executor.SetUserPara(interpolation)) {
      return SetterFailed(site, bridge ? "Set resize split user para fail, please check."
                                       : "set resize split user para fail, please check.");
    }
    return static_cast<int32_t>(Launch(chn, executor, target));
  }
  if (bridge && interpolation == kYuvScalerInterpolation) {
    // The whole source, scaled by the YUV scaler into the destination.
    ko_vpc_crop_resize_paste_region region{};
    region.dest_pic_info = dst;
    region.crop_region.crop_width = src.picture_width;
    region.crop_region.crop_height = src.picture_height;
    region.resize_info = {dst.picture_width, dst.picture_height, kYuvScalerInterpolation};
    const ko_vpc_pic_info* sources[] = {sourcePic};
    const uint32_t counts[] = {1};
    return vpc_mpi_batch_crop_yuvscaler_paste_for_tvl(chn, sources, 1, &region, counts, target.stream);
  }
  Ovra::Vpc::CropResizePaddingPasteExecutor executor(src, dst);
  if (!executor.CheckResizeInterpolation(interpolation, kind) || !executor.SetResizePara(interpolation)) {
    return SetterFailed(
        site, bridge ? "Set resize user para fail, please check." : "set resize user para fail, please check.");
  }
  return static_cast<int32_t>(Launch(chn, executor, target));
}

int32_t VpcManager::ko_mpi_vpc_resize(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                      double fx, double fy, uint32_t interpolation, uint32_t* taskId,
                                      int32_t milliSec) {
  return Resize(OVRA_CALL_SITE, chn, sourcePic, destPic, fx, fy, interpolation, Target::Numbered(taskId, milliSec));
}

int32_t VpcManager::ko_mpi_vpc_resize_for_tvl(int32_t chn, const ko_vpc_pic_info* sourcePic, ko_vpc_pic_info* destPic,
                                              double fx, double fy, uint32_t interpolation, void* rtStream) {
  return Resize(OVRA_CALL_SITE, chn, sourcePic, destPic, fx, fy, interpolation, Target::OnStream(rtStream));
}

}  // namespace ovra
