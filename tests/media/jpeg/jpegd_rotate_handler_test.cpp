// The CPU rotation of decoded pictures against a plain reference that reads
// each destination sample from the source coordinates the turn names, on
// pictures whose strides exceed their widths and heights.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/JpegdRotateHandler.h"
#include "jpeg_test_support.h"
#include "sim_fixture.h"
#include "taven_sim/sim.h"

namespace {

using Ovra::Jpegd::JpegdRotateHandler;
using Plane = std::vector<std::vector<uint16_t>>;  // rows of samples (luma) or pairs (chroma)

constexpr uint8_t kFill = 0xEE;

// Chroma shape of a layout: rows and pairs from W and H, pitch in strides.
struct Layout {
  uint32_t rowDivisor;   // 0: no chroma
  uint32_t pairDivisor;  // pairs per row = W * 2 / pairDivisor
  uint32_t pitchFactor;
};
Layout LayoutOf(uint32_t format) {
  switch (format) {
    case 2:
      return {2, 4, 1};  // 4:2:0
    case 1:
      return {1, 4, 1};  // 4:2:2
    case 0:
      return {1, 2, 2};  // 4:4:4
    case 3:
      return {2, 2, 2};  // 4:4:0
    default:
      return {0, 1, 1};
  }
}

struct Geometry {
  uint32_t w, h, s, hs;
  size_t Bytes() const { return static_cast<size_t>(s) * hs * 3; }
};

Plane ReadLuma(const std::vector<uint8_t>& buf, const Geometry& g) {
  Plane p(g.h, std::vector<uint16_t>(g.w));
  for (uint32_t r = 0; r < g.h; ++r)
    for (uint32_t c = 0; c < g.w; ++c) p[r][c] = buf[r * g.s + c];
  return p;
}
Plane ReadChroma(const std::vector<uint8_t>& buf, const Geometry& g, uint32_t format) {
  const Layout l = LayoutOf(format);
  if (l.rowDivisor == 0) return {};
  const uint32_t rows = g.h / l.rowDivisor, pairs = g.w * 2 / l.pairDivisor, pitch = g.s * l.pitchFactor;
  Plane p(rows, std::vector<uint16_t>(pairs));
  const size_t base = static_cast<size_t>(g.s) * g.hs;
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t k = 0; k < pairs; ++k)
      p[r][k] = static_cast<uint16_t>(buf[base + r * pitch + 2 * k] | buf[base + r * pitch + 2 * k + 1] << 8);
  return p;
}
void WriteLuma(std::vector<uint8_t>& buf, const Geometry& g, const Plane& p) {
  for (uint32_t r = 0; r < p.size(); ++r)
    for (uint32_t c = 0; c < p[r].size(); ++c) buf[r * g.s + c] = static_cast<uint8_t>(p[r][c]);
}
void WriteChroma(std::vector<uint8_t>& buf, const Geometry& g, uint32_t format, const Plane& p) {
  const Layout l = LayoutOf(format);
  const size_t base = static_cast<size_t>(g.s) * g.hs;
  for (uint32_t r = 0; r < p.size(); ++r) {
    for (uint32_t k = 0; k < p[r].size(); ++k) {
      buf[base + r * g.s * l.pitchFactor + 2 * k] = static_cast<uint8_t>(p[r][k]);
      buf[base + r * g.s * l.pitchFactor + 2 * k + 1] = static_cast<uint8_t>(p[r][k] >> 8);
    }
  }
}

// A turn by its source coordinates: rows x cols of the result, and the
// source (row, col) of result (r, c).
template <typename Source>
Plane Turn(uint32_t rows, uint32_t cols, Source source) {
  Plane out(rows, std::vector<uint16_t>(cols));
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < cols; ++c) out[r][c] = source(r, c);
  return out;
}

// Luma: a quarter turn clockwise (90), a half turn, three quarters (270).
Plane TurnLuma(const Plane& y, uint32_t degrees) {
  const uint32_t h = static_cast<uint32_t>(y.size()), w = static_cast<uint32_t>(y[0].size());
  if (degrees == 90) return Turn(w, h, [&](uint32_t r, uint32_t c) { return y[h - 1 - c][r]; });
  if (degrees == 270) return Turn(w, h, [&](uint32_t r, uint32_t c) { return y[c][w - 1 - r]; });
  return Turn(h, w, [&](uint32_t r, uint32_t c) { return y[h - 1 - r][w - 1 - c]; });
}

