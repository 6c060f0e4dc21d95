// The CPU rotation of decoded pictures against a plain reference that reads
// each destination sample from the source coordinates the turn names, on
// pictures whose strides exceed their widths and heights.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg/JpegdRotateHandler.h"
#include "jpeg_test_support.h"
#include "log_site.h"
#include "rotate_codes.h"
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

// The rows of a picture's planes copied between two buffers of the same
// stride whose chroma planes start at `fromChroma` and `toChroma`.
void CopyPlaneRows(const uint8_t* from, uint64_t fromChroma, uint8_t* to, uint64_t toChroma, const Geometry& g,
                   uint32_t format) {
  for (uint32_t r = 0; r < g.h; ++r) std::memcpy(to + size_t{r} * g.s, from + size_t{r} * g.s, g.w);
  const Layout l = LayoutOf(format);
  if (l.rowDivisor == 0) return;
  const size_t pitch = size_t{g.s} * l.pitchFactor;
  const size_t rowBytes = 2 * (size_t{g.w} * 2 / l.pairDivisor);
  for (uint32_t r = 0; r < g.h / l.rowDivisor; ++r) {
    std::memcpy(to + toChroma + r * pitch, from + fromChroma + r * pitch, rowBytes);
  }
}

// A picture whose stride times height stride is 4 GiB, so that its chroma
// plane starts past what 32 bits can count: every turn finds both chroma
// planes where they start, and its planes come out as those of the same
// picture packed tight. Sparse mappings: only the touched pages exist.
TEST_F(RotateHandlerTest, ChromaPlanesStartingPastFourGibAreReadAndWrittenWhereTheyStart) {
  constexpr uint32_t kStride = 4096;
  constexpr uint32_t kFarRows = 1u << 20;  // kStride x kFarRows = 4 GiB
  constexpr uint64_t kFarChroma = uint64_t{kStride} * kFarRows;
  const size_t mapped = kFarChroma + (1u << 20);
  for (const Orientation& o : kOrientations) {
    if (o.degrees == 0) continue;  // a plain mirror copies `copySize` bytes, a u32
    for (uint32_t format = 0; format <= 3; ++format) {
      SCOPED_TRACE("orientation " + std::to_string(o.orientation) + ", format " + std::to_string(format));
      const bool swap = o.orientation >= 5;
      const Geometry sg{64, 4, kStride, 4};
      const Geometry dg = swap ? Geometry{4, 64, kStride, 64} : sg;
      const std::vector<uint8_t> tight = Picture(sg, format + 7);
      void* srcMap = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      void* dstMap = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (srcMap == MAP_FAILED || dstMap == MAP_FAILED) {
        if (srcMap != MAP_FAILED) munmap(srcMap, mapped);
        if (dstMap != MAP_FAILED) munmap(dstMap, mapped);
        GTEST_SKIP() << "no 4 GiB address ranges";
      }
      uint8_t* src = static_cast<uint8_t*>(srcMap);
      uint8_t* dst = static_cast<uint8_t*>(dstMap);
      CopyPlaneRows(tight.data(), uint64_t{sg.s} * sg.hs, src, kFarChroma, sg, format);
      std::vector<uint8_t> out(dg.Bytes(), kFill);
      CopyPlaneRows(out.data(), uint64_t{dg.s} * dg.hs, dst, kFarChroma, dg, format);

      JpegdRotateHandler h;
      h.orientation = o.orientation;
      h.source = src;
      h.destination = dst;
      h.srcWidth = sg.w;
      h.srcHeight = sg.h;
      h.srcWidthStride = kStride;
      h.srcHeightStride = kFarRows;
      h.dstWidth = dg.w;
      h.dstHeight = dg.h;
      h.dstWidthStride = kStride;
      h.dstHeightStride = kFarRows;
      h.imageFormat = format;
      EXPECT_EQ(h.RotateImage(), 0);

      CopyPlaneRows(dst, kFarChroma, out.data(), uint64_t{dg.s} * dg.hs, dg, format);
      EXPECT_EQ(out, Expected(tight, sg, dg, format, o));
      munmap(srcMap, mapped);
      munmap(dstMap, mapped);
    }
  }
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

// ---- every orientation and layout at odd sizes against the formulas --------------

// The handler's steps written out sample by sample, as the turns and the
// mirror define them (unsigned 32-bit index arithmetic), with the debug lines
// they log.
class FormulaTurn {
 public:
  explicit FormulaTurn(const JpegdRotateHandler& h)
      : h_(h), w_(h.srcWidth), hh_(h.srcHeight), s_(h.srcWidthStride), ds_(h.dstWidthStride) {}

  std::vector<std::string> Run() {
    lines_ = {"start rotate orientation " + std::to_string(h_.orientation)};
    if (h_.orientation < 1 || h_.orientation > 8) {
      lines_.push_back("orientation: " + std::to_string(h_.orientation) + ", is error when rotate post process.");
      return lines_;
    }
    const bool mirror = h_.orientation == 2 || h_.orientation == 4 || h_.orientation == 5 || h_.orientation == 7;
    if (h_.orientation == 2) std::memcpy(h_.destination, h_.source, h_.copySize);
    if (h_.orientation == 3 || h_.orientation == 4) Turn180();
    if (h_.orientation == 5 || h_.orientation == 6) Turn90();
    if (h_.orientation == 7 || h_.orientation == 8) Turn270();
    if (mirror) Mirror();
    lines_.push_back("end rotate orientation " + std::to_string(h_.orientation));
    return lines_;
  }

 private:
  uint32_t Format() const { return h_.imageFormat; }
  uint32_t ChromaPitchFactor() const { return Format() == 0 || Format() == 3 ? 2 : 1; }
  uint8_t* SrcPair(uint32_t r, uint32_t p) const {
    return h_.source + s_ * h_.srcHeightStride + r * s_ * ChromaPitchFactor() + 2 * p;
  }
  uint8_t* DstPair(uint32_t r, uint32_t p) const {
    return h_.destination + ds_ * h_.dstHeightStride + r * ds_ * ChromaPitchFactor() + 2 * p;
  }
  // A half turn writes with the source geometry.
  uint8_t* HalfTurnPair(uint32_t r, uint32_t p) const {
    return h_.destination + s_ * h_.srcHeightStride + r * s_ * ChromaPitchFactor() + 2 * p;
  }
  static void Put(uint8_t* to, const uint8_t* from) {
    to[0] = from[0];
    to[1] = from[1];
  }

  void Turn90() {
    if (Format() > 4) return;
    for (uint32_t r = 0; r < w_; ++r)
      for (uint32_t c = 0; c < hh_; ++c) h_.destination[r * ds_ + c] = h_.source[(hh_ - 1 - c) * s_ + r];
    switch (Format()) {
      case 2:
        for (uint32_t r = 0; r < w_ / 2; ++r)
          for (uint32_t p = 0; p < hh_ / 2; ++p) Put(DstPair(r, p), SrcPair(hh_ / 2 - 1 - p, r));
        break;
      case 0:
        for (uint32_t r = 0; r < w_; ++r)
          for (uint32_t p = 0; p < hh_; ++p) Put(DstPair(r, p), SrcPair(hh_ - 1 - p, r));
        break;
      case 1:
        if (hh_ < 2) break;
        for (uint32_t x = 0; x < w_ / 2; ++x) {
          for (uint32_t p = 0; p < hh_ / 2; ++p) {
            Put(DstPair(2 * x, p), SrcPair(hh_ - 1 - 2 * p, x));
            Put(DstPair(2 * x + 1, p), SrcPair(hh_ - 2 - 2 * p, x));
          }
        }
        break;
      case 3:
        for (uint32_t r = 0; r < w_ / 2; ++r) {
          for (uint32_t k = 0; k < hh_ / 2; ++k) {
            Put(DstPair(r, 2 * k), SrcPair(hh_ / 2 - 1 - k, 2 * r + 1));
            Put(DstPair(r, 2 * k + 1), SrcPair(hh_ / 2 - 1 - k, 2 * r));
          }
        }
        break;
      default:
        break;
    }
  }

  void Turn270() {
    if (Format() > 4) return;
    for (uint32_t r = 0; r < w_; ++r)
      for (uint32_t c = 0; c < hh_; ++c) h_.destination[r * ds_ + c] = h_.source[c * s_ + (w_ - 1 - r)];
    switch (Format()) {
      case 2:
        for (uint32_t r = 0; r < w_ / 2; ++r)
          for (uint32_t p = 0; p < hh_ / 2; ++p) Put(DstPair(r, p), SrcPair(p, w_ / 2 - 1 - r));
        break;
      case 0:
        for (uint32_t r = 0; r < w_; ++r)
          for (uint32_t p = 0; p < hh_; ++p) Put(DstPair(r, p), SrcPair(p, w_ - 1 - r));
        break;
      case 1:
        if (hh_ < 2) break;
        for (uint32_t x = 0; x < w_ / 2; ++x) {
          for (uint32_t p = 0; p < hh_ / 2; ++p) {
            Put(DstPair(2 * x, p), SrcPair(2 * p, w_ / 2 - 1 - x));
            Put(DstPair(2 * x + 1, p), SrcPair(2 * p + 1, w_ / 2 - 1 - x));
          }
        }
        break;
      case 3:
        for (uint32_t r = 0; r < w_ / 2; ++r) {
          for (uint32_t k = 0; k < hh_ / 2; ++k) {
            Put(DstPair(r, 2 * k), SrcPair(k, w_ - 1 - 2 * r));
            Put(DstPair(r, 2 * k + 1), SrcPair(k, w_ - 2 - 2 * r));
          }
        }
        break;
      default:
        break;
    }
  }

  void Turn180() {
    if (Format() > 4) return;
    for (uint32_t r = 0; r < hh_; ++r)
      for (uint32_t c = 0; c < w_; ++c) h_.destination[r * s_ + c] = h_.source[(hh_ - 1 - r) * s_ + (w_ - 1 - c)];
    // (rows, pairs) of the source chroma plane.
    uint32_t rows = 0;
    uint32_t pairs = 0;
    switch (Format()) {
      case 2:
        rows = hh_ / 2, pairs = w_ / 2;
        break;
      case 0:
        rows = hh_, pairs = w_;
        break;
      case 1:
        rows = hh_, pairs = w_ / 2;
        break;
      case 3:
        rows = hh_ / 2, pairs = w_;
        break;
      default:
        break;
    }
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t p = 0; p < pairs; ++p) Put(HalfTurnPair(r, p), SrcPair(rows - 1 - r, pairs - 1 - p));
  }

  void Mirror() {
    const uint32_t dw = h_.dstWidth, dh = h_.dstHeight, dhs = h_.dstHeightStride;
    lines_.push_back("mirror y, width=" + std::to_string(dw) + ", height=" + std::to_string(dh) +
                     ", width_stride=" + std::to_string(ds_) + ", height_stride=" + std::to_string(dhs));
    for (uint32_t r = 0; r < dh; ++r)
      for (uint32_t lo = 0, hi = dw; lo + 1 < hi; ++lo, --hi)
        std::swap(h_.destination[r * ds_ + lo], h_.destination[r * ds_ + hi - 1]);
    uint32_t rows = 0, bytes = 0, pitch = 0;
    switch (Format()) {
      case 2:
        rows = dh / 2, bytes = dw, pitch = ds_;
        break;
      case 1:
        rows = dh, bytes = dw, pitch = ds_;
        break;
      case 0:
        rows = dh, bytes = 2 * dw, pitch = 2 * ds_;
        break;
      case 3:
        rows = dh / 2, bytes = 2 * dw, pitch = 2 * ds_;
        break;
      case 4:
        return;
      default:
        lines_.push_back("in MirrorYuv, not support format " + std::to_string(Format()) + ".");
        return;
    }
    lines_.push_back("mirror uv uvWidth = " + std::to_string(bytes) + ", uvHeight = " + std::to_string(rows) +
                     ", uvWidthStride = " + std::to_string(pitch) + ".");
    uint8_t* base = h_.destination + ds_ * dhs;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t i = 0; i < bytes / 4; ++i) {
        uint8_t* a = base + r * pitch + 2 * i;
        uint8_t* b = base + r * pitch + 2 * (bytes / 2 - 1 - i);
        std::swap(a[0], b[0]);
        std::swap(a[1], b[1]);
      }
    }
  }

  const JpegdRotateHandler& h_;
  const uint32_t w_, hh_, s_, ds_;
  std::vector<std::string> lines_;
};

