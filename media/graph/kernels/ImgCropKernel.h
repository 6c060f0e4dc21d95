// The kernel of the "ImgCrop" operator, registered under its type while the
// library loads: the box [x1, y1, x2, y2) of input 1 (four unsigned 32-bit
// pixel positions, exactly 16 bytes) cut out of input 0 into output 0,
// unscaled, by the crop executor; input 2 holds the box index (4 bytes),
// which must be 0. Pictures of ND tensors take their layout from string
// attribute 0.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_IMG_CROP_Kernel_Reg;

class ImgCropKernel : public OvraKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_crop_region_info cropInfo;
    ko_vpc_pic_info srcPic;
  };

  ImgCropKernel();
  ~ImgCropKernel() override;

  // The pictures (GetInOutputPicInfo, attribute 0), then GetCropConfig.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The crop window of the box (a reversed box wraps to a huge size that
  // the executor refuses).
  int GetCropConfig(const std::shared_ptr<OvraOpsDesc>& desc);
  // Entry 0 and its TLV list in slice 0, which must hold 8192 bytes unless
  // the output is split: 0, -1 after a refusal, or the vision processor's
  // media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
