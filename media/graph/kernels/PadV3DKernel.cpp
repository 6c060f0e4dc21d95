/*
 * Turns the padding attributes of an operator into a make-border request and builds one vision
 * entry from it. BuildOvraArgs stores both pictures in params_, then GetPadV3DConfig picks the
 * height and width pairs by the source format and dimension count, checks them and fills
 * params_.border. BuildCmdlistBySqeInfo later hands that border to an executor and sizes the TLV
 * list by whether the executor reports a split. The steps depend on this order, and params_ is
 * complete only once BuildOvraArgs has returned 0.
 */
#include "PadV3DKernel.h"

#include <cinttypes>
#include <map>
#include <string>
#include <vector>

#include "CropEntry.h"
#include "graph/GraphReport.h"
#include "graph/OvraKernelRegister.h"
#include "graph/OvraTools.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"

namespace Ovra {

namespace {

const std::string kPadV3DType = "PadV3D";

// Border mode -> border type; made after the type string, before the
// registration, and read-only afterwards.
const std::map<std::string, ko_vpc_bord_type> kPadV3DBorderModes = {
    {"constant", KO_VPC_BORD_CONSTANT},
    {"edge", KO_VPC_BORD_REPLICATE},
    {"symmetric", KO_VPC_BORD_TYPE_2},
    {"reflect", KO_VPC_BORD_TYPE_3},
};

// The padding pairs of the height and the width, by the source format and
// the dimension count of input 0 (exactly 3, or any other).
struct PairRule {
  ko_pixel_format formats[2];
  // Both arrays hold indices into the outer padding list, not padding sizes.
  size_t fourDims[2];   // height pair, width pair
  size_t threeDims[2];  // height pair, width pair
};

// In each row the width index is one above the height index, and GetPadV3DConfig relies on the
// width index being the larger. A new row has to keep that.
const PairRule kPairRules[] = {
    {{KO_PIXEL_FORMAT_RGB_888, KO_PIXEL_FORMAT_RGB_FP_1012}, {1, 2}, {0, 1}},     // height, width, channels
    {{KO_PIXEL_FORMAT_RGB_888_69, KO_PIXEL_FORMAT_RGB_FP_1006}, {2, 3}, {1, 2}},  // channels, height, width
};

// The result points into the static table, so it stays valid and needs no release. Null means that
// the format has no row, and the caller must test for it before use.
const PairRule* FindPairRule(ko_pixel_format format) {
  for (const PairRule& rule : kPairRules) {
    if (format == rule.formats[0] || format == rule.formats[1]) return &rule;
  }
  return nullptr;
}

// The fill value of channels 0 to 2; channel 3 stays 0.
constexpr size_t kFilledChannels = 3;

}  // namespace

bool g_PAD_V3D_Kernel_Reg = OVRA_REGIST_KERNEL(kPadV3DType, PadV3DKernel);

PadV3DKernel::PadV3DKernel() = default;

PadV3DKernel::~PadV3DKernel() = default;

int PadV3DKernel::BuildOvraArgs(const std::shared_ptr<OvraOpsDesc>& desc) {
  // The source picture has to be read before GetPadV3DConfig, which looks up its pair rule by
  // params_.srcPic.picture_format.
  if (desc->GetSrcPicInfo(params_.srcPic) != 0) {
    GRAPH_REPORT_INNER("Build src pic info fail.");
    return kGraphFailure;
  }
  if (desc->GetDstPicInfo(params_.dstPic) != 0) {
    GRAPH_REPORT_INNER("Build dst pic info fail.");
    return kGraphFailure;
  }
  const ko_vpc_pic_info& src = params_.srcPic;
  const ko_vpc_pic_info& dst = params_.dstPic;
  OVRA_TLOGD_T(kGraphTag,
               "src pic format %u, [w, h] = [%u, %u], stride [%u, %u]. dst pic format %u, [w, h] = [%u, %u],stride "
               "[%u, %u]",
               static_cast<uint32_t>(src.picture_format), src.picture_width, src.picture_height,
               src.picture_width_stride, src.picture_height_stride, static_cast<uint32_t>(dst.picture_format),
               dst.picture_width, dst.picture_height, dst.picture_width_stride, dst.picture_height_stride);
  if (GetPadV3DConfig(desc) != 0) {
    GRAPH_REPORT_INNER("Get PadV3D info fail.");
    return kGraphFailure;
  }
  return 0;
}

int PadV3DKernel::GetPadV3DConfig(const std::shared_ptr<OvraOpsDesc>& desc) {
  std::vector<std::vector<int64_t>> paddings;
  if (desc->GetListListIntAttr(paddings, 0) != 0) {
    GRAPH_REPORT_INNER("Get PadV3D ListListIntAttr fail.");
    return kGraphFailure;
  }
  int64_t value = 0;
  if (desc->GetIntAttr(value, 1) != 0) {
    GRAPH_REPORT_INNER("Get PadV3D IntAttr fail.");
    return kGraphFailure;
  }
  std::string mode;
  if (desc->GetStringAttr(mode, 2) != 0) {
    GRAPH_REPORT_INNER("Get PadV3D StringAttr fail.");
    return kGraphFailure;
  }
  uint32_t dimNum = 0;
  if (desc->GetInputShapeDimNum(dimNum, 0) != 0) {
    GRAPH_REPORT_INNER("Get PadV3D InputShapeDimNum fail.");
    return kGraphFailure;
  }
  const uint32_t format = static_cast<uint32_t>(params_.srcPic.picture_format);
  const PairRule* rule = FindPairRule(params_.srcPic.picture_format);
  if (rule == nullptr) {
    return GRAPH_REFUSE_VALUE(ValueText::Unsigned(format), "Input pic format", "do not support input format %u.",
                              format);
  }
  // Only a count of exactly 3 selects the shorter layout. A count of 5 takes fourDims just as 4
  // does.
  const size_t* pairs = dimNum == 3 ? rule->threeDims : rule->fourDims;
  // The width index is the larger of the two, so one more than it covers both lookups. A planar
  // picture of 4 dimensions uses pairs 2 and 3 and needs 4 pairs; an interleaved one of 3
  // dimensions needs 2.
  const size_t needed = pairs[1] + 1;
  if (paddings.size() < needed) {
    return GRAPH_REFUSE_VALUE(ValueText::Wide(paddings.size()), "paddings", "paddings holds %zu pairs, %zu needed.",
                              paddings.size(), needed);
  }
  // The outer size check says nothing about the inner lists, so each chosen pair must be shown to
  // hold two values before the code below indexes it. Pairs for other dimensions, such as batch or
  // channels, are neither checked nor used.
  for (size_t i = 0; i < 2; ++i) {
    if (paddings[pairs[i]].size() < 2) {
      return GRAPH_REFUSE_VALUE(ValueText::Wide(paddings[pairs[i]].size()), "paddings",
                                "paddings pair %zu holds %zu values, 2 needed.", pairs[i], paddings[pairs[i]].size());
    }
  }
  // A value outside [-2^31, 2^32) is refused here: its low 32 bits could
  // pad by another, small amount (-(2^32) + 2 as 2). A negative one above
  // that becomes a border of 2^31 or more, which the executor refuses.
  for (size_t i = 0; i < 2; ++i) {
    for (size_t k = 0; k < 2; ++k) {
      const int64_t v = paddings[pairs[i]][k];
      if (CheckHeldBy32Bits(OVRA_CALL_SITE, v, "paddings",
                            "paddings pair %zu value %zu is %" PRId64 ", not a 32-bit size.", pairs[i], k, v) != 0) {
        return kGraphFailure;
      }
    }
  }
  ko_vpc_make_border_info& border = params_.border;
  // With interleaved input of 4 dimensions and paddings {{0,0},{1,2},{3,4},{0,0}}, pairs 1 and 2
  // are used, giving top 1, bottom 2, left 3 and right 4. A padding of -1 passes the range check
  // and becomes 4294967295 in this cast.
  border.top = static_cast<uint32_t>(paddings[pairs[0]][0]);
  border.bottom = static_cast<uint32_t>(paddings[pairs[0]][1]);
  border.left = static_cast<uint32_t>(paddings[pairs[1]][0]);
  border.right = static_cast<uint32_t>(paddings[pairs[1]][1]);
  // The lookup writes straight into the stored border. When it fails, the four sizes above are
  // already set, so a caller must go by the return value and not by the contents of params_.
  if (!FindBorderMode(mode, border.border_type)) {
    return GRAPH_REFUSE_VALUE(mode.c_str(), "Border mode", "do not support border mode %s.", mode.c_str());
  }
  // One integer fills all three channels alike, so a value of 114 gives 114.0 in each.
  for (size_t c = 0; c < kFilledChannels; ++c) border.scalar_value.val[c] = static_cast<double>(value);
  OVRA_TLOGD_T(kGraphTag, "pad [top, bottom, left, right] = [%u, %u, %u, %u], mode %s, constValues = %ld", border.top,
               border.bottom, border.left, border.right, mode.c_str(), static_cast<long>(value));
  return 0;
}

int PadV3DKernel::BuildCmdlistBySqeInfo(OvraSqeInfoInter& sqeInfo) {
  if (CheckVpcProcessor(OVRA_CALL_SITE) != 0) return kGraphFailure;
  Vpc::CropResizePaddingPasteExecutor executor(params_.srcPic, params_.dstPic);
  // SetPaddingParaForOpKernel receives this flag and CropTlvSize uses it for the list size, so the
  // border must be set before the entry is created.
  bool split = false;
  if (!executor.SetPaddingParaForOpKernel(params_.border, split)) {
    GRAPH_REPORT_INNER("Set make border user para fail, please check.");
    return kGraphFailure;
  }
  // The group number belongs to the executor's state and has to be in place before CreateVpcEntry
  // works with that executor.
  executor.SetTaskGroupNum(kCropTaskGroupNum);
  return CreateVpcEntry(OVRA_CALL_SITE, executor, sqeInfo, true, CropTlvSize(sqeInfo, split, false));
}

bool PadV3DKernel::FindBorderMode(const std::string& mode, ko_vpc_bord_type& type) {
  const auto it = kPadV3DBorderModes.find(mode);
  // On a miss `type` keeps its earlier value, so it means something only after true.
  if (it == kPadV3DBorderModes.end()) return false;
  type = it->second;
  return true;
}

}  // namespace Ovra
