// The constant coefficient table of the YUV scalers.
//
// 1024 rows cover the reduced step x = step >> 6 of a scaler (step = input /
// output with 16 fraction bits, so x = 1024 x input / output) in gap-free
// intervals lower < x <= upper: row i ends at 2^20 / (1024 - i) rounded half
// up, row 0 takes every step up to 1:1 and all enlargements, row 1023 every
// reduction by more than 512. Each row holds a 4-tap and a 6-tap filter of
// 8 phases whose coefficients sum to 256 per phase.
//
// Rows 0, 512, 768 and 1023 are the hardware's reference filters, kept as
// data. The other rows are the cubic convolution kernel (a = -0.5) widened by
// the row's reduction factor 1024 / (1024 - i) and sampled at the taps: a
// filter family that sharpens back to plain interpolation near 1:1 and
// flattens to a box for large reductions, as the reference rows do. Phase 0
// is symmetric about its centre tap and leaves the last tap 0; rounding to
// integers puts the remainder of 256 on the largest tap.
//
// The table is built once, on first use (thread-safe initialisation of a
// function-local static), and only read afterwards. Thread-safe.
#pragma once

#include <cstdint>

namespace Ovra {
namespace Vpc {

constexpr uint32_t kScalerRowNum = 1024;
constexpr uint32_t kScalerPhaseNum = 8;
constexpr uint32_t kScalerTap4Num = 4;
constexpr uint32_t kScalerTap6Num = 6;

struct ScalerCoeffRow {
  uint32_t lower;
  uint32_t upper;
  int16_t tap4[kScalerPhaseNum][kScalerTap4Num];
  int16_t tap6[kScalerPhaseNum][kScalerTap6Num];
};
static_assert(sizeof(ScalerCoeffRow) == 168, "ScalerCoeffRow layout");

// The 1024 rows, in increasing order.
const ScalerCoeffRow* ScalerCoeffTable();

// The row of a step: row 0 for a step up to 65536 (1:1 and enlargements);
// otherwise the row whose interval holds step >> 6, found by bisection, or
// row 1023 when none does. Never null.
const ScalerCoeffRow* FindScalerRow(uint32_t step);

}  // namespace Vpc
}  // namespace Ovra
