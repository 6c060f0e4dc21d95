// The blur and filter executor: every rule of its checks with its param,
// value and reason; the 180-byte filter record each operation sends on both
// editions, coefficients, scale, delta and fill colour forms included; and
// the passes of erode and dilate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/BlurExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::BlurExecutor;
using Ovra::Vpc::Filter;

// Pictures allocates at this size and Head writes it into the record, so a record from Head
// matches only requests made on pictures of 64 x 48.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// Value-initialised first, so the morph shape and the fill colour stay zero unless a test sets
// them. The anchor (-1, -1) is the one the checks accept, and the default border 1 keeps the fill
// colour out of the checks.
ko_blur_param Blur(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst, uint32_t kw, uint32_t kh,
                   uint32_t iterations = 1, uint32_t border = 1) {
  ko_blur_param p{};
  p.src = src;
  p.dst = dst;
  p.kernel_width = kw;
  p.kernel_height = kh;
  p.anchor_x = -1;
  p.anchor_y = -1;
  p.iterations = iterations;
  p.border_type = static_cast<ko_vpc_bord_type>(border);
  return p;
}

// A sigma of 0 is a legal input: for x it selects the fixed kernel, and for y it takes over sigma
// x when that is set. The cases below rely on both.
ko_gaussian_blur_param Gauss(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst, uint32_t kw, uint32_t kh,
                             double sx, double sy, uint32_t border = 1) {
  ko_gaussian_blur_param p{};
  p.src = src;
  p.dst = dst;
  p.kernel_width = kw;
  p.kernel_height = kh;
  p.sigma_x = sx;
  p.sigma_y = sy;
  p.border_type = static_cast<ko_vpc_bord_type>(border);
  return p;
}

// Each pair is an index into a row-major 5 x 5 grid and its value. Windows are centred on index
// 12, so 3 x 3 covers 6 to 8, 11 to 13 and 16 to 18, and 3 x 1 covers 11 to 13. Pairs outside the
// window are stored too, which lets tests show whether an edition looks at them.
ko_filter_2d_param Filter2D(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst, uint32_t kw, uint32_t kh,
                            std::vector<std::pair<uint32_t, double>> values, double delta = 0.0, uint32_t border = 1) {
  ko_filter_2d_param p{};
  p.src = src;
  p.dst = dst;
  // The index is not checked here, so a caller must keep it within the 5 x 5 grid. A repeated
  // index keeps the last value.
  for (const auto& v : values) p.kernel[v.first] = v.second;
  p.kernel_width = kw;
  p.kernel_height = kh;
  p.anchor_x = -1;
  p.anchor_y = -1;
  p.delta = delta;
  p.border_type = static_cast<ko_vpc_bord_type>(border);
  return p;
}

ko_vpc_scalar Scalar(double a, double b, double c, double d = 0.0) {
  ko_vpc_scalar s{};
  s.val[0] = a;
  s.val[1] = b;
  s.val[2] = c;
  s.val[3] = d;
  return s;
}

