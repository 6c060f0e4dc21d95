// The JPEG-encode output-size prediction: sizes by picture and format group,
// the bounds by chip type, the checks of the quality record in their order,
// and the answers that come before any check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_fakes.h"
#include "ko_mpi_venc.h"

namespace {

using ovra_test::CodecApiTest;
using ovra_test::KeyValues;
using ovra_test::LogMessages;
using Names = std::vector<std::string>;

// Starting value of the size output. Each expected size in this file is a multiple of 2,097,152,
// so 77 surviving a call shows that nothing was written.
constexpr uint32_t kUntouchedSize = 77;

// Everything but the two sides and the format stays zero. The format comes in as a plain number so
// that a test can also store values that name no pixel format, such as 0x80000000.
ko_video_frame_info Picture(uint32_t width, uint32_t height, uint32_t format) {
  ko_video_frame_info frame{};
  frame.v_frame.width = width;
  frame.v_frame.height = height;
  frame.v_frame.pixel_format = static_cast<ko_pixel_format>(format);
  return frame;
}

// The tables hold 1, 255 and 16, so an accepted prediction also covers both ends of the range [1,
// 255]. In a byte entry 0 is the one value outside it, which is why the refusal cases plant zeros.
ko_venc_jpeg_param Quality(uint32_t qfactor) {
  ko_venc_jpeg_param param{};
  param.qfactor = qfactor;
  std::fill(std::begin(param.y_qt), std::end(param.y_qt), 1);
  std::fill(std::begin(param.cb_qt), std::end(param.cb_qt), 255);
  std::fill(std::begin(param.cr_qt), std::end(param.cr_qt), 16);
  return param;
}

TEST_F(CodecApiTest, PredictedSizes) {
  // Sizes are whole granules of 2,097,152 bytes. Format 7 at 16384 x 16384 takes 2 bytes a pixel,
  // 536,870,912 or exactly 256 granules, and the allowance makes it 257. Format 1 at 1.5 bytes a
  // pixel fills 192 granules and is expected at 193.
  const struct {
    uint32_t chip, width, height, format, qfactor, size;
  } cases[] = {
      {5, 1920, 1080, 1, 80, 4194304},
      {5, 1920, 1080, 7, 80, 4194304},  // 1920 x 2 x 1088 = 4,177,920 before the allowance
      {5, 32, 32, 2, 1, 2097152},       // never below one granule
      {5, 8192, 8192, 10, 100, 136314880},
      {5, 8192, 32, 8, 0xFFFFFFFF, 2097152},
      {2, 100, 50, 9, 50, 2097152},
      {7, 16384, 16384, 7, 100, 538968064},
      {7, 16384, 16384, 1, 100, 404750336},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " format " << c.format << " on chip type "
                                    << c.chip);
    UseFakes(c.chip);
    const ko_video_frame_info frame = Picture(c.width, c.height, c.format);
    const ko_venc_jpeg_param quality = Quality(c.qfactor);
    uint32_t size = kUntouchedSize;
    EXPECT_EQ(ko_mpi_venc_get_jpege_predicted_size(&frame, &quality, &size), 0);
    EXPECT_EQ(size, c.size);
    // A successful prediction must be silent, so a log line added on the good path fails here.
    EXPECT_TRUE(taven_sim::Logs().empty());
    EXPECT_TRUE(ovra_test::Journal().empty());  // no encode operation is involved
  }
}

