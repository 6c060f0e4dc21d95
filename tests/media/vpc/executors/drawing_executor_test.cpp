// The drawing executors on chip type 7 (the edition with cover, mosaic and
// OSD stages): the passes of 8, 4 and 8 regions and what each pass sends,
// the corner points and slopes of covers and lines, and every rule of their
// checks with its param, value and reason.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "executor_test_support.h"
#include "vpc/config/ColorConvertor.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/CoverExecutor.h"
#include "vpc/executors/MosaicExecutor.h"
#include "vpc/executors/OsdExecutor.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::CoverExecutor;
using Ovra::Vpc::CoverPoint;
using Ovra::Vpc::CoverRegion;
using Ovra::Vpc::MosaicExecutor;
using Ovra::Vpc::OsdExecutor;
using Ovra::Vpc::OsdRegion;
using ovra_test::NullAddress;

// The base fixture's set-up runs first and the chip type is chosen after it, so each test body
// starts with type 7 already in force before it builds an executor.
class DrawingTest : public ExecutorTest {
 protected:
  // A fatal assertion returns only from the function it is in, so both calls are wrapped: a
  // failure inside either one also ends this SetUp, and gtest then skips the test body.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ExecutorTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(Chip(7));
  }
  // The defaults place a 16-row overlay at the origin. Tests of formats and strides can leave
  // position and height out, while the edge tests pass x and y themselves.
  ko_osd Overlay(uint32_t format, uint32_t width, uint32_t stride, uint32_t x = 0, uint32_t y = 0,
                 uint32_t height = 16);
};

// The pass inputs of `steps`: source for pass 0, destination after it.
void ExpectPassInputs(const std::vector<Step>& steps, const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst) {
  // An empty vector would pass this loop unchecked, so callers assert the number of steps first.
  // Reading the destination from pass 1 on is what keeps the regions drawn by the passes before
  // it; reading the source again would lose them.
  for (size_t p = 0; p < steps.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(steps[p].src, p);
    EXPECT_EQ(steps[p].dst, 0u);
    const uint64_t expected = p == 0 ? src.picture_address : dst.picture_address;
    EXPECT_EQ(steps[p].cfg->cvdr.rd[0].addr, expected);
  }
}

// Taking the array by reference lets the compiler deduce N, so one helper serves region arrays of
// different lengths. It counts set flags wherever they stand and does not check that the enabled
// entries come first.
template <typename Entry, size_t N>
uint32_t Enabled(const Entry (&entries)[N]) {
  uint32_t n = 0;
  for (const Entry& e : entries) n += e.enable != 0 ? 1 : 0;
  return n;
}

// The region counts of the passes a request of `count` regions makes.
std::vector<uint32_t> PassSizes(uint32_t count, uint32_t perPass) {
  std::vector<uint32_t> sizes;
  // The body runs before the decrement, so both std::min calls see the same remainder. With 8 per
  // pass, 9 gives {8, 1} and 100 gives twelve passes of 8 and one of 4. A count of 0 gives no
  // pass; perPass must not be 0, or the loop would not end.
  for (uint32_t left = count; left > 0; left -= std::min(left, perPass)) sizes.push_back(std::min(left, perPass));
  return sizes;
}

// ---- covers and lines ---------------------------------------------------------------

ko_cover Rect(int32_t x, int32_t y, uint32_t w, uint32_t h, uint32_t color = 0x123456) {
  ko_cover c{};
  // Type 0 makes the checks look at rect. Type 1 selects the quad points instead, as the quad
  // cases in CoverAndLineRules do.
  c.type = 0;
  c.rect = {x, y, w, h};
  c.color = color;
  return c;
}

// The result is not validated, so the rule tests can build lines with equal points, zero thickness
// or an oversized colour.
ko_line Line(int32_t sx, int32_t sy, int32_t ex, int32_t ey, uint32_t thick, uint32_t color = 0xFF) {
  ko_line l{};
  l.start_point = {sx, sy};
  l.end_point = {ex, ey};
  l.thick = thick;
  l.color = color;
  return l;
}

// The indexing is unchecked: callers must pass at least four points and six slopes. Point order
// matters, because the slopes belong to fixed pairs of corners.
void ExpectRegion(const CoverRegion& r, const std::vector<CoverPoint>& points, const std::vector<int32_t>& slopes) {
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(r.point[k].x, points[k].x) << "point " << k;
    EXPECT_EQ(r.point[k].y, points[k].y) << "point " << k;
  }
  for (size_t k = 0; k < 6; ++k) EXPECT_EQ(r.slope[k], slopes[k]) << "slope " << k;
}

