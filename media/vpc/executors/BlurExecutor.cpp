/*
 * Turns box blur, Gaussian, user-defined, median, erode and dilate requests into one filter
 * record. A setter stores sizes, filter kind, border and coefficients in filterPara_, filterCoef_,
 * coefScale_ and coefDelta_ and plans the passes; GenDrvCfg then selects the pass's pictures and
 * sends the record made from those members. Coefficients stay doubles until then, when the chip
 * type decides between fixed-point words and single-precision bits. A setter must have succeeded
 * before a pass is configured; the Gaussian one does no checking, so its check has to be run
 * separately.
 */
#include "vpc/executors/BlurExecutor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/PlatformInfo.h"
#include "vpc/processor/VpcCheckRules.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

// The coefficient arithmetic relies on IEEE doubles: a quotient by 0 is an
// infinity or not a number, which the final conversions saturate.
static_assert(std::numeric_limits<double>::is_iec559, "IEEE doubles");

// Coefficients lie in a 5 x 5 grid, row by row, with smaller kernels centred in it. A separable
// filter uses the same array differently: its horizontal kernel sits in entries 0 to 4 about index
// 2, its vertical one in entries 5 to 9 about index 7.
constexpr uint32_t kGridSide = 5;
constexpr uint32_t kGridCentre = 2;
constexpr uint32_t kVerticalBase = 5;  // the vertical 1-D kernel of a separable filter
constexpr uint32_t kFillChannels = 3;
constexpr uint32_t kScalarNum = 4;

constexpr uint32_t kMinIterations = 1;
constexpr uint32_t kMaxIterations = 100;
constexpr int32_t kCentreAnchor = -1;
constexpr uint32_t kMorphRect = 0;
constexpr double kMinScalar = 0.0;
constexpr double kMaxScalar = 255.0;

// What each operation stores.
constexpr uint32_t kLinearFilter = 0;
constexpr uint32_t kRankFilter = 1;
constexpr uint32_t kLinearUser2D = 0;
constexpr uint32_t kLinearBox = 2;
constexpr uint32_t kLinearGaussian = 5;
constexpr uint32_t kRankMedian = 0;
constexpr uint32_t kRankErode = 1;
constexpr uint32_t kRankDilate = 2;
constexpr uint32_t kBlurFilterMode = 6;
constexpr uint32_t kMedianBorderType = KO_VPC_BORD_REPLICATE;

// Kernel formats of floating-point samples.
constexpr uint32_t kFloatRgbKernel = 67;
constexpr uint32_t kFloatYKernel = 82;

// Fixed-point conversion of PellV2.
constexpr double kScaleOne = 16777216.0;  // 2^24
constexpr double kCoefOne = 32768.0;      // 2^15
constexpr double kFracDeltaOne = 512.0;
constexpr double kMaxMixedScale = 128.0;
constexpr double kMaxMixedProduct = 32767.0;
constexpr double kIntTolerance = 0.000001;
constexpr double kMinFixCoef = -32768.0;
constexpr double kMaxFixCoef = 32767.0;
constexpr double kFixCoefCeiling = 32766.0;

// Gaussian rounding to 1/256.
constexpr double kGaussSteps = 256.0;
constexpr double kGaussStep = 0.00390625;

bool IsKernelSize(uint32_t size) { return size == 1 || size == 3 || size == 5; }

// The bounded form of a fixed-point coefficient: below -32768 -32768, 32767
// and above 32766, not a number -32768.
double ClampFixPoint(double value) {
  // Comparisons with a value that is not a number are false, so it needs its own test or it would
  // pass through unbounded. The ceiling is met in practice: a 1 x 1 kernel of 0.5, normalised by
  // its sum, gives 32768 and is stored as 32766.
  if (std::isnan(value) || value < kMinFixCoef) return kMinFixCoef;
  if (value >= kMaxFixCoef) return kFixCoefCeiling;
  return value;
}

// The low 32 bits of `value` truncated to a 64-bit integer (saturated).
uint32_t IntWord(double value) { return static_cast<uint32_t>(TruncateFill64(value)); }

