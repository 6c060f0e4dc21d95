#include "layout/jpegd_util.h"

#include <cstddef>
#include <stdexcept>

#include "api/ovra_log.h"
#include "layout/jpeg_decompressor.h"
#include "layout/layout_refusal.h"
#include "taven/alog.h"

namespace ovra {
namespace {

constexpr uint32_t kRawFormatRefused = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Raw format from the sampling factors.

constexpr uint32_t kPixelFormatOfRaw[] = {6, 4, 2, 1001, 0};
constexpr uint32_t kPixelFormatUnknown = 10000;

// Luma factors as multiples of the chroma factors, per three-component format.
struct SamplingRatio {
  int horizontal;
  int vertical;
  koJPEG_RAW_FORMAT_E raw;
};

constexpr SamplingRatio kSamplingRatios[] = {
    {2, 2, JPEG_RAW_FORMAT_YUV420},
    {2, 1, JPEG_RAW_FORMAT_YUV422},
    {1, 1, JPEG_RAW_FORMAT_YUV444},
    {1, 2, JPEG_RAW_FORMAT_YUV440},
};

// Why a sampling gives no raw format, in the order the checks run.
enum class Sampling {
  kOk,
  kGreyFactors,     // one component, h != v
  kChromaDiffer,    // components 1 and 2 differ
  kFactors,         // no known ratio of luma to chroma
  kComponentCount,  // neither 1 nor 3 components
};

Sampling ClassifySampling(const jpeg_decompress_struct& dinfo, koJPEG_RAW_FORMAT_E* raw) {
  const jpeg_component_info* comp = dinfo.comp_info;
  if (comp == nullptr) return Sampling::kComponentCount;
  if (dinfo.num_components == 1) {
    if (comp[0].h_samp_factor != comp[0].v_samp_factor) return Sampling::kGreyFactors;
    *raw = JPEG_RAW_FORMAT_YUV400;
    return Sampling::kOk;
  }
  if (dinfo.num_components != 3) return Sampling::kComponentCount;
  if (comp[1].h_samp_factor != comp[2].h_samp_factor || comp[1].v_samp_factor != comp[2].v_samp_factor) {
    return Sampling::kChromaDiffer;
  }
  for (const SamplingRatio& ratio : kSamplingRatios) {
    if (comp[0].h_samp_factor == ratio.horizontal * comp[1].h_samp_factor &&
        comp[0].v_samp_factor == ratio.vertical * comp[1].v_samp_factor) {
      *raw = ratio.raw;
      return Sampling::kOk;
    }
  }
  return Sampling::kFactors;
}

bool IsGreyOrYcc(const jpeg_decompress_struct& dinfo) {
  return dinfo.jpeg_color_space == JCS_GRAYSCALE || dinfo.jpeg_color_space == JCS_YCbCr;
}

// The raw format of the picture, or -1 (all ones) after reporting why not.
uint32_t JpegGetPixFmt(const jpeg_decompress_struct& dinfo) {
  if (!IsGreyOrYcc(dinfo)) {
    RefuseJpegStream(OVRA_CALL_SITE, "jpegd color space[%d] is neither YCbCr nor GrayScale.", static_cast<int>(dinfo.jpeg_color_space));
    return kRawFormatRefused;
  }
  koJPEG_RAW_FORMAT_E raw = JPEG_RAW_FORMAT_YUV400;
  switch (ClassifySampling(dinfo, &raw)) {
    case Sampling::kOk:
      return raw;
    case Sampling::kGreyFactors:
      RefuseJpegStream(OVRA_CALL_SITE, "%s", "jpegd sample components is 1,but h factor is not equal to v factor.");
      break;
    case Sampling::kChromaDiffer:
      RefuseJpegStream(OVRA_CALL_SITE, "%s", "u/v sample factor must be the same.");
      break;
    case Sampling::kFactors:
      RefuseJpegStream(OVRA_CALL_SITE, "%s", "sample factor error.");
      break;
    case Sampling::kComponentCount:
      RefuseJpegStream(OVRA_CALL_SITE, "jpegd sample components[%d], can only be 1(400) or 3(420/422/440/444).",
                       dinfo.num_components);
      break;
  }
  return kRawFormatRefused;
}

// ---------------------------------------------------------------------------
// Lines at a level that the dialect chooses (the format stays a literal).

#define OVRA_JPEG_LOG_AT_(level, suffix, tag, fmt, ...)     \
  do {                                                      \
    switch (level) {                                        \
      case DLOG_ERROR:                                      \
        OVRA_TLOGE##suffix(tag, fmt, ##__VA_ARGS__);        \
        break;                                              \
      case DLOG_WARN:                                       \
        OVRA_TLOGW##suffix(tag, fmt, ##__VA_ARGS__);        \
        break;                                              \
      case DLOG_INFO:                                       \
        OVRA_TLOGI##suffix(tag, fmt, ##__VA_ARGS__);        \
        break;                                              \
      default:                                              \
        OVRA_TLOGD##suffix(tag, fmt, ##__VA_ARGS__);        \
        break;                                              \
    }                                                       \
  } while (0)
#define OVRA_JPEG_LOG_(level, tag, fmt, ...) OVRA_JPEG_LOG_AT_(level, , tag, fmt, ##__VA_ARGS__)
#define OVRA_JPEG_LOG_T_(level, tag, fmt, ...) OVRA_JPEG_LOG_AT_(level, _T, tag, fmt, ##__VA_ARGS__)

// ---------------------------------------------------------------------------
// Library errors.

constexpr size_t kJpegMessageSize = JMSG_LENGTH_MAX;  // 200

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  if (cinfo != nullptr && cinfo->err != nullptr && cinfo->err->format_message != nullptr) {
    char message[kJpegMessageSize] = {};
    cinfo->err->format_message(cinfo, message);
    OVRA_LOGE("jpeg decompress err:%s", message);
  }
  throw std::runtime_error("jpegError");
}

// ---------------------------------------------------------------------------
// Words of the raw bytes: JPEG segments are big-endian, an EXIF block says
// which order it uses.

enum class ByteOrder { kLittle, kBig };

uint16_t ReadU16(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::kLittle ? static_cast<uint16_t>(p[0] | (p[1] << 8))
                                     : static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t ReadU32(const uint8_t* p, ByteOrder order) {
  return order == ByteOrder::kLittle
             ? (static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24))
             : ((static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]));
}

