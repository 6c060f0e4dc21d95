// Decode launches of the JPEG decode processor on the simulated device: the
// rotation kind and sizes, the entries the device receives, the task uids,
// the undo of every refusal, the memory of launched tasks over time, the
// caller-stream launches and the graph operator's entries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <thread>

#include "engine/WexaDevNotifyMgr.h"
#include "jpeg/JpegdFormat.h"
#include "jpeg/JpegdSoftDec.h"
#include "alloc_fault.h"
#include "call_sweep.h"
#include "jpeg_test_support.h"
#include "jpegd_launch_fixture.h"

namespace jpegd_test {
namespace {

using Ovra::Jpegd::RotateInfo;
using Ovra::Jpegd::SetPixelFormatBits;

// Takes decodes from a parsed stream to the entries the simulated device received. A usual test
// puts a picture into a DeviceStream, lets Parse fill a JpegdInfo, describes the target with
// Output, launches, and frees the host copy with Done. Channel launches deliver through GetResult,
// while the ForTvl launches queue on the caller's stream and answer the picture description at
// once. Refusal tests make a platform call or an allocation fail, then compare live memory, pool
// and references with a snapshot. Held reports and events freeze a decode between submission and
// completion, so that what must stay alive can be checked.
constexpr uint32_t kUnknown = 10000;
constexpr uint32_t kErrNoMemory = 0xA005800C;

// Orientation 1 is upright in EXIF and 2 to 8 are its mirrors and turns. Anything else, such as
// the 0 and 9 of the damaged rows, is treated as upright.
bool Turns(uint32_t orientation) { return orientation >= 2 && orientation <= 8; }

// Calls GetRotateInfo on hand-made descriptions, so nothing is launched. An orientation that turns
// must set exactly one of vpcRotate and cpuRotate, and one that does not must set neither.
TEST_F(LaunchTest, RotationKindBySizeFormatAndChip) {
  const struct {
    const char* name;
    uint32_t orientation, format, raw, w, h, picW, picH;
    // visionOn7 is the expectation for chip types 7 and 8, visionOn5 for the others. They differ
    // only for the picture 5000 wide. In the rows that do not turn they have no effect, because
    // both flags are expected to be 0 there.
    bool visionOn5, visionOn7;
  } cases[] = {
      {"within 4096", 6, 2, 2, 4000, 3000, 3000, 4000, true, true},
      {"5000 wide", 6, 2, 2, 5000, 3000, 3000, 5000, false, true},
      {"decoder's format, raw 4:2:0", 6, kUnknown, 2, 64, 32, 0, 0, true, true},
      {"decoder's format, raw 4:4:4", 6, kUnknown, 0, 64, 32, 0, 0, false, false},
      {"decoder's format, raw 4:4:0", 6, kUnknown, 3, 64, 32, 0, 0, false, false},
      {"format 5", 6, 5, 0, 64, 32, 32, 64, false, false},
      {"mirror only", 2, 1, 2, 64, 32, 64, 32, true, true},
      {"upright", 1, 2, 2, 64, 32, 64, 32, false, false},
      {"damaged 0", 0, 2, 2, 64, 32, 64, 32, false, false},
      {"damaged 9", 9, 2, 2, 64, 32, 64, 32, false, false},
  };
  const bool pellV2 = processor->ChipType() == 7 || processor->ChipType() == 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegdInfo info{};
    info.width = c.w;
    info.height = c.h;
    info.orientation = c.orientation;
    // Orientations 5 to 8 exchange the sides: 4000 x 3000 with orientation 6 becomes 3000 x 4000,
    // while a mirror such as 2 keeps 64 x 32.
    const bool swap = c.orientation >= 5 && c.orientation <= 8;
    info.rotWidth = swap ? c.h : c.w;
    info.rotHeight = swap ? c.w : c.h;
    info.rawFormat = c.raw;
    TaskInfo task{};
    task.outPicInfo.picInfo.width = c.picW;
    task.outPicInfo.picInfo.height = c.picH;
    SetPixelFormatBits(task.outPicInfo.picInfo, c.format);
    processor->GetRotateInfo(task, info);
    const bool vision = pellV2 ? c.visionOn7 : c.visionOn5;
    EXPECT_EQ(task.vpcRotate, Turns(c.orientation) && vision ? 1 : 0);
    EXPECT_EQ(task.cpuRotate, Turns(c.orientation) && !vision ? 1 : 0);
    // From here on only the upright rows go on. For them the later rotation steps must do nothing
    // at all: GetRotationSqe succeeds without adding an entry, and ReturnRotateInfo leaves the
    // record as it was.
    if (Turns(c.orientation)) continue;
    const TaskInfo before = task;
    std::vector<Ovra::Sqe> sqes;
    void* tlv = nullptr;
    EXPECT_EQ(processor->GetRotationSqe(task, sqes, tlv), 0u);
    EXPECT_TRUE(sqes.empty());
    processor->ReturnRotateInfo(task);
    EXPECT_EQ(std::memcmp(&before, &task, sizeof(task)), 0) << "nothing changes";
  }
}

// Checks the rounding of the four sides and the strides derived from them. Width strides go up to
// a multiple of 64 and height strides to a multiple of 16: a turned picture of 1002 x 668 gets
// 1024 and 672, and one of 1000 x 601 gets 1024 and 608.
TEST_F(LaunchTest, AlignedSizesFollowTheModeAndTheTurn) {
  const struct {
    const char* name;
    uint32_t format, mode, orientation;
    // The sides are taken as given and not derived from each other. The 4:2:2 rows on their side
    // pass rotWidth 1001 beside a height of 601, and the turned width still rounds to 1000 on its
    // own.
    RotateInfo in;  // width, height, rotWidth, rotHeight (and the strides) matter
    uint32_t width, height, rotWidth, rotHeight, rotWidthStride, rotHeightStride;
  } cases[] = {
      {"4:2:0 rounds up in mode 1",
       1,
       1,
       6,
       {667, 1001, 0, 0, 0, {}, 0, 6, 1001, 667, 0, 0},
       668,
       1002,
       1002,
       668,
       1024,
       672},
      {"4:2:2 on its side: the sides before the turn round up",
       3,
       0,
       6,
       {1001, 601, 0, 0, 0, {}, 0, 6, 1001, 1001, 0, 0},
       1002,
       601,
       1000,
       1001,
       1024,
       1008},
      {"4:2:2 upright keeps mode 0",
       3,
       0,
       3,
       {1001, 601, 0, 0, 0, {}, 0, 3, 1001, 601, 0, 0},
       1000,
       601,
       1000,
       601,
       1024,
       608},
      {"mode 2 rounds every side down",
       3,
       2,
       6,
       {1001, 601, 0, 0, 0, {}, 0, 6, 1001, 1001, 0, 0},
       1000,
       600,
       1000,
       1000,
       1024,
       1008},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RotateInfo r = c.in;
    ko_vdec_pic_info pic{};
    SetPixelFormatBits(pic, c.format);
    // The strides start at 0 in each row, so the values checked below come from this call. It
    // computes them from the sides after rounding: 667 becomes 668 first, and 668 then gives the
    // height stride 672.
    processor->SetAlignedWidthAndHeight(r, pic, static_cast<ko_jpegd_precision_mode>(c.mode));
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
    EXPECT_EQ(r.rotWidth, c.rotWidth);
    EXPECT_EQ(r.rotHeight, c.rotHeight);
    EXPECT_EQ(r.rotWidthStride, c.rotWidthStride);
    EXPECT_EQ(r.rotHeightStride, c.rotHeightStride);
  }
  // Grey (0) and 4:4:4 (5) have no subsampled chroma, so odd sides are fine as they are and no
  // mode changes them.
  for (uint32_t format : {0u, 5u}) {
    for (uint32_t mode = 0; mode <= 2; ++mode) {
      // The turned strides 7 and 9 are multiples of neither 64 nor 16, so a recomputed stride
      // would show in the comparison.
      RotateInfo r{1001, 667, 0, 0, 0, {}, 0, 6, 667, 1001, 7, 9};
      const RotateInfo before = r;
      ko_vdec_pic_info pic{};
      SetPixelFormatBits(pic, format);
      processor->SetAlignedWidthAndHeight(r, pic, static_cast<ko_jpegd_precision_mode>(mode));
      EXPECT_EQ(std::memcmp(&r, &before, sizeof(r)), 0) << "format " << format << ", mode " << mode;
    }
  }
}

TEST_F(LaunchTest, EntriesOfEachLaunchKind) {
  int visionReports = 0;
  // A vision entry inside a decode must not report a completion of its own, since the decode
  // itself reports one. This callback counts the ones that arrive, and the test expects none.
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(Ovra::STREAM_VPC,
                                                    [&visionReports](uint64_t, Ovra::CQ_RESULT*) { ++visionReports; });
  const struct {
    const char* name;
    // Chooses the launch call: LaunchSoftTask when true, LaunchTask otherwise. The entries differ
    // in that a software launch has no hardware entry "14" in front.
    bool software;
    Bytes jpeg;
    uint32_t format;
    std::vector<std::string> entries;
  } cases[] = {
      {"software, upright", true, ExifJpeg(64, 32, 0), 2, {"OvraJpegdSoft"}},
      {"hardware, upright", false, ExifJpeg(64, 32, 1), 2, {"14", "OvraJpegdSoft"}},
      {"hardware, CPU turn", false, ExifJpeg(64, 32, 6, 1, 1), 6, {"14", "OvraJpegdSoft", "OvraJpegdRotate"}},
      {"hardware, vision turn", false, ExifJpeg(64, 32, 6), 2, {"14", "OvraJpegdSoft", "12"}},
      {"software, vision turn", true, ExifJpeg(64, 32, 8), 2, {"OvraJpegdSoft", "12"}},
  };
  const int32_t chn = Receiving(4);
  DeviceBuffer out(1u << 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLaunches();
    DeviceStream stream(c.jpeg);
    JpegdInfo info = Parse(stream.record);
    ko_vdec_pic_info pic = Output(out.Addr(), c.format, 1u << 16);
    if (c.software) info.needSoftDecode = 1;
    const uint32_t ret = c.software ? processor->LaunchSoftTask(chn, stream.record, pic, info, 0)
                                    : processor->LaunchTask(chn, &stream.record, &pic, info, 0);
    Done(info);
    ASSERT_EQ(ret, 0u);
    const std::vector<SeenEntry> seen = LastEntries();
    EXPECT_EQ(Names(seen), c.entries);
    // The software-decode kernel comes first in a software launch and second, behind the hardware
    // entry, in a hardware one. A turn, by kernel or by the vision engine, comes after it because
    // it needs the decoded picture.
    const size_t soft = c.software ? 0 : 1;
    ASSERT_GT(seen.size(), soft);
    EXPECT_EQ(seen[soft].flag, c.software ? 0 : 1) << "word 3 of the software-decode entry";
    ASSERT_EQ(seen[soft].args.size(), 300u);
    TaskInfo carried{};
    // The kernel's argument block is 300 bytes and the task description starts at byte 28. It is
    // copied out rather than read in place, since a byte offset into a vector promises no
    // alignment for TaskInfo.
    std::memcpy(&carried, seen[soft].args.data() + 28, sizeof(carried));
    EXPECT_EQ(carried.needSoftDecode, c.software ? 1 : 0);
    EXPECT_EQ(carried.hardwareTask, c.software ? 0 : 1);
    EXPECT_EQ(carried.stream.addr, stream.record.addr) << "the caller's stream record";
    if (c.entries.back() == "12") {
      // The turn's entry has to carry the command list that the vision side made, not the decode's
      // own.
      EXPECT_EQ(seen.back().sqe.Addr(Ovra::Sqe::kWordCmdListAddr), reinterpret_cast<uintptr_t>(vision.cmdList));
    }
    ko_video_frame_info frame{};
    // Fetching the result is what gives the launch's command lists back. Without this fetch the
    // read-only count below would not be 0.
    EXPECT_EQ(processor->GetResult(chn, &frame, nullptr, 1000), 0u);
    EXPECT_EQ(processor->GetResult(chn, &frame, nullptr, 0), kErrBufEmpty) << "one completion per decode";
    EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 0u);
  }
  EXPECT_EQ(visionReports, 0);
  // The counting callback refers to a local of this test, so an empty one replaces it before that
  // local goes out of scope.
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(Ovra::STREAM_VPC, [](uint64_t, Ovra::CQ_RESULT*) {});
}

