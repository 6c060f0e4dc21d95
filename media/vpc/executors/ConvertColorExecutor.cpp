/*
 * Configures a single colour conversion pass. SetUserPara settles the mode, the destination
 * geometry and the alpha, the two checks test what it stored, and GenDrvCfg turns the same state
 * into the pass. The setter has to run first, because the checks and the pass read the executor's
 * own destination picture, which may still have a size of 0 before it.
 */
#include "vpc/executors/ConvertColorExecutor.h"

#include "base/ovra_report.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/executors/ExecutorStages.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kMaxCscAlpha = 255;

}  // namespace

ConvertColorExecutor::ConvertColorExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

ConvertColorExecutor::~ConvertColorExecutor() = default;

void ConvertColorExecutor::SetUserPara(bool toYuv420, ko_vpc_pic_info& dstPic, const ko_csc_conf* cscConf) {
  toYuv420_ = toYuv420;
  // Cleared first, so a second call without an option does not keep the alpha of the first.
  hasCscAlpha_ = false;
  // One zero side is enough to replace both: a 0 x 720 destination takes the source's width and
  // height, and its strides are recomputed.
  if (dstPic.picture_width == 0 || dstPic.picture_height == 0) {
    const FormatConfig& formats = FormatConfig::GetInstance();
    const uint32_t format = static_cast<uint32_t>(dstPic.picture_format);
    dstPic.picture_width = srcPic_.picture_width;
    dstPic.picture_height = srcPic_.picture_height;
    dstPic.picture_width_stride = formats.CalcWidthStride(dstPic.picture_width, format);
    dstPic.picture_height_stride = formats.CalcHeightStride(dstPic.picture_height, format);
    dstPic_.picture_width = dstPic.picture_width;
    dstPic_.picture_height = dstPic.picture_height;
    dstPic_.picture_width_stride = dstPic.picture_width_stride;
    dstPic_.picture_height_stride = dstPic.picture_height_stride;
  }
  if (cscConf != nullptr) {
    hasCscAlpha_ = true;
    cscAlpha_ = cscConf->csc_alpha;
  }
}

bool ConvertColorExecutor::CheckPictures(const ovra::log::CallSite& site, bool forGraph) const {
  if (!(forGraph ? CheckSrcPicParaForGraph(srcPic_) : CheckSrcPicPara(srcPic_))) {
    OVRA_TLOGE_REPORT_AT(site, kVpcTag, "Check src picture para fail.");
    return false;
  }
  if (!(forGraph ? CheckDstPicParaForGraph(dstPic_) : CheckDstPicPara(dstPic_))) {
    OVRA_TLOGE_REPORT_AT(site, kVpcTag, "Check dst picture para fail.");
    return false;
  }
  return forGraph ? CheckOpCommonParaForGraph(srcPic_, dstPic_) : CheckOpCommonPara(srcPic_, dstPic_);
}

bool ConvertColorExecutor::CheckUserPara() const {
  if (!CheckPictures(OVRA_CALL_SITE, false)) return false;
  // The alpha is unsigned, so only the upper bound needs a test: 255 passes, 256 is refused.
  if (hasCscAlpha_ && cscAlpha_ > kMaxCscAlpha) {
    return VPC_REFUSE(ValueText::Unsigned(cscAlpha_), "alpha",
                      "the value of alhpa should be between [0, %u], but get %u.", kMaxCscAlpha, cscAlpha_);
  }
  return true;
}

bool ConvertColorExecutor::CheckUserParaForGraph() const { return CheckPictures(OVRA_CALL_SITE, true); }

void ConvertColorExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  const ko_pixel_format src = srcPic_.picture_format;
  const ko_pixel_format dst = dstPic_.picture_format;
  // The 4:2:0 mode fixes the kernel whatever the formats are; otherwise the format pair selects
  // it.
  const uint32_t kernel = toYuv420_ ? static_cast<uint32_t>(VPC_FMT_YUV422_PACKED) : GetUsualKernelFmt(src, dst);
  OpenPass(builder, kernel, srcPic_, dstPic_);
  if (toYuv420_ || CheckYuvInAndYuvOut(src, dst)) DisableUvFilter(builder, src);
  if (hasCscAlpha_) builder->SetPipeCscAlpha(cscAlpha_);
}

}  // namespace Vpc
}  // namespace Ovra
