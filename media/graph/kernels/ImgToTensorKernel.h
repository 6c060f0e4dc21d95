// The kernel of the "ImgToTensor" operator, registered under its type while
// the library loads: input 0 into output 0 normalised with means 0 and
// deviations 255 per channel (whatever the operator's other inputs and
// attributes), one vision entry. Source and destination may differ in
// format (an 8-bit picture into a floating-point one).
#pragma once

#include <cstdint>
#include <memory>

#include "AdjustKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_IMG_TO_TENSOR_Kernel_Reg;

class ImgToTensorKernel : public AdjustKernel {
 public:
  // What BuildOvraArgs reads; zero until then (the fourth mean and
  // deviation stay zero).
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_normalize_config config;
  };

  ImgToTensorKernel();
  ~ImgToTensorKernel() override;

  // The fixed configuration, then both pictures in their own formats.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // Means 0.0 and deviations 255.0 of channels 0 to 2.
  void GetNormalizeConfig();
  // Entry 0 and its TLV list in slice 0 (argsSize / 10): 0, -1 after a
  // refusal, or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
