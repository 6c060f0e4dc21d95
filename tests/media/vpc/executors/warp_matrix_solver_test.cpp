// The warp executor's linear algebra: pivot and sort tie-breaks, the
// thresholds, singular systems, the rounding conversions and the SVD's
// generator, and the transforms solved from point pairs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vpc/executors/WarpAffineExecutor.h"
#include "vpc/executors/WarpMatrixSolver.h"

namespace {

using Ovra::Matrix;
using Ovra::Vpc::WarpAffineExecutor;
namespace solver = Ovra::Vpc::matrix_solver;

// The loop runs to src.size() and reads dst at the same index, so dst must hold at least as many
// points as src. Each count comes from its own vector.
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
  // Exact comparison is fair here: multiplying 100 or 10 by a power of two changes only the
  // exponent, so nothing is rounded. The values are about 2.2e-14, 2.2e-15 and 4.4e-16.
  EXPECT_EQ(solver::kLuEps, 100.0 * std::ldexp(1.0, -52));
  EXPECT_EQ(solver::kSvdEps, 10.0 * std::ldexp(1.0, -52));
  EXPECT_EQ(solver::kSvbksbEps, std::ldexp(1.0, -51));
  // For a floating type min() is the smallest positive normal value, not the most negative one.
  EXPECT_EQ(solver::kMinNormal, std::numeric_limits<double>::min());
}

TEST(WarpMatrixSolverTest, LuPivotKeepsTheLowestRowAmongEqualMagnitudes) {
  // |-2| and |2| are equal: no exchange, so the sign stays 1.
  Matrix b = {{1.0}, {7.0}};
  // The return value is the sign of the row exchanges, and the solution replaces b. Adding row 0
  // to row 1 gives 4y = 8, so y = 2, and then -2x + 2 = 1 gives x = 0.5.
  EXPECT_EQ(solver::LuImpl({{-2.0, 1.0}, {2.0, 3.0}}, b, solver::kLuEps), 1);
  EXPECT_DOUBLE_EQ(b[0][0], 0.5);
  EXPECT_DOUBLE_EQ(b[1][0], 2.0);
  // A strictly larger magnitude below does exchange.
  Matrix c = {{1.0}, {2.0}};
  // |-2| beats |1|, so the rows change places once and the sign flips to -1.
  EXPECT_EQ(solver::LuImpl({{1.0, 0.0}, {-2.0, 1.0}}, c, solver::kLuEps), -1);
}

TEST(WarpMatrixSolverTest, LuPivotAtTheThresholdPassesAndBelowItFails) {
  // Matrix and right side are the same number, so a pivot that is accepted must give exactly 1. A
  // pivot equal to the threshold still counts as usable.
  Matrix b = {{solver::kLuEps}};
  EXPECT_EQ(solver::LuImpl({{solver::kLuEps}}, b, solver::kLuEps), 1);
  EXPECT_EQ(b[0][0], 1.0);
  // This is the largest double under the threshold, so the two halves of the test pin the
  // comparison to a single step. A return of 0 reports the system as singular.
  const double below = std::nextafter(solver::kLuEps, 0.0);
  Matrix c = {{1.0}};
  EXPECT_EQ(solver::LuImpl({{below}}, c, solver::kLuEps), 0);
}

TEST(WarpMatrixSolverTest, CollinearAffinePointsGiveZeros) {
  WarpAffineExecutor executor;
  // The source points lie on y = x, so the x and y columns of the system are identical and no
  // unique affine map exists.
  const ko_point_pair_info points = Pairs({{0, 0}, {1, 1}, {2, 2}}, {{1, 2}, {3, 4}, {5, 6}});
  Matrix a(6, std::vector<double>(6, 0.0));
  Matrix b(6, std::vector<double>(1, 0.0));
  for (uint32_t i = 0; i < 3; ++i) {
    const double x = points.src_points[i].x;
    const double y = points.src_points[i].y;
    // Each pair fills two rows, one for the destination x with unknowns 0 to 2 and one for the
    // destination y with unknowns 3 to 5. Three pairs therefore give the six equations needed.
    a[2 * i] = {x, y, 1, 0, 0, 0};
    a[2 * i + 1] = {0, 0, 0, x, y, 1};
    b[2 * i][0] = points.dest_points[i].x;
    b[2 * i + 1][0] = points.dest_points[i].y;
  }
  Matrix lu = b;
  EXPECT_EQ(executor.LuImpl(a, lu, solver::kLuEps), 0);
  // The 9.0 cannot be mistaken for a result: zeros after the call must have been written by
  // GetAffineMatrix, not left over from the set-up.
  Matrix x(6, std::vector<double>(1, 9.0));
  executor.GetAffineMatrix(points, x);
  ASSERT_EQ(x.size(), 6u);
  for (const std::vector<double>& row : x) EXPECT_EQ(row[0], 0.0);
}

