/*
 * Turns one operator request into a warp-affine entry driven by a matrix that arrives as tensor
 * data. BuildOvraArgs fills params_ with both pictures, then the sampling options, then the
 * matrix. BuildCmdlistBySqeInfo only passes those fields to the shared entry step, so it relies on
 * a build that succeeded. A failed check ends the build with a failure code, and fields written
 * before it keep their new values.
 */
#include "WarpAffineV2Kernel.h"

#include <cstring>
#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "gxrt/ovra_context.h"

namespace Ovra {

namespace {

const std::string kWarpAffineV2Type = "WarpAffineV2";

constexpr uint32_t kLayoutAttr = 3;
constexpr size_t kMatrixRows = 2;
constexpr size_t kMatrixCols = 3;
constexpr uint32_t kMatrixBytes = kMatrixRows * kMatrixCols * sizeof(float);

}  // namespace

bool g_WARP_AFFINE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kWarpAffineV2Type, WarpAffineV2Kernel);

WarpAffineV2Kernel::WarpAffineV2Kernel() = default;

WarpAffineV2Kernel::~WarpAffineV2Kernel() = default;

int WarpAffineV2Kernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetInOutputPicInfo(desc, params_.srcPic, params_.dstPic, kLayoutAttr) != 0) {
    GRAPH_REPORT_INNER("Build src or dst pic info fail.");
    return kGraphFailure;
  }
  if (GetWarpAffineV2Config(desc) != 0) {
    GRAPH_REPORT_INNER("Get WarpAffineV2 info fail.");
    return kGraphFailure;
  }
  return 0;
}

int WarpAffineV2Kernel::GetWarpAffineV2Config(const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::RuntimeAttrs* attrs = AttrsOf(OVRA_CALL_SITE, desc);
  if (attrs == nullptr) return kGraphFailure;
  // AttrsOf has already refused a null context, so this one needs no further test.
  const gxrt::OvraContext* context = desc->GetDesc();

  const auto* interpolation = static_cast<const char*>(attrs->GetPointerByIndex(0));
  if (interpolation == nullptr) return GRAPH_REFUSE_NULL("interpolation");
  if (!InterpolationOf(interpolation, params_.config.interpolation)) {
    return GRAPH_REFUSE_VALUE(interpolation, "interpolation",
                              "Only support bilinear and nearest, current interpolation is %s.", interpolation);
  }
  const auto* mode = static_cast<const char*>(attrs->GetPointerByIndex(1));
  if (mode == nullptr) return GRAPH_REFUSE_NULL("paddingMode");
  // Unlike Rotate, this operator refuses edge padding, so border_type is 0 on every accepted
  // request.
  if (std::strcmp(mode, "constant") != 0) {
    return GRAPH_REFUSE_VALUE(mode, "paddingMode", "Only support padding constant mode, current mode is %s.", mode);
  }
  params_.config.border_type = 0;
  const auto* value = static_cast<const float*>(attrs->GetPointerByIndex(2));
  if (value == nullptr) return GRAPH_REFUSE_NULL("paddingValue");
  for (size_t c = 0; c < 3; ++c) params_.config.scalar_value[c] = static_cast<double>(*value);

  if (CheckInputTensor(OVRA_CALL_SITE, context, 1, "inputMatrixTensor") != 0) return kGraphFailure;
  ValueInput input;
  if (GetValueInput(OVRA_CALL_SITE, context, 1, "matrixPtr", input) != 0) return kGraphFailure;
  // The copy below takes exactly 2 x 3 x 4 = 24 bytes, so a shorter tensor has to be refused
  // first; a longer one passes and its extra bytes are ignored.
  if (input.size < kMatrixBytes) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(input.size), "Tensor data size", "Tensor data size should be >= %u.",
                              kMatrixBytes);
  }
  float values[kMatrixRows * kMatrixCols] = {};
  // Copying the bytes, rather than reading through a float pointer, puts no alignment demand on
  // input.data.
  std::memcpy(values, input.data, sizeof(values));
  ko_transform_matrix& matrix = params_.transformMatrix;
  std::memset(&matrix, 0, sizeof(matrix));
  for (uint32_t i = 0; i < kMatrixRows; ++i) {
    for (uint32_t j = 0; j < kMatrixCols; ++j) {
      // The floats are stored row by row: i = 1, j = 2 takes values[5], the vertical offset.
      matrix.matrix[i][j] = values[i * kMatrixCols + j];
      OVRA_TLOGD_T(kGraphTag, "transformMatrix_.matrix i{%u}j{%u} : {%f}", i, j,
                   static_cast<double>(matrix.matrix[i][j]));
    }
  }
  return 0;
}

int WarpAffineV2Kernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  return CreateWarpEntry(OVRA_CALL_SITE, sqeInfo, params_.srcPic, params_.dstPic, params_.config,
                         &params_.transformMatrix, nullptr, true);
}

}  // namespace Ovra
