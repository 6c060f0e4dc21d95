/*
 * Keeps the state of one vision request and answers what callers ask of it before and while its
 * hardware steps are configured. The constructors store the pictures. GenCfg hands the
 * colour-conversion setting to the builder and passes control to the derived class's GenDrvCfg.
 * Counts that a derived class stores here drive the pipeline total and the task-group split. Most
 * format and picture checks are forwarded to the checker object that Checker fetches on each call,
 * and the kernel choice walks an ordered rule table built on those same predicates.
 */
#include "vpc/executors/OperatorExecutor.h"

#include <cstring>

#include "base/PlatformInfo.h"
#include "base/ovra_report.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

// Kernels the usual rules give.
constexpr uint32_t kKernelYuv = VPC_FMT_YUV444_PACKED;
// Doubles as the fallback: GetUsualKernelFmt returns it after refusing a pair, and
// GetYuv400KernelFmt returns it for a source that is not 4:0:0.
constexpr uint32_t kKernelRgbPacked = VPC_FMT_RGB888_PACKED;
constexpr uint32_t kKernelXrgb = VPC_FMT_XRGB8888_PACKED;
constexpr uint32_t kKernelRgbFp = VPC_FMT_RGB_FP32_PACKED;
constexpr uint32_t kKernelYuv400 = VPC_FMT_YUV400;
constexpr uint32_t kKernelYFp = VPC_FMT_GRAY_FP32;
// Tested both by the first kernel rule and by GetYuv400KernelFmt, so the two agree on what counts
// as a 4:0:0 source.
constexpr ko_pixel_format kFmtYuv400 = KO_PIXEL_FORMAT_YUV_400;

// The input chroma down-sampler that passes the samples through.
constexpr uint32_t kPassUvDownCoeff[] = {0, 0, 256, 0, 0, 0};

}  // namespace

// The parentheses around the stripeNums_ arguments matter: they give 256 entries of 1, while
// braces would give a vector of the two entries 256 and 1.
OperatorExecutor::OperatorExecutor()
    : stripeNums_(kMaxBatchOutputs, 1), chipType_(ovra::PlatformInfo::Instance().GetChipType()) {
  // The record is copied whole: its padding is zero as well.
  std::memset(&cscInfo_, 0, sizeof(cscInfo_));
}

// The delegated constructor runs first and leaves the source count at 1; the body then replaces
// it. Only the pointer is kept, so later changes to the caller's array show through.
OperatorExecutor::OperatorExecutor(const ko_vpc_pic_info** srcPicArray, uint32_t srcPicNum) : OperatorExecutor() {
  srcPicArray_ = srcPicArray;
  srcPicNum_ = srcPicNum;
}

// The records are copied, not the pixels their addresses point to, so that memory has to stay
// valid until the device has finished with it.
OperatorExecutor::OperatorExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor() {
  srcPic_ = srcPic;
  dstPic_ = dstPic;
}

OperatorExecutor::OperatorExecutor(const ko_vpc_pic_info& srcPic) : OperatorExecutor() { srcPic_ = srcPic; }

// Fills only the volume records; a derived class that needs a flat view gets one from
// ConvertPicFrom3dTo2d.
OperatorExecutor::OperatorExecutor(const ko_vpc_3d_pic_info& src3dPic, const ko_vpc_3d_pic_info& dst3dPic)
    : OperatorExecutor() {
  src3dPic_ = src3dPic;
  dst3dPic_ = dst3dPic;
}

OperatorExecutor::~OperatorExecutor() = default;

// Virtual, so GetPipelineNum and BuildTaskGroup follow an override, whereas DstPicNum in the
// header reads the member directly.
uint32_t OperatorExecutor::GetDstPicNum() const { return dstPicNum_; }

uint32_t OperatorExecutor::GetChnWorkspaceCount() { return 1; }

// Not pure, so an executor without a wide-picture path need not override it.
void OperatorExecutor::GenDrvCfgHighRes(Builder& builder, uint32_t srcIdx, uint32_t pipeIdx, uint32_t stripeIdx) {
  (void)builder;
  (void)srcIdx;
  (void)pipeIdx;
  (void)stripeIdx;
}

// The colour setting goes in first, so the builder already holds it when the derived class fills
// in the rest. A null builder skips only that step: GenDrvCfg is still called and has to test the
// pointer itself.
void OperatorExecutor::GenCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  if (builder) builder->SetUserCsc(cscInfo_);
  GenDrvCfg(builder, srcIdx, dstIdx);
}

// Matches the walk over every source and destination pair: 3 passes with 1 destination each give 3
// steps.
uint32_t OperatorExecutor::GetPipelineNum() const { return srcPicNum_ * GetDstPicNum(); }

