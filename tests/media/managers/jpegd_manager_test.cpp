// The JPEG decode manager over the real JPEG decode processor on the
// simulated device: the send checks in their order, the device-memory
// check, the launch policy with faults injected, the bridge decode, the
// size queries and a manager without a processor. Runs on the host (chip
// type 5) and on the device (chip type 7): "HostMode" and "DeviceMode"
// cases run in their own mode only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "engine/WexaEngine.h"
#include "jpegd_launch_fixture.h"
#include "log_site.h"
#include "managers/JpegdManager.h"

namespace {

using jpegd_test::DeviceStream;
using jpegd_test::LiveBlocks;
using ovra_test::Bytes;
using Strings = std::vector<std::string>;

// The codes are written as unsigned literals above 0x7FFFFFFF, which a signed 32-bit return
// carries as negative numbers: 0xA0058003 is seen as -1610252285. Operations that return int32_t
// are compared with the constants below. The picture size query returns uint32_t, so its tests
// compare with the plain hexadecimal literals.
constexpr int32_t C(uint32_t code) { return static_cast<int32_t>(code); }
constexpr int32_t kIllegal = C(0xA0058003u);
constexpr int32_t kNull = C(0xA0058006u);
constexpr int32_t kNotSupport = C(0xA0058008u);
constexpr int32_t kBufFull = C(0xA005800Fu);
constexpr int32_t kBadAddr = C(0xA0058011u);
constexpr int32_t kSysError = C(0xA0058015u);
// 65536 bytes, far more than the test picture takes: 64 x 32 in 4:2:0 needs 64 * 32 * 3 / 2 =
// 3072. A case about a buffer that is too small has to shrink the size itself.
constexpr uint32_t kOutSize = 1u << 16;

// With scanPerComponent set the picture keeps its size but becomes a stream that LaunchPolicy
// expects to be decoded in software, with no attempt at a hardware launch.
Bytes Jpeg64x32(bool scanPerComponent = false) {
  ovra_test::JpegRecipe recipe;
  recipe.width = 64;
  recipe.height = 32;
  recipe.scanPerComponent = scanPerComponent;
  return ovra_test::MakeJpeg(recipe);
}

// An output buffer in device memory.
class OutBuffer : public jpegd_test::DeviceBuffer {
 public:
  OutBuffer() : DeviceBuffer(kOutSize) {}
};

// Builds an output record that passes the send checks as it stands, so a case changes just the
// field it is about. Fields not set here stay zero.
ko_vdec_pic_info Output(uint64_t addr, uint32_t size = kOutSize) {
  ko_vdec_pic_info pic{};
  pic.vir_addr = addr;
  pic.buffer_size = size;
  Ovra::Jpegd::SetPixelFormatBits(pic, 1);  // semi-planar 4:2:0
  return pic;
}

// Hardware entries and kernel entries of every multiple-task launch so far.
struct Seen {
  // A launched task of kind 0 counts as hardware, one of another kind as a kernel.
  size_t hardware = 0;
  size_t kernels = 0;
};
// The totals cover whatever the simulated device still has on record, so a case that wants its own
// numbers calls ClearLaunches before it decodes.
Seen SeenEntries() {
  Seen seen;
  for (const taven_sim::Launch& launch : taven_sim::Launches()) {
    // Launches made through other runtime functions carry no entries of interest here and would
    // distort the totals.
    if (launch.function != "rtMultipleTaskInfoLaunch") continue;
    for (const taven_sim::LaunchedTask& task : launch.tasks) (task.kind == 0 ? seen.hardware : seen.kernels)++;
  }
  return seen;
}

class JpegdManagerTest : public jpegd_test::ProcessorTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base set-up returns from here, so no manager is built over a
    // processor that did not come up. The lambda holds the fixture's pointer and reads the
    // processor member when it is called, not when it is created.
    ASSERT_NO_FATAL_FAILURE(ProcessorTest::SetUp());
    manager = std::make_unique<ovra::JpegdManager>([this] { return processor; });
  }
  void TearDown() override {
    // Reverse of SetUp: the manager goes first, so it cannot outlive the fixture state that its
    // lambda reads.
    manager.reset();
    ProcessorTest::TearDown();
  }
  // Opens a channel and starts its reception, then hands the number back so that a test can do
  // both in one initialiser. The check is an EXPECT because the ASSERT macros return without a
  // value and cannot stand in a function that returns one. Channels for the bridge decode are
  // opened with forTvl set.
  int32_t Receiving(int32_t chn, bool forTvl = false) {
    NewChannel(chn, forTvl);
    EXPECT_EQ(processor->StartRecvStream(chn), 0u);
    return chn;
  }
  // Messages come in the order they were logged, which is why tests use back() for the line that
  // ended an operation.
  static std::vector<std::string> Errors() { return ovra_test::LogMessages(taven_sim::kError); }

  std::unique_ptr<ovra::JpegdManager> manager;
};