// A uid carries the channel in its high 32 bits and a count per channel in the low 32. The first
// launch on channel 7 gets 0x700000001 and the second 0x700000002.
TEST_F(LaunchTest, TaskUidsCountPerChannelAndWrap) {
  const int32_t chn = Receiving(7);
  const Bytes jpeg = ExifJpeg(64, 32, 0);
  DeviceBuffer out(1u << 16);
  const uint64_t base = static_cast<uint64_t>(7) << 32;
  taven_sim::ReportScript held;
  // Held reports keep the launched tasks in the in-flight map, which is the only place this test
  // can see their uids.
  held.mode = taven_sim::ReportMode::kHeld;
  held.count = -1;
  taven_sim::ScriptReports(held);
  auto launch = [&] {
    DeviceStream stream(jpeg);
    JpegdInfo info = Parse(stream.record);
    info.needSoftDecode = 1;
    ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
    EXPECT_EQ(processor->LaunchSoftTask(chn, stream.record, pic, info, 0), 0u);
    Done(info);
  };
  auto inFlight = [&](uint64_t uid) {
    // The map is probed by removing the record. It has to be put back under the same uid, or the
    // later completion would find no task and the fetch for it would time out.
    TaskInfo* task = Ctx(chn)->UnmapTask(uid);
    if (task != nullptr) Ctx(chn)->MapTask(uid, task);
    return task != nullptr;
  };
  launch();
  launch();
  EXPECT_TRUE(inFlight(base | 1));
  EXPECT_TRUE(inFlight(base | 2));
  // Seeds the last number given out, so the next two launches get 0xFFFFFFFF and then 0. The wrap
  // must not carry into the high word, which would turn channel 7 into channel 8.
  processor->SeedTaskSeq(0, chn, 0xFFFFFFFEu);
  launch();
  launch();
  EXPECT_TRUE(inFlight(base | 0xFFFFFFFFull));
  EXPECT_TRUE(inFlight(base)) << "the low word wraps to 0";
  taven_sim::ClearReportScripts();
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 4u);
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  ko_video_frame_info frame{};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(processor->GetResult(chn, &frame, nullptr, 1000), 0u);
}

// Each row makes LaunchTask fail at a different step. Afterwards the channel's reference count,
// its pool, the live memory and the caller's picture description must be what they were before the
// call.
TEST_F(LaunchTest, RefusalsUndoEverything) {
  const int32_t chn = Receiving(5);
  // This channel has no stream of its own, which is what the engine refuses with -1. That refusal
  // comes late, after the command lists and the rotation were prepared, so it has the most to
  // undo.
  const int32_t noStream = Receiving(6, true);
  // Made without StartRecvStream, so the launch has to turn it away before it takes a record from
  // the pool.
  NewChannel(3);  // not receiving
  DeviceBuffer out(1u << 16);
  const Bytes upright = ExifJpeg(64, 32, 0);
  const Bytes turned = ExifJpeg(64, 32, 6);
  const Bytes cpuTurned = ExifJpeg(64, 32, 6, 1, 1);
  std::vector<TaskInfo*> taken;
  const struct {
    const char* name;
    int32_t chn;
    const Bytes* jpeg;
    uint32_t format;
    std::function<void()> arm;
    uint32_t code;
    bool rotating;
  } cases[] = {
      {"not receiving", 3, &upright, 2, [] {}, kErrNotPerm, false},
      {"full pool", chn, &upright, 2,
       [&] {
         // Takes all 64 records, and the launch with time-out 0 then finds none and does not wait.
         // They are given back after the call, or the later rows on this channel would fail with
         // the same code.
         for (int i = 0; i < 64; ++i) taken.push_back(Ctx(chn)->AllocTask(0));
       },
       kErrBufFull, false},
      {"parse refuses the output format", chn, &upright, 7, [] {}, kErrIllegalParam, false},
      {"no read-only memory", chn, &upright, 2, [] { taven_sim::FailCalls("halMemAlloc", 1, 1); }, kErrNoMem, false},
      {"no command list", chn, &upright, 2, [] { taven_sim::FailCalls("ioctl:/dev/ovra_cmdlist", 1, -1); },
       kErrSysError, false},
      {"engine -1", noStream, &upright, 2, [] {}, kErrSysError, false},
      {"engine -1, CPU turn", noStream, &cpuTurned, 6, [] {}, kErrSysError, true},
      {"engine -1, vision turn", noStream, &turned, 2, [] {}, kErrSysError, true},
      {"vision refuses", chn, &turned, 2, [this] { vision.refusal = 0xA0058008; }, kErrSysError, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceStream stream(*c.jpeg);
    JpegdInfo info = Parse(stream.record);
    ko_vdec_pic_info pic = Output(out.Addr(), c.format, 1u << 16);
    const ko_vdec_pic_info callers = pic;
    const int32_t refs = Ctx(c.chn)->GetRef();
    // The snapshot comes after Parse, so a host copy that the parse made counts on both sides. It
    // stays the test's to free with Done at the end of the row.
    const MemoryCounts before = MemoryCounts::Now();
    taven_sim::ResetCaptures();
    c.arm();
    EXPECT_EQ(processor->LaunchTask(c.chn, &stream.record, &pic, info, 0), c.code);
    if (c.code == kErrBufFull) EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty()) << "no log line";
    if (c.code == kErrNotPerm) {
      const std::string refused = "dev[0] chn[3] has not been set to receive stream, not permit to send stream";
      const ovra_test::Site launch{"LaunchTask", "JpegdLaunch.cpp"};
      // A site is the function and the file that a line names. One element in the list also means
      // that the line was logged just once.
      EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, refused), std::vector<ovra_test::Site>{launch});
      EXPECT_EQ(ovra_test::ReportsOf(refused), std::vector<ovra_test::Site>{launch});
    }
    taven_sim::ClearFaults();
    vision.refusal = 0;
    for (TaskInfo* t : taken) Ctx(chn)->FreeTask(t);
    taken.clear();
    EXPECT_EQ(Ctx(c.chn)->GetRef(), refs);
    EXPECT_EQ(Ctx(c.chn)->GetLeftTaskSize(), 0);
    EXPECT_EQ(MemoryCounts::Now(), before);
    EXPECT_EQ(std::memcmp(&pic, &callers, sizeof(pic)), 0) << "the caller's description stays";
    if (c.rotating) {
      const TaskInfo* record = Ctx(c.chn)->Record(63);
      EXPECT_TRUE(record->outPicInfo.rotateInfo.workspaces.empty());
      EXPECT_EQ(record->outPicInfo.rotateInfo.chipOutAddr, 0u);
    }
    Done(info);
  }
}

// The error lines of the call, from the first that `first` begins.
std::vector<std::string> ErrorsFrom(const std::string& first) {
  const std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
  for (size_t i = 0; i < errors.size(); ++i) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // test for a prefix.
    if (errors[i].rfind(first, 0) == 0) return std::vector<std::string>(errors.begin() + i, errors.end());
  }
  // When no line begins with the wanted text the whole list is returned, so the failing comparison
  // prints what was logged instead of nothing.
  return errors;
}

