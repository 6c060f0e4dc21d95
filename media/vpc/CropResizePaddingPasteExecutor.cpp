/*
 * Checks crop, resize, paste and make-border requests and turns each accepted one into builder
 * settings. A setter first stores the mode in opMode_, which several checks read, then validates
 * pictures and regions and appends to regions_ and borders_. Those two lists are indexed by step:
 * crop, crop-resize and crop-resize-border fill both in parallel, resize and paste fill only
 * regions_, make-border only borders_. GenDrvCfg comes after a setter and configures one step from
 * the entries at its index. Limits are written as rule tables, of which the first broken rule is
 * reported.
 */
#include "vpc/CropResizePaddingPasteExecutor.h"

#include <array>
#include <cstddef>

#include "api/ovra_log.h"
#include "api/ovra_report.h"
#include "vpc/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

// One rule of a limit table: the parameter it names, whether the request
// keeps it, the value reported when it does not ("%u"), and the reason with
// its two to four u32 arguments.
struct LimitRule {
  const char* param;
  // Already evaluated when the table is built, so every condition and sum of a table is computed
  // before the first rule is looked at.
  bool holds;
  uint32_t value;
  const char* reason;
  std::array<uint32_t, 4> args;
  // Has to match the number of placeholders in `reason`: 2 and 3 select the matching call in
  // ApplyRules, any other value passes all four arguments.
  uint32_t argc;
};

// Refuses, on behalf of `site`, the first rule of the table that does not
// hold; true when every rule holds.
template <size_t N>
bool ApplyRules(const ovra::log::CallSite& site, const LimitRule (&rules)[N]) {
  // Table order decides which refusal the caller sees, because later broken rules are not
  // reported. Tables therefore put the simple bounds before the sums that rely on them.
  for (const LimitRule& rule : rules) {
    if (rule.holds) continue;
    const ValueText value = ValueText::Unsigned(rule.value);
    const std::array<uint32_t, 4>& a = rule.args;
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
  // Both ends are inclusive: with low 10 and high 8192, the values 10 and 8192 pass while 9 and
  // 8193 are refused. The fourth argument is filler that argc 3 keeps out of the message.
  return {param, value >= low && value <= high, value, reason, {value, low, high, 0}, 3};
}

// A rule that `holds`, reporting `value`, the reason taking the two args.
LimitRule Pair(const char* param, bool holds, uint32_t value, const char* reason, uint32_t first, uint32_t second) {
  // `value` is what gets reported and may differ from both arguments or equal one of them; the
  // condition is the caller's, so this form also serves equality and one-sided limits.
  return {param, holds, value, reason, {first, second, 0, 0}, 2};
}

// Border types the border stages know; above them only the pre-padding of
// the TarnV2 edition.
constexpr uint32_t kMaxPostPaddingType = KO_VPC_BORD_REPLICATE;
// Border sizes of the normal and of the graph make-border paths.
constexpr uint32_t kMaxBorderSize = 4095;
constexpr uint32_t kMaxBorderSizeForGraph = 2048;
// Fill values of a constant border.
constexpr double kMinFill = 0.0;
constexpr double kMaxFill = 255.0;
// Number of entries of scalar_value.val that CheckPaddingPara tests.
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
// Half the width allowed for a source, while the height limit is the same for both.
constexpr uint32_t kMaxDstWidth = 4096;
constexpr uint32_t kMaxDstHeight = 8192;
constexpr uint32_t kMinCropWidth = 10;
constexpr uint32_t kMinCropHeight = 6;
constexpr uint32_t kMinResizeWidth = 10;
// Wider than the 4096 of an output because a plain resize does not go through the output
// resolution limit; there this range is what bounds the width in this table set.
constexpr uint32_t kMaxResizeWidth = 8192;
// The ordinary path has no upper constant for the height: a resized picture may not be higher than
// its output, so the output's height bounds it.
constexpr uint32_t kMinResizeHeight = 6;
constexpr uint32_t kMinResizeWidthForGraph = 4;
constexpr uint32_t kMinResizeHeightForGraph = 2;
constexpr uint32_t kMaxResizeSizeForGraph = 32768;

// u32 just beyond the largest value a double converts to without overflow.
constexpr double kU32Limit = 4294967296.0;

// The integer part of `scale` x `size` + 0.5; 0 for a result that is not a
// number or lies outside the u32 range (the conversion is undefined there).
uint32_t ScaledSize(double scale, uint32_t size) {
  // Adding 0.5 before truncation rounds to the nearest integer: scale 0.5 and size 5 give 2.5 +
  // 0.5 = 3.0, hence 3.
  const double scaled = scale * static_cast<double>(size) + 0.5;
  // Values between -1 and 0 truncate to 0 and may be converted. The negated form also sends a NaN
  // to the 0 return, since every comparison with NaN is false. A 0 is refused later, at the latest
  // by the graph resize range, which starts at 4 x 2.
  if (!(scaled > -1.0 && scaled < kU32Limit)) return 0;
  return static_cast<uint32_t>(scaled);
}

}  // namespace

