// Helpers of the graph kernels over graph tensors and pictures.
//
// Thread-safe: pure functions over constant tables and the caller's records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "GraphReport.h"
#include "base/ovra_log.h"
#include "gx/graph_types.h"
#include "gxrt/ovra_context.h"
#include "ko_common.h"
#include "ko_mpi_vpc.h"

namespace Ovra {

// Turns FORMAT_ND into NHWC or NCHW from the shape: NHWC when the last
// dimension is 1 or 3, else NCHW when the dimension before the height is.
// True when the format is usable afterwards (any format but ND passes
// unchanged); false after a report, the format then left as it was.
bool InferDataFormatND(const gxrt::Shape& shape, gx::Format& format);

// The float32 value of an IEEE 754 binary16 bit pattern, exactly: subnormal
// halves keep their value, infinities stay infinite and NaNs stay NaN with
// their payload.
float HalfToFloat(uint16_t half);

// Width and height strides and buffer size of a picture of known width,
// height and pixel format, the width aligned up to widthAlign and the height
// to heightAlign (an alignment of 0 aligns nothing). A format without a rule
// keeps its strides and gets buffer size 0. 32-bit arithmetic.
void ConfigureStrideAndBufferSize(ko_pic_info& picture, uint32_t widthAlign, uint32_t heightAlign);
void ConfigureStrideAndBufferSize(ko_vpc_pic_info& picture, uint32_t widthAlign, uint32_t heightAlign);

// How a pixel format's row stride and buffer size follow from the width in
// elements and the rows: stride = width x strideFactor, buffer = width x
// rows x bufferFactor, halved when `halved`. Stride and Buffer keep the low
// 32 bits, as the picture records hold them; a halved buffer is halved before
// that, so that one whose halved size fits 32 bits is exact even when its
// unhalved product does not. CheckedBytes gives them unwrapped.
struct PixelSizeRule {
  uint32_t key;  // ko_pixel_format
  uint32_t strideFactor;
  uint32_t bufferFactor;
  bool halved;

  uint32_t Stride(uint32_t width) const { return width * strideFactor; }
  uint32_t Buffer(uint32_t width, uint32_t rows) const {
    // Wraps 64 bits only where the halved size does not fit 32 bits either.
    const uint64_t bytes = static_cast<uint64_t>(width) * rows * bufferFactor;
    return static_cast<uint32_t>(halved ? bytes / 2 : bytes);
  }
  // Stride and buffer of a width x rows picture in 64 bits, each product
  // checked: false when one does not fit in 64 bits (u32 sides times a factor
  // can exceed them), the outputs then unspecified.
  bool CheckedBytes(uint64_t width, uint64_t rows, uint64_t& stride, uint64_t& buffer) const {
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(width, static_cast<uint64_t>(strideFactor), &stride) ||
        __builtin_mul_overflow(width, rows, &bytes) ||
        __builtin_mul_overflow(bytes, static_cast<uint64_t>(bufferFactor), &bytes)) {
      return false;
    }
    buffer = halved ? bytes / 2 : bytes;
    return true;
  }
};

// The picture records hold 32-bit sizes. Both checks answer 0 when the
// value fits, else -1 after refusing on behalf of `site` (the descriptor's
// step that reads the tensor), so that no record holds a wrapped size.
//
// Whether a signed 64-bit dimension lies in [0, 2^32), the range of the
// 32-bit fields that hold it.
inline bool FitsU32(int64_t dim) { return dim >= 0 && static_cast<uint64_t>(dim) <= UINT32_MAX; }

// A signed 64-bit value that goes into a 32-bit field (a size, an offset, a
// padding): 0 when it lies in [0, 2^32), else an "EN0001" refusal of `param`
// showing the whole value, whose reason is reasonFormat filled with args,
// and -1. Its low 32 bits are never taken instead: they could pass every
// later check as another, small value.
template <typename... Args>
int CheckFitsU32(const ovra::log::CallSite& site, int64_t value, const char* param, const char* reasonFormat,
                 Args... args) noexcept {
  if (FitsU32(value)) return 0;
  return RefuseGraphValue(site, ValueText::WideSigned(value), param, reasonFormat, args...);
}

// The same for a value whose field a later check guards (a padding, a
// kernel size, a crop offset): 32 bits hold it when it lies in
// [-2^31, 2^32), and a negative one then stays the huge value (2^31 or more)
// it always was, for that check to refuse. Only a value whose low 32 bits
// would be another, possibly small value is refused here.
template <typename... Args>
int CheckHeldBy32Bits(const ovra::log::CallSite& site, int64_t value, const char* param, const char* reasonFormat,
                      Args... args) noexcept {
  if (value >= INT32_MIN && value <= static_cast<int64_t>(UINT32_MAX)) return 0;
  return RefuseGraphValue(site, ValueText::WideSigned(value), param, reasonFormat, args...);
}

// Storage dimension idx of a shape, whose value is dim (a signed 64-bit
// dimension, stored in a 32-bit field): "storageDim" refusal unless it lies
// in [0, 2^32).
int CheckStorageDim32(const ovra::log::CallSite& site, size_t idx, int64_t dim);
// The same for origin dimension idx (a picture's width or height):
// "originDim" refusal.
int CheckOriginDim32(const ovra::log::CallSite& site, size_t idx, int64_t dim);
// A picture of pixel format `format` whose row stride and buffer size are
// stride and buffer bytes (computed false: a product did not fit in 64 bits,
// the two sizes then unused): an internal report unless both fit in 32 bits.
int CheckPictureBytes32(const ovra::log::CallSite& site, uint32_t format, bool computed, uint64_t stride,
                        uint64_t buffer);

}  // namespace Ovra
