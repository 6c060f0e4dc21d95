/*
 * Describes the one or two hardware passes that turn an RGB picture to grey.
 * SetRgbToGrayscaleParams fixes the pass count and lays out the intermediate picture from the
 * destination, so it has to run before the passes are configured. GenDrvCfg then takes the pass
 * number as srcIdx; pass 1 relabels the intermediate in place, which is why pass 0 must be
 * configured first.
 */
#include "vpc/executors/RgbToGrayscaleExecutor.h"

#include "vpc/executors/ExecutorStages.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr int32_t kThreeChannels = 3;
constexpr uint32_t kTwoPasses = 2;
constexpr uint32_t kCscPass = 0;
constexpr uint32_t kCopyPass = 1;
// The intermediate picture: written as one channel, read as plane 0 of a
// planar picture.
constexpr uint32_t kGrayU8 = 0;
constexpr uint32_t kGrayFp = 138;
constexpr uint32_t kPlanarU8 = 69;
constexpr uint32_t kPlanarFp = 1006;
constexpr uint32_t kFpSampleBytes = 4;

}  // namespace

RgbToGrayscaleExecutor::RgbToGrayscaleExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

RgbToGrayscaleExecutor::~RgbToGrayscaleExecutor() = default;

void RgbToGrayscaleExecutor::SetRgbToGrayscaleParams(int outputChannelNum, void* buffer) {
  outputChannelNum_ = outputChannelNum;
  if (buffer == nullptr || outputChannelNum != kThreeChannels) return;
  grayBuffer_ = reinterpret_cast<uintptr_t>(buffer);
  srcPicNum_ = kTwoPasses;
  UpdateGrayscalePicInfo();
}

bool RgbToGrayscaleExecutor::HasU8Dst() const {
  const uint32_t format = static_cast<uint32_t>(dstPic_.picture_format);
  return format == 12 || format == kPlanarU8;
}

void RgbToGrayscaleExecutor::UpdateGrayscalePicInfo() {
  const bool u8 = HasU8Dst();
  grayPic_.picture_address = grayBuffer_;
  grayPic_.picture_width = dstPic_.picture_width;
  grayPic_.picture_height = dstPic_.picture_height;
  grayPic_.picture_height_stride = dstPic_.picture_height_stride;
  // Rows are packed: a 1920-pixel destination gives a stride of 1920 bytes for 8-bit samples and
  // 7680 for floating point, whatever stride the destination itself has.
  grayPic_.picture_width_stride = u8 ? dstPic_.picture_width : dstPic_.picture_width * kFpSampleBytes;
  grayPic_.picture_format = static_cast<ko_pixel_format>(u8 ? kGrayU8 : kGrayFp);
  grayPic_.picture_buffer_size = grayPic_.picture_width_stride * grayPic_.picture_height_stride;
}

void RgbToGrayscaleExecutor::UpdateGrayscalePicFmt() {
  // Address, size and strides stay as they are, so the reader finds the samples of pass 0 where
  // the first plane would lie.
  grayPic_.picture_format = static_cast<ko_pixel_format>(HasU8Dst() ? kPlanarU8 : kPlanarFp);
}

void RgbToGrayscaleExecutor::GenCscCfg(Builder& builder, const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  OpenPass(builder, GetUsualKernelFmt(in.picture_format, out.picture_format), in, out);
}

void RgbToGrayscaleExecutor::GenCopyChnCfg(Builder& builder, const ko_vpc_pic_info& in,
                                           const ko_vpc_pic_info& out) const {
  // Stops here because the call after GenCscCfg dereferences the builder.
  if (!builder) return;
  GenCscCfg(builder, in, out);
  builder->SetPipeCopyChannelValue();
}

void RgbToGrayscaleExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)dstIdx;
  if (srcPicNum_ != kTwoPasses) {
    GenCscCfg(builder, srcPic_, dstPic_);
    return;
  }
  switch (srcIdx) {
    case kCscPass:
      GenCscCfg(builder, srcPic_, grayPic_);
      return;
    case kCopyPass:
      // Runs after pass 0 has been described, whose output needs the single-channel format.
      UpdateGrayscalePicFmt();
      GenCopyChnCfg(builder, grayPic_, dstPic_);
      return;
    // A wrong pass number is reported and nothing is configured; the method has no result to
    // return.
    default:
      (void)VPC_REFUSE(ValueText::Unsigned(srcIdx), "srcIndex", "Invalid srcIndex %u, should be [0, %u], please check.",
                       srcIdx, kTwoPasses - 1);
  }
}

}  // namespace Vpc
}  // namespace Ovra
