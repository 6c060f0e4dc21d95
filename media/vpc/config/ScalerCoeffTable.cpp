/*
 * Builds the 1024-row filter table and finds the row that serves a scaling step. BuildTable copies
 * the four reference rows unchanged and computes the others phase by phase with FillPhase, for
 * both filter lengths. FindScalerRow answers enlargements directly and bisects for reductions.
 * That search relies on each row after the first starting at the upper bound of the row before it.
 */
#include "vpc/config/ScalerCoeffTable.h"

#include <array>
#include <cmath>

namespace Ovra {
namespace Vpc {
namespace {

using Tap4Set = int16_t[kScalerPhaseNum][kScalerTap4Num];
using Tap6Set = int16_t[kScalerPhaseNum][kScalerTap6Num];

struct ReferenceRow {
  uint32_t index;
  Tap4Set tap4;
  Tap6Set tap6;
};

// The hardware's reference filters: 1:1, reduction by 2, by 4 and by more
// than 512.
constexpr ReferenceRow kReferenceRows[] = {
    {0,
     {{1, 254, 1, 0}, {-20, 253, 29, -6}, {-30, 231, 68, -13}, {-33, 199, 112, -22},
      {-29, 157, 157, -29}, {-22, 112, 199, -33}, {-13, 68, 231, -30}, {-6, 29, 253, -20}},
     {{0, 1, 254, 1, 0, 0}, {8, -24, 248, 32, -11, 3}, {13, -38, 225, 71, -22, 7}, {15, -43, 193, 113, -33, 11},
      {14, -40, 154, 154, -40, 14}, {11, -33, 113, 193, -43, 15}, {7, -22, 71, 225, -38, 13},
      {3, -11, 32, 248, -24, 8}}},
    {512,
     {{63, 130, 63, 0}, {50, 128, 75, 3}, {39, 123, 87, 7}, {29, 116, 98, 13},
      {20, 108, 108, 20}, {13, 98, 116, 29}, {7, 87, 123, 39}, {3, 75, 128, 50}},
     {{0, 68, 120, 68, 0, 0}, {-4, 59, 123, 81, 5, -8}, {-7, 49, 120, 91, 12, -9}, {-9, 38, 116, 101, 20, -10},
      {-10, 29, 109, 109, 29, -10}, {-10, 20, 101, 116, 38, -9}, {-9, 12, 91, 120, 49, -7},
      {-8, 5, 81, 123, 59, -4}}},
    {768,
     {{74, 108, 74, 0}, {61, 99, 74, 22}, {54, 96, 79, 27}, {46, 93, 84, 33},
      {40, 88, 88, 40}, {33, 84, 93, 46}, {27, 79, 96, 54}, {22, 74, 99, 61}},
     {{29, 61, 76, 61, 29, 0}, {25, 56, 73, 62, 32, 8}, {21, 52, 72, 65, 36, 10}, {18, 48, 71, 67, 40, 12},
      {15, 44, 69, 69, 44, 15}, {12, 40, 67, 71, 48, 18}, {10, 36, 65, 72, 52, 21},
      {8, 32, 62, 73, 56, 25}}},
    {1023,
     {{85, 86, 85, 0}, {64, 64, 64, 64}, {64, 64, 64, 64}, {64, 64, 64, 64},
      {64, 64, 64, 64}, {64, 64, 64, 64}, {64, 64, 64, 64}, {64, 64, 64, 64}},
     {{51, 51, 52, 51, 51, 0}, {43, 43, 41, 43, 43, 43}, {43, 43, 41, 43, 43, 43}, {43, 43, 41, 43, 43, 43},
      {43, 43, 42, 42, 43, 43}, {43, 43, 43, 41, 43, 43}, {43, 43, 43, 41, 43, 43},
      {43, 43, 43, 41, 43, 43}}},
};

// Row 0 has no predecessor to take its bound from; 1023 makes its interval hold just x = 1024.
constexpr uint32_t kRow0Lower = 1023;
constexpr uint32_t kStepOneToOne = 65536;
constexpr uint32_t kReducedStepShift = 6;
constexpr int32_t kPhaseSum = 256;

// Upper bound of row i: 2^20 / (1024 - i), halves rounded up.
constexpr uint32_t UpperBound(uint32_t i) {
  // Rows stop at 1023, so d is at least 1. Row 512 gives d = 512 and the bound 2048, a reduction
  // by 2.
  const uint64_t d = kScalerRowNum - i;
  return static_cast<uint32_t>(((uint64_t{1} << 21) + d) / (2 * d));
}

// Cubic convolution kernel, a = -0.5.
double Cubic(double x) {
  const double t = std::fabs(x);
  if (t <= 1.0) return (1.5 * t - 2.5) * t * t + 1.0;
  if (t < 2.0) return ((-0.5 * t + 2.5) * t - 4.0) * t + 2.0;
  return 0.0;
}

// One phase of an N-tap filter widened by `scale`, as integers summing to 256.
template <uint32_t N>
void FillPhase(int16_t (&out)[N], uint32_t phase, double scale) {
  // Tap 1 of 4 or tap 2 of 6. In phase 4 of a 4-tap filter the distances before scaling are -1.5,
  // -0.5, 0.5 and 1.5.
  constexpr double kCentre = N / 2 - 1;
  // Phase 0 is symmetric about the centre tap; its last tap stays 0.
  const uint32_t taps = phase == 0 ? N - 1 : N;
  double weight[N] = {};
  double sum = 0;
  uint32_t largest = 0;
  for (uint32_t t = 0; t < taps; ++t) {
    const double x = (static_cast<double>(t) - kCentre - static_cast<double>(phase) / kScalerPhaseNum) / scale;
    weight[t] = Cubic(x);
    sum += weight[t];
    // The strict comparison keeps the first of equal taps, so in a symmetric phase with two equal
    // peaks the remainder goes to the left one.
    if (weight[t] > weight[largest]) largest = t;
  }
  int32_t total = 0;
  for (uint32_t t = 0; t < N; ++t) {
    const int32_t c = t < taps ? static_cast<int32_t>(std::lround(weight[t] * kPhaseSum / sum)) : 0;
    out[t] = static_cast<int16_t>(c);
    total += c;
  }
  // Rounding each tap by itself can miss 256. In row 1022 the five taps of the 6-tap phase 0 each
  // round to 51, which makes 255, and the centre tap becomes 52.
  out[largest] = static_cast<int16_t>(out[largest] + (kPhaseSum - total));
}

template <uint32_t N>
void CopySet(int16_t (&out)[kScalerPhaseNum][N], const int16_t (&in)[kScalerPhaseNum][N]) {
  for (uint32_t p = 0; p < kScalerPhaseNum; ++p) {
    for (uint32_t t = 0; t < N; ++t) out[p][t] = in[p][t];
  }
}

using Table = std::array<ScalerCoeffRow, kScalerRowNum>;

constexpr const ReferenceRow* FindReference(uint32_t i) {
  for (const ReferenceRow& row : kReferenceRows) {
    if (row.index == i) return &row;
  }
  return nullptr;
}

Table BuildTable() {
  Table table{};
  for (uint32_t i = 0; i < kScalerRowNum; ++i) {
    ScalerCoeffRow& row = table[i];
    row.lower = i == 0 ? kRow0Lower : UpperBound(i - 1);
    row.upper = UpperBound(i);
    if (const ReferenceRow* ref = FindReference(i)) {
      CopySet(row.tap4, ref->tap4);
      CopySet(row.tap6, ref->tap6);
      continue;
    }
    // Row 512 would have scale 2, row 1022 has 512; a larger scale draws the sample points towards
    // the kernel's peak, so the taps become more equal.
    const double scale = static_cast<double>(kScalerRowNum) / (kScalerRowNum - i);
    for (uint32_t p = 0; p < kScalerPhaseNum; ++p) {
      FillPhase(row.tap4[p], p, scale);
      FillPhase(row.tap6[p], p, scale);
    }
  }
  return table;
}

// Built once, on first use (thread-safe initialisation), then only read.
const Table& TheTable() {
  static const Table table = BuildTable();
  return table;
}

}  // namespace

const ScalerCoeffRow* ScalerCoeffTable() { return TheTable().data(); }

const ScalerCoeffRow* FindScalerRow(uint32_t step) {
  const Table& table = TheTable();
  // These steps must skip the search, because their reduced value can lie below the first
  // interval: 32768 reduces to 512.
  if (step <= kStepOneToOne) return &table[0];
  const uint32_t x = step >> kReducedStepShift;
  int32_t first = 0;
  int32_t last = kScalerRowNum - 1;
  while (first <= last) {
    const int32_t middle = (first + last) >> 1;
    const ScalerCoeffRow& row = table[middle];
    // A step of 131072 reduces to 2048, which lies in row 512 with its bounds 2044 and 2048.
    if (x > row.lower && x <= row.upper) return &row;
    if (x > row.upper) {
      first = middle + 1;
    } else {
      last = middle - 1;
    }
  }
  // Reached when the reduced step exceeds 2^20, the upper bound of the last row.
  return &table[kScalerRowNum - 1];
}

}  // namespace Vpc
}  // namespace Ovra
