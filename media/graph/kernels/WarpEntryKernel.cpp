/*
 * Holds the steps the warp kernels have in common: turning the interpolation word into its code,
 * reaching the attribute list and building the entry. CreateWarpEntry checks the processor and
 * both pictures before it sets up an executor, so a refused request never reaches CreateVpcEntry.
 * No state is kept between calls.
 */
#include "WarpEntryKernel.h"

#include <cstring>

#include "graph/GraphReport.h"
#include "vpc/executors/WarpAffineExecutor.h"

namespace Ovra {

namespace {

struct InterpolationWord {
  const char* word;
  uint32_t code;
};

const InterpolationWord kInterpolationWords[] = {
    {"bilinear", 0},
    {"nearest", 1},
};

bool IsPlanarRgb(ko_pixel_format format) {
  return format == KO_PIXEL_FORMAT_RGB_888_69 || format == KO_PIXEL_FORMAT_RGB_FP_1006;
}

}  // namespace

bool WarpEntryKernel::InterpolationOf(const char* word, uint32_t& interpolation) {
  for (const InterpolationWord& w : kInterpolationWords) {
    if (std::strcmp(word, w.word) == 0) {
      interpolation = w.code;
      return true;
    }
  }
  // An unknown word leaves interpolation as it was, so callers must test the result.
  return false;
}

const gxrt::RuntimeAttrs* WarpEntryKernel::AttrsOf(const ovra::log::CallSite& site,
                                                   const std::shared_ptr<OvraOpsDesc>& desc) {
  const gxrt::OvraContext* context = desc->GetDesc();
  // Each step tests the pointer before it, so a null context or node ends in the one report below.
  // The descriptor itself must not be null.
  const gxrt::ComputeNodeInfo* node = context == nullptr ? nullptr : context->GetComputeNodeInfo();
  const gxrt::RuntimeAttrs* attrs = node == nullptr ? nullptr : node->GetAttrs();
  if (attrs == nullptr) (void)RefuseGraphNull(site, "attrs");
  return attrs;
}

int WarpEntryKernel::CreateWarpEntry(const ovra::log::CallSite& site, OvraSqeInfoInter& sqeInfo,
                                     const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst,
                                     const ko_transform_config& config, const ko_transform_matrix* matrix,
                                     ko_remap_lut* lut, bool limits32k) const {
  if (CheckVpcProcessor(site) != 0) return kGraphFailure;
  const bool checked = limits32k ? Check32kSrcPicParams(src) && Check32kDstPicParams(dst)
                                 : CheckSrcPicParams(src) && CheckDstPicParams(dst);
  if (!checked) return kGraphFailure;
  Vpc::WarpAffineExecutor executor(src, dst);
  if (matrix != nullptr) {
    executor.SetWarpAffineParams(*matrix, config);
  } else {
    // The table is dereferenced untested: a caller that passes no matrix must pass a table.
    executor.SetRemapPara(*lut, config);
  }
  if (IsPlanarRgb(src.picture_format)) executor.SplitRGBPlannerTo3Y8();
  return CreateVpcEntry(site, executor, sqeInfo, false, kWarpSliceBytes);
}

}  // namespace Ovra