// Each case starts from a valid call and breaks it through its edit, so the code and the single
// report show which check answered. Order shows where two things are wrong at once: with address
// and length both zero, only the address is reported. The test opens no channel 3 itself, yet the
// answers are about the arguments, so these are checked before the channel matters.
TEST_F(JpegdManagerTest, SendChecksInOrder) {
  OutBuffer out;
  DeviceStream good(Jpeg64x32());
  struct Case {
    const char* name;
    // The output pointer and the time-out are taken by reference, because some cases replace the
    // pointer with null or change the time-out, not just the record behind them.
    std::function<void(ko_vdec_stream&, ko_vdec_pic_info*&, int32_t&)> edit;
    int32_t code;
    Strings report;  // "k=v" of the one report; empty: none
  };
  const std::vector<Case> cases = {
      {"end of stream without output or data",
       [](ko_vdec_stream& s, ko_vdec_pic_info*& p, int32_t&) {
         // The whole record is cleared first, so the send succeeds with no address, no length and
         // no output: the end-of-stream flag alone has to carry it past the other checks.
         s = ko_vdec_stream{};
         s.end_of_stream = 1;
         p = nullptr;
       },
       0, {}},
      {"end-of-stream 2 is data", [](ko_vdec_stream& s, ko_vdec_pic_info*&, int32_t&) {
         // Only the value 1 ends the stream. With 2 the send goes on to the data checks, and the
         // zero address proves it got there.
         s.end_of_stream = 2;
         s.addr = 0;
       },
       kNull, {"param=stream->addr: input stream addr"}},
      {"no address and no length: the address", [](ko_vdec_stream& s, ko_vdec_pic_info*&, int32_t&) {
         s.addr = 0;
         s.len = 0;
       },
       kNull, {"param=stream->addr: input stream addr"}},
      {"no length", [](ko_vdec_stream& s, ko_vdec_pic_info*&, int32_t&) { s.len = 0; }, kIllegal,
       {"value=0", "param=stream length", "reason=stream->len[0] should be > 0"}},
      {"time-out -2", [](ko_vdec_stream&, ko_vdec_pic_info*&, int32_t& ms) { ms = -2; }, kIllegal,
       {"value=-2", "param=milli_sec", "reason=milli_sec[-2] should be >= -1"}},
      {"no output", [](ko_vdec_stream&, ko_vdec_pic_info*& p, int32_t&) { p = nullptr; }, kNull,
       {"param=vdec_pic_info"}},
      {"no output address", [](ko_vdec_stream&, ko_vdec_pic_info*& p, int32_t&) { p->vir_addr = 0; }, kNull,
       {"param=vdec_pic_info->vir_addr: output YUV data addr"}},
      {"no output size", [](ko_vdec_stream&, ko_vdec_pic_info*& p, int32_t&) { p->buffer_size = 0; }, kIllegal,
       {"value=0", "param=output buffer size", "reason=vdec_pic_info->buffer_size[0] should be > 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // Fresh copies for every case, since the edits write into them and a broken field must not
    // leak into the next case.
    ko_vdec_stream stream = good.record;
    ko_vdec_pic_info pic = Output(out.Addr());
    ko_vdec_pic_info* picPtr = &pic;
    int32_t ms = -1;
    c.edit(stream, picPtr, ms);
    EXPECT_EQ(manager->ko_mpi_vdec_send_stream(3, &stream, picPtr, ms), c.code);
    if (c.code == 0) {
      EXPECT_TRUE(jpeg_test::Logged(taven_sim::kInfo, "stream.end_of_stream is true!\n"));
      EXPECT_TRUE(taven_sim::Reports().empty());
    } else {
      EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), c.report);
      EXPECT_EQ(Errors().back(), "[chn:3] Check Jpegd Param fail!\n");
    }
    EXPECT_TRUE(taven_sim::Calls("halMemGetInfo").empty()) << "no range asked about";
    EXPECT_TRUE(taven_sim::Launches().empty());
  }
  // With stream and output both null the answer is still the null-pointer code, so the stream
  // pointer is tested before anything reads its end-of-stream flag.
  EXPECT_EQ(manager->ko_mpi_vdec_send_stream(3, nullptr, nullptr, 0), kNull);
}

