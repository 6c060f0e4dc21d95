/*
 * Checks crop, resize, paste and border requests and turns the accepted ones into settings of the
 * vision pipeline. A setter fixes the operation mode, tests pictures and regions against limit
 * tables and stores one record per step; the generators later read those records by index and
 * drive the builder. The mode has to be set before the checks run, because several size rules
 * depend on it. Outputs wider than one stripe are planned by the graph setters and configured
 * stripe by stripe through GenDrvCfgHighRes. A YUV-scaler batch becomes one chain of steps
 * instead, whose intermediate memory has to be set before its setter runs.
 */
#include "vpc/executors/CropResizePaddingPasteExecutor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/executors/ScaledPicSize.h"
#include "vpc/executors/StripeGeometry.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

// One rule of a limit table: the parameter it names, whether the request
// keeps it, the value reported when it does not ("%u"), and the reason with
// its two to four u32 arguments.
struct LimitRule {
  const char* param;
  bool holds;
  uint32_t value;
  // A printf-style format whose placeholders must match the first argc entries of args in number
  // and order; all of them are u32.
  const char* reason;
  // Filled from the front. Entries past argc are padding and are not handed to the formatter.
  std::array<uint32_t, 4> args;
  uint32_t argc;
};

// Refuses, on behalf of `site`, the first rule of the table that does not
// hold; true when every rule holds.
template <size_t N>
bool ApplyRules(const ovra::log::CallSite& site, const LimitRule (&rules)[N]) {
  // Table order decides what the caller is told: only the first broken rule is reported. Rules on
  // single values therefore stand before rules on their sums or on their relation to another
  // picture.
  for (const LimitRule& rule : rules) {
    if (rule.holds) continue;
    const ValueText value = ValueText::Unsigned(rule.value);
    const std::array<uint32_t, 4>& a = rule.args;
    // The format has to receive exactly as many arguments as it has placeholders, so each count
    // gets its own call. A count other than 2 or 3 is treated as 4.
    switch (rule.argc) {
      case 2:
        return RefuseValue(site, value, rule.param, rule.reason, a[0], a[1]);
      case 3:
        return RefuseValue(site, value, rule.param, rule.reason, a[0], a[1], a[2]);
      default:
        return RefuseValue(site, value, rule.param, rule.reason, a[0], a[1], a[2], a[3]);
    }
  }
  return true;
}

// A rule that `value` lies in [low, high]; the reason takes value, low, high.
LimitRule InRange(const char* param, uint32_t value, uint32_t low, uint32_t high, const char* reason) {
  // Both ends are allowed. A width of 8 against [10, 8192] gives holds = false, and the refusal
  // reports 8 with the arguments 8, 10, 8192; the fourth entry is never passed on.
  return {param, value >= low && value <= high, value, reason, {value, low, high, 0}, 3};
}

// A rule that `holds`, reporting `value`, the reason taking the two args.
LimitRule Pair(const char* param, bool holds, uint32_t value, const char* reason, uint32_t first, uint32_t second) {
  // The condition is evaluated while the table is being built, also for rules behind one that
  // fails. It must therefore be computable for arbitrary input; unsigned comparisons and sums are.
  return {param, holds, value, reason, {first, second, 0, 0}, 2};
}

// Border types the border stages know; above them only the pre-padding of
// the TarnV2 edition.
constexpr uint32_t kMaxPostPaddingType = KO_VPC_BORD_REPLICATE;
// Border sizes of the normal and of the graph make-border paths.
constexpr uint32_t kMaxBorderSize = 4095;
// Tighter than the normal limit and also below one stripe of 4096 columns. That keeps the left
// border inside the first stripe, which CalSplitParaForPadding relies on when it subtracts the
// border from a later stripe's position.
constexpr uint32_t kMaxBorderSizeForGraph = 2048;
// Fill values of a constant border.
constexpr double kMinFill = 0.0;
constexpr double kMaxFill = 255.0;
constexpr uint32_t kFillNum = 4;

// Input read type of a mirror-border padding step.
constexpr ReadType kReadTypePrePadding = static_cast<ReadType>(2);
// Channel-cache mode of a pre-padding step.
constexpr uint32_t kPrePaddingCacheMode = 0;

// Resolution limits of the crop, resize, paste and border requests.
constexpr uint32_t kMinSrcWidth = 10;
constexpr uint32_t kMinSrcHeight = 6;
constexpr uint32_t kMaxSrcWidth = 8192;
constexpr uint32_t kMaxSrcHeight = 8192;
constexpr uint32_t kMinDstWidth = 10;
constexpr uint32_t kMinDstHeight = 6;
// Equal to kMaxStripeWidth, so an output that passed CheckDstResolutionLimit fits into one
// pipeline step. Raising it alone would let the non-graph setters accept outputs that they do not
// split.
constexpr uint32_t kMaxDstWidth = 4096;
constexpr uint32_t kMaxDstHeight = 8192;
constexpr uint32_t kMinCropWidth = 10;
constexpr uint32_t kMinCropHeight = 6;
constexpr uint32_t kMinResizeWidth = 10;
// Applies to the width only. On the normal path the height has just a lower bound here and is
// otherwise held by the rule that it may not exceed the output height.
constexpr uint32_t kMaxResizeWidth = 8192;
constexpr uint32_t kMinResizeHeight = 6;
constexpr uint32_t kMinResizeWidthForGraph = 4;
constexpr uint32_t kMinResizeHeightForGraph = 2;
// Used for width and height alike, unlike the limits of the normal path.
constexpr uint32_t kMaxResizeSizeForGraph = 32768;

// Columns one pipeline step writes: a wider output is cut into stripes.
constexpr uint32_t kMaxStripeWidth = 4096;
// The same number as kMaxStripeWidth, as a float for the division in GetSplitTaskNum. The two must
// be changed together.
constexpr float kStripeBlock = 4096.0f;
// Outputs of a graph crop-and-resize batch (the stripe counts it fills).
constexpr uint32_t kMaxGraphCropRegions = OperatorExecutor::kMaxBatchOutputs;

// Kernel format of a YUV-scaler step.
constexpr VpcPictureFormat kKernelYuvScaler = VPC_FMT_YUV422_PACKED;

// Whether the batch has a first region (some source has regions).
bool HasFirstRegion(const void* regions, const uint32_t* regionCounts, uint32_t srcPicNum) {
  // Missing arrays answer false instead of being refused, which leaves the report to StoreBatch.
  // The region array is flat over all sources, so with counts {0, 2} there is still a regions[0];
  // it belongs to source 1.
  if (regions == nullptr || regionCounts == nullptr) return false;
  for (uint32_t s = 0; s < srcPicNum; ++s) {
    if (regionCounts[s] != 0) return true;
  }
  return false;
}

}  // namespace

CropResizePaddingPasteExecutor::CropResizePaddingPasteExecutor(const ko_vpc_pic_info& srcPic)
    : OperatorExecutor(srcPic) {}

// Keeps the address of the caller's record besides handing the picture to the base, because
// SetResizeParaForGraph writes computed sizes back through it. The record has to stay alive until
// that setter has returned.
CropResizePaddingPasteExecutor::CropResizePaddingPasteExecutor(const ko_vpc_pic_info& srcPic, ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic), dstRecord_(&dstPic) {}

// The region counts are not needed yet: the batch setters receive them again together with the
// regions.
CropResizePaddingPasteExecutor::CropResizePaddingPasteExecutor(const ko_vpc_pic_info** srcPics, uint32_t srcPicNum,
                                                               const uint32_t* regionCounts)
    : OperatorExecutor(srcPics, srcPicNum) {
  (void)regionCounts;
}

CropResizePaddingPasteExecutor::~CropResizePaddingPasteExecutor() = default;

// ---- records -------------------------------------------------------------------

ko_vpc_make_border_info CropResizePaddingPasteExecutor::DeriveBorder(const ko_vpc_crop_resize_border_region& region) {
  // The border is what the scaled picture leaves free in the output. An output of 640 x 480 with a
  // 600 x 400 picture at left 20, top 30 gives right = 640 - 20 - 600 = 20 and bottom = 480 - 30 -
  // 400 = 50. A picture that sticks out wraps to a huge unsigned size, for example 640 - 100 -
  // 600, and CheckPaddingPara then refuses it against the 4095 limit.
  ko_vpc_make_border_info border{};
  border.top = region.dest_top_offset;
  border.bottom = region.dest_pic_info.picture_height - region.dest_top_offset - region.resize_info.resize_height;
  border.left = region.dest_left_offset;
  border.right = region.dest_pic_info.picture_width - region.dest_left_offset - region.resize_info.resize_width;
  border.border_type = region.border_type;
  border.scalar_value = region.scalar_value;
  return border;
}

