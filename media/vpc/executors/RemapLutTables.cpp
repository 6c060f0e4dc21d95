/*
 * Computes, for each destination pixel, where the warp unit has to read the source, and writes
 * that position as two fixed-point words. CalcLutByType picks the generator from the seed; each
 * generator brings its coordinates to 1/32 pixel or whole pixels, and the small helpers pack and
 * store them. No state is kept between calls, so the output depends on the arguments and the maps
 * alone. Because results must match bit for bit, the order of the floating-point operations is
 * part of the behaviour.
 */
#include "vpc/executors/RemapLutTables.h"

#include <cmath>

#include "vpc/executors/WarpMatrixSolver.h"

namespace Ovra {
namespace Vpc {
namespace remap_lut {
namespace {

constexpr uint32_t kAffineCoeffs = 6;
constexpr uint32_t kPerspectiveCoeffs = 9;
// Affine coordinates carry 10 fraction bits, perspective and map ones 5.
constexpr double kAffineScale = 1024.0;
constexpr float kMapScale = 32.0f;
constexpr uint32_t kNearestOffset = 512;
constexpr uint32_t kFractionOffset = 16;

// Coordinates are summed as uint32_t, where overflow wraps by definition, and become signed only
// here; a signed sum would be undefined on overflow.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }

// The word of a coordinate in 1/32 pixel (q), or of a whole pixel.
int32_t FractionWord(int32_t q) { return SaturateCast(q >> 5) * 256 + (q & 31) * 8; }
int32_t WholeWord(int32_t pixel) { return SaturateCast(pixel) * 256; }

void Put(uint64_t buffer, uint64_t entry, int32_t x, int32_t y) {
  int32_t* words = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(buffer));
  words[entry * 2] = x;
  words[entry * 2 + 1] = y;
}

// A perspective coordinate clamped into the 32-bit range, NaN as the top.
double ClampCoordinate(double value) {
  // NaN has to be tested first: both range comparisons are false for it, so it would otherwise be
  // returned unchanged.
  if (std::isnan(value)) return 2147483647.0;
  if (value < -2147483648.0) return -2147483648.0;
  if (value > 2147483647.0) return 2147483647.0;
  return value;
}

}  // namespace

void CalcAffineLut(const std::vector<double>& coeffs, const ko_remap_lut& lut, uint32_t interpolation,
                   uint64_t buffer) {
  if (coeffs.size() < kAffineCoeffs || buffer == 0) return;
  const uint32_t width = lut.dest_pic_width;
  const uint32_t height = lut.dest_pic_height;
  std::vector<uint32_t> tx(width);
  std::vector<uint32_t> ty(width);
  // The column terms are computed once, which leaves one integer addition per coordinate in the
  // inner loop. Each term is rounded on its own, so folding them into one expression would change
  // low bits.
  for (uint32_t x = 0; x < width; ++x) {
    const double dx = static_cast<double>(x);
    tx[x] = static_cast<uint32_t>(SaturateCast(dx * coeffs[0] * kAffineScale));
    ty[x] = static_cast<uint32_t>(SaturateCast(dx * coeffs[3] * kAffineScale));
  }
  // Half of the unit that the later shift drops: 512 of 1024 for whole pixels, 16 of 32 for 1/32
  // pixel, so the shift rounds to the nearest step.
  const uint32_t offset = interpolation == kNearest ? kNearestOffset : kFractionOffset;
  for (uint32_t y = 0; y < height; ++y) {
    const double dy = static_cast<double>(y);
    const uint32_t x0 = static_cast<uint32_t>(SaturateCast((dy * coeffs[1] + coeffs[2]) * kAffineScale)) + offset;
    const uint32_t y0 = static_cast<uint32_t>(SaturateCast((dy * coeffs[4] + coeffs[5]) * kAffineScale)) + offset;
    const uint64_t row = static_cast<uint64_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      const int32_t sx = Wrap(x0 + tx[x]);
      const int32_t sy = Wrap(y0 + ty[x]);
      if (interpolation == kNearest) {
        Put(buffer, row + x, WholeWord(sx >> 10), WholeWord(sy >> 10));
      } else {
        // With a0 = 1 and no shift, x = 3 gives 3072 + 16 = 3088, shifted to 96 (3 pixels in
        // 1/32), and the word 3 x 256 = 768.
        Put(buffer, row + x, FractionWord(sx >> 5), FractionWord(sy >> 5));
      }
    }
  }
}

void PerspectiveBlock(uint32_t width, uint32_t height, uint32_t& blockWidth, uint32_t& blockHeight) {
  blockHeight = height < kPerspectiveBlockHeight ? height : kPerspectiveBlockHeight;
  if (blockHeight == 0 || width == 0) {
    blockWidth = 0;
    blockHeight = 0;
    return;
  }
  // A 1920 x 1080 table gets 1024 / 16 = 64 columns by 16 rows; a 100 x 4 table could fit 256
  // columns and is held to 100.
  const uint32_t fit = kPerspectiveBlockEntries / blockHeight;
  blockWidth = fit < width ? fit : width;
}

void CalcPerspectiveLut(const std::vector<double>& coeffs, const ko_remap_lut& lut, uint32_t interpolation,
                        uint64_t buffer) {
  if (coeffs.size() < kPerspectiveCoeffs || buffer == 0) return;
  const uint32_t width = lut.dest_pic_width;
  const uint32_t height = lut.dest_pic_height;
  uint32_t bw = 0;
  uint32_t bh = 0;
  PerspectiveBlock(width, height, bw, bh);
  // An empty block would make the loops below advance by 0 and never end.
  if (bw == 0) return;
  const double* h = coeffs.data();
  const double scale = interpolation == kNearest ? 1.0 : 32.0;
  for (uint32_t y0 = 0; y0 < height; y0 += bh) {
    const uint32_t rows = height - y0 < bh ? height - y0 : bh;
    for (uint32_t x0 = 0; x0 < width; x0 += bw) {
      const uint32_t cols = width - x0 < bw ? width - x0 : bw;
      const double bx = static_cast<double>(x0);
      for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t y = y0 + r;
        const double dy = static_cast<double>(y);
        // The block origin is evaluated here and the column offset added later, so another block
        // width could change the rounding of the results.
        const double sx0 = (bx * h[0] + dy * h[1]) + h[2];
        const double sy0 = (bx * h[3] + dy * h[4]) + h[5];
        const double w0 = (bx * h[6] + dy * h[7]) + h[8];
        const uint64_t row = static_cast<uint64_t>(y) * width;
        for (uint32_t i = 0; i < cols; ++i) {
          const double di = static_cast<double>(i);
          double w = di * h[6] + w0;
          // The output scale is folded into the reciprocal. A zero denominator gives w = 0 and so
          // source position (0, 0) instead of a division by zero.
          w = std::fabs(w) > 0.0 ? scale / w : 0.0;
          const int32_t sx = SaturateCast(ClampCoordinate((di * h[0] + sx0) * w));
          const int32_t sy = SaturateCast(ClampCoordinate((di * h[3] + sy0) * w));
          if (interpolation == kNearest) {
            Put(buffer, row + x0 + i, WholeWord(sx), WholeWord(sy));
          } else {
            Put(buffer, row + x0 + i, FractionWord(sx), FractionWord(sy));
          }
        }
      }
    }
  }
}

