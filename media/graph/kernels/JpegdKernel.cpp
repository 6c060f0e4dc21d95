#include "JpegdKernel.h"

#include <string>

#include "graph/OvraKernelRegister.h"

namespace Ovra {

namespace {

const std::string kDecodeJpegType = "DecodeJpeg";
const std::string kDecodeAndCropJpegType = "DecodeAndCropJpeg";

}  // namespace

bool g_DECODE_JPEG_Kernel_Reg = OVRA_REGIST_KERNEL(kDecodeJpegType, JpegdKernel);
bool g_DECODE_AND_CROP_JPEG_Kernel_Reg = OVRA_REGIST_KERNEL(kDecodeAndCropJpegType, JpegdKernel);

// The JPEG decode processor's shared reference joins the base's when that
// processor lands.
JpegdKernel::JpegdKernel() = default;

JpegdKernel::~JpegdKernel() = default;

int JpegdKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
