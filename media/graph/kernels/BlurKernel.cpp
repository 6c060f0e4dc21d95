#include "BlurKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kGaussianBlurType = "GaussianBlur";

}  // namespace

bool g_GAUSSIAN_BLUR_Kernel_Reg = OVRA_REGIST_KERNEL(kGaussianBlurType, BlurKernel);

BlurKernel::BlurKernel() = default;

BlurKernel::~BlurKernel() = default;

int BlurKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
