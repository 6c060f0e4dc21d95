// The fixed start of a PNG stream as the host reads it: the 8-byte signature,
// then at byte 16 the image header's big-endian width and height, its bit
// depth (byte 24) and colour type (byte 25). Shared by the readers of both
// media libraries; header-only, so that each library keeps its own texts,
// codes and limits and no symbol is defined twice.
//
// Thread-safe (no state).
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovra {
namespace Png {

constexpr uint8_t kPngSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kPngHeaderFieldsAt = 16;
// Bytes a stream needs for ReadPngHeaderFields.
constexpr size_t kPngHeaderFieldsEnd = 26;

struct PngHeaderFields {
  uint32_t width;
  uint32_t height;
  uint8_t bitDepth;
  uint8_t colourType;
};

inline uint32_t PngBigEndianU32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Whether the first 8 bytes of `data` are the signature.
inline bool HasPngSignature(const uint8_t* data) {
  for (size_t i = 0; i < sizeof(kPngSignature); ++i) {
    if (data[i] != kPngSignature[i]) return false;
  }
  return true;
}

// The header fields of a stream of at least kPngHeaderFieldsEnd bytes.
inline PngHeaderFields ReadPngHeaderFields(const uint8_t* data) {
  const uint8_t* fields = data + kPngHeaderFieldsAt;
  return PngHeaderFields{PngBigEndianU32(fields), PngBigEndianU32(fields + 4), fields[8], fields[9]};
}

}  // namespace Png
}  // namespace ovra
