/*
 * Tests a picture's pixel format and size against fixed tables and reports the first value that
 * does not fit. The combined checks join a format check and a resolution check with &&, so a
 * refused format skips the size. Both resolution checks run through CheckRange, driven by a record
 * that holds the limits and the wording of the refusal. The format sets are built during static
 * initialisation, so a check called from another unit's initialiser could run before they exist.
 */
#include "OvraKernelParamsChecker.h"

#include <cstddef>
#include <set>

#include "GraphReport.h"

namespace Ovra {

namespace {

// One resolution range and how its refusals read.
struct ResolutionRange {
  // Both ends of each range are accepted.
  uint32_t minWidth;
  uint32_t maxWidth;
  uint32_t minHeight;
  uint32_t maxHeight;
  const char* widthParam;
  const char* heightParam;
  bool sizeFirst;  // the reason names the size before the range
};

// A width of 5000 is refused by this range and accepted by the next. The parameter names go into
// the report as written, including the capital letter that differs between the two.
constexpr ResolutionRange kUsualRange = {6, 4096, 4, 8192, "Pic width", "pic height", false};
constexpr ResolutionRange k32kRange = {6, 32768, 4, 32768, "pic width", "pic height", true};

// Feeds both the source and the destination set, so a format added here is accepted in both
// directions.
constexpr ko_pixel_format kRgbFormats[] = {KO_PIXEL_FORMAT_RGB_888, KO_PIXEL_FORMAT_RGB_888_69,
                                           KO_PIXEL_FORMAT_RGB_FP_1006, KO_PIXEL_FORMAT_RGB_FP_1012};
// Cast to ko_pixel_format, so the numbers must match that enum. The gaps are refused: 12 to 19, 23
// to 54, 59, 60, and 67 to 999.
constexpr uint32_t kYuvFormats[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,   20,  21,
                                    22, 55, 56, 57, 58, 61, 62, 63, 64, 65, 66, 1000, 1001};

std::set<ko_pixel_format> MakeSet(const ko_pixel_format* first, size_t count) {
  return std::set<ko_pixel_format>(first, first + count);
}

std::set<ko_pixel_format> MakeYuvSet() {
  std::set<ko_pixel_format> formats;
  for (uint32_t value : kYuvFormats) formats.insert(static_cast<ko_pixel_format>(value));
  return formats;
}

// Built at load, read-only afterwards.
const std::set<ko_pixel_format> kSrcRgbFormats = MakeSet(kRgbFormats, std::size(kRgbFormats));
// Kept apart from the source set, though equal to it now, so that each direction looks up its own
// set.
const std::set<ko_pixel_format> kDstRgbFormats = MakeSet(kRgbFormats, std::size(kRgbFormats));
const std::set<ko_pixel_format> kYuvFormatSet = MakeYuvSet();

bool InRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// One side ("width" or "height") of a range.
bool CheckSide(const ovra::log::CallSite& site, const char* side, uint32_t value, uint32_t low, uint32_t high,
               const char* param, bool sizeFirst) {
  if (InRange(value, low, high)) return true;
  if (sizeFirst) {
    // For a width of 5 in the wide range this reads "width is 5, should be in [6, 32768]."
    RefuseGraphValue(site, ValueText::Unsigned(value), param, "%s is %u, should be in [%u, %u].", side, value, low,
                     high);
  } else {
    // For a width of 5 in the usual range this reads "pic width should be in [6, 4096], width is
    // 5." The value follows the limits here, so the argument order differs from the branch above.
    RefuseGraphValue(site, ValueText::Unsigned(value), param, "pic %s should be in [%u, %u], %s is %u.", side, low,
                     high, side, value);
  }
  return false;
}

// The width first: a refused width ends the check.
bool CheckRange(const ovra::log::CallSite& site, const ResolutionRange& range, uint32_t width, uint32_t height) {
  return CheckSide(site, "width", width, range.minWidth, range.maxWidth, range.widthParam, range.sizeFirst) &&
         CheckSide(site, "height", height, range.minHeight, range.maxHeight, range.heightParam, range.sizeFirst);
}

// The refusals print formats with "%u", which needs an unsigned argument and not the enum itself.
uint32_t Raw(ko_pixel_format format) { return static_cast<uint32_t>(format); }

}  // namespace

const OvraKernelParamsChecker& OvraKernelParamsChecker::GetChecker() {
  static const OvraKernelParamsChecker checker;
  return checker;
}

bool OvraKernelParamsChecker::CheckResolutionLimit(uint32_t width, uint32_t height) const {
  // The call site is taken here and passed down, so the report names this check and not the shared
  // helper.
  return CheckRange(OVRA_CALL_SITE, kUsualRange, width, height);
}

bool OvraKernelParamsChecker::Check32kResolutionLimit(uint32_t width, uint32_t height) const {
  return CheckRange(OVRA_CALL_SITE, k32kRange, width, height);
}

bool OvraKernelParamsChecker::CheckSupportedSrcFormat(ko_pixel_format format) const {
  if (kSrcRgbFormats.count(format) != 0) return true;
  GRAPH_REFUSE_VALUE(ValueText::Unsigned(Raw(format)), "Input pic format", "Ovra not supported input pic format:%u.",
                     Raw(format));
  return false;
}

bool OvraKernelParamsChecker::CheckSupportedDstFormat(ko_pixel_format format) const {
  if (kDstRgbFormats.count(format) != 0) return true;
  GRAPH_REFUSE_VALUE(ValueText::Unsigned(Raw(format)), "Output pic format", "Ovra not supported output pic format: %u.",
                     Raw(format));
  return false;
}

bool OvraKernelParamsChecker::CheckSupportedYUVFormat(ko_pixel_format format) const {
  if (kYuvFormatSet.count(format) != 0) return true;
  // The value field is signed while the reason is unsigned, so a raw format of 4294967295 shows as
  // -1 in one and in full in the other.
  GRAPH_REFUSE_VALUE(ValueText::Signed(static_cast<int32_t>(Raw(format))), "YUV format",
                     "Ovra does not supported src format: %u.", Raw(format));
  return false;
}

bool OvraKernelParamsChecker::CheckSrcPicParams(const ko_vpc_pic_info& pic) const {
  // An RGB_888 picture of 5000 by 100 passes the format set and is then refused for its width;
  // Check32kSrcPicParams accepts it.
  return CheckSupportedSrcFormat(pic.picture_format) && CheckResolutionLimit(pic.picture_width, pic.picture_height);
}

bool OvraKernelParamsChecker::Check32kSrcPicParams(const ko_vpc_pic_info& pic) const {
  return CheckSupportedSrcFormat(pic.picture_format) && Check32kResolutionLimit(pic.picture_width, pic.picture_height);
}

bool OvraKernelParamsChecker::CheckDstPicParams(const ko_vpc_pic_info& pic) const {
  return CheckSupportedDstFormat(pic.picture_format) && CheckResolutionLimit(pic.picture_width, pic.picture_height);
}

bool OvraKernelParamsChecker::Check32kDstPicParams(const ko_vpc_pic_info& pic) const {
  return CheckSupportedDstFormat(pic.picture_format) && Check32kResolutionLimit(pic.picture_width, pic.picture_height);
}

}  // namespace Ovra
