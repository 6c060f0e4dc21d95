// The warp executor's linear algebra: pivot and sort tie-breaks, the
// thresholds, singular systems, the rounding conversions and the SVD's
// generator, and the transforms solved from point pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vpc/WarpAffineExecutor.h"
#include "vpc/WarpMatrixSolver.h"

namespace {

using Ovra::Matrix;
using Ovra::Vpc::WarpAffineExecutor;
namespace solver = Ovra::Vpc::matrix_solver;

// The loop runs over src, so dst must have at least as many points, and neither may exceed the
// fixed arrays of the structure. The points after the last pair stay zero.
ko_point_pair_info Pairs(const std::vector<ko_float_point>& src, const std::vector<ko_float_point>& dst) {
  ko_point_pair_info points{};
  for (size_t i = 0; i < src.size(); ++i) {
    points.src_points[i] = src[i];
    points.dest_points[i] = dst[i];
  }
  points.src_point_count = static_cast<uint32_t>(src.size());
  points.dest_point_count = static_cast<uint32_t>(dst.size());
  return points;
}

TEST(WarpMatrixSolverTest, ConstantsAreTheExactPowersOfTwo) {
  // Multiplying a small whole number by a power of two is exact in a double, so these can be
  // compared with EXPECT_EQ.
  EXPECT_EQ(solver::kLuEps, 100.0 * std::ldexp(1.0, -52));
  EXPECT_EQ(solver::kSvdEps, 10.0 * std::ldexp(1.0, -52));
  EXPECT_EQ(solver::kSvbksbEps, std::ldexp(1.0, -51));
  EXPECT_EQ(solver::kMinNormal, std::numeric_limits<double>::min());
}

TEST(WarpMatrixSolverTest, LuPivotKeepsTheLowestRowAmongEqualMagnitudes) {
  // |-2| and |2| are equal: no exchange, so the sign stays 1.
  Matrix b = {{1.0}, {7.0}};
  // LuImpl solves in place: b enters as the right side and leaves as the solution. Adding the
  // first row to the second gives 4y = 8, so y = 2, and then -2x + 2 = 1 gives x = 0.5. The result
  // is the sign of the row exchanges, or 0 when a pivot is too small.
  EXPECT_EQ(solver::LuImpl({{-2.0, 1.0}, {2.0, 3.0}}, b, solver::kLuEps), 1);
  EXPECT_DOUBLE_EQ(b[0][0], 0.5);
  EXPECT_DOUBLE_EQ(b[1][0], 2.0);
  // A strictly larger magnitude below does exchange.
  Matrix c = {{1.0}, {2.0}};
  // One exchange brings -2 to the top and turns the sign to -1.
  EXPECT_EQ(solver::LuImpl({{1.0, 0.0}, {-2.0, 1.0}}, c, solver::kLuEps), -1);
}

TEST(WarpMatrixSolverTest, LuPivotAtTheThresholdPassesAndBelowItFails) {
  Matrix b = {{solver::kLuEps}};
  // The pivot test is strict: a magnitude equal to the threshold is accepted, and the next smaller
  // double is refused.
  EXPECT_EQ(solver::LuImpl({{solver::kLuEps}}, b, solver::kLuEps), 1);
  EXPECT_EQ(b[0][0], 1.0);
  const double below = std::nextafter(solver::kLuEps, 0.0);
  Matrix c = {{1.0}};
  EXPECT_EQ(solver::LuImpl({{below}}, c, solver::kLuEps), 0);
}

TEST(WarpMatrixSolverTest, CollinearAffinePointsGiveZeros) {
  WarpAffineExecutor executor;
  // The source points all lie on y = x, so the x and y columns of the system are equal and it has
  // no unique solution.
  const ko_point_pair_info points = Pairs({{0, 0}, {1, 1}, {2, 2}}, {{1, 2}, {3, 4}, {5, 6}});
  Matrix a(6, std::vector<double>(6, 0.0));
  Matrix b(6, std::vector<double>(1, 0.0));
  for (uint32_t i = 0; i < 3; ++i) {
    const double x = points.src_points[i].x;
    const double y = points.src_points[i].y;
    // A pair fills two rows, an even one for the destination's x and an odd one for its y. The six
    // unknowns are the two rows of the affine matrix.
    a[2 * i] = {x, y, 1, 0, 0, 0};
    a[2 * i + 1] = {0, 0, 0, x, y, 1};
    b[2 * i][0] = points.dest_points[i].x;
    b[2 * i + 1][0] = points.dest_points[i].y;
  }
  Matrix lu = b;
  EXPECT_EQ(executor.LuImpl(a, lu, solver::kLuEps), 0);
  // The 9.0 shows that GetAffineMatrix itself writes the zeros when the system is singular,
  // instead of leaving the output alone.
  Matrix x(6, std::vector<double>(1, 9.0));
  executor.GetAffineMatrix(points, x);
  ASSERT_EQ(x.size(), 6u);
  for (const std::vector<double>& row : x) EXPECT_EQ(row[0], 0.0);
}

TEST(WarpMatrixSolverTest, InvertOfASingularMatrixLeavesTheOutput) {
  Matrix inv(3, std::vector<double>(3, 0.0));
  // The second row is twice the first, so there is no inverse and the caller gets no return value
  // to tell it so; inv just keeps what it held. The diagonal matrix after it has exact
  // reciprocals, so its inverse compares without a tolerance.
  solver::Invert({{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}, inv);
  for (const std::vector<double>& row : inv) {
    for (double v : row) EXPECT_EQ(v, 0.0);
  }
  solver::Invert({{2, 0, 0}, {0, 4, 0}, {0, 0, 8}}, inv);
  EXPECT_EQ(inv[0][0], 0.5);
  EXPECT_EQ(inv[1][1], 0.25);
  EXPECT_EQ(inv[2][2], 0.125);
  EXPECT_EQ(inv[0][1], 0.0);
}

TEST(WarpMatrixSolverTest, SaturateCastRoundsHalvesToEvenAndNeverConvertsOutOfRange) {
  struct Case {
    double in;
    int32_t out;
  };
  // A half goes to the even neighbour, so 0.5 gives 0 but 1.5 gives 2. Values out of range,
  // infinities and NaN all give the smallest int32_t, even a large positive one like 1e10: the
  // double overload does not clamp to the nearer end.
  const Case cases[] = {{0.5, 0},
                        {1.5, 2},
                        {-0.5, 0},
                        {2.5, 2},
                        {3.5, 4},
                        {-2.5, -2},
                        {-3.5, -4},
                        {2.4999, 2},
                        {-1.2, -1},
                        {2147483647.0, 2147483647},
                        {1e10, std::numeric_limits<int32_t>::min()},
                        {-1e10, std::numeric_limits<int32_t>::min()},
                        {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::min()},
                        {std::nan(""), std::numeric_limits<int32_t>::min()}};
  for (const Case& c : cases) EXPECT_EQ(Ovra::SaturateCast(c.in), c.out) << c.in;
  // The int32_t overload does clamp, and to the 16-bit range. The braces pick this overload by
  // type.
  EXPECT_EQ(Ovra::SaturateCast(int32_t{40000}), 32767);
  EXPECT_EQ(Ovra::SaturateCast(int32_t{-40000}), -32768);
  EXPECT_EQ(Ovra::SaturateCast(int32_t{-32768}), -32768);
  EXPECT_EQ(Ovra::SaturateCast(int32_t{32767}), 32767);
  // This takes the bits of the float and not its value: negative zero has only the sign bit set.
  EXPECT_EQ(Ovra::FloatToUint32(-0.0f), 0x80000000u);
  EXPECT_EQ(Ovra::FloatToUint32(1.0f), 0x3F800000u);
}

TEST(WarpMatrixSolverTest, GeneratorDrawsItsFixedSigns) {
  uint64_t state = solver::kRngSeed;
  std::vector<int> bits;
  for (int i = 0; i < 8; ++i) {
    state = solver::NextRng(state);
    // The sign is drawn from bit 8 of the low 32 bits of the state. The sequence is fixed by the
    // seed, so a change to the seed, the step or the tested bit shows up here.
    bits.push_back((static_cast<uint32_t>(state) & 0x100) != 0 ? 1 : 0);
  }
  EXPECT_EQ(bits, (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(WarpMatrixSolverTest, SvbksbSolvesOneColumnOnly) {
  Matrix w = {{2.0}, {1.0}};
  Matrix u = {{1.0, 0.0}, {0.0, 1.0}};
  Matrix v = {{1.0, 0.0}, {0.0, 1.0}};
  Matrix two = {{4.0, 4.0}, {3.0, 3.0}};
  Matrix x;
  // With two right-hand columns the result is sized to match but left at zero. With one column and
  // identity u and v, each entry is just divided by its singular value: 4 / 2 = 2 and 3 / 1 = 3.
  solver::SvbksbImpl(2, 2, w, u, v, two, x, solver::kSvbksbEps);
  EXPECT_EQ(x, (Matrix{{0.0, 0.0}, {0.0, 0.0}}));
  Matrix one = {{4.0}, {3.0}};
  solver::SvbksbImpl(2, 2, w, u, v, one, x, solver::kSvbksbEps);
  EXPECT_EQ(x, (Matrix{{2.0}, {3.0}}));
}

TEST(WarpMatrixSolverTest, EqualSingularValuesKeepTheirOrder) {
  // The rows are already orthogonal and of length 1, so there is nothing to rotate and the
  // singular values tie. A sort that exchanged equal values would reorder the rows of at and v.
  Matrix at = {{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
  Matrix w(3, std::vector<double>(1, 0.0));
  Matrix v(3, std::vector<double>(3, 0.0));
  solver::SvdImpl(at, w, v, solver::kSvdEps);
  EXPECT_EQ(at, (Matrix{{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}));
  EXPECT_EQ(v, (Matrix{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}));
  EXPECT_EQ(w, (Matrix{{1.0}, {1.0}, {1.0}}));
}

TEST(WarpMatrixSolverTest, ZeroSingularValueGetsAUnitVectorOrthogonalToTheOthers) {
  // The second row has length 0 and cannot be normalised by division. A vector is made up for it
  // instead, orthogonal to (1, 0), which leaves (0, 1) or (0, -1); the check accepts either sign.
  Matrix at = {{2.0, 0.0}, {0.0, 0.0}};
  Matrix w(2, std::vector<double>(1, 0.0));
  Matrix v(2, std::vector<double>(2, 0.0));
  solver::SvdImpl(at, w, v, solver::kSvdEps);
  EXPECT_EQ(w, (Matrix{{2.0}, {0.0}}));
  EXPECT_EQ(at[0], (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(at[1][0], 0.0);
  EXPECT_DOUBLE_EQ(std::fabs(at[1][1]), 1.0);
}

TEST(WarpMatrixSolverTest, FourExactPairsGiveTheirHomographyBack) {
  WarpAffineExecutor executor;
  // H = [[1, 0, 0], [0, 1, 0], [1, 0, 1]]: w is 1 or 2, so the images are exact.
  const ko_point_pair_info points =
      Pairs({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {0.5f, 0}, {0, 1}, {0.5f, 0.5f}});
  // Eight unknowns remain because the last entry of H is 1, and four pairs give eight equations.
  // With w = x + 1 the point (1, 1) maps to (1/2, 1/2).
  Matrix x(8, std::vector<double>(1, 0.0));
  executor.GetPerspectiveMatrix(points, x);
  const double expected[] = {1, 0, 0, 0, 1, 0, 1, 0};
  ASSERT_EQ(x.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(x[i][0], expected[i], 1e-9) << i;
}

TEST(WarpMatrixSolverTest, AffineTransformOfThreePairs) {
  WarpAffineExecutor executor;
  ko_transform_matrix m{};
  // A marker that must survive: GetAffineTransform fills the matrix and leaves this field to the
  // caller.
  m.reserved = 0xDEADBEEF;
  ASSERT_TRUE(executor.GetAffineTransform(Pairs({{0, 0}, {1, 0}, {0, 1}}, {{1, 2}, {2, 2}, {1, 3}}), m));
  EXPECT_EQ(m.reserved, 0xDEADBEEFu);
  // The pairs describe x + 1 and y + 2. The 2 x 3 result sits in the upper left of the 3 x 4
  // matrix; the third row stays all zero and does not become 0, 0, 1.
  const float rows[3][4] = {{1, 0, 1, 0}, {0, 1, 2, 0}, {0, 0, 0, 0}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.matrix[r][c], rows[r][c]) << r << "," << c;
  }
}

}  // namespace
