// Built with -ffp-contract=off: the box conversion rounds each product and
// difference to single precision, as the operator defines it.
#include "CropResizeKernel.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CropEntry.h"
#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"

namespace Ovra {

namespace {

// Turns a batch of normalised boxes on one source picture into a crop-and-resize task for the
// vision engine. BuildOvraArgs reads the pictures, then the box inputs and the method, and leaves
// pixel windows and target sizes in params_. BuildCmdlistBySqeInfo takes the regions and their
// count from params_, so it has to run after a successful BuildOvraArgs. Both operator types
// register the same class and follow the same path.
const std::string kCropAndResizeType = "CropAndResize";
const std::string kCropAndResizeV2Type = "CropAndResizeV2";

// Bytes per box of inputs 1 (four floats), 2 (one index) and 3 (a pair).
constexpr size_t kBoxBytes = 16;
constexpr size_t kIndexBytes = 4;
constexpr size_t kSizeBytes = 8;

struct MethodRule {
  const char* method;
  uint32_t interpolation;
};
// The number is the code stored in each region's resize_info. Names are compared whole and by
// case, so "Bilinear" is refused.
const MethodRule kMethods[] = {{"bilinear", 0}, {"nearest", 1}};

// The value inputs, tested tensors first, then their data.
struct BoxInput {
  uint32_t idx;
  const char* tensorName;
  const char* dataName;
  size_t bytesPerBox;
};
// Row order matters: GetCropResizeConfig reads its inputs array by row position, with boxes at 0,
// indices at 1 and sizes at 2. A new row also needs a larger array there.
const BoxInput kBoxInputs[] = {
    {1, "input1Tensor", "input1Data", kBoxBytes},
    {2, "input2Tensor", "input2Data", kIndexBytes},
    {3, "input3Tensor", "input3Data", kSizeBytes},
};

// Whether a float truncates to a signed 64-bit integer: within [-2^63, 2^63)
// (which leaves out the infinities and NaN).
bool FitsInt64(float value) { return value >= -0x1p63f && value < 0x1p63f; }

// Copies the bytes instead of casting the pointer, so the tensor data need not be aligned for
// int32_t. `index` counts integers, not bytes.
int32_t ReadInt32(const void* data, size_t index) {
  int32_t value = 0;
  std::memcpy(&value, static_cast<const uint8_t*>(data) + index * sizeof(value), sizeof(value));
  return value;
}

}  // namespace

// The type strings must stay defined above these two lines: dynamic initialisation within one
// source file runs in order of definition, and the registrations use the strings.
bool g_CROP_AND_RESIZE_Kernel_Reg = OVRA_REGIST_KERNEL(kCropAndResizeType, CropResizeKernel);
bool g_CROP_AND_RESIZE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kCropAndResizeV2Type, CropResizeKernel);

CropResizeKernel::CropResizeKernel() = default;

CropResizeKernel::~CropResizeKernel() = default;

int CropResizeKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (desc->GetSrcPicInfo(params_.srcPic) != 0) {
    GRAPH_REPORT_INNER("Build src pic info fail.");
    return kGraphFailure;
  }
  // Sets regionNum as well as the destinations. It has to precede GetCropResizeConfig, which sizes
  // its input checks and bounds its loop by that count.
  if (desc->GetBatchDstPicInfo(params_.regions, params_.regionNum) != 0) {
    GRAPH_REPORT_INNER("Build dst pic info fail.");
    return kGraphFailure;
  }
  if (GetCropResizeConfig(desc) != 0) {
    GRAPH_REPORT_INNER("Get Crop Resize info fail.");
    return kGraphFailure;
  }
  return 0;
}

