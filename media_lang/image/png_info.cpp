/*
 * Reads picture facts from the start of a PNG stream in host memory. Size is tested first, then
 * the signature, then the fields are decoded and the colour type is mapped to a component count.
 * Any refusal returns before an output is written.
 */
#include "png_info.h"

#include "layout/png_header.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

// Signature (8), chunk length and type (8) and the image header's data (13) make 29 bytes; the
// limit asks for one more.
constexpr uint32_t kMinPngSize = 30;

// Components of a PNG colour type; 0 for the types that are refused.
int32_t PngComponents(uint8_t colourType) {
  switch (colourType) {
    case 0:
      return 1;
    case 4:
      return 2;
    case 2:
      return 3;
    case 6:
      return 4;
    default:
      return 0;
  }
}

}  // namespace

tvlovraError ReadPngImgInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height, int32_t* components,
                            uint32_t* bitDepth, const log::CallSite& site) {
  if (size < kMinPngSize) {
    TVL_LOGE_INNER_AT(site, "%sinvalid png image size %u, it must be larger than 29", size);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The signature check gets no length, so the size test has to come before it.
  if (!::ovra::Png::HasPngSignature(bytes)) {
    TVL_LOGE_INNER_AT(site, "%s[Check][PngImage]invalid png image");
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  const ::ovra::Png::PngHeaderFields fields = ::ovra::Png::ReadPngHeaderFields(bytes);
  const int32_t found = PngComponents(fields.colourType);
  // A palette image (type 3) maps to 0 and is refused only when components are asked for;
  // otherwise its width, height and bit depth are still returned.
  if (components != nullptr && found == 0) {
    TVL_LOGE_INNER_AT(site, "%s[Check][Pngtype]invalid png color type %u, only support 0, 2, 4 or 6",
                      static_cast<uint32_t>(fields.colourType));
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  // Only a header that passed every check reaches the caller's outputs.
  if (width != nullptr) *width = fields.width;
  if (height != nullptr) *height = fields.height;
  if (bitDepth != nullptr) *bitDepth = fields.bitDepth;
  if (components != nullptr) *components = found;
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl
