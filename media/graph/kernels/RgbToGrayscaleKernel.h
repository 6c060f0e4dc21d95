// The kernel of the "RgbToGrayscale" operator, registered under its type
// while the library loads: an RGB input 0 (format 12, 69, 1006 or 1012)
// turned grey into output 0, one vision entry. With one output channel
// (integer attribute 1; 1 when the descriptor keeps the default) the
// destination is rewritten as one plane (format 0, or 138 for float
// formats) and converted in one pass; with three channels the grey plane is
// written into workspace 0 and copied into every channel of output 0 in a
// second pass. ND pictures take their layout from string attribute 0. The
// grey plane must fit the workspace size this kernel answers.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_RGB_TO_GRAYSCALE_Kernel_Reg;

class RgbToGrayscaleKernel : public OvraKernel {
 public:
  // What BuildOvraArgs reads; the channel count starts at 1, the rest zero.
  struct Params {
    int64_t outputChannelNum = 1;
    void* workspace = nullptr;  // device memory of the graph engine, three channels only
    ko_vpc_pic_info srcPic{};
    ko_vpc_pic_info dstPic{};
  };

  RgbToGrayscaleKernel();
  ~RgbToGrayscaleKernel() override;

  // Both pictures (attribute 0 for ND tensors), the channel count, and with
  // three channels workspace 0 and its bound.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // With three channels the buffer size of input 0 laid out by attribute 0,
  // else 0; size is untouched when the channel count is refused.
  int CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) override;
  // The checker's picture checks, the one-channel rewrite, then entry 0 and
  // its TLV list in slice 0 (argsSize / 10). 0, or -1 after a refusal.
  // sqeNum is kept.
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  // Integer attribute 1 into count (left as it was by a descriptor that
  // keeps the default); 1 and 3 pass, anything else is refused.
  int GetOutputChannelNum(const std::shared_ptr<OvraOpsDesc>& desc, int64_t& count) const;
  // The destination as one plane: format 0 with width stride = width for
  // formats 12 and 69, else format 138 with 4 x width; buffer = width
  // stride x height stride (32-bit).
  void UpdateSingleChannePicInfo();

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