ko_vpc_crop_resize_border_region CropResizePaddingPasteExecutor::FromPaste(
    const ko_vpc_crop_resize_paste_region& region) {
  // Brings a paste region into the record type shared by all modes, so one list serves them all.
  // Border type and fill values stay zero; the paste steps do not read them.
  ko_vpc_crop_resize_border_region entry{};
  entry.dest_pic_info = region.dest_pic_info;
  entry.crop_region = region.crop_region;
  entry.resize_info = region.resize_info;
  entry.dest_top_offset = region.dest_top_offset;
  entry.dest_left_offset = region.dest_left_offset;
  return entry;
}

const ko_vpc_pic_info& CropResizePaddingPasteExecutor::StepSrcPic(uint32_t srcIdx) const {
  // A batch step reads the picture its source index names. Without an array, or with an index or
  // entry that is not there, the single source picture is used.
  if (srcPicArray_ != nullptr && srcIdx < srcPicNum_ && srcPicArray_[srcIdx] != nullptr) return *srcPicArray_[srcIdx];
  return srcPic_;
}

// ---- setters ------------------------------------------------------------------------

template <typename Region, typename AddRegion>
bool CropResizePaddingPasteExecutor::StoreRegions(const ovra::log::CallSite& site, const Region* regions,
                                                  uint32_t count, const char* regionsParam, AddRegion&& addRegion) {
  // Holds the requested count from the start, also when a check below refuses. A null array is
  // accepted only together with a count of 0, and the source is checked even then. Regions are
  // added in order up to the first refusal; those already added are not taken out again.
  dstPicNum_ = count;
  if (regions == nullptr && count != 0) return RefuseNull(site, regionsParam);
  if (!CheckSrcPicParaAndResolution(srcPic_)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (!addRegion(regions[i])) return false;
  }
  return true;
}

bool CropResizePaddingPasteExecutor::SetCropPara(const ko_vpc_crop_region_info* regions, uint32_t count) {
  // Set before the walk because CheckCropRuleLimits reads it: in this mode alone the crop must
  // have exactly the size of the output.
  opMode_ = OP_MODE_CROP;
  return StoreRegions(OVRA_CALL_SITE, regions, count, "crop_info", [this](const ko_vpc_crop_region_info& region) {
    if (!CheckCropPara(srcPic_, region.crop_region, region.dest_pic_info) ||
        !CheckDstPicParaAndResolution(region.dest_pic_info)) {
      return false;
    }
    ko_vpc_crop_resize_border_region entry{};
    entry.dest_pic_info = region.dest_pic_info;
    entry.crop_region = region.crop_region;
    // A crop is treated as a resize to its own size. This lets it share SetPicConfig and
    // SetPipeResize with the scaling modes, with equal input and output sizes.
    entry.resize_info = {region.crop_region.crop_width, region.crop_region.crop_height, 0};
    regions_.push_back(entry);
    FillPaddingDefaultPara();
    return true;
  });
}

bool CropResizePaddingPasteExecutor::SetCropResizePara(const ko_vpc_crop_resize_region* regions, uint32_t count) {
  // The mode makes CheckResizeRules demand that the scaled size equals the output size. A 640 x
  // 480 resize into an 800 x 600 output is refused here, while the paste and border modes accept
  // it and place the picture.
  opMode_ = OP_MODE_CROP_RESIZE;
  return StoreRegions(OVRA_CALL_SITE, regions, count, "crop_resize_info",
                      [this](const ko_vpc_crop_resize_region& region) {
                        if (!CheckDstPicParaAndResolution(region.dest_pic_info) ||
                            !CheckCropPara(srcPic_, region.crop_region, region.dest_pic_info) ||
                            !CheckResizePara(region.resize_info, region.dest_pic_info)) {
                          return false;
                        }
                        ko_vpc_crop_resize_border_region entry{};
                        entry.dest_pic_info = region.dest_pic_info;
                        entry.crop_region = region.crop_region;
                        entry.resize_info = region.resize_info;
                        regions_.push_back(entry);
                        FillPaddingDefaultPara();
                        return true;
                      });
}

bool CropResizePaddingPasteExecutor::SetCropResizePastePara(const ko_vpc_crop_resize_paste_region* regions,
                                                            uint32_t count) {
  // Single-source regions stay ordinary steps, one per region: this setter does not switch to the
  // scaler's step plan. A region that asks for the YUV scaler only has to pass two more checks,
  // which the true below turns on.
  opMode_ = OP_MODE_CROP_RESIZE_PASTE;
  return StoreRegions(
      OVRA_CALL_SITE, regions, count, "crop_resize_paste_info",
      [this](const ko_vpc_crop_resize_paste_region& region) { return AddPasteRegion(srcPic_, region, true); });
}

bool CropResizePaddingPasteExecutor::AddPasteRegion(const ko_vpc_pic_info& src,
                                                    const ko_vpc_crop_resize_paste_region& region,
                                                    bool checkYuvScale) {
  const ko_vpc_pic_info& dst = region.dest_pic_info;
  if (!CheckCropPara(src, region.crop_region, dst) || !CheckResizePara(region.resize_info, dst) ||
      !CheckPastePara(region) || !CheckDstPicParaAndResolution(dst)) {
    return false;
  }
  // Skipped for batches. There the interpolation of the first region alone decides whether the
  // whole request goes to the YUV scaler, and that path runs the same two checks on each region
  // itself.
  if (checkYuvScale && region.resize_info.interpolation == RESIZE_MODE_YUV_SCALER &&
      (!CheckYuvScaleFormat(src.picture_format, dst.picture_format) ||
       !CheckYuvScaleResolution(region.crop_region.crop_width, region.crop_region.crop_height,
                                region.resize_info.resize_width, region.resize_info.resize_height))) {
    return false;
  }
  // No border record goes with it. GenDrvCfg does not ask for one in paste mode, and SetPicConfig
  // returns before it would read one.
  regions_.push_back(FromPaste(region));
  return true;
}

bool CropResizePaddingPasteExecutor::AddBorderRegion(const ovra::log::CallSite& site, const ko_vpc_pic_info& src,
                                                     const ko_vpc_crop_resize_border_region& region, bool reportType) {
  const ko_vpc_pic_info& dst = region.dest_pic_info;
  if (!CheckCropPara(src, region.crop_region, dst) || !CheckResizePara(region.resize_info, dst) ||
      !CheckDstPicParaAndResolution(dst)) {
    return false;
  }
  // One region and one border per output, at the same index: SetPicConfig reads both lists with
  // the same dstIdx.
  regions_.push_back(region);
  const ko_vpc_make_border_info border = DeriveBorder(region);
  const uint32_t type = static_cast<uint32_t>(border.border_type);
  // In this mode the border is added after scaling, by the post-padding stage, which takes types
  // up to replicate. The higher types need pre-padding, which is configured for make-border
  // requests only. Compared as unsigned, a negative type lands in this refusal as well.
  if (type > kMaxPostPaddingType) {
    // The batch setter passes false: the region is refused all the same, only without a report
    // from here.
    if (!reportType) return false;
    return RefuseValue(site, ValueText::Signed(static_cast<int32_t>(type)), "paddingPara border_type",
                       "The value of border_type %d is invalid. Only %d and %d are supported.",
                       static_cast<int32_t>(type), static_cast<int32_t>(KO_VPC_BORD_CONSTANT),
                       static_cast<int32_t>(KO_VPC_BORD_REPLICATE));
  }
  // The picture size rules of this check do not apply in this mode. They are not needed either,
  // since DeriveBorder computed the border so that offset, scaled picture and border add up to the
  // output.
  if (!CheckPaddingPara(border, dst, false)) return false;
  borders_.push_back(border);
  return true;
}

bool CropResizePaddingPasteExecutor::SetCropResizePaddingPara(const ko_vpc_crop_resize_border_region* regions,
                                                              uint32_t count) {
  opMode_ = OP_MODE_CROP_RESIZE_BORDER;
  // Taken once in the setter and captured by the lambda, so that a refusal raised further down in
  // AddBorderRegion names this setter.
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return StoreRegions(site, regions, count, "crop_resize_make_border_info",
                      [this, &site](const ko_vpc_crop_resize_border_region& region) {
                        return AddBorderRegion(site, srcPic_, region, true);
                      });
}

