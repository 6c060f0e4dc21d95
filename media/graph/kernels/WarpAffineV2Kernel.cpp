#include "WarpAffineV2Kernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kWarpAffineV2Type = "WarpAffineV2";

}  // namespace

bool g_WARP_AFFINE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kWarpAffineV2Type, WarpAffineV2Kernel);

WarpAffineV2Kernel::WarpAffineV2Kernel() = default;

WarpAffineV2Kernel::~WarpAffineV2Kernel() = default;

int WarpAffineV2Kernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
