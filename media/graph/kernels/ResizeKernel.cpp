#include "ResizeKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kResizeType = "Resize";
const std::string kResizeV2Type = "ResizeV2";
const std::string kResizeBicubicType = "ResizeBicubic";
const std::string kResizeBilinearV2Type = "ResizeBilinearV2";
const std::string kResizeNearestNeighborV2Type = "ResizeNearestNeighborV2";

}  // namespace

bool g_RESIZE_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeType, ResizeKernel);
bool g_RESIZE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeV2Type, ResizeKernel);
bool g_RESIZE_BICUBIC_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeBicubicType, ResizeKernel);
bool g_RESIZE_BILINEAR_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeBilinearV2Type, ResizeKernel);
bool g_RESIZE_NEAREST_NEIGHBOR_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeNearestNeighborV2Type, ResizeKernel);

ResizeKernel::ResizeKernel() = default;

ResizeKernel::~ResizeKernel() = default;

int ResizeKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
