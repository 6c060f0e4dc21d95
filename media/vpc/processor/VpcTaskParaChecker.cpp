/*
 * Decides whether pictures, volumes and operator arguments may go to the vision hardware,
 * answering true, or false for the first rule broken. GetChecker picks the shared checker of the
 * running chip, whose edition supplies the format lists that CheckPicPara calls through a member
 * pointer. Limits, stride rules and format families are constant tables, most rules coming in a
 * plain and a looser graph form that share one helper. The checks keep no state except a code per
 * thread: CheckMemUsable sets it when the driver refuses a range, and GetAndResetCheckRet reads it
 * and clears it.
 */
#include "vpc/processor/VpcTaskParaChecker.h"

#include <map>

#include "base/PlatformInfo.h"
#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "engine/MemUsable.h"
#include "engine/Runtime.h"
#include "taven/hal.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/processor/SaturatedSize.h"
#include "vpc/processor/VpcRefusal.h"
#include "vpc/processor/VpcTaskParaCheckerPellV2.h"
#include "vpc/processor/VpcTaskParaCheckerTarnV2.h"

namespace Ovra {
namespace Vpc {

// One word per thread, so checks running in parallel cannot overwrite each other's code. It has to
// be read on the thread that ran the check.
thread_local int32_t VpcTaskParaChecker::checkRet_ = 0;

namespace {

using ovra::log::CallSite;

// ---------------------------------------------------------------------------
// Edition map: chip type -> checker, built while the library loads.

using EditionMap = std::map<ovra::ChipType, VpcTaskParaChecker*>;

// The map is a function-local static, so whichever comes first, the load-time reference below or
// an early GetChecker call, builds it exactly once. Two chip types share the one PellV2 instance.
const EditionMap& Editions() {
  static const EditionMap editions = {
      {ovra::kChipTarnV2, VpcTaskParaCheckerTarnV2::GetInstance()},
      {ovra::kChipPellV2A, VpcTaskParaCheckerPellV2::GetInstance()},
      {ovra::kChipPellV2B, VpcTaskParaCheckerPellV2::GetInstance()},
  };
  return editions;
}

// Builds the map (and both edition instances) at load, before the first check.
[[maybe_unused]] const EditionMap& g_editionsAtLoad = Editions();

// ---------------------------------------------------------------------------
// Limits. A limit's reason is formatted with (min, max, value); the reasons
// of the plain forms print only the first two.

struct Limit {
  // Both bounds are inclusive.
  uint32_t min;
  uint32_t max;
  const char* param;
  // A printf format that receives min, max and value in this order. Placeholders may stop early,
  // since surplus arguments are ignored, but they cannot be reordered.
  const char* reason;
};

// The call site comes from the public check, so the error line names that check and not this
// helper.
bool WithinLimit(const CallSite& site, const Limit& limit, uint32_t value) {
  if (value >= limit.min && value <= limit.max) return true;
  return RefuseValue(site, ValueText::Unsigned(value), limit.param, limit.reason, limit.min, limit.max, value);
}

struct PictureLimits {
  Limit width;
  Limit height;
};

// The graph table below lowers only the minimums: a 4 x 2 picture passes there and is refused here
// on its width, while 32768 stays the maximum of both.
constexpr PictureLimits kPictureLimits = {
    {10, 32768, "pic width", "pic width should be in [%u, %u]"},
    {6, 32768, "pic height", "pic height should be in [%u, %u]"},
};
constexpr PictureLimits kGraphPictureLimits = {
    {4, 32768, "pic width", "width should be in [%u, %u]"},
    {2, 32768, "pic height", "height should be in [%u, %u]"},
};

// Width comes first and a refusal ends the test, so a picture wrong in both sizes yields a single
// report, about its width.
bool WithinPictureLimits(const CallSite& site, const PictureLimits& limits, uint32_t width, uint32_t height) {
  return WithinLimit(site, limits.width, width) && WithinLimit(site, limits.height, height);
}

struct OperatorLimits {
  Limit inWidth;
  Limit inHeight;
  Limit outWidth;
  Limit outHeight;
};

constexpr OperatorLimits kOperatorLimits = {
    {10, 4096, "input pic width", "input pic width should be in [%u, %u]"},
    {6, 8192, "input pic height", "input pic height should be in [%u, %u]"},
    {10, 4096, "output pic width", "output pic width should be in [%u, %u]"},
    {6, 8192, "output pic height", "output pic height should be in [%u, %u]"},
};
// The minimums lie above those of kGraphPictureLimits: a 4 x 2 picture passes the graph picture
// check but is refused here, where 6 x 4 is the smallest size.
constexpr OperatorLimits kGraphOperatorLimits = {
    {6, 4096, "input pic width", "input pic width should be in [%u, %u], width is %u"},
    {4, 8192, "input pic height", "src pic height should be in [%u, %u], height is %u"},
    {6, 4096, "output pic width", "output pic width should be in [%u, %u], width is %u"},
    {4, 8192, "output pic height", "output pic height should be in [%u, %u], height is %u"},
};

// Tests input width, input height, output width and output height in that order and stops at the
// first one out of range.
bool WithinOperatorLimits(const CallSite& site, const OperatorLimits& limits, const ko_vpc_pic_info& in,
                          const ko_vpc_pic_info& out) {
  return WithinLimit(site, limits.inWidth, in.picture_width) && WithinLimit(site, limits.inHeight, in.picture_height) &&
         WithinLimit(site, limits.outWidth, out.picture_width) &&
         WithinLimit(site, limits.outHeight, out.picture_height);
}

// A least stride, with the parameter name and reason of its refusal (the
// reason is formatted with the least stride).
struct LeastStride {
  // A fixed floor that holds for all formats. The floor that depends on format and picture width
  // is worked out in StrideFits.
  uint32_t least;
  const char* param;
  const char* reason;
};

// Stride rules of one form. The reasons of steps 4 and 5 are formatted with
// (least, stride), that of step 6 with (format); the graph texts print only
// the first number.
struct StrideRules {
  LeastStride width;         // step 2
  LeastStride height;        // step 3
  const char* widthReason;   // step 4: the format's least width stride
  const char* heightReason;  // step 5: the picture height
  const char* evenReason;    // step 6: a format of height step 2
};

constexpr StrideRules kStrideRules = {
    {10, "pic width stride", "pic width stride is smaller than min width stride %u"},
    {6, "pic height stride", "pic height stride is smaller than min height stride %u"},
    "width stride must be grater than or equal to %u, width stride is %u",
    "height stride must be grater than or equal to %u, height stride is %u",
    "format(%u) height stride should 2 align",
};
// Against the plain rules the floors drop from 10 and 6 to 4 and 2. Each text must keep its number
// of placeholders within the arguments StrideFits passes for its step.
constexpr StrideRules kGraphStrideRules = {
    {4, "picture width stride", "width stride should not be smaller than min width stride %u"},
    {2, "picture height stride", "height stride should not be smaller than min height stride %u"},
    "width stride must be grater than or equal to %u",
    "height stride must be grater than or equal to %u",
    "format (%u) height stride should 2 align",
};

constexpr const char* kWidthStrideParam = "picture width stride";
constexpr const char* kHeightStrideParam = "picture height stride";

// Runs steps 2 to 6 of StrideRules in order and reports the first that fails. A width stride of 8
// fails step 2 under the plain floor of 10, but passes the graph floor of 4 and goes on to be
// measured against the format's own least stride in step 4.
bool StrideFits(const CallSite& site, const StrideRules& rules, const ko_vpc_pic_info& pic) {
  const FormatConfig& formats = FormatConfig::GetInstance();
  const uint32_t format = static_cast<uint32_t>(pic.picture_format);
  // Derived from the picture width, not from the given stride, so it is the smallest row that can
  // hold the picture in this format.
  const uint32_t least = formats.CalcWidthStride(pic.picture_width, format);
  const uint32_t widthStride = pic.picture_width_stride;
  const uint32_t heightStride = pic.picture_height_stride;
  if (widthStride < rules.width.least) {
    return RefuseValue(site, ValueText::Unsigned(widthStride), rules.width.param, rules.width.reason,
                       rules.width.least);
  }
  if (heightStride < rules.height.least) {
    return RefuseValue(site, ValueText::Unsigned(heightStride), rules.height.param, rules.height.reason,
                       rules.height.least);
  }
  if (widthStride < least) {
    return RefuseValue(site, ValueText::Unsigned(widthStride), kWidthStrideParam, rules.widthReason, least,
                       widthStride);
  }
  if (heightStride < pic.picture_height) {
    return RefuseValue(site, ValueText::Unsigned(heightStride), kHeightStrideParam, rules.heightReason,
                       pic.picture_height, heightStride);
  }
  // Reached only when the stride already covers the picture height. With height 6 and height
  // stride 7, step 5 passes, and a format of height step 2 is refused here because 7 is odd.
  if (formats.GetPixelStep(format, kHeightStep) == 2 && heightStride % 2 != 0) {
    return RefuseValue(site, ValueText::Unsigned(heightStride), kHeightStrideParam, rules.evenReason, format);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Format families, each built on first use.

using FormatSet = VpcTaskParaChecker::FormatSet;

// The three Buff families are disjoint, so CheckBuffer may test them in any order. A format in
// none of them needs just width stride times height stride; adding a format to one family sets its
// factor for the buffer size.
const FormatSet& BuffX1dot5Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({1, 2, 20, 55, 61, 62, 63, 64});
  return formats;
}
const FormatSet& BuffX2Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({3, 4, 21, 56, 65, 66, 1000, 1001});
  return formats;
}
// Inner braces give an inclusive span: {120, 129} adds ten formats, 120 and 129 among them.
const FormatSet& BuffX3Formats() {
  static const FormatSet formats =
      VpcTaskParaChecker::MakeFormatSet({5, 6, 22, 57, 69, 70, {120, 129}, {1004, 1009}});
  return formats;
}
const FormatSet& SrcYuvFormats() {
  static const FormatSet formats =
      VpcTaskParaChecker::MakeFormatSet({{0, 11}, 20, 21, 22, 55, 56, 57, 58, 65, 66, 1000, 1001});
  return formats;
}
// A subset of SrcYuvFormats: 5 and 6, for example, are taken as input but not as output.
const FormatSet& DstYuvFormats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({{0, 4}, {7, 11}, 58});
  return formats;
}
const FormatSet& RgbU8Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({{12, 17}, 69, 70});
  return formats;
}
// Lies wholly inside SrcYuvFormats, from which CheckSrcYuvInExcludeYuv444 subtracts it.
const FormatSet& Yuv444Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({5, 6, 11, 22, 57, 58});
  return formats;
}
const FormatSet& XrgbFormats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({{14, 17}});
  return formats;
}
const FormatSet& OpU8Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({{0, 4}, 7, 9, 11, 12, 13, 58, 69, 70});
  return formats;
}
// Overlaps SrcYuvFormats on purpose of the order in CheckYuvScaleFormat: taking these out of the
// source formats leaves 1 to 11 and 58 as inputs of the scaler.
const FormatSet& YuvScaleRefusedFormats() {
  static const FormatSet formats =
      VpcTaskParaChecker::MakeFormatSet({0, 20, 21, 22, 55, 56, 57, {61, 66}, 1000, 1001});
  return formats;
}
const FormatSet& CacheFormats() {
  static const FormatSet formats =
      VpcTaskParaChecker::MakeFormatSet({0, {7, 17}, 22, 57, 58, 69, 70, {110, 140}, {1004, 1015}});
  return formats;
}
// This family and the three after it share no format, so at most one of the size rules behind
// CheckFormatLimit applies to a picture.
const FormatSet& Yuv420Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({1, 2, 20, 55});
  return formats;
}
const FormatSet& Yuv440Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({65, 66, 1000, 1001});
  return formats;
}
// Shares a width rule, not a buffer size: 3 and 4 are in the doubled family, while 7 and 10 are in
// no Buff family and need only the stride area.
const FormatSet& Yuv422Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({3, 4, 7, 10});
  return formats;
}
const FormatSet& Yuv411Formats() {
  static const FormatSet formats = VpcTaskParaChecker::MakeFormatSet({{61, 64}});
  return formats;
}