// ---------------------------------------------------------------------------
// EXIF orientation. Offsets count from the start of the APP1 data (after the
// marker and its length field); all of them are 64-bit so that nothing wraps.

constexpr unsigned int kApp1 = JPEG_APP0 + 1;
constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint64_t kTiffStart = sizeof(kExifHeader);  // 6
constexpr uint64_t kMinExifLength = 13;               // longer than this to hold a TIFF header
constexpr uint64_t kIfdOffsetAt = kTiffStart + 4;     // 10
constexpr uint64_t kIfdEntrySize = 12;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr uint32_t kOrientationMax = 8;

struct ByteOrderMark {
  uint8_t bytes[4];
  ByteOrder order;
};

constexpr ByteOrderMark kByteOrderMarks[] = {
    {{0x49, 0x49, 0x2A, 0x00}, ByteOrder::kLittle},
    {{0x4D, 0x4D, 0x00, 0x2A}, ByteOrder::kBig},
};

bool IsExifMarker(const jpeg_saved_marker_ptr marker) {
  if (marker->marker != kApp1 || marker->data_length <= sizeof(kExifHeader) - 1 || marker->data == nullptr) {
    return false;
  }
  for (size_t i = 0; i < sizeof(kExifHeader); ++i) {
    if (marker->data[i] != kExifHeader[i]) return false;
  }
  return true;
}

