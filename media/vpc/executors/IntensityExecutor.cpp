/*
 * Checks a volume request, flattens the volumes into tall pictures and programs one pass over
 * them. Each setter validates first, then fills the records of its operation, flattens the volumes
 * and stores the mode. GenDrvCfg later picks the pipeline blocks from that mode alone. Flattening
 * changes the stored volumes, so the size checks have to see them before it happens.
 */
#include "vpc/executors/IntensityExecutor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/ovra_report.h"
#include "vpc/executors/ExecutorStages.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kIntensityKernel = VPC_FMT_GRAY_FP32;
constexpr uint64_t kMaxFlatHeight = 32768;
constexpr float kMinRange = 1e-6F;
constexpr uint32_t kMaskBlendType = 8;
constexpr uint32_t kChannels = 3;
// The scale range's bounds sit in the last channel of each bound group.
constexpr uint32_t kRangeChannel = 2;

}  // namespace

IntensityExecutor::IntensityExecutor(const ko_vpc_3d_pic_info& src3dPic, const ko_vpc_3d_pic_info& dst3dPic)
    : OperatorExecutor(src3dPic, dst3dPic) {}

IntensityExecutor::~IntensityExecutor() = default;

bool IntensityExecutor::CheckPicPara() const {
  // The product is formed in 64 bits so that a huge height and depth cannot wrap below the limit.
  // A height of 512 with depth 64 gives 32768 and passes; depth 65 gives 33280 and is refused.
  const uint64_t rows = static_cast<uint64_t>(src3dPic_.pic_height) * src3dPic_.pic_depth;
  if (rows > kMaxFlatHeight) {
    // The message prints 32 bits, so a larger product is shown as the 32-bit maximum instead of a
    // wrapped, misleadingly small number.
    const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(rows, std::numeric_limits<uint32_t>::max()));
    return VPC_REFUSE(ValueText::Unsigned(shown), "Input 3d Pic height * depth",
                      "Input 3d Pic pic_height * pic_depth = %u, its value should less than maxValue = %u", shown,
                      static_cast<uint32_t>(kMaxFlatHeight));
  }
  if (!Check3dPicPara(src3dPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check input picture para failed");
    return false;
  }
  if (!Check3dPicPara(dst3dPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check output picture para failed");
    return false;
  }
  return true;
}

void IntensityExecutor::FlattenVolume(ko_vpc_3d_pic_info& volume, ko_vpc_pic_info& pic) const {
  // The depth stays as it was, so flattening the same volume twice would multiply again: height 64
  // and depth 16 give 1024 rows, then 16384.
  volume.pic_height *= volume.pic_depth;
  ConvertPicFrom3dTo2d(volume, pic);
}

void IntensityExecutor::FlattenSrcAndDst() {
  FlattenVolume(src3dPic_, srcPic_);
  FlattenVolume(dst3dPic_, dstPic_);
}

bool IntensityExecutor::SetThresholdIntensityPara(const ko_threshold_intensity_config& config) {
  if (!CheckPicPara()) return false;
  clip_ = VpcClip{};
  clip_.enable = 1;
  // Only the low byte of the mode is kept, so 0x101 is stored as 1.
  clip_.mode = static_cast<uint8_t>(config.mode & 0xFFU);
  for (uint32_t c = 0; c < kChannels; ++c) {
    // The bytes are copied as a bit pattern, with no numeric conversion. Both bounds get the same
    // threshold, in each of the three channels.
    std::memcpy(&clip_.upper[c], &config.threshold, sizeof(float));
    std::memcpy(&clip_.lower[c], &config.threshold, sizeof(float));
    std::memcpy(&clip_.values[c], &config.value, sizeof(float));
  }
  clip_.valueSwitch = 1;
  intensityMode_ = kThreshold;
  FlattenSrcAndDst();
  return true;
}

bool IntensityExecutor::CheckScaleIntensityRangePara(const ko_scale_intensity_range_config& config) const {
  // The absolute value also admits a reversed range, where from_max lies below from_min. A NaN
  // span fails the comparison and is refused, and the test keeps the later division away from
  // zero.
  if (std::fabs(config.from_max - config.from_min) >= kMinRange) return true;
  return VPC_REFUSE(ValueText::Fixed(config.from_max), "para from_range max_value",
                    "the from_range is zero, max: %f min: %f", static_cast<double>(config.from_max),
                    static_cast<double>(config.from_min));
}

bool IntensityExecutor::SetScaleIntensityRangePara(const ko_scale_intensity_range_config& config) {
  if (!CheckScaleIntensityRangePara(config) || !CheckPicPara()) return false;
  // The linear map takes from_min to to_min and from_max to to_max. For an input range of -1000 to
  // 1000 and an output range of 0 to 1, the scale is 0.0005 and the offset 0.5, so an input of 0
  // becomes 0.5.
  const float scale = (config.to_max - config.to_min) / (config.from_max - config.from_min);
  const float offset = config.to_min - config.from_min * scale;
  intensityMode_ = kScaleRange;
  enhance_ = Enhance{};
  enhance_.enable = 1;
  enhance_.additive = offset;
  enhance_.multiplier = scale;
  clip_ = VpcClip{};
  // Without clipping the fresh record keeps its default enable, which GenDrvCfg tests before it
  // sets the clip block.
  if (config.clip != 0) {
    clip_.enable = 1;
    clip_.upper[kRangeChannel] = config.to_max;
    clip_.lower[kRangeChannel] = config.to_min;
  }
  FlattenSrcAndDst();
  return true;
}

bool IntensityExecutor::CheckMaskIntensityPara(const ko_vpc_3d_pic_info& mask) const {
  if (!Check3dPicPara(mask)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check mask_data failed");
    return false;
  }
  const ko_vpc_3d_pic_info& src = src3dPic_;
  if (mask.pic_width == src.pic_width && mask.pic_height == src.pic_height && mask.pic_depth == src.pic_depth) {
    return true;
  }
  // The product fits 32 bits because the mask has already passed its own size check: 512 in each
  // dimension gives 134217728.
  return VPC_REFUSE(ValueText::Unsigned(mask.pic_width * mask.pic_height * mask.pic_depth), "maskData size",
                    "mask data size should be equal to input size %u * %u * %u, check parameter failed", src.pic_width,
                    src.pic_height, src.pic_depth);
}

bool IntensityExecutor::SetMaskIntensityPara(const ko_vpc_3d_pic_info& mask) {
  // The mask is compared with the source's original height and depth, so this must run before the
  // source is flattened.
  if (!CheckMaskIntensityPara(mask) || !CheckPicPara()) return false;
  FlattenSrcAndDst();
  // Flattening rewrites the height, so it works on a copy and leaves the caller's mask record
  // untouched.
  ko_vpc_3d_pic_info flatMask = mask;
  FlattenVolume(flatMask, maskPic_);
  intensityMode_ = kMask;
  addWeight_ = {0.0F, 0.0F, 0.0F};
  return true;
}

void IntensityExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  OpenPass(builder, kIntensityKernel, srcPic_, dstPic_);
  switch (intensityMode_) {
    case kThreshold:
      builder->SetPipeClip(clip_);
      break;
    case kScaleRange:
      if (clip_.enable == 1) builder->SetPipeClip(clip_);
      builder->SetPipeEnhance(enhance_);
      break;
    case kMask:
      SetPipeBlendStages(builder, {kMaskBlendType, 0, maskPic_, layerAlpha_, addWeight_});
      break;
    default:
      break;
  }
}

}  // namespace Vpc
}  // namespace Ovra