// Each layer logs a line of its own on the way out. A failed workspace allocation gives four
// lines, from the runtime wrapper's "malloc device memory failed" up to the launch's "setWorkspace
// failed", and the row lists them in that order.
TEST_F(LaunchTest, EarlyStepsOfAChannelLaunchNameTheirRefusal) {
  ASSERT_TRUE(ovra_test::MallocFaultsAvailable()) << "this executable wraps malloc";
  const int32_t chn = Receiving(5);
  DeviceBuffer out(1u << 16);
  const struct {
    const char* name;
    // Rows with this set need a launch that copies the stream to host memory, so they are skipped
    // in device run mode.
    bool hostOnly;
    bool hostCopy;  // the launch copies the stream to the host itself
    bool turned;
    std::function<void()> arm;
    uint32_t code;
    std::vector<std::string> errors;  // the call's error lines from the first
  } cases[] = {
      {"host copy of the stream", true, true, false, [] { taven_sim::FailCalls("rtMallocHost", 1, 107000); },
       kErrNoMem,
       {"malloc host memory failed, runtime result = 107000", "malloc host stream buf failed",
        "dev[0] chn[5] setTaskInfo failed"}},
      {"workspace", false, false, true, [] { taven_sim::FailCalls("rtMalloc", 1, 207001); }, kErrNoMem,
       {"malloc device memory failed, runtime result = 207001", "malloc device image buffer failed",
        "set workspace failed, mode = 1", "dev[0] chn[5] setWorkspace failed"}},
      {"TLV buffer", false, false, true, [] { ovra_test::FailNextMallocOfSize(JpegdProcessor::kTlvBufSize); },
       kErrNoMem, {"malloc memory failed\n", "dev[0] chn[5] malloc tlvlist buf failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hostOnly && DeviceRunMode()) continue;
    DeviceStream stream(ExifJpeg(64, 32, c.turned ? 6 : 0));
    JpegdInfo info = Parse(stream.record);
    // Frees the copy that the parse made, so that the launch has to make its own and runs into the
    // failing rtMallocHost.
    if (c.hostCopy) Done(info);
    ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
    const int32_t refs = Ctx(chn)->GetRef();
    const MemoryCounts before = MemoryCounts::Now();
    taven_sim::ResetCaptures();
    c.arm();
    EXPECT_EQ(processor->LaunchTask(chn, &stream.record, &pic, info, 0), c.code);
    (void)ovra_test::DisarmMallocFault();
    taven_sim::ClearFaults();
    EXPECT_EQ(ErrorsFrom(c.errors.front()), c.errors);
    EXPECT_EQ(Reported("EN9999"), 2u) << "the runtime wrapper's and the launch's";
    EXPECT_EQ(Ctx(chn)->GetRef(), refs);
    EXPECT_EQ(Ctx(chn)->GetLeftTaskSize(), 0);
    EXPECT_EQ(MemoryCounts::Now(), before);
    Done(info);
  }
}

// The launches' user reference on the channel is a guard: a launch that
// ends by an exception (here the first allocation after the reference, its
// working record) gives it back, so that the channel can still be destroyed.
TEST_F(LaunchTest, ALaunchEndedByAnExceptionGivesTheChannelBack) {
  // The fault works by replacing operator new, which a sanitizer build already does itself.
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  const int32_t chn = Receiving(5);
  DeviceBuffer out(1u << 16);
  DeviceStream stream(ExifJpeg(64, 32, 0));
  JpegdInfo info = Parse(stream.record);
  ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
  // The index counts from 0, so this fails the very next allocation.
  ovra_test::FailNthAllocation(0);
  EXPECT_THROW((void)processor->LaunchTask(chn, &stream.record, &pic, info, 0), std::bad_alloc);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  Done(info);
  // ASSERT rather than EXPECT: with a reference still out, the destroy below would block instead
  // of failing.
  ASSERT_EQ(Ctx(chn)->GetRef(), 0) << "the reference was not given back: the destroy would wait for ever";
  Forget(chn);
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
}

// Every allocation of a channel launch failing in turn: a launch that ends
// by the exception gives back its pool record and everything it took, so
// that the channel's pool drains and the channel can still be destroyed.
TEST_F(LaunchTest, EachAllocationOfALaunchFailingGivesItsPoolRecordBack) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  DeviceBuffer out(1u << 16);
  for (const bool software : {false, true}) {
    SCOPED_TRACE(software ? "software" : "hardware");
    const int32_t chn = Receiving(5);
    // Orientation 6 and orientation 8 both need a turn, so each kind of launch also takes
    // workspaces and a vision command list before it may fail.
    DeviceStream stream(ExifJpeg(64, 32, software ? 8 : 6));
    JpegdInfo info = Parse(stream.record);
    int thrown = 0;
    // Starts at 1 because allocation 0 has the test above to itself. The loop leaves at the first
    // round whose fault never fired; 400 is only an upper bound.
    for (int n = 1; n < 400; ++n) {
      SCOPED_TRACE(n);
      ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
      const MemoryCounts before = MemoryCounts::Now();
      bool threw = false;
      uint32_t ret = 0;
      ovra_test::FailNthAllocation(n);
      try {
        ret = software ? processor->LaunchSoftTask(chn, stream.record, pic, info, 0)
                       : processor->LaunchTask(chn, &stream.record, &pic, info, 0);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool fired = ovra_test::DisarmAllocationFault();
      // Checked in every round, also when the launch answered with a code instead of the
      // exception, because a leaked reference would block the destroy in either case.
      ASSERT_EQ(Ctx(chn)->GetRef(), 0);
      if (!fired) {
        ASSERT_EQ(ret, 0u);
        // This launch succeeded and nobody fetches its result. The destroy after the loop
        // therefore also has to cope with a decode that was launched and never collected.
        break;
      }
      if (!threw) continue;  // answered with a code of its own
      ++thrown;
      EXPECT_EQ(Ctx(chn)->GetLeftTaskSize(), 0) << "the pool record was not given back: destroy would wait for ever";
      EXPECT_EQ(MemoryCounts::Now(), before);
    }
    // Guards against a loop that proves nothing: at least one failed allocation has to leave the
    // launch as an exception.
    EXPECT_GT(thrown, 0);
    Done(info);
    Forget(chn);
    EXPECT_EQ(processor->DestroyChn(chn), 0u);
  }
}

TEST_F(LaunchTest, ChannelsNeverCreatedAreReportedByEachLaunch) {
  DeviceStream stream(ExifJpeg(64, 32, 0));
  JpegdInfo info = Parse(stream.record);
  // The address is not backed by a buffer. Every launch here is refused before any picture could
  // be written to it.
  ko_vdec_pic_info pic = Output(0x300000000ull, 2, 1u << 16);
  const std::string reason =
      "An error occurred on channel resource 200. Reason: dev[0] channel[200] has not been created";
  taven_sim::ResetCaptures();
  EXPECT_EQ(processor->LaunchTask(200, &stream.record, &pic, info, 0), kErrUnexist);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), reason + "\n");
  // The channel check's line, then the launch's, each under its own name.
  const ovra_test::Site check{"CheckChanValid", "JpegdProcessor.cpp"};
  const ovra_test::Site hardware{"LaunchTask", "JpegdLaunch.cpp"};
  const ovra_test::Site software{"LaunchSoftTask", "JpegdLaunch.cpp"};
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, reason + "\n"), (std::vector<ovra_test::Site>{check, hardware}));
  taven_sim::ResetCaptures();
  EXPECT_EQ(processor->LaunchSoftTask(200, stream.record, pic, info, 0), kErrUnexist);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), reason);
  // The line of the channel check ends in a newline and that of LaunchSoftTask does not. The
  // comparison is exact, so the two can be told apart although the rest of the text is the same.
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, reason + "\n"), std::vector<ovra_test::Site>{check});
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, reason), std::vector<ovra_test::Site>{software});
  EXPECT_EQ(Reported("EN0005"), 2u) << "the channel check's and the launch's";
  // Numbers outside the tables are refused as such, before any channel check.
  for (int32_t chn : {-1, 256}) {
    SCOPED_TRACE(chn);
    taven_sim::ResetCaptures();
    EXPECT_EQ(processor->LaunchTask(chn, &stream.record, &pic, info, 0), kErrInvalidChn);
    EXPECT_EQ(processor->LaunchSoftTask(chn, stream.record, pic, info, 0), kErrInvalidChn);
    const std::string line = "dev[0] chn[" + std::to_string(chn) + "] is invalid, it should be in [0, 256)";
    // One line from each of the two launches. The channel check that logs "has not been created"
    // is not reached, so EN0005 is not reported.
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), (std::vector<std::string>{line, line}));
    EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, line), (std::vector<ovra_test::Site>{hardware, software}));
    EXPECT_EQ(ovra_test::ReportsOf(line), (std::vector<ovra_test::Site>{hardware, software}));
    EXPECT_EQ(Reported("EN0005"), 0u);
  }
  Done(info);
}

// The workspaces a software-decode entry's task description names, read
// from its argument block when the kernel runs; true when they are live.
bool WorkspacesLiveAt(const taven_sim::KernelCall& call) {
  constexpr size_t kTaskAt = 28;
  // Adds the offsets of the nested members to the start of the task description, which gives the
  // place of the workspace list within the block. The list is thus read from the copy the device
  // received, not from the pool record, which may have gone back by then.
  constexpr size_t kListAt = kTaskAt + offsetof(TaskInfo, outPicInfo) + offsetof(Ovra::Jpegd::OutPicInfo, rotateInfo) +
                             offsetof(Ovra::Jpegd::RotateInfo, workspaces);
  if (call.args.size() < kListAt + sizeof(Ovra::Jpegd::WorkspaceList)) return false;
  Ovra::Jpegd::WorkspaceList list{};
  std::memcpy(&list, call.args.data() + kListAt, sizeof(list));
  // A task that names no workspace counts as a failure here, since the caller expects the decode
  // to have some.
  if (list.empty()) return false;
  for (uint64_t addr : list) {
    bool live = false;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
      live = live || (block.kind == taven_sim::MemoryKind::kDevice &&
                      reinterpret_cast<uintptr_t>(block.address) == addr);
    }
    if (!live) return false;
  }
  return true;
}

