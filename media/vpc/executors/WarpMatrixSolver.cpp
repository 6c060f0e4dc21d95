/*
 * Solves small dense linear systems, inverts 3 x 3 matrices and converts numbers with fixed
 * rounding. Solve picks between two routes: LuImpl eliminates directly in a copy of the right-hand
 * side, while the SVD route chains SvdImpl and SvbksbImpl. The SVD route works on the transposed
 * system, so each column of A lies in one row vector and can be rotated, swapped and scaled as a
 * unit. SvdImpl has to finish first, because SvbksbImpl reads the vectors and singular values it
 * leaves in the shared matrices.
 */
#include "vpc/executors/WarpMatrixSolver.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace Ovra {
namespace {

// What a truncating conversion to a 32-bit integer gives on the chips this
// code runs on: the integer part, or -2147483648 for a value outside the
// range or not a number. Decided before converting, so that nothing is
// undefined.
int32_t TruncateOrMin(double value) {
  // The bounds lie one beyond the integer range because truncation goes towards zero:
  // -2147483648.5 still gives -2147483648. Not a number fails both comparisons, so the negated
  // test catches it too.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

double Dot(const std::vector<double>& a, const std::vector<double>& b, size_t count) {
  double s = 0.0;
  for (size_t k = 0; k < count; ++k) s += a[k] * b[k];
  return s;
}

// Dividing by the larger magnitude keeps the ratio at most 1, so squaring cannot overflow where
// the result itself fits; two zeros give 0.
double Hypot(double a, double b) {
  const double u = std::fabs(a);
  const double v = std::fabs(b);
  if (u > v) {
    const double r = v / u;
    return u * std::sqrt(1.0 + r * r);
  }
  if (v > 0.0) {
    const double r = u / v;
    return v * std::sqrt(1.0 + r * r);
  }
  return 0.0;
}

void Scale(std::vector<double>& row, size_t count, double factor) {
  for (size_t k = 0; k < count; ++k) row[k] *= factor;
}

}  // namespace

void Transpose(Matrix& m) {
  const size_t n = m.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) std::swap(m[i][j], m[j][i]);
  }
}

int16_t SaturateCast(int32_t value) {
  if (value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max()) {
    return static_cast<int16_t>(value);
  }
  return value <= 0 ? std::numeric_limits<int16_t>::min() : std::numeric_limits<int16_t>::max();
}

int32_t SaturateCast(double value) {
  // Away from a tie both roundings agree: 2.3 gives 2 and 2. For 2.5 they give 3 and 2, and the
  // even 2 is returned; for 3.5 they give 4 and 3, and 4 is returned.
  const int32_t a = TruncateOrMin(std::floor(value + 0.5));
  const int32_t b = TruncateOrMin(std::ceil(value - 0.5));
  if (a == b) return a;
  // Half-way between two integers: the even one.
  return a % 2 == 0 ? a : b;
}

