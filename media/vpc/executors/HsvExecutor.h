// HsvExecutor: one pass of the hue/saturation block, which shifts the hue or
// scales the saturation of a picture into a destination of the same format.
// Integer kernels also get the data conversion and the clip (bounds 1.0 and
// -1.0). The blocks exist on the TarnV2 edition only; elsewhere the pass
// copies the picture.
//
// The caller builds it, runs CheckUserPic (or the graph form), one setter,
// then launches. Owns no memory; not thread-safe.
#pragma once

#include <cstdint>

#include "ko_mpi_vpc.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/OperatorExecutor.h"

namespace Ovra {
namespace Vpc {

class HsvExecutor : public OperatorExecutor {
 public:
  HsvExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic);
  ~HsvExecutor() override;

  // The hue as a fraction of a turn, narrowed to f32; beyond one turn either
  // way only the fraction is kept (1.25 -> 0.25, -1.25 -> -0.25; 1.0 stays).
  void SetHuePara(const ko_hue_config& config);
  void SetSatPara(const ko_saturation_config& config);
  void SetPixAugClip();

  // The format pair, then the common, source and destination checks.
  bool CheckUserPic() const;
  bool CheckUserPicForGraph() const;
  // Equal formats ("dstFmt"), from the colour-adjustment set ("srcFmt").
  bool CheckPicFmt(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;
  bool CheckPicFmtForGraph(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const;

  void GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) override;

  const Hsv& HsvRecord() const { return hsv_; }
  const VpcClip& Clip() const { return clip_; }

 private:
  VpcClip clip_{};
  Hsv hsv_{};
};

}  // namespace Vpc
}  // namespace Ovra
