// The JPEG marker parser: the walk's acceptance and refusals, the frame
// header checks, the configuration of the output, the crop window and the
// packed tables, over streams the compressor writes and hand-patched ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "engine/Runtime.h"
#include "jpeg/JpegdParser.h"
#include "jpeg_test_support.h"
#include "linear_cost.h"
#include "log_site.h"

namespace {

using jpeg_test::Bytes;
using jpeg_test::JpegRecipe;
using jpeg_test::TaskOf;
using Ovra::Jpegd::JpegdConfig;
using Ovra::Jpegd::JpegdParser;
using Ovra::Jpegd::TaskInfo;
using jpeg_test::Logged;
using ovra_test::LogMessages;

// Returned when the walk ends without a picture it can decode, be it a missing table, a refused
// segment or a refused frame header. The code below is the other common refusal: a missing or
// misplaced end marker, or a picture, output format or region that fails its check.
constexpr uint32_t kNoPicture = 0xFFFFFFFF;
constexpr uint32_t kIllegal = 0xA0058003;

// Builds a new parser for each call, so no tables or flags carry over from one case to the next.
// The parser writes its record (strides, picture size, output format) back into the task, so tests
// that read those fields must use this overload and keep their own task.
uint32_t Configure(TaskInfo& task, JpegdConfig& config) {
  JpegdParser parser(task);
  return parser.JpegdGetVpuConfig(config, task);
}

// The task is local and goes away on return, so only the configuration and the result code can be
// checked through this overload.
uint32_t Configure(const Bytes& bytes, uint32_t format, JpegdConfig& config) {
  TaskInfo task = TaskOf(bytes, format);
  return Configure(task, config);
}

// T.81 Tables K.1 and K.2, natural order.
constexpr uint8_t kK1[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                             14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                             18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
// In the packed quantisation words these chroma steps appear twice, in bits 8 to 15 and again in
// bits 16 to 23, above the luma step.
constexpr uint8_t kK2[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

class JpegdParserTest : public ovra_test::DeviceTest {};

// ---- the walk ---------------------------------------------------------------------

TEST_F(JpegdParserTest, WalkRefusals) {
  const Bytes good = jpeg_test::Jpeg(64, 32);
  JpegRecipe progressive;
  progressive.progressive = true;
  const Bytes progressiveBytes = ovra_test::MakeJpeg(progressive);

  Bytes sixteenBitDqt = good;
  // Offsets count from the 0xFF of the marker: two marker bytes, two length bytes, then the
  // precision and table id at +4. 0x10 declares 16-bit entries for table 0, while the segment
  // keeps its old length.
  sixteenBitDqt[jpeg_test::FindSegment(good, 0xDB) + 4] = 0x10;
  Bytes swappedScan = good;
  const size_t sos = jpeg_test::FindSegment(good, 0xDA);
  // In the scan header the component count is at +4 and the id and table selector pairs start at
  // +5. Both bytes of a pair are swapped, so each component keeps its own tables and only the
  // order is wrong.
  std::swap(swappedScan[sos + 7], swappedScan[sos + 9]);  // components 2 and 3
  std::swap(swappedScan[sos + 8], swappedScan[sos + 10]);
  // Puts `count` complete definitions of DC table 0, each with a single one-bit code, into one DHT
  // segment. The picture already brings two DC tables, so 18 more reach the limit of 20, and 19
  // more make the last one index 20, which is refused.
  auto withDcTables = [&](size_t count) {
    Bytes payload;
    for (size_t i = 0; i < count; ++i) {
      const Bytes t = jpeg_test::HuffmanTable(0x00, {1}, {0});
      payload.insert(payload.end(), t.begin(), t.end());
    }
    return jpeg_test::WithSegmentBeforeScan(good, jpeg_test::Segment(0xC4, payload));
  };

  // Without the segment that defines AC table 1, the one the chroma
  // components name (each table has a segment of its own).
  Bytes noChromaAc = good;
  // Starts after the two SOI bytes and stops at the scan header, because the entropy-coded data
  // behind it has no length fields to step by.
  for (size_t at = 2; at + 4 <= noChromaAc.size() && noChromaAc[at + 1] != 0xDA;) {
    // The length field is big-endian and counts itself but not the marker, hence the extra 2.
    const size_t len = 2 + (static_cast<size_t>(noChromaAc[at + 2]) << 8 | noChromaAc[at + 3]);
    // 0x11 is table class 1 (AC) with id 1. This works only while a segment holds a single table,
    // since only the first table's byte is looked at.
    if (noChromaAc[at + 1] == 0xC4 && noChromaAc[at + 4] == 0x11) {
      noChromaAc.erase(noChromaAc.begin() + static_cast<std::ptrdiff_t>(at),
                       noChromaAc.begin() + static_cast<std::ptrdiff_t>(at + len));
      // The erase has moved the next segment to `at`, so stepping on by `len` would skip over it.
      continue;
    }
    at += len;
  }
  // Shows that the segment was found and removed; otherwise the case would run on an unchanged,
  // valid stream.
  ASSERT_LT(noChromaAc.size(), good.size());
  // The only end marker lies in a comment before the scan.
  const Bytes endBeforeScan =
      jpeg_test::WithoutEoi(jpeg_test::WithSegmentBeforeScan(good, jpeg_test::Segment(0xFE, {0xFF, 0xD9})));

  const struct {
    const char* name;
    Bytes bytes;
    uint32_t code;
    // Each listed line must appear, but further error lines and their order are not checked. An
    // empty list goes with code 0, where the log must hold no error at all.
    std::vector<std::string> errors;  // among the error lines
  } cases[] = {
      {"no DHT", jpeg_test::WithoutSegments(good, 0xC4), kNoPicture, {"errorFlag is (6)\n", "jpeg parse no picture!\n"}},
      {"no AC table of the chroma", noChromaAc, kNoPicture, {"errorFlag is (6)\n", "jpeg parse no picture!\n"}},
      {"end marker before the scan", endBeforeScan, kIllegal,
       {"jpegd parse the started data after the ended data\n"}},
      {"progressive", progressiveBytes, kNoPicture,
       {" do not support PROGRESSIVE! [stream len:" + std::to_string(progressiveBytes.size()) + "]\n",
        "jpeg parse no picture!\n", "jpegd parse stream fail\n"}},
      {"DHT of length 2", jpeg_test::WithSegmentBeforeScan(good, {0xFF, 0xC4, 0x00, 0x02}), 0, {}},
      {"20 DC tables", withDcTables(18), 0, {}},
      {"a 21st DC table", withDcTables(19), kNoPicture,
       {"decode MARK_DHT error!tc:0, hTabIndex:20\n", "jpeg parse no picture!\n"}},
      {"16-bit DQT", sixteenBitDqt, kNoPicture, {"jpeg decode DQT error!\n", "jpeg parse no picture!\n"}},
      {"DRI of length 5", jpeg_test::WithSegmentBeforeScan(good, jpeg_test::Segment(0xDD, {0x00, 0x10, 0x00})),
       kNoPicture, {"jpeg decode DRI error!\n", "jpeg parse no picture!\n"}},
      {"scan components out of order", swappedScan, kNoPicture,
       {"errorFlag is (3)\n", "jpeg decode MARK_SOS fail. [stream len:" + std::to_string(good.size()) + "]\n",
        "jpeg parse no picture!\n"}},
      {"no EOI", jpeg_test::WithoutEoi(good), kIllegal, {"jpegd stream is not exist EOI!\n", "jpegd parse EOI fail\n"}},
      {"only an SOI", {0xFF, 0xD8}, kNoPicture, {"jpeg parse no picture!\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for every case: without it a line logged by an earlier case could satisfy the search
    // below, and the accepted streams would fail the check for an empty error log.
    taven_sim::ResetCaptures();
    JpegdConfig config;
    EXPECT_EQ(Configure(c.bytes, 2, config), c.code);
    for (const std::string& e : c.errors) EXPECT_TRUE(Logged(DLOG_ERROR, e)) << e;
    if (c.code == 0) EXPECT_TRUE(LogMessages(DLOG_ERROR).empty());
    EXPECT_TRUE(taven_sim::Reports().empty());
  }

  // The bytes are valid and only the address is null, so the distinct code can come from nothing
  // but the address check.
  TaskInfo none = TaskOf(good, 2);
  none.stream.addr = 0;
  JpegdConfig config;
  EXPECT_EQ(Configure(none, config), 0xA0058006u);
}

TEST_F(JpegdParserTest, FrameHeaderChecks) {
  const Bytes good = jpeg_test::Jpeg(64, 32);
  const size_t sof = jpeg_test::FindSegment(good, 0xC0);
  // The offset counts from the 0xFF of the frame header: length at 2 and 3, precision at 4, height
  // at 5, width at 7, component count at 9, and the first component's id at 10 and sampling at 11.
  auto patched = [&](size_t offset, uint8_t value) {
    Bytes b = good;
    b[sof + offset] = value;
    return b;
  };
  // Two components: a frame header of its own.
  Bytes twoComponents = good;
  // The segment is consistent in itself: 12 payload bytes plus the length field give 14, which is
  // 8 + 3 x 2. The length check therefore passes and the component count alone is refused.
  const Bytes twoSof = jpeg_test::Segment(0xC0, {8, 0, 32, 0, 64, 2, 1, 0x22, 0, 2, 0x11, 1});
  // A three-component header takes 19 bytes: 2 for the marker and 17 for the length field and what
  // it covers. Erasing fewer would leave stray bytes in front of the next marker.
  twoComponents.erase(twoComponents.begin() + static_cast<std::ptrdiff_t>(sof),
                      twoComponents.begin() + static_cast<std::ptrdiff_t>(sof + 19));
  twoComponents.insert(twoComponents.begin() + static_cast<std::ptrdiff_t>(sof), twoSof.begin(), twoSof.end());

  // The cases fail at different depths. Sampling 0x41 or 0x14 is refused for the component itself,
  // whereas 0x31 passes that check and fails later because the three components together form no
  // known picture format.
  const struct {
    const char* name;
    Bytes bytes;
    std::string error;
  } cases[] = {
      {"precision 12", patched(4, 12), "CheckSOFBit error:0x1!\n"},
      {"length one off", patched(3, 16), "CheckSOFBit error:0x80!\n"},
      {"width 16385", jpeg_test::WithFrameSize(good, 16385, 32), "CheckSOFBit error:0x4!\n"},
      {"two components", twoComponents, "CheckSOFBit error:0x8!\n"},
      {"component 1 sampling 0x41", patched(11, 0x41), "CheckSofComponentBit error:0x10!\n"},
      {"component 1 sampling 0x14", patched(11, 0x14), "CheckSofComponentBit error:0x10!\n"},
      {"sampling 4:1:1 as 0x31", patched(11, 0x31), "decode_sof_pic_format error:0x8!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    JpegdConfig config;
    EXPECT_EQ(Configure(c.bytes, 2, config), kNoPicture);
    EXPECT_TRUE(Logged(DLOG_ERROR, c.error));
    // The length comes from the case's own bytes, because the two-component stream is three bytes
    // shorter than the others.
    EXPECT_TRUE(Logged(DLOG_ERROR, "jpeg decode DCT error! [stream len:" + std::to_string(c.bytes.size()) + "]\n"));
  }
}

TEST_F(JpegdParserTest, StreamRangeRunsFromTheScanToTheLastEoi) {
  Bytes bytes = jpeg_test::Jpeg(64, 32);
  // Marker (2 bytes) plus a scan header of length 6 + 2 x 3 = 12, which gives the offset of the
  // first entropy-coded byte.
  const size_t scanEnd = jpeg_test::FindSegment(bytes, 0xDA) + 2 + 12;  // three components
  const size_t eoiEnd = bytes.size();
  // Trailing bytes after the end marker, among them 0xFF 0x00, which is no marker. The range must
  // still end just past the real 0xFFD9, so `eoiEnd` is taken before they are added.
  bytes.insert(bytes.end(), {0x00, 0x11, 0xFF, 0x00});
  JpegdConfig config;
  ASSERT_EQ(Configure(bytes, 2, config), 0u);
  EXPECT_EQ(config.streamStart, jpeg_test::kStreamDeviceAddr + scanEnd);
  EXPECT_EQ(config.streamEnd, jpeg_test::kStreamDeviceAddr + eoiEnd);
  EXPECT_TRUE(Logged(DLOG_INFO, "The position of 0xFFD9 in the stream is " + std::to_string(eoiEnd) + "!\n"));
}

TEST_F(JpegdParserTest, LargeApplicationSegmentIsSteppedOverWhole) {
  // An EXIF block longer than the 4096-byte read cap, holding a thumbnail
  // whose markers must not be taken for the picture's.
  Bytes exif = ovra_test::ExifWithOrientation(1);
  // The padding places the thumbnail at offset 5000, beyond the read cap. A walk that moved on by
  // the bytes it had read, not by the segment's length, would go on inside this block and meet the
  // thumbnail's markers.
  exif.resize(5000, 0);
  const Bytes thumbnail = jpeg_test::GreyJpeg(32, 32);
  exif.insert(exif.end(), thumbnail.begin(), thumbnail.end());
  JpegRecipe recipe;
  recipe.width = 96;
  recipe.height = 64;
  recipe.app1 = {exif};
  JpegdConfig config;
  ASSERT_EQ(Configure(ovra_test::MakeJpeg(recipe), 2, config), 0u);
  EXPECT_EQ(config.width, 96u);
  EXPECT_EQ(config.height, 64u);
  EXPECT_EQ(config.inFormat, 0u) << "the picture's 4:2:0, not the thumbnail's grey";
}

// ---- the configuration ------------------------------------------------------------------

TEST_F(JpegdParserTest, OutputSizesStridesAndFormats) {
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t format;
    // Decides how an odd size is recorded when the output needs even ones: mode 1 rounds 33 up to
    // 34, modes 0 and 2 round it down to 32. The configuration holds 34 in all three modes.
    uint32_t precisionMode;
    // Decides which side of a 4:2:2 picture must be even in the record. Upright, 101 x 77 is
    // recorded as 100 x 77; with orientation 6 it is recorded as 101 x 76.
    uint32_t orientation;
    // Equals the requested format except where that was left open: 10000 on a 4:4:0 picture
    // resolves to 1001.
    uint32_t recordFormat;
    uint32_t width, height;        // the record's
    // The size given to the hardware configuration, rounded up to even where chroma is subsampled
    // (101 x 77 gives 102 x 78). Grey output has no chroma and keeps 35 x 33.
    uint32_t confWidth, confHeight;
    // Widths are rounded up to 64 and heights to 16: 102 x 78 gives 128 and 80. The chroma stride
    // equals the luma stride when chroma is halved across, and doubles when it is not, as 4:4:4 at
    // 40 wide gives 64 and 128.
    uint32_t yStride, cStride, heightStride;
    // In these rows `outputType` is 0 for the 4:2:0 outputs 1 and 2. `uvSwap` tells those two
    // apart, with 1 for output 1 and 0 for output 2. `inFormat` numbers the source: 0 for 4:2:0, 1
    // for 4:2:2, 2 for 4:4:4, 3 for 4:4:0 and 4 for grey.
    uint32_t outputType, uvSwap, inFormat;
  } cases[] = {
      {"33 x 33 to 1, mode 0", jpeg_test::Jpeg(33, 33), 1, 0, 1, 1, 32, 32, 34, 34, 64, 64, 48, 0, 1, 0},
      {"33 x 33 to 1, mode 1", jpeg_test::Jpeg(33, 33), 1, 1, 1, 1, 34, 34, 34, 34, 64, 64, 48, 0, 1, 0},
      {"33 x 33 to 1, mode 2", jpeg_test::Jpeg(33, 33), 1, 2, 1, 1, 32, 32, 34, 34, 64, 64, 48, 0, 1, 0},
      {"4:2:2 to 4 turned", jpeg_test::Jpeg(101, 77, 2, 1), 4, 0, 6, 4, 101, 76, 102, 78, 128, 128, 80, 1, 0, 1},
      {"4:2:2 to 4 upright", jpeg_test::Jpeg(101, 77, 2, 1), 4, 0, 1, 4, 100, 77, 102, 78, 128, 128, 80, 1, 0, 1},
      {"4:2:2 to 2", jpeg_test::Jpeg(101, 77, 2, 1), 2, 1, 1, 2, 102, 78, 102, 78, 128, 128, 80, 0, 0, 1},
      {"4:4:0 left open", jpeg_test::Jpeg(64, 40, 1, 2), 10000, 0, 1, 1001, 64, 40, 64, 40, 64, 128, 48, 1, 0, 3},
      {"4:4:4 to 5", jpeg_test::Jpeg(40, 40, 1, 1), 5, 0, 1, 5, 40, 40, 40, 40, 64, 128, 48, 1, 1, 2},
      {"grey to 0", jpeg_test::GreyJpeg(35, 33), 0, 0, 1, 0, 35, 33, 35, 33, 64, 64, 48, 1, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The output address lies above 4 GiB, so an address cut to 32 bits anywhere on the way into
    // the configuration would show in the checks below.
    TaskInfo task = TaskOf(c.bytes, c.format, 0x200000000ull, c.precisionMode);
    task.outPicInfo.rotateInfo.orientation = c.orientation;
    JpegdConfig config;
    ASSERT_EQ(Configure(task, config), 0u);
    const ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
    EXPECT_EQ(Ovra::Jpegd::PixelFormatBits(pic), c.recordFormat);
    EXPECT_EQ(config.outFormat, c.recordFormat);
    EXPECT_EQ(pic.width, c.width);
    EXPECT_EQ(pic.height, c.height);
    EXPECT_EQ(config.width, c.confWidth);
    EXPECT_EQ(config.height, c.confHeight);
    EXPECT_EQ(config.yStride, c.yStride);
    EXPECT_EQ(config.cStride, c.cStride);
    EXPECT_EQ(task.widthStride, c.yStride);
    EXPECT_EQ(task.uvWidthStride, c.cStride);
    EXPECT_EQ(task.heightStride, c.heightStride);
    EXPECT_EQ(config.outputType, c.outputType);
    EXPECT_EQ(config.uvSwap, c.uvSwap);
    EXPECT_EQ(config.inFormat, c.inFormat);
    EXPECT_EQ(config.yAddr, 0x200000000ull);
    // Chroma starts after the aligned luma plane, not after the visible rows: 33 x 33 gives 64 x
    // 48 = 3072 bytes, although only 34 rows are configured.
    EXPECT_EQ(config.uvAddr, 0x200000000ull + c.yStride * c.heightStride);
    EXPECT_EQ(config.cropX0, 0u);
    // The window's ends are inclusive and follow the configured size, not the recorded one: a
    // width of 34 ends at column 33 even when the record says 32.
    EXPECT_EQ(config.cropX1, c.confWidth - 1);
    EXPECT_EQ(config.cropY1, c.confHeight - 1);
  }
}

TEST_F(JpegdParserTest, GreyPictureToSemiPlanarGetsNeutralChroma) {
  const Bytes grey = jpeg_test::GreyJpeg(64, 40);
  // Height 40 is rounded up to 48, so luma takes 3072 bytes and the chroma behind it another 1536.
  const uint32_t luma = 64 * 48;
  void* out = nullptr;
  // Real memory is needed here, unlike the made-up addresses of other tests, because configuring a
  // grey picture for a 4:2:0 output writes the chroma plane itself.
  ASSERT_EQ(Ovra::Runtime::MallocDevMem(&out, luma * 3 / 2), 0);
  // A value other than 128 in both planes, so that a fill which is missing, too short or reaching
  // back into luma can be seen.
  std::memset(out, 0x33, luma * 3 / 2);
  TaskInfo task = TaskOf(grey, 2, reinterpret_cast<uintptr_t>(out));
  JpegdConfig config;
  ASSERT_EQ(Configure(task, config), 0u);
  EXPECT_EQ(config.outputType, 1u);
  EXPECT_EQ(config.cStride, config.yStride);
  EXPECT_EQ(config.uFac, 0u);
  const uint8_t* bytes = static_cast<const uint8_t*>(out);
  EXPECT_EQ(bytes[luma - 1], 0x33) << "luma untouched";
  for (uint32_t i = luma; i < luma * 3 / 2; ++i) ASSERT_EQ(bytes[i], 128) << i;

  // Makes the chroma fill fail. The configuration must then end with an error code of its own, not
  // carry on with chroma left unfilled.
  taven_sim::FailCalls("rtMemset", 1, 1);
  task = TaskOf(grey, 1, reinterpret_cast<uintptr_t>(out));
  EXPECT_EQ(Configure(task, config), 0xA0058015u);
  EXPECT_TRUE(Logged(DLOG_ERROR, "jpegd yuv400 to 420 rtmemset failed!, ret:-1\n"));
  EXPECT_EQ(Ovra::Runtime::FreeDevMem(out), 0);
}

// The output must suit the source's sampling: 4:2:0 goes only to 1 or 2, 4:2:2 to 1 through 4, and
// grey to 0, 1 or 2. A width of 31 is one below the smallest size accepted.
TEST_F(JpegdParserTest, PictureAndOutputFormatChecks) {
  const struct {
    const char* name;
    Bytes bytes;
    uint32_t format;
    std::string error;
  } cases[] = {
      {"4:2:0 to 4", jpeg_test::Jpeg(64, 32), 4,
       "jpegd original YUV is 420,output type is 4 not support,should be 1 or 2\n"},
      {"4:2:2 to 5", jpeg_test::Jpeg(64, 32, 2, 1), 5,
       "jpegd original YUV is 422,output type is 5 not support,should be 3 or 4 or 1 or 2\n"},
      {"grey to 3", jpeg_test::GreyJpeg(64, 32), 3,
       "jpegd original YUV is 400,output type is 3 not support,should be 0 or 1 or 2\n"},
      {"31 wide", jpeg_test::Jpeg(31, 32), 2, "parse jpegd width:31 and height:32 should in [32, 16384]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    JpegdConfig config;
    EXPECT_EQ(Configure(c.bytes, c.format, config), kIllegal);
    // Compares the whole list, so the specific reason must come first, the general failure line
    // second, and nothing else may be logged as an error.
    EXPECT_EQ(LogMessages(DLOG_ERROR), (std::vector<std::string>{c.error, "jpegd parse vpu config fail\n"}));
    // The picture check's refusals, also those of its table of output types.
    EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, c.error),
              (std::vector<ovra_test::Site>{{"SetParsePicObj", "JpegdParser.cpp"}}));
  }
}

TEST_F(JpegdParserTest, RegionChecksAndCropWindow) {
  const Bytes yuv420 = jpeg_test::Jpeg(128, 96);
  const Bytes yuv422 = jpeg_test::Jpeg(128, 96, 2, 1);
  const Bytes yuv440 = jpeg_test::Jpeg(128, 96, 1, 2);
  // Far above the 24576 bytes of the largest output in the table, so rows using it are decided by
  // their offsets alone.
  constexpr uint32_t kBig = 1u << 20;
  // An offset must be even in a direction where the output's chroma is halved: both ways for 1,
  // across for 3, down for 1001. Hence an odd top passes for 3 and an odd left for 1001. The width
  // row fails because 128 - 50 - 48 leaves 30, under the minimum of 32.
  const struct {
    const char* name;
    const Bytes* bytes;
    uint32_t format;
    int16_t top, bottom, left, right;
    // Checked only when some offset is set, which is why 0 passes without one. The need follows
    // the aligned size: 94 rows round up to 96, so 4:2:0 takes 128 x 96 x 3 / 2 = 18432 bytes and
    // 4:2:2 takes 128 x 96 x 2 = 24576.
    uint32_t bufferSize;
    bool accepted;
  } cases[] = {
      {"top 1 to 1", &yuv420, 1, 1, 0, 0, 0, kBig, false},
      {"top 1 to 1001", &yuv440, 1001, 1, 0, 0, 0, kBig, false},
      {"top 1 to 3", &yuv422, 3, 1, 0, 0, 0, kBig, true},
      {"left 1 to 1", &yuv420, 1, 0, 0, 1, 0, kBig, false},
      {"left 1 to 3", &yuv422, 3, 0, 0, 1, 0, kBig, false},
      {"left 1 to 1001", &yuv440, 1001, 0, 0, 1, 0, kBig, true},
      {"odd bottom to 1", &yuv420, 1, 0, 1, 0, 0, kBig, false},
      {"odd right to 3", &yuv422, 3, 0, 0, 0, 1, kBig, false},
      {"negative offset", &yuv420, 1, -2, 0, 0, 0, kBig, false},
      {"width left below 32", &yuv420, 1, 0, 0, 50, 48, kBig, false},
      // Only the bottom offset: 128 x 94 needs 128 x 96 x 3 / 2 bytes for output 1.
      {"bottom only, buffer one short", &yuv420, 1, 0, 2, 0, 0, 128 * 96 * 3 / 2 - 1, false},
      {"bottom only, buffer enough", &yuv420, 1, 0, 2, 0, 0, 128 * 96 * 3 / 2, true},
      {"no offset, no buffer check", &yuv420, 1, 0, 0, 0, 0, 0, true},
      {"4:2:2 to 4 needs twice the plane", &yuv422, 4, 2, 0, 0, 0, 128 * 96 * 2 - 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    TaskInfo task = TaskOf(*c.bytes, c.format);
    ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
    pic.offset_top = c.top;
    pic.offset_bottom = c.bottom;
    pic.offset_left = c.left;
    pic.offset_right = c.right;
    pic.buffer_size = c.bufferSize;
    JpegdConfig config;
    EXPECT_EQ(Configure(task, config), c.accepted ? 0u : kIllegal);
    if (!c.accepted) {
      // An assertion, because the next line reads element 0 and must not run on an empty list.
      ASSERT_EQ(LogMessages(DLOG_ERROR).size(), 2u);
      // `rfind` from position 0 can match only at the start, so this tests for a prefix.
      EXPECT_TRUE(LogMessages(DLOG_ERROR)[0].rfind("invalid ", 0) == 0) << LogMessages(DLOG_ERROR)[0];
    }
  }

  const Bytes fullHd = jpeg_test::Jpeg(1920, 1080);
  TaskInfo task = TaskOf(fullHd, 1);
  ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
  pic.offset_top = 2;
  pic.offset_left = 4;
  pic.offset_right = 6;
  pic.buffer_size = 1920 * 1088 * 3 / 2;
  JpegdConfig config;
  ASSERT_EQ(Configure(task, config), 0u);
  EXPECT_EQ(config.cropX0, 4u);
  // The inclusive right edge is 1920 - 6 - 1 = 1913. With the left edge at 4 that leaves 1910
  // columns; rows 2 to 1079 leave 1078.
  EXPECT_EQ(config.cropX1, 1913u);
  EXPECT_EQ(config.cropY0, 2u);
  EXPECT_EQ(config.cropY1, 1079u);
  EXPECT_EQ(pic.width, 1910u);
  EXPECT_EQ(pic.height, 1078u);
  // The cropped size is aligned again: 1910 rounds up to 1920 and 1078 to 1088, which are also the
  // strides of the uncropped picture.
  EXPECT_EQ(config.yStride, 1920u);
  EXPECT_EQ(task.heightStride, 1088u);
}

// ---- the tables -----------------------------------------------------------------------

uint32_t Pack(const uint8_t (&luma)[16], const uint8_t (&chroma)[16], size_t j) {
  // Two luma bytes go in the low half and two chroma bytes in the high half, so `j` runs from 0 to
  // 7 over 16 lengths. Word 1 of the first codes is 0x0A040A04. The casts come before the shifts
  // because a byte of 0x80 or more, moved up by 24 as an int, would reach the sign bit.
  return static_cast<uint32_t>(luma[2 * j]) | static_cast<uint32_t>(luma[2 * j + 1]) << 8 |
         static_cast<uint32_t>(chroma[2 * j]) << 16 | static_cast<uint32_t>(chroma[2 * j + 1]) << 24;
}

TEST_F(JpegdParserTest, AnnexKTablesArePackedAsComputedByHand) {
  // The compressor writes Tables K.3 to K.6 as its Huffman tables; at
  // quality 50 its quantisation tables are K.1 and K.2 themselves.
  JpegRecipe recipe;
  recipe.quality = 50;
  const Bytes withTables = ovra_test::MakeJpeg(recipe);
  // With no quantisation table in the stream the parser must fall back to K.1 and K.2, so both
  // streams share the expected values below.
  const Bytes withoutDqt = jpeg_test::WithoutSegments(jpeg_test::Jpeg(64, 32), 0xDB);
  ASSERT_EQ(jpeg_test::FindSegment(withoutDqt, 0xDB), SIZE_MAX);

  for (const Bytes* bytes : {&withoutDqt, &withTables}) {
    JpegdConfig config;
    ASSERT_EQ(Configure(*bytes, 2, config), 0u);
    for (size_t n = 0; n < 64; ++n) {
      // Index 0 gives 0x111110: luma 16 in the low byte and chroma 17 in the two above it. The
      // stream stores its tables in zigzag order, so this also checks the reordering.
      EXPECT_EQ(config.quantTable[n], static_cast<uint32_t>(kK2[n]) << 16 | static_cast<uint32_t>(kK2[n]) << 8 | kK1[n])
          << "natural index " << n;
    }
    // Each word holds luma in its low 12 bits and chroma in the next 12, both as the code length
    // shifted by 8 with the low 8 bits of the code. Category 11 in luma is the nine-bit code
    // 0x1FE, stored as 0x9FE.
    const uint32_t dc[12] = {0x200200, 0x201302, 0x202303, 0x306304, 0x40E305, 0x51E306,
                             0x63E40E, 0x77E51E, 0x8FE63E, 0x9FE77E, 0xAFE8FE, 0xBFE9FE};
    for (size_t v = 0; v < 12; ++v) EXPECT_EQ(config.dcHuffman[v], dc[v]) << "category " << v;

    // First codes and value offsets of lengths 1 to 16 (low bytes).
    const uint8_t lumaMin[16] = {0x00, 0x00, 0x04, 0x0A, 0x1A, 0x3A, 0x78, 0xF8,
                                 0xF6, 0xF6, 0xF6, 0xF4, 0xF0, 0xE0, 0xC0, 0x82};
    // A length without codes still holds the running code: chroma has none of length 13, yet its
    // entry is 0xF0.
    const uint8_t chromaMin[16] = {0x00, 0x00, 0x04, 0x0A, 0x18, 0x38, 0x78, 0xF6,
                                   0xF4, 0xF6, 0xF6, 0xF4, 0xF0, 0xE0, 0xC2, 0x88};
    // The index of the length's first symbol minus its first code, modulo 256. Length 3 starts at
    // symbol 2 with code 4, giving -2 or 0xFE. Lengths without codes hold 0, as 13 and 14 do here.
    const uint8_t lumaOff[16] = {0x00, 0x00, 0xFE, 0xF9, 0xEC, 0xCF, 0x93, 0x17,
                                 0x1C, 0x21, 0x26, 0x2C, 0x00, 0x00, 0x64, 0xA3};
    const uint8_t chromaOff[16] = {0x00, 0x00, 0xFE, 0xF9, 0xED, 0xD1, 0x95, 0x1A,
                                   0x20, 0x25, 0x2A, 0x30, 0x00, 0x48, 0x67, 0xA3};
    for (size_t j = 0; j < 8; ++j) {
      EXPECT_EQ(config.acMinCode[j], Pack(lumaMin, chromaMin, j)) << "word " << j;
      EXPECT_EQ(config.acValOffset[j], Pack(lumaOff, chromaOff, j)) << "word " << j;
    }
    // Luma symbols sit in the low byte and chroma symbols in the high one, in the order of the
    // tables: the first are 0x01 and 0x00.
    EXPECT_EQ(config.acValues[0], 0x0001u);
    EXPECT_EQ(config.acValues[1], 0x0102u);
    EXPECT_EQ(config.acValues[3], 0x0300u);
    EXPECT_EQ(config.acValues[161], 0xFAFAu);
    // Both tables have 162 symbols, so the remaining entries must stay zero.
    for (size_t k = 162; k < 176; ++k) EXPECT_EQ(config.acValues[k], 0u);
  }
}

TEST_F(JpegdParserTest, HuffmanDefinitionsAndCategories) {
  const Bytes good = jpeg_test::Jpeg(64, 32);
  // A later DC table 0: twelve codes of length 4.
  const Bytes later = jpeg_test::WithSegmentBeforeScan(
      good, jpeg_test::Segment(0xC4, jpeg_test::HuffmanTable(0x00, {0, 0, 0, 12}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11})));
  JpegdConfig config;
  ASSERT_EQ(Configure(later, 2, config), 0u);
  // The later definition replaces the picture's own luma table. Twelve codes of equal length count
  // up from 0, so category `v` has code `v`; category 1 becomes 0x401. The mask leaves the chroma
  // half out.
  for (uint32_t v = 0; v < 12; ++v) EXPECT_EQ(config.dcHuffman[v] & 0xFFF, 4u << 8 | v) << "category " << v;

  // A DC table holding category 12: logged, the rest of it left out, the
  // configuration made all the same.
  taven_sim::ResetCaptures();
  const Bytes twelve =
      jpeg_test::WithSegmentBeforeScan(good, jpeg_test::Segment(0xC4, jpeg_test::HuffmanTable(0x00, {0, 3}, {0, 12, 1})));
  ASSERT_EQ(Configure(twelve, 2, config), 0u);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"JPEGD decode error! huffman DC 12\n"});
  EXPECT_EQ(config.dcHuffman[0] & 0xFFF, 0x200u);
  // Category 1 would have had the code 0x202. The same configuration object held 0x401 here after
  // the run above, so zero also shows that old entries are cleared.
  EXPECT_EQ(config.dcHuffman[1] & 0xFFF, 0u) << "after the bad category";

  // A restart interval reaches the configuration.
  const Bytes dri = jpeg_test::WithSegmentBeforeScan(good, jpeg_test::Segment(0xDD, {0x00, 0x10}));
  ASSERT_EQ(Configure(dri, 2, config), 0u);
  EXPECT_EQ(config.dri, 16u);
}

// Outside input: a run of the smallest segments before the frame header is
// walked in time proportional to the stream. The decoder keeps at most 20
// Huffman tables of a class, so a run of table segments ends the walk with
// no picture; a DNL segment (stepped over by its length) ends the picture
// it follows, so a run of them leaves the frame header without one.
TEST_F(JpegdParserTest, RunsOfSegmentsBeforeTheFrameAreWalkedInLinearTime) {
  ovra_test::ProductionLogLevels();
  const Bytes picture = jpeg_test::Jpeg(160, 48);
  std::vector<ovra_test::HeaderUnit> units = ovra_test::HeaderRunUnits();
  units.push_back({"DNL", {0xFF, 0xDC, 0x00, 0x04, 0x00, 0x30}});
  for (const ovra_test::HeaderUnit& c : units) {
    SCOPED_TRACE(c.what);
    // The run goes directly after the SOI, so the walk must pass all of it before it reaches the
    // picture's frame header.
    const Bytes stream = ovra_test::WithRunAfterSoi(picture, c.unit, ovra_test::UnitsInLinearCostInput(c.unit.size()));
    const bool noPicture = std::string(c.what) == "DHT" || std::string(c.what) == "DNL";
    // Built outside the measured call, so preparing the task does not count towards the cost of
    // the walk.
    TaskInfo task = TaskOf(stream, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    JpegdConfig config{};
    ovra_test::ExpectLinearCost(c.what, [&] { EXPECT_EQ(Configure(task, config), noPicture ? kNoPicture : 0u); });
    // Width 160 rounded up to 64 is 192, which shows that the picture behind the run was parsed
    // and not merely that the walk ended without an error.
    if (!noPicture) EXPECT_EQ(config.yStride, 192u);
  }
}

}  // namespace