uint32_t OrientationOfExif(const JpegHeaderDialect& dialect, const uint8_t* data, uint64_t length) {
  const uint32_t fallback = dialect.orientationFallback;
  if (length <= kMinExifLength) {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, dialect.tag, "exifMarker length error, pos: %lu length: %u",
                   static_cast<unsigned long>(kTiffStart), static_cast<unsigned int>(length));
    return fallback;
  }
  const ByteOrderMark* found = nullptr;
  for (const ByteOrderMark& mark : kByteOrderMarks) {
    bool same = true;
    for (size_t i = 0; i < sizeof(mark.bytes); ++i) same = same && data[kTiffStart + i] == mark.bytes[i];
    if (same) found = &mark;
  }
  if (found == nullptr) {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, dialect.tag, "exifMarker endian tag not correct");
    return fallback;
  }
  const ByteOrder order = found->order;
  const uint64_t ifd = ReadU32(data + kIfdOffsetAt, order);
  if (length < ifd + 8) {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, dialect.tag, "exifMarker length error, pos: %lu length: %u",
                   static_cast<unsigned long>(ifd + kTiffStart), static_cast<unsigned int>(length));
    return fallback;
  }
  const uint64_t entries = ReadU16(data + kTiffStart + ifd, order);
  const uint64_t first = ifd + 8;
  if (length < first + kIfdEntrySize * entries) {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, dialect.tag, "exifMarker length error, pos: %lu length: %u, entries: %lu",
                   static_cast<unsigned long>(first), static_cast<unsigned int>(length),
                   static_cast<unsigned long>(entries));
    return fallback;
  }
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t at = first + kIfdEntrySize * i;
    const uint8_t* entry = data + at;
    if (ReadU16(entry, order) != kOrientationTag) continue;
    const uint16_t type = ReadU16(entry + 2, order);
    const uint32_t count = ReadU32(entry + 4, order);
    if (type != kTypeShort || count != 1) {
      OVRA_JPEG_LOG_(dialect.exifLogLevel, dialect.tag,
                     "exifMarker orientation tag error, pos: %lu, format: %u, count\xEF\xBC\x9A%u",
                     static_cast<unsigned long>(at), static_cast<unsigned int>(type), count);
      return fallback;
    }
    const uint32_t value = ReadU16(entry + 8, order);
    return (value >= 1 && value <= kOrientationMax) ? value : fallback;
  }
  return fallback;
}

bool SwapsSides(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

// ---------------------------------------------------------------------------
// Manual marker walk (independent of the library).

constexpr uint8_t kMarkerPrefix = 0xFF;
constexpr uint8_t kStuffedByte = 0x00;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint32_t kMaxScanComponents = 4;
constexpr uint32_t kMaxHuffmanTables = 4;
constexpr uint32_t kTableIds = 16;
constexpr uint32_t kMinSide = 32;

}  // namespace

// ---------------------------------------------------------------------------
// The image-information query's dialect.

const JpegHeaderDialect kImageInfoJpegDialect = {
    "WRAP",
    " ",
    8192,
    1,
    DLOG_WARN,
    DLOG_ERROR,
    DLOG_INFO,
    "Do not support arithmetic code, only support huffman code.",
    "Do not support progressive mode.",
    "Do not support %u huffman table in one JPEG. max capability is %u.",
    "Unsupported resolution [%ux%u], only support [%ux%u] ~ [%ux%u].",
    nullptr,
    "Invalid format.",
};

// ---------------------------------------------------------------------------
// Shared checks.

bool JpegSamplingRawFormat(const jpeg_decompress_struct& dinfo, uint32_t& raw) {
  koJPEG_RAW_FORMAT_E found = JPEG_RAW_FORMAT_YUV400;
  if (ClassifySampling(dinfo, &found) != Sampling::kOk) return false;
  raw = found;
  return true;
}

bool JpegSoftDecValidSize(const JpegHeaderDialect& dialect, const jpeg_decompress_struct& dinfo) {
  const uint32_t width = dinfo.image_width;
  const uint32_t height = dinfo.image_height;
  if (width < kMinSide || width > dialect.maxSide || height < kMinSide || height > dialect.maxSide) {
    RefuseJpegStreamAs(OVRA_CALL_SITE, dialect.tag, dialect.sizeReason, width, height, kMinSide, kMinSide, dialect.maxSide,
                       dialect.maxSide);
    return false;
  }
  return true;
}

bool JpegSoftDecValidFormat(const JpegHeaderDialect& dialect, const jpeg_decompress_struct& dinfo, uint32_t& raw) {
  if (!IsGreyOrYcc(dinfo)) {
    if (dialect.colourSpaceReason != nullptr) {
      RefuseJpegStreamAs(OVRA_CALL_SITE, dialect.tag, dialect.colourSpaceReason, static_cast<int>(dinfo.jpeg_color_space),
                         static_cast<int>(JCS_YCbCr), static_cast<int>(JCS_GRAYSCALE));
    } else {
      RefuseJpegStreamAs(OVRA_CALL_SITE, dialect.tag, "%s", dialect.formatReason);
    }
    return false;
  }
  if (!JpegSamplingRawFormat(dinfo, raw)) {
    RefuseJpegStreamAs(OVRA_CALL_SITE, dialect.tag, "%s", dialect.formatReason);
    return false;
  }
  return true;
}

