// AdjustSaturationExecutor: saturation without the hue/saturation block, in
// three passes of one task that the processor builds in order: 0 converts
// the source into the caller's single-channel grey picture, 1 copies that
// grey plane into the three channels of the caller's second picture, 2
// blends the source with it (weights alpha for the source, beta for the grey
// picture, gamma).
//
// The caller (the graph kernel) builds it, calls SetUserPara, then
// CheckUserPicForGraph, then builds the list. Owns no memory (both
// intermediate pictures are the caller's); not thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class AdjustSaturationExecutor : public OperatorExecutor {
 public:
  AdjustSaturationExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~AdjustSaturationExecutor() override;

  // The two intermediate pictures and the blend; three passes. Never fails.
  void SetUserPara(const ko_vpc_pic_info& grayPic, const ko_vpc_pic_info& gray3ChnPic,
                   const ko_vpc_blending_config& blendConfig);
  // The six picture checks of the passes (each refusal an internal error of
  // its own), then the format of the three-channel picture (12).
  bool CheckUserPicForGraph() const;

  void GenCscCfg(Builder& builder) const;
  void GenCopyChnCfg(Builder& builder) const;
  void GenBlendCfg(Builder& builder) const;
  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  const ko_vpc_pic_info& CscOutPic() const { return cscOutPic_; }
  const ko_vpc_pic_info& CopyChnInPic() const { return copyChnInPic_; }
  const ko_vpc_pic_info& CopyChnOutPic() const { return copyChnOutPic_; }
  uint32_t BlendOffset() const { return blendOffset_; }

 private:
  ko_vpc_pic_info cscOutPic_{};
  ko_vpc_pic_info copyChnInPic_{};
  ko_vpc_pic_info copyChnOutPic_{};
  uint32_t blendType_ = 0;
  ko_vpc_pic_info layer1_{};
  ko_vpc_pic_info layerAlpha_{};
  uint32_t blendOffset_ = 0;
  ko_vpc_blending_add_weight_config addWeight_{};
};

}  // namespace Vpc
}  // namespace Ovra
