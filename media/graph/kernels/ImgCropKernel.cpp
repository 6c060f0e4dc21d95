#include "ImgCropKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kImgCropType = "ImgCrop";

}  // namespace

bool g_IMG_CROP_Kernel_Reg = OVRA_REGIST_KERNEL(kImgCropType, ImgCropKernel);

ImgCropKernel::ImgCropKernel() = default;

ImgCropKernel::~ImgCropKernel() = default;

int ImgCropKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