TEST(WarpMatrixSolverTest, InvertOfASingularMatrixLeavesTheOutput) {
  Matrix inv(3, std::vector<double>(3, 0.0));
  // The second row is twice the first, so the determinant is 0 and has no reciprocal. The loop
  // below expects inv to hold the zeros it began with.
  solver::Invert({{1, 2, 3}, {2, 4, 6}, {0, 1, 1}}, inv);
  for (const std::vector<double>& row : inv) {
    for (double v : row) EXPECT_EQ(v, 0.0);
  }
  // The determinant is 64 and the diagonal cofactors are 32, 16 and 8. All are powers of two, so
  // multiplying by 1/64 is exact and the results can be compared without a tolerance.
  solver::Invert({{2, 0, 0}, {0, 4, 0}, {0, 0, 8}}, inv);
  EXPECT_EQ(inv[0][0], 0.5);
  EXPECT_EQ(inv[1][1], 0.25);
  EXPECT_EQ(inv[2][2], 0.125);
  EXPECT_EQ(inv[0][1], 0.0);
}

TEST(WarpMatrixSolverTest, InvertOfAGeneralMatrixIsItsAdjugateTimesTheReciprocal) {
  // Determinant 3 and the adjugate worked out by hand (M x adj = 3 I). Each
  // cofactor is multiplied by 1/3, not divided by 3: for six of them the
  // two differ in the last bit (10 x (1/3) and 10 / 3, for one).
  const Matrix m = {{-3, -2, -2}, {-1, -3, 1}, {1, -2, 3}};
  const double adjugate[3][3] = {{-7, 10, -8}, {4, -7, 5}, {5, -8, 7}};
  // This guards the test itself: if the two expressions were equal, the exact comparison below
  // could not tell multiplying by the reciprocal from dividing.
  ASSERT_NE(10.0 * (1.0 / 3.0), 10.0 / 3.0);
  Matrix inv(3, std::vector<double>(3, 0.0));
  solver::Invert(m, inv);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(inv[r][c], adjugate[r][c] * (1.0 / 3.0)) << r << "," << c;
  }
  // A negative determinant with non-integer entries: M x Inv is the identity.
  const Matrix n = {{3, 0.75, -1}, {0.5, -1.25, 2}, {-2, 4, 0.25}};  // det -27.53125
  // inv still holds the previous inverse, so every entry has to be overwritten for the product to
  // come out as the identity.
  solver::Invert(n, inv);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const double product = n[r][0] * inv[0][c] + n[r][1] * inv[1][c] + n[r][2] * inv[2][c];
      EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-15) << r << "," << c;
    }
  }
}

TEST(WarpMatrixSolverTest, SaturateCastRoundsHalvesToEvenAndNeverConvertsOutOfRange) {
  struct Case {
    double in;
    int32_t out;
  };
  // A half goes to the even neighbour, so 1.5 and 2.5 both give 2. Input that does not fit in 32
  // bits gives the minimum whatever its sign, so 1e10 does not clamp to the maximum; infinity and
  // NaN end the same way.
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
  // The integer overload clamps to the signed 16-bit range and does keep the side: 40000 becomes
  // 32767 and -40000 becomes -32768. The two limits pass through unchanged.
  EXPECT_EQ(Ovra::SaturateCast(int32_t{40000}), 32767);
  EXPECT_EQ(Ovra::SaturateCast(int32_t{-40000}), -32768);
  EXPECT_EQ(Ovra::SaturateCast(int32_t{-32768}), -32768);
  EXPECT_EQ(Ovra::SaturateCast(int32_t{32767}), 32767);
  // The result is the bit pattern, not the converted number. Negative zero is the sign bit alone,
  // and 1.0f stores the biased exponent 127, which is 0x3F800000.
  EXPECT_EQ(Ovra::FloatToUint32(-0.0f), 0x80000000u);
  EXPECT_EQ(Ovra::FloatToUint32(1.0f), 0x3F800000u);
}

