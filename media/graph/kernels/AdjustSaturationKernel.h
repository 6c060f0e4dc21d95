// The kernel of the "AdjustSaturation" operator, registered under its type
// while the library loads: input 0 into output 0 with its saturation scaled
// by the first float32 of input 1 (no range is tested), one vision entry.
// Each tensor is read in its own format (no layout attribute). Only editions
// whose configuration builder programs the saturation stage change the
// picture; the others build the entry without it.
#pragma once

#include <cstdint>
#include <memory>

#include "AdjustKernel.h"
#include "gxrt/ovra_context.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_ADJUST_SATURATION_Kernel_Reg;

class AdjustSaturationKernel : public AdjustKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_saturation_config config;
  };

  AdjustSaturationKernel();
  ~AdjustSaturationKernel() override;

  // The configuration, then both pictures in their own formats.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The factor: the first float32 of input 1, widened.
  int GetSaturationConfig(gxrt::OvraContext* context);
  // Entry 0 and its TLV list in slice 0 (argsSize / 10): 0, -1 after a
  // refusal, or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
