// The JPEG decode processor's request checks, image queries and run-mode
// variants (stream parsing and copies, the software-decode output).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "jpegd_processor_fixture.h"
#include "linear_cost.h"
#include "log_site.h"

namespace {

using namespace jpegd_test;
using Ovra::Jpegd::JpegdInfo;

// Returns the newest captured error line, or an empty string when none was logged, so comparing it
// with an expected line fails cleanly instead of reading past an empty list.
std::string LastError() {
  const std::vector<std::string> errors = LogMessages(taven_sim::kError);
  return errors.empty() ? std::string() : errors.back();
}

// Stands in for the result of parsing, so the checks run without a real stream. The size is fixed
// at 64 by 32, and rotBufSize is 64 * 32 * 3 / 2 = 3072, the limit that the format 10000 cases
// test from both sides.
JpegdInfo ParsedPicture(uint32_t rawFormat, uint32_t orientation = 1, uint8_t needSoftDecode = 0) {
  JpegdInfo info{};
  info.rawFormat = rawFormat;
  info.orientation = orientation;
  info.needSoftDecode = needSoftDecode;
  info.rotWidth = 64;
  info.rotHeight = 32;
  info.rotBufSize = 3072;
  return info;
}

// The default buffer of 1 MiB is far above what a 64 by 32 picture needs, so a case meets the size
// check only when it passes its own bufferSize.
ko_vdec_pic_info Output(uint32_t format, uint32_t bufferSize = 1 << 20) {
  ko_vdec_pic_info pic{};
  pic.width = 64;
  pic.height = 32;
  Ovra::Jpegd::SetPixelFormatBits(pic, format);
  pic.buffer_size = bufferSize;
  return pic;
}

// Each row pairs a requested output with a parsed picture and gives the return code, report and
// error line that ParameterCheck must produce. Accepted and refused neighbours sit side by side,
// for example 3072 bytes against 3071.
TEST_F(ProcessorTest, ParameterChecksByRawFormatRegionAndSize) {
  struct Case {
    const char* name;
    ko_vdec_pic_info pic;
    JpegdInfo info;
    uint32_t code;
    const char* report;  // expected report code, or null
    const char* line;    // expected error line, or null
  };
  // The one-byte buffer is deliberate. With an offset set on an upright hardware picture the
  // request still passes, so the full-picture size is not demanded there. With EXIF 6 the refusal
  // is EN0004 and not the size check's EN0001, so the offsets are judged first.
  ko_vdec_pic_info region = Output(1, 1);
  region.offset_left = 16;
  ko_vdec_pic_info negative = Output(1, 1);
  // The error line prints offsets as unsigned 32-bit numbers, so -1 appears as 4294967295 in the
  // expected text.
  negative.offset_top = -1;
  // A null report means the request must be accepted without reporting anything. A null line
  // beside a report code leaves the error text unchecked, for rows whose wording another row
  // already covers.
  const Case cases[] = {
      {"422 into 3", Output(3), ParsedPicture(1), 0, nullptr, nullptr},
      {"422 into 5", Output(5), ParsedPicture(1), kErrIllegalParam, "EN0001",
       "value [5] for [pixel_format] is invalid. The raw format of jpeg picture is YUV422, but output format[5] is "
       "invalid"},
      {"grey into 0", Output(0), ParsedPicture(4), 0, nullptr, nullptr},
      {"420 into 0", Output(0), ParsedPicture(2), kErrIllegalParam, "EN0001",
       "value [0] for [pixel_format] is invalid. The raw format of jpeg picture is YUV420, but output format[0] is "
       "invalid"},
      {"440 into 1001", Output(1001), ParsedPicture(3), 0, nullptr, nullptr},
      {"444 into 6", Output(6), ParsedPicture(0), 0, nullptr, nullptr},
      {"444 into 3", Output(3), ParsedPicture(0), kErrIllegalParam, "EN0001", nullptr},
      {"10000 on 440", Output(10000, 3072), ParsedPicture(3), 0, nullptr, nullptr},
      {"10000 below rotBufSize", Output(10000, 3071), ParsedPicture(3), kErrIllegalParam, "EN0001",
       "value [3071] for [buffer_size] is invalid. buffer_size[3071] should not be less than 3072, the other "
       "parameters:format[10000], oritation[1], width[64], height[32]"},
      {"exact size", Output(1, 3072), ParsedPicture(2), 0, nullptr, nullptr},
      {"one byte less", Output(1, 3071), ParsedPicture(2), kErrIllegalParam, "EN0001", nullptr},
      {"offsets on an upright hardware picture", region, ParsedPicture(2), 0, nullptr, nullptr},
      {"offsets on EXIF 6", region, ParsedPicture(2, 6), kErrIllegalParam, "EN0004",
       "The operation not supported. Reason: The jpeg picture contains orientation factor[6], The parameters "
       "offset_top[0]&offset_bottom[0]&offset_left[16]&offset_right[0] should be 0"},
      {"offsets on a software picture", negative, ParsedPicture(2, 1, 1), kErrIllegalParam, "EN0004",
       "The operation not supported. Reason: The jpeg picture can only be decoded by software, The parameters "
       "offset_top[4294967295]&offset_bottom[0]&offset_left[0]&offset_right[0] should be 0"},
      {"raw format 5", Output(1), ParsedPicture(5), kErrNotSupport, "EN0008",
       "The input JPEG image is not supported. Reason: The raw format of jpeg picture is 5, It is not supported"},
  };
  for (const Case& c : cases) {
    // Clears what the previous row captured; without this the count of one report below would
    // include earlier refusals.
    taven_sim::ResetCaptures();
    EXPECT_EQ(processor->ParameterCheck(c.pic, c.info), c.code) << c.name;
    if (c.report == nullptr) {
      EXPECT_TRUE(taven_sim::Reports().empty()) << c.name;
      continue;
    }
    // This has to be an ASSERT because the next line indexes the first report. A failure here ends
    // the whole test, so later rows do not run.
    ASSERT_EQ(taven_sim::Reports().size(), 1u) << c.name;
    EXPECT_EQ(taven_sim::Reports()[0].code, c.report) << c.name;
    if (c.line != nullptr) EXPECT_EQ(LastError(), c.line) << c.name;
  }
  // Calls the size step directly, with this test as the call site it is given. Format 1 at 64 by
  // 32 needs 64 * 32 * 3 / 2 = 3072 bytes, so 3071 is refused and 3072 is enough.
  EXPECT_EQ(processor->ParameterCheckForBufSize(OVRA_CALL_SITE, Output(1, 3071), ParsedPicture(2)), kErrIllegalParam)
      << "the buffer-size step alone";
  EXPECT_EQ(processor->ParameterCheckForBufSize(OVRA_CALL_SITE, Output(1, 3072), ParsedPicture(2)), 0u);
}

// The checks' shared steps refuse for the check that was asked.
TEST_F(ProcessorTest, CheckRefusalsNameTheCheck) {
  const auto site = [](const char* func) { return ovra_test::Site{func, "JpegdProcessorChecks.cpp"}; };
  ko_img_info info{};
  // Each row runs an action and names the function its error line must be logged under. The size
  // refusal is expected under ParameterCheck although a separate step makes the comparison, which
  // is why that step takes a call site. The last row passes null for all three pointers and still
  // expects the stream's message, so the stream is checked first.
  ovra_test::ExpectSites({
      {"output format of 4:2:2", [&] { (void)processor->ParameterCheck(Output(5), ParsedPicture(1)); },
       taven_sim::kError,
       "value [5] for [pixel_format] is invalid. The raw format of jpeg picture is YUV422, but output format[5] is "
       "invalid",
       site("ParameterCheckFor422RawFormat"), false},
      {"buffer size", [&] { (void)processor->ParameterCheck(Output(10000, 3071), ParsedPicture(3)); },
       taven_sim::kError,
       "value [3071] for [buffer_size] is invalid. buffer_size[3071] should not be less than 3072, the other "
       "parameters:format[10000], oritation[1], width[64], height[32]",
       site("ParameterCheck"), false},
      {"image query without a stream", [&] { (void)processor->GetImageInfo(nullptr, &info); }, taven_sim::kError,
       "param[stream] is nullptr.", site("GetImageInfo"), false},
      {"descriptor image query without a record",
       [&] { (void)processor->GetImageInfoForTvl(nullptr, nullptr, nullptr); }, taven_sim::kError,
       "param[stream] is nullptr.", site("GetImageInfoForTvl"), false},
  });
}

// ---- image queries ----------------------------------------------------------------------

Bytes RotatedJpeg() {
  // EXIF orientation 6 means the picture is shown after a quarter turn, so the coded 64 by 32
  // becomes 32 by 64. Unequal sides make a missed swap visible.
  ovra_test::JpegRecipe recipe;
  recipe.width = 64;
  recipe.height = 32;
  recipe.app1 = {ovra_test::ExifWithOrientation(6)};
  return ovra_test::MakeJpeg(recipe);
}

TEST_F(ProcessorTest, ImageInfoIsThePictureAfterOrientation) {
  const Bytes bytes = RotatedJpeg();
  DeviceStream stream(bytes);
  ko_img_info info{};
  ASSERT_EQ(processor->GetImageInfo(&stream.record, &info), 0u);
  EXPECT_EQ(info.width, 32u);
  EXPECT_EQ(info.height, 64u);
  // Strides round the turned size up, width to a multiple of 64 and height to a multiple of 16: 32
  // becomes 64, and 64 stays 64.
  EXPECT_EQ(info.width_stride, 64u);
  EXPECT_EQ(info.height_stride, 64u);
  // The turned picture needs 64 * 64 * 3 / 2 = 6144 bytes, while the upright one needs only 64 *
  // 32 * 3 / 2 = 3072. The query reports the larger.
  EXPECT_EQ(info.img_buf_size, 64u * 64 * 3 / 2) << "the larger of the two sizes";
  EXPECT_EQ(info.pixel_format, 2u) << "the raw format, 4:2:0";

  ko_img_info tvl{};
  // Starts at a value no picture can have, so the later check for 3 proves that the query wrote
  // the count.
  int32_t components = -7;
  ASSERT_EQ(processor->GetImageInfoForTvl(&stream.record, &tvl, &components), 0u);
  EXPECT_EQ(std::memcmp(&tvl, &info, sizeof(info)), 0);
  EXPECT_EQ(components, 3);
  EXPECT_TRUE(jpeg_test::Logged(taven_sim::kInfo,
                                "Image Info: width = 32, height = 64, width_stride = 64, height_stride = 64, "
                                "pixel_format = 2, img_buf_size = 6144\n"));
  // The component count is optional: a null pointer for it must not make the query fail.
  EXPECT_EQ(processor->GetImageInfoForTvl(&stream.record, &tvl, nullptr), 0u);

  ko_pic_buf_attr attr{};
  attr.width = 100;
  attr.height = 60;
  attr.pixel_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  // The width 100 rounds up to 128 and the height 60 to 64, giving 128 * 64 * 3 / 2 = 12288 bytes.
  // The unrounded size would give only 9000.
  EXPECT_EQ(processor->GetPicBufSize(attr), 12288u) << "in strides";
}

// Outside input: a million empty APP1 markers before the frame header are
// answered by the image query in time proportional to the stream.
TEST_F(ProcessorTest, ImageInfoOfAMillionEmptyApp1MarkersInLinearTime) {
  ovra_test::ProductionLogLevels();
  // A segment's length field counts its own two bytes, so a length of 2 means no payload. Each
  // marker takes four bytes, and the run adds four million bytes ahead of the frame header.
  const Bytes bytes = ovra_test::WithRunAfterSoi(jpeg_test::Jpeg(161, 48), {0xFF, 0xE1, 0x00, 0x02}, 1000000);
  DeviceStream stream(bytes);
  ko_img_info info{};
  ovra_test::ExpectLinearCost("image query", [&] { EXPECT_EQ(processor->GetImageInfo(&stream.record, &info), 0u); });
  EXPECT_EQ(info.width, 161u);
  EXPECT_EQ(info.height, 48u);
  // Width 161 rounds up to a stride of 192, and height 48 is already a multiple of 16.
  EXPECT_EQ(info.img_buf_size, 192u * 48 * 3 / 2);
}

// ---- run-mode variants ------------------------------------------------------------------------

TEST_F(ProcessorTest, HostModeParsesACopyOfTheDeviceStream) {
  // Fails, rather than skips, when the case is started in the other run mode, since the copy
  // expected below exists only in host mode.
  ASSERT_FALSE(DeviceRunMode());
  const Bytes bytes = jpeg_test::Jpeg(64, 32);
  DeviceStream stream(bytes);
  JpegdInfo info{};
  ASSERT_EQ(processor->ParseStream(stream.record, info), 0u);
  ASSERT_NE(info.hostStreamBuf, 0u);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<void*>(info.hostStreamBuf), bytes.data(), bytes.size()), 0);

  // Counted after parsing, so the later comparison isolates SetTaskInfo. Handing it the address of
  // the existing copy must not cause a second transfer.
  const uint64_t copies = taven_sim::CallCount("rtMemcpy");
  std::vector<TaskInfo> tasks(1);
  uint64_t hostBuf = info.hostStreamBuf;
  ASSERT_EQ(processor->SetTaskInfo(&stream.record, tasks, hostBuf), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtMemcpy"), copies) << "the copy is used again";
  // The task reads the stream from the host copy, while streamAddr keeps the caller's device
  // address. The two must not be swapped, because only streamAddr still identifies the buffer the
  // caller passed in.
  EXPECT_EQ(tasks[0].stream.addr, info.hostStreamBuf);
  EXPECT_EQ(tasks[0].stream.len, stream.record.len);
  EXPECT_EQ(tasks[0].streamAddr, stream.record.addr);

  // Freeing also zeroes the address, which makes the second call below harmless. The local hostBuf
  // still holds the old address at this point and must not be used or freed again.
  processor->FreeStreamBufMem(info.hostStreamBuf);
  EXPECT_EQ(info.hostStreamBuf, 0u);
  processor->FreeStreamBufMem(info.hostStreamBuf);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), 0u);
}

