// The kernel of the "NormalizeV2" operator, registered under its type while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_NORMALIZE_V2_Kernel_Reg;

class NormalizeV2Kernel : public OvraKernel {
 public:
  NormalizeV2Kernel();
  ~NormalizeV2Kernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
};

}  // namespace Ovra