bool CropResizePaddingPasteExecutor::StoreResize(const ovra::log::CallSite& site, uint32_t interpolation,
                                                 bool forGraph) {
  // The graph variant runs the graph's own checks on source, destination and resize size. All
  // three choices hang on the same flag, so one request is never measured against a mix of both
  // sets.
  if (forGraph ? !CheckSrcPicParaForGraph(srcPic_) : !CheckSrcPicPara(srcPic_)) {
    OVRA_TLOGI_AT(site, kVpcTag, "check src pic para fail.");
    return false;
  }
  if (forGraph ? !CheckDstPicParaForGraph(dstPic_) : !CheckDstPicPara(dstPic_)) {
    OVRA_TLOGI_AT(site, kVpcTag, "check dst pic para fail.");
    return false;
  }
  // The scaled picture is the whole output, which fulfils the rules that compare resize size and
  // output size. The range and format rules still have to be met.
  const ko_vpc_resize_info resize{dstPic_.picture_width, dstPic_.picture_height, interpolation};
  if (forGraph ? !CheckResizeParaForGraph(resize, dstPic_) : !CheckResizePara(resize, dstPic_)) return false;
  // The crop stays all zero because the mode reads the whole source: SetPipeResize takes the input
  // size from the picture, not from this record. No border is stored, and GenDrvCfg does not ask
  // for one in resize mode.
  ko_vpc_crop_resize_border_region entry{};
  entry.dest_pic_info = dstPic_;
  entry.resize_info = resize;
  regions_.push_back(entry);
  return true;
}

bool CropResizePaddingPasteExecutor::SetResizePara(uint32_t interpolation) {
  opMode_ = OP_MODE_RESIZE;
  return StoreResize(OVRA_CALL_SITE, interpolation, false);
}

bool CropResizePaddingPasteExecutor::SetResizeParaForGraph(double fx, double fy, uint32_t interpolation) {
  opMode_ = OP_MODE_RESIZE;
  // One missing dimension is enough to recompute both: an output given as 0 x 300 loses its 300
  // and takes its height from fy. The scale factors are ignored when both dimensions are given.
  if (dstPic_.picture_width == 0 || dstPic_.picture_height == 0) {
    OVRA_TLOGI(kVpcTag, "dest_pic width or height is 0. They will be configured by fx and fy");
    dstPic_.picture_width = ScaledPicSize(fx, srcPic_.picture_width);
    dstPic_.picture_height = ScaledPicSize(fy, srcPic_.picture_height);
    // The caller learns the computed size through its own record. This happens before the checks,
    // so the record is changed even when the request is refused afterwards. The pointer is null if
    // the executor was built without a destination.
    if (dstRecord_ != nullptr) {
      dstRecord_->picture_width = dstPic_.picture_width;
      dstRecord_->picture_height = dstPic_.picture_height;
    }
  }
  return StoreResize(OVRA_CALL_SITE, interpolation, true);
}

bool CropResizePaddingPasteExecutor::SetPaddingPara(const ko_vpc_make_border_info& border) {
  // Has to come before CheckPaddingPara, which compares source, border and output sizes in this
  // mode only. A source 1920 wide with borders of 8 left and 8 right needs an output exactly 1936
  // wide.
  opMode_ = OP_MODE_MAKE_BORDER;
  if (!CheckPaddingPara(border, dstPic_, false) || !CheckSrcPicParaAndResolution(srcPic_) ||
      !CheckDstPicParaAndResolution(dstPic_) || !CheckPrePaddingSupport(border)) {
    return false;
  }
  // The border is the whole step: source and destination come from the executor, so no region is
  // stored and GenDrvCfg does not look for one.
  borders_.push_back(border);
  return true;
}

// Walks a flat region array that is grouped by source. Counts {2, 0, 3} give regions 0 and 1 to
// source 0 and regions 2 to 4 to source 2, so the output-to-source map becomes 0, 0, 2, 2, 2. How
// a region is checked and stored is left to addRegion, which lets the YUV-scaler check run the
// same walk without storing regions.
template <typename Region, typename AddRegion>
bool CropResizePaddingPasteExecutor::StoreBatch(const ovra::log::CallSite& site, const Region* regions,
                                                const uint32_t* regionCounts, uint32_t srcPicNum,
                                                const char* regionsParam, AddRegion&& addRegion) {
  dstPicNum_ = 0;
  // An empty batch succeeds with no outputs, before the arrays are looked at, so they may be null
  // in that case.
  if (srcPicNum == 0) return true;
  if (regions == nullptr) return RefuseNull(site, regionsParam);
  if (regionCounts == nullptr) return RefuseNull(site, "count");
  if (srcPicArray_ == nullptr) return RefuseNull(site, "source_pic");
  // The array holds the pictures the executor was built with.
  if (srcPicNum > srcPicNum_) {
    return RefuseValue(site, ValueText::Unsigned(srcPicNum), "pic_num", "source count %u is greater than %u.",
                       srcPicNum, srcPicNum_);
  }
  uint32_t index = 0;
  for (uint32_t s = 0; s < srcPicNum; ++s) {
    if (srcPicArray_[s] == nullptr) return RefuseNull(site, "source_pic");
    const ko_vpc_pic_info& src = *srcPicArray_[s];
    // Runs once per source and also for a source without regions, so an unacceptable picture
    // refuses the batch even when nothing is read from it.
    if (!CheckSrcPicParaAndResolution(src)) return false;
    for (uint32_t r = 0; r < regionCounts[s]; ++r, ++index) {
      if (!addRegion(src, regions[index])) return false;
      // The index runs on over all sources, since it numbers the outputs of the whole batch, while
      // s names the picture this output is read from.
      pipelineSrcMap_[index] = s;
    }
    // Moved on only when a source is finished. After a refusal it counts the outputs of the
    // complete sources before the one that failed.
    dstPicNum_ = index;
  }
  return true;
}

bool CropResizePaddingPasteExecutor::SetBatchCropResizePastePara(const ko_vpc_crop_resize_paste_region* regions,
                                                                 const uint32_t* regionCounts, uint32_t srcPicNum) {
  opMode_ = OP_MODE_CROP_RESIZE_PASTE;
  // Interpolation 5 in the first region takes the whole request to the
  // YUV scaler; elsewhere it is an ordinary region.
  if (HasFirstRegion(regions, regionCounts, srcPicNum) &&
      regions[0].resize_info.interpolation == RESIZE_MODE_YUV_SCALER) {
    // From here on each region has to meet the scaler's rules, also one that names another
    // interpolation. A single region that does not meet them refuses the request.
    return SetYuvScalerPara(regions, regionCounts, srcPicNum);
  }
  return StoreBatch(OVRA_CALL_SITE, regions, regionCounts, srcPicNum, "crop_resize_paste_info",
                    [this](const ko_vpc_pic_info& src, const ko_vpc_crop_resize_paste_region& region) {
                      return AddPasteRegion(src, region, false);
                    });
}

bool CropResizePaddingPasteExecutor::SetBatchCropResizePaddingPara(const ko_vpc_crop_resize_border_region* regions,
                                                                   const uint32_t* regionCounts, uint32_t srcPicNum) {
  opMode_ = OP_MODE_CROP_RESIZE_BORDER;
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  return StoreBatch(site, regions, regionCounts, srcPicNum, "crop_resize_make_border_info",
                    [this, &site](const ko_vpc_pic_info& src, const ko_vpc_crop_resize_border_region& region) {
                      return AddBorderRegion(site, src, region, false);
                    });
}

// Must be called before the batch setter: AddYuvScalerRegion computes the intermediate addresses
// while it stores the regions, and it refuses a plan of several steps as long as the base address
// is 0. Intermediate picture i starts at baseAddr + i * stride.
void CropResizePaddingPasteExecutor::SetTmpPicAddr(uint64_t baseAddr, uint64_t stride, uint64_t count) {
  tmpPicBaseAddr_ = baseAddr;
  tmpPicStride_ = stride;
  tmpPicNum_ = count;
}

// Adds a border of size zero on all sides. Crop modes need it because GenDrvCfg requires a border
// at the index of each region and SetPicConfig hands that border to the post-padding stage.
void CropResizePaddingPasteExecutor::FillPaddingDefaultPara() { borders_.push_back(ko_vpc_make_border_info{}); }

// ---- wide outputs of the graph kernels --------------------------------------------

uint32_t CropResizePaddingPasteExecutor::GetSplitTaskNum(uint32_t inWidth, uint32_t outWidth, bool graphCrop) const {
  // The width of the output alone decides whether there is a split; input and output width
  // together decide how fine it is. For 3000 input and 6000 output columns a graph crop gets
  // max(ceil(0.73 + 1), ceil(1.46 + 1)) = 3 stripes, a border request max(1, 2) = 2. A wider input
  // can raise the number too: 9000 columns into 5000 give 3 stripes without the extra one.
  if (outWidth <= kMaxStripeWidth) return 1;
  const float extra = graphCrop ? 1.0f : 0.0f;
  const float byInput = std::ceil(static_cast<float>(inWidth) / kStripeBlock + extra);
  const float byOutput = std::ceil(static_cast<float>(outWidth) / kStripeBlock + extra);
  return static_cast<uint32_t>(std::max(byInput, byOutput));
}

