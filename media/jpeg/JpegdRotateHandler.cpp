#include "jpeg/JpegdRotateHandler.h"

#include "base/ovra_log.h"
#include "jpeg/JpegdRotatePlanes.h"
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

// The largest copy taken in one pass without the bounds-checked copy.
constexpr uint64_t kLargestDirectCopy = 0x7FFFFFFF;

void Call(const JpegdRotateHandler& handler, Member member) {
  if (member != nullptr) (handler.*member)();
}

const LayoutTurns* TurnsOf(uint32_t imageFormat) {
  return imageFormat < kLayoutCount ? &kLayoutTurns[imageFormat] : nullptr;
}

inline size_t At(uint32_t row, uint32_t pitch) { return static_cast<size_t>(row) * pitch; }

// A half turn of one plane of a picture whose source planes hold
// `pictureBytes` bytes, its rows of `count` samples at `pitch` (the
// source's and the destination's): destination row r is source row
// rows-1-r reversed, walked as HalfTurnWalkFor has the half turns of a
// picture of that size walk. `streamed`: written around the cache.
void HalfTurnRows(RotateSample sample, const uint8_t* src, uint8_t* dst, uint32_t rows, uint32_t count,
                  uint32_t pitch, uint64_t pictureBytes, bool streamed) {
  const RowWrite write = streamed ? RowWrite::kStreaming : RowWrite::kCached;
  HalfTurnPlane(sample, src, dst, rows, count, pitch, HalfTurnWalkFor(pictureBytes, write), write);
}

// A flip of a plane of `rows` rows of `bytes` bytes at `pitch` (the
// source's and the destination's): destination row r is source row
// rows-1-r. `streamed`: written around the cache, the source rows read
// upwards from their ends.
void FlipRows(const uint8_t* src, uint8_t* dst, uint32_t rows, size_t bytes, uint32_t pitch, bool streamed) {
  RowPass pass;
  if (streamed) {
    pass.order = RowOrder::kUpwards;
    pass.write = RowWrite::kStreaming;
  }
  for (uint32_t r = 0; r < rows; ++r) CopyRow(src + At(rows - 1 - r, pitch), dst + At(r, pitch), bytes, pass);
  if (pass.write == RowWrite::kStreaming) EndStreaming();
}

// A quarter turn of a plane of `rows` x `cols` samples into a plane of
// `cols` x `rows`, mirrored afterwards or not: clockwise, destination row r
// is source column r read bottom-up; counter-clockwise, destination row r is
// source column cols-1-r read top-down; the mirror reverses each destination
// row. Each is one transpose, reading the source or writing the destination
// from its last row; streamed or through the cache.
void QuarterTurnPlane(RotateSample sample, const uint8_t* src, uint32_t srcPitch, uint32_t rows, uint32_t cols,
                      uint8_t* dst, uint32_t dstPitch, bool clockwise, bool mirrored, bool streamed) {
  if (rows == 0 || cols == 0) return;
  const bool srcUp = clockwise != mirrored;
  const bool dstUp = !clockwise;
  const ptrdiff_t sp = srcPitch;
  const ptrdiff_t dp = dstPitch;
  TransposePlane(sample, srcUp ? src + At(rows - 1, srcPitch) : src, srcUp ? -sp : sp,
                 dstUp ? dst + At(cols - 1, dstPitch) : dst, dstUp ? -dp : dp, rows, cols,
                 streamed ? RowWrite::kStreaming : RowWrite::kCached);
}

}  // namespace

const JpegdRotateHandler::ChromaShape* JpegdRotateHandler::ChromaShapeOf(uint32_t imageFormat) {
  static constexpr ChromaShape kShapes[] = {
      {KO_JPEG_RAW_FORMAT_YUV420, 2, 1},
      {KO_JPEG_RAW_FORMAT_YUV422, 1, 1},
      {KO_JPEG_RAW_FORMAT_YUV444, 1, 2},
      {KO_JPEG_RAW_FORMAT_YUV440, 2, 2},
  };
  for (const ChromaShape& shape : kShapes) {
    if (shape.imageFormat == imageFormat) return &shape;
  }
  return nullptr;
}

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
  if (!steps->mirror || !MirrorInOnePass()) {
    if (steps->copy && memcpy_s(destination, copySize, source, copySize) != EOK) {
      OVRA_TLOGE(kTag, "memcpy failed, when orientation is 2.");
    }
    Call(*this, steps->turn);
    if (steps->mirror) MirrorYuv();
  }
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

