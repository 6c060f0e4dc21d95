// Turns a decoded semi-planar YUV picture upright on the CPU by its EXIF
// orientation (2 to 8): a horizontal mirror of a copy, quarter and half
// turns clockwise, and turns followed by a horizontal mirror. It reads the
// picture the decoder wrote (luma plane, then the interleaved chroma plane
// at source width stride x source height stride) and writes the turned
// picture into the destination (its chroma plane at destination width
// stride x destination height stride). The two chroma samples of a position
// form one byte pair, moved as a unit and never swapped.
//
// Chroma planes by imageFormat (W, H, S of the picture in question):
//   2 (4:2:0)  H/2 rows of W/2 pairs, pitch S
//   1 (4:2:2)  H rows of W/2 pairs, pitch S
//   0 (4:4:4)  H rows of W pairs, pitch 2 x S
//   3 (4:4:0)  H/2 rows of W pairs, pitch 2 x S
//   4 (grey)   none
//
// Load the fields (the decode processor's SetRotateInfo does), then call
// RotateImage. Both buffers belong to the caller, must hold the planes the
// geometry names and must not overlap; nothing is checked, nothing is
// reported back. The planes are moved by the vector code of
// JpegdRotatePlanes; a mirrored orientation whose mirror reverses exactly
// the rows its first step writes is made in one pass from the source. A
// plain value type: one thread uses a handler at a time; every operation is
// constant and writes only through `destination`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/ovra_log.h"
#include "jpeg/JpegdTaskInfo.h"

namespace Ovra {
namespace Jpegd {

class JpegdRotateHandler {
 public:
  JpegdRotateHandler() = default;

  // Dispatches on the orientation; an orientation outside 1 to 8 logs
  // "orientation: %d, is error when rotate post process." and changes
  // nothing. Always 0.
  int32_t RotateImage() const;

  // The member of imageFormat's layout; any other layout does nothing.
  void RotateDegree90ByYuvFormat() const;
  void RotateDegree180ByYuvFormat() const;
  void RotateDegree270ByYuvFormat() const;

  // The luma plane alone.
  void RotateYDegree90() const;
  void RotateYDegree180() const;
  void RotateYDegree270() const;

  // The luma plane, then the chroma plane of the layout.
  void RotateYuv444spDegree90() const;
  void RotateYuv444spDegree180() const;
  void RotateYuv444spDegree270() const;
  void RotateYuv422spDegree90() const;
  void RotateYuv422spDegree180() const;
  void RotateYuv422spDegree270() const;
  void RotateYuv420spDegree90() const;
  void RotateYuv420spDegree180() const;
  void RotateYuv420spDegree270() const;
  void RotateYuv440spDegree90() const;
  void RotateYuv440spDegree180() const;
  void RotateYuv440spDegree270() const;
  void RotateYuv400spDegree90() const;
  void RotateYuv400spDegree180() const;
  void RotateYuv400spDegree270() const;

  // Horizontal mirror of the destination picture in place: the luma plane,
  // then (but for grey) the chroma pairs; a layout outside 0 to 4 logs "in
  // MirrorYuv, not support format %d." and mirrors the luma plane alone.
  void MirrorYuv() const;
  // Reverses the first destination-width bytes of each destination row.
  void MirrorY() const;
  // Reverses the pair order of `rows` chroma rows of `rowBytes` bytes at
  // `pitch`: (rowBytes / 4) pairs swap with their partners from the far
  // end; a middle pair stays.
  void MirrorUV(uint32_t rows, uint32_t rowBytes, uint32_t pitch) const;

  uint32_t orientation = 1;
  uint8_t* source = nullptr;
  uint8_t* destination = nullptr;
  uint32_t srcHeight = 0;
  uint32_t srcWidth = 0;
  uint32_t srcHeightStride = 0;
  uint32_t srcWidthStride = 0;
  uint32_t copySize = 0;  // bytes copied for orientation 2
  uint32_t dstHeight = 0;
  uint32_t dstWidth = 0;
  uint32_t dstHeightStride = 0;
  uint32_t dstWidthStride = 0;
  uint32_t imageFormat = kRawFormatUnknown;    // ko_jpeg_raw_format
  uint32_t pixelFormat = kPixelFormatUnknown;  // not read here

 private:
  // A chroma plane of every layout but grey, of picture W x H at stride S:
  // (rows, pairs per row, pitch) = (H / rowDivisor, widthFactor x W / 2,
  // widthFactor x S). The mirror reads the destination's, a half turn the
  // source's.
  struct ChromaShape {
    uint32_t imageFormat;
    uint32_t rowDivisor;
    uint32_t widthFactor;
  };
  // The shape of imageFormat; null for grey and unknown layouts.
  static const ChromaShape* ChromaShapeOf(uint32_t imageFormat);

  // Planes of 4 GiB or more: the products are taken in 64 bits.
  uint8_t* SrcChroma() const { return source + static_cast<size_t>(srcWidthStride) * srcHeightStride; }
  uint8_t* DstChroma() const { return destination + static_cast<size_t>(dstWidthStride) * dstHeightStride; }
  // The luma plane and the chroma planes of `rows` rows of `pairs` pairs: a
  // quarter turn (clockwise or not, mirrored afterwards or not) and a half
  // turn.
  void QuarterTurnLuma(bool clockwise, bool mirrored) const;
  void QuarterTurnPairs(uint32_t rows, uint32_t pairs, uint32_t srcPitch, uint32_t dstPitch, bool clockwise,
                        bool mirrored) const;
  void HalfTurnPairs(uint32_t rows, uint32_t pairs, uint32_t pitch) const;
  // 4:2:2 (two source rows feed a destination pair) and 4:4:0 (two source
  // pairs of one row feed a destination row) quarter turns.
  void QuarterTurn422(bool clockwise, bool mirrored) const;
  void QuarterTurn440(bool clockwise, bool mirrored) const;
  // Whether the quarter turns stream: PictureBytes() >= kStreamingTurnBytes.
  bool StreamedTurn() const;
  // Whether a pass of rows streams: when the bytes it writes reach
  // StreamingPassBytes(), which are all of copySize for the mirrored copy
  // and the source planes' bytes (PictureBytes, which a half turn and a flip
  // write again at the same geometry) for the half turn and the flip.
  static bool StreamedPass(uint64_t writtenBytes);
  // The source planes' bytes: the luma's and the layout's chroma plane's
  // rows at their pitches.
  uint64_t PictureBytes() const;
  // A half turn writes the destination with the source geometry.
  uint8_t* HalfTurnChroma() const { return destination + static_cast<size_t>(srcWidthStride) * srcHeightStride; }

  // The mirror's debug lines, on behalf of the mirror step at `site`.
  void LogMirrorY(const ovra::log::CallSite& site) const;
  void LogMirrorUV(const ovra::log::CallSite& site, uint32_t rows, uint32_t rowBytes, uint32_t pitch) const;
  void LogMirror(const ChromaShape* shape) const;
  // A mirrored orientation (2, 4, 5, 7) as one pass over the source where
  // its shape allows, with the mirror's lines; false, having done nothing,
  // where it does not.
  bool MirrorInOnePass() const;
  bool CopyMirrored(const ChromaShape* shape) const;
  void Flip(const ChromaShape* shape) const;
  void TurnMirrored(bool clockwise) const;
};

}  // namespace Jpegd
}  // namespace Ovra
