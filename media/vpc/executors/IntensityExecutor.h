// IntensityExecutor: the intensity operations on a volume (a stack of equal
// slices), in one pass of kernel 82 over the volume flattened into a picture
// of height x depth rows: threshold (the clip block in threshold mode), scale
// intensity range (brightness block, optionally clipped to the output
// range) and mask intensity (blend type 8 with a mask volume of the source's
// size). The clip and brightness blocks exist on the TarnV2 edition only.
//
// Exactly one setter runs; each checks its own parameters first, then the
// volumes (height x depth of the source at most 32768, each volume's
// format, sizes in [16, 512] and buffer), and changes nothing when a check
// refuses. The caller's records are only read.
//
// Owns no memory; not thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class IntensityExecutor : public OperatorExecutor {
 public:
  enum IntensityMode : uint32_t { kThreshold = 0, kScaleRange = 1, kMask = 2 };

  IntensityExecutor(const ko_vpc_3d_pic_info& src3dPic, const ko_vpc_3d_pic_info& dst3dPic);
  ~IntensityExecutor() override;

  bool CheckPicPara() const;
  bool SetThresholdIntensityPara(const ko_threshold_intensity_config& config);
  // The input range must span at least 1e-6 (single precision).
  bool CheckScaleIntensityRangePara(const ko_scale_intensity_range_config& config) const;
  bool SetScaleIntensityRangePara(const ko_scale_intensity_range_config& config);
  // The mask volume's own checks and the source's width, height and depth.
  bool CheckMaskIntensityPara(const ko_vpc_3d_pic_info& mask) const;
  bool SetMaskIntensityPara(const ko_vpc_3d_pic_info& mask);

  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  uint32_t Mode() const { return intensityMode_; }
  const Enhance& EnhanceRecord() const { return enhance_; }
  const VpcClip& Clip() const { return clip_; }
  const ko_vpc_pic_info& MaskPic() const { return maskPic_; }

 private:
  // Height x depth rows, in place in the volume, then its picture.
  void FlattenVolume(ko_vpc_3d_pic_info& volume, ko_vpc_pic_info& pic) const;
  void FlattenSrcAndDst();

  Enhance enhance_{};
  VpcClip clip_{};
  ko_vpc_pic_info maskPic_{};
  ko_vpc_pic_info layerAlpha_{};
  ko_vpc_blending_add_weight_config addWeight_{};
  uint32_t intensityMode_ = kThreshold;
};

}  // namespace Vpc
}  // namespace Ovra
