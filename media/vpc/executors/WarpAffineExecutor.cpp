/*
 * Warps pictures and volumes through the affine block, by an inverse matrix or by a coordinate
 * table, and builds such tables. The setters check a request, choose the pass count and fill
 * affine_, the one hardware record the paths share; GenDrvCfg then describes each pass from it,
 * aiming the record at a workspace when a conversion has to follow the warp. Passes must be
 * configured in rising order, since a later pass reads the intermediate picture an earlier one
 * prepared. The table methods stand apart: they solve for coefficients and generate entries
 * straight into the table or through a staged host copy.
 */
#include "vpc/executors/WarpAffineExecutor.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "base/PlatformInfo.h"
#include "base/ovra_report.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/executors/AffineFields.h"
#include "vpc/executors/HostTableStaging.h"
#include "vpc/processor/VpcCheckRules.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr uint32_t kChipTarnV2 = 5;
constexpr uint32_t kChipPellV2 = 7;
constexpr uint32_t kChipPellV2Stitch = 8;
constexpr uint32_t kScalarCount = 4;
// Four scalars are range-checked, but just the first three take part in the fill words.
constexpr uint32_t kFillChannels = 3;
// The 3-D mode of nearest sampling (interpolation 1).
constexpr uint32_t kAffineModeNearest3d = 4;
constexpr uint32_t kNearest = 1;
constexpr uint32_t kCoefCount = 12;
constexpr double kDegreesToRadians = 0.017453292519943295;
// The angles of the quarter turns and of the upright turns.
constexpr double kQuarterClockwise = -90.0;
constexpr double kQuarterCounterClockwise = 90.0;
constexpr double kHalfTurn = -180.0;
// The same turn as +90 degrees, written as the clockwise angle.
constexpr double kThreeQuartersClockwise = -270.0;
constexpr uint32_t kMinOrientation = 1;
constexpr uint32_t kMaxOrientation = 8;
// Hardware format codes of the JPEG path's pass count.
constexpr uint32_t kVpcCodeYuv400 = 80;
constexpr uint32_t kVpcCodeSemiPlanar = 0;
constexpr uint32_t kUseMatrix = 1;
constexpr uint32_t kUseTable = 0;
constexpr uint32_t kChannelOutAffine = 6;
constexpr uint32_t kReadTypeAffine = 2;
constexpr uint32_t kIntMergeAffine = 0x400000;
constexpr uint32_t kTableEntryBytes = 8;
// The workspace stride is taken as three bytes a pixel whatever the intermediate format is.
constexpr uint32_t kWorkspaceBytesPerPixel = 3;
constexpr uint32_t kPlaneCount = 3;
constexpr uint32_t kUseMaxima = 4;
// Fill word of chip type 8 for a destination outside the RGB pair.
constexpr uint32_t kPellV2YuvFill = 0x8080;

constexpr uint32_t kFmtYuv400 = KO_PIXEL_FORMAT_YUV_400;
constexpr uint32_t kFmtNv12 = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
constexpr uint32_t kFmtNv21 = KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420;
constexpr uint32_t kFmtBgr = KO_PIXEL_FORMAT_BGR_888;
constexpr uint32_t kFmtYuv444_58 = KO_PIXEL_FORMAT_YUV_444_58;
constexpr uint32_t kFmtRgbFp1006 = KO_PIXEL_FORMAT_RGB_FP_1006;
constexpr uint32_t kFmtYFp138 = KO_PIXEL_FORMAT_Y_FP_138;

// Single-pass pairs: source format -> the destination format it pairs with.
const std::map<uint32_t, uint32_t>& SinglePassPairs() {
  // A source of 12 with a destination of 12 is warped straight into the destination; 12 with 11
  // finds no match and needs a workspace and a conversion pass.
  static const std::map<uint32_t, uint32_t> pairs = {{0, 0},     {11, 11},   {12, 12},     {13, 13},
                                                     {58, 58},   {138, 138}, {1012, 1012}, {1013, 1013}};
  return pairs;
}

// Formats of a rotation by warping: those of the single-pass pairs, so that
// a rotation needs no workspace.
const std::set<uint32_t>& RotationFormats() {
  // Built from the keys of the pair table, so a format added there is accepted for rotation as
  // well and the two lists cannot drift apart.
  static const std::set<uint32_t> formats = [] {
    std::set<uint32_t> keys;
    for (const auto& pair : SinglePassPairs()) keys.insert(pair.first);
    return keys;
  }();
  return formats;
}

// YUV destinations of the fill-colour rule.
const std::set<uint32_t>& YuvDestinations() {
  static const std::set<uint32_t> formats = {0, 1, 2, 7, 8, 9, 10, 11, 58};
  return formats;
}

// RGB destinations of the pass-order and workspace-format rules.
const std::set<uint32_t>& RgbDestinations() {
  static const std::set<uint32_t> formats = {12, 13};
  return formats;
}

// Workspace picture format by the source format's rank.
struct RankFormat {
  uint32_t rank;
  uint32_t format;
};
// Searched by rank, not by position. A rank without a row leaves the choice to the fallback in
// InitAffinePic.
constexpr RankFormat kWorkspaceFormats[] = {{0, 10001}, {1, 10002}, {6, 11}, {7, 58}, {8, 12}, {9, 13}};

uint32_t Fmt(const ko_vpc_pic_info& pic) { return static_cast<uint32_t>(pic.picture_format); }
// Signed because the messages that take it print the format with "%d".
int32_t SignedFmt(const ko_vpc_pic_info& pic) { return static_cast<int32_t>(pic.picture_format); }

uint32_t Low32(uint64_t value) { return static_cast<uint32_t>(value); }
uint32_t High32(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

// Low 8 bits of a fill value truncated toward zero.
uint32_t FillByte(double value) { return static_cast<uint32_t>(TruncateFill(value)) & 0xFF; }

// The packed fill word of a source and destination format, by the first rule
// that matches.
uint32_t PackFill(uint32_t src, uint32_t dst, uint32_t c0, uint32_t c1, uint32_t c2) {
  // With c0 = 1, c1 = 2, c2 = 3 the results are 0x030201 for a YUV 400 source and for pairs no
  // rule names, 0x010203 for a BGR destination, 0x010302 for NV12 to a YUV destination and
  // 0x020301 for format 58 to a YUV destination.
  const bool yuvDst = YuvDestinations().count(dst) != 0;
  // Has to stay first: a YUV 400 source with a BGR destination would otherwise take the reversed
  // order of the next rule.
  if (src == kFmtYuv400) return c0 | c1 << 8 | c2 << 16;
  if (dst == kFmtBgr) return c0 << 16 | c1 << 8 | c2;
  if (yuvDst && (src == kFmtNv21 || src == kFmtBgr)) return c0 << 16 | c1 << 8 | c2;
  if (yuvDst && src == kFmtNv12) return c0 << 16 | c2 << 8 | c1;
  if (yuvDst && src == kFmtYuv444_58) return c1 << 16 | c2 << 8 | c0;
  return c0 | c1 << 8 | c2 << 16;
}

Matrix Zeros(size_t rows, size_t cols) { return Matrix(rows, std::vector<double>(cols, 0.0)); }

// The two sampling rules of a volume request, by request kind.
struct SamplingReasons {
  const char* interpolation;
  const char* borderType;
};
constexpr SamplingReasons kSpacingSampling = {"set spacing interpolation = %u failed, its value should be 0 or 1",
                                              "set spacing border_type = %d failed, its value should be 0 or 1"};
constexpr SamplingReasons kAffineSampling = {"set affine interpolation = %u failed, its value should be 0 or 1",
                                             "set affine border_type = %d failed, its value should be 0 or 1"};

bool PassSamplingRules(const ovra::log::CallSite& site, const SamplingReasons& reasons, uint32_t interpolation,
                       uint32_t borderType) {
  // The unsigned field is reported as a signed number, so 0xFFFFFFFF reads as -1 in the refusal.
  const int32_t border = static_cast<int32_t>(borderType);
  return PassRules(site,
                   Rule("para interpolation", interpolation <= 1, ValueText::Unsigned(interpolation),
                        reasons.interpolation, interpolation),
                   Rule("para border_type", borderType <= 1, ValueText::Signed(border), reasons.borderType, border));
}

// 4 x 4 homogeneous matrices of the volume transform.
using Matrix4 = std::array<std::array<double, 4>, 4>;

Matrix4 Identity4() {
  Matrix4 m{};
  for (uint32_t i = 0; i < 4; ++i) m[i][i] = 1.0;
  return m;
}

// The offsets sit in the last column, so these matrices act on column vectors and in a product the
// rightmost factor is applied first.
Matrix4 Translation4(double x, double y, double z) {
  Matrix4 m = Identity4();
  m[0][3] = x;
  m[1][3] = y;
  m[2][3] = z;
  return m;
}

// A 3 x 3 block extended with the last row and column of the identity.
Matrix4 Linear4(const std::array<std::array<double, 3>, 3>& block) {
  Matrix4 m = Identity4();
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 3; ++c) m[r][c] = block[r][c];
  }
  return m;
}

// Element (r, c) is the sum over k of left(r, k) x right(k, c), accumulated
// from k = 0 upwards starting at 0.
Matrix4 Multiply4(const Matrix4& left, const Matrix4& right) {
  Matrix4 out{};
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) {
      double sum = 0.0;
      for (uint32_t k = 0; k < 4; ++k) sum += left[r][k] * right[k][c];
      out[r][c] = sum;
    }
  }
  return out;
}

