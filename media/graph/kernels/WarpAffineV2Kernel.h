// The kernel of the "WarpAffineV2" operator, registered under its type while
// the library loads: input 0 mapped into output 0 by the 2 x 3 matrix of
// input 1 (six 32-bit floats a to f, source to destination), one warp-affine
// entry. String attributes 0 and 1 give the interpolation ("bilinear",
// "nearest") and the padding ("constant" only), float attribute 2 the
// padding value; ND pictures take their layout from string attribute 3.
//
// A kernel object serves one request on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "WarpEntryKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_WARP_AFFINE_V2_Kernel_Reg;

class WarpAffineV2Kernel : public WarpEntryKernel {
 public:
  // What BuildOvraArgs reads, all zero at creation.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_transform_config config;
    ko_transform_matrix transformMatrix;
  };

  WarpAffineV2Kernel();
  ~WarpAffineV2Kernel() override;

  // Both pictures (attribute 3 for ND tensors), then GetWarpAffineV2Config.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The 32k picture checks, then entry 0 (a warp-affine task).
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  // The attributes and the matrix of input 1 (at least 24 bytes).
  int GetWarpAffineV2Config(const std::shared_ptr<OvraOpsDesc>& desc);

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
