// JPEG header reading on the host: what a picture is (size, chroma sampling,
// EXIF orientation) and whether the device's software JPEG decoder can take
// it. Headers are read with libjpeg-turbo (JpegDecompressor); a manual walk
// over the raw bytes counts the Huffman tables of the first scan. No image
// data is decoded. Refusals are logged and reported as "EN0008".
//
// Thread-safe: stateless; the caller passes the whole picture and nothing
// stays after a call.
#pragma once

#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace ovra {

// Chroma sampling of a JPEG picture.
enum koJPEG_RAW_FORMAT_E : uint32_t {
  JPEG_RAW_FORMAT_YUV444 = 0,
  JPEG_RAW_FORMAT_YUV422 = 1,
  JPEG_RAW_FORMAT_YUV420 = 2,
  JPEG_RAW_FORMAT_YUV440 = 3,
  JPEG_RAW_FORMAT_YUV400 = 4,
};

struct JpegImageInfo {
  uint32_t width;        // swapped with height for orientations 5 to 8
  uint32_t height;
  uint32_t rawFormat;    // koJPEG_RAW_FORMAT_E, or 0xFFFFFFFF when the sampling is refused
  uint32_t orientation;  // EXIF orientation 1 to 8; 1 when absent or invalid
};
static_assert(sizeof(JpegImageInfo) == 16, "JpegImageInfo layout");

// Result of the header reader and the ability check for a refused picture.
constexpr uint32_t kJpegNotSupported = 8;

// Reads the headers of the picture [data, data + len). 0 with `info` filled;
// 8 when the headers do not read, the sampling is refused (only `rawFormat`
// written) or the software decoder cannot take the picture (only `rawFormat`
// written).
uint32_t JpegGetImageInfo(uint8_t* data, uint32_t len, JpegImageInfo& info);

// Pixel format of a raw format: 0 -> 6, 1 -> 4, 2 -> 2, 3 -> 1001, 4 -> 0,
// anything else 10000.
uint32_t JpegPixFmt2Ovra(koJPEG_RAW_FORMAT_E raw);

// Whether the software decoder takes a picture whose header `dinfo` holds:
// Huffman coding, sequential mode, at most 4 Huffman tables in the first scan,
// width and height in [32, 8192], grey or YCbCr with a supported sampling.
// 0 decodable, 8 not (reported).
uint32_t JpegdCheckSoftDecAbility(jpeg_decompress_struct& dinfo, uint8_t* data, uint32_t len);
bool JpegdCheckSoftDecValidSize(jpeg_decompress_struct& dinfo);
bool JpegdCheckSoftDecValidFormat(jpeg_decompress_struct& dinfo);
// True when the sampling factors form one of the five raw formats.
bool CheckAndConfigFormat(jpeg_decompress_struct& dinfo);

// Walks the markers of [data, data + len) up to the first scan header and sets
// `count` to the number of distinct DC plus AC tables it uses (left as it was
// for a one-component or malformed scan header, or when there is none).
void JpegdSoftManualScdHeader(uint32_t& count, uint8_t* data, uint32_t len);
// One marker of the walk; `pos` indexes its code and is moved to the last byte
// of its segment (at most to `len`). True ends the walk.
bool JpegdSoftManualParseMarkers(uint32_t& count, uint8_t marker, uint32_t& pos, uint8_t* data, uint32_t len);
// The scan header whose code `pos` indexes. 0, or -1 when it is malformed.
int32_t JpegdSoftManualParseSos(uint32_t& count, uint32_t pos, uint8_t* data, uint32_t len);

// ---------------------------------------------------------------------------
// The checks above serve two readers: this file's image-information query and
// the JPEG decoder's software-decode analysis. What differs between them is
// their dialect: texts, module tag and log levels, the side limit of the
// software decoder and the orientation that stands for "none". Each reader
// holds one constant dialect; the functions below are the one implementation.
struct JpegHeaderDialect {
  const char* tag;               // module tag of every line
  const char* lead;              // text in front of the marker walk's lines
  uint32_t maxSide;              // largest width and height the software decoder takes
  uint32_t orientationFallback;  // orientation when the EXIF block gives none
  int exifLogLevel;              // level of the EXIF reader's complaints
  int sosLengthLevel;            // level of a scan header running past the stream
  int sosComponentsLevel;        // level of a bad scan component count or length
  // Refusal reasons of the ability check (formats with the arguments named).
  const char* arithmeticReason;
  const char* progressiveReason;
  const char* tablesReason;       // (count, 4)
  const char* sizeReason;         // (width, height, 32, 32, maxSide, maxSide)
  const char* colourSpaceReason;  // (colour space, 3, 1); null: formatReason without arguments
  const char* formatReason;
  // The operations whose lines the header walk writes: the marker walk's
  // per-marker step, its scan-header step and the EXIF orientation reading.
  const char* markersFunc;
  const char* sosFunc;
  const char* orientationFunc;
};

// The image-information query's dialect.
extern const JpegHeaderDialect kImageInfoJpegDialect;

// The raw format of the sampling factors (colour space not looked at); false
// leaves `raw` as it was.
bool JpegSamplingRawFormat(const jpeg_decompress_struct& dinfo, uint32_t& raw);
// The software decoder's checks, refusals logged and reported ("EN0008") in
// the dialect; `raw` receives the raw format when the format check passes.
bool JpegSoftDecAbility(const JpegHeaderDialect& dialect, const jpeg_decompress_struct& dinfo, uint32_t tableCount,
                        uint32_t& raw);
bool JpegSoftDecValidSize(const JpegHeaderDialect& dialect, const jpeg_decompress_struct& dinfo);
bool JpegSoftDecValidFormat(const JpegHeaderDialect& dialect, const jpeg_decompress_struct& dinfo, uint32_t& raw);

// The first saved APP1 marker holding an EXIF block, or null.
jpeg_saved_marker_ptr JpegFindExifMarker(jpeg_saved_marker_ptr markers);
// Orientation 1 to 8 from the first EXIF block, or the dialect's fallback.
// Every offset is computed in 64 bits: nothing wraps and nothing is read
// outside the marker's data.
uint32_t JpegExifOrientation(const JpegHeaderDialect& dialect, jpeg_saved_marker_ptr markers);

// The manual marker walk of [data, data + len) (see JpegdSoftManualScdHeader).
void JpegManualScdHeader(const JpegHeaderDialect& dialect, uint32_t& count, const uint8_t* data, uint32_t len);
bool JpegManualParseMarker(const JpegHeaderDialect& dialect, uint32_t& count, uint8_t marker, uint32_t& pos,
                           const uint8_t* data, uint32_t len);
int32_t JpegManualParseSos(const JpegHeaderDialect& dialect, uint32_t& count, uint32_t pos, const uint8_t* data,
                           uint32_t len);

}  // namespace ovra