// A refused submission of a decode with a rotation. Refused by the runtime,
// it queued nothing: the command lists and workspaces go at once, the record
// goes back, and the decode manager may decode in software (entriesMayRun
// 0). Refused after the entries were queued (a failed task-id query), they
// still run: their command lists and workspaces go behind the engine's
// event, stay across the destroy, which waits until the entries ran, and are
// freed then. Without that event they are kept for good (one line).
TEST_F(LaunchTest, ARefusedSubmissionFreesWhatItsEntriesNameOnlyOnceTheyRan) {
  const int32_t chn = Receiving(8);
  DeviceBuffer out(1u << 16);
  const MemoryCounts before = MemoryCounts::Now();
  DeviceStream stream(ExifJpeg(64, 32, 6));
  JpegdInfo info = Parse(stream.record);
  ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
  // The runtime refuses the submission itself, so no entry reaches the device and everything can
  // be freed before the call returns.
  taven_sim::FailCalls("rtMultipleTaskInfoLaunch", 1, 1);
  EXPECT_EQ(processor->LaunchTask(chn, &stream.record, &pic, info, 0), kErrSysError);
  const ovra_test::Site launch{"LaunchTask", "JpegdLaunch.cpp"};
  EXPECT_EQ(ovra_test::ReportsOf("dev[0] chn[8] launchWexa failed"), std::vector<ovra_test::Site>{launch});
  // The entry's words are logged on behalf of the launch too.
  size_t wordLines = 0;
  for (const std::string& line : ovra_test::LogTexts(taven_sim::kInfo)) {
    if (line.find("sqe word4 ") == std::string::npos) continue;
    ++wordLines;
    EXPECT_NE(line.find("] [LaunchTask:"), std::string::npos) << line;
  }
  EXPECT_EQ(wordLines, 1u);
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "dev[0] chn[8] launchWexa failed"),
            std::vector<ovra_test::Site>{launch});
  EXPECT_EQ(info.entriesMayRun, 0) << "nothing was queued";
  MemoryCounts now = MemoryCounts::Now();
  EXPECT_EQ(now.readOnly, before.readOnly) << "the command lists went at once";
  EXPECT_EQ(now.device, before.device + 1) << "and the workspaces (the stream copy stays)";
  EXPECT_EQ(Ctx(chn)->GetLeftTaskSize(), 0) << "the record went back";
  EXPECT_TRUE(Ctx(chn)->Record(63)->outPicInfo.rotateInfo.workspaces.empty());
  EXPECT_EQ(Ctx(chn)->Record(63)->outPicInfo.rotateInfo.chipOutAddr, 0u);

  // Queued, then refused: the device runs the entries later, the software
  // decode reading the workspaces its task description names.
  std::atomic<int> runs{0};
  std::atomic<int> liveAtRun{0};
  // Replaces the kernel on the simulated device. It looks at the workspaces at the moment the
  // decode runs, which is the moment they have to be alive.
  taven_sim::RegisterKernelHandler("libovra_ops.so", "OvraInnerProcessor", [&](const taven_sim::KernelCall& call) {
    ++runs;
    if (WorkspacesLiveAt(call)) ++liveAtRun;
    return 0;
  });
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  // The task id is asked for after the runtime has accepted the entries. Failing this query makes
  // the launch answer an error although the entries are queued and will run.
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  // Cleared so that the 1 expected below can only come from this launch.
  info.entriesMayRun = 0;
  EXPECT_EQ(processor->LaunchTask(chn, &stream.record, &pic, info, 0), kErrSysError);
  EXPECT_EQ(info.entriesMayRun, 1) << "no software decode beside the queued entries";
  now = MemoryCounts::Now();
  EXPECT_EQ(now.readOnly, before.readOnly + 2) << "decode and vision command lists";
  EXPECT_EQ(now.device, before.device + 2 + 1) << "two workspaces (and the stream copy)";
  EXPECT_EQ(Ctx(chn)->GetLeftTaskSize(), 0) << "the record went back: the runtime copied it";
  Forget(chn);
  // Taken before the destroyer starts. A count above it shows that the destroy has reached its
  // wait.
  const uint64_t queries = taven_sim::CallCount("rtEventQuery");
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    EXPECT_EQ(processor->DestroyChn(chn), 0u);
    destroyed = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The wait for the engine's event queries it.
  while (taven_sim::CallCount("rtEventQuery") == queries && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  // Gives a destroy that does not really wait the time to finish, so that the flag read next would
  // show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Both samples are taken before the entries are released, since the release changes them. They
  // are judged only after the join.
  const bool waited = !destroyed.load();
  const MemoryCounts whileWaiting = MemoryCounts::Now();
  // The queued entries run only now, which completes the event behind them and lets the destroy go
  // on.
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u) << "the refused entries run";
  destroyer.join();
  EXPECT_TRUE(waited) << "the destroy waits for the refused entries";
  EXPECT_EQ(whileWaiting, now) << "freed under the queued entries";
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(liveAtRun.load(), 1) << "the software decode ran on freed workspaces";
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "an entry ran on a freed command list";
  now = MemoryCounts::Now();
  EXPECT_EQ(now.readOnly, before.readOnly);
  EXPECT_EQ(now.device, before.device + 1) << "only the stream copy is left";
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);

  // No event behind them: kept for good, one line.
  const int32_t other = Receiving(8);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  // Fails the event that would tell when the entries have run. Nothing can say then that their
  // memory is no longer in use, so the launch has to give it up rather than free it.
  taven_sim::FailCalls("rtEventCreateWithFlag", 1, 8);
  const std::vector<taven_sim::MemoryBlock> was = taven_sim::LiveMemory();
  EXPECT_EQ(processor->LaunchTask(other, &stream.record, &pic, info, 0), kErrSysError);
  Forget(other);
  EXPECT_EQ(processor->DestroyChn(other), 0u);
  EXPECT_EQ(taven_sim::CountLogs("deferred release: keep memory"), 1u);
  EXPECT_EQ(ovra_test::KeptForGoodNow().blocks.size(), 4u) << "two command lists, two workspaces";
  // Freed here only so that the test leaves nothing behind.
  size_t left = 0;
  // Whatever was not alive in the earlier snapshot was left by this launch: the four blocks
  // counted above.
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    bool old = false;
    for (const taven_sim::MemoryBlock& b : was) old = old || b.address == block.address;
    if (old) continue;
    ++left;
    void* p = block.address;
    // Read-only memory and device memory have different release calls, so the kind of the block
    // decides.
    EXPECT_EQ(block.kind == taven_sim::MemoryKind::kReadOnly ? Ovra::Runtime::FreeReadOnlyMem(p)
                                                             : Ovra::Runtime::FreeDevMem(p),
              0);
  }
  EXPECT_EQ(left, 4u);
  Done(info);
}

// A decode the engine refused after queuing its entries when the engine
// stops while the channel's destroy already waits for them (only the stop
// ends them): the stop does not wait for that wait, and the destroy takes
// the stop as the entries' end, freeing their command lists and workspaces.
TEST_F(LaunchTest, AStopWhileADestroyWaitsForTheRefusedEntriesEndsThatWait) {
  const int32_t chn = Receiving(9);
  DeviceBuffer out(1u << 16);
  const MemoryCounts before = MemoryCounts::Now();
  DeviceStream stream(ExifJpeg(64, 32, 0));
  JpegdInfo info = Parse(stream.record);
  ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
  taven_sim::ResetCaptures();
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  ASSERT_EQ(processor->LaunchTask(chn, &stream.record, &pic, info, 0), kErrSysError);
  // The picture is upright, so the refused launch leaves a command list but no workspaces. The
  // device count at the end therefore differs from the first snapshot only by the stream copy.
  EXPECT_GT(MemoryCounts::Now().readOnly, before.readOnly) << "the refused entries' command lists";
  Forget(chn);
  // Takes the destroy and the stop as two calls to run against each other. The entries are never
  // released by the test, so a destroy that ignored the stop would not return.
  ovra_test::StopWhileADestroyWaits([&] { return processor->DestroyChn(chn); },
                                    [] { Ovra::WexaEngine::Instance()->Stop(0); });
  const MemoryCounts now = MemoryCounts::Now();
  EXPECT_EQ(now.readOnly, before.readOnly);
  EXPECT_EQ(now.device, before.device + 1) << "only the stream copy is left";
  Done(info);
}

// The platform calls around a channel launch with a vision turn that the
// engine refuses after queuing its entries (they run only later): the
// refused launch, a decode and fetch after it and the channel's destroy
// while the refused entries have not run, each call failing in turn. Every
// call answers 0 or a code of the module, the destroy ends once the entries
// ran, nothing they name is freed before they ran, nothing is left but what
// was kept for good (logged), and a channel made afterwards decodes.
TEST_F(LaunchTest, EachPlatformCallAroundAQueuedRefusalFailingFreesNothingItsEntriesUse) {
  DeviceBuffer out(1u << 16);
  const Bytes jpeg = ExifJpeg(64, 32, 6);
  DeviceStream stream(jpeg);
  JpegdInfo info = Parse(stream.record);
  // The codes of this module share their upper 24 bits: 0xA005800F masks to 0xA0058000 and passes.
  // A code of the vision manager such as 0xA0078003 does not, so one that slips through
  // untranslated is caught.
  const auto isCode = [](uint32_t ret) { return ret == 0 || (ret & 0xFFFFFF00u) == 0xA0058000u; };
  constexpr int32_t kChn = 11;
  // Makes a new channel for each round. It is forgotten at once because the scenario destroys it
  // itself, and the fixture must not do so a second time.
  const auto take = [&] {
    (void)Receiving(kChn);
    Forget(kChn);
    return kChn;
  };
  const auto scenario = [&](int32_t chn) {
    ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
    taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
    // Each launch works on a copy of the parsed stream, so entriesMayRun set by the refused one
    // does not reach the next. The copies share the host buffer, which is freed once, through
    // info, at the end.
    JpegdInfo refused = info;
    EXPECT_TRUE(isCode(processor->LaunchTask(chn, &stream.record, &pic, refused, 0)));
    // Only the first launch is to run late. The second one gets normal completions, so its result
    // can be fetched while the refused entries are still queued.
    taven_sim::ClearReportScripts();
    JpegdInfo next = info;
    pic = Output(out.Addr(), 2, 1u << 16);
    const uint32_t launched = processor->LaunchTask(chn, &stream.record, &pic, next, 0);
    EXPECT_TRUE(isCode(launched));
    ko_video_frame_info frame{};
    // A refused launch has no result, and waiting for one would only use up the time-out.
    if (launched == 0) EXPECT_TRUE(isCode(processor->GetResult(chn, &frame, nullptr, 1000)));
    const auto destroy = [&] { return processor->DestroyChn(chn); };
    EXPECT_TRUE(isCode(ovra_test::DestroyBeforeQueuedEntriesRan(destroy, kErrUnexist)));
  };
  const std::vector<std::string> swept = ovra_test::WithEngineCalls(
      {"halMemAlloc", "halMemFree", "rtMalloc", "rtFree", "rtMallocHost", "rtFreeHost", "rtMemcpy",
       "rtMultipleTaskInfoLaunch", "rtEventCreateWithFlag", "rtEventRecord", "rtEventQuery", "rtEventSynchronize",
       "rtEventDestroy"});
  const std::vector<ovra_test::PlatformCall> calls =
      ovra_test::SweepPlatformCalls(swept, 8, take, scenario, ovra_test::TaskIdQueryRefusal());
  ovra_test::ExpectRefusalCallsSwept(calls);
  (void)Receiving(kChn);
  // Uses the same channel number once more to show that no round left the processor or the engine
  // in a state that stops later decodes.
  EXPECT_EQ(DecodeAndFetch(kChn, jpeg, 2, out), 0u);
  Done(info);
}