// A destination of `bytes` sentinel bytes, in a pattern, so that a mirror of
// bytes no turn wrote shows as well.
std::vector<uint8_t> Sentinels(size_t bytes) {
  std::vector<uint8_t> buf(bytes);
  for (size_t i = 0; i < bytes; ++i) buf[i] = static_cast<uint8_t>(0xC0 | (i % 53));
  return buf;
}

// One handler run over a sentinel destination against the formulas: every
// byte of the destination buffer, the debug lines, the source unchanged.
// `lineAligned`: the destination starts on a 64-byte line, as the decoder's
// buffers do (else where the allocation put it).
void ExpectTheFormulas(uint32_t orientation, uint32_t format, const Geometry& sg, const Geometry& dg,
                       uint32_t copySize, bool lineAligned = false) {
  std::vector<uint8_t> src = Picture(sg, orientation + format);
  const std::vector<uint8_t> before = src;
  const size_t bytes = std::max(sg.Bytes(), dg.Bytes()) + 64;
  std::vector<uint8_t> dst = Sentinels(bytes);
  std::vector<uint8_t> expected = dst;
  JpegdRotateHandler h = Handler(orientation, format, src, sg, dst, dg);
  const size_t offset = lineAligned ? (64 - reinterpret_cast<uintptr_t>(dst.data()) % 64) % 64 : 0;
  h.destination += offset;
  h.copySize = copySize;
  JpegdRotateHandler reference = h;
  reference.destination = expected.data() + offset;
  const std::vector<std::string> lines = FormulaTurn(reference).Run();
  taven_sim::ResetCaptures();
  EXPECT_EQ(h.RotateImage(), 0);
  ASSERT_EQ(dst, expected);
  EXPECT_EQ(ovra_test::LogMessages(), lines);
  // The mirror's lines name its two steps, also when one pass does their work.
  for (const std::string& line : lines) {
    const char* step = line.rfind("mirror y,", 0) == 0   ? "MirrorY"
                       : line.rfind("mirror uv", 0) == 0 ? "MirrorUV"
                                                         : nullptr;
    if (step == nullptr) continue;
    const std::vector<ovra_test::LineSite> sites = ovra_test::LinesOf(taven_sim::kDebug, line);
    ASSERT_EQ(sites.size(), 1u) << line;
    EXPECT_EQ(sites[0].site.func, step) << line;
  }
  EXPECT_EQ(src, before) << "the source is only read";
}

