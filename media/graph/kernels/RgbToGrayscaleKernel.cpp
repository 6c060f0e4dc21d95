/*
 * Converts an RGB picture to grey with one or three output channels. CalcWorkSpaceMemSize reports
 * the scratch memory, which only the three-channel case needs, and BuildOvraArgs reads the
 * pictures, the channel count and, for three channels, the workspace address.
 * BuildCmdlistBySqeInfo then works from params_; for one channel it first rewrites the destination
 * as a single-plane picture. Both sizing and building take the count from GetOutputChannelNum, so
 * they agree on when a workspace exists.
 */
#include "RgbToGrayscaleKernel.h"

#include <cstdio>
#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/RgbToGrayscaleExecutor.h"

namespace Ovra {

namespace {

const std::string kRgbToGrayscaleType = "RgbToGrayscale";

constexpr int64_t kOneChannel = 1;
constexpr int64_t kThreeChannels = 3;
constexpr uint32_t kFloatBytes = 4;

bool IsU8Rgb(ko_pixel_format format) {
  return format == KO_PIXEL_FORMAT_RGB_888 || format == KO_PIXEL_FORMAT_RGB_888_69;
}

// Row bytes of the grey plane of a destination: one byte a pixel for 8-bit
// formats, a float otherwise.
uint32_t GreyRowBytes(const ko_vpc_pic_info& dst) {
  // A width of 640 gives 640 bytes for the two 8-bit RGB formats and 2560 for any other format.
  return IsU8Rgb(dst.picture_format) ? dst.picture_width : kFloatBytes * dst.picture_width;
}

}  // namespace

bool g_RGB_TO_GRAYSCALE_Kernel_Reg = OVRA_REGIST_KERNEL(kRgbToGrayscaleType, RgbToGrayscaleKernel);

RgbToGrayscaleKernel::RgbToGrayscaleKernel() = default;

RgbToGrayscaleKernel::~RgbToGrayscaleKernel() = default;

int RgbToGrayscaleKernel::GetOutputChannelNum(const std::shared_ptr<OvraOpsDesc>& desc, int64_t& count) const {
  if (desc->GetIntAttr(count, 1) != 0) {
    GRAPH_REPORT_INNER("Get RgbToGrayscale outputChannel attr failed.");
    return kGraphFailure;
  }
  if (count == kOneChannel || count == kThreeChannels) return 0;
  // The longest 64-bit value, -9223372036854775808, takes 20 characters plus the terminator, so 24
  // bytes hold any count.
  char value[24] = {};
  (void)std::snprintf(value, sizeof(value), "%ld", static_cast<long>(count));
  return GRAPH_REFUSE_VALUE(value, "outputChannelNum",
                            "outputChannelNum should be 1 or 3, not supported output channels num [%lu].",
                            static_cast<unsigned long>(count));
}

int RgbToGrayscaleKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetInOutputPicInfo(desc, params_.srcPic, params_.dstPic, 0) != 0) {
    GRAPH_REPORT_INNER("build src or dst pic info failed.");
    return kGraphFailure;
  }
  if (GetOutputChannelNum(desc, params_.outputChannelNum) != 0) {
    GRAPH_REPORT_INNER("get output_channels attr failed.");
    return kGraphFailure;
  }
  // One channel is written straight to the destination, so no workspace is fetched or checked.
  if (params_.outputChannelNum != kThreeChannels) return 0;
  if (desc->GetWorkSpaceMem(params_.workspace, 0) != 0) {
    GRAPH_REPORT_INNER("get workspace mem failed.");
    return kGraphFailure;
  }
  // The first pass writes the grey plane into workspace 0.
  const uint64_t plane = static_cast<uint64_t>(GreyRowBytes(params_.dstPic)) * params_.dstPic.picture_height_stride;
  // The product is formed in 64 bits, because one operand is widened before the multiplication. An
  // 8-bit destination 640 wide with a height stride of 480 needs 307200 bytes.
  return CheckWorkspaceBound(OVRA_CALL_SITE, desc, 0, plane);
}

int RgbToGrayscaleKernel::CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) {
  int64_t count = kOneChannel;
  if (GetOutputChannelNum(desc, count) != 0) {
    GRAPH_REPORT_INNER("get output_channels attr failed.");
    return kGraphFailure;
  }
  if (count == kThreeChannels) {
    ko_vpc_pic_info input{};
    if (desc->GetOpPicShapeInfoByAttr(input, true, 0, 0) != 0) {
      GRAPH_REPORT_INNER("Get input pic info from attr failed.");
      return kGraphFailure;
    }
    // The request is the size of the whole input picture, whereas BuildOvraArgs checks the
    // workspace against one grey plane of the destination.
    size = input.picture_buffer_size;
  } else {
    size = 0;
  }
  OVRA_TLOGD_T(kGraphTag, "Finish CalcWorkSpaceMemSize, RgbToGrayscale WorkSpace MemSize is %zu",
               static_cast<size_t>(size));
  return 0;
}

void RgbToGrayscaleKernel::UpdateSingleChannePicInfo() {
  ko_vpc_pic_info& dst = params_.dstPic;
  // The stride must be set before the format changes, since GreyRowBytes recognises only the RGB
  // formats as 8-bit. After the switch to YUV_400, a width of 640 would give 2560 instead of 640.
  // The buffer size comes last because it uses the new stride.
  dst.picture_width_stride = GreyRowBytes(dst);
  dst.picture_format = IsU8Rgb(dst.picture_format) ? KO_PIXEL_FORMAT_YUV_400 : KO_PIXEL_FORMAT_Y_FP_138;
  dst.picture_buffer_size = dst.picture_width_stride * dst.picture_height_stride;
}

int RgbToGrayscaleKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  if (!CheckSrcPicParams(params_.srcPic) || !CheckDstPicParams(params_.dstPic)) return kGraphFailure;
  // The checks above see the destination as it was described; the single-plane rewrite follows
  // them and must precede the executor, which is built from the rewritten picture.
  if (params_.outputChannelNum == kOneChannel) UpdateSingleChannePicInfo();
  Vpc::RgbToGrayscaleExecutor executor(params_.srcPic, params_.dstPic);
  executor.SetRgbToGrayscaleParams(static_cast<int>(params_.outputChannelNum), params_.workspace);
  // Every non-zero result is turned into kGraphFailure, so the caller does not receive the
  // specific code.
  if (CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, false) != 0) {
    GRAPH_REPORT_INNER("CreateTlvListForOpKernel for RgbToGrayscale Op failed, please check.");
    return kGraphFailure;
  }
  return 0;
}

}  // namespace Ovra
