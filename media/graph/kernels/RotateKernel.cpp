#include "RotateKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kRotateType = "Rotate";

}  // namespace

bool g_ROTATE_Kernel_Reg = OVRA_REGIST_KERNEL(kRotateType, RotateKernel);

RotateKernel::RotateKernel() = default;

RotateKernel::~RotateKernel() = default;

int RotateKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
