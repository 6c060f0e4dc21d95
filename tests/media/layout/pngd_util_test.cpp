// PNG header reading over stream starts written by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "layout/pngd_util.h"
#include "layout_test_support.h"
#include "linear_cost.h"
#include "log_site.h"
#include "picture_maker.h"

namespace {

using ovra_test::Bytes;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using ovra_test::MakePngHeader;
using ovra_test::OnlyErrorMessage;
using ovra_test::OnlyReport;

// Checks how PngGetImageInfo turns the start of a PNG stream into a size and layout record, and
// how it reports input that it refuses. The tests build a header, fill the record with a marker
// value, make the call, then compare the return code, the fields, the captured error log and the
// captured reports. Fields that still hold the marker show how far the call got before it stopped.
// The simulator's captures and its injected call failures are shared state, so a test that checks
// several failures in a loop has to clear the captures between them.
constexpr uint32_t kUnwritten = 0xCCCCCCCCu;

// Six initialisers, one per field. A zero fill would not do here, because 0 is a real result: the
// colour type of a grey image.
ovra::koIMG_INFO_S Unwritten() { return {kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten}; }

// Passes the vector's own size as the stream length. Tests that need a null pointer or a different
// length call PngGetImageInfo directly.
uint32_t GetInfo(const Bytes& bytes, ovra::koIMG_INFO_S* info) {
  return ovra::Png::PngGetImageInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), info);
}

class PngdUtilTest : public ovra_test::SimTest {};

