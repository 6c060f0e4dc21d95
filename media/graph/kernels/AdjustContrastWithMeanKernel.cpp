/*
 * Prepares a contrast adjustment around channel means that the graph supplies. BuildOvraArgs reads
 * the means, the factor and the pictures into params_, stopping at the first failure, and
 * BuildCmdlistBySqeInfo later builds the pixel augmentation entry from them. Means arrive in one
 * of three element types and are all widened to double, so the executor gets a single form.
 */
#include "AdjustContrastWithMeanKernel.h"

#include <cstring>
#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "graph/OvraTools.h"
#include "vpc/executors/PixAugExecutor.h"

namespace Ovra {

namespace {

const std::string kAdjustContrastWithMeanType = "AdjustContrastWithMean";

constexpr size_t kMeanNum = 3;
constexpr double kUint8Range = 255.0;

}  // namespace

bool g_ADJUST_CONSTRAST_WITH_MEAN_Kernel_Reg =
    OVRA_REGIST_KERNEL(kAdjustContrastWithMeanType, AdjustContrastWithMeanKernel);

AdjustContrastWithMeanKernel::AdjustContrastWithMeanKernel() = default;

AdjustContrastWithMeanKernel::~AdjustContrastWithMeanKernel() = default;

int AdjustContrastWithMeanKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetAdjustContrastWithMeanConfig(desc->GetDesc()) != 0) {
    GRAPH_REPORT_INNER("Get adjust contrast WithMean config fail.");
    return kGraphFailure;
  }
  if (GetInOutputPicInfo(desc, params_.srcPic, params_.dstPic, 0) != 0) {
    GRAPH_REPORT_INNER("Get src or dst pic info fail.");
    return kGraphFailure;
  }
  return 0;
}

// Checks the tensor, derives the element width from its type, then fetches the data and checks its
// size before converting. No mean is written unless all those checks pass.
int AdjustContrastWithMeanKernel::GetMeans(const ovra::log::CallSite& site, gxrt::OvraContext* context) {
  if (CheckInputTensor(site, context, 1, "inputMeanTensor") != 0) return kGraphFailure;
  const gxrt::Tensor* tensor = context->GetTensor(1);
  const gx::DataType type = tensor->GetDataType();
  size_t width = 0;
  switch (type) {
    case gx::DT_FLOAT:
      width = sizeof(float);
      break;
    case gx::DT_FLOAT16:
      width = sizeof(uint16_t);
      break;
    case gx::DT_UINT8:
      width = sizeof(uint8_t);
      break;
    default: {
      const int32_t value = static_cast<int32_t>(type);
      // Without a known width the size check below could not be made, so other types are refused
      // here.
      return RefuseGraphValue(site, ValueText::Signed(value), "input mean type",
                              "OVRA Op AdjustContrastWithMean does not support input mean with type %d.", value);
    }
  }
  ValueInput means;
  // The size check uses what GetValueInput filled in, so it must come second. Three means need 12
  // bytes as float, 6 as float16 and 3 as uint8.
  if (GetValueInput(site, context, 1, "meanPtr", means) != 0 ||
      CheckValueInputSize(site, 1, means, "meanPtr", kMeanNum * width) != 0) {
    return kGraphFailure;
  }
  const auto* bytes = static_cast<const uint8_t*>(means.data);
  for (size_t i = 0; i < kMeanNum; ++i) {
    // Slot 0 belongs to the factor, so the mean of channel i goes to slot i + 1.
    double& mean = params_.config.values[i + 1];
    if (type == gx::DT_FLOAT) {
      float value = 0.0f;
      // Copied through memcpy because the data is addressed as bytes, with no alignment for a
      // float assumed.
      std::memcpy(&value, bytes + i * width, sizeof(value));
      mean = static_cast<double>(value);
      OVRA_TLOGD_AT_T(site, kGraphTag, "float contrast mean : {%lf}", mean);
    } else if (type == gx::DT_FLOAT16) {
      uint16_t half = 0;
      std::memcpy(&half, bytes + i * width, sizeof(half));
      // The half is widened exactly: 0x3800 becomes 0.5.
      mean = static_cast<double>(HalfToFloat(half));
      OVRA_TLOGD_AT_T(site, kGraphTag, "float16 contrast mean : {%lf}", mean);
    } else {
      // Scales 0 to 255 down to 0.0 to 1.0, so 51 becomes 0.2; the two float types are taken as
      // they are.
      mean = static_cast<double>(bytes[i]) / kUint8Range;
      OVRA_TLOGD_AT_T(site, kGraphTag, "uint8 contrast mean : {%lf}", mean);
    }
  }
  return 0;
}

int AdjustContrastWithMeanKernel::GetAdjustContrastWithMeanConfig(gxrt::OvraContext* context) {
  // The means are stored before the factor is read, so a failure on input 2 leaves new means
  // beside the old factor.
  if (GetMeans(OVRA_CALL_SITE, context) != 0) return kGraphFailure;
  float factor = 0.0f;
  if (ReadFloats(OVRA_CALL_SITE, context, 2, "inputFactorTensor", "factorPtr", &factor, 1) != 0) return kGraphFailure;
  params_.config.values[0] = static_cast<double>(factor);
  return 0;
}

int AdjustContrastWithMeanKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  // The executor receives factor and means together, so BuildOvraArgs must have succeeded before.
  return BuildPixAugEntry(
      OVRA_CALL_SITE, params_.srcPic, params_.dstPic, "Check Contrast common para fail, please check.",
      "Check contrast_param pic format fail, please check.",
      [this](Vpc::PixAugExecutor& executor) { executor.SetContrastParam(params_.config); }, sqeInfo);
}

}  // namespace Ovra