TEST_F(JpegdManagerTest, HostModeAsksTheDriverAboutBothRangesInOrder) {
  if (DeviceRunMode()) GTEST_SKIP() << "host run mode";
  const int32_t chn = Receiving(4);
  OutBuffer out;
  DeviceStream stream(Jpeg64x32());
  ko_vdec_pic_info pic = Output(out.Addr());
  ASSERT_EQ(manager->ko_mpi_vdec_send_stream(chn, &stream.record, &pic, -1), 0);
  const auto calls = taven_sim::Calls("halMemGetInfo");
  ASSERT_EQ(calls.size(), 2u);
  const int64_t s = static_cast<int64_t>(stream.record.addr);
  const int64_t o = static_cast<int64_t>(out.Addr());
  // The last two arguments are the first and the last byte of the range, both inclusive, hence the
  // - 1: the output of 65536 bytes at o ends at o + 65535. The stream's range comes first.
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0, 5, 2, 0xA, s, s + stream.record.len - 1}));
  EXPECT_EQ(calls[1].args, (std::vector<int64_t>{0, 5, 2, 0xA, o, o + kOutSize - 1}));
  ko_video_frame_info frame{};
  ko_vdec_supplement_info supplement{};
  ko_vdec_stream back{};
  // The accepted picture is collected, waiting up to a second, before the refused sends reuse the
  // same channel.
  EXPECT_EQ(manager->ko_mpi_vdec_get_frame(chn, &frame, &supplement, &back, 1000), 0);

  // Ranges the driver refuses; the output's is asked about only after the
  // stream's passed. The line shows two 16-bit groups of the address.
  const uint64_t host = 0x123456789ABCull;
  struct Case {
    const char* name;
    bool badStream;
    size_t asked;
    Strings report;
  };
  const Case cases[] = {
      {"stream", true, 1, {"value=0", "param=stream->addr", "reason=input stream addr invalid"}},
      {"output", false, 2, {"value=0", "param=vdec_pic_info->vir_addr", "reason=output YUV data addr invalid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // Both records are valid copies, and one address of the two is then replaced. With a bad
    // stream address the driver is asked once and the output is never reached; with a bad output
    // address it is asked twice.
    ko_vdec_stream refused = stream.record;
    ko_vdec_pic_info refusedPic = Output(out.Addr());
    (c.badStream ? refused.addr : refusedPic.vir_addr) = host;
    EXPECT_EQ(manager->ko_mpi_vdec_send_stream(chn, &refused, &refusedPic, 0), kBadAddr);
    EXPECT_EQ(taven_sim::Calls("halMemGetInfo").size(), c.asked);
    EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), c.report);
    const auto lines = taven_sim::FindLogs("check failed ret");
    ASSERT_EQ(lines.size(), 1u);
    // The address splits into the groups 0000, 1234, 5678 and 9abc, of which the first and third
    // are masked. The search for 56789 below spans the border between the third and fourth group,
    // so it would match if the address were printed in full.
    EXPECT_NE(lines[0].text.find("addr:0x****1234****9abc check failed"), std::string::npos) << lines[0].text;
    EXPECT_EQ(lines[0].text.find("56789"), std::string::npos) << "the address is never printed whole";
    EXPECT_NE(lines[0].text.find("][OVRA] [CheckMemUsable:"), std::string::npos) << lines[0].text;
  }
}

// Counterpart of the host case: the same valid send is accepted, and the picture comes out,
// without a single question to the driver about memory ranges.
TEST_F(JpegdManagerTest, DeviceModeAsksAboutNoRange) {
  if (!DeviceRunMode()) GTEST_SKIP() << "device run mode";
  const int32_t chn = Receiving(4);
  OutBuffer out;
  DeviceStream stream(Jpeg64x32());
  ko_vdec_pic_info pic = Output(out.Addr());
  ASSERT_EQ(manager->ko_mpi_vdec_send_stream(chn, &stream.record, &pic, -1), 0);
  EXPECT_TRUE(taven_sim::Calls("halMemGetInfo").empty());
  ko_video_frame_info frame{};
  ko_vdec_supplement_info supplement{};
  EXPECT_EQ(manager->ko_mpi_vdec_get_frame(chn, &frame, &supplement, &stream.record, 1000), 0);
}

