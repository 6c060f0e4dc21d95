// The kernel of the "AdjustContrastWithMean" operator, registered under its type while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_ADJUST_CONSTRAST_WITH_MEAN_Kernel_Reg;

class AdjustContrastWithMeanKernel : public OvraKernel {
 public:
  AdjustContrastWithMeanKernel();
  ~AdjustContrastWithMeanKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
};

}  // namespace Ovra
