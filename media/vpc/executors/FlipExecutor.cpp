/*
 * Checks a picture pair for a mirror or a half-turn and writes the flip stages into the driver
 * configuration. Two routes fill the four flip members: SetUserPara from a mode, without looking
 * at the pictures, and SetRotatePara, which runs the rotation checks first. GenDrvCfg reads those
 * members as they stand, so one of the setters has to run before it; with neither flag set the
 * pass carries no flip stage.
 */
#include "vpc/executors/FlipExecutor.h"

#include <set>

#include "vpc/executors/SameFormatCheck.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

using FormatSet = std::set<uint32_t>;

const FormatSet& FlipFormats() {
  static const FormatSet formats{0, 1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 58, 69, 70};
  return formats;
}

// The 180-degree rotation by edition.
const FormatSet& TarnV2RotateFormats() {
  static const FormatSet formats{0, 11, 12, 13, 58, 138, 1012, 1013};
  return formats;
}

// Serves chip types 7 and 8. Unlike the set for chip type 5 it holds 1, 2, 69 and 70, but not 138,
// 1012 or 1013.
const FormatSet& PellV2RotateFormats() {
  static const FormatSet formats{0, 1, 2, 11, 12, 13, 58, 69, 70};
  return formats;
}

constexpr const char* kDifferReason = "src pic format [%u] and dst format [%u] should be the same.";
constexpr FormatRefusal kUnsupported{"srcPic_ picture_format", "src pic format [%u] not supported.", true};

constexpr uint32_t kChipTarnV2 = 5;
constexpr uint32_t kChipPellV2 = 7;
constexpr uint32_t kChipPellV2B = 8;

}  // namespace

FlipExecutor::FlipExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

FlipExecutor::~FlipExecutor() = default;

// Flags are raised here and not cleared, so calls on one object add up: horizontal followed by
// vertical ends with both set.
bool FlipExecutor::SetUserPara(ko_flip_mode mode, PipelinePos xFlipPos, PipelinePos yFlipPos) {
  switch (mode) {
    case KO_FLIP_HORIZONTAL:
      xFlip_ = true;
      break;
    case KO_FLIP_VERTICAL:
      yFlip_ = true;
      break;
    case KO_FLIP_BOTH:
      xFlip_ = true;
      yFlip_ = true;
      break;
    default: {
      const uint32_t value = static_cast<uint32_t>(mode);
      return VPC_REFUSE(ValueText::Unsigned(value), "flip mode",
                        "flip mode [%u] is not supported, supported modes are [0, 1, 2].", value);
    }
  }
  // Comparing instead of casting keeps the stored byte at 0 or 1: a position of 257 becomes 0
  // here, while narrowing it to eight bits would give 1.
  xFlipPos_ = xFlipPos == PIPELINE_POS_1 ? 1 : 0;
  yFlipPos_ = yFlipPos == PIPELINE_POS_1 ? 1 : 0;
  return true;
}

bool FlipExecutor::CheckUserPara() const {
  return CheckOpCommonPara(srcPic_, dstPic_) && CheckSrcPicPara(srcPic_) && CheckDstPicPara(dstPic_);
}

bool FlipExecutor::CheckUserParaForGraph() const {
  return CheckOpCommonParaForGraph(srcPic_, dstPic_) && CheckSrcPicParaForGraph(srcPic_) &&
         CheckDstPicParaForGraph(dstPic_);
}

bool FlipExecutor::CheckFlipSupportedPicFmt() const {
  return CheckSameFormatIn(OVRA_CALL_SITE, static_cast<uint32_t>(srcPic_.picture_format),
                           static_cast<uint32_t>(dstPic_.picture_format), &FlipFormats(),
                           {"dstPic_ picture_format", kDifferReason, false}, kUnsupported);
}

bool FlipExecutor::CheckRotateSupportedPicFmt() const {
  // Stays null on other chip types; the comparison of the two formats still runs, but no set
  // limits them.
  const FormatSet* formats = nullptr;
  if (chipType_ == kChipTarnV2) {
    formats = &TarnV2RotateFormats();
  } else if (chipType_ == kChipPellV2 || chipType_ == kChipPellV2B) {
    formats = &PellV2RotateFormats();
  }
  return CheckSameFormatIn(OVRA_CALL_SITE, static_cast<uint32_t>(srcPic_.picture_format),
                           static_cast<uint32_t>(dstPic_.picture_format), formats,
                           {"srcPic_ picture_format", kDifferReason, true}, kUnsupported);
}

bool FlipExecutor::CheckRotatePara() const {
  return CheckRotateSupportedPicFmt() && CheckOpCommonPara(srcPic_, dstPic_) && CheckSrcPicPara(srcPic_) &&
         CheckDstPicPara(dstPic_);
}

bool FlipExecutor::SetRotatePara() {
  // Leaves before any flip member is written, so a refused rotation keeps the earlier settings.
  if (!CheckRotatePara()) return false;
  // Mirroring both ways equals a half-turn: in a 4x2 picture the pixel at (0, 0) moves to (3, 0)
  // and then to (3, 1).
  xFlip_ = true;
  yFlip_ = true;
  xFlipPos_ = 0;
  yFlipPos_ = 0;
  return true;
}

void FlipExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  (void)dstIdx;
  if (!builder) return;
  const ko_pixel_format srcFmt = srcPic_.picture_format;
  // Defaults go in first so that they cannot replace the settings that follow.
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(GetUsualKernelFmt(srcFmt, dstPic_.picture_format)));
  builder->SetPicInfo(srcPic_, dstPic_, nullptr, 0);
  builder->SetPipeProcess();
  DisableUvFilter(builder, srcFmt);
  if (xFlip_) builder->SetPipeXflip(xFlipPos_, srcPic_.picture_width, srcPic_.picture_height);
  if (yFlip_) builder->SetPipeYflip(yFlipPos_);
}

}  // namespace Vpc
}  // namespace Ovra