// Volume formats, in the order the refusal names them.
constexpr uint32_t kVolumeFormats[] = {0, 138, 137, 140};

// Resize interpolations of each interface type.
constexpr uint32_t kMpiResizeInterpolations[] = {0, 1};
constexpr uint32_t kTvlResizeInterpolations[] = {0, 1, 5};

// The same number can be valid for one caller and not for another: interpolation 5 passes for
// INTERFACE_TYPE_TVL and is refused for INTERFACE_TYPE_MPI.
bool ResizeInterpolationAllowed(uint32_t interpolation, InterfaceType type) {
  switch (type) {
    case INTERFACE_TYPE_MPI:
      return IsListed(kMpiResizeInterpolations, interpolation);
    case INTERFACE_TYPE_TVL:
      return IsListed(kTvlResizeInterpolations, interpolation);
  }
  return false;  // an interface type of no caller allows nothing
}

// Both volume bounds are inclusive and apply to width, height and depth alike.
constexpr uint32_t kVolumeMinSize = 16;
constexpr uint32_t kVolumeMaxSize = 512;
constexpr uint32_t kYuv440MaxWidth = 4096;

}  // namespace

// ---------------------------------------------------------------------------
// Checker, edition map and check-result word.

VpcTaskParaChecker::FormatSet VpcTaskParaChecker::MakeFormatSet(std::initializer_list<FormatSpan> spans) {
  // Expands inclusive spans into single formats. A span whose first exceeds its last adds nothing.
  FormatSet formats;
  for (const FormatSpan& span : spans) {
    // The counter has 64 bits so that a span ending at 4294967295 still finishes; a 32-bit counter
    // would wrap to 0 and loop for ever.
    for (uint64_t format = span.first; format <= span.last; ++format) formats.insert(static_cast<uint32_t>(format));
  }
  return formats;
}