void JpegdRotateHandler::RotateYDegree90() const { QuarterTurnLuma(true, false); }

void JpegdRotateHandler::RotateYDegree180() const {
  const uint64_t bytes = PictureBytes();
  HalfTurnRows(RotateSample::kByte, source, destination, srcHeight, srcWidth, srcWidthStride, bytes,
               StreamedPass(bytes));
}

void JpegdRotateHandler::RotateYDegree270() const { QuarterTurnLuma(false, false); }

void JpegdRotateHandler::QuarterTurnLuma(bool clockwise, bool mirrored) const {
  QuarterTurnPlane(RotateSample::kByte, source, srcWidthStride, srcHeight, srcWidth, destination, dstWidthStride,
                   clockwise, mirrored, StreamedTurn());
}

bool JpegdRotateHandler::StreamedTurn() const { return PictureBytes() >= kStreamingTurnBytes; }

// A pass's planes stream together: the caches hold or lose the whole
// picture, not one plane. (With each plane streamed on its own size, the
// 4096 x 4096 4:2:2 and 4:4:0 half turns, two planes of 16 MB each, ran 1.1
// to 1.35 times as slow on an AVX-512 processor with a 1 MB second-level
// cache.)
bool JpegdRotateHandler::StreamedPass(uint64_t writtenBytes) { return writtenBytes >= StreamingPassBytes(); }

uint64_t JpegdRotateHandler::PictureBytes() const {
  uint64_t bytes = static_cast<uint64_t>(srcHeight) * srcWidthStride;
  const ChromaShape* shape = ChromaShapeOf(imageFormat);
  if (shape != nullptr) {
    bytes += static_cast<uint64_t>(srcHeight / shape->rowDivisor) * shape->widthFactor * srcWidthStride;
  }
  return bytes;
}

// ---- chroma planes that turn like the luma on their own grid ------------------------

void JpegdRotateHandler::QuarterTurnPairs(uint32_t rows, uint32_t pairs, uint32_t srcPitch, uint32_t dstPitch,
                                          bool clockwise, bool mirrored) const {
  QuarterTurnPlane(RotateSample::kPair, SrcChroma(), srcPitch, rows, pairs, DstChroma(), dstPitch, clockwise,
                   mirrored, StreamedTurn());
}

void JpegdRotateHandler::HalfTurnPairs(uint32_t rows, uint32_t pairs, uint32_t pitch) const {
  const uint64_t bytes = PictureBytes();
  HalfTurnRows(RotateSample::kPair, SrcChroma(), HalfTurnChroma(), rows, pairs, pitch, bytes, StreamedPass(bytes));
}

void JpegdRotateHandler::RotateYuv420spDegree90() const {
  RotateYDegree90();
  QuarterTurnPairs(srcHeight / 2, srcWidth / 2, srcWidthStride, dstWidthStride, true, false);
}

void JpegdRotateHandler::RotateYuv420spDegree180() const {
  RotateYDegree180();
  HalfTurnPairs(srcHeight / 2, srcWidth / 2, srcWidthStride);
}

void JpegdRotateHandler::RotateYuv420spDegree270() const {
  RotateYDegree270();
  QuarterTurnPairs(srcHeight / 2, srcWidth / 2, srcWidthStride, dstWidthStride, false, false);
}

void JpegdRotateHandler::RotateYuv444spDegree90() const {
  RotateYDegree90();
  QuarterTurnPairs(srcHeight, srcWidth, 2 * srcWidthStride, 2 * dstWidthStride, true, false);
}

void JpegdRotateHandler::RotateYuv444spDegree180() const {
  RotateYDegree180();
  HalfTurnPairs(srcHeight, srcWidth, 2 * srcWidthStride);
}

void JpegdRotateHandler::RotateYuv444spDegree270() const {
  RotateYDegree270();
  QuarterTurnPairs(srcHeight, srcWidth, 2 * srcWidthStride, 2 * dstWidthStride, false, false);
}

