/*
 * Turns the attributes of a Gaussian blur into the parameter block the blur executor takes, then
 * builds its entry. BuildOvraArgs fills params_ with the filter settings first and the pictures
 * second; BuildCmdlistBySqeInfo has the executor check that same block before applying it. The
 * settings are written as they are read, so a refusal part way leaves params_ partly filled and it
 * must not be used.
 */
#include "BlurKernel.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "graph/OvraTools.h"
#include "gxrt/ovra_context.h"
#include "vpc/executors/BlurExecutor.h"

namespace Ovra {

namespace {

const std::string kGaussianBlurType = "GaussianBlur";

constexpr size_t kPairSize = 2;

// The padding modes and their borders; "reflect" is the mirror mode the
// blur executor accepts.
struct PaddingRule {
  const char* mode;
  ko_vpc_bord_type border;
  // When true, choosing this mode also clears scalar_value, the fill for pixels outside the
  // picture.
  bool zeroFill;
};

// The refusal text in GetGaussianBlurConfig spells out these modes by hand, so a new row here
// needs that message changed too.
const PaddingRule kPaddingRules[] = {
    {"constant", KO_VPC_BORD_CONSTANT, true},
    {"reflect", KO_VPC_BORD_TYPE_2, false},
};

}  // namespace

bool g_GAUSSIAN_BLUR_Kernel_Reg = OVRA_REGIST_KERNEL(kGaussianBlurType, BlurKernel);

BlurKernel::BlurKernel() = default;

BlurKernel::~BlurKernel() = default;

int BlurKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetGaussianBlurConfig(desc) != 0) {
    GRAPH_REPORT_INNER("Get gaussian blur config fail.");
    return kGraphFailure;
  }
  return GetSrcDstPicInfo(OVRA_CALL_SITE, desc, params_.src, params_.dst);
}

int BlurKernel::GetGaussianBlurConfig(const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::OvraContext* context = desc->GetDesc();
  // A missing context, node or attribute set all fall through to the one null test below, and are
  // reported alike as "attrs".
  const gxrt::ComputeNodeInfo* node = context == nullptr ? nullptr : context->GetComputeNodeInfo();
  const gxrt::RuntimeAttrs* attrs = node == nullptr ? nullptr : node->GetAttrs();
  if (attrs == nullptr) return GRAPH_REFUSE_NULL("attrs");

  // Attributes are found by position and cast from an untyped pointer. Nothing here can notice a
  // wrong element type, so the operator's definition must keep this order and these types.
  const auto* sizes = static_cast<const gxrt::ContinuousVector<int64_t>*>(attrs->GetPointerByIndex(0));
  if (sizes == nullptr) return GRAPH_REFUSE_NULL("kernelSize");
  // Exactly two values are required, which keeps the reads of elements 0 and 1 below in bounds.
  if (sizes->GetSize() != kPairSize) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(sizes->GetSize()), "kernelSize list size",
                              "Context kernelSize list size %zu is not equal %zu.", sizes->GetSize(), kPairSize);
  }
  // Width, then height; the low 32 bits of a larger size would pass the
  // executor's size check as another size (2^32 + 3 as 3). A negative size
  // that 32 bits hold is a huge one for the executor to refuse, as before.
  for (size_t i = 0; i < kPairSize; ++i) {
    if (CheckHeldBy32Bits(OVRA_CALL_SITE, sizes->GetData()[i], "kernelSize",
                          "kernel size %zu is %" PRId64 ", not a 32-bit size.", i, sizes->GetData()[i]) != 0) {
      return kGraphFailure;
    }
  }
  // Converted only after both sizes passed the 32-bit test. A size of -1 passes it and becomes
  // 4294967295 here.
  params_.kernel_width = static_cast<uint32_t>(sizes->GetData()[0]);
  params_.kernel_height = static_cast<uint32_t>(sizes->GetData()[1]);

  const auto* sigmas = static_cast<const gxrt::ContinuousVector<float>*>(attrs->GetPointerByIndex(1));
  if (sigmas == nullptr) return GRAPH_REFUSE_NULL("sigma");
  if (sigmas->GetSize() != kPairSize) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(sigmas->GetSize()), "Sigma list size",
                              "Context sigma list size %zu is not equal to %zu.", sigmas->GetSize(), kPairSize);
  }
  params_.sigma_x = static_cast<double>(sigmas->GetData()[0]);
  params_.sigma_y = static_cast<double>(sigmas->GetData()[1]);

  const auto* mode = static_cast<const char*>(attrs->GetPointerByIndex(2));
  if (mode == nullptr) return GRAPH_REFUSE_NULL("paddingMode");
  const PaddingRule* rule = nullptr;
  for (const PaddingRule& r : kPaddingRules) {
    // The comparison is exact and case-sensitive, so "Reflect" matches no row and is refused
    // below.
    if (std::strcmp(mode, r.mode) == 0) rule = &r;
  }
  if (rule == nullptr) {
    return GRAPH_REFUSE_VALUE(mode, "paddingMode", "Only support padding mode constant and reflect, mode is: %s.",
                              mode);
  }
  params_.border_type = rule->border;
  if (rule->zeroFill) params_.scalar_value = ko_vpc_scalar{};
  OVRA_TLOGD_T(kGraphTag, "blur kernel size[%u, %u], sigma[%f, %f], padding mode[%s].", params_.kernel_width,
               params_.kernel_height, params_.sigma_x, params_.sigma_y, mode);
  return 0;
}

int BlurKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  Vpc::BlurExecutor executor(params_.src, params_.dst);
  // The check gets the parameters as an argument because the executor has not been given them yet;
  // SetGaussianParam follows only once they are accepted.
  if (!executor.CheckGaussianParamForGraph(params_)) {
    GRAPH_REPORT_INNER("Check gaussian blur param fail, please check.");
    return kGraphFailure;
  }
  executor.SetGaussianParam(params_);
  return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, false, kBlurSliceSize);
}

}  // namespace Ovra
