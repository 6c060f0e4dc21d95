#include "ConvertColorKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kYUVToRGBType = "YUVToRGB";

}  // namespace

bool g_CONVERT_COLOR_Kernel_Reg = OVRA_REGIST_KERNEL(kYUVToRGBType, ConvertColorKernel);

ConvertColorKernel::ConvertColorKernel() = default;

ConvertColorKernel::~ConvertColorKernel() = default;

int ConvertColorKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
