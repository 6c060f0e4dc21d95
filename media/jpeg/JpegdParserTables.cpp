/*
 * Supplies the JPEG parser's fixed tables and builds the default quantisation segment at compile
 * time, by reordering two row-major tables into stream order. The finished segment and the swap
 * table are plain constants, so no set-up call has to come before their use.
 */
#include "jpeg/JpegdParserTables.h"

namespace Ovra {
namespace Jpegd {

// Declared extern in the header: one definition, usable in constant
// expressions below.
constexpr uint8_t kJpegZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,   //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,  //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,  //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

namespace {

// T.81 Table K.1, natural order.
constexpr uint8_t kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99,
};

// T.81 Table K.2, natural order.
constexpr uint8_t kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,
};

constexpr AnnexKSegment MakeAnnexKSegment() {
  AnnexKSegment seg{};
  seg[0] = 0;
  // The length counts its own two bytes: 2 + 2 * 65 = 132. That fits in one byte, which is why the
  // high byte above can stay 0.
  seg[1] = static_cast<uint8_t>(seg.size());
  const uint8_t* tables[2] = {kLumaQuant, kChromaQuant};
  for (size_t t = 0; t < 2; ++t) {
    // Each table takes one id byte and 64 values, so table 0 starts at byte 2 and table 1 at byte
    // 67.
    const size_t at = 2 + 65 * t;
    seg[at] = static_cast<uint8_t>(t);  // 8-bit precision, id t
    // Position i receives the value found at its row-major index. For i = 2 that index is 8, so
    // the luminance table yields 12, the first value of its second row.
    for (size_t i = 0; i < 64; ++i) seg[at + 1 + i] = tables[t][kJpegZigzagToNatural[i]];
  }
  return seg;
}

constexpr AnnexKSegment kAnnexK = MakeAnnexKSegment();

}  // namespace

const AnnexKSegment& AnnexKQuantSegment() { return kAnnexK; }

// The position is not the pixel format: 1000 sits at index 23, right after 22. A lookup therefore
// has to compare pixelFormat.
const UvSwapEntry kUvSwapTable[kUvSwapEntries] = {
    {0, 1},  {1, 1},  {2, 0},  {3, 1},  {4, 0},  {5, 1},  {6, 0},    {7, 1},    {8, 1},
    {9, 1},  {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1},   {16, 1},   {17, 1},
    {18, 1}, {19, 0}, {20, 0}, {21, 0}, {22, 0}, {1000, 1}, {1001, 0}, {1002, 1}, {10000, 0},
};

}  // namespace Jpegd
}  // namespace Ovra
