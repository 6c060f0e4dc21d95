#include "AdjustContrastWithMeanKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kAdjustContrastWithMeanType = "AdjustContrastWithMean";

}  // namespace

bool g_ADJUST_CONSTRAST_WITH_MEAN_Kernel_Reg =
    OVRA_REGIST_KERNEL(kAdjustContrastWithMeanType, AdjustContrastWithMeanKernel);

AdjustContrastWithMeanKernel::AdjustContrastWithMeanKernel() = default;

AdjustContrastWithMeanKernel::~AdjustContrastWithMeanKernel() = default;

int AdjustContrastWithMeanKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