CropResizePaddingPasteExecutor::CropResizePaddingPasteExecutor(const ko_vpc_pic_info& srcPic)
    : OperatorExecutor(srcPic) {}

// Keeps the address of the caller's output record so that SetResizeParaForGraph can write a
// computed size back into it. The record has to stay valid until that call.
CropResizePaddingPasteExecutor::CropResizePaddingPasteExecutor(const ko_vpc_pic_info& srcPic, ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic), dstRecord_(&dstPic) {}

// The region counts are not kept; the batch setters receive them again as an argument.
CropResizePaddingPasteExecutor::CropResizePaddingPasteExecutor(const ko_vpc_pic_info** srcPics, uint32_t srcPicNum,
                                                               const uint32_t* regionCounts)
    : OperatorExecutor(srcPics, srcPicNum) {
  (void)regionCounts;
}

CropResizePaddingPasteExecutor::~CropResizePaddingPasteExecutor() = default;

// ---- records -------------------------------------------------------------------

ko_vpc_make_border_info CropResizePaddingPasteExecutor::DeriveBorder(const ko_vpc_crop_resize_border_region& region) {
  ko_vpc_make_border_info border{};
  // The offsets give the top and left border, and whatever the resized picture leaves free becomes
  // the bottom and right one. An output 1080 high with offset 40 and a resized height of 1000 gets
  // 40 rows above and 1080 - 40 - 1000 = 40 below. If offset and resized size exceed the output,
  // the unsigned result wraps to a huge value, which CheckPaddingPara refuses as a border size.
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
  // Border type and fill values stay zero. That is enough for paste steps, which store no border
  // and never reach the padding stage.
  ko_vpc_crop_resize_border_region entry{};
  entry.dest_pic_info = region.dest_pic_info;
  entry.crop_region = region.crop_region;
  entry.resize_info = region.resize_info;
  entry.dest_top_offset = region.dest_top_offset;
  entry.dest_left_offset = region.dest_left_offset;
  return entry;
}

const ko_vpc_pic_info& CropResizePaddingPasteExecutor::StepSrcPic(uint32_t srcIdx) const {
  // An absent array, an index past its end or a null entry falls back to the single source
  // picture, so the caller always gets a valid reference.
  if (srcPicArray_ != nullptr && srcIdx < srcPicNum_ && srcPicArray_[srcIdx] != nullptr) return *srcPicArray_[srcIdx];
  return srcPic_;
}

// ---- setters ------------------------------------------------------------------------

template <typename Region, typename AddRegion>
bool CropResizePaddingPasteExecutor::StoreRegions(const Region* regions, uint32_t count, const char* regionsParam,
                                                  AddRegion&& addRegion) {
  // Set before any check, so it holds the requested count even when the request is refused.
  dstPicNum_ = count;
  // A null array is accepted with a count of 0; the source picture is still checked then, and the
  // setter succeeds with no steps stored.
  if (regions == nullptr && count != 0) return VPC_REFUSE_NULL(regionsParam);
  // One check suffices for all regions because they share srcPic_. It comes first since the crop
  // rules compare each window with the source size.
  if (!CheckSrcPicParaAndResolution(srcPic_)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // Stops at the first refused region; the entries of the regions before it remain in the lists.
    if (!addRegion(regions[i])) return false;
  }
  return true;
}

