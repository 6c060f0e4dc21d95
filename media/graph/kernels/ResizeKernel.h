// The kernel of the "Resize", "ResizeV2", "ResizeBicubic", "ResizeBilinearV2", "ResizeNearestNeighborV2" operators,
// registered under these types while the library loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_RESIZE_Kernel_Reg;
extern KO_API bool g_RESIZE_V2_Kernel_Reg;
extern KO_API bool g_RESIZE_BICUBIC_Kernel_Reg;
extern KO_API bool g_RESIZE_BILINEAR_Kernel_Reg;
extern KO_API bool g_RESIZE_NEAREST_NEIGHBOR_V2_Kernel_Reg;

class ResizeKernel : public OvraKernel {
 public:
  ResizeKernel();
  ~ResizeKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
};

}  // namespace Ovra
