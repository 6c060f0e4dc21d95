// The kernel of the "ReverseV2" operator, registered under its type while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_REVERSE_V2_Kernel_Reg;

class ReverseV2Kernel : public OvraKernel {
 public:
  ReverseV2Kernel();
  ~ReverseV2Kernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
};

}  // namespace Ovra