bool CropResizePaddingPasteExecutor::SetCropPara(const ko_vpc_crop_region_info* regions, uint32_t count) {
  // Must precede the checks: CheckCropRuleLimits demands that window and output have the same size
  // only in this mode.
  opMode_ = OP_MODE_CROP;
  return StoreRegions(regions, count, "crop_info", [this](const ko_vpc_crop_region_info& region) {
    if (!CheckCropPara(srcPic_, region.crop_region, region.dest_pic_info) ||
        !CheckDstPicParaAndResolution(region.dest_pic_info)) {
      return false;
    }
    ko_vpc_crop_resize_border_region entry{};
    entry.dest_pic_info = region.dest_pic_info;
    entry.crop_region = region.crop_region;
    // The resize target is the window itself, so the resize stage that every windowed step passes
    // through works 1:1. A 640 x 480 window gets a 640 x 480 target.
    entry.resize_info = {region.crop_region.crop_width, region.crop_region.crop_height, 0};
    regions_.push_back(entry);
    // Keeps borders_ as long as regions_. Without this entry GenDrvCfg would reject the step, and
    // SetPicConfig reads the border at the region's index.
    FillPaddingDefaultPara();
    return true;
  });
}

bool CropResizePaddingPasteExecutor::SetCropResizePara(const ko_vpc_crop_resize_region* regions, uint32_t count) {
  // In this mode CheckResizeRules requires the resized picture to fill the output exactly, so the
  // mode has to be set before the regions are checked.
  opMode_ = OP_MODE_CROP_RESIZE;
  return StoreRegions(regions, count, "crop_resize_info", [this](const ko_vpc_crop_resize_region& region) {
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
  // This mode lifts the demand that the resized picture equals the output. No border is stored for
  // its regions, and GenDrvCfg does not ask for one.
  opMode_ = OP_MODE_CROP_RESIZE_PASTE;
  return StoreRegions(regions, count, "crop_resize_paste_info",
                      [this](const ko_vpc_crop_resize_paste_region& region) {
                        return AddPasteRegion(srcPic_, region, true);
                      });
}

bool CropResizePaddingPasteExecutor::AddPasteRegion(const ko_vpc_pic_info& src,
                                                    const ko_vpc_crop_resize_paste_region& region,
                                                    bool checkYuvScale) {
  const ko_vpc_pic_info& dst = region.dest_pic_info;
  // CheckResizePara runs ahead of CheckPastePara so that the resized size is known to fit the
  // output before offsets are added to it.
  if (!CheckCropPara(src, region.crop_region, dst) || !CheckResizePara(region.resize_info, dst) ||
      !CheckPastePara(region) || !CheckDstPicParaAndResolution(dst)) {
    return false;
  }
  // The extra format and size limits of the YUV scaler apply only to regions that ask for that
  // interpolation, and only if the caller wants them tested here.
  if (checkYuvScale && region.resize_info.interpolation == RESIZE_MODE_YUV_SCALER &&
      (!CheckYuvScaleFormat(src.picture_format, dst.picture_format) ||
       !CheckYuvScaleResolution(region.crop_region.crop_width, region.crop_region.crop_height,
                                region.resize_info.resize_width, region.resize_info.resize_height))) {
    return false;
  }
  regions_.push_back(FromPaste(region));
  return true;
}

bool CropResizePaddingPasteExecutor::AddBorderRegion(const ko_vpc_pic_info& src,
                                                     const ko_vpc_crop_resize_border_region& region,
                                                     bool reportType) {
  const ko_vpc_pic_info& dst = region.dest_pic_info;
  if (!CheckCropPara(src, region.crop_region, dst) || !CheckResizePara(region.resize_info, dst) ||
      !CheckDstPicParaAndResolution(dst)) {
    return false;
  }
  // Region and border are appended once each per accepted entry, which gives both the same index
  // in their lists.
  regions_.push_back(region);
  const ko_vpc_make_border_info border = DeriveBorder(region);
  // The cast turns a negative type into a very large number, so the one comparison below rejects
  // values on either side of the supported range.
  const uint32_t type = static_cast<uint32_t>(border.border_type);
  if (type > kMaxPostPaddingType) {
    // The single-source setter asks for a message here; the batch setter gets the refusal without
    // one.
    if (!reportType) return false;
    return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(type)), "paddingPara border_type",
                      "The value of border_type %d is invalid. Only %d and %d are supported.",
                      static_cast<int32_t>(type), static_cast<int32_t>(KO_VPC_BORD_CONSTANT),
                      static_cast<int32_t>(KO_VPC_BORD_REPLICATE));
  }
  // Also takes the place of a paste check. With an output 100 high, offset 60 and resized height
  // 50, the derived bottom wraps to 4294967286, far above the limit of 4095, and the region is
  // refused.
  if (!CheckPaddingPara(border, dst, false)) return false;
  borders_.push_back(border);
  return true;
}

