// JPEG header reading on the host for the image processors of engine
// versions 100 and 200: the library's header read (ovra::JpegDecompressor
// with TvlovraLibjpegErrorExit), the Huffman-table count of the first scan and
// the EXIF orientation (the walk shared with the media library,
// layout/jpeg_header_walk.h), the chroma layout and the buffer sizes.
//
// Thread-safe: no state; each call reads its own decompressor.
#pragma once

#include <cstdint>

#include <cstdio>

#include <jpeglib.h>

#include "ovra_descs.h"
#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

// The error exit of every decompressor of this library: logs and reports the
// library's message and throws it as a std::runtime_error. Never returns.
[[noreturn]] void TvlovraLibjpegErrorExit(j_common_ptr cinfo);

// Whether width and height must be swapped: the first EXIF block's
// orientation is 5, 6, 7 or 8.
bool JudgeNeedOrientation(const jpeg_decompress_struct& dinfo);

// The chroma layout of a read header (tvlovraJpegFormat 0 to 4); false when
// it has none.
bool JpegLayoutOf(const jpeg_decompress_struct& dinfo, uint32_t& format);

// Bytes of a picture of w x h (unaligned) in `format`; 100027 after the
// unsupported-format line and report. Computed in 64 bits.
tvlovraError CalcImageSizeKernel(uint64_t w, uint64_t h, uint32_t format, uint64_t& size);
// Decode output sizes of a read header (W, H after the swap, aligned to 128
// and 16); 0 or 100027.
tvlovraError CalcImageSize(const jpeg_decompress_struct& dinfo, bool swap, uint32_t format, uint32_t& size);
tvlovraError CalcImageSizeForYUV(const jpeg_decompress_struct& dinfo, bool swap, uint32_t format, uint32_t& size);
// The packed 4:2:2 formats 7, 8, 9 and 10.
bool IsPackedYuv422Format(uint32_t format);

// The marker walk (counting the first scan's tables into `count`): one
// marker at `pos`, true ends the walk; the scan header, 0 or 500001 after its
// line and report. A marker's line is written under the marker step's name,
// the scan header's lines under the scan step's, whichever entry walks.
bool JpegdSoftManualParseMarkers(uint32_t& count, uint8_t marker, uint32_t& pos, const uint8_t* data, uint32_t len);
tvlovraError JpegdSoftManualParseSos(uint32_t& count, uint32_t pos, const uint8_t* data, uint32_t len);
// The readers behind the three operations, after their argument checks:
// image information (each output written only when given), the decode
// output size for `format` (an accepted decode output format) and the
// encode output size of a picture whose format was checked. Their own
// lines are written under `site`, the operation's; those of the named steps
// they run (the support check, the marker walk, the orientation, the size
// rules, the library's error exit) under the step's name.
tvlovraError ReadJpegImageInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height, int32_t* components,
                               tvlovraJpegFormat* format, const log::CallSite& site);
tvlovraError PredictJpegDecodeSize(const void* data, uint32_t size, uint32_t format, uint32_t* decSize,
                                   const log::CallSite& site);
tvlovraError PredictJpegEncodeSize(const tcore::ovra::OvraPicDesc& pic, uint32_t* size, const log::CallSite& site);

// The whole walk from the stream's start; `count` is left at what it was when
// no scan of several components is found.
void JpegdSoftManualScdHeader(uint32_t& count, const uint8_t* data, uint32_t len);

}  // namespace ovra
}  // namespace tvl
