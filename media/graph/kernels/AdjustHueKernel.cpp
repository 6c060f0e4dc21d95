#include "AdjustHueKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kAdjustHueType = "AdjustHue";

}  // namespace

bool g_ADJUST_HUE_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustHueType, AdjustHueKernel);

AdjustHueKernel::AdjustHueKernel() = default;

AdjustHueKernel::~AdjustHueKernel() = default;

int AdjustHueKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