// The formulas on each vector code of the plane operations.
using RotateHandlerCodeTest = jpeg_test::RotateCodeTestOn<ovra_test::SimTest>;

TEST_P(RotateHandlerCodeTest, EveryOrientationAndLayoutAtOddSizesFollowsTheFormulas) {
  struct Size {
    uint32_t w, h;
  };
  // Odd and even sizes, below and above the vector blocks, over a few tiles.
  const Size sizes[] = {{33, 17}, {4095, 3}, {3, 4095}, {1, 1}, {2, 1}, {1, 2}, {34, 18}, {130, 67}, {200, 96}};
  // The destination geometry is the turned picture's, or one that does not
  // match it (a narrower mirror, another stride); the copy of orientation 2
  // holds the whole picture or stops short of its chroma.
  enum Variant { kMatching, kOtherGeometry, kShortCopy };
  for (const Size& size : sizes) {
    // Strides a few bytes and rows over the picture; they stay unwritten.
    const Geometry sg{size.w, size.h, size.w + 7, size.h + 3};
    for (uint32_t orientation = 1; orientation <= 9; ++orientation) {
      const bool swap = orientation >= 5 && orientation <= 8;
      for (uint32_t format : {0u, 1u, 2u, 3u, 4u, 100u}) {
        for (Variant variant : {kMatching, kOtherGeometry, kShortCopy}) {
          Geometry dg = swap ? Geometry{sg.h, sg.w, sg.h + 9, sg.w + 5} : sg;
          if (variant == kOtherGeometry) {
            dg.s += 4;
            if (dg.w > 1) dg.w -= 1;
          }
          SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + ", orientation " +
                       std::to_string(orientation) + ", format " + std::to_string(format) + ", variant " +
                       std::to_string(variant));
          const uint32_t copySize = static_cast<uint32_t>(variant == kShortCopy ? sg.s * sg.h + sg.s / 2 : sg.Bytes());
          ExpectTheFormulas(orientation, format, sg, dg, copySize);
        }
      }
    }
  }
}

