/*
 * Routes a build or a workspace-size query to a kernel chosen by the descriptor's operator type.
 * Each call gets its kernel through KernelOf, runs the needed steps on it and turns a nonzero step
 * result into a report and kGraphFailure.
 */
#include "GraphOvraAdapter.h"

#include <string>

#include "GraphReport.h"
#include "OvraKernelRegister.h"

namespace Ovra {

namespace {

// A new kernel of the type, or empty after "Kernel [%s] is not supported.",
// refused on behalf of the adapter's operation that asked (`site`).
std::shared_ptr<OvraKernel> KernelOf(const ovra::log::CallSite& site, const std::string& type) {
  std::shared_ptr<OvraKernel> kernel = OvraKernelRegister::Instance()->GetOvraKernel(type);
  // Reported under the caller's site, so callers just return kGraphFailure on an empty result.
  if (kernel == nullptr) GRAPH_REPORT_INNER_AT(site, "Kernel [%s] is not supported.", type.c_str());
  return kernel;
}

}  // namespace

GraphOvraAdapter* GraphOvraAdapter::Instance() {
  // Built on first use; the language makes this initialization safe when several threads arrive
  // together.
  static GraphOvraAdapter instance;
  return &instance;
}

int GraphOvraAdapter::BuildCmdlist(const std::shared_ptr<OvraOpsDesc>& desc, OvraSqeInfoInter& sqeInfo) const {
  const std::string type = desc->GetType();
  OVRA_TLOGD_T(kGraphTag, "Build kernel[%s] args\n", type.c_str());
  std::shared_ptr<OvraKernel> kernel = KernelOf(OVRA_CALL_SITE, type);
  if (kernel == nullptr) return kGraphFailure;
  int ret = kernel->BuildOvraArgs(desc);
  if (ret != 0) {
    GRAPH_REPORT_INNER("Build kernel [%s] args fail, ret = %d\n", type.c_str(), ret);
    return kGraphFailure;
  }
  // Must use the same kernel object that took the arguments: this step gets sqeInfo but no
  // descriptor.
  ret = kernel->BuildCmdlistBySqeInfo(sqeInfo);
  if (ret != 0) {
    GRAPH_REPORT_INNER("Build kernel [%s] cmdlist fail, ret = %d\n", type.c_str(), ret);
    return kGraphFailure;
  }
  return 0;
}

int GraphOvraAdapter::CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) const {
  const std::string type = desc->GetType();
  OVRA_TLOGD_T(kGraphTag, "calc [%s] workspace mem size\n", type.c_str());
  std::shared_ptr<OvraKernel> kernel = KernelOf(OVRA_CALL_SITE, type);
  if (kernel == nullptr) return kGraphFailure;
  // Sizing needs no BuildOvraArgs first; the descriptor goes straight to this step.
  const int ret = kernel->CalcWorkSpaceMemSize(desc, size);
  if (ret != 0) {
    GRAPH_REPORT_INNER("Calc kernel [%s] workspace memsize failed, ret = %d\n", type.c_str(), ret);
    return kGraphFailure;
  }
  return 0;
}

}  // namespace Ovra
