/*
 * Scales one picture to the size of another, with one kernel class serving five operator types.
 * BuildOvraArgs reads both pictures and then walks kTypeRules to find whether the interpolation is
 * fixed by the type or named by a string attribute, which GetInterpolationModeByAttr translates
 * through kModeRules. The result is kept in params_, so BuildOvraArgs must succeed before
 * BuildCmdlistBySqeInfo runs. That method chooses between two executors by the destination width
 * alone.
 */
#include "ResizeKernel.h"

#include <string>

#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/executors/ResizeSplitExecutor.h"

namespace Ovra {

namespace {

const std::string kResizeType = "Resize";
const std::string kResizeV2Type = "ResizeV2";
const std::string kResizeBicubicType = "ResizeBicubic";
const std::string kResizeBilinearV2Type = "ResizeBilinearV2";
const std::string kResizeNearestNeighborV2Type = "ResizeNearestNeighborV2";

constexpr uint32_t kBilinear = 0;
constexpr uint32_t kNearest = 1;
constexpr uint32_t kBicubic = 2;
// The widest destination of the single-pass executor.
constexpr uint32_t kMaxSinglePassWidth = 4096;

// Where each type takes its interpolation from, in the order of comparison.
struct TypeRule {
  // Holds the address of one of the strings above, so the table and the registrations share a
  // single spelling of each type.
  const std::string* type;
  bool fromAttr;
  uint32_t value;  // the attribute index, or the fixed interpolation
};

// "Resize" reads its mode from attribute 4 and "ResizeV2" from attribute 0, while the other three
// carry the interpolation itself in the last column. The meaning of that column therefore depends
// on fromAttr.
const TypeRule kTypeRules[] = {
    {&kResizeType, true, 4},
    {&kResizeV2Type, true, 0},
    {&kResizeBilinearV2Type, false, kBilinear},
    {&kResizeNearestNeighborV2Type, false, kNearest},
    {&kResizeBicubicType, false, kBicubic},
};

// The accepted mode words; a null type accepts the word for every type.
struct ModeRule {
  const char* mode;
  const std::string* type;
  uint32_t interpolation;
};

// The bilinear word differs by type: "linear" is accepted for "Resize" but refused for "ResizeV2",
// which wants "bilinear".
const ModeRule kModeRules[] = {
    {"cubic", nullptr, kBicubic},
    {"nearest", nullptr, kNearest},
    {"linear", &kResizeType, kBilinear},
    {"bilinear", &kResizeV2Type, kBilinear},
};

}  // namespace

// All five types are registered with the same class, so the kernel learns which one it serves only
// from desc->GetType(). A new type needs a registration here and a row in kTypeRules, or
// BuildOvraArgs refuses it.
bool g_RESIZE_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeType, ResizeKernel);
bool g_RESIZE_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeV2Type, ResizeKernel);
bool g_RESIZE_BICUBIC_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeBicubicType, ResizeKernel);
bool g_RESIZE_BILINEAR_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeBilinearV2Type, ResizeKernel);
bool g_RESIZE_NEAREST_NEIGHBOR_V2_Kernel_Reg = OVRA_REGIST_KERNEL(kResizeNearestNeighborV2Type, ResizeKernel);

ResizeKernel::ResizeKernel() = default;

ResizeKernel::~ResizeKernel() = default;

int ResizeKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  if (desc->GetSrcPicInfo(params_.srcPic) != 0) {
    GRAPH_REPORT_INNER("Build src pic info fail.");
    return kGraphFailure;
  }
  if (desc->GetDstPicInfo(params_.dstPic) != 0) {
    GRAPH_REPORT_INNER("Build dst pic info fail.");
    return kGraphFailure;
  }
  const std::string type = desc->GetType();
  for (const TypeRule& rule : kTypeRules) {
    if (type != *rule.type) continue;
    // The attribute path returns its own result, so a bad mode word ends the search instead of
    // falling through to the refusal of the type.
    if (rule.fromAttr) return GetInterpolationModeByAttr(type, desc, rule.value);
    params_.interpolation = rule.value;
    OVRA_TLOGD_T(kGraphTag, "The interpolation_ value is %u", params_.interpolation);
    return 0;
  }
  return GRAPH_REFUSE_VALUE(type.c_str(), "resizeOpType", "Invalid op type [%s], please check.", type.c_str());
}

int ResizeKernel::GetInterpolationModeByAttr(const std::string& opType, const std::shared_ptr<OvraOpsDesc>& desc,
                                             uint32_t attrIdx) {
  std::string mode;
  if (desc->GetStringAttr(mode, attrIdx) != 0) {
    GRAPH_REPORT_INNER("Get resize interpolation Attr failed.");
    return kGraphFailure;
  }
  for (const ModeRule& rule : kModeRules) {
    // The null test has to come before the dereference, since the first two rows have no type. A
    // word that matches but belongs to another type is skipped, and the search goes on.
    if (mode != rule.mode || (rule.type != nullptr && opType != *rule.type)) continue;
    params_.interpolation = rule.interpolation;
    OVRA_TLOGD_T(kGraphTag, "The interpolation_ value is %u", params_.interpolation);
    return 0;
  }
  return GRAPH_REFUSE_VALUE(mode.c_str(), "interpolationMode", "Invalid interpolation mode [%s] for op type [%s].",
                            mode.c_str(), opType.c_str());
}

int ResizeKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  // The limit is inclusive: a destination 4096 pixels wide takes this branch and one of 4097 takes
  // the split executor. Neither the height nor the source width plays a part.
  if (params_.dstPic.picture_width <= kMaxSinglePassWidth) {
    Vpc::CropResizePaddingPasteExecutor executor(params_.srcPic, params_.dstPic);
    if (!executor.SetResizeParaForGraph(0.0, 0.0, params_.interpolation)) {
      GRAPH_REPORT_INNER("Set resize user para fail, please check.");
      return kGraphFailure;
    }
    return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, false);
  }
  Vpc::ResizeSplitExecutor executor(params_.srcPic, params_.dstPic);
  if (!executor.SetUserPara(params_.interpolation)) {
    GRAPH_REPORT_INNER("Set resize split user para fail, please check.");
    return kGraphFailure;
  }
  return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, true);
}

}  // namespace Ovra