// Passes of 32 MB or more stream their rows: the mirrored copy (luma and
// chroma rows read downwards, the 25 MB after them streamed as well on the
// vector codes), the half turns of the 4:4:4 and 4:2:2 pictures (both
// planes, by the walk the rule takes for streamed passes of their size) and
// the flip of the 4:4:4 picture (its rows read upwards from their ends);
// the grey half turn's 17 MB plane goes through the cache, by the rule's
// walk for cached passes.
// Row reversals have no AVX-512 code of their own (that code runs AVX2's).
using RotateHandlerRowsCodeTest = RotateHandlerCodeTest;
TEST_P(RotateHandlerRowsCodeTest, PicturesLargerThanTheCacheFollowTheFormulas) {
  const Geometry g{4099, 4097, 4103, 4098};
  ExpectTheFormulas(2, 2, g, g, static_cast<uint32_t>(g.Bytes()));
  ExpectTheFormulas(3, 4, g, g, static_cast<uint32_t>(g.Bytes()));
  ExpectTheFormulas(3, 0, g, g, static_cast<uint32_t>(g.Bytes()));
  ExpectTheFormulas(3, 1, g, g, static_cast<uint32_t>(g.Bytes()));
  ExpectTheFormulas(4, 0, g, g, static_cast<uint32_t>(g.Bytes()));
}

