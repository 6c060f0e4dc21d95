// The remap lookup tables of the warp unit, computed on the calling
// processor: per destination pixel two signed 32-bit words, source x then
// source y, each the coordinate x 256 with 5 fraction bits (word = I x 256 +
// F x 8, I the integer part saturated to 16 bits, F in 1/32 pixel), rows of
// dest_pic_width entries without padding.
//
// Three generators: from six affine coefficients, from nine perspective
// coefficients (walked in blocks whose origin enters the arithmetic) and
// from two per-pixel coordinate maps in host-readable memory. All of them
// map a destination pixel to its source position. The results must match bit
// for bit: the file builds without fused multiply-adds and every sum runs
// in the order written; the integer additions wrap (unsigned 32-bit).
//
// A generator writes dest_pic_width x dest_pic_height entries from the
// buffer address on; the caller owns the buffer and sizes it.
//
// Thread-safe: stateless.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Runtime.h"
#include "ko_mpi_vpc.h"

namespace Ovra {
namespace Vpc {

// What a table is computed from.
struct LutSeedParams {
  // 0 affine coefficients, 1 perspective coefficients, 2 coordinate maps.
  uint32_t type = 0;
  // 1: whole-pixel coordinates (nearest sampling); otherwise 5 fraction bits.
  uint32_t interpolation = 0;
  // Type 0: a0 ... a5 (x = a0 x + a1 y + a2, y = a3 x + a4 y + a5); type 1:
  // h0 ... h8, a 3 x 3 matrix row by row.
  std::vector<double> coeffs;
  // Type 2: a copy of the caller's maps.
  ko_map_param mapParam{};
};

// How a table reaches its address.
struct LutMemcpyParams {
  // 0: computed in place at the table's address; otherwise in page-locked
  // host memory, then copied.
  uint32_t isCopy = 0;
  // 1 host to device (synchronous), 6 asynchronous on the stream.
  MemcpyType memCpyKind = MEMCPY_HOST_TO_HOST;
  void* stream = nullptr;
};

namespace remap_lut {

constexpr uint32_t kTableTypeAffine = 0;
constexpr uint32_t kTableTypePerspective = 1;
constexpr uint32_t kTableTypeMap = 2;
// Interpolation value that writes whole pixels.
constexpr uint32_t kNearest = 1;
// Entries of one perspective block at most, and its height at most.
constexpr uint32_t kPerspectiveBlockEntries = 1024;
constexpr uint32_t kPerspectiveBlockHeight = 16;

// The generators (fewer coefficients than the type needs: nothing written).
void CalcAffineLut(const std::vector<double>& coeffs, const ko_remap_lut& lut, uint32_t interpolation,
                   uint64_t buffer);
void CalcPerspectiveLut(const std::vector<double>& coeffs, const ko_remap_lut& lut, uint32_t interpolation,
                        uint64_t buffer);
// Sizes from the maps' record; map addresses of 0 write nothing.
void CalcRemapLut(const ko_map_param* map, const ko_remap_lut& lut, uint64_t buffer);
// The generator of seed.type; any other type writes nothing.
void CalcLutByType(const LutSeedParams& seed, uint64_t buffer, const ko_remap_lut& lut);

// The perspective block of a table: height min(16, H), width min(1024 /
// height, W); 0 x 0 for an empty table.
void PerspectiveBlock(uint32_t width, uint32_t height, uint32_t& blockWidth, uint32_t& blockHeight);

}  // namespace remap_lut
}  // namespace Vpc
}  // namespace Ovra
