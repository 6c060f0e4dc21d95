/*
 * Decides what a JPEG picture is and whether the software decoder takes it, from its header alone.
 * JpegGetImageInfo drives the query: the library parses the header, the sampling factors give a
 * raw format, the ability check runs, and the EXIF orientation settles which side is the width.
 * ClassifySampling is the one place that judges sampling; JpegGetPixFmt turns its verdict into a
 * detailed refusal, while JpegSamplingRawFormat reduces it to yes or no. The Huffman table count
 * comes from a second pass over the raw bytes, in which DialectSink turns the walk's findings into
 * log lines worded by the dialect. The functions share only constants, so results travel through
 * return values and reference arguments.
 */
#include "layout/jpegd_util.h"

#include <cstddef>
#include <stdexcept>

#include "base/ovra_log.h"
#include "layout/jpeg_decompressor.h"
#include "layout/jpeg_header_walk.h"
#include "layout/layout_refusal.h"
#include "taven/alog.h"

namespace ovra {
namespace {

// Lies outside the enum's range of 0 to 4, so one return value can carry either a format or a
// refusal. JpegGetImageInfo compares against it, and it stays in `info.rawFormat` after a refusal.
constexpr uint32_t kRawFormatRefused = 0xFFFFFFFFu;

// A site of this file on behalf of the operation `func`.
#define OVRA_JPEG_SITE_(func) (::ovra::log::CallSite{__FILE__, __LINE__, func})
// A member that writes a line of the header walk: out of line, laid out
// with the code that rarely runs.
#define OVRA_JPEG_COLD_ __attribute__((noinline, cold))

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

// With positive factors no two rows can match the same picture, so the order of the rows does not
// affect the result. A layout without a row, such as luma 4x1 over chroma 1x1, is refused as
// kFactors.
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

// Writes `*raw` only together with kOk; the other results leave it as it was. The component count
// is settled before comp[1] and comp[2] are read, because a grey picture has only one entry.
Sampling ClassifySampling(const jpeg_decompress_struct& dinfo, koJPEG_RAW_FORMAT_E* raw) {
  const jpeg_component_info* comp = dinfo.comp_info;
  if (comp == nullptr) return Sampling::kComponentCount;
  if (dinfo.num_components == 1) {
    // Equal factors of any size pass, so a grey picture marked 2x2 is accepted and one marked 2x1
    // is not.
    if (comp[0].h_samp_factor != comp[0].v_samp_factor) return Sampling::kGreyFactors;
    *raw = JPEG_RAW_FORMAT_YUV400;
    return Sampling::kOk;
  }
  if (dinfo.num_components != 3) return Sampling::kComponentCount;
  // The ratio step below looks at component 1 alone, so component 2 has to agree with it first.
  if (comp[1].h_samp_factor != comp[2].h_samp_factor || comp[1].v_samp_factor != comp[2].v_samp_factor) {
    return Sampling::kChromaDiffer;
  }
  for (const SamplingRatio& ratio : kSamplingRatios) {
    // Multiplies the chroma factor instead of dividing the luma factor, so a fraction cannot round
    // into a match: luma 3 over chroma 2 fits no row, though 3 / 2 is 1 in integers. Only ratios
    // count: luma 2x2 over chroma 1x2 gives 2 == 2 * 1 and 2 == 1 * 2, which is YUV422.
    if (comp[0].h_samp_factor == ratio.horizontal * comp[1].h_samp_factor &&
        comp[0].v_samp_factor == ratio.vertical * comp[1].v_samp_factor) {
      *raw = ratio.raw;
      return Sampling::kOk;
    }
  }
  return Sampling::kFactors;
}

// Looks at the colour space of the stored picture, not at the one libjpeg would convert to on
// output.
bool IsGreyOrYcc(const jpeg_decompress_struct& dinfo) {
  return dinfo.jpeg_color_space == JCS_GRAYSCALE || dinfo.jpeg_color_space == JCS_YCbCr;
}

// Goes into the log prefix as the function name for refusals that concern three components, in
// place of the name of the function that writes them.
constexpr const char* kComponents3 = "JpegGetPixFmtComponents3";

// The raw format of the picture, or -1 (all ones) after reporting why not.
uint32_t JpegGetPixFmt(const jpeg_decompress_struct& dinfo) {
  // Has to come before the sampling: three RGB components with equal factors would otherwise pass
  // as YUV444.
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
    // The three-component refusals are the three-component step's.
    case Sampling::kChromaDiffer:
      RefuseJpegStream(OVRA_JPEG_SITE_(kComponents3), "%s", "u/v sample factor must be the same.");
      break;
    case Sampling::kFactors:
      RefuseJpegStream(OVRA_JPEG_SITE_(kComponents3), "%s", "sample factor error.");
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

#define OVRA_JPEG_LOG_AT_(level, suffix, site, tag, fmt, ...)  \
  do {                                                        \
    switch (level) {                                          \
      case DLOG_ERROR:                                        \
        OVRA_TLOGE_AT##suffix(site, tag, fmt, ##__VA_ARGS__); \
        break;                                                \
      case DLOG_WARN:                                         \
        OVRA_TLOGW_AT##suffix(site, tag, fmt, ##__VA_ARGS__); \
        break;                                                \
      case DLOG_INFO:                                         \
        OVRA_TLOGI_AT##suffix(site, tag, fmt, ##__VA_ARGS__); \
        break;                                                \
      default:                                                \
        OVRA_TLOGD_AT##suffix(site, tag, fmt, ##__VA_ARGS__); \
        break;                                                \
    }                                                         \
  } while (0)
// The empty suffix argument selects the plain OVRA_TLOG?_AT macros, and the variant below pastes
// _T onto the same names. A level other than error, warning or info is written as debug.
#define OVRA_JPEG_LOG_(level, site, tag, fmt, ...) OVRA_JPEG_LOG_AT_(level, , site, tag, fmt, ##__VA_ARGS__)
#define OVRA_JPEG_LOG_T_(level, site, tag, fmt, ...) OVRA_JPEG_LOG_AT_(level, _T, site, tag, fmt, ##__VA_ARGS__)

// ---------------------------------------------------------------------------
// Library errors.

constexpr size_t kJpegMessageSize = JMSG_LENGTH_MAX;  // 200

// libjpeg requires that its error exit does not return, so this leaves by exception, and the catch
// in JpegGetImageInfo ends the read. The message is formatted before the throw, while `cinfo` is
// still at hand; the exception itself carries only a fixed text. format_message expects a buffer
// of JMSG_LENGTH_MAX bytes.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  if (cinfo != nullptr && cinfo->err != nullptr && cinfo->err->format_message != nullptr) {
    char message[kJpegMessageSize] = {};
    cinfo->err->format_message(cinfo, message);
    OVRA_LOGE("jpeg decompress err:%s", message);
  }
  throw std::runtime_error("jpegError");
}

// ---------------------------------------------------------------------------
// The raw-byte readings (jpeg_header_walk.h) in a dialect's texts and levels.

constexpr uint32_t kOrientationMax = 8;
// Counts DC and AC tables together and is inclusive: two DC plus two AC tables pass, a fifth table
// is refused.
constexpr uint32_t kMaxHuffmanTables = 4;
constexpr uint32_t kMinSide = 32;

// Receives the events of the JpegWalk templates and words them for one dialect. It keeps a
// reference to the dialect, so the dialect must outlive it; here each sink is a local of a single
// call.
struct DialectSink {
  static constexpr bool kCountLow16 = false;
  // The walk's line per marker (debug) and per scan component (info) are
  // gated once per walk, not once per line; the EXIF reading logs neither.
  static DialectSink ForWalk(const JpegHeaderDialect& lines) {
    // Fills the members by position. `debug` and `info` are both bool, so swapping their
    // declarations would compile and silently exchange the two gates.
    return DialectSink{lines, log::Enabled(DLOG_DEBUG), log::Enabled(DLOG_INFO)};
  }
  static DialectSink ForExif(const JpegHeaderDialect& lines) { return DialectSink{lines, false, false}; }
  const JpegHeaderDialect& dialect;
  const bool debug;
  const bool info;

  // Each line names the operation of the dialect that the step belongs to.
  // The lines are written out of line, so that the walk, which writes none
  // on a well-formed header with its lines off, stays small enough to be
  // inlined whole into the reader.
  void Marker(uint32_t code) {
    if (debug) LogMarker(code);
  }
  // Does not test the level itself; Marker has done that through `debug`, so call it only from
  // there. LogComponent depends on `info` in the same way.
  OVRA_JPEG_COLD_ void LogMarker(uint32_t code) {
    OVRA_LOG_EMIT_AT_T_(DlogDebugInner, OVRA_JPEG_SITE_(dialect.markersFunc), dialect.tag, "%sMarker:%#x", dialect.lead,
                        code);
  }
  OVRA_JPEG_COLD_ void SosTooClose(uint32_t pos, uint32_t len) {
    OVRA_TLOGE_AT(OVRA_JPEG_SITE_(dialect.sosFunc), dialect.tag, "%sSOS location:%u too close to the stream end:%u.",
                  dialect.lead, pos, len);
  }
  OVRA_JPEG_COLD_ void SosLength(uint32_t length, uint32_t pos, uint32_t len) {
    OVRA_JPEG_LOG_(dialect.sosLengthLevel, OVRA_JPEG_SITE_(dialect.sosFunc), dialect.tag,
                   "%sJPEG SOS length:%u + current location:%u out of memory[0, %u).", dialect.lead, length, pos, len);
  }
  OVRA_JPEG_COLD_ void SosComponents(uint32_t components, uint32_t length) {
    OVRA_JPEG_LOG_T_(dialect.sosComponentsLevel, OVRA_JPEG_SITE_(dialect.sosFunc), dialect.tag,
                     "%scomponentNum:%u invalid or sos length:%u invalid", dialect.lead, components, length);
  }
  // Writes nothing in any dialect, so this event leaves no trace in the log.
  void SosOutOfMemory(uint32_t, uint32_t, uint32_t) {}
  void Component(uint32_t id, uint32_t dc, uint32_t ac) {
    if (info) LogComponent(id, dc, ac);
  }
  OVRA_JPEG_COLD_ void LogComponent(uint32_t id, uint32_t dc, uint32_t ac) {
    OVRA_LOG_EMIT_AT_T_(DlogInfoInner, OVRA_JPEG_SITE_(dialect.sosFunc), dialect.tag,
                        "%sComponent:%u using dc huffman:%u ac huffman:%u", dialect.lead, id, dc, ac);
  }
  // Prints the fixed start of the TIFF data as the position. Narrowing `length` to 32 bits loses
  // nothing, since it began as the marker's `data_length`, an unsigned int.
  OVRA_JPEG_COLD_ void ExifShort(uint64_t length) {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, OVRA_JPEG_SITE_(dialect.orientationFunc), dialect.tag,
                   "exifMarker length error, pos: %lu length: %u", static_cast<unsigned long>(JpegWalk::kTiffStart),
                   static_cast<unsigned int>(length));
  }
  OVRA_JPEG_COLD_ void ExifByteOrder() {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, OVRA_JPEG_SITE_(dialect.orientationFunc), dialect.tag,
                   "exifMarker endian tag not correct");
  }
  OVRA_JPEG_COLD_ void ExifIfdBeyond(uint64_t pos, uint64_t length) {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, OVRA_JPEG_SITE_(dialect.orientationFunc), dialect.tag,
                   "exifMarker length error, pos: %lu length: %u", static_cast<unsigned long>(pos),
                   static_cast<unsigned int>(length));
  }
  OVRA_JPEG_COLD_ void ExifEntriesBeyond(uint64_t pos, uint64_t length, uint64_t entries) {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, OVRA_JPEG_SITE_(dialect.orientationFunc), dialect.tag,
                   "exifMarker length error, pos: %lu length: %u, entries: %lu", static_cast<unsigned long>(pos),
                   static_cast<unsigned int>(length), static_cast<unsigned long>(entries));
  }
  OVRA_JPEG_COLD_ void ExifTag(uint64_t pos, uint32_t type, uint32_t count) {
    OVRA_JPEG_LOG_(dialect.exifLogLevel, OVRA_JPEG_SITE_(dialect.orientationFunc), dialect.tag,
                   "exifMarker orientation tag error, pos: %lu, format: %u, count\xEF\xBC\x9A%u",
                   static_cast<unsigned long>(pos), static_cast<unsigned int>(type), count);
  }
};

