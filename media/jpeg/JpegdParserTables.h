// Constant tables of the JPEG marker parser: the zig-zag order of T.81, the
// Annex K quantisation tables as a DQT segment and the chroma swap flag of
// each output pixel format.
//
// Thread-safe: constant data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Ovra {
namespace Jpegd {

// Natural (row-major) index of each zig-zag position.
extern const uint8_t kJpegZigzagToNatural[64];

// A DQT segment (from its length field on) defining T.81 Tables K.1 (id 0,
// luminance) and K.2 (id 1, chrominance), in the stream's zig-zag order.
using AnnexKSegment = std::array<uint8_t, 2 + 2 * 65>;
const AnnexKSegment& AnnexKQuantSegment();

struct UvSwapEntry {
  uint32_t pixelFormat;
  uint32_t swap;
};
constexpr size_t kUvSwapEntries = 27;
extern const UvSwapEntry kUvSwapTable[kUvSwapEntries];

}  // namespace Jpegd
}  // namespace Ovra