// ---- 4:2:2: two source rows feed each destination pair, without averaging -------

void JpegdRotateHandler::RotateYuv422spDegree90() const {
  RotateYDegree90();
  QuarterTurn422(true, false);
}

void JpegdRotateHandler::RotateYuv422spDegree180() const {
  RotateYDegree180();
  HalfTurnPairs(srcHeight, srcWidth / 2, srcWidthStride);
}

void JpegdRotateHandler::RotateYuv422spDegree270() const {
  RotateYDegree270();
  QuarterTurn422(false, false);
}

// Clockwise, destination rows 2x and 2x+1 take pair column x of source rows
// H-1-2p and H-2-2p; else of rows 2p and 2p+1 of pair column W/2-1-x. Each
// of the two is a quarter turn of every other source row (pitch 2 x S) into
// every other destination row (pitch 2 x DS).
void JpegdRotateHandler::QuarterTurn422(bool clockwise, bool mirrored) const {
  const uint32_t h = srcHeight;
  if (h < 2) return;
  const uint32_t rows = h / 2;
  const uint8_t* src = SrcChroma();
  uint8_t* dst = DstChroma();
  // The first source row of the rows that feed the even destination rows,
  // and of those that feed the odd ones.
  const uint32_t evenFrom = clockwise ? h + 1 - 2 * rows : 0;
  const uint32_t oddFrom = clockwise ? h - 2 * rows : 1;
  const uint32_t pitch = 2 * srcWidthStride;
  const uint32_t dstPitch = 2 * dstWidthStride;
  const bool streamed = StreamedTurn();
  QuarterTurnPlane(RotateSample::kPair, src + At(evenFrom, srcWidthStride), pitch, rows, srcWidth / 2, dst, dstPitch,
                   clockwise, mirrored, streamed);
  QuarterTurnPlane(RotateSample::kPair, src + At(oddFrom, srcWidthStride), pitch, rows, srcWidth / 2,
                   dst + dstWidthStride, dstPitch, clockwise, mirrored, streamed);
}

// ---- 4:4:0: two source pairs of one row feed a destination row -------------------

void JpegdRotateHandler::RotateYuv440spDegree90() const {
  RotateYDegree90();
  QuarterTurn440(true, false);
}

void JpegdRotateHandler::RotateYuv440spDegree180() const {
  RotateYDegree180();
  HalfTurnPairs(srcHeight / 2, srcWidth, 2 * srcWidthStride);
}

void JpegdRotateHandler::RotateYuv440spDegree270() const {
  RotateYDegree270();
  QuarterTurn440(false, false);
}

// Clockwise, pairs 2r+1 and 2r of source row H/2-1-k; else pairs W-1-2r and
// W-2-2r of row k; into pairs 2k and 2k+1 of destination row r. Two source
// pairs from pair 0 (clockwise) or from pair W mod 2 (else) are one sample
// of a quarter turn that swaps them; the mirror swaps them back.
void JpegdRotateHandler::QuarterTurn440(bool clockwise, bool mirrored) const {
  const uint32_t from = clockwise ? 0 : 2 * (srcWidth % 2);
  QuarterTurnPlane(mirrored ? RotateSample::kPairs : RotateSample::kSwappedPairs, SrcChroma() + from,
                   2 * srcWidthStride, srcHeight / 2, srcWidth / 2, DstChroma(), 2 * dstWidthStride, clockwise,
                   mirrored, StreamedTurn());
}

// ---- grey --------------------------------------------------------------------------

void JpegdRotateHandler::RotateYuv400spDegree90() const { RotateYDegree90(); }
void JpegdRotateHandler::RotateYuv400spDegree180() const { RotateYDegree180(); }
void JpegdRotateHandler::RotateYuv400spDegree270() const { RotateYDegree270(); }

// ---- mirror ------------------------------------------------------------------------

