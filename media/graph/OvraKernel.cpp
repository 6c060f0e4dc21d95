/*
 * Takes an operator's tensors from the descriptor through its run-time context, and checks sizes
 * before a kernel reads host data or has the vision processor write entries. GetValueInput comes
 * first for a value input, because CheckValueInputSize compares against the size it filled in.
 * CreateVpcEntry chains the processor test, the memory test and the write, and stops at the first
 * failure. The one piece of shared state is the processor pointer, taken at construction and
 * tested just before it is used.
 */
#include "OvraKernel.h"

#include <algorithm>

#include "GraphReport.h"
#include "OvraKernelParamsChecker.h"
#include "vpc/executors/OperatorExecutor.h"
#include "vpc/processor/VpcProcessor.h"

namespace Ovra {

namespace {

// These are compared with the storage format of input 0 after a cast to int32_t, so they must
// equal the numbers that GetStorageFormat answers.
constexpr int32_t kFormatNchw = 0;
constexpr int32_t kFormatNhwc = 1;
constexpr int32_t kFormatNd = 2;

// A byte count for a "%u" reason; one that does not fit is shown as the
// largest 32-bit value (it exceeds every 32-bit size it is compared with).
uint32_t Clamp32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

// The tensor of input idx: null without a context, node information, an
// input count above idx or a tensor in its slot.
const gxrt::Tensor* InputTensor(const gxrt::OvraContext* context, uint32_t idx) {
  // Each test guards the next one, and GetTensor is asked only for an index below the input count:
  // with 2 inputs, idx 1 is looked up and idx 2 answers null.
  const gxrt::ComputeNodeInfo* node = context == nullptr ? nullptr : context->GetComputeNodeInfo();
  return node == nullptr || node->GetInputsNum() <= idx ? nullptr : context->GetTensor(idx);
}

}  // namespace

OvraKernel::OvraKernel() : vpcProcessor_(Vpc::VpcProcessor::Instance()) {}

OvraKernel::~OvraKernel() = default;

int OvraKernel::BuildCmdlist(uint32_t* sqePtr, void* argsPtr, uint32_t argsSize) {
  (void)sqePtr;
  (void)argsPtr;
  (void)argsSize;
  return 0;
}

int OvraKernel::CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) {
  (void)desc;
  // Set even though nothing is needed: CheckWorkspaceBound reads this value as its limit, so a
  // kernel that keeps the base version has every nonzero workspace need refused.
  size = 0;
  return 0;
}

int OvraKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  (void)sqeInfo;
  return 0;
}

int OvraKernel::GetInOutputPicInfo(const std::shared_ptr<OvraOpsDesc>& desc, ko_vpc_pic_info& src, ko_vpc_pic_info& dst,
                                   uint32_t formatAttrIdx) {
  // A null descriptor or context ends in the same refusal as a missing input description, so desc
  // can be used without another test below.
  gxrt::OvraContext* context = desc == nullptr ? nullptr : desc->GetDesc();
  const gxrt::TensorDesc* input = context == nullptr ? nullptr : context->GetInputDesc(0);
  if (input == nullptr) return GRAPH_REFUSE_NULL("context->GetInputDesc(0)");
  const int32_t format = static_cast<int32_t>(input->GetStorageFormat());
  if (format == kFormatNd) {
    OVRA_TLOGD_T(kGraphTag, "Storage format is ND, get src pic info from attr.");
    // ND does not say which dimension is height, width or channel, so the layout has to come from
    // the attribute. A descriptor that keeps the default of this call answers 0 and leaves the
    // picture as the caller set it.
    if (desc->GetOpPicInfoByAttr(src, true, formatAttrIdx) != 0) {
      GRAPH_REPORT_INNER("Fail to get src pic info from attr.");
      return kGraphFailure;
    }
    if (desc->GetOpPicInfoByAttr(dst, false, formatAttrIdx) != 0) {
      GRAPH_REPORT_INNER("Fail to get dst pic info from attr.");
      return kGraphFailure;
    }
    return 0;
  }
  if (format == kFormatNchw || format == kFormatNhwc) {
    OVRA_TLOGD_T(kGraphTag, "Storage format is NHWC or NCHW, get src pic info from op desc.");
    // NCHW and NHWC already name their dimensions, so formatAttrIdx plays no part on this path.
    if (desc->GetSrcPicInfo(src) != 0) {
      GRAPH_REPORT_INNER("Fail to get src pic info from op desc.");
      return kGraphFailure;
    }
    if (desc->GetDstPicInfo(dst) != 0) {
      GRAPH_REPORT_INNER("Fail to get dst pic info from op desc.");
      return kGraphFailure;
    }
    return 0;
  }
  // Neither picture has been touched when an unlisted storage format ends here.
  GRAPH_REPORT_INNER("Fail to get pic info from op desc and attr, please check.");
  return kGraphFailure;
}