// The queued refusal with each allocation failing in turn: an exception
// before the entries reached the device gives back everything; after the
// engine's answer nothing throws, and what the entries name goes behind the
// engine's event, or is kept for good when the list has no room for it
// (its line says so; the test frees it). Nothing they use is freed before
// they ran.
TEST_F(LaunchTest, EachAllocationOfAQueuedRefusalFailingFreesNothingItsEntriesUse) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  DeviceBuffer out(1u << 16);
  DeviceStream stream(ExifJpeg(64, 32, 6));
  for (const bool software : {false, true}) {
    SCOPED_TRACE(software ? "software" : "hardware");
    JpegdInfo info = Parse(stream.record);
    ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
    bool deferred = false;
    bool keptForGood = false;
    for (int n = 0; n < 200; ++n) {
      SCOPED_TRACE(n);
      // Each round destroys its channel, so the next one makes it again under the same number.
      const int32_t chn = Receiving(10);
      const std::vector<taven_sim::MemoryBlock> before = taven_sim::LiveMemory();
      taven_sim::ResetCaptures();
      taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
      // Armed in every round, so even the one in which no allocation fails ends in a refusal. That
      // is why a launch that did not throw must answer something other than 0.
      taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
      ovra_test::FailNthAllocation(n);
      bool threw = false;
      uint32_t ret = 0;
      try {
        ret = software ? processor->LaunchSoftTask(chn, stream.record, pic, info, 0)
                       : processor->LaunchTask(chn, &stream.record, &pic, info, 0);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool fired = ovra_test::DisarmAllocationFault();
      taven_sim::ClearFaults();
      taven_sim::ClearReportScripts();
      // Only the engine's answer leads to this report, so it tells whether the entries had been
      // submitted when the allocation failed.
      const bool answered = !ovra_test::ReportsOf("dev[0] chn[10] launchWexa failed").empty();
      // Once the entries are queued, an exception would skip the step that hands their memory to
      // the event, and that memory would be freed under them or lost.
      EXPECT_FALSE(threw && answered) << "an exception after the engine's answer";
      // Before the engine: a refusal of its own or the exception.
      if (answered) EXPECT_EQ(ret, kErrSysError);
      if (!threw) EXPECT_NE(ret, 0u);
      ASSERT_EQ(Ctx(chn)->GetRef(), 0);
      EXPECT_EQ(Ctx(chn)->GetLeftTaskSize(), 0) << "the record went back";
      (void)taven_sim::ReleaseHeldReports();
      Forget(chn);
      EXPECT_EQ(processor->DestroyChn(chn), 0u);
      EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "an entry ran on freed memory";
      // The line is logged when the list of deferred releases cannot grow. The memory is then left
      // allocated, because freeing it could pull it from under entries still to run.
      const bool noRoom = taven_sim::CountLogs("no room to wait for its event") == 1;
      deferred = deferred || (answered && !noRoom);
      keptForGood = keptForGood || noRoom;
      std::vector<taven_sim::MemoryBlock> left;
      for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
        bool old = false;
        for (const taven_sim::MemoryBlock& b : before) old = old || b.address == block.address;
        if (!old) left.push_back(block);
      }
      // Two command lists (one without the hardware decode) and two workspaces.
      EXPECT_EQ(left.size(), noRoom ? (software ? 3u : 4u) : 0u);
      for (taven_sim::MemoryBlock& block : left) {
        if (block.kind == taven_sim::MemoryKind::kReadOnly) {
          EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(block.address), 0);
        } else {
          EXPECT_EQ(Ovra::Runtime::FreeDevMem(block.address), 0);
        }
      }
      // The fault did not fire, so every allocation of the launch has had its turn.
      if (!fired) break;
    }
    // Both outcomes have to turn up in some round. Otherwise the checks above could pass without
    // ever having seen a deferred release or one that found no room.
    EXPECT_TRUE(deferred) << "no round reached the engine's answer";
    EXPECT_TRUE(keptForGood) << "no round failed the list's room";
    Done(info);
  }
}

// A fetch that began waiting before its launch, handed the task while the
// launch call has not returned: the launch cost runs up to the launch's own
// start at most, never a span that ends before it begins.
TEST_F(LaunchTest, AFetchWaitingBeforeItsLaunchCountsNoWrappedCost) {
  const int32_t chn = Receiving(12);
  // An interval of 1 logs the averages at every fetch, so the single decode below already gives a
  // line.
  ASSERT_EQ(processor->SetPerfInterval(chn, 1), 0u);
  DeviceBuffer out(1u << 16);
  DeviceStream stream(jpeg_test::Jpeg(64, 32));
  JpegdInfo info = Parse(stream.record);
  ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
  ko_video_frame_info frame{};
  taven_sim::ResetCaptures();
  jpeg_processor_test::FetchBeforeTheLaunchReturns(
      [&] { EXPECT_EQ(processor->GetResult(chn, &frame, nullptr, 5000), 0u); },
      [&] { EXPECT_EQ(processor->LaunchTask(chn, &stream.record, &pic, info, 0), 0u); });
  Done(info);
  const uint64_t cost = jpeg_processor_test::LaunchCostOf("chn 12, ");
  EXPECT_NE(cost, UINT64_MAX) << "no average line";
  // The cost is an unsigned number of microseconds, and the limit is 10 seconds. A start taken 100
  // ms after the end would wrap to 18446744073709451616, far above it.
  EXPECT_LT(cost, 10000000u) << "a wrapped launch cost";
}

// The decoder writes its picture into a workspace and the vision turn carries it from there into
// the caller's buffer. The frame that is fetched names the caller's buffer and the turned size, 32
// x 64 for a picture of 64 x 32.
TEST_F(LaunchTest, VisionTurnOfAHardwareDecodeLeavesNoMemoryBehind) {
  const int32_t chn = Receiving(9);
  DeviceBuffer out(1u << 16);
  const Bytes jpeg = ExifJpeg(64, 32, 6);
  ko_video_frame_info frame{};
  ASSERT_EQ(DecodeAndFetch(chn, jpeg, 2, out, &frame), 0u);
  EXPECT_EQ(vision.orientation, 6u);
  ASSERT_EQ(vision.buffers.size(), 2u) << "the task's workspaces";
  EXPECT_EQ(vision.src.picture_address, vision.buffers[1]) << "the decoder writes the second workspace";
  EXPECT_EQ(vision.dst.picture_address, out.Addr());
  EXPECT_EQ(frame.v_frame.virt_addr[0], out.Addr());
  EXPECT_EQ(frame.v_frame.width, 32u);
  EXPECT_EQ(frame.v_frame.height, 64u);
  EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 0u);
  // Taken after one full decode, so anything set up once is already counted. The 200 decodes that
  // follow must not add a single block.
  const MemoryCounts before = MemoryCounts::Now();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(DecodeAndFetch(chn, jpeg, 2, out), 0u) << i;
  EXPECT_EQ(MemoryCounts::Now(), before);
  // One call for the first decode and 200 for the loop: the turn is prepared anew for each
  // picture.
  EXPECT_EQ(vision.calls, 201);
}

TEST_F(LaunchTest, VisionManagersRefusalBecomesThisModulesCode) {
  std::shared_ptr<JpegdProcessor> real = JpegdProcessor::CreateJpegdProcessor();
  ASSERT_TRUE(real);
  TaskInfo task{};
  // The flag and the orientation ask for a vision turn while the picture's sizes stay 0, which is
  // what the vision manager refuses.
  task.vpcRotate = 1;
  task.outPicInfo.rotateInfo.orientation = 6;
  SetPixelFormatBits(task.outPicInfo.picInfo, 2);
  uint32_t words[16] = {};
  uint64_t tlv = 0;
  // A picture without sizes: the vision manager's illegal-parameter code
  // (0xA0078003), in the decode module.
  EXPECT_EQ(real->GetVpcRotationSqe(task, words, tlv), kErrIllegalParam);
  EXPECT_EQ(tlv, 0u);
  std::vector<Ovra::Sqe> sqes;
  void* tlvBuf = nullptr;
  taven_sim::ResetCaptures();
  // The same refusal one level up: GetRotationSqe answers with its own code, adds no entry and
  // leaves the TLV pointer null, so its caller has nothing to free.
  EXPECT_EQ(real->GetRotationSqe(task, sqes, tlvBuf), kErrSysError);
  EXPECT_TRUE(sqes.empty());
  EXPECT_EQ(tlvBuf, nullptr);
  EXPECT_TRUE(jpeg_test::Logged(taven_sim::kError, "jpegd get rotation sqe failed\n"));
  real.reset();
  processor = StandInProcessor(&vision);  // the completions are the stand-in's again
  ASSERT_EQ(processor->Init(0), 0u);
}

TEST_F(LaunchTest, CallerStreamLaunchAnswersTheTurnedPicture) {
  const int32_t chn = Receiving(10, true);
  DeviceBuffer out(1u << 18);
  void* caller = NewStream();
  ko_vdec_pic_info pic{};
  // Keeps the events behind the decode open, as if the device had not got that far, so what is
  // still held can be counted.
  taven_sim::HoldEvents(true);
  ASSERT_EQ(DecodeOnStream(chn, ExifJpeg(64, 32, 6), out, caller, pic), 0u);
  // Destroyed right after its call: nothing touches it again.
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
  EXPECT_EQ(pic.width, 32u);
  EXPECT_EQ(pic.height, 64u);
  EXPECT_EQ(pic.vir_addr, out.Addr()) << "the caller's own address";
  // The turned width of 32 goes up to the next multiple of 64, and the height of 64 is already a
  // multiple of 16.
  EXPECT_EQ(pic.width_stride, 64u);
  EXPECT_EQ(pic.height_stride, 64u);
  void* launchedOn = nullptr;
  EXPECT_EQ(Names(LastEntries(&launchedOn)), (std::vector<std::string>{"14", "OvraJpegdSoft", "12"}));
  EXPECT_EQ(launchedOn, caller);
  EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 2u) << "until the event behind them completed";
  EXPECT_EQ(processor->PendingCallerCmdLists(), 1u) << "both command lists behind one event";
  EXPECT_EQ(Ctx(chn)->PendingHolds(), 1u) << "the workspaces the decode writes";
  // One event stands behind the two command lists and another behind the workspaces.
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 2u);
  taven_sim::HoldEvents(false);
  // A completed event frees nothing by itself. The memory is collected when a later launch or the
  // destroy looks at the pending list.
  EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 2u) << "freed at the next launch";

  void* second = NewStream();
  ASSERT_EQ(DecodeOnStream(chn, ExifJpeg(64, 32, 0), out, second, pic), 0u);
  EXPECT_EQ(pic.width, 64u);
  // The second launch collected the two older lists and added one of its own. Being upright, it
  // needs no vision list.
  EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 1u) << "only the newest command list";
  Forget(chn);
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 0u) << "its event completed: freed at the destroy";
  EXPECT_EQ(Ovra::Runtime::DestroyStream(second), 0);
}

