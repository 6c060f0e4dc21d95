// PixAugExecutor: one pass of the data-augmentation blocks: brightness (a
// multiplier and an additive term), contrast (a factor and channel means) or
// normalisation (minus the mean, times 1 / standard deviation). Integer
// kernels get the data conversion, brightness and contrast also the clip;
// normalisation is never clipped. The blocks exist on the TarnV2 edition
// only; elsewhere the pass copies the picture.
//
// Exactly one setter runs per request (a later one would replace the mode).
// Owns no memory; not thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class PixAugExecutor : public OperatorExecutor {
 public:
  enum PixAugMode : uint32_t { kBrightness = 0, kContrast = 1, kNormalize = 2, kNone = 3 };

  PixAugExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~PixAugExecutor() override;

  void SetBrightnessParam(const ko_brightness_config& config);
  void SetContrastParam(const ko_contrast_config& config);
  // Scale 0 for a standard deviation below 1e-6 (negative ones included).
  void SetNormalizeParam(const ko_normalize_config& config);
  void SetPixAugClip();

  // The common, source and destination picture checks.
  bool CheckCommonPara() const;
  bool CheckCommonParaForGraph() const;
  // Equal formats ("Output pic format"), from the colour-adjustment set
  // ("srcFmt"; the graph form "Input pic format").
  bool CheckSupportedPicFmt(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  bool CheckSupportedPicFmtForGraph(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;

  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  uint32_t Mode() const { return pixAugMode_; }
  const Enhance& EnhanceRecord() const { return enhance_; }
  const Contrast& ContrastRecord() const { return contrast_; }
  const Normalize& NormalizeRecord() const { return normalize_; }
  const VpcClip& Clip() const { return clip_; }

 private:
  Enhance enhance_{};
  Contrast contrast_{};
  Normalize normalize_{};
  VpcClip clip_{};
  uint32_t pixAugMode_ = kNone;
};

}  // namespace Vpc
}  // namespace Ovra