TEST_F(DrawingTest, CoversRunInPassesOfEight) {
  const ko_vpc_pic_info src = Pic(1, 128, 64);
  const ko_vpc_pic_info dst = Pic(1, 128, 64);
  // 8 just fills one pass, 9 spills a single region into a second, and 100 is the largest count
  // the setter accepts.
  for (uint32_t count : {8u, 9u, 100u}) {
    SCOPED_TRACE(count);
    // All covers are equal, so the test tells passes apart by their region counts and not by which
    // cover landed where.
    std::vector<ko_cover> covers(count, Rect(2, 4, 6, 2));
    CoverExecutor e(src, dst);
    ASSERT_TRUE(e.SetCoverPara(covers.data(), count));
    const std::vector<Step> steps = Drive(e);
    const std::vector<uint32_t> sizes = PassSizes(count, 8);
    ASSERT_EQ(steps.size(), sizes.size());
    ExpectPassInputs(steps, src, dst);
    for (size_t p = 0; p < steps.size(); ++p) {
      // The count also catches regions left over from an earlier pass: with 9 covers the second
      // pass must show 1 enabled region, not 8.
      EXPECT_EQ(Enabled(steps[p].cfg->cover.rgn), sizes[p]) << "pass " << p;
      EXPECT_EQ(steps[p].cfg->cover.rgn[0].colour, 0x123456u);
    }
  }
}

TEST_F(DrawingTest, CornersAndSlopesOfRectanglesAndLines) {
  const ko_vpc_pic_info src = Pic(12, 128, 64);
  const ko_vpc_pic_info dst = Pic(12, 128, 64);
  const ko_cover rect = Rect(2, 4, 6, 2);
  CoverExecutor covers(src, dst);
  ASSERT_TRUE(covers.SetCoverPara(&rect, 1));
  const std::vector<Step> steps = Drive(covers);
  ASSERT_EQ(steps.size(), 1u);
  // Corners are inclusive: x runs from 2 to 2 + 6 - 1 = 7 and y from 4 to 4 + 2 - 1 = 5. Slopes
  // are column change over row change, times 16384, so the diagonals give 5 / 1 * 16384 = 81920
  // and its negative. Horizontal and vertical edges give 0.
  ExpectRegion(steps[0].cfg->cover.rgn[0], {{2, 4}, {7, 4}, {2, 5}, {7, 5}}, {0, 0, 81920, -81920, 0, 0});

  // One horizontal and one vertical line, because thickness widens the first in y and the second
  // in x.
  const ko_line lines[] = {Line(0, 0, 100, 0, 4), Line(10, 0, 10, 50, 2)};
  CoverExecutor e(src, dst);
  ASSERT_TRUE(e.SetLinePara(lines, 2));
  ASSERT_EQ(e.PassRegions().size(), 1u);
  ASSERT_EQ(e.PassRegions()[0].size(), 2u);
  // Thickness 4 adds a second edge 4 - 1 = 3 rows below the line. The diagonal is 100 / 3 * 16384
  // = 546133.33, cut to 546133.
  ExpectRegion(e.PassRegions()[0][0], {{0, 0}, {100, 0}, {0, 3}, {100, 3}}, {0, 0, 546133, -546133, 0, 0});
  // Thickness 2 puts the second edge one column to the right, at x 11. The diagonal spans 1 column
  // over 50 rows: 16384 / 50 = 327.68, which must become 327 and -327, so the fraction is dropped
  // and not rounded.
  ExpectRegion(e.PassRegions()[0][1], {{10, 0}, {10, 50}, {11, 0}, {11, 50}}, {0, 0, 327, -327, 0, 0});
}