// The manager tries the hardware first. It turns to the software decode only while nothing has
// been queued that could still write into the output buffer, and it gives up when the picture
// itself was refused. Each case injects one fault at most and then reads the outcome from four
// sides: the entries the device received, the launch calls, the logged failures and the software
// entry of the last launch.
TEST_F(JpegdManagerTest, LaunchPolicy) {
  const int32_t chn = Receiving(5);
  OutBuffer out;
  DeviceStream hardware(Jpeg64x32());
  DeviceStream softwareOnly(Jpeg64x32(true));
  // The only end marker lies in a comment before the scan: the header reads,
  // the hardware decoder's parse refuses the picture.
  DeviceStream endBeforeScan(ovra_test::WithoutEoi(
      ovra_test::WithSegmentBeforeScan(Jpeg64x32(), ovra_test::Segment(0xFE, {0xFF, 0xD9}))));
  // How the numbers fit together, for the runtime refusal: the first launch call fails and logs
  // one failed submission, the second carries the software entry. That gives 0 hardware entries, 2
  // attempts, 1 failure and a software decode. A plain hardware decode needs one launch, which
  // also brings a software entry that is told not to decode.
  struct Case {
    const char* name;
    const DeviceStream* stream;
    std::function<void()> fault;
    int32_t code;
    size_t hardwareEntries;   // hardware entries the device received
    size_t launchAttempts;    // rtMultipleTaskInfoLaunch calls
    size_t failedSubmissions; // "launchWexa failed" lines
    int softwareDecodes;      // the last recorded launch's software entry: 1 decodes, 0 hardware decoded,
                              // -1 none
  };
  const std::vector<Case> cases = {
      {"hardware decode", &hardware, [] {}, 0, 1, 1, 0, 0},
      {"software-only stream", &softwareOnly, [] {}, 0, 0, 1, 0, 1},
      // The runtime refused the launch: nothing was queued, the software
      // decode runs.
      {"runtime refusal", &hardware, [] { taven_sim::FailCalls("rtMultipleTaskInfoLaunch", 1, 1); }, 0, 0, 2, 1, 1},
      // The engine answered -2 after queuing the entries: they run, so
      // nothing else decodes into the buffer.
      {"engine -2 after the entries were queued", &hardware,
       [] { taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 1); }, kSysError, 1, 1, 1, 0},
      // No command-list memory: nothing was submitted, the software decode runs.
      {"hardware refused before submission", &hardware, [] { taven_sim::FailCalls("halMemAlloc", 1, 1); }, 0, 0, 1,
       0, 1},
      // The hardware refused the picture itself: the send ends there.
      {"hardware refuses the picture", &endBeforeScan, [] {}, kIllegal, 0, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Captured calls and logs and the recorded launches are emptied separately. Without both, the
    // counts below would include the entries and error lines of earlier cases.
    taven_sim::ResetCaptures();
    taven_sim::ClearLaunches();
    // Taken before the fault is armed and the stream is sent, so that any host block still alive
    // afterwards belongs to this send.
    const size_t hostBefore = LiveBlocks(taven_sim::MemoryKind::kHost);
    c.fault();
    ko_vdec_pic_info pic = Output(out.Addr());
    EXPECT_EQ(manager->ko_mpi_vdec_send_stream(chn, &c.stream->record, &pic, 0), c.code);
    // Faults go before the results are examined, so that one the send did not use up cannot strike
    // the later fetch of the frame or the next case.
    taven_sim::ClearFaults();
    const Seen seen = SeenEntries();
    EXPECT_EQ(seen.hardware, c.hardwareEntries);
    EXPECT_EQ(taven_sim::CallCount("rtMultipleTaskInfoLaunch"), c.launchAttempts);
    size_t failedSubmissions = 0;
    // The comparison adds 1 for a line that contains the text and 0 otherwise.
    for (const std::string& line : Errors()) failedSubmissions += line.find("launchWexa failed") != std::string::npos;
    EXPECT_EQ(failedSubmissions, c.failedSubmissions);
    // The software-decode entry says who decodes: its word 3 flag is set
    // after a hardware decode, and the record it carries says the same.
    const std::vector<jpegd_test::SeenEntry> last = jpegd_test::LastEntries();
    // Stays null when the last launch had no such entry, which is what the refused picture
    // expects: its send ends before any launch.
    const jpegd_test::SeenEntry* soft = nullptr;
    for (const jpegd_test::SeenEntry& e : last) {
      if (e.op == "OvraJpegdSoft") soft = &e;
    }
    if (c.softwareDecodes < 0) {
      EXPECT_EQ(soft, nullptr);
    } else {
      ASSERT_NE(soft, nullptr);
      // The two marks run in opposite directions. When the software decodes, the entry's flag is 0
      // and needSoftDecode is 1; after a hardware decode the flag is 1 and needSoftDecode is 0.
      EXPECT_EQ(soft->flag, c.softwareDecodes == 1 ? 0 : 1);
      // The task record is read at byte 28 of the entry's arguments. The size check has to stop
      // the case first, as the copy would otherwise read past the end. Copying the bytes out,
      // rather than casting a pointer, also avoids any demand on their alignment.
      ASSERT_GE(soft->args.size(), 28 + sizeof(Ovra::Jpegd::TaskInfo));
      Ovra::Jpegd::TaskInfo carried{};
      std::memcpy(&carried, soft->args.data() + 28, sizeof(carried));
      EXPECT_EQ(carried.needSoftDecode, c.softwareDecodes);
    }
    // The host copy of the stream went on every path.
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), hostBefore);
    // Only an accepted send has a picture to wait for. Fetching it here leaves the shared channel
    // ready for the next case.
    if (c.code == 0) {
      ko_video_frame_info frame{};
      ko_vdec_supplement_info supplement{};
      ko_vdec_stream back{};
      EXPECT_EQ(manager->ko_mpi_vdec_get_frame(chn, &frame, &supplement, &back, 1000), 0);
    }
  }
  // Captures are reset at the start of every case, so this count sees the last case alone. The
  // refused picture must therefore stay at the end of the table; a case added after it would wipe
  // the line counted here.
  EXPECT_EQ(taven_sim::CountLogs("jpegd parse the started data after the ended data\n", taven_sim::kError), 1u);
}