void OperatorExecutor::BuildTaskGroup(uint32_t* groupSizes) const {
  const uint32_t groups = taskGroupNum_;
  // A group count of 0 would divide by zero below. In either case the caller's array is left
  // untouched.
  if (groupSizes == nullptr || groups == 0) return;
  const uint32_t outputs = GetDstPicNum();
  // The remainder is spread over the first groups, so sizes differ by at most one and add up to
  // the outputs. 10 outputs in 4 groups: 10 / 4 = 2 with 2 left over, giving 3, 3, 2, 2. With
  // fewer outputs than groups the last groups get 0.
  for (uint32_t g = 0; g < groups; ++g) groupSizes[g] = outputs / groups + (g < outputs % groups ? 1 : 0);
}

bool OperatorExecutor::StripeNum(uint32_t output, uint32_t& stripes) const {
  // The bound is the size of the vector, not the number of outputs in the request, so true does
  // not prove that the output exists. On false, `stripes` keeps its old value.
  if (output >= stripeNums_.size()) return false;
  stripes = stripeNums_[output];
  return true;
}

bool OperatorExecutor::PipelineSrc(uint32_t output, uint32_t& src) const {
  // Looked up with find because operator[] would insert a missing output with source 0, and cannot
  // be called on a const map.
  auto it = pipelineSrcMap_.find(output);
  if (it == pipelineSrcMap_.end()) return false;
  src = it->second;
  return true;
}

// Writes only the fields below; anything else in `out` keeps what the caller put there.
void OperatorExecutor::ConvertPicFrom3dTo2d(const ko_vpc_3d_pic_info& in, ko_vpc_pic_info& out) const {
  out.picture_address = in.pic_address;
  out.picture_buffer_size = in.pic_buffer_size;
  out.picture_width = in.pic_width;
  out.picture_height = in.pic_height;
  out.picture_format = in.pic_format;
  // Computed from width and format instead of being read from the volume, so the rows of the
  // volume have to be packed at that stride.
  out.picture_width_stride = FormatConfig::GetInstance().CalcWidthStride(in.pic_width, in.pic_format);
  out.picture_height_stride = in.pic_height;
}

void OperatorExecutor::DisableUvFilter(Builder& builder, ko_pixel_format srcFmt) const {
  if (!builder) return;
  // False also when the chip has no edition checker; the down-sampler is then left as it was,
  // while the two settings after this block are still made.
  if (CheckSrcYuvInExcludeYuv444(srcFmt)) {
    builder->SetPipeIn0UvDown(kPassUvDownCoeff, sizeof(kPassUvDownCoeff) / sizeof(kPassUvDownCoeff[0]));
  }
  builder->SetPipeIn0UvUp(UVUP_OFF);
  builder->SetPipeOutUvDown(false, 0);
}

// ---- kernel formats ----------------------------------------------------------

uint32_t OperatorExecutor::GetUsualKernelFmt(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  using Applies = bool (*)(const OperatorExecutor&, ko_pixel_format, ko_pixel_format);
  // Rule 0 hands the pair to GetYuv400KernelFmt.
  constexpr uint32_t kByYuv400Rule = 0;
  struct KernelRule {
    // A plain function pointer, so the lambdas in the table cannot capture; they receive the
    // executor as an argument instead.
    Applies applies;
    // The value 0 is reserved as the marker for the 4:0:0 rule, so a real kernel of 0 could not be
    // expressed here.
    uint32_t kernel;
    bool logRgbPacked;
  };
  // Tried in order; the first that applies decides.
  static constexpr KernelRule kRules[] = {
      {[](const OperatorExecutor&, ko_pixel_format src, ko_pixel_format) { return src == kFmtYuv400; },
       kByYuv400Rule, false},
      {[](const OperatorExecutor& e, ko_pixel_format src, ko_pixel_format dst) {
         // Stands after the 4:0:0 rule on purpose: a 4:0:0 source that the checker also counts as
         // YUV would otherwise get the plain YUV kernel.
         return e.CheckYuvInAndYuvOut(src, dst);
       },
       kKernelYuv, false},
      {[](const OperatorExecutor& e, ko_pixel_format src, ko_pixel_format dst) {
         return e.CheckXrgbInAndXrgbOut(src, dst);
       },
       kKernelXrgb, false},
      {[](const OperatorExecutor& e, ko_pixel_format src, ko_pixel_format dst) {
         // Gives the same kernel as the YUV to RGB rule after it; only this one writes the info
         // line.
         return e.CheckRgbInAndRgbOrYuvOut(src, dst);
       },
       kKernelRgbPacked, true},
      {[](const OperatorExecutor& e, ko_pixel_format src, ko_pixel_format dst) {
         return e.CheckYuvInAndRgbOut(src, dst);
       },
       kKernelRgbPacked, false},
      {[](const OperatorExecutor& e, ko_pixel_format src, ko_pixel_format) { return e.CheckRgbFpFormat(src); },
       kKernelRgbFp, false},
      {[](const OperatorExecutor& e, ko_pixel_format src, ko_pixel_format) { return e.CheckYFpFormat(src); },
       kKernelYFp, false},
      {[](const OperatorExecutor& e, ko_pixel_format, ko_pixel_format dst) {
         // The destination decides only when no earlier rule matched. A floating-point Y source
         // with a floating-point RGB destination therefore gets 82 from the rule above, not 67.
         return e.CheckRgbFpFormat(dst) || e.CheckYFpFormat(dst);
       },
       kKernelRgbFp, false},
  };
  for (const KernelRule& rule : kRules) {
    // Without an edition checker the predicates answer false, so only the 4:0:0 rule, which
    // compares formats directly, can still match.
    if (!rule.applies(*this, srcFmt, dstFmt)) continue;
    if (rule.kernel == kByYuv400Rule) return GetYuv400KernelFmt(srcFmt, dstFmt);
    if (rule.logRgbPacked) OVRA_TLOGI(kVpcTag, "Kernel is RGB888_PACKED");
    return rule.kernel;
  }
  (void)VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(dstFmt)), "dstFmt",
                   "no kernel rules matched, srcFmt: %d, dstFmt: %d.\n", static_cast<int32_t>(srcFmt),
                   static_cast<int32_t>(dstFmt));
  // This method returns a kernel, not a verdict, so the caller sees the same 64 that a matched
  // 8-bit RGB pair gives.
  return kKernelRgbPacked;
}

