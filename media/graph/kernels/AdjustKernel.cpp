/*
 * Holds the two steps the picture-adjusting kernels have in common: copying float parameters out
 * of an input tensor, and turning a source and a destination picture into a vision entry. Both
 * entry builders take the same path: processor check, local executor, executor checks, the
 * caller's callback, then CreateVpcEntry. Pictures, messages and callback all come from the
 * derived kernel, so nothing is kept between calls.
 */
#include "AdjustKernel.h"

#include <cstring>

#include "graph/GraphReport.h"
#include "vpc/executors/HsvExecutor.h"
#include "vpc/executors/PixAugExecutor.h"

namespace Ovra {

int AdjustKernel::ReadFloats(const ovra::log::CallSite& site, const gxrt::OvraContext* context, uint32_t idx,
                             const char* tensorName, const char* dataName, float* values, size_t count) {
  ValueInput input;
  // The order matters: the tensor is tested before its data is looked up, and the size before the
  // copy, so on failure `values` is left untouched.
  if (CheckInputTensor(site, context, idx, tensorName) != 0 || GetValueInput(site, context, idx, dataName, input) != 0 ||
      CheckValueInputSize(site, idx, input, dataName, count * sizeof(float)) != 0) {
    return kGraphFailure;
  }
  std::memcpy(values, input.data, count * sizeof(float));
  return 0;
}

int AdjustKernel::BuildPixAugEntry(const ovra::log::CallSite& site, const ko_vpc_pic_info& src,
                                   const ko_vpc_pic_info& dst, const char* commonFailure, const char* formatFailure,
                                   const std::function<void(Vpc::PixAugExecutor&)>& configure,
                                   OvraSqeInfoInter& sqeInfo) const {
  if (CheckVpcProcessor(site) != 0) return kGraphFailure;
  Vpc::PixAugExecutor executor(src, dst);
  if (!executor.CheckCommonParaForGraph()) {
    GRAPH_REPORT_INNER_AT(site, "%s", commonFailure);
    return kGraphFailure;
  }
  if (formatFailure != nullptr && !executor.CheckSupportedPicFmtForGraph(src.picture_format, dst.picture_format)) {
    GRAPH_REPORT_INNER_AT(site, "%s", formatFailure);
    return kGraphFailure;
  }
  // The callback runs after the checks and before the entry is built, so the settings it makes are
  // in the executor when CreateVpcEntry uses it.
  configure(executor);
  return CreateVpcEntry(site, executor, sqeInfo, false);
}

int AdjustKernel::BuildHsvEntry(const ovra::log::CallSite& site, const ko_vpc_pic_info& src,
                                const ko_vpc_pic_info& dst, const char* checkFailure,
                                const std::function<void(Vpc::HsvExecutor&)>& configure,
                                OvraSqeInfoInter& sqeInfo) const {
  if (CheckVpcProcessor(site) != 0) return kGraphFailure;
  Vpc::HsvExecutor executor(src, dst);
  if (!executor.CheckUserPicForGraph()) {
    GRAPH_REPORT_INNER_AT(site, "%s", checkFailure);
    return kGraphFailure;
  }
  configure(executor);
  return CreateVpcEntry(site, executor, sqeInfo, false);
}

}  // namespace Ovra