int OvraKernel::GetSrcDstPicInfo(const ovra::log::CallSite& site, const std::shared_ptr<OvraOpsDesc>& desc,
                                 ko_vpc_pic_info& src, ko_vpc_pic_info& dst) {
  // Needs a non-null desc, which is used here without a test. The storage format is not examined
  // either, so a kernel that must handle ND through an attribute calls GetInOutputPicInfo instead.
  if (desc->GetSrcPicInfo(src) != 0) {
    GRAPH_REPORT_INNER_AT(site, "Build src pic info fail.");
    return kGraphFailure;
  }
  if (desc->GetDstPicInfo(dst) != 0) {
    GRAPH_REPORT_INNER_AT(site, "Build dst pic info fail.");
    return kGraphFailure;
  }
  return 0;
}

bool OvraKernel::CheckSrcPicParams(const ko_vpc_pic_info& pic) const {
  return OvraKernelParamsChecker::GetChecker().CheckSrcPicParams(pic);
}

bool OvraKernel::CheckDstPicParams(const ko_vpc_pic_info& pic) const {
  return OvraKernelParamsChecker::GetChecker().CheckDstPicParams(pic);
}

bool OvraKernel::Check32kSrcPicParams(const ko_vpc_pic_info& pic) const {
  return OvraKernelParamsChecker::GetChecker().Check32kSrcPicParams(pic);
}

bool OvraKernel::Check32kDstPicParams(const ko_vpc_pic_info& pic) const {
  return OvraKernelParamsChecker::GetChecker().Check32kDstPicParams(pic);
}

bool OvraKernel::Check32kResolutionLimit(uint32_t width, uint32_t height) const {
  return OvraKernelParamsChecker::GetChecker().Check32kResolutionLimit(width, height);
}

bool OvraKernel::CheckSupportedYUVFormat(ko_pixel_format format) const {
  return OvraKernelParamsChecker::GetChecker().CheckSupportedYUVFormat(format);
}

int OvraKernel::GetValueInput(const ovra::log::CallSite& site, const std::shared_ptr<OvraOpsDesc>& desc, uint32_t idx,
                              const char* nullName, ValueInput& input) {
  // A null descriptor is passed on as a null context, which InputTensor turns into a null tensor,
  // so both overloads refuse in the same place.
  return GetValueInput(site, desc == nullptr ? nullptr : desc->GetDesc(), idx, nullName, input);
}

int OvraKernel::GetValueInput(const ovra::log::CallSite& site, const gxrt::OvraContext* context, uint32_t idx,
                              const char* nullName, ValueInput& input) {
  const gxrt::Tensor* tensor = InputTensor(context, idx);
  const void* data = tensor == nullptr ? nullptr : tensor->GetAddr();
  // When the tensor has an address manager, the stored address is what the manager resolves, not
  // the data itself. The manager is not called for a null stored address.
  if (data != nullptr && tensor->GetAddrManager() != nullptr) {
    void* managed = nullptr;
    // A failed call may have left something in managed, so it is reset to null and the single test
    // below covers every missing case.
    if (tensor->GetAddrManager()(data, gxrt::kTensorOperationGetAddress, &managed) != 0) managed = nullptr;
    data = managed;
  }
  if (data == nullptr) return RefuseGraphNull(site, nullName);
  // The fields are filled only once an address is known, so a refusal leaves input as it was. The
  // data and shape pointers are borrowed from the tensor and must not be used after it is gone.
  input.data = data;
  input.size = tensor->GetSize();
  input.dataType = tensor->GetDataType();
  input.storageShape = &tensor->GetStorageShape();
  return 0;
}

