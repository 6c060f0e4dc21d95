// JPEG header reading: image information, EXIF orientation, the software
// decoder's ability check and the manual marker walk, over streams that
// libjpeg-turbo's compressor writes for each case.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "layout/jpeg_decompressor.h"
#include "layout/jpegd_util.h"
#include "layout_test_support.h"
#include "linear_cost.h"
#include "log_site.h"
#include "picture_maker.h"

namespace {

using ovra_test::Bytes;
using ovra_test::ExifEntry;
using ovra_test::ExifRecipe;
using ovra_test::ExifWithOrientation;
using ovra_test::JpegRecipe;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::MakeExif;
using ovra_test::MakeJpeg;

// Feeds compressed pictures, damaged streams and hand-written bytes to the JPEG header reader and
// its helpers, and compares the filled structure, the log lines and the reports. Pictures come
// from a JpegRecipe through MakeJpeg, while EXIF blocks are built separately and placed in the
// recipe's APP1 list. GetInfo runs the complete path from stream to JpegImageInfo; later tests
// call the ability check, the format check and the marker walk directly to reach cases that the
// complete path stops earlier. Loops reset the captured lines and reports before a row whenever
// they compare them row by row.
constexpr uint32_t kUnwritten = 0xCCCCCCCCu;

// Fills the four fields with a value that no expected result uses. After a refusal, a field that
// still holds it was not written.
ovra::JpegImageInfo Unwritten() { return {kUnwritten, kUnwritten, kUnwritten, kUnwritten}; }

// Takes the bytes by value because the reader wants a pointer to writable data. Tests can so pass
// constants and temporaries, and a large stream can be moved in without a copy.
uint32_t GetInfo(Bytes bytes, ovra::JpegImageInfo& info) {
  return ovra::JpegGetImageInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), info);
}

std::vector<std::string> ReportReasons(const char* code) {
  std::vector<std::string> reasons;
  for (const taven_sim::Report& r : taven_sim::FindReports(code)) {
    reasons.push_back(r.values.empty() ? std::string("<none>") : r.values.front());
  }
  return reasons;
}

class JpegdUtilTest : public ovra_test::SimTest {};

// ---------------------------------------------------------------------------
// Accepted pictures.

