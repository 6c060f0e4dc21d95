/*
 * Converts a picture to a normalised tensor with a fixed configuration that takes nothing from the
 * operator. BuildOvraArgs stores that configuration and the two pictures, and
 * BuildCmdlistBySqeInfo passes them to the shared pixel-augmentation builder.
 */
#include "ImgToTensorKernel.h"

#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/PixAugExecutor.h"

namespace Ovra {

namespace {

const std::string kImgToTensorType = "ImgToTensor";

// By the usual (value - mean) / deviation with a mean of 0, an 8-bit 255 becomes 1.0 and 51
// becomes 0.2.
constexpr double kFixedDeviation = 255.0;
constexpr size_t kChannelNum = 3;

}  // namespace

bool g_IMG_TO_TENSOR_Kernel_Reg = OVRA_REGIST_KERNEL(kImgToTensorType, ImgToTensorKernel);

ImgToTensorKernel::ImgToTensorKernel() = default;

ImgToTensorKernel::~ImgToTensorKernel() = default;

int ImgToTensorKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  GetNormalizeConfig();
  return GetSrcDstPicInfo(OVRA_CALL_SITE, desc, params_.srcPic, params_.dstPic);
}

void ImgToTensorKernel::GetNormalizeConfig() {
  for (size_t i = 0; i < kChannelNum; ++i) {
    params_.config.mean[i] = 0.0;
    params_.config.std_dev[i] = kFixedDeviation;
  }
}

int ImgToTensorKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  return BuildPixAugEntry(
      OVRA_CALL_SITE, params_.srcPic, params_.dstPic, "Check normalize common param fail, please check.", nullptr,
      [this](Vpc::PixAugExecutor& executor) { executor.SetNormalizeParam(params_.config); }, sqeInfo);
}

}  // namespace Ovra