// The first two cases give 16384 / 3 = 5461.33 with either sign. The expected -5461 rules out
// rounding down, which would give -5462.
TEST_F(DrawingTest, SlopesTruncateTowardZeroAndSaturate) {
  // The lower limit is written as -big - 1 in the table, since negating the minimum itself would
  // overflow.
  const int32_t big = std::numeric_limits<int32_t>::max();
  const struct {
    CoverPoint a;
    CoverPoint b;
    int32_t slope;
  } cases[] = {
      {{0, 0}, {1, 3}, 5461},
      {{1, 0}, {0, 3}, -5461},
      {{5, 5}, {9, 5}, 0},                                       // horizontal
      {{0, 0}, {2000000000, 1}, big},                            // beyond the 32-bit range
      {{0, -2000000000}, {-2000000000, -1999999999}, -big - 1},  // likewise negative
      {{0, 2147483600}, {5, 2147483647}, big},                   // rows that round to one float
      {{7, 2147483600}, {7, 2147483647}, 0},                     // and no column difference
  };
  // Near 2^31 neighbouring floats are 128 apart, so rows 2147483600 and 2147483647 both become
  // 2147483648 and their float difference is 0. A column difference must then saturate, while 0
  // over 0 must give 0 and not whatever a converted NaN would yield.
  for (const auto& c : cases) {
    EXPECT_EQ(CoverExecutor::CalcPointSlope(c.a, c.b), c.slope)
        << "(" << c.a.x << ", " << c.a.y << ") to (" << c.b.x << ", " << c.b.y << ")";
  }
}

TEST_F(DrawingTest, CoverAndLineRules) {
  // The check methods are called directly and no pass is driven, so a fixed address will do. The
  // sizes match the strides: 128 * 64 * 3 / 2 = 12288 and 384 * 64 = 24576.
  const ko_vpc_pic_info yuv = ovra_test::Pic(1, 128, 64, 128, 64, 0x1000, 12288);
  const ko_vpc_pic_info rgb = ovra_test::Pic(12, 128, 64, 384, 64, 0x1000, 24576);
  const CoverExecutor onYuv(yuv, yuv);
  const CoverExecutor onRgb(rgb, rgb);
  ko_cover quad{};
  quad.type = 1;
  // The other three points stay zero and therefore even, which leaves the y of point 2 as the only
  // value that can be refused.
  quad.quad_cover.point[2] = {4, 5};
  // This cover breaks the colour rule and the type rule together, so the reason returned shows
  // which check runs first. type2 below has a valid colour and reaches the type check.
  ko_cover badType = Rect(0, 0, 2, 2, 0x1000000);
  badType.type = 2;
  ko_cover type2 = Rect(0, 0, 2, 2);
  type2.type = 2;
  // An empty expectation means the call must succeed. The alignment cases come in pairs: odd
  // values are refused on format 1 and accepted on format 12. The -3 case matters because -3 % 2
  // is -1 in C++, so a test for a remainder of 1 would miss it. The line with equal points also
  // has thickness 0, which shows that the points are compared before the thickness.
  RunCases({
      {"colour 0xFFFFFF", [&] { return onYuv.CheckCoverPara(Rect(0, 0, 2, 2, 0xFFFFFF)); }, {}},
      {"colour before type", [&] { return onYuv.CheckCoverPara(badType); },
       InvalidValue("16777216", "color", "illegal color 0x1000000, range is [0, 0xFFFFFF].")},
      {"type 2", [&] { return onYuv.CheckCoverPara(type2); },
       InvalidValue("2", "cover type", "cover type:2 not support, type should be [0, 1].")},
      {"rect x 3 on format 1", [&] { return onYuv.CheckCoverPara(Rect(3, 0, 2, 2)); },
       InvalidValue("3", "rect x", "rect x [3] should be 2 aligned.")},
      {"rect x -3 on format 1", [&] { return onYuv.CheckCoverPara(Rect(-3, 0, 2, 2)); },
       InvalidValue("-3", "rect x", "rect x [-3] should be 2 aligned.")},
      {"rect height 5", [&] { return onYuv.CheckCoverPara(Rect(2, 2, 4, 5)); },
       InvalidValue("5", "rect height", "rect height [5] should be 2 aligned.")},
      {"rect x 3 on format 12", [&] { return onRgb.CheckCoverPara(Rect(3, -3, 5, 7)); }, {}},
      {"quad point 2 y 5", [&] { return onYuv.CheckCoverPara(quad); },
       InvalidValue("5", "quad point y", "quad point [2] x:4 and y:5 should be 2 aligned.")},
      {"quad on format 12", [&] { return onRgb.CheckCoverPara(quad); }, {}},
      {"equal points, thickness 0", [&] { return onYuv.CheckLinePara(Line(4, 4, 4, 4, 0)); },
       InvalidValue("4", "line.start_point.x", "The two points of line are the same: (4, 4).")},
      {"thickness 0: an error line only", [&] { return onYuv.CheckLinePara(Line(0, 0, 4, 4, 0)); },
       Refusal{"line thick:0 should be greater than 0.", {}}},
      {"thickness 3", [&] { return onYuv.CheckLinePara(Line(0, 0, 4, 4, 3)); },
       InvalidValue("3", "line thick", "line thick [3] should be 2 aligned.")},
      {"line colour", [&] { return onYuv.CheckLinePara(Line(0, 0, 4, 4, 2, 0x1000000)); },
       InvalidValue("16777216", "color", "illegal color 0x1000000, range is [0, 0xFFFFFF].")},
      {"odd end y on format 1", [&] { return onYuv.CheckLinePara(Line(0, 0, 4, 5, 2)); },
       InvalidValue("5", "line end_point y", "illegal end point: (4, 5), should be 2 aligned.")},
      {"odd start x on format 1", [&] { return onYuv.CheckLinePara(Line(1, 0, 4, 4, 2)); },
       InvalidValue("1", "line start_point x", "illegal start point: (1, 0), should be 2 aligned.")},
      {"odd points on format 12", [&] { return onRgb.CheckLinePara(Line(1, 3, 5, 7, 2)); }, {}},
  });
}

