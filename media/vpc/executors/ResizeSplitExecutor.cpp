/*
 * Performs one resize as a row of vertical stripes, each configured by its own GenDrvCfg call with
 * the stripe index as dstIdx. SetUserPara takes the output size from the destination and checks
 * the request, and GetDstPicNum gives the number of stripes. Each GenDrvCfg call works out the
 * stripe's input and output columns, derives the source crop from them and hands both to the
 * builder. splitPara_ and cropRegion_ are overwritten each time and describe only the latest
 * stripe.
 */
#include "vpc/executors/ResizeSplitExecutor.h"

#include <algorithm>

#include "vpc/config/ResizeConfig.h"
#include "vpc/executors/StripeGeometry.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

// Columns of one block of the stripe count.
constexpr uint32_t kStripeBlock = 4096;
// Source sizes of a split resize: the media API's bound, then the graph's,
// which the check applies.
constexpr uint32_t kMinSplitSrcWidth = 128;
constexpr uint32_t kMaxSplitSrcWidth = 16384;
constexpr uint32_t kMaxSplitSrcWidthForGraph = 32768;
constexpr uint32_t kMinSplitSrcHeight = 16;
constexpr uint32_t kMaxSplitSrcHeight = 16384;
constexpr uint32_t kMaxSplitSrcHeightForGraph = 32768;

// Rounds up without adding to the width first, so no width can overflow: 4096 gives 1, 4097 gives
// 2 and 0 gives 0.
uint32_t Blocks(uint32_t width) { return width / kStripeBlock + (width % kStripeBlock != 0 ? 1 : 0); }

}  // namespace

ResizeSplitExecutor::ResizeSplitExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

ResizeSplitExecutor::~ResizeSplitExecutor() = default;

bool ResizeSplitExecutor::SetUserPara(uint32_t interpolation) {
  resizeInfo_ = {dstPic_.picture_width, dstPic_.picture_height, interpolation};
  return CheckUserPara();
}

bool ResizeSplitExecutor::CheckUserPara() const {
  const uint32_t interpolation = resizeInfo_.interpolation;
  // The mode alone decides here; the picture sizes only go into the message.
  if (interpolation == RESIZE_MODE_AREA || interpolation == RESIZE_MODE_YUV_SCALER) {
    return VPC_REFUSE(ValueText::Unsigned(interpolation), "resizePara interpolation",
                      "YUV_SCALE, AREA not support input width execeed 8192, or output width execeed 4096."
                      "Src Pic [%u, %u], Dst Pic [%u, %u]",
                      srcPic_.picture_width, srcPic_.picture_height, dstPic_.picture_width, dstPic_.picture_height);
  }
  return CheckInterpolationType(interpolation) && CheckSrcPicPara(srcPic_) && CheckSplitSrcPicResolution() &&
         CheckDstPicPara(dstPic_);
}

bool ResizeSplitExecutor::CheckSplitSrcPicResolution() const {
  const uint32_t width = srcPic_.picture_width;
  const uint32_t height = srcPic_.picture_height;
  if (width < kMinSplitSrcWidth || width > kMaxSplitSrcWidthForGraph) {
    return VPC_REFUSE(ValueText::Unsigned(width), "srcPic picture_width",
                      "For split mode, kompi/tvl process, src pic width should be in [%u, %u]; Gx Graph process, src "
                      "pic width should be in [%u, %u], but current width is %u",
                      kMinSplitSrcWidth, kMaxSplitSrcWidth, kMinSplitSrcWidth, kMaxSplitSrcWidthForGraph, width);
  }
  if (height < kMinSplitSrcHeight || height > kMaxSplitSrcHeightForGraph) {
    return VPC_REFUSE(ValueText::Unsigned(height), "srcPic picture_height",
                      "For split mode, kompi/tvl process src pic height should be in [%u, %u]; Gx Graph process, src "
                      "pic height should be in [%u, %u], but current height is %u",
                      kMinSplitSrcHeight, kMaxSplitSrcHeight, kMinSplitSrcHeight, kMaxSplitSrcHeightForGraph, height);
  }
  return true;
}

uint32_t ResizeSplitExecutor::GetDstPicNum() const {
  // The side with more blocks decides, plus one stripe: 10000 columns resized to 5000 are 3 and 2
  // blocks, hence 4 stripes. CalResizePara passes on this same number, which keeps count and
  // geometry in step.
  return std::max(Blocks(srcPic_.picture_width), Blocks(dstPic_.picture_width)) + 1;
}

void ResizeSplitExecutor::CalResizePara(uint32_t stripe) {
  const uint32_t inWidth = srcPic_.picture_width;
  const uint32_t outWidth = dstPic_.picture_width;
  // Source columns per output column, 2.0 for 10000 to 5000; the 0.0 stands in where the division
  // would be by zero.
  const double ratio = outWidth == 0 ? 0.0 : static_cast<double>(inWidth) / static_cast<double>(outWidth);
  // Takes last column and row indexes, not sizes. For a source side of 0 the subtraction would
  // wrap, but CheckSplitSrcPicResolution refuses such a source beforehand.
  CalStripeSplitPara(OVRA_CALL_SITE, stripe, GetDstPicNum(), outWidth, ratio, inWidth - 1, srcPic_.picture_height - 1,
                     dstPic_.picture_height - 1, splitPara_);
}

void ResizeSplitExecutor::CalCropPara() {
  cropRegion_.top_offset = 0;
  cropRegion_.left_offset = splitPara_.inLeft;
  // Both bounds belong to the stripe, hence the + 1: columns 100 to 199 are 100 wide.
  cropRegion_.crop_width = splitPara_.inRight - splitPara_.inLeft + 1;
  cropRegion_.crop_height = splitPara_.inBottom - splitPara_.inTop + 1;
}

void ResizeSplitExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)srcIdx;
  if (!builder) return;
  const ko_pixel_format srcFmt = srcPic_.picture_format;
  const ko_pixel_format dstFmt = dstPic_.picture_format;
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(GetUsualKernelFmt(srcFmt, dstFmt)));
  builder->SetPicInfo(srcPic_, dstPic_, nullptr, 0);
  // CalCropPara reads the splitPara_ that CalResizePara has just filled, and the builder calls
  // below need both results, so this order must stay.
  CalResizePara(dstIdx);
  CalCropPara();
  builder->SetPipePreCropAccelerate(cropRegion_, true);
  builder->SetPipeProcess();
  builder->SetPipePreCrop(cropRegion_);
  // The scaler of the whole picture; the split picks the stripe's columns.
  builder->SetPipeResize(resizeInfo_, srcPic_.picture_width, srcPic_.picture_height, 0);
  builder->SetPipeResizeSplit(splitPara_, 0);
  // Puts the stripe at its own left column of the output; bounds 4096 and 8191 make it 4096
  // columns wide.
  builder->SetPipePaste(0, splitPara_.outLeft, splitPara_.outRight - splitPara_.outLeft + 1, 0);
  if (CheckYuvInAndYuvOut(srcFmt, dstFmt) &&
      !CheckNeedResize(resizeInfo_, srcPic_.picture_width, srcPic_.picture_height)) {
    DisableUvFilter(builder, srcFmt);
  }
}

}  // namespace Vpc
}  // namespace Ovra
