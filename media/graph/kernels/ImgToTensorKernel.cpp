#include "ImgToTensorKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kImgToTensorType = "ImgToTensor";

}  // namespace

bool g_IMG_TO_TENSOR_Kernel_Reg = OVRA_REGIST_KERNEL(kImgToTensorType, ImgToTensorKernel);

ImgToTensorKernel::ImgToTensorKernel() = default;

ImgToTensorKernel::~ImgToTensorKernel() = default;

int ImgToTensorKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
