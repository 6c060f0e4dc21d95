/*
 * Turns the two brightness operators into one pixel augmentation entry. BuildOvraArgs runs first
 * and fills params_ with the configuration and both pictures; BuildCmdlistBySqeInfo then builds
 * the entry from params_ alone. Both operators share the class and differ in which half of the
 * linear formula input 1 supplies.
 */
#include "AdjustBrightnessKernel.h"

#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/PixAugExecutor.h"

namespace Ovra {

namespace {

const std::string kAdjustBrightnessType = "AdjustBrightness";
const std::string kAdjustBrightnessV2Type = "AdjustBrightnessV2";

}  // namespace

// The type strings must stay defined above the registrations: within one source file, dynamic
// initialisation runs in order of definition.
bool g_ADJUST_BRIGHTNESS_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustBrightnessType, AdjustBrightnessKernel);
bool g_ADJUST_BRIGHTNESS_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustBrightnessV2Type, AdjustBrightnessKernel);

AdjustBrightnessKernel::AdjustBrightnessKernel() = default;

AdjustBrightnessKernel::~AdjustBrightnessKernel() = default;

int AdjustBrightnessKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  gxrt::OvraContext* context = desc->GetDesc();
  const int ret =
      desc->GetType() == kAdjustBrightnessType ? GetAdjustBrightnessCfg(context) : GetAdjustBrightnessV2Cfg(context);
  if (ret != 0) {
    GRAPH_REPORT_INNER("Get AdjustBrightnessCfg info fail.");
    return kGraphFailure;
  }
  return GetSrcDstPicInfo(OVRA_CALL_SITE, desc, params_.srcPic, params_.dstPic);
}

int AdjustBrightnessKernel::GetAdjustBrightnessCfg(gxrt::OvraContext* context) {
  float delta = 0.0f;
  if (ReadFloats(OVRA_CALL_SITE, context, 1, "inputTensor", "delta", &delta, 1) != 0) return kGraphFailure;
  params_.config.multiplier = 1.0;
  // Multiplier 1.0 leaves the scale alone, so a delta of 0.2 turns x into x + 0.2.
  params_.config.additive = static_cast<double>(delta);
  return 0;
}

int AdjustBrightnessKernel::GetAdjustBrightnessV2Cfg(gxrt::OvraContext* context) {
  float factor = 0.0f;
  if (ReadFloats(OVRA_CALL_SITE, context, 1, "inputTensor", "factor", &factor, 1) != 0) return kGraphFailure;
  // The counterpart of the first operator: a factor of 1.5 turns x into 1.5x, with nothing added.
  params_.config.multiplier = static_cast<double>(factor);
  params_.config.additive = 0.0;
  return 0;
}

int AdjustBrightnessKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  return BuildPixAugEntry(
      OVRA_CALL_SITE, params_.srcPic, params_.dstPic, "Check brightness common para fail, please check.",
      "Check param_ pic format fail, please check.",
      [this](Vpc::PixAugExecutor& executor) { executor.SetBrightnessParam(params_.config); }, sqeInfo);
}

}  // namespace Ovra