TEST_F(DrawingTest, CountsAndARefusedCoverStopTheSetter) {
  const ko_vpc_pic_info src = Pic(1, 128, 64);
  const ko_vpc_pic_info dst = Pic(1, 128, 64);
  // The array is real even for the case of 0 covers, so the count is the only thing wrong there
  // and no null address can hide it.
  std::vector<ko_cover> covers(101, Rect(0, 0, 2, 2));
  std::vector<ko_line> lines(1, Line(0, 0, 2, 2, 2));
  // Each of these setters gets its own executor because the state it leaves behind is read after
  // RunCases; a shared one would mix the results.
  CoverExecutor none(src, dst);
  CoverExecutor many(src, dst);
  CoverExecutor noLine(src, dst);
  // Cover 1 has a bad colour and cover 2 an odd x. If the setter went on after the first refusal,
  // the x error would show up as well.
  const ko_cover mixed[] = {Rect(0, 0, 2, 2), Rect(0, 0, 2, 2, 0x1000000), Rect(1, 0, 2, 2)};
  CoverExecutor stopped(src, dst);
  RunCases({
      {"0 covers", [&] { return none.SetCoverPara(covers.data(), 0); },
       InvalidValue("0", "cover number", "the number of cover region 0 should be [1, 100].")},
      {"101 covers", [&] { return many.SetCoverPara(covers.data(), 101); },
       InvalidValue("101", "cover number", "the number of cover region 101 should be [1, 100].")},
      {"0 lines", [&] { return noLine.SetLinePara(lines.data(), 0); },
       InvalidValue("0", "line number", "the number of line number 0 should be [1, 100].")},
      {"no cover array", [&] { return CoverExecutor(src, dst).SetCoverPara(nullptr, 3); }, NullAddress("cover")},
      {"cover 1 refused, cover 2 not looked at", [&] { return stopped.SetCoverPara(mixed, 3); },
       InvalidValue("16777216", "color", "illegal color 0x1000000, range is [0, 0xFFFFFF].")},
  });
  // These reads must follow RunCases, since the setters run only inside its lambdas.
  EXPECT_EQ(none.CoverNum(), 0u);
  EXPECT_EQ(many.CoverNum(), 101u);  // stored before it is checked
  EXPECT_EQ(noLine.LineNum(), 0u);
  // A refusal does not undo earlier work: cover 0 was accepted and stays in the first pass, so a
  // failed setter leaves the executor partly filled.
  ASSERT_EQ(stopped.PassRegions().size(), 1u);
  EXPECT_EQ(stopped.PassRegions()[0].size(), 1u);
}

// ---- mosaics ------------------------------------------------------------------------

ko_mosaic Mosaic(uint32_t blk, int32_t x, int32_t y, uint32_t w = 8, uint32_t h = 8) {
  // Zeroing first matters, as only the block size and the rectangle are set here. Neither is
  // checked, so the rule tests can pass sizes below the minimum.
  ko_mosaic m{};
  m.blk_size = blk;
  m.rect = {x, y, w, h};
  return m;
}

