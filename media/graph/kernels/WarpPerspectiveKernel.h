// The kernel of the "WarpPerspective" operator, registered under its type
// while the library loads: input 0 mapped into output 0 through the 3 x 3
// matrix of input 1 (nine 64-bit floats, destination to source), one
// table-remap entry. The build computes the remap table (8 bytes a
// destination pixel) on the host and queues its copy into workspace 0 on
// the stream of the context's last value; the kernel never waits for it
// (the host buffer is released once the copy ran, HostTableStaging.h).
// String attributes 2 and 3 give the interpolation ("bilinear",
// "nearest") and the border ("BORDER_CONSTANT" with the value of float
// attribute 4, or "BORDER_REPLICATE"); ND pictures and the size query take
// their layout from string attribute 5. The attributes are read through the
// descriptor's getters.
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
extern KO_API bool g_WARP_PERSPECTIVE_Kernel_Reg;

class WarpPerspectiveKernel : public WarpEntryKernel {
 public:
  // Bytes of the matrix of input 1.
  static constexpr size_t kMatrixBytes = 9 * sizeof(double);

  // What BuildOvraArgs reads, all zero at creation.
  struct Params {
    ko_vpc_pic_info srcPic;
    ko_vpc_pic_info dstPic;
    ko_transform_config config;
    ko_remap_lut lut;  // the table at workspace 0
  };

  WarpPerspectiveKernel();
  ~WarpPerspectiveKernel() override;

  // Output 0 laid out by attribute 5: width x height x 8 bytes, refused
  // ("lut size") when the table's 32-bit size does not hold them, as the
  // build refuses them. size is untouched on failure.
  int CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) override;
  // Both pictures, the options, then the table queued into workspace 0.
  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
  // The standard picture checks, then entry 0 (a table-remap task).
  int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) override;

  // The interpolation, checked in full, then the border.
  int GetTransformConfig(const std::shared_ptr<OvraOpsDesc>& desc);
  // The matrix, the table record, its bounds, the stream, then the table.
  int GetRemapLut(const std::shared_ptr<OvraOpsDesc>& desc);

  const Params& GetParams() const { return params_; }

 private:
  Params params_{};
};

}  // namespace Ovra