TEST_F(JpegdUtilTest, ReadsSizeSamplingAndOrientation) {
  // The stored picture is 1920 x 1080. Orientation 6 is a quarter turn, so the reader must return
  // 1080 x 1920: the sizes it gives are those after rotation.
  JpegRecipe fullHd;
  fullHd.width = 1920;
  fullHd.height = 1080;
  fullHd.app1 = {ExifWithOrientation(6)};

  JpegRecipe grey;
  grey.components = 1;
  grey.width = 32;
  grey.height = 32;

  // Copied after grey was set up, so it keeps one component and the minimum height of 32, and only
  // the width moves to the upper limit. The next recipe does the same for the height.
  JpegRecipe wideGrey = grey;
  wideGrey.width = 8192;
  JpegRecipe tallGrey = grey;
  tallGrey.height = 8192;

  // Takes the horizontal and vertical factor of luma, then of chroma. The size stays at the
  // recipe's default of 64 x 32, which the expected rows rely on.
  auto sampled = [](int yh, int yv, int ch, int cv) {
    JpegRecipe s;
    s.lumaH = yh;
    s.lumaV = yv;
    s.chromaH = ch;
    s.chromaV = cv;
    return s;
  };

  const struct {
    const char* what;
    JpegRecipe recipe;
    // The raw format follows from the ratio of luma to chroma factors, not from the factors
    // themselves: 4x1 over 2x1 is 2 to 1 across and 1 to 1 down, the same as 2x1 over 1x1, so both
    // are 4:2:2.
    ovra::JpegImageInfo expected;
  } cases[] = {
      {"1080p 4:2:0 rotated by EXIF", fullHd, {1080, 1920, ovra::JPEG_RAW_FORMAT_YUV420, 6}},
      {"grey at the minimum size", grey, {32, 32, ovra::JPEG_RAW_FORMAT_YUV400, 1}},
      {"width 8192", wideGrey, {8192, 32, ovra::JPEG_RAW_FORMAT_YUV400, 1}},
      {"height 8192", tallGrey, {32, 8192, ovra::JPEG_RAW_FORMAT_YUV400, 1}},
      {"4:4:4", sampled(1, 1, 1, 1), {64, 32, ovra::JPEG_RAW_FORMAT_YUV444, 1}},
      {"4:2:2", sampled(2, 1, 1, 1), {64, 32, ovra::JPEG_RAW_FORMAT_YUV422, 1}},
      {"4:4:0", sampled(1, 2, 1, 1), {64, 32, ovra::JPEG_RAW_FORMAT_YUV440, 1}},
      {"4:2:2 as factors 4x1 over 2x1", sampled(4, 1, 2, 1), {64, 32, ovra::JPEG_RAW_FORMAT_YUV422, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    // A fresh marker value per row, so that a field the reader forgets can't pass with the result
    // of the previous picture.
    ovra::JpegImageInfo info = Unwritten();
    EXPECT_EQ(GetInfo(MakeJpeg(c.recipe), info), 0u);
    EXPECT_EQ(info.width, c.expected.width);
    EXPECT_EQ(info.height, c.expected.height);
    EXPECT_EQ(info.rawFormat, c.expected.rawFormat);
    EXPECT_EQ(info.orientation, c.expected.orientation);
    EXPECT_TRUE(LogMessages(DLOG_ERROR).empty());
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

// ---------------------------------------------------------------------------
// EXIF orientation: only the first EXIF APP1 marker decides; anything wrong in
// it gives 1 with a warning, and never refuses the picture.

TEST_F(JpegdUtilTest, OrientationComesFromTheFirstExifMarker) {
  ExifRecipe badOrder;
  // An entry is tag, type, count and value. Tag 0x0112 is the orientation, and type 3 is a 16-bit
  // number; the reader accepts it with exactly one value.
  badOrder.entries = {{0x0112, 3, 1, 6}};
  Bytes badOrderBytes = MakeExif(badOrder);
  // The block starts with the 6 bytes of "Exif" and two zeros, then the byte order mark at 6 and 7
  // and the number 42 at 8 and 9. Swapping the bytes of 42 contradicts the little-endian mark, so
  // the header must be refused although the orientation entry behind it is fine.
  badOrderBytes[8] = 0x00;  // "II\0\0"
  badOrderBytes[9] = 0x2A;

  ExifRecipe farIfd;
  // The reader adds the 6 header bytes to this offset. The expected warning shows 4294967292 + 6 =
  // 4294967298, a position that needs more than 32 bits.
  farIfd.ifdOffset = 0xFFFFFFFCu;  // wraps to 4 in 32-bit arithmetic

  ExifRecipe manyEntries;
  manyEntries.entries = {{0x010F, 2, 4, 0}, {0x0112, 3, 1, 6}};
  // Claims 65535 entries where two exist. The orientation in the second one is valid, yet the
  // result must be 1: the count is compared with the block length before an entry is read. The
  // length 44 in the warning is 6 + 8 + 2 + 2 x 12 + 4.
  manyEntries.entryCount = 0xFFFF;

  ExifRecipe longType;
  // Type 4 is a 32-bit number, which the reader doesn't take for an orientation. The harmless
  // entry in front moves it on by 12 bytes, from 16 to 28, and the warning must give that
  // position.
  longType.entries = {{0x010F, 2, 4, 0}, {0x0112, 4, 1, 6}};
  ExifRecipe twoValues;
  twoValues.entries = {{0x0112, 3, 2, 6}};
  ExifRecipe noTag;
  // Neither tag is the orientation, so the reader walks through both entries and falls back to 1.
  // This is a normal picture, so no warning is expected.
  noTag.entries = {{0x010F, 2, 4, 0}, {0x0110, 2, 4, 0}};

  Bytes thirteen = ExifWithOrientation(6);
  // One byte too short for the "Exif" header of 6 bytes plus the 8 bytes that follow it, which
  // together take 14.
  thirteen.resize(13);
  Bytes fourteen = ExifWithOrientation(6);
  // Exactly long enough for the two headers, but nothing is left for the entry count, so the
  // reader stops one step later than with 13 bytes and reports position 14.
  fourteen.resize(14);
  // One byte short of the full identifier, so this marker doesn't count as EXIF at all. It is
  // skipped and the search goes on, unlike a damaged EXIF block, which ends the search.
  const Bytes shortExif = {'E', 'x', 'i', 'f', 0};
  Bytes notExif = ExifWithOrientation(6);
  notExif[3] = 'g';

  const struct {
    const char* what;
    std::vector<Bytes> app1;
    uint32_t orientation;
    // The complete list of warnings, so an empty one means that none may appear. Two texts contain
    // a colon outside ASCII, written as three hex bytes; the literal is split behind it because a
    // hex escape would otherwise swallow the digit that follows.
    std::vector<std::string> warnings;
  } cases[] = {
      {"little-endian 6", {ExifWithOrientation(6)}, 6, {}},
      {"big-endian 8", {ExifWithOrientation(8, false)}, 8, {}},
      {"5 swaps", {ExifWithOrientation(5)}, 5, {}},
      {"4 keeps", {ExifWithOrientation(4)}, 4, {}},
      {"3 keeps", {ExifWithOrientation(3)}, 3, {}},
      {"0 is not an orientation", {ExifWithOrientation(0)}, 1, {}},
      {"9 is not an orientation", {ExifWithOrientation(9)}, 1, {}},
      {"no orientation tag", {MakeExif(noTag)}, 1, {}},
      {"no EXIF at all", {}, 1, {}},
      {"13-byte block", {thirteen}, 1, {"exifMarker length error, pos: 6 length: 13"}},
      {"no room for the IFD", {fourteen}, 1, {"exifMarker length error, pos: 14 length: 14"}},
      {"bad byte order", {badOrderBytes}, 1, {"exifMarker endian tag not correct"}},
      {"IFD offset near 4 GiB", {MakeExif(farIfd)}, 1, {"exifMarker length error, pos: 4294967298 length: 14"}},
      {"more entries than bytes", {MakeExif(manyEntries)}, 1,
       {"exifMarker length error, pos: 16 length: 44, entries: 65535"}},
      {"orientation as a long", {MakeExif(longType)}, 1,
       {"exifMarker orientation tag error, pos: 28, format: 4, count\xEF\xBC\x9A" "1"}},
      {"two orientation values", {MakeExif(twoValues)}, 1,
       {"exifMarker orientation tag error, pos: 16, format: 3, count\xEF\xBC\x9A" "2"}},
      {"XMP before EXIF is skipped", {ovra_test::XmpApp1(), ExifWithOrientation(6)}, 6, {}},
      {"5-byte and foreign APP1 are skipped", {shortExif, notExif, ExifWithOrientation(7)}, 7, {}},
      {"a second EXIF after a bad first is not read", {thirteen, ExifWithOrientation(6)}, 1,
       {"exifMarker length error, pos: 6 length: 13"}},
      {"a second EXIF after a good first is not read", {ExifWithOrientation(3), ExifWithOrientation(6)}, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    JpegRecipe recipe;  // 64 x 32, 4:2:0
    recipe.app1 = c.app1;
    ovra::JpegImageInfo info = Unwritten();
    EXPECT_EQ(GetInfo(MakeJpeg(recipe), info), 0u);
    EXPECT_EQ(info.orientation, c.orientation);
    // Orientations 5 to 8 involve a quarter turn and exchange the sides, so the 64 x 32 picture
    // becomes 32 x 64. The others keep the sides as stored.
    const bool swapped = c.orientation >= 5 && c.orientation <= 8;
    EXPECT_EQ(info.width, swapped ? 32u : 64u);
    EXPECT_EQ(info.height, swapped ? 64u : 32u);
    EXPECT_EQ(LogMessages(DLOG_WARN), c.warnings);
    for (const std::string& warning : c.warnings) {
      EXPECT_EQ(ovra_test::LineSitesOf(DLOG_WARN, warning),
                (std::vector<ovra_test::Site>{{"JpegGetOrientation", "jpegd_util.cpp"}}));
    }
    EXPECT_TRUE(LogMessages(DLOG_ERROR).empty());
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

// ---------------------------------------------------------------------------
// Refused pictures: 8, "EN0008" with the reason, and only rawFormat written
// once the header was read.

TEST_F(JpegdUtilTest, RefusesWhatTheSoftwareDecoderCannotTake) {
  // Applies one change to a default recipe, so that each row shows just the fields in which its
  // picture differs from an acceptable one.
  auto recipe = [](auto&& edit) {
    JpegRecipe s;
    edit(s);
    return s;
  };
  const struct {
    const char* what;
    JpegRecipe recipe;
    // Tells how far the reader got. With an accepted sampling it is the real format, 2 for the
    // default 4:2:0 or 4 for grey, and the refusal comes from the ability check. With 0xFFFFFFFF
    // the format itself was refused; this differs from the marker value, so it must have been
    // written.
    uint32_t rawFormat;
    const char* reason;
    const char* refuser;  // the function whose line it is (the three-component step's own)
  } cases[] = {
      {"progressive", recipe([](JpegRecipe& s) { s.progressive = true; }), 2, "Do not support progressive mode.",
       "JpegSoftDecAbility"},
      {"arithmetic", recipe([](JpegRecipe& s) { s.arithmetic = true; }), 2,
       "Do not support arithmetic code, only support huffman code.", "JpegSoftDecAbility"},
      {"arithmetic before progressive", recipe([](JpegRecipe& s) { s.arithmetic = true; s.progressive = true; }), 2,
       "Do not support arithmetic code, only support huffman code.", "JpegSoftDecAbility"},
      {"six Huffman tables", recipe([](JpegRecipe& s) { s.ownTablesPerComponent = true; }), 2,
       "Do not support 6 huffman table in one JPEG. max capability is 4.", "JpegSoftDecAbility"},
      {"width 8193", recipe([](JpegRecipe& s) { s.components = 1; s.width = 8193; }), 4,
       "Unsupported resolution [8193x32], only support [32x32] ~ [8192x8192].", "JpegSoftDecValidSize"},
      {"width 31", recipe([](JpegRecipe& s) { s.components = 1; s.width = 31; }), 4,
       "Unsupported resolution [31x32], only support [32x32] ~ [8192x8192].", "JpegSoftDecValidSize"},
      {"height 31", recipe([](JpegRecipe& s) { s.height = 31; }), 2,
       "Unsupported resolution [64x31], only support [32x32] ~ [8192x8192].", "JpegSoftDecValidSize"},
      {"RGB colour space", recipe([](JpegRecipe& s) { s.rgbColourSpace = true; s.lumaH = s.lumaV = 1; }), 0xFFFFFFFFu,
       "jpegd color space[2] is neither YCbCr nor GrayScale.", "JpegGetPixFmt"},
      {"Cb and Cr differ", recipe([](JpegRecipe& s) { s.crH = 2; s.crV = 1; }), 0xFFFFFFFFu,
       "u/v sample factor must be the same.", "JpegGetPixFmtComponents3"},
      {"luma three times chroma", recipe([](JpegRecipe& s) { s.lumaH = 3; s.lumaV = 1; }), 0xFFFFFFFFu,
       "sample factor error.", "JpegGetPixFmtComponents3"},
      {"luma finer only vertically by 3", recipe([](JpegRecipe& s) { s.lumaH = 1; s.lumaV = 3; }), 0xFFFFFFFFu,
       "sample factor error.", "JpegGetPixFmtComponents3"},
      {"luma coarser than chroma", recipe([](JpegRecipe& s) { s.lumaH = s.lumaV = 1; s.chromaH = 2; }), 0xFFFFFFFFu,
       "sample factor error.", "JpegGetPixFmtComponents3"},
      {"grey with unequal factors", recipe([](JpegRecipe& s) { s.components = 1; s.greyH = 2; }), 0xFFFFFFFFu,
       "jpegd sample components is 1,but h factor is not equal to v factor.", "JpegGetPixFmt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    ovra::JpegImageInfo info = Unwritten();
    EXPECT_EQ(GetInfo(MakeJpeg(c.recipe), info), ovra::kJpegNotSupported);
    EXPECT_EQ(info.rawFormat, c.rawFormat);
    // Size and orientation are filled in only after the checks have passed. A caller can't take
    // the dimensions of a refused picture from this structure.
    EXPECT_EQ(info.width, kUnwritten);
    EXPECT_EQ(info.height, kUnwritten);
    EXPECT_EQ(info.orientation, kUnwritten);
    const std::string refusal = std::string("The input JPEG image is not supported. Reason: ") + c.reason;
    std::vector<std::string> errors = {refusal};
    // A picture that fails the ability check gets a second line from the step that called it. When
    // the format is refused, reading ends before that check, so a single line is expected.
    if (c.rawFormat != 0xFFFFFFFFu) errors.push_back("check jpegd soft dec ability failed.");
    EXPECT_EQ(LogMessages(DLOG_ERROR), errors);
    // The first line belongs to the function that found the problem. For ability failures the
    // caller's line follows it.
    EXPECT_EQ(ovra_test::ErrorSites().front(), std::string("jpegd_util.cpp:") + c.refuser);
    EXPECT_EQ(ReportReasons("EN0008"), std::vector<std::string>{c.reason});
    EXPECT_EQ(KeyValues(taven_sim::Reports().front()), std::vector<std::string>{std::string("reason=") + c.reason});
  }
}

TEST_F(JpegdUtilTest, StreamsTheLibraryCannotReadAreRefusedAfterItsErrorExit) {
  // The cut at 20 bytes keeps the 2 bytes of the start marker and the 18 bytes of the JFIF
  // segment. With an end marker behind them the stream is well formed but contains no picture.
  Bytes tablesOnly = MakeJpeg(JpegRecipe{});
  // Keep the start of image and the JFIF segment, then end the image.
  tablesOnly.resize(20);
  tablesOnly.insert(tablesOnly.end(), {0xFF, 0xD9});
  Bytes truncated = MakeJpeg(JpegRecipe{});
  truncated.resize(200);  // inside the tables, before the scan header

  const struct {
    const char* what;
    Bytes bytes;
    // The null row still passes a length of 16, so it is the missing address and not a zero length
    // that gets refused. The empty row covers the other case.
    bool nullData;
    // Only the garbage row pins down the library's wording. The other rows fix just the prefix,
    // and a later check requires some text behind it.
    const char* libraryMessage;  // start of the library's message
  } cases[] = {
      {"garbage", Bytes(64, 0x5A), false, "jpeg decompress err:Not a JPEG file"},
      {"empty stream", Bytes(), false, "jpeg decompress err:"},
      {"null data", Bytes(16, 0), true, "jpeg decompress err:"},
      {"no image", tablesOnly, false, "jpeg decompress err:"},
      {"truncated header", truncated, false, "jpeg decompress err:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    ovra::JpegImageInfo info = Unwritten();
    Bytes bytes = c.bytes;
    uint8_t* data = c.nullData ? nullptr : bytes.data();
    EXPECT_EQ(ovra::JpegGetImageInfo(data, static_cast<uint32_t>(bytes.size()), info), ovra::kJpegNotSupported);
    // Unlike a refusal by the ability check, a failed header read leaves the raw format alone too,
    // because there is no sampling to derive it from.
    EXPECT_EQ(info.rawFormat, kUnwritten);
    EXPECT_EQ(info.width, kUnwritten);
    const std::vector<std::string> errors = LogMessages(DLOG_ERROR);
    // Leaves the test if the number is wrong, since both entries are accessed by index below.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind(c.libraryMessage, 0), 0u) << errors[0];
    EXPECT_GT(errors[0].size(), std::string("jpeg decompress err:").size());
    EXPECT_EQ(errors[1], "The input JPEG image is not supported. Reason: input jpegd image address or size is error.");
    EXPECT_EQ(ovra_test::ErrorSites()[1], "jpegd_util.cpp:JpegGetImageInfo");
    EXPECT_EQ(ReportReasons("EN0008"), std::vector<std::string>{"input jpegd image address or size is error."});
  }
}

TEST_F(JpegdUtilTest, FailedReasonFormattingSkipsOnlyTheReport) {
  JpegRecipe progressive;
  progressive.progressive = true;
  const Bytes bytes = MakeJpeg(progressive);
  // Set after the picture was made, so that the failure falls into the reading and not into the
  // preparation. The refusal and its log line must be unchanged; only the report is missing.
  taven_sim::FailCalls("sprintf_s", 1, -1);
  ovra::JpegImageInfo info = Unwritten();
  EXPECT_EQ(GetInfo(bytes, info), ovra::kJpegNotSupported);
  EXPECT_EQ(LogMessages(DLOG_ERROR).front(), "The input JPEG image is not supported. Reason: Do not support progressive mode.");
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// ---------------------------------------------------------------------------
// The checks on their own.

[[noreturn]] void ThrowingExit(j_common_ptr) { throw std::runtime_error("test"); }

TEST_F(JpegdUtilTest, AbilityCheckTestsSizeBeforeFormat) {
  JpegRecipe rgb;
  rgb.rgbColourSpace = true;
  rgb.lumaH = rgb.lumaV = 1;
  // Has two faults at once, a width of 16 and the RGB colour space. The reason must name the size,
  // which shows the order of the two checks.
  JpegRecipe smallRgb = rgb;
  smallRgb.width = 16;

  const struct {
    JpegRecipe recipe;
    const char* reason;
  } cases[] = {
      {rgb, "Invalid format."},
      {smallRgb, "Unsupported resolution [16x32], only support [32x32] ~ [8192x8192]."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    taven_sim::ResetCaptures();
    Bytes bytes = MakeJpeg(c.recipe);
    // The exit function throws because libjpeg doesn't allow its error handler to return. The
    // decompressor and the bytes both have to stay alive until the check is done, as it gets the
    // decompressor's own structure and the stream.
    ovra::JpegDecompressor decompressor(ThrowingExit);
    decompressor.ReadHeader(bytes.data(), bytes.size());
    // Called directly because the complete path never gets this far with RGB: there the pixel
    // format step refuses it first, with a different reason.
    EXPECT_EQ(ovra::JpegdCheckSoftDecAbility(decompressor.Get(), bytes.data(), static_cast<uint32_t>(bytes.size())),
              ovra::kJpegNotSupported);
    EXPECT_EQ(ReportReasons("EN0008"), std::vector<std::string>{c.reason});
  }
}

TEST_F(JpegdUtilTest, SamplingFactorsThatFormARawFormat) {
  // One component is accepted when its two factors are equal. Three are accepted when the chroma
  // pair agrees and luma is 1 or 2 times as fine in each direction. Two or four components are
  // refused whatever their factors are.
  const struct {
    int components;
    int factors[3][2];  // h, v of components 0, 1, 2
    bool accepted;
  } cases[] = {
      {1, {{1, 1}}, true},
      {1, {{2, 2}}, true},
      {1, {{2, 1}}, false},
      {3, {{2, 2}, {1, 1}, {1, 1}}, true},
      {3, {{2, 1}, {1, 1}, {1, 1}}, true},
      {3, {{1, 1}, {1, 1}, {1, 1}}, true},
      {3, {{1, 2}, {1, 1}, {1, 1}}, true},
      {3, {{2, 2}, {1, 1}, {1, 2}}, false},
      {3, {{3, 1}, {1, 1}, {1, 1}}, false},
      {3, {{2, 3}, {1, 1}, {1, 1}}, false},
      {2, {{1, 1}, {1, 1}}, false},
      {4, {{1, 1}, {1, 1}, {1, 1}}, false},
  };
  for (const auto& c : cases) {
    // Room for four, because one row claims four components and the check may look at each of
    // them. Factors that a row leaves out are zero.
    jpeg_component_info comps[4] = {};
    for (int i = 0; i < 3; ++i) {
      comps[i].h_samp_factor = c.factors[i][0];
      comps[i].v_samp_factor = c.factors[i][1];
    }
    // A valid factor for the fourth component, so the row with four is refused for its number of
    // components and not for a zero factor.
    comps[3].h_samp_factor = comps[3].v_samp_factor = 1;
    // Built by hand without a stream: the two fields set below are enough for the check. The
    // component array is a local of the same loop pass and so outlives the call.
    jpeg_decompress_struct dinfo{};
    dinfo.num_components = c.components;
    dinfo.comp_info = comps;
    EXPECT_EQ(ovra::CheckAndConfigFormat(dinfo), c.accepted)
        << c.components << " components, luma " << c.factors[0][0] << "x" << c.factors[0][1];
  }
  // Checked once after the loop: this function only answers yes or no, and even a refusal must not
  // produce a report.
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(JpegdUtilTest, PixelFormatOfRawFormat) {
  const struct {
    uint32_t raw;
    uint32_t pixel;
  } cases[] = {{0, 6}, {1, 4}, {2, 2}, {3, 1001}, {4, 0}, {5, 10000}, {0xFFFFFFFFu, 10000}};
  // The cast also lets through numbers outside the enumeration. 5 and 0xFFFFFFFF must both give
  // 10000, which is the first format that the request check of the image query refuses, so an
  // unknown sampling can't be mistaken for a usable format.
  for (const auto& c : cases) {
    EXPECT_EQ(ovra::JpegPixFmt2Ovra(static_cast<ovra::koJPEG_RAW_FORMAT_E>(c.raw)), c.pixel) << c.raw;
  }
}

// ---------------------------------------------------------------------------
// Manual marker walk.

uint32_t CountTables(Bytes bytes, uint32_t start = 0) {
  // The count is both input and output of the walk. A caller can pass a start value that no scan
  // would give and see whether it was left alone.
  uint32_t count = start;
  ovra::JpegdSoftManualScdHeader(count, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return count;
}

TEST_F(JpegdUtilTest, MarkerWalkCountsTheTablesOfTheFirstScan) {
  JpegRecipe own;
  own.ownTablesPerComponent = true;
  // Three components with a DC and an AC table each make 6. The info lines below show the table
  // numbers per component, which is where this sum comes from.
  EXPECT_EQ(CountTables(MakeJpeg(own)), 6u);
  EXPECT_EQ(LogMessages(DLOG_INFO), (std::vector<std::string>{
                                        " Component:1 using dc huffman:0 ac huffman:0",
                                        " Component:2 using dc huffman:1 ac huffman:1",
                                        " Component:3 using dc huffman:2 ac huffman:2",
                                    }));
  const std::vector<std::string> debug = LogMessages(DLOG_DEBUG);
  // Guards front() and back(). The first and last line show the range of the walk: it begins at
  // the start marker 0xd8 and ends at the first scan header 0xda.
  ASSERT_FALSE(debug.empty());
  EXPECT_EQ(debug.front(), " Marker:0xd8");
  EXPECT_EQ(debug.back(), " Marker:0xda");
  // Each line names the walk's step that writes it, in the reader's names.
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_INFO, " Component:2 using dc huffman:1 ac huffman:1"),
            (std::vector<ovra_test::Site>{{"JpegdSoftManualParseSos", "jpegd_util.cpp"}}));
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_DEBUG, " Marker:0xda"),
            (std::vector<ovra_test::Site>{{"JpegdSoftManualParseMarkers", "jpegd_util.cpp"}}));

  EXPECT_EQ(CountTables(MakeJpeg(JpegRecipe{})), 4u);  // DC 0, 1 and AC 0, 1
  JpegRecipe grey;
  grey.components = 1;
  // Starts at 9 and must end at 9, because the walk doesn't count tables for a picture with one
  // component. Callers need a sensible start value for that case.
  EXPECT_EQ(CountTables(MakeJpeg(grey), 9), 9u);  // one component: left as it was
}

// The walk's debug and info lines each follow their own level.
TEST_F(JpegdUtilTest, MarkerWalkLinesFollowTheirLevels) {
  JpegRecipe own;
  own.ownTablesPerComponent = true;
  const Bytes bytes = MakeJpeg(own);
  for (bool debugOn : {false, true}) {
    SCOPED_TRACE(debugOn ? "debug on, info off" : "debug off, info on");
    taven_sim::ResetCaptures();
    // The two levels are always set to opposite values. If the info lines depended on the debug
    // level, or the other way round, one of the two passes would show it. The count must be 6 both
    // times, since it must not depend on logging.
    taven_sim::SetLogLevelEnabled(taven_sim::kDebug, debugOn);
    taven_sim::SetLogLevelEnabled(taven_sim::kInfo, !debugOn);
    EXPECT_EQ(CountTables(bytes), 6u);
    EXPECT_EQ(LogMessages(DLOG_DEBUG).empty(), !debugOn);
    EXPECT_EQ(LogMessages(DLOG_INFO).size(), debugOn ? 0u : 3u);
  }
}

TEST_F(JpegdUtilTest, MarkerWalkSkipsSegmentsAndStopsAtTheEnd) {
  // A scan header with six tables hidden inside an APP1 segment is not seen.
  const Bytes sos6 = {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x22, 0x00, 0x3F, 0x00};
  // A segment length includes its own two bytes, hence 2 + 14 = 16. The hidden header lists three
  // components with the table bytes 0x00, 0x11 and 0x22, which is three DC and three AC tables; a
  // walk that searched for 0xFF 0xDA instead of jumping over the segment would return 6.
  Bytes hidden = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, static_cast<uint8_t>(2 + sos6.size())};
  hidden.insert(hidden.end(), sos6.begin(), sos6.end());
  hidden.insert(hidden.end(), {0xFF, 0xD9});
  Bytes visible = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF};  // a run of fill bytes before the code
  // Starts behind the header's own 0xFF, because the last fill byte takes its place. The walk must
  // treat the whole run as one marker prefix.
  visible.insert(visible.end(), sos6.begin() + 1, sos6.end());
  visible.insert(visible.end(), {0x00, 0x00});

  const struct {
    const char* what;
    Bytes bytes;
    uint32_t count;
  } cases[] = {
      {"inside a segment", hidden, 0},
      {"after a run of 0xFF", visible, 6},
      {"end of image first", {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xDA, 0x00, 0x0C, 0x03}, 0},
      {"stream ends in 0xFF", {0x00, 0x01, 0xFF, 0xFF}, 0},
      {"segment length past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0x00}, 0},
      {"no marker", {0x00, 0x11, 0x22}, 0},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each count starts at 0, so 0 means that no scan header was evaluated. That includes the row
    // where a scan header follows the end marker: the walk stops at the end marker and doesn't
    // read on.
    EXPECT_EQ(CountTables(c.bytes), c.count);
  }
}

TEST_F(JpegdUtilTest, MalformedScanHeadersLeaveTheCountAlone) {
  const struct {
    const char* what;
    Bytes bytes;  // the scan header's code at index 1
    // A scan header is 6 + 2 x components bytes long, so 12 fits three components but not two.
    // Five and none have a matching length, 16 and 6, and are still refused because the number
    // itself is out of range. A length of 2 and a single component return 0: nothing is counted,
    // but it is no error.
    int32_t result;
    // A header that runs past the stream is written as an error, while one that fits but
    // contradicts itself gives only an info line. No row has both.
    const char* error;  // nullptr: none
    const char* info;   // nullptr: no such line
  } cases[] = {
      {"code at the end", {0xFF, 0xDA, 0x00}, -1, " SOS location:1 too close to the stream end:3.", nullptr},
      {"length past the end", {0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01}, -1,
       " JPEG SOS length:12 + current location:1 out of memory[0, 6).", nullptr},
      {"length 2", {0xFF, 0xDA, 0x00, 0x02, 0x03, 0x01}, 0, nullptr, nullptr},
      {"length against component count",
       {0xFF, 0xDA, 0x00, 0x0C, 0x02, 0x01, 0x00, 0x02, 0x11, 0x03, 0x22, 0x00, 0x3F, 0x00, 0x00}, -1, nullptr,
       " componentNum:2 invalid or sos length:12 invalid"},
      {"five components", {0xFF, 0xDA, 0x00, 0x10, 0x05, 1, 0, 2, 0x11, 3, 0x22, 4, 0x33, 5, 0x44, 0, 0x3F, 0, 0}, -1,
       nullptr, " componentNum:5 invalid or sos length:16 invalid"},
      {"no components", {0xFF, 0xDA, 0x00, 0x06, 0x00, 0x00, 0x3F, 0x00, 0x00}, -1, nullptr,
       " componentNum:0 invalid or sos length:6 invalid"},
      {"one component", {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x23, 0x00, 0x3F, 0x00, 0x00}, 0, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    Bytes bytes = c.bytes;
    // Starts at 3, so that both an added and a cleared count would show.
    uint32_t count = 3;
    // The position 1 is that of the code 0xDA, not of the 0xFF before it. The positions in the
    // expected messages count the same way.
    EXPECT_EQ(ovra::JpegdSoftManualParseSos(count, 1, bytes.data(), static_cast<uint32_t>(bytes.size())), c.result);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(LogMessages(DLOG_ERROR), c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    EXPECT_EQ(LogMessages(DLOG_INFO), c.info ? std::vector<std::string>{c.info} : std::vector<std::string>{});
    const std::vector<ovra_test::Site> sos{{"JpegdSoftManualParseSos", "jpegd_util.cpp"}};
    if (c.error != nullptr) EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, c.error), sos);
    if (c.info != nullptr) EXPECT_EQ(ovra_test::LineSitesOf(DLOG_INFO, c.info), sos);
    // The walk over the same bytes ends at the scan header with the count kept.
    count = 3;
    // The complete walk doesn't pass on the result of the scan header step, so the unchanged count
    // is the only thing to see here.
    ovra::JpegdSoftManualScdHeader(count, bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_EQ(count, 3u);
  }
}

// Positions and lengths near the 4 GiB end of a u32 stream length must not
// wrap: a sparse mapping of 4 GiB - 1 bytes (only the touched pages exist).
TEST_F(JpegdUtilTest, OffsetsNearFourGibDoNotWrap) {
  constexpr uint64_t kLen = 0xFFFFFFFFull;
  // Reserves addresses without claiming memory for them. The pages read as zero, and just the few
  // written near the end take up space.
  void* map = mmap(nullptr, kLen, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) GTEST_SKIP() << "no 4 GiB address range";
  uint8_t* data = static_cast<uint8_t*>(map);
  const uint32_t len = static_cast<uint32_t>(kLen);

  // A segment whose length runs past the end: the position stops at the end
  // instead of wrapping back to the start of the stream.
  uint32_t pos = len - 0x10;
  data[pos + 1] = 0xFF;
  data[pos + 2] = 0xFF;
  uint32_t count = 0;
  EXPECT_FALSE(ovra::JpegdSoftManualParseMarkers(count, 0xE1, pos, data, len));
  EXPECT_EQ(pos, len);

  // A well-formed four-component scan header whose entries would run past the
  // end: refused on its length.
  const uint32_t sos = len - 5;
  const uint8_t header[] = {0xDA, 0x00, 0x0E, 0x04, 1};
  // The five bytes fill the stream exactly to its end. The position 4294967290 plus the length 14
  // is 4294967304, which would wrap to 8 in 32 bits and look as if it fitted.
  for (size_t i = 0; i < sizeof(header); ++i) data[sos + i] = header[i];
  count = 0;
  EXPECT_EQ(ovra::JpegdSoftManualParseSos(count, sos, data, len), -1);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{" JPEG SOS length:14 + current location:4294967290 out of memory[0, 4294967295)."});

  // The code of a scan header in the last bytes.
  taven_sim::ResetCaptures();
  // From this position just two bytes are left, which is too few for the code and its length
  // field. The refusal must come from the position, before the length is read.
  EXPECT_EQ(ovra::JpegdSoftManualParseSos(count, len - 2, data, len), -1);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{" SOS location:4294967293 too close to the stream end:4294967295."});
  // Reached even after a failed check, since the EXPECT macros don't leave the test. An ASSERT
  // added above would skip it and keep the mapping.
  munmap(map, kLen);
}

// ---------------------------------------------------------------------------
// Outside input: a run of the smallest segments before the frame header (a
// million empty APP1 markers among them) is answered in time proportional to
// the stream.

TEST_F(JpegdUtilTest, RunsOfSegmentsBeforeTheFrameAreReadInLinearTime) {
  ovra_test::ProductionLogLevels();
  JpegRecipe recipe;
  // Differs from the default recipe, so the sizes checked below must come from the frame header
  // behind the run.
  recipe.width = 161;
  recipe.height = 48;
  const Bytes picture = MakeJpeg(recipe);
  for (const ovra_test::HeaderUnit& c : ovra_test::HeaderRunUnits()) {
    SCOPED_TRACE(c.what);
    // Built outside the measured call, so that only the reading is timed.
    Bytes stream = ovra_test::WithRunAfterSoi(picture, c.unit, ovra_test::UnitsInLinearCostInput(c.unit.size()));
    ovra::JpegImageInfo info = Unwritten();
    // Moving avoids a copy of the large stream inside the measurement, but leaves nothing for a
    // second run: the lambda is good for one call per stream.
    ovra_test::ExpectLinearCost(c.what, [&] { EXPECT_EQ(GetInfo(std::move(stream), info), 0u); });
    EXPECT_EQ(info.width, 161u);
    EXPECT_EQ(info.height, 48u);
    // The markers in the run carry no usable orientation, so the default of 1 must remain however
    // many there are.
    EXPECT_EQ(info.orientation, 1u);
  }
}

}  // namespace
