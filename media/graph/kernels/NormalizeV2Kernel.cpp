/*
 * Reads three means and three divisors from input tensors 1 and 2 and combines them with the
 * source and destination pictures into one pixel augmentation entry. BuildOvraArgs has to succeed
 * first, because it fills params_, which BuildCmdlistBySqeInfo then uses without reading the
 * inputs again. Each step stops at the first non-zero result.
 */
#include "NormalizeV2Kernel.h"

#include <cstring>
#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/PixAugExecutor.h"

namespace Ovra {

namespace {

const std::string kNormalizeV2Type = "NormalizeV2";

constexpr size_t kChannelNum = 3;

}  // namespace

// Initialisers within one source file run from top to bottom, so the type string above exists
// before this registration uses it.
bool g_NORMALIZE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kNormalizeV2Type, NormalizeV2Kernel);

NormalizeV2Kernel::NormalizeV2Kernel() = default;

NormalizeV2Kernel::~NormalizeV2Kernel() = default;

int NormalizeV2Kernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetNormalizeConfig(desc->GetDesc()) != 0) {
    GRAPH_REPORT_INNER("Get Normalize info fail.");
    return kGraphFailure;
  }
  return GetSrcDstPicInfo(OVRA_CALL_SITE, desc, params_.srcPic, params_.dstPic);
}

int NormalizeV2Kernel::GetNormalizeConfig(gxrt::OvraContext* context) {
  if (CheckInputTensor(OVRA_CALL_SITE, context, 1, "input1Tensor") != 0 ||
      CheckInputTensor(OVRA_CALL_SITE, context, 2, "input2Tensor") != 0) {
    return kGraphFailure;
  }
  // Both tensors, then both data addresses, then both sizes.
  constexpr size_t kBytes = kChannelNum * sizeof(float);
  ValueInput meanInput;
  ValueInput varianceInput;
  if (GetValueInput(OVRA_CALL_SITE, context, 1, "mean", meanInput) != 0 ||
      GetValueInput(OVRA_CALL_SITE, context, 2, "variance", varianceInput) != 0 ||
      CheckValueInputSize(OVRA_CALL_SITE, 1, meanInput, "mean", kBytes) != 0 ||
      CheckValueInputSize(OVRA_CALL_SITE, 2, varianceInput, "variance", kBytes) != 0) {
    return kGraphFailure;
  }
  float mean[kChannelNum] = {};
  float variance[kChannelNum] = {};
  // The copies come after the address and size checks, which cover the 12 bytes read here. memcpy
  // also needs no float alignment of the tensor data.
  std::memcpy(mean, meanInput.data, kBytes);
  std::memcpy(variance, varianceInput.data, kBytes);
  for (uint32_t i = 0; i < kChannelNum; ++i) {
    // Widening float to double is exact. A variance of 4.0 therefore arrives as std_dev 4.0, not
    // 2.0.
    params_.config.mean[i] = static_cast<double>(mean[i]);
    // The variance is the divisor as it stands.
    params_.config.std_dev[i] = static_cast<double>(variance[i]);
    OVRA_TLOGD_T(kGraphTag, "ovra context mean[%u]:%f, variance[%u]:%f.", i, params_.config.mean[i], i,
                 params_.config.std_dev[i]);
  }
  return 0;
}

int NormalizeV2Kernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  return BuildPixAugEntry(
      OVRA_CALL_SITE, params_.srcPic, params_.dstPic, "Check common para param fail, please check.", nullptr,
      [this](Vpc::PixAugExecutor& executor) { executor.SetNormalizeParam(params_.config); }, sqeInfo);
}

}  // namespace Ovra
