/*
 * Walks the markers of a JPEG stream, gathers its quantisation tables, Huffman tables, frame
 * header and scan header, and turns them into a decoder configuration plus the output geometry of
 * the task. JpegdGetVpuConfig drives the whole sequence: marker walk, search for the last EOI,
 * format and region checks, filling of the config, then the optional picture info and the chroma
 * fill of grey pictures. The walk shares the cursor pos_ and the state state_, which has to pass
 * from SOI to frame to scan before a picture counts. Segment decoders store their results in
 * members that the configuration half reads later, so that half depends on a finished walk.
 */
#include "jpeg/JpegdParser.h"

#include <algorithm>
#include <cstring>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "engine/Runtime.h"
#include "jpeg/JpegdParserTables.h"
#include "jpeg/JpegdStreamBytes.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";

// Returned when the walk ends without an accepted scan header; JpegdGetVpuConfig passes it on to
// its caller unchanged.
constexpr uint32_t kNoPicture = 0xFFFFFFFFu;
// Upper bound on the bytes handed to a segment decoder. A DHT or DQT that declares more than this
// is refused, because its decoder then sees a slice shorter than the declared length.
constexpr uint32_t kSegmentCap = 4096;
// Only triggers a log line in Remaining; the walk carries on with a short tail.
constexpr uint32_t kTailWarn = 1024;

// Walk states.
constexpr uint32_t kStateStart = 0;
// The states follow the header order a picture needs: SOI, then an accepted frame header, then an
// accepted scan header. SOF0 is decoded only in the SOI state, and only the scan state makes
// JpegdParseStream succeed.
constexpr uint32_t kStateSoi = 1;
constexpr uint32_t kStateFrame = 2;
constexpr uint32_t kStateScan = 3;

// Markers.
constexpr uint8_t kSof0 = 0xC0;
constexpr uint8_t kSof2 = 0xC2;
constexpr uint8_t kDht = 0xC4;
constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kDqt = 0xDB;
constexpr uint8_t kDnl = 0xDC;
constexpr uint8_t kDri = 0xDD;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kJpg0 = 0xF0;
constexpr uint8_t kCom = 0xFE;

// Frame header check bits.
constexpr uint32_t kSofPrecision = 1;
// DecodeSOF ORs these bits together, so one logged value can name several faults: a bad size and a
// bad component count give 4 + 8 = 0xc.
constexpr uint32_t kSofSize = 4;
constexpr uint32_t kSofComponents = 8;
constexpr uint32_t kSofSampling = 16;
constexpr uint32_t kSofLength = 128;

// Baseline DC codes stand for difference categories 0 to 11, hence twelve words in the DC table of
// the config.
constexpr uint32_t kDcCategories = 12;
constexpr uint32_t kAcValueWords = 176;

// Orientations 5 to 8 are the ones that swap width and height, so the side that needs evening
// changes with them.
bool IsTurned(uint32_t orientation) { return orientation >= 5 && orientation <= 8; }
// Even values pass unchanged; 101 becomes 102 with up set and 100 without.
uint32_t Even(uint32_t v, bool up) { return (v & 1u) == 0 ? v : (up ? v + 1 : v - 1); }

// Output format chosen for a picture format when the caller left it open.
constexpr uint32_t kDefaultOutput[] = {
    KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420,  // YUV420
    KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422,  // YUV422
    KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444,  // YUV444
    KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440,  // YUV440
    KO_PIXEL_FORMAT_YUV_400,             // YUV400
    KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420,  // not yet determined
};

// Output formats a picture format accepts, each with its output type (0
// convert to 4:2:0, 1 keep the picture's chroma layout).
struct AcceptedOutput {
  uint32_t pixelFormat;
  uint32_t outputType;
};
// The first count entries of accepted are valid. Their order is also the order in which
// LogOutputRefused prints the alternatives.
struct OutputRule {
  InputJpegFormat picture;
  AcceptedOutput accepted[4];
  uint32_t count;
};
// A lookup takes the row of the picture format and then the entry of the output format. For a
// 4:2:2 picture, output 3 gives type 1 and output 1 gives type 0; output 5 is not listed and is
// refused.
constexpr OutputRule kOutputRules[] = {
    {JPEGD_INPUT_YUV420, {{1, 0}, {2, 0}}, 2},
    {JPEGD_INPUT_YUV422, {{3, 1}, {4, 1}, {1, 0}, {2, 0}}, 4},
    {JPEGD_INPUT_YUV444, {{5, 1}, {6, 1}, {1, 0}, {2, 0}}, 4},
    {JPEGD_INPUT_YUV440, {{1000, 1}, {1001, 1}, {1, 0}, {2, 0}}, 4},
    {JPEGD_INPUT_YUV400, {{0, 1}, {1, 1}, {2, 1}}, 3},
};

// The refusal line of SetParsePicObj (at `site`) for the picture format of `rule`.
void LogOutputRefused(const ovra::log::CallSite& site, const OutputRule& rule, uint32_t out) {
  // Each case prints as many alternatives as its row in kOutputRules counts: two for 4:2:0, three
  // for 4:0:0, four for the others. A change to a row's count needs the matching format string
  // changed too.
  const AcceptedOutput* a = rule.accepted;
  switch (rule.picture) {
    case JPEGD_INPUT_YUV420:
      OVRA_TLOGE_AT_T(site, kTag,
                      "jpegd original YUV is 420,output type is %d not support,should be %d or %d\n",
                      static_cast<int>(out), a[0].pixelFormat, a[1].pixelFormat);
      break;
    case JPEGD_INPUT_YUV422:
      OVRA_TLOGE_AT_T(site, kTag,
                      "jpegd original YUV is 422,output type is %d not support,should be %d or %d or %d or %d\n",
                      static_cast<int>(out), a[0].pixelFormat, a[1].pixelFormat, a[2].pixelFormat, a[3].pixelFormat);
      break;
    case JPEGD_INPUT_YUV444:
      OVRA_TLOGE_AT_T(site, kTag,
                      "jpegd original YUV is 444,output type is %d not support,should be %d or %d or %d or %d\n",
                      static_cast<int>(out), a[0].pixelFormat, a[1].pixelFormat, a[2].pixelFormat, a[3].pixelFormat);
      break;
    case JPEGD_INPUT_YUV440:
      OVRA_TLOGE_AT_T(site, kTag,
                      "jpegd original YUV is 440,output type is %d not support,should be %d or %d or %d or %d\n",
                      static_cast<int>(out), a[0].pixelFormat, a[1].pixelFormat, a[2].pixelFormat, a[3].pixelFormat);
      break;
    default:
      OVRA_TLOGE_AT_T(site, kTag,
                      "jpegd original YUV is 400,output type is %d not support,should be %d or %d or %d\n",
                      static_cast<int>(out), a[0].pixelFormat, a[1].pixelFormat, a[2].pixelFormat);
      break;
  }
}

// Region buffer factor by output format (num / den); other non-zero formats
// take 3 / 2.
struct BufferFactor {
  uint32_t pixelFormat;
  uint32_t num;
  uint32_t den;
};
// The factor scales the luma plane to the whole picture: 1 for luma alone, 2 when chroma takes as
// much room as luma, 3 when it takes twice as much.
constexpr BufferFactor kRegionFactors[] = {
    {0, 1, 1}, {3, 2, 1}, {4, 2, 1}, {5, 3, 1}, {6, 3, 1}, {1000, 2, 1}, {1001, 2, 1},
};