void CalcRemapLut(const ko_map_param* map, const ko_remap_lut& lut, uint64_t buffer) {
  (void)lut;
  if (map == nullptr || map->map1 == 0 || map->map2 == 0 || buffer == 0) return;
  const float* mapX = reinterpret_cast<const float*>(static_cast<uintptr_t>(map->map1));
  const float* mapY = reinterpret_cast<const float*>(static_cast<uintptr_t>(map->map2));
  const uint64_t count = static_cast<uint64_t>(map->dest_pic_width) * map->dest_pic_height;
  for (uint64_t k = 0; k < count; ++k) {
    // The product is formed in float and widened afterwards. A map value of 1.5 becomes 48, then
    // the word 1 x 256 + 16 x 8 = 384.
    const float fx = mapX[k] * kMapScale;
    const float fy = mapY[k] * kMapScale;
    Put(buffer, k, FractionWord(SaturateCast(static_cast<double>(fx))),
        FractionWord(SaturateCast(static_cast<double>(fy))));
  }
}

void CalcLutByType(const LutSeedParams& seed, uint64_t buffer, const ko_remap_lut& lut) {
  switch (seed.type) {
    case kTableTypeAffine:
      CalcAffineLut(seed.coeffs, lut, seed.interpolation, buffer);
      break;
    case kTableTypePerspective:
      CalcPerspectiveLut(seed.coeffs, lut, seed.interpolation, buffer);
      break;
    case kTableTypeMap:
      CalcRemapLut(&seed.mapParam, lut, buffer);
      break;
    default:
      break;
  }
}

}  // namespace remap_lut
}  // namespace Vpc
}  // namespace Ovra
