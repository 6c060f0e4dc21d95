// The JPEG decode TLV list over task records of real streams: one node of
// the parser's configuration per record, the parser's code on failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "jpeg/JpegdTlvlist.h"
#include "jpeg_test_support.h"
#include "log_site.h"
#include "processor_fixture.h"

namespace {

using jpeg_test::Bytes;
using Ovra::Jpegd::TaskInfo;
using processor_test::ReadAt;
using processor_test::ReadList;

class JpegdTlvlistTest : public ovra_test::DeviceTest {
 protected:
  void SetUp() override {
    ovra_test::DeviceTest::SetUp();
    // 65536 bytes, well above the 8192 that the tests allow the list at most. The 0xEE fill keeps
    // bytes the list never wrote from passing as valid zero fields.
    buf.assign(1 << 16, 0xEE);
  }
  std::vector<uint8_t> buf;
};

TEST_F(JpegdTlvlistTest, OneNodePerRecord) {
  const Bytes small = jpeg_test::Jpeg(64, 32);
  const Bytes fullHd = jpeg_test::Jpeg(1920, 1080);
  // The two records differ in both size and output format, so nodes written in the wrong order or
  // from the wrong record show up in the checks below.
  std::vector<TaskInfo> tasks = {jpeg_test::TaskOf(small, 2), jpeg_test::TaskOf(fullHd, 1)};
  Ovra::Jpegd::JpegdTlvlist list(buf.data(), 8192);
  uint32_t size = 0;
  ASSERT_EQ(list.BuildTlvlist(tasks, size), 0u);
  processor_test::ListView view = ReadList(buf.data(), size);
  EXPECT_EQ(view.kind, 1u);
  // One batch that holds both nodes, not one batch per record.
  EXPECT_EQ(view.batchNodes, std::vector<uint16_t>{2});
  ASSERT_EQ(view.nodeElements.size(), 2u);
  const uint32_t widths[] = {64, 1920};
  const uint32_t formats[] = {2, 1};
  for (size_t n = 0; n < 2; ++n) {
    const auto& node = view.nodeElements[n];
    ASSERT_EQ(node.size(), 2u);
    EXPECT_EQ(node[0].type, 3u);
    EXPECT_EQ(node[0].len, 1176u);
    EXPECT_EQ(node[1].type, 2u);
    // Element offsets count from the start of the buffer, so the fields of the type 3 element are
    // read at its offset plus 0, 4 and 28.
    EXPECT_EQ(ReadAt<uint32_t>(buf.data(), node[0].offset), 0u) << "input format 4:2:0";
    EXPECT_EQ(ReadAt<uint32_t>(buf.data(), node[0].offset + 4), formats[n]);
    EXPECT_EQ(ReadAt<uint32_t>(buf.data(), node[0].offset + 28), widths[n]);
    EXPECT_EQ(tasks[n].outPicInfo.picInfo.width, widths[n]) << "written back into the record";
  }
  // The height stride is padded beyond the picture: 1088 is 68 * 16, the next multiple of 16 above
  // 1080.
  EXPECT_EQ(tasks[1].heightStride, 1088u);
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(JpegdTlvlistTest, FailuresAnswerTheirCodes) {
  const Bytes good = jpeg_test::Jpeg(64, 32);
  const Bytes noEoi = jpeg_test::WithoutEoi(good);
  // SOI followed at once by EOI: the markers are valid, but there is no frame or scan between
  // them.
  const Bytes noScan = {0xFF, 0xD8, 0xFF, 0xD9};
  struct Case {
    const char* name;
    std::vector<TaskInfo> tasks;
    uint32_t capacity;
    uint32_t code;
    const char* message;  // the last error line
    int counted;          // nodes the header counts once the size is written; < 0: size untouched
    size_t written;       // whole nodes in the partial list
    const char* func;     // the list step whose line it is
  };
  // The count and the whole nodes can differ. A stream that fails to parse is not counted, so a
  // good first record leaves 1. A node that does not fit is already counted: each one carries a
  // 1176 byte element, two of them exceed 2000 bytes, and the header says 2 while only one node is
  // complete.
  const Case cases[] = {
      {"no record", {}, 8192, 0xA0058015, "taskInfo size is 0.\n", -1, 0, "BuildTlvlist"},
      {"no room for the header", {jpeg_test::TaskOf(good, 2)}, 40, 0xA0058015, "init tlv buf fail.\n", -1, 0,
       "BuildTlvlist"},
      {"second stream has no EOI", {jpeg_test::TaskOf(good, 2), jpeg_test::TaskOf(noEoi, 2)}, 8192, 0xA0058003,
       "JPEGD parse stream header fail, ret = a0058003\n", 1, 1, "BuildTlvNodes"},
      {"first stream has no picture", {jpeg_test::TaskOf(noScan, 2)}, 8192, 0xFFFFFFFF,
       "JPEGD parse stream header fail, ret = ffffffff\n", 0, 0, "BuildTlvNodes"},
      {"node does not fit", {jpeg_test::TaskOf(good, 2), jpeg_test::TaskOf(good, 2)}, 2000, 0xA0058015,
       "build tlv node fail.\n", 2, 1, "PushTlvNode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // A fresh copy, because BuildTlvlist takes the records by reference and writes picture data
    // back into them.
    std::vector<TaskInfo> tasks = c.tasks;
    Ovra::Jpegd::JpegdTlvlist list(buf.data(), c.capacity);
    uint32_t size = 0;
    EXPECT_EQ(list.BuildTlvlist(tasks, size), c.code);
    const std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), c.message);
    EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, c.message),
              (std::vector<ovra_test::Site>{{c.func, "JpegdTlvlist.cpp"}}));
    EXPECT_NE(ovra_test::LogTexts(taven_sim::kError).back().find("] [T2] "), std::string::npos);
    EXPECT_TRUE(taven_sim::Reports().empty());
    // Failures before the first node leave the size alone, so it keeps its initial 0. Later ones
    // still write the size, which lets the partial list be read back.
    if (c.counted < 0) {
      EXPECT_EQ(size, 0u);
    } else {
      EXPECT_EQ(list.GetTlvNodeNum(), static_cast<uint16_t>(c.counted));
      EXPECT_EQ(ReadList(buf.data(), size).nodeElements.size(), c.written);
    }
  }
}

TEST_F(JpegdTlvlistTest, BatchListIsRefused) {
  Ovra::Jpegd::JpegdTlvlist list(buf.data(), 8192);
  const Bytes good = jpeg_test::Jpeg(64, 32);
  std::vector<std::vector<TaskInfo>> batches(2, std::vector<TaskInfo>{jpeg_test::TaskOf(good, 2)});
  // A start value other than 0, so that a size left untouched can be told from one that was reset.
  uint32_t size = 99;
  EXPECT_EQ(list.BuildBatchTlvList(batches, size), 0xA0058008u);
  EXPECT_EQ(size, 99u);
  EXPECT_EQ(list.GetTlvNodeNum(), 0u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"BuildBatchTlvList not support\n"});
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "BuildBatchTlvList not support\n"),
            (std::vector<ovra_test::Site>{{"BuildBatchTlvList", "JpegdTlvlist.cpp"}}));
}

}  // namespace
