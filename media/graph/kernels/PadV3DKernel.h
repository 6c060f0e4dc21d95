// The kernel of the "PadV3D" operator, registered under its type while the library
// loads. Its arguments step refuses every build until the operator's own
// steps are built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "graph/OvraKernel.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Results of the registrations at load (true once loaded).
extern KO_API bool g_PAD_V3D_Kernel_Reg;

class PadV3DKernel : public OvraKernel {
 public:
  PadV3DKernel();
  ~PadV3DKernel() override;

  int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) override;

  // The border type of a border mode ("constant", "edge", "symmetric",
  // "reflect"; whole and case-sensitive): false for any other text.
  static bool FindBorderMode(const std::string& mode, ko_vpc_bord_type& type);
};

}  // namespace Ovra