// Returns nullptr for a chip type without an entry, so the result must be tested before use.
// Otherwise it points to the shared edition instance, which the caller does not own and must not
// delete.
VpcTaskParaChecker* VpcTaskParaChecker::GetChecker() {
  const EditionMap& editions = Editions();
  const auto it = editions.find(static_cast<ovra::ChipType>(ovra::PlatformInfo::Instance().GetChipType()));
  return it == editions.end() ? nullptr : it->second;
}

// Overwrites what was there: if several codes are set before a read, the last one remains.
void VpcTaskParaChecker::SetCheckRet(int32_t code) { checkRet_ = code; }

// Reading consumes the code, so a second call in a row returns 0. A 0 after a refused check means
// that no code was set, as with a bad width or stride. Passing checks do not clear an older code,
// so read it after a refusal and before the next check on this thread.
int32_t VpcTaskParaChecker::GetAndResetCheckRet() {
  const int32_t code = checkRet_;
  checkRet_ = 0;
  return code;
}

// The base answers for the floating-point formats: none is supported, and no refusal is reported.
bool VpcTaskParaChecker::CheckRgbFpFormat(ko_pixel_format) const { return false; }
bool VpcTaskParaChecker::CheckYFpFormat(ko_pixel_format) const { return false; }
bool VpcTaskParaChecker::CheckOpSupportedFormatFp(ko_pixel_format, ko_pixel_format) const { return false; }

