// The kernel of the "AdjustContrastWithMean" operator, registered under its
// type while the library loads: input 0 into output 0 with the contrast
// factor (the first float32 of input 2) around the channel means of
// input 1 (three float32, float16 or uint8 values; uint8 means are in units
// of 255), one vision entry. Source and destination must share one format of
// the executor's graph set; ND pictures take their layout from string
// attribute 0.
#pragma once

#include <cstdint>
#include <memory>

#include "AdjustKernel.h"
#include "gxrt/ovra_context.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_ADJUST_CONSTRAST_WITH_MEAN_Kernel_Reg;

class AdjustContrastWithMeanKernel : public AdjustKernel {
 public:
  // What BuildOvraArgs reads; zero until then. config.values: the factor,
  // then the means of channels 0, 1 and 2.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_contrast_config config;
  };

  AdjustContrastWithMeanKernel();
  ~AdjustContrastWithMeanKernel() override;

  // The configuration, then both pictures (attribute 0 for ND tensors).
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The means of input 1 by its element type (tested before its address),
  // then the factor of input 2.
  int GetAdjustContrastWithMeanConfig(gxrt::OvraContext* context);
  // Entry 0 and its TLV list in slice 0 (argsSize / 10): 0, -1 after a
  // refusal, or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  int GetMeans(const ovra::log::CallSite& site, gxrt::OvraContext* context);

  Params params_{};
};

}  // namespace Ovra
