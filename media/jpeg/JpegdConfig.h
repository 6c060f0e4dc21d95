// The hardware JPEG decoder's configuration of one decode task (1176 bytes,
// little-endian), which the JPEG marker parser fills and the decode TLV list
// sends whole as the value of TLV type 3. Its layout is an interface with the
// device.
//
// A plain value type: no thread-safety of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace Ovra {
namespace Jpegd {

struct JpegdConfig {
  static constexpr uint32_t kDefaultInFormat = 5;
  static constexpr uint32_t kDefaultOutFormat = 1003;

  uint32_t inFormat = kDefaultInFormat;    // picture format, 0 to 4
  uint32_t outFormat = kDefaultOutFormat;  // output ko_pixel_format
  uint32_t reserved0 = 0;
  uint32_t yFac = 0;  // sampling byte (H << 4 | V) of frame component 1
  uint32_t uFac = 0;
  uint32_t vFac = 0;
  uint32_t dri = 0;   // restart interval
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t yStride = 0;
  uint32_t cStride = 0;
  uint32_t reserved1 = 0;
  uint64_t streamStart = 0;  // device address of the first byte after SOS
  uint64_t streamEnd = 0;    // device address just after the last EOI
  uint64_t yAddr = 0;
  uint64_t uvAddr = 0;
  uint32_t uvSwap = 0;
  uint32_t outputType = 0;
  uint32_t quantTable[64] = {};
  uint32_t dcHuffman[12] = {};
  uint32_t acMinCode[8] = {};
  uint32_t acValOffset[8] = {};
  uint32_t acValues[176] = {};
  uint32_t cropX0 = 0;
  uint32_t cropX1 = 0;
  uint32_t cropY0 = 0;
  uint32_t cropY1 = 0;
};

static_assert(sizeof(JpegdConfig) == 1176, "JpegdConfig is 1176 bytes");
static_assert(std::is_standard_layout<JpegdConfig>::value && std::is_trivially_copyable<JpegdConfig>::value,
              "JpegdConfig is copied byte for byte");
static_assert(offsetof(JpegdConfig, yFac) == 12 && offsetof(JpegdConfig, width) == 28 &&
                  offsetof(JpegdConfig, streamStart) == 48 && offsetof(JpegdConfig, uvSwap) == 80 &&
                  offsetof(JpegdConfig, quantTable) == 88 && offsetof(JpegdConfig, dcHuffman) == 344 &&
                  offsetof(JpegdConfig, acMinCode) == 392 && offsetof(JpegdConfig, acValOffset) == 424 &&
                  offsetof(JpegdConfig, acValues) == 456 && offsetof(JpegdConfig, cropX0) == 1160 &&
                  offsetof(JpegdConfig, cropY1) == 1172,
              "JpegdConfig layout");
static_assert(offsetof(JpegdConfig, outFormat) == 4 && offsetof(JpegdConfig, uFac) == 16 &&
                  offsetof(JpegdConfig, vFac) == 20 && offsetof(JpegdConfig, dri) == 24 &&
                  offsetof(JpegdConfig, height) == 32 && offsetof(JpegdConfig, yStride) == 36 &&
                  offsetof(JpegdConfig, cStride) == 40 && offsetof(JpegdConfig, reserved1) == 44 &&
                  offsetof(JpegdConfig, streamEnd) == 56 && offsetof(JpegdConfig, yAddr) == 64 &&
                  offsetof(JpegdConfig, uvAddr) == 72 && offsetof(JpegdConfig, outputType) == 84 &&
                  offsetof(JpegdConfig, cropX1) == 1164 && offsetof(JpegdConfig, cropY0) == 1168,
              "JpegdConfig layout, the other fields");

}  // namespace Jpegd
}  // namespace Ovra
