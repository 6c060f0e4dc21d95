// The software-decode analysis: which streams go to the software decoder,
// which it refuses, the EXIF orientation and the output buffer sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/JpegdSoftDec.h"
#include "layout/jpegd_util.h"
#include "jpeg_test_support.h"
#include "linear_cost.h"
#include "log_site.h"
#include "sim_fixture.h"

namespace {

using jpeg_test::Bytes;
using jpeg_test::JpegRecipe;
using Ovra::Jpegd::JpegdInfo;
using Ovra::Jpegd::JpegdSoftDec;
using jpeg_test::Logged;
using ovra_test::LogMessages;

// What the analysis returns when the headers cannot be read at all, and what the buffer size call
// returns for a side above 16384.
constexpr uint32_t kIllegal = 0xA0058003;
// For streams whose headers can be read but which hold something the decoder does not take, such
// as a size out of range or arithmetic coding.
constexpr uint32_t kNotSupported = 0xA0058008;

std::vector<std::string> Reasons(const char* code) {
  std::vector<std::string> reasons;
  for (const taven_sim::Report& r : taven_sim::FindReports(code)) {
    const std::vector<std::string> pairs = ovra_test::KeyValues(r);
    // A report counts only if its single pair starts with "reason=", whose 7 characters are cut
    // off. One of another shape becomes a marker text instead of being skipped, so it fails the
    // comparison with the expected list.
    reasons.push_back(pairs.size() == 1 && pairs[0].rfind("reason=", 0) == 0 ? pairs[0].substr(7) : "<not a reason>");
  }
  return reasons;
}

// Each call gets a decoder of its own, so no state passes between streams. The info belongs to the
// caller: fields the analysis leaves alone keep the values they had before.
uint32_t Analyse(const Bytes& bytes, JpegdInfo& info) {
  JpegdSoftDec dec;
  return dec.ParseStream(jpeg_test::StreamOf(bytes), info);
}

class JpegdSoftDecTest : public ovra_test::SimTest {};

// The analysis walks the markers in its own names.
TEST_F(JpegdSoftDecTest, MarkerWalkLinesNameTheDecodersSteps) {
  JpegRecipe own;
  // This stream is refused for its six tables, which is why the result is dropped below; the
  // walk's lines are logged all the same. Tables of its own also give component 2 an id, 1, that
  // its line can be checked for.
  own.ownTablesPerComponent = true;
  JpegdInfo info{};
  (void)Analyse(ovra_test::MakeJpeg(own), info);
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_INFO, "Component:2 using dc huffman:1 ac huffman:1"),
            (std::vector<ovra_test::Site>{{"JpegdSoftManualParseSOS", "jpegd_util.cpp"}}));
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_DEBUG, "Marker:0xda"),
            (std::vector<ovra_test::Site>{{"JpegdSoftManualParseMarkers", "jpegd_util.cpp"}}));
}

TEST_F(JpegdSoftDecTest, BaselinePictureIsDescribed) {
  JpegRecipe recipe;
  // One past 1920, which is 30 x 64, so that the width stride has to round up.
  recipe.width = 1921;
  recipe.height = 1080;
  JpegdInfo info{};
  ASSERT_EQ(Analyse(ovra_test::MakeJpeg(recipe), info), 0u);
  EXPECT_EQ(info.needSoftDecode, 0u);
  EXPECT_EQ(info.rawFormat, 2u);
  EXPECT_EQ(info.componentNum, 3u);
  EXPECT_EQ(info.orientation, 1u);
  EXPECT_EQ(info.width, 1921u);
  EXPECT_EQ(info.height, 1080u);
  // Widths round up to 64 and heights to 16: 1921 gives 31 x 64 = 1984 and 1080 gives 68 x 16 =
  // 1088. At 4:2:0 the buffer is then 1984 x 1088 x 3 / 2 = 3237888 bytes.
  EXPECT_EQ(info.widthStride, 1984u);
  EXPECT_EQ(info.heightStride, 1088u);
  EXPECT_EQ(info.bufSize, 1984u * 1088u * 3 / 2);
  // Without an EXIF orientation nothing is turned, so the rotated sizes repeat the plain ones.
  EXPECT_EQ(info.rotWidth, 1921u);
  EXPECT_EQ(info.rotBufSize, info.bufSize);
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_TRUE(LogMessages(DLOG_ERROR).empty());
  EXPECT_TRUE(Logged(DLOG_DEBUG, "didn't get jpeg orientation value, make it 1"));
}

