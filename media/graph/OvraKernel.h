// The base of the graph-operator kernels. A kernel object serves one request:
// the registry's creator makes it, the adapter drives it, and it dies with the
// adapter's shared pointer. On a build the adapter calls BuildOvraArgs once
// (read the operator's pictures and parameters into the object) and, only
// when that answered 0, BuildCmdlistBySqeInfo once (turn them into a vision
// executor whose entry the vision processor writes into the caller's
// memory); a workspace-size query calls CalcWorkSpaceMemSize alone, on
// another object whose descriptor has no addresses.
//
// The base holds the process-wide vision processor (empty outside the host
// and device run modes) and offers the steps the kernels share: pictures of
// input 0 and output 0 by the storage format of input 0, value inputs read
// from the host data of input tensors, the bound of a workspace by the
// kernel's own size query, and the vision entry written after the caller's
// memory was found large enough.
//
// Every step answers 0 or -1 after its refusal (the refusal forms of
// GraphReport.h); the vision entry step may hand on the processor's media
// error code. A kernel object is used by one thread and never shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "OvraOpsDesc.h"
#include "base/ovra_log.h"
#include "gx/graph_types.h"
#include "gxrt/ovra_context.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

namespace Vpc {
class OperatorExecutor;
class VpcProcessor;
}  // namespace Vpc

// The library's own copy of the caller's OvraSqeInfo (include/ovra_graph.h),
// with the same fields and layout; a build copies the caller's record in and
// its sqeNum back.
struct OvraSqeInfoInter {
  uint32_t* sqePtr;
  uint32_t sqeSize;
  uint32_t sqeNum;
  void* argsPtr;
  uint32_t argsSize;
};
static_assert(sizeof(OvraSqeInfoInter) == 32, "OvraSqeInfoInter is 32 bytes");
static_assert(offsetof(OvraSqeInfoInter, sqePtr) == 0 && offsetof(OvraSqeInfoInter, sqeSize) == 8 &&
                  offsetof(OvraSqeInfoInter, sqeNum) == 12 && offsetof(OvraSqeInfoInter, argsPtr) == 16 &&
                  offsetof(OvraSqeInfoInter, argsSize) == 24,
              "OvraSqeInfoInter fields at 0, 8, 12, 16, 24");

class OvraKernel {
 public:
  // Bytes of one submission-queue entry.
  static constexpr uint32_t kSqeBytes = 64;
  // Argument slices of the argument area.
  static constexpr uint32_t kArgsSliceNum = 10;
  // What the vision processor uses of a TLV area when not split.
  static constexpr uint32_t kUnsplitTlvBytes = 8192;

  // Takes the process-wide vision processor (made on first use).
  OvraKernel();
  virtual ~OvraKernel();
  OvraKernel(const OvraKernel&) = delete;
  OvraKernel& operator=(const OvraKernel&) = delete;

