// JPEG image information and size predictions of the version-200 image
// processor, over streams written at test time by the picture maker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageProcessorV200.h"
#include "jpeg_info.h"
#include "linear_cost.h"
#include "ovra_descs.h"
#include "picture_maker.h"
#include "taven_sim/sim.h"
#include "tvl_test_support.h"

namespace {

using ovra_test::Bytes;
using ovra_test::JpegRecipe;
using ovra_test::MakeJpeg;

// Builds a stream from the default recipe, changed by `edit` when one is given. The expectations
// below rest on that default: 64 x 32 pixels, three components, 4:2:0 sampling. `edit` is a plain
// function pointer, so the lambdas passed here cannot capture anything.
Bytes Jpeg(void (*edit)(JpegRecipe&) = nullptr) {
  JpegRecipe recipe;
  if (edit != nullptr) edit(recipe);
  return MakeJpeg(recipe);
}

class JpegInfo : public tvl_test::TvlTest {
 protected:
  void SetUp() override {
    TvlTest::SetUp();
    // Several tests count log lines, some of them plain information, so no level may be filtered
    // out.
    taven_sim::EnableAllLogLevels();
  }
  // Passes the output pointers through unchanged, so a test hands in null for each value it does
  // not ask for.
  tvlovraError Info(const Bytes& stream, uint32_t* width, uint32_t* height, int32_t* components,
                    tvlovraJpegFormat* format) {
    return processor_.tvlovraJpegGetImageInfo(stream.data(), static_cast<uint32_t>(stream.size()), width, height,
                                              components, format);
  }
  // Joins the values of all EH0001 reports into one list. An empty list stands for a call that
  // reported no values, and a second report would lengthen the list and fail the comparison.
  std::vector<std::string> EH0001Values() const {
    std::vector<std::string> values;
    for (const auto& report : taven_sim::FindReports("EH0001")) {
      values.insert(values.end(), report.values.begin(), report.values.end());
    }
    return values;
  }
  tvl::ovra::ImageProcessorV200 processor_;
};

// Covers codings refused with 148052 and the limit of four Huffman tables. The default stream has
// exactly four and passes, the edited one has five and is refused.
TEST_F(JpegInfo, RefusedCodingsAndTableCounts) {
  struct Case {
    const char* name;
    Bytes stream;
    tvlovraError code;
    std::vector<std::string> report;  // values of the EH0001 report
  };
  // DC tables 0, 1 and AC tables 0, 1, 2: the third component of a stream
  // whose components each have their own tables takes DC table 1.
  Bytes fiveTables = Jpeg([](JpegRecipe& s) { s.ownTablesPerComponent = true; });
  // From the scan marker, two marker bytes, two length bytes and the component count come first,
  // then two bytes per component. Offset 10 is therefore the table selector of the third
  // component, with the DC table in the high half and the AC table in the low half. Changing 0x22
  // to 0x12 leaves DC tables 0 and 1 with AC tables 0, 1 and 2, five in all.
  const size_t sos = ovra_test::FindSegment(fiveTables, 0xDA);
  ASSERT_NE(sos, SIZE_MAX);
  ASSERT_EQ(fiveTables[sos + 10], 0x22);
  fiveTables[sos + 10] = 0x12;
  const std::vector<Case> cases = {
      {"progressive", Jpeg([](JpegRecipe& s) { s.progressive = true; }), 148052,
       {"data", "progressive_mode", "progressive_mode is not supported currently"}},
      {"arithmetic", Jpeg([](JpegRecipe& s) { s.arithmetic = true; }), 148052,
       {"data", "arith_code", "arith_code is not supported currently, only support huffman code"}},
      {"five tables", fiveTables, 148052, {"the num of huffman table", "5", "is larger than max capability[4]"}},
      {"grey scan", Jpeg([](JpegRecipe& s) { s.components = 1; }), 0, {}},
      {"four tables", Jpeg(), 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    uint32_t width = 0;
    EXPECT_EQ(Info(c.stream, &width, nullptr, nullptr, nullptr), c.code);
    EXPECT_EQ(EH0001Values(), c.report);
    // The width is written only on success, so a refused stream leaves the 0 set above.
    EXPECT_EQ(width, c.code == 0 ? 64u : 0u);
  }
}

// Twenty bytes end the stream before the picture can be described. The width starts at 7, a value
// no answer here would give, to show that a failed query leaves the output alone.
TEST_F(JpegInfo, TruncatedStreamAnswersTheLibrarysText) {
  const Bytes stream = Jpeg();
  const Bytes truncated(stream.begin(), stream.begin() + 20);
  uint32_t width = 7;
  EXPECT_EQ(Info(truncated, &width, nullptr, nullptr, nullptr), 500001);
  EXPECT_EQ(width, 7u);
  // The failure must not be put down to a premature end of file. The next check still wants
  // exactly one libjpeg error line, whatever its text.
  EXPECT_EQ(taven_sim::CountLogs("[Run][LibJpeg]run libjpeg get error : Premature end of JPEG file"), 0u);
  EXPECT_EQ(taven_sim::CountLogs("[Run][LibJpeg]run libjpeg get error : "), 1u);
  size_t inner = 0;
  for (const auto& report : taven_sim::FindReports(tvl::kInnerErrorReportCode)) {
    // Finding the prefix at position 0 means that the report starts with it. The prefix is 38
    // characters long, so a longer text proves that the library's own message follows it.
    inner += report.text.rfind("[Run][LibJpeg]run libjpeg get error : ", 0) == 0 && report.text.size() > 38;
  }
  EXPECT_EQ(inner, 1u);
}

// Orientations 6 and 8 turn the picture by a quarter, so the 64 x 32 default is answered as 32 x
// 64, while orientation 3 keeps the sides. Both byte orders of the Exif block are tried because
// the orientation value is stored in that order.
TEST_F(JpegInfo, ExifOrientationSwapsSides) {
  struct Case {
    uint32_t orientation;
    bool littleEndian;
    uint32_t width;
  };
  for (const Case& c : {Case{6, true, 32}, Case{6, false, 32}, Case{3, true, 64}, Case{3, false, 64},
                        Case{8, false, 32}}) {
    SCOPED_TRACE(testing::Message() << c.orientation << (c.littleEndian ? " LE" : " BE"));
    JpegRecipe recipe;
    recipe.app1 = {ovra_test::ExifWithOrientation(c.orientation, c.littleEndian)};
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t components = 0;
    EXPECT_EQ(Info(MakeJpeg(recipe), &width, &height, &components, nullptr), 0);
    EXPECT_EQ(width, c.width);
    // The two sides add up to 64 + 32 = 96 in either position, so the height follows from the
    // expected width.
    EXPECT_EQ(height, 96u - c.width);
    EXPECT_EQ(components, 3);
    EXPECT_EQ(taven_sim::CountLogs("orientation is " + std::to_string(c.orientation)), 1u);
    taven_sim::ResetCaptures();
  }
}

// With no output asked for, the call succeeds before it looks at the bytes, which are no JPEG at
// all. The last check shows that a null stream is still refused, so that test comes before the
// early answer.
TEST_F(JpegInfo, NoOutputsReadsNothing) {
  const Bytes notJpeg(16, 0x11);
  EXPECT_EQ(Info(notJpeg, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(taven_sim::CountLogs("no need to get jpeg info"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("LibJpeg"), 0u);
  EXPECT_EQ(processor_.tvlovraJpegGetImageInfo(nullptr, 4, nullptr, nullptr, nullptr, nullptr), 100000);
}

// The format follows from the luma sampling against the chroma sampling. The default is 2 x 2 luma
// over 1 x 1 chroma; lowering only the vertical factor gives 4:2:2, only the horizontal one 4:4:0,
// and both 4:4:4. In the last case the two chroma components differ from each other, which matches
// no format.
TEST_F(JpegInfo, FormatTable) {
  struct Case {
    const char* name;
    void (*edit)(JpegRecipe&);
    tvlovraError code;
    int32_t format;
  };
  const Case cases[] = {
      {"444", [](JpegRecipe& s) { s.lumaH = s.lumaV = 1; }, 0, 0},
      {"422", [](JpegRecipe& s) { s.lumaV = 1; }, 0, 1},
      {"420", [](JpegRecipe&) {}, 0, 2},
      {"grey", [](JpegRecipe& s) { s.components = 1; }, 0, 3},
      {"440", [](JpegRecipe& s) { s.lumaH = 1; }, 0, 4},
      {"chroma differ", [](JpegRecipe& s) { s.crH = 2; s.crV = 1; }, 148052, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // The preset -1 is no format of the table, so the refused case can show that the output was
    // not written.
    tvlovraJpegFormat format = static_cast<tvlovraJpegFormat>(-1);
    EXPECT_EQ(Info(Jpeg(c.edit), nullptr, nullptr, nullptr, &format), c.code);
    EXPECT_EQ(static_cast<int32_t>(format), c.format);
    EXPECT_EQ(tvl_test::InnerReports("format is invalid"), c.code == 0 ? 0u : 1u);
  }
}

// Predictions use aligned sides: a height of 1080 rounds up to 1088, and 1920 x 1088 x 3 / 2 =
// 3133440. A grey stream is given the same size as a 4:2:0 one. Output format 3 is accepted for
// grey only.
TEST_F(JpegInfo, DecodePredictions) {
  const Bytes yuv420 = ovra_test::WithFrameSize(Jpeg(), 1920, 1080);
  const Bytes grey = ovra_test::WithFrameSize(Jpeg([](JpegRecipe& s) { s.components = 1; }), 1920, 1080);
  struct Case {
    const char* name;
    const Bytes* stream;
    uint32_t format;
    tvlovraError code;
    uint32_t size;
  };
  const Case cases[] = {
      {"420 to 1", &yuv420, 1, 0, 3133440},     {"420 to 10000", &yuv420, 10000, 0, 3133440},
      {"420 to 3", &yuv420, 3, 100027, 0},      {"grey to 1", &grey, 1, 0, 3133440},
      {"grey to 3", &grey, 3, 0, 3133440},      {"grey to 10000", &grey, 10000, 0, 3133440},
      {"unaccepted format", &yuv420, 12, 100027, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    uint32_t size = 0;
    EXPECT_EQ(processor_.tvlovraJpegPredictDecSize(c.stream->data(), static_cast<uint32_t>(c.stream->size()),
                                                   static_cast<tvlovraPixelFormat>(c.format), &size),
              c.code);
    EXPECT_EQ(size, c.size);
  }
  EXPECT_EQ(tvl_test::InnerReports("[Predict][Decode]predict decode size failed, output pixel format = 3"), 0u);
}

// The sides 16 and 8200 lie just outside the two ends of [32, 8192]. The log line names the
// picture's own width, so the range is checked before any rounding up. The refusal is logged but
// must leave no error report.
TEST_F(JpegInfo, DecodePredictionRangeLinesCarryNoReport) {
  for (uint32_t side : {16u, 8200u}) {
    taven_sim::ResetCaptures();
    const Bytes small = ovra_test::WithFrameSize(Jpeg(), side, 64);
    uint32_t size = 0;
    EXPECT_EQ(processor_.tvlovraJpegPredictDecSize(small.data(), static_cast<uint32_t>(small.size()),
                                                   static_cast<tvlovraPixelFormat>(1), &size),
              100000);
    EXPECT_EQ(taven_sim::CountLogs("stride width = " + std::to_string(side) +
                                   " invalid, it should be between in [32, 8192]."),
              1u);
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

// Sizes are answered in steps of 2 MiB: 1920 x 1080 x 3 / 2 = 3110400 bytes become 4194304, and
// the small packed picture takes a single step of 2097152.
TEST_F(JpegInfo, EncodePredictions) {
  struct Case {
    const char* name;
    uint32_t format, width, height, widthStride, heightStride;
    tvlovraError code;
    uint32_t size;
    const char* line;
  };
  // A packed stride must hold two bytes per pixel and be a multiple of 16: a width of 100 needs
  // 200, so 208 passes and 200 does not. A height stride may equal the height even when that is no
  // multiple of 16, as with 1080, but 70 for a height of 64 is neither equal nor aligned. The
  // strides of the last two cases are aligned and large enough, so only the size calculation can
  // refuse them.
  const Case cases[] = {
      {"1080p", 1, 1920, 1080, 1920, 1080, 0, 4194304, nullptr},
      {"packed stride", 7, 100, 64, 208, 64, 0, 2097152, nullptr},
      {"packed stride short", 7, 100, 64, 200, 64, 100000, 0,
       "stride width = 200 invalid, it should be twice as width = 100 and aligned to 16."},
      {"stride unaligned", 1, 100, 64, 100, 64, 100000, 0,
       "stride width = 100 invalid, it should be greater than or equal width = 100 and aligned to 16."},
      {"height stride", 1, 64, 64, 64, 70, 100000, 0,
       "stride height = 70 invalid, it should be equal to height = 64 or greater than height and aligned to 16."},
      {"narrow", 1, 16, 64, 16, 64, 100000, 0, "width = 16 invalid, it should be between in [32, 8192]."},
      {"format", 3, 64, 64, 64, 64, 100027, 0, "input tvlovraPicDesc format verify failed, format = 3."},
      // 1048576 x 65536 x 3 / 2 wraps in 32 bits; refused, not undersized.
      {"wrapping strides", 1, 8192, 8192, 1048576, 65536, 100027, 0, "predict jpeg encode size failed."},
      // 1565199712 x 3928517648 x 3 wraps in 64 bits to 512, which would
      // predict 2 MiB for a picture of some 9 x 10^18 bytes.
      {"strides wrapping in 64 bits", 1, 8192, 8192, 1565199712, 3928517648u, 100027, 0,
       "predict jpeg encode size failed."},
  };
  const tvlovraJpegeConfig config{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    tvlovraPicDesc pic{};
    pic.ovraPicDesc.format = c.format;
    pic.ovraPicDesc.width = c.width;
    pic.ovraPicDesc.height = c.height;
    pic.ovraPicDesc.widthStride = c.widthStride;
    pic.ovraPicDesc.heightStride = c.heightStride;
    uint32_t size = 0;
    EXPECT_EQ(processor_.tvlovraJpegPredictEncSize(&pic, &config, &size), c.code);
    EXPECT_EQ(size, c.size);
    // Only the refused cases name a log line; the accepted ones carry null here.
    if (c.line != nullptr) EXPECT_EQ(taven_sim::CountLogs(c.line), 1u);
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

// Outside input: a run of the smallest segments before the frame header (a
// million empty APP1 markers among them) is answered by the information and
// decode-size queries in time proportional to the stream.
TEST_F(JpegInfo, RunsOfSegmentsBeforeTheFrameAreReadInLinearTime) {
  // Replaces the setting made by SetUp, which enables all levels, before any cost is measured.
  ovra_test::ProductionLogLevels();
  const Bytes picture = Jpeg([](JpegRecipe& s) {
    s.width = 161;
    s.height = 48;
  });
  for (const ovra_test::HeaderUnit& c : ovra_test::HeaderRunUnits()) {
    SCOPED_TRACE(c.what);
    // The number of repeats is chosen from the unit's length, so short and long units each get a
    // count that suits them.
    const Bytes stream = ovra_test::WithRunAfterSoi(picture, c.unit, ovra_test::UnitsInLinearCostInput(c.unit.size()));
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t components = 0;
    // 100 is not a format the query answers, so the later comparison with 2 proves that the format
    // was written.
    tvlovraJpegFormat format = static_cast<tvlovraJpegFormat>(100);
    uint32_t size = 0;
    ovra_test::ExpectLinearCost(c.what, [&] {
      EXPECT_EQ(Info(stream, &width, &height, &components, &format), 0);
      EXPECT_EQ(processor_.tvlovraJpegPredictDecSize(stream.data(), static_cast<uint32_t>(stream.size()),
                                                     static_cast<tvlovraPixelFormat>(1), &size),
                0);
    });
    // Correct values show that both queries got past the whole run and reached the frame header,
    // so a quick but wrong answer cannot pass.
    EXPECT_EQ((std::vector<uint32_t>{width, height, static_cast<uint32_t>(components), static_cast<uint32_t>(format)}),
              (std::vector<uint32_t>{161, 48, 3, 2}));
    // The width 161 is rounded up to 256 while 48 is already aligned, giving 256 x 48 x 3 / 2 =
    // 18432 bytes.
    EXPECT_EQ(size, 256u * 48u * 3u / 2u);
  }
}

}  // namespace