uint32_t FloatToUint32(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

namespace Vpc {
namespace matrix_solver {

void Solve(Matrix a, Matrix b, Matrix& x, DecompMethod method) {
  if (method == DECOMP_LU) {
    x = b;
    // LuImpl works in place and may stop half-way, so on 0 the partly eliminated values are
    // overwritten with zeros.
    if (LuImpl(std::move(a), x, kLuEps) == 0 && !x.empty()) {
      const size_t cols = x[0].size();
      for (std::vector<double>& row : x) {
        for (size_t c = 0; c < cols && c < row.size(); ++c) row[c] = 0.0;
      }
    }
    return;
  }
  if (a.empty() || a[0].empty()) return;
  const uint32_t m = static_cast<uint32_t>(a.size());
  const uint32_t n = static_cast<uint32_t>(a[0].size());
  Matrix v(n, std::vector<double>(n, 0.0));
  Matrix w(n, std::vector<double>(1, 0.0));
  // The only caller passes a square system.
  Transpose(a);
  // On return a holds the left singular vectors by row, which is the form SvbksbImpl expects as u.
  SvdImpl(a, w, v, kSvdEps);
  SvbksbImpl(m, n, w, a, v, b, x, kSvbksbEps);
}

// Example: rows (1, 2) and (3, 4) with right-hand side 5, 6. The rows swap (sign -1), the
// multiplier is -1/3, the second row becomes 2/3 with right-hand side 3, and back-substitution
// gives 4.5, then -4.
int32_t LuImpl(Matrix a, Matrix& b, double eps) {
  if (a.empty() || b.size() < a.size()) return 0;
  const size_t m = a[0].size();
  const size_t k = b.empty() ? 0 : b[0].size();
  if (a.size() < m) return 0;
  int32_t p = 1;
  for (size_t i = 0; i < m; ++i) {
    size_t r = i;
    for (size_t j = i + 1; j < m; ++j) {
      if (std::fabs(a[j][i]) > std::fabs(a[r][i])) r = j;
    }
    if (std::fabs(a[r][i]) < eps) return 0;
    if (r != i) {
      // Columns left of i are not read again, so they are neither swapped here nor cleared below;
      // the right-hand sides must follow the swap.
      for (size_t c = i; c < m; ++c) std::swap(a[i][c], a[r][c]);
      std::swap(b[i], b[r]);
      p = -p;
    }
    const double d = -1.0 / a[i][i];
    for (size_t j = i + 1; j < m; ++j) {
      const double alpha = a[j][i] * d;
      for (size_t c = i + 1; c < m; ++c) a[j][c] = a[j][c] + alpha * a[i][c];
      for (size_t c = 0; c < k; ++c) b[j][c] = b[j][c] + alpha * b[i][c];
    }
  }
  // Runs from the last row up, since each unknown needs those after it; the test before the
  // decrement lets the unsigned index stop after row 0.
  for (size_t i = m; i-- > 0;) {
    for (size_t c = 0; c < k; ++c) {
      double s = b[i][c];
      for (size_t t = i + 1; t < m; ++t) s = s - a[i][t] * b[t][c];
      b[i][c] = s / a[i][i];
    }
  }
  return p;
}

// Rotates pairs of rows of At until they are mutually orthogonal, and stops after a sweep that
// rotates nothing or at the sweep limit. On entry w must hold the squared row lengths.
void SvdIteration(Matrix& at, std::vector<double>& w, Matrix& v, double eps) {
  if (at.empty() || v.empty()) return;
  const size_t m = at[0].size();
  const size_t n = v[0].size();
  const size_t maxIter = m > kMinSweeps ? m : kMinSweeps;
  bool changed = true;
  for (size_t iter = 0; changed && iter < maxIter; ++iter) {
    changed = false;
    for (size_t i = 0; i + 1 < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        const double a = w[i];
        const double b = w[j];
        double p = Dot(at[i], at[j], m);
        // The bound is relative to the product of the two row lengths, so scaling the matrix does
        // not change which pairs count as orthogonal.
        if (std::fabs(p) <= eps * std::sqrt(a * b)) continue;
        p = p * 2.0;
        const double beta = a - b;
        const double gamma = Hypot(p, beta);
        double c = 0.0;
        double s = 0.0;
        // Each branch adds magnitudes under the root, which avoids cancellation. Either way row i
        // gets the larger squared length: rows (1, 0) and (1, 1), with 1 and 2, become about 2.618
        // and 0.382.
        if (beta < 0.0) {
          s = std::sqrt((gamma - beta) * 0.5 / gamma);
          c = p / (gamma * s * 2.0);
        } else {
          c = std::sqrt((gamma + beta) / (gamma * 2.0));
          s = p / (gamma * c * 2.0);
        }
        double na = 0.0;
        double nb = 0.0;
        for (size_t k = 0; k < m; ++k) {
          const double t0 = c * at[i][k] + s * at[j][k];
          const double t1 = -s * at[i][k] + c * at[j][k];
          at[i][k] = t0;
          at[j][k] = t1;
          na += t0 * t0;
          nb += t1 * t1;
        }
        w[i] = na;
        w[j] = nb;
        // V takes the same rotation, so At stays equal to V times the original At.
        for (size_t k = 0; k < n; ++k) {
          const double t0 = c * v[i][k] + s * v[j][k];
          const double t1 = -s * v[i][k] + c * v[j][k];
          v[i][k] = t0;
          v[j][k] = t1;
        }
        changed = true;
      }
    }
  }
}

void SvdImpl(Matrix& at, Matrix& w, Matrix& v, double eps) {
  if (at.empty() || v.empty() || w.size() < v[0].size()) return;
  const size_t n = v[0].size();
  const size_t m = at[0].size();
  if (at.size() < n || v.size() < n) return;
  std::vector<double> norms(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    norms[i] = Dot(at[i], at[i], m);
    for (size_t k = 0; k < n; ++k) v[i][k] = i == k ? 1.0 : 0.0;
  }
  SvdIteration(at, norms, v, eps);
  // From here norms holds lengths, the singular values, instead of squared lengths.
  for (size_t i = 0; i < n; ++i) norms[i] = std::sqrt(Dot(at[i], at[i], m));
  for (size_t i = 0; i + 1 < n; ++i) {
    size_t r = i;
    for (size_t t = i + 1; t < n; ++t) {
      if (norms[t] > norms[r]) r = t;
    }
    // The value and both vectors must move together, or the back-substitution would pair them
    // wrongly.
    if (r != i) {
      std::swap(norms[i], norms[r]);
      std::swap(at[i], at[r]);
      std::swap(v[i], v[r]);
    }
  }
  // Stored before the filling below, so a zero singular value stays zero in w even though its row
  // gets a unit vector.
  for (size_t i = 0; i < n; ++i) w[i][0] = norms[i];

  // Rows of zero singular values get a random vector orthogonal to the
  // earlier rows.
  uint64_t state = kRngSeed;
  const double unit = 1.0 / static_cast<double>(m);
  for (size_t i = 0; i < n; ++i) {
    double s = norms[i];
    for (uint32_t attempt = 0; s <= kMinNormal && attempt < kMaxRandomVectors; ++attempt) {
      for (size_t k = 0; k < m; ++k) {
        state = NextRng(state);
        at[i][k] = (static_cast<uint32_t>(state) & 0x100) != 0 ? unit : -unit;
      }
      // The projection assumes that rows before i already have unit length, which the ascending
      // loop ensures. The second pass removes what rounding left over from the first.
      for (int pass = 0; pass < 2; ++pass) {
        for (size_t j = 0; j < i; ++j) {
          const double d = Dot(at[i], at[j], m);
          double sum = 0.0;
          for (size_t k = 0; k < m; ++k) {
            const double t = at[i][k] - d * at[j][k];
            at[i][k] = t;
            sum += std::fabs(t);
          }
          // A vector that nearly vanishes lies in the span of the earlier rows; it is zeroed, so
          // its length is 0 and another attempt draws new signs.
          Scale(at[i], m, sum > eps * 100.0 ? 1.0 / sum : 0.0);
        }
      }
      s = std::sqrt(Dot(at[i], at[i], m));
    }
    Scale(at[i], m, s > kMinNormal ? 1.0 / s : 0.0);
  }
}

// Adds up (u_i . b / w_i) v_i over the singular values kept. x is sized and zeroed before the
// checks, so a refused call still leaves n zero rows.
void SvbksbImpl(uint32_t m, uint32_t n, Matrix& w, Matrix& u, Matrix& v, Matrix& b, Matrix& x, double eps) {
  const size_t k = b.empty() ? 0 : b[0].size();
  x.assign(n, std::vector<double>(k, 0.0));
  const uint32_t q = m < n ? m : n;
  if (w.size() < q || u.size() < q || v.size() < q || b.size() < m) return;
  double threshold = 0.0;
  for (uint32_t i = 0; i < q; ++i) threshold += w[i][0];
  threshold *= eps;
  // Only a single right-hand column is solved.
  if (k != 1) return;
  for (uint32_t i = 0; i < q; ++i) {
    const double wi = w[i][0];
    // Dividing by a negligible singular value would blow up rounding noise. The comparison
    // includes equality, so an all-zero w, whose threshold is 0, is skipped as well.
    if (std::fabs(wi) <= threshold) continue;
    double s = 0.0;
    for (uint32_t t = 0; t < m; ++t) s += u[i][t] * b[t][0];
    s = (1.0 / wi) * s;
    for (uint32_t t = 0; t < n; ++t) x[t][0] = x[t][0] + s * v[i][t];
  }
}

// m is a copy, so inv may be the caller's same matrix. inv must already have three rows of three
// elements. For the diagonal 2, 4, 1 the determinant is 8 and inv[0][0] is 4 / 8 = 0.5.
void Invert(Matrix m, Matrix& inv) {
  if (m.size() < 3 || inv.size() < 3) return;
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double det = m[0][0] * c00 - m[0][1] * (m[2][2] * m[1][0] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[2][1] * m[1][0] - m[1][1] * m[2][0]);
  // Written as a negation so that a determinant that is not a number also leaves inv as the caller
  // filled it.
  if (!(std::fabs(det) > 0.0)) return;
  const double f = 1.0 / det;
  inv[0][0] = c00 * f;
  inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * f;
  inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * f;
  inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * f;
  inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * f;
  inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * f;
  inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * f;
  inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * f;
  inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * f;
}

}  // namespace matrix_solver
}  // namespace Vpc
}  // namespace Ovra