// Ownership depends on which step fails. If the copy succeeded but parsing did not, the buffer
// stays in info and the caller must free it. If the copy itself failed, ParseStream frees the
// buffer and leaves the address zero, so nothing remains for the caller.
TEST_F(ProcessorTest, HostModeKeepsTheCopyOfAFailedParseAndFreesAFailedCopy) {
  ASSERT_FALSE(DeviceRunMode());
  // Bytes of 0x5A contain no JPEG start marker (0xFF 0xD8), so the copy succeeds and the parse
  // fails.
  const Bytes garbage(64, 0x5A);
  DeviceStream stream(garbage);
  JpegdInfo info{};
  EXPECT_NE(processor->ParseStream(stream.record, info), 0u);
  EXPECT_NE(info.hostStreamBuf, 0u) << "the caller frees it";
  processor->FreeStreamBufMem(info.hostStreamBuf);

  taven_sim::FailCalls("rtMemcpy", 1, 107000);
  JpegdInfo failed{};
  EXPECT_EQ(processor->ParseStream(stream.record, failed), kErrSysError);
  EXPECT_EQ(LastError(), "copy stream from device to host failed");
  EXPECT_EQ(failed.hostStreamBuf, 0u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), 0u);

  taven_sim::FailCalls("rtMallocHost", 1, 107000);
  std::vector<TaskInfo> tasks(1);
  // Zero means there is no copy to reuse, so SetTaskInfo has to allocate one and runs into the
  // forced allocation failure.
  uint64_t hostBuf = 0;
  EXPECT_EQ(processor->SetTaskInfo(&stream.record, tasks, hostBuf), kErrNoMem);
  EXPECT_EQ(LastError(), "malloc host stream buf failed");
}

