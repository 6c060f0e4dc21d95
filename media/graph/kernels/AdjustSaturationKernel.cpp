#include "AdjustSaturationKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kAdjustSaturationType = "AdjustSaturation";

}  // namespace

bool g_ADJUST_SATURATION_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustSaturationType, AdjustSaturationKernel);

AdjustSaturationKernel::AdjustSaturationKernel() = default;

AdjustSaturationKernel::~AdjustSaturationKernel() = default;

int AdjustSaturationKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
