// JPEG image information and size predictions of engine versions 100 and
// 200, read on the host with libjpeg-turbo; no device work.
#include "jpeg_info.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "layout/jpeg_decompressor.h"
#include "layout/jpeg_header_walk.h"

namespace tvl {
namespace ovra {
namespace {

// libjpeg's format_message expects a buffer of JMSG_LENGTH_MAX, 200 bytes; with a smaller array it
// could write past the end.
constexpr size_t kLibjpegMessageSize = 200;
constexpr uint32_t kMaxHuffmanTables = 4;
// Both limits are inclusive and apply to the sides after the orientation swap but before
// alignment.
constexpr uint32_t kMinSide = 32;
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kWidthAlign = 128;
constexpr uint32_t kHeightAlign = 16;
constexpr uint32_t kStrideAlign = 16;
constexpr uint64_t kEncodeHeaderBytes = 768;
constexpr uint64_t kEncodeBufferAlign = 2097152;  // 2 MiB
// The requested format that every rule of kYuvRules accepts; the image's own layout then picks the
// size formula.
constexpr uint32_t kPixelUnknown = 10000;

// tvlovraJpegFormat values.
constexpr uint32_t kJpegYuv444 = 0;
constexpr uint32_t kJpegYuv422 = 1;
constexpr uint32_t kJpegYuv420 = 2;
constexpr uint32_t kJpegYuv400 = 3;
constexpr uint32_t kJpegYuv440 = 4;

// Integer division drops the remainder, so adding align - 1 first rounds up: 1000 with 128 gives
// 1127 / 128 = 8, then 1024. A multiple stays as it is and 0 stays 0. The alignment need not be a
// power of two, but must not be 0.
uint64_t AlignUp(uint64_t value, uint64_t align) { return (value + align - 1) / align * align; }

// The two steps of the marker walk on whose behalf its lines are written,
// whichever entry started the walk: a marker's line is the marker step's, the
// scan header's lines are the scan step's.
constexpr log::CallSite kParseMarkersSite{__FILE__, __LINE__, "JpegdSoftManualParseMarkers"};
constexpr log::CallSite kParseSosSite{__FILE__, __LINE__, "JpegdSoftManualParseSos"};

// The walk's lines: info lines for markers and scan components, error lines
// with internal-error reports for a malformed scan header.
struct TvlWalkSink {
  static constexpr bool kCountLow16 = true;

