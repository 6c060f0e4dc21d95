/*
 * Prepares a saturation change as a weighted blend of the input with its own grey version.
 * BuildOvraArgs collects the weights, the input and output pictures and two intermediate grey
 * pictures placed in workspace memory, all in params_. BuildCmdlistBySqeInfo later passes that
 * state to a single executor, so it relies on BuildOvraArgs having succeeded. CalcWorkSpaceMemSize
 * works from the descriptor alone and does not touch params_.
 */
#include "AdjustSaturationV2Kernel.h"

#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/AdjustSaturationExecutor.h"

namespace Ovra {

namespace {

const std::string kAdjustSaturationV2Type = "AdjustSaturationV2";

constexpr uint32_t kThreeChannels = 3;

}  // namespace

bool g_ADJUST_SATURATION_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kAdjustSaturationV2Type, AdjustSaturationV2Kernel);

AdjustSaturationV2Kernel::AdjustSaturationV2Kernel() = default;

AdjustSaturationV2Kernel::~AdjustSaturationV2Kernel() = default;

int AdjustSaturationV2Kernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetBlendingConfig(desc->GetDesc()) != 0) {
    GRAPH_REPORT_INNER("Fail to get blending params from Op desc.");
    return kGraphFailure;
  }
  // Both pictures are needed before the steps below: the format test, the grey pictures and the
  // workspace bound all read dstPic.
  if (GetInOutputPicInfo(desc, params_.srcPic, params_.dstPic, 0) != 0) {
    GRAPH_REPORT_INNER("Fail to get AdjustSaturationV2 input or output pic info.");
    return kGraphFailure;
  }
  const int32_t dstFormat = static_cast<int32_t>(params_.dstPic.picture_format);
  OVRA_TLOGD_T(kGraphTag, "The pixel format of saturationParam_.src is %d, format of saturationParam_.dst is %d.",
               static_cast<int32_t>(params_.srcPic.picture_format), dstFormat);
  // Planar and packed RGB are both accepted for the output, while the three-channel grey picture
  // is always packed.
  if (dstFormat != KO_PIXEL_FORMAT_RGB_888 && dstFormat != KO_PIXEL_FORMAT_RGB_888_69) {
    return GRAPH_REFUSE_VALUE(ValueText::Signed(dstFormat), "Output pic format", "%s",
                              "The format of output pic should be RGB_888 or RGB_888_PLANAR.");
  }
  if (GetSingleChnGrayPicInfo(desc) != 0) {
    GRAPH_REPORT_INNER("Get SingleChnGrayPicInfo fail.");
    return kGraphFailure;
  }
  // The grey planes the passes write: width x height stride bytes, and
  // three times that.
  const uint64_t plane = static_cast<uint64_t>(params_.dstPic.picture_width) * params_.dstPic.picture_height_stride;
  // The cast above widens before multiplying, so a large picture cannot wrap at 32 bits. For a
  // width of 1920 and a height stride of 1080, workspace 0 must hold 2073600 bytes and workspace 1
  // must hold 6220800.
  if (CheckWorkspaceBound(OVRA_CALL_SITE, desc, 0, plane) != 0 ||
      CheckWorkspaceBound(OVRA_CALL_SITE, desc, 1, plane * kThreeChannels) != 0) {
    return kGraphFailure;
  }
  return 0;
}

int AdjustSaturationV2Kernel::GetBlendingConfig(gxrt::OvraContext* context) {
  OVRA_TLOGI_T(kGraphTag, "Start getting blending params from Op desc.");
  float alpha = 0.0f;
  // Exactly one float is asked for, so input 1 must hold at least 4 bytes; a longer tensor passes
  // and its further values are ignored.
  if (ReadFloats(OVRA_CALL_SITE, context, 1, "input1Tensor", "alpha", &alpha, 1) != 0) return kGraphFailure;
  ko_vpc_blending_config& blend = params_.blendConfig;
  blend.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
  blend.left_offset = 0;
  blend.top_offset = 0;
  blend.add_weight.alpha = alpha;
  // The weights add up to 1, so brightness is kept while colour moves towards or away from grey.
  // An alpha of 0.25 gives beta 0.75, alpha 1 gives the input unchanged, and alpha 1.5 gives beta
  // -0.5, which strengthens the colour. No range is tested here.
  blend.add_weight.beta = 1.0f - alpha;
  blend.add_weight.gamma = 0.0f;
  OVRA_TLOGD_T(kGraphTag,
               "Finish getting Blending params. For blendConfigParam_, alpha is %f, beta is %f, gamma is %f, "
               "blending_type is %d, left_offset is %u, top_offset is %u.",
               static_cast<double>(blend.add_weight.alpha), static_cast<double>(blend.add_weight.beta),
               static_cast<double>(blend.add_weight.gamma), static_cast<int32_t>(blend.blending_type),
               blend.left_offset, blend.top_offset);
  return 0;
}