TEST_F(ProcessorTest, DeviceModeParsesInPlace) {
  ASSERT_TRUE(DeviceRunMode());
  const Bytes bytes = jpeg_test::Jpeg(64, 32);
  DeviceStream stream(bytes);
  JpegdInfo info{};
  ASSERT_EQ(processor->ParseStream(stream.record, info), 0u);
  EXPECT_EQ(info.hostStreamBuf, 0u);
  EXPECT_EQ(info.width, 64u);
  // Neither a host allocation nor a copy may happen, because in this mode the parser reads the
  // caller's buffer directly.
  EXPECT_EQ(taven_sim::CallCount("rtMemcpy") + taven_sim::CallCount("rtMallocHost"), 0u);
  std::vector<TaskInfo> tasks(1);
  uint64_t hostBuf = 0;
  ASSERT_EQ(processor->SetTaskInfo(&stream.record, tasks, hostBuf), 0u);
  // The task carries the caller's stream record unchanged, so both its address and streamAddr name
  // the same buffer, unlike in host mode.
  EXPECT_EQ(std::memcmp(&tasks[0].stream, &stream.record, sizeof(ko_vdec_stream)), 0);
  EXPECT_EQ(tasks[0].streamAddr, stream.record.addr);
  processor->FreeStreamBufMem(hostBuf);
}