// The fallback is attempted although it goes to the same stopped engine. Both submissions fail, no
// decoder is left, and the send answers with the system error.
TEST_F(JpegdManagerTest, AnEngineWithoutTheDeviceFallsBackToSoftware) {
  const int32_t chn = Receiving(6);
  OutBuffer out;
  DeviceStream stream(Jpeg64x32());
  // The device's engine stopped under the channel: the engine answers -1
  // to the hardware submission (nothing filed), then to the software one.
  Ovra::WexaEngine::Instance()->Stop(0);
  // Cleared after the stop, so that error lines logged while the engine went down cannot be
  // mistaken for failed submissions.
  taven_sim::ResetCaptures();
  ko_vdec_pic_info pic = Output(out.Addr());
  EXPECT_EQ(manager->ko_mpi_vdec_send_stream(chn, &stream.record, &pic, 0), kSysError);
  size_t failedSubmissions = 0;
  for (const std::string& line : Errors()) failedSubmissions += line.find("launchWexa failed") != std::string::npos;
  EXPECT_EQ(failedSubmissions, 2u) << "the hardware and the software launch";
}

TEST_F(JpegdManagerTest, AFullPoolWaitsForTheHardwareAndThenForTheSoftwareRecord) {
  const int32_t chn = Receiving(7);
  OutBuffer out;
  DeviceStream stream(Jpeg64x32());
  // Takes records without waiting until the pool answers null, which leaves the channel with none
  // to give. The pointers are kept because each record has to be handed back at the end.
  std::vector<Ovra::Jpegd::TaskInfo*> held;
  while (Ovra::Jpegd::TaskInfo* task = Ctx(chn)->AllocTask(0)) held.push_back(task);
  ASSERT_FALSE(held.empty());
  ko_vdec_pic_info pic = Output(out.Addr());
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(manager->ko_mpi_vdec_send_stream(chn, &stream.record, &pic, 60), kBufFull);
  const auto waited = std::chrono::steady_clock::now() - begin;
  // The hardware and the software launch each wait the full 60 ms for a record, 120 ms together.
  // The bound of 115 leaves a little room for timer rounding, yet is far above the 60 ms that a
  // single wait would take.
  EXPECT_GE(waited, std::chrono::milliseconds(115)) << "two waits of 60 ms: the software launch was tried";
  // The records go back while the channel still exists, before the fixture is torn down.
  for (Ovra::Jpegd::TaskInfo* task : held) Ctx(chn)->FreeTask(task);
}