uint32_t OperatorExecutor::GetYuv400KernelFmt(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  // GetUsualKernelFmt calls this only for 4:0:0 sources, so this branch serves direct callers.
  if (srcFmt != kFmtYuv400) return kKernelRgbPacked;
  return CheckRgbFpFormat(dstFmt) || CheckYFpFormat(dstFmt) ? kKernelYFp : kKernelYuv400;
}

// ---- the edition checker -----------------------------------------------------

const VpcTaskParaChecker* OperatorExecutor::Checker(const char* caller) {
  // Fetched anew on each call and not cached in the executor.
  const VpcTaskParaChecker* checker = VpcTaskParaChecker::GetChecker();
  if (checker == nullptr) {
    OVRA_TLOGE_REPORT(kVpcTag, "vpc task checker of chip type %u is null, %s fail.",
                      ovra::PlatformInfo::Instance().GetChipType(), caller);
  }
  return checker;
}

// Answers what the edition checker answers to `call`, false without one.
#define VPC_ASK_CHECKER(call)                                    \
  do {                                                           \
    const VpcTaskParaChecker* checker_ = Checker(__func__);      \
    return checker_ != nullptr && checker_->call;                \
  } while (0)

// The macro supplies the whole body, return included. Because it expands inside each method,
// __func__ names that method in the report.
bool OperatorExecutor::CheckYuvInAndYuvOut(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  VPC_ASK_CHECKER(CheckYuvInAndYuvOut(srcFmt, dstFmt));
}
bool OperatorExecutor::CheckYuvInAndRgbOut(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  VPC_ASK_CHECKER(CheckYuvInAndRgbOut(srcFmt, dstFmt));
}
bool OperatorExecutor::CheckRgbInAndRgbOrYuvOut(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  VPC_ASK_CHECKER(CheckRgbInAndRgbOrYuvOut(srcFmt, dstFmt));
}
bool OperatorExecutor::CheckXrgbInAndXrgbOut(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  VPC_ASK_CHECKER(CheckXrgbInAndXrgbOut(srcFmt, dstFmt));
}
bool OperatorExecutor::CheckSrcYuvInExcludeYuv444(ko_pixel_format srcFmt) const {
  VPC_ASK_CHECKER(CheckSrcYuvInExcludeYuv444(srcFmt));
}
bool OperatorExecutor::CheckRgbFpFormat(ko_pixel_format format) const { VPC_ASK_CHECKER(CheckRgbFpFormat(format)); }
bool OperatorExecutor::CheckYFpFormat(ko_pixel_format format) const { VPC_ASK_CHECKER(CheckYFpFormat(format)); }

// The call site is taken here and not in the shared helper, so a refusal names the method the
// caller used.
bool OperatorExecutor::CheckOpSupportedFormat(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  return CheckOpFormatPair(OVRA_CALL_SITE, srcFmt, dstFmt, true);
}

bool OperatorExecutor::CheckOpSupportedFormatU8(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  return CheckOpFormatPair(OVRA_CALL_SITE, srcFmt, dstFmt, false);
}

