// The kernel of the "AdjustSaturationV2" operator, registered under its type
// while the library loads: one vision entry of three passes. Input 0 is
// turned into a one-channel grey picture in workspace 0, that plane is
// copied into the three channels of a packed RGB picture in workspace 1, and
// input 0 is blended with it into output 0 with the weights alpha (the first
// float32 of input 1) and 1 - alpha. Output 0 must be 8-bit RGB (format 12
// or 69); ND pictures take their layout from string attribute 0. The grey
// pictures must fit the workspace size this kernel answers for the
// operator.
#pragma once

#include <cstdint>
#include <memory>

#include "AdjustKernel.h"
#include "gxrt/ovra_context.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_ADJUST_SATURATION_V2_Kernel_Reg;

class AdjustSaturationV2Kernel : public AdjustKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_vpc_blending_config blendConfig;
    ko_vpc_pic_info singleChnGrayPic;  // in workspace 0
    ko_vpc_pic_info threeChnGrayPic;   // in workspace 1
  };

  AdjustSaturationV2Kernel();
  ~AdjustSaturationV2Kernel() override;

  // The blend, both pictures (attribute 0 for ND tensors), the destination
  // format, then the grey pictures and their workspace bound.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // Blending type 7, offsets 0, alpha = the first float32 of input 1,
  // beta = 1 - alpha (in float32), gamma 0.
  int GetBlendingConfig(gxrt::OvraContext* context);
  // The grey pictures at workspaces 0 and 1, shaped after the destination.
  int GetSingleChnGrayPicInfo(const std::shared_ptr<OvraOpsDesc>& desc);
  // The buffer size of input 0 laid out by attribute 0 (0 over a descriptor
  // that keeps the default).
  int CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) override;
  // Entry 0 (all three passes) and its TLV list in slice 0 (argsSize / 10);
  // sqeNum becomes 1. 0, or -1 after a refusal.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