// ---------------------------------------------------------------------------
// Pictures and limits.

bool VpcTaskParaChecker::CheckResolutionLimit(uint32_t width, uint32_t height) const {
  // OVRA_CALL_SITE is expanded here and not in the shared helper, which lets the log tell the
  // plain check from the graph one.
  return WithinPictureLimits(OVRA_CALL_SITE, kPictureLimits, width, height);
}

bool VpcTaskParaChecker::CheckResolutionLimitForGraph(uint32_t width, uint32_t height) const {
  return WithinPictureLimits(OVRA_CALL_SITE, kGraphPictureLimits, width, height);
}

bool VpcTaskParaChecker::CheckStride(const ko_vpc_pic_info& pic) const {
  return StrideFits(OVRA_CALL_SITE, kStrideRules, pic);
}

bool VpcTaskParaChecker::CheckStrideForGraph(const ko_vpc_pic_info& pic) const {
  return StrideFits(OVRA_CALL_SITE, kGraphStrideRules, pic);
}

// Works out the bytes the picture needs from its strides and its format family, then compares them
// with the stated size. With strides of 1920 and 1080 the area is 2073600: format 1 needs 3110400
// bytes, format 3 needs 4147200 and format 5 needs 6220800. A larger buffer is accepted.
bool VpcTaskParaChecker::CheckBuffer(const ko_vpc_pic_info& pic) const {
  if (pic.picture_address == 0) return VPC_REFUSE_NULL("pic.picture_address");
  // Widened before multiplying: strides have no upper limit in StrideFits, and 65536 x 65536 in 32
  // bits would give 0 and let a tiny buffer pass.
  uint64_t need = static_cast<uint64_t>(pic.picture_width_stride) * pic.picture_height_stride;
  if (BuffSizeX1dot5(pic.picture_format)) {
    // Multiplies before halving to lose less to rounding: an area of 5 gives 15 / 2 = 7, while
    // halving first would give 6. Two 32-bit strides can nearly fill 64 bits, so the factor goes
    // through MulSaturated.
    need = MulSaturated(need, 3) / 2;
  } else if (BuffSizeX2(pic.picture_format)) {
    need = MulSaturated(need, 2);
  } else if (BuffSizeX3(pic.picture_format)) {
    need = MulSaturated(need, 3);
  }
  if (pic.picture_buffer_size < need) {
    return VPC_REFUSE(ValueText::Wide(pic.picture_buffer_size), "Pic buffer size",
                      "Pic buffer size [%lu] shouldn't be smaller than need buffer size [%lu], when format is [%u]",
                      static_cast<unsigned long>(pic.picture_buffer_size), static_cast<unsigned long>(need),
                      static_cast<uint32_t>(pic.picture_format));
  }
  // Asks about the needed bytes, not the stated buffer size, so a spare tail of the buffer plays
  // no part.
  return CheckDeviceMemory(pic.picture_address, need);
}

