/*
 * Configures a three-pass saturation change in which the source index selects the pass and not a
 * picture. SetUserPara stores the pictures that link the passes and sets the source count to
 * three; it must run before the check and before any configuration, since both read what it
 * stored. The grey picture is the output of the first pass and the input of the second, whose
 * output becomes layer 1 of the last. GenDrvCfg dispatches through a table in that order.
 */
#include "vpc/executors/AdjustSaturationExecutor.h"

#include "base/ovra_report.h"
#include "vpc/executors/ExecutorStages.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kPassNum = 3;
// The grey plane read as plane 0 of a planar 8-bit RGB picture.
constexpr ko_pixel_format kCopyChnInFmt = static_cast<ko_pixel_format>(69);
// The three-channel grey picture the blend reads.
constexpr int32_t kLayer1Fmt = 12;
constexpr uint32_t kOffsetShift = 16;

}  // namespace

AdjustSaturationExecutor::AdjustSaturationExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

AdjustSaturationExecutor::~AdjustSaturationExecutor() = default;

// Works on picture descriptors alone. The grey descriptor is kept twice, once as conversion output
// and once with its format replaced, so that the copy pass reads the same picture under another
// format. The three-channel descriptor is likewise both copy output and blend layer.
void AdjustSaturationExecutor::SetUserPara(const ko_vpc_pic_info& grayPic, const ko_vpc_pic_info& gray3ChnPic,
                                           const ko_vpc_blending_config& blendConfig) {
  cscOutPic_ = grayPic;
  copyChnInPic_ = grayPic;
  copyChnInPic_.picture_format = kCopyChnInFmt;
  copyChnOutPic_ = gray3ChnPic;
  layer1_ = gray3ChnPic;
  blendType_ = blendConfig.blending_type;
  // The left offset takes the upper 16 bits and the top offset the lower: left 2 and top 3 give
  // 0x00020003.
  blendOffset_ = blendConfig.left_offset << kOffsetShift | blendConfig.top_offset;
  addWeight_ = blendConfig.add_weight;
  srcPicNum_ = kPassNum;
}

bool AdjustSaturationExecutor::CheckUserPicForGraph() const {
  using Check = bool (*)(const AdjustSaturationExecutor&);
  // Lambdas without captures convert to plain function pointers, which is what lets the table be
  // static constexpr; the executor comes in as an argument instead. The steps run in pass order
  // and the first failure ends the check, so its message names the picture at fault.
  static constexpr struct {
    Check check;
    const char* message;
  } kSteps[] = {
      {[](const AdjustSaturationExecutor& e) { return e.CheckSrcPicParaForGraph(e.srcPic_); },
       "Check src picture para fail."},
      {[](const AdjustSaturationExecutor& e) { return e.CheckDstPicParaForGraph(e.cscOutPic_); },
       "Check cscOutPic_ for dst picture fail."},
      {[](const AdjustSaturationExecutor& e) { return e.CheckOpCommonParaForGraph(e.srcPic_, e.cscOutPic_); },
       "Check common para for first csc fail."},
      {[](const AdjustSaturationExecutor& e) { return e.CheckSrcPicParaForGraph(e.copyChnInPic_); },
       "Check copyChnInPic_ for src picture para fail."},
      {[](const AdjustSaturationExecutor& e) { return e.CheckDstPicParaForGraph(e.copyChnOutPic_); },
       "Check copyChnOutPic_ for dst picture fail."},
      {[](const AdjustSaturationExecutor& e) { return e.CheckDstPicParaForGraph(e.dstPic_); },
       "Check blend for dst picture fail."},
  };
  for (const auto& step : kSteps) {
    if (step.check(*this)) continue;
    OVRA_TLOGE_REPORT(kVpcTag, "%s", step.message);
    return false;
  }
  // Layer 1 is a copy of the channel copy's output descriptor, so this rule also fixes the format
  // that the second pass writes.
  const int32_t layerFmt = static_cast<int32_t>(layer1_.picture_format);
  if (layerFmt != kLayer1Fmt) {
    return VPC_REFUSE(ValueText::Signed(layerFmt), "picture format of layer1 pic",
                      "layer1 pic format %d should be %d, please check.", layerFmt, kLayer1Fmt);
  }
  return true;
}

void AdjustSaturationExecutor::GenCscCfg(Builder& builder) const {
  if (!builder) return;
  const ko_pixel_format src = srcPic_.picture_format;
  const ko_pixel_format dst = cscOutPic_.picture_format;
  OpenPass(builder, GetUsualKernelFmt(src, dst), srcPic_, cscOutPic_);
  // The chroma filter is turned off just for a conversion that stays within YUV.
  if (CheckYuvInAndYuvOut(src, dst)) DisableUvFilter(builder, src);
}

void AdjustSaturationExecutor::GenCopyChnCfg(Builder& builder) const {
  if (!builder) return;
  OpenPass(builder, GetUsualKernelFmt(kCopyChnInFmt, copyChnOutPic_.picture_format), copyChnInPic_, copyChnOutPic_);
  builder->SetPipeCopyChannelValue();
}

// Reads the original source again, not the result of an earlier pass; the grey result enters as
// layer 1. The alpha layer keeps its value-initialised state, as SetUserPara stores no alpha
// picture.
void AdjustSaturationExecutor::GenBlendCfg(Builder& builder) const {
  if (!builder) return;
  OpenPass(builder, GetUsualKernelFmt(srcPic_.picture_format, dstPic_.picture_format), srcPic_, dstPic_);
  SetPipeBlendStages(builder, {blendType_, blendOffset_, layer1_, layerAlpha_, addWeight_});
}

void AdjustSaturationExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)dstIdx;
  using Pass = void (AdjustSaturationExecutor::*)(Builder&) const;
  static constexpr Pass kPasses[kPassNum] = {&AdjustSaturationExecutor::GenCscCfg,
                                             &AdjustSaturationExecutor::GenCopyChnCfg,
                                             &AdjustSaturationExecutor::GenBlendCfg};
  // Guards the table access below: an index of 3 or more would read past its end. The builder is
  // then left as it was.
  if (srcIdx >= kPassNum) {
    (void)VPC_REFUSE(ValueText::Unsigned(srcIdx), "Input pic index", "%s", "Input pic index should be [0, 2]");
    return;
  }
  (this->*kPasses[srcIdx])(builder);
}

}  // namespace Vpc
}  // namespace Ovra