// How the user's output size is made even, by chroma class and orientation.
enum class Round { kExact, kUp, kDown };
struct UserRound {
  ImageType type;
  bool turned;
  Round mode1[2];  // width, height
  Round mode0[2];
};
// Only the side along which chroma is halved is evened, and turning the picture moves that to the
// other side. For the horizontal class, 101x51 in mode 1 becomes 102x51, or 101x52 when turned;
// mode 0 gives 100x51 or 101x50. Output types without a row keep their exact size.
constexpr UserRound kUserRounds[] = {
    {IMAGE_TYPE_BOTH, false, {Round::kUp, Round::kUp}, {Round::kDown, Round::kDown}},
    {IMAGE_TYPE_BOTH, true, {Round::kUp, Round::kUp}, {Round::kDown, Round::kDown}},
    {IMAGE_TYPE_HORIZONTAL, false, {Round::kUp, Round::kExact}, {Round::kDown, Round::kExact}},
    {IMAGE_TYPE_HORIZONTAL, true, {Round::kExact, Round::kUp}, {Round::kExact, Round::kDown}},
    {IMAGE_TYPE_VERTICAL, false, {Round::kExact, Round::kUp}, {Round::kExact, Round::kDown}},
    {IMAGE_TYPE_VERTICAL, true, {Round::kUp, Round::kExact}, {Round::kDown, Round::kExact}},
};

uint32_t Rounded(uint32_t v, Round round) {
  switch (round) {
    case Round::kUp:
      return Even(v, true);
    case Round::kDown:
      return Even(v, false);
    default:
      return v;
  }
}

bool NeedsEvenSides(uint32_t out) {
  const ImageType type = ImageTypeOf(out);
  return type == IMAGE_TYPE_BOTH || type == IMAGE_TYPE_HORIZONTAL || type == IMAGE_TYPE_VERTICAL;
}

// In these formats a chroma row carries a U and a V byte for every luma column, so it is twice as
// long as a luma row.
bool DoublesChromaStride(uint32_t out) { return out == 5 || out == 6 || out == 1000 || out == 1001; }

}  // namespace

// The stream is referenced, not copied, so its memory has to outlive the parser. Bytes are read
// through stream_, while streamAddr_ serves only to build the addresses in the config. streamEnd_
// starts at the full length until IsCaseValidEOI moves it.
JpegdParser::JpegdParser(const TaskInfo& task)
    : stream_(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(task.stream.addr))),
      streamLen_(task.stream.len),
      streamAddr_(task.streamAddr),
      outFormat_(PixelFormatBits(task.outPicInfo.picInfo)),
      outAddr_(task.outPicInfo.picInfo.vir_addr),
      streamEnd_(task.stream.len) {}

// ---------------------------------------------------------------------------
// Stream reads.

uint8_t JpegdParser::ByteAt(uint64_t index) const { return stream_[index % streamLen_]; }

// Big-endian, as JPEG stores its lengths. ByteAt wraps the index, so a length field cut off by the
// end of the stream stays inside the buffer: with 10 bytes, index 9 combines bytes 9 and 0. The
// length must not be 0, which the loop condition of the walk ensures.
uint32_t JpegdParser::U16At(uint64_t index) const {
  return static_cast<uint32_t>(ByteAt(index)) << 8 | ByteAt(index + 1);
}

uint32_t JpegdParser::Remaining() const {
  // The cursor may have moved past the end, so the subtraction is guarded and yields 0 there
  // instead of wrapping.
  const uint32_t remaining = pos_ < streamLen_ ? static_cast<uint32_t>(streamLen_ - pos_) : 0;
  if (remaining < kTailWarn) OVRA_TLOGW_AT_T(walkSite_, kTag, "stream parse warning, tailLen = %u\n", remaining);
  return remaining;
}

// The cursor stands on the length field, whose value counts its own two bytes. The result is
// clipped to what is left of the stream and is at least 1, so a zero length still moves the walk
// forward.
uint32_t JpegdParser::SkippedLength() const {
  const uint32_t length = std::min(U16At(pos_), Remaining());
  return length == 0 ? 1 : length;
}

// With nothing left this still returns 1. The DHT, DQT, SOF and SOS decoders therefore have to
// refuse a slice shorter than their minimum before they touch its first byte.
uint32_t JpegdParser::SegmentLength() const { return std::min(SkippedLength(), kSegmentCap); }

// The cursor is allowed to pass the end; the loops over pos_ then stop, and Remaining reports 0.
void JpegdParser::Advance(uint64_t count) {
  pos_ += count;
  if (pos_ >= streamLen_) {
    OVRA_TLOGW_AT_T(walkSite_, kTag, "stream beyond, str_len = %u, pts = %lu, isStrEnd = %d\n", streamLen_, 0UL, 0);
  }
}

