/*
 * Cuts one unscaled rectangle out of a source picture by a single vision engine task.
 * BuildOvraArgs stores both pictures, then has GetCropConfig check the box inputs and turn the
 * corners into an offset and an extent. BuildCmdlistBySqeInfo later hands that stored window to
 * the crop executor, so it depends on a successful BuildOvraArgs.
 */
#include "ImgCropKernel.h"

#include <cstring>
#include <string>

#include "CropEntry.h"
#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"

namespace Ovra {

namespace {

const std::string kImgCropType = "ImgCrop";

constexpr size_t kBoxBytes = 16;
constexpr size_t kBoxIndexBytes = 4;

}  // namespace

bool g_IMG_CROP_Kernel_Reg = OVRA_REGIST_KERNEL(kImgCropType, ImgCropKernel);

ImgCropKernel::ImgCropKernel() = default;

ImgCropKernel::~ImgCropKernel() = default;

int ImgCropKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetInOutputPicInfo(desc, params_.srcPic, params_.cropInfo.dest_pic_info, 0) != 0) {
    GRAPH_REPORT_INNER("Get src or dst pic info fail.");
    return kGraphFailure;
  }
  if (GetCropConfig(desc) != 0) {
    GRAPH_REPORT_INNER("Get Crop info fail.");
    return kGraphFailure;
  }
  return 0;
}

int ImgCropKernel::GetCropConfig(const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::OvraContext* context = desc->GetDesc();
  ValueInput box;
  ValueInput boxIndex;
  // Evaluation stops at the first failure, so both tensors are checked before the data of either
  // is fetched.
  if (CheckInputTensor(OVRA_CALL_SITE, context, 1, "boxTensor") != 0 ||
      CheckInputTensor(OVRA_CALL_SITE, context, 2, "boxIndexTensor") != 0 ||
      GetValueInput(OVRA_CALL_SITE, context, 1, "boxData", box) != 0 ||
      GetValueInput(OVRA_CALL_SITE, context, 2, "boxIndexData", boxIndex) != 0) {
    return kGraphFailure;
  }
  // Both sizes are compared exactly before either buffer is copied, so the fixed-length copies
  // below stay within the data.
  if (box.size != kBoxBytes) {
    GRAPH_REPORT_INNER("only support boxTensor size be %zu, current is %zu", kBoxBytes, box.size);
    return kGraphFailure;
  }
  if (boxIndex.size != kBoxIndexBytes) {
    GRAPH_REPORT_INNER("only support boxIndexTensor size be %zu, current is %zu", kBoxIndexBytes, boxIndex.size);
    return kGraphFailure;
  }
  int32_t index = 0;
  std::memcpy(&index, boxIndex.data, sizeof(index));
  if (index != 0) {
    GRAPH_REPORT_INNER("only support crop for source picture 0, current is %d", index);
    return kGraphFailure;
  }
  uint32_t corners[4];  // x1, y1, x2, y2
  std::memcpy(corners, box.data, sizeof(corners));
  ko_vpc_crop_region& crop = params_.cropInfo.crop_region;
  crop.left_offset = corners[0];
  crop.top_offset = corners[1];
  // The second corner is exclusive, so plain differences give the extent: corners (10, 20) and
  // (110, 70) make a window of 100 x 50 at offset (10, 20).
  crop.crop_width = corners[2] - corners[0];
  crop.crop_height = corners[3] - corners[1];
  OVRA_TLOGD_T(kGraphTag, "leftOffset:%u, topOffset:%u, cropHeight:%u, cropWidth:%u", crop.left_offset, crop.top_offset,
               crop.crop_height, crop.crop_width);
  return 0;
}

int ImgCropKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (vpcProcessor_ == nullptr) return GRAPH_REFUSE_NULL("vpcProcessor_");
  Vpc::CropResizePaddingPasteExecutor executor(params_.srcPic);
  executor.SetTaskGroupNum(kCropTaskGroupNum);
  bool split = false;
  // Fills in `split`, which the TLV size in the final call depends on; the two steps cannot be
  // swapped.
  if (!executor.SetCropParaForSplit(params_.cropInfo, split)) {
    GRAPH_REPORT_INNER("Set crop user para fail, please check.");
    return kGraphFailure;
  }
  return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, true, CropTlvSize(sqeInfo, split, true));
}

}  // namespace Ovra
