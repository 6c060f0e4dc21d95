// The kernel of the "NormalizeV2" operator, registered under its type while
// the library loads: input 0 into output 0 normalised per channel with the
// means of input 1 and the divisors of input 2 (three float32 values each;
// the divisors are used as they stand, no square root is taken), one vision
// entry. Source and destination may differ in format.
#pragma once

#include <cstdint>
#include <memory>

#include "AdjustKernel.h"
#include "gxrt/ovra_context.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_NORMALIZE_V2_Kernel_Reg;

class NormalizeV2Kernel : public AdjustKernel {
 public:
  // What BuildOvraArgs reads; zero until then (the fourth mean and
  // deviation stay zero).
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_normalize_config config;
  };

  NormalizeV2Kernel();
  ~NormalizeV2Kernel() override;

  // The configuration, then both pictures in their own formats.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // Inputs 1 and 2 must have tensors, then usable addresses ("mean" before
  // "variance") of 12 bytes each.
  int GetNormalizeConfig(gxrt::OvraContext* context);
  // Entry 0 and its TLV list in slice 0 (argsSize / 10): 0, -1 after a
  // refusal, or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
