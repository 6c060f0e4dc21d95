#include "CropResizeKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kCropAndResizeType = "CropAndResize";
const std::string kCropAndResizeV2Type = "CropAndResizeV2";

}  // namespace

bool g_CROP_AND_RESIZE_Kernel_Reg = OVRA_REGIST_KERNEL(kCropAndResizeType, CropResizeKernel);
bool g_CROP_AND_RESIZE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kCropAndResizeV2Type, CropResizeKernel);

CropResizeKernel::CropResizeKernel() = default;

CropResizeKernel::~CropResizeKernel() = default;

int CropResizeKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
