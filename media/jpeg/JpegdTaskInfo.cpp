/*
 * Classifies a pixel format by the directions in which its chroma is subsampled, using a search
 * through a fixed table.
 */
#include "jpeg/JpegdTaskInfo.h"

namespace Ovra {
namespace Jpegd {
namespace {

struct ImageTypeEntry {
  uint32_t pixelFormat;
  ImageType type;
};

constexpr ImageTypeEntry kImageTypes[] = {
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444, IMAGE_TYPE_NO_SUBSAMPLING},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444, IMAGE_TYPE_NO_SUBSAMPLING},
    {KO_PIXEL_FORMAT_YUV_400, IMAGE_TYPE_GREY},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420, IMAGE_TYPE_BOTH},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420, IMAGE_TYPE_BOTH},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422, IMAGE_TYPE_HORIZONTAL},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422, IMAGE_TYPE_HORIZONTAL},
    {KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440, IMAGE_TYPE_VERTICAL},
    {KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440, IMAGE_TYPE_VERTICAL},
};

}  // namespace

ImageType ImageTypeOf(uint32_t pixelFormat) {
  for (const ImageTypeEntry& entry : kImageTypes) {
    if (entry.pixelFormat == pixelFormat) return entry.type;
  }
  // Formats without an entry, packed RGB among them, get the same answer as 4:4:4, which makes
  // SetAlignedWidthAndHeight leave their sides and strides alone.
  return IMAGE_TYPE_NO_SUBSAMPLING;
}

}  // namespace Jpegd
}  // namespace Ovra