bool CropResizePaddingPasteExecutor::SetCropParaForSplit(const ko_vpc_crop_region_info& region, bool& split) {
  opMode_ = OP_MODE_CROP;
  const ko_vpc_crop_region& crop = region.crop_region;
  // Only the rules on position and size are tested here; the 10 x 6 minimum of CheckCropPara does
  // not apply on this path.
  if (!CheckCropRuleLimits(srcPic_, crop, region.dest_pic_info)) return false;
  stripeNums_[0] = GetSplitTaskNum(crop.crop_width, region.dest_pic_info.picture_width, true);
  ko_vpc_crop_resize_border_region entry{};
  entry.dest_pic_info = region.dest_pic_info;
  entry.crop_region = crop;
  entry.resize_info = {crop.crop_width, crop.crop_height, 0};
  regions_.push_back(entry);
  // The full crop is kept separately because CalCropPara overwrites the crop in regions_ with the
  // window of the current stripe.
  origCrops_.push_back(crop);
  // Input columns per output column; a plain crop copies one to one.
  scaleRatios_.push_back(1.0);
  pipelineSrcMap_[0] = 0;
  FillPaddingDefaultPara();
  // More stripes than outputs means that at least one output is cut. One output 6000 wide, cropped
  // from 6000 columns, gets 3 stripes, so 1 < 3 sets the flag. The output count is the one the
  // executor already holds.
  split = dstPicNum_ < stripeNums_[0];
  return true;
}

bool CropResizePaddingPasteExecutor::SetBatchCropResizeParaForGraph(const ko_vpc_crop_resize_region* regions,
                                                                    uint32_t count, bool& split) {
  opMode_ = OP_MODE_CROP_RESIZE;
  // Stays 0 until the whole request has been accepted, so a refusal leaves no outputs to run.
  dstPicNum_ = 0;
  if (!CheckSrcPicParaForGraph(srcPic_)) return false;
  // Every output has a stripe count of its own.
  if (count > kMaxGraphCropRegions) {
    return VPC_REFUSE(ValueText::Unsigned(count), "crop region num", "crop region num %u should be in [0, %u]", count,
                      kMaxGraphCropRegions);
  }
  if (regions == nullptr && count != 0) return VPC_REFUSE_NULL("crop_resize_info");
  uint32_t stripes = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const ko_vpc_crop_resize_region& region = regions[i];
    const ko_vpc_pic_info& dst = region.dest_pic_info;
    const ko_vpc_crop_region& crop = region.crop_region;
    if (!CheckCropRuleLimits(srcPic_, crop, dst) || !CheckResizeParaForGraph(region.resize_info, dst) ||
        !CheckDstPicParaForGraph(dst)) {
      return false;
    }
    stripeNums_[i] = GetSplitTaskNum(crop.crop_width, dst.picture_width, true);
    // Each output adds at least 1, so the sum equals the region count exactly when no output is
    // split. The comparison after the loop rests on this.
    stripes += stripeNums_[i];
    ko_vpc_crop_resize_border_region entry{};
    entry.dest_pic_info = dst;
    entry.crop_region = crop;
    entry.resize_info = region.resize_info;
    regions_.push_back(entry);
    origCrops_.push_back(crop);
    // Input columns per output column, in double precision: a crop 3000 wide scaled to 6000 gives
    // 0.5. CalResizePara passes it on to find the input columns behind a stripe of the output.
    scaleRatios_.push_back(static_cast<double>(crop.crop_width) / static_cast<double>(dst.picture_width));
    // The outputs all read the one source picture of the executor.
    pipelineSrcMap_[i] = 0;
  }
  dstPicNum_ = count;
  split = count < stripes;
  return true;
}

bool CropResizePaddingPasteExecutor::SetPaddingParaForOpKernel(const ko_vpc_make_border_info& border, bool& split) {
  opMode_ = OP_MODE_MAKE_BORDER;
  const uint32_t srcWidth = srcPic_.picture_width;
  const uint32_t srcHeight = srcPic_.picture_height;
  const uint32_t dstWidth = dstPic_.picture_width;
  // Only ever raised here, never lowered, so the caller has to pass it in as false. It is written
  // before the checks and may be true although the setter returns false.
  if (dstWidth > kMaxStripeWidth) split = true;
  if (!CheckPaddingPara(border, dstPic_, true) || !CheckSrcPicParaForGraph(srcPic_) ||
      !CheckDstPicParaForGraph(dstPic_) || !CheckPrePaddingSupport(border)) {
    return false;
  }
  // Has to be stored before the loop, since CalSplitParaForPadding takes the left border from it.
  borderInfo_ = border;
  const uint32_t stripes = GetSplitTaskNum(srcWidth, dstWidth, false);
  stripeNums_[0] = stripes;
  OVRA_TLOGD(kVpcTag, "padding splitNum = %u", stripes);
  // Unlike crops, border stripes are worked out right away and stored one record each, so
  // GenBorderStripe indexes the lists by stripe. With source width 6000 and 100 left and right,
  // the output of 6200 gets two stripes: stripe 0 reads source columns 0 to 3995 and writes 0 to
  // 4095, stripe 1 reads 3996 to 5999 and writes 4096 to 6199.
  for (uint32_t i = 0; i < stripes; ++i) {
    CalSplitParaForPadding(srcWidth, dstWidth, i);
    ko_vpc_crop_resize_border_region entry{};
    entry.dest_pic_info = dstPic_;
    // The window covers the full source height; stripes divide columns only. Both ends of the
    // input range are inclusive, hence the + 1.
    entry.crop_region = {0, splitPara_.inLeft, splitPara_.inRight - splitPara_.inLeft + 1, srcHeight};
    entry.resize_info = {entry.crop_region.crop_width, srcHeight, 0};
    entry.dest_top_offset = 0;
    entry.dest_left_offset = splitPara_.outLeft;
    entry.border_type = border.border_type;
    entry.scalar_value = border.scalar_value;
    regions_.push_back(entry);
    OVRA_TLOGD(kVpcTag, "splitIdx %u, crop_region [%u, %u, %u, %u], dst pos [%u, %u]", i,
               entry.crop_region.top_offset, entry.crop_region.left_offset, entry.crop_region.crop_width,
               entry.crop_region.crop_height, entry.dest_top_offset, entry.dest_left_offset);
    // The first stripe carries the left border, the last the right one.
    ko_vpc_make_border_info stripeBorder = border;
    // Top and bottom borders stay on each stripe, because every stripe spans the full height of
    // the output. Left and right may appear only at the outer edges, otherwise border columns
    // would be written into the middle of the picture.
    if (splitPara_.outLeft != 0) stripeBorder.left = 0;
    if (splitPara_.outRight + 1 != dstWidth) stripeBorder.right = 0;
    borders_.push_back(stripeBorder);
  }
  pipelineSrcMap_[0] = 0;
  return true;
}

// Fills splitPara_ with the input and output ranges of one stripe. Extents are passed as last
// positions, not as sizes: a crop 1920 wide goes in as 1919. The ratio has to be the one stored
// for the same output.
void CropResizePaddingPasteExecutor::CalResizePara(uint32_t cropWidth, uint32_t cropHeight, uint32_t output,
                                                   uint32_t stripe, double ratio) {
  const ko_vpc_pic_info& dst = regions_[output].dest_pic_info;
  CalStripeSplitPara(OVRA_CALL_SITE, stripe, stripeNums_[output], dst.picture_width, ratio, cropWidth - 1,
                     cropHeight - 1, dst.picture_height - 1, splitPara_);
}

// Needs splitPara_ from CalResizePara for the same output and stripe. The window is always derived
// from the untouched original crop, so stripes can be generated in any order or repeatedly. An
// original left offset of 200 with input columns 1000 to 2999 gives left 1200 and width 2000.
void CropResizePaddingPasteExecutor::CalCropPara(uint32_t output) {
  const ko_vpc_crop_region& orig = origCrops_[output];
  ko_vpc_crop_region& crop = regions_[output].crop_region;
  crop.top_offset = orig.top_offset;
  crop.left_offset = orig.left_offset + splitPara_.inLeft;
  crop.crop_width = splitPara_.inRight - splitPara_.inLeft + 1;
  crop.crop_height = splitPara_.inBottom - splitPara_.inTop + 1;
}

// Maps one stripe of a bordered output back to source columns, all ranges inclusive. Source 4000,
// left 50 and right 300 make an output of 4350 whose last source pixel sits in column 4049. Stripe
// 0 ends there instead of at 4095. Stripe 1 would start at 4096, in pure border, and is moved to
// 4350 - 4096 = 254; it then writes 254 to 4349 from source columns 204 to 3999, repeating some
// columns of stripe 0.
void CropResizePaddingPasteExecutor::CalSplitParaForPadding(uint32_t srcWidth, uint32_t dstWidth, uint32_t stripe) {
  const uint32_t left = borderInfo_.left;
  // The last output column that shows source pixels.
  const uint32_t lastShown = left + srcWidth - 1;
  uint32_t outLeft = kMaxStripeWidth * stripe;
  uint32_t outRight = outLeft + kMaxStripeWidth - 1;
  // A stripe of right border only is moved left to a full stripe.
  if (outLeft > lastShown) outLeft = std::max(dstWidth - kMaxStripeWidth, left);
  // The last output column of this stripe that is filled from the source. It differs from outRight
  // only in the stripe that reaches the right edge, where border columns may follow.
  uint32_t shownEnd;
  if (outRight >= dstWidth - 1) {
    outRight = dstWidth - 1;
    shownEnd = std::min(lastShown, dstWidth - 1);
  } else {
    // Ends where the source ends; the right border is the next stripe's.
    shownEnd = std::min(outRight, lastShown);
    outRight = shownEnd;
  }
  splitPara_.outLeft = outLeft;
  splitPara_.outRight = outRight;
  // Output column 0 belongs to the first stripe, which starts with the left border and reads from
  // source column 0. Other stripes start at or behind the end of the left border, so the
  // subtraction cannot go below zero.
  splitPara_.inLeft = outLeft == 0 ? 0 : outLeft - left;
  splitPara_.inRight = shownEnd - left;
}

// Guards the list accesses of GenDrvCfgHighRes. Crop modes keep one record per output and compute
// the stripe later, so the output index is tested; border requests keep one record per stripe, so
// the stripe index is tested. Any other mode has no stripes and is logged and refused.
bool CropResizePaddingPasteExecutor::HasStripe(uint32_t output, uint32_t stripe) const {
  bool known = false;
  if (opMode_ == OP_MODE_CROP || opMode_ == OP_MODE_CROP_RESIZE) {
    known = output < regions_.size() && output < origCrops_.size() && output < scaleRatios_.size() &&
            output < stripeNums_.size();
  } else if (opMode_ == OP_MODE_MAKE_BORDER) {
    known = stripe < regions_.size() && stripe < borders_.size();
  }
  if (!known) {
    OVRA_TLOGE(kVpcTag, "op mode %u has no stripe %u of output %u (%zu regions, %zu crops, %zu borders).", opMode_,
               stripe, output, regions_.size(), origCrops_.size(), borders_.size());
  }
  return known;
}

void CropResizePaddingPasteExecutor::GenDrvCfgHighRes(Builder& builder, uint32_t srcIdx, uint32_t pipeIdx,
                                                      uint32_t stripeIdx) {
  (void)srcIdx;
  // Returns without touching the builder if there is none or if the stripe has no record.
  if (!builder || !HasStripe(pipeIdx, stripeIdx)) return;
  // This path does not pass through GenCfg.
  builder->SetUserCsc(cscInfo_);
  builder->SetDefaultVal();
  if (opMode_ == OP_MODE_MAKE_BORDER) {
    GenBorderStripe(builder, stripeIdx);
  } else {
    GenCropStripe(builder, pipeIdx, stripeIdx);
  }
}

void CropResizePaddingPasteExecutor::GenCropStripe(Builder& builder, uint32_t output, uint32_t stripe) {
  // A reference on purpose: CalCropPara below changes the crop in this very record, and the
  // builder calls after it must see the stripe's window. The original crop, in contrast, is
  // copied.
  const ko_vpc_crop_resize_border_region& region = regions_[output];
  const ko_vpc_crop_region orig = origCrops_[output];
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(
      GetUsualKernelFmt(srcPic_.picture_format, region.dest_pic_info.picture_format)));
  builder->SetPicInfo(srcPic_, region.dest_pic_info, nullptr, 0);
  // Computes the stripe's ranges; CalCropPara then turns them into the read window. Both must run
  // before the first use of region.crop_region, which otherwise still holds the full crop or the
  // window of the stripe before.
  CalResizePara(orig.crop_width, orig.crop_height, output, stripe, scaleRatios_[output]);
  CalCropPara(output);
  builder->SetPipePreCropAccelerate(region.crop_region, true);
  builder->SetPipeProcess();
  builder->SetPipePreCrop(region.crop_region);
  // The scaler is set for the whole output, from the whole crop; the split
  // picks the stripe's columns.
  builder->SetPipeResize(region.resize_info, orig.crop_width, orig.crop_height, 0);
  builder->SetPipeResizeSplit(splitPara_, 0);
  // Places the stripe at its own column of the output, from row 0. The output range is inclusive,
  // so its width is outRight - outLeft + 1.
  builder->SetPipePaste(0, splitPara_.outLeft, splitPara_.outRight - splitPara_.outLeft + 1, 0);
}

void CropResizePaddingPasteExecutor::GenBorderStripe(Builder& builder, uint32_t stripe) {
  const ko_vpc_crop_resize_border_region& region = regions_[stripe];
  const ko_vpc_make_border_info& border = borders_[stripe];
  const ko_pixel_format srcFmt = srcPic_.picture_format;
  const ko_pixel_format dstFmt = dstPic_.picture_format;
  const uint32_t cropWidth = region.crop_region.crop_width;
  const uint32_t cropHeight = region.crop_region.crop_height;
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(GetUsualKernelFmt(srcFmt, dstFmt)));
  builder->SetPicInfo(srcPic_, dstPic_, nullptr, 0);
  // Stripes of a border request are copied at their own size, so there is no scaling that would
  // need the UV filter.
  if (CheckYuvInAndYuvOut(srcFmt, dstFmt)) DisableUvFilter(builder, srcFmt);
  // The read window is the stripe's columns; no crop inside it.
  builder->SetPipePreCropAccelerate(region.crop_region, false);
  builder->SetPipeProcess();
  // A stripe between the outer ones has neither left nor right border. If the request has no top
  // and bottom border either, nothing is left to pad and the stage is not configured.
  if (border.top != 0 || border.bottom != 0 || border.left != 0 || border.right != 0) {
    if (static_cast<uint32_t>(border.border_type) <= kMaxPostPaddingType) {
      builder->SetPipePostPadding(border, cropWidth, cropHeight, 0);
    } else {
      // Mirror and wrap types are produced on the input side and also need their own cache mode
      // and read type. The three calls belong together.
      builder->SetPipePrePadding(border, cropWidth, cropHeight);
      builder->SetChannelCache(kPrePaddingCacheMode);
      builder->SetReadType(kReadTypePrePadding);
    }
  }
  // The written width is the source part plus the borders this stripe kept. In a 6200 wide output
  // with 100 left and right, stripe 0 writes 100 + 3996 = 4096 columns and stripe 1 writes 2004 +
  // 100 = 2104.
  builder->SetPipePaste(region.dest_top_offset, region.dest_left_offset,
                        border.left + border.right + region.resize_info.resize_width, 0);
  builder->SetPipeOutPicSize(border.left + cropWidth + border.right,
                             static_cast<uint16_t>(border.top + cropHeight + border.bottom), 0);
}

// ---- the YUV-scaler batch ------------------------------------------------------------

bool CropResizePaddingPasteExecutor::SetYuvScalerPara(const ko_vpc_crop_resize_paste_region* regions,
                                                      const uint32_t* regionCounts, uint32_t srcPicNum) {
  opMode_ = OP_MODE_CROP_RESIZE_PASTE;
  // The checks come first and planning second, so steps are only laid out for a region that has
  // passed all its rules.
  const bool stored = StoreBatch(OVRA_CALL_SITE, regions, regionCounts, srcPicNum, "crop_resize_paste_info",
                                 [this](const ko_vpc_pic_info& src, const ko_vpc_crop_resize_paste_region& region) {
                                   return CheckYuvScalerPara(src, region) && AddYuvScalerRegion(src, region);
                                 });
  if (!stored) return false;
  // One single task: a step per scaler step, all into one destination.
  srcPicNum_ = static_cast<uint32_t>(passSrcPics_.size());
  // StoreBatch has counted one output per region; that is replaced here. Two regions that need 1
  // and 3 steps leave 4 entries in passSrcPics_, so the task has 4 sources and 1 destination, and
  // the source index selects the step.
  dstPicNum_ = 1;
  pipelineSrcMap_.clear();
  // Switches GenDrvCfg to the scaler steps. It is set last, so a refused request does not turn the
  // switch on.
  useYuvScaler_ = true;
  return true;
}

// A dry run of SetYuvScalerPara: the same walk and checks, but no steps are planned or stored.
// Passing it does not guarantee the setter's success, which also depends on a step plan being
// found and on intermediate memory being set.
bool CropResizePaddingPasteExecutor::CheckYuvScalerBatch(const ko_vpc_crop_resize_paste_region* regions,
                                                         const uint32_t* regionCounts, uint32_t srcPicNum) {
  opMode_ = OP_MODE_CROP_RESIZE_PASTE;
  const bool kept = StoreBatch(OVRA_CALL_SITE, regions, regionCounts, srcPicNum, "crop_resize_paste_info",
                               [this](const ko_vpc_pic_info& src, const ko_vpc_crop_resize_paste_region& region) {
                                 return CheckYuvScalerPara(src, region);
                               });
  // What the walk recorded is the setter's to write.
  dstPicNum_ = 0;
  pipelineSrcMap_.clear();
  return kept;
}

bool CropResizePaddingPasteExecutor::AddYuvScalerRegion(const ko_vpc_pic_info& src,
                                                        const ko_vpc_crop_resize_paste_region& region) {
  const ko_vpc_crop_resize_border_region whole = FromPaste(region);
  // The order is width in, width out, height in, height out, not size by size.
  const ResizeUnit unit{region.crop_region.crop_width, region.resize_info.resize_width,
                        region.crop_region.crop_height, region.resize_info.resize_height};
  resizeSteps_ = {};
  const uint64_t steps = YuvScalerConfigurator::GetInstance().BuildResizeParaStack(unit, resizeSteps_);
  // No steps means that no plan exists for this scaling. The stack is emptied so that nothing is
  // left over for the next region.
  if (steps == 0) {
    resizeSteps_ = {};
    return false;
  }
  // The plan's single entry is the region itself, so it is dropped and the request is stored
  // unchanged, reading the source and writing straight to the destination.
  if (steps == 1) {
    resizeSteps_.pop();
    passSrcPics_.push_back(src);
    regions_.push_back(whole);
    return true;
  }
  // Without memory the intermediate picture would be written at address 0.
  if (tmpPicBaseAddr_ == 0) {
    resizeSteps_ = {};
    OVRA_TLOGE_REPORT(kVpcTag, "yuv scaler needs %u steps but no intermediate memory is set",
                      static_cast<uint32_t>(steps));
    return false;
  }
  ko_vpc_pic_info stepSrc{};
  ko_vpc_crop_resize_border_region step{};
  // Each step reads what the one before it wrote. With three steps the chain runs from the source
  // to intermediate 0, to intermediate 1, to the destination. The steps are stored in this order
  // because their position in the list is the step index of the task.
  for (uint32_t i = 0; i < steps; ++i) {
    CalYuvScalePara(i, static_cast<uint32_t>(steps), src, region.dest_pic_info, whole, stepSrc, step);
    passSrcPics_.push_back(stepSrc);
    regions_.push_back(step);
  }
  return true;
}

// Takes one entry from the plan and lays out its source, window and output. The top of the stack
// is the step that runs next, so calls must be made in step order, one per entry. The output is
// remembered in lastOutPic_, which is what links one call to the next.
void CropResizePaddingPasteExecutor::CalYuvScalePara(uint32_t step, uint32_t stepNum, const ko_vpc_pic_info& src,
                                                     const ko_vpc_pic_info& dst,
                                                     const ko_vpc_crop_resize_border_region& region,
                                                     ko_vpc_pic_info& stepSrc,
                                                     ko_vpc_crop_resize_border_region& stepRegion) {
  if (resizeSteps_.empty()) {
    OVRA_TLOGE(kVpcTag, "yuv scaler step %u of %u has no plan.", step, stepNum);
    return;
  }
  const ResizeUnit unit = resizeSteps_.top();
  resizeSteps_.pop();
  // Only the first step applies the requested crop. Later steps read the complete picture their
  // predecessor wrote; cropping again would cut it twice.
  if (step == 0) {
    stepSrc = src;
    stepRegion.crop_region = region.crop_region;
  } else {
    stepSrc = lastOutPic_;
    stepRegion.crop_region = {0, 0, lastOutPic_.picture_width, lastOutPic_.picture_height};
  }
  const FormatConfig& formats = FormatConfig::GetInstance();
  const uint32_t format = static_cast<uint32_t>(dst.picture_format);
  ko_vpc_pic_info& out = stepRegion.dest_pic_info;
  // Only the last step writes to the caller's destination, at the requested offsets. Its picture
  // size is that of the whole destination, while an intermediate picture is exactly as large as
  // the step's result and is filled from its corner.
  if (step + 1 == stepNum) {
    out.picture_address = dst.picture_address;
    out.picture_width = dst.picture_width;
    out.picture_height = dst.picture_height;
    stepRegion.dest_top_offset = region.dest_top_offset;
    stepRegion.dest_left_offset = region.dest_left_offset;
  } else {
    // With a base of 0x10000 and a stride of 0x4000, step 0 writes to 0x10000 and step 1 to
    // 0x14000. The step number starts at 0 again for each region, so regions share the same
    // intermediate memory, which works only while their steps run one after the other.
    out.picture_address = tmpPicBaseAddr_ + static_cast<uint64_t>(step) * tmpPicStride_;
    out.picture_width = unit.outWidth;
    out.picture_height = unit.outHeight;
    stepRegion.dest_top_offset = 0;
    stepRegion.dest_left_offset = 0;
  }
  out.picture_width_stride = formats.CalcWidthStride(out.picture_width, format);
  out.picture_height_stride = formats.CalcHeightStride(out.picture_height, format);
  out.picture_buffer_size = 0;
  // Intermediate pictures already have the destination's format, so any change of format happens
  // in step 0 and later steps stay within one format. The strides above are computed for this
  // format too.
  out.picture_format = dst.picture_format;
  stepRegion.resize_info.resize_width = unit.outWidth;
  stepRegion.resize_info.resize_height = unit.outHeight;
  lastOutPic_ = out;
}

void CropResizePaddingPasteExecutor::GenYuvScalerDrvCfg(Builder& builder, uint32_t step, uint32_t unused) {
  (void)unused;
  if (!builder) return;
  // Both lists are filled in step with each other, one entry per scaler step. An index beyond them
  // is logged and leaves the builder as it was.
  if (step >= regions_.size() || step >= passSrcPics_.size()) {
    OVRA_TLOGE(kVpcTag, "yuv scaler has no step %u (%zu steps).", step, passSrcPics_.size());
    return;
  }
  const ko_vpc_crop_resize_border_region& region = regions_[step];
  const ko_vpc_pic_info& pic = passSrcPics_[step];
  const ko_vpc_resize_info& resize = region.resize_info;
  builder->SetDefaultVal();
  // Scaler steps use this one kernel format whatever the pictures are, instead of looking it up
  // from the source and destination formats.
  builder->SetKernelFmt(kKernelYuvScaler);
  builder->SetPicInfo(pic, region.dest_pic_info, nullptr, 0);
  builder->SetPipePreCropAccelerate(region.crop_region, true);
  builder->SetPipeProcess();
  builder->SetPipePreCrop(region.crop_region);
  DisableUvFilter(builder, pic.picture_format);
  builder->SetPipeYuvScale(resize, region.crop_region.crop_width, region.crop_region.crop_height, 0);
  // The paste width and the output size are those of the scaled picture, not of the destination,
  // which may be larger; the offsets place it there.
  builder->SetPipePaste(region.dest_top_offset, region.dest_left_offset, resize.resize_width, 0);
  builder->SetPipeOutPicSize(resize.resize_width, static_cast<uint16_t>(resize.resize_height), 0);
}

// ---- checks -------------------------------------------------------------------------

bool CropResizePaddingPasteExecutor::CheckSrcResolutionLimit(uint32_t width, uint32_t height) const {
  const LimitRule rules[] = {
      InRange("input pic width", width, kMinSrcWidth, kMaxSrcWidth, "input pic width[%u] should be in [%u, %u]"),
      InRange("input pic height", height, kMinSrcHeight, kMaxSrcHeight,
              "input pic height [%u] should be in [%u, %u]"),
  };
  return ApplyRules(OVRA_CALL_SITE, rules);
}

bool CropResizePaddingPasteExecutor::CheckSrcPicParaAndResolution(const ko_vpc_pic_info& pic) const {
  // The general picture check runs first, and the resolution is looked at only if it passed, so
  // one refusal is reported at most.
  return CheckSrcPicPara(pic) && CheckSrcResolutionLimit(pic.picture_width, pic.picture_height);
}

bool CropResizePaddingPasteExecutor::CheckDstResolutionLimit(uint32_t width, uint32_t height) const {
  const LimitRule rules[] = {
      InRange("output pic width", width, kMinDstWidth, kMaxDstWidth, "output pic width[%u] should be in [%u, %u]"),
      InRange("output pic height", height, kMinDstHeight, kMaxDstHeight,
              "output pic height[%u] should be in [%u, %u]"),
  };
  return ApplyRules(OVRA_CALL_SITE, rules);
}

bool CropResizePaddingPasteExecutor::CheckDstPicParaAndResolution(const ko_vpc_pic_info& pic) const {
  return CheckDstPicPara(pic) && CheckDstResolutionLimit(pic.picture_width, pic.picture_height);
}

bool CropResizePaddingPasteExecutor::CheckCropParaResolution(const ko_vpc_crop_region& crop) const {
  const uint32_t w = crop.crop_width;
  const uint32_t h = crop.crop_height;
  const LimitRule rules[] = {
      Pair("cropWidth", w >= kMinCropWidth, w, "crop real width [%u] shouldn't be smaller than %u\n", w,
           kMinCropWidth),
      Pair("cropHeight", h >= kMinCropHeight, h, "crop real height [%u] shouldn't be smaller than %u\n", h,
           kMinCropHeight),
  };
  return ApplyRules(OVRA_CALL_SITE, rules);
}

