// The software-decode analysis of one JPEG stream in host memory: reads its
// headers (libjpeg-turbo through ovra::JpegDecompressor, no picture data),
// decides whether the device must decode it in software instead of the
// hardware decoder, checks that the software decoder can take it, and derives
// the raw format, the EXIF orientation and the output buffer sizes
// (JpegdInfo). The size and format helpers need no parsed state.
//
// The checks, the EXIF reader and the marker walk are the header readers'
// shared ones (layout/jpegd_util) in this analysis's dialect: sides up to
// 16384, orientation 0 when the EXIF block gives none, its own texts.
//
// Not thread-safe: make one object per analysis. Objects on different
// threads are independent (the library's error exit throws on the calling
// thread and never leaves ParseStream).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include <jpeglib.h>

#include "jpeg/JpegdTaskInfo.h"
#include "ko_mpi_vdec.h"
#include "layout/jpeg_decompressor.h"

namespace Ovra {
namespace Jpegd {

class JpegdSoftDec {
 public:
  enum class ByteOrder { kLittle, kBig };

  JpegdSoftDec() = default;
  JpegdSoftDec(const JpegdSoftDec&) = delete;
  JpegdSoftDec& operator=(const JpegdSoftDec&) = delete;

  // Analyses the stream at the host-readable `stream.addr` of `stream.len`
  // bytes into `info`: 0; 0xA0058003 when the headers do not read (reported
  // "EN0008"); 0xA0058008 when the software decoder cannot take the picture
  // (info.needSoftDecode is written by then). The decompressor is created and
  // destroyed within the call on every path.
  uint32_t ParseStream(const ko_vdec_stream& stream, JpegdInfo& info);

  // Three components coded in separate scans, or no end-of-image marker.
  bool NeedSoftDecode(const ko_vdec_stream& stream) const;
  // The stream holds a 0xFF 0xD9 pair (any, an EXIF thumbnail's too).
  bool IsCaseValidEOI(const ko_vdec_stream& stream) const;

  // On the headers that ParseStream is reading (false or 0xA0058008 without).
  uint32_t JpegdCheckSoftDecAbility();
  bool JpegdCheckSoftDecValidSize() const;
  bool JpegdCheckSoftDecValidFormat();
  // Sets the raw format from the sampling factors; false leaves it.
  bool CheckAndConfigFormat();
  // Orientation 1 to 8 from the first EXIF block, 0 when none.
  uint32_t JpegGetOrientation(ovra::JpegDecompressor& decompressor);
  jpeg_saved_marker_ptr JpegdFindExifMarker(ovra::JpegDecompressor& decompressor) const;

  // The marker walk up to the first scan header, which sets the Huffman
  // table count (distinct DC plus AC tables of a scan of several components).
  void JpegdSoftManualScdHeader(const ko_vdec_stream& stream);
  bool JpegdSoftManualParseMarkers(uint8_t marker, uint32_t& pos, const ko_vdec_stream& stream);
  int32_t JpegdSoftManualParseSOS(uint32_t pos, const ko_vdec_stream& stream);

  // Raw format to its default output pixel format (10000, logged, for any
  // other value).
  uint32_t JpegdConvertPicFormatToPixel(uint32_t rawFormat) const;
  // Output bytes of a w x h picture in `pixelFormat`; 0xA0058003 (reported
  // "EN0001") for a side above 16384.
  uint32_t JpegdGetPicBufSize(uint32_t width, uint32_t height, uint32_t pixelFormat) const;
  // The same without the side check; 0 for format 10000 (reported) and for
  // any format without a rule (silently).
  uint32_t PicBufSize(uint32_t width, uint32_t height, uint32_t pixelFormat) const;

  uint16_t GetU16(const uint8_t* p, ByteOrder order) const;
  uint32_t GetU32(const uint8_t* p, ByteOrder order) const;

  // The decompressor's error exit: logs and throws std::runtime_error.
  [[noreturn]] static void JpegdSoftDecErrorExit(j_common_ptr cinfo);

  uint32_t RawFormat() const { return rawFormat_; }
  uint32_t HuffmanTableCount() const { return huffmanTableCount_; }

 private:
  std::optional<ovra::JpegDecompressor> decompressor_;
  uint32_t rawFormat_ = kRawFormatUnknown;
  uint32_t huffmanTableCount_ = 0;
};

}  // namespace Jpegd
}  // namespace Ovra
