// The decode request that the JPEG marker parser's fuzz target makes of an
// input: the output format, precision mode and orientation follow from the
// input's length, so that the stream itself stays as the seeds wrote it. The
// seed maker uses the same rule to give the streams that must reach the
// header analysis a length whose output format the parser takes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovra_fuzz {

struct JpegdParserRequest {
  uint32_t outputFormat;
  uint32_t precisionMode;
  uint32_t orientation;
};

constexpr uint32_t kJpegdParserFormats[] = {10000, 1, 2, 3, 4, 5, 6, 1000, 1001, 0, 7};
constexpr size_t kJpegdParserFormatCount = sizeof(kJpegdParserFormats) / sizeof(kJpegdParserFormats[0]);

constexpr JpegdParserRequest JpegdParserRequestFor(size_t size) {
  return {kJpegdParserFormats[size % kJpegdParserFormatCount], static_cast<uint32_t>(size / 11 % 3),
          static_cast<uint32_t>(size / 33 % 9)};
}

// Whether the parser takes `format` as the output of a 4:2:0 picture, and so
// goes on to the header analysis: 1 and 2, and the unknown format 10000,
// which becomes the picture's default.
constexpr bool TakenFor420(uint32_t format) { return format == 10000 || format == 1 || format == 2; }

}  // namespace ovra_fuzz