TEST_F(JpegdManagerTest, BridgeDecode) {
  // The bridge decode runs on a channel opened for it and queues its work on a runtime stream that
  // the caller owns, so this test creates and destroys that stream itself.
  const int32_t chn = Receiving(8, true);
  OutBuffer out;
  DeviceStream stream(Jpeg64x32());
  void* rtStream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&rtStream), 0);
  ASSERT_NE(rtStream, nullptr);
  ko_img_stream_enhance img = jpegd_test::ImgStreamOf(stream.record);
  ko_pic_info pic{};
  pic.picture_address = out.Addr();
  pic.picture_buffer_size = kOutSize;
  pic.picture_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;

  // A parse that fails leaves the caller's record as it was.
  std::vector<uint8_t> garbage(64, 0x5A);
  DeviceStream broken(garbage);
  ko_img_stream_enhance brokenImg = jpegd_test::ImgStreamOf(broken.record);
  ko_pic_info before = pic;
  // A width that no parse here would produce. If the failed decode wrote to the record, the byte
  // comparison below would notice.
  before.picture_width = 9;
  ko_pic_info record = before;
  EXPECT_NE(manager->ko_mpi_jpegd_decode_for_tvl(chn, &brokenImg, &record, rtStream), 0);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "parse stream failed!\n");

  // A buffer smaller than the picture is refused before anything launches.
  taven_sim::ResetCaptures();
  taven_sim::ClearLaunches();
  record = pic;
  // 16 bytes against the 3072 that the picture needs. The stream itself is good, so the parse
  // succeeds and its host copy exists when the size is refused; the block count below checks that
  // the copy was given back.
  record.picture_buffer_size = 16;
  const size_t hostBefore = LiveBlocks(taven_sim::MemoryKind::kHost);
  EXPECT_EQ(manager->ko_mpi_jpegd_decode_for_tvl(chn, &img, &record, rtStream), kIllegal);
  EXPECT_EQ(ovra_test::OnlyReport().code, "EN0001");
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), hostBefore);

  // A launch writes the six fields back, not the address; a hardware
  // failure falls back to the software decode.
  for (bool hardwareFails : {false, true}) {
    SCOPED_TRACE(hardwareFails ? "hardware refused" : "hardware decode");
    taven_sim::ClearLaunches();
    // The same fault as in LaunchPolicy: the first device allocation fails, so the hardware has
    // nothing to submit and the software decode takes over.
    if (hardwareFails) taven_sim::FailCalls("halMemAlloc", 1, 1);
    // Restored for each turn, because a successful decode overwrites the record with the picture's
    // own values.
    record = pic;
    EXPECT_EQ(manager->ko_mpi_jpegd_decode_for_tvl(chn, &img, &record, rtStream), 0);
    taven_sim::ClearFaults();
    EXPECT_EQ(record.picture_address, out.Addr());
    EXPECT_EQ(record.picture_width, 64u);
    EXPECT_EQ(record.picture_height, 32u);
    EXPECT_EQ(SeenEntries().hardware, hardwareFails ? 0u : 1u);
    // After the fallback the software-decode entry decodes.
    const std::vector<jpegd_test::SeenEntry> last = jpegd_test::LastEntries();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last.back().op, "OvraJpegdSoft");
    EXPECT_EQ(last.back().flag, hardwareFails ? 0 : 1);
    // Both turns decode into the same buffer, so the queued work has to finish before the next one
    // starts and before the stream is destroyed.
    EXPECT_EQ(rtStreamSynchronize(rtStream), 0);
  }
  EXPECT_EQ(rtStreamDestroy(rtStream), 0);
}

// Host memory running out inside a decode ends it by an exception, which
// the launches let out after giving back what they took: the host copy of
// the stream that the parse made goes too, whichever allocation failed.
TEST_F(JpegdManagerTest, ADecodeEndedByAnExceptionFreesTheHostCopy) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  const int32_t chn = Receiving(6);
  const int32_t bridgeChn = Receiving(9, true);
  OutBuffer out;
  DeviceStream stream(Jpeg64x32());
  void* rtStream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&rtStream), 0);
  // Both ways into a decode, wrapped alike so that the loop below can run them again and again.
  // Each builds its records anew, so an attempt that failed halfway leaves nothing behind for the
  // next.
  const std::function<int32_t()> decodes[] = {
      [&] {
        ko_vdec_pic_info pic = Output(out.Addr());
        return manager->ko_mpi_vdec_send_stream(chn, &stream.record, &pic, 0);
      },
      [&] {
        ko_img_stream_enhance img = jpegd_test::ImgStreamOf(stream.record);
        ko_pic_info pic{};
        pic.picture_address = out.Addr();
        pic.picture_buffer_size = kOutSize;
        pic.picture_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
        return manager->ko_mpi_jpegd_decode_for_tvl(bridgeChn, &img, &pic, rtStream);
      },
  };
  for (size_t d = 0; d < std::size(decodes); ++d) {
    SCOPED_TRACE(d == 0 ? "send" : "bridge decode");
    int thrown = 0;
    // Walks the fault through the decode one allocation at a time. A turn can end in three ways:
    // the exception comes out and the host blocks are compared; the fault struck but was turned
    // into a code, and the next allocation is tried; or n lies beyond the last allocation, the
    // fault never fires, the decode must succeed and the walk is over. 400 just bounds the loop.
    for (int n = 0; n < 400; ++n) {
      SCOPED_TRACE(n);
      // Counted before the fault is armed, since an allocation made by the count itself would use
      // up the fault meant for the decode.
      const size_t hostBefore = LiveBlocks(taven_sim::MemoryKind::kHost);
      int32_t ret = -1;
      bool threw = false;
      ovra_test::FailNthAllocation(n);
      try {
        ret = decodes[d]();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      // Disarmed right after the call, before the checks below, which may allocate memory of their
      // own. The answer tells whether the fault struck at all.
      const bool fired = ovra_test::DisarmAllocationFault();
      if (threw) {
        ++thrown;
        EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), hostBefore) << "the host copy of the stream was lost";
        continue;
      }
      if (fired) continue;  // refused with a code
      ASSERT_EQ(ret, 0);
      break;
    }
    // Guards against an empty pass: if each fault came back as a code, the host copy would never
    // have been checked after an exception.
    EXPECT_GT(thrown, 0) << "no allocation of the decode failed by an exception";
  }
  EXPECT_EQ(rtStreamSynchronize(rtStream), 0);
  EXPECT_EQ(rtStreamDestroy(rtStream), 0);
}

