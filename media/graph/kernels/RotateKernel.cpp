// Built with -ffp-contract=off: the matrix must come out bit for bit as the
// steps below state, each in its own precision.
#include "RotateKernel.h"

#include <cmath>
#include <cstring>
#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "gxrt/ovra_context.h"

namespace Ovra {

namespace {

const std::string kRotateType = "Rotate";

constexpr uint32_t kLayoutAttr = 6;
// Five covers indexes 0 to 4, the ones read whatever the padding mode. The padding value at index
// 5 is needed only for constant padding and has its own null check there.
constexpr size_t kMinAttrNum = 5;
constexpr size_t kCenterValues = 2;
constexpr float kAngleEpsilon = 1e-6f;
constexpr double kPi = 3.14159265358979323846;

enum RotateAttr : size_t {
  kAngleAttr = 0,
  kCenterAttr = 1,
  kExpandAttr = 2,
  kInterpolationAttr = 3,
  kPaddingModeAttr = 4,
  kPaddingValueAttr = 5,
};

// Neighbouring floats near 90 lie about 7.6e-6 apart, wider than the tolerance, so of the float
// angles passed here only exactly 90, 180 and 270 match.
bool Near(double value, double target) { return std::fabs(value - target) <= static_cast<double>(kAngleEpsilon); }

}  // namespace

// Runs during static initialization and reads kRotateType, so the string must stay defined above
// it: globals of one source file are initialized in order of definition.
bool g_ROTATE_Kernel_Reg = OVRA_REGIST_KERNEL(kRotateType, RotateKernel);

RotateKernel::RotateKernel() = default;

RotateKernel::~RotateKernel() = default;

// The pictures must be filled before the configuration is read, because the default centre and the
// expand shift are computed from their sizes.
int RotateKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetInOutputPicInfo(desc, params_.srcPic, params_.dstPic, kLayoutAttr) != 0) {
    GRAPH_REPORT_INNER("Build src or dst pic info failed.");
    return kGraphFailure;
  }
  if (GetRotateConfig(desc) != 0) {
    GRAPH_REPORT_INNER("Get rotate config failed.");
    return kGraphFailure;
  }
  return 0;
}

int RotateKernel::GetRotateConfig(const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::RuntimeAttrs* attrs = AttrsOf(OVRA_CALL_SITE, desc);
  if (attrs == nullptr) return kGraphFailure;
  const size_t count = attrs->GetAttrNum();
  if (count < kMinAttrNum) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(count), "attrsNum", "Ovra context attrs num [%zu] less than %zu.", count,
                              kMinAttrNum);
  }

  // The centre is settled before the angle is looked at, since GetRotateMatrix reads centerX,
  // centerY and centerGiven.
  const auto* center = static_cast<const gxrt::ContinuousVector<int64_t>*>(attrs->GetPointerByIndex(kCenterAttr));
  if (center == nullptr) return GRAPH_REFUSE_NULL("center");
  // An empty list means the middle by size, so 1920 x 1080 gives (960, 540). centerGiven stays
  // false, which lets GetRotateMatrix move the point onto the pixel grid.
  if (center->GetSize() == 0) {
    params_.centerX = static_cast<float>(params_.srcPic.picture_width * 0.5);
    params_.centerY = static_cast<float>(params_.srcPic.picture_height * 0.5);
  } else if (center->GetSize() == kCenterValues) {
    params_.centerX = static_cast<float>(center->GetData()[0]);
    params_.centerY = static_cast<float>(center->GetData()[1]);
    params_.centerGiven = true;
  } else {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(center->GetSize()), "centerAttr->GetSize()",
                              "center attr size [%zu] not equal %zu.", center->GetSize(), kCenterValues);
  }

  const auto* angle = static_cast<const float*>(attrs->GetPointerByIndex(kAngleAttr));
  if (angle == nullptr) return GRAPH_REFUSE_NULL("angle");
  const auto* expand = static_cast<const uint8_t*>(attrs->GetPointerByIndex(kExpandAttr));
  if (expand == nullptr) return GRAPH_REFUSE_NULL("expand");
  GetRotateMatrix(*angle, *expand != 0, params_.matrix);

  const auto* interpolation = static_cast<const char*>(attrs->GetPointerByIndex(kInterpolationAttr));
  if (interpolation == nullptr) return GRAPH_REFUSE_NULL("interpolation");
  if (!InterpolationOf(interpolation, params_.config.interpolation)) {
    return GRAPH_REFUSE_VALUE(interpolation, "interpolation", "interpolation is %s, only support bilinear and nearest.",
                              interpolation);
  }

  const auto* mode = static_cast<const char*>(attrs->GetPointerByIndex(kPaddingModeAttr));
  if (mode == nullptr) return GRAPH_REFUSE_NULL("paddingMode");
  if (std::strcmp(mode, "constant") == 0) {
    params_.config.border_type = 0;
    const auto* value = static_cast<const float*>(attrs->GetPointerByIndex(kPaddingValueAttr));
    if (value == nullptr) return GRAPH_REFUSE_NULL("paddingValue");
    // One attribute value fills all three channels; with edge padding they keep the zeros params_
    // starts with.
    for (size_t c = 0; c < 3; ++c) params_.config.scalar_value[c] = static_cast<double>(*value);
  } else if (std::strcmp(mode, "edge") == 0) {
    params_.config.border_type = 1;
  } else {
    return GRAPH_REFUSE_VALUE(mode, "paddingMode", "Only support padding mode constant and edge, mode is %s.", mode);
  }
  return 0;
}

