// The JPEG header that the host writes in front of the hardware's
// entropy-coded data: SOI, a COM segment padding the header to its fixed
// size (352, 432, 560 or 640 bytes by the two table modes), JFIF APP0, DQT,
// SOF0, DHT, DRI and SOS. Also scales a channel's base quantisation tables by
// the quality factor.
//
// One writer serves one task: CalJpegeHeadSize first (it sets the COM
// padding), then JpegeWriteHeader. Not thread-safe; the templates are
// constants.
#pragma once

#include <cstdint>

#include "jpeg/JpegeTaskInfo.h"
#include "ko_common.h"

namespace Ovra {
namespace Jpege {

class JpegeProtocolHeader {
 public:
  // A section writer's answer for Huffman tables whose code counts do not add
  // up to their value count (12 for DC, 162 for AC).
  static constexpr int32_t kBadHuffmanTable = -2;

  JpegeProtocolHeader() = default;
  ~JpegeProtocolHeader() = default;

  // 352, 432, 560 or 640 by (quantisation mode, Huffman mode); adds the
  // row's COM padding to the writer's. A non-zero mode counts as 2.
  uint32_t CalJpegeHeadSize(const JpegeParam& param);
  // The three tables of `in` scaled by its quality into `out` (its quality
  // field untouched).
  void JpegeMakeQuantTable(const QuantParam& in, QuantParam& out) const;
  // Writes the whole header into `buf` of `len` bytes: 0; 0xA0088003 when a
  // Huffman table's code counts do not add up to its value count (a picture
  // with it would not decode); 0xA0088015 after the failing section's log.
  uint32_t JpegeWriteHeader(const ko_jpege_frame_info& frame, const JpegeParam& param, uint8_t* buf,
                            uint32_t len) const;

  static bool IsFmtYUV422(uint32_t format);
  static bool IsFmtYUV420(uint32_t format);

  // Section writers: bytes written, or -1 (kBadHuffmanTable for DHT).
  int32_t WriteCOMSection(uint8_t* buf, uint32_t space) const;
  int32_t WriteJFIFSection(uint8_t* buf, uint32_t space) const;
  int32_t WriteDQTSection(uint8_t* buf, uint32_t space, const JpegeParam& param) const;
  int32_t WriteBaselineDCTSection(uint8_t* buf, uint32_t space, const ko_jpege_frame_info& frame,
                                  const JpegeParam& param) const;
  int32_t WriteDHTSection(uint8_t* buf, uint32_t space, const JpegeParam& param) const;
  int32_t WriteDRISection(uint8_t* buf, uint32_t space) const;
  int32_t WriteSOSSection(uint8_t* buf, uint32_t space, const JpegeParam& param) const;

  uint32_t ComPadding() const { return comSize_; }

 private:
  uint32_t comSize_ = 0;
};

}  // namespace Jpege
}  // namespace Ovra