// The bits of `value` as a single-precision float; magnitudes that round
// beyond the float range give the infinity of their sign, as the IEEE
// conversion does, without relying on an out-of-range conversion.
uint32_t FloatWord(double value) {
  constexpr double kFloatOverflow = 0x1.ffffffp+127;  // halfway above the largest float
  float f = 0.0f;
  // Equality belongs to the overflow case because a tie rounds to the even neighbour, here 2^128,
  // which no float holds. A value that is not a number fails both comparisons and takes the plain
  // conversion.
  if (value >= kFloatOverflow) {
    f = std::numeric_limits<float>::infinity();
  } else if (value <= -kFloatOverflow) {
    f = -std::numeric_limits<float>::infinity();
  } else {
    f = static_cast<float>(value);
  }
  uint32_t bits = 0;
  // Copying the bytes yields the bit pattern without breaking the aliasing rules; 1.0 becomes
  // 0x3F800000.
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// A fill colour in packed form: channel k in byte k (the low 8 bits of its
// truncated value), then two zero words.
void PackColour(const double (&colour)[kFillChannels], uint32_t (&group)[kFillChannels]) {
  uint32_t packed = 0;
  for (uint32_t k = 0; k < kFillChannels; ++k) {
    // The colour (16, 128, 255) packs to 0x00FF8010. The mask keeps a channel outside 0 to 255
    // from spilling into its neighbours.
    packed |= (static_cast<uint32_t>(TruncateFill(colour[k])) & 0xFFU) << (8 * k);
  }
  group[0] = packed;
  group[1] = 0;
  group[2] = 0;
}

// A fill colour in float form: channels 2, 1, 0.
void FloatColour(const double (&colour)[kFillChannels], uint32_t (&group)[kFillChannels]) {
  for (uint32_t k = 0; k < kFillChannels; ++k) group[k] = FloatWord(colour[kFillChannels - 1 - k]);
}

// First index of a centred window of `size` (1, 3 or 5) about `centre`.
uint32_t WindowStart(uint32_t centre, uint32_t size) { return centre - std::min(size / 2, kGridCentre); }

// Copies the centred width x height window of the 5 x 5 grid `coef` into
// `out`, leaving the rest as it is.
void MaskWindow(const double* coef, std::vector<double>& out, uint32_t width, uint32_t height) {
  // Width 3 starts at column 1 and ends at column 3, width 1 covers column 2 alone, and width 5
  // takes the full row. The loop ends mirror the starts, so the window stays centred.
  const uint32_t col0 = WindowStart(kGridCentre, width);
  const uint32_t row0 = WindowStart(kGridCentre, height);
  for (uint32_t j = row0; j <= kGridSide - 1 - row0; ++j) {
    for (uint32_t i = col0; i <= kGridSide - 1 - col0; ++i) out[j * kGridSide + i] = coef[j * kGridSide + i];
  }
}

// One symmetric 1-D kernel of `size` centred on index `centre` of `out`,
// rebuilt from its left half and centre in `coef`.
void MirrorKernel(const double* coef, std::vector<double>& out, uint32_t size, uint32_t centre) {
  out[centre] = coef[centre];
  if (size > 1) out[centre - 1] = coef[centre - 1];
  if (size == kGridSide) out[centre - 2] = coef[centre - 2];
  // Both right-hand entries are copied whatever the size. For sizes below 5 the outer left entry
  // was not written here, so `out` must come in zeroed for the unused positions to end up zero, as
  // WindowGrid ensures.
  out[centre + 1] = out[centre - 1];
  out[centre + 2] = out[centre - 2];
}

double Sum(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return sum;
}

}  // namespace

BlurExecutor::BlurExecutor(const ko_vpc_pic_info& srcPic, const ko_vpc_pic_info& dstPic)
    : OperatorExecutor(srcPic, dstPic) {}

BlurExecutor::~BlurExecutor() = default;

// ---- setters ------------------------------------------------------------------------

