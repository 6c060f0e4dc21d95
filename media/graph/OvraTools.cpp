/*
 * Helpers that the graph kernels and descriptors call to turn tensor shapes and numbers into what
 * picture records need. Aligned sizes go through a table keyed by pixel format: both overloads of
 * the public function share one template, which aligns the sides, finds the row and lets it
 * compute stride and buffer. The 32-bit checks stand between 64-bit shape values and the narrower
 * record fields, and report on behalf of the call site handed in. Nothing here keeps state between
 * calls.
 */
#include "OvraTools.h"

#include <cinttypes>
#include <cstring>

#include "GraphReport.h"
#include "base/SortedTable.h"

namespace Ovra {

namespace {

// Strides and buffer sizes of pictures that a kernel lays out itself (from
// aligned sizes), by pixel format.
constexpr PixelSizeRule kAlignedSizeRules[] = {
    {0, 1, 1, false},     // one 8-bit plane
    {1, 1, 3, true},      // YUV 4:2:0 semi-planar
    {2, 1, 3, true},      //
    {3, 1, 2, false},     // YUV 4:2:2 semi-planar
    {4, 1, 2, false},     //
    {5, 1, 3, false},     // YUV 4:4:4 semi-planar
    {6, 1, 3, false},     //
    {7, 2, 2, false},     // packed 4:2:2
    {8, 2, 2, false},     //
    {9, 2, 2, false},     //
    {10, 2, 2, false},    //
    {11, 3, 3, false},    // packed three bytes a pixel
    {12, 3, 3, false},    //
    {13, 3, 3, false},    //
    {14, 4, 4, false},    // packed four bytes a pixel
    {15, 4, 4, false},    //
    {16, 4, 4, false},    //
    {17, 4, 4, false},    //
    {1000, 1, 2, false},  // YUV 4:4:0 semi-planar
    {1001, 1, 2, false},  //
    {1002, 4, 4, false},  // one 32-bit plane
};
static_assert(Vpc::KeysAscending(kAlignedSizeRules), "rules sorted by pixel format");

// Rounds up by integer division, so align need not be a power of two: 1918 with 16 gives 1933 / 16
// = 120, times 16 = 1920. The sum value + align - 1 has to stay below 2^32.
uint32_t AlignUp(uint32_t value, uint32_t align) {
  if (align == 0) return value;
  return (value + align - 1) / align * align;
}

template <typename Picture>
void ConfigureAligned(Picture& picture, uint32_t widthAlign, uint32_t heightAlign) {
  const uint32_t aw = AlignUp(picture.picture_width, widthAlign);
  const uint32_t ah = AlignUp(picture.picture_height, heightAlign);
  const PixelSizeRule* rule = Vpc::FindRow(kAlignedSizeRules, static_cast<uint32_t>(picture.picture_format));
  if (rule == nullptr) {
    // The function returns nothing, so a buffer size of 0 is how a caller learns that the format
    // has no rule.
    picture.picture_buffer_size = 0;
    return;
  }
  picture.picture_width_stride = rule->Stride(aw);
  picture.picture_height_stride = ah;
  // For 1918 x 1080 in format 1 with alignments 16 and 2, aw is 1920 and ah 1080: the stride is
  // 1920 and the buffer 1920 x 1080 x 3 / 2 = 3110400 bytes.
  picture.picture_buffer_size = rule->Buffer(aw, ah);
}

}  // namespace

bool InferDataFormatND(const gxrt::Shape& shape, gx::Format& format) {
  if (format != gx::FORMAT_ND) {
    OVRA_TLOGD_T(kGraphTag, "only FORMAT_ND need to infer");
    return true;
  }
  const size_t n = shape.GetDimNum();
  // This test also keeps n - 1 and n - 3 below from wrapping around, as n is unsigned.
  if (n != 3 && n != 4) {
    (void)GRAPH_REFUSE_VALUE(ValueText::Wide(n), "dimNum", "dims size[%zu] should be 3 or 4", n);
    return false;
  }
  // The channel is either last or just before the height (index 1 of 4
  // dimensions, 0 of 3).
  const int64_t last = shape.GetDim(n - 1);
  const int64_t beforeHeight = shape.GetDim(n - 3);
  auto isChannel = [](int64_t d) { return d == 1 || d == 3; };
  // The last dimension is tried first, so {1, 3, 224, 3}, which fits both layouts, becomes NHWC;
  // {1, 3, 224, 224} falls through to NCHW.
  if (isChannel(last)) {
    format = gx::FORMAT_NHWC;
    return true;
  }
  if (isChannel(beforeHeight)) {
    format = gx::FORMAT_NCHW;
    return true;
  }
  GRAPH_REPORT_INNER("Do not support to infer this FORMAT_ND");
  return false;
}

void ConfigureStrideAndBufferSize(ko_pic_info& picture, uint32_t widthAlign, uint32_t heightAlign) {
  ConfigureAligned(picture, widthAlign, heightAlign);
}

void ConfigureStrideAndBufferSize(ko_vpc_pic_info& picture, uint32_t widthAlign, uint32_t heightAlign) {
  ConfigureAligned(picture, widthAlign, heightAlign);
}

int CheckStorageDim32(const ovra::log::CallSite& site, size_t idx, int64_t dim) {
  return CheckFitsU32(site, dim, "storageDim", "storage dimension %zu is %" PRId64 ", not a 32-bit size.", idx, dim);
}

int CheckOriginDim32(const ovra::log::CallSite& site, size_t idx, int64_t dim) {
  return CheckFitsU32(site, dim, "originDim", "origin dimension %zu is %" PRId64 ", not a 32-bit size.", idx, dim);
}

int CheckPictureBytes32(const ovra::log::CallSite& site, uint32_t format, bool computed, uint64_t stride,
                        uint64_t buffer) {
  // Has to come first: after a failed multiplication stride and buffer hold no usable values.
  if (!computed) {
    GRAPH_REPORT_INNER_AT(site, "pic format %d needs more bytes than 64 bits hold.", static_cast<int>(format));
    return kGraphFailure;
  }
  if (stride <= UINT32_MAX && buffer <= UINT32_MAX) return 0;
  // Shows the larger of the two sizes, which is sure to be one that exceeds 32 bits.
  GRAPH_REPORT_INNER_AT(site, "pic format %d needs %lu bytes, more than 32 bits hold.", static_cast<int>(format),
                        static_cast<unsigned long>(buffer > stride ? buffer : stride));
  return kGraphFailure;
}

// Rebuilds the bit pattern field by field: the sign moves up 16 bits, the mantissa 13, and the
// exponent is rebased by 112. For 0x3C00 the exponent 15 becomes 127, which gives 1.0.
float HalfToFloat(uint16_t half) {
  constexpr uint32_t kHalfMantissaBits = 10;
  constexpr uint32_t kMantissaShift = 23 - kHalfMantissaBits;
  constexpr uint32_t kExponentBias = 127 - 15;
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
  const uint32_t exponent = (half >> kHalfMantissaBits) & 0x1Fu;
  uint32_t mantissa = half & 0x3FFu;
  uint32_t bits = 0;
  if (exponent == 0x1Fu) {
    // Infinity and NaN need their own case: rebasing exponent 31 would give 143, an ordinary
    // finite number.
    bits = sign | 0x7F800000u | (mantissa << kMantissaShift);
  } else if (exponent != 0) {
    bits = sign | ((exponent + kExponentBias) << 23) | (mantissa << kMantissaShift);
  } else if (mantissa != 0) {
    // Subnormal: normalise the mantissa; every such value is a normal float.
    uint32_t e = kExponentBias + 1;
    // Ends because the mantissa is not zero here, after ten shifts at most. For 0x0001 it takes
    // all ten: e drops from 113 to 103 and the value is 2^(103 - 127) = 2^-24.
    while ((mantissa & 0x400u) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (e << 23) | ((mantissa & 0x3FFu) << kMantissaShift);
  } else {
    // Keeps the sign of zero, so 0x8000 becomes -0.0.
    bits = sign;
  }
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

}  // namespace Ovra
