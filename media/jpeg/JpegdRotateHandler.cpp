#include "jpeg/JpegdRotateHandler.h"

#include "api/ovra_log.h"
#include "taven/secstr.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";

using Member = void (JpegdRotateHandler::*)() const;

// What each orientation does, in order: the copy, the turn, the mirror.
struct OrientationSteps {
  uint32_t orientation;
  bool copy;
  Member turn;
  bool mirror;
};
constexpr OrientationSteps kOrientationSteps[] = {
    {1, false, nullptr, false},
    {2, true, nullptr, true},
    {3, false, &JpegdRotateHandler::RotateDegree180ByYuvFormat, false},
    {4, false, &JpegdRotateHandler::RotateDegree180ByYuvFormat, true},
    {5, false, &JpegdRotateHandler::RotateDegree90ByYuvFormat, true},
    {6, false, &JpegdRotateHandler::RotateDegree90ByYuvFormat, false},
    {7, false, &JpegdRotateHandler::RotateDegree270ByYuvFormat, true},
    {8, false, &JpegdRotateHandler::RotateDegree270ByYuvFormat, false},
};

// The turns of each layout, indexed by imageFormat (ko_jpeg_raw_format).
struct LayoutTurns {
  Member degree90;
  Member degree180;
  Member degree270;
};
constexpr LayoutTurns kLayoutTurns[] = {
    {&JpegdRotateHandler::RotateYuv444spDegree90, &JpegdRotateHandler::RotateYuv444spDegree180,
     &JpegdRotateHandler::RotateYuv444spDegree270},
    {&JpegdRotateHandler::RotateYuv422spDegree90, &JpegdRotateHandler::RotateYuv422spDegree180,
     &JpegdRotateHandler::RotateYuv422spDegree270},
    {&JpegdRotateHandler::RotateYuv420spDegree90, &JpegdRotateHandler::RotateYuv420spDegree180,
     &JpegdRotateHandler::RotateYuv420spDegree270},
    {&JpegdRotateHandler::RotateYuv440spDegree90, &JpegdRotateHandler::RotateYuv440spDegree180,
     &JpegdRotateHandler::RotateYuv440spDegree270},
    {&JpegdRotateHandler::RotateYuv400spDegree90, &JpegdRotateHandler::RotateYuv400spDegree180,
     &JpegdRotateHandler::RotateYuv400spDegree270},
};
constexpr uint32_t kLayoutCount = sizeof(kLayoutTurns) / sizeof(kLayoutTurns[0]);

// The mirror's chroma rows: (rows, bytes per row, pitch) from the
// destination's height, width and stride, as divisor / multiplier pairs.
struct MirrorShape {
  uint32_t imageFormat;
  uint32_t rowDivisor;
  uint32_t widthFactor;
};
constexpr MirrorShape kMirrorShapes[] = {
    {KO_JPEG_RAW_FORMAT_YUV420, 2, 1},
    {KO_JPEG_RAW_FORMAT_YUV422, 1, 1},
    {KO_JPEG_RAW_FORMAT_YUV444, 1, 2},
    {KO_JPEG_RAW_FORMAT_YUV440, 2, 2},
};

inline void CopyPair(uint8_t* dst, const uint8_t* src) {
  dst[0] = src[0];
  dst[1] = src[1];
}

// Visits every (r, c) of a rows x cols destination in square tiles, so that
// the column-wise reads of a quarter turn stay within a few cache lines.
constexpr uint32_t kTile = 32;
template <typename Body>
void Tiled(uint32_t rows, uint32_t cols, Body body) {
  for (uint32_t r0 = 0; r0 < rows; r0 += kTile) {
    const uint32_t r1 = rows - r0 < kTile ? rows : r0 + kTile;
    for (uint32_t c0 = 0; c0 < cols; c0 += kTile) {
      const uint32_t c1 = cols - c0 < kTile ? cols : c0 + kTile;
      for (uint32_t r = r0; r < r1; ++r) {
        for (uint32_t c = c0; c < c1; ++c) body(r, c);
      }
    }
  }
}

void Call(const JpegdRotateHandler& handler, Member member) {
  if (member != nullptr) (handler.*member)();
}

const LayoutTurns* TurnsOf(uint32_t imageFormat) {
  return imageFormat < kLayoutCount ? &kLayoutTurns[imageFormat] : nullptr;
}

}  // namespace

int32_t JpegdRotateHandler::RotateImage() const {
  OVRA_TLOGD(kTag, "start rotate orientation %u", orientation);
  const OrientationSteps* steps = nullptr;
  for (const OrientationSteps& row : kOrientationSteps) {
    if (row.orientation == orientation) steps = &row;
  }
  if (steps == nullptr) {
    OVRA_TLOGE(kTag, "orientation: %d, is error when rotate post process.", static_cast<int32_t>(orientation));
    return 0;
  }
  if (steps->copy && memcpy_s(destination, copySize, source, copySize) != EOK) {
    OVRA_TLOGE(kTag, "memcpy failed, when orientation is 2.");
  }
  Call(*this, steps->turn);
  if (steps->mirror) MirrorYuv();
  OVRA_TLOGD(kTag, "end rotate orientation %u", orientation);
  return 0;
}

