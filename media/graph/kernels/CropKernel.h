// The kernel of the "Crop" operator, registered under its type while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built. Its crop-region count starts at 1.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_CROP_Kernel_Reg;

class CropKernel : public OvraKernel {
 public:
  CropKernel();
  ~CropKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;

 private:
  // Regions handed to the batch crop executor.
  [[maybe_unused]] uint32_t cropRegionNum_ = 1;
};

}  // namespace Ovra