TEST_F(DrawingTest, MosaicsRunInPassesOfFourEachWithItsBlockSize) {
  const ko_vpc_pic_info src = Pic(12, 128, 64);
  const ko_vpc_pic_info dst = Pic(12, 128, 64);
  for (uint32_t count : {4u, 5u, 100u}) {
    SCOPED_TRACE(count);
    // The start x of -4 is deliberate input for a valid region: with width 16 the sum is 12, still
    // above 0.
    std::vector<ko_mosaic> regions(count, Mosaic(2, -4, 8, 16, 16));
    MosaicExecutor e(src, dst);
    ASSERT_TRUE(e.SetUserPara(regions.data(), count));
    const std::vector<Step> steps = Drive(e);
    const std::vector<uint32_t> sizes = PassSizes(count, 4);
    ASSERT_EQ(steps.size(), sizes.size());
    ExpectPassInputs(steps, src, dst);
    for (size_t p = 0; p < steps.size(); ++p) EXPECT_EQ(Enabled(steps[p].cfg->mosaic.rgn), sizes[p]) << p;
  }
  // Block sizes need to agree only within a pass of four. Regions 0 to 3 use size 1 and regions 4
  // to 7 use size 3, so the request is valid although its sizes differ.
  std::vector<ko_mosaic> two(8, Mosaic(1, 0, 0));
  for (uint32_t k = 4; k < 8; ++k) two[k].blk_size = 3;
  MosaicExecutor e(src, dst);
  ASSERT_TRUE(e.SetUserPara(two.data(), 8));
  const std::vector<Step> steps = Drive(e);
  ASSERT_EQ(steps.size(), 2u);
  // The configuration holds the block size less one, so sizes 1 and 3 arrive as 0 and 2.
  EXPECT_EQ(steps[0].cfg->mosaic.blkSizeM1, 0u);
  EXPECT_EQ(steps[1].cfg->mosaic.blkSizeM1, 2u);
}

TEST_F(DrawingTest, MosaicRules) {
  // The picture is only 16 rows high, so y 16 is the first refused row just as x 1920 is the first
  // refused column.
  const ko_vpc_pic_info src = Pic(12, 1920, 16);
  const ko_vpc_pic_info dst = Pic(12, 1920, 16);
  const ko_vpc_pic_info other = Pic(13, 1920, 16);
  // The returned callable keeps its own copy of the regions, because the argument is gone by the
  // time RunCases calls it. The pictures are held by reference or pointer and must outlive the
  // call, which they do as locals of the test.
  const auto run = [&](std::vector<ko_mosaic> regions, const ko_vpc_pic_info* to = nullptr) {
    return [&src, &dst, to, regions] {
      MosaicExecutor e(src, to != nullptr ? *to : dst);
      return e.SetUserPara(regions.data(), static_cast<uint32_t>(regions.size()));
    };
  };
  std::vector<ko_mosaic> hundredOne(101, Mosaic(1, 0, 0));
  std::vector<ko_mosaic> sizes(8, Mosaic(1, 0, 0));
  // Region 4 opens the second pass and has no earlier region to be compared with, so its 0 meets
  // the rule on allowed sizes. Region 5 in the next list is compared with region 4 and fails as
  // unequal instead.
  sizes[4].blk_size = 0;
  std::vector<ko_mosaic> sizesNext(8, Mosaic(1, 0, 0));
  sizesNext[5].blk_size = 0;
  // Only the start has to lie inside the picture, so 8 x 8 at x 1919 passes although it runs past
  // the edge. At the other end start plus size must exceed 0: -10 + 11 = 1 passes, -10 + 10 = 0
  // does not. Height 0xFFFFFFF0 counts as -16 in 32 signed bits, hence the reported -10 - 16 =
  // -26. The last case breaks several region rules at once, yet the format mismatch is reported,
  // so pictures are checked first.
  RunCases({
      {"0 regions", run({}),
       InvalidValue("0", "mosaic number", "the number of mosaic region 0 should be between [1, 100] \n")},
      {"101 regions", run(hundredOne),
       InvalidValue("101", "mosaic number", "the number of mosaic region 101 should be between [1, 100] \n")},
      {"region 1 of another block size", run({Mosaic(1, 0, 0), Mosaic(2, 0, 0)}),
       InvalidValue("2", "multiPara blk_size", "number 1 block size 2 is not equal to num 0 block size 1.")},
      {"block size 0 opening pass 1", run(sizes),
       InvalidValue("0", "blockSize",
                    "mosaic block size value 0 should be KO_BLK_SIZE_8, KO_BLK_SIZE_16, or KO_BLK_SIZE_32.")},
      {"block size 0 later in pass 1", run(sizesNext),
       InvalidValue("0", "multiPara blk_size", "number 5 block size 0 is not equal to num 0 block size 1.")},
      {"width 7", run({Mosaic(1, 0, 0, 7, 8)}),
       InvalidValue("7", "multiPara rect.width", "mosaic region width 7 cannot be less than min width 8.")},
      {"height 7", run({Mosaic(1, 0, 0, 8, 7)}),
       InvalidValue("7", "multiPara rect.height", "mosaic region height 7 cannot be less than min height 8.")},
      {"8 x 8 at x 1919", run({Mosaic(1, 1919, 0)}), {}},
      {"x 1920", run({Mosaic(1, 1920, 0)}),
       InvalidValue("1920", "multiPara rect.x",
                    "number 0 mosaic region start_x 1920 need less than input pic width 1920.")},
      {"y 16", run({Mosaic(1, 0, 16)}),
       InvalidValue("16", "multiPara rect.y", "number 0 mosaic region start_y 16 need less than pic height 16.")},
      {"x -10, width 11", run({Mosaic(1, -10, 0, 11, 8)}), {}},
      {"x -10, width 10", run({Mosaic(1, -10, 0, 10, 8)}),
       InvalidValue("0", "multiPara rect.x + multiPara rect.width",
                    "number 0 mosaic region start_x -10 plus width 10 need greater than 0.")},
      {"y + height wrapping to a negative sum", run({Mosaic(1, 0, -10, 8, 0xFFFFFFF0u)}),
       InvalidValue("-26", "multiPara rect.y + multiPara rect.height",
                    "number 0 mosaic region start_y -10 plus height 4294967280 need greater than 0.")},
      {"a refused picture before any region", run({Mosaic(0, 5000, 0, 1, 1)}, &other),
       InvalidValue("13", "dstFmt", "src pic format: 12 should be equal to dst pic format: 13.")},
  });
}