bool JpegSoftDecAbility(const JpegHeaderDialect& dialect, const jpeg_decompress_struct& dinfo, uint32_t tableCount,
                        uint32_t& raw) {
  if (dinfo.arith_code) {
    RefuseJpegStreamAs(OVRA_CALL_SITE, dialect.tag, "%s", dialect.arithmeticReason);
    return false;
  }
  if (dinfo.progressive_mode) {
    RefuseJpegStreamAs(OVRA_CALL_SITE, dialect.tag, "%s", dialect.progressiveReason);
    return false;
  }
  if (tableCount > kMaxHuffmanTables) {
    RefuseJpegStreamAs(OVRA_CALL_SITE, dialect.tag, dialect.tablesReason, tableCount, kMaxHuffmanTables);
    return false;
  }
  return JpegSoftDecValidSize(dialect, dinfo) && JpegSoftDecValidFormat(dialect, dinfo, raw);
}

jpeg_saved_marker_ptr JpegFindExifMarker(jpeg_saved_marker_ptr markers) {
  for (jpeg_saved_marker_ptr marker = markers; marker != nullptr; marker = marker->next) {
    if (IsExifMarker(marker)) return marker;
  }
  return nullptr;
}

uint32_t JpegExifOrientation(const JpegHeaderDialect& dialect, jpeg_saved_marker_ptr markers) {
  // Only the first EXIF block decides; later markers are not read.
  const jpeg_saved_marker_ptr exif = JpegFindExifMarker(markers);
  return exif == nullptr ? dialect.orientationFallback : OrientationOfExif(dialect, exif->data, exif->data_length);
}

void JpegManualScdHeader(const JpegHeaderDialect& dialect, uint32_t& count, const uint8_t* data, uint32_t len) {
  if (data == nullptr) return;
  uint64_t pos = 0;
  while (pos < len) {
    if (data[pos] != kMarkerPrefix) {
      ++pos;
      continue;
    }
    while (pos < len && data[pos] == kMarkerPrefix) ++pos;
    if (pos >= len) return;
    uint32_t markerPos = static_cast<uint32_t>(pos);
    if (JpegManualParseMarker(dialect, count, data[pos], markerPos, data, len)) return;
    pos = static_cast<uint64_t>(markerPos) + 1;
  }
}

bool JpegManualParseMarker(const JpegHeaderDialect& dialect, uint32_t& count, uint8_t marker, uint32_t& pos,
                           const uint8_t* data, uint32_t len) {
  OVRA_TLOGD_T(dialect.tag, "%sMarker:%#x", dialect.lead, static_cast<unsigned int>(marker));
  switch (marker) {
    case kStuffedByte:
    case kSoi:
      return false;
    case kEoi:
      return true;
    case kSos:
      // Only the first scan header is examined, whatever it holds.
      (void)JpegManualParseSos(dialect, count, pos, data, len);
      return true;
    default:
      break;
  }
  if (static_cast<uint64_t>(pos) + 2 < len) {
    // The segment length counts its own two bytes: pos lands on the last one.
    const uint64_t next = static_cast<uint64_t>(pos) + ReadU16(data + pos + 1, ByteOrder::kBig);
    pos = next < len ? static_cast<uint32_t>(next) : len;
  }
  return false;
}

int32_t JpegManualParseSos(const JpegHeaderDialect& dialect, uint32_t& count, uint32_t pos, const uint8_t* data,
                           uint32_t len) {
  const uint64_t at = pos;
  if (at + 2 >= len) {
    OVRA_TLOGE(dialect.tag, "%sSOS location:%u too close to the stream end:%u.", dialect.lead, pos, len);
    return -1;
  }
  const uint32_t length = ReadU16(data + at + 1, ByteOrder::kBig);
  if (length <= 2) return 0;
  // From here on the segment lies inside the stream: at + length < len with
  // length = 2n + 6 covers the component count and every entry.
  if (at + length >= len) {
    OVRA_JPEG_LOG_(dialect.sosLengthLevel, dialect.tag,
                   "%sJPEG SOS length:%u + current location:%u out of memory[0, %u).", dialect.lead, length, pos, len);
    return -1;
  }
  const uint32_t components = data[at + 3];
  if (components < 1 || components > kMaxScanComponents || length != 2 * components + 6) {
    OVRA_JPEG_LOG_T_(dialect.sosComponentsLevel, dialect.tag, "%scomponentNum:%u invalid or sos length:%u invalid",
                     dialect.lead, components, length);
    return -1;
  }
  if (components == 1) return 0;
  bool dcUsed[kTableIds] = {};
  bool acUsed[kTableIds] = {};
  uint32_t distinct = 0;
  for (uint32_t i = 0; i < components; ++i) {
    const uint8_t* entry = data + at + 4 + 2 * i;
    const uint32_t dc = entry[1] >> 4;
    const uint32_t ac = entry[1] & 0x0F;
    OVRA_TLOGI_T(dialect.tag, "%sComponent:%u using dc huffman:%u ac huffman:%u", dialect.lead,
                 static_cast<unsigned int>(entry[0]), dc, ac);
    distinct += dcUsed[dc] ? 0 : 1;
    distinct += acUsed[ac] ? 0 : 1;
    dcUsed[dc] = true;
    acUsed[ac] = true;
  }
  count = distinct;
  return 0;
}

