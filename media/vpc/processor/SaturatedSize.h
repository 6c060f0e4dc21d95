// Byte counts of pictures and channel buffers in 64 bits: a product that does
// not fit saturates at the largest value, so that a size that wrapped around
// never lets a far too small buffer pass a check or be allocated (the
// saturated size is refused or fails its allocation instead).
//
// Thread-safe: stateless.
#pragma once

#include <cstdint>
#include <limits>

namespace Ovra {
namespace Vpc {

// a x b, or the largest 64-bit value when that does not fit.
inline uint64_t MulSaturated(uint64_t a, uint64_t b) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  return (b != 0 && a > kMax / b) ? kMax : a * b;
}

}  // namespace Vpc
}  // namespace Ovra