// Decides how a finished table reaches lut.lut. A run mode other than 0 asks for a staged copy
// from host memory, without a stream; run mode 0 makes GetLut generate the entries in place.
LutMemcpyParams HostOrDeviceCopy() {
  LutMemcpyParams copy;
  copy.isCopy = ovra::PlatformInfo::Instance().GetRunMode() != 0 ? 1 : 0;
  copy.memCpyKind = MEMCPY_HOST_TO_DEVICE;
  copy.stream = nullptr;
  return copy;
}

}  // namespace

WarpAffineExecutor::WarpAffineExecutor(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst)
    : OperatorExecutor(src, dst) {
  // Clears the record as raw memory, so a word no setter has written reaches the builder as 0.
  std::memset(&affine_, 0, sizeof(affine_));
}

WarpAffineExecutor::WarpAffineExecutor() : OperatorExecutor() { std::memset(&affine_, 0, sizeof(affine_)); }

WarpAffineExecutor::WarpAffineExecutor(const ko_vpc_3d_pic_info& source, const ko_vpc_3d_pic_info& dest)
    : OperatorExecutor(source, dest) {
  std::memset(&affine_, 0, sizeof(affine_));
}

WarpAffineExecutor::~WarpAffineExecutor() {
  srcPlanes_.clear();
  dstPlanes_.clear();
}

// Chip type 5 can need three passes (convert, warp, convert) with an intermediate picture on
// either side of the warp. The other chips get by with two passes on the workspace path, hence one
// buffer.
uint32_t WarpAffineExecutor::GetChnWorkspaceCount() { return chipType_ == kChipTarnV2 ? 2 : 1; }

// ---- checks ----------------------------------------------------------------------

bool WarpAffineExecutor::CheckResolutionLimit(uint32_t width, uint32_t height) const {
  const uint32_t maxWidth = isJpegdPath_ ? kMaxJpegdWidth : kMaxWidth;
  return PassRules(OVRA_CALL_SITE,
                   Rule("pic width", width >= kMinWidth && width <= maxWidth, ValueText::Unsigned(width),
                        "set width = %u failed, its range should be [%u, %u]", width, kMinWidth, maxWidth),
                   Rule("pic height", height >= kMinHeight && height <= kMaxHeight, ValueText::Unsigned(height),
                        "set height = %u failed, its range should be [%u, %u]", height, kMinHeight, kMaxHeight));
}

// The callers ask for 3 pairs for an affine transform (six unknowns, two equations a pair) and 4
// for a perspective one (eight unknowns). The solver set-up reads exactly that many points, so
// both lists must have that length.
bool WarpAffineExecutor::CheckPointPairPara(const ko_point_pair_info& points, uint32_t count) const {
  return PassRules(OVRA_CALL_SITE,
                   Rule("point src_point_count", points.src_point_count == count,
                        ValueText::Unsigned(points.src_point_count),
                        "set src_point_count = %u failed, its value should be %u", points.src_point_count, count),
                   Rule("point dest_point_count", points.dest_point_count == count,
                        ValueText::Unsigned(points.dest_point_count),
                        "set dest_point_count = %u failed, its value should be %u", points.dest_point_count, count));
}

// GetLut sizes the staged buffer from the lut alone, so a map made for other dimensions is refused
// before the generator meets it.
bool WarpAffineExecutor::CheckWarpMapPara(const ko_map_param& map, const ko_remap_lut& lut) const {
  return PassRules(
      OVRA_CALL_SITE,
      Rule("warpMapPara src_pic_width", map.src_pic_width == lut.src_pic_width, ValueText::Unsigned(map.src_pic_width),
           "map_param src_pic_width(%u) should be equal to remap_lut src_pic_width(%u)", map.src_pic_width,
           lut.src_pic_width),
      Rule("warpMapPara src_pic_height", map.src_pic_height == lut.src_pic_height,
           ValueText::Unsigned(map.src_pic_height),
           "map_param src_pic_height(%u) should be equal to remap_lut src_pic_height(%u)", map.src_pic_height,
           lut.src_pic_height),
      Rule("warpMapPara dest_pic_width", map.dest_pic_width == lut.dest_pic_width,
           ValueText::Unsigned(map.dest_pic_width),
           "map_param dest_pic_width(%u) should be equal to remap_lut dest_pic_width(%u)", map.dest_pic_width,
           lut.dest_pic_width),
      Rule("warpMapPara dest_pic_height", map.dest_pic_height == lut.dest_pic_height,
           ValueText::Unsigned(map.dest_pic_height),
           "map_param dest_pic_height(%u) should be equal to remap_lut dest_pic_height(%u)", map.dest_pic_height,
           lut.dest_pic_height));
}

bool WarpAffineExecutor::CheckLutPara(ko_remap_lut& lut, uint32_t interpolation) const {
  // Value 0 or 1 is required even where the table does not depend on it; GetRemapLut passes a
  // fixed 0 to get through.
  if (interpolation > 1) {
    return VPC_REFUSE(ValueText::Unsigned(interpolation), "interpolation",
                      "set interpolation = %u failed, its value should be 0 or 1", interpolation);
  }
  if (!CheckResolutionLimit(lut.src_pic_width, lut.src_pic_height)) {
    OVRA_TLOGE_REPORT(kVpcTag, "Check lut input pic width = %u, lut input pic height = %u failed.",
                      lut.src_pic_width, lut.src_pic_height);
    return false;
  }
  if (!CheckResolutionLimit(lut.dest_pic_width, lut.dest_pic_height)) {
    OVRA_TLOGE_REPORT(kVpcTag, "Check lut output pic width = %u, lut output pic height = %u failed.",
                      lut.dest_pic_width, lut.dest_pic_height);
    return false;
  }
  // One 8-byte entry per destination pixel: 1920 x 1080 needs 1920 * 1080 * 8 = 16588800 bytes.
  // The size must match exactly, since a larger table is refused as well as a smaller one.
  // GetLutSize gives callers the same number.
  const uint32_t need = lut.dest_pic_width * lut.dest_pic_height * kTableEntryBytes;
  if (lut.lut_size != need) {
    return VPC_REFUSE(ValueText::Unsigned(lut.lut_size), "lut size", "lut_size %u should be %u", lut.lut_size, need);
  }
  if (lut.lut == 0) return VPC_REFUSE_NULL("lut.lut");
  if (lut.reserved != 0) {
    // The refusal carries the full 64-bit value, while the message prints its low half to match
    // "%u".
    return VPC_REFUSE(ValueText::Wide(lut.reserved), "lut reserved value",
                      "set reserved = %u failed, its value should be 0", Low32(lut.reserved));
  }
  // The device reads the whole table (and the table calls write it there).
  return CheckDeviceMemory(lut.lut, lut.lut_size);
}

bool WarpAffineExecutor::CheckWarpAffinePara(const ko_transform_config& config) const {
  for (uint32_t i = 0; i < kScalarCount; ++i) {
    const double value = config.scalar_value[i];
    // Written as a negated range so that a NaN, for which both comparisons are false, is refused
    // too.
    if (!(value >= 0.0 && value <= kMaxScalar)) {
      return VPC_REFUSE(ValueText::Fixed(value), "para scalar_value",
                        "value [%lf] of transform_config.scalar_value [%u] should be between [0, %lf]\n", value, i,
                        kMaxScalar);
    }
  }
  return PassRules(OVRA_CALL_SITE,
                   Rule("para interpolation", config.interpolation <= 1, ValueText::Unsigned(config.interpolation),
                        "set interpolation = %u failed, its value should be 0 or 1", config.interpolation),
                   Rule("para border_type", config.border_type <= 1,
                        ValueText::Signed(static_cast<int32_t>(config.border_type)),
                        "set border type = %d failed, its value should be 0 or 1",
                        static_cast<int32_t>(config.border_type)));
}

// Applies to chip type 8, for which SetCommonPara2D writes a constant fill word and does not look
// at the scalars. A fill colour asked for there would be lost without notice, so it is refused
// instead.
bool WarpAffineExecutor::CheckPaddingValue(const ko_transform_config& config) const {
  const uint32_t src = Fmt(srcPic_);
  if (src != kFmtNv12 && src != kFmtNv21) {
    return VPC_REFUSE(ValueText::Signed(SignedFmt(srcPic_)), "srcPic picture_format",
                      "input pic format %d should be [1, 2].", SignedFmt(srcPic_));
  }
  for (uint32_t i = 0; i < kScalarCount; ++i) {
    // Judges the byte that would be packed, not the number itself: 0.9 truncates to 0 and passes,
    // 1.0 gives 1 and is refused.
    const uint32_t bits = FillByte(config.scalar_value[i]);
    if (bits != 0) {
      return VPC_REFUSE(ValueText::Signed(static_cast<int32_t>(bits)), "para scalar_value value",
                        "value [%lf] of transform_config.scalar_value [%u] should be 0\n", config.scalar_value[i], i);
    }
  }
  return true;
}

