#include "WarpPerspectiveKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kWarpPerspectiveType = "WarpPerspective";

}  // namespace

bool g_WARP_PERSPECTIVE_Kernel_Reg = OVRA_REGIST_KERNEL(kWarpPerspectiveType, WarpPerspectiveKernel);

WarpPerspectiveKernel::WarpPerspectiveKernel() = default;

WarpPerspectiveKernel::~WarpPerspectiveKernel() = default;

int WarpPerspectiveKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