bool CropResizePaddingPasteExecutor::CheckCropRuleLimits(const ko_vpc_pic_info& src, const ko_vpc_crop_region& crop,
                                                         const ko_vpc_pic_info& dst) const {
  const uint32_t sw = src.picture_width;
  const uint32_t sh = src.picture_height;
  const uint32_t cw = crop.crop_width;
  const uint32_t ch = crop.crop_height;
  const uint32_t x = crop.left_offset;
  const uint32_t y = crop.top_offset;
  // These sums could wrap for extreme input, but the table first tests that offset and size each
  // lie within the source. For a source 8192 wide the sum then stays below 16384. A crop of 1000
  // at column 1000 in a 1920 wide source passes both single rules and is refused here with 2000.
  const uint32_t xEnd = x + cw;
  const uint32_t yEnd = y + ch;
  // Only a plain crop writes the window unscaled: its size is the output's.
  const bool anySize = opMode_ != OP_MODE_CROP;
  const LimitRule rules[] = {
      Pair("cropWidth", cw <= sw, cw, "crop width [%u] shouldn't be greater than input width [%u]\n", cw, sw),
      Pair("cropHeight", ch <= sh, ch, "crop height [%u] shouldn't be greater than input height [%u]\n", ch, sh),
      Pair("cropX", x < sw, x, "crop width start [%u] is greater than input width [%u]\n", x, sw),
      Pair("cropY", y < sh, y, "crop height start [%u] is greater than input height [%u]\n", y, sh),
      Pair("cropX + cropWidth", xEnd <= sw, xEnd,
           "crop width start + real width [%u] is greater than input width [%u]\n", xEnd, sw),
      Pair("cropY + cropHeight", yEnd <= sh, yEnd,
           "crop height start + real height[%u] is greater than input height[%u]\n", yEnd, sh),
      Pair("crop width", anySize || cw == dst.picture_width, cw,
           "crop real width [%u] is not equal to output pic width [%u]\n", cw, dst.picture_width),
      Pair("crop height", anySize || ch == dst.picture_height, ch,
           "crop real height [%u] is not equal to output pic height [%u]\n", ch, dst.picture_height),
  };
  return ApplyRules(OVRA_CALL_SITE, rules);
}

bool CropResizePaddingPasteExecutor::CheckCropPara(const ko_vpc_pic_info& src, const ko_vpc_crop_region& crop,
                                                   const ko_vpc_pic_info& dst) const {
  // The minimum size is a separate check so that the graph setters can apply the position rules
  // alone.
  return CheckCropRuleLimits(src, crop, dst) && CheckCropParaResolution(crop);
}

bool CropResizePaddingPasteExecutor::CheckPrePaddingSupport(const ko_vpc_make_border_info& border) const {
  const uint32_t type = static_cast<uint32_t>(border.border_type);
  // Types above replicate go through pre-padding, which depends on the channel cache, so the
  // source format has to be one the cache accepts.
  if (type > kMaxPostPaddingType && !CheckCachePicFormat(srcPic_.picture_format)) return false;
  if (border.top != 0 || border.bottom != 0 || border.left != 0 || border.right != 0) return true;
  // A constant or replicated border of size zero is allowed. Mirror and wrap need at least one
  // side that is not zero.
  if (type <= kMaxPostPaddingType) return true;
  return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(type)), "borderPara border_type", "%s",
                    "For mirror or wrap padding mode, top bottom left right cann't be all zero.\n");
}

bool CropResizePaddingPasteExecutor::CheckPaddingPara(const ko_vpc_make_border_info& border,
                                                      const ko_vpc_pic_info& dst, bool forGraph) const {
  if (!CheckPaddingType(border.border_type)) return false;
  // All four fill values are tested whatever the border type is, so a replicate request with a
  // fill of 300 is refused too.
  for (uint32_t i = 0; i < kFillNum; ++i) {
    const double fill = border.scalar_value.val[i];
    // Written so that a NaN fails it as well.
    if (!(fill >= kMinFill && fill <= kMaxFill)) {
      return VPC_REFUSE(ValueText::Fixed(fill), "border scalar value",
                        "scalar value [%u] is %f, it should between 0 and 255.", i, fill);
    }
  }
  const uint32_t limit = forGraph ? kMaxBorderSizeForGraph : kMaxBorderSize;
  // Only a make-border request copies the source unscaled, so only there must source plus borders
  // equal the output. In the other modes a scaled crop lies between the borders, and the source
  // size says nothing about the output.
  const bool anySize = opMode_ != OP_MODE_MAKE_BORDER;
  const uint32_t sw = srcPic_.picture_width;
  const uint32_t sh = srcPic_.picture_height;
  const uint32_t dw = dst.picture_width;
  const uint32_t dh = dst.picture_height;
  const LimitRule rules[] = {
      Pair("borderPara top", border.top <= limit, border.top, "top padding size [%u] cannot be greater than %u.\n",
           border.top, limit),
      Pair("borderPara bottom", border.bottom <= limit, border.bottom,
           "bottom padding size [%u] cannot be greater than %u.\n", border.bottom, limit),
      Pair("borderPara left", border.left <= limit, border.left,
           "left padding size [%u] cannot be greater than %u.\n", border.left, limit),
      Pair("borderPara right", border.right <= limit, border.right,
           "right padding size [%u] cannot be greater than %u.\n", border.right, limit),
      {"dstPicInfo picture_width",
       anySize || dw == sw + border.left + border.right,
       dw,
       "dst pic width [%u] not equal to src pic width [%u] + para.left [%u] + para.right [%u].\n",
       {dw, sw, border.left, border.right},
       4},
      {"dstPicInfo picture_height",
       anySize || dh == sh + border.top + border.bottom,
       dh,
       "dst pic height [%u] not equal src pic height [%u] + para.top [%u] + para.bottom [%u].\n",
       {dh, sh, border.top, border.bottom},
       4},
  };
  return ApplyRules(OVRA_CALL_SITE, rules);
}

bool CropResizePaddingPasteExecutor::CheckResizeRules(const ovra::log::CallSite& site,
                                                      const ko_vpc_resize_info& resize, const ko_vpc_pic_info& dst,
                                                      bool forGraph) const {
  const uint32_t rw = resize.resize_width;
  const uint32_t rh = resize.resize_height;
  const uint32_t dw = dst.picture_width;
  const uint32_t dh = dst.picture_height;
  if (!CheckInterpolationType(resize.interpolation)) return false;
  if (!CheckFormatLimit(dst.picture_format, rw, rh)) {
    OVRA_TLOGE_REPORT_AT(site, kVpcTag, "resize width [%u] or height [%u] does not meet format constraints", rw, rh);
    return false;
  }
  // Only a plain resize fills the output with the scaled picture.
  const bool anySize = opMode_ != OP_MODE_CROP_RESIZE;
  // The two paths report the same rules under different parameter names.
  const char* widthParam = forGraph ? "resizeWidth" : "resize width";
  const char* heightParam = forGraph ? "resizeHeight" : "resize height";
  // The scaled picture must fit into the output, and in crop-resize mode fill it exactly. For 640
  // x 480 into 800 x 600 the first four rules hold; in paste mode the last two are waived, while
  // in crop-resize mode the fifth refuses and reports the output width 800.
  const LimitRule sizeRules[] = {
      forGraph ? InRange(widthParam, rw, kMinResizeWidthForGraph, kMaxResizeSizeForGraph,
                         "resize width [%u] should be in [%u, %u]")
               : InRange(widthParam, rw, kMinResizeWidth, kMaxResizeWidth, "resize width[%u] should be in [%u, %u]"),
      forGraph ? InRange(heightParam, rh, kMinResizeHeightForGraph, kMaxResizeSizeForGraph,
                         "resize height [%u] should be in [%u, %u]")
               : Pair(heightParam, rh >= kMinResizeHeight, rh, "resize height [%u] should be bigger than [%u]", rh,
                      kMinResizeHeight),
      Pair(widthParam, rw <= dw, rw, "resize width [%u] is greater than output width [%u]", rw, dw),
      Pair(heightParam, rh <= dh, rh, "resize height [%u] is greater than output height [%u]", rh, dh),
      Pair(forGraph ? "dstWidth" : "dst width", anySize || rw == dw, dw,
           "resize width [%u] should be equal to output width [%u].", rw, dw),
      Pair(forGraph ? "dstHeight" : "dst height", anySize || rh == dh, dh,
           "resize height [%u] should be equal to output height [%u].", rh, dh),
  };
  return ApplyRules(site, sizeRules);
}

