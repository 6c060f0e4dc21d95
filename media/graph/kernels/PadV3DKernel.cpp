#include "PadV3DKernel.h"

#include <map>
#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kPadV3DType = "PadV3D";

// Border mode -> border type; made after the type string, before the
// registration, and read-only afterwards.
const std::map<std::string, ko_vpc_bord_type> kPadV3DBorderModes = {
    {"constant", KO_VPC_BORD_CONSTANT},
    {"edge", KO_VPC_BORD_REPLICATE},
    {"symmetric", KO_VPC_BORD_TYPE_2},
    {"reflect", KO_VPC_BORD_TYPE_3},
};

}  // namespace

bool g_PAD_V3D_Kernel_Reg = OVRA_REGIST_KERNEL(kPadV3DType, PadV3DKernel);

PadV3DKernel::PadV3DKernel() = default;

PadV3DKernel::~PadV3DKernel() = default;

int PadV3DKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

bool PadV3DKernel::FindBorderMode(const std::string& mode, ko_vpc_bord_type& type) {
  const auto it = kPadV3DBorderModes.find(mode);
  if (it == kPadV3DBorderModes.end()) return false;
  type = it->second;
  return true;
}

}  // namespace Ovra
