/*
 * Sets up a pass that gathers the histogram of one source picture into device memory named by the
 * caller. SetHistogramPara has to succeed before GenDrvCfg, since it checks the picture and the
 * statistics address, derives the destination description and stores what the histogram stage
 * needs. GenDrvCfg then passes these members on and tests only the builder. Two tables keyed by
 * the VPC format steer the rest, one adjusting the destination and one choosing the kernel, each
 * with a fallback for formats it does not list.
 */
#include "vpc/executors/HistogramExecutor.h"

#include <set>

#include "base/ovra_report.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/executors/ExecutorStages.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kMinWidth = 10;
constexpr uint32_t kMaxWidth = 4096;
constexpr uint32_t kMinHeight = 6;
constexpr uint32_t kMaxHeight = 8192;
constexpr uint32_t kErrMask = 0xFFFF0000;
constexpr uint32_t kIntMerge = 32;

const std::set<uint32_t>& HistogramFormats() {
  static const std::set<uint32_t> formats{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 1000, 1001};
  return formats;
}

// How the destination differs from the source copy, by the source's VPC
// format.
struct DstRule {
  uint32_t vpcFmt;
  uint32_t dstFmt;
  // Multiplies the picture width, not the source's stride, so padding in the source rows does not
  // carry over.
  uint32_t widthStrideFactor;
  // When false, the height stride copied from the source stays.
  bool heightStrideIsHeight;
};

// The table is static, so the returned pointer stays valid after the call. Null means that the
// destination remains a plain copy of the source.
const DstRule* FindDstRule(uint32_t vpcFmt) {
  static constexpr DstRule kRules[] = {
      {VPC_FMT_YUV420_PLANAR, 1, 1, true},   {VPC_FMT_YUV444_SEMI_PLANAR, 11, 3, false},
      {VPC_FMT_YUV444_PLANAR, 11, 3, false}, {VPC_FMT_YUV440_SEMI_PLANAR, 3, 1, true},
      {VPC_FMT_YUV422_PLANAR, 3, 1, true},   {VPC_FMT_YUV422_PACKED, 3, 1, true},
  };
  for (const DstRule& rule : kRules) {
    if (rule.vpcFmt == vpcFmt) return &rule;
  }
  return nullptr;
}

}  // namespace

HistogramExecutor::HistogramExecutor(const ko_vpc_pic_info& srcPic) : OperatorExecutor(srcPic) {}

HistogramExecutor::~HistogramExecutor() = default;

bool HistogramExecutor::SetHistogramPara(const ko_vpc_histogram_config& config, uint64_t statAddr) {
  (void)config;
  // Both checks come before the first write, so a refusal leaves the members from an earlier call
  // untouched.
  if (!CheckUserPara()) return false;
  // The histogram block writes the statistics there.
  if (!CheckDeviceMemory(statAddr, kStatSize)) return false;
  // The copy must precede ReCalcDstPara, which overwrites only the format and strides and takes
  // width and height from dstPic_.
  dstPic_ = srcPic_;
  ReCalcDstPara();
  statFlag_ = false;
  statSize_ = kStatSize;
  statAddr_ = statAddr;
  return true;
}

