/*
 * Validates a table remap request and programs it as a single pass. SetUserPara stores the table
 * in the executor, where GenDrvCfg reads it at launch, and the checks cover the pictures but not
 * the table's contents. GenDrvCfg does not repeat them, so it relies on an earlier accepted
 * SetUserPara.
 */
#include "vpc/executors/LutExecutor.h"

#include "base/ovra_report.h"
#include "vpc/executors/ExecutorStages.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

bool IsLutFormat(uint32_t format) { return format <= 4 || (format >= 11 && format <= 13); }

// The kernel of a YUV-to-YUV table pass by its source format.
uint32_t YuvLutKernel(uint32_t srcFmt) {
  // Source formats other than 0 and 11 share the packed 4:2:2 kernel, so a format newly admitted
  // by IsLutFormat would land there too if it counts as YUV.
  if (srcFmt == 0) return VPC_FMT_YUV400;
  if (srcFmt == 11) return VPC_FMT_YUV444_PACKED;
  return VPC_FMT_YUV422_PACKED;
}

}  // namespace

LutExecutor::LutExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

LutExecutor::~LutExecutor() = default;

bool LutExecutor::SetUserPara(const ko_vpc_lut_remap& lut) {
  lut_ = lut;
  return CheckUserPara();
}

bool LutExecutor::CheckUserPara() const {
  if (!CheckSrcPicPara(srcPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check src picture para fail.");
    return false;
  }
  if (!CheckDstPicPara(dstPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check dst picture para fail.");
    return false;
  }
  if (!CheckOpCommonPara(srcPic_, dstPic_)) return false;
  const uint32_t src = static_cast<uint32_t>(srcPic_.picture_format);
  const uint32_t dst = static_cast<uint32_t>(dstPic_.picture_format);
  const ValueText value = ValueText::Signed(static_cast<int32_t>(src));
  // Equality is tested first, so the format test below needs to look at the source only.
  if (src != dst) {
    return VPC_REFUSE(value, "srcPic_ picture_format", "input format %u should be equal to output format %u \n", src,
                      dst);
  }
  if (!IsLutFormat(src)) {
    return VPC_REFUSE(value, "srcPic_ picture_format", "for equalize hist, input format %u should be[0, 4], [11, 13]",
                      src);
  }
  return true;
}

void LutExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  const ko_pixel_format src = srcPic_.picture_format;
  const ko_pixel_format dst = dstPic_.picture_format;
  uint32_t kernel = GetUsualKernelFmt(src, dst);
  // The usual kernel stands unless both sides are YUV; then the source format alone decides, which
  // is enough because accepted formats are equal.
  if (CheckYuvInAndYuvOut(src, dst)) kernel = YuvLutKernel(static_cast<uint32_t>(src));
  OpenPass(builder, kernel, srcPic_, dstPic_);
  DisableUvFilter(builder, src);
  builder->SetPipeLut(lut_, srcPic_.picture_width, srcPic_.picture_height);
}

}  // namespace Vpc
}  // namespace Ovra