// Several cases break two rules at once, and the refusal expected names the check that has to come
// first. Reordering the checks in the library changes which one is reported.
TEST_F(CodecApiTest, PredictionRefusalsInCheckOrder) {
  struct Request {
    uint32_t chip, width, height, format, qfactor;
  };
  // One quantization entry to overwrite with 0 after Quality has filled the tables with valid
  // values.
  struct Zero {
    int table;  // 0 y, 1 cb, 2 cr
    size_t index;
  };
  // The refusal reported: value, param and reason.
  using Refusal = std::vector<std::string>;
  const struct {
    const char* what;
    Request request;
    std::vector<Zero> zeros;
    Refusal refusal;
  } cases[] = {
      {"width over the bound", {5, 16384, 64, 7, 0}, {}, {"16384", "frame->v_frame.width", "must be [32, 8192]"}},
      {"width before height", {2, 31, 8193, 1, 50}, {}, {"31", "frame->v_frame.width", "must be [32, 8192]"}},
      {"height over the bound", {5, 8192, 8193, 1, 50}, {}, {"8193", "frame->v_frame.height", "must be [32, 8192]"}},
      {"height over the larger bound",
       {7, 64, 16385, 1, 50},
       {},
       {"16385", "frame->v_frame.height", "must be [32, 16384]"}},
      {"format before quality",
       {5, 64, 64, 3, 0},
       {{0, 0}},
       {"3", "frame->v_frame.pixel_format", "must be YUV420 or YUV422"}},
      // Any 32-bit value a caller stores reaches the check.
      {"format of the top bit",
       {5, 64, 64, 0x80000000u, 50},
       {},
       {"-2147483648", "frame->v_frame.pixel_format", "must be YUV420 or YUV422"}},
      {"qfactor 0",
       {5, 64, 64, 1, 0},
       {{0, 0}},
       {"0", "jpeg_param->qfactor", "it should be 0XFFFFFFFF or between in [1, 100]"}},
      {"qfactor 101",
       {5, 64, 64, 2, 101},
       {},
       {"101", "jpeg_param->qfactor", "it should be 0XFFFFFFFF or between in [1, 100]"}},
      {"index 0 before index 5",
       {5, 64, 64, 7, 50},
       {{0, 5}, {1, 0}},
       {"0", "jpeg_param->cb_qt[0]", "must be [1, 255]"}},
      {"tables whatever the quality",
       {5, 64, 64, 7, 0xFFFFFFFF},
       {{2, 63}},
       {"0", "jpeg_param->cr_qt[63]", "must be [1, 255]"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseFakes(c.request.chip);
    // The first case uses width 16384 on chip type 5, where the bound is 8192. The same width is
    // accepted on chip type 7, as the size test shows, so the chip type must be set before the
    // call.
    const ko_video_frame_info frame = Picture(c.request.width, c.request.height, c.request.format);
    ko_venc_jpeg_param quality = Quality(c.request.qfactor);
    for (const Zero& zero : c.zeros) {
      // The order must match the numbering in Zero::table. With y_qt[5] and cb_qt[0] both zero the
      // refusal names cb_qt[0], so the scan goes index by index across the three tables and not
      // table by table.
      uint8_t* tables[] = {quality.y_qt, quality.cb_qt, quality.cr_qt};
      tables[zero.table][zero.index] = 0;
    }
    uint32_t size = kUntouchedSize;
    // The code has its top bit set and is negative as the returned int32_t, hence the cast before
    // comparing.
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_get_jpege_predicted_size(&frame, &quality, &size)), 0xA0088003u);
    EXPECT_EQ(size, kUntouchedSize);
    const std::string& value = c.refusal[0];
    const std::string& param = c.refusal[1];
    const std::string& reason = c.refusal[2];
    // The log line and the report are built from the same three strings, so their wording cannot
    // drift apart unnoticed.
    EXPECT_EQ(LogMessages(DLOG_ERROR), Names{"value [" + value + "] for [" + param + "] is invalid. " + reason});
    const taven_sim::Report report = ovra_test::OnlyReport();
    EXPECT_EQ(report.code, "EN0001");
    EXPECT_EQ(KeyValues(report), (Names{"value=" + value, "param=" + param, "reason=" + reason}));
  }
}

// Chip type 8 is turned away before the pointers are looked at; on chip type 7 the pointers are
// tested before any field is read.
TEST_F(CodecApiTest, PredictionAnswersBeforeItsChecks) {
  // Chip type 8 is refused silently, null arguments or not.
  UseFakes(8);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_get_jpege_predicted_size(nullptr, nullptr, nullptr)), 0xA0088008u);
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());

  // Elsewhere the null arguments in their order.
  UseFakes(7);
  const ko_video_frame_info frame = Picture(64, 64, 1);
  const ko_venc_jpeg_param quality = Quality(50);
  // Each case supplies one more valid argument than the one before, and name is the first argument
  // still null.
  const struct {
    const ko_video_frame_info* frame;
    const ko_venc_jpeg_param* quality;
    const char* name;
  } cases[] = {{nullptr, nullptr, "frame"}, {&frame, nullptr, "jpeg_param"}, {&frame, &quality, "size"}};
  for (const auto& c : cases) {
    // The captures are emptied for each case because OnlyReport expects the report of a single
    // call.
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_get_jpege_predicted_size(c.frame, c.quality, nullptr)),
              0xA0088006u);
    EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), Names{std::string("param=") + c.name});
  }
}

}  // namespace
