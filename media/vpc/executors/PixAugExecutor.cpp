/*
 * Turns one brightness, contrast or normalisation request into a single adjustment pass. A setter
 * converts the caller's values to the float record of its block and stores the mode; GenDrvCfg
 * later reads that mode and hands over just the matching record, so the setter has to run first.
 * The picture checks are separate const calls that change neither mode nor records, and each has a
 * graph twin.
 */
#include "vpc/executors/PixAugExecutor.h"

#include "vpc/executors/ExecutorStages.h"
#include "vpc/executors/SameFormatCheck.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr double kMinStd = 1e-6;
constexpr uint32_t kChannels = 3;
constexpr uint32_t kContrastValues = 4;

constexpr FormatRefusal kDiffer{"Output pic format",
                                "Input pic format [%u] and output pic format [%u] should be the same.", false, true};
constexpr const char* kUnsupportedReason = "Input pic format [%u] not supported.";
constexpr FormatRefusal kUnsupported{"srcFmt", kUnsupportedReason, true, true};
constexpr FormatRefusal kUnsupportedForGraph{"Input pic format", kUnsupportedReason, true, true};

}  // namespace

PixAugExecutor::PixAugExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

PixAugExecutor::~PixAugExecutor() = default;

void PixAugExecutor::SetBrightnessParam(const ko_brightness_config& config) {
  pixAugMode_ = kBrightness;
  enhance_.additive = static_cast<float>(config.additive);
  enhance_.multiplier = static_cast<float>(config.multiplier);
  SetPixAugClip();
}

void PixAugExecutor::SetContrastParam(const ko_contrast_config& config) {
  pixAugMode_ = kContrast;
  for (uint32_t i = 0; i < kContrastValues; ++i) contrast_.values[i] = static_cast<float>(config.values[i]);
  SetPixAugClip();
}

void PixAugExecutor::SetNormalizeParam(const ko_normalize_config& config) {
  pixAugMode_ = kNormalize;
  for (uint32_t c = 0; c < kChannels; ++c) {
    // The threshold keeps the division finite: a deviation of 0.5 gives scale 2, while 0 gives
    // scale 0 and so a constant channel instead of infinity.
    normalize_.scale[c] = config.std_dev[c] < kMinStd ? 0.0F : static_cast<float>(1.0 / config.std_dev[c]);
    // The mean is stored negated, to be added. Subtracting from 0.0 turns a mean of 0 into +0,
    // where a plain minus sign would give -0.
    normalize_.offset[c] = static_cast<float>(0.0 - config.mean[c]);
  }
  normalize_.normSwitch = 1;
}

void PixAugExecutor::SetPixAugClip() { clip_ = PixAugClip(); }

bool PixAugExecutor::CheckCommonPara() const {
  // Evaluation stops at the first refusal, so the pair is judged before either picture on its own.
  return CheckOpCommonPara(srcPic_, dstPic_) && CheckSrcPicPara(srcPic_) && CheckDstPicPara(dstPic_);
}

bool PixAugExecutor::CheckCommonParaForGraph() const {
  return CheckOpCommonParaForGraph(srcPic_, dstPic_) && CheckSrcPicParaForGraph(srcPic_) &&
         CheckDstPicParaForGraph(dstPic_);
}

bool PixAugExecutor::CheckSupportedPicFmt(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  return CheckSameFormatIn(OVRA_CALL_SITE, static_cast<uint32_t>(srcFmt), static_cast<uint32_t>(dstFmt),
                           &AdjustFormats(false), kDiffer, kUnsupported);
}

bool PixAugExecutor::CheckSupportedPicFmtForGraph(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  return CheckSameFormatIn(OVRA_CALL_SITE, static_cast<uint32_t>(srcFmt), static_cast<uint32_t>(dstFmt),
                           &AdjustFormats(true), kDiffer, kUnsupportedForGraph);
}

void PixAugExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  // Normalisation passes no clip; its setter does not fill clip_ either.
  OpenAdjustPass(*this, builder, srcPic_, dstPic_, pixAugMode_ == kNormalize ? nullptr : &clip_);
  switch (pixAugMode_) {
    case kBrightness:
      builder->SetPipeEnhance(enhance_);
      break;
    case kContrast:
      builder->SetPipeContrast(contrast_);
      break;
    default:
      builder->SetPipeNormalize(normalize_);
      break;
  }
}

}  // namespace Vpc
}  // namespace Ovra
