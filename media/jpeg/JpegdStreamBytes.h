// Byte-level helpers shared by the JPEG decoder's readers of a stream in host
// memory (the software-decode analysis and the marker parser).
//
// Thread-safe: stateless.
#pragma once

#include <cstdint>

namespace Ovra {
namespace Jpegd {

constexpr uint32_t kJpegMinSide = 32;
constexpr uint32_t kJpegMaxSide = 16384;

constexpr uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// The index just after the last 0xFF 0xD9 pair of [data, data + len), or 0
// when there is none (a pair always ends at index 2 or later).
inline uint32_t LastEoiEnd(const uint8_t* data, uint32_t len) {
  if (data == nullptr || len < 2) return 0;
  for (uint32_t end = len; end >= 2; --end) {
    if (data[end - 2] == 0xFF && data[end - 1] == 0xD9) return end;
  }
  return 0;
}

}  // namespace Jpegd
}  // namespace Ovra
