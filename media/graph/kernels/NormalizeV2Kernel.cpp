#include "NormalizeV2Kernel.h"

#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/PixAugExecutor.h"

namespace Ovra {

namespace {

const std::string kNormalizeV2Type = "NormalizeV2";

constexpr size_t kChannelNum = 3;

}  // namespace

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
  float mean[kChannelNum] = {};
  float variance[kChannelNum] = {};
  if (ReadFloats(OVRA_CALL_SITE, context, 1, "input1Tensor", "mean", mean, kChannelNum) != 0 ||
      ReadFloats(OVRA_CALL_SITE, context, 2, "input2Tensor", "variance", variance, kChannelNum) != 0) {
    return kGraphFailure;
  }
  for (uint32_t i = 0; i < kChannelNum; ++i) {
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
