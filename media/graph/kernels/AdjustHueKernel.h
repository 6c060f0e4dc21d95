// The kernel of the "AdjustHue" operator, registered under its type while
// the library loads: input 0 into output 0 with its hue shifted by the
// first float32 of input 1 (a fraction of a full turn, passed on as it is;
// the executor keeps only the fraction of a value beyond one turn), one
// vision entry. ND pictures take their layout from string attribute 0. Only
// editions whose configuration builder programs the hue stage change the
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
extern KO_API bool g_ADJUST_HUE_Kernel_Reg;

class AdjustHueKernel : public AdjustKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_hue_config config;
  };

  AdjustHueKernel();
  ~AdjustHueKernel() override;

  // The configuration, then both pictures (attribute 0 for ND tensors).
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The hue shift: the first float32 of input 1, widened.
  int GetHueConfig(gxrt::OvraContext* context);
  // Entry 0 and its TLV list in slice 0 (argsSize / 10): 0, -1 after a
  // refusal, or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