// Checks the three inputs and the method before touching a region, so a failure there leaves the
// crop windows and resize sizes unwritten. A count of zero passes through the loop without work
// and succeeds.
int CropResizeKernel::GetCropResizeConfig(const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::OvraContext* context = desc->GetDesc();
  for (const BoxInput& in : kBoxInputs) {
    if (CheckInputTensor(OVRA_CALL_SITE, context, in.idx, in.tensorName) != 0) return kGraphFailure;
  }
  // The tensors, then their data, then the data's sizes, each in input order.
  ValueInput inputs[3];
  for (size_t i = 0; i < std::size(kBoxInputs); ++i) {
    const BoxInput& in = kBoxInputs[i];
    if (GetValueInput(OVRA_CALL_SITE, context, in.idx, in.dataName, inputs[i]) != 0) return kGraphFailure;
  }
  for (size_t i = 0; i < std::size(kBoxInputs); ++i) {
    const BoxInput& in = kBoxInputs[i];
    // The required bytes grow with the box count: three boxes ask for 48, 12 and 24 bytes. The
    // reads in the box loop rely on this check.
    if (CheckValueInputSize(OVRA_CALL_SITE, in.idx, inputs[i], in.dataName, in.bytesPerBox * params_.regionNum) != 0) {
      return kGraphFailure;
    }
  }
  std::string method;
  if (desc->GetStringAttr(method, 1) != 0) {
    GRAPH_REPORT_INNER("Get CropAndResize method attr failed.");
    return kGraphFailure;
  }
  const MethodRule* rule = nullptr;
  for (const MethodRule& m : kMethods) {
    if (method == m.method) rule = &m;
  }
  if (rule == nullptr) {
    return GRAPH_REFUSE_VALUE(method.c_str(), "interpolationMode",
                              "Only support bilinear and nearest, current interpolation is %s.", method.c_str());
  }
  for (uint32_t i = 0; i < params_.regionNum; ++i) {
    const int32_t index = ReadInt32(inputs[1].data, i);
    if (index != 0) {
      return GRAPH_REFUSE_VALUE(ValueText::Signed(index), "Src pic idx",
                                "Ovra only support crop for source picture 0, current is %d", index);
    }
    float box[4];
    std::memcpy(box, static_cast<const uint8_t*>(inputs[0].data) + i * kBoxBytes, sizeof(box));
    // Each box owns two consecutive integers, height first: box 3 reads integers 6 and 7.
    const int32_t height = ReadInt32(inputs[2].data, 2 * i);
    const int32_t width = ReadInt32(inputs[2].data, 2 * i + 1);
    OVRA_TLOGD_T(kGraphTag, "boxNum: %d .", static_cast<int32_t>(i));
    OVRA_TLOGD_T(kGraphTag, "box value 0: %f, box value 1: %f, box value 2: %f, box value 3: %f .",
                 static_cast<double>(box[0]), static_cast<double>(box[1]), static_cast<double>(box[2]),
                 static_cast<double>(box[3]));
    OVRA_TLOGD_T(kGraphTag, "resize width : %d, resize height: %d .", width, height);
    ko_vpc_crop_resize_paste_region& region = params_.regions[i];
    if (ConvertBox(OVRA_CALL_SITE, i, box, region.crop_region) != 0) return kGraphFailure;
    // The initialiser wants width before height, the reverse of the order in the input.
    region.resize_info = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), rule->interpolation};
  }
  return 0;
}

int CropResizeKernel::ConvertBox(const ovra::log::CallSite& site, uint32_t box, const float values[4],
                                 ko_vpc_crop_region& crop) const {
  const float w = static_cast<float>(params_.srcPic.picture_width);
  const float h = static_cast<float>(params_.srcPic.picture_height);
  // A pixel position truncated toward zero to 64 bits, kept as its low 32
  // bits; `value` is the box value it comes from.
  auto truncate = [box, &site](float position, float value, uint32_t& out) {
    // The test comes before the cast because converting an out-of-range float to an integer is
    // undefined in C++. The report shows the box value the caller supplied, not the computed
    // position.
    if (!FitsInt64(position)) {
      return RefuseGraphValue(site, ValueText::Fixed(static_cast<double>(value)), "box value",
                              "box %u value %f is not a usable coordinate.", box, static_cast<double>(value));
    }
    // Going through int64_t keeps negative positions defined: -1.5 becomes -1 and is stored as
    // 4294967295, whereas a direct cast to uint32_t would be undefined.
    out = static_cast<uint32_t>(static_cast<int64_t>(position));
    return 0;
  };
  // Offsets go first because the extents below subtract their stored values. A source 1920 wide
  // with x1 = 0.25 gives a left offset of 480. A refusal of the top offset leaves the left one
  // already written.
  if (truncate(values[1] * w, values[1], crop.left_offset) != 0 ||
      truncate(values[0] * h, values[0], crop.top_offset) != 0) {
    return kGraphFailure;
  }
  // The extents from the stored offsets, converted back to float.
  const float width = w * values[3] - static_cast<float>(crop.left_offset);
  // Subtracting the truncated offset changes the result: for a height of 101, y1 = 0.5 and y2 = 1,
  // the offset 50.5 is stored as 50 and the extent is 51, while subtracting 50.5 would truncate to
  // 50.
  const float height = h * values[2] - static_cast<float>(crop.top_offset);
  if (truncate(width, values[3], crop.crop_width) != 0 || truncate(height, values[2], crop.crop_height) != 0) {
    return kGraphFailure;
  }
  return 0;
}

int CropResizeKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  Vpc::CropResizePaddingPasteExecutor executor(params_.srcPic);
  executor.SetTaskGroupNum(kCropTaskGroupNum);
  bool split = false;
  // Held in a local so that the array behind data() stays alive until the entry has been created.
  const std::vector<ko_vpc_crop_resize_region> regions = CropResizeRegionsOf(params_.regions, params_.regionNum);
  if (!executor.SetBatchCropResizeParaForGraph(regions.data(), params_.regionNum, split)) {
    GRAPH_REPORT_INNER("Set crop resize user para fail, please check.");
    return kGraphFailure;
  }
  // The executor has set `split` by now, and CropTlvSize needs it to choose the list size, so the
  // parameters must be set before this call.
  return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, true, CropTlvSize(sqeInfo, split, false));
}

}  // namespace Ovra