void BlurExecutor::StoreFilter(uint32_t width, uint32_t height, const ko_vpc_pic_info& src,
                               const ko_vpc_pic_info& dst) {
  filterPara_.kernelWidth = width;
  filterPara_.kernelHeight = height;
  filterPara_.srcHeight = src.picture_height;
  filterPara_.srcWidth = src.picture_width;
  filterPara_.dstHeight = dst.picture_height;
  filterPara_.dstWidth = dst.picture_width;
  // One pass is the default; SetMorphParam calls ConfigSrcPicInfo again afterwards with its
  // iteration count.
  ConfigSrcPicInfo(1);
}

// A box blur is stored as a kernel of ones and a scale of one over the kernel area, so a 3 x 3
// blur has scale 1/9. The checks come before the first store, so a refused request leaves the
// executor's filter as it was. Iterations are tested here because CheckBlurPara, shared with erode
// and dilate, accepts up to 100.
bool BlurExecutor::SetBlurParam(const ko_blur_param& param) {
  const uint32_t iterations = param.iterations;
  if (iterations != 1) {
    return VPC_REFUSE(ValueText::Unsigned(iterations), "blur iterations", "iterations:%u should be 1.", iterations);
  }
  if (!CheckUserPara(false) || !CheckBlurPara(param)) return false;
  StoreFilter(param.kernel_width, param.kernel_height, param.src, param.dst);
  filterPara_.useFilterCoef = true;
  filterPara_.filterClass = kLinearFilter;
  filterPara_.linearType = kLinearBox;
  filterPara_.filterMode = kBlurFilterMode;
  coefScale_ = 1.0 / (static_cast<double>(param.kernel_width) * static_cast<double>(param.kernel_height));
  coefDelta_ = 0.0;
  // The ones fill the whole 5 x 5 grid, whatever the kernel size. The fixed-point conversion later
  // cuts out the centred window and zeroes the rest.
  std::fill(std::begin(filterCoef_), std::end(filterCoef_), 1.0);
  ConfigBorderInfo(filterPara_, param.border_type, param.scalar_value);
  return true;
}

// Shared body of erode and dilate, which differ in the rank type alone. The flag for coefficients
// is cleared, which makes TransToDrvCfgPara skip the fixed-point conversion.
bool BlurExecutor::SetMorphParam(const ko_blur_param& param, uint32_t rankType) {
  if (!CheckUserPara(true) || !CheckBlurPara(param)) return false;
  StoreFilter(param.kernel_width, param.kernel_height, param.src, param.dst);
  // Must follow StoreFilter, which plans a single pass; the other way round, the iterations would
  // be lost.
  ConfigSrcPicInfo(param.iterations);
  filterPara_.useFilterCoef = false;
  filterPara_.filterClass = kRankFilter;
  filterPara_.rankType = rankType;
  ConfigBorderInfo(filterPara_, param.border_type, param.scalar_value);
  return true;
}

bool BlurExecutor::SetErodeParam(const ko_blur_param& param) { return SetMorphParam(param, kRankErode); }

bool BlurExecutor::SetDilateParam(const ko_blur_param& param) { return SetMorphParam(param, kRankDilate); }

bool BlurExecutor::SetMedianParam(const ko_median_blur_param& param) {
  if (!CheckUserPara(true) || !CheckMedianBlurPara(param)) return false;
  StoreFilter(param.kernel_size, param.kernel_size, param.src, param.dst);
  filterPara_.useFilterCoef = false;
  filterPara_.filterClass = kRankFilter;
  filterPara_.rankType = kRankMedian;
  // The request's border is not consulted: median filtering uses the replicated border, so no fill
  // colour needs storing or checking.
  filterPara_.borderType = kMedianBorderType;
  return true;
}

bool BlurExecutor::SetFilter2DParam(const ko_filter_2d_param& param) {
  if (!CheckUserPara(false) || !CheckFilter2DPara(param)) return false;
  StoreFilter(param.kernel_width, param.kernel_height, param.src, param.dst);
  filterPara_.useFilterCoef = true;
  filterPara_.filterClass = kLinearFilter;
  filterPara_.linearType = kLinearUser2D;
  filterPara_.filterMode = 0;
  coefScale_ = 1.0;
  coefDelta_ = param.delta;
  ConfigBorderInfo(filterPara_, param.border_type, param.scalar_value);
  // Takes over the caller's full 5 x 5 grid. A smaller kernel has to be centred in it: the 3 x 3
  // values belong in rows and columns 1 to 3, since the window code reads them there.
  std::copy(std::begin(param.kernel), std::end(param.kernel), filterCoef_);
  return true;
}