// The record holds floats as raw words, so the bits are copied and not converted: 1.0f gives
// 0x3F800000, where a cast would give 1.
uint32_t F32(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Conversion to unsigned wraps modulo 2^32, which keeps the two's complement bits: -4 becomes
// 0xFFFFFFFC.
uint32_t I32(int32_t value) { return static_cast<uint32_t>(value); }

// The record a step sends, header fields as the setter leaves them.
Filter Head(uint32_t cls, uint32_t linear, uint32_t rank, uint32_t mode, uint32_t kw, uint32_t kh, uint32_t border,
            bool separable = false) {
  // Coefficients, scale, delta and fill colour start at zero and ExpectFilter compares them all,
  // so a test must set each one it expects to be sent; what it leaves alone is asserted to be
  // zero.
  Filter f{};
  f.enable = 1;
  f.isSeparable = separable ? 1 : 0;
  f.filterClass = cls;
  f.linearType = linear;
  f.rankType = rank;
  f.filterMode = mode;
  // The radius is the number of pixels on each side of the centre: widths 1, 3 and 5 give 0, 1 and
  // 2.
  f.radiusX = (kw - 1) >> 1;
  f.radiusY = (kh - 1) >> 1;
  f.srcHeight = kHeight;
  f.srcWidth = kWidth;
  f.dstHeight = kHeight;
  f.dstWidth = kWidth;
  f.borderType = border;
  return f;
}

// Word by word, so that a difference names its offset.
void ExpectFilter(const Filter& seen, const Filter& expected) {
  // The 180 bytes make 45 words. The division drops a remainder, so the record's size has to stay
  // a multiple of 4 for its last bytes to be compared.
  uint32_t a[sizeof(Filter) / 4];
  uint32_t b[sizeof(Filter) / 4];
  std::memcpy(a, &seen, sizeof(a));
  std::memcpy(b, &expected, sizeof(b));
  // EXPECT and not ASSERT, so one run lists every word that differs.
  for (size_t k = 0; k < sizeof(Filter) / 4; ++k) EXPECT_EQ(a[k], b[k]) << "word at byte " << 4 * k;
}

// The first coefficients of the grid, by index.
void SetGrid(Filter& f, const std::vector<uint32_t>& rows) {
  // A list may stop early: the 3 x 3 grids end at index 18, and entries 19 to 24 keep the zeros
  // that Head gave them.
  for (size_t k = 0; k < rows.size() && k < 25; ++k) f.coef[k] = rows[k];
}

class BlurTest : public ExecutorTest {
 protected:
  // The one filter record of a one-pass request.
  Filter OnlyFilter(BlurExecutor& e) {
    // Drive runs the request and returns its steps. ASSERT_EQ cannot be used in a function that
    // returns a value, so the count is an EXPECT and an empty result is caught separately before
    // steps[0] is read.
    const std::vector<Step> steps = Drive(e);
    EXPECT_EQ(steps.size(), 1u);
    if (steps.empty()) return Filter{};
    return steps[0].cfg->filter;
  }
  ko_vpc_pic_info src_{};
  ko_vpc_pic_info dst_{};
  // Source and destination share the format. Until a test calls this, src_ and dst_ are all zero,
  // which is enough only for checks that do not look at the pictures.
  void Pictures(uint32_t format = 12) {
    src_ = Pic(format, kWidth, kHeight);
    dst_ = Pic(format, kWidth, kHeight);
  }
};

// ---- checks -----------------------------------------------------------------------

TEST_F(BlurTest, TheRulesOfTheChecksInOrder) {
  Pictures();
  // The executor is const, so the cases can only call checks that leave it unchanged, and no case
  // depends on the one before it.
  const BlurExecutor e(src_, dst_);
  ko_blur_param anchor = Blur(src_, dst_, 3, 3);
  // Only x is wrong here and only y in anchor2d below, so the refusal has to name the right
  // coordinate while its message prints both.
  anchor.anchor_x = 0;
  ko_blur_param shape = Blur(src_, dst_, 3, 3);
  shape.morph_shapes = 1;
  ko_filter_2d_param anchor2d = Filter2D(src_, dst_, 3, 3, {});
  anchor2d.anchor_y = 2;
  ko_median_blur_param median{};
  median.kernel_size = 7;
  // The bad value sits in the fourth channel, which shows that the range check covers all four and
  // not just three colour channels.
  const ko_vpc_scalar over = Scalar(0, 0, 0, 300);
  // 0 and 255 are both accepted, so the range is closed at each end.
  const ko_vpc_scalar edges = Scalar(0, 255, 255, 0);
  // A NaN compares false with both limits, so a check written as below 0 or above 255 would let it
  // through. This case holds the check to refusing it.
  const ko_vpc_scalar nan = Scalar(std::nan(""), 0, 0);
  const auto border = [](uint32_t t) { return static_cast<ko_vpc_bord_type>(t); };
  // An empty Refusal as the expected value means that the check must accept the input. Where two
  // values are wrong, as in kernel 2 x 7, the expected entry fixes which one is reported.
  RunCases({
      {"erode iterations 0", [&] { return e.CheckBlurPara(Blur(src_, dst_, 3, 3, 0)); },
       InvalidValue("0", "blur iterations", "iterations: 0 should be [1, 100].")},
      {"erode iterations 101", [&] { return e.CheckBlurPara(Blur(src_, dst_, 3, 3, 101)); },
       InvalidValue("101", "blur iterations", "iterations: 101 should be [1, 100].")},
      {"iterations 1", [&] { return e.CheckBlurPara(Blur(src_, dst_, 3, 3, 1)); }, {}},
      {"iterations 100", [&] { return e.CheckBlurPara(Blur(src_, dst_, 3, 3, 100)); }, {}},
      {"anchor (0, -1)", [&] { return e.CheckBlurPara(anchor); },
       InvalidValue("0", "anchor x", "anchor(0, -1) should be (-1, -1).")},
      {"2-D anchor (-1, 2)", [&] { return e.CheckFilter2DPara(anchor2d); },
       InvalidValue("2", "anchor y", "anchor (-1, 2) should be (-1, -1).")},
      {"morph shape 1", [&] { return e.CheckBlurPara(shape); },
       InvalidValue("1", "morph shapes", "morph_shapes:1 only support MORPH_RECT:[0].")},
      {"kernel 3 x 4", [&] { return e.CheckKernelSize(3, 4); },
       InvalidValue("4", "kernel height", "kernel size height: 4 should be 1 or 3 or 5.")},
      {"kernel 2 x 7: the width first", [&] { return e.CheckKernelSize(2, 7); },
       InvalidValue("2", "kernel width", "kernel size width: 2 should be 1 or 3 or 5.")},
      {"kernel 1 x 5", [&] { return e.CheckKernelSize(1, 5); }, {}},
      {"median 7", [&] { return e.CheckMedianBlurPara(median); },
       InvalidValue("7", "kernel size", "kernel size: 7 should be 1 or 3 or 5.")},
      {"border 3", [&] { return e.CheckBorderPara(border(3), edges); },
       InvalidValue("3", "borderType", "border type: 3 only support 0 or 1.")},
      {"border 2 off the graph path", [&] { return e.CheckBorderPara(border(2), edges); },
       InvalidValue("2", "borderType", "border type: 2 only support 0 or 1.")},
      {"graph border 1", [&] { return e.CheckBorderParaForGraph(border(1), edges); },
       InvalidValue("1", "border type", "border type only support 0 or 2.")},
      {"graph border 2, scalar not looked at", [&] { return e.CheckBorderParaForGraph(border(2), over); }, {}},
      {"scalar 300 with border 0", [&] { return e.CheckBorderPara(border(0), over); },
       InvalidValue("300.000000", "scalar val", "scalar value: 300.000000 should be [0, 255].")},
      {"scalar 300 with graph border 0", [&] { return e.CheckBorderParaForGraph(border(0), over); },
       InvalidValue("300.000000", "scalar val", "scalar value: 300.000000 should be [0, 255].")},
      {"scalar 300 with border 1", [&] { return e.CheckBorderPara(border(1), over); }, {}},
      {"scalar 0 and 255", [&] { return e.CheckBorderPara(border(0), edges); }, {}},
      {"scalar not a number", [&] { return e.CheckBorderPara(border(0), nan); },
       InvalidValue("nan", "scalar val", "scalar value: nan should be [0, 255].")},
  });
}

// The formats differ and the buffers are missing, yet the refusal must name the iterations, which
// proves that this rule runs first. The limit is also tighter than the range of 1 to 100 in
// CheckBlurPara: a box blur takes exactly one pass.
TEST_F(BlurTest, ABoxBlurOfTwoIterationsIsRefusedBeforeAnyPictureCheck) {
  const ko_vpc_pic_info src = ovra_test::Pic(12, 64, 48, 192, 48, 0, 0);  // no buffer at all
  const ko_vpc_pic_info dst = ovra_test::Pic(13, 64, 48, 192, 48, 0, 0);
  BlurExecutor e(src, dst);
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return e.SetBlurParam(Blur(src, dst, 3, 3, 2)); }, &seen));
  EXPECT_EQ(seen, InvalidValue("2", "blur iterations", "iterations:2 should be 1."));
  // A refused request must leave no trace: the source count is still 1 and no picture has been
  // recorded.
  EXPECT_EQ(e.SrcPicNum(), 1u);
  EXPECT_TRUE(e.SrcPics().empty());
}

