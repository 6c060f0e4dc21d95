/*
 * Prepares a hue shift as one HSV entry. BuildOvraArgs must run first: it stores the shift and
 * both pictures in params_, from which BuildCmdlistBySqeInfo builds the entry.
 */
#include "AdjustHueKernel.h"

#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/HsvExecutor.h"

namespace Ovra {

namespace {

const std::string kAdjustHueType = "AdjustHue";

}  // namespace

// Must stay below the type string, which has to be constructed before this initialiser uses it.
bool g_ADJUST_HUE_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustHueType, AdjustHueKernel);

AdjustHueKernel::AdjustHueKernel() = default;

AdjustHueKernel::~AdjustHueKernel() = default;

int AdjustHueKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetHueConfig(desc->GetDesc()) != 0) {
    GRAPH_REPORT_INNER("Get Hue info fail.");
    return kGraphFailure;
  }
  if (GetInOutputPicInfo(desc, params_.srcPic, params_.dstPic, 0) != 0) {
    GRAPH_REPORT_INNER("Fail to get AdjustHue input and output pic info.");
    return kGraphFailure;
  }
  return 0;
}

int AdjustHueKernel::GetHueConfig(gxrt::OvraContext* context) {
  float delta = 0.0f;
  if (ReadFloats(OVRA_CALL_SITE, context, 1, "input1Tensor", "delta", &delta, 1) != 0) return kGraphFailure;
  // Widened without a range check or scaling: 0.25, a quarter turn, is stored as 0.25.
  params_.config.hue_factor = static_cast<double>(delta);
  return 0;
}

int AdjustHueKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  // The shared HSV builder gets the pictures, and the lambda adds the one setting specific to this
  // operator.
  return BuildHsvEntry(
      OVRA_CALL_SITE, params_.srcPic, params_.dstPic, "Check hue_param pic info fail, please check.",
      [this](Vpc::HsvExecutor& executor) { executor.SetHuePara(params_.config); }, sqeInfo);
}

}  // namespace Ovra
