// The kernel of the "YUVToRGB" operator, registered under its type while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_CONVERT_COLOR_Kernel_Reg;

class ConvertColorKernel : public OvraKernel {
 public:
  ConvertColorKernel();
  ~ConvertColorKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;
};

}  // namespace Ovra