// The channel workspaces are one set for every caller-stream decode on the
// channel: a larger picture retires the set while decodes queued on other
// streams may still write it, and it goes only once every one of them ran.
TEST_F(LaunchTest, RetiredWorkspacesWaitForTheDecodesOfEveryCallerStream) {
  const int32_t chn = Receiving(23, true);
  DeviceBuffer out(1u << 18);
  void* first = NewStream();
  void* second = NewStream();
  ko_vdec_pic_info pic{};
  taven_sim::HoldEvents(true);
  ASSERT_EQ(DecodeOnStream(chn, ExifJpeg(64, 32, 6), out, first, pic), 0u);
  const std::vector<uint64_t> retired = Workspaces(chn);
  ASSERT_EQ(retired.size(), 2u);
  // The same size fits the workspaces there, so a second stream writes to the same set while the
  // first decode is still open. The set must therefore outlive both.
  ASSERT_EQ(DecodeOnStream(chn, ExifJpeg(64, 32, 6), out, second, pic), 0u);
  EXPECT_EQ(Workspaces(chn), retired) << "large enough: shared";
  // A picture of 256 x 128 does not fit, so the channel gets a new set and retires the first. This
  // launch is on the second stream, so its own order says nothing about the decode still open on
  // the first.
  ASSERT_EQ(DecodeOnStream(chn, ExifJpeg(256, 128, 6), out, second, pic), 0u);
  const std::vector<uint64_t> current = Workspaces(chn);
  EXPECT_NE(current, retired);
  EXPECT_TRUE(AllLive(retired)) << "the decodes of both streams may still write them";
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u) << "no caller's stream is waited for";
  EXPECT_EQ(Ctx(chn)->PendingHolds(), 3u);

  // Three decodes with two events each: one for the command lists and one for the hold on the
  // workspaces.
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 6u) << "the command lists and the hold of each decode";
  taven_sim::HoldEvents(false);
  EXPECT_TRUE(AllLive(retired)) << "freed at the next launch";
  ASSERT_EQ(DecodeOnStream(chn, ExifJpeg(64, 32, 0), out, first, pic), 0u);
  EXPECT_TRUE(NoneLive(retired));
  EXPECT_TRUE(AllLive(current)) << "the channel's own";
  // The launch that collected the old holds decodes an upright picture. It uses no workspace, so
  // it adds no hold of its own.
  EXPECT_EQ(Ctx(chn)->PendingHolds(), 0u);
  Forget(chn);
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  EXPECT_TRUE(NoneLive(current));
  EXPECT_EQ(Ovra::Runtime::DestroyStream(first), 0);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(second), 0);
}

// A destroy waits for the caller-stream decodes of its own channel before it
// frees the workspaces they write, without the channel mutex: the number can
// be created again meanwhile, and another channel's destroy does not wait.
TEST_F(LaunchTest, DestroyWaitsOutsideTheChannelMutexForItsOwnDecodesOnly) {
  const int32_t chn = Receiving(24, true);
  const int32_t other = Receiving(25, true);
  DeviceBuffer out(1u << 18);
  void* caller = NewStream();
  ko_vdec_pic_info pic{};
  taven_sim::HoldEvents(true);
  ASSERT_EQ(DecodeOnStream(chn, ExifJpeg(64, 32, 6), out, caller, pic), 0u);
  // An upright decode on the other channel writes no workspace, so that channel has nothing to
  // wait for although its events are held too.
  ASSERT_EQ(DecodeOnStream(other, ExifJpeg(64, 32, 0), out, caller, pic), 0u);
  const std::vector<uint64_t> workspaces = Workspaces(chn);
  ASSERT_EQ(workspaces.size(), 2u);
  const uint64_t waits = taven_sim::CallCount("rtEventSynchronize");
  Forget(other);
  EXPECT_EQ(processor->DestroyChn(other), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtEventSynchronize"), waits) << "nothing of that channel to wait for";

  Forget(chn);
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    EXPECT_EQ(processor->DestroyChn(chn), 0u);
    destroyed = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Leaves when the destroyer has entered its wait, or after 5 seconds so that a destroy that
  // never waits fails the check below instead of hanging the test.
  while (taven_sim::CallCount("rtEventSynchronize") == waits && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_GT(taven_sim::CallCount("rtEventSynchronize"), waits) << "the destroy waits for the decode";
  // Creating the same number takes the channel mutex, so a destroy that held it while waiting
  // would block this call, and the release further down would never be reached.
  EXPECT_EQ(processor->CreateChn(chn, true), 0u) << "the channel mutex is free during the wait";
  EXPECT_FALSE(destroyed.load());
  EXPECT_TRUE(AllLive(workspaces)) << "the decode may still write them";
  (void)taven_sim::ReleaseHeldEvents();
  destroyer.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_TRUE(NoneLive(workspaces));
  taven_sim::HoldEvents(false);
  // This destroys the channel created during the wait. It was not registered with Keep, so the
  // fixture would not do it.
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
}

TEST_F(LaunchTest, SoftwareCallerStreamLaunchAnswersTheDecodedSize) {
  const int32_t chn = Receiving(11, true);
  DeviceBuffer out(1u << 16);
  DeviceStream stream(ExifJpeg(64, 32, 0));
  ko_img_stream_enhance img = ImgStreamOf(stream.record);
  void* caller = NewStream();
  JpegdInfo info = Parse(stream.record);
  info.needSoftDecode = 1;
  // The format is left to the decoder, so the launch has to choose one and write it back. The
  // caller cannot lay out the picture without it.
  ko_vdec_pic_info pic = Output(out.Addr(), kUnknown, 1u << 16);
  ASSERT_EQ(processor->LaunchSoftTaskForTvl(chn, &img, &pic, info, caller), 0u);
  Done(info);
  EXPECT_EQ(Names(LastEntries()), (std::vector<std::string>{"OvraJpegdSoft"}));
  EXPECT_EQ(pic.width, 64u);
  EXPECT_EQ(pic.height, 32u);
  EXPECT_EQ(Ovra::Jpegd::PixelFormatBits(pic), 2u) << "the default of 4:2:0";
  // 64 is a multiple of 64 and 32 a multiple of 16, so the strides equal the sizes.
  EXPECT_EQ(pic.width_stride, 64u);
  EXPECT_EQ(pic.height_stride, 32u);
  // An upright software decode is a kernel entry alone and uses no command list, so nothing waits
  // behind an event here.
  EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
}

TEST_F(LaunchTest, CallerStreamLaunchRefusalsNameTheirStepAndFreeTheirBuffers) {
  ASSERT_TRUE(ovra_test::MallocFaultsAvailable()) << "this executable wraps malloc";
  const int32_t chn = Receiving(12, true);
  DeviceBuffer out(1u << 18);
  void* caller = NewStream();
  const struct {
    const char* name;
    bool software;
    bool turned;
    bool hostCopy;  // the launch copies the stream to the host itself (host run mode only)
    std::function<void()> arm;
    uint32_t code;
    const char* line;  // the launch's last error line
    // The rows share one channel, and its workspaces stay from row to row. The row that fails a
    // software launch's workspace allocation uses 256 x 128, since a 64 x 32 picture would fit the
    // existing set and rtMalloc would not be called.
    uint32_t width = 64;  // of a picture half as high
  } cases[] = {
      {"host copy", false, false, true, [] { taven_sim::FailCalls("rtMallocHost", 1, 107000); }, kErrNoMem,
       "dev[0] SetTaskInfo failed"},
      {"workspace", false, true, false, [] { taven_sim::FailCalls("rtMalloc", 1, 207001); }, kErrNoMem,
       "dev[0] SetWorkspace failed"},
      {"TLV buffer", false, false, false, [] { ovra_test::FailNextMallocOfSize(JpegdProcessor::kTlvBufSize); },
       kErrNoMem, "Malloc tlvlist buf failed"},
      {"command list", false, false, false, [] { taven_sim::FailCalls("halMemAlloc", 1, 1); }, kErrNoMem,
       "dev[0] Create Cmdbuf and Seq failed"},
      {"rotation", false, true, false, [this] { vision.refusal = 0xA0058008; }, kErrSysError,
       "get rotation sqe failed"},
      {"submission", false, false, false, [] { taven_sim::FailCalls("rtMultipleTaskInfoLaunch", 1, 1); },
       kErrSysError, "LaunchWexa failed"},
      // A larger picture than the channel's workspaces hold.
      {"software: workspace", true, true, false, [] { taven_sim::FailCalls("rtMalloc", 1, 207001); }, kErrNoMem,
       "dev[0] SetWorkspace failed", 256},
      {"software: rotation", true, true, false, [this] { vision.refusal = 0xA0058008; }, kErrSysError,
       "get rotation sqe failed"},
      {"software: submission", true, false, false, [] { taven_sim::FailCalls("rtMultipleTaskInfoLaunch", 1, 1); },
       kErrSysError, "LaunchWexa failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hostCopy && DeviceRunMode()) continue;
    DeviceStream stream(ExifJpeg(c.width, c.width / 2, c.turned ? 6 : 0));
    ko_img_stream_enhance img = ImgStreamOf(stream.record);
    JpegdInfo info = Parse(stream.record);
    // With the parse's copy gone, the launch must allocate one itself and meets the fault.
    if (c.hostCopy) Done(info);
    if (c.software) info.needSoftDecode = 1;
    ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 18);
    const ko_vdec_pic_info callers = pic;
    // Counted after that step, so the number is the same again only if the launch frees its own
    // TLV buffer and host copy.
    const size_t hostBefore = LiveOf(taven_sim::MemoryKind::kHost);
    const size_t readOnlyBefore = LiveOf(taven_sim::MemoryKind::kReadOnly);
    taven_sim::ResetCaptures();
    c.arm();
    const uint32_t ret = c.software ? processor->LaunchSoftTaskForTvl(chn, &img, &pic, info, caller)
                                    : processor->LaunchTaskForTvl(chn, &img, &pic, info, caller);
    (void)ovra_test::DisarmMallocFault();
    taven_sim::ClearFaults();
    vision.refusal = 0;
    EXPECT_EQ(ret, c.code);
    const std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
    // Only the last line is compared. The layers below log first, and the launch names the failed
    // step last.
    EXPECT_EQ(errors.empty() ? std::string() : errors.back(), c.line);
    EXPECT_GE(Reported("EN9999"), 1u);
    EXPECT_EQ(std::memcmp(&pic, &callers, sizeof(pic)), 0) << "the caller's description stays";
    EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kHost), hostBefore) << "TLV buffer and host copy freed";
    // A launch the runtime refused queued nothing: no refusal keeps a
    // command list (the launch may release earlier ones).
    const bool submitted = std::string(c.line) == "LaunchWexa failed";
    if (submitted) {
      // The launch's line and report, not the helper both launches share.
      const ovra_test::Site launch{c.software ? "LaunchSoftTaskForTvl" : "LaunchTaskForTvl", "JpegdLaunch.cpp"};
      EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, c.line), std::vector<ovra_test::Site>{launch});
      EXPECT_EQ(ovra_test::ReportsOf(c.line), std::vector<ovra_test::Site>{launch});
    }
    // At most, not equal: a launch may collect command lists of earlier decodes whose events have
    // completed, even when it is refused itself.
    EXPECT_LE(LiveOf(taven_sim::MemoryKind::kReadOnly), readOnlyBefore);
    Done(info);
  }
  // The channel mutex was given back on every path.
  ko_vdec_pic_info pic{};
  EXPECT_EQ(DecodeOnStream(chn, ExifJpeg(64, 32, 0), out, caller, pic), 0u);
  ko_img_stream_enhance none{};
  JpegdInfo empty{};
  // A null stream or a null picture description is answered with the null-pointer code before the
  // parsed info is used, so an empty JpegdInfo is enough here.
  EXPECT_EQ(processor->LaunchTaskForTvl(chn, nullptr, &pic, empty, caller), 0xA0058006u);
  EXPECT_EQ(processor->LaunchSoftTaskForTvl(chn, &none, nullptr, empty, caller), 0xA0058006u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "param[vdec_pic_info] is nullptr.");
  Forget(chn);
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
}