bool CropResizePaddingPasteExecutor::SetCropResizePaddingPara(const ko_vpc_crop_resize_border_region* regions,
                                                              uint32_t count) {
  opMode_ = OP_MODE_CROP_RESIZE_BORDER;
  return StoreRegions(regions, count, "crop_resize_make_border_info",
                      [this](const ko_vpc_crop_resize_border_region& region) {
                        return AddBorderRegion(srcPic_, region, true);
                      });
}

bool CropResizePaddingPasteExecutor::StoreResize(uint32_t interpolation, bool forGraph) {
  // Only the picture parameters are tested, not the source resolution limits that the other
  // setters apply.
  if (forGraph ? !CheckSrcPicParaForGraph(srcPic_) : !CheckSrcPicPara(srcPic_)) {
    OVRA_TLOGI(kVpcTag, "check src pic para fail.");
    return false;
  }
  if (forGraph ? !CheckDstPicParaForGraph(dstPic_) : !CheckDstPicPara(dstPic_)) {
    OVRA_TLOGI(kVpcTag, "check dst pic para fail.");
    return false;
  }
  // The target is the output size, so the rules comparing the two hold by themselves; the size
  // range, the interpolation type and the format limits are what can still fail.
  const ko_vpc_resize_info resize{dstPic_.picture_width, dstPic_.picture_height, interpolation};
  if (forGraph ? !CheckResizeParaForGraph(resize, dstPic_) : !CheckResizePara(resize, dstPic_)) return false;
  // The crop window stays zero because SetPipeResize takes the whole source in this mode. No
  // border is added either, as resize steps do not need one.
  ko_vpc_crop_resize_border_region entry{};
  entry.dest_pic_info = dstPic_;
  entry.resize_info = resize;
  regions_.push_back(entry);
  return true;
}

bool CropResizePaddingPasteExecutor::SetResizePara(uint32_t interpolation) {
  opMode_ = OP_MODE_RESIZE;
  return StoreResize(interpolation, false);
}

bool CropResizePaddingPasteExecutor::SetResizeParaForGraph(double fx, double fy, uint32_t interpolation) {
  opMode_ = OP_MODE_RESIZE;
  // One zero side is enough to replace both. A 0 x 300 output for a 1920 x 1080 source with
  // factors of 0.5 becomes 960 x 540, and the 300 is lost. With both sides set, the factors are
  // ignored.
  if (dstPic_.picture_width == 0 || dstPic_.picture_height == 0) {
    OVRA_TLOGI(kVpcTag, "dest_pic width or height is 0. They will be configured by fx and fy");
    dstPic_.picture_width = ScaledSize(fx, srcPic_.picture_width);
    dstPic_.picture_height = ScaledSize(fy, srcPic_.picture_height);
    // Null unless the executor was built with an output picture. The write comes before the
    // checks, so the caller sees the computed size even if the request is then refused.
    if (dstRecord_ != nullptr) {
      dstRecord_->picture_width = dstPic_.picture_width;
      dstRecord_->picture_height = dstPic_.picture_height;
    }
  }
  return StoreResize(interpolation, true);
}

