#include "AdjustBrightnessKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kAdjustBrightnessType = "AdjustBrightness";
const std::string kAdjustBrightnessV2Type = "AdjustBrightnessV2";

}  // namespace

bool g_ADJUST_BRIGHTNESS_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustBrightnessType, AdjustBrightnessKernel);
bool g_ADJUST_BRIGHTNESS_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustBrightnessV2Type, AdjustBrightnessKernel);

AdjustBrightnessKernel::AdjustBrightnessKernel() = default;

AdjustBrightnessKernel::~AdjustBrightnessKernel() = default;

int AdjustBrightnessKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