// Chroma of picture W x H in each layout, as the turns define it.
Plane TurnChroma(const Plane& ch, uint32_t format, uint32_t w, uint32_t h, uint32_t degrees) {
  if (ch.empty()) return {};
  const uint32_t rows = static_cast<uint32_t>(ch.size()), pairs = static_cast<uint32_t>(ch[0].size());
  if (degrees == 180) return Turn(rows, pairs, [&](uint32_t r, uint32_t p) { return ch[rows - 1 - r][pairs - 1 - p]; });
  const bool quarter = degrees == 90;
  switch (format) {
    case 2:  // 4:2:0 and 4:4:4 turn like luma on their own grid
    case 0:
      return quarter ? Turn(pairs, rows, [&](uint32_t r, uint32_t p) { return ch[rows - 1 - p][r]; })
                     : Turn(pairs, rows, [&](uint32_t r, uint32_t p) { return ch[p][pairs - 1 - r]; });
    case 1:  // 4:2:2: destination W rows of H/2 pairs, two source rows per pair
      if (h < 2) return Plane(w, std::vector<uint16_t>(h / 2));
      return quarter ? Turn(w, h / 2, [&](uint32_t r, uint32_t p) { return ch[h - 1 - 2 * p - (r & 1)][r / 2]; })
                     : Turn(w, h / 2, [&](uint32_t r, uint32_t p) { return ch[2 * p + (r & 1)][w / 2 - 1 - r / 2]; });
    default:  // 4:4:0: destination W/2 rows of H pairs, two source pairs per row
      return quarter
                 ? Turn(w / 2, h, [&](uint32_t r, uint32_t q) { return ch[h / 2 - 1 - q / 2][2 * r + 1 - (q & 1)]; })
                 : Turn(w / 2, h, [&](uint32_t r, uint32_t q) { return ch[q / 2][w - 1 - 2 * r - (q & 1)]; });
  }
}

void Mirror(Plane& p) {
  for (auto& row : p) std::reverse(row.begin(), row.end());
}

struct Orientation {
  uint32_t orientation;
  uint32_t degrees;  // 0: none
  bool mirror;
};
constexpr Orientation kOrientations[] = {{2, 0, true},   {3, 180, false}, {4, 180, true}, {5, 90, true},
                                         {6, 90, false}, {7, 270, true},  {8, 270, false}};

// The expected destination: the fill, with the turned (and mirrored) planes
// written at the destination geometry (the source's for a half turn).
std::vector<uint8_t> Expected(const std::vector<uint8_t>& src, const Geometry& sg, const Geometry& dg, uint32_t format,
                              const Orientation& o) {
  Plane y = ReadLuma(src, sg);
  Plane ch = ReadChroma(src, sg, format);
  std::vector<uint8_t> out(dg.Bytes(), kFill);
  if (o.degrees == 0) out.assign(src.begin(), src.end());
  if (o.degrees != 0) {
    ch = TurnChroma(ch, format, sg.w, sg.h, o.degrees);
    y = TurnLuma(y, o.degrees);
  }
  if (o.mirror) {
    Mirror(y);
    Mirror(ch);
  }
  const Geometry& at = o.degrees == 180 ? sg : dg;
  WriteLuma(out, at, y);
  WriteChroma(out, at, format, ch);
  return out;
}

std::vector<uint8_t> Picture(const Geometry& g, uint32_t seed) {
  std::vector<uint8_t> buf(g.Bytes());
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint8_t>((i * 37 + seed * 11) % 251);
  return buf;
}

JpegdRotateHandler Handler(uint32_t orientation, uint32_t format, std::vector<uint8_t>& src, const Geometry& sg,
                           std::vector<uint8_t>& dst, const Geometry& dg) {
  JpegdRotateHandler h;
  h.orientation = orientation;
  h.source = src.data();
  h.destination = dst.data();
  h.srcWidth = sg.w;
  h.srcHeight = sg.h;
  h.srcWidthStride = sg.s;
  h.srcHeightStride = sg.hs;
  h.copySize = static_cast<uint32_t>(src.size());
  h.dstWidth = dg.w;
  h.dstHeight = dg.h;
  h.dstWidthStride = dg.s;
  h.dstHeightStride = dg.hs;
  h.imageFormat = format;
  return h;
}

class RotateHandlerTest : public ovra_test::SimTest {};

TEST_F(RotateHandlerTest, EveryOrientationAndLayoutMatchesTheReference) {
  const Geometry sources[] = {{6, 4, 16, 6}, {10, 6, 24, 8}};
  for (const Geometry& sg : sources) {
    for (const Orientation& o : kOrientations) {
      const bool swap = o.orientation >= 5;
      // A half turn or a plain mirror keeps the source geometry.
      const Geometry dg = swap ? Geometry{sg.h, sg.w, sg.hs + 8, sg.s - 2} : sg;
      for (uint32_t format = 0; format <= 4; ++format) {
        SCOPED_TRACE("orientation " + std::to_string(o.orientation) + ", format " + std::to_string(format) +
                     ", width " + std::to_string(sg.w));
        std::vector<uint8_t> src = Picture(sg, format);
        const std::vector<uint8_t> before = src;
        std::vector<uint8_t> dst(dg.Bytes(), kFill);
        EXPECT_EQ(Handler(o.orientation, format, src, sg, dst, dg).RotateImage(), 0);
        EXPECT_EQ(dst, Expected(before, sg, dg, format, o));
        EXPECT_EQ(src, before) << "the source is only read";
      }
    }
  }
}