bool CropResizePaddingPasteExecutor::SetPaddingPara(const ko_vpc_make_border_info& border) {
  opMode_ = OP_MODE_MAKE_BORDER;
  // CheckPaddingPara reads the mode set above and ties the output size to source plus border. The
  // pre-padding test comes last because it concerns only the types beyond replicate.
  if (!CheckPaddingPara(border, dstPic_, false) || !CheckSrcPicParaAndResolution(srcPic_) ||
      !CheckDstPicParaAndResolution(dstPic_) || !CheckPrePaddingSupport(border)) {
    return false;
  }
  // The border is the whole step: regions_ gets no entry, and GenDrvCfg bounds the step index by
  // borders_ alone.
  borders_.push_back(border);
  return true;
}

template <typename Region, typename AddRegion>
bool CropResizePaddingPasteExecutor::StoreBatch(const Region* regions, const uint32_t* regionCounts,
                                                uint32_t srcPicNum, const char* regionsParam, AddRegion&& addRegion) {
  dstPicNum_ = 0;
  // Zero sources succeed before any pointer is looked at, so null arrays are accepted in that
  // case.
  if (srcPicNum == 0) return true;
  if (regions == nullptr) return VPC_REFUSE_NULL(regionsParam);
  if (regionCounts == nullptr) return VPC_REFUSE_NULL("count");
  if (srcPicArray_ == nullptr) return VPC_REFUSE_NULL("source_pic");
  // The array holds the pictures the executor was built with.
  if (srcPicNum > srcPicNum_) {
    return VPC_REFUSE(ValueText::Unsigned(srcPicNum), "pic_num", "source count %u is greater than %u.", srcPicNum,
                      srcPicNum_);
  }
  // Runs on across all sources, because the regions of the batch lie in one flat array. Counts {2,
  // 0, 3} give regions 0 and 1 to source 0, none to source 1 and 2 to 4 to source 2; the source
  // map becomes 0, 0, 2, 2, 2 and dstPicNum_ ends at 5.
  uint32_t index = 0;
  for (uint32_t s = 0; s < srcPicNum; ++s) {
    if (srcPicArray_[s] == nullptr) return VPC_REFUSE_NULL("source_pic");
    const ko_vpc_pic_info& src = *srcPicArray_[s];
    // A source is checked even if its region count is 0, so a bad picture without regions still
    // fails the batch.
    if (!CheckSrcPicParaAndResolution(src)) return false;
    for (uint32_t r = 0; r < regionCounts[s]; ++r, ++index) {
      if (!addRegion(src, regions[index])) return false;
      // Records which source a step reads, and only after the region has been accepted, so the map
      // index matches the position the region has in this request.
      pipelineSrcMap_[index] = s;
    }
    // Advances by whole sources: if a region is refused, the count still covers only the sources
    // completed before it.
    dstPicNum_ = index;
  }
  return true;
}

bool CropResizePaddingPasteExecutor::SetBatchCropResizePastePara(const ko_vpc_crop_resize_paste_region* regions,
                                                                 const uint32_t* regionCounts, uint32_t srcPicNum) {
  opMode_ = OP_MODE_CROP_RESIZE_PASTE;
  // Interpolation 5 in the first region will take the whole request to the
  // YUV-scaler path; until then such regions take the ordinary scaler, as in
  // the single-source setter.
  return StoreBatch(regions, regionCounts, srcPicNum, "crop_resize_paste_info",
                    [this](const ko_vpc_pic_info& src, const ko_vpc_crop_resize_paste_region& region) {
                      return AddPasteRegion(src, region, false);
                    });
}