// Erode speaks for the rank filters and the box blur for the linear ones, both on the same pair of
// pictures in format 1012, so the operation alone decides the outcome.
TEST_F(BlurTest, TheRankFiltersTakeOnlyEightBitFormatsTheLinearOnesAlsoFloat) {
  Pictures(1012);
  BlurExecutor erode(src_, dst_);
  Refusal seen;
  EXPECT_FALSE(RunCheck([&] { return erode.SetErodeParam(Blur(src_, dst_, 3, 3)); }, &seen));
  EXPECT_EQ(seen, InvalidValue("1012", "srcFmt", "src picture format = 1012 is not supported."));
  BlurExecutor box(src_, dst_);
  EXPECT_TRUE(RunCheck([&] { return box.SetBlurParam(Blur(src_, dst_, 3, 3)); }, &seen));
  // The refusal of erode was in this variable before, so an empty message also shows that RunCheck
  // replaces what it held.
  EXPECT_TRUE(seen.message.empty());
}

TEST_F(BlurTest, AFractionalKernelSummingToZeroIsRefusedOnPellV2Only) {
  // Indices 6 and 8 lie in the 3 x 3 window and cancel out. The 9.0 at index 0 lies outside it: a
  // sum over the whole grid would be 9 and the kernel would wrongly pass.
  const ko_filter_2d_param zero = Filter2D(src_, dst_, 3, 3, {{6, 0.5}, {8, -0.5}, {0, 9.0}});
  // The window of 1 x 1 is index 12 alone, so the fractional pair is not seen and the sum is 1.
  const ko_filter_2d_param outside = Filter2D(src_, dst_, 1, 1, {{6, 0.5}, {8, -0.5}, {12, 1.0}});
  // A zero sum is legal for whole numbers, as edge-detecting kernels need it; only a fractional
  // kernel is refused.
  const ko_filter_2d_param integral = Filter2D(src_, dst_, 3, 3, {{6, 1.0}, {8, -1.0}});
  // Chip 5 is TarnV2 and accepts all three kernels; chip 7 is PellV2. The executor is built after
  // Chip so that it is made under the chip being tested.
  for (uint32_t chip : {5u, 7u}) {
    SCOPED_TRACE(chip);
    Chip(chip);
    const BlurExecutor e(src_, dst_);
    RunCases({
        {"fractional, window sum 0", [&] { return e.CheckFilter2DPara(zero); },
         chip == 7 ? InvalidValue("0.000000", "kernel", "the sum of the fractional kernel is 0") : Refusal{}},
        {"the pair outside a 1 x 1 window", [&] { return e.CheckFilter2DPara(outside); }, {}},
        {"integral, sum 0", [&] { return e.CheckFilter2DPara(integral); }, {}},
    });
  }
}

