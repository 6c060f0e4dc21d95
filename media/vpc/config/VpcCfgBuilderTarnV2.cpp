/*
 * Fills cfg_ for the data-augmentation blocks, both paddings and YUV scaling. Normalise, clip,
 * enhance and contrast each replace only their own slot of one shared payload, so they can be
 * combined in any order. SetPipeYuvScale takes the number of halvings from YuvScalePlan, gives
 * them to resize unit 0 as one pass, and leaves the remaining ratio to scaler 0 through
 * ConfigYuvScalePara and GetScalePara. Post-padding reads srcPic_ to choose the form of its fill,
 * so the source picture must be set first.
 */
#include "vpc/config/VpcCfgBuilderTarnV2.h"

#include <cstring>

#include "vpc/config/VpcPipeSwitch.h"

namespace Ovra {
namespace Vpc {
namespace {

// How a pre-padding border type is sent.
struct PrePaddingRow {
  uint32_t borderType;
  uint32_t sentType;
  uint32_t preMode;
};

constexpr PrePaddingRow kPrePaddingRows[] = {{KO_VPC_BORD_TYPE_3, 2, 0}, {KO_VPC_BORD_TYPE_4, 3, 1}};
constexpr uint32_t kPrePaddingMode = 1;

// Source formats whose constant border is sent as float fill values.
constexpr uint32_t kFloatFillFormats[] = {137, 139, 140, 1004, 1005, 1006, 1007, 1008,
                                          1009, 1010, 1011, 1012, 1013, 1014, 1015};

bool IsFloatFillFormat(uint32_t fmt) {
  for (uint32_t f : kFloatFillFormats) {
    if (f == fmt) return true;
  }
  return false;
}

uint32_t FloatBits(double value) {
  // The value is narrowed to float before its bits are copied: 1.0 becomes 0x3F800000.
  const auto f = static_cast<float>(value);
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

constexpr uint32_t kConvertScaleBits = 0x3B808081;  // 1/255 as a float
constexpr uint64_t kStepOne = 65536;                 // 1.0 with 16 fraction bits
constexpr uint32_t kFillNum = 3;

// Input / output with 16 fraction bits; a zero output (never asked for)
// gives 0 instead of dividing by zero.
uint64_t Step16(uint32_t in, uint32_t out) { return out == 0 ? 0 : static_cast<uint64_t>(in) * kStepOne / out; }

}  // namespace

void VpcCfgBuilderTarnV2::SetPipeProcess() { SetPipeMainChnProcess(); }

void VpcCfgBuilderTarnV2::SetPipePrePadding(const ko_vpc_make_border_info& info, uint32_t width, uint32_t height) {
  Padding& padding = cfg_.prePadding;
  FillPadding(padding, info, width, height);
  // Default for border types without a row. The loop comes after FillPadding so that a translated
  // type and mode are the ones that remain.
  padding.preMode = kPrePaddingMode;
  for (const PrePaddingRow& row : kPrePaddingRows) {
    if (row.borderType != static_cast<uint32_t>(info.border_type)) continue;
    padding.borderType = row.sentType;
    padding.preMode = row.preMode;
  }
}

void VpcCfgBuilderTarnV2::SetPipePostPadding(const ko_vpc_make_border_info& info, uint32_t width, uint32_t height,
                                             uint32_t) {
  Padding& padding = cfg_.postPadding[0];
  FillPadding(padding, info, width, height);
  if (info.border_type != KO_VPC_BORD_CONSTANT) return;
  if (IsFloatFillFormat(srcPic_.picture_format)) {
    for (uint32_t i = 0; i < kFillNum; ++i) {
      // Entries 0 to 2 and 3 to 5 receive the same three values.
      padding.fill[i] = FloatBits(info.scalar_value.val[i]);
      padding.fill[kFillNum + i] = padding.fill[i];
    }
    return;
  }
  FillPackedColour(padding, info.scalar_value);
}

void VpcCfgBuilderTarnV2::SetPipeNormalize(const Normalize& normalize) {
  cfg_.dataAug.normalize = normalize;
  // Set after the copy, so the enable byte in the caller's record has no effect; clip, enhance and
  // contrast work the same way.
  cfg_.dataAug.normalize.enable = 1;
}

// Copied field by field: the caller decides on hue and saturation, while both stage bytes become 1
// whatever the record holds.
void VpcCfgBuilderTarnV2::SetPipeHsv(const Hsv& hsv) {
  cfg_.hsv.hueEn = hsv.hueEn;
  cfg_.hsv.satEn = hsv.satEn;
  cfg_.hsv.stageEn[0] = 1;
  cfg_.hsv.stageEn[1] = 1;
  cfg_.hsv.saturation = hsv.saturation;
  cfg_.hsv.hue = hsv.hue;
}

void VpcCfgBuilderTarnV2::SetPipeClip(const VpcClip& clip) {
  cfg_.dataAug.clip = clip;
  cfg_.dataAug.clip.enable = 1;
}

void VpcCfgBuilderTarnV2::SetPipeEnhance(const Enhance& enhance) {
  cfg_.dataAug.enhance = enhance;
  cfg_.dataAug.enhance.enable = 1;
}

void VpcCfgBuilderTarnV2::SetPipeContrast(const Contrast& contrast) {
  cfg_.dataAug.contrast = contrast;
  cfg_.dataAug.contrast.enable = 1;
}

void VpcCfgBuilderTarnV2::SetPipeConvert() {
  cfg_.convert.enable[0] = 1;
  cfg_.convert.enable[1] = 1;
  cfg_.convert.word4 = 0;
  cfg_.convert.scale = kConvertScaleBits;
}

void VpcCfgBuilderTarnV2::SetPipeYuvScale(const ko_vpc_resize_info& info, uint32_t inWidth, uint32_t inHeight,
                                          uint32_t) {
  const uint32_t outWidth = info.resize_width;
  const uint32_t outHeight = info.resize_height;
  YuvScale& scale = cfg_.yuvScale[0];
  const uint32_t halvings = YuvScalePlan(inWidth, inHeight, outWidth, outHeight);
  // Tested before the shifts below, since the no-plan value is not a halving count. Resize unit 0
  // is left as it was.
  if (halvings == kNoYuvScalePlan) {
    yuvscaler_disable(&scale);
    return;
  }
  // The bypass bits are ORed in later, so the mode has to start from 0.
  scale.mode = 0;
  if (halvings != 0) {
    // 1920x1080 to 200x120 needs two halvings: unit 0 goes straight to 480x270, and scaler 0 does
    // the rest with steps of 2.4 and 2.25.
    const ko_vpc_resize_info preScale = {inWidth >> halvings, inHeight >> halvings, RESIZE_MODE_YUV_SCALER};
    SetPipeResize(preScale, inWidth, inHeight, 0);
  }
  ConfigYuvScalePara(scale, inWidth >> halvings, inHeight >> halvings, outWidth, outHeight);
}

void VpcCfgBuilderTarnV2::ConfigYuvScalePara(YuvScale& scale, uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                             uint32_t outHeight) {
  if (inWidth == outWidth) {
    scale.mode |= 1U;
    scale.hStep = kStepOne;
  } else {
    scale.hStep = Step16(inWidth, outWidth);
  }
  if (inHeight == outHeight) {
    scale.mode |= 2U;
    scale.vStep = kStepOne;
  } else {
    scale.vStep = Step16(inHeight, outHeight);
  }
  // With equal sizes in both directions only the mode and the two steps of 1.0 are written.
  if (scale.mode == kYuvScaleModeOff) return;
  scale.inHeight = inHeight;
  scale.inWidth = inWidth;
  scale.outHeight = outHeight;
  scale.outWidth = outWidth;
  scale.hStart = 0;
  scale.vStart = 0;
  // The 64-bit step keeps the product wide until the cast, which leaves one word with 16 fraction
  // bits. From 1920 to 1280, 1279 x 98304 is 0x077E8000, or 1918.5.
  scale.hEnd = static_cast<uint32_t>((outWidth - 1) * scale.hStep);
  scale.vEnd = static_cast<uint32_t>((outHeight - 1) * scale.vStep);
  // GetScalePara fills just the start of the first two regions; the remaining words are 0 because
  // of this clearing.
  scale.hCoeff = {};
  scale.vCoeff = {};
  GetScalePara(static_cast<uint32_t>(scale.hStep), scale.hCoeff);
  GetScalePara(static_cast<uint32_t>(scale.vStep), scale.vCoeff);
}

void VpcCfgBuilderTarnV2::GetScalePara(uint32_t step, YuvScalerPara& para) {
  const ScalerCoeffRow* row = SearchScalerPara(step);
  // The taps go out as the row holds them, phase after phase, without the repeated copies and
  // doubling of the PellV2 builder.
  std::memcpy(&para.coeff[0], row->tap4, sizeof(row->tap4));
  std::memcpy(&para.coeff[kScalerTap6First], row->tap6, sizeof(row->tap6));
}

}  // namespace Vpc
}  // namespace Ovra
