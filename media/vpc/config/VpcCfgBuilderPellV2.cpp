/*
 * Fills cfg_ for rotation, overlays, mosaic, padding, extra outputs and YUV scaling.
 * SetPipeProcess runs the main channel and, depending on the route word in cfg_, outputs 1 and 2.
 * SetPipeYuvScale asks YuvScalePlan how many halvings are needed, chains resize units and scalers
 * to match, and hands each scaler in use to ConfigYuvScale, which derives steps, end positions and
 * coefficients. Rotation and the extra outputs read srcPic_ and dstPic_, so the pictures must be
 * set before them.
 */
#include "vpc/config/VpcCfgBuilderPellV2.h"

#include <algorithm>
#include <iterator>

#include "vpc/config/VpcPipeSwitch.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kChainRouteA = 2;
constexpr uint32_t kChainRouteB = 1;
constexpr uint32_t kFractionBits = 20;
constexpr uint32_t kFractionMask = (1U << kFractionBits) - 1;
// Clearing 4 of the 20 fraction bits makes the later shift down to 16 bits exact, so the
// coefficient lookup sees the same step that is sent.
constexpr uint64_t kStepLowBitsMask = ~uint64_t{15};
constexpr uint32_t kStepTo16Bits = 4;

// Each phase's taps repeated in its group of a coefficient region.
constexpr uint32_t kTap4Group = 16;  // words per phase: four copies of 4 taps
constexpr uint32_t kTap6Group = 24;  // four copies of 6 taps
constexpr uint32_t kTap6SecondGroup = 32;  // four groups of 8: 0, 6 taps, 0
// Over 8 phases the groups fill their regions exactly: 8 x 16 = 128, 8 x 24 = 192 and 8 x 32 = 256
// words, 576 in all.
constexpr uint32_t kTapCopies = 4;

// The bilinear halving filter of each region, repeated over the region.
constexpr int16_t kBilinear4[] = {0, 256, 256, 0};
constexpr int16_t kBilinear6[] = {0, 0, 256, 256, 0, 0};
constexpr int16_t kBilinear6Second[] = {0, 0, 0, 256, 256, 0, 0, 0};

// (in << 20) / out with the low 4 bits cleared, kept to 32 bits; a zero
// output (never asked for) gives 0 instead of dividing by zero.
uint32_t Step20(uint32_t in, uint32_t out) {
  if (out == 0) return 0;
  // From 1000 to 300 the quotient is 3495253, kept as 3495248. The shift needs 64 bits from an
  // input of 4096 on, where a 32-bit one would lose the top bits.
  return static_cast<uint32_t>(((static_cast<uint64_t>(in) << kFractionBits) / out) & kStepLowBitsMask);
}

template <size_t N>
void Repeat(int16_t* first, int16_t* last, const int16_t (&pattern)[N]) {
  for (size_t i = 0; first + i < last; ++i) first[i] = pattern[i % N];
}

}  // namespace

void VpcCfgBuilderPellV2::SetPipeProcess() {
  SetPipeMainChnProcess();
  // The route word counts as it stands now: plans 2 and 3 of SetPipeYuvScale overwrite it with 2,
  // after which this test no longer selects the extra outputs.
  if (cfg_.top.routeA == kSubChnRouteA) SetPipeSubChnProcess();
}

// Output 0 is left to the main channel, hence the loops start at 1.
void VpcCfgBuilderPellV2::SetPipeSubChnProcess() {
  SetSubChnPipeTop();
  for (uint32_t out = 1; out < kVpcOutNum; ++out) SetPipeOutUvUp(UVUP_BY_FORMAT, out);
  for (uint32_t out = 1; out < kVpcOutNum; ++out) SetPipeOutCsc(out);
  for (uint32_t out = 1; out < kVpcOutNum; ++out) SetPipeOutUvDown(true, out);
  for (uint32_t out = 1; out < kVpcOutNum; ++out) SetPipeOutSwap(true, out);
  for (uint32_t out = 1; out < kVpcOutNum; ++out) SetPipePaste(0, 0, dstPic_[out].picture_width, out);
}