// An unreadable block, a missing orientation entry and a value outside 1 to 8 all end in the
// dialect's fallback. With the image-information dialect, a stored 6 stays 6, while 0 or 9 becomes
// 1.
uint32_t OrientationOfExif(const JpegHeaderDialect& dialect, const uint8_t* data, uint64_t length) {
  DialectSink sink = DialectSink::ForExif(dialect);
  const JpegWalk::ExifOrientation found = JpegWalk::ReadExifOrientation(sink, data, length);
  if (!found.read || !found.present) return dialect.orientationFallback;
  return (found.value >= 1 && found.value <= kOrientationMax) ? found.value : dialect.orientationFallback;
}

// EXIF orientations 5 to 8 include a quarter turn, with or without mirroring, so the displayed
// width is the stored height; 1 to 4 keep the sides.
bool SwapsSides(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }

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
    "JpegdSoftManualParseMarkers",
    "JpegdSoftManualParseSos",
    "JpegGetOrientation",
};

// ---------------------------------------------------------------------------
// Shared checks.

bool JpegSamplingRawFormat(const jpeg_decompress_struct& dinfo, uint32_t& raw) {
  koJPEG_RAW_FORMAT_E found = JPEG_RAW_FORMAT_YUV400;
  // Drops the reason for a failure and logs nothing; callers that need a report write their own.
  // Working on `found` keeps the caller's `raw` untouched when this returns false.
  if (ClassifySampling(dinfo, &found) != Sampling::kOk) return false;
  raw = found;
  return true;
}