// ---- on-screen display ----------------------------------------------------------------

// An overlay over stride x height bytes of device memory of its own (the
// driver is asked about it).
ko_osd DrawingTest::Overlay(uint32_t format, uint32_t width, uint32_t stride, uint32_t x, uint32_t y,
                            uint32_t height) {
  ko_osd o{};
  o.start_x = x;
  o.start_y = y;
  o.width = width;
  o.height = height;
  o.picture_format = static_cast<ko_pixel_format>(format);
  // The cast makes the product 64 bits wide before it is multiplied, and the added byte keeps the
  // requested size above zero.
  o.picture_address = DeviceBlock(static_cast<uint64_t>(stride) * height + 1);
  o.stride = stride;
  // The two alphas differ from each other and from 0 and 255, so a swapped pair or a default shows
  // up in the results.
  o.bg_alpha = 10;
  o.fg_alpha = 20;
  return o;
}

// The sixteen values are distinct and nonzero, so a missing, shifted or repeated entry fails the
// comparison.
constexpr uint32_t kTable[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST_F(DrawingTest, OsdRegionsRunInPassesOfEightEachWithTheTable) {
  const ko_vpc_pic_info src = Pic(12, 256, 128);
  const ko_vpc_pic_info dst = Pic(12, 256, 128);
  for (uint32_t count : {8u, 9u, 100u}) {
    SCOPED_TRACE(count);
    // Overlay runs once and the vector copies its result, so all the regions share one block of
    // device memory. The stride of 200 is the width of 100 at 2 bytes per pixel.
    std::vector<ko_osd> regions(count, Overlay(25, 100, 200, 10, 20, 50));
    OsdExecutor e(src, dst);
    ASSERT_TRUE(e.SetOsdPara(regions.data(), kTable, count));
    const std::vector<Step> steps = Drive(e);
    const std::vector<uint32_t> sizes = PassSizes(count, 8);
    ASSERT_EQ(steps.size(), sizes.size());
    ExpectPassInputs(steps, src, dst);
    for (size_t p = 0; p < steps.size(); ++p) {
      SCOPED_TRACE(p);
      const Ovra::Vpc::Osd& osd = steps[p].cfg->osd;
      EXPECT_EQ(Enabled(osd.rgn), sizes[p]);
      // The table is compared in every pass, not just the first, because each pass carries its own
      // configuration.
      EXPECT_EQ(std::vector<uint32_t>(osd.colour, osd.colour + 16), std::vector<uint32_t>(kTable, kTable + 16));
      const OsdRegion& r = osd.rgn[0];
      // Region 8 * p is the first one of pass p. Its 64-bit address is split into two 32-bit
      // halves.
      EXPECT_EQ(r.addrLow, static_cast<uint32_t>(regions[8 * p].picture_address));
      EXPECT_EQ(r.addrHigh, static_cast<uint32_t>(regions[8 * p].picture_address >> 32));
      EXPECT_EQ(r.startX, 10u);
      // The ends are exclusive, 10 + 100 = 110 and 20 + 50 = 70, unlike the corners of covers,
      // which name the last pixel.
      EXPECT_EQ(r.endX, 110u);
      EXPECT_EQ(r.startY, 20u);
      EXPECT_EQ(r.endY, 70u);
      EXPECT_EQ(r.innerFmt, 2u);
      EXPECT_EQ(r.bgAlpha, 0u);  // format 25 has no alphas of its own
      EXPECT_EQ(r.fgAlpha, 255u);
      // No conversion is expected with pictures of format 12; OsdRegionFields covers the case
      // where it is switched on.
      EXPECT_EQ(r.cscEn, 0u);
    }
  }
}

TEST_F(DrawingTest, OsdRegionFields) {
  const ko_vpc_pic_info src = Pic(1, 256, 128);
  const ko_vpc_pic_info dst = Pic(1, 256, 128);
  ko_osd inverted = Overlay(14, 100, 400);
  inverted.osd_inverted_color = 3;
  ko_osd alpha = Overlay(33, 100, 200);
  alpha.osd_inverted_color = 2;
  ko_osd one = Overlay(42, 100, 50);
  one.osd_inverted_color = 1;
  // The four overlays take the inverted colour types 3, 2, 1 and 0, and each has the stride its
  // format needs for 100 pixels: 400, 200, 50 and 25 bytes.
  const ko_osd regions[] = {inverted, alpha, one, Overlay(41, 100, 25)};
  OsdExecutor e(src, dst);
  ASSERT_TRUE(e.SetOsdPara(regions, kTable, 4));
  ASSERT_EQ(e.PassRegions().size(), 1u);
  const std::vector<OsdRegion>& r = e.PassRegions()[0];
  ASSERT_EQ(r.size(), 4u);
  const struct {
    uint32_t innerFmt, bg, fg, en0, en1;
  } expected[] = {{0, 0, 255, 1, 1}, {1, 10, 20, 1, 0}, {4, 0, 255, 0, 1}, {3, 0, 255, 0, 0}};
  // The expected coefficients come from the convertor itself, so the test checks that the right
  // set is chosen and copied whole, not the numbers in it.
  const Ovra::Vpc::ColorConvertor* csc = Ovra::Vpc::ColorConvertor::GetColorConvertor(
      static_cast<Ovra::Vpc::VpcPictureFormat>(65), static_cast<Ovra::Vpc::VpcPictureFormat>(49));
  // This has to be a fatal check, since the loop below dereferences the pointer.
  ASSERT_NE(csc, nullptr);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(r[k].innerFmt, expected[k].innerFmt);
    EXPECT_EQ(r[k].bgAlpha, expected[k].bg);
    EXPECT_EQ(r[k].fgAlpha, expected[k].fg);
    // The inverted colour type acts as two bits: bit 1 sets invertEn0 and bit 0 sets invertEn1.
    // Type 2 therefore gives 1 and 0, type 1 gives 0 and 1, and type 3 sets both.
    EXPECT_EQ(r[k].invertEn0, expected[k].en0);
    EXPECT_EQ(r[k].invertEn1, expected[k].en1);
    EXPECT_EQ(r[k].cscEn, 1u);  // YUV to YUV
    for (uint32_t w = 0; w < 24; ++w) EXPECT_EQ(r[k].cscCoef[w], csc->GetCoeff(w)) << "word " << w;
  }
  // The regions held by the executor were checked above; driving it shows that the conversion also
  // reaches the configuration that is sent, down to the last region.
  const std::vector<Step> steps = Drive(e);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].cfg->osd.rgn[3].cscEn, 1u);
  EXPECT_EQ(steps[0].cfg->osd.rgn[3].cscCoef[0], csc->GetCoeff(0));
}