// Returns nothing and tests nothing. The caller must first have passed CheckGaussianParam or
// CheckGaussianParamForGraph; a kernel size of 0, for instance, would wrap in the radius
// computation.
void BlurExecutor::SetGaussianParam(const ko_gaussian_blur_param& param) {
  StoreFilter(param.kernel_width, param.kernel_height, param.src, param.dst);
  filterPara_.isSeparable = true;
  filterPara_.useFilterCoef = true;
  filterPara_.filterClass = kLinearFilter;
  filterPara_.linearType = kLinearGaussian;
  filterPara_.filterMode = kBlurFilterMode;
  coefScale_ = 1.0;
  coefDelta_ = 0.0;
  const uint32_t kernel = GetUsualKernelFmt(srcPic_.picture_format, dstPic_.picture_format);
  // Has to be settled before the kernel is computed, because GetGaussianCoeff reads this flag to
  // choose between exact weights and weights rounded to 1/256.
  filterPara_.isFloatKernel = kernel == kFloatRgbKernel || kernel == kFloatYKernel;
  GetGaussianKernel(param.kernel_width, param.kernel_height, param.sigma_x, param.sigma_y, filterCoef_);
  ConfigBorderInfo(filterPara_, param.border_type, param.scalar_value);
}

void BlurExecutor::ConfigSrcPicInfo(uint32_t passes) { srcPicNum_ = srcPics_.Config(passes, srcPic_, dstPic_); }

void BlurExecutor::ConfigBorderInfo(FilterOpsPara& para, ko_vpc_bord_type borderType, const ko_vpc_scalar& scalar) {
  para.borderType = static_cast<uint32_t>(borderType);
  // For other borders the fill values keep what they held. With a constant border both sets get
  // the same colour, from the first three channels of the scalar.
  if (para.borderType != KO_VPC_BORD_CONSTANT) return;
  for (uint32_t k = 0; k < kFillChannels; ++k) {
    para.padValue0[k] = scalar.val[k];
    para.padValue1[k] = scalar.val[k];
  }
}

// ---- checks -------------------------------------------------------------------------

bool BlurExecutor::CheckUserPara(bool u8) const { return CheckOperatorPictures(*this, u8); }

// Common to box blur, erode and dilate. An anchor of -1 in both directions means the kernel
// centre, the one position accepted, and the only shape is the full rectangle.
bool BlurExecutor::CheckBlurPara(const ko_blur_param& param) const {
  const uint32_t it = param.iterations;
  const int32_t ax = param.anchor_x;
  const int32_t ay = param.anchor_y;
  const auto shape = static_cast<int32_t>(param.morph_shapes);
  return PassRules(
             OVRA_CALL_SITE,
             Rule("blur iterations", it >= kMinIterations && it <= kMaxIterations, ValueText::Unsigned(it),
                  "iterations: %u should be [%u, %u].", it, kMinIterations, kMaxIterations),
             Rule("anchor x", ax == kCentreAnchor, ValueText::Signed(ax), "anchor(%d, %d) should be (-1, -1).", ax, ay),
             Rule("anchor y", ay == kCentreAnchor, ValueText::Signed(ay), "anchor(%d, %d) should be (-1, -1).", ax, ay),
             Rule("morph shapes", param.morph_shapes == kMorphRect, ValueText::Signed(shape),
                  "morph_shapes:%d only support MORPH_RECT:[0].", shape)) &&
         CheckKernelSize(param.kernel_width, param.kernel_height) &&
         CheckBorderPara(param.border_type, param.scalar_value);
}

bool BlurExecutor::CheckMedianBlurPara(const ko_median_blur_param& param) const {
  const uint32_t size = param.kernel_size;
  return PassRules(OVRA_CALL_SITE, Rule("kernel size", IsKernelSize(size), ValueText::Unsigned(size),
                                        "kernel size: %u should be 1 or 3 or 5.", size));
}