// ---- PellV2: fixed-point coefficients -----------------------------------------------

class PellV2FilterTest : public BlurTest {
 protected:
  // A fatal failure only leaves the function it occurs in, so each call is wrapped to stop the
  // set-up there and not go on with a half-built fixture.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BlurTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(Chip(7));
    Pictures();
  }
};

TEST_F(PellV2FilterTest, BoxBlursSendTheirWindowOfOnesAndTheScaleOfTheirArea) {
  BlurExecutor box3(src_, dst_);
  ASSERT_TRUE(box3.SetBlurParam(Blur(src_, dst_, 3, 3)));
  Filter expected = Head(0, 2, 0, 6, 3, 3, 1);
  // These are the nine indices of the 3 x 3 window in the 5 x 5 grid; the other sixteen stay 0 on
  // this edition.
  for (uint32_t k : {6, 7, 8, 11, 12, 13, 16, 17, 18}) expected.coef[k] = 1;
  // The scale is 2^24 divided by the area, cut to a whole number: 16777216 / 9 = 1864135.1. The 5
  // x 5 blur below shows that it is cut and not rounded, as 16777216 / 25 = 671088.64 gives
  // 671088.
  expected.scale = 1864135;
  ExpectFilter(OnlyFilter(box3), expected);

  BlurExecutor box5(src_, dst_);
  ASSERT_TRUE(box5.SetBlurParam(Blur(src_, dst_, 5, 5)));
  expected = Head(0, 2, 0, 6, 5, 5, 1);
  for (uint32_t& c : expected.coef) c = 1;
  expected.scale = 671088;
  ExpectFilter(OnlyFilter(box5), expected);
}