// Device run mode answers true without asking the driver; in other modes the range goes to
// CheckMemUsable, which leaves a code for the caller on refusal.
bool VpcTaskParaChecker::CheckDeviceMemory(uint64_t address, uint64_t need) {
  // An empty range asks the driver about nothing (its last byte would lie
  // before its first).
  if (need == 0 || ovra::PlatformInfo::Instance().GetRunMode() == ovra::kRunModeDevice) return true;
  return CheckMemUsable(address, need);
}

// A refused address is told apart from other refusals by ERR_VPC_BADADDR in the thread's
// check-result word.
bool VpcTaskParaChecker::CheckMemUsable(uint64_t address, uint64_t need) {
  // The qualifier selects the free function of the namespace. Without it the name would find this
  // member and recurse without end.
  if (Ovra::CheckMemUsable(address, need)) return true;
  SetCheckRet(static_cast<int32_t>(ovra::ERR_VPC_BADADDR));
  return false;
}

// The common path of the four picture checks below. The format goes first because every later step
// looks it up, and the buffer goes last because its size is computed from strides already
// accepted. Each step reports its own refusal, so nothing is reported here.
bool VpcTaskParaChecker::CheckPicPara(const ko_vpc_pic_info& pic, FormatCheck editionFormat, bool forGraph) const {
  if (!(this->*editionFormat)(pic.picture_format)) return false;
  // Comes before the general size limits, so a 5 x 5 picture of format 1 is refused for its odd
  // width and not for being narrower than 10.
  if (!CheckFormatLimit(pic.picture_format, pic.picture_width, pic.picture_height)) return false;
  if (forGraph ? !CheckResolutionLimitForGraph(pic.picture_width, pic.picture_height)
               : !CheckResolutionLimit(pic.picture_width, pic.picture_height)) {
    return false;
  }
  if (forGraph ? !CheckStrideForGraph(pic) : !CheckStride(pic)) return false;
  return CheckBuffer(pic);
}

// The four entry points differ only in the edition's format list, source or destination, and in
// the plain or graph limits.
bool VpcTaskParaChecker::CheckSrcPicPara(const ko_vpc_pic_info& pic) const {
  return CheckPicPara(pic, &VpcTaskParaChecker::CheckSupportedSrcFormat, false);
}

bool VpcTaskParaChecker::CheckDstPicPara(const ko_vpc_pic_info& pic) const {
  return CheckPicPara(pic, &VpcTaskParaChecker::CheckSupportedDstFormat, false);
}

bool VpcTaskParaChecker::CheckSrcPicParaForGraph(const ko_vpc_pic_info& pic) const {
  return CheckPicPara(pic, &VpcTaskParaChecker::CheckSupportedSrcFormat, true);
}

bool VpcTaskParaChecker::CheckDstPicParaForGraph(const ko_vpc_pic_info& pic) const {
  return CheckPicPara(pic, &VpcTaskParaChecker::CheckSupportedDstFormat, true);
}

// Tests width, height and depth in that order and names the first one outside the range: 16 x 16 x
// 513 is refused for its depth.
bool VpcTaskParaChecker::CheckResolutionLimit3d(const ko_vpc_3d_pic_info& pic) const {
  const struct {
    const char* name;
    uint32_t value;
  } sizes[] = {{"width", pic.pic_width}, {"height", pic.pic_height}, {"depth", pic.pic_depth}};
  for (const auto& size : sizes) {
    if (size.value < kVolumeMinSize || size.value > kVolumeMaxSize) {
      return VPC_REFUSE(ValueText::Unsigned(size.value), "userSize", "set %s = %u failed, its value should be [%u, %u]",
                        size.name, size.value, kVolumeMinSize, kVolumeMaxSize);
    }
  }
  return true;
}

