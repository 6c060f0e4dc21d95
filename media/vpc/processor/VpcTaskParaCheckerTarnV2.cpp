/*
 * Decides which interpolation numbers, border types, picture formats and warp format pairs are
 * accepted, including floating-point formats. Plain numbers are looked up in constant arrays,
 * while the floating-point families sit in format sets that are built on first use and then only
 * read. The source and destination checks combine inherited predicates with the two floating-point
 * predicates defined here, and a value that fails them all is refused once through VPC_REFUSE. The
 * predicates themselves stay silent, so they can be combined without logging a refusal for a
 * family that merely did not match.
 */
#include "vpc/processor/VpcTaskParaCheckerTarnV2.h"

#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {

namespace {

constexpr uint32_t kInterpolations[] = {0, 1, 2, 3, 5, 100, 101};
constexpr uint32_t kMaxBorderType = 4;

// Warps: a source of the general rule may go to any general destination; a
// same-format source only to its own format.
constexpr uint32_t kWarpSources[] = {0, 1, 2, 11, 12, 13, 58};
constexpr uint32_t kWarpDestinations[] = {0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 58};
// None of these three is in kWarpSources, so a source falls under exactly one of the two warp
// rules. Adding a number to both lists would make the same-format rule win.
constexpr uint32_t kWarpSameFormatSources[] = {138, 1012, 1013};

using FormatSet = VpcTaskParaChecker::FormatSet;

// The set is built on the first call and the same object is returned by reference afterwards.
// Initialisation of a function-local static is thread-safe, so concurrent first calls need no
// lock.
const FormatSet& YFpFormats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({{130, 140}, 1002});
  return formats;
}
const FormatSet& RgbFpFormats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({{110, 129}, {1004, 1015}});
  return formats;
}
const FormatSet& OpFpFormats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({138, 1006, 1007, 1012, 1013});
  return formats;
}

}  // namespace

VpcTaskParaCheckerTarnV2* VpcTaskParaCheckerTarnV2::GetInstance() {
  static VpcTaskParaCheckerTarnV2 instance;
  return &instance;
}

bool VpcTaskParaCheckerTarnV2::CheckInterpolationType(uint32_t interpolation) const {
  if (IsListed(kInterpolations, interpolation)) return true;
  return VPC_REFUSE(ValueText::Unsigned(interpolation), "interpolation",
                    "resize mode[%u] error, only support [0, 1, 2, 3, 5, 100, 101]\n", interpolation);
}

bool VpcTaskParaCheckerTarnV2::CheckPaddingType(ko_vpc_bord_type borderType) const {
  const uint32_t type = static_cast<uint32_t>(borderType);
  if (type <= kMaxBorderType) return true;
  const int32_t shown = static_cast<int32_t>(type);
  return VPC_REFUSE(ValueText::Signed(shown), "borderType",
                    "padding border type [%d] is not supported, only support [%d, %d]\n", shown, 0,
                    static_cast<int32_t>(kMaxBorderType));
}

bool VpcTaskParaCheckerTarnV2::CheckRgbFpFormat(ko_pixel_format format) const { return IsSupportedRgbFp(format); }

bool VpcTaskParaCheckerTarnV2::CheckYFpFormat(ko_pixel_format format) const { return IsSupportedYFp(format); }

// The destination is left unnamed because it plays no part in the answer. A source outside the set
// gives false without a refusal being logged.
bool VpcTaskParaCheckerTarnV2::CheckOpSupportedFormatFp(ko_pixel_format src, ko_pixel_format) const {
  return FindFmt(OpFpFormats(), src);
}

bool VpcTaskParaCheckerTarnV2::IsSupportedYFp(ko_pixel_format format) const { return FindFmt(YFpFormats(), format); }

bool VpcTaskParaCheckerTarnV2::IsSupportedRgbFp(ko_pixel_format format) const {
  return FindFmt(RgbFpFormats(), format);
}

bool VpcTaskParaCheckerTarnV2::CheckSupportedSrcFormat(ko_pixel_format format) const {
  // The four families are tried in turn and the first match ends the search; the refusal below is
  // reached only when none of them knows the format.
  if (IsSupportedSrcYuv(format) || IsSupportedRgbU8(format) || IsSupportedRgbFp(format) || IsSupportedYFp(format)) {
    return true;
  }
  const int32_t shown = static_cast<int32_t>(format);
  return VPC_REFUSE(ValueText::Signed(shown), "Input pic format", "input don't support format %d\n", shown);
}

bool VpcTaskParaCheckerTarnV2::CheckSupportedDstFormat(ko_pixel_format format) const {
  if (IsSupportedDstYuv(format) || IsSupportedRgbU8(format) || IsSupportedRgbFp(format) || IsSupportedYFp(format)) {
    return true;
  }
  const int32_t shown = static_cast<int32_t>(format);
  return VPC_REFUSE(ValueText::Signed(shown), "Output pic format", "output don't support format %d\n", shown);
}

bool VpcTaskParaCheckerTarnV2::CheckAffinePicFormat(ko_pixel_format src, ko_pixel_format dst) const {
  const uint32_t source = static_cast<uint32_t>(src);
  const uint32_t destination = static_cast<uint32_t>(dst);
  // Computed once because it both admits the source and selects the rule for the destination
  // further down.
  const bool sameFormatSource = IsListed(kWarpSameFormatSources, source);
  if (!sameFormatSource && !IsListed(kWarpSources, source)) {
    return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(source)), "Input pic format",
                      "input picture format = %d is not supported.", static_cast<int32_t>(source));
  }
  // A same-format source must meet itself: 138 to 138 passes, but 138 to 0 and 1012 to 1013 are
  // refused. A general source such as 0 may go to any listed destination, for example 7, but not
  // to 138.
  const bool accepted = sameFormatSource ? destination == source : IsListed(kWarpDestinations, destination);
  if (accepted) return true;
  return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(destination)), "Output pic format",
                    "when input picture format is %d, output format = %d is not supported.",
                    static_cast<int32_t>(source), static_cast<int32_t>(destination));
}

}  // namespace Vpc
}  // namespace Ovra