bool BlurExecutor::CheckFilter2DPara(const ko_filter_2d_param& param) const {
  const int32_t ax = param.anchor_x;
  const int32_t ay = param.anchor_y;
  if (!PassRules(
          OVRA_CALL_SITE,
          Rule("anchor x", ax == kCentreAnchor, ValueText::Signed(ax), "anchor (%d, %d) should be (-1, -1).", ax, ay),
          Rule("anchor y", ay == kCentreAnchor, ValueText::Signed(ay), "anchor (%d, %d) should be (-1, -1).", ax,
               ay)) ||
      !CheckKernelSize(param.kernel_width, param.kernel_height) ||
      !CheckBorderPara(param.border_type, param.scalar_value)) {
    return false;
  }
  // Other chips take the coefficients as floats and divide by nothing, so the sum rule below
  // doesn't concern them.
  if (!UsesPellV2Form()) return true;
  // The fixed-point conversion divides a fractional grid by its sum.
  std::vector<double> grid(kCoefNum, 0.0);
  // Only the centred window counts, so stray values outside the kernel can't affect the sum. In a
  // 3 x 1 kernel, (0.5, 0, -0.5) sums to 0 and is refused, while (1, 0, -1) passes because whole
  // coefficients take the path without that division.
  MaskWindow(param.kernel, grid, param.kernel_width, param.kernel_height);
  const double sum = Sum(grid);
  return PassRules(OVRA_CALL_SITE, Rule("kernel", CheckUseIntCoef(grid) || sum != 0.0, ValueText::Fixed(sum), "%s",
                                        "the sum of the fractional kernel is 0"));
}

bool BlurExecutor::CheckGaussianParam(const ko_gaussian_blur_param& param) const {
  return CheckUserPara(false) && CheckKernelSize(param.kernel_width, param.kernel_height) &&
         CheckBorderPara(param.border_type, param.scalar_value);
}

// Differs from CheckGaussianParam in using the graph variants of the picture checks, testing the
// format pair explicitly, and applying the graph's border rule.
bool BlurExecutor::CheckGaussianParamForGraph(const ko_gaussian_blur_param& param) const {
  return CheckOpSupportedFormat(srcPic_.picture_format, dstPic_.picture_format) &&
         CheckOpCommonParaForGraph(srcPic_, dstPic_) && CheckSrcPicParaForGraph(srcPic_) &&
         CheckDstPicParaForGraph(dstPic_) && CheckKernelSize(param.kernel_width, param.kernel_height) &&
         CheckBorderParaForGraph(param.border_type, param.scalar_value);
}

bool BlurExecutor::CheckKernelSize(uint32_t width, uint32_t height) const {
  return PassRules(OVRA_CALL_SITE,
                   Rule("kernel width", IsKernelSize(width), ValueText::Unsigned(width),
                        "kernel size width: %u should be 1 or 3 or 5.", width),
                   Rule("kernel height", IsKernelSize(height), ValueText::Unsigned(height),
                        "kernel size height: %u should be 1 or 3 or 5.", height));
}

// The two callers accept different borders besides the constant one: KO_VPC_BORD_TYPE_2 for a
// graph, KO_VPC_BORD_REPLICATE otherwise. `site` is the caller's, so a refusal is attributed to
// the check that asked.
bool BlurExecutor::CheckBorderRules(const ovra::log::CallSite& site, ko_vpc_bord_type borderType,
                                    const ko_vpc_scalar& scalar, bool forGraph) const {
  const auto type = static_cast<uint32_t>(borderType);
  const bool known =
      forGraph ? PassRules(site,
                           Rule("border type", type == KO_VPC_BORD_CONSTANT || type == KO_VPC_BORD_TYPE_2,
                                ValueText::Unsigned(type), "border type only support %u or %u.",
                                static_cast<uint32_t>(KO_VPC_BORD_CONSTANT), static_cast<uint32_t>(KO_VPC_BORD_TYPE_2)))
               : PassRules(site, Rule("borderType", type == KO_VPC_BORD_CONSTANT || type == KO_VPC_BORD_REPLICATE,
                                      ValueText::Signed(static_cast<int32_t>(type)),
                                      "border type: %d only support 0 or 1.", static_cast<int32_t>(type)));
  if (!known) return false;
  // The colour matters just for a constant border, so with another one even out-of-range scalars
  // are accepted.
  if (type != KO_VPC_BORD_CONSTANT) return true;
  // Covers four channels although ConfigBorderInfo stores three: an invalid fourth value still
  // refuses the request.
  for (uint32_t k = 0; k < kScalarNum; ++k) {
    const double value = scalar.val[k];
    // Written so that a value that is not a number is refused as well.
    if (!PassRules(site, Rule("scalar val", value >= kMinScalar && value <= kMaxScalar, ValueText::Fixed(value),
                              "scalar value: %lf should be [0, 255].", value))) {
      return false;
    }
  }
  return true;
}

