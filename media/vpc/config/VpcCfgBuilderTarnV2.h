// The vision configuration builder of the TarnV2 edition (chip type 5).
//
// Adds to the shared pipeline the data-augmentation blocks (normalisation,
// hue/saturation, clip, brightness, contrast, data conversion), padding in
// front of the scaler, post-padding with float fill values for the
// floating-point sources, and a YUV scaler fed by at most one pre-scaling
// resize unit. The remaining edition slots keep the base's empty bodies.
//
// Not thread-safe, as VpcCfgBuilder.
#pragma once

#include "VpcCfgBuilder.h"

namespace Ovra {
namespace Vpc {

class VpcCfgBuilderTarnV2 : public VpcCfgBuilder {
 public:
  VpcCfgBuilderTarnV2() = default;
  ~VpcCfgBuilderTarnV2() override = default;

  void SetPipeProcess() override;
  // Border type 3 is sent as type 2 with the pre-padding word 0, type 4 as
  // type 3; any other type unchanged with the word 1.
  void SetPipePrePadding(const ko_vpc_make_border_info& info, uint32_t width, uint32_t height) override;
  // Always post-padding group 0. A constant border (type 0) carries float
  // fills for the floating-point source formats, else the packed colour.
  void SetPipePostPadding(const ko_vpc_make_border_info& info, uint32_t width, uint32_t height,
                          uint32_t index) override;
  void SetPipeNormalize(const Normalize& normalize) override;
  void SetPipeHsv(const Hsv& hsv) override;
  void SetPipeClip(const VpcClip& clip) override;
  void SetPipeEnhance(const Enhance& enhance) override;
  void SetPipeContrast(const Contrast& contrast) override;
  void SetPipeConvert() override;
  // One scaler pass, or one halving-by-2^n pre-scale on resize unit 0
  // (interpolation 5) followed by scaler 0.
  void SetPipeYuvScale(const ko_vpc_resize_info& info, uint32_t inWidth, uint32_t inHeight,
                       uint32_t ignored) override;

  // Row of `step` (16 fraction bits): words 0 to 31 its 4-tap values, words
  // 128 to 175 its 6-tap values; the other words are left.
  void GetScalePara(uint32_t step, YuvScalerPara& para);
  // One scaler from the input to the output size, steps with 16 fraction
  // bits; a direction of equal sizes is bypassed.
  void ConfigYuvScalePara(YuvScale& scale, uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                          uint32_t outHeight);
};

}  // namespace Vpc
}  // namespace Ovra