TEST_F(RotateHandlerTest, HalfTurnTwiceGivesThePictureBack) {
  const Geometry g{6, 4, 16, 6};
  std::vector<uint8_t> src = Picture(g, 3);
  std::vector<uint8_t> once(g.Bytes(), kFill);
  std::vector<uint8_t> twice(g.Bytes(), kFill);
  Handler(3, 2, src, g, once, g).RotateImage();
  Handler(3, 2, once, g, twice, g).RotateImage();
  EXPECT_EQ(ReadLuma(twice, g), ReadLuma(src, g));
  EXPECT_EQ(ReadChroma(twice, g, 2), ReadChroma(src, g, 2));
}

TEST_F(RotateHandlerTest, QuarterTurnReadsTheFirstColumnBottomUp) {
  const Geometry sg{4, 2, 64, 2};
  const Geometry dg{2, 4, 64, 4};
  std::vector<uint8_t> src(sg.Bytes(), 0);
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t c = 0; c < 4; ++c) src[r * 64 + c] = static_cast<uint8_t>(10 * r + c + 1);
  std::vector<uint8_t> dst(dg.Bytes(), kFill);
  Handler(6, 4, src, sg, dst, dg).RotateImage();
  EXPECT_EQ(dst[0], src[64]) << "src Y(1, 0)";
  EXPECT_EQ(dst[1], src[0]) << "src Y(0, 0)";
  EXPECT_EQ(dst[2], kFill);
}

TEST_F(RotateHandlerTest, MirrorMovesChromaPairsWhole) {
  const Geometry g{6, 2, 8, 2};
  std::vector<uint8_t> src(g.Bytes(), 0);
  const uint8_t row[6] = {0x11, 0x12, 0x21, 0x22, 0x31, 0x32};  // pairs 0, 1, 2
  std::copy(row, row + 6, src.begin() + 16);
  std::vector<uint8_t> dst(g.Bytes(), kFill);
  Handler(2, 2, src, g, dst, g).RotateImage();
  const std::vector<uint8_t> mirrored(dst.begin() + 16, dst.begin() + 22);
  EXPECT_EQ(mirrored, (std::vector<uint8_t>{0x31, 0x32, 0x21, 0x22, 0x11, 0x12}));
}

TEST_F(RotateHandlerTest, UnloadedLayoutMirrorsOnlyTheLuma) {
  const Geometry g{6, 4, 16, 6};
  const std::string refusal = "in MirrorYuv, not support format 100.";
  for (const Orientation& o : kOrientations) {
    SCOPED_TRACE(o.orientation);
    taven_sim::ResetCaptures();
    std::vector<uint8_t> src = Picture(g, 5);
    std::vector<uint8_t> dst(g.Bytes(), kFill);
    JpegdRotateHandler h = Handler(o.orientation, 0, src, g, dst, g);
    h.imageFormat = Ovra::Jpegd::kRawFormatUnknown;
    h.RotateImage();
    std::vector<uint8_t> expected = o.degrees == 0 ? src : std::vector<uint8_t>(g.Bytes(), kFill);
    if (o.mirror) {
      Plane y = ReadLuma(expected, g);
      Mirror(y);
      WriteLuma(expected, g, y);
    }
    EXPECT_EQ(dst, expected);
    EXPECT_EQ(jpeg_test::Logged(DLOG_ERROR, refusal), o.mirror);
  }
}

TEST_F(RotateHandlerTest, OrientationOutsideTheTableIsLoggedAndChangesNothing) {
  const Geometry g{6, 4, 16, 6};
  std::vector<uint8_t> src = Picture(g, 1);
  std::vector<uint8_t> dst(g.Bytes(), kFill);
  EXPECT_EQ(Handler(9, 2, src, g, dst, g).RotateImage(), 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(g.Bytes(), kFill));
  EXPECT_TRUE(jpeg_test::Logged(DLOG_ERROR, "orientation: 9, is error when rotate post process."));
  dst.assign(g.Bytes(), kFill);
  EXPECT_EQ(Handler(1, 2, src, g, dst, g).RotateImage(), 0);
  EXPECT_EQ(dst, std::vector<uint8_t>(g.Bytes(), kFill)) << "upright already";
}

}  // namespace
