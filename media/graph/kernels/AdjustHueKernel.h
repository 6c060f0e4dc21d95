// The kernel of the "AdjustHue" operator, registered under its type while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_ADJUST_HUE_Kernel_Reg;

class AdjustHueKernel : public OvraKernel {
 public:
  AdjustHueKernel();
  ~AdjustHueKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
};

}  // namespace Ovra