void JpegdRotateHandler::MirrorYuv() const {
  MirrorY();
  if (imageFormat == KO_JPEG_RAW_FORMAT_YUV400) return;
  const ChromaShape* shape = ChromaShapeOf(imageFormat);
  if (shape == nullptr) {
    OVRA_TLOGE(kTag, "in MirrorYuv, not support format %d.", static_cast<int32_t>(imageFormat));
    return;
  }
  MirrorUV(dstHeight / shape->rowDivisor, shape->widthFactor * dstWidth, shape->widthFactor * dstWidthStride);
}

void JpegdRotateHandler::MirrorY() const {
  LogMirrorY(OVRA_CALL_SITE);
  for (uint32_t r = 0; r < dstHeight; ++r) {
    ReverseRowInPlace(RotateSample::kByte, destination + At(r, dstWidthStride), dstWidth);
  }
}

void JpegdRotateHandler::MirrorUV(uint32_t rows, uint32_t rowBytes, uint32_t pitch) const {
  LogMirrorUV(OVRA_CALL_SITE, rows, rowBytes, pitch);
  uint8_t* base = DstChroma();
  for (uint32_t r = 0; r < rows; ++r) ReverseRowInPlace(RotateSample::kPair, base + At(r, pitch), rowBytes / 2);
}

void JpegdRotateHandler::LogMirrorY(const ovra::log::CallSite& site) const {
  OVRA_TLOGD_AT(site, kTag, "mirror y, width=%u, height=%u, width_stride=%u, height_stride=%u", dstWidth, dstHeight,
                dstWidthStride, dstHeightStride);
}

void JpegdRotateHandler::LogMirrorUV(const ovra::log::CallSite& site, uint32_t rows, uint32_t rowBytes,
                                     uint32_t pitch) const {
  OVRA_TLOGD_AT(site, kTag, "mirror uv uvWidth = %u, uvHeight = %u, uvWidthStride = %u.", rowBytes, rows, pitch);
}

// ---- the mirrored orientations in one pass ----------------------------------------

// A copy, half turn or quarter turn followed by the mirror in place equals
// one pass that writes each mirrored row reversed (or, after a half turn,
// unreversed) from the source, whenever the rows the mirror reverses are
// exactly the rows the first step wrote. Then the mirror's lines are logged
// and the pass is made; otherwise nothing is done and false comes back.
bool JpegdRotateHandler::MirrorInOnePass() const {
  if (imageFormat > KO_JPEG_RAW_FORMAT_YUV400) return false;
  const ChromaShape* shape = ChromaShapeOf(imageFormat);
  switch (orientation) {
    case 2:
      return CopyMirrored(shape);
    case 4:
      if (dstWidth != srcWidth || dstHeight != srcHeight || dstWidthStride != srcWidthStride ||
          dstHeightStride != srcHeightStride) {
        return false;
      }
      LogMirror(shape);
      Flip(shape);
      return true;
    case 5:
    case 7: {
      // 4:2:2 mirrors a last chroma row of an odd width that the turn never
      // wrote; 4:4:0 a last pair of an odd height.
      const bool oddRest = (imageFormat == KO_JPEG_RAW_FORMAT_YUV422 && srcWidth % 2 != 0) ||
                           (imageFormat == KO_JPEG_RAW_FORMAT_YUV440 && srcHeight % 2 != 0);
      if (dstWidth != srcHeight || dstHeight != srcWidth || oddRest) return false;
      LogMirror(shape);
      TurnMirrored(orientation == 5);
      return true;
    }
    default:
      return false;
  }
}

void JpegdRotateHandler::LogMirror(const ChromaShape* shape) const {
  // The one pass does the mirror steps' work: their lines name them.
  LogMirrorY(ovra::log::CallSite{__FILE__, __LINE__, "MirrorY"});
  if (shape != nullptr) {
    LogMirrorUV(ovra::log::CallSite{__FILE__, __LINE__, "MirrorUV"}, dstHeight / shape->rowDivisor,
                shape->widthFactor * dstWidth, shape->widthFactor * dstWidthStride);
  }
}

