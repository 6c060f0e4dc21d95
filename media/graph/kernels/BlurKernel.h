// The kernel of the "GaussianBlur" operator, registered under its type while
// the library loads: input 0 blurred into output 0 by a Gaussian filter, one
// vision entry. Its attributes are read straight from the operator's run-time
// attributes: 0 the kernel size [width, height], 1 the sigmas [x, y], 2 the
// padding mode ("constant": border 0 with fill 0; "reflect": border 2).
// Sizes and sigmas are tested by the executor, not here. The TLV list gets
// a fixed 20480-byte slice.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_GAUSSIAN_BLUR_Kernel_Reg;

class BlurKernel : public OvraKernel {
 public:
  // The slice handed to the vision processor whatever the argument area.
  static constexpr uint32_t kBlurSliceSize = 20480;

  BlurKernel();
  ~BlurKernel() override;

  // The configuration, then both pictures in their own formats.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // Kernel size, sigmas, border type and fill value from attributes 0 to 2;
  // a kernel size outside [-2^31, 2^32) is refused ("kernelSize"); a
  // negative one above that becomes a huge size, left to the executor.
  int GetGaussianBlurConfig(const std::shared_ptr<OvraOpsDesc>& desc);
  // Entry 0 and its TLV list in a 20480-byte slice: 0, -1 after a refusal,
  // or the vision processor's media error code. sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  // What BuildOvraArgs reads; zero until then.
  const ko_gaussian_blur_param& GetParams() const { return params_; }

 private:
  ko_gaussian_blur_param params_{};
};

}  // namespace Ovra
