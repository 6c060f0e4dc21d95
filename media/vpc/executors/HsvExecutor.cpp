/*
 * Prepares and programs a one-pass hue or saturation adjustment. Each setter fills its own part of
 * one shared record and renews the clip, while the picture checks are separate calls that the
 * setters do not make. GenDrvCfg tests only the builder, so checks and setter must come before it.
 */
#include "vpc/executors/HsvExecutor.h"

#include <cmath>

#include "vpc/executors/ExecutorStages.h"
#include "vpc/executors/SameFormatCheck.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr FormatRefusal kDiffer{"dstFmt", "src pic format[%u] and dst format[%u] should be the same.", false, true};
constexpr FormatRefusal kUnsupported{"srcFmt", "HSV src pic format[%u] not supported.", true, true};

// The fraction of a hue beyond one turn either way; the difference in double
// precision.
float ReduceHue(float hue) {
  const double turns = hue;
  // The strict comparisons let exactly 1.0 and -1.0 through, while 2.0 becomes 0.0. Rounding
  // towards zero keeps the sign, so -2.25 gives -0.25. A NaN fails both tests and comes back
  // unchanged.
  if (hue > 1.0F) return static_cast<float>(turns - std::floor(turns));
  if (hue < -1.0F) return static_cast<float>(turns - std::ceil(turns));
  return hue;
}

}  // namespace

HsvExecutor::HsvExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

HsvExecutor::~HsvExecutor() = default;

void HsvExecutor::SetHuePara(const ko_hue_config& config) {
  hsv_.hue = ReduceHue(static_cast<float>(config.hue_factor));
  // Neither setter clears the other's enable, so calling both leaves both adjustments switched on
  // in the record.
  hsv_.hueEn = 1;
  SetPixAugClip();
}

void HsvExecutor::SetSatPara(const ko_saturation_config& config) {
  hsv_.saturation = static_cast<float>(config.saturation_factor);
  hsv_.satEn = 1;
  SetPixAugClip();
}

void HsvExecutor::SetPixAugClip() { clip_ = PixAugClip(); }

bool HsvExecutor::CheckPicFmt(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  return CheckSameFormatIn(OVRA_CALL_SITE, static_cast<uint32_t>(srcFmt), static_cast<uint32_t>(dstFmt),
                           &AdjustFormats(false), kDiffer, kUnsupported);
}

bool HsvExecutor::CheckPicFmtForGraph(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  return CheckSameFormatIn(OVRA_CALL_SITE, static_cast<uint32_t>(srcFmt), static_cast<uint32_t>(dstFmt),
                           &AdjustFormats(true), kDiffer, kUnsupported);
}

bool HsvExecutor::CheckUserPic() const {
  // The chain stops at the first refusal, so the later checks run only on an accepted format pair.
  return CheckPicFmt(srcPic_.picture_format, dstPic_.picture_format) && CheckOpCommonPara(srcPic_, dstPic_) &&
         CheckSrcPicPara(srcPic_) && CheckDstPicPara(dstPic_);
}

bool HsvExecutor::CheckUserPicForGraph() const {
  return CheckPicFmtForGraph(srcPic_.picture_format, dstPic_.picture_format) &&
         CheckOpCommonParaForGraph(srcPic_, dstPic_) && CheckSrcPicParaForGraph(srcPic_) &&
         CheckDstPicParaForGraph(dstPic_);
}

void HsvExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  OpenAdjustPass(*this, builder, srcPic_, dstPic_, &clip_);
  builder->SetPipeHsv(hsv_);
}

}  // namespace Vpc
}  // namespace Ovra