// The copy of orientation 2 with the mirrored rows reversed on the way, when
// the copy cannot fail and holds every mirrored row: the bytes between the
// rows are copied as they are.
bool JpegdRotateHandler::CopyMirrored(const ChromaShape* shape) const {
  if (source == nullptr || destination == nullptr || copySize == 0 || copySize > kLargestDirectCopy) return false;
  const uintptr_t from = reinterpret_cast<uintptr_t>(source);
  const uintptr_t to = reinterpret_cast<uintptr_t>(destination);
  if (from < to + copySize && to < from + copySize) return false;
  if (dstWidth > dstWidthStride || dstHeight > dstHeightStride) return false;
  uint64_t end = dstHeight == 0 ? 0 : static_cast<uint64_t>(dstHeight - 1) * dstWidthStride + dstWidth;
  const uint64_t chroma = static_cast<uint64_t>(dstWidthStride) * dstHeightStride;
  uint32_t rows = 0;
  uint32_t pairs = 0;
  uint32_t pitch = 0;
  if (shape != nullptr) {
    rows = dstHeight / shape->rowDivisor;
    pairs = shape->widthFactor * dstWidth / 2;
    pitch = shape->widthFactor * dstWidthStride;
    if (pairs == 0) rows = 0;  // rows of nothing to reverse
    if (rows != 0) end = chroma + static_cast<uint64_t>(rows - 1) * pitch + 2 * pairs;
  }
  if (end > copySize) return false;
  LogMirror(shape);
  RowPass pass;
  if (StreamedPass(copySize)) pass.write = RowWrite::kStreaming;
  size_t done = 0;
  const auto copyReversed = [&](size_t at, uint32_t planeRows, uint32_t count, uint32_t planePitch,
                                RotateSample sample, uint32_t sampleBytes) {
    if (planeRows == 0) return;
    CopyBytes(destination + done, source + done, at - done, pass.write);
    ReverseRows(sample, source + at, destination + at, planeRows, count, planePitch, pass);
    done = at + At(planeRows - 1, planePitch) + static_cast<size_t>(count) * sampleBytes;
  };
  copyReversed(0, dstHeight, dstWidth, dstWidthStride, RotateSample::kByte, 1);
  copyReversed(chroma, rows, pairs, pitch, RotateSample::kPair, 2);
  CopyBytes(destination + done, source + done, copySize - done, pass.write);
  if (pass.write == RowWrite::kStreaming) EndStreaming();
  return true;
}

// A half turn and the mirror: each row of each plane copied from its
// mirror-image row, at the source geometry (which the destination's equals).
// Streamed, the 4096 x 4096 flips of 32 and 48 MB ran 1.35 to 1.6 times as
// fast as through the cache on an AVX-512 processor with a 1 MB
// second-level cache.
void JpegdRotateHandler::Flip(const ChromaShape* shape) const {
  const bool streamed = StreamedPass(PictureBytes());
  FlipRows(source, destination, srcHeight, srcWidth, srcWidthStride, streamed);
  if (shape == nullptr) return;
  const uint32_t rows = srcHeight / shape->rowDivisor;
  const uint32_t pitch = shape->widthFactor * srcWidthStride;
  const size_t rowBytes = 2 * static_cast<size_t>(shape->widthFactor * srcWidth / 2);
  FlipRows(SrcChroma(), HalfTurnChroma(), rows, rowBytes, pitch, streamed);
}

// A quarter turn and the mirror: a transpose (clockwise) or a transpose
// about the other diagonal (counter-clockwise) of each plane.
void JpegdRotateHandler::TurnMirrored(bool clockwise) const {
  QuarterTurnLuma(clockwise, true);
  switch (imageFormat) {
    case KO_JPEG_RAW_FORMAT_YUV420:
      QuarterTurnPairs(srcHeight / 2, srcWidth / 2, srcWidthStride, dstWidthStride, clockwise, true);
      break;
    case KO_JPEG_RAW_FORMAT_YUV444:
      QuarterTurnPairs(srcHeight, srcWidth, 2 * srcWidthStride, 2 * dstWidthStride, clockwise, true);
      break;
    case KO_JPEG_RAW_FORMAT_YUV422:
      QuarterTurn422(clockwise, true);
      break;
    case KO_JPEG_RAW_FORMAT_YUV440:
      QuarterTurn440(clockwise, true);
      break;
    default:
      break;
  }
}

}  // namespace Jpegd
}  // namespace Ovra
