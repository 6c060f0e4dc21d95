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

JpegdKernel::JpegdKernel() : jpegdProcessor_(Jpegd::JpegdProcessor::Instance()) {}

JpegdKernel::~JpegdKernel() = default;

int JpegdKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) { return ArgsNotBuilt(desc); }

}  // namespace Ovra
