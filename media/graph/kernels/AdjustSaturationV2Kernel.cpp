#include "AdjustSaturationV2Kernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kAdjustSaturationV2Type = "AdjustSaturationV2";

}  // namespace

bool g_ADJUST_SATURATION_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustSaturationV2Type, AdjustSaturationV2Kernel);

AdjustSaturationV2Kernel::AdjustSaturationV2Kernel() = default;

AdjustSaturationV2Kernel::~AdjustSaturationV2Kernel() = default;

int AdjustSaturationV2Kernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
