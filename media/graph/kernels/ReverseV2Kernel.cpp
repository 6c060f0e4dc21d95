#include "ReverseV2Kernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kReverseV2Type = "ReverseV2";

}  // namespace

bool g_REVERSE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kReverseV2Type, ReverseV2Kernel);

ReverseV2Kernel::ReverseV2Kernel() = default;

ReverseV2Kernel::~ReverseV2Kernel() = default;

int ReverseV2Kernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