bool WarpAffineExecutor::CheckCommonPara2D() const {
  // On the JPEG path the pass count already follows from the source format in SetJpegdPara, and
  // the general format check is skipped.
  if (!isJpegdPath_ && !CheckAffinePicFormat(srcPic_, dstPic_)) return false;
  // The size limits are tested before the general picture checks, which are not run once a size is
  // refused. Each of the two logs its own reason; the line logged here adds which picture it was.
  if (!CheckResolutionLimit(srcPic_.picture_width, srcPic_.picture_height) || !CheckSrcPicPara(srcPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check src picture para fail.");
    return false;
  }
  if (!CheckResolutionLimit(dstPic_.picture_width, dstPic_.picture_height) || !CheckDstPicPara(dstPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check dst picture para fail.");
    return false;
  }
  return true;
}

bool WarpAffineExecutor::CheckJpegdWorkspaces() const {
  // Two passes write workspace 0, three passes workspaces 0 and 1.
  const uint32_t needed = srcPicNum_ > 1 ? srcPicNum_ - 1 : 0;
  // Counts the leading non-zero addresses, so a gap ends the count: addresses {A, 0, B} give 1,
  // which is enough for two passes and too few for three.
  uint32_t given = 0;
  while (given < chnWorkspaces_.size() && chnWorkspaces_[given].devAddr != 0) ++given;
  if (given >= needed) return true;
  return VPC_REFUSE(ValueText::Unsigned(given), "Size of jpegd workspace",
                    "when input format = %d and output format = %d, %u passes need %u intermediate buffers, %u "
                    "given.",
                    SignedFmt(srcPic_), SignedFmt(dstPic_), srcPicNum_, needed, given);
}

// Not a pure check: outside the JPEG path, success also sets srcPicNum_, which GenDrvCfg switches
// on to choose the sequence of passes. The setters therefore have to run this before a launch.
bool WarpAffineExecutor::CheckChnWorkspacePara(uint32_t isAffine) {
  // SetJpegdPara has chosen the pass count here; this branch checks the buffers against it and
  // leaves it alone.
  if (isJpegdPath_) return CheckJpegdWorkspaces();
  const uint32_t family = FormatConfig::GetInstance().TransToVpcFmt(Fmt(srcPic_));
  // Tested before the workspace rules, so a direct warp is accepted without a registered
  // workspace.
  if (IsSinglePass()) {
    srcPicNum_ = 1;
    return true;
  }
  const int32_t src = SignedFmt(srcPic_);
  const int32_t dst = SignedFmt(dstPic_);
  if (chnWorkspaces_.empty()) {
    return VPC_REFUSE(ValueText::Unsigned(0), "Size of chn workspace",
                      "when input format = %d and output format = %d, the ko_mpi_vpc_set_chn_workspace "
                      "interfaceneeds to be set.",
                      src, dst);
  }
  // picSize holds two groups of four maxima, source width and height, then destination width and
  // height. Use 0 reads elements 0 to 3 and a non-zero use reads elements 4 to 7, so a workspace
  // can be registered for one use and still be refused for the other.
  const uint32_t* maxima = &chnWorkspaces_[0].picSize[isAffine != 0 ? kUseMaxima : 0];
  const uint32_t maxSrcWidth = maxima[0];
  const uint32_t maxSrcHeight = maxima[1];
  const uint32_t maxDstWidth = maxima[2];
  const uint32_t maxDstHeight = maxima[3];
  // A maximum source width of 0 is taken as a group that was not filled in, which gives a clearer
  // refusal than the size comparison below would.
  if (maxSrcWidth == 0) {
    return VPC_REFUSE(ValueText::Unsigned(0), "resolution srcWidth",
                      "when input format = %d and output format = %d, func = %u in "
                      "ko_mpi_vpc_set_chn_workspaceinterface needs to be set.",
                      src, dst, isAffine);
  }
  // Convert, warp, convert: the first intermediate picture has the source's size and the second
  // the destination's, so both pairs of maxima must hold.
  if (chipType_ == kChipTarnV2 && family == 0) {
    if (!CheckWidthAndHeightPara(maxSrcWidth, maxSrcHeight, true) ||
        !CheckWidthAndHeightPara(maxDstWidth, maxDstHeight, false)) {
      return false;
    }
    srcPicNum_ = 3;
    return true;
  }
  // Converting first writes the source into the workspace: it must fit the
  // source maxima as well.
  if (ConvertsFirst() && !CheckWidthAndHeightPara(maxSrcWidth, maxSrcHeight, true)) return false;
  // Needed in both orders. When the warp runs first, its output has the destination's size and is
  // the picture that lands in the workspace.
  if (!CheckWidthAndHeightPara(maxDstWidth, maxDstHeight, false)) return false;
  srcPicNum_ = 2;
  return true;
}

// Compares the maxima given for the workspace with the source or the destination size; equality
// passes. Staying within them matters because InitAffinePic lays out the intermediate picture from
// the picture sizes and does not look at the maxima again.
bool WarpAffineExecutor::CheckWidthAndHeightPara(uint32_t maxWidth, uint32_t maxHeight, bool isSource) const {
  const int32_t fmt = SignedFmt(srcPic_);
  if (isSource) {
    const uint32_t width = srcPic_.picture_width;
    const uint32_t height = srcPic_.picture_height;
    return PassRules(OVRA_CALL_SITE,
                     Rule("max source pic width in workspace_param", maxWidth >= width, ValueText::Unsigned(maxWidth),
                          "when format = %d, the value of max_source_pic_width (%u) in ko_vpc_workspace_param "
                          "should not be less than source pic width (%u)",
                          fmt, maxWidth, width),
                     Rule("max source pic height in workspace_param", maxHeight >= height,
                          ValueText::Unsigned(maxHeight),
                          "when format = %d, the value of max_source_pic_height (%u) in ko_vpc_workspace_param "
                          "should not be less than source pic height (%u)",
                          fmt, maxHeight, height));
  }
  // The refusals below still quote the source format, since `fmt` is taken from srcPic_ for both
  // branches.
  const uint32_t width = dstPic_.picture_width;
  const uint32_t height = dstPic_.picture_height;
  return PassRules(OVRA_CALL_SITE,
                   Rule("max dest pic width in workspace_param", maxWidth >= width, ValueText::Unsigned(maxWidth),
                        "when format = %d, the value of max_dest_pic_width (%u) in ko_vpc_workspace_param should "
                        "not be less than dest pic width (%u)",
                        fmt, maxWidth, width),
                   Rule("max dest pic height in workspace_param", maxHeight >= height, ValueText::Unsigned(maxHeight),
                        "when format = %d, the value of max_dest_pic_height (%u) in ko_vpc_workspace_param should "
                        "not be less than dest pic height (%u)",
                        fmt, maxHeight, height));
}

// Ties the table to the two pictures of this request. SetRemapPara takes the length of a table row
// from lut.dest_pic_width, so a table made for another width would be read with rows that do not
// match the destination.
bool WarpAffineExecutor::CheckLutResolution(const ko_remap_lut& lut) const {
  return PassRules(
      OVRA_CALL_SITE,
      Rule("lut src_pic_width", lut.src_pic_width == srcPic_.picture_width, ValueText::Unsigned(lut.src_pic_width),
           "remap_lut.src_pic_width (%u) should be equal to src picture_width (%u)", lut.src_pic_width,
           srcPic_.picture_width),
      Rule("lut src_pic_height", lut.src_pic_height == srcPic_.picture_height,
           ValueText::Unsigned(lut.src_pic_height),
           "remap_lut.src_pic_height (%u) should be equal to src picture_height (%u)", lut.src_pic_height,
           srcPic_.picture_height),
      Rule("lut dest_pic_width", lut.dest_pic_width == dstPic_.picture_width, ValueText::Unsigned(lut.dest_pic_width),
           "remap_lut.dest_pic_width(%u) should be equal to dest picture_width(%u)", lut.dest_pic_width,
           dstPic_.picture_width),
      Rule("lut dest_pic_height", lut.dest_pic_height == dstPic_.picture_height,
           ValueText::Unsigned(lut.dest_pic_height),
           "remap_lut.dest_pic_height(%u) should be equal to dest picture_height(%u)", lut.dest_pic_height,
           dstPic_.picture_height));
}

// ---- setters -------------------------------------------------------------------------

bool WarpAffineExecutor::SetWarpAffinePara(const ko_transform_matrix& matrix, const ko_transform_config& config) {
  if (chipType_ == kChipPellV2Stitch && !CheckPaddingValue(config)) return false;
  // The checks come before the write, so a refused request leaves affine_ as it was.
  if (!CheckWarpAffinePara(config) || !CheckCommonPara2D() || !CheckChnWorkspacePara(kWarpUse)) return false;
  SetWarpAffineParams(matrix, config);
  return true;
}

bool WarpAffineExecutor::SetAndCheckRemapPara(ko_remap_lut& lut, const ko_transform_config& config) {
  if (chipType_ == kChipPellV2Stitch && !CheckPaddingValue(config)) return false;
  // CheckLutPara runs early because it establishes that the table has an address, the right size
  // and device memory behind it; CheckLutResolution then matches its dimensions to the pictures,
  // whose own limits have been checked by that time.
  if (!CheckLutPara(lut, config.interpolation) || !CheckWarpAffinePara(config) || !CheckCommonPara2D() ||
      !CheckChnWorkspacePara(kRemapUse) || !CheckLutResolution(lut)) {
    return false;
  }
  SetRemapPara(lut, config);
  return true;
}

void WarpAffineExecutor::SetCommonPara2D(const ko_transform_config& config) {
  // The record is aimed at the final destination here. For passes that warp into a workspace,
  // GenDrvCfg replaces the address and stride later through ResetAffineDstPic.
  FillAffine2D(affine_, config, srcPic_,
               {dstPic_.picture_width, dstPic_.picture_height, dstPic_.picture_address,
                dstPic_.picture_width_stride});

  const uint32_t src = Fmt(srcPic_);
  const uint32_t dst = Fmt(dstPic_);
  if (chipType_ == kChipPellV2Stitch) {
    // The fill is a constant of the destination family, 0 for the two RGB formats and 0x8080 for
    // the rest; the caller's scalars are not used.
    affine_.padValue[0] = RgbDestinations().count(dst) != 0 ? 0 : kPellV2YuvFill;
    affine_.padValue[1] = 0;
    affine_.padValue[2] = 0;
  } else {
    const uint32_t kernel = GetUsualKernelFmt(srcPic_.picture_format, dstPic_.picture_format);
    // Floating-point kernels take one word per channel, so the scalars keep their fraction. The
    // other kernels get three bytes packed into the first word, and the other two words are
    // cleared in case an earlier request filled them.
    if (kernel == VPC_FMT_GRAY_FP32 || kernel == VPC_FMT_RGB_FP32_PACKED) {
      for (uint32_t i = 0; i < kFillChannels; ++i) {
        affine_.padValue[i] = FloatToUint32(static_cast<float>(config.scalar_value[i]));
      }
    } else {
      affine_.padValue[0] = PackFill(src, dst, FillByte(config.scalar_value[0]), FillByte(config.scalar_value[1]),
                                     FillByte(config.scalar_value[2]));
      affine_.padValue[1] = 0;
      affine_.padValue[2] = 0;
    }
  }
  // Cleared so that a picture request after a volume request is passed to the builder, and given
  // its cache mode, as a 2-D one.
  is3d_ = false;
}

// Takes the matrix that maps source to destination and stores its inverse, because the warp asks
// for the source position of a destination pixel. With scale 2 and offset 10 along x and y, the
// determinant is 4, the inverse diagonal 2 * 0.25 = 0.5 and the offset -0.5 * 10 = -5, so
// destination column 10 reads source column 0.
void WarpAffineExecutor::SetWarpAffineParams(const ko_transform_matrix& matrix, const ko_transform_config& config) {
  SetCommonPara2D(config);
  affine_.useMatrix = kUseMatrix;
  affine_.lutAddrLow = 0;
  affine_.lutAddrHigh = 0;
  affine_.lutStride = 0;
  const float m00 = matrix.matrix[0][0];
  const float m01 = matrix.matrix[0][1];
  const float m02 = matrix.matrix[0][2];
  const float m10 = matrix.matrix[1][0];
  const float m11 = matrix.matrix[1][1];
  const float m12 = matrix.matrix[1][2];
  // Computed in single precision and widened afterwards. Computing it in double would change the
  // low bits of the coefficients.
  const float detF = m00 * m11 - m01 * m10;
  const double det = static_cast<double>(detF);
  // A matrix with determinant 0 does not fail: the factor becomes 0 and with it the whole inverse,
  // so destination pixels refer to source position (0, 0). A NaN determinant takes the same
  // branch.
  const double inv = std::fabs(det) > 0.0 ? 1.0 / det : 0.0;
  const float i00 = static_cast<float>(static_cast<double>(m11) * inv);
  const float i01 = static_cast<float>(static_cast<double>(m01) * -inv);
  const float i10 = static_cast<float>(static_cast<double>(m10) * -inv);
  const float i11 = static_cast<float>(static_cast<double>(m00) * inv);
  // The inverse offset is minus the inverse 2 x 2 block applied to the forward offset. It uses the
  // already narrowed elements, so it agrees with the block that is actually stored.
  const float i02 = -i00 * m02 - i01 * m12;
  const float i12 = -i10 * m02 - i11 * m12;
  const float coef[] = {i00, i01, i02, i10, i11, i12};
  for (uint32_t i = 0; i < 6; ++i) affine_.coef[i] = FloatToUint32(coef[i]);
}

// The counterpart of SetWarpAffineParams: the source position of a pixel comes from the table, and
// the matrix words are cleared so that nothing of an earlier matrix request stays in the record.
void WarpAffineExecutor::SetRemapPara(ko_remap_lut& lut, const ko_transform_config& config) {
  SetCommonPara2D(config);
  affine_.useMatrix = kUseTable;
  affine_.lutAddrLow = Low32(lut.lut);
  affine_.lutAddrHigh = High32(lut.lut);
  for (uint32_t i = 0; i < 6; ++i) affine_.coef[i] = 0;
  // Bytes in one table row: a destination 1920 pixels wide gives 1920 * 8 = 15360.
  affine_.lutStride = lut.dest_pic_width * kTableEntryBytes;
}

// Fills the part of the record that volume requests share. The sampling and fill words are left to
// the caller, which sets them after PrepareVolumes.
void WarpAffineExecutor::SetCommonPara() {
  affine_.useMatrix = kUseMatrix;
  // A starting value: SetVolumeSampling replaces it for nearest sampling, while SetOrientationPara
  // keeps it.
  affine_.affineMode = kAffineMode2d;
  affine_.is2d = 0;
  affine_.lutAddrLow = 0;
  affine_.lutAddrHigh = 0;
  affine_.lutStride = 0;
  // Sizes are stored as the last index, so a single-slice volume has depth 0 here. The fields are
  // unsigned, which makes a length of at least 1 a precondition.
  affine_.srcHeightM1 = src3dPic_.pic_height - 1;
  affine_.srcWidthM1 = src3dPic_.pic_width - 1;
  affine_.dstHeightM1 = dst3dPic_.pic_height - 1;
  affine_.dstWidthM1 = dst3dPic_.pic_width - 1;
  affine_.srcDepthM1 = src3dPic_.pic_depth - 1;
  affine_.dstDepthM1 = dst3dPic_.pic_depth - 1;
  affine_.dstAddrLow = Low32(dst3dPic_.pic_address);
  affine_.dstAddrHigh = High32(dst3dPic_.pic_address);
  // The row length is worked out from width and format rather than taken from the request.
  affine_.dstStride = FormatConfig::GetInstance().CalcWidthStride(dst3dPic_.pic_width, dst3dPic_.pic_format);
  is3d_ = true;
}

// ---- volumes -------------------------------------------------------------------------

bool WarpAffineExecutor::CheckPicPara() const {
  // Volumes are accepted in format 138 alone. The formats are tested ahead of the general volume
  // checks, and the source ahead of the destination.
  const int32_t src = static_cast<int32_t>(src3dPic_.pic_format);
  const int32_t dst = static_cast<int32_t>(dst3dPic_.pic_format);
  const int32_t volume = static_cast<int32_t>(kFmtYFp138);
  if (!PassRules(OVRA_CALL_SITE,
                 Rule("Input 3D pic format", src == volume, ValueText::Signed(src),
                      "set input format = %d failed, its value should be %d", src, volume),
                 Rule("Output 3D pic format", dst == volume, ValueText::Signed(dst),
                      "set output format = %d failed, its value should be %d", dst, volume))) {
    return false;
  }
  if (!Check3dPicPara(src3dPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check input picture failed");
    return false;
  }
  if (!Check3dPicPara(dst3dPic_)) {
    OVRA_TLOGE_REPORT(kVpcTag, "check output picture failed");
    return false;
  }
  return true;
}

void WarpAffineExecutor::PrepareVolumes(const float (&coef)[12]) {
  // GenAffineCfg hands srcPic_ and dstPic_ to the builder, so the volumes are first expressed as
  // 2-D pictures there; the real three dimensions travel in affine_.
  ConvertPicFrom3dTo2d(src3dPic_, srcPic_);
  ConvertPicFrom3dTo2d(dst3dPic_, dstPic_);
  SetCommonPara();
  for (uint32_t i = 0; i < kCoefCount; ++i) affine_.coef[i] = FloatToUint32(coef[i]);
}

void WarpAffineExecutor::SetVolumeSampling(uint32_t interpolation, uint32_t borderType,
                                           const double (&padding)[3]) {
  // Interpolation 1 clears the bilinear flag and selects the 3-D nearest mode; interpolation 0
  // sets the flag and keeps the default mode. This must follow PrepareVolumes, whose SetCommonPara
  // would otherwise put the default mode back.
  affine_.bilinear = interpolation != kNearest ? 1 : 0;
  affine_.affineMode = interpolation == kNearest ? kAffineModeNearest3d : kAffineMode2d;
  affine_.borderType = borderType;
  // Volume samples are floating point, so the padding goes in as one float word per element
  // instead of packed bytes.
  for (uint32_t i = 0; i < kFillChannels; ++i) affine_.padValue[i] = FloatToUint32(static_cast<float>(padding[i]));
}

bool WarpAffineExecutor::SetOrientationPara(const ko_orientation_3d_config& config) {
  if (!CheckPicPara()) return false;
  // Along a flipped axis source = (length - 1) - destination.
  auto axis = [](uint8_t flag, uint32_t length, float& factor, float& offset) {
    // For a flipped axis of length 5 the factor is -1 and the offset 4, so destination 0 reads
    // source 4 and destination 4 reads source 0. An unflipped axis gets factor 1 and offset 0.
    factor = flag != 0 ? -1.0f : 1.0f;
    offset = flag != 0 ? static_cast<float>(length - 1) : 0.0f;
  };
  float fx = 0, tx = 0, fy = 0, ty = 0, fz = 0, tz = 0;
  axis(config.flip_x, src3dPic_.pic_width, fx, tx);
  axis(config.flip_y, src3dPic_.pic_height, fy, ty);
  axis(config.flip_z, src3dPic_.pic_depth, fz, tz);
  // Three rows of four, for source x, y and z; the fourth number of a row is its offset. The rows
  // already map destination to source, so no inversion follows.
  const float coef[kCoefCount] = {fx, 0, 0, tx, 0, fy, 0, ty, 0, 0, fz, tz};
  PrepareVolumes(coef);
  // Nearest sampling in the mode SetCommonPara gave, no fill.
  affine_.bilinear = 0;
  affine_.borderType = 0;
  for (uint32_t& word : affine_.padValue) word = 0;
  return true;
}

bool WarpAffineExecutor::CheckSpacingPara(const ko_spacing_3d_config& config) const {
  for (uint32_t i = 0; i < 3; ++i) {
    const double value = config.pix_dim[i];
    // The negated test also refuses NaN. The spacing becomes a scale factor, and a factor of 0
    // would read the same source position along the whole axis.
    if (!(value > 0.0)) {
      return VPC_REFUSE(ValueText::Fixed(value), "para pix_dim",
                        "set pix_dim[%u] = %f failed, its value should be larger than 0", i, value);
    }
  }
  return PassSamplingRules(OVRA_CALL_SITE, kSpacingSampling, config.interpolation, config.border_type) &&
         CheckPicPara();
}

// Spacing becomes a plain scale from destination to source: pix_dim {2, 1, 0.5} gives 0.5 along x,
// 1 along y and 2 along z, so destination slice 3 reads source slice 6.
bool WarpAffineExecutor::SetSpacingPara(const ko_spacing_3d_config& config) {
  if (!CheckSpacingPara(config)) return false;
  // pix_dim lists z, y, x; the rows give x, y, z.
  const float coef[kCoefCount] = {config.pix_dim[2], 0, 0, 0, 0, config.pix_dim[1], 0, 0, 0, 0, config.pix_dim[0], 0};
  PrepareVolumes(coef);
  SetVolumeSampling(config.interpolation, config.border_type, config.padding_value);
  return true;
}

bool WarpAffineExecutor::CheckAffinePara(const ko_affine_3d_config& config) const {
  return PassSamplingRules(OVRA_CALL_SITE, kAffineSampling, config.interpolation, config.border_type) &&
         CheckPicPara();
}

bool WarpAffineExecutor::SetAffinePara(const ko_affine_3d_config& config) {
  // Runs first because the matrix below is built from the source dimensions and the record is
  // overwritten afterwards.
  if (!CheckAffinePara(config)) return false;
  float coef[kCoefCount] = {};
  GetAffineMatrix3d(src3dPic_, config, coef);
  PrepareVolumes(coef);
  SetVolumeSampling(config.interpolation, config.border_type, config.padding_value);
  return true;
}

// Builds the 3 x 4 destination-to-source matrix of a volume from the 15 numbers of config.coef: 0
// to 2 are the angles about z, y and x in radians, 3 to 5 the scales and 6 to 8 the shifts, both
// along z, y and x, and 9 to 14 the shear terms. `matrix` must have room for 12 floats; with a
// null pointer nothing is done.
void WarpAffineExecutor::GetAffineMatrix3d(ko_vpc_3d_pic_info source, ko_affine_3d_config config,
                                           float* matrix) const {
  if (matrix == nullptr) return;
  const float* p = config.coef;
  // The negated middle index: a width of 5 gives (5 - 1) * -0.5 = -2, so toCentre moves voxel 2 to
  // the origin and `back` returns it.
  const double cx = (static_cast<double>(source.pic_width) - 1.0) * -0.5;
  const double cy = (static_cast<double>(source.pic_height) - 1.0) * -0.5;
  const double cz = (static_cast<double>(source.pic_depth) - 1.0) * -0.5;
  const Matrix4 toCentre = Translation4(cx, cy, cz);
  const Matrix4 back = Translation4(-cx, -cy, -cz);
  auto sine = [&](uint32_t i) { return std::sin(static_cast<double>(p[i])); };
  auto cosine = [&](uint32_t i) { return std::cos(static_cast<double>(p[i])); };
  const double s0 = sine(0), c0 = cosine(0), s1 = sine(1), c1 = cosine(1), s2 = sine(2), c2 = cosine(2);
  const Matrix4 aboutZ = Linear4({{{c0, s0, 0.0}, {-s0, c0, 0.0}, {0.0, 0.0, 1.0}}});
  const Matrix4 aboutY = Linear4({{{c1, 0.0, -s1}, {0.0, 1.0, 0.0}, {s1, 0.0, c1}}});
  const Matrix4 aboutX = Linear4({{{1.0, 0.0, 0.0}, {0.0, c2, s2}, {0.0, -s2, c2}}});
  auto d = [&](uint32_t i) { return static_cast<double>(p[i]); };
  // The diagonal is fixed at 1, so six zero terms make this the identity and leave the volume
  // unsheared.
  const Matrix4 shear = Linear4({{{1.0, d(14), d(13)}, {d(12), 1.0, d(11)}, {d(10), d(9), 1.0}}});
  const Matrix4 shift = Translation4(d(8), d(7), d(6));
  const Matrix4 scale = Linear4({{{d(5), 0.0, 0.0}, {0.0, d(4), 0.0}, {0.0, 0.0, d(3)}}});
  // Rotation, shear and scale act about the centre; the translation sits
  // between the shear and the scale. Strictly from the left.
  const Matrix4* factors[] = {&aboutZ, &aboutY, &aboutX, &toCentre, &back, &shear, &toCentre,
                              &shift,  &back,   &scale,  &toCentre};
  // Read from the right, a point is centred, scaled, moved back, shifted, centred, sheared, moved
  // back, centred, rotated about x, y and z, and moved back. Grouping the products differently, or
  // cancelling the neighbouring toCentre and back, can change the last bits of the result, because
  // floating-point products are not associative.
  Matrix4 m = back;
  for (const Matrix4* factor : factors) m = Multiply4(m, *factor);
  // The fourth row is dropped: the factors are affine, so it stays (0, 0, 0, 1).
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 4; ++c) matrix[r * 4 + c] = static_cast<float>(m[r][c]);
  }
}

// ---- rotation and orientation ------------------------------------------------------------

void WarpAffineExecutor::GetRotationMatrix(ko_float_point center, double angle, double scale,
                                           ko_transform_matrix& matrix) const {
  // Rotates about `center`, which stays fixed, with positive angles counter-clockwise on a picture
  // whose rows run downwards. For centre (2, 2), angle 90 and scale 1, alpha is 0 and beta 1, so
  // the offsets are 2 - 2 = 0 and 2 + 2 = 4: x' = y and y' = 4 - x, which takes the top left
  // corner (0, 0) to (0, 4).
  const double radians = kDegreesToRadians * angle;
  double s = 0.0;
  double c = 0.0;
  ::sincos(radians, &s, &c);
  const double alpha = c * scale;
  const double beta = scale * s;
  const double cx = center.x;
  const double cy = center.y;
  const double m02 = (1.0 - alpha) * cx - cy * beta;
  const double m12 = cx * beta + (1.0 - alpha) * cy;
  // Narrowed once and negated, so the two off-diagonal elements are exact opposites.
  const float narrowBeta = static_cast<float>(beta);
  const float rows[3][4] = {{static_cast<float>(alpha), narrowBeta, static_cast<float>(m02), 0.0f},
                            {-narrowBeta, static_cast<float>(alpha), static_cast<float>(m12), 0.0f},
                            {0.0f, 0.0f, 0.0f, 0.0f}};
  // Writes the full 3 x 4 matrix. The last row and column stay 0; SetWarpAffineParams reads the 2
  // x 3 part alone.
  std::memcpy(matrix.matrix, rows, sizeof(rows));
}

bool WarpAffineExecutor::CheckRotatetPicPara(ko_rotation rotation) const {
  // Compared as an unsigned number, so a negative value falls outside the two accepted angles as
  // well. The size rules expect width and height exchanged between the pictures.
  const uint32_t angle = static_cast<uint32_t>(rotation);
  const int32_t src = SignedFmt(srcPic_);
  const int32_t dst = SignedFmt(dstPic_);
  return PassRules(
      OVRA_CALL_SITE,
      Rule("angle", angle == KO_ROTATION_90 || angle == KO_ROTATION_270, ValueText::Signed(static_cast<int32_t>(angle)),
           "not support rotate angle %d, should be 0, 1, or 2.", static_cast<int32_t>(angle)),
      Rule("dstPic picture_format", src == dst, ValueText::Signed(dst),
           "input pic format [%d] and output format [%d] should be the same.", src, dst),
      Rule("srcPic picture_format", RotationFormats().count(Fmt(srcPic_)) != 0, ValueText::Signed(src),
           "input pic format [%d] not supported.", src),
      Rule("dstPic picture_height", srcPic_.picture_width == dstPic_.picture_height,
           ValueText::Unsigned(dstPic_.picture_height),
           "input pic width [%u] and output height [%u] should be the same.", srcPic_.picture_width,
           dstPic_.picture_height),
      Rule("dstPic picture_width", srcPic_.picture_height == dstPic_.picture_width,
           ValueText::Unsigned(dstPic_.picture_width),
           "input pic height [%u] and output width [%u] should be the same.", srcPic_.picture_height,
           dstPic_.picture_width));
}

bool WarpAffineExecutor::SetRotatePara(ko_rotation rotation) {
  if (!CheckRotatetPicPara(rotation)) return false;
  ko_transform_matrix matrix{};
  // Rotation 0 turns about the centre of the square over the source's
  // height, rotation 2 about that over its width.
  const bool quarter = static_cast<uint32_t>(rotation) == KO_ROTATION_90;
  const uint32_t side = quarter ? srcPic_.picture_height : srcPic_.picture_width;
  // For a source 4 wide and 3 high, rotation 0 uses side 3 and c = 1. The -90 degree turn then
  // gives x' = 2 - y and y' = x, so corner (0, 0) goes to (2, 0) and (3, 2) to (0, 3), exactly
  // filling the destination of 3 x 4. Turning about the picture's own centre would miss it.
  const float c = static_cast<float>(static_cast<double>(side - 1) * 0.5);
  GetRotationMatrix(ko_float_point{c, c}, quarter ? kQuarterClockwise : kQuarterCounterClockwise, 1.0, matrix);
  // A zeroed configuration means interpolation 0, border type 0 and fill 0, which the parameter
  // checks accept on the chip types that compare the scalars with 0 too.
  const ko_transform_config config{};
  // The picture, workspace and limit checks happen in here, so a rotation can still be refused
  // after its own rules have passed.
  if (!SetWarpAffinePara(matrix, config)) {
    OVRA_TLOGE_REPORT(kVpcTag, "set warp affine param failed.");
    return false;
  }
  return true;
}

bool WarpAffineExecutor::GetJpegdMatrix(ko_transform_matrix& matrix, uint32_t width, uint32_t height,
                                        uint32_t orientation) {
  if (orientation < kMinOrientation || orientation > kMaxOrientation) {
    return VPC_REFUSE(ValueText::Unsigned(orientation), "orientationValue",
                      "orientationValue = %u, its value should be [%u, %u]", orientation, kMinOrientation,
                      kMaxOrientation);
  }
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const Orientation o = static_cast<Orientation>(orientation);
  // The upright and turned orientations are pure rotations. The remaining ones contain a
  // reflection, which a rotation matrix cannot express, so they are solved from corner pairs.
  switch (o) {
    case Orientation::kUpright:
    case Orientation::kTurn180:
    case Orientation::kTurn90Clockwise:
    case Orientation::kTurn90CounterClockwise:
      GetJpegdRotation(matrix, w, h, o);
      break;
    default:
      GetJpegdTransform(matrix, w, h, o);
      break;
  }
  return true;
}

void WarpAffineExecutor::GetJpegdRotation(ko_transform_matrix& matrix, float width, float height,
                                          Orientation orientation) {
  // Half of the last index, the middle of the pixel grid: a width of 4 gives 1.5, halfway between
  // columns 1 and 2.
  const float a = (width - 1.0f) * 0.5f;
  const float b = (height - 1.0f) * 0.5f;
  struct Turn {
    Orientation orientation;
    ko_float_point center;
    double angle;
  };
  // The half turn keeps the size and goes about the picture's centre. A quarter turn changes the
  // shape, so it goes about the centre of a square over the height (clockwise) or the width
  // (counter-clockwise), which puts the result at (0, 0) of the exchanged picture, as in
  // SetRotatePara.
  const Turn turns[] = {{Orientation::kUpright, {0.0f, 0.0f}, 0.0},
                        {Orientation::kTurn180, {a, b}, kHalfTurn},
                        {Orientation::kTurn90Clockwise, {b, b}, kQuarterClockwise},
                        {Orientation::kTurn90CounterClockwise, {a, a}, kThreeQuartersClockwise}};
  for (const Turn& turn : turns) {
    if (turn.orientation == orientation) GetRotationMatrix(turn.center, turn.angle, 1.0, matrix);
  }
}

void WarpAffineExecutor::GetJpegdTransform(ko_transform_matrix& matrix, float width, float height,
                                           Orientation orientation) {
  // Last column and row, not the sizes: in a picture 4 wide, a left-right mirror takes column 0 to
  // column 3.
  const float w = width - 1.0f;
  const float h = height - 1.0f;
  struct Mirror {
    Orientation orientation;
    ko_float_point dest[3];
  };
  // Where the corners (0, 0), (W - 1, 0) and (W - 1, H - 1) go.
  const Mirror mirrors[] = {{Orientation::kMirrorLeftRight, {{w, 0.0f}, {0.0f, 0.0f}, {0.0f, h}}},
                            {Orientation::kMirrorTopBottom, {{0.0f, h}, {w, h}, {w, 0.0f}}},
                            {Orientation::kTranspose, {{0.0f, 0.0f}, {0.0f, w}, {h, w}}},
                            {Orientation::kTransverse, {{h, w}, {h, 0.0f}, {0.0f, 0.0f}}}};
  for (const Mirror& mirror : mirrors) {
    if (mirror.orientation != orientation) continue;
    ko_point_pair_info points{};
    points.src_point_count = 3;
    points.dest_point_count = 3;
    // Point 0 is left at (0, 0) by the value-initialisation of `points`. The three source corners
    // must keep the order used in the mirror table.
    points.src_points[1] = {w, 0.0f};
    points.src_points[2] = {w, h};
    for (uint32_t i = 0; i < 3; ++i) points.dest_points[i] = mirror.dest[i];
    (void)GetAffineTransform(points, matrix);
  }
}

// Must come before the setters: isJpegdPath_ changes the width limit, skips the general format
// check and makes CheckChnWorkspacePara use the pass count chosen here. Addresses are appended, so
// a second call adds to those of the first.
void WarpAffineExecutor::SetJpegdPara(const std::vector<uint64_t>& addresses) {
  isJpegdPath_ = true;
  for (uint64_t address : addresses) {
    ChnWorkspace workspace{};
    workspace.devAddr = address;
    chnWorkspaces_.push_back(workspace);
  }
  // The pass count follows from the source family and the chip: YUV 400 is warped directly, a
  // semi-planar source needs one conversion on chip types 7 and 8, and the rest convert before and
  // after the warp.
  const uint32_t code = FormatConfig::GetInstance().TransToVpcFmt(Fmt(srcPic_));
  const bool pellV2 = chipType_ == kChipPellV2 || chipType_ == kChipPellV2Stitch;
  if (code == kVpcCodeYuv400) {
    srcPicNum_ = 1;
  } else if (code == kVpcCodeSemiPlanar && pellV2) {
    srcPicNum_ = 2;
  } else {
    srcPicNum_ = 3;
  }
}

// Turns one planar RGB warp into three single-channel warps with the same coefficients. It belongs
// after the setters, because CheckChnWorkspacePara would replace the pass count set here.
void WarpAffineExecutor::SplitRGBPlannerTo3Y8() {
  srcPicNum_ = kPlaneCount;
  isSplitRgbPlanar_ = true;
  const bool fp = Fmt(srcPic_) == kFmtRgbFp1006;
  auto plane = [fp](const ko_vpc_pic_info& pic, uint32_t i) {
    ko_vpc_pic_info out = pic;
    // The planes are taken as tightly packed in width. The sample size follows the source format
    // for source and destination alike.
    out.picture_width_stride = fp ? pic.picture_width * 4 : pic.picture_width;
    out.picture_format = static_cast<ko_pixel_format>(fp ? kFmtYFp138 : kFmtYuv400);
    out.picture_buffer_size = out.picture_width_stride * out.picture_height_stride;
    // Planes lie one after another: 8-bit planes of 1920 columns and a height stride of 1080 take
    // 2073600 bytes, so plane 2 starts 4147200 bytes after plane 0.
    out.picture_address = pic.picture_address + static_cast<uint64_t>(i) * out.picture_buffer_size;
    return out;
  };
  for (uint32_t i = 0; i < kPlaneCount; ++i) {
    srcPlanes_.push_back(plane(srcPic_, i));
    dstPlanes_.push_back(plane(dstPic_, i));
  }
}

// ---- passes -----------------------------------------------------------------------------

bool WarpAffineExecutor::IsSinglePass() const {
  const auto it = SinglePassPairs().find(Fmt(srcPic_));
  return it != SinglePassPairs().end() && it->second == Fmt(dstPic_);
}

// Decides the order of a two-pass request. For an RGB destination the source is converted first
// and warped in the destination's format; otherwise the warp runs first and the conversion
// follows. YUV 400 sources always take the second order. The workspace checks and InitAffinePic
// rely on the same answer.
bool WarpAffineExecutor::ConvertsFirst() const {
  return RgbDestinations().count(Fmt(dstPic_)) != 0 && Fmt(srcPic_) != kFmtYuv400;
}

// Chosen from the outer source and destination, not from the pictures of the current pass, so the
// warp and the conversion passes of a request share one kernel.
VpcPictureFormat WarpAffineExecutor::UsualKernel() const {
  return static_cast<VpcPictureFormat>(GetUsualKernelFmt(srcPic_.picture_format, dstPic_.picture_format));
}

void WarpAffineExecutor::GenDrvCfg(Builder& builder, uint32_t passIndex, uint32_t dstIndex) {
  (void)dstIndex;
  if (!builder) return;
  // Tested ahead of the switch: the split also counts three passes and would otherwise be taken
  // for convert, warp, convert.
  if (isSplitRgbPlanar_) {
    GenSplitRGBChannelAffineCfg(builder, passIndex);
    return;
  }
  switch (srcPicNum_) {
    case 1:
      GenAffineCfg(builder, srcPic_, dstPic_);
      return;
    case 2:
      if (ConvertsFirst()) {
        if (passIndex == 0) {
          // affineInPic_ is a member because pass 1 reads the description filled in here.
          InitAffinePic(affineInPic_, srcPic_, 0);
          GenNormalCfg(builder, srcPic_, affineInPic_);
        } else if (passIndex == 1) {
          // The record still points at dstPic_, as SetCommonPara2D left it, so the destination
          // needs no reset in this order.
          GenAffineCfg(builder, affineInPic_, dstPic_);
        }
      } else if (passIndex == 0) {
        InitAffinePic(affineOutPic_, dstPic_, 0);
        // Must precede GenAffineCfg, which passes affine_ to the builder; without it the record
        // would name the final destination while the pass writes the workspace.
        ResetAffineDstPic(affineOutPic_);
        GenAffineCfg(builder, srcPic_, affineOutPic_);
      } else if (passIndex == 1) {
        GenNormalCfg(builder, affineOutPic_, dstPic_);
      }
      return;
    case 3:
      if (passIndex == 0) {
        // Workspace 0 holds the converted picture at the source's size and workspace 1 the warped
        // one at the destination's size. They are separate because the warp reads the first while
        // writing the second.
        InitAffinePic(affineInPic_, srcPic_, 0);
        GenNormalCfg(builder, srcPic_, affineInPic_);
      } else if (passIndex == 1) {
        InitAffinePic(affineOutPic_, dstPic_, 1);
        ResetAffineDstPic(affineOutPic_);
        GenAffineCfg(builder, affineInPic_, affineOutPic_);
      } else if (passIndex == 2) {
        GenNormalCfg(builder, affineOutPic_, dstPic_);
      }
      return;
    default:
      return;
  }
}

void WarpAffineExecutor::InitAffinePic(ko_vpc_pic_info& pic, const ko_vpc_pic_info& sizeFrom, uint32_t workspaceIndex) {
  const uint32_t src = Fmt(srcPic_);
  // When converting first, the workspace already carries the destination's format. Otherwise it
  // keeps to the family of the source, found by rank, and the final conversion changes the format.
  if (ConvertsFirst()) {
    pic.picture_format = dstPic_.picture_format;
  } else {
    const uint32_t rank = FormatConfig::GetInstance().GetImgFmtRank(src);
    bool found = false;
    for (const RankFormat& row : kWorkspaceFormats) {
      if (row.rank != rank) continue;
      pic.picture_format = static_cast<ko_pixel_format>(row.format);
      found = true;
      break;
    }
    // YUV 400 is handled by name if its rank has no row. Another source without a row leaves the
    // format of `pic` unchanged.
    if (!found && src == kFmtYuv400) pic.picture_format = static_cast<ko_pixel_format>(kFmtYuv400);
  }
  // An index beyond the registered workspaces gives address 0 instead of reading past the list.
  pic.picture_address = workspaceIndex < chnWorkspaces_.size() ? chnWorkspaces_[workspaceIndex].devAddr : 0;
  pic.picture_width = sizeFrom.picture_width;
  pic.picture_height = sizeFrom.picture_height;
  pic.picture_height_stride = sizeFrom.picture_height;
  // 1920 pixels give a stride of 5760 bytes, and with 1080 rows a buffer of 6220800.
  pic.picture_width_stride = sizeFrom.picture_width * kWorkspaceBytesPerPixel;
  pic.picture_buffer_size = pic.picture_width_stride * pic.picture_height;
}

// Replaces address and stride only. The destination dimensions in the record stay valid, because
// the picture passed in, a workspace or a colour plane, has the same width and height as dstPic_.
void WarpAffineExecutor::ResetAffineDstPic(const ko_vpc_pic_info& pic) {
  affine_.dstAddrLow = Low32(pic.picture_address);
  affine_.dstAddrHigh = High32(pic.picture_address);
  affine_.dstStride = pic.picture_width_stride;
}

// Matrix mode sets one read entry and table mode two with smaller numbers: 127 against 63 and 63
// on chip type 5, 63 against 31 and 31 on chip types 7 and 8. For other chip types no call is
// made.
void WarpAffineExecutor::SetAffineRdDu(Builder& builder) const {
  const bool matrix = affine_.useMatrix == kUseMatrix;
  if (chipType_ == kChipTarnV2) {
    if (matrix) {
      builder->SetPipeCvdrRdNr(1, 127);
    } else {
      builder->SetPipeCvdrRdNr(1, 63);
      builder->SetPipeCvdrRdNr(3, 63);
    }
  } else if (chipType_ == kChipPellV2 || chipType_ == kChipPellV2Stitch) {
    if (matrix) {
      builder->SetPipeCvdrRdNr(3, 63);
    } else {
      builder->SetPipeCvdrRdNr(1, 31);
      builder->SetPipeCvdrRdNr(3, 31);
    }
  }
}

// Describes one warping pass. The coordinates and the destination address come from affine_ as it
// stands at this call, so `out` and the record must already name the same picture.
void WarpAffineExecutor::GenAffineCfg(Builder& builder, const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) {
  builder->SetDefaultVal();
  builder->SetKernelFmt(UsualKernel());
  builder->SetChannelOut(static_cast<ChannelOutType>(kChannelOutAffine));
  builder->SetReadType(static_cast<ReadType>(kReadTypeAffine));
  builder->SetPicInfo(in, out, nullptr, 0);
  builder->SetPipeProcess();
  builder->SetVlcWrIDEL();
  SetAffineRdDu(builder);
  builder->SetPipeAffine(affine_, is3d_);
  builder->SetChannelCache(CalCacheControlMode());
  builder->SetPipeIntMerge(kIntMergeAffine);
}

// Describes a conversion pass beside a warp. It does not read affine_, so a record still aimed at
// a workspace does no harm to the closing conversion.
void WarpAffineExecutor::GenNormalCfg(Builder& builder, const ko_vpc_pic_info& in, const ko_vpc_pic_info& out) const {
  builder->SetDefaultVal();
  builder->SetKernelFmt(UsualKernel());
  builder->SetPicInfo(in, out, nullptr, 0);
  builder->SetPipeProcess();
  builder->SetPipeIn0UvUp(UVUP_OFF);
  builder->SetPipeOutUvDown(false, 0);
}

void WarpAffineExecutor::GenSplitRGBChannelAffineCfg(Builder& builder, uint32_t planeIndex) {
  // The plane lists are filled by SplitRGBPlannerTo3Y8; a pass number beyond them configures
  // nothing.
  if (planeIndex >= srcPlanes_.size() || planeIndex >= dstPlanes_.size()) return;
  const ko_vpc_pic_info& in = srcPlanes_[planeIndex];
  const ko_vpc_pic_info& out = dstPlanes_[planeIndex];
  // One record serves the three planes in turn, so it is aimed at the current plane before it is
  // handed over.
  ResetAffineDstPic(out);
  GenAffineCfg(builder, in, out);
  // Has to come after GenAffineCfg, which sets the kernel of the whole planar picture; this
  // replaces it with the kernel of a single channel.
  builder->SetKernelFmt(static_cast<VpcPictureFormat>(GetUsualKernelFmt(in.picture_format, out.picture_format)));
}

// Chip types 7 and 8 use mode 1 throughout. Elsewhere a 2-D warp takes 1 for bilinear and 2 for
// nearest, a volume 3 for bilinear and 4 for nearest. The flag is read from affine_, so the
// sampling must be set before the pass is described.
uint32_t WarpAffineExecutor::CalCacheControlMode() const {
  if (chipType_ == kChipPellV2 || chipType_ == kChipPellV2Stitch) return 1;
  if (!is3d_) return affine_.bilinear == 0 ? 2 : 1;
  if (affine_.bilinear == 1) return 3;
  if (affine_.bilinear == 0) return 4;
  return 1;
}

// ---- the solver ------------------------------------------------------------------------

void WarpAffineExecutor::Solve(Matrix a, Matrix b, Matrix& x, DecompMethod method) {
  // The system is taken by value and moved on, so a caller that passes a copy keeps its own
  // matrices intact.
  matrix_solver::Solve(std::move(a), std::move(b), x, method);
}
int32_t WarpAffineExecutor::LuImpl(Matrix a, Matrix& b, double eps) const {
  return matrix_solver::LuImpl(std::move(a), b, eps);
}
void WarpAffineExecutor::SvdImpl(Matrix& at, Matrix& w, Matrix& v, double eps) const {
  matrix_solver::SvdImpl(at, w, v, eps);
}
void WarpAffineExecutor::SvdIteration(Matrix& at, std::vector<double>& w, Matrix& v, double eps) const {
  matrix_solver::SvdIteration(at, w, v, eps);
}
void WarpAffineExecutor::SvbksbImpl(uint32_t m, uint32_t n, Matrix& w, Matrix& u, Matrix& v, Matrix& b, Matrix& x,
                                    double eps) const {
  matrix_solver::SvbksbImpl(m, n, w, u, v, b, x, eps);
}
void WarpAffineExecutor::Invert(Matrix m, Matrix& inv) const { matrix_solver::Invert(std::move(m), inv); }

// ---- transforms and tables --------------------------------------------------------------

void WarpAffineExecutor::GetAffineMatrix(const ko_point_pair_info& points, Matrix& x) {
  // Two rows per point pair. The pair (2, 3) to (5, 7) gives 2a + 3b + c = 5 and 2d + 3e + f = 7;
  // the solution lists a, b, c, then d, e, f, and maps source to destination.
  Matrix a = Zeros(6, 6);
  Matrix b = Zeros(6, 1);
  for (uint32_t i = 0; i < 3; ++i) {
    const double sx = points.src_points[i].x;
    const double sy = points.src_points[i].y;
    a[2 * i] = {sx, sy, 1.0, 0.0, 0.0, 0.0};
    a[2 * i + 1] = {0.0, 0.0, 0.0, sx, sy, 1.0};
    b[2 * i][0] = points.dest_points[i].x;
    b[2 * i + 1][0] = points.dest_points[i].y;
  }
  Solve(std::move(a), std::move(b), x, DECOMP_LU);
}

bool WarpAffineExecutor::GetAffineTransform(const ko_point_pair_info& points, ko_transform_matrix& matrix) {
  if (!CheckPointPairPara(points, 3)) return false;
  Matrix x = Zeros(6, 1);
  GetAffineMatrix(points, x);
  // The first three unknowns form the x row and the next three the y row. This is the forward
  // matrix; SetWarpAffineParams inverts it when it is used for a warp.
  for (uint32_t c = 0; c < 3; ++c) {
    matrix.matrix[0][c] = static_cast<float>(x[c][0]);
    matrix.matrix[1][c] = static_cast<float>(x[3 + c][0]);
  }
  matrix.matrix[0][3] = 0.0f;
  matrix.matrix[1][3] = 0.0f;
  for (float& value : matrix.matrix[2]) value = 0.0f;
  return true;
}

void WarpAffineExecutor::GetPerspectiveMatrix(const ko_point_pair_info& points, Matrix& x) {
  // Eight unknowns for a 3 x 3 matrix, whose last element is fixed at 1. The four equations for u
  // fill rows 0 to 3 and those for v rows 4 to 7.
  Matrix a = Zeros(8, 8);
  Matrix b = Zeros(8, 1);
  for (uint32_t i = 0; i < 4; ++i) {
    const float sx = points.src_points[i].x;
    const float sy = points.src_points[i].y;
    const float u = points.dest_points[i].x;
    const float v = points.dest_points[i].y;
    // Single-precision products, then widened.
    const float p = (-sx) * u;
    const float q = u * (-sy);
    const float r = (-sx) * v;
    const float t = (-sy) * v;
    // Multiplying u = (ax + by + c) / (gx + hy + 1) by its denominator makes it linear. The pair
    // (2, 3) to (4, 5) gives the row 2, 3, 1, 0, 0, 0, -8, -12 with right side 4, and 0, 0, 0, 2,
    // 3, 1, -10, -15 with right side 5.
    a[i] = {sx, sy, 1.0, 0.0, 0.0, 0.0, p, q};
    a[i + 4] = {0.0, 0.0, 0.0, sx, sy, 1.0, r, t};
    b[i][0] = u;
    b[i + 4][0] = v;
  }
  Solve(std::move(a), std::move(b), x, DECOMP_SVD);
}

bool WarpAffineExecutor::GetAffineLut(const ko_point_pair_info& points, ko_remap_lut& lut, uint32_t interpolation) {
  if (!CheckLutPara(lut, interpolation) || !CheckPointPairPara(points, 3)) return false;
  Matrix x = Zeros(6, 1);
  GetAffineMatrix(points, x);
  const double m0 = x[0][0];
  const double m1 = x[1][0];
  const double m2 = x[2][0];
  const double m3 = x[3][0];
  const double m4 = x[4][0];
  const double m5 = x[5][0];
  // Inverts the forward transform because a table entry names the source position of a destination
  // pixel. Unlike SetWarpAffineParams this stays in double precision throughout. A pure shift of 5
  // columns to the right gives a2 = -5, so destination column 5 reads source column 0.
  double d = m0 * m4 - m1 * m3;
  // As with the matrix path, a zero determinant gives zero coefficients instead of a failure.
  d = std::fabs(d) > 0.0 ? 1.0 / d : 0.0;
  const double a0 = m4 * d;
  const double a1 = (-d) * m1;
  const double a3 = (-d) * m3;
  const double a4 = m0 * d;
  const double a2 = (-a0) * m2 - m5 * a1;
  const double a5 = (-a3) * m2 - m5 * a4;
  LutSeedParams seed;
  seed.type = remap_lut::kTableTypeAffine;
  seed.interpolation = interpolation;
  seed.coeffs = {a0, a1, a2, a3, a4, a5};
  return GetLut(seed, HostOrDeviceCopy(), lut);
}

bool WarpAffineExecutor::GetPerspectiveLut(const ko_point_pair_info& points, ko_remap_lut& lut,
                                           uint32_t interpolation) {
  if (!CheckLutPara(lut, interpolation) || !CheckPointPairPara(points, 4)) return false;
  Matrix x = Zeros(8, 1);
  GetPerspectiveMatrix(points, x);
  // The solution fills the matrix row by row and the fixed 1 completes it. It maps source to
  // destination, so its inverse is what the table needs.
  Matrix h = {{x[0][0], x[1][0], x[2][0]}, {x[3][0], x[4][0], x[5][0]}, {x[6][0], x[7][0], 1.0}};
  Matrix inv = Zeros(3, 3);
  Invert(std::move(h), inv);
  LutSeedParams seed;
  seed.type = remap_lut::kTableTypePerspective;
  seed.interpolation = interpolation;
  // The generator receives nine coefficients in row order. The index logged is the count pushed so
  // far, and the raw bits are logged because a decimal print would round them.
  for (const std::vector<double>& row : inv) {
    for (double value : row) {
      uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof(bits));
      OVRA_TLOGD(kVpcTag, "inverse[%u] is %llx", static_cast<uint32_t>(seed.coeffs.size()),
                 static_cast<unsigned long long>(bits));
      seed.coeffs.push_back(value);
    }
  }
  return GetLut(seed, HostOrDeviceCopy(), lut);
}

