/*
 * Turns a reverse along one axis into a vertical or horizontal flip of a picture. BuildOvraArgs
 * reads the source, lets GetReverseConfig work out the layout and the axis, and then reads the
 * destination. ConfigFlipDirection matches layout, dimension count and axis against kAxisRules and
 * stores the flip mode in params_. BuildCmdlistBySqeInfo passes that mode to the flip executor, so
 * it depends on a successful BuildOvraArgs.
 */
#include "ReverseV2Kernel.h"

#include <cstring>
#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "graph/OvraTools.h"
#include "vpc/executors/FlipExecutor.h"

namespace Ovra {

namespace {

const std::string kReverseV2Type = "ReverseV2";

// The axes of a vertical and a horizontal flip by layout and dimension
// count, each as counted from the front and from the back.
struct AxisRule {
  gx::Format format;
  size_t dimNum;
  int vertical[2];
  int horizontal[2];
};

// The second number of each pair is the first minus the dimension count. For NHWC with 4
// dimensions the height axis is 1, or 1 - 4 = -3; with 3 dimensions it is 0, or 0 - 3 = -3.
const AxisRule kAxisRules[] = {
    {gx::FORMAT_NHWC, 4, {1, -3}, {2, -2}},
    {gx::FORMAT_NHWC, 3, {0, -3}, {1, -2}},
    {gx::FORMAT_NCHW, 4, {2, -2}, {3, -1}},
    {gx::FORMAT_NCHW, 3, {1, -2}, {2, -1}},
};

constexpr int32_t kPrimaryFormatMask = 0xFF;

bool IsOneOf(int axis, const int (&axes)[2]) { return axis == axes[0] || axis == axes[1]; }

}  // namespace

bool g_REVERSE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kReverseV2Type, ReverseV2Kernel);

ReverseV2Kernel::ReverseV2Kernel() = default;

ReverseV2Kernel::~ReverseV2Kernel() = default;

int ReverseV2Kernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (desc->GetSrcPicInfo(params_.srcPic) != 0) {
    GRAPH_REPORT_INNER("Build src pic info fail.");
    return kGraphFailure;
  }
  if (GetReverseConfig(desc->GetDesc()) != 0) {
    GRAPH_REPORT_INNER("Get Reverse info fail.");
    return kGraphFailure;
  }
  if (desc->GetDstPicInfo(params_.dstPic) != 0) {
    GRAPH_REPORT_INNER("Build dst pic info fail.");
    return kGraphFailure;
  }
  return 0;
}

int ReverseV2Kernel::GetReverseConfig(const gxrt::OvraContext* context) {
  ValueInput axes;
  // The order matters: the tensor is checked first, then its address is fetched into `axes`, and
  // only then is its size compared with one int32.
  if (CheckInputTensor(OVRA_CALL_SITE, context, 1, "input1Tensor") != 0 ||
      GetValueInput(OVRA_CALL_SITE, context, 1, "dimIdx", axes) != 0 ||
      CheckValueInputSize(OVRA_CALL_SITE, 1, axes, "dimIdx", sizeof(int32_t)) != 0) {
    return kGraphFailure;
  }
  const gxrt::StorageShape* shape = context->GetStorageShape(0);
  const gxrt::TensorDesc* input0 = context->GetInputDesc(0);
  if (shape == nullptr) return GRAPH_REFUSE_NULL("input0Shape");
  if (input0 == nullptr) return GRAPH_REFUSE_NULL("input0Desc");
  const gxrt::Shape storage = shape->GetStorageShape();
  // Only the low byte takes part in the layout comparison, so bits above it cannot make a known
  // layout look foreign. A stored value of 0x0301, for example, is compared as 0x01.
  gx::Format format = static_cast<gx::Format>(static_cast<int32_t>(input0->GetStorageFormat()) & kPrimaryFormatMask);
  // This runs before the layout test because an ND format has to be replaced by the layout its
  // shape implies; tested earlier, it would be refused.
  if (!InferDataFormatND(storage, format)) return kGraphFailure;
  if (format != gx::FORMAT_NCHW && format != gx::FORMAT_NHWC) {
    const int32_t value = static_cast<int32_t>(format);
    return GRAPH_REFUSE_VALUE(ValueText::Signed(value), "picPriFmt", "Reverse not support Fmt: %d.", value);
  }
  int32_t axis = 0;
  // Copies only the first axis, so further values in the tensor have no effect. memcpy avoids
  // assuming int32 alignment of the data.
  std::memcpy(&axis, axes.data, sizeof(axis));
  return ConfigFlipDirection(format, storage, axis) ? 0 : kGraphFailure;
}

bool ReverseV2Kernel::ConfigFlipDirection(gx::Format format, gxrt::Shape shape, int axis) {
  // At most one row fits a layout and dimension count. Axis 0 of a 4-dimensional picture is the
  // batch and axis 3 of NHWC the channels; neither is in the row, so the loop ends and the axis is
  // refused.
  for (const AxisRule& rule : kAxisRules) {
    if (rule.format != format || rule.dimNum != shape.GetDimNum()) continue;
    if (IsOneOf(axis, rule.vertical)) {
      params_.flipMode = KO_FLIP_VERTICAL;
      return true;
    }
    if (IsOneOf(axis, rule.horizontal)) {
      params_.flipMode = KO_FLIP_HORIZONTAL;
      return true;
    }
  }
  GRAPH_REPORT_INNER("only support h, w reverse.");
  return false;
}

int ReverseV2Kernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  Vpc::FlipExecutor executor(params_.srcPic, params_.dstPic);
  // The pictures are checked before the flip mode is set, so a refusal here leaves the executor
  // unconfigured and no entry is created.
  if (!executor.CheckUserParaForGraph()) {
    GRAPH_REPORT_INNER("Check flip user para fail, please check.");
    return kGraphFailure;
  }
  if (!executor.SetUserPara(params_.flipMode, Vpc::PIPELINE_POS_0, Vpc::PIPELINE_POS_0)) {
    GRAPH_REPORT_INNER("Set flip user para fail, please check.");
    return kGraphFailure;
  }
  return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, false);
}

}  // namespace Ovra
