/*
 * Builds a crop as a batch crop-and-resize of a single region whose resize target equals the crop
 * size. BuildOvraArgs gathers the source, the destination and the window into params_.
 * BuildCmdlistBySqeInfo then converts the region to the executor's form, learns whether the output
 * is split, and sizes the TLV area accordingly. It reads params_ as it stands, so the arguments
 * must have been built successfully first.
 */
#include "CropKernel.h"

#include <cinttypes>
#include <string>
#include <vector>

#include "CropEntry.h"
#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "graph/OvraTools.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"

namespace Ovra {

namespace {

const std::string kCropType = "Crop";

// Dimensions of input 1 holding the crop height and width, by the storage
// format of input 0.
struct SizeDims {
  size_t height;
  size_t width;
};
// For a 224 high, 300 wide crop, an NHWC shape is [1, 224, 300, 3] and the other layout is [1, 3,
// 224, 300].
constexpr SizeDims kNhwcDims = {1, 2};
constexpr SizeDims kOtherDims = {2, 3};

}  // namespace

bool g_CROP_Kernel_Reg = OVRA_REGIST_KERNEL(kCropType, CropKernel);

CropKernel::CropKernel() = default;

CropKernel::~CropKernel() = default;

int CropKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (desc->GetSrcPicInfo(params_.srcPic) != 0) {
    GRAPH_REPORT_INNER("Build src pic info fail.");
    return kGraphFailure;
  }
  if (desc->GetDstPicInfo(params_.region.dest_pic_info) != 0) {
    GRAPH_REPORT_INNER("Build dst pic info fail.");
    return kGraphFailure;
  }
  if (GetCropConfig(desc) != 0) {
    GRAPH_REPORT_INNER("Get Crop Resize info fail.");
    return kGraphFailure;
  }
  return 0;
}

int CropKernel::GetCropConfig(const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::OvraContext* context = desc->GetDesc();
  // Tested first because the shape of tensor 1 is read further down with no null test of its own.
  if (CheckInputTensor(OVRA_CALL_SITE, context, 1, "input1Tensor") != 0) return kGraphFailure;
  std::vector<int64_t> offsets;
  if (desc->GetListIntAttr(offsets, 1) != 0) {
    GRAPH_REPORT_INNER("Get Crop offset(ListIntAttr) fail.");
    return kGraphFailure;
  }
  const gxrt::TensorDesc* input0 = context->GetInputDesc(0);
  if (input0 == nullptr) return GRAPH_REFUSE_NULL("input0Desc");
  // The layout comes from input 0, although the dimensions it selects are those of input 1. Any
  // format other than NHWC is read as channels first.
  const SizeDims dims = input0->GetStorageFormat() == gx::FORMAT_NHWC ? kNhwcDims : kOtherDims;
  // Dimensions past the shape's count read 0, which the crop rules refuse.
  const gxrt::Shape& size = context->GetTensor(1)->GetStorageShape();
  // Guards the reads of offsets 0 and 1 that follow.
  if (offsets.size() < 2) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(offsets.size()), "Crop Offset Size",
                              "Crop offset size [%zu] should be >= 2", offsets.size());
  }
  // Offsets [top, left] outside [-2^31, 2^32) and the size's dimensions
  // outside [0, 2^32) are refused: their low 32 bits would crop another
  // window. A negative offset that 32 bits hold is a huge one for the
  // executor to refuse, as before.
  for (size_t i = 0; i < 2; ++i) {
    if (CheckHeldBy32Bits(OVRA_CALL_SITE, offsets[i], "Crop Offset",
                          "crop offset %zu is %" PRId64 ", not a 32-bit offset.", i, offsets[i]) != 0) {
      return kGraphFailure;
    }
  }
  // Both dimensions are tested before the region is written, so a refusal here leaves the earlier
  // crop window in place.
  if (CheckStorageDim32(OVRA_CALL_SITE, dims.width, size.GetDim(dims.width)) != 0 ||
      CheckStorageDim32(OVRA_CALL_SITE, dims.height, size.GetDim(dims.height)) != 0) {
    return kGraphFailure;
  }
  ko_vpc_crop_region& crop = params_.region.crop_region;
  crop.top_offset = static_cast<uint32_t>(offsets[0]);
  crop.left_offset = static_cast<uint32_t>(offsets[1]);
  crop.crop_width = static_cast<uint32_t>(size.GetDim(dims.width));
  crop.crop_height = static_cast<uint32_t>(size.GetDim(dims.height));
  // The target size repeats the crop size, so a 300 x 224 window is written as 300 x 224 and
  // nothing is scaled.
  params_.region.resize_info = {crop.crop_width, crop.crop_height, 0};
  OVRA_TLOGD_T(kGraphTag, "leftOffset:%u, topOffset:%u, cropHeight:%u, cropWidth:%u", crop.left_offset, crop.top_offset,
               crop.crop_height, crop.crop_width);
  return 0;
}

int CropKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  Vpc::CropResizePaddingPasteExecutor executor(params_.srcPic);
  executor.SetTaskGroupNum(kCropTaskGroupNum);
  bool split = false;
  // Kept in a named vector so the pointer passed to the executor stays valid until the entry has
  // been built.
  const std::vector<ko_vpc_crop_resize_region> regions = CropResizeRegionsOf(&params_.region, params_.regionNum);
  if (!executor.SetBatchCropResizeParaForGraph(regions.data(), params_.regionNum, split)) {
    GRAPH_REPORT_INNER("Set crop resize user para fail, please check.");
    return kGraphFailure;
  }
  // `split` has its final value only after the batch setter has run, so the area is sized here.
  // With argsSize 204800 the slice is 20480 bytes: a split output gets all of it, an unsplit one
  // 8192. With argsSize 40960 both get 4096.
  return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, true, CropTlvSize(sqeInfo, split, false));
}

}  // namespace Ovra