bool CropResizePaddingPasteExecutor::SetBatchCropResizePaddingPara(const ko_vpc_crop_resize_border_region* regions,
                                                                   const uint32_t* regionCounts, uint32_t srcPicNum) {
  opMode_ = OP_MODE_CROP_RESIZE_BORDER;
  return StoreBatch(regions, regionCounts, srcPicNum, "crop_resize_make_border_info",
                    [this](const ko_vpc_pic_info& src, const ko_vpc_crop_resize_border_region& region) {
                      return AddBorderRegion(src, region, false);
                    });
}

void CropResizePaddingPasteExecutor::SetTmpPicAddr(uint64_t baseAddr, uint64_t stride, uint64_t count) {
  tmpPicBaseAddr_ = baseAddr;
  tmpPicStride_ = stride;
  tmpPicNum_ = count;
}

// A border of zero width on all sides, for modes whose steps run through the post-padding stage
// without having a border of their own.
void CropResizePaddingPasteExecutor::FillPaddingDefaultPara() { borders_.push_back(ko_vpc_make_border_info{}); }

// ---- checks -------------------------------------------------------------------------

bool CropResizePaddingPasteExecutor::CheckSrcResolutionLimit(uint32_t width, uint32_t height) const {
  const LimitRule rules[] = {
      InRange("input pic width", width, kMinSrcWidth, kMaxSrcWidth, "input pic width[%u] should be in [%u, %u]"),
      InRange("input pic height", height, kMinSrcHeight, kMaxSrcHeight,
              "input pic height [%u] should be in [%u, %u]"),
  };
  // The call site is taken here, so the refusal names this function rather than the shared helper.
  return ApplyRules(OVRA_CALL_SITE, rules);
}

bool CropResizePaddingPasteExecutor::CheckSrcPicParaAndResolution(const ko_vpc_pic_info& pic) const {
  // The size is looked at only after the general parameter check has passed, so one bad picture
  // yields one refusal.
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
  // Only minimums are needed here, as CheckCropRuleLimits already keeps the window within the
  // source. A window 10 x 6 passes, one 9 wide does not.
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
  // These sums are computed before any rule is applied and could wrap, but the rules on width and
  // start come first. A start of 4294967290 plus 20 wraps to 14, yet is refused because the start
  // is not below the source width. Sources of at most 8192 leave no wrap for values that pass.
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
  // The sum rules catch windows whose parts fit singly: in a source 1920 wide, start 1900 and
  // width 30 both pass, but their end at 1930 is refused.
  return ApplyRules(OVRA_CALL_SITE, rules);
}

bool CropResizePaddingPasteExecutor::CheckCropPara(const ko_vpc_pic_info& src, const ko_vpc_crop_region& crop,
                                                   const ko_vpc_pic_info& dst) const {
  // The window's relation to the source is judged before its minimum size, so an oversized window
  // is reported as such, and an empty one is caught by the second check at the latest.
  return CheckCropRuleLimits(src, crop, dst) && CheckCropParaResolution(crop);
}

bool CropResizePaddingPasteExecutor::CheckPrePaddingSupport(const ko_vpc_make_border_info& border) const {
  const uint32_t type = static_cast<uint32_t>(border.border_type);
  // The types beyond replicate are padded before the other stages and need a source format that
  // the channel cache accepts; constant and replicate borders skip this test.
  if (type > kMaxPostPaddingType && !CheckCachePicFormat(srcPic_.picture_format)) return false;
  if (border.top != 0 || border.bottom != 0 || border.left != 0 || border.right != 0) return true;
  // An all-zero border is allowed for constant and replicate types, where the step simply adds
  // nothing.
  if (type <= kMaxPostPaddingType) return true;
  return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(type)), "borderPara border_type", "%s",
                    "For mirror or wrap padding mode, top bottom left right cann't be all zero.\n");
}