void VpcCfgBuilderPellV2::SetSubChnPipeTop() {
  for (uint32_t out = 1; out < kVpcOutNum; ++out) {
    cfg_.top.out[out] = {dstPic_[out].picture_height - 1, dstPic_[out].picture_width - 1};
    cfg_.top.outFmt[out] = fmtCfg_->TransToVpcFmt(dstPic_[out].picture_format);
  }
}

// The width and height given here reach only the size words. Addresses and strides come from
// srcPic_ and dstPic_[0], so those must already describe the pictures to rotate.
void VpcCfgBuilderPellV2::SetPipeRotate(uint32_t width, uint32_t height, uint32_t angle) {
  Rotate& rotate = cfg_.rotate;
  rotate.enable = 1;
  rotate.heightM1 = height - 1;
  rotate.widthM1 = width - 1;
  rotate.angle = angle;
  SetSrcPicAddrAndStride();
  SetDstPicAddrAndStride();
}

void VpcCfgBuilderPellV2::SetRotatePlanes(const ko_vpc_pic_info& pic, uint32_t (&addrHigh)[kPlaneNum],
                                          uint32_t (&addrLow)[kPlaneNum], uint32_t (&stride)[kPlaneNum]) const {
  const uint32_t fmt = pic.picture_format;
  uint32_t strides[kPlaneNum];
  // The strides are collected before the first address is formed, since PlaneRowOffset takes the
  // whole array to place a plane.
  for (uint32_t j = 0; j < kPlaneNum; ++j) strides[j] = fmtCfg_->GetStride(pic.picture_width_stride, fmt, j);
  const uint32_t heightStep = fmtCfg_->GetPixelStep(fmt, kHeightStep);
  for (uint32_t j = 0; j < kPlaneNum; ++j) {
    // A plane the format lacks keeps its earlier words.
    if (fmtCfg_->GetPixelFmt(fmt, j) == VPC_PIXEL_FMT_IDEL) continue;
    const uint64_t addr =
        pic.picture_address + PlaneRowOffset(j, 0, strides, pic.picture_height_stride, heightStep);
    addrHigh[j] = static_cast<uint32_t>(addr >> 32);
    addrLow[j] = static_cast<uint32_t>(addr);
    stride[j] = strides[j];
  }
}

void VpcCfgBuilderPellV2::SetSrcPicAddrAndStride() {
  SetRotatePlanes(srcPic_, cfg_.rotate.srcAddrHigh, cfg_.rotate.srcAddrLow, cfg_.rotate.srcStride);
}

void VpcCfgBuilderPellV2::SetDstPicAddrAndStride() {
  SetRotatePlanes(dstPic_[0], cfg_.rotate.dstAddrHigh, cfg_.rotate.dstAddrLow, cfg_.rotate.dstStride);
}

void VpcCfgBuilderPellV2::SetPipeCover(const std::vector<CoverRegion>& regions, uint32_t width, uint32_t height) {
  Cover& cover = cfg_.cover;
  cover.width = width;
  cover.height = height;
  // Regions past the eighth are dropped without an error. Entries from count on keep what they
  // held, including their enable byte.
  const size_t count = std::min<size_t>(regions.size(), kCoverRgnNum);
  for (size_t k = 0; k < count; ++k) {
    CoverRegion& entry = cover.rgn[k];
    const CoverRegion& region = regions[k];
    entry.enable = 1;
    entry.colour = region.colour;
    std::copy(std::begin(region.slope), std::end(region.slope), entry.slope);
    std::copy(std::begin(region.point), std::end(region.point), entry.point);
  }
}