TEST_F(JpegdSoftDecTest, WhichStreamsNeedTheSoftwareDecoderAndWhichItRefuses) {
  JpegRecipe baseline;
  JpegRecipe threeScans;
  threeScans.scanPerComponent = true;
  JpegRecipe progressive;
  progressive.progressive = true;
  JpegRecipe arithmetic;
  arithmetic.arithmetic = true;
  JpegRecipe sixTables;
  // Table ids 0, 1 and 2 for both DC and AC make 3 + 3 = 6 tables, over the limit of 4. The
  // baseline's ids 0, 1, 1 make 2 + 2 = 4, exactly at it.
  sixTables.ownTablesPerComponent = true;
  JpegRecipe cmyk;
  cmyk.components = 4;
  // With all components sampled alike, the colour space is left as the reason to refuse, not the
  // subsampling.
  cmyk.lumaH = cmyk.lumaV = 1;
  JpegRecipe yuv411;
  yuv411.lumaH = 4;
  yuv411.lumaV = 1;
  JpegRecipe grey;
  grey.components = 1;
  const Bytes small = ovra_test::MakeJpeg(baseline);  // 64 x 32

  // Both ends of the range are allowed: 16384 x 16384 passes, while 16385 on either side and a
  // width of 31 are refused.
  auto sizeText = [](uint32_t w, uint32_t h) {
    return "The jpeg picture's resolution = " + std::to_string(w) + "x" + std::to_string(h) +
           ", valid range : 32x32 ~ 16384x16384";
  };
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t code;
    // Expected for refused streams too: the progressive one without its EOI is refused and still
    // has 1 here.
    uint8_t needSoftDecode;
    // A refused stream leaves 100, the same value the test of unreadable streams finds where
    // nothing was written.
    uint32_t rawFormat;
    std::vector<std::string> reasons;  // "EN0008"
  } cases[] = {
      {"baseline 4:2:0", small, 0, 0, 2, {}},
      {"cut before its EOI", jpeg_test::WithoutEoi(small), 0, 1, 2, {}},
      {"three scans", ovra_test::MakeJpeg(threeScans), 0, 1, 2, {}},
      {"three scans without EOI", jpeg_test::WithoutEoi(ovra_test::MakeJpeg(threeScans)), 0, 1, 2, {}},
      {"grey", ovra_test::MakeJpeg(grey), 0, 0, 4, {}},
      {"16384 x 16384", jpeg_test::WithFrameSize(small, 16384, 16384), 0, 0, 2, {}},
      {"width 16385", jpeg_test::WithFrameSize(small, 16385, 64), kNotSupported, 0, 100, {sizeText(16385, 64)}},
      {"height 16385", jpeg_test::WithFrameSize(small, 64, 16385), kNotSupported, 0, 100, {sizeText(64, 16385)}},
      {"31 x 32", jpeg_test::WithFrameSize(small, 31, 32), kNotSupported, 0, 100, {sizeText(31, 32)}},
      {"DC and AC tables 0, 1, 1", small, 0, 0, 2, {}},
      {"DC and AC tables 0, 1, 2", ovra_test::MakeJpeg(sixTables), kNotSupported, 0, 100,
       {"It does not support  6 huffman tables in one JPEG picture, max capability is 4"}},
      {"arithmetic", ovra_test::MakeJpeg(arithmetic), kNotSupported, 0, 100,
       {"It does not support arithmetic code jpeg picture, only support huffman code"}},
      {"progressive cut before its EOI", jpeg_test::WithoutEoi(ovra_test::MakeJpeg(progressive)), kNotSupported, 1,
       100, {"It does not support progressive mode jpeg picture"}},
      {"CMYK", ovra_test::MakeJpeg(cmyk), kNotSupported, 0, 100,
       {"Invalid format, The jpeg picture's jpeg_color_space = 4, only support color space : 3 or 1"}},
      {"4:1:1", ovra_test::MakeJpeg(yuv411), kNotSupported, 0, 100,
       {"Invalid format, It is not YUV400/420/422/440/444 format jpeg picture"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports and log lines pile up across calls; without this a case would also see the reasons
    // of the ones before it.
    taven_sim::ResetCaptures();
    JpegdInfo info{};
    // Neither 0 nor 1, so a path that returns without setting the flag is caught.
    info.needSoftDecode = 0xEE;
    JpegdSoftDec dec;
    EXPECT_EQ(dec.ParseStream(jpeg_test::StreamOf(c.bytes), info), c.code);
    EXPECT_EQ(info.needSoftDecode, c.needSoftDecode) << "written before any refusal";
    EXPECT_EQ(info.rawFormat, c.rawFormat);
    EXPECT_EQ(Reasons("EN0008"), c.reasons);
    EXPECT_EQ(Logged(DLOG_ERROR, "check jpegd soft dec ability failed.\n"), c.code != 0);
    for (const std::string& reason : c.reasons) {
      EXPECT_TRUE(Logged(DLOG_ERROR, "The input JPEG image is not supported. Reason: " + reason));
    }
    // Matches the start of the name, so it covers the three-scan streams with and without an EOI.
    // The single scan cut before its EOI needs the software decoder as well, but must not log this
    // warning.
    const bool threeScan = std::string(c.name).find("three scans") == 0;
    EXPECT_EQ(Logged(DLOG_WARN, "jpeg stream has 3 sos, it should do soft decode"), threeScan);
  }
}

TEST_F(JpegdSoftDecTest, UnreadableStreamIsRefusedAndTheDecompressorFreed) {
  // An SOI, then an APP0 marker whose two-byte length breaks off after its first byte.
  const Bytes junk = {0xFF, 0xD8, 0xFF, 0xE0, 0x00};
  const Bytes empty;
  for (const Bytes* bytes : {&junk, &empty}) {
    taven_sim::ResetCaptures();
    JpegdInfo info{};
    EXPECT_EQ(Analyse(*bytes, info), kIllegal);
    EXPECT_EQ(Reasons("EN0008"), std::vector<std::string>{"Call libjpeg failed, illegal input stream. len:" +
                                                          std::to_string(bytes->size()) + "\n"});
    EXPECT_EQ(info.rawFormat, 100u) << "nothing written";
  }
  // A leaked decompressor fails the AddressSanitizer run.
}

TEST_F(JpegdSoftDecTest, ExifOrientation) {
  ovra_test::ExifRecipe farDirectory;
  farDirectory.ifdOffset = 0xFFFFFFF8u;  // o + 8 wraps to 0 in 32 bits
  // Tag 0x0112 is the orientation, type 3 a 16-bit value, count 1, value 6. Had the directory been
  // followed the result would be 6, so the expected 1 shows it was not.
  farDirectory.entries = {{0x0112, 3, 1, 6}};
  ovra_test::ExifRecipe longCount;
  longCount.entries = {{0x0112, 3, 1, 6}};
  // At 12 bytes an entry this claims 196608 bytes, more than a segment can hold. The first entry
  // is whole and says 6, yet the expected orientation is 1: a directory that does not fit is
  // dropped entirely.
  longCount.entryCount = 0x4000;  // runs far past the segment
  const struct {
    const char* name;
    Bytes exif;
    uint32_t orientation;
  } cases[] = {
      {"6, big-endian", ovra_test::ExifWithOrientation(6, false), 6},
      {"6, little-endian", ovra_test::ExifWithOrientation(6, true), 6},
      {"8, big-endian", ovra_test::ExifWithOrientation(8, false), 8},
      {"3 keeps the sides", ovra_test::ExifWithOrientation(3, true), 3},
      {"value 9", ovra_test::ExifWithOrientation(9, true), 1},
      {"directory offset near 2^32", ovra_test::MakeExif(farDirectory), 1},
      {"count past the segment", ovra_test::MakeExif(longCount), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegRecipe recipe;
    recipe.width = 96;
    recipe.height = 40;
    // The XMP segment is an APP1 too and comes first, so the search has to go on past an APP1 that
    // is not EXIF.
    recipe.app1 = {ovra_test::XmpApp1(), c.exif};
    JpegdInfo info{};
    ASSERT_EQ(Analyse(ovra_test::MakeJpeg(recipe), info), 0u);
    EXPECT_EQ(info.orientation, c.orientation);
    // Orientations 5 to 8 swap the sides, and the strides are rounded after the swap: 40 x 96
    // gives 64 x 96, while 96 x 40 gives 128 x 48.
    const bool swapped = c.orientation >= 5;
    EXPECT_EQ(info.rotWidth, swapped ? 40u : 96u);
    EXPECT_EQ(info.rotHeight, swapped ? 96u : 40u);
    EXPECT_EQ(info.rotWidthStride, swapped ? 64u : 128u);
    EXPECT_EQ(info.rotHeightStride, swapped ? 96u : 48u);
    EXPECT_EQ(info.rotBufSize, info.rotWidthStride * info.rotHeightStride * 3 / 2);
  }
}

TEST_F(JpegdSoftDecTest, ExifWalkReadsOnlyTheMarkerData) {
  // The marker's data in a buffer of its own exact size, so that
  // AddressSanitizer sees any read past it.
  ovra_test::ExifRecipe farDirectory;
  farDirectory.ifdOffset = 0xFFFFFFF8u;
  ovra_test::ExifRecipe longCount;
  longCount.entries = {{0x0112, 3, 1, 6}};
  longCount.entryCount = 2;  // the second entry would lie past the data
  Bytes cutEntry = ovra_test::ExifWithOrientation(6);
  cutEntry.resize(cutEntry.size() - 8);  // the orientation entry loses its value
  for (const Bytes& exif : {ovra_test::MakeExif(farDirectory), ovra_test::MakeExif(longCount), cutEntry}) {
    // The marker below only points into this vector, which therefore has to outlive the call.
    std::vector<JOCTET> data(exif.begin(), exif.end());
    jpeg_marker_struct marker{};
    marker.marker = JPEG_APP0 + 1;
    marker.original_length = marker.data_length = static_cast<unsigned int>(data.size());
    marker.data = data.data();
    // 1 is the fallback when no orientation can be read, even for the directory whose first entry
    // is complete.
    EXPECT_EQ(ovra::JpegExifOrientation(ovra::kImageInfoJpegDialect, &marker), 1u);
  }
}

TEST_F(JpegdSoftDecTest, PictureBufferSizes) {
  const struct {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    // For the packed formats the bytes of a row are rounded, not its pixels: 101 x 3 = 303 goes up
    // to 304 and 101 x 4 = 404 to 416, with 33 rows going up to 48.
    uint32_t size;
  } cases[] = {
      {1920, 1080, 2, 3133440},            // 1920 x 1088 x 3 / 2
      {1921, 1080, 0, 2158592},            // 1984 x 1088
      {1921, 1080, 3, 1984 * 1088 * 2},    // 4:2:2
      {100, 50, 1001, 128 * 64 * 2},       // 4:4:0
      {1921, 1080, 5, 1984 * 1088 * 3},    // 4:4:4
      {101, 33, 12, 304 * 48},             // 3 bytes a pixel, rows of 16
      {101, 33, 14, 416 * 48},             // 4 bytes a pixel, rows of 16
      {0, 0, 2, 0},                        // sides of 0 pass
      {16384, 16384, 6, 16384u * 16384u * 3},
      {64, 64, 7, 0},                      // no rule: 0, silently
  };
  // The size and format helpers need no stream parsed beforehand.
  const JpegdSoftDec dec;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format);
    taven_sim::ResetCaptures();
    EXPECT_EQ(dec.JpegdGetPicBufSize(c.width, c.height, c.format), c.size);
    EXPECT_TRUE(taven_sim::Logs().empty());
  }

  const struct {
    uint32_t width;
    uint32_t height;
    uint32_t format;
    // Size and error share one return value: an unknown format gives 0, a side out of range an
    // error code. A caller has to tell these from a byte count before allocating.
    uint32_t result;
    std::vector<std::string> report;
  } refused[] = {
      {64, 64, 10000, 0,
       {"value=10000", "param=pixelFormat",
        "reason=Input param pixelFormat is KO_PIXEL_FORMAT_UNKNOWN, It can't calculate unknown pic buffer size"}},
      {20000, 10, 0, kIllegal, {"value=20000", "param=width", "reason=width[20000] should be (0, 16384]"}},
      {10, 20000, 0, kIllegal, {"value=20000", "param=height", "reason=height[20000] should be (0, 16384]"}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.report.back());
    taven_sim::ResetCaptures();
    EXPECT_EQ(dec.JpegdGetPicBufSize(c.width, c.height, c.format), c.result);
    ASSERT_EQ(taven_sim::FindReports("EN0001").size(), 1u);
    EXPECT_EQ(ovra_test::KeyValues(taven_sim::FindReports("EN0001")[0]), c.report);
    EXPECT_EQ(LogMessages(DLOG_ERROR).size(), 1u);
  }

  // The last refused size left an error line, which would spoil the exact comparison below.
  taven_sim::ResetCaptures();
  // The stream's format numbers are not pixel formats: 3 becomes 1001, which is 4:4:0, while pixel
  // format 3 in the table above is 4:2:2. An unknown one becomes 10000, the value the size call
  // refuses.
  EXPECT_EQ(dec.JpegdConvertPicFormatToPixel(3), 1001u);
  EXPECT_EQ(dec.JpegdConvertPicFormatToPixel(7), 10000u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"JPEGD invalid inImgFormat: 7\n"});
}