// The picture size query returns sizes and refusal codes through the same unsigned value, so a
// caller tells them apart by range. That works only while every real size stays below 0xA0000000.
// At 16384 x 16384 and four bytes a pixel the size is 0x40000000, still well under it.
TEST_F(JpegdManagerTest, SizeQueries) {
  ko_pic_buf_attr attr{};
  attr.width = 64;
  attr.height = 32;
  attr.pixel_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  EXPECT_EQ(manager->ko_vdec_get_pic_buf_size(KO_PT_JPEG, &attr), 64u * 32u * 3u / 2u);
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_vdec_get_pic_buf_size(KO_PT_H264, &attr), 0xA0058008u);
  // An unsupported payload type is logged but not reported to the user.
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(Errors().back(), "Unsupport enImgType:96 !\n");
  EXPECT_EQ(manager->ko_vdec_get_pic_buf_size(KO_PT_JPEG, nullptr), 0xA0058006u);
  // The largest picture of every format stays below the refusal codes; one
  // side more is refused with a code.
  const ko_pixel_format formats[] = {
      KO_PIXEL_FORMAT_YUV_400,          KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420, KO_PIXEL_FORMAT_YVU_SEMIPLANAR_420,
      KO_PIXEL_FORMAT_YUV_SEMIPLANAR_422, KO_PIXEL_FORMAT_YVU_SEMIPLANAR_422, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_440,
      KO_PIXEL_FORMAT_YVU_SEMIPLANAR_440, KO_PIXEL_FORMAT_YUV_SEMIPLANAR_444, KO_PIXEL_FORMAT_YVU_SEMIPLANAR_444,
      KO_PIXEL_FORMAT_RGB_888,          KO_PIXEL_FORMAT_BGR_888,            KO_PIXEL_FORMAT_XRGB_8888_14,
      KO_PIXEL_FORMAT_XRGB_8888_15};
  for (ko_pixel_format format : formats) {
    SCOPED_TRACE(static_cast<int>(format));
    attr.pixel_format = format;
    // Set again for each format, because the previous turn left the width at 16385.
    attr.width = 16384;
    attr.height = 16384;
    const uint32_t largest = manager->ko_vdec_get_pic_buf_size(KO_PT_JPEG, &attr);
    EXPECT_GT(largest, 0u);
    EXPECT_LT(largest, 0xA0000000u);
    attr.width = 16385;
    EXPECT_GE(manager->ko_vdec_get_pic_buf_size(KO_PT_JPEG, &attr), 0xA0000000u);
  }
  ko_vdec_stream stream{};
  ko_img_info info{};
  // The stream is empty as well, but the payload type is refused before the stream is looked at.
  EXPECT_EQ(manager->ko_mpi_ovra_get_image_info(KO_PT_H264, &stream, &info), kNotSupport);
  // The bridge queries do not look at the payload type.
  DeviceStream jpeg(Jpeg64x32());
  int32_t components = 0;
  EXPECT_EQ(manager->ko_mpi_ovra_get_image_info_for_tvl(KO_PT_H264, &jpeg.record, &info, &components), 0);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(components, 3);
  ko_pic_info pic{};
  pic.picture_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  EXPECT_EQ(manager->ko_mpi_ovra_get_pic_buf_size_for_tvl(KO_PT_H265, &jpeg.record, &pic), 0);
  EXPECT_EQ(pic.picture_buffer_size, 64u * 32u * 3u / 2u);
}

// Uses channel numbers of its own: 11 is really created and destroyed, 12 is refused at creation
// for its missing attributes, and 13 is never created.
TEST_F(JpegdManagerTest, ChannelOperationsAndTheirArguments) {
  // The bridge create takes the caller's number and no attributes.
  int32_t chn = 11;
  EXPECT_EQ(manager->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), 0);
  EXPECT_EQ(processor->CheckChanValid(0, 11), 0u);
  EXPECT_EQ(manager->ko_mpi_jpegd_destroy_chn_for_tvl(11), 0);
  EXPECT_EQ(manager->ko_mpi_jpegd_create_chn_for_tvl(nullptr, nullptr), kNull);
  EXPECT_EQ(manager->ko_mpi_vdec_create_chn(12, nullptr), kNull);
  // Refused although the supplement is never written.
  ko_video_frame_info frame{};
  ko_vdec_stream stream{};
  // Channel 12 does not exist at this point, yet the answer is the null-pointer code: the
  // arguments are checked before the channel.
  EXPECT_EQ(manager->ko_mpi_vdec_get_frame(12, &frame, nullptr, &stream, 0), kNull);
  // The status and the descriptor close answer 0 whatever the processor found.
  ko_vdec_chn_status status{};
  EXPECT_EQ(manager->ko_mpi_vdec_query_status(13, &status), 0);
  EXPECT_EQ(manager->ko_mpi_vdec_close_fd(13), 0);
  // Unlike the two calls above, starting reception passes on the processor's answer for a channel
  // that does not exist.
  EXPECT_EQ(manager->ko_mpi_vdec_start_recv_stream(13), C(0xA0058005u));
}

