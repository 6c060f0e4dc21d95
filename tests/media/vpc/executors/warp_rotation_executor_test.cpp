// The warp executor's rotations: the rotation matrix, the quarter turns by
// warping with their checks in order, the upright turn of each Exif
// orientation, and the JPEG decode path's workspaces, pass counts and the
// checks it lifts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "executor_test_support.h"
#include "vpc/executors/WarpAffineExecutor.h"
#include "vpc/processor/ChnMemory.h"

namespace {

using namespace executor_test;
using Ovra::Vpc::Orientation;
using Ovra::Vpc::WarpAffineExecutor;

using WarpRotationTest = ExecutorTest;

// Both addresses have a zero low word and differ only in the high word, 1 against 2. Code that
// dropped the upper half would make the two buffers look the same.
constexpr uint64_t kWorkspace0 = 0x100000000ULL;
constexpr uint64_t kWorkspace1 = 0x200000000ULL;

float FromBits(uint32_t bits) {
  // The bytes are copied because reading an integer through a float pointer is undefined in C++.
  float value = 0;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

struct Point {
  double x;
  double y;
};

// Where the 2 x 3 forward matrix sends (x, y).
Point Forward(const ko_transform_matrix& m, Point p) {
  // Only the first three columns of the first two rows take part: two factors and a shift per
  // output coordinate.
  return {m.matrix[0][0] * p.x + m.matrix[0][1] * p.y + m.matrix[0][2],
          m.matrix[1][0] * p.x + m.matrix[1][1] * p.y + m.matrix[1][2]};
}

// The source the stored inverse reads for destination (x, y).
Point SourceOf(const WarpAffineExecutor& executor, Point p) {
  // The record keeps its coefficients as the raw bits of floats, so each word must be turned back
  // before any arithmetic. For pictures the first six words form two rows of three.
  const uint32_t* c = executor.AffinePara().coef;
  return {FromBits(c[0]) * p.x + FromBits(c[1]) * p.y + FromBits(c[2]),
          FromBits(c[3]) * p.x + FromBits(c[4]) * p.y + FromBits(c[5])};
}

// The default allows a thousandth of a pixel. Near 639 neighbouring floats are about 6e-5 apart,
// so rounding fits well within it while an error of one pixel does not.
void ExpectNear(Point seen, Point expected, double tolerance = 1e-3) {
  EXPECT_NEAR(seen.x, expected.x, tolerance);
  EXPECT_NEAR(seen.y, expected.y, tolerance);
}

// Bits are compared because 0.0f == -0.0f holds, and a value comparison would miss the sign of a
// zero.
std::vector<uint32_t> RowBits(const ko_transform_matrix& m, int row) {
  std::vector<uint32_t> bits;
  for (float v : m.matrix[row]) bits.push_back(Bits(v));
  return bits;
}

ko_transform_matrix Marked() {
  // Every field gets a recognisable value, so one that a call leaves alone shows up afterwards.
  ko_transform_matrix m{};
  m.reserved = 0xDEADBEEF;
  for (auto& row : m.matrix) {
    for (float& v : row) v = 7.0f;
  }
  return m;
}

TEST_F(WarpRotationTest, RotationMatrix) {
  const WarpAffineExecutor executor;
  ko_transform_matrix m = Marked();
  // With angle 0 and scale 1 the sine term is 0. Row 1 begins with its negation, which sets just
  // the sign bit, 0x80000000.
  executor.GetRotationMatrix(ko_float_point{0, 0}, 0, 1, m);
  EXPECT_EQ(RowBits(m, 0), (std::vector<uint32_t>{Bits(1), 0, 0, 0}));
  EXPECT_EQ(RowBits(m, 1), (std::vector<uint32_t>{0x80000000u, Bits(1), 0, 0})) << "the negated zero keeps its sign";
  EXPECT_EQ(RowBits(m, 2), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(m.reserved, 0xDEADBEEFu) << "the leading word is not written";

  executor.GetRotationMatrix(ko_float_point{10, 20}, 90, 2, m);
  // Scale 2 at 90 degrees gives a = 2 cos = 0 and b = 2 sin = 2. The shifts keep the centre (10,
  // 20) in place: (1 - 0) x 10 - 2 x 20 = -30 and 2 x 10 + (1 - 0) x 20 = 40.
  const float expected[2][4] = {{0, 2, -30, 0}, {-2, 0, 40, 0}};
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.matrix[r][c], expected[r][c], 1e-5) << r << "," << c;
  }
  // Pi has no exact floating-point value, so the cosine leaves a tiny remainder. Code that uses
  // these matrices cannot test for a quarter turn by comparing with 0.
  EXPECT_NE(m.matrix[0][0], 0.0f) << "2 cos(pi / 2) is not exactly 0";
}

TEST_F(WarpRotationTest, QuarterTurnChecksInOrder) {
  WarpAffineExecutor upright(Pic(12, 640, 480), Pic(12, 480, 640));
  WarpAffineExecutor sameSize(Pic(12, 640, 480), Pic(12, 640, 480));
  WarpAffineExecutor square(Pic(12, 640, 480), Pic(12, 640, 640));
  // This pair breaks two rules, unequal formats and sizes that are not swapped, so the error it
  // gets shows which check runs first.
  WarpAffineExecutor mixed(Pic(12, 640, 480), Pic(13, 640, 480));
  WarpAffineExecutor nv12(Pic(1, 640, 480), Pic(1, 480, 640));
  // The cases follow the order of the checks: angle, equal formats, supported format, destination
  // height against source width, destination width against source height. The square destination
  // passes the height check with 640 = 640 and fails only at the width, 640 against 480.
  RunCases({
      {"90 degrees", [&] { return upright.CheckRotatetPicPara(KO_ROTATION_90); }, {}},
      {"270 degrees", [&] { return upright.CheckRotatetPicPara(KO_ROTATION_270); }, {}},
      {"180 degrees first", [&] { return mixed.CheckRotatetPicPara(KO_ROTATION_180); },
       InvalidValue("1", "angle", "not support rotate angle 1, should be 0, 1, or 2.")},
      {"unequal formats next", [&] { return mixed.CheckRotatetPicPara(KO_ROTATION_90); },
       InvalidValue("13", "dstPic picture_format", "input pic format [12] and output format [13] should be the same.")},
      {"a format outside the set", [&] { return nv12.CheckRotatetPicPara(KO_ROTATION_90); },
       InvalidValue("1", "srcPic picture_format", "input pic format [1] not supported.")},
      {"destination height", [&] { return sameSize.CheckRotatetPicPara(KO_ROTATION_90); },
       InvalidValue("480", "dstPic picture_height", "input pic width [640] and output height [480] should be the same.")},
      {"destination width", [&] { return square.CheckRotatetPicPara(KO_ROTATION_270); },
       InvalidValue("640", "dstPic picture_width", "input pic height [480] and output width [640] should be the same.")},
      {"the setter stops at its own check", [&] { return square.SetRotatePara(KO_ROTATION_90); },
       InvalidValue("640", "dstPic picture_width", "input pic height [480] and output width [640] should be the same.")},
  });
  // SetRotatePara returned at its check, so the affine record must still be entirely zero.
  const Ovra::Vpc::Affine zero{};
  EXPECT_TRUE(SameBytes(square.AffinePara(), zero));
}

TEST_F(WarpRotationTest, QuarterTurnsWarpInOnePass) {
  // The formulas use the last index, 479 or 639, not the size. For 90 degrees the top right pixel
  // (639, 0) goes to (479, 639), the bottom right of the turned picture; using 480 would push it
  // one pixel outside.
  const struct {
    ko_rotation rotation;
    // Destination of source (x, y) for a 640 x 480 source.
    std::function<Point(Point)> dest;
  } cases[] = {
      {KO_ROTATION_90, [](Point p) { return Point{479 - p.y, p.x}; }},
      {KO_ROTATION_270, [](Point p) { return Point{p.y, 639 - p.x}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation);
    WarpAffineExecutor executor(Pic(12, 640, 480), Pic(12, 480, 640));
    ASSERT_TRUE(executor.SetRotatePara(c.rotation));
    EXPECT_EQ(executor.SrcPicNum(), 1u);
    // A single pass has no intermediate picture, so no channel workspace is requested.
    EXPECT_TRUE(executor.ChnWorkspaces().empty());
    EXPECT_EQ(executor.AffinePara().bilinear, 1u) << "interpolation 0";
    EXPECT_EQ(executor.AffinePara().borderType, 0u);
    for (Point src : {Point{0, 0}, Point{639, 0}, Point{639, 479}, Point{0, 479}, Point{5, 7}}) {
      // The record maps destination back to source, so the test moves a source point forward with
      // the formula and expects the stored inverse to return it. For 90 degrees (5, 7) goes to
      // (472, 5) and must come back.
      ExpectNear(SourceOf(executor, c.dest(src)), src);
    }
    const std::vector<Step> steps = Drive(executor);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].cfg->affine.enable, 1);
  }
}