bool CropResizePaddingPasteExecutor::CheckPaddingPara(const ko_vpc_make_border_info& border,
                                                      const ko_vpc_pic_info& dst, bool forGraph) const {
  if (!CheckPaddingType(border.border_type)) return false;
  // The fill values are tested for every border type, not just the constant one, so callers have
  // to supply values in range even where no fill is used.
  for (uint32_t i = 0; i < kFillNum; ++i) {
    const double fill = border.scalar_value.val[i];
    // Written so that a NaN fails it as well.
    if (!(fill >= kMinFill && fill <= kMaxFill)) {
      return VPC_REFUSE(ValueText::Fixed(fill), "border scalar value",
                        "scalar value [%u] is %f, it should between 0 and 255.", i, fill);
    }
  }
  const uint32_t limit = forGraph ? kMaxBorderSizeForGraph : kMaxBorderSize;
  // Only make-border copies the source unscaled, so only there can the output size be predicted
  // from it. A 1920 x 1080 source with 40 left and right and 20 top and bottom needs an output of
  // exactly 2000 x 1120.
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
  // The four side limits stand before the two size rules, so an oversized border is reported as
  // itself rather than as a wrong output size.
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
  // The resized size has to suit the output's format, since that is the format it is written in.
  // This is tested before the numeric limits.
  if (!CheckFormatLimit(dst.picture_format, rw, rh)) {
    // Logged and reported under the caller's site, so a message tells the ordinary path from the
    // graph path although both share this code.
    OVRA_TLOGE_AT(site, kVpcTag, "resize width [%u] or height [%u] does not meet format constraints", rw, rh);
    OVRA_REPORT_INNER_ERR_AS(site.func, "resize width [%u] or height [%u] does not meet format constraints", rw, rh);
    return false;
  }
  // Only a plain resize fills the output with the scaled picture.
  const bool anySize = opMode_ != OP_MODE_CROP_RESIZE;
  const char* widthParam = forGraph ? "resizeWidth" : "resize width";
  const char* heightParam = forGraph ? "resizeHeight" : "resize height";
  // The path selects the limits: the graph path takes 4 to 32768 by 2 to 32768, the ordinary one
  // 10 to 8192 in width and at least 6 in height. The rules after that are common to both. A 1280
  // x 700 result in a 1280 x 720 output passes for paste or border modes but fails for
  // crop-resize, which needs equality.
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
  // The sums cannot wrap in an accepted region: the offset and the resized size are each held to
  // the output size, and the output itself is limited to 4096 x 8192 by the callers' other checks.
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
  // The pasted picture may touch the edge of the output: with width 1920 and offset 1000, a
  // resized width of 920 ends at 1920 and passes, 921 does not.
  if (!ApplyRules(OVRA_CALL_SITE, rules)) return false;
  // Offsets obey the same format limits as sizes. They are tested last, once the area is known to
  // lie inside the output.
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
  // Applies the checks of a paste region and adds both YUV-scaler limits whatever the
  // interpolation is. It stores nothing, and evaluation stops at the first check that fails.
  return CheckCropPara(src, crop, dst) && CheckResizePara(resize, dst) && CheckPastePara(region) &&
         CheckDstPicParaAndResolution(dst) &&
         CheckYuvScaleResolution(crop.crop_width, crop.crop_height, resize.resize_width, resize.resize_height) &&
         CheckYuvScaleFormat(src.picture_format, dst.picture_format);
}

// ---- configuration ------------------------------------------------------------------

void CropResizePaddingPasteExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  if (!builder) return;
  const bool wholeSource = opMode_ == OP_MODE_RESIZE || opMode_ == OP_MODE_MAKE_BORDER;
  // Steps of the modes: a region each, a border each (make-border: only a
  // border); paste steps have no border.
  const bool known = opMode_ < OP_MODE_NONE && (opMode_ == OP_MODE_MAKE_BORDER || dstIdx < regions_.size()) &&
                     (opMode_ == OP_MODE_RESIZE || opMode_ == OP_MODE_CROP_RESIZE_PASTE || dstIdx < borders_.size());
  // Guards the list accesses below: an index past the lists the mode uses, or a mode without
  // steps, ends here with the builder untouched. Three crop-resize regions come with three
  // borders, so index 3 is rejected.
  if (!known) {
    OVRA_TLOGE(kVpcTag, "op mode %u has no step %u (%zu regions, %zu borders).", opMode_, dstIdx, regions_.size(),
               borders_.size());
    return;
  }
  builder->SetDefaultVal();
  // Windowed modes take their source by index and their output from the region. The whole-source
  // modes below use srcPic_ and dstPic_ and ignore srcIdx.
  if (!wholeSource) {
    SetPicConfig(StepSrcPic(srcIdx), builder, dstIdx);
    return;
  }
  const ko_pixel_format srcFmt = srcPic_.picture_format;
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(GetUsualKernelFmt(srcFmt, dstPic_.picture_format)));
  builder->SetPicInfo(srcPic_, dstPic_, nullptr, 0);
  builder->SetPipeProcess();
  // Must return before the border code, because resize stores no entry in borders_. Conversely,
  // make-border stays away from SetPipeResize, which reads regions_.
  if (opMode_ == OP_MODE_RESIZE) {
    SetPipeResize(srcPic_, builder, dstIdx);
    return;
  }
  // Make-border does no scaling, so for YUV input and output the chroma filter is switched off
  // without asking whether a resize is needed.
  if (CheckYuvInAndYuvOut(srcFmt, dstPic_.picture_format)) DisableUvFilter(builder, srcFmt);
  const ko_vpc_make_border_info& border = borders_[dstIdx];
  // The type picks the stage: constant and replicate go through post-padding, the rest through
  // pre-padding, which also needs its own cache mode and read type set below.
  if (static_cast<uint32_t>(border.border_type) <= kMaxPostPaddingType) {
    builder->SetPipePostPadding(border, srcPic_.picture_width, srcPic_.picture_height, 0);
    return;
  }
  builder->SetPipePrePadding(border, srcPic_.picture_width, srcPic_.picture_height);
  builder->SetChannelCache(kPrePaddingCacheMode);
  builder->SetReadType(kReadTypePrePadding);
}

void CropResizePaddingPasteExecutor::SetPicConfig(const ko_vpc_pic_info& pic, Builder& builder, uint32_t dstIdx) {
  // GenDrvCfg has already bounded the index, for borders_ too where the mode uses them, so neither
  // list is checked again here.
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
    // The size given is that of the resized picture, not of the full output. The narrowing of the
    // height loses nothing, since accepted regions are at most 8192 high.
    builder->SetPipeOutPicSize(resize.resize_width, static_cast<uint16_t>(resize.resize_height), 0);
    return;
  }
  // Shared by crop, crop-resize and crop-resize-border; the first two pass the zero border stored
  // with the region. Sizes are those of the resized picture, because the border is laid around the
  // result of the resize.
  builder->SetPipePostPadding(borders_[dstIdx], resize.resize_width, resize.resize_height, 0);
}

void CropResizePaddingPasteExecutor::SetPipeResize(const ko_vpc_pic_info& pic, Builder& builder,
                                                   uint32_t dstIdx) const {
  const ko_vpc_crop_resize_border_region& region = regions_[dstIdx];
  const bool wholeSource = opMode_ == OP_MODE_RESIZE || opMode_ == OP_MODE_MAKE_BORDER;
  // A plain resize stores a zero crop window, so the input size has to come from the picture
  // there; windowed modes scale from the window.
  const uint32_t width = wholeSource ? pic.picture_width : region.crop_region.crop_width;
  const uint32_t height = wholeSource ? pic.picture_height : region.crop_region.crop_height;
  // With YUV on both sides and no change of size, the chroma filter is turned off, as happens for
  // a plain crop, whose target equals its window.
  if (CheckYuvInAndYuvOut(pic.picture_format, region.dest_pic_info.picture_format) &&
      !CheckNeedResize(region.resize_info, width, height)) {
    DisableUvFilter(builder, pic.picture_format);
  }
  // Called even when the size does not change, so the resize stage is configured for every step
  // that comes through here.
  builder->SetPipeResize(region.resize_info, width, height, 0);
}

}  // namespace Vpc
}  // namespace Ovra