// Picks the centre that makes the matrix offsets whole numbers. At 90 degrees a 4 x 3 source gets
// (1.5, 1.5), so x' = y and y' = 3 - x: corner (3, 0) lands on (0, 0) and the 3 x 4 result starts
// at the origin. At 270 the height takes the place of the width. At 0 the offsets vanish for any
// centre.
void RotateKernel::UpdateCenterPoint(float srcWidth, float srcHeight, float angle, bool& expand) {
  float x = 0;
  float y = 0;
  if (std::fabs(angle) <= kAngleEpsilon) {
    x = 0;
    y = 0;
  } else if (Near(angle, 180.0)) {
    x = (srcWidth - 1) * 0.5f;
    y = (srcHeight - 1) * 0.5f;
  } else if (Near(angle, 90.0)) {
    x = (srcWidth - 1) * 0.5f;
    y = x;
  } else if (Near(angle, 270.0)) {
    x = (srcHeight - 1) * 0.5f;
    y = x;
  } else {
    return;
  }
  params_.centerX = x;
  params_.centerY = y;
  expand = false;
}

void RotateKernel::GetRotateMatrix(float angle, bool expand, ko_transform_matrix& matrix) {
  // 450 degrees becomes 90, and 90 / 180 is exactly 0.5 as a float, so theta is half of pi.
  const float a = static_cast<float>(std::fmod(static_cast<double>(angle), 360.0));
  const double theta = static_cast<double>(a / 180.0f) * kPi;
  const ko_vpc_pic_info& src = params_.srcPic;
  const ko_vpc_pic_info& dst = params_.dstPic;
  // A half turn keeps the picture's size, so it is snapped even without expand; quarter turns are
  // snapped only with it. The call may clear the local expand, which then skips the shift at the
  // end.
  if (!params_.centerGiven && (expand || Near(a, 180.0))) {
    UpdateCenterPoint(static_cast<float>(src.picture_width), static_cast<float>(src.picture_height), a, expand);
  }
  const float c = static_cast<float>(std::cos(theta));
  const float s = static_cast<float>(std::sin(theta));
  const float cx = params_.centerX;
  const float cy = params_.centerY;
  std::memset(&matrix, 0, sizeof(matrix));
  matrix.matrix[0][0] = c;
  matrix.matrix[0][1] = s;
  // The offsets hold the centre still: c * cx + s * cy + (1 - c) * cx - s * cy is cx again.
  matrix.matrix[0][2] = (1 - c) * cx - s * cy;
  matrix.matrix[1][0] = -s;
  matrix.matrix[1][1] = c;
  matrix.matrix[1][2] = s * cx + (1 - c) * cy;
  if (!expand) return;
  // Signed, since the destination may be the smaller one: 100 against 120 gives -20 and a shift of
  // -10. From 100 to 142 the shift is 21, taking the middle from 50 to 71.
  const int32_t dw = static_cast<int32_t>(dst.picture_width - src.picture_width);
  const int32_t dh = static_cast<int32_t>(dst.picture_height - src.picture_height);
  matrix.matrix[0][2] = static_cast<float>(static_cast<double>(matrix.matrix[0][2]) + dw * 0.5);
  matrix.matrix[1][2] = static_cast<float>(static_cast<double>(matrix.matrix[1][2]) + dh * 0.5);
}

int RotateKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  // The non-null matrix selects the affine path, so the null table is never read.
  return CreateWarpEntry(OVRA_CALL_SITE, sqeInfo, params_.srcPic, params_.dstPic, params_.config, &params_.matrix,
                         nullptr, true);
}

}  // namespace Ovra
