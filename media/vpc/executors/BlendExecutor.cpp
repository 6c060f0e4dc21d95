/*
 * Configures one blend pass of a layer over the source, in a plain form and in a form for
 * round-view stitching. SetUserPara stores the caller's values and then checks them; GenDrvCfg
 * later reads the stored values without checking again, so it relies on that answer. The stitching
 * flag selects the set of checks as well as the kernel, colour conversion and output swap. Both
 * forms end in SetPipeBlendStages with the same layer data.
 */
#include "vpc/executors/BlendExecutor.h"

#include "vpc/executors/ExecutorStages.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr int32_t kUnsupportedLayerFmt = 69;
constexpr uint32_t kOffsetShift = 16;
constexpr uint32_t kMaxOffset = 0xFFFF;
constexpr uint32_t kStitchingKernel = VPC_FMT_YUV444_PACKED;
// The intermediate pictures of round-view stitching and their
// colour-conversion modes.
constexpr uint32_t kStitchingFmtA = 10001;
constexpr uint32_t kStitchingFmtB = 10002;
constexpr uint32_t kStitchingCscModeA = 7;
constexpr uint32_t kStitchingCscModeB = 6;
// The output swap of a stitching destination outside 1, 12 and 13.
constexpr uint32_t kStitchingOutSwap = 0xE1;

// Returns true when the format is acceptable, despite the name. `reason` is a format string that
// must take exactly one signed integer, the format.
bool RefuseLayerFmt(const ovra::log::CallSite& site, const ko_vpc_pic_info& pic, const char* param,
                    const char* reason) {
  const int32_t format = static_cast<int32_t>(pic.picture_format);
  if (format != kUnsupportedLayerFmt) return true;
  return RefuseValue(site, ValueText::Signed(format), param, reason, format);
}

}  // namespace

BlendExecutor::BlendExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

BlendExecutor::~BlendExecutor() = default;

// The members are set before the check because CheckUserPara reads them and not the arguments. A
// refused configuration therefore stays stored, and the caller has to act on the result.
bool BlendExecutor::SetUserPara(const ko_vpc_pic_info& layer1, const ko_vpc_blending_config& config,
                                bool isRoundviewStitching) {
  blendType_ = config.blending_type;
  leftOffset_ = config.left_offset;
  topOffset_ = config.top_offset;
  blendOffset_ = config.left_offset << kOffsetShift | config.top_offset;
  layer1_ = layer1;
  isRoundviewStitching_ = isRoundviewStitching;
  // Only the chosen mix is stored. The other member keeps its earlier value; in a fresh executor
  // that is a zeroed alpha picture, whose format 0 passes the format rule in CheckUserPara.
  if (blendType_ == KO_VPC_BLENDING_ALPHA_LAYER) {
    layerAlpha_ = config.alpha_pic;
  } else {
    addWeight_ = config.add_weight;
  }
  return CheckUserPara();
}

bool BlendExecutor::CheckUserPara() const {
  if (!RefuseLayerFmt(OVRA_CALL_SITE, layer1_, "picture format of layer1 pic",
                      "layer1 pic format %d is not supported, please check.") ||
      !RefuseLayerFmt(OVRA_CALL_SITE, layerAlpha_, "picture format of layerAlpha pic",
                      "layerAlpha_ pic format %d is not supported, please check.")) {
    return false;
  }
  return isRoundviewStitching_ ? CheckStitchingDestination() : CheckPicturesAndOffsets();
}

bool BlendExecutor::CheckStitchingDestination() const {
  return CheckOpCommonPara(srcPic_, dstPic_) && CheckDstPicPara(dstPic_);
}

bool BlendExecutor::CheckPicturesAndOffsets() const {
  if (!CheckOpCommonPara(srcPic_, dstPic_) || !CheckDstPicPara(dstPic_) || !CheckSrcPicPara(srcPic_) ||
      !CheckSrcPicPara(layer1_)) {
    return false;
  }
  if (blendType_ == KO_VPC_BLENDING_ALPHA_LAYER && !CheckSrcPicPara(layerAlpha_)) return false;
  // The offsets are tested in unpacked form because the packed word can't reveal an overflow: left
  // 0 with top 65536 packs to 0x00010000, the same word as left 1 with top 0.
  const struct {
    const char* param;
    uint32_t offset;
  } offsets[] = {{"blending_config left_offset", leftOffset_}, {"blending_config top_offset", topOffset_}};
  for (const auto& o : offsets) {
    if (o.offset > kMaxOffset) {
      return VPC_REFUSE(ValueText::Unsigned(o.offset), o.param, "offset %u should be in [0, 65535]", o.offset);
    }
  }
  return true;
}

void BlendExecutor::SetStitchingCsc(const ovra::log::CallSite& site, Builder& builder) {
  const uint32_t src = static_cast<uint32_t>(srcPic_.picture_format);
  if (src == kStitchingFmtA) {
    cscInfo_.mode = kStitchingCscModeA;
  } else if (src == kStitchingFmtB) {
    cscInfo_.mode = kStitchingCscModeB;
  } else {
    (void)RefuseValue(site, ValueText::Unsigned(src), "Input pic format", "%s",
                      "Input pic format is invalid, please check");
  }
  // Reached after a refused format too, so the builder still receives a colour-conversion setting,
  // with the mode that cscInfo_ held before.
  builder->SetUserCsc(cscInfo_);
}

void BlendExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  const BlendLayers layers = {blendType_, blendOffset_, layer1_, layerAlpha_, addWeight_};
  if (!isRoundviewStitching_) {
    OpenPass(builder, GetUsualKernelFmt(srcPic_.picture_format, dstPic_.picture_format), srcPic_, dstPic_);
    SetPipeBlendStages(builder, layers);
    return;
  }
  // Stitching opens the pass by hand instead of through OpenPass, because its kernel is fixed and
  // not looked up from the two formats.
  builder->SetDefaultVal();
  builder->SetPicInfo(srcPic_, dstPic_, nullptr, 0);
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(kStitchingKernel));
  SetStitchingCsc(OVRA_CALL_SITE, builder);
  builder->SetPipeProcess();
  const uint32_t src = static_cast<uint32_t>(srcPic_.picture_format);
  const uint32_t dst = static_cast<uint32_t>(dstPic_.picture_format);
  BlendOutSwap outSwap{BlendOutSwap::kDirect, kStitchingOutSwap};
  // Source 10002 is tested together with the destinations, ahead of destination 1, and so wins
  // over it: 10002 to 1 swaps by format, whereas 10001 to 1 turns the swap off. From 10001 to a
  // destination other than 1, 12 or 13 the direct value stays.
  if (dst == 12 || dst == 13 || src == kStitchingFmtB) {
    outSwap = {BlendOutSwap::kByFormat, 0};
  } else if (dst == 1) {
    outSwap = {BlendOutSwap::kOff, 0};
  }
  SetPipeBlendStages(builder, layers, outSwap);
}

}  // namespace Vpc
}  // namespace Ovra