// A volume carries no strides, so its rows are taken as tightly packed: least row stride times
// height times depth. If a row takes 64 bytes, a volume 16 high and 16 deep needs 16384 bytes.
bool VpcTaskParaChecker::CheckBuffer3d(const ko_vpc_3d_pic_info& pic) const {
  if (pic.pic_address == 0) return VPC_REFUSE_NULL("pic.pic_address");
  const uint32_t least =
      FormatConfig::GetInstance().CalcWidthStride(pic.pic_width, static_cast<uint32_t>(pic.pic_format));
  // Height times depth always fits 64 bits once widened; the third factor may not, hence
  // MulSaturated.
  const uint64_t need = MulSaturated(static_cast<uint64_t>(pic.pic_height) * pic.pic_depth, least);
  // Must match exactly, unlike a picture buffer, which may be larger than needed.
  if (pic.pic_buffer_size != need) {
    return VPC_REFUSE(ValueText::Unsigned(pic.pic_buffer_size), "pic buffer size",
                      "set pic_buffer_size = %u failed, its value should be %lu", pic.pic_buffer_size,
                      static_cast<unsigned long>(need));
  }
  // The device reads or writes the whole volume: measured by the driver as
  // a picture is, not by the caller's numbers alone.
  return CheckDeviceMemory(pic.pic_address, need);
}

// The order matters: the format is known before CheckBuffer3d looks up its row stride, and the
// sizes are at most 512 before they are multiplied.
bool VpcTaskParaChecker::Check3dPicPara(const ko_vpc_3d_pic_info& pic) const {
  return CheckSupportedFormat3d(pic) && CheckResolutionLimit3d(pic) && CheckBuffer3d(pic);
}

bool VpcTaskParaChecker::CheckOpResolutionLimit(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  return WithinOperatorLimits(OVRA_CALL_SITE, kOperatorLimits, in, out);
}

bool VpcTaskParaChecker::CheckOpResolutionLimitForGraph(const ko_vpc_pic_info& in,
                                                        const ko_vpc_pic_info& out) const {
  return WithinOperatorLimits(OVRA_CALL_SITE, kGraphOperatorLimits, in, out);
}

// For operators that keep the picture size. Strides are not compared, so the two pictures may be
// padded differently.
bool VpcTaskParaChecker::CheckOpHeightAndWidth(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  if (in.picture_width != out.picture_width) {
    return VPC_REFUSE(ValueText::Unsigned(out.picture_width), "output pic width",
                      "input width %u should be equal to output width %u.", in.picture_width, out.picture_width);
  }
  if (in.picture_height != out.picture_height) {
    return VPC_REFUSE(ValueText::Unsigned(out.picture_height), "output pic height",
                      "input height %u should be equal to output height %u.", in.picture_height,
                      out.picture_height);
  }
  return true;
}

// Range first, equality second: 640 x 480 in and 640 x 482 out pass the limits and are then
// refused on the output height.
bool VpcTaskParaChecker::CheckOpCommonPara(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  return CheckOpResolutionLimit(in, out) && CheckOpHeightAndWidth(in, out);
}

bool VpcTaskParaChecker::CheckOpCommonParaForGraph(const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  return CheckOpResolutionLimitForGraph(in, out) && CheckOpHeightAndWidth(in, out);
}

// Each direction may shrink to 1/32 and grow to 16 times, tested by products so that no rounding
// enters. An input width of 1920 allows an output of 60, as 60 x 32 = 1920, but not 59, which
// gives 1888. An input of 100 allows 1600 and refuses 1601.
bool VpcTaskParaChecker::CheckYuvScaleResolution(uint32_t inWidth, uint32_t inHeight, uint32_t outWidth,
                                                 uint32_t outHeight) const {
  // Zeros must be out before the ratios below divide by the input sizes. The products would not
  // catch them all: with every size 0 each comparison is 0 >= 0 and would pass.
  if (inWidth == 0 || inHeight == 0 || outWidth == 0 || outHeight == 0) {
    return VPC_REFUSE(ValueText::Unsigned(0), "yuv scale size",
                      "when using yuv scale, in_w[%u], in_h[%u], out_w[%u], out_h[%u] should not be 0", inWidth,
                      inHeight, outWidth, outHeight);
  }
  // 32-bit unsigned arithmetic, as the hardware limits are stated.
  if (outHeight * 32u >= inHeight && outWidth * 32u >= inWidth && inHeight * 16u >= outHeight &&
      inWidth * 16u >= outWidth) {
    // Sizes within the picture limits keep the products exact: 32768 x 32 is 1048576, far below
    // the 32-bit range.
    return true;
  }
  // The floats serve the refusal text alone; the decision has already been made in integers.
  const float ratioH = static_cast<float>(outWidth) / static_cast<float>(inWidth);
  const float ratioV = static_cast<float>(outHeight) / static_cast<float>(inHeight);
  const float quotient = ratioH / ratioV;
  return VPC_REFUSE(ValueText::Fixed(quotient), "ratioH/ratioV",
                    "when using yuv scale, ratioH(out_w[%u]/in_w[%u]) %.8f / rationV(out_h[%u]/in_h[%u]) %.8f = "
                    "%.8fshould be in [0.03125, 16]\n",
                    outWidth, inWidth, static_cast<double>(ratioH), outHeight, inHeight, static_cast<double>(ratioV),
                    static_cast<double>(quotient));
}