// Searches from the newest entry backwards. Tables are appended, not replaced, so this is what
// makes a later DHT with the same class and id override an earlier one. Returns null when the id
// was not defined.
const HuffmanTab* JpegdParser::LatestTable(uint32_t tableClass, uint32_t id) const {
  const HuffmanTab* store = tableClass == 0 ? dcTables_ : acTables_;
  for (uint32_t i = tableClass == 0 ? dcCount_ : acCount_; i > 0; --i) {
    if (store[i - 1].id == id) return &store[i - 1];
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The marker walk.

uint32_t JpegdParser::JpegdParseStream() {
  // Remaining and Advance log at this call site rather than their own, so their warnings point to
  // the walk.
  walkSite_ = OVRA_CALL_SITE;
  if (stream_ == nullptr) {
    OVRA_TLOGE_T(kTag, "jpegd stream vir_addr is null!\n");
    return ovra::ERR_VDEC_NULL_PTR;
  }
  pos_ = 0;
  state_ = kStateStart;
  sofType_ = kSof0;
  dqtSeen_ = false;
  dhtSeen_ = false;
  // DecodeSOF takes its upper size limits from these two members, so they have to be set before
  // the walk starts.
  maxWidth_ = kJpegMaxSide;
  maxHeight_ = kJpegMaxSide;
  while (pos_ < streamLen_) {
    // A true result ends the walk, for good or bad; the state left behind decides which it was.
    if (JpegdParseStreamMark(JpegdDecScd())) break;
  }
  // A failing table or frame segment leaves the state short of the scan state, so every broken
  // walk ends here without a separate error flag.
  if (state_ != kStateScan) {
    OVRA_TLOGE_T(kTag, "jpeg parse no picture!\n");
    return kNoPicture;
  }
  // A stream without any DQT falls back to the default quantisation tables. This has to wait for
  // the end of the walk, since a DQT may come anywhere before the scan.
  if (!dqtSeen_) JpegdDefaultTableInit();
  return 0;
}

// Skips to the next 0xFF, then over any run of them, because fill bytes may precede a marker code.
// FF FF DA thus yields 0xDA and leaves the cursor on the length field. As runs are skipped, 0xFF
// is no possible marker code and can signal the end of the stream.
uint8_t JpegdParser::JpegdDecScd() {
  while (pos_ < streamLen_ && stream_[pos_] != 0xFF) ++pos_;
  while (pos_ < streamLen_ && stream_[pos_] == 0xFF) ++pos_;
  if (pos_ >= streamLen_) return 0xFF;
  const uint8_t marker = stream_[pos_];
  Advance(1);
  return marker;
}

// Returns true to stop the walk and false to go on. The segment decoders return true on success,
// hence the negations.
bool JpegdParser::JpegdParseStreamMark(uint8_t marker) {
  switch (marker) {
    case kSoi:
      // A further SOI reopens the way for a new frame header, which then replaces the earlier one.
      // Tables and the restart interval gathered so far stay in place.
      state_ = kStateSoi;
      OVRA_TLOGD_T(kTag, "new picture\n");
      return false;
    case kSof0:
      if (state_ != kStateSoi) return false;  // the payload is not consumed
      return !JpegdDecBaseline();
    case kDht:
      return !JpegdDecDHT();
    case kDqt:
      return !JpegdDecDQT();
    case kDri:
      return !JpegdDecDRI();
    case kSos:
      // The result can be dropped because JpegdDecSOS sets the scan state only on success. The
      // walk stops either way: entropy-coded data follows, not further segments.
      if (state_ == kStateFrame || state_ == kStateScan) (void)JpegdDecSOS();
      return true;
    case kEoi:
      return true;
    case kDnl:
      // Stepped over by its length, as the header analysis steps over it: a
      // longer segment would otherwise hide from the analysis a second SOI
      // and frame header that this walk takes, and the picture decoded
      // would not be the one the output buffer was checked against.
      Advance(SkippedLength());
      // From here a frame header is accepted again only after another SOI, and an SOS would end
      // the walk without a picture.
      state_ = kStateStart;
      return false;
    default:
      JpegdDecDefault(marker);
      return false;
  }
}

// Handles what the walk does not decode. For SOF2 and unknown codes only the marker itself is
// consumed and the state stays as it is, so a progressive picture reaches its SOS without a frame
// and ends as no picture.
void JpegdParser::JpegdDecDefault(uint8_t marker) {
  if (marker == kSof2) {
    OVRA_TLOGE_T(kTag, " do not support PROGRESSIVE! [stream len:%u]\n", streamLen_);
  } else if (marker >= kApp0) {
    // Stepped over whole, past the 4096-byte cap of the decoded segments: a
    // large APP segment (an EXIF block with a thumbnail) must not be walked
    // as markers.
    const uint32_t length = SkippedLength();
    if (marker < kJpg0) {
      OVRA_TLOGD_T(kTag, "get an app%d, lenth: %d\n", marker - kApp0, static_cast<int>(length));
    } else if (marker < kCom) {
      OVRA_TLOGD_T(kTag, "get a JPG%d, length: %d\n", marker - kJpg0, static_cast<int>(length));
    } else {
      OVRA_TLOGD_T(kTag, "get a COM, length: %d\n", static_cast<int>(length));
    }
    Advance(length);
  } else {
    OVRA_TLOGD_T(kTag, "unknown mark! \n");
  }
  OVRA_TLOGI_T(kTag, "FFEX===i:%u, len:%u! \n", static_cast<uint32_t>(pos_), streamLen_);
}

bool JpegdParser::JpegdDecDHT() {
  const uint32_t length = SegmentLength();
  // The table decoder works on a slice that begins at the length field; the cursor moves past it
  // only once the whole segment was accepted.
  if (!DecodeDHT(stream_ + pos_, length)) {
    OVRA_TLOGE_T(kTag, "jpeg decode huffman error! [stream len:%u]\n", streamLen_);
    return false;
  }
  dhtSeen_ = true;
  Advance(length);
  return true;
}

bool JpegdParser::JpegdDecDQT() {
  const uint32_t length = SegmentLength();
  if (!DecodeDQT(stream_ + pos_, length)) {
    OVRA_TLOGE_T(kTag, "jpeg decode DQT error!\n");
    OVRA_TLOGE_T(kTag, "jpeg decode MARK_DQT error! [stream len:%u]\n", streamLen_);
    return false;
  }
  dqtSeen_ = true;
  Advance(length);
  return true;
}

bool JpegdParser::JpegdDecBaseline() {
  const uint32_t length = SegmentLength();
  if (DecodeSOF(stream_ + pos_, length) != 0) {
    OVRA_TLOGE_T(kTag, "SOF0 parameters err: length: %d\n", static_cast<int>(length));
    OVRA_TLOGE_T(kTag, "jpeg decode DCT error! [stream len:%u]\n", streamLen_);
    return false;
  }
  // Set only after DecodeSOF has filled frame_, because the scan header is checked against that
  // frame.
  state_ = kStateFrame;
  Advance(length);
  return true;
}

bool JpegdParser::JpegdDecDRI() {
  if (!DecodeDRI()) {
    OVRA_TLOGE_T(kTag, "jpeg decode DRI error!\n");
    OVRA_TLOGE_T(kTag, "jpeg decode MARK_DRI error! [stream len:%u]\n", streamLen_);
    state_ = kStateStart;
    return false;
  }
  return true;
}

bool JpegdParser::JpegdDecSOS() {
  const uint32_t length = SegmentLength();
  if (!DecodeSOS(stream_ + pos_, length)) {
    OVRA_TLOGE_T(kTag, "jpeg decode MARK_SOS fail. [stream len:%u]\n", streamLen_);
    return false;
  }
  state_ = kStateScan;
  Advance(length);
  // Offset of the first byte after the scan header, where the entropy-coded data begins. It
  // becomes streamStart in the config.
  sosEnd_ = static_cast<uint32_t>(pos_);
  return true;
}

// Each table is one byte of precision and id followed by 64 values in zigzag order. A segment of
// 67 bytes holds one table and one of 132 holds two; a remainder under 65 bytes is ignored. Tables
// ahead of a refused one are already stored by then.
bool JpegdParser::DecodeDQT(const uint8_t* seg, uint32_t segLen) {
  constexpr uint32_t kMinLength = 2;
  constexpr uint32_t kTableBytes = 65;
  if (segLen < kMinLength) {
    OVRA_TLOGE_T(kTag, "len(%u) less than %u!\n", segLen, kMinLength);
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(seg[0]) << 8 | seg[1];
  if (segLen < length) {
    OVRA_TLOGE_T(kTag, "len(%u) less than %u!\n", segLen, length);
    return false;
  }
  for (uint32_t at = kMinLength; at + kTableBytes <= length; at += kTableBytes) {
    const uint8_t pqTq = seg[at];
    // The high nibble is the precision, where 0 means 8-bit values, and the low nibble is the
    // table id. 0x02 is accepted as table 2, 0x10 is refused as a 16-bit table and 0x04 for its
    // id.
    if (pqTq > 15 || (pqTq & 0x0F) > 3) {
      OVRA_TLOGE_T(kTag, "DQT table byte 0x%x: only 8-bit tables 0 to 3\n", static_cast<unsigned int>(pqTq));
      return false;
    }
    std::memcpy(quant_[pqTq & 0x03], seg + at + 1, sizeof(quant_[0]));
  }
  return true;
}

// One segment may carry several tables back to back. They have to fill it exactly: leftover bytes
// that cannot hold a class byte and 16 counts make the segment fail.
bool JpegdParser::DecodeDHT(const uint8_t* seg, uint32_t segLen) {
  constexpr uint32_t kMinTable = 17;
  if (segLen < 2) {
    OVRA_TLOGE_T(kTag, "len:%u is less than 2!\n", segLen);
    return false;
  }
  const uint32_t length = static_cast<uint32_t>(seg[0]) << 8 | seg[1];
  if (length <= 2) return true;  // no table
  uint32_t consumed = 2;
  // The shortest segment let through is 19 bytes: two of length, one class byte and 16 counts. The
  // second test catches segments cut off by the stream end or by the 4096-byte cap.
  if (length <= kMinTable + 1 || segLen < length) {
    OVRA_TLOGE_T(kTag, "k:%u, lh:%u, errorFlag:%u is not zero!\n", consumed, length, 1u);
    return false;
  }
  // Each accepted table moves consumed on by at least 17 bytes and not beyond length, so the loop
  // ends.
  while (consumed < length) {
    if (length - consumed < kMinTable) {
      OVRA_TLOGE_T(kTag, "k:%u, lh:%u, errorFlag:%u is not zero!\n", consumed, length, 1u);
      return false;
    }
    if (!DecodeHuffmanTable(OVRA_CALL_SITE, seg, length, consumed)) return false;
  }
  OVRA_TLOGI_T(kTag, "Get a Huffman Tab, length: %u\n", length);
  return true;
}

// Reads one table at consumed and appends it to the store of its class. consumed moves on only
// when the table was stored.
bool JpegdParser::DecodeHuffmanTable(const ovra::log::CallSite& site, const uint8_t* seg, uint32_t length,
                                     uint32_t& consumed) {
  const uint8_t classId = seg[consumed];
  const uint8_t* counts = seg + consumed + 1;
  HuffmanTab table{};
  table.tableClass = (classId >> 4) & 1;
  table.id = classId & 0x03;
  uint32_t total = 0;
  for (uint32_t n = 0; n < HuffmanTab::kLengths; ++n) total += counts[n];
  const uint32_t end = consumed + 1 + HuffmanTab::kLengths + total;
  // Checked before any value is copied: a total within 255 keeps value indexes to 8 bits, and end
  // within length keeps the copy inside the segment.
  if (total > 255 || end > length) {
    OVRA_TLOGE_AT_T(site, kTag, "errorFlag:%u is not zero, or k:%u is larger than lh:%u!\n", total > 255 ? 1u : 0u,
                    end, length);
    return false;
  }
  uint32_t code = 0;
  uint32_t index = 0;
  uint32_t prefixEntries = 0;  // of an 8-bit look-up table, for lengths 1 to 8
  // Builds canonical codes, where codes of one length are consecutive and the next length starts
  // at the following code shifted left. Counts 0, 1, 5, 1 for lengths 1 to 4 give mincode 0, 0, 2,
  // 14 and valoffset 0, 0, 1, 6: after five codes from 2, (2 + 5) << 1 is 14.
  for (uint32_t n = 1; n <= HuffmanTab::kLengths; ++n) {
    const uint32_t count = counts[n - 1];
    table.mincode[n - 1] = code;
    table.count[n - 1] = static_cast<uint16_t>(count);
    table.valoffset[n - 1] = static_cast<uint16_t>(index);
    // A length n has 2^n codes, so a table whose counts need more is over-subscribed and refused.
    // For n = 2, codes starting at 2 leave room for two.
    if (count > 0 && code + count > (1u << n)) {
      OVRA_TLOGE_AT_T(site, kTag, "errorFlag:%u is not zero, or k:%u is larger than lh:%u!\n", 1u, end, length);
      return false;
    }
    if (n <= 8) {
      // A code of length n covers 2^(8 - n) of the 256 possible leading bytes; one of length 3
      // takes 32. A sum above 256 would mean overlapping prefixes.
      prefixEntries += count << (8 - n);
      if (prefixEntries > 256 || index + count > HuffmanTab::kValues) {
        OVRA_TLOGE_AT_T(site, kTag, "errorFlag:%u is not zero!huffmanValPtr:%u, jj:%u, ii:%u, count:%u\n", 1u, index,
                        n, prefixEntries, count);
        return false;
      }
    }
    index += count;
    code = (code + count) << 1;
  }
  std::memcpy(table.values, counts + HuffmanTab::kLengths, total);
  HuffmanTab* store = table.tableClass == 0 ? dcTables_ : acTables_;
  uint32_t& stored = table.tableClass == 0 ? dcCount_ : acCount_;
  // Redefinitions take a new slot as well, so a stream that keeps repeating its tables can fill
  // the store and is then refused.
  if (stored >= kMaxTables) {
    OVRA_TLOGE_AT_T(site, kTag, "decode MARK_DHT error!tc:%d, hTabIndex:%d\n", table.tableClass,
                    static_cast<int>(stored));
    return false;
  }
  store[stored++] = table;
  consumed = end;
  return true;
}

// Returns 0 or the failed check bits. frame_ is written only at the very end, so a refused header
// does not leave a half-filled frame behind.
uint32_t JpegdParser::DecodeSOF(const uint8_t* seg, uint32_t segLen) {
  constexpr uint32_t kFixedBytes = 8;
  if (segLen < kFixedBytes) {
    OVRA_TLOGE_T(kTag, "CheckSOFBit error:0x%x!\n", kSofLength);
    return kSofLength;
  }
  FrameHeader frame{};
  frame.lf = static_cast<uint32_t>(seg[0]) << 8 | seg[1];
  frame.precision = seg[2];
  frame.height = static_cast<uint32_t>(seg[3]) << 8 | seg[4];
  frame.width = static_cast<uint32_t>(seg[5]) << 8 | seg[6];
  frame.nf = seg[7];
  uint32_t bits = 0;
  if (frame.precision != 8) bits |= kSofPrecision;
  // Three bytes per component follow the eight fixed ones: 11 for a grey picture, 17 for three
  // components. The exact match also guarantees that the component loop below reads inside the
  // slice.
  if (frame.lf != kFixedBytes + 3 * frame.nf || segLen != frame.lf) bits |= kSofLength;
  if (frame.height < 1 || frame.height > maxHeight_ || frame.width < 1 || frame.width > maxWidth_) bits |= kSofSize;
  // Only one or three components pass, which also bounds the index into frame.comp.
  if (frame.nf != 1 && frame.nf != 3) bits |= kSofComponents;
  if (bits != 0) {
    OVRA_TLOGE_T(kTag, "CheckSOFBit error:0x%x!\n", bits);
    return bits;
  }
  for (uint32_t i = 0; i < frame.nf; ++i) {
    frame.comp[i] = FrameComponent{seg[8 + 3 * i], seg[9 + 3 * i], seg[10 + 3 * i]};
  }
  if (frame.nf == 1) {
    // A single component has to use 1x1 sampling, and its quantisation id has to name one of the
    // four stored tables.
    if (frame.comp[0].sampling != 0x11 || frame.comp[0].tq >= 4) bits |= kSofComponents;
  } else {
    for (uint32_t i = 0; i < frame.nf; ++i) {
      if (frame.comp[i].tq > 3) bits |= kSofPrecision;
    }
    if (frame.comp[0].sampling == 0x41 || frame.comp[0].sampling == 0x14) bits |= kSofSampling;
  }
  if (bits != 0) {
    OVRA_TLOGE_T(kTag, "CheckSofComponentBit error:0x%x!\n", bits);
    return bits;
  }
  // Luma factors as multiples of the (equal) chroma factors.
  struct Ratio {
    uint32_t h;
    uint32_t v;
    InputJpegFormat format;
  };
  // Compares ratios, not absolute factors. Luma 0x22 over chroma 0x11 is 4:2:0, while luma 0x22
  // over chroma 0x12 gives h 2 = 2 * 1 and v 2 = 1 * 2, so 4:2:2. Both chroma components must
  // share the same factors.
  constexpr Ratio kRatios[] = {
      {2, 2, JPEGD_INPUT_YUV420}, {2, 1, JPEGD_INPUT_YUV422}, {1, 2, JPEGD_INPUT_YUV440}, {1, 1, JPEGD_INPUT_YUV444}};
  const uint32_t h1 = frame.comp[0].sampling >> 4;
  const uint32_t v1 = frame.comp[0].sampling & 0x0F;
  InputJpegFormat format = JPEGD_INPUT_UNKNOWN;
  if (frame.nf == 1) {
    if (h1 == v1) format = JPEGD_INPUT_YUV400;
  } else if (frame.comp[1].sampling == frame.comp[2].sampling) {
    const uint32_t h2 = frame.comp[1].sampling >> 4;
    const uint32_t v2 = frame.comp[1].sampling & 0x0F;
    for (const Ratio& ratio : kRatios) {
      if (h1 == ratio.h * h2 && v1 == ratio.v * v2) {
        format = ratio.format;
        break;
      }
    }
  }
  if (format == JPEGD_INPUT_UNKNOWN) {
    OVRA_TLOGE_T(kTag, "decode_sof_pic_format error:0x%x!\n", kSofComponents);
    format_ = JPEGD_INPUT_UNKNOWN;
    return kSofComponents;
  }
  frame_ = frame;
  format_ = format;
  return 0;
}

// Reads through the wrapping U16At instead of a slice, so it needs no remaining-length check of
// its own. The value counts MCUs between restart markers, and 0 turns restarts off.
bool JpegdParser::DecodeDRI() {
  constexpr uint32_t kDriLength = 4;
  const uint32_t length = U16At(pos_);
  if (length != kDriLength) {
    OVRA_TLOGE_T(kTag, "DRI length:%u should be %u\n", length, kDriLength);
    return false;
  }
  dri_ = U16At(pos_ + 2);
  OVRA_TLOGI_T(kTag, "MARK_DRI parameters, ri: %u\n", dri_);
  Advance(kDriLength);
  return true;
}

// Accepts a single baseline scan that holds all components of the frame, in frame order. errorFlag
// records the first failed stage and skips the later ones; scan_ is written only when all have
// passed.
bool JpegdParser::DecodeSOS(const uint8_t* seg, uint32_t segLen) {
  uint32_t errorFlag = 0;
  if (segLen < 3) {
    OVRA_TLOGE_T(kTag, "len(%u) should be not smaller than 3\n", segLen);
    errorFlag = 1;
  }
  ScanHeader scan{};
  if (errorFlag == 0) {
    const uint32_t length = static_cast<uint32_t>(seg[0]) << 8 | seg[1];
    scan.ns = seg[2];
    // Two bytes per component plus six fixed ones: 8 for one component, 12 for three. As ns must
    // equal the frame's count, which is 1 or 3, the loops below stay inside scan.comp.
    if (segLen < 2 * scan.ns + 6 || length != 2 * scan.ns + 6 || scan.ns != frame_.nf) errorFlag = 2;
  }
  for (uint32_t i = 0; errorFlag == 0 && i < scan.ns; ++i) {
    ScanComponent& c = scan.comp[i];
    c.cs = seg[3 + 2 * i];
    c.td = seg[4 + 2 * i] >> 4;
    c.ta = seg[4 + 2 * i] & 0x0F;
    // Baseline allows two DC and two AC tables per scan, so selectors above 1 are refused even
    // though DHT ids up to 3 are stored.
    if (c.cs != frame_.comp[i].id || c.td > 1 || c.ta > 1) {
      OVRA_TLOGE_T(kTag, "err:: cs[%d]: %d,ci[%d]: %d, td[%d]: %d, ta[%d]: %d\n", static_cast<int>(i), c.cs,
                   static_cast<int>(i), frame_.comp[i].id, static_cast<int>(i), c.td, static_cast<int>(i), c.ta);
      errorFlag = 3;
    }
  }
  if (errorFlag == 0) {
    const uint32_t at = 3 + 2 * scan.ns;
    scan.ss = seg[at];
    scan.se = seg[at + 1];
    scan.ah = seg[at + 2] >> 4;
    scan.al = seg[at + 2] & 0x0F;
    // A sequential scan covers coefficients 0 to 63 in one pass without successive approximation;
    // other values belong to progressive coding.
    if (scan.ss != 0 || scan.se != 63 || scan.ah != 0 || scan.al != 0) {
      OVRA_TLOGE_T(kTag, "err:: ns: %d, ss: %d, se: %d, ah: %d, al: %d\n", static_cast<int>(scan.ns),
                   static_cast<int>(scan.ss), static_cast<int>(scan.se), static_cast<int>(scan.ah),
                   static_cast<int>(scan.al));
      errorFlag = 4;
    }
  }
  for (uint32_t i = 0; errorFlag == 0 && i < scan.ns; ++i) {
    ScanComponent& c = scan.comp[i];
    uint32_t com = frame_.nf;
    for (uint32_t k = 0; k < frame_.nf; ++k) {
      if (frame_.comp[k].id == c.cs) {
        com = k;
        break;
      }
    }
    if (com == frame_.nf) {
      OVRA_TLOGE_T(kTag, "It is com error!\n");
      errorFlag = 5;
    } else if (com >= FrameHeader::kMaxComponents) {
      OVRA_TLOGE_T(kTag, "com(%u) should be smaller than 3\n", com);
      errorFlag = 5;
    } else {
      // Selectors are resolved to store positions here, so the tables must already have been
      // defined ahead of the SOS. A missing one fails the scan.
      const HuffmanTab* dc = LatestTable(0, c.td);
      const HuffmanTab* ac = LatestTable(1, c.ta);
      if (dc == nullptr || ac == nullptr) {
        errorFlag = 6;
      } else {
        c.dcTable = static_cast<int32_t>(dc - dcTables_);
        c.acTable = static_cast<int32_t>(ac - acTables_);
      }
    }
  }
  if (errorFlag != 0) {
    OVRA_TLOGE_T(kTag, "errorFlag is (%u)\n", errorFlag);
    return false;
  }
  scan_ = scan;
  return true;
}

// The default tables come as a complete DQT segment including its length field, so they pass
// through the same decoder as tables from the stream.
void JpegdParser::JpegdDefaultTableInit() {
  const AnnexKSegment& seg = AnnexKQuantSegment();
  if (!DecodeDQT(seg.data(), static_cast<uint32_t>(seg.size()))) OVRA_TLOGE_T(kTag, "jpeg decode MARK_DQT error!\n");
}

bool JpegdParser::IsCaseValidEOI() {
  if (stream_ == nullptr) {
    OVRA_TLOGE_T(kTag, "jpegd stream vir_addr is null!\n");
    return false;
  }
  // Takes the last EOI rather than the first, since an embedded thumbnail may bring its own. Bytes
  // behind it are left out of the range given to the decoder.
  const uint32_t end = LastEoiEnd(stream_, streamLen_);
  if (end == 0) {
    OVRA_TLOGE_T(kTag, "jpegd stream is not exist EOI!\n");
    return false;
  }
  streamEnd_ = end;
  OVRA_TLOGI_T(kTag, "The position of 0xFFD9 in the stream is %u!\n", end);
  return true;
}

// ---------------------------------------------------------------------------
// The configuration.

uint32_t JpegdParser::JpegdGetVpuConfig(JpegdConfig& config, TaskInfo& task) {
  uint32_t ret = JpegdParseStream();
  if (ret != 0) {
    OVRA_TLOGE_T(kTag, "jpegd parse stream fail\n");
    return ret;
  }
  if (!IsCaseValidEOI()) {
    OVRA_TLOGE_T(kTag, "jpegd parse EOI fail\n");
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  ret = JpegdParmsVpuConfig(config, task);
  if (ret != 0) {
    OVRA_TLOGE_T(kTag, "jpegd parse vpu config fail\n");
    return ret;
  }
  // Happens when the last EOI lies ahead of the scan data, for instance inside an embedded
  // thumbnail while the main picture is cut off.
  if (config.streamStart >= config.streamEnd) {
    OVRA_TLOGE_T(kTag, "jpegd parse the started data after the ended data\n");
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  GetEnhanceOutPicInfo(config, task);
  return MemSetDeviceBuf(config, task);
}

uint32_t JpegdParser::JpegdParmsVpuConfig(JpegdConfig& config, TaskInfo& task) {
  // Has to run first, because the format check, the region check and the sizes all depend on a
  // settled output format.
  SetUnknownOutputType(task);
  uint32_t ret = SetParsePicObj();
  if (ret != 0) return ret;
  const ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
  ret = JpegdRegionCheck(pic);
  if (ret != 0) return ret;
  uvSwap_ = GetUVSwap();
  JpegdGetWHForConf(config);

  // The region is checked: every offset is at least 0 and w, h at least 32.
  const uint32_t left = static_cast<uint32_t>(pic.offset_left);
  const uint32_t right = static_cast<uint32_t>(pic.offset_right);
  const uint32_t top = static_cast<uint32_t>(pic.offset_top);
  const uint32_t bottom = static_cast<uint32_t>(pic.offset_bottom);
  // These unsigned subtractions cannot wrap only because JpegdRegionCheck has already passed.
  const uint32_t w = frame_.width - left - right;
  const uint32_t h = frame_.height - top - bottom;
  JpegdGetWHForUser(task, w, h);

  // Luma rows are padded to 64 bytes and the height to 16 rows. A 100x50 region gets a stride of
  // 128 and 64 rows, so chroma starts 8192 bytes after luma; 4:4:4 and 4:4:0 output get a chroma
  // stride of 256.
  const uint32_t yStride = AlignUp(w, 64);
  const uint32_t cStride = DoublesChromaStride(outFormat_) ? 2 * yStride : yStride;
  const uint32_t heightStride = AlignUp(h, 16);
  task.widthStride = yStride;
  task.uvWidthStride = cStride;
  task.heightStride = heightStride;
  config.yStride = yStride;
  config.cStride = cStride;
  config.yAddr = outAddr_;
  config.uvAddr = outAddr_ + static_cast<uint32_t>(yStride * heightStride);

  // Both are built on streamAddr_ and span the bytes after the scan header up to just past the
  // last EOI.
  config.streamStart = streamAddr_ + sosEnd_;
  config.streamEnd = streamAddr_ + streamEnd_;

  config.yFac = frame_.comp[0].sampling;
  config.uFac = frame_.comp[1].sampling;
  config.vFac = frame_.comp[2].sampling;
  config.dri = dri_;
  config.inFormat = format_;
  config.outFormat = outFormat_;
  config.outputType = outputType_;
  config.uvSwap = uvSwap_;

  // Without a crop the area runs to the evened size in the config, with one to the real frame
  // size. The bounds are inclusive: an uncropped width of 101 evened to 102 gives 0 to 101, while
  // left 2 and right 1 on width 101 give 2 to 99, which is 98 columns.
  const uint32_t xEnd = (left != 0 || right != 0) ? frame_.width : config.width;
  const uint32_t yEnd = (top != 0 || bottom != 0) ? frame_.height : config.height;
  config.cropX0 = left;
  config.cropX1 = xEnd - right - 1;
  config.cropY0 = top;
  config.cropY1 = yEnd - bottom - 1;

  JpegdConfigQuantTable(config);
  JpegdConfigHuffmanTable(config);

  OVRA_TLOGD_T(kTag, " width = %d\n", static_cast<int>(config.width));
  OVRA_TLOGD_T(kTag, " height = %d\n", static_cast<int>(config.height));
  OVRA_TLOGD_T(kTag, " yStride = %d\n", static_cast<int>(config.yStride));
  OVRA_TLOGD_T(kTag, " cStride = %d\n", static_cast<int>(config.cStride));
  OVRA_TLOGD_T(kTag, " yFac = %d\n", static_cast<int>(config.yFac));
  OVRA_TLOGD_T(kTag, " uFac = %d\n", static_cast<int>(config.uFac));
  OVRA_TLOGD_T(kTag, " vFac = %d\n", static_cast<int>(config.vFac));
  OVRA_TLOGD_T(kTag, " dri = %d\n", static_cast<int>(config.dri));
  OVRA_TLOGD_T(kTag, " input picFormat = %d\n", static_cast<int>(config.inFormat));
  OVRA_TLOGD_T(kTag, " output picFormat = %d\n", static_cast<int>(config.outFormat));
  return 0;
}

// Acts only when the caller left the format open, and writes the choice back to the task so that
// the caller can see it. The table is indexed by the picture format, so its rows have to follow
// the order of that enum.
void JpegdParser::SetUnknownOutputType(TaskInfo& task) {
  if (outFormat_ != kPixelFormatUnknown) return;
  outFormat_ = kDefaultOutput[format_ <= JPEGD_INPUT_UNKNOWN ? format_ : JPEGD_INPUT_UNKNOWN];
  SetPixelFormatBits(task.outPicInfo.picInfo, outFormat_);
}

uint32_t JpegdParser::SetParsePicObj() {
  if (frame_.width < kJpegMinSide || frame_.width > kJpegMaxSide || frame_.height < kJpegMinSide ||
      frame_.height > kJpegMaxSide) {
    OVRA_TLOGE_T(kTag, "parse jpegd width:%u and height:%u should in [%u, %u]\n", frame_.width, frame_.height,
                 kJpegMinSide, kJpegMaxSide);
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  // Finds the row of the picture format and stores the output type of the matching entry. A format
  // without a row ends in the final error below the loop.
  for (const OutputRule& rule : kOutputRules) {
    if (rule.picture != format_) continue;
    for (uint32_t i = 0; i < rule.count; ++i) {
      if (rule.accepted[i].pixelFormat == outFormat_) {
        outputType_ = rule.accepted[i].outputType;
        return 0;
      }
    }
    LogOutputRefused(OVRA_CALL_SITE, rule, outFormat_);
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  OVRA_TLOGE_T(kTag, "jpegd original YUV is %d not support!\n", static_cast<int>(format_));
  return ovra::ERR_VDEC_ILLEGAL_PARAM;
}

// Checks offsets, remaining size, evenness and, for cropped pictures, the buffer. The arithmetic
// is signed so that offsets larger than the picture show up as a negative size.
uint32_t JpegdParser::JpegdRegionCheck(const ko_vdec_pic_info& pic) const {
  const int32_t top = pic.offset_top;
  const int32_t bottom = pic.offset_bottom;
  const int32_t left = pic.offset_left;
  const int32_t right = pic.offset_right;
  const int32_t width = static_cast<int32_t>(frame_.width);
  const int32_t height = static_cast<int32_t>(frame_.height);
  const int32_t w = width - left - right;
  const int32_t h = height - top - bottom;
  if (top < 0 || bottom < 0 || left < 0 || right < 0 || w < static_cast<int32_t>(kJpegMinSide) ||
      h < static_cast<int32_t>(kJpegMinSide)) {
    OVRA_TLOGE_T(kTag,
                 "invalid jpegd region, width:%d, height:%d, offsetTop:%d, offsetBottom:%d, offsetLeft:%d, "
                 "offsetRight:%d\n",
                 width, height, top, bottom, left, right);
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  const ImageType type = ImageTypeOf(outFormat_);
  const bool rowsPaired = type == IMAGE_TYPE_BOTH || type == IMAGE_TYPE_VERTICAL;
  const bool columnsPaired = type == IMAGE_TYPE_BOTH || type == IMAGE_TYPE_HORIZONTAL;
  bool odd = false;
  // With paired rows a crop has to start and end on even lines. For height 481, bottom 1 ends at
  // 480 and passes, while top 2 with bottom 0 ends at 481 and fails. An uncropped odd height is
  // accepted, since JpegdGetWHForConf rounds it up.
  if (rowsPaired) odd = odd || (top & 1) != 0 || ((top != 0 || bottom != 0) && ((height - bottom) & 1) != 0);
  if (columnsPaired) odd = odd || (left & 1) != 0 || ((left != 0 || right != 0) && ((width - right) & 1) != 0);
  if (odd) {
    OVRA_TLOGE_T(kTag,
                 "invalid jpegd region, width:%d, height:%d, offsetTop:%d, offsetBottom:%d, offsetLeft:%d, "
                 "offsetRight:%d, out_format:%d\n",
                 width, height, top, bottom, left, right, static_cast<int>(outFormat_));
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  // A picture without offsets is done here; the size comparison below is for regions only.
  if (top == 0 && bottom == 0 && left == 0 && right == 0) return 0;
  uint32_t num = 3;
  uint32_t den = 2;
  for (const BufferFactor& factor : kRegionFactors) {
    if (factor.pixelFormat == outFormat_) {
      num = factor.num;
      den = factor.den;
    }
  }
  // Uses the same 64 and 16 alignment as the strides in JpegdParmsVpuConfig, and the two have to
  // stay in step. A 100x50 region needs 128 * 64 * 3 / 2 = 12288 bytes in 4:2:0 and 16384 in
  // 4:2:2.
  const uint32_t need =
      AlignUp(static_cast<uint32_t>(w), 64) * AlignUp(static_cast<uint32_t>(h), 16) * num / den;
  if (pic.buffer_size < need) {
    OVRA_TLOGE_T(kTag,
                 "invalid buffer size, width:%d, height:%d, offsetTop:%d, offsetBottom:%d, offsetLeft:%d, "
                 "offsetRight:%d, out_format:%d, buffer_size:%u\n",
                 width, height, top, bottom, left, right, static_cast<int>(outFormat_), pic.buffer_size);
    return ovra::ERR_VDEC_ILLEGAL_PARAM;
  }
  return 0;
}

// An output format missing from the table is logged and treated as not swapped; it does not fail
// the configuration.
uint32_t JpegdParser::GetUVSwap() const {
  for (const UvSwapEntry& entry : kUvSwapTable) {
    if (entry.pixelFormat == outFormat_) return entry.swap;
  }
  OVRA_TLOGE_T(kTag, "output type:%u is not support!\n", outFormat_);
  return 0;
}

// The decoder is given sizes rounded up on both sides whenever chroma is subsampled in either
// direction, so 101x51 becomes 102x52. Other outputs keep the frame size.
void JpegdParser::JpegdGetWHForConf(JpegdConfig& config) const {
  const bool even = NeedsEvenSides(outFormat_);
  config.width = even ? Even(frame_.width, true) : frame_.width;
  config.height = even ? Even(frame_.height, true) : frame_.height;
}

// Writes the size reported to the caller, which may differ from the one in the config. The exact
// region size is stored first and stays when no rounding row fits the output type.
void JpegdParser::JpegdGetWHForUser(TaskInfo& task, uint32_t w, uint32_t h) const {
  ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
  pic.width = w;
  pic.height = h;
  const ImageType type = ImageTypeOf(outFormat_);
  const bool turned = IsTurned(task.outPicInfo.rotateInfo.orientation);
  for (const UserRound& rule : kUserRounds) {
    if (rule.type != type || rule.turned != turned) continue;
    if (task.precisionMode == KO_JPEGD_PRECISION_MODE_1) {
      pic.width = Rounded(w, rule.mode1[0]);
      pic.height = Rounded(h, rule.mode1[1]);
    } else if (task.precisionMode == KO_JPEGD_PRECISION_MODE_0) {
      pic.width = Rounded(w, rule.mode0[0]);
      pic.height = Rounded(h, rule.mode0[1]);
    } else {
      // With any other precision mode both sides are rounded down, whatever the chroma class or
      // orientation.
      pic.width = Even(w, false);
      pic.height = Even(h, false);
    }
    OVRA_TLOGI_T(kTag, "Before Align : w=%u, h=%u, After Align : w=%u, h=%u\n", w, h, pic.width, pic.height);
    return;
  }
}

// Packs three tables into one word per coefficient: component 0 in bits 0 to 7, component 1 in 8
// to 15, component 2 in 16 to 23. Values 16, 17 and 18 give 0x121110. The stored tables are in
// zigzag order and the config wants natural order, hence the index mapping.
void JpegdParser::JpegdConfigQuantTable(JpegdConfig& config) const {
  const uint32_t tq1 = frame_.comp[0].tq % 4;
  const uint32_t tq2 = frame_.comp[1].tq % 4;
  const uint32_t tq3 = frame_.comp[2].tq % 4;
  for (uint32_t i = 0; i < 64; ++i) {
    config.quantTable[kJpegZigzagToNatural[i]] = (static_cast<uint32_t>(quant_[tq3][i]) << 16) +
                                                 (static_cast<uint32_t>(quant_[tq2][i]) << 8) + quant_[tq1][i];
  }
}

void JpegdParser::JpegdConfigHuffmanTable(JpegdConfig& config) const {
  // Scan component 1 gives the luma tables, component 2 the chroma ones (id
  // 0 for a grey picture).
  const bool grey = scan_.ns < 2;
  const HuffmanTab* dc[2] = {&dcTables_[scan_.comp[0].dcTable], LatestTable(0, grey ? 0 : scan_.comp[1].td)};
  const HuffmanTab* ac[2] = {&acTables_[scan_.comp[0].acTable], LatestTable(1, grey ? 0 : scan_.comp[1].ta)};

  // The entries are or'ed together from this picture's codes alone: the
  // configuration of a list serves one task after another.
  std::memset(config.dcHuffman, 0, sizeof(config.dcHuffman));
  for (uint32_t t = 0; t < 2; ++t) {
    const HuffmanTab* table = dc[t];
    if (table == nullptr) {
      OVRA_TLOGE_T(kTag, "JPEGD decode error! huffman DC %u\n", t);
      continue;
    }
    uint32_t index = 0;
    bool stop = false;
    for (uint32_t n = 1; n <= HuffmanTab::kLengths && !stop; ++n) {
      // index runs on across the lengths, as the values are listed in code order. stop leaves both
      // loops once twelve codes are taken or a category is out of range.
      for (uint32_t j = 0; j < table->count[n - 1] && !stop; ++j, ++index) {
        if (index >= kDcCategories) {
          stop = true;
          break;
        }
        const uint32_t category = table->values[index];
        if (category >= kDcCategories) {
          OVRA_TLOGE_T(kTag, "JPEGD decode error! huffman DC %u\n", category);
          stop = true;
          break;
        }
        const uint32_t code = (table->mincode[n - 1] + j) & 0xFF;
        // Both tables share one word per category: luma has its code from bit 0 and length from
        // bit 8, chroma its code from bit 12 and length from bit 20. Luma code 2 of length 3 and
        // chroma code 1 of length 2 for category 1 combine to 0x201302.
        config.dcHuffman[category] |= t == 0 ? (n << 8) + code : (n << 20) + (code << 12);
      }
    }
  }

  uint8_t minCode[2][HuffmanTab::kLengths] = {};
  uint8_t valOffset[2][HuffmanTab::kLengths] = {};
  for (uint32_t t = 0; t < 2; ++t) {
    const HuffmanTab* table = ac[t];
    if (table == nullptr) {
      OVRA_TLOGE_T(kTag, "JPEGD decode error! huffman AC %u\n", 2 + t);
      continue;
    }
    for (uint32_t k = 0; k < HuffmanTab::kLengths; ++k) {
      minCode[t][k] = static_cast<uint8_t>(table->mincode[k]);
      // Stores the offset modulo 256, so that code plus offset in 8-bit arithmetic gives the value
      // index. With mincode 2 and valoffset 1 the offset is 255, and code 5 gives (5 + 255) mod
      // 256 = 4, the fourth code after index 1's start. Indexes fit because a table has at most
      // 255 values.
      valOffset[t][k] = table->count[k] == 0 ? 0 : static_cast<uint8_t>(table->valoffset[k] - table->mincode[k]);
    }
  }
  // Each word covers two neighbouring code lengths, luma in the low half and chroma in the high
  // half. Word 0 holds lengths 1 and 2, word 7 lengths 15 and 16.
  for (uint32_t j = 0; j < HuffmanTab::kLengths / 2; ++j) {
    config.acMinCode[j] = static_cast<uint32_t>(minCode[0][2 * j]) | static_cast<uint32_t>(minCode[0][2 * j + 1]) << 8 |
                          static_cast<uint32_t>(minCode[1][2 * j]) << 16 |
                          static_cast<uint32_t>(minCode[1][2 * j + 1]) << 24;
    config.acValOffset[j] = static_cast<uint32_t>(valOffset[0][2 * j]) |
                            static_cast<uint32_t>(valOffset[0][2 * j + 1]) << 8 |
                            static_cast<uint32_t>(valOffset[1][2 * j]) << 16 |
                            static_cast<uint32_t>(valOffset[1][2 * j + 1]) << 24;
  }
  // The value words below read both tables together, so they are written only when both exist.
  if (ac[0] == nullptr || ac[1] == nullptr) {
    OVRA_TLOGE_T(kTag, "JPEGD decode error!hufTab2=%p,hufTab3=%p.\n", static_cast<const void*>(ac[0]),
                 static_cast<const void*>(ac[1]));
    return;
  }
  for (uint32_t k = 0; k < kAcValueWords; ++k) {
    // Luma value in the low byte, chroma value in the next one, both at the same index k.
    config.acValues[k] = (static_cast<uint32_t>(ac[1]->values[k]) << 8) + ac[0]->values[k];
  }
}

// Filled only when the caller passed a structure. The width and height are the rounded ones that
// JpegdGetWHForUser stored in the task, so this has to run after the configuration.
void JpegdParser::GetEnhanceOutPicInfo(const JpegdConfig& config, const TaskInfo& task) const {
  ko_pic_info* out = task.enhanceOutPicInfo;
  if (out == nullptr) return;
  const ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
  out->picture_address = config.yAddr;
  out->picture_width = pic.width;
  out->picture_height = pic.height;
  // Copies the bits of the format number as they are, without a conversion to the type of the
  // field.
  std::memcpy(&out->picture_format, &outFormat_, sizeof(outFormat_));
  out->picture_width_stride = config.yStride;
  out->picture_height_stride = task.heightStride;
  OVRA_TLOGI_T(kTag, "output width:%u, height:%u, pixel_format:%u, width_stride:%u, height_stride:%u\n", pic.width,
               pic.height, outFormat_, config.yStride, task.heightStride);
}

// A grey picture written as 4:2:0 has no chroma of its own, so the plane is filled with 128, the
// value for no colour. Other combinations return at once.
uint32_t JpegdParser::MemSetDeviceBuf(const JpegdConfig& config, const TaskInfo& task) const {
  constexpr uint32_t kNeutralChroma = 128;
  if (format_ != JPEGD_INPUT_YUV400 || ImageTypeOf(outFormat_) != IMAGE_TYPE_BOTH) return 0;
  // In 4:2:0 the chroma plane is half the padded luma plane: a stride of 128 and 64 rows give 4096
  // bytes. The fill starts at uvAddr, so the config must be complete by now.
  const uint64_t size = static_cast<uint64_t>(static_cast<uint32_t>(config.yStride * task.heightStride) / 2);
  const int32_t ret = Runtime::OvraMemorySet(reinterpret_cast<void*>(static_cast<uintptr_t>(config.uvAddr)), size,
                                             kNeutralChroma, size);
  if (ret != 0) {
    OVRA_TLOGE_T(kTag, "jpegd yuv400 to 420 rtmemset failed!, ret:%d\n", ret);
    return ovra::ERR_VDEC_SYS_ERROR;
  }
  return 0;
}

}  // namespace Jpegd
}  // namespace Ovra
