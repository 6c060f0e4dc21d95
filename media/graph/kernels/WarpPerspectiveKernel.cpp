/*
 * Warps a picture through a perspective matrix by way of a lookup table instead of handing the
 * matrix to the entry. CalcWorkSpaceMemSize answers how much workspace the table takes;
 * BuildOvraArgs then reads the pictures and options and has the executor make the table for that
 * workspace. BuildCmdlistBySqeInfo creates the entry from the table record left in params_, so it
 * depends on a build that succeeded. The size query and the build both go through LutBytes, which
 * keeps their sizes under one rule.
 */
#include "WarpPerspectiveKernel.h"

#include <cstring>
#include <string>
#include <vector>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "gxrt/ovra_context.h"
#include "vpc/executors/WarpAffineExecutor.h"

namespace Ovra {

namespace {

const std::string kWarpPerspectiveType = "WarpPerspective";

constexpr uint32_t kInterpolationAttr = 2;
constexpr uint32_t kBorderAttr = 3;
constexpr uint32_t kConstantAttr = 4;
constexpr uint32_t kLayoutAttr = 5;
constexpr uint32_t kTableEntryBytes = 8;
constexpr size_t kCoeffNum = 9;

// Bytes of the remap table of a width x height destination, which the
// table's 32-bit size must hold: -1 after the "lut size" refusal (on behalf
// of `site`) when it does not.
int LutBytes(const ovra::log::CallSite& site, uint32_t width, uint32_t height, uint64_t& bytes) {
  // The pixels fit 64 bits; their bytes may not (2^31 x 2^31 x 8 wraps to
  // 0): such a size is shown as the largest 64-bit one.
  uint64_t needed = 0;
  if (__builtin_mul_overflow(static_cast<uint64_t>(width) * height, kTableEntryBytes, &needed)) needed = UINT64_MAX;
  // 16384 x 32768 pixels need exactly 2^32 bytes, one more than the limit, and are refused; 16384
  // x 32767 still pass.
  if (needed > UINT32_MAX) {
    return RefuseGraphValue(site, ValueText::Wide(needed), "lut size", "lut of %u x %u pixels does not fit 32 bits.",
                            width, height);
  }
  bytes = needed;
  return 0;
}

}  // namespace

// Reads kWarpPerspectiveType during static initialization, so that string has to stay defined
// earlier in this source file.
bool g_WARP_PERSPECTIVE_Kernel_Reg = OVRA_REGIST_KERNEL(kWarpPerspectiveType, WarpPerspectiveKernel);

WarpPerspectiveKernel::WarpPerspectiveKernel() = default;

WarpPerspectiveKernel::~WarpPerspectiveKernel() = default;

int WarpPerspectiveKernel::CalcWorkSpaceMemSize(const std::shared_ptr<OvraOpsDesc>& desc, uint64_t& size) {
  ko_vpc_pic_info dst{};
  if (desc->GetOpPicShapeInfoByAttr(dst, false, 0, kLayoutAttr) != 0) {
    GRAPH_REPORT_INNER("Fail to get Perspective dst pic info from op desc.");
    return kGraphFailure;
  }
  // The size of the table the build makes, never a wrapped product.
  uint64_t bytes = 0;
  // Only the destination counts, as the table has one entry for each of its pixels: 1920 x 1080
  // needs 16588800 bytes whatever the size of the source.
  if (LutBytes(OVRA_CALL_SITE, dst.picture_width, dst.picture_height, bytes) != 0) return kGraphFailure;
  size = bytes;
  OVRA_TLOGD_T(kGraphTag, "For op Perspective, workspace memSize is %zu", static_cast<size_t>(size));
  return 0;
}

int WarpPerspectiveKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (GetInOutputPicInfo(desc, params_.srcPic, params_.dstPic, kLayoutAttr) != 0) {
    GRAPH_REPORT_INNER("build src or dst pic info failed.");
    return kGraphFailure;
  }
  if (GetTransformConfig(desc) != 0) {
    GRAPH_REPORT_INNER("Get transform_config info fail.");
    return kGraphFailure;
  }
  // Comes last because the table depends on the picture sizes and the interpolation read above. A
  // refusal in the earlier steps therefore leaves no table work started.
  if (GetRemapLut(desc) != 0) {
    GRAPH_REPORT_INNER("Get RemapLut fail.");
    return kGraphFailure;
  }
  return 0;
}

