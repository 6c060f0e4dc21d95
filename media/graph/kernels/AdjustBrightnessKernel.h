// The kernel of the "AdjustBrightness", "AdjustBrightnessV2" operators, registered under these types while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_ADJUST_BRIGHTNESS_Kernel_Reg;
extern KO_API bool g_ADJUST_BRIGHTNESS_V2_Kernel_Reg;

class AdjustBrightnessKernel : public OvraKernel {
 public:
  AdjustBrightnessKernel();
  ~AdjustBrightnessKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
};

}  // namespace Ovra
