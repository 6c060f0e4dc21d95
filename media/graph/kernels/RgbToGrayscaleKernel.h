// The kernel of the "RgbToGrayscale" operator, registered under its type while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built. Its output channel count starts at 1.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/OvraKernel.h"
#include "ko_common.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_RGB_TO_GRAYSCALE_Kernel_Reg;

class RgbToGrayscaleKernel : public OvraKernel {
 public:
  RgbToGrayscaleKernel();
  ~RgbToGrayscaleKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;

 private:
  // Channels of the grey-scale output.
  [[maybe_unused]] int outputChannels_ = 1;
};

}  // namespace Ovra
