/*
 * Reads a saturation factor and two pictures into params_, then hands them to the shared
 * hue/saturation entry step. BuildOvraArgs has to succeed before BuildCmdlistBySqeInfo, which uses
 * params_ without testing that it was filled.
 */
#include "AdjustSaturationKernel.h"

#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/HsvExecutor.h"

namespace Ovra {

namespace {

const std::string kAdjustSaturationType = "AdjustSaturation";

}  // namespace

// The type string is defined above in the same source file, so it is already constructed when this
// initialiser reads it; keep that order.
bool g_ADJUST_SATURATION_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustSaturationType, AdjustSaturationKernel);

AdjustSaturationKernel::AdjustSaturationKernel() = default;

AdjustSaturationKernel::~AdjustSaturationKernel() = default;

int AdjustSaturationKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetSaturationConfig(desc->GetDesc()) != 0) {
    GRAPH_REPORT_INNER("Get Saturation info fail.");
    return kGraphFailure;
  }
  if (desc->GetSrcPicInfo(params_.srcPic) != 0) {
    GRAPH_REPORT_INNER("Fail to get Saturation src pic info from op desc.");
    return kGraphFailure;
  }
  if (desc->GetDstPicInfo(params_.dstPic) != 0) {
    GRAPH_REPORT_INNER("Fail to get Saturation dst pic info from op desc.");
    return kGraphFailure;
  }
  return 0;
}

int AdjustSaturationKernel::GetSaturationConfig(gxrt::OvraContext* context) {
  float factor = 0.0f;
  if (ReadFloats(OVRA_CALL_SITE, context, 1, "input1Tensor", "factor", &factor, 1) != 0) return kGraphFailure;
  // Widening keeps the float32 value exactly, so a factor given as 0.1 arrives as about
  // 0.1000000015, not as the double 0.1.
  params_.config.saturation_factor = static_cast<double>(factor);
  return 0;
}

int AdjustSaturationKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  // The lambda captures `this` only for the length of this call, because BuildHsvEntry runs it
  // before returning.
  return BuildHsvEntry(
      OVRA_CALL_SITE, params_.srcPic, params_.dstPic, "Check saturation param pic info fail, please check.",
      [this](Vpc::HsvExecutor& executor) { executor.SetSatPara(params_.config); }, sqeInfo);
}

}  // namespace Ovra
