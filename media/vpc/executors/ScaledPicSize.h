// The picture size a scale factor gives: the integer part of scale x size +
// 0.5, or 0 where that is not a number or lies outside the u32 range (the
// conversion would be undefined there; a 0 size is refused by the picture
// checks). Shared by the resize executors that size an empty destination
// from scale factors.
//
// Thread-safe: a pure function.
#pragma once

#include <cstdint>

namespace Ovra {
namespace Vpc {

inline uint32_t ScaledPicSize(double scale, uint32_t size) {
  // u32 just beyond the largest value a double converts to without overflow.
  constexpr double kU32Limit = 4294967296.0;
  const double scaled = scale * static_cast<double>(size) + 0.5;
  if (!(scaled > -1.0 && scaled < kU32Limit)) return 0;
  return static_cast<uint32_t>(scaled);
}

}  // namespace Vpc
}  // namespace Ovra
