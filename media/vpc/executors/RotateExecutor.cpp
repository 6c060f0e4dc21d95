/*
 * Checks a quarter-turn request and describes it to the pipeline builder as a single pass.
 * SetRotatePara translates the angle into the block's mode and runs the checks on sizes, formats
 * and limits; GenDrvCfg later reads the stored mode and both pictures without checking again, so
 * it relies on SetRotatePara having returned true.
 */
#include "vpc/executors/RotateExecutor.h"

#include <set>

#include "vpc/executors/SameFormatCheck.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

const std::set<uint32_t>& RotateFormats() {
  static const std::set<uint32_t> formats{0, 1, 2, 11, 12, 13, 58, 69, 70};
  return formats;
}

// Rotation block modes.
constexpr uint32_t kRotate90 = 0;
constexpr uint32_t kRotate270 = 1;
// The rotation reads the source by its own read type, and its interrupts
// are merged at bit 27.
constexpr ReadType kReadTypeRotate = static_cast<ReadType>(3);
constexpr uint32_t kRotateIntMerge = 0x8000000;

}  // namespace

RotateExecutor::RotateExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

RotateExecutor::~RotateExecutor() = default;

bool RotateExecutor::SetRotatePara(ko_rotation angle) {
  // The mode is stored before the checks run, so it is kept even when CheckRotatePara then refuses
  // the pictures.
  if (angle == KO_ROTATION_90) {
    rotateMode_ = kRotate90;
  } else if (angle == KO_ROTATION_270) {
    rotateMode_ = kRotate270;
  } else {
    const int32_t value = static_cast<int32_t>(angle);
    return VPC_REFUSE(ValueText::Signed(value), "angle", "not support rotate angle %d, should be 0, 1, or 2.", value);
  }
  return CheckRotatePara();
}

bool RotateExecutor::CheckRotatePara() const {
  const uint32_t sw = srcPic_.picture_width;
  const uint32_t sh = srcPic_.picture_height;
  const uint32_t dw = dstPic_.picture_width;
  const uint32_t dh = dstPic_.picture_height;
  // A quarter turn exchanges the sides: a 1920 x 1080 source asks for a 1080 x 1920 destination.
  if (dw != sh) {
    return VPC_REFUSE(ValueText::Unsigned(dw), "dstPic picture_width", "dst pic output (%u, %u) should be (%u, %u).\n",
                      dw, dh, sh, sw);
  }
  if (dh != sw) {
    return VPC_REFUSE(ValueText::Unsigned(dh), "dstPic picture_height", "dst pic output(%u, %u) should be (%u, %u).\n",
                      dw, dh, sh, sw);
  }
  // Evaluation stops at the first refusal, and the formats come first, so the later checks see a
  // pair with equal, supported formats.
  return CheckSupportedPicFmt() && CheckOpResolutionLimit(srcPic_, dstPic_) && CheckSrcPicPara(srcPic_) &&
         CheckDstPicPara(dstPic_);
}

bool RotateExecutor::CheckSupportedPicFmt() const {
  return CheckSameFormatIn(
      OVRA_CALL_SITE, static_cast<uint32_t>(srcPic_.picture_format), static_cast<uint32_t>(dstPic_.picture_format),
      &RotateFormats(),
      {"dstPic picture_format", "src pic format[%u] should be the same with dst format[%u].", false},
      {"srcPic picture_format", "src pic format[%u] not supported.", true});
}

void RotateExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  const ko_pixel_format srcFmt = srcPic_.picture_format;
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(GetUsualKernelFmt(srcFmt, dstPic_.picture_format)));
  builder->SetReadType(kReadTypeRotate);
  builder->SetPicInfo(srcPic_, dstPic_, nullptr, 0);
  builder->SetPipeProcess();
  DisableUvFilter(builder, srcFmt);
  builder->SetVlcWrIDEL();
  // Takes the source's size, before the turn; the exchanged size of the destination reaches the
  // builder through SetPicInfo.
  builder->SetPipeRotate(srcPic_.picture_width, srcPic_.picture_height, rotateMode_);
  builder->SetPipeIntMerge(kRotateIntMerge);
}

}  // namespace Vpc
}  // namespace Ovra
