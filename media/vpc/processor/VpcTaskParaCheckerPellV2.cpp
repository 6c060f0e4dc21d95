/*
 * Decides which interpolation numbers, border types, picture formats and warp format pairs are
 * accepted, using small constant tables here and format predicates inherited from the base. An
 * accepted value returns true without logging. A refused one leaves through VPC_REFUSE, which gets
 * the value as text, the parameter's label and a message. The checks share no changing state and
 * may run in any order.
 */
#include "vpc/processor/VpcTaskParaCheckerPellV2.h"

#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {

namespace {

constexpr uint32_t kInterpolations[] = {0, 1, 5};
constexpr uint32_t kMaxBorderType = 1;

// The destinations are the seven sources plus 7, 8, 9 and 10, so those four can be produced by a
// warp but not read by one.
constexpr uint32_t kWarpSources[] = {0, 1, 2, 11, 12, 13, 58};
constexpr uint32_t kWarpDestinations[] = {0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 58};

}  // namespace

VpcTaskParaCheckerPellV2* VpcTaskParaCheckerPellV2::GetInstance() {
  static VpcTaskParaCheckerPellV2 instance;
  return &instance;
}

bool VpcTaskParaCheckerPellV2::CheckInterpolationType(uint32_t interpolation) const {
  if (IsListed(kInterpolations, interpolation)) return true;
  return VPC_REFUSE(ValueText::Unsigned(interpolation), "interpolation",
                    "resize mode [%u] error, only support 0, 1 or 5\n", interpolation);
}

bool VpcTaskParaCheckerPellV2::CheckPaddingType(ko_vpc_bord_type borderType) const {
  // The unsigned cast lets one upper comparison refuse negative values too: -1 becomes 4294967295,
  // which is above 1, and the cast back below shows it as -1 again.
  const uint32_t type = static_cast<uint32_t>(borderType);
  if (type <= kMaxBorderType) return true;
  const int32_t shown = static_cast<int32_t>(type);
  return VPC_REFUSE(ValueText::Signed(shown), "borderType",
                    "padding border type [%d] is not supported, only support [0, 1]\n", shown);
}

bool VpcTaskParaCheckerPellV2::CheckSupportedSrcFormat(ko_pixel_format format) const {
  if (IsSupportedSrcYuv(format) || IsSupportedRgbU8(format)) return true;
  return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(format)), "Input pic format",
                    "Input pic format %u is not supported", static_cast<uint32_t>(format));
}

bool VpcTaskParaCheckerPellV2::CheckSupportedDstFormat(ko_pixel_format format) const {
  if (IsSupportedDstYuv(format) || IsSupportedRgbU8(format)) return true;
  return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(format)), "Output pic format",
                    "Output pic format %u is not supported", static_cast<uint32_t>(format));
}

bool VpcTaskParaCheckerPellV2::CheckAffinePicFormat(ko_pixel_format src, ko_pixel_format dst) const {
  const uint32_t source = static_cast<uint32_t>(src);
  const uint32_t destination = static_cast<uint32_t>(dst);
  // The source is judged first, so a pair with two bad formats is reported as a bad input format.
  // For example 0 to 7 passes, while 7 to 0 is refused here.
  if (!IsListed(kWarpSources, source)) {
    return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(source)), "Input pic format",
                      "input picture format = %d is not supported.", static_cast<int32_t>(source));
  }
  if (IsListed(kWarpDestinations, destination)) return true;
  return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(destination)), "Output pic format",
                    "when input picture format is %d, output format = %d is not supported.",
                    static_cast<int32_t>(source), static_cast<int32_t>(destination));
}

}  // namespace Vpc
}  // namespace Ovra