TEST_F(WarpRotationTest, ARefusedWarpAddsItsOwnInternalError) {
  // The rotation checks pass; the warp's resolution limit does not.
  WarpAffineExecutor executor(Pic(12, 4100, 16), Pic(12, 16, 4100));
  // Captures are cleared after construction, so the errors read below belong to the setter call
  // alone.
  taven_sim::ResetCaptures();
  EXPECT_FALSE(executor.SetRotatePara(KO_ROTATION_90));
  // Two errors are expected from one call: the warp's own refusal naming the parameter, and the
  // internal error that the rotation setter adds on top.
  EXPECT_EQ(RefusedParam(), "pic width");
  ExpectInternalError("set warp affine param failed.");
}

TEST_F(WarpRotationTest, OrientationOutsideOneToEightIsRefused) {
  WarpAffineExecutor executor;
  ko_transform_matrix m = Marked();
  // The copy is taken before the refused calls, which must not write to the matrix at all.
  const ko_transform_matrix before = m;
  RunCases({
      {"0", [&] { return executor.GetJpegdMatrix(m, 64, 32, 0); },
       InvalidValue("0", "orientationValue", "orientationValue = 0, its value should be [1, 8]")},
      {"9", [&] { return executor.GetJpegdMatrix(m, 64, 32, 9); },
       InvalidValue("9", "orientationValue", "orientationValue = 9, its value should be [1, 8]")},
  });
  EXPECT_TRUE(SameBytes(m, before));
  // Orientation 1 is the identity, with the same negative zero in row 1 as a rotation by angle 0.
  ASSERT_TRUE(executor.GetJpegdMatrix(m, 64, 32, 1));
  EXPECT_EQ(RowBits(m, 0), (std::vector<uint32_t>{Bits(1), 0, 0, 0}));
  EXPECT_EQ(RowBits(m, 1), (std::vector<uint32_t>{0x80000000u, Bits(1), 0, 0}));
  EXPECT_EQ(RowBits(m, 2), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(WarpRotationTest, EachOrientationTurnsThePictureUpright) {
  WarpAffineExecutor executor;
  ko_transform_matrix six{};
  ASSERT_TRUE(executor.GetJpegdMatrix(six, 4, 2, 6));
  // For a 4 x 2 picture orientation 6 sends (x, y) to (1 - y, x), so the result is 2 wide and 4
  // high. The corner (3, 1) lands on (0, 3).
  ExpectNear(Forward(six, {0, 0}), {1, 0}, 1e-6);
  ExpectNear(Forward(six, {3, 1}), {0, 3}, 1e-6);

  // These are last indices, one less than the 640 x 480 size, because the maps act on pixel
  // positions.
  const double w = 639;
  const double h = 479;
  // The entry for orientation o is at o - 1. The first four keep the axes, and the last four
  // exchange them, so their output is 480 wide and 640 high.
  const std::function<Point(Point)> dest[] = {
      [](Point p) { return p; },
      [&](Point p) { return Point{w - p.x, p.y}; },
      [&](Point p) { return Point{w - p.x, h - p.y}; },
      [&](Point p) { return Point{p.x, h - p.y}; },
      [](Point p) { return Point{p.y, p.x}; },
      [&](Point p) { return Point{h - p.y, p.x}; },
      [&](Point p) { return Point{h - p.y, w - p.x}; },
      [&](Point p) { return Point{p.y, w - p.x}; },
  };
  for (uint32_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    ko_transform_matrix m = Marked();
    ASSERT_TRUE(executor.GetJpegdMatrix(m, 640, 480, o));
    EXPECT_EQ(m.reserved, 0xDEADBEEFu);
    EXPECT_EQ(RowBits(m, 2), (std::vector<uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(m.matrix[0][3], 0.0f);
    EXPECT_EQ(m.matrix[1][3], 0.0f);
    // Three corners not on one line already fix an affine map. The fourth corner and the
    // off-centre point (5, 7) confirm it.
    for (Point src : {Point{0, 0}, Point{w, 0}, Point{w, h}, Point{0, h}, Point{5, 7}}) {
      ExpectNear(Forward(m, src), dest[o - 1](src));
    }
  }
  // The two halves write nothing for the other half's orientations.
  ko_transform_matrix untouched = Marked();
  const ko_transform_matrix before = untouched;
  // Each function is given an orientation that belongs to the other: the transpose goes to the
  // rotation half and the half turn to the transform half. Neither may touch the matrix.
  executor.GetJpegdRotation(untouched, 640, 480, Orientation::kTranspose);
  executor.GetJpegdTransform(untouched, 640, 480, Orientation::kTurn180);
  EXPECT_TRUE(SameBytes(untouched, before));
}

TEST_F(WarpRotationTest, JpegPathWorkspacesAndPassCounts) {
  // The pass count depends on chip and source format together: format 1 needs three passes on chip
  // 5 but two on chip 7, while format 12 needs three on both.
  const struct {
    uint32_t chip;
    uint32_t format;
    uint32_t passes;
  } cases[] = {{5, 0, 1}, {5, 1, 3}, {7, 1, 2}, {8, 2, 2}, {5, 12, 3}, {7, 12, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " format " << c.format);
    // A fatal assertion inside a helper only leaves the helper. The wrapper ends this test as
    // well, so no case runs with the wrong chip selected.
    ASSERT_NO_FATAL_FAILURE(Chip(c.chip));
    WarpAffineExecutor executor(Pic(c.format, 64, 32), Pic(12, 32, 64));
    executor.SetJpegdPara({kWorkspace0, kWorkspace1});
    EXPECT_TRUE(executor.IsJpegdPath());
    EXPECT_EQ(executor.SrcPicNum(), c.passes);
    ASSERT_EQ(executor.ChnWorkspaces().size(), 2u);
    EXPECT_EQ(executor.ChnWorkspaces()[0].devAddr, kWorkspace0);
    EXPECT_EQ(executor.ChnWorkspaces()[1].devAddr, kWorkspace1);
    const Ovra::ChnWorkspace zero{};
    // Only the two addresses are supplied, so the recorded picture sizes stay zero.
    EXPECT_EQ(std::memcmp(executor.ChnWorkspaces()[0].picSize, zero.picSize, sizeof(zero.picSize)), 0);
  }
}

TEST_F(WarpRotationTest, TheJpegPathLiftsTheWidthTheFormatPairAndTheWorkspaceRules) {
  ko_transform_config nearest{};
  nearest.interpolation = 1;
  ko_transform_matrix identity{};
  identity.matrix[0][0] = identity.matrix[1][1] = 1;
  const struct {
    const char* what;
    ko_vpc_pic_info src;
    ko_vpc_pic_info dst;
    const char* refusedParam;
  } cases[] = {
      {"width 8192", Pic(12, 8192, 16), Pic(12, 8192, 16), "pic width"},
      {"a pair the edition's check refuses", Pic(12, 64, 32), Pic(138, 64, 32), "Output pic format"},
      {"no channel workspace", Pic(1, 64, 32), Pic(1, 64, 32), "Size of chn workspace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The plain executor proves that the input is refused on the normal path. Without this half,
    // the success below would not show that a rule had been lifted.
    WarpAffineExecutor plain(c.src, c.dst);
    taven_sim::ResetCaptures();
    EXPECT_FALSE(plain.SetWarpAffinePara(identity, nearest));
    EXPECT_EQ(RefusedParam(), c.refusedParam);

    WarpAffineExecutor jpeg(c.src, c.dst);
    // The decoder's buffers stand in for the channel's workspaces.
    jpeg.SetJpegdPara({kWorkspace0, kWorkspace1});
    taven_sim::ResetCaptures();
    EXPECT_TRUE(jpeg.SetWarpAffinePara(identity, nearest));
    // An empty error log shows that the rule was not applied, as opposed to failing and being
    // ignored.
    EXPECT_TRUE(ovra_test::LogMessages(DLOG_ERROR).empty());
  }
}

TEST_F(WarpRotationTest, ThreeJpegPassesRunThroughBothWorkspaces) {
  WarpAffineExecutor executor(Pic(1, 64, 32), Pic(12, 32, 64));
  ko_transform_matrix m{};
  // The matrix is built for the 64 x 32 source. Orientation 6 exchanges the axes, which is why the
  // destination is 32 x 64.
  ASSERT_TRUE(executor.GetJpegdMatrix(m, 64, 32, 6));
  executor.SetJpegdPara({kWorkspace0, kWorkspace1});
  ko_transform_config nearest{};
  nearest.interpolation = 1;
  ASSERT_TRUE(executor.SetWarpAffinePara(m, nearest));
  ASSERT_EQ(executor.SrcPicNum(), 3u);
  const std::vector<Step> steps = Drive(executor);
  ASSERT_EQ(steps.size(), 3u);
  // The first pass runs with the warp off and the second does the warp, reading workspace 0 and
  // writing workspace 1. The last pass then reads workspace 1, so each pass depends on the one
  // before it.
  EXPECT_EQ(steps[0].cfg->affine.enable, 0);
  EXPECT_EQ(steps[1].cfg->affine.enable, 1);
  EXPECT_EQ(steps[1].cfg->cvdr.rd[0].addr, kWorkspace0);
  EXPECT_EQ(steps[1].cfg->affine.dstAddrLow, static_cast<uint32_t>(kWorkspace1));
  // The address is split into two 32-bit words. For workspace 1 the low word is 0 and the high
  // word is 2, so the high word is what identifies the buffer.
  EXPECT_EQ(steps[1].cfg->affine.dstAddrHigh, static_cast<uint32_t>(kWorkspace1 >> 32));
  EXPECT_EQ(steps[2].cfg->cvdr.rd[0].addr, kWorkspace1);
}

}  // namespace
