// What the warp kernels ("Rotate", "WarpAffineV2", "WarpPerspective") share:
// the words of their interpolation attribute and the entry step, one warp
// executor over input 0 and output 0 whose entry the vision processor writes
// at entry 0 with a fixed 20480-byte slice (8192 bytes used). A planar RGB
// source (format 69 or 1006) is warped as three single-plane passes.
//
// A kernel object serves one request on one thread.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "gxrt/ovra_context.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

class WarpEntryKernel : public OvraKernel {
 public:
  // The slice the warp entries hand the vision processor.
  static constexpr uint32_t kWarpSliceBytes = 20480;

  // "bilinear" 0, "nearest" 1 (exact words); false for anything else.
  static bool InterpolationOf(const char* word, uint32_t& interpolation);
  // The attribute list of the descriptor's context; null (after the
  // null-argument report "attrs") without context, node information or list.
  static const gxrt::RuntimeAttrs* AttrsOf(const ovra::log::CallSite& site, const std::shared_ptr<OvraOpsDesc>& desc);

 protected:
  // The picture checks (the 32k limits or the standard ones), then the
  // executor: an affine warp by `matrix`, or a table remap by `lut` when
  // `matrix` is null. 0, -1 after a refusal, or the processor's code.
  int CreateWarpEntry(const ovra::log::CallSite& site, OvraSqeInfoInter& sqeInfo, const ko_vpc_pic_info& src,
                      const ko_vpc_pic_info& dst, const ko_transform_config& config, const ko_transform_matrix* matrix,
                      ko_remap_lut* lut, bool limits32k) const;
};

}  // namespace Ovra