TEST_F(PellV2FilterTest, GaussianBlursSendTheQuantisedProductGrid) {
  // Each entry is the product of two 1-D weights times 32768. For 3 x 3 with sigmas 0 the weights
  // are 1/4, 1/2, 1/4, so a corner is 1/16 x 32768 = 2048. With sigma 1 the weights are first
  // rounded to 256ths, 70, 116 and 70, so a corner is 70 x 70 / 65536 x 32768 = 2450. Unrounded
  // weights would give 2461.
  const struct {
    const char* what;
    uint32_t size;
    double sx;
    double sy;
    std::vector<uint32_t> grid;
  } cases[] = {
      {"3 x 3, sigmas 0",
       3,
       0.0,
       0.0,
       {0, 0, 0, 0, 0, 0, 2048, 4096, 2048, 0, 0, 4096, 8192, 4096, 0, 0, 2048, 4096, 2048}},
      {"5 x 5, sigmas 0", 5, 0.0, 0.0, {128,  512, 768, 512,  128,  512,  2048, 3072, 2048, 512, 768, 3072, 4608,
                                        3072, 768, 512, 2048, 3072, 2048, 512,  128,  512,  768, 512, 128}},
      {"3 x 3, sigma x 1 (sigma y takes it)",
       3,
       1.0,
       0.0,
       {0, 0, 0, 0, 0, 0, 2450, 4060, 2450, 0, 0, 4060, 6728, 4060, 0, 0, 2450, 4060, 2450}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlurExecutor e(src_, dst_);
    const ko_gaussian_blur_param p = Gauss(src_, dst_, c.size, c.size, c.sx, c.sy);
    ASSERT_TRUE(e.CheckGaussianParam(p));
    e.SetGaussianParam(p);
    Filter expected = Head(0, 5, 0, 6, c.size, c.size, 1, true);
    SetGrid(expected, c.grid);
    // Each of the three grids sums to 32768, and 2^24 / 32768 = 512.
    expected.scale = 512;
    ExpectFilter(OnlyFilter(e), expected);
  }
}

TEST_F(PellV2FilterTest, TwoDimensionalFiltersOfIntegerAndFractionalKernels) {
  // The centre and its four direct neighbours. The sum is 0, which passes the check because all
  // values are whole.
  const std::vector<std::pair<uint32_t, double>> laplacian = {{7, 1}, {11, 1}, {12, -4}, {13, 1}, {17, 1}};
  // Whole kernels go out unchanged with scale 2^24; there a delta of 10 ends as 0 and one of 1000
  // as 1. Fractional kernels are divided by their window sum and multiplied by 32768: 0.5 alone
  // becomes 32768, above the limit of 32766, while 0.5, 1.0, 0.5 sum to 2 and become 8192, 16384,
  // 8192. Counting the 7.0 or 3.0 outside the window would change that sum.
  const struct {
    const char* what;
    ko_filter_2d_param param;
    uint32_t kw;
    uint32_t kh;
    std::vector<std::pair<uint32_t, uint32_t>> coef;
    uint32_t scale;
    uint32_t delta;
  } cases[] = {
      {"integer kernel, delta 10",
       Filter2D(src_, dst_, 3, 3, laplacian, 10.0),
       3,
       3,
       {{7, 1}, {11, 1}, {12, I32(-4)}, {13, 1}, {17, 1}},
       16777216,
       0},
      {"integer kernel, delta 1000",
       Filter2D(src_, dst_, 3, 3, laplacian, 1000.0),
       3,
       3,
       {{7, 1}, {11, 1}, {12, I32(-4)}, {13, 1}, {17, 1}},
       16777216,
       1},
      {"1 x 1 of 0.5, delta 3: 32768 clamped to 32766",
       Filter2D(src_, dst_, 1, 1, {{12, 0.5}}, 3.0),
       1,
       1,
       {{12, 32766}},
       256,
       1536},
      {"3 x 1 row, values outside the window ignored",
       Filter2D(src_, dst_, 3, 1, {{11, 0.5}, {12, 1.0}, {13, 0.5}, {0, 7.0}, {7, 3.0}}),
       3,
       1,
       {{11, 8192}, {12, 16384}, {13, 8192}},
       512,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlurExecutor e(src_, dst_);
    ASSERT_TRUE(e.SetFilter2DParam(c.param));
    Filter expected = Head(0, 0, 0, 0, c.kw, c.kh, 1);
    // Only the listed entries are set, so the values passed outside the window are asserted to be
    // sent as 0.
    for (const auto& v : c.coef) expected.coef[v.first] = v.second;
    expected.scale = c.scale;
    expected.delta = c.delta;
    ExpectFilter(OnlyFilter(e), expected);
    // Every step sends the same record: the conversion leaves the executor as it was.
    ExpectFilter(OnlyFilter(e), expected);
  }
}

TEST_F(PellV2FilterTest, ResultsBeyondTheIntegerRangeSaturate) {
  // 65533 / 32768 and -65531 / 65536 sum to 1 but quantise to 32766 and
  // -32766: their total is 0 and the scale's quotient infinite.
  const double y = 65531.0 / 65536.0;
  // In the first case the entry at index 11 would be about 65533 and is held at 32766. In the
  // second, infinity divided by the infinite sum is not a number and comes out as -32768. A scale
  // of +inf stops at the largest uint32_t and one of -inf at 0.
  const struct {
    const char* what;
    ko_filter_2d_param param;
    uint32_t index;
    uint32_t coef;
    uint32_t scale;
  } cases[] = {
      {"quantised total 0: scale +inf", Filter2D(src_, dst_, 3, 1, {{11, 1.0 + y}, {12, -y}}), 11, 32766, 0xFFFFFFFFu},
      {"an infinite value: its coefficient not a number, the scale -inf",
       Filter2D(src_, dst_, 3, 3, {{12, std::numeric_limits<double>::infinity()}}), 12, I32(-32768), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BlurExecutor e(src_, dst_);
    ASSERT_TRUE(e.SetFilter2DParam(c.param));
    const Filter f = OnlyFilter(e);
    EXPECT_EQ(f.coef[c.index], c.coef);
    EXPECT_EQ(f.scale, c.scale);
    // A delta of 0 has to stay 0 even where the scale is not finite.
    EXPECT_EQ(f.delta, 0u);
  }
}

TEST_F(PellV2FilterTest, ThePackedColourKeepsTheLowByteOfEachTruncatedChannel) {
  // SetGaussianParam runs no check: what its caller let through is packed.
  ko_gaussian_blur_param p = Gauss(src_, dst_, 1, 1, 0.0, 0.0, 0);
  // 255.9 is cut to 255, or 0xFF, and 12.7 to 12, or 0x0C. 256 is 0x100, whose low byte is 0, so
  // it must not spill into the byte above. With the first channel lowest this packs to 0x00000CFF.
  p.scalar_value = Scalar(255.9, 12.7, 256.0);
  BlurExecutor e(src_, dst_);
  e.SetGaussianParam(p);
  const Filter f = OnlyFilter(e);
  EXPECT_EQ(f.padValue0[0], 0x00000CFFu);
  EXPECT_EQ(f.padValue1[0], 0x00000CFFu);
  // The packed colour takes one word of each pad array; the words after it stay 0.
  EXPECT_EQ(f.padValue0[1], 0u);
  EXPECT_EQ(f.padValue1[2], 0u);
}

TEST_F(PellV2FilterTest, RankFiltersSendThePackedColourAndNoCoefficients) {
  ko_blur_param erode = Blur(src_, dst_, 3, 5, 3, 0);
  // The fourth channel of 200 is there to show that it is not packed: 254, 12 and 3 give
  // 0x00030CFE, with the top byte 0.
  erode.scalar_value = Scalar(254.9, 12.7, 3.0, 200.0);
  BlurExecutor e(src_, dst_);
  ASSERT_TRUE(e.SetErodeParam(erode));
  const std::vector<Step> steps = Drive(e);
  // Three iterations make three passes. This has to be fatal, because the loop below indexes the
  // steps.
  ASSERT_EQ(steps.size(), 3u);
  Filter expected = Head(1, 0, 1, 0, 3, 5, 0);
  expected.padValue0[0] = 0x00030CFE;
  expected.padValue1[0] = 0x00030CFE;
  // The first pass reads the source and each later one reads the destination, where the pass
  // before left its result, so no extra buffer is involved.
  const uint64_t in[] = {src_.picture_address, dst_.picture_address, dst_.picture_address};
  for (uint32_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // A step names its source by its index in SrcPics, so the destination is listed there once for
    // each pass that reads it.
    EXPECT_EQ(steps[k].src, k);
    EXPECT_EQ(e.SrcPics()[k].picture_address, in[k]);
    ExpectFilter(steps[k].cfg->filter, expected);
  }

  // A row of 5 x 1 gives the radii 2 and 0, so a swap of width and height would show. The rank
  // code is 2 here, against 1 for erode and 0 for the median.
  ko_blur_param dilate = Blur(src_, dst_, 5, 1);
  BlurExecutor d(src_, dst_);
  ASSERT_TRUE(d.SetDilateParam(dilate));
  ExpectFilter(OnlyFilter(d), Head(1, 0, 2, 0, 5, 1, 1));

  // The median parameter has one size for both directions, and the request sets no border, yet the
  // record must carry border 1.
  ko_median_blur_param median{};
  median.src = src_;
  median.dst = dst_;
  median.kernel_size = 5;
  BlurExecutor m(src_, dst_);
  ASSERT_TRUE(m.SetMedianParam(median));
  ExpectFilter(OnlyFilter(m), Head(1, 0, 0, 0, 5, 5, 1));
}

// ---- TarnV2: float coefficients -----------------------------------------------------

class TarnV2FilterTest : public BlurTest {
 protected:
  // No chip is selected here: the float records expected below are those of the chip that the base
  // set-up leaves in place.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(BlurTest::SetUp());
    Pictures();
  }
};

// Unlike PellV2, all 25 coefficients are 1 even for 3 x 3; only the radii tell the device how
// large the window is.
TEST_F(TarnV2FilterTest, BoxBlursSendTwentyFiveOnesTheFloatScaleAndTheFloatColour) {
  for (uint32_t size : {3u, 5u}) {
    SCOPED_TRACE(size);
    ko_blur_param p = Blur(src_, dst_, size, size, 1, 0);
    p.scalar_value = Scalar(1.0, 2.0, 3.5);
    BlurExecutor e(src_, dst_);
    ASSERT_TRUE(e.SetBlurParam(p));
    Filter expected = Head(0, 2, 0, 6, size, size, 0);
    for (uint32_t& c : expected.coef) c = F32(1.0f);
    // Divided as double and rounded to float once, since the words are compared bit for bit.
    expected.scale = F32(static_cast<float>(1.0 / (size * size)));
    // As floats the channels go out in reverse, the third first: 1.0, 2.0, 3.5 are sent as 3.5,
    // 2.0, 1.0, one word each.
    const uint32_t colour[] = {F32(3.5f), F32(2.0f), F32(1.0f)};
    std::memcpy(expected.padValue0, colour, sizeof(colour));
    std::memcpy(expected.padValue1, colour, sizeof(colour));
    ExpectFilter(OnlyFilter(e), expected);
  }
}

TEST_F(TarnV2FilterTest, GaussianBlursSendTheTwoOneDimensionalKernels) {
  // Entries 0 to 4 hold the horizontal kernel and 5 to 9 the vertical one, and a kernel of 3
  // starts one entry in. Fixed kernels are sent up to their centre only: 1/16, 1/4, 3/8 for size
  // 5. Computed ones are sent whole; for the 8-bit format they are rounded to 256ths, so sigma 1.5
  // gives 79, 98, 79, which sum to 256.
  const struct {
    const char* what;
    uint32_t format;
    uint32_t size;
    double sx;
    double sy;
    std::vector<std::pair<uint32_t, float>> coef;
  } cases[] = {
      {"5 x 5, sigmas 0: the left halves",
       12,
       5,
       0.0,
       0.0,
       {{0, 0.0625f}, {1, 0.25f}, {2, 0.375f}, {5, 0.0625f}, {6, 0.25f}, {7, 0.375f}}},
      {"sigma x 0, sigma y 1.5: fixed and computed",
       12,
       3,
       0.0,
       1.5,
       {{1, 0.25f}, {2, 0.5f}, {6, 79 / 256.0f}, {7, 98 / 256.0f}, {8, 79 / 256.0f}}},
      {"a float kernel: unrounded",
       1012,
       3,
       1.0,
       1.0,
       {{1, 0.274068619f},
        {2, 0.451862761f},
        {3, 0.274068619f},
        {6, 0.274068619f},
        {7, 0.451862761f},
        {8, 0.274068619f}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ko_vpc_pic_info src = Pic(c.format, kWidth, kHeight);
    const ko_vpc_pic_info dst = Pic(c.format, kWidth, kHeight);
    BlurExecutor e(src, dst);
    const ko_gaussian_blur_param p = Gauss(src, dst, c.size, c.size, c.sx, c.sy);
    ASSERT_TRUE(e.CheckGaussianParam(p));
    e.SetGaussianParam(p);
    Filter expected = Head(0, 5, 0, 6, c.size, c.size, 1, true);
    for (const auto& v : c.coef) expected.coef[v.first] = F32(v.second);
    expected.scale = F32(1.0f);
    const Filter seen = OnlyFilter(e);
    // Computed weights may differ in their last bits from the decimals written above, so the
    // coefficients are compared as floats with a tolerance and not as words.
    for (uint32_t k = 0; k < 25; ++k) {
      float value = 0.0f;
      float want = 0.0f;
      std::memcpy(&value, &seen.coef[k], sizeof(value));
      std::memcpy(&want, &expected.coef[k], sizeof(want));
      EXPECT_FLOAT_EQ(value, want) << k;
    }
    // The rest of the record exactly.
    std::memcpy(expected.coef, seen.coef, sizeof(seen.coef));
    ExpectFilter(seen, expected);
  }
}

TEST_F(TarnV2FilterTest, TwoDimensionalFiltersSendEveryValueAndTheFloatDelta) {
  BlurExecutor e(src_, dst_);
  // The window of 1 x 3 covers indices 7, 12 and 17, so the 7.0 at index 0 lies outside it. It is
  // sent all the same, where PellV2 would send 0.
  ASSERT_TRUE(e.SetFilter2DParam(Filter2D(src_, dst_, 1, 3, {{7, 0.5}, {12, -1.25}, {0, 7.0}}, 2.5)));
  Filter expected = Head(0, 0, 0, 0, 1, 3, 1);
  expected.coef[7] = F32(0.5f);
  expected.coef[12] = F32(-1.25f);
  expected.coef[0] = F32(7.0f);
  expected.scale = F32(1.0f);
  // Scale and delta need no conversion here: the scale is 1 and the delta goes out as given.
  expected.delta = F32(2.5f);
  ExpectFilter(OnlyFilter(e), expected);
}

TEST_F(TarnV2FilterTest, RankFiltersSendThePackedColourEvenOnTarnV2) {
  ko_blur_param p = Blur(src_, dst_, 3, 3, 1, 0);
  // Border 0 makes the colour count. It arrives as one packed word, 0x00000CFF, and not as the
  // three floats that the box blur sends on this edition.
  p.scalar_value = Scalar(255.0, 12.7, 0.0);
  BlurExecutor e(src_, dst_);
  ASSERT_TRUE(e.SetDilateParam(p));
  Filter expected = Head(1, 0, 2, 0, 3, 3, 0);
  expected.padValue0[0] = 0x00000CFF;
  expected.padValue1[0] = 0x00000CFF;
  ExpectFilter(OnlyFilter(e), expected);
}

TEST_F(TarnV2FilterTest, TheGraphPathTakesBorderTwoAndSendsNoColour) {
  BlurExecutor e(src_, dst_);
  ko_gaussian_blur_param p = Gauss(src_, dst_, 3, 3, 0.0, 0.0, 2);
  // The colour is not zero on purpose: with a zero colour the pad words would be 0 whether or not
  // it was sent.
  p.scalar_value = Scalar(9, 9, 9);
  // CheckBorderPara refuses border 2, so the request has to go through the graph variant of the
  // check before SetGaussianParam takes it.
  ASSERT_TRUE(e.CheckGaussianParamForGraph(p));
  e.SetGaussianParam(p);
  const Filter f = OnlyFilter(e);
  EXPECT_EQ(f.borderType, 2u);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(f.padValue0[k], 0u);
    EXPECT_EQ(f.padValue1[k], 0u);
  }
}

}  // namespace
