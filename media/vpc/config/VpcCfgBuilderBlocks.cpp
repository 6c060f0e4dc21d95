// The processing blocks that both chip editions share: resize units, flips,
// blend, histogram, lookup table, filter, affine, channel cache and the
// scaler-choice tests of VpcCfgBuilder.
#include <cstring>
#include <iterator>

#include "base/ovra_log.h"
#include "vpc/config/VpcCfgBuilder.h"
#include "vpc/config/VpcPipeSwitch.h"

namespace Ovra {
namespace Vpc {
namespace {

// Kernel formats whose affine cache words are 128; every other one takes 32.
constexpr uint32_t kWideCacheKernels[] = {VPC_FMT_YUV444_PACKED, VPC_FMT_RGB888_PACKED, VPC_FMT_XRGB8888_PACKED,
                                          VPC_FMT_YUV400};
constexpr uint32_t kWideCacheWord = 128;
constexpr uint32_t kNarrowCacheWord = 32;

// Factor range of one YUV-scaler pass after n halvings, per direction:
// reduce x out >= in and inMul x in >= outMul x out (unsigned 32-bit).
struct ScaleRange {
  uint32_t reduce;
  uint32_t inMul;
  uint32_t outMul;
};

// Indexed by the number of halvings; a plan is the first row that holds.
constexpr ScaleRange kScaleRanges[] = {
    {4, 16, 1},  // from a quarter to 16 times
    {8, 2, 1},   // from an eighth to twice
    {16, 1, 1},  // from a sixteenth to equal
    {32, 1, 2},  // from a thirty-second to half
};
constexpr uint32_t kPlanNum = std::size(kScaleRanges);

// Both bounds are inclusive and compared as products, so no division or rounding enters. With row
// 0, an input of 1920 passes for an output of 480 (4 x 480 = 1920) and fails for 479 (1916). A
// zero size on just one side fails. The products stay exact while both sizes are below 2^27.
constexpr bool InRange(const ScaleRange& range, uint32_t in, uint32_t out) {
  return range.reduce * out >= in && range.inMul * in >= range.outMul * out;
}

// Width and height must both hold in the same row, so the harder direction decides for both.
// 1920x1080 to 960x200 fails row 0 on its height alone (4 x 200 < 1080) and lands in row 1.
bool FitsPlan(uint32_t plan, uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) {
  const ScaleRange& range = kScaleRanges[plan];
  return InRange(range, inWidth, outWidth) && InRange(range, inHeight, outHeight);
}

constexpr uint64_t kHalfLineStepMin = 10923;
constexpr uint64_t kHalfLineStepMax = 32768;
constexpr uint32_t kHalfLineWidthMax = 2048;

// Width goes in the upper half and height in the lower, each less one: 1920x1080 gives 0x077F0437.
// Both sizes must lie in 1 to 65536; a height of 0 would set all 32 bits.
uint32_t SizeWord(uint32_t width, uint32_t height) { return ((width - 1) << 16) | (height - 1); }

}  // namespace

void VpcCfgBuilder::SetPipeResize(const ko_vpc_resize_info& info, uint32_t inWidth, uint32_t inHeight, uint32_t unit) {
  if (unit >= kVpcResizeNum) return;
  auto mode = static_cast<ResizeMode>(info.interpolation);
  // One enlarged direction is enough to drop area mode: 100x100 to 200x50 becomes bilinear
  // although its height shrinks. Equal sizes keep area mode.
  if (mode == RESIZE_MODE_AREA && (inHeight < info.resize_height || inWidth < info.resize_width)) {
    OVRA_TLOGW("VPC", "area not support zoom in, Bilinear instead. inWidth %d, inHeight %d, outWidth %d,outHeight %d\n",
               static_cast<int>(inWidth), static_cast<int>(inHeight), static_cast<int>(info.resize_width),
               static_cast<int>(info.resize_height));
    mode = RESIZE_MODE_BILINEAR;
  }
  Resize& resize = cfg_.resize[unit];
  FillResize(resize, mode, inWidth, inHeight, info.resize_width, info.resize_height);
  resize.enable = resize_en(&resize) ? 1 : 0;
}

void VpcCfgBuilder::SetPipeResizeSplit(const SplitPara& para, uint32_t unit) {
  if (unit >= kVpcResizeNum) return;
  Resize& resize = cfg_.resize[unit];
  resize.splitEn = 1;
  // Switched on whatever resize_en decided in SetPipeResize. That method recomputes enable, so the
  // split has to be set after it to be sure of staying on.
  resize.enable = 1;
  resize.split = para;
}

void VpcCfgBuilder::SetPipeXflip(uint8_t mode, uint32_t width, uint32_t height) {
  cfg_.flip.hEn = 1;
  cfg_.flip.hMode = mode;
  cfg_.flip.heightM1 = height - 1;
  cfg_.flip.widthM1 = width - 1;
}

void VpcCfgBuilder::SetPipeYflip(uint8_t mode) {
  cfg_.flip.vEn = 1;
  cfg_.flip.vMode = mode;
  // The flip fields are written first because vMode decides whether the read or the write ports
  // run bottom-up; both port sets are then configured to follow it.
  SetPipeCvdrIn0Rd();
  SetPipeCvdrWr();
}

void VpcCfgBuilder::SetPipeBlend(ko_vpc_blending_type type, uint32_t position, const ko_vpc_pic_info& overlay,
                                 const ko_vpc_blending_add_weight_config& weights) {
  Blend& blend = cfg_.blend;
  blend.enable = 1;
  blend.type = type;
  // Taken from srcPic_, so the source picture has to be set before the blend.
  blend.srcSize = SizeWord(srcPic_.picture_width, srcPic_.picture_height);
  blend.layerSize = SizeWord(overlay.picture_width, overlay.picture_height);
  blend.position = position;
  const float weight[] = {weights.alpha, weights.beta, weights.gamma};
  static_assert(sizeof(weight) == sizeof(blend.weight), "three 32-bit weights");
  std::memcpy(blend.weight, weight, sizeof(weight));
}

void VpcCfgBuilder::SetPipeHistogram(uint32_t size, uint64_t address, bool flag) {
  Histogram& histogram = cfg_.histogram;
  histogram.enable = 1;
  histogram.flag = flag ? 1 : 0;
  histogram.word4 = 0;
  histogram.size = size;
  histogram.addr = address;
}

void VpcCfgBuilder::SetPipeLut(ko_vpc_lut_remap table, uint32_t first, uint32_t second) {
  static_assert(sizeof(table) == sizeof(cfg_.lut.table), "three 256-byte tables");
  cfg_.lut.first = first;
  cfg_.lut.second = second;
  cfg_.lut.enable = 1;
  std::memcpy(cfg_.lut.table, &table, sizeof(table));
}

void VpcCfgBuilder::SetPipeFilter(const Filter& filter) {
  cfg_.filter = filter;
  // Set after the copy, which would otherwise bring in the caller's own enable byte.
  cfg_.filter.enable = 1;
}

void VpcCfgBuilder::SetPipeAffine(const Affine& affine, bool mode) {
  cfg_.affine = affine;
  cfg_.affine.enable = 1;
  cfg_.affine.is3d = mode ? 1 : 0;
  cfg_.chnCtrl.affineMode = mode ? 1 : 0;
  bool wide = false;
  // kernelFmt is read here, so the pipe top has to be filled before the affine block; a later
  // change of format does not update the cache words.
  for (uint32_t kernel : kWideCacheKernels) wide = wide || kernel == cfg_.pipeTop.kernelFmt;
  const uint32_t word = wide ? kWideCacheWord : kNarrowCacheWord;
  cfg_.affine.cacheWord[0] = word;
  cfg_.affine.cacheWord[1] = word;
}

void VpcCfgBuilder::SetChannelCache(uint32_t value) {
  cfg_.chnCtrl.cacheEn = 1;
  cfg_.chnCtrl.cacheValue = value;
}

bool VpcCfgBuilder::Use1YuvScale(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth, uint32_t outHeight) const {
  return FitsPlan(0, inWidth, inHeight, outWidth, outHeight);
}

bool VpcCfgBuilder::Use1PreScale1YuvScale(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                          uint32_t outHeight) const {
  return FitsPlan(1, inWidth, inHeight, outWidth, outHeight);
}

bool VpcCfgBuilder::Use2PreScale1YuvScale(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                          uint32_t outHeight) const {
  return FitsPlan(2, inWidth, inHeight, outWidth, outHeight);
}

bool VpcCfgBuilder::Use3PreScale1YuvScale(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                          uint32_t outHeight) const {
  return FitsPlan(3, inWidth, inHeight, outWidth, outHeight);
}

// The ranges overlap, so the search order makes the result the fewest halvings that fit. 1920x1080
// to 320x180 fails row 0 (4 x 320 < 1920) and returns 1. Mixed ratios may fit no row: 3200x100 to
// 200x200 needs row 2 or 3 for its width, but both refuse the doubled height.
uint32_t VpcCfgBuilder::YuvScalePlan(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                     uint32_t outHeight) const {
  // The no-plan value equals the row count, so it cannot be taken for a row index.
  static_assert(kPlanNum == kNoYuvScalePlan, "one range per plan");
  for (uint32_t plan = 0; plan < kPlanNum; ++plan) {
    if (FitsPlan(plan, inWidth, inHeight, outWidth, outHeight)) return plan;
  }
  return kNoYuvScalePlan;
}

const ScalerCoeffRow* VpcCfgBuilder::SearchScalerPara(uint32_t step) const { return FindScalerRow(step); }

bool VpcCfgBuilder::GetHalfLineMode(uint64_t step, uint32_t width) const {
  // The limits are inclusive: width 2048 with step 32768 passes, while a width of 2049 or a step
  // of 32769 fails.
  return step >= kHalfLineStepMin && step <= kHalfLineStepMax && width <= kHalfLineWidthMax;
}

}  // namespace Vpc
}  // namespace Ovra
