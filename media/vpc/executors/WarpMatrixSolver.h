// The dense linear algebra of the warp executor: LU decomposition with
// partial pivoting for the 6 x 6 affine system, a one-sided Jacobi singular
// value decomposition with SVD back-substitution for the 8 x 8 perspective
// system, the direct 3 x 3 inverse, and the integer and bit-pattern
// conversions of the remap tables and hardware coefficients.
//
// The tables and coefficients computed from these results must match bit
// for bit, so every accumulation runs in a fixed element order, every
// tolerance and tie-break is fixed, and the file builds without fused
// multiply-adds. WarpAffineExecutor offers the solver operations under the
// same names.
//
// Thread-safe: stateless; every call works on its own arguments (the SVD's
// random generator is restarted for every decomposition).
#pragma once

#include <cstdint>
#include <vector>

namespace Ovra {

// A matrix of doubles as a list of rows, row-major; the column count is the
// length of row 0. A column vector has rows of one element.
using Matrix = std::vector<std::vector<double>>;

// Transposes a square matrix in place.
void Transpose(Matrix& m);
// The value clamped to [-32768, 32767].
int16_t SaturateCast(int32_t value);
// The nearest 32-bit integer, ties to even; a value outside the 32-bit
// range or not a number gives -2147483648 (without converting it).
int32_t SaturateCast(double value);
// The IEEE 754 bit pattern of the float.
uint32_t FloatToUint32(float value);

namespace Vpc {

// The method of Solve: 0 LU decomposition, any other value (1 is used) SVD.
enum DecompMethod : uint32_t {
  DECOMP_LU = 0,
  DECOMP_SVD = 1,
};

namespace matrix_solver {

// LU pivot threshold: 100 x 2^-52.
constexpr double kLuEps = 2.220446049250313e-14;
// Jacobi rotation threshold and random-vector normaliser: 10 x 2^-52.
constexpr double kSvdEps = 2.220446049250313e-15;
// SVD back-substitution threshold factor: 2^-51.
constexpr double kSvbksbEps = 4.440892098500626e-16;
// Singular values at or below this bound (2^-1022) count as zero.
constexpr double kMinNormal = 2.2250738585072014e-308;
// Seed of the SVD's random generator.
constexpr uint64_t kRngSeed = 0x12345678;
// Random vectors tried per zero singular value.
constexpr uint32_t kMaxRandomVectors = 100;
// Jacobi sweeps at least allowed.
constexpr uint32_t kMinSweeps = 30;

// One step of the SVD's generator: the new state; bit 8 of its low half is
// the sign drawn (set: positive).
inline uint64_t NextRng(uint64_t state) {
  return static_cast<uint64_t>(static_cast<uint32_t>(state)) * 4164903690ULL + (state >> 32);
}

// X = the solution of A X = B (n rows); the LU path answers all zeros for a
// singular system.
void Solve(Matrix a, Matrix b, Matrix& x, DecompMethod method);
// Gaussian elimination of square A with partial pivoting, B (m rows) in:
// right-hand sides, out: solutions. Answers the permutation's sign, or 0
// when a pivot is below eps (B is then partly changed).
int32_t LuImpl(Matrix a, Matrix& b, double eps);
// The decomposition of the transposed system matrix At (n rows of m): At
// out: left singular vectors, one per row; W (n x 1) singular values in
// descending order; V (n x n) right singular vectors, one per row.
void SvdImpl(Matrix& at, Matrix& w, Matrix& v, double eps);
// The Jacobi sweeps of SvdImpl over At, its squared row norms w and V.
void SvdIteration(Matrix& at, std::vector<double>& w, Matrix& v, double eps);
// X (n x 1) = the least-squares solution for B (m x 1) from the
// decomposition, singular values at or below eps x their sum left out. A B
// of more than one column gives zeros.
void SvbksbImpl(uint32_t m, uint32_t n, Matrix& w, Matrix& u, Matrix& v, Matrix& b, Matrix& x, double eps);
// The inverse of a 3 x 3 matrix by cofactors; Inv is not written when the
// determinant is 0.
void Invert(Matrix m, Matrix& inv);

}  // namespace matrix_solver
}  // namespace Vpc
}  // namespace Ovra
