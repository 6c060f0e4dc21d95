#include "RgbToGrayscaleKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kRgbToGrayscaleType = "RgbToGrayscale";

}  // namespace

bool g_RGB_TO_GRAYSCALE_Kernel_Reg = OVRA_REGIST_KERNEL(kRgbToGrayscaleType, RgbToGrayscaleKernel);

RgbToGrayscaleKernel::RgbToGrayscaleKernel() = default;

RgbToGrayscaleKernel::~RgbToGrayscaleKernel() = default;

int RgbToGrayscaleKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