void VpcCfgBuilderPellV2::SetPipeOsd(const std::vector<OsdRegion>& regions, const uint32_t* colours, uint32_t width,
                                     uint32_t height) {
  Osd& osd = cfg_.osd;
  osd.width = width;
  osd.height = height;
  if (colours != nullptr) std::copy(colours, colours + kOsdColourNum, osd.colour);
  const size_t count = std::min<size_t>(regions.size(), kOsdRgnNum);
  for (size_t k = 0; k < count; ++k) {
    OsdRegion& entry = osd.rgn[k];
    const OsdRegion& region = regions[k];
    entry.enable = 1;
    entry.addrLow = region.addrLow;
    entry.addrHigh = region.addrHigh;
    entry.stride = region.stride;
    entry.height = region.height;
    entry.width = region.width;
    entry.startX = region.startX;
    entry.endX = region.endX;
    entry.startY = region.startY;
    entry.endY = region.endY;
    entry.innerFmt = region.innerFmt;
    entry.reserved0 = region.reserved0;
    entry.reserved1 = region.reserved1;
    entry.bgAlpha = region.bgAlpha;
    entry.fgAlpha = region.fgAlpha;
    entry.invertEn0 = region.invertEn0;
    entry.invertEn1 = region.invertEn1;
    entry.cscEn = region.cscEn;
    if (region.cscEn != 0) std::copy(std::begin(region.cscCoef), std::end(region.cscCoef), entry.cscCoef);
  }
}

void VpcCfgBuilderPellV2::SetPipeMosaic(const std::vector<ko_mosaic>& regions, uint32_t width, uint32_t height) {
  Mosaic& mosaic = cfg_.mosaic;
  mosaic.width = width;
  mosaic.height = height;
  // The block size below comes from regions[0], so an empty list must leave here; the picture size
  // is stored by then.
  if (regions.empty()) return;
  mosaic.blkSizeM1 = regions[0].blk_size - 1;
  const size_t count = std::min<size_t>(regions.size(), kMosaicRgnNum);
  for (size_t k = 0; k < count; ++k) {
    const ko_rect& rect = regions[k].rect;
    MosaicRgn& entry = mosaic.rgn[k];
    entry.enable = 1;
    // The first column and row are clamped to the picture; the last ones
    // use the region's coordinates unclamped.
    entry.firstCol = rect.x >= 0 ? static_cast<uint32_t>(rect.x) : 0;
    // Inclusive, and computed modulo 2^32: x = -4 with width 20 gives 15, so the entry covers
    // columns 0 to 15, the part of the region inside the picture.
    entry.lastCol = static_cast<uint32_t>(rect.x) + rect.width - 1;
    entry.firstRow = rect.y >= 0 ? static_cast<uint32_t>(rect.y) : 0;
    entry.lastRow = static_cast<uint32_t>(rect.y) + rect.height - 1;
  }
}

void VpcCfgBuilderPellV2::SetPipePostPadding(const ko_vpc_make_border_info& info, uint32_t width, uint32_t height,
                                             uint32_t index) {
  if (index >= kVpcPaddingNum) return;
  Padding& padding = cfg_.postPadding[index];
  FillPadding(padding, info, width, height);
  if (info.border_type == KO_VPC_BORD_CONSTANT) FillPackedColour(padding, info.scalar_value);
}