bool BlurExecutor::CheckBorderPara(ko_vpc_bord_type borderType, const ko_vpc_scalar& scalar) const {
  return CheckBorderRules(OVRA_CALL_SITE, borderType, scalar, false);
}

bool BlurExecutor::CheckBorderParaForGraph(ko_vpc_bord_type borderType, const ko_vpc_scalar& scalar) const {
  return CheckBorderRules(OVRA_CALL_SITE, borderType, scalar, true);
}

// ---- coefficients -------------------------------------------------------------------

void BlurExecutor::GetGaussianKernel(uint32_t width, uint32_t height, double sigmaX, double sigmaY,
                                     double* coef) const {
  // The negated comparison also catches a sigma that is not a number, so such a vertical sigma
  // falls back to the horizontal one just as zero or a negative one does.
  if (!(sigmaY > 0.0)) sigmaY = sigmaX;
  // The left half and centre of the binomial kernels of sizes 1, 3 and 5.
  static constexpr double kFixed[3][3] = {{1.0, 0.0, 0.0}, {0.5, 0.25, 0.0}, {0.375, 0.25, 0.0625}};
  const struct {
    uint32_t size;
    double sigma;
    uint32_t centre;
  } kernels[] = {{width, sigmaX, kGridCentre}, {height, sigmaY, kVerticalBase + kGridCentre}};
  for (const auto& k : kernels) {
    if (!IsKernelSize(k.size)) continue;
    if (k.sigma > 0.0) {
      // The pointer is moved so that the computed kernel ends up centred: size 3 starts at entry 1
      // for the horizontal kernel and at entry 6 for the vertical one.
      GetGaussianCoeff(k.size, k.sigma, coef + (k.centre - k.size / 2));
      continue;
    }
    // Without a positive sigma the fixed binomial weights apply, with the row chosen by half the
    // size. Size 5 stores 0.375 at the centre and 0.25 and 0.0625 to its left. The right half is
    // not written here; FillFilterCoef rebuilds it by symmetry.
    const double* fixed = kFixed[k.size / 2];
    for (uint32_t d = 0; d <= k.size / 2; ++d) coef[k.centre - d] = fixed[d];
  }
}

// Samples exp(-d^2 / (2 sigma^2)) at the distances d from the kernel centre and normalises by the
// sum. `sigma` must be positive, which GetGaussianKernel tests before calling, and `out` must have
// room for `size` values.
void BlurExecutor::GetGaussianCoeff(uint32_t size, double sigma, double* out) const {
  if (size > kGridSide) return;
  const double a = -0.5 / (sigma * sigma);
  const double c = static_cast<double>(size - 1) * 0.5;
  double g[kGridSide] = {};
  double sum = 0.0;
  for (uint32_t i = 0; i < size; ++i) {
    const double d = static_cast<double>(i) - c;
    g[i] = std::exp(d * a * d);
    sum = sum + g[i];
  }
  for (uint32_t i = 0; i < size; ++i) {
    // With size 3 and sigma 1 the samples are about 0.607, 1 and 0.607. Rounding to steps of 1/256
    // gives 70, 116 and 70 steps, that is 0.2734375, 0.453125 and 0.2734375; these happen to add
    // up to 1, but rounding doesn't guarantee that in general.
    out[i] = filterPara_.isFloatKernel ? g[i] * (1.0 / sum) : std::floor(g[i] * (kGaussSteps / sum) + 0.5) * kGaussStep;
  }
}