int WarpPerspectiveKernel::GetTransformConfig(const std::shared_ptr<OvraOpsDesc>& desc) {
  std::string interpolation;
  std::string border;
  if (desc->GetStringAttr(interpolation, kInterpolationAttr) != 0) {
    GRAPH_REPORT_INNER("Get WarpPerspective interpolationMode Attr fail.");
    return kGraphFailure;
  }
  if (!InterpolationOf(interpolation.c_str(), params_.config.interpolation)) {
    return GRAPH_REFUSE_VALUE(interpolation.c_str(), "interpolationMode",
                              "Only support bilinear and nearest, current interpolation is %s.",
                              interpolation.c_str());
  }
  if (desc->GetStringAttr(border, kBorderAttr) != 0) {
    GRAPH_REPORT_INNER("Get WarpPerspective borderType Attr fail.");
    return kGraphFailure;
  }
  // The border words differ from the padding words of Rotate but give the same codes, 0 for a
  // constant and 1 for repeating the edge. The constant attribute is read only in the first case;
  // otherwise the scalars keep their initial zeros.
  if (border == "BORDER_CONSTANT") {
    params_.config.border_type = 0;
    float value = 0;
    if (desc->GetFloatAttr(value, kConstantAttr) != 0) {
      GRAPH_REPORT_INNER("Get WarpPerspective constantValue Attr fail.");
      return kGraphFailure;
    }
    for (size_t c = 0; c < 3; ++c) params_.config.scalar_value[c] = static_cast<double>(value);
  } else if (border == "BORDER_REPLICATE") {
    params_.config.border_type = 1;
  } else {
    return GRAPH_REFUSE_VALUE(border.c_str(), "borderType",
                              "Only support CONSTANT and REPLICATE, current border_type is %s.", border.c_str());
  }
  return 0;
}

int WarpPerspectiveKernel::GetRemapLut(const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::OvraContext* context = desc->GetDesc();
  // This check has to pass before the next line dereferences the tensor.
  if (CheckInputTensor(OVRA_CALL_SITE, context, 1, "input1Tensor") != 0) return kGraphFailure;
  const size_t size = context->GetTensor(1)->GetSize();
  OVRA_TLOGD_T(kGraphTag, "input1Size is %zu", size);
  // Nine doubles are 72 bytes, and the copy below takes all of them without looking at the size
  // again. A larger tensor is accepted and its tail ignored.
  if (size < kMatrixBytes) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(size), "Input1 tensor size",
                              "Perspective kernel, Input1 tensor size %zu shouldn't be less than %zu.", size,
                              kMatrixBytes);
  }
  ValueInput input;
  if (GetValueInput(OVRA_CALL_SITE, context, 1, "matrix", input) != 0) return kGraphFailure;
  std::vector<double> coeffs(kCoeffNum);
  std::memcpy(coeffs.data(), input.data, kMatrixBytes);
  for (uint32_t i = 0; i < kCoeffNum; ++i) {
    uint64_t bits = 0;
    // Logs the raw bits, so no digit is lost to rounding: 1.0 shows as 3ff0000000000000.
    std::memcpy(&bits, &coeffs[i], sizeof(bits));
    OVRA_TLOGD_T(kGraphTag, "coeffs[%u] is %llx", i, static_cast<unsigned long long>(bits));
  }

  void* workspace = nullptr;
  if (desc->GetWorkSpaceMem(workspace, 0) != 0) {
    GRAPH_REPORT_INNER("Get workSpaceMem failed.");
    return kGraphFailure;
  }
  ko_remap_lut& lut = params_.lut;
  lut.src_pic_width = params_.srcPic.picture_width;
  lut.src_pic_height = params_.srcPic.picture_height;
  lut.dest_pic_width = params_.dstPic.picture_width;
  lut.dest_pic_height = params_.dstPic.picture_height;
  // The record carries the workspace address as a 64-bit integer, not as a pointer. The kernel
  // does not own that memory.
  lut.lut = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(workspace));
  lut.reserved = 0;
  // The table is built before the picture checks: its size must fit the
  // 32-bit record and the workspace the size query answered.
  uint64_t bytes = 0;
  if (LutBytes(OVRA_CALL_SITE, lut.dest_pic_width, lut.dest_pic_height, bytes) != 0) return kGraphFailure;
  // The narrowing loses nothing, since LutBytes has just refused every size above 32 bits.
  lut.lut_size = static_cast<uint32_t>(bytes);
  // Must come before the table is made: the copy is as long as the table, and a workspace smaller
  // than that would be overrun.
  if (CheckWorkspaceBound(OVRA_CALL_SITE, desc, 0, bytes) != 0) return kGraphFailure;

  // The table's copy is queued on this stream, so without one the build cannot go on.
  void* stream = context->GetStream();
  if (stream == nullptr) {
    GRAPH_REPORT_INNER("stream is nullptr.");
    return kGraphFailure;
  }
  // This executor only makes the table. CreateWarpEntry constructs another one for the entry, and
  // params_.lut carries the table's address and size from here to there.
  Vpc::WarpAffineExecutor executor;
  if (!executor.GetPerspectiveLutForExCpy(coeffs, lut, params_.config.interpolation, stream)) {
    GRAPH_REPORT_INNER("get perspective lut fail, please check.");
    return kGraphFailure;
  }
  return 0;
}

int WarpPerspectiveKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  // The null matrix is what makes CreateWarpEntry choose the table remap, and the final false
  // selects the standard picture checks. The record is passed by address, so it has to stay in
  // params_ for the call.
  return CreateWarpEntry(OVRA_CALL_SITE, sqeInfo, params_.srcPic, params_.dstPic, params_.config, nullptr, &params_.lut,
                         false);
}

}  // namespace Ovra
