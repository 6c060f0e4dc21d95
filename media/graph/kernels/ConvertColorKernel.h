// The kernel of the "YUVToRGB" operator, registered under its type while the
// library loads: input 0 converted into the colour space of output 0, in
// whatever formats the two tensors describe (the executor's graph checks
// decide), one vision entry. No workspace.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_CONVERT_COLOR_Kernel_Reg;

class ConvertColorKernel : public OvraKernel {
 public:
  // What BuildOvraArgs reads; zero until then.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
  };

  ConvertColorKernel();
  ~ConvertColorKernel() override;

  // Both pictures in their own formats.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The plain conversion over the kernel's own destination (a destination
  // of zero width or height takes the source's size), the executor's graph
  // checks, then entry 0 and its TLV list in slice 0 (argsSize / 10): 0, -1
  // after a refusal, or the vision processor's media error code. sqeNum is
  // kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