void JpegdRotateHandler::RotateDegree90ByYuvFormat() const {
  const LayoutTurns* turns = TurnsOf(imageFormat);
  if (turns != nullptr) Call(*this, turns->degree90);
}

void JpegdRotateHandler::RotateDegree180ByYuvFormat() const {
  const LayoutTurns* turns = TurnsOf(imageFormat);
  if (turns != nullptr) Call(*this, turns->degree180);
}

void JpegdRotateHandler::RotateDegree270ByYuvFormat() const {
  const LayoutTurns* turns = TurnsOf(imageFormat);
  if (turns != nullptr) Call(*this, turns->degree270);
}

// ---- luma ------------------------------------------------------------------------

void JpegdRotateHandler::RotateYDegree90() const {
  const uint32_t h = srcHeight;
  Tiled(srcWidth, h, [this, h](uint32_t r, uint32_t c) {
    destination[r * dstWidthStride + c] = source[(h - 1 - c) * srcWidthStride + r];
  });
}

void JpegdRotateHandler::RotateYDegree180() const {
  const uint32_t w = srcWidth;
  const uint32_t h = srcHeight;
  for (uint32_t r = 0; r < h; ++r) {
    uint8_t* row = destination + r * srcWidthStride;
    const uint8_t* from = source + (h - 1 - r) * srcWidthStride;
    for (uint32_t c = 0; c < w; ++c) row[c] = from[w - 1 - c];
  }
}

void JpegdRotateHandler::RotateYDegree270() const {
  const uint32_t w = srcWidth;
  Tiled(w, srcHeight, [this, w](uint32_t r, uint32_t c) {
    destination[r * dstWidthStride + c] = source[c * srcWidthStride + (w - 1 - r)];
  });
}

// ---- chroma planes that turn like the luma on their own grid ------------------------

void JpegdRotateHandler::QuarterTurnPairs(uint32_t rows, uint32_t pairs, uint32_t srcPitch, uint32_t dstPitch,
                                          bool clockwise) const {
  const uint8_t* src = SrcChroma();
  uint8_t* dst = DstChroma();
  if (clockwise) {
    Tiled(pairs, rows, [=](uint32_t r, uint32_t p) {
      CopyPair(dst + r * dstPitch + 2 * p, src + (rows - 1 - p) * srcPitch + 2 * r);
    });
  } else {
    Tiled(pairs, rows, [=](uint32_t r, uint32_t p) {
      CopyPair(dst + r * dstPitch + 2 * p, src + p * srcPitch + 2 * (pairs - 1 - r));
    });
  }
}

void JpegdRotateHandler::HalfTurnPairs(uint32_t rows, uint32_t pairs, uint32_t pitch) const {
  const uint8_t* src = SrcChroma();
  uint8_t* dst = HalfTurnChroma();
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t p = 0; p < pairs; ++p) {
      CopyPair(dst + r * pitch + 2 * p, src + (rows - 1 - r) * pitch + 2 * (pairs - 1 - p));
    }
  }
}

void JpegdRotateHandler::RotateYuv420spDegree90() const {
  RotateYDegree90();
  QuarterTurnPairs(srcHeight / 2, srcWidth / 2, srcWidthStride, dstWidthStride, true);
}

void JpegdRotateHandler::RotateYuv420spDegree180() const {
  RotateYDegree180();
  HalfTurnPairs(srcHeight / 2, srcWidth / 2, srcWidthStride);
}

void JpegdRotateHandler::RotateYuv420spDegree270() const {
  RotateYDegree270();
  QuarterTurnPairs(srcHeight / 2, srcWidth / 2, srcWidthStride, dstWidthStride, false);
}

void JpegdRotateHandler::RotateYuv444spDegree90() const {
  RotateYDegree90();
  QuarterTurnPairs(srcHeight, srcWidth, 2 * srcWidthStride, 2 * dstWidthStride, true);
}

void JpegdRotateHandler::RotateYuv444spDegree180() const {
  RotateYDegree180();
  HalfTurnPairs(srcHeight, srcWidth, 2 * srcWidthStride);
}

void JpegdRotateHandler::RotateYuv444spDegree270() const {
  RotateYDegree270();
  QuarterTurnPairs(srcHeight, srcWidth, 2 * srcWidthStride, 2 * dstWidthStride, false);
}

// ---- 4:2:2: two source rows feed each destination pair, without averaging -------

void JpegdRotateHandler::RotateYuv422spDegree90() const {
  RotateYDegree90();
  QuarterTurn422(true);
}

void JpegdRotateHandler::RotateYuv422spDegree180() const {
  RotateYDegree180();
  HalfTurnPairs(srcHeight, srcWidth / 2, srcWidthStride);
}

void JpegdRotateHandler::RotateYuv422spDegree270() const {
  RotateYDegree270();
  QuarterTurn422(false);
}