  void Marker(uint32_t code) { TVL_LOGI_AT(kParseMarkersSite, "marker is %u", code); }
  // The call passes no argument for the leading %s, here and in the other error lines, so the
  // logging macro has to supply it; info lines have no such prefix.
  void SosTooClose(uint32_t pos, uint32_t len) {
    TVL_LOGE_INNER_AT(kParseSosSite, "%s[Check][Index]SOS location:%u too close to the stream end:%u", pos, len);
  }
  void SosLength(uint32_t length, uint32_t pos, uint32_t len) {
    TVL_LOGE_INNER_AT(kParseSosSite,
                      "%s[Check][dataLength]jpeg SOS length:%u add current location:%u out of memory:[0, %u)", length,
                      pos, len);
  }
  void SosComponents(uint32_t components, uint32_t length) {
    TVL_LOGE_INNER_AT(kParseSosSite, "%scomponentNum:%u invalid or sos length:%u invalid", components, length);
  }
  void SosOutOfMemory(uint32_t pos, uint32_t components, uint32_t len) {
    TVL_LOGE_INNER_AT(kParseSosSite, "%s[Check][outMemory]current location:%u add componentNum:%u is out of memory:%u",
                      pos, components, len);
  }
  void Component(uint32_t id, uint32_t dc, uint32_t ac) {
    TVL_LOGI_AT(kParseSosSite, "Component:%u using dc huffman:%u ac huffman:%u", id, dc, ac);
  }
  // A malformed EXIF block only means "no orientation".
  void ExifShort(uint64_t) {}
  void ExifByteOrder() {}
  void ExifIfdBeyond(uint64_t, uint64_t) {}
  void ExifEntriesBeyond(uint64_t, uint64_t, uint64_t) {}
  void ExifTag(uint64_t, uint32_t, uint32_t) {}
};

// Reads the header of [data, data + size); false after a library error (its
// line and report written by the error exit).
bool ReadJpegHeader(::ovra::JpegDecompressor& decompressor, const void* data, uint32_t size) {
  // The error exit leaves libjpeg by throwing, so the exception has to end here for the callers to
  // return an error code. The decompressor belongs to the caller and is destroyed there, on
  // failure too.
  try {
    decompressor.ReadHeader(static_cast<const uint8_t*>(data), size);
    return true;
  } catch (...) {
    return false;
  }
}

// With swap set, a stored 4000 x 3000 image yields width 3000 and height 4000. Limits and
// alignment have to be applied to these results, because width and height are aligned differently.
void SidesAfterSwap(const jpeg_decompress_struct& dinfo, bool swap, uint32_t& width, uint32_t& height) {
  width = swap ? dinfo.image_height : dinfo.image_width;
  height = swap ? dinfo.image_width : dinfo.image_height;
}

// Refuses arithmetic coding and progressive mode ("EH0001").
tvlovraError CheckSuppotedImage(const jpeg_decompress_struct& dinfo) {
  // Both flags are set by the header read, so this check must follow it. An image that has both is
  // reported for arithmetic coding alone.
  if (dinfo.arith_code) {
    TVL_LOGE("%sarith_code is not supported currently, only support huffman code");
    log::ReportInvalidValue("data", "arith_code", "arith_code is not supported currently, only support huffman code");
    return TVL_OVRA_ERROR_JPEG_NOT_SUPPORTED;
  }
  if (dinfo.progressive_mode) {
    TVL_LOGE("%sprogressive_mode is not supported currently");
    log::ReportInvalidValue("data", "progressive_mode", "progressive_mode is not supported currently");
    return TVL_OVRA_ERROR_JPEG_NOT_SUPPORTED;
  }
  return TVL_OVRA_SUCCESS;
}

struct Sampling {
  int lumaH;
  int lumaV;
  int chromaH;
  int chromaV;
};

// Three components with identical factors on components 1 and 2.
bool ChromaSampling(const jpeg_decompress_struct& dinfo, Sampling& sampling) {
  const jpeg_component_info* comp = dinfo.comp_info;
  // Single-component and four-component images stop here, which also keeps the accesses to comp[1]
  // and comp[2] within the array.
  if (dinfo.num_components != 3 || comp == nullptr) return false;
  if (comp[1].h_samp_factor != comp[2].h_samp_factor || comp[1].v_samp_factor != comp[2].v_samp_factor) return false;
  sampling = {comp[0].h_samp_factor, comp[0].v_samp_factor, comp[1].h_samp_factor, comp[1].v_samp_factor};
  return true;
}

// Luma factors as multiples of the chroma factors, per layout.
struct LayoutRatio {
  int horizontal;
  int vertical;
  uint32_t format;
};
// Luma 2x2 over chroma 1x1 matches {2, 2}, so 4:2:0, while 2x2 over 2x2 matches {1, 1}, so 4:4:4.
// Sampling factors are positive, so at most one row can match and the row order does not matter.
constexpr LayoutRatio kLayoutRatios[] = {
    {1, 1, kJpegYuv444},
    {2, 1, kJpegYuv422},
    {2, 2, kJpegYuv420},
    {1, 2, kJpegYuv440},
};

bool RatioLayout(const Sampling& s, uint32_t& format) {
  for (const LayoutRatio& ratio : kLayoutRatios) {
    // Comparing products instead of dividing keeps uneven ratios out: luma 3 over chroma 2 would
    // truncate to 1 and pass for 4:4:4. A ratio such as 4 to 1 matches no row, and format is then
    // left untouched.
    if (s.lumaH == ratio.horizontal * s.chromaH && s.lumaV == ratio.vertical * s.chromaV) {
      format = ratio.format;
      return true;
    }
  }
  return false;
}

// The decode sizes that the YUV rules try in order: the layout, whether the
// 4:2:0 rule needs 8-bit samples, the requested formats accepted (10000
// always), the line and the format whose size is given.
struct YuvRule {
  uint32_t layout;
  bool eightBitOnly;
  // Only the first formatCount entries are read; the zeros in the 4:2:0 row are filler and do not
  // stand for format 0.
  uint32_t formats[2];
  size_t formatCount;
  const char* line;
  // A pixel format, numbered differently from the layout above: layout 1 is 4:2:2, and its size is
  // computed with pixel format 3. It must be a format that CalcImageSizeKernel knows.
  uint32_t sizeFormat;
};
// CalcImageSizeForYUV stops at the first row whose layout matches, so a second row for the same
// layout would never be reached. Format 1000 is accepted for 4:4:0 but has no formula of its own,
// which is why that row sizes with 1001.
constexpr YuvRule kYuvRules[] = {
    {kJpegYuv420, true, {0, 0}, 0, "pixel format is YUV420", 2},
    {kJpegYuv422, false, {3, 4}, 2, "pixel format is YUV422", 3},
    {kJpegYuv444, false, {5, 6}, 2, "pixel format is YUV444", 6},
    {kJpegYuv440, false, {1000, 1001}, 2, "pixel format is YUV440", 1001},
};

bool RuleTakes(const YuvRule& rule, uint32_t format) {
  if (format == kPixelUnknown) return true;
  for (size_t i = 0; i < rule.formatCount; ++i) {
    if (rule.formats[i] == format) return true;
  }
  return false;
}

tvlovraError AlignedKernelSize(const jpeg_decompress_struct& dinfo, bool swap, uint32_t format, uint32_t& size) {
  uint32_t width = 0;
  uint32_t height = 0;
  SidesAfterSwap(dinfo, swap, width, height);
  uint64_t wide = 0;
  // The swap comes before the alignment. A stored 1000 x 600 image that needs swapping becomes 600
  // x 1000, aligned to 640 x 1008, and takes 640 * 1008 * 3 / 2 = 967680 bytes in format 2. For an
  // unsupported format wide stays 0, so size is set to 0 along with the error.
  const tvlovraError ret = CalcImageSizeKernel(AlignUp(width, kWidthAlign), AlignUp(height, kHeightAlign), format, wide);
  // The sides are at most 8192 here, so the size fits in 32 bits.
  size = static_cast<uint32_t>(wide);
  return ret;
}

}  // namespace

void TvlovraLibjpegErrorExit(j_common_ptr cinfo) {
  char message[kLibjpegMessageSize];
  std::memset(message, 0, sizeof(message));
  // Without a usable formatter the zeroed buffer is logged and thrown as an empty message.
  if (cinfo != nullptr && cinfo->err != nullptr && cinfo->err->format_message != nullptr) {
    cinfo->err->format_message(cinfo, message);
  }
  message[sizeof(message) - 1] = '\0';
  TVL_LOGE_INNER("%s[Run][LibJpeg]run libjpeg get error : %s", message);
  // libjpeg requires that its error exit does not return, since it cannot continue after the
  // error. The exception keeps its own copy of the text, so the local buffer may go away.
  throw std::runtime_error(message);
}

bool JudgeNeedOrientation(const jpeg_decompress_struct& dinfo) {
  jpeg_saved_marker_ptr exif = nullptr;
  // libjpeg lists only the markers it was told to save before the header was read. With none saved
  // the list is empty and the answer is false.
  for (jpeg_saved_marker_ptr marker = dinfo.marker_list; marker != nullptr; marker = marker->next) {
    if (::ovra::JpegWalk::IsExifData(marker->marker, marker->data, marker->data_length)) {
      exif = marker;
      // Later EXIF blocks are not consulted, even when the first one turns out to be unreadable or
      // has no orientation.
      break;
    }
  }
  if (exif == nullptr) return false;
  TvlWalkSink sink;
  const ::ovra::JpegWalk::ExifOrientation found =
      ::ovra::JpegWalk::ReadExifOrientation(sink, exif->data, exif->data_length);
  if (!found.read) return false;
  const uint32_t orientation = found.present ? found.value : 0;
  TVL_LOGI("orientation is %u", orientation);
  // Orientations 5 to 8 include a quarter turn, which exchanges the sides; 1 to 4 only mirror or
  // turn by 180 degrees. An absent tag counts as 0 and means no swap.
  if (orientation >= 5 && orientation <= 8) {
    TVL_LOGI("This image need orientation");
    return true;
  }
  return false;
}

bool JpegLayoutOf(const jpeg_decompress_struct& dinfo, uint32_t& format) {
  if (dinfo.num_components == 1) {
    // A lone component needs equal factors: 1x1 and 2x2 are accepted, 2x1 is refused.
    if (dinfo.comp_info == nullptr || dinfo.comp_info[0].h_samp_factor != dinfo.comp_info[0].v_samp_factor) {
      return false;
    }
    format = kJpegYuv400;
    return true;
  }
  // Three components in another colour space, such as RGB, are refused here even if their factors
  // would match a layout.
  if (dinfo.jpeg_color_space != JCS_GRAYSCALE && dinfo.jpeg_color_space != JCS_YCbCr) return false;
  Sampling sampling{};
  return ChromaSampling(dinfo, sampling) && RatioLayout(sampling, format);
}

bool IsPackedYuv422Format(uint32_t format) { return format >= 7 && format <= 10; }

tvlovraError CalcImageSizeKernel(uint64_t w, uint64_t h, uint32_t format, uint64_t& size) {
  switch (format) {
    case 0:
    case 1:
    case 2:
      // Multiplying before dividing loses at most half a byte, when w * h is odd. The products can
      // wrap for huge sides, so callers have to bound them first.
      size = w * h * 3 / 2;
      return TVL_OVRA_SUCCESS;
    case 3:
    case 4:
    case 1001:
      size = w * h * 2;
      return TVL_OVRA_SUCCESS;
    case 5:
    case 6:
      size = w * h * 3;
      return TVL_OVRA_SUCCESS;
    case 7:
    case 8:
    case 9:
    case 10:
      // The width is a stride that already counts two bytes per pixel.
      size = w * h;
      return TVL_OVRA_SUCCESS;
    default:
      // size is left untouched on this path, so callers set their own starting value.
      TVL_LOGE_INNER("%s[Unsupported][Format]not support image format %d.", static_cast<int32_t>(format));
      return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
}

tvlovraError CalcImageSizeForYUV(const jpeg_decompress_struct& dinfo, bool swap, uint32_t format, uint32_t& size) {
  Sampling sampling{};
  uint32_t layout = 0;
  if (ChromaSampling(dinfo, sampling) && RatioLayout(sampling, layout)) {
    for (const YuvRule& rule : kYuvRules) {
      if (rule.layout != layout) continue;
      // The 4:2:0 row takes only the unknown format with 8-bit samples. Formats 1 and 2 are
      // refused here for such an image; PredictJpegDecodeSize handles them before it gets this
      // far.
      const bool taken = rule.eightBitOnly ? (dinfo.data_precision == 8 && format == kPixelUnknown)
                                           : RuleTakes(rule, format);
      // No other row has this layout, so leaving the loop leads straight to the error below.
      if (!taken) break;
      TVL_LOGI("%s", rule.line);
      return AlignedKernelSize(dinfo, swap, rule.sizeFormat, size);
    }
  }
  TVL_LOGE_INNER("%s[Check][Color]The origin jpeg color space is YUV, unknow format, it can not be decode to format: %d",
                 static_cast<int32_t>(format));
  return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
}

tvlovraError CalcImageSize(const jpeg_decompress_struct& dinfo, bool swap, uint32_t format, uint32_t& size) {
  // The requested format is ignored for grayscale. The constant serves here as pixel format 2,
  // which selects the w * h * 3 / 2 formula.
  if (dinfo.jpeg_color_space == JCS_GRAYSCALE) return AlignedKernelSize(dinfo, swap, kJpegYuv420, size);
  if (dinfo.jpeg_color_space == JCS_YCbCr) return CalcImageSizeForYUV(dinfo, swap, format, size);
  TVL_LOGE_INNER("%s[Check][Color]invalid image color space, the current image color space is %d",
                 static_cast<int32_t>(dinfo.jpeg_color_space));
  return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
}

bool JpegdSoftManualParseMarkers(uint32_t& count, uint8_t marker, uint32_t& pos, const uint8_t* data, uint32_t len) {
  TvlWalkSink sink;
  return ::ovra::JpegWalk::ParseMarker(sink, count, marker, pos, data, len);
}

tvlovraError JpegdSoftManualParseSos(uint32_t& count, uint32_t pos, const uint8_t* data, uint32_t len) {
  TvlWalkSink sink;
  return ::ovra::JpegWalk::ParseSos(sink, count, pos, data, len) ? TVL_OVRA_SUCCESS
                                                                 : TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
}

void JpegdSoftManualScdHeader(uint32_t& count, const uint8_t* data, uint32_t len) {
  TvlWalkSink sink;
  ::ovra::JpegWalk::CountScanTables(sink, count, data, len);
}

tvlovraError ReadJpegImageInfo(const void* data, uint32_t size, uint32_t* width, uint32_t* height, int32_t* components,
                               tvlovraJpegFormat* format, const log::CallSite& site) {
  ::ovra::JpegDecompressor decompressor(TvlovraLibjpegErrorExit);
  if (!ReadJpegHeader(decompressor, data, size)) return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  // A reference into the decompressor, valid only while that object lives.
  const jpeg_decompress_struct& dinfo = decompressor.Get();
  tvlovraError ret = CheckSuppotedImage(dinfo);
  if (ret != TVL_OVRA_SUCCESS) return ret;

  // The walk's own result is not looked at: only the count matters.
  uint32_t tables = 0;
  // The walk leaves the count alone when it finds no scan of several components, so the count has
  // to start at 0, and such an image passes the limit. Four tables pass, five are refused.
  JpegdSoftManualScdHeader(tables, static_cast<const uint8_t*>(data), size);
  if (tables > kMaxHuffmanTables) {
    TVL_LOGE_AT(site, "%sthe num of huffman table %zu in one JPEG is larger than max capability is %u",
                static_cast<size_t>(tables), kMaxHuffmanTables);
    log::ReportInvalidNumber("the num of huffman table", tables, "is larger than max capability[4]");
    return TVL_OVRA_ERROR_JPEG_NOT_SUPPORTED;
  }
  uint32_t sideWidth = 0;
  uint32_t sideHeight = 0;
  SidesAfterSwap(dinfo, JudgeNeedOrientation(dinfo), sideWidth, sideHeight);
  // These outputs are written before the layout is checked, so a caller can find them filled
  // although the call returns an error for the format.
  if (width != nullptr) *width = sideWidth;
  if (height != nullptr) *height = sideHeight;
  if (components != nullptr) *components = dinfo.num_components;
  // Without a format output the layout is not examined, so an image that has no layout still
  // succeeds.
  if (format == nullptr) return TVL_OVRA_SUCCESS;
  uint32_t layout = 0;
  if (!JpegLayoutOf(dinfo, layout)) {
    TVL_LOGE_INNER_AT(site, "%sformat is invalid");
    return TVL_OVRA_ERROR_JPEG_NOT_SUPPORTED;
  }
  *format = static_cast<tvlovraJpegFormat>(layout);
  return TVL_OVRA_SUCCESS;
}

tvlovraError PredictJpegDecodeSize(const void* data, uint32_t size, uint32_t format, uint32_t* decSize,
                                   const log::CallSite& site) {
  ::ovra::JpegDecompressor decompressor(TvlovraLibjpegErrorExit);
  if (!ReadJpegHeader(decompressor, data, size)) return TVL_OVRA_ERROR_COPY_OR_MEDIA_CHANNEL;
  const jpeg_decompress_struct& dinfo = decompressor.Get();
  const bool swap = JudgeNeedOrientation(dinfo);
  uint32_t width = 0;
  uint32_t height = 0;
  SidesAfterSwap(dinfo, swap, width, height);
  TVL_LOGI_AT(site, "width = %u, height = %u", width, height);
  // These limits must come before any size is computed, because AlignedKernelSize narrows to 32
  // bits. The largest case, 8192 * 8192 * 3 = 201326592, fits.
  if (width < kMinSide || width > kMaxSide) {
    TVL_LOGE_AT(site, "%sstride width = %u invalid, it should be between in [%u, %u].", width, kMinSide, kMaxSide);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  if (height < kMinSide || height > kMaxSide) {
    TVL_LOGE_AT(site, "%sstride height = %u invalid, it should be between in [%u, %u].", height, kMinSide, kMaxSide);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Formats 1 and 2 depend only on the sides: the image's colour space and sampling are not
  // consulted. decSize is dereferenced unchecked, so it must not be null.
  if (format == 1 || format == 2) return AlignedKernelSize(dinfo, swap, format, *decSize);
  const tvlovraError ret = CalcImageSize(dinfo, swap, format, *decSize);
  if (ret != TVL_OVRA_SUCCESS) {
    TVL_LOGE_INNER_AT(site, "%s[Predict][Decode]predict decode size failed, output pixel format = %d",
                      static_cast<int32_t>(format));
    return ret;
  }
  return TVL_OVRA_SUCCESS;
}

tvlovraError PredictJpegEncodeSize(const tcore::ovra::OvraPicDesc& pic, uint32_t* size, const log::CallSite& site) {
  if (IsPackedYuv422Format(pic.format)) {
    // The stride of a packed format counts bytes and must match exactly: width 1001 needs 2002
    // rounded up to 2016. The 64-bit factor keeps the doubling from wrapping for large widths.
    if (pic.widthStride != AlignUp(2ULL * pic.width, kStrideAlign)) {
      TVL_LOGE_AT(site, "%sstride width = %u invalid, it should be twice as width = %u and aligned to 16.",
                  pic.widthStride, pic.width);
      return TVL_OVRA_ERROR_INVALID_PARAM;
    }
  } else if (pic.widthStride < pic.width || pic.widthStride % kStrideAlign != 0) {
    TVL_LOGE_AT(site, "%sstride width = %u invalid, it should be greater than or equal width = %u and aligned to 16.",
                pic.widthStride, pic.width);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // An unpadded height needs no alignment. For height 1080 the strides 1080 and 1088 pass, while
  // 1084 is refused because it is not a multiple of 16.
  if (pic.heightStride != pic.height && (pic.heightStride < pic.height || pic.heightStride % kStrideAlign != 0)) {
    TVL_LOGE_AT(site,
                "%sstride height = %u invalid, it should be equal to height = %u or greater than height and aligned "
                "to 16.",
                pic.heightStride, pic.height);
    return TVL_OVRA_ERROR_INVALID_PARAM;
  }
  // Large strides must not wrap into a small (undersized) buffer. The area
  // of two u32 strides fits in 64 bits but its multiples by the formulas do
  // not always; every formula gives at least the area, so an area beyond 32
  // bits is refused before them.
  const uint64_t area = static_cast<uint64_t>(pic.widthStride) * pic.heightStride;
  uint64_t picture = 0;
  const tvlovraError ret = area > UINT32_MAX ? TVL_OVRA_ERROR_FORMAT_NOT_MATCH
                                             : CalcImageSizeKernel(pic.widthStride, pic.heightStride, pic.format,
                                                                   picture);
  // A 1920 x 1080 picture in format 1 has 3110400 bytes, 3111168 with the header allowance, which
  // rounds up to 4194304. After a refusal picture is still 0 and this value is not used.
  const uint64_t predicted = AlignUp(picture + kEncodeHeaderBytes, kEncodeBufferAlign);
  // The rounded value is tested because rounding alone can lift a size that fits in 32 bits to
  // 2^32, which the cast below would turn into 0.
  if (ret != TVL_OVRA_SUCCESS || predicted > UINT32_MAX) {
    TVL_LOGE_AT(site, "%spredict jpeg encode size failed.");
    return TVL_OVRA_ERROR_FORMAT_NOT_MATCH;
  }
  *size = static_cast<uint32_t>(predicted);
  return TVL_OVRA_SUCCESS;
}

}  // namespace ovra
}  // namespace tvl