// Every pass streamed: the mirrored copies, half turns and flips at odd
// sizes and alignments, whose streamed rows start and end off the vector
// steps.
TEST_P(RotateHandlerRowsCodeTest, StreamedPassesAtOddSizesFollowTheFormulas) {
  Ovra::Jpegd::UseStreamingPassBytes(1);
  const Geometry sizes[] = {{33, 17, 40, 20}, {130, 67, 137, 70}, {200, 96, 200, 96}, {4095, 3, 4101, 3}};
  for (const Geometry& g : sizes) {
    for (uint32_t orientation : {2u, 3u, 4u}) {
      for (uint32_t format : {0u, 1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(std::to_string(g.w) + "x" + std::to_string(g.h) + ", orientation " +
                     std::to_string(orientation) + ", format " + std::to_string(format));
        ExpectTheFormulas(orientation, format, g, g, static_cast<uint32_t>(g.Bytes()));
      }
    }
  }
  Ovra::Jpegd::UseStreamingPassBytes(0);
  EXPECT_EQ(Ovra::Jpegd::StreamingPassBytes(), Ovra::Jpegd::kStreamingPassBytes);
}

// Half turns by either walk, through the cache and streamed, at odd sizes
// and strides: orientation 3, and 4 at another destination geometry (the
// half turn, then the mirror in place).
TEST_P(RotateHandlerCodeTest, HalfTurnsByEitherWalkFollowTheFormulas) {
  struct Restore {
    ~Restore() {
      Ovra::Jpegd::UseHalfTurnWalkRule();
      Ovra::Jpegd::UseStreamingPassBytes(0);
    }
  } restore;
  const Geometry sizes[] = {{1, 1, 7, 3}, {2, 3, 9, 4}, {33, 17, 40, 20}, {130, 67, 137, 70}, {4095, 3, 4101, 3}};
  for (Ovra::Jpegd::HalfTurnWalk walk : {Ovra::Jpegd::HalfTurnWalk::kTwoEnded, Ovra::Jpegd::HalfTurnWalk::kOneEnded}) {
    Ovra::Jpegd::UseHalfTurnWalk(walk);
    for (uint64_t streamingBytes : {uint64_t{0}, uint64_t{1}}) {
      Ovra::Jpegd::UseStreamingPassBytes(streamingBytes);
      for (const Geometry& g : sizes) {
        Geometry other = g;
        other.s += 4;
        if (other.w > 1) other.w -= 1;
        for (uint32_t format : {0u, 1u, 2u, 3u, 4u}) {
          SCOPED_TRACE(std::string(walk == Ovra::Jpegd::HalfTurnWalk::kOneEnded ? "one-ended" : "two-ended") +
                       (streamingBytes != 0 ? ", streamed, " : ", ") + std::to_string(g.w) + "x" +
                       std::to_string(g.h) + ", format " + std::to_string(format));
          ExpectTheFormulas(3, format, g, g, static_cast<uint32_t>(g.Bytes()));
          ExpectTheFormulas(4, format, g, other, static_cast<uint32_t>(g.Bytes()));
        }
      }
    }
  }
}

// Quarter turns of pictures of 4 MB or more stream, each plane's whole
// destination lines where they start on a line (strides of a multiple of 64
// bytes off a page): at 1601 x 1001 the 4:4:4 picture (5 MB) streams and the
// others go through the cache; at 2100 x 2000 the grey, 4:2:2 (two planes
// of every other row) and 4:4:0 (two pairs a sample, swapped, or in their
// order where one pass mirrors) pictures stream; at 2101 x 2001 their
// mirrors follow the streamed 4:2:2 and 4:4:0 turns in place.
TEST_P(RotateHandlerCodeTest, QuarterTurnsOfPicturesOf4MBOrMoreFollowTheFormulas) {
  struct Case {
    Geometry sg, dg;
    std::vector<uint32_t> formats;
    std::vector<uint32_t> orientations;
  };
  const Case cases[] = {{{1601, 1001, 1664, 1008}, {1001, 1601, 1024, 1616}, {0, 1, 2, 3, 4}, {5, 6, 7, 8}},
                        {{2100, 2000, 2112, 2000}, {2000, 2100, 2112, 2112}, {1, 3, 4}, {5, 8}},
                        {{2101, 2001, 2112, 2016}, {2001, 2101, 2112, 2112}, {1, 3}, {7}}};
  for (const Case& c : cases) {
    for (uint32_t orientation : c.orientations) {
      for (uint32_t format : c.formats) {
        SCOPED_TRACE(std::to_string(c.sg.w) + "x" + std::to_string(c.sg.h) + ", orientation " +
                     std::to_string(orientation) + ", format " + std::to_string(format));
        ExpectTheFormulas(orientation, format, c.sg, c.dg, static_cast<uint32_t>(c.sg.Bytes()), true);
      }
    }
  }
}

// Strides of a multiple of 2048 bytes put the chroma pitches of 4:4:4 and
// 4:4:0 on whole pages (the destination's lines of a band all in one cache
// set), where the quarter turns take their bands four at a time.
TEST_P(RotateHandlerCodeTest, QuarterTurnsOnPagePitchesFollowTheFormulas) {
  const Geometry sg{301, 203, 2048, 208};
  const Geometry dg{203, 301, 2048, 304};
  for (uint32_t orientation : {5u, 6u, 7u, 8u}) {
    for (uint32_t format : {0u, 1u, 2u, 3u, 4u}) {
      SCOPED_TRACE("orientation " + std::to_string(orientation) + ", format " + std::to_string(format));
      ExpectTheFormulas(orientation, format, sg, dg, static_cast<uint32_t>(sg.Bytes()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCode, RotateHandlerCodeTest, ::testing::ValuesIn(jpeg_test::kRotateCodes),
                         jpeg_test::RotateCodeParamName);
INSTANTIATE_TEST_SUITE_P(EveryRowCode, RotateHandlerRowsCodeTest,
                         ::testing::Values(Ovra::Jpegd::RotateCode::kPortable, Ovra::Jpegd::RotateCode::kAvx2),
                         jpeg_test::RotateCodeParamName);

}  // namespace