// The expected strides follow from rounding the width up to 128 pixels and the height up to 16
// rows, with 3 bytes per pixel for colour types 0 and 2 and 4 for types 4 and 6. For 129x33 of
// type 2 that gives 256 * 3 = 768, 48 rows and 768 * 48 = 36864 bytes.
TEST_F(PngdUtilTest, ComputesTheDecoderOutputLayout) {
  const struct {
    const char* what;
    Bytes bytes;
    ovra::koIMG_INFO_S expected;  // width, height, width stride, height stride, size, format
  } cases[] = {
      {"33-byte true colour", MakePngHeader(32, 32, 2), {32, 32, 384, 32, 12288, 2}},
      {"1080p with alpha", MakePngHeader(1920, 1080, 6), {1920, 1080, 7680, 1088, 8355840, 6}},
      {"1080p grey with alpha", MakePngHeader(1920, 1080, 4), {1920, 1080, 7680, 1088, 8355840, 4}},
      {"1080p grey", MakePngHeader(1920, 1080, 0), {1920, 1080, 5760, 1088, 6266880, 0}},
      {"largest", MakePngHeader(4096, 4096, 6), {4096, 4096, 16384, 4096, 67108864, 6}},
      {"odd sizes", MakePngHeader(129, 33, 2), {129, 33, 768, 48, 36864, 2}},
      {"16-bit samples keep the 8-bit strides", MakePngHeader(32, 32, 2, 64, 16), {32, 32, 384, 32, 12288, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record per case keeps a value left by the previous case from passing as this one's
    // result.
    ovra::koIMG_INFO_S info = Unwritten();
    EXPECT_EQ(GetInfo(c.bytes, &info), 0u);
    EXPECT_EQ(info.u32Width, c.expected.u32Width);
    EXPECT_EQ(info.u32Height, c.expected.u32Height);
    EXPECT_EQ(info.u32WidthStride, c.expected.u32WidthStride);
    EXPECT_EQ(info.u32HeightStride, c.expected.u32HeightStride);
    EXPECT_EQ(info.u32ImgBufSize, c.expected.u32ImgBufSize);
    EXPECT_EQ(info.enPixelFormat, c.expected.enPixelFormat);
  }
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(PngdUtilTest, RefusalsKeepWhatWasWrittenBefore) {
  Bytes badSignature = MakePngHeader(32, 32, 2);
  // Index 7 is the last of the eight signature bytes, so a check that stopped early would miss the
  // change.
  badSignature[7] = 0x0B;
  Bytes shortStream = MakePngHeader(32, 32, 2);
  // One byte below the minimum of 33, which is the 8-byte signature plus the 25-byte IHDR chunk.
  shortStream.resize(32);

  const struct {
    const char* what;
    Bytes bytes;
    const char* reason;
    // Width and height are stored before the range check, and the format before the colour type
    // check. Width 31 therefore leaves 31 and 32 with the format unwritten, while a palette image
    // leaves all three set.
    uint32_t width, height, format;  // what the record holds afterwards
  } cases[] = {
      {"32 bytes", shortStream, "stream->len:32 out the range of [33, 134217728]", kUnwritten, kUnwritten, kUnwritten},
      {"last signature byte", badSignature, "input file is not a png file, signature header check fail", kUnwritten,
       kUnwritten, kUnwritten},
      {"width 31", MakePngHeader(31, 32, 2), "width:31 or height:32 illegal, it should between [32x32, 4096x4096]",
       31, 32, kUnwritten},
      {"width 4097", MakePngHeader(4097, 32, 2),
       "width:4097 or height:32 illegal, it should between [32x32, 4096x4096]", 4097, 32, kUnwritten},
      {"height 4097", MakePngHeader(32, 4097, 6),
       "width:32 or height:4097 illegal, it should between [32x32, 4096x4096]", 32, 4097, kUnwritten},
      {"width near 4 GiB", MakePngHeader(0xFFFFFFFFu, 32, 6),
       "width:4294967295 or height:32 illegal, it should between [32x32, 4096x4096]", 0xFFFFFFFFu, 32, kUnwritten},
      {"palette", MakePngHeader(32, 32, 3), "unsupported png color format:(3)!", 32, 32, 3},
      {"colour type 5", MakePngHeader(32, 32, 5), "unsupported png color format:(5)!", 32, 32, 5},
      {"colour type 255", MakePngHeader(32, 32, 255), "unsupported png color format:(255)!", 32, 32, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // OnlyErrorMessage expects exactly one captured error, so messages from the previous case
    // would fail this one.
    taven_sim::ResetCaptures();
    ovra::koIMG_INFO_S info = Unwritten();
    EXPECT_EQ(GetInfo(c.bytes, &info), ovra::Png::kPngNotSupported);
    EXPECT_EQ(info.u32Width, c.width);
    EXPECT_EQ(info.u32Height, c.height);
    EXPECT_EQ(info.enPixelFormat, c.format);
    EXPECT_EQ(info.u32WidthStride, kUnwritten);
    EXPECT_EQ(info.u32HeightStride, kUnwritten);
    EXPECT_EQ(info.u32ImgBufSize, kUnwritten);
    EXPECT_EQ(OnlyErrorMessage(), std::string("The input PNG image is not supported. Reason: ") + c.reason);
    EXPECT_EQ(ovra_test::ErrorSites(), std::vector<std::string>{"pngd_util.cpp:PngGetImageInfo"});
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN0009");
    EXPECT_EQ(KeyValues(report), std::vector<std::string>{std::string("reason=") + c.reason});
  }
}

TEST_F(PngdUtilTest, LengthLimitIs128MiB) {
  constexpr uint32_t kLimit = 134217728;
  // The buffer is one byte over the limit, so the same data serves both the accepted and the
  // refused length.
  Bytes big = MakePngHeader(64, 64, 2, size_t(kLimit) + 1);
  ovra::koIMG_INFO_S info = Unwritten();
  EXPECT_EQ(ovra::Png::PngGetImageInfo(big.data(), kLimit, &info), 0u);
  EXPECT_EQ(info.u32ImgBufSize, 384u * 64u);
  // Without this reset the width would still be 64 from the successful call, and the check below
  // could not show that the refusal came before any write.
  info = Unwritten();
  EXPECT_EQ(ovra::Png::PngGetImageInfo(big.data(), kLimit + 1, &info), ovra::Png::kPngNotSupported);
  EXPECT_EQ(info.u32Width, kUnwritten);
  EXPECT_EQ(OnlyErrorMessage(),
            "The input PNG image is not supported. Reason: stream->len:134217729 out the range of [33, 134217728]");
}

TEST_F(PngdUtilTest, FailedHeaderCopyIsAnInternalError) {
  ovra::koIMG_INFO_S info = Unwritten();
  ovra_test::ExpectSites({{"header copy",
                           [&] {
                             // The injected return value 34 reappears in the expected message as
                             // "ret = 34".
                             taven_sim::FailCalls("memcpy_s", 1, 34);
                             EXPECT_EQ(GetInfo(MakePngHeader(32, 32, 2), &info), ovra::Png::kPngInternalError);
                           },
                           taven_sim::kError, "memcpy_s failed, ret = 34.", {"PngGetImageInfo", "pngd_util.cpp"}, true}});
  EXPECT_EQ(info.u32Width, kUnwritten);
  EXPECT_EQ(OnlyErrorMessage(), "memcpy_s failed, ret = 34.");
  const taven_sim::Report report = OnlyReport();
  EXPECT_EQ(report.code, "EN9999");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // leaves the source line number open.
  EXPECT_EQ(report.text.rfind("memcpy_s failed, ret = 34.[FUNC:PngGetImageInfo][FILE:pngd_util.cpp][LINE:", 0), 0u)
      << report.text;
}

TEST_F(PngdUtilTest, FailedReasonFormattingSkipsOnlyTheReport) {
  // The log line still carries the full reason when sprintf_s fails, and the return code stays the
  // same; just the report is dropped.
  taven_sim::FailCalls("sprintf_s", 1, -1);
  ovra::koIMG_INFO_S info = Unwritten();
  EXPECT_EQ(GetInfo(MakePngHeader(32, 32, 3), &info), ovra::Png::kPngNotSupported);
  EXPECT_EQ(OnlyErrorMessage(), "The input PNG image is not supported. Reason: unsupported png color format:(3)!");
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(PngdUtilTest, NullArgumentsAreRefused) {
  const Bytes bytes = MakePngHeader(32, 32, 2);
  ovra::koIMG_INFO_S info = Unwritten();
  // Length 33 is within the accepted range, so the null pointer is what gets refused.
  EXPECT_EQ(ovra::Png::PngGetImageInfo(nullptr, 33, &info), ovra::Png::kPngNotSupported);
  EXPECT_EQ(ovra::Png::PngGetImageInfo(bytes.data(), 33, nullptr), ovra::Png::kPngNotSupported);
  EXPECT_EQ(LogMessages(DLOG_ERROR), (std::vector<std::string>{"param[data] is nullptr.", "param[info] is nullptr."}));
  EXPECT_EQ(taven_sim::FindReports("EN0003").size(), 2u);
  EXPECT_EQ(info.u32Width, kUnwritten);
}

// Outside input: a stream of a few megabytes of empty text chunks after its
// image header is answered from the header alone.
TEST_F(PngdUtilTest, StreamOfManyChunksIsAnsweredInLinearTime) {
  const Bytes emptyText = {0, 0, 0, 0, 't', 'E', 'X', 't', 0, 0, 0, 0};
  Bytes stream = MakePngHeader(1920, 1080, 6);
  const Bytes chunks = ovra_test::Repeated(emptyText, ovra_test::UnitsInLinearCostInput(emptyText.size()));
  stream.insert(stream.end(), chunks.begin(), chunks.end());
  ovra::koIMG_INFO_S info = Unwritten();
  ovra_test::ExpectLinearCost("PNG header", [&] { EXPECT_EQ(GetInfo(stream, &info), 0u); });
  // Equals 7680 * 1088, the size expected for a bare 1920x1080 header of type 6, so the appended
  // chunks do not affect the result.
  EXPECT_EQ(info.u32ImgBufSize, 8355840u);
}

}  // namespace