TEST(WarpMatrixSolverTest, GeneratorDrawsItsFixedSigns) {
  uint64_t state = solver::kRngSeed;
  std::vector<int> bits;
  for (int i = 0; i < 8; ++i) {
    // Each draw feeds the next, so the expected run depends on the seed and on the step function;
    // changing either one alters the sequence.
    state = solver::NextRng(state);
    // Only bit 8 of the low 32 bits is read, as one yes-or-no choice per draw.
    bits.push_back((static_cast<uint32_t>(state) & 0x100) != 0 ? 1 : 0);
  }
  EXPECT_EQ(bits, (std::vector<int>{0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(WarpMatrixSolverTest, SvbksbSolvesOneColumnOnly) {
  // With identity U and V the solve reduces to dividing each right-side entry by its singular
  // value: 4 / 2 = 2 and 3 / 1 = 3.
  Matrix w = {{2.0}, {1.0}};
  Matrix u = {{1.0, 0.0}, {0.0, 1.0}};
  Matrix v = {{1.0, 0.0}, {0.0, 1.0}};
  // A right side of two columns is not solved. The empty x still comes back sized like it, filled
  // with zeros.
  Matrix two = {{4.0, 4.0}, {3.0, 3.0}};
  Matrix x;
  solver::SvbksbImpl(2, 2, w, u, v, two, x, solver::kSvbksbEps);
  EXPECT_EQ(x, (Matrix{{0.0, 0.0}, {0.0, 0.0}}));
  Matrix one = {{4.0}, {3.0}};
  // x enters as 2 x 2 from the call before and must leave as 2 x 1.
  solver::SvbksbImpl(2, 2, w, u, v, one, x, solver::kSvbksbEps);
  EXPECT_EQ(x, (Matrix{{2.0}, {3.0}}));
}

TEST(WarpMatrixSolverTest, EqualSingularValuesKeepTheirOrder) {
  // The rows are already orthogonal unit vectors, so no rotation is due and all three singular
  // values are 1. Sorting must not exchange equal values, or the rows of at and v would come back
  // in another order.
  Matrix at = {{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}};
  Matrix w(3, std::vector<double>(1, 0.0));
  Matrix v(3, std::vector<double>(3, 0.0));
  solver::SvdImpl(at, w, v, solver::kSvdEps);
  EXPECT_EQ(at, (Matrix{{0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0}}));
  EXPECT_EQ(v, (Matrix{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}));
  EXPECT_EQ(w, (Matrix{{1.0}, {1.0}, {1.0}}));
}

TEST(WarpMatrixSolverTest, ZeroSingularValueGetsAUnitVectorOrthogonalToTheOthers) {
  // The second row has length 0 and cannot be normalised by division, so its left vector has to be
  // constructed.
  Matrix at = {{2.0, 0.0}, {0.0, 0.0}};
  Matrix w(2, std::vector<double>(1, 0.0));
  Matrix v(2, std::vector<double>(2, 0.0));
  solver::SvdImpl(at, w, v, solver::kSvdEps);
  EXPECT_EQ(w, (Matrix{{2.0}, {0.0}}));
  EXPECT_EQ(at[0], (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(at[1][0], 0.0);
  // Only (0, 1) and (0, -1) are unit vectors orthogonal to (1, 0). Either is a valid answer, hence
  // the absolute value.
  EXPECT_DOUBLE_EQ(std::fabs(at[1][1]), 1.0);
}

TEST(WarpMatrixSolverTest, SvdOfAGeneralMatrixMatchesItsClosedForm) {
  // A = [[4, 0], [3, -5]]: A^T A has eigenvalues 40 and 10 (trace 50,
  // determinant 400), so the singular values are sqrt(40) and sqrt(10).
  const Matrix a = {{4, 0}, {3, -5}};
  // SvdImpl takes the transpose, so each row here is a column of A. Both rows have squared length
  // 25 and their dot product is -15, so this input really needs a rotation.
  Matrix at = {{4, 3}, {0, -5}};
  Matrix w(2, std::vector<double>(1, 0.0));
  Matrix v(2, std::vector<double>(2, 0.0));
  solver::SvdImpl(at, w, v, solver::kSvdEps);
  EXPECT_NEAR(w[0][0], std::sqrt(40.0), 4e-15);
  EXPECT_NEAR(w[1][0], std::sqrt(10.0), 4e-15);
  // Orthonormal rows in At (left vectors) and V (right vectors), and
  // A = U^T diag(W) V.
  for (const Matrix* q : {&at, &v}) {
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        const double dot = (*q)[i][0] * (*q)[j][0] + (*q)[i][1] * (*q)[j][1];
        EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-15) << i << "," << j;
      }
    }
  }
  // A left vector and its right vector may both change sign without altering the product, so the
  // rebuilt matrix is compared instead of the single signs.
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      const double back = at[0][r] * w[0][0] * v[0][c] + at[1][r] * w[1][0] * v[1][c];
      EXPECT_NEAR(back, a[r][c], 1e-14) << r << "," << c;
    }
  }
  // The right vector of sqrt(40) is the eigenvector (1, -1) / sqrt(2) of
  // A^T A = [[25, -15], [-15, 25]], up to its sign.
  EXPECT_NEAR(std::fabs(v[0][0]), std::sqrt(0.5), 1e-15);
  // A sum of 0 means opposite signs, without fixing which component is the negative one.
  EXPECT_NEAR(v[0][0] + v[0][1], 0.0, 1e-15);

  // Orthogonal rows of unequal norms need no rotation, only the sort: the
  // larger row, sqrt(18), moves first and takes its right vector along.
  Matrix b = {{1, 1}, {-3, 3}};
  solver::SvdImpl(b, w, v, solver::kSvdEps);
  EXPECT_EQ(w, (Matrix{{std::sqrt(18.0)}, {std::sqrt(2.0)}}));
  EXPECT_EQ(v, (Matrix{{0, 1}, {1, 0}}));
  // Signs are certain here because the rows are only scaled: (-3, 3) / sqrt(18) is (-sqrt(0.5),
  // sqrt(0.5)).
  EXPECT_NEAR(b[0][0], -std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(b[0][1], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(b[1][0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(b[1][1], std::sqrt(0.5), 1e-15);
}

TEST(WarpMatrixSolverTest, FourExactPairsGiveTheirHomographyBack) {
  WarpAffineExecutor executor;
  // H = [[1, 0, 0], [0, 1, 0], [1, 0, 1]]: w is 1 or 2, so the images are exact.
  const ko_point_pair_info points =
      Pairs({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {0.5f, 0}, {0, 1}, {0.5f, 0.5f}});
  // There are eight unknowns because the ninth coefficient of the homography is fixed at 1.
  Matrix x(8, std::vector<double>(1, 0.0));
  executor.GetPerspectiveMatrix(points, x);
  const double expected[] = {1, 0, 0, 0, 1, 0, 1, 0};
  ASSERT_EQ(x.size(), 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(x[i][0], expected[i], 1e-12) << i;

  // Every coefficient at work: H = [[2, 1, 3], [1, 3, 2], [0.5, 0.25, 1]]
  // maps (0, 0), (2, 0), (0, 4), (4, 4) with w = 1, 2, 2, 4 onto points that
  // floats hold exactly.
  const ko_point_pair_info general =
      Pairs({{0, 0}, {2, 0}, {0, 4}, {4, 4}}, {{3, 2}, {3.5f, 2}, {3.5f, 7}, {3.75f, 4.5f}});
  // x is reused with the first answer still in it. As a check of the input, (4, 4) gives (15, 18)
  // with w = 4, which is (3.75, 4.5).
  executor.GetPerspectiveMatrix(general, x);
  const double h[] = {2, 1, 3, 1, 3, 2, 0.5, 0.25};
  for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(x[i][0], h[i], 1e-12) << i;
}

TEST(WarpMatrixSolverTest, AffineTransformOfThreePairs) {
  WarpAffineExecutor executor;
  ko_transform_matrix m{};
  m.reserved = 0xDEADBEEF;
  ASSERT_TRUE(executor.GetAffineTransform(Pairs({{0, 0}, {1, 0}, {0, 1}}, {{1, 2}, {2, 2}, {1, 3}}), m));
  EXPECT_EQ(m.reserved, 0xDEADBEEFu);
  // The matrix maps source to destination: each point moves by (1, 2), and that shift sits in the
  // third column. The fourth column and the last row are 0.
  const float rows[3][4] = {{1, 0, 1, 0}, {0, 1, 2, 0}, {0, 0, 0, 0}};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(m.matrix[r][c], rows[r][c]) << r << "," << c;
  }
}

}  // namespace