// ---------------------------------------------------------------------------
// The image-information query.

uint32_t JpegPixFmt2Ovra(koJPEG_RAW_FORMAT_E raw) {
  const uint32_t index = static_cast<uint32_t>(raw);
  return index < sizeof(kPixelFormatOfRaw) / sizeof(kPixelFormatOfRaw[0]) ? kPixelFormatOfRaw[index]
                                                                          : kPixelFormatUnknown;
}

bool CheckAndConfigFormat(jpeg_decompress_struct& dinfo) {
  uint32_t raw = 0;
  return JpegSamplingRawFormat(dinfo, raw);
}

bool JpegdCheckSoftDecValidSize(jpeg_decompress_struct& dinfo) {
  return JpegSoftDecValidSize(kImageInfoJpegDialect, dinfo);
}

bool JpegdCheckSoftDecValidFormat(jpeg_decompress_struct& dinfo) {
  uint32_t raw = 0;
  return JpegSoftDecValidFormat(kImageInfoJpegDialect, dinfo, raw);
}

uint32_t JpegdCheckSoftDecAbility(jpeg_decompress_struct& dinfo, uint8_t* data, uint32_t len) {
  // The table count only matters once the coding checks passed.
  uint32_t count = 0;
  if (!dinfo.arith_code && !dinfo.progressive_mode) JpegdSoftManualScdHeader(count, data, len);
  uint32_t raw = 0;
  return JpegSoftDecAbility(kImageInfoJpegDialect, dinfo, count, raw) ? 0 : kJpegNotSupported;
}

uint32_t JpegGetImageInfo(uint8_t* data, uint32_t len, JpegImageInfo& info) {
  JpegDecompressor decompressor(JpegErrorExit);
  try {
    decompressor.ReadHeader(data, len);
  } catch (...) {
    // The library's error exit (or an allocation inside it) ended the read.
    RefuseJpegStream(OVRA_CALL_SITE, "%s", "input jpegd image address or size is error.");
    return kJpegNotSupported;
  }
  jpeg_decompress_struct& dinfo = decompressor.Get();

  info.rawFormat = JpegGetPixFmt(dinfo);
  if (info.rawFormat == kRawFormatRefused) return kJpegNotSupported;

  const uint32_t ret = JpegdCheckSoftDecAbility(dinfo, data, len);
  if (ret != 0) {
    OVRA_LOGE("check jpegd soft dec ability failed.");
    return ret;
  }

  info.width = dinfo.image_width;
  info.height = dinfo.image_height;
  info.orientation = JpegExifOrientation(kImageInfoJpegDialect, dinfo.marker_list);
  if (SwapsSides(info.orientation)) {
    info.width = dinfo.image_height;
    info.height = dinfo.image_width;
  }
  return 0;
}

void JpegdSoftManualScdHeader(uint32_t& count, uint8_t* data, uint32_t len) {
  JpegManualScdHeader(kImageInfoJpegDialect, count, data, len);
}

bool JpegdSoftManualParseMarkers(uint32_t& count, uint8_t marker, uint32_t& pos, uint8_t* data, uint32_t len) {
  return JpegManualParseMarker(kImageInfoJpegDialect, count, marker, pos, data, len);
}

int32_t JpegdSoftManualParseSos(uint32_t& count, uint32_t pos, uint8_t* data, uint32_t len) {
  return JpegManualParseSos(kImageInfoJpegDialect, count, pos, data, len);
}

}  // namespace ovra