bool WarpAffineExecutor::GetRemapLut(const ko_map_param& map, ko_remap_lut& lut) {
  // The table is checked before the map, so the comparison with the map runs on dimensions already
  // known to be within limits.
  if (!CheckLutPara(lut, 0) || !CheckWarpMapPara(map, lut)) return false;
  LutSeedParams seed;
  seed.type = remap_lut::kTableTypeMap;
  seed.interpolation = 0;
  seed.mapParam = map;
  return GetLut(seed, HostOrDeviceCopy(), lut);
}

// Queues a perspective table on `stream`. No check runs here and nothing is inverted: the caller
// supplies a table that meets CheckLutPara and the nine coefficients of the inverse, in the row
// order GetPerspectiveLut uses. Because the copy is asynchronous, a true result does not mean that
// the table is filled yet.
bool WarpAffineExecutor::GetPerspectiveLutForExCpy(const std::vector<double>& coeffs, ko_remap_lut& lut,
                                                   uint32_t interpolation, void* stream) {
  LutSeedParams seed;
  seed.type = remap_lut::kTableTypePerspective;
  seed.interpolation = interpolation;
  seed.coeffs = coeffs;
  LutMemcpyParams copy;
  copy.isCopy = 1;
  copy.memCpyKind = MEMCPY_ASYNC;
  copy.stream = stream;
  return GetLut(seed, copy, lut);
}