TEST_F(JpegdSoftDecTest, ByteOrderReads) {
  const JpegdSoftDec dec;
  // Four different bytes, so that any wrong order gives another number.
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(dec.GetU16(bytes, JpegdSoftDec::ByteOrder::kBig), 0x1234u);
  EXPECT_EQ(dec.GetU16(bytes, JpegdSoftDec::ByteOrder::kLittle), 0x3412u);
  EXPECT_EQ(dec.GetU32(bytes, JpegdSoftDec::ByteOrder::kBig), 0x12345678u);
  EXPECT_EQ(dec.GetU32(bytes, JpegdSoftDec::ByteOrder::kLittle), 0x78563412u);
}

// Outside input: a run of the smallest segments before the frame header (a
// million empty APP1 markers among them) is analysed in time proportional to
// the stream.
TEST_F(JpegdSoftDecTest, RunsOfSegmentsBeforeTheFrameAreAnalysedInLinearTime) {
  ovra_test::ProductionLogLevels();
  const Bytes picture = jpeg_test::Jpeg(161, 48);
  for (const ovra_test::HeaderUnit& c : ovra_test::HeaderRunUnits()) {
    SCOPED_TRACE(c.what);
    // Built outside the timed call, so that only the analysis is measured; the number of repeats
    // depends on the unit's size.
    const Bytes stream = ovra_test::WithRunAfterSoi(picture, c.unit, ovra_test::UnitsInLinearCostInput(c.unit.size()));
    JpegdInfo info{};
    ovra_test::ExpectLinearCost(c.what, [&] { EXPECT_EQ(Analyse(stream, info), 0u); });
    // The right sides show that the walk got through the whole run to the frame header behind it.
    EXPECT_EQ(info.width, 161u);
    EXPECT_EQ(info.height, 48u);
    EXPECT_EQ(info.orientation, 1u);
    EXPECT_EQ(info.needSoftDecode, 0u);
  }
}

}  // namespace
