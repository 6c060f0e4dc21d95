#include "NormalizeV2Kernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kNormalizeV2Type = "NormalizeV2";

}  // namespace

bool g_NORMALIZE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kNormalizeV2Type, NormalizeV2Kernel);

NormalizeV2Kernel::NormalizeV2Kernel() = default;

NormalizeV2Kernel::~NormalizeV2Kernel() = default;

int NormalizeV2Kernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