bool WarpAffineExecutor::GetLutSize(uint32_t width, uint32_t height, uint32_t& size) const {
  if (!CheckResolutionLimit(width, height)) {
    // The output is set on failure too, so a caller that overlooks the result does not go on with
    // an old size.
    size = 0;
    return false;
  }
  // 1280 x 720 gives 720 * 8 * 1280 = 7372800 bytes, the value CheckLutPara expects in lut_size.
  size = height * kTableEntryBytes * width;
  return true;
}

bool WarpAffineExecutor::GetLut(const LutSeedParams& seed, const LutMemcpyParams& copy, ko_remap_lut& lut) {
  // Buffers of earlier queued copies that have run are freed at every build.
  (void)HostTableStaging::ReleaseFinished();
  // Without a copy the entries are written straight to lut.lut, which therefore has to be writable
  // from this process. The generator returns nothing, so this branch reports success.
  if (copy.isCopy == 0) {
    CalcLutByType(seed, lut.lut, lut);
    return true;
  }
  // A 64-bit size: the generators write every entry of the table.
  const uint64_t bytes = static_cast<uint64_t>(lut.dest_pic_width) * lut.dest_pic_height * kTableEntryBytes;
  // The generator writes a host buffer that is then copied to lut.lut. It captures seed and lut by
  // reference, so it has to run before this call returns, even when the copy itself is queued.
  return HostTableStaging::CopyToDevice(OVRA_CALL_SITE, lut.lut, bytes, copy.memCpyKind, copy.stream,
                                        [&](uint64_t host) { CalcLutByType(seed, host, lut); });
}

// `buffer` is where the entries go, the table itself or a host staging buffer, so lut.lut must not
// be taken for the output address; `lut` accompanies it as the description of the table.
void WarpAffineExecutor::CalcLutByType(const LutSeedParams& seed, uint64_t buffer, const ko_remap_lut& lut) const {
  remap_lut::CalcLutByType(seed, buffer, lut);
}
void WarpAffineExecutor::CalcAffineLut(const std::vector<double>& coeffs, const ko_remap_lut& lut,
                                       uint32_t interpolation, uint64_t buffer) const {
  remap_lut::CalcAffineLut(coeffs, lut, interpolation, buffer);
}
void WarpAffineExecutor::CalcPerspectiveLut(const std::vector<double>& coeffs, const ko_remap_lut& lut,
                                            uint32_t interpolation, uint64_t buffer) const {
  remap_lut::CalcPerspectiveLut(coeffs, lut, interpolation, buffer);
}
void WarpAffineExecutor::CalcRemapLut(const ko_map_param* map, const ko_remap_lut& lut, uint64_t buffer) const {
  remap_lut::CalcRemapLut(map, lut, buffer);
}

}  // namespace Vpc
}  // namespace Ovra