// ---------------------------------------------------------------------------
// Format families and predicates.

bool VpcTaskParaChecker::FindFmt(const FormatSet& formats, uint32_t format) const {
  return formats.count(format) != 0;
}

// These family tests and the format-pair tests below answer without logging, so a caller that
// refuses on their account has to report it.
bool VpcTaskParaChecker::BuffSizeX1dot5(ko_pixel_format format) const { return FindFmt(BuffX1dot5Formats(), format); }
bool VpcTaskParaChecker::BuffSizeX2(ko_pixel_format format) const { return FindFmt(BuffX2Formats(), format); }
bool VpcTaskParaChecker::BuffSizeX3(ko_pixel_format format) const { return FindFmt(BuffX3Formats(), format); }
bool VpcTaskParaChecker::IsSupportedSrcYuv(ko_pixel_format format) const { return FindFmt(SrcYuvFormats(), format); }
bool VpcTaskParaChecker::IsSupportedDstYuv(ko_pixel_format format) const { return FindFmt(DstYuvFormats(), format); }
bool VpcTaskParaChecker::IsSupportedRgbU8(ko_pixel_format format) const { return FindFmt(RgbU8Formats(), format); }

// The pair tests have a direction. Formats 12 in and 1 out pass here, while 1 in and 12 out belong
// to CheckYuvInAndRgbOut.
bool VpcTaskParaChecker::CheckRgbInAndRgbOrYuvOut(ko_pixel_format in, ko_pixel_format out) const {
  return IsSupportedRgbU8(in) && (IsSupportedRgbU8(out) || IsSupportedDstYuv(out));
}

// Source and destination lists differ, so a pair may be valid one way only: 5 in and 1 out pass, 1
// in and 5 out do not.
bool VpcTaskParaChecker::CheckYuvInAndYuvOut(ko_pixel_format in, ko_pixel_format out) const {
  return IsSupportedSrcYuv(in) && IsSupportedDstYuv(out);
}

bool VpcTaskParaChecker::CheckYuvInAndRgbOut(ko_pixel_format in, ko_pixel_format out) const {
  return IsSupportedSrcYuv(in) && IsSupportedRgbU8(out);
}

// Narrower than the RGB test: 12 and 13 are in RgbU8Formats but fail here on either side.
bool VpcTaskParaChecker::CheckXrgbInAndXrgbOut(ko_pixel_format in, ko_pixel_format out) const {
  return FindFmt(XrgbFormats(), in) && FindFmt(XrgbFormats(), out);
}

// What remains is 0 to 4, 7 to 10, 20, 21, 55, 56, 65, 66, 1000 and 1001.
bool VpcTaskParaChecker::CheckSrcYuvInExcludeYuv444(ko_pixel_format format) const {
  return IsSupportedSrcYuv(format) && !FindFmt(Yuv444Formats(), format);
}

bool VpcTaskParaChecker::CheckOpSupportedFormatU8(ko_pixel_format format) const {
  return FindFmt(OpU8Formats(), format);
}

// ---------------------------------------------------------------------------
// Format checks.

bool VpcTaskParaChecker::CheckAffinePicFormat(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst) const {
  // Passes on the formats alone; picture sizes, strides and buffers are not looked at.
  return CheckAffinePicFormat(src.picture_format, dst.picture_format);
}

bool VpcTaskParaChecker::CheckYuvScaleFormat(ko_pixel_format in, ko_pixel_format out) const {
  const uint32_t input = static_cast<uint32_t>(in);
  // Must come before the source test: format 0 is a valid source format and would pass it, and 61
  // to 64 get the more precise reason here.
  if (FindFmt(YuvScaleRefusedFormats(), input)) {
    return VPC_REFUSE(ValueText::Unsigned(input), "Input pic format",
                      "when using yuv scale, input format %u not support yuv400,yuv440,yuv411,yuv planner.", input);
  }
  // Catches what is in neither list, such as the RGB format 12.
  if (!IsSupportedSrcYuv(in)) {
    return VPC_REFUSE(ValueText::Unsigned(input), "Input pic format",
                      "when using yuv scale, input format %u should be in yuv format", input);
  }
  constexpr uint32_t kNv12 = 1;
  constexpr uint32_t kNv21 = 2;
  const uint32_t output = static_cast<uint32_t>(out);
  // The output is restricted whatever the input is: 4 in with 3 out is refused, 4 in with 1 out
  // passes.
  if (output == kNv12 || output == kNv21) return true;
  return VPC_REFUSE(ValueText::Unsigned(output), "Output pic format",
                    "yuv scaler output format (%d) only support nv12 or nv21.", static_cast<int32_t>(output));
}