bool CropResizePaddingPasteExecutor::CheckResizePara(const ko_vpc_resize_info& resize,
                                                     const ko_vpc_pic_info& dst) const {
  return CheckResizeRules(OVRA_CALL_SITE, resize, dst, false);
}

bool CropResizePaddingPasteExecutor::CheckResizeParaForGraph(const ko_vpc_resize_info& resize,
                                                             const ko_vpc_pic_info& dst) const {
  return CheckResizeRules(OVRA_CALL_SITE, resize, dst, true);
}

bool CropResizePaddingPasteExecutor::CheckPastePara(const ko_vpc_crop_resize_paste_region& region) const {
  const uint32_t dw = region.dest_pic_info.picture_width;
  const uint32_t dh = region.dest_pic_info.picture_height;
  const uint32_t rw = region.resize_info.resize_width;
  const uint32_t rh = region.resize_info.resize_height;
  const uint32_t l = region.dest_left_offset;
  const uint32_t t = region.dest_top_offset;
  // Callers run CheckResizePara first, so the scaled size is already known to fit the output by
  // itself. An offset equal to the output width passes its own rule but fails on this sum. In a
  // 1920 wide output, 500 columns at offset 1500 end at 2000 and are refused.
  const uint32_t right = l + rw;
  const uint32_t bottom = t + rh;
  const LimitRule rules[] = {
      Pair("destLeftOffset", l <= dw, l, "destLeftOffset[%u] can't be greater than out width[%u]", l, dw),
      Pair("destTopOffset", t <= dh, t, "destTopOffset[%u] can't be greater than out height[%u]", t, dh),
      {"destLeftOffset + resizeWidth",
       right <= dw,
       right,
       "destLeftOffset [%u] + resizeWidth [%u] can't be greater than out width [%u]",
       {l, rw, dw, 0},
       3},
      {"destTopOffset + resizeHeight",
       bottom <= dh,
       bottom,
       "destTopOffset[%u] + resizeHeight[%u] can't be greater than out height[%u]",
       {t, rh, dh, 0},
       3},
  };
  if (!ApplyRules(OVRA_CALL_SITE, rules)) return false;
  // The offsets have to meet the same format constraints as the sizes do, hence the same check
  // with the offsets in place of width and height.
  if (!CheckFormatLimit(region.dest_pic_info.picture_format, l, t)) {
    OVRA_TLOGE_REPORT(kVpcTag, "paste left offset [%u] or top offset [%u] not meet format constraints", l, t);
    return false;
  }
  return true;
}

bool CropResizePaddingPasteExecutor::CheckYuvScalerPara(const ko_vpc_pic_info& src,
                                                        const ko_vpc_crop_resize_paste_region& region) const {
  const ko_vpc_pic_info& dst = region.dest_pic_info;
  const ko_vpc_crop_region& crop = region.crop_region;
  const ko_vpc_resize_info& resize = region.resize_info;
  // Stores nothing, so the setter and the dry run can share it. The scaler's own limits come last;
  // a region that breaks an ordinary rule is reported for that rule first.
  return CheckCropPara(src, crop, dst) && CheckResizePara(resize, dst) && CheckPastePara(region) &&
         CheckDstPicParaAndResolution(dst) &&
         CheckYuvScaleResolution(crop.crop_width, crop.crop_height, resize.resize_width, resize.resize_height) &&
         CheckYuvScaleFormat(src.picture_format, dst.picture_format);
}

// ---- configuration ------------------------------------------------------------------

void CropResizePaddingPasteExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  if (!builder) return;
  // The step index of a YUV-scaler task arrives as the source index.
  if (useYuvScaler_) {
    GenYuvScalerDrvCfg(builder, srcIdx, dstIdx);
    return;
  }
  // Resize and make-border work on the whole source and the executor's own destination. The other
  // modes take crop and destination from the stored region.
  const bool wholeSource = opMode_ == OP_MODE_RESIZE || opMode_ == OP_MODE_MAKE_BORDER;
  // Steps of the modes: a region each, a border each (make-border: only a
  // border); paste steps have no border.
  const bool known = opMode_ < OP_MODE_NONE && (opMode_ == OP_MODE_MAKE_BORDER || dstIdx < regions_.size()) &&
                     (opMode_ == OP_MODE_RESIZE || opMode_ == OP_MODE_CROP_RESIZE_PASTE || dstIdx < borders_.size());
  // The lists can be shorter than the index if no setter ran or one refused. The step is then
  // logged and the builder is not touched.
  if (!known) {
    OVRA_TLOGE(kVpcTag, "op mode %u has no step %u (%zu regions, %zu borders).", opMode_, dstIdx, regions_.size(),
               borders_.size());
    return;
  }
  builder->SetDefaultVal();
  if (!wholeSource) {
    // The source index only selects the picture to read; region and border are found with the
    // destination index.
    SetPicConfig(StepSrcPic(srcIdx), builder, dstIdx);
    return;
  }
  const ko_pixel_format srcFmt = srcPic_.picture_format;
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(GetUsualKernelFmt(srcFmt, dstPic_.picture_format)));
  builder->SetPicInfo(srcPic_, dstPic_, nullptr, 0);
  builder->SetPipeProcess();
  if (opMode_ == OP_MODE_RESIZE) {
    SetPipeResize(srcPic_, builder, dstIdx);
    return;
  }
  // A border step does not scale, so a YUV to YUV request has no use for the UV filter.
  if (CheckYuvInAndYuvOut(srcFmt, dstPic_.picture_format)) DisableUvFilter(builder, srcFmt);
  const ko_vpc_make_border_info& border = borders_[dstIdx];
  // The type selects the stage: constant and replicate are added on the output side, mirror and
  // wrap while the input is read. The latter also needs the cache mode and the read type set
  // below.
  if (static_cast<uint32_t>(border.border_type) <= kMaxPostPaddingType) {
    builder->SetPipePostPadding(border, srcPic_.picture_width, srcPic_.picture_height, 0);
    return;
  }
  builder->SetPipePrePadding(border, srcPic_.picture_width, srcPic_.picture_height);
  builder->SetChannelCache(kPrePaddingCacheMode);
  builder->SetReadType(kReadTypePrePadding);
}

// Configures a step that reads part of a source: crop, scale, then either paste or border. The
// caller has checked that the region exists and, except for paste, the border as well.
void CropResizePaddingPasteExecutor::SetPicConfig(const ko_vpc_pic_info& pic, Builder& builder, uint32_t dstIdx) {
  const ko_vpc_crop_resize_border_region& region = regions_[dstIdx];
  const ko_vpc_resize_info& resize = region.resize_info;
  builder->SetKernelFmt(
      static_cast<VpcPictureFormat>(GetUsualKernelFmt(pic.picture_format, region.dest_pic_info.picture_format)));
  builder->SetPicInfo(pic, region.dest_pic_info, nullptr, 0);
  builder->SetPipePreCropAccelerate(region.crop_region, true);
  builder->SetPipeProcess();
  builder->SetPipePreCrop(region.crop_region);
  SetPipeResize(pic, builder, dstIdx);
  if (opMode_ == OP_MODE_CROP_RESIZE_PASTE) {
    builder->SetPipePaste(region.dest_top_offset, region.dest_left_offset, resize.resize_width, 0);
    // The size of the scaled rectangle, not of the picture it lands in: a 300 x 200 result pasted
    // into a 1920 x 1080 destination sets 300 x 200 here.
    builder->SetPipeOutPicSize(resize.resize_width, static_cast<uint16_t>(resize.resize_height), 0);
    return;
  }
  // In border mode the offsets of the picture are already contained in the border's top and left
  // sizes. Plain crop and crop-resize arrive here with the zero border stored by their setters.
  builder->SetPipePostPadding(borders_[dstIdx], resize.resize_width, resize.resize_height, 0);
}

void CropResizePaddingPasteExecutor::SetPipeResize(const ko_vpc_pic_info& pic, Builder& builder,
                                                   uint32_t dstIdx) const {
  const ko_vpc_crop_resize_border_region& region = regions_[dstIdx];
  const bool wholeSource = opMode_ == OP_MODE_RESIZE || opMode_ == OP_MODE_MAKE_BORDER;
  // For a resize request the stored crop is all zero, so the input size has to come from the
  // picture itself.
  const uint32_t width = wholeSource ? pic.picture_width : region.crop_region.crop_width;
  const uint32_t height = wholeSource ? pic.picture_height : region.crop_region.crop_height;
  // Between YUV formats the UV filter is switched off when input and scaled size need no resize,
  // as in a plain crop. When the picture is really scaled, the filter setting is left alone.
  if (CheckYuvInAndYuvOut(pic.picture_format, region.dest_pic_info.picture_format) &&
      !CheckNeedResize(region.resize_info, width, height)) {
    DisableUvFilter(builder, pic.picture_format);
  }
  builder->SetPipeResize(region.resize_info, width, height, 0);
}

}  // namespace Vpc
}  // namespace Ovra