void BlurExecutor::FillFilterCoef(const double* coef, std::vector<double>& out, uint32_t width, uint32_t height) const {
  if (out.size() < kCoefNum) out.resize(kCoefNum, 0.0);
  if (!filterPara_.isSeparable) {
    MaskWindow(coef, out, width, height);
    return;
  }
  // Reads just the centre and left half of either kernel, which suits both the computed weights
  // and the fixed ones that have no right half. The two kernels occupy separate halves of the
  // first ten entries.
  if (IsKernelSize(width)) MirrorKernel(coef, out, width, kGridCentre);
  if (IsKernelSize(height)) MirrorKernel(coef, out, height, kVerticalBase + kGridCentre);
}

// Tells whether the grid can be sent as whole numbers without normalising. The tolerance works
// upwards only: 3.0000001 counts as whole, 2.9999999 does not, since its distance from the floor
// is nearly 1. A value that is not a number fails too.
bool BlurExecutor::CheckUseIntCoef(const std::vector<double>& grid) {
  return std::all_of(grid.begin(), grid.end(), [](double x) {
    return x - std::floor(x) < kIntTolerance && x >= kMinFixCoef && x <= kMaxFixCoef;
  });
}

std::vector<double> BlurExecutor::WindowGrid(const double* coef, uint32_t width, uint32_t height) const {
  std::vector<double> v(kCoefNum, 0.0);
  FillFilterCoef(coef, v, width, height);
  if (!filterPara_.isSeparable) return v;
  std::vector<double> grid(kCoefNum, 0.0);
  for (uint32_t j = 0; j < kGridSide; ++j) {
    // Row j, column i is the horizontal weight i times the vertical weight j. The fixed 3 x 3
    // Gaussian thus gets 0.5 x 0.5 = 0.25 in the middle and 0.25 x 0.25 = 0.0625 in the corners,
    // with zeros around them.
    for (uint32_t i = 0; i < kGridSide; ++i) grid[j * kGridSide + i] = v[i] * v[kVerticalBase + j];
  }
  return grid;
}

// Overwrites `coef`, `scale` and `delta` with fixed-point values that are still held as doubles;
// IntWord makes integers of them later. `coef` must have room for the full grid, as the result is
// the expanded 5 x 5 form even for a separable filter.
void BlurExecutor::TransFilterCoefToFixPoint(double* coef, uint32_t width, uint32_t height, double& scale,
                                             double& delta) const {
  const std::vector<double> grid = WindowGrid(coef, width, height);
  if (CheckUseIntCoef(grid)) {
    std::copy(grid.begin(), grid.end(), coef);
    // A 3 x 3 box has scale 1/9, which becomes 1864135. The offset on the next line is divided by
    // this converted scale, so the order matters: scale 1 with offset 16384 gives 16384 / 2^24 x
    // 2^15 = 32.
    scale = std::floor(kScaleOne * scale);
    delta = ClampFixPoint(std::floor(delta / scale * kCoefOne));
    return;
  }
  const double sum = Sum(grid);
  double total = 0.0;
  for (uint32_t k = 0; k < kCoefNum; ++k) {
    // Dividing by the sum makes the coefficients add up to about 2^15, and `total` records what
    // they really add up to after rounding and clamping. The fixed 3 x 3 Gaussian gives 8192 in
    // the middle, 4096 at the edges and 2048 in the corners, 32768 in total.
    coef[k] = ClampFixPoint(std::floor(grid[k] / sum * kCoefOne));
    total += coef[k];
  }
  double s = 0.0;
  // A 1 x 1 kernel of 0.5 with scale 1 has total 32766 and takes this branch: about 512.03 / 2,
  // floored to 256. The fixed 3 x 3 Gaussian has total 32768, just above the limit, and gets 2^24
  // / 32768 = 512 from the other one.
  if (scale > 0.0 && scale < kMaxMixedScale && scale * total <= kMaxMixedProduct) {
    s = ((kScaleOne * scale) / total) / (scale / sum);
  } else {
    s = kScaleOne / total;
  }
  scale = std::floor(s);
  // The offset has a fixed factor of 512 here, unlike the whole-number form: 2.5 becomes 1280, and
  // from 64 upwards the clamp holds it at 32766.
  delta = ClampFixPoint(std::floor(kFracDeltaOne * delta));
}

