// The kernel of the "AdjustBrightness" and "AdjustBrightnessV2" operators,
// registered under these types while the library loads: input 0 into
// output 0 with out = in x multiplier + additive term, one vision entry.
// "AdjustBrightness" takes the additive term ("delta") from the first
// float32 of input 1 with multiplier 1.0; every other type the multiplier
// ("factor") with additive term 0.0. Source and destination must share one
// format of the executor's graph set.
#pragma once

#include <cstdint>
#include <memory>

#include "AdjustKernel.h"
#include "gxrt/ovra_context.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_ADJUST_BRIGHTNESS_Kernel_Reg;
extern KO_API bool g_ADJUST_BRIGHTNESS_V2_Kernel_Reg;

class AdjustBrightnessKernel : public AdjustKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_brightness_config config;
  };

  AdjustBrightnessKernel();
  ~AdjustBrightnessKernel() override;

  // The configuration by the operator type, then both pictures in their
  // own formats.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // Multiplier 1.0, additive term = the first float32 of input 1.
  int GetAdjustBrightnessCfg(gxrt::OvraContext* context);
  // Multiplier = the first float32 of input 1, additive term 0.0.
  int GetAdjustBrightnessV2Cfg(gxrt::OvraContext* context);
  // Entry 0 and its TLV list in slice 0 (argsSize / 10): 0, -1 after a
  // refusal, or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