// Must run after dstPic is filled, since each size below is taken from it. Both workspace
// addresses are fetched before either picture is written, so a failed lookup leaves the grey
// pictures as they were.
int AdjustSaturationV2Kernel::GetSingleChnGrayPicInfo(const std::shared_ptr<OvraOpsDesc>& desc) {
  void* first = nullptr;
  if (desc->GetWorkSpaceMem(first, 0) != 0) {
    GRAPH_REPORT_INNER("Get firstWorkSpaceMem failed.");
    return kGraphFailure;
  }
  void* second = nullptr;
  if (desc->GetWorkSpaceMem(second, 1) != 0) {
    GRAPH_REPORT_INNER("Get secondWorkSpaceMem failed.");
    return kGraphFailure;
  }
  const ko_vpc_pic_info& dst = params_.dstPic;
  ko_vpc_pic_info& single = params_.singleChnGrayPic;
  single.picture_address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(first));
  single.picture_buffer_size = dst.picture_buffer_size;
  single.picture_width = dst.picture_width;
  single.picture_height = dst.picture_height;
  // The rows are tight, one byte per pixel, whatever padding the destination's rows have. The
  // height stride is kept from the destination, which is why the bound in BuildOvraArgs multiplies
  // width by height stride.
  single.picture_width_stride = dst.picture_width;
  single.picture_height_stride = dst.picture_height_stride;
  single.picture_format = KO_PIXEL_FORMAT_YUV_400;
  ko_vpc_pic_info& three = params_.threeChnGrayPic;
  // Copies the finished one-channel picture and then replaces only address, width stride and
  // format, so the shared sizes must be set before this line.
  three = single;
  three.picture_address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(second));
  // Three interleaved bytes per pixel: a width of 100 gives a stride of 300, against 100 for the
  // one-channel picture.
  three.picture_width_stride = kThreeChannels * dst.picture_width;
  three.picture_format = KO_PIXEL_FORMAT_RGB_888;
  OVRA_TLOGD_T(kGraphTag,
               "For singleChnGrayPic_, picture_buffer_size is %u, picture_width is %u, picture_height is %u, "
               "picture_width_stride is %u, picture_height_stride is %u.",
               single.picture_buffer_size, single.picture_width, single.picture_height, single.picture_width_stride,
               single.picture_height_stride);
  return 0;
}

int AdjustSaturationV2Kernel::CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) {
  ko_vpc_pic_info input{};
  if (desc->GetOpPicShapeInfoByAttr(input, true, 0, 0) != 0) {
    GRAPH_REPORT_INNER("Get SaturationV2 input pic info from attr failed.");
    return kGraphFailure;
  }
  // `size` is written only on success; after a refusal the caller's value is unchanged.
  size = input.picture_buffer_size;
  OVRA_TLOGD_T(kGraphTag, "Finish CalcWorkSpaceMemSize, AdjustSaturationV2Kernel WorkSpace MemSize is %zu",
               static_cast<size_t>(size));
  return 0;
}

int AdjustSaturationV2Kernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  Vpc::AdjustSaturationExecutor executor(params_.srcPic, params_.dstPic);
  // The grey pictures and weights go in before the check, so the check and the entry both work on
  // an executor that already has them.
  executor.SetUserPara(params_.singleChnGrayPic, params_.threeChnGrayPic, params_.blendConfig);
  if (!executor.CheckUserPicForGraph()) {
    GRAPH_REPORT_INNER("Check adjustSaturation param fail, please check.");
    return kGraphFailure;
  }
  // Any error from CreateVpcEntry is reported and turned into kGraphFailure, so a media error code
  // does not reach the caller from this kernel.
  if (CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, false) != 0) {
    GRAPH_REPORT_INNER("CreateTlvList for AdjustSaturationOp failed.");
    return kGraphFailure;
  }
  // One entry carries all the passes. The count is set last, so a refused build leaves sqeNum
  // alone.
  sqeInfo.sqeNum = 1;
  return 0;
}

}  // namespace Ovra