  // Reads the operator's pictures and parameters into the object; writes
  // nothing into the caller's memory.
  virtual int BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) = 0;
  // Unused slot: 0, nothing done.
  virtual int BuildCmdlist(uint32_t* sqePtr, void* argsPtr, uint32_t argsSize);
  // The workspace bytes of the operator; the base: 0.
  virtual int CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size);
  // Writes the operator's entries and TLV lists; the base: 0, nothing written.
  virtual int BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo);

  // Input 0 into src and output 0 into dst: through the string attribute
  // formatAttrIdx ("HWC" or "CHW") when input 0 is stored as ND, in the
  // tensors' own format when NCHW or NHWC; any other storage format, or no
  // input description 0, is refused. A failing destination leaves the source
  // written.
  int GetInOutputPicInfo(const std::shared_ptr<OvraOpsDesc>& desc, ko_vpc_pic_info& src, ko_vpc_pic_info& dst,
                         uint32_t formatAttrIdx);

  // Input 0 and output 0 in their own storage formats (the descriptor's
  // GetSrcPicInfo and GetDstPicInfo): refused with "Build src pic info
  // fail." or "Build dst pic info fail." on behalf of `site`, -1.
  static int GetSrcDstPicInfo(const ovra::log::CallSite& site, const std::shared_ptr<OvraOpsDesc>& desc,
                              ko_vpc_pic_info& src, ko_vpc_pic_info& dst);

  // The parameter checker's picture checks (OvraKernelParamsChecker.h),
  // which log and report their own refusals.
  bool CheckSrcPicParams(const ko_vpc_pic_info& pic) const;
  bool CheckDstPicParams(const ko_vpc_pic_info& pic) const;
  bool Check32kSrcPicParams(const ko_vpc_pic_info& pic) const;
  bool Check32kDstPicParams(const ko_vpc_pic_info& pic) const;
  bool Check32kResolutionLimit(uint32_t width, uint32_t height) const;
  bool CheckSupportedYUVFormat(ko_pixel_format format) const;

 protected:
  // One value input: the host data of an input tensor.
  struct ValueInput {
    const void* data = nullptr;
    size_t size = 0;  // bytes
    gx::DataType dataType = gx::DT_FLOAT;
    const gxrt::Shape* storageShape = nullptr;
  };

  // Input idx of the operator as a value input. Missing (no context, the
  // input count not above idx, no tensor in its slot, a null stored address,
  // a failing address manager or a null address from it): the null-argument
  // report naming nullName on behalf of `site`, -1.
  static int GetValueInput(const ovra::log::CallSite& site, const std::shared_ptr<OvraOpsDesc>& desc, uint32_t idx,
                           const char* nullName, ValueInput& input);
  static int GetValueInput(const ovra::log::CallSite& site, const gxrt::OvraContext* context, uint32_t idx,
                           const char* nullName, ValueInput& input);
  // Input idx must have a tensor (the input count above idx, a tensor in
  // its slot); its data is not looked at. Else the null-argument report
  // naming nullName on behalf of `site`, -1.
  static int CheckInputTensor(const ovra::log::CallSite& site, const gxrt::OvraContext* context, uint32_t idx,
                              const char* nullName);
  // Input idx must hold bytesRead bytes: else "EN0001" (value its data
  // size, param dataName), -1.
  static int CheckValueInputSize(const ovra::log::CallSite& site, uint32_t idx, const ValueInput& input,
                                 const char* dataName, size_t bytesRead);

  // The steps below refuse on behalf of `site`, the kernel's step that
  // calls them (OVRA_CALL_SITE there): their lines and reports name that
  // step and the kernel's source file.

  // The device writes of workspace idx (needed bytes) must fit what this
  // kernel's own size query answers for the operator: else the
  // internal-failure report, -1. A failing size query refuses with its own
  // report.
  int CheckWorkspaceBound(const ovra::log::CallSite& site, const std::shared_ptr<OvraOpsDesc>& desc, uint32_t idx,
                          uint64_t needed);

  // The entry step's first test: "vpcProcessor_ is nullptr", -1.
  int CheckVpcProcessor(const ovra::log::CallSite& site) const;
  // The caller's memory must hold `entries` entries and a TLV area of
  // tlvSize bytes at tlvOffset of the argument area (split false: at most
  // kUnsplitTlvBytes of it are used): else "EN0001", -1.
  static int CheckCallerMemory(const ovra::log::CallSite& site, const OvraSqeInfoInter& sqeInfo, uint32_t entries,
                               uint64_t tlvOffset, uint32_t tlvSize, bool split);
  // Entry 0 and its TLV list in slice 0 (sliceSize bytes; 0: argsSize / 10)
  // by the vision processor, once the caller's memory was found large
  // enough: 0, -1 after a refusal, or the processor's media error code.
  // sqeNum is not written.
  int CreateVpcEntry(const ovra::log::CallSite& site, Vpc::OperatorExecutor& executor, OvraSqeInfoInter& sqeInfo,
                     bool split, uint32_t sliceSize = 0) const;

  std::shared_ptr<Vpc::VpcProcessor> vpcProcessor_;
};

}  // namespace Ovra