bool HistogramExecutor::CheckUserPara() const {
  const uint32_t width = srcPic_.picture_width;
  const uint32_t height = srcPic_.picture_height;
  // Both bounds are inclusive: widths 10 and 4096 pass, 9 and 4097 are refused.
  if (width < kMinWidth || width > kMaxWidth) {
    return VPC_REFUSE(ValueText::Unsigned(width), "srcPic_ picture_width",
                      "src pic width should be in [%u, %u], width is %u", kMinWidth, kMaxWidth, width);
  }
  if (height < kMinHeight || height > kMaxHeight) {
    return VPC_REFUSE(ValueText::Unsigned(height), "srcPic_ picture_height",
                      "src pic height should be in [%u, %u], height is %u", kMinHeight, kMaxHeight, height);
  }
  // Kept signed for the report; the cast back to unsigned for the lookup turns a negative value
  // into a large one, which the set does not hold.
  const int32_t format = static_cast<int32_t>(srcPic_.picture_format);
  if (HistogramFormats().count(static_cast<uint32_t>(format)) == 0) {
    return VPC_REFUSE(ValueText::Signed(format), "srcPic_ picture_format",
                      "input picture format = %d is not supported.", format);
  }
  if (!CheckSrcPicPara(srcPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check src picture para fail.");
    return false;
  }
  return true;
}

// For a 1920x1080 source in VPC_FMT_YUV420_PLANAR the destination gets format 1, width stride 1920
// and height stride 1080. In VPC_FMT_YUV444_PLANAR it gets format 11 and width stride 5760, and
// keeps the source's height stride.
void HistogramExecutor::ReCalcDstPara() {
  const DstRule* rule = FindDstRule(FormatConfig::GetInstance().TransToVpcFmt(srcPic_.picture_format));
  if (rule == nullptr) return;
  dstPic_.picture_format = static_cast<ko_pixel_format>(rule->dstFmt);
  // CheckUserPara has capped the width at 4096, so the largest product is 4096 x 3 = 12288.
  dstPic_.picture_width_stride = dstPic_.picture_width * rule->widthStrideFactor;
  if (rule->heightStrideIsHeight) dstPic_.picture_height_stride = dstPic_.picture_height;
}

// Depends on the source format alone, unlike the usual kernel, which is looked up from a source
// and destination pair. The 4:2:0, 4:2:2 and 4:4:0 layouts share one kernel and the 4:4:4 layouts
// another.
uint32_t HistogramExecutor::GetHistogramKernelFmt(ko_pixel_format format) const {
  struct KernelRow {
    uint32_t vpcFmt;
    uint32_t kernel;
  };
  static constexpr KernelRow kKernels[] = {
      {VPC_FMT_YUV420_SEMI_PLANAR, VPC_FMT_YUV422_PACKED},
      {VPC_FMT_YUV422_SEMI_PLANAR, VPC_FMT_YUV422_PACKED},
      {VPC_FMT_YUV440_SEMI_PLANAR, VPC_FMT_YUV422_PACKED},
      {VPC_FMT_YUV420_PLANAR, VPC_FMT_YUV422_PACKED},
      {VPC_FMT_YUV422_PLANAR, VPC_FMT_YUV422_PACKED},
      {VPC_FMT_YUV422_PACKED, VPC_FMT_YUV422_PACKED},
      {VPC_FMT_YUV444_SEMI_PLANAR, VPC_FMT_YUV444_PACKED},
      {VPC_FMT_YUV444_PLANAR, VPC_FMT_YUV444_PACKED},
      {VPC_FMT_YUV444_PACKED, VPC_FMT_YUV444_PACKED},
      {VPC_FMT_XRGB8888_PACKED, VPC_FMT_XRGB8888_PACKED},
      {VPC_FMT_YUV400, VPC_FMT_YUV400},
  };
  const uint32_t vpcFmt = FormatConfig::GetInstance().TransToVpcFmt(format);
  for (const KernelRow& row : kKernels) {
    if (row.vpcFmt == vpcFmt) return row.kernel;
  }
  // Reached by every format without a row above, so a newly accepted format ends up here unless it
  // gets its own row.
  return VPC_FMT_RGB888_PACKED;
}

void HistogramExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  // Has to stay ahead of the other builder calls, because it begins by applying the defaults.
  OpenPass(builder, GetHistogramKernelFmt(srcPic_.picture_format), srcPic_, dstPic_);
  DisableUvFilter(builder, srcPic_.picture_format);
  builder->SetPipeHistogram(statSize_, statAddr_, statFlag_);
  builder->SetPipeOutSwap(false, 0);
  builder->SetVlcWrIDEL();
  builder->SetErrMask(kErrMask);
  builder->SetPipeIntMerge(kIntMerge);
}

}  // namespace Vpc
}  // namespace Ovra