// Rank filters get the fill colour packed into bytes, linear filters get one float word per
// channel. Reading padValue1 for both packed groups is equivalent to reading each one, because
// ConfigBorderInfo gives the two sets the same colour.
void BlurExecutor::TransTarnV2PaddingValue(Filter& filter) const {
  if (filterPara_.filterClass != kLinearFilter) {
    PackColour(filterPara_.padValue1, filter.padValue0);
    PackColour(filterPara_.padValue1, filter.padValue1);
    return;
  }
  FloatColour(filterPara_.padValue0, filter.padValue0);
  FloatColour(filterPara_.padValue1, filter.padValue1);
}

// Decides the number format of the whole record and, in CheckFilter2DPara, whether the sum rule
// applies. The two uses must agree, since that rule protects the division in the fixed-point
// conversion.
bool BlurExecutor::UsesPellV2Form() const { return chipType_ == ovra::kChipPellV2A || chipType_ == ovra::kChipPellV2B; }

// ---- configuration ------------------------------------------------------------------

Filter BlurExecutor::TransToDrvCfgPara() const {
  const FilterOpsPara& p = filterPara_;
  Filter filter{};
  filter.isSeparable = p.isSeparable ? 1 : 0;
  filter.filterClass = p.filterClass;
  filter.linearType = p.linearType;
  filter.rankType = p.rankType;
  filter.filterMode = p.filterMode;
  // Sizes 1, 3 and 5 give radii 0, 1 and 2. The subtraction is unsigned, so the size must be at
  // least 1, which the kernel checks ensure.
  filter.radiusX = (p.kernelWidth - 1) >> 1;
  filter.radiusY = (p.kernelHeight - 1) >> 1;
  filter.srcHeight = p.srcHeight;
  filter.srcWidth = p.srcWidth;
  filter.dstHeight = p.dstHeight;
  filter.dstWidth = p.dstWidth;
  filter.borderType = p.borderType;
  // The conversion works on copies: every step sends the same record.
  double coef[kCoefNum];
  std::copy(std::begin(filterCoef_), std::end(filterCoef_), coef);
  double scale = coefScale_;
  double delta = coefDelta_;
  if (UsesPellV2Form()) {
    // Rank filters don't use coefficients, so theirs are passed on without normalising. For linear
    // filters the conversion must come before the words are taken below, as IntWord would cut
    // fractional weights to 0.
    if (p.useFilterCoef) TransFilterCoefToFixPoint(coef, p.kernelWidth, p.kernelHeight, scale, delta);
    PackColour(p.padValue1, filter.padValue0);
    PackColour(p.padValue1, filter.padValue1);
    // Negative coefficients keep their two's complement form in the low 32 bits: -32768 becomes
    // 0xFFFF8000.
    for (uint32_t k = 0; k < kCoefNum; ++k) filter.coef[k] = IntWord(coef[k]);
    filter.scale = IntWord(scale);
    filter.delta = IntWord(delta);
    return filter;
  }
  TransTarnV2PaddingValue(filter);
  for (uint32_t k = 0; k < kCoefNum; ++k) filter.coef[k] = FloatWord(coef[k]);
  filter.scale = FloatWord(scale);
  filter.delta = FloatWord(delta);
  return filter;
}

// `srcIdx` is the number of the pass, from which BeginPass works out the pictures. The filter
// record doesn't depend on it, so repeated erode or dilate passes apply the same filter.
void BlurExecutor::GenDrvCfg(Builder& builder, uint32_t srcIdx, uint32_t dstIdx) {
  (void)dstIdx;
  if (!builder) return;
  srcPics_.BeginPass(*this, builder, srcIdx);
  builder->SetPipeFilter(TransToDrvCfgPara());
}

}  // namespace Vpc
}  // namespace Ovra
