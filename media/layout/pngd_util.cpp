#include "layout/pngd_util.h"

#include <cstddef>

#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "layout/layout_refusal.h"
#include "layout/png_header.h"
#include "taven/secstr.h"

namespace ovra {
namespace Png {
namespace {

constexpr uint32_t kMinStreamLen = 33;         // signature, IHDR length and type, 13 IHDR bytes
constexpr uint32_t kMaxStreamLen = 134217728;  // 128 MiB
constexpr size_t kHeaderAt = 16;   // width, height, bit depth, colour type
constexpr size_t kHeaderSize = 10;
constexpr size_t kColourTypeAt = 9;  // within the copied header
constexpr uint32_t kMinSide = 32;
constexpr uint32_t kMaxSide = 4096;

// Output pixel formats that fix the stride rule.
constexpr uint32_t kPixelRgb888 = 12;
constexpr uint32_t kPixelRgba8888 = 16;

struct ColourType {
  uint8_t pngType;
  uint32_t pixelFormat;
};

// Palette pictures (3) are not taken.
constexpr ColourType kColourTypes[] = {
    {0, kPixelRgb888},    // grey
    {2, kPixelRgb888},    // true colour
    {4, kPixelRgba8888},  // grey with alpha
    {6, kPixelRgba8888},  // true colour with alpha
};

// Width strides of the decoder's output: 3 bytes a pixel on 128-pixel steps,
// or 4 bytes a pixel on 512-byte steps.
uint32_t WidthStrideOf(uint32_t pixelFormat, uint32_t width) {
  if (pixelFormat == kPixelRgb888) return ((width + 127) >> 7) * 384;
  return (width * 4 + 508) & ~511u;
}

}  // namespace

uint32_t PngGetImageInfo(const uint8_t* data, uint32_t len, koIMG_INFO_S* info) {
  if (data == nullptr || info == nullptr) {
    OVRA_TREPORT_NULL_PTR("WRAP", data == nullptr ? "data" : "info");
    return kPngNotSupported;
  }
  if (len < kMinStreamLen || len > kMaxStreamLen) {
    RefusePngStream(OVRA_CALL_SITE, "stream->len:%u out the range of [%u, %u]", len, kMinStreamLen, kMaxStreamLen);
    return kPngNotSupported;
  }
  if (!HasPngSignature(data)) {
    RefusePngStream(OVRA_CALL_SITE, "%s", "input file is not a png file, signature header check fail");
    return kPngNotSupported;
  }

  uint8_t header[kHeaderSize] = {};
  const errno_t copied = memcpy_s(header, sizeof(header), data + kHeaderAt, kHeaderSize);
  if (copied != EOK) {
    OVRA_TLOGE_REPORT("WRAP", "memcpy_s failed, ret = %d.", copied);
    return kPngInternalError;
  }

  const uint32_t width = PngBigEndianU32(header);
  const uint32_t height = PngBigEndianU32(header + 4);
  info->u32Width = width;
  info->u32Height = height;
  if (width < kMinSide || width > kMaxSide || height < kMinSide || height > kMaxSide) {
    RefusePngStream(OVRA_CALL_SITE, "width:%u or height:%u illegal, it should between [%ux%u, %ux%u]", width, height, kMinSide,
                    kMinSide, kMaxSide, kMaxSide);
    return kPngNotSupported;
  }

  const uint8_t colourType = header[kColourTypeAt];
  info->enPixelFormat = colourType;
  const ColourType* found = nullptr;
  for (const ColourType& entry : kColourTypes) {
    if (entry.pngType == colourType) found = &entry;
  }
  if (found == nullptr) {
    RefusePngStream(OVRA_CALL_SITE, "unsupported png color format:(%u)!", static_cast<unsigned int>(colourType));
    return kPngNotSupported;
  }

  info->u32HeightStride = (height + 15) & ~15u;
  info->u32WidthStride = WidthStrideOf(found->pixelFormat, width);
  info->u32ImgBufSize = info->u32WidthStride * info->u32HeightStride;
  return 0;
}

}  // namespace Png
}  // namespace ovra