// The record is built byte by byte to pin its layout: host address at offset 8, host length at 16,
// device address at 24 and device length at 32. All four values differ, so picking the wrong pair,
// or mixing an address with the other side's length, shows up.
TEST_F(ProcessorTest, StreamInfoOfTheBridgeRecord) {
  uint8_t enhance[40] = {};
  const uint64_t hostAddr = 0x1111000ull, deviceAddr = 0x2222000ull;
  const uint32_t hostLen = 300, deviceLen = 400;
  std::memcpy(enhance + 8, &hostAddr, 8);
  std::memcpy(enhance + 16, &hostLen, 4);
  std::memcpy(enhance + 24, &deviceAddr, 8);
  std::memcpy(enhance + 32, &deviceLen, 4);
  ko_vdec_stream stream{};
  ASSERT_EQ(processor->SetStreamInfo(stream, reinterpret_cast<const ko_img_stream_enhance*>(enhance)), 0u);
  EXPECT_EQ(stream.addr, DeviceRunMode() ? deviceAddr : hostAddr);
  EXPECT_EQ(stream.len, DeviceRunMode() ? deviceLen : hostLen);
}

// Format 10000 leaves the choice to the raw format: raw format 1 gives 4, and the unmapped 100
// falls back to 2. Other requested formats are kept. Odd sizes are then trimmed where chroma is
// halved: 641 by 481 becomes 640 by 480 for format 2, but only the width shrinks for format 4, and
// format 5 keeps both.
TEST_F(ProcessorTest, SoftDecodeOutputDescription) {
  // Strides follow the trimmed size: 640 stays 640, while an untrimmed 641 becomes 704. The chroma
  // stride doubles for formats 5 and 1000, as in 704 to 1408 and 1024 to 2048, and equals the luma
  // stride in the other rows.
  const struct {
    uint32_t format;
    uint32_t rawFormat;
    uint32_t width, height;
    uint32_t outFormat, outWidth, outHeight, widthStride, uvWidthStride, heightStride;
  } cases[] = {
      {10000, 100, 641, 481, 2, 640, 480, 640, 640, 480},
      {10000, 1, 641, 481, 4, 640, 481, 640, 640, 496},
      {5, 0, 641, 481, 5, 641, 481, 704, 1408, 496},
      {0, 4, 641, 481, 0, 641, 481, 704, 704, 496},
      {1000, 3, 1001, 801, 1000, 1001, 800, 1024, 2048, 800},
  };
  for (const auto& c : cases) {
    TaskInfo task{};
    Ovra::Jpegd::SetPixelFormatBits(task.outPicInfo.picInfo, c.format);
    JpegdInfo info{};
    info.width = c.width;
    info.height = c.height;
    info.rawFormat = c.rawFormat;
    taven_sim::ResetCaptures();
    processor->SetSoftDecodePicInfo(task, info);
    const ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
    EXPECT_EQ(Ovra::Jpegd::PixelFormatBits(pic), c.outFormat) << c.format << "/" << c.rawFormat;
    EXPECT_EQ(pic.width, c.outWidth) << c.format;
    EXPECT_EQ(pic.height, c.outHeight) << c.format;
    EXPECT_EQ(task.widthStride, c.widthStride) << c.format;
    EXPECT_EQ(task.uvWidthStride, c.uvWidthStride) << c.format;
    EXPECT_EQ(task.heightStride, c.heightStride) << c.format;
    // Checked in both directions: the fallback line must appear for raw format 100 and must be
    // absent for every other row.
    EXPECT_EQ(jpeg_test::Logged(taven_sim::kDebug, "jpeg rawformat 100 not in map, set default format "
                                                   "KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420"),
              c.rawFormat == 100);
    if (c.rawFormat == 100) {
      const std::vector<ovra_test::LineSite> lines = ovra_test::LinesOf(
          taven_sim::kDebug, "jpeg rawformat 100 not in map, set default format KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].site.func, "SetSoftDecodePicInfo") << "the slot of either variant";
    }
  }
}

// Both helpers act in one run mode only: the command buffer is copied in host mode, and the chip
// output buffer is freed in device mode. In the other mode the copy still returns success, with
// the destination left untouched.
TEST_F(ProcessorTest, CommandBufferCopyAndChipOutBuffer) {
  uint8_t src[16] = {1, 2, 3};
  uint8_t dst[16] = {};
  const Ovra::CmdBuf cmdBuf{reinterpret_cast<uintptr_t>(src), sizeof(src), reinterpret_cast<uintptr_t>(dst),
                            nullptr, nullptr};
  EXPECT_EQ(processor->CopyCmdBufToHost(cmdBuf), 0u);
  EXPECT_EQ(dst[2], DeviceRunMode() ? 0 : 3) << "only the host copies";
  if (!DeviceRunMode()) {
    taven_sim::FailCalls("rtMemcpy", 1, 107000);
    EXPECT_EQ(processor->CopyCmdBufToHost(cmdBuf), kErrSysError);
    EXPECT_EQ(LastError(), "copy cmdbuf from host to device failed");
  }
  Ovra::Jpegd::OutPicInfo out{};
  void* mem = nullptr;
  ASSERT_EQ(Ovra::Runtime::MallocDevMem(&mem, 64), 0);
  out.rotateInfo.chipOutAddr = reinterpret_cast<uintptr_t>(mem);
  processor->FreeChipOutBuffer(out);
  if (DeviceRunMode()) {
    EXPECT_EQ(out.rotateInfo.chipOutAddr, 0u);
  } else {
    // The block is still live here, so the test has to free it itself; otherwise the fixture's
    // TearDown would report device memory left behind. In device mode that same TearDown check
    // confirms that FreeChipOutBuffer released the block.
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 1u) << "the host variant frees nothing";
    EXPECT_EQ(Ovra::Runtime::FreeDevMem(mem), 0);
  }
}

}  // namespace
