// PNG header reading on the host: the fixed start of a PNG stream (signature
// and image header) gives the picture's width, height and colour type, and
// the strides and buffer size that the PNG decoder's output will need. It
// decodes nothing and reads no chunk after the image header. Refusals are
// logged and reported as "EN0009".
//
// Thread-safe: stateless.
#pragma once

#include <cstdint>

#include "base/ovra_legacy_types.h"

namespace ovra {
namespace Png {

// Results of PngGetImageInfo besides 0.
constexpr uint32_t kPngNotSupported = 8;
constexpr uint32_t kPngInternalError = 21;

// Reads the stream [data, data + len). 0 with every field of `info` written
// (the format field holds the PNG colour type itself); 8 when the stream is
// refused, 21 when copying the header failed. A refusal keeps what was written
// before it: width and height once the header was read, the colour type once
// the size passed.
uint32_t PngGetImageInfo(const uint8_t* data, uint32_t len, koIMG_INFO_S* info);

}  // namespace Png
}  // namespace ovra
