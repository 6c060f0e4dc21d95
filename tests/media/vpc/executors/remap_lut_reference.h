// Plain per-pixel loops of the remap-table word formulas, written apart from
// the generators: the tests compare the generators' tables with them entry by
// entry, and the table benchmark measures the generators against them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "vpc/executors/WarpMatrixSolver.h"

namespace remap_lut_reference {

inline int32_t Fraction(int32_t q) { return Ovra::SaturateCast(q >> 5) * 256 + (q & 31) * 8; }
inline int32_t Whole(int32_t p) { return Ovra::SaturateCast(p) * 256; }
inline double Clamp(double v) {
  return std::isnan(v) ? 2147483647.0 : std::fmin(std::fmax(v, -2147483648.0), 2147483647.0);
}

// The affine words of a w x h table into out (2 words per entry).
inline void Affine(const std::vector<double>& a, uint32_t w, uint32_t h, uint32_t interpolation, int32_t* out) {
  const uint32_t offset = interpolation == 1 ? 512 : 16;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = static_cast<uint32_t>(Ovra::SaturateCast((y * a[1] + a[2]) * 1024)) + offset +
                          static_cast<uint32_t>(Ovra::SaturateCast(x * a[0] * 1024));
      const uint32_t sy = static_cast<uint32_t>(Ovra::SaturateCast((y * a[4] + a[5]) * 1024)) + offset +
                          static_cast<uint32_t>(Ovra::SaturateCast(x * a[3] * 1024));
      const int32_t X = static_cast<int32_t>(sx);
      const int32_t Y = static_cast<int32_t>(sy);
      int32_t* entry = out + (static_cast<uint64_t>(y) * w + x) * 2;
      entry[0] = interpolation == 1 ? Whole(X >> 10) : Fraction(X >> 5);
      entry[1] = interpolation == 1 ? Whole(Y >> 10) : Fraction(Y >> 5);
    }
  }
}

// The perspective words, with the origin of the pixel's block in the
// arithmetic (`blocked`) or in the plain per-pixel form without it.
inline void Perspective(const std::vector<double>& c, uint32_t w, uint32_t h, uint32_t interpolation, bool blocked,
                        int32_t* out) {
  const uint32_t bh = std::min(16u, h);
  const uint32_t bw = std::min(1024u / bh, w);
  const double scale = interpolation == 1 ? 1.0 : 32.0;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      double fx = 0;
      double fy = 0;
      if (blocked) {
        const double x0 = x - x % bw;
        const double i = x % bw;
        double k = i * c[6] + ((x0 * c[6] + y * c[7]) + c[8]);
        k = std::fabs(k) > 0 ? scale / k : 0;
        fx = (i * c[0] + ((x0 * c[0] + y * c[1]) + c[2])) * k;
        fy = (i * c[3] + ((x0 * c[3] + y * c[4]) + c[5])) * k;
      } else {
        double k = c[6] * x + c[7] * y + c[8];
        k = std::fabs(k) > 0 ? scale / k : 0;
        fx = (c[0] * x + c[1] * y + c[2]) * k;
        fy = (c[3] * x + c[4] * y + c[5]) * k;
      }
      const int32_t X = Ovra::SaturateCast(Clamp(fx));
      const int32_t Y = Ovra::SaturateCast(Clamp(fy));
      int32_t* entry = out + (static_cast<uint64_t>(y) * w + x) * 2;
      entry[0] = interpolation == 1 ? Whole(X) : Fraction(X);
      entry[1] = interpolation == 1 ? Whole(Y) : Fraction(Y);
    }
  }
}

// The coordinate-map words of `count` entries.
inline void Map(const float* mapX, const float* mapY, uint64_t count, int32_t* out) {
  for (uint64_t k = 0; k < count; ++k) {
    out[k * 2] = Fraction(Ovra::SaturateCast(static_cast<double>(mapX[k] * 32.0f)));
    out[k * 2 + 1] = Fraction(Ovra::SaturateCast(static_cast<double>(mapY[k] * 32.0f)));
  }
}

}  // namespace remap_lut_reference