// With the format left open the query answers the size for the turned picture in the stream's own
// format. With format 2 it answers the size of a 32 x 64 picture, the sides after the turn.
TEST_F(LaunchTest, BufferSizeQueryFollowsTheOrientation) {
  DeviceStream stream(ExifJpeg(64, 32, 6));
  JpegdInfo info{};
  ASSERT_EQ(Ovra::Jpegd::JpegdSoftDec().ParseStream(stream.record, info), 0u);
  const struct {
    uint32_t format, size;
  } cases[] = {{kUnknown, info.rotBufSize}, {2, Ovra::Jpegd::JpegdSoftDec().JpegdGetPicBufSize(32, 64, 2)}};
  for (const auto& c : cases) {
    ko_pic_info pic{};
    // Copies the number in as plain bits, so a value such as 10000 reaches the field without a
    // cast to its type.
    std::memcpy(&pic.picture_format, &c.format, sizeof(c.format));
    EXPECT_EQ(processor->GetPicBufSizeForTvl(&stream.record, &pic), 0u);
    EXPECT_EQ(pic.picture_buffer_size, c.size) << c.format;
  }
}

// This path does not launch. It writes two entries into the words and the data they refer to into
// the caller's memory, with the TLV list in the first half and the task description at byte 20480.
TEST_F(LaunchTest, GraphEntriesGoIntoTheCallersMemory) {
  DeviceStream stream(ExifJpeg(64, 32, 6));
  const ko_img_stream_enhance img = ImgStreamOf(stream.record);
  // 64 bytes more than the call is told about, all filled with 0xEE, so that a write past its part
  // of the memory shows.
  std::vector<uint8_t> args(40960 + 64, 0xEE);
  uint32_t words[32] = {};
  ko_vdec_pic_info pic = Output(0x300000000ull, 2, 1u << 16);
  taven_sim::ResetCaptures();
  EXPECT_EQ(processor->CreateTlvListForOpKernel(&img, &pic, words, args.data(), 40959), kErrNoMemory);
  EXPECT_TRUE(jpeg_test::Logged(taven_sim::kError, "argsSize 40959 should not be smaller than 40960"));

  const MemoryCounts before = MemoryCounts::Now();
  ASSERT_EQ(processor->CreateTlvListForOpKernel(&img, &pic, words, args.data(), 40960), 0u);
  EXPECT_EQ(MemoryCounts::Now().host, before.host) << "a host copy of the stream is freed";
  // The description fills 272 bytes, as many as follow byte 28 of the 300-byte kernel block: 20480
  // + 272 = 20752. From there on the filling must be untouched.
  for (size_t i = 20752; i < args.size(); ++i) ASSERT_EQ(args[i], 0xEE) << "byte " << i;
  Ovra::Sqe decode{};
  Ovra::Sqe soft{};
  std::memcpy(decode.word, words, 64);
  // An entry is 16 words, or 64 bytes. The hardware decode is the first and the software-decode
  // entry the second.
  std::memcpy(soft.word, words + 16, 64);
  EXPECT_EQ(decode.Type(), 14u);
  EXPECT_EQ(decode.word[0] & Ovra::Sqe::kHardwareFlag, 0u) << "left for the graph engine";
  EXPECT_EQ(soft.Type(), 1u);
  EXPECT_EQ(soft.Addr(Ovra::Sqe::kWordSoftTaskAddr), reinterpret_cast<uintptr_t>(args.data() + 20480));
  TaskInfo copy{};
  std::memcpy(&copy, args.data() + 20480, sizeof(copy));
  // The stream says 6, but this path does not turn. The record is set to upright, both rotation
  // flags stay 0 and the caller gets the size as decoded.
  EXPECT_EQ(copy.outPicInfo.rotateInfo.orientation, 1u);
  EXPECT_EQ(copy.vpcRotate, 0);
  EXPECT_EQ(copy.cpuRotate, 0);
  EXPECT_EQ(copy.precisionMode, 1u);
  EXPECT_EQ(copy.hardwareTask, 1);
  EXPECT_EQ(copy.outPicInfo.rawFormat, 2u);
  EXPECT_EQ(copy.stream.addr, stream.record.addr);
  EXPECT_EQ(pic.width, 64u) << "no turn on this path";
  EXPECT_EQ(pic.width_stride, 64u);
  void* cmdList = reinterpret_cast<void*>(static_cast<uintptr_t>(decode.Addr(Ovra::Sqe::kWordCmdListAddr)));
  // The command list passes to whoever receives the entries, so the test frees it. If it did not,
  // the comparison with the snapshot at the end would fail.
  EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(cmdList), 0) << "the graph side's";

  // A 4:2:0 picture can go out only as format 1 or 2, so 7 is refused while the decode entry is
  // built.
  pic = Output(0x300000000ull, 7, 1u << 16);
  taven_sim::ResetCaptures();
  EXPECT_EQ(processor->CreateTlvListForOpKernel(&img, &pic, words, args.data(), 40960), kErrIllegalParam);
  EXPECT_TRUE(jpeg_test::Logged(taven_sim::kError, "Create Cmdbuf and Seq failed"));
  EXPECT_TRUE(jpeg_test::Logged(taven_sim::kError,
                                "jpegd original YUV is 420,output type is 7 not support,should be 1 or 2\n"));
  EXPECT_EQ(MemoryCounts::Now(), before) << "the host copy goes on failure too";
}

TEST(OpKernelRawFormats, NinePixelFormatsAndNothingElse) {
  const struct {
    uint32_t pixel, raw;
  } rows[] = {{0, 4}, {1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 0}, {6, 0}, {1000, 3}, {1001, 3}};
  for (const auto& r : rows) {
    // 77 is no raw format. It shows that a successful lookup writes the result and, in the loop
    // below, that a failed one leaves the caller's variable alone.
    uint32_t raw = 77;
    EXPECT_TRUE(Ovra::Jpegd::RawFormatOfPixelFormat(r.pixel, raw)) << r.pixel;
    EXPECT_EQ(raw, r.raw) << r.pixel;
  }
  for (uint32_t missing : {7u, 10000u, 999u}) {
    uint32_t raw = 77;
    EXPECT_FALSE(Ovra::Jpegd::RawFormatOfPixelFormat(missing, raw));
    EXPECT_EQ(raw, 77u);
  }
}

// Calls the output rotation directly with two workspaces of which the second holds the decoded
// picture. The rotation has to free that one and take it off the list, so that the later clean-up
// frees only the other.
TEST_F(LaunchTest, DeviceModeOutputRotationFreesTheDecodedWorkspaceOnce) {
  TaskInfo task{};
  task.cpuRotate = 1;
  RotateInfo& r = task.outPicInfo.rotateInfo;
  // A grey picture of 4 x 2 with strides 64 x 16, turned by 180 degrees (orientation 3), so the
  // sides stay as they are.
  r = RotateInfo{4, 2, 64, 16, 0, {}, 64 * 16 * 3, 3, 4, 2, 64, 16};
  SetPixelFormatBits(task.outPicInfo.picInfo, 0);
  task.outPicInfo.rawFormat = 4;
  void* decoded = nullptr;
  void* other = nullptr;
  ASSERT_EQ(Ovra::Runtime::MallocDevMem(&other, r.workspaceSize), 0);
  ASSERT_EQ(Ovra::Runtime::MallocDevMem(&decoded, r.workspaceSize), 0);
  (void)r.workspaces.push_back(reinterpret_cast<uintptr_t>(other));
  (void)r.workspaces.push_back(reinterpret_cast<uintptr_t>(decoded));
  r.chipOutAddr = reinterpret_cast<uintptr_t>(decoded);
  static_cast<uint8_t*>(decoded)[0] = 0x5A;  // src Y(0, 0)
  DeviceBuffer out(r.workspaceSize);
  task.outPicInfo.userOutAddr = out.Addr();
  processor->RotateOutputYuv(task);
  EXPECT_EQ(r.chipOutAddr, 0u);
  ASSERT_EQ(r.workspaces.size(), 1u) << "the freed workspace left the list";
  EXPECT_EQ(r.workspaces[0], reinterpret_cast<uintptr_t>(other));
  EXPECT_EQ(task.outPicInfo.picInfo.vir_addr, out.Addr());
  // The pixel at row 0, column 0 lands at row 1, column 3 of the turned picture, which is byte 1 *
  // 64 + 3 = 67.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(out.Addr()))[64 + 3], 0x5A) << "dst Y(1, 3)";
  taven_sim::ResetCaptures();
  // Only the first workspace is still on the list. Had the decoded one stayed on it, this would
  // free it a second time and log an error.
  processor->FreeKompiWorkspace(task);
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty()) << "nothing freed twice";
}

// The hardware decodes the frame header its walk takes; the buffer was
// checked against the one the analysis read. A DNL segment before the scan
// that hides a second SOI and frame header from the analysis (which steps
// over the segment by its length) must not make the walk take that header.
TEST_F(LaunchTest, AFrameHeaderTheAnalysisStepsOverIsNeverDecoded) {
  const int32_t chn = Receiving(5);
  // The hidden header claims 4096 x 4096 inside a picture of 64 x 32, so the two readings differ
  // clearly.
  DeviceStream stream(ovra_test::WithFrameHiddenInDnl(ExifJpeg(64, 32, 0), 4096, 4096));
  JpegdInfo info = Parse(stream.record);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(info.height, 32u);
  // Just large enough for the 64 x 32 picture that the analysis found. A decode by the hidden
  // header would write far past its end.
  DeviceBuffer out(info.bufSize);
  ko_vdec_pic_info pic = Output(out.Addr(), 2, info.bufSize);
  ASSERT_EQ(processor->ParameterCheck(pic, info), 0u);
  // Drops earlier launches, so an empty LastEntries below means that this call submitted nothing.
  taven_sim::ClearLaunches();
  const uint32_t ret = processor->LaunchTask(chn, &stream.record, &pic, info, 0);
  Done(info);
  EXPECT_EQ(ret, kErrSysError) << "the hardware walk finds no picture: the software decode reads the analysed one";
  EXPECT_TRUE(LastEntries().empty());
  // Runs only when the launch was accepted against the expectation, and then reports the size that
  // was decoded beside the size of the buffer.
  if (ret == 0) {
    ko_video_frame_info frame{};
    ASSERT_EQ(processor->GetResult(chn, &frame, nullptr, 1000), 0u);
    ADD_FAILURE() << "decoded " << frame.v_frame.width << " x " << frame.v_frame.height << " into "
                  << info.bufSize << " bytes";
  }
}

}  // namespace
}  // namespace jpegd_test