bool VpcTaskParaChecker::CheckCachePicFormat(ko_pixel_format format) const {
  if (FindFmt(CacheFormats(), format)) return true;
  return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(format)), "Input pic format", "%s",
                    "Cache not support the format, Please check.");
}

bool VpcTaskParaChecker::CheckSupportedFormat3d(const ko_vpc_3d_pic_info& pic) const {
  const uint32_t format = static_cast<uint32_t>(pic.pic_format);
  // The refusal below names the four entries by index, so a change to the length of kVolumeFormats
  // needs a change to that text too.
  if (IsListed(kVolumeFormats, format)) return true;
  return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(format)), "pic format",
                    "set format = %u failed, its value should be %u, %u, %u or %u", format, kVolumeFormats[0],
                    kVolumeFormats[1], kVolumeFormats[2], kVolumeFormats[3]);
}

// Each rule passes formats outside its own family, so the chain is a filter and formats in no
// family have no extra limit.
bool VpcTaskParaChecker::CheckFormatLimit(ko_pixel_format format, uint32_t width, uint32_t height) const {
  return CheckYuv420Limit(format, width, height) && CheckYuv440Limit(format, width, height) &&
         CheckYuv422Limit(format, width) && CheckYuv411Limit(format, width);
}

// Both sizes must be even: 640 x 480 passes, 641 x 480 is refused on its width before the height
// is looked at.
bool VpcTaskParaChecker::CheckYuv420Limit(ko_pixel_format format, uint32_t width, uint32_t height) const {
  if (!FindFmt(Yuv420Formats(), format)) return true;
  if (width % 2 != 0) {
    return VPC_REFUSE(ValueText::Unsigned(width), "pic width", "%s", "Format is yuv420, width should be even number.");
  }
  if (height % 2 != 0) {
    return VPC_REFUSE(ValueText::Unsigned(height), "pic height", "%s",
                      "Format is yuv420, height should be even number.");
  }
  return true;
}

// Here the height must be even while the width may be odd: 4095 x 480 passes and 640 x 481 does
// not.
bool VpcTaskParaChecker::CheckYuv440Limit(ko_pixel_format format, uint32_t width, uint32_t height) const {
  if (!FindFmt(Yuv440Formats(), format)) return true;
  if (height % 2 != 0) {
    return VPC_REFUSE(ValueText::Unsigned(height), "pic height", "%s",
                      "when format is yuv440, height should be even number.");
  }
  // A tighter maximum than the general 32768: a width of 4096 passes, 4097 is refused.
  if (width > kYuv440MaxWidth) {
    return VPC_REFUSE(ValueText::Unsigned(width), "pic width", "when format is yuv440, width %u shouldn't bigger than %u",
                      width, kYuv440MaxWidth);
  }
  return true;
}

// Only the width is bound, so the height is not even a parameter: a 640 x 481 picture passes this
// rule.
bool VpcTaskParaChecker::CheckYuv422Limit(ko_pixel_format format, uint32_t width) const {
  if (!FindFmt(Yuv422Formats(), format) || width % 2 == 0) return true;
  return VPC_REFUSE(ValueText::Unsigned(width), "pic width",
                    "when format is yuv422, width shoule be even number. Width is %u", width);
}

bool VpcTaskParaChecker::CheckYuv411Limit(ko_pixel_format format, uint32_t width) const {
  if (!FindFmt(Yuv411Formats(), format) || width % 2 == 0) return true;
  return VPC_REFUSE(ValueText::Unsigned(width), "pic width", "%s", "when format is yuv411, width shoule be even number.");
}

// The refusal text gives the interpolation but not the interface type, though the answer depends
// on both.
bool VpcTaskParaChecker::CheckResizeInterpolation(uint32_t interpolation, InterfaceType type) const {
  if (ResizeInterpolationAllowed(interpolation, type)) return true;
  return VPC_REFUSE(ValueText::Unsigned(interpolation), "interpolation", "The value of interpolation %u is not supported.",
                    interpolation);
}

}  // namespace Vpc
}  // namespace Ovra
