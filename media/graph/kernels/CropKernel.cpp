#include "CropKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kCropType = "Crop";

}  // namespace

bool g_CROP_Kernel_Reg = OVRA_REGIST_KERNEL(kCropType, CropKernel);

CropKernel::CropKernel() = default;

CropKernel::~CropKernel() = default;

int CropKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