TEST_F(DrawingTest, OsdRules) {
  const ko_vpc_pic_info src = Pic(12, 256, 128);
  const ko_vpc_pic_info dst = Pic(12, 256, 128);
  const ko_vpc_pic_info other = Pic(13, 256, 128);
  // As in MosaicRules, the regions are copied into the callable while the pictures are only
  // referred to. A new executor per call keeps one case from affecting the next.
  const auto run = [&](std::vector<ko_osd> regions, const ko_vpc_pic_info* to = nullptr) {
    return [&src, &dst, to, regions] {
      OsdExecutor e(src, to != nullptr ? *to : dst);
      return e.SetOsdPara(regions.data(), kTable, static_cast<uint32_t>(regions.size()));
    };
  };
  ko_osd bg = Overlay(33, 100, 200);
  bg.bg_alpha = 256;
  ko_osd fg = Overlay(33, 100, 200);
  fg.fg_alpha = 300;
  // Format 25 takes no alphas from the overlay, so a bg_alpha of 1000 has to be accepted, whereas
  // format 33 refuses 256.
  ko_osd loose = Overlay(25, 100, 200);
  loose.bg_alpha = 1000;
  ko_osd type4 = Overlay(14, 100, 400);
  type4.osd_inverted_color = 4;
  ko_osd noAddress = Overlay(14, 100, 400);
  noAddress.picture_address = 0;
  std::vector<ko_osd> many(101, Overlay(14, 10, 40));
  // The stride cases miss by little: 49 * 2 = 98 and 24 * 4 = 96 fall short of 100, and 399 falls
  // short of 400. At the right edge 156 + 100 = 256 fits and 157 + 100 = 257 does not. The
  // wrapping case needs a 64-bit sum: 4294967040 + 512 = 4294967552, which cut to 32 bits would be
  // 256 and would seem to fit the picture exactly.
  RunCases({
      {"0 regions", run({}), InvalidValue("0", "osd number ", "the number of osd region 0 should be [1, 100] \n")},
      {"101 regions", run(many),
       InvalidValue("101", "osd number ", "the number of osd region 101 should be [1, 100] \n")},
      {"format 33, bg_alpha 256", run({bg}),
       InvalidValue("256", "osd bg_alpha", "osd[0] bg alpha[256] and fg alpha[20], should be [0, 255].")},
      {"format 33, fg_alpha 300", run({Overlay(14, 10, 40), fg}),
       InvalidValue("300", "osd fg_alpha", "osd[1] bg alpha[10] and fg alpha[300], should be [0, 255].")},
      {"format 25, bg_alpha 1000", run({loose}), {}},
      {"format 42, stride 49", run({Overlay(42, 100, 49)}),
       InvalidValue("49", "stride", "osd[0] picture format:42, stride:49 * 2 should be equal width:100.\n")},
      {"format 41, stride 24", run({Overlay(41, 100, 24)}),
       InvalidValue("24", "stride", "osd[0] picture format:41, stride:24 * 4 should be equal width:100.\n")},
      {"format 14, stride 399", run({Overlay(14, 100, 399)}),
       InvalidValue("399", "stride", "osd[0] picture format:14, stride:399 should be equal width:100 * 4.\n")},
      {"format 33, stride 100", run({Overlay(33, 100, 100)}),
       InvalidValue("100", "stride", "osd[0] picture format:33, stride:100 should be equal width:100 * 2.\n")},
      {"format 12", run({Overlay(12, 100, 300)}),
       InvalidValue("12", "picFormat", "osd[0] picture format:12 not supported. \n")},
      {"inverted type 4", run({type4}),
       InvalidValue("4", "osd osd_inverted_color",
                    "osd [0] inverted color type [4] not supported, should be [0, 3]\n")},
      {"no overlay address", run({noAddress}), NullAddress("osd.picture_address")},
      {"a region beyond the right edge", run({Overlay(14, 100, 400, 157, 0)}),
       InvalidValue("257", "osd region", "osd[0] region (157, 0, 100, 16) exceeds input pic (256, 128).")},
      {"a region up to both edges", run({Overlay(14, 100, 400, 156, 112)}), {}},
      {"a region whose end wraps in 32 bits", run({Overlay(14, 512, 2048, 0xFFFFFF00u, 0)}),
       InvalidValue("4294967552", "osd region",
                    "osd[0] region (4294967040, 0, 512, 16) exceeds input pic (256, 128).")},
      {"unequal pictures: the regions pass", run({Overlay(14, 100, 400)}, &other),
       InvalidValue("13", "dstFmt", "src pic format: 12 should be equal to dst pic format: 13.")},
  });
}

}  // namespace