bool OperatorExecutor::CheckOpFormatPair(const ovra::log::CallSite& site, ko_pixel_format srcFmt,
                                         ko_pixel_format dstFmt, bool withFp) const {
  const VpcTaskParaChecker* checker = Checker(site.func);
  if (checker == nullptr) return false;
  const int32_t src = static_cast<int32_t>(srcFmt);
  const int32_t dst = static_cast<int32_t>(dstFmt);
  // Equality is settled first, so the tests below need only look at the source format; that is
  // also why the floating-point check receives it twice.
  if (srcFmt != dstFmt) {
    return RefuseValue(site, ValueText::Signed(dst), "dstFmt", "src pic format: %d should be equal to dst pic format: %d.",
                       src, dst);
  }
  if (checker->CheckOpSupportedFormatU8(srcFmt)) return true;
  if (withFp && checker->CheckOpSupportedFormatFp(srcFmt, srcFmt)) return true;
  return RefuseValue(site, ValueText::Signed(src), "srcFmt", "src picture format = %d is not supported.", src);
}

// One differing side is enough: 1920 x 1088 against 1920 x 1080 needs a resize.
bool OperatorExecutor::CheckNeedResize(const ko_vpc_resize_info& resize, uint32_t width, uint32_t height) const {
  return resize.resize_width != width || resize.resize_height != height;
}

bool OperatorExecutor::CheckSrcPicPara(const ko_vpc_pic_info& pic) const { VPC_ASK_CHECKER(CheckSrcPicPara(pic)); }
bool OperatorExecutor::CheckDstPicPara(const ko_vpc_pic_info& pic) const { VPC_ASK_CHECKER(CheckDstPicPara(pic)); }
bool OperatorExecutor::CheckSrcPicParaForGraph(const ko_vpc_pic_info& pic) const {
  VPC_ASK_CHECKER(CheckSrcPicParaForGraph(pic));
}
bool OperatorExecutor::CheckDstPicParaForGraph(const ko_vpc_pic_info& pic) const {
  VPC_ASK_CHECKER(CheckDstPicParaForGraph(pic));
}
bool OperatorExecutor::CheckOpCommonPara(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  VPC_ASK_CHECKER(CheckOpCommonPara(in, out));
}
bool OperatorExecutor::CheckOpCommonParaForGraph(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  VPC_ASK_CHECKER(CheckOpCommonParaForGraph(in, out));
}
bool OperatorExecutor::CheckOpResolutionLimit(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  VPC_ASK_CHECKER(CheckOpResolutionLimit(in, out));
}
bool OperatorExecutor::CheckFormatLimit(ko_pixel_format format, uint32_t width, uint32_t height) const {
  VPC_ASK_CHECKER(CheckFormatLimit(format, width, height));
}
bool OperatorExecutor::CheckCachePicFormat(ko_pixel_format format) const {
  VPC_ASK_CHECKER(CheckCachePicFormat(format));
}
bool OperatorExecutor::CheckResizeInterpolation(uint32_t interpolation, InterfaceType type) const {
  VPC_ASK_CHECKER(CheckResizeInterpolation(interpolation, type));
}
bool OperatorExecutor::CheckInterpolationType(uint32_t interpolation) const {
  VPC_ASK_CHECKER(CheckInterpolationType(interpolation));
}
bool OperatorExecutor::CheckPaddingType(ko_vpc_bord_type borderType) const {
  VPC_ASK_CHECKER(CheckPaddingType(borderType));
}
bool OperatorExecutor::CheckYuvScaleResolution(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                               uint32_t outHeight) const {
  VPC_ASK_CHECKER(CheckYuvScaleResolution(inWidth, inHeight, outWidth, outHeight));
}
bool OperatorExecutor::CheckYuvScaleFormat(ko_pixel_format srcFmt, ko_pixel_format dstFmt) const {
  VPC_ASK_CHECKER(CheckYuvScaleFormat(srcFmt, dstFmt));
}
bool OperatorExecutor::CheckAffinePicFormat(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst) const {
  VPC_ASK_CHECKER(CheckAffinePicFormat(src, dst));
}
bool OperatorExecutor::Check3dPicPara(const ko_vpc_3d_pic_info& pic) const { VPC_ASK_CHECKER(Check3dPicPara(pic)); }

#undef VPC_ASK_CHECKER

// Static, and sent to the checker class itself, so it needs neither an executor nor an edition
// checker object.
bool OperatorExecutor::CheckDeviceMemory(uint64_t address, uint64_t need) {
  return VpcTaskParaChecker::CheckDeviceMemory(address, need);
}

}  // namespace Vpc
}  // namespace Ovra