int OvraKernel::CheckInputTensor(const ovra::log::CallSite& site, const gxrt::OvraContext* context, uint32_t idx,
                                 const char* nullName) {
  return InputTensor(context, idx) == nullptr ? RefuseGraphNull(site, nullName) : 0;
}

int OvraKernel::CheckValueInputSize(const ovra::log::CallSite& site, uint32_t idx, const ValueInput& input,
                                    const char* dataName, size_t bytesRead) {
  // An exact fit passes: reading four 4-byte values needs 16 bytes, so an input of 16 is accepted
  // and one of 15 is refused.
  if (input.size >= bytesRead) return 0;
  return RefuseGraphValue(site, ValueText::Wide(input.size), dataName,
                          "input %u holds %zu bytes, less than the %zu bytes read.", idx, input.size, bytesRead);
}

int OvraKernel::CheckWorkspaceBound(const ovra::log::CallSite& site, const std::shared_ptr<OvraOpsDesc>& desc,
                                    uint32_t idx, uint64_t needed) {
  uint64_t bound = 0;
  // This call is virtual, so the limit comes from the derived kernel's own override when it has
  // one.
  if (CalcWorkSpaceMemSize(desc, bound) != 0) return kGraphFailure;
  if (needed <= bound) return 0;
  GRAPH_REPORT_INNER_AT(site, "workspace %u needs %lu bytes, more than the %lu bytes of its size query.", idx,
                        static_cast<unsigned long>(needed), static_cast<unsigned long>(bound));
  return kGraphFailure;
}

int OvraKernel::CheckVpcProcessor(const ovra::log::CallSite& site) const {
  if (vpcProcessor_ != nullptr) return 0;
  GRAPH_REPORT_INNER_AT(site, "vpcProcessor_ is nullptr");
  return kGraphFailure;
}

int OvraKernel::CheckCallerMemory(const ovra::log::CallSite& site, const OvraSqeInfoInter& sqeInfo, uint32_t entries,
                                  uint64_t tlvOffset, uint32_t tlvSize, bool split) {
  // Widened before multiplying so that a large count cannot wrap: 67108864 entries of 64 bytes are
  // 4294967296 bytes, which would be 0 in 32 bits.
  const uint64_t entryBytes = static_cast<uint64_t>(entries) * kSqeBytes;
  if (sqeInfo.sqeSize < entryBytes) {
    return RefuseGraphValue(site, ValueText::Unsigned(sqeInfo.sqeSize), "sqeInfo.sqeSize",
                            "sqeInfo.sqeSize %u is less than %u, the entries of this operator.", sqeInfo.sqeSize,
                            Clamp32(entryBytes));
  }
  // An unsplit list of 20000 bytes counts as 8192 here, while a split one counts in full. At
  // offset 8192 the argument area must then hold 16384 or 28192 bytes.
  const uint64_t used = split ? tlvSize : std::min(tlvSize, kUnsplitTlvBytes);
  const uint64_t end = tlvOffset + used;
  if (sqeInfo.argsSize < end) {
    return RefuseGraphValue(site, ValueText::Unsigned(sqeInfo.argsSize), "sqeInfo.argsSize",
                            "sqeInfo.argsSize %u is less than %u, the argument data of this operator.",
                            sqeInfo.argsSize, Clamp32(end));
  }
  return 0;
}

int OvraKernel::CreateVpcEntry(const ovra::log::CallSite& site, Vpc::OperatorExecutor& executor,
                               OvraSqeInfoInter& sqeInfo, bool split, uint32_t sliceSize) const {
  if (CheckVpcProcessor(site) != 0) return kGraphFailure;
  // An argsSize of 81920 gives a slice of 8192 bytes, and the division drops any remainder. A
  // slice derived this way cannot exceed the area, so the argument test below can refuse only an
  // explicit sliceSize.
  const uint32_t slice = sliceSize != 0 ? sliceSize : sqeInfo.argsSize / kArgsSliceNum;
  if (CheckCallerMemory(site, sqeInfo, 1, 0, slice, split) != 0) return kGraphFailure;
  // The processor receives the same slice and split that were just checked; changing them in
  // between would void the check. Its error code is handed on, so callers must test for nonzero,
  // not for -1.
  return static_cast<int>(
      vpcProcessor_->CreateTlvListForOpKernel(executor, sqeInfo.sqePtr, sqeInfo.argsPtr, slice, split));
}

}  // namespace Ovra