void JpegdRotateHandler::QuarterTurn422(bool clockwise) const {
  const uint32_t h = srcHeight;
  if (h < 2) return;
  const uint8_t* src = SrcChroma();
  uint8_t* dst = DstChroma();
  const uint32_t columns = srcWidth / 2;
  const uint32_t s = srcWidthStride;
  const uint32_t ds = dstWidthStride;
  // Clockwise: source rows H-1-2p and H-2-2p of pair column x; else rows 2p
  // and 2p+1 of pair column W/2-1-x; into destination rows 2x and 2x+1.
  Tiled(columns, h / 2, [=](uint32_t x, uint32_t p) {
    const uint32_t first = clockwise ? h - 1 - 2 * p : 2 * p;
    const uint32_t second = clockwise ? h - 2 - 2 * p : 2 * p + 1;
    const uint32_t column = clockwise ? x : columns - 1 - x;
    uint8_t* even = dst + 2 * x * ds;
    CopyPair(even + 2 * p, src + first * s + 2 * column);
    CopyPair(even + ds + 2 * p, src + second * s + 2 * column);
  });
}

// ---- 4:4:0: two source pairs of one row feed a destination row -------------------

void JpegdRotateHandler::RotateYuv440spDegree90() const {
  RotateYDegree90();
  QuarterTurn440(true);
}

void JpegdRotateHandler::RotateYuv440spDegree180() const {
  RotateYDegree180();
  HalfTurnPairs(srcHeight / 2, srcWidth, 2 * srcWidthStride);
}

void JpegdRotateHandler::RotateYuv440spDegree270() const {
  RotateYDegree270();
  QuarterTurn440(false);
}

void JpegdRotateHandler::QuarterTurn440(bool clockwise) const {
  const uint8_t* src = SrcChroma();
  uint8_t* dst = DstChroma();
  const uint32_t w = srcWidth;
  const uint32_t rows = srcHeight / 2;
  const uint32_t pitch = 2 * srcWidthStride;
  const uint32_t dstPitch = 2 * dstWidthStride;
  // Clockwise: pairs 2r+1 and 2r of source row H/2-1-k; else pairs W-1-2r
  // and W-2-2r of row k; into pairs 2k and 2k+1 of destination row r.
  Tiled(w / 2, rows, [=](uint32_t r, uint32_t k) {
    const uint8_t* from = src + (clockwise ? rows - 1 - k : k) * pitch;
    const uint32_t first = clockwise ? 2 * r + 1 : w - 1 - 2 * r;
    const uint32_t second = clockwise ? 2 * r : w - 2 - 2 * r;
    uint8_t* row = dst + r * dstPitch;
    CopyPair(row + 4 * k, from + 2 * first);
    CopyPair(row + 4 * k + 2, from + 2 * second);
  });
}

// ---- grey --------------------------------------------------------------------------

void JpegdRotateHandler::RotateYuv400spDegree90() const { RotateYDegree90(); }
void JpegdRotateHandler::RotateYuv400spDegree180() const { RotateYDegree180(); }
void JpegdRotateHandler::RotateYuv400spDegree270() const { RotateYDegree270(); }

// ---- mirror ------------------------------------------------------------------------

void JpegdRotateHandler::MirrorYuv() const {
  MirrorY();
  if (imageFormat == KO_JPEG_RAW_FORMAT_YUV400) return;
  for (const MirrorShape& shape : kMirrorShapes) {
    if (shape.imageFormat != imageFormat) continue;
    MirrorUV(dstHeight / shape.rowDivisor, shape.widthFactor * dstWidth, shape.widthFactor * dstWidthStride);
    return;
  }
  OVRA_TLOGE(kTag, "in MirrorYuv, not support format %d.", static_cast<int32_t>(imageFormat));
}

void JpegdRotateHandler::MirrorY() const {
  OVRA_TLOGD(kTag, "mirror y, width=%u, height=%u, width_stride=%u, height_stride=%u", dstWidth, dstHeight,
             dstWidthStride, dstHeightStride);
  for (uint32_t r = 0; r < dstHeight; ++r) {
    uint8_t* row = destination + r * dstWidthStride;
    for (uint32_t lo = 0, hi = dstWidth; lo + 1 < hi; ++lo, --hi) {
      const uint8_t byte = row[lo];
      row[lo] = row[hi - 1];
      row[hi - 1] = byte;
    }
  }
}

void JpegdRotateHandler::MirrorUV(uint32_t rows, uint32_t rowBytes, uint32_t pitch) const {
  OVRA_TLOGD(kTag, "mirror uv uvWidth = %u, uvHeight = %u, uvWidthStride = %u.", rowBytes, rows, pitch);
  uint8_t* base = DstChroma();
  const uint32_t pairs = rowBytes / 2;
  const uint32_t swaps = rowBytes / 4;
  for (uint32_t r = 0; r < rows; ++r) {
    uint8_t* row = base + r * pitch;
    for (uint32_t i = 0; i < swaps; ++i) {
      uint8_t* a = row + 2 * i;
      uint8_t* b = row + 2 * (pairs - 1 - i);
      const uint8_t first = a[0];
      const uint8_t second = a[1];
      CopyPair(a, b);
      b[0] = first;
      b[1] = second;
    }
  }
}

}  // namespace Jpegd
}  // namespace Ovra