// The plan number is the count of halvings made before scaler 0 runs. The interpolation mode
// serves only the resize units; the scalers pick their coefficients by step or use the bilinear
// set.
void VpcCfgBuilderPellV2::SetPipeYuvScale(const ko_vpc_resize_info& info, uint32_t inWidth, uint32_t inHeight,
                                          uint32_t) {
  const auto mode = static_cast<ResizeMode>(info.interpolation);
  const uint32_t outWidth = info.resize_width;
  const uint32_t outHeight = info.resize_height;
  Resize& resize0 = cfg_.resize[0];
  Resize& resize1 = cfg_.resize[1];
  YuvScale& scale0 = cfg_.yuvScale[0];
  YuvScale& scale1 = cfg_.yuvScale[1];
  switch (YuvScalePlan(inWidth, inHeight, outWidth, outHeight)) {
    case 0:
      resize0.enable = 0;
      // ConfigYuvScale only ORs bypass bits into the mode, so it must start at 0. A leftover 3
      // would make it return before writing sizes and coefficients.
      scale0.mode = 0;
      ConfigYuvScale(scale0, inWidth, inHeight, outWidth, outHeight, false);
      break;
    case 1:
      ConfigResizeAsPreScale(resize0, mode, inWidth, inHeight);
      scale0.mode = 0;
      // The scaler's input size is read back from resize unit 0, so that unit must be filled
      // first.
      ConfigYuvScale(scale0, resize0.outWidth, resize0.outHeight, outWidth, outHeight, false);
      break;
    case 2:
      cfg_.top.routeA = kChainRouteA;
      cfg_.top.routeB = kChainRouteB;
      // Resize 1 runs before resize 0. For 1920x1080 to 200x120, resize 1 makes 960x540, resize 0
      // makes 480x270, and scaler 0 finishes with steps of 2.4 across and 2.25 down.
      ConfigResizeAsPreScale(resize1, mode, inWidth, inHeight);
      ConfigResizeAsPreScale(resize0, mode, inWidth >> 1, inHeight >> 1);
      scale0.mode = 0;
      yuvscaler_disable(&scale1);
      ConfigYuvScale(scale0, resize0.outWidth, resize0.outHeight, outWidth, outHeight, false);
      break;
    case 3:
      // resize 1 halves the input, scaler 1 halves again (bilinear),
      // resize 0 halves again, scaler 0 makes the output.
      cfg_.top.routeA = kChainRouteA;
      cfg_.top.routeB = kChainRouteB;
      scale0.mode = 0;
      scale1.mode = 0;
      ConfigResizeAsPreScale(resize1, mode, inWidth, inHeight);
      // For 3840x2160 to 160x90 the sizes run 1920x1080, 960x540, 480x270, 160x90. Shifting the
      // original input rounds the same as halving stage by stage: 1923 becomes 961 and then 480,
      // and 1923 >> 2 is 480 too.
      ConfigYuvScale(scale1, resize1.outWidth, resize1.outHeight, inWidth >> 2, inHeight >> 2, true);
      ConfigResizeAsPreScale(resize0, mode, inWidth >> 2, inHeight >> 2);
      ConfigYuvScale(scale0, resize0.outWidth, resize0.outHeight, outWidth, outHeight, false);
      break;
    default:
      // No plan fits. Only scaler 0 is turned off; the resize units, scaler 1 and the route words
      // stay as they were.
      yuvscaler_disable(&scale0);
      break;
  }
}

void VpcCfgBuilderPellV2::ConfigResizeAsPreScale(Resize& unit, ResizeMode mode, uint32_t inWidth, uint32_t inHeight) {
  FillResize(unit, mode, inWidth, inHeight, inWidth >> 1, inHeight >> 1);
  unit.enable = 1;
}