namespace jpegd_test {
namespace {

// The vision manager's own rotation entry, end to end: a hardware decode of
// an EXIF-6 picture on a channel and on a caller's stream.
class VisionTurnTest : public LaunchTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LaunchTest::SetUp());
    processor.reset();
    processor = JpegdProcessor::CreateJpegdProcessor();
    ASSERT_TRUE(processor);
    ASSERT_EQ(processor->Init(0), 0u);
    taven_sim::ResetCaptures();
  }
};

TEST_F(VisionTurnTest, ChannelDecodeCarriesTheVisionManagersEntry) {
  const int32_t chn = Receiving(12);
  DeviceBuffer out(1u << 16);
  // Taken before the first decode, so what the first of the three rounds leaves behind would show
  // as well.
  const MemoryCounts before = MemoryCounts::Now();
  for (int i = 0; i < 3; ++i) {
    DeviceStream stream(ExifJpeg(64, 32, 6));
    JpegdInfo info = Parse(stream.record);
    ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
    taven_sim::ClearLaunches();
    ASSERT_EQ(processor->LaunchTask(chn, &stream.record, &pic, info, 0), 0u)
        << ovra_test::LogMessages(taven_sim::kError).back();
    Done(info);
    const std::vector<SeenEntry> seen = LastEntries();
    ASSERT_EQ(Names(seen), (std::vector<std::string>{"14", "OvraJpegdSoft", "12"}));
    const uint64_t cmdList = seen.back().sqe.Addr(Ovra::Sqe::kWordCmdListAddr);
    EXPECT_NE(cmdList, 0u);
    EXPECT_NE(cmdList, seen.front().sqe.Addr(Ovra::Sqe::kWordCmdListAddr)) << "a command list of its own";
    bool live = false;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
      // The vision command list has to be alive although the launch has returned, because the
      // device may not have read it yet.
      live |= block.kind == taven_sim::MemoryKind::kReadOnly && reinterpret_cast<uintptr_t>(block.address) == cmdList;
    }
    EXPECT_TRUE(live) << "kept until the result is fetched";
    ko_video_frame_info frame{};
    ASSERT_EQ(processor->GetResult(chn, &frame, nullptr, 1000), 0u);
    EXPECT_EQ(frame.v_frame.width, 32u);
    EXPECT_EQ(frame.v_frame.height, 64u);
    EXPECT_EQ(frame.v_frame.virt_addr[0], out.Addr());
    EXPECT_EQ(processor->GetResult(chn, &frame, nullptr, 0), kErrBufEmpty) << "one completion per decode";
  }
  EXPECT_EQ(MemoryCounts::Now(), before) << "no command list, TLV buffer or workspace left";
}

TEST_F(VisionTurnTest, CallerStreamDecodeCarriesTheVisionManagersEntry) {
  const int32_t chn = Receiving(13, true);
  DeviceBuffer out(1u << 18);
  void* caller = NewStream();
  ko_vdec_pic_info pic{};
  ASSERT_EQ(DecodeOnStream(chn, ExifJpeg(64, 32, 6), out, caller, pic), 0u);
  EXPECT_EQ(Names(LastEntries()), (std::vector<std::string>{"14", "OvraJpegdSoft", "12"}));
  EXPECT_EQ(pic.width, 32u);
  EXPECT_EQ(pic.height, 64u);
  EXPECT_EQ(pic.vir_addr, out.Addr());
  // No event is held here, so the one behind the lists may have completed long ago. Both lists
  // still stay until something collects them, in this test the destroy.
  EXPECT_EQ(processor->PendingCallerCmdLists(), 1u) << "decode and vision command lists, behind one event";
  EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 2u);
  Forget(chn);
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  EXPECT_EQ(LiveOf(taven_sim::MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
}

// The vision warp of a decoded picture, as the vision manager builds it:
// its passes follow the decoded picture's format (one for grey, two or
// three through the decoder's intermediate buffers otherwise); a buffer
// list that does not cover them is refused before any pass is built, so
// that no pass is given device address 0.
TEST_F(VisionTurnTest, TheVisionTurnIsRefusedWithoutABufferForEachIntermediatePass) {
  const bool pellV2 = processor->ChipType() == 7 || processor->ChipType() == 8;
  DeviceBuffer decoded(3 * 64 * 64);
  DeviceBuffer second(3 * 64 * 64);
  DeviceBuffer out(3 * 64 * 64);
  const struct {
    const char* name;
    uint32_t format;
    std::vector<uint64_t> buffers;
    // A turn of n passes needs n - 1 intermediate buffers. Grey takes one pass and is built even
    // with none; 4:2:2 takes three and needs two. An address of 0 does not count as a buffer, so
    // the last row is refused although its list has two elements.
    bool built;
  } cases[] = {
      {"grey, one buffer", 0, {decoded.Addr()}, true},
      {"grey, none", 0, {}, true},
      {"4:2:0, one buffer", 1, {decoded.Addr()}, pellV2},  // two passes on chip types 7 and 8, else three
      {"4:2:0, two buffers", 1, {decoded.Addr(), second.Addr()}, true},
      {"4:2:0, none", 1, {}, false},
      {"4:2:2, one buffer", 3, {decoded.Addr()}, false},  // three passes
      {"4:2:2, the second at 0", 3, {decoded.Addr(), 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskInfo task{};
    task.vpcRotate = 1;
    SetPixelFormatBits(task.outPicInfo.picInfo, c.format);
    task.outPicInfo.picInfo.vir_addr = decoded.Addr();
    task.outPicInfo.userOutAddr = out.Addr();
    RotateInfo& r = task.outPicInfo.rotateInfo;
    // Cleared first, then filled as for a 64 x 32 picture with orientation 6, whose turned width
    // of 32 has the stride 64.
    r = RotateInfo{};
    r.orientation = 6;
    r.width = 64;
    r.height = 32;
    r.widthStride = 64;
    r.heightStride = 32;
    r.rotWidth = 32;
    r.rotHeight = 64;
    r.rotWidthStride = 64;
    r.rotHeightStride = 64;
    r.workspaceSize = 3 * 64 * 64;
    for (uint64_t buffer : c.buffers) ASSERT_TRUE(r.workspaces.push_back(buffer));
    std::vector<Ovra::Sqe> sqes;
    void* tlvBuf = nullptr;
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    const uint32_t ret = processor->GetRotationSqe(task, sqes, tlvBuf);
    if (c.built) {
      ASSERT_EQ(ret, 0u);
      ASSERT_EQ(sqes.size(), 1u);
      EXPECT_EQ(sqes[0].Type(), static_cast<uint32_t>(Ovra::SQE_TYPE_VPC));
      void* cmdList = reinterpret_cast<void*>(static_cast<uintptr_t>(sqes[0].Addr(Ovra::Sqe::kWordCmdListAddr)));
      // On success the command list and the TLV buffer pass to the caller, which in a decode keeps
      // them until the device is done. Nothing was launched here, so they are freed at once.
      EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(cmdList), 0);
      Ovra::Runtime::FreeMem(tlvBuf);
      continue;
    }
    EXPECT_EQ(ret, kErrSysError);
    EXPECT_TRUE(sqes.empty());
    EXPECT_EQ(tlvBuf, nullptr);
    // The refusal has to come before the first request for a command list. Building some passes
    // and then failing would leave lists to clean up.
    EXPECT_TRUE(taven_sim::CmdlistRequests().empty()) << "no pass was built";
    const std::vector<taven_sim::Report> refusals = taven_sim::FindReports("EN0001");
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(ovra_test::KeyValues(refusals[0])[1], "param=Size of jpegd workspace");
    EXPECT_TRUE(jpeg_test::Logged(taven_sim::kError, "set affine user para failed, please check."));
  }
}

// A grey picture decoded on a caller's stream and turned by the vision
// manager: grey output has one workspace, and its turn takes one pass.
TEST_F(VisionTurnTest, AGreyDecodeTurnsThroughItsOneWorkspace) {
  ovra_test::JpegRecipe recipe;
  recipe.components = 1;
  recipe.app1 = {ovra_test::ExifWithOrientation(6)};
  const Bytes grey = ovra_test::MakeJpeg(recipe);
  void* caller = NewStream();
  DeviceBuffer out(1u << 16);
  // Format 0 asks for grey output and kUnknown leaves the choice to the decoder. Both must lead to
  // the same single workspace.
  for (const uint32_t format : {0u, kUnknown}) {
    for (const bool soft : {false, true}) {
      SCOPED_TRACE(std::to_string(format) + (soft ? " software" : " hardware"));
      // Each combination gets a new channel, so the workspace counted below was made by this
      // launch and not kept from the one before. StartRecvStream is not called: these launches run
      // on the caller's stream and do not need it.
      ASSERT_EQ(processor->CreateChn(30, true), 0u);
      DeviceStream data(grey);
      const ko_img_stream_enhance img = ImgStreamOf(data.record);
      JpegdInfo info{};
      ASSERT_EQ(processor->ParseStream(data.record, info), 0u);
      ASSERT_EQ(info.rawFormat, static_cast<uint32_t>(KO_JPEG_RAW_FORMAT_YUV400));
      ko_vdec_pic_info pic = Output(out.Addr(), format, 1u << 16);
      taven_sim::ResetDeviceCaptures();
      const uint32_t ret = soft ? processor->LaunchSoftTaskForTvl(30, &img, &pic, info, caller)
                                : processor->LaunchTaskForTvl(30, &img, &pic, info, caller);
      processor->FreeStreamBufMem(info.hostStreamBuf);
      EXPECT_EQ(ret, 0u);
      std::vector<uint64_t> workspaces;
      processor->ChnlContextOf(0, 30)->GetWorkspace(workspaces);
      EXPECT_EQ(workspaces.size(), 1u);
      EXPECT_EQ(Names(LastEntries()).back(), "12") << "turned by the vision engine";
      EXPECT_EQ(pic.width, 32u);
      EXPECT_EQ(pic.height, 64u);
      EXPECT_EQ(processor->DestroyChn(30), 0u);
    }
  }
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
}

}  // namespace
}  // namespace jpegd_test