// Both limits are inclusive: with a maximum of 8192, a picture of 8192x32 passes, while 31x100 and
// 8193x100 do not. The dialect's `sizeReason` must take the six unsigned arguments in the order
// passed here.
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

// Tests the colour space before the sampling, which says nothing about colour. `raw` is written
// only when the result is true.
bool JpegSoftDecValidFormat(const JpegHeaderDialect& dialect, const jpeg_decompress_struct& dinfo, uint32_t& raw) {
  if (!IsGreyOrYcc(dinfo)) {
    // A null text means that the dialect does not tell a wrong colour space from a wrong sampling;
    // both then give `formatReason`, as in the image-information dialect.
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

// Stops at the first failed check, so a refused picture produces one report and the order decides
// which reason it names. `raw` is set only if every check passes.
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
  // A count of 0 passes too; that is what remains when the walk found nothing to count, for
  // example with a one-component scan.
  if (tableCount > kMaxHuffmanTables) {
    RefuseJpegStreamAs(OVRA_CALL_SITE, dialect.tag, dialect.tablesReason, tableCount, kMaxHuffmanTables);
    return false;
  }
  return JpegSoftDecValidSize(dialect, dinfo) && JpegSoftDecValidFormat(dialect, dinfo, raw);
}

// Returns a pointer into the caller's list, not a copy, so it is valid only while the list is.
// libjpeg lists only the markers it was told to save before it read the header. An empty list
// gives null.
jpeg_saved_marker_ptr JpegFindExifMarker(jpeg_saved_marker_ptr markers) {
  for (jpeg_saved_marker_ptr marker = markers; marker != nullptr; marker = marker->next) {
    if (JpegWalk::IsExifData(marker->marker, marker->data, marker->data_length)) return marker;
  }
  return nullptr;
}

uint32_t JpegExifOrientation(const JpegHeaderDialect& dialect, jpeg_saved_marker_ptr markers) {
  // Only the first EXIF block decides; later markers are not read.
  const jpeg_saved_marker_ptr exif = JpegFindExifMarker(markers);
  return exif == nullptr ? dialect.orientationFallback : OrientationOfExif(dialect, exif->data, exif->data_length);
}

// Reports no outcome of its own: a malformed header shows only as an unchanged `count`, so the
// caller must initialise it.
void JpegManualScdHeader(const JpegHeaderDialect& dialect, uint32_t& count, const uint8_t* data, uint32_t len) {
  DialectSink sink = DialectSink::ForWalk(dialect);
  JpegWalk::CountScanTables(sink, count, data, len);
}

bool JpegManualParseMarker(const JpegHeaderDialect& dialect, uint32_t& count, uint8_t marker, uint32_t& pos,
                           const uint8_t* data, uint32_t len) {
  DialectSink sink = DialectSink::ForWalk(dialect);
  return JpegWalk::ParseMarker(sink, count, marker, pos, data, len);
}

// Takes `pos` by value, so unlike JpegManualParseMarker it does not move the caller's position.
// The walk's bool becomes 0 or -1.
int32_t JpegManualParseSos(const JpegHeaderDialect& dialect, uint32_t& count, uint32_t pos, const uint8_t* data,
                           uint32_t len) {
  DialectSink sink = DialectSink::ForWalk(dialect);
  return JpegWalk::ParseSos(sink, count, pos, data, len) ? 0 : -1;
}

// ---------------------------------------------------------------------------
// The image-information query.

uint32_t JpegPixFmt2Ovra(koJPEG_RAW_FORMAT_E raw) {
  // The table is indexed by the enum's numeric value, so its entries must keep the enum's order. A
  // value of 5 or more falls outside it and gives kPixelFormatUnknown.
  const uint32_t index = static_cast<uint32_t>(raw);
  return index < sizeof(kPixelFormatOfRaw) / sizeof(kPixelFormatOfRaw[0]) ? kPixelFormatOfRaw[index]
                                                                          : kPixelFormatUnknown;
}

// Silent and blind to the colour space; JpegdCheckSoftDecValidFormat tests both and reports a
// refusal.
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

// `dinfo` and `data` must describe the same picture: the coding flags, size and sampling come from
// the parsed header, the table count from the bytes.
uint32_t JpegdCheckSoftDecAbility(jpeg_decompress_struct& dinfo, uint8_t* data, uint32_t len) {
  // The table count only matters once the coding checks passed.
  uint32_t count = 0;
  // When the walk is skipped `count` stays 0, which is never judged, because JpegSoftDecAbility
  // refuses on these two flags first.
  if (!dinfo.arith_code && !dinfo.progressive_mode) JpegdSoftManualScdHeader(count, data, len);
  uint32_t raw = 0;
  return JpegSoftDecAbility(kImageInfoJpegDialect, dinfo, count, raw) ? 0 : kJpegNotSupported;
}

uint32_t JpegGetImageInfo(uint8_t* data, uint32_t len, JpegImageInfo& info) {
  // Declared outside the try because `dinfo`, obtained from it below, is used until the function
  // returns.
  JpegDecompressor decompressor(JpegErrorExit);
  try {
    decompressor.ReadHeader(data, len);
  } catch (...) {
    // The library's error exit (or an allocation inside it) ended the read.
    RefuseJpegStream(OVRA_CALL_SITE, "%s", "input jpegd image address or size is error.");
    return kJpegNotSupported;
  }
  jpeg_decompress_struct& dinfo = decompressor.Get();

  // Runs before the ability check, so bad sampling is reported with its specific reason. Once it
  // succeeds, the format check inside the ability check cannot fail, as it applies the same colour
  // and sampling rules to the same header.
  info.rawFormat = JpegGetPixFmt(dinfo);
  if (info.rawFormat == kRawFormatRefused) return kJpegNotSupported;

  const uint32_t ret = JpegdCheckSoftDecAbility(dinfo, data, len);
  // The refusal itself has already been reported by the failed check; this adds only a log line.
  if (ret != 0) {
    OVRA_LOGE("check jpegd soft dec ability failed.");
    return ret;
  }

  info.width = dinfo.image_width;
  info.height = dinfo.image_height;
  info.orientation = JpegExifOrientation(kImageInfoJpegDialect, dinfo.marker_list);
  // For a stored 4000x3000 picture with orientation 6, `info` ends up with width 3000 and height
  // 4000. The size check saw the stored sides, which makes no difference because both sides have
  // the same limits.
  if (SwapsSides(info.orientation)) {
    info.width = dinfo.image_height;
    info.height = dinfo.image_width;
  }
  return 0;
}

// This and the two functions below only bind the image-information dialect; the rules for `count`
// and `pos` are those of the functions they call.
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