void VpcCfgBuilderPellV2::ConfigYuvScale(YuvScale& scale, uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                         uint32_t outHeight, bool bilinear) const {
  uint32_t hStep = static_cast<uint32_t>(kYuvScaleStepOne);
  uint32_t vStep = static_cast<uint32_t>(kYuvScaleStepOne);
  if (inWidth == outWidth) {
    scale.mode |= 1U;
  } else {
    hStep = Step20(inWidth, outWidth);
  }
  if (inHeight == outHeight) {
    scale.mode |= 2U;
  } else {
    vStep = Step20(inHeight, outHeight);
  }
  scale.hStep = hStep;
  scale.vStep = vStep;
  // Both directions are bypassed. The steps are already stored as 1.0, while sizes, positions and
  // coefficients keep their earlier values.
  if (scale.mode == kYuvScaleModeOff) return;
  scale.hStart = 0;
  scale.hStartFrac = 0;
  scale.vStart = 0;
  scale.vStartFrac = 0;
  scale.inHeight = inHeight;
  scale.inWidth = inWidth;
  scale.outHeight = outHeight;
  scale.outWidth = outWidth;
  // Source position of the last output pixel; output sizes must be at least 1. For 1920 to 1280
  // the step is 1572864 (1.5) and 1279 steps reach 1918.5, so hEnd is 1918 and hEndFrac 524288.
  // The product needs 64 bits once the position reaches 4096.
  const uint64_t hEnd = static_cast<uint64_t>(outWidth - 1) * hStep;
  const uint64_t vEnd = static_cast<uint64_t>(outHeight - 1) * vStep;
  scale.hEnd = static_cast<uint32_t>(hEnd >> kFractionBits);
  scale.hEndFrac = static_cast<uint32_t>(hEnd) & kFractionMask;
  scale.vEnd = static_cast<uint32_t>(vEnd >> kFractionBits);
  scale.vEndFrac = static_cast<uint32_t>(vEnd) & kFractionMask;
  // GetScalePara skips words 0 and 7 of each group of 8 in the last region, so it is this clearing
  // that makes them 0.
  scale.hCoeff = {};
  scale.vCoeff = {};
  if (bilinear) {
    GetYuvBilinearPara(scale.hCoeff);
    GetYuvBilinearPara(scale.vCoeff);
  } else {
    // Rows are looked up with 16 fraction bits: 1572864 >> 4 is 98304, still 1.5.
    GetScalePara(hStep >> kStepTo16Bits, scale.hCoeff);
    GetScalePara(vStep >> kStepTo16Bits, scale.vCoeff);
  }
}

void VpcCfgBuilderPellV2::GetScalePara(uint32_t step, YuvScalerPara& para) const {
  const ScalerCoeffRow* row = SearchScalerPara(step);
  int16_t* words = para.coeff;
  for (uint32_t p = 0; p < kScalerPhaseNum; ++p) {
    for (uint32_t copy = 0; copy < kTapCopies; ++copy) {
      for (uint32_t t = 0; t < kScalerTap4Num; ++t) {
        // Phase 1, copy 2, tap 3 lands in word 16 + 8 + 3 = 27. The same position of the 6-tap row
        // lands in 128 + 24 + 12 + 3 = 167 and in 320 + 32 + 16 + 1 + 3 = 372.
        words[kTap4Group * p + kScalerTap4Num * copy + t] = row->tap4[p][t];
      }
      for (uint32_t t = 0; t < kScalerTap6Num; ++t) {
        words[kScalerTap6First + kTap6Group * p + kScalerTap6Num * copy + t] = row->tap6[p][t];
        // Word 0 and word 7 of each group of 8 stay 0.
        words[kScalerTap6SecondFirst + kTap6SecondGroup * p + 8 * copy + 1 + t] = row->tap6[p][t];
      }
    }
  }
  // Must run once, after the words are freshly written; a second pass would double them again.
  NormalizeCoeff(para);
}

void VpcCfgBuilderPellV2::NormalizeCoeff(YuvScalerPara& para) const {
  constexpr int16_t kFull = 255;
  constexpr int16_t kFullDoubled = 511;
  for (int16_t& word : para.coeff) {
    // Negative taps survive the unsigned step: -3 is 65533, doubled 131066, whose low 16 bits are
    // -6. A word of 256 gives 512, but 255 gives 511 rather than 510.
    word = word == kFull ? kFullDoubled : static_cast<int16_t>(static_cast<uint16_t>(word) * 2U);
  }
}

void VpcCfgBuilderPellV2::GetYuvBilinearPara(YuvScalerPara& para) const {
  int16_t* words = para.coeff;
  // NormalizeCoeff is not applied to these patterns, because their two taps of 256 already add up
  // to the doubled scale of 512.
  Repeat(words, words + kScalerTap6First, kBilinear4);
  Repeat(words + kScalerTap6First, words + kScalerTap6SecondFirst, kBilinear6);
  Repeat(words + kScalerTap6SecondFirst, words + kScalerParaWords, kBilinear6Second);
}

}  // namespace Vpc
}  // namespace Ovra