// A factory that throws and one that returns null have to look the same to a caller. The manager
// is built outside any exception check, so the factory's exception must not come out of the
// constructor or of a later operation; each call answers with the system error instead.
TEST(JpegdManagerWithoutProcessor, EveryOperationReportsAnInternalError) {
  for (bool throws : {false, true}) {
    ovra::JpegdManager manager([throws]() -> std::shared_ptr<Ovra::Jpegd::JpegdProcessor> {
      if (throws) throw std::runtime_error("no processor");
      return nullptr;
    });
    ko_vdec_chn_attr attr{};
    ko_pic_buf_attr bufAttr{};
    ko_vdec_chn_status status{};
    std::vector<uint8_t> bytes(8, 1);
    ko_vdec_stream stream = jpeg_test::StreamOf(bytes);
    ko_img_info info{};
    int32_t chn = 3;
    // A null line means that the check's own message is the only one expected, as for the
    // initialisation. A null func leaves the source of the second line unchecked.
    struct Case {
      const char* name;
      std::function<int32_t()> call;
      const char* line;  // the operation's own line after the check's
      const char* func = nullptr;  // the operation that line names, when checked
    };
    const std::vector<Case> cases = {
        {"create", [&] { return manager.ko_mpi_vdec_create_chn(3, &attr); }, "[chn:3] Check Jpegd Processor is null!\n",
         "ko_mpi_vdec_create_chn"},
        {"bridge create", [&] { return manager.ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr); },
         "[chn:3] Check Jpegd Processor is null!\n", "ko_mpi_jpegd_create_chn_for_tvl"},
        {"destroy", [&] { return manager.ko_mpi_vdec_destroy_chn(3); }, "[chn:3] Check Jpegd Processor is null!\n",
         "ko_mpi_vdec_destroy_chn"},
        {"status", [&] { return manager.ko_mpi_vdec_query_status(3, &status); },
         "[chn:3] Check Jpegd Processor is null!\n", "ko_mpi_vdec_query_status"},
        {"descriptor", [&] { return manager.ko_mpi_vdec_get_fd(3); }, "[chn:3] Check Jpegd Processor is null!\n",
         "ko_mpi_vdec_get_fd"},
        {"size", [&] { return static_cast<int32_t>(manager.ko_vdec_get_pic_buf_size(KO_PT_JPEG, &bufAttr)); },
         "Check Jpegd Processor is null!\n"},
        {"image information", [&] { return manager.ko_mpi_ovra_get_image_info(KO_PT_JPEG, &stream, &info); },
         "Check Jpegd Processor is null!\n"},
        {"bridge image information",
         [&] { return manager.ko_mpi_ovra_get_image_info_for_tvl(KO_PT_JPEG, &stream, &info, nullptr); },
         "Jpegd Processor is null!\n"},
        {"initialisation", [&] { return manager.InitJpegd(0); }, nullptr},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ovra_test::ExpectSites({{c.name, [&] { EXPECT_EQ(c.call(), kSysError); }, taven_sim::kError,
                               "jpegd processor is null", {"CheckJpegdProcessor", "JpegdManager.cpp"}, true}});
      const auto report = ovra_test::OnlyReport();
      EXPECT_EQ(report.code, "EN9999");
      // rfind from position 0 matches at the very start only, so this is a prefix test. It stops
      // after the LINE mark, which keeps the test independent of where the check stands in its
      // source.
      EXPECT_EQ(report.text.rfind("jpegd processor is null[FUNC:CheckJpegdProcessor][FILE:JpegdManager.cpp][LINE:", 0),
                0u)
          << report.text;
      const auto errors = ovra_test::LogMessages(taven_sim::kError);
      // Exact counts, so a line left from an earlier case would fail here. The check logs first
      // and the operation adds its own line second.
      ASSERT_EQ(errors.size(), c.line == nullptr ? 1u : 2u);
      EXPECT_EQ(errors[0], "jpegd processor is null");
      if (c.line != nullptr) EXPECT_EQ(errors[1], c.line);
      if (c.func != nullptr) {
        EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, c.line),
                  (std::vector<ovra_test::Site>{{c.func, "JpegdManager.cpp"}}));
      }
    }
  }
}

}  // namespace
