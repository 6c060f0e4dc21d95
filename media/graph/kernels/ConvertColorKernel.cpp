/*
 * Describes a colour conversion by its two pictures alone, with no attributes to read.
 * BuildOvraArgs stores them in params_, and BuildCmdlistBySqeInfo, which needs them filled, runs
 * the executor's checks and builds the entry.
 */
#include "ConvertColorKernel.h"

#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/ConvertColorExecutor.h"

namespace Ovra {

namespace {

const std::string kYUVToRGBType = "YUVToRGB";

}  // namespace

bool g_CONVERT_COLOR_Kernel_Reg = OVRA_REGIST_KERNEL(kYUVToRGBType, ConvertColorKernel);

ConvertColorKernel::ConvertColorKernel() = default;

ConvertColorKernel::~ConvertColorKernel() = default;

int ConvertColorKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  return GetSrcDstPicInfo(OVRA_CALL_SITE, desc, params_.srcPic, params_.dstPic);
}

int ConvertColorKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  Vpc::ConvertColorExecutor executor(params_.srcPic, params_.dstPic);
  // Set before CheckUserParaForGraph, so that the check and the entry both see these parameters.
  executor.SetUserPara(false, params_.dstPic, nullptr);
  if (!executor.CheckUserParaForGraph()) {
    GRAPH_REPORT_INNER("Check convert color para fail, please check.");
    return kGraphFailure;
  }
  return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, false);
}

}  // namespace Ovra
