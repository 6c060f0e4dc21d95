// The JPEG decode processor on the simulated machine: devices and channels,
// the channel operations, completions and result fetches, destruction, and
// the decode workspaces.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "epoll_test_support.h"
#include "jpegd_processor_fixture.h"
#include "log_site.h"

namespace {

using namespace jpegd_test;

// Takes the newest error line captured. The list must not be empty, since back() on an empty
// vector is undefined, so call it only after a step that has logged an error since the last
// ResetCaptures.
std::string LastError() { return LogMessages(taven_sim::kError).back(); }

// A record that turns a 100 x 60 decode into a 60 x 100 picture.
TaskInfo RotatingTask(bool vpc, uint32_t format, uint32_t rawFormat) {
  // Value-initialised, so what is not set below is zero. Exactly one of the two rotation flags is
  // set, and the tests use vir_addr 0x777000 as the caller's own output address.
  TaskInfo task{};
  task.vpcRotate = vpc ? 1 : 0;
  task.cpuRotate = vpc ? 0 : 1;
  Ovra::Jpegd::SetPixelFormatBits(task.outPicInfo.picInfo, format);
  task.outPicInfo.rawFormat = rawFormat;
  task.outPicInfo.picInfo.vir_addr = 0x777000ull;
  Ovra::Jpegd::RotateInfo& r = task.outPicInfo.rotateInfo;
  // All four strides differ from the sides they belong to (100 in 128, 60 in 64, and after the
  // turn 60 in 64, 100 in 112), so a check that gets a side where it wants a stride fails.
  r.width = 100;
  r.height = 60;
  r.widthStride = 128;
  r.heightStride = 64;
  r.rotWidth = 60;
  r.rotHeight = 100;
  r.rotWidthStride = 64;
  r.rotHeightStride = 112;
  return task;
}

// The same rotation over a launched record's stream and output address.
TaskInfo RotatingTaskOf(const TaskInfo& launched) {
  // Takes the CPU rotation with output format 1 and raw format 2. The launched stream and address
  // are carried over because the record is about to be overwritten with this one, and the fetch
  // has to return the address that was launched.
  TaskInfo task = RotatingTask(false, 1, 2);
  task.stream = launched.stream;
  task.outPicInfo.picInfo.vir_addr = launched.outPicInfo.picInfo.vir_addr;
  return task;
}

// ---- devices and channels ------------------------------------------------------------

TEST_F(ProcessorTest, ChannelOperationsNeedAnInitialisedDevice) {
  // CreateChn takes no device number and works on the thread's current device, so switching to
  // device 1 is what makes it meet missing tables.
  taven_sim::SetCurrentDevice(1);
  EXPECT_EQ(processor->CreateChn(0, false), kErrSysError);
  EXPECT_EQ(LastError(), "dev[1] jpegdprocessor has not been initialized");
  EXPECT_EQ(Reported("EN9999"), 1u);
  taven_sim::SetCurrentDevice(0);
  EXPECT_EQ(processor->Init(0), 0u) << "tables that exist are kept";
}

TEST_F(ProcessorTest, TablesThatCannotBeMadeAreMadeByALaterInit) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  // The count starts at 0, so 1 lets the first table be made and fails the second. Device 2 is
  // then left half set up.
  ovra_test::FailNthAllocation(1);
  EXPECT_EQ(processor->Init(2), kErrNoMem) << "the second table";
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(LastError(), "Make shared failed");
  // One table of the two does not count as initialised: CheckInit refuses until the later Init has
  // added the one that is absent.
  EXPECT_EQ(processor->CheckInit(2), kErrSysError);
  EXPECT_EQ(processor->Init(2), 0u) << "the missing tables are made later";
  EXPECT_EQ(processor->CheckInit(2), 0u);
}

TEST_F(ProcessorTest, SecondCreateIsRefusedAndLeavesTheFirst) {
  NewChannel(3);
  void* stream = Ctx(3)->ChnlStream();
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(Ctx(3)->StreamNeedDestory());
  // Clears what the first create logged, so that the lines and the single EN0005 below belong to
  // the refused one.
  taven_sim::ResetCaptures();
  // Asks for the other kind of channel, a descriptor-API one that would own no stream. The
  // unchanged stream and status below therefore show that nothing of the first channel was
  // replaced.
  EXPECT_EQ(processor->CreateChn(3, true), kErrExist);
  EXPECT_EQ(LastError(), "An error occurred on channel resource 3. Reason: dev[0] chn[3] has been created");
  ASSERT_EQ(Reported("EN0005"), 1u);
  EXPECT_EQ(ovra_test::KeyValues(taven_sim::FindReports("EN0005")[0]),
            (std::vector<std::string>{"channel=3", "reason=dev[0] chn[3] has been created"}));
  EXPECT_EQ(Ctx(3)->ChnlStream(), stream);
  EXPECT_EQ(Ctx(3)->ChnlStatus(), Ovra::CHANNEL_STATUS_CREATED);

  NewChannel(4, true);
  EXPECT_EQ(Ctx(4)->ChnlStream(), nullptr) << "a descriptor-API channel has no stream of its own";
}

TEST_F(ProcessorTest, FailedStreamAllocationEmptiesTheSlot) {
  // A fresh engine has no pooled stream to share.
  Ovra::WexaEngine::Instance()->Stop(0);
  // Fails one stream creation only, so the NewChannel at the end can succeed. It also depends on
  // the slot having been emptied: a context left behind would make it a second create, which is
  // refused with kErrExist.
  taven_sim::FailCalls("rtStreamCreateByGrp", 1, 107000);
  EXPECT_EQ(processor->CreateChn(5, false), kErrSysError);
  EXPECT_EQ(LastError(), "dev[0] chn[5] alloc stream failed");
  EXPECT_EQ(Ctx(5), nullptr);
  NewChannel(5);
}

// Creates descriptor-API channel `chn` with the n-th allocation of the
// making failed, on fresh captures.
uint32_t CreateUnderAllocationFault(Ovra::Jpegd::JpegdProcessor& processor, int n, int32_t chn) {
  // Fresh captures let the caller read the log as the outcome of this one attempt.
  taven_sim::ResetCaptures();
  ovra_test::FailNthAllocation(n);
  // The fault has to be disarmed even if it never fired. With n beyond the allocations the create
  // makes, it would stay armed and hit some later, unrelated allocation.
  const uint32_t created = processor.CreateChn(chn, true);
  (void)ovra_test::DisarmAllocationFault();
  return created;
}

TEST_F(ProcessorTest, ChannelWhosePoolCouldNotBeMadeIsDestroyed) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  // The allocations before the pool's throw out of the context's making
  // ("Make shared failed"); the first one that does not is the pool's.
  for (int n = 0; n < 32; ++n) {
    const uint32_t created = CreateUnderAllocationFault(*processor, n, 9);
    // A non-zero return means the allocation failed before the pool's and no channel came of it,
    // so the same number can be tried again with the next n.
    if (created != 0) continue;
    ASSERT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"tasks_.resize or taskCache_.reserve fail\n"});
    // GetLeftTaskSize counts the records absent from the free list, whatever its name suggests: 64
    // here with an empty list, 0 in the tests where each record is back. Waiting for this figure
    // to fall to 0 would never end on such a channel, because nobody holds a record to return.
    ASSERT_EQ(Ctx(9)->GetLeftTaskSize(), 64) << "no record is free";
    // No record of this channel is out of its pool: nothing to wait for.
    EXPECT_EQ(processor->DestroyChn(9), 0u);
    EXPECT_EQ(Ctx(9), nullptr);
    return;
  }
  // Reached only when all 32 attempts failed the create. Without it the loop would run out and the
  // test would pass having checked nothing.
  ADD_FAILURE() << "every allocation of the channel's making threw";
}

// The pool may run out at its records or, once they are made, at its free
// list: either way the channel has no record out of its pool, and its
// destruction waits for none.
TEST_F(ProcessorTest, ChannelWhosePoolRanOutAtAnyStepIsDestroyed) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  // Counts the channels that were created but have a broken pool. The exact total at the end
  // catches a loop that stopped too early as well as an allocation added to the pool's making.
  int broken = 0;
  for (int n = 0; n < 32; ++n) {
    const uint32_t created = CreateUnderAllocationFault(*processor, n, 9);
    if (created != 0) continue;
    // The create returns 0 for a broken pool too, so the error line is the only thing that tells
    // the two outcomes apart. The first n without that line ends the search.
    if (LogMessages(taven_sim::kError) != std::vector<std::string>{"tasks_.resize or taskCache_.reserve fail\n"}) {
      // Past the pool's making: a whole channel.
      EXPECT_EQ(processor->DestroyChn(9), 0u);
      break;
    }
    ++broken;
    // TakenTaskCount is the figure that stays right for a broken pool: nothing was handed out, so
    // it is 0 although the free list is empty as well.
    ASSERT_EQ(Ctx(9)->TakenTaskCount(), 0) << "allocation " << n << ": no record is out of the pool";
    EXPECT_EQ(processor->DestroyChn(9), 0u) << "allocation " << n;
    EXPECT_EQ(Ctx(9), nullptr) << "allocation " << n;
  }
  EXPECT_EQ(broken, 2) << "the records and the free list";
}

TEST_F(ProcessorTest, ChannelNumbersOutsideTheTablesAreRefused) {
  // The two numbers just outside [0, 256), one on each side.
  for (int32_t chn : {-1, 256}) {
    EXPECT_EQ(processor->CreateChn(chn, false), kErrInvalidChn) << chn;
    EXPECT_EQ(processor->StartRecvStream(chn), kErrInvalidChn) << chn;
    EXPECT_EQ(processor->DestroyChn(chn), kErrInvalidChn) << chn;
    ko_video_frame_info frame{};
    EXPECT_EQ(processor->GetResult(chn, &frame, nullptr, 0), kErrInvalidChn) << chn;
    EXPECT_FALSE(processor->GetChan(0, chn));
    // PutChan returns nothing to compare; what is shown is that an invalid number gets through it
    // without harm to the test run.
    processor->PutChan(0, chn);
  }
}

TEST_F(ProcessorTest, ChannelSwitchesAndTheirRefusals) {
  EXPECT_EQ(processor->SetPerfInterval(9, 0), kErrIllegalParam) << "refused before the channel is looked at";
  EXPECT_EQ(LastError(), "value [0] for [interval] is invalid. dev[0] chn[9], interval[0] should be > 0");
  // A look at the absent channel 9 would have added an EN0005 report. The count of 0 confirms that
  // the interval is checked first, and the next call, with a valid interval, does reach the
  // channel and gets kErrUnexist.
  EXPECT_EQ(Reported("EN0005"), 0u);
  EXPECT_EQ(processor->SetPerfInterval(9, 5), kErrUnexist);

  NewChannel(9);
  EXPECT_EQ(processor->SetPerfInterval(9, 5), 0u);
  EXPECT_EQ(processor->SetJpegdPrecisionMode(9, KO_JPEGD_PRECISION_MODE_2), 0u);
  EXPECT_EQ(Ctx(9)->GetPrecisionMode(), KO_JPEGD_PRECISION_MODE_2);
  EXPECT_EQ(processor->StartRecvStream(9), 0u);
  EXPECT_TRUE(Ctx(9)->IsRecvStream());
  taven_sim::ResetCaptures();
  // The precision mode is fixed while the channel receives. StopRecvStream lifts that, and the
  // same call succeeds a few lines on.
  EXPECT_EQ(processor->SetJpegdPrecisionMode(9, KO_JPEGD_PRECISION_MODE_1), kErrNotPerm);
  EXPECT_EQ(LastError(), "dev[0] chn[9] has been set to receive stream, not permit to set precision mode");
  EXPECT_EQ(Reported("EN9999"), 1u);
  EXPECT_EQ(processor->StopRecvStream(9), 0u);
  EXPECT_EQ(processor->SetJpegdPrecisionMode(9, KO_JPEGD_PRECISION_MODE_1), 0u);
  // 3 is one past the last mode. The channel is not receiving at this point, so the value alone
  // causes the refusal, and the mode set just before must survive it.
  EXPECT_EQ(processor->SetJpegdPrecisionMode(9, static_cast<ko_jpegd_precision_mode>(3)), kErrIllegalParam);
  EXPECT_EQ(LastError(), "value [3] for [mode] is invalid. dev[0] chn[9], mode[3] should be 0 or 1 or 2");
  EXPECT_EQ(Ctx(9)->GetPrecisionMode(), KO_JPEGD_PRECISION_MODE_1);

  const int fd = processor->GetFd(9);
  EXPECT_GE(fd, 0);
  // A second request gives the same descriptor and does not open another, so one CloseFd is enough
  // for both.
  EXPECT_EQ(processor->GetFd(9), fd);
  processor->CloseFd(9);
  // GetFd returns descriptor and error code through one signed value, hence the cast of the code.
  EXPECT_EQ(processor->GetFd(10), static_cast<int32_t>(kErrUnexist));
}

// The channel switches write their lines from the steps they hand to the
// channel frame; the lines and reports name the operation.
TEST_F(ProcessorTest, ChannelOperationLinesNameTheOperation) {
  // The rows below share channel 9 and build on one another: the refusal while receiving needs the
  // start before it, the out-of-range mode comes after the stop, and the destroy follows the last
  // row that uses the channel.
  NewChannel(9);
  const auto site = [](const char* func) { return ovra_test::Site{func, "JpegdProcessor.cpp"}; };
  ovra_test::ExpectSites({
      {"receive start", [&] { EXPECT_EQ(processor->StartRecvStream(9), 0u); }, taven_sim::kInfo,
       "dev 0 chn 9, set receive stream start!\n", site("StartRecvStream"), false},
      {"precision mode while receiving",
       [&] { EXPECT_EQ(processor->SetJpegdPrecisionMode(9, KO_JPEGD_PRECISION_MODE_1), kErrNotPerm); },
       taven_sim::kError, "dev[0] chn[9] has been set to receive stream, not permit to set precision mode",
       site("SetJpegdPrecisionMode"), true},
      {"receive stop", [&] { EXPECT_EQ(processor->StopRecvStream(9), 0u); }, taven_sim::kInfo,
       "dev 0 chn 9, set receive stream stop!\n", site("StopRecvStream"), false},
      {"precision mode out of range",
       [&] {
         EXPECT_EQ(processor->SetJpegdPrecisionMode(9, static_cast<ko_jpegd_precision_mode>(3)), kErrIllegalParam);
       },
       taven_sim::kError, "value [3] for [mode] is invalid. dev[0] chn[9], mode[3] should be 0 or 1 or 2",
       site("SetJpegdPrecisionMode"), false},
      {"interval 0", [&] { EXPECT_EQ(processor->SetPerfInterval(9, 0), kErrIllegalParam); }, taven_sim::kError,
       "value [0] for [interval] is invalid. dev[0] chn[9], interval[0] should be > 0", site("SetPerfInterval"),
       false},
      {"destroy", [&] { EXPECT_EQ(processor->DestroyChn(9), 0u); }, taven_sim::kInfo,
       "dev 0 destroy chnl id 9 success", site("DestroyChn"), false},
      {"channel number out of range", [&] { EXPECT_EQ(processor->CreateChn(-1, false), kErrInvalidChn); },
       taven_sim::kError, "dev[0] chn[-1] is invalid, it should be in [0, 256)", site("CreateChn"), true},
  });
  Forget(9);
}

// By the table, mode 0 rounds an odd value down for a subsampled picture (101 to 100) and mode 1
// rounds it up (101 to 102), while both leave 101 alone without subsampling. Mode 2 rounds down in
// either case.
TEST_F(ProcessorTest, AlignmentFollowsThePrecisionModeTable) {
  const struct {
    uint32_t mode;
    bool subsampled;
    uint32_t expected;
  } cases[] = {{0, true, 100}, {0, false, 101}, {1, true, 102}, {1, false, 101}, {2, true, 100}, {2, false, 100}};
  for (const auto& c : cases) {
    // Changed in place by the call, so it is set anew for each case. An odd start is needed to see
    // which way the rounding goes.
    uint32_t value = 101;
    processor->AlignedByPrecisionMode(value, static_cast<ko_jpegd_precision_mode>(c.mode), c.subsampled);
    EXPECT_EQ(value, c.expected) << "mode " << c.mode << " subsampled " << c.subsampled;
  }
}

TEST_F(ProcessorTest, QueryStatusCountsRecordsOutOfThePool) {
  NewChannel(2);
  std::vector<TaskInfo*> held;
  // These records are taken straight from the pool without a launch, so no completion will ever
  // bring them back; the test has to free them itself.
  for (int i = 0; i < 3; ++i) held.push_back(Ctx(2)->AllocTask(0));
  ko_vdec_chn_status status;
  // The 0xEE fill separates words that are written as 0 from bytes that are not touched. Offsets
  // 28 to 63 must still hold the fill afterwards.
  std::memset(&status, 0xEE, sizeof(status));
  processor->QueryStatus(2, status);
  // Reading by byte offset pins the layout of the structure as well as its values, which a check
  // through the member names would not.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&status);
  EXPECT_EQ(ReadAt<uint32_t>(bytes, 0), 26u);
  EXPECT_EQ(ReadAt<uint32_t>(bytes, 4), 0u);
  EXPECT_EQ(ReadAt<uint32_t>(bytes, 8), 3u);
  EXPECT_EQ(ReadAt<uint32_t>(bytes, 12), 3u);
  for (size_t offset : {16u, 20u, 24u, 64u, 68u, 72u, 76u}) EXPECT_EQ(ReadAt<uint32_t>(bytes, offset), 0u) << offset;
  for (size_t offset = 28; offset < 64; ++offset) EXPECT_EQ(bytes[offset], 0xEE) << offset;
  // Needed before the channel goes away, because its destruction waits for records that are out of
  // the pool.
  for (TaskInfo* task : held) Ctx(2)->FreeTask(task);
}

// ---- completions and results ----------------------------------------------------------

TEST_F(ProcessorTest, ResultsOfIdleAndMissingChannels) {
  NewChannel(0);
  ko_video_frame_info frame{};
  ko_vdec_stream stream{};
  // A timeout of 0 must not wait for a completion. The bound of 500 ms is wide so that a slow
  // machine does not fail the test.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(processor->GetResult(0, &frame, &stream, 0), kErrBufEmpty);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(Ctx(0)->GetRef(), 0) << "the reference is put back";
  taven_sim::ResetCaptures();
  EXPECT_EQ(processor->GetResult(1, &frame, &stream, 0), kErrUnexist);
  // One fetch on an absent channel writes this line twice and sends two EN0005 reports. Both
  // counts are pinned, as is the line break at the end of the text.
  const std::string line =
      "An error occurred on channel resource 1. Reason: dev[0] channel[1] has not been created\n";
  EXPECT_EQ(LogMessages(taven_sim::kError), (std::vector<std::string>{line, line}));
  EXPECT_EQ(Reported("EN0005"), 2u);
}

// A failed decode is still a successful fetch: GetResult returns 0 and the caller learns of the
// failure from the frame's result word. That word is 1 whatever the device's code was; the code
// itself, 5 here, appears only in the warning line.
TEST_F(ProcessorTest, FailedTaskSetsTheResultWordAndOnlyTheAddress) {
  NewChannel(6);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kAtOnce, 1, 5));
  TaskInfo* task = Launch(6, 0x444000ull);
  ASSERT_NE(task, nullptr);
  ko_video_frame_info frame;
  std::memset(&frame, 0xCD, sizeof(frame));
  ko_video_frame_info expected;
  // Copied as raw bytes so that padding matches too. The memcmp below then fails if the fetch
  // writes anything beyond the result word and the first address.
  std::memcpy(&expected, &frame, sizeof(frame));
  expected.v_frame.result = 1;
  expected.v_frame.virt_addr[0] = 0x444000ull;
  ko_vdec_stream stream{};
  EXPECT_EQ(processor->GetResult(6, &frame, &stream, 5000), 0u);
  EXPECT_EQ(std::memcmp(&frame, &expected, sizeof(frame)), 0);
  // Also fixes the place of the result word, 200 bytes into the frame.
  EXPECT_EQ(ReadAt<uint32_t>(&frame, 200), 1u);
  EXPECT_TRUE(jpeg_test::Logged(taven_sim::kWarn, "task execute error, result:5, devId:0"));
  EXPECT_EQ(Ctx(6)->GetLeftTaskSize(), 0) << "the record is back in the pool";
}

TEST_F(ProcessorTest, GoodResultFillsTheFrameAndHandsTheStreamBack) {
  NewChannel(7);
  TaskInfo* task = Launch(7, 0x555000ull);
  ASSERT_NE(task, nullptr);
  // Copied before the fetch, which returns the record to the pool; after that the record's content
  // can no longer be relied on.
  const ko_vdec_stream sent = task->stream;
  ko_video_frame_info frame;
  std::memset(&frame, 0xCD, sizeof(frame));
  ko_vdec_stream stream{};
  EXPECT_EQ(processor->GetResult(7, &frame, &stream, 5000), 0u);
  EXPECT_EQ(std::memcmp(&stream, &sent, sizeof(stream)), 0);
  const ko_video_frame& v = frame.v_frame;
  EXPECT_EQ(v.result, 0u);
  EXPECT_EQ(v.width, 641u);
  EXPECT_EQ(v.height, 481u);
  EXPECT_EQ(ReadAt<uint32_t>(&v, 12), 2u);
  EXPECT_EQ(v.virt_addr[0], 0x555000ull);
  // 704 is 641 rounded up to a multiple of 64, and the height stride 496 is 481 rounded up to a
  // multiple of 16. The second plane has the same width stride as the first.
  EXPECT_EQ(v.width_stride[0], 704u);
  EXPECT_EQ(v.width_stride[1], 704u);
  EXPECT_EQ(v.height_stride[0], 496u);
  EXPECT_EQ(v.width_stride[2], 0xCDCDCDCDu) << "other fields are left";
  EXPECT_EQ(v.virt_addr[1], 0xCDCDCDCDCDCDCDCDull);
  EXPECT_EQ(Ctx(7)->GetLeftTaskSize(), 0);
  EXPECT_TRUE(jpeg_test::Logged(taven_sim::kInfo, "dev 0 jpegdChn 7 get result success"));
}

TEST_F(ProcessorTest, HostModeCompletionWakesAnEventPollUntilFetched) {
  ASSERT_FALSE(DeviceRunMode());
  NewChannel(10);
  const int epfd = ovra_test::CreatePoll();
  ASSERT_GE(epfd, 0);
  const int fd = processor->GetFd(10);
  ASSERT_EQ(ovra_test::CtlPoll(epfd, ovra::OVRA_EPOLL_CTL_ADD, fd, ovra::kOvraPollIn, 10), 0u);
  ovra::koOVRA_EPOLL_EVENT_S event{};
  const ovra_test::PollRef poll = ovra_test::GetPoll(epfd);
  // Nothing has been launched, so the channel must not look ready. Otherwise the wake-up below
  // would prove nothing.
  EXPECT_EQ(poll.poll->Wait(&event, 1, 0), 0);
  int woken = -1;
  // The thread writes woken and event without a lock; they are read only after the join.
  std::thread waiter([&] { woken = poll.poll->Wait(&event, 1, 5000); });
  // Gives the waiter time to block, so that the completion has somebody to wake. If the thread is
  // slower than that, the outcome is the same, because readiness lasts until the fetch.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(Launch(10), nullptr);
  waiter.join();
  EXPECT_EQ(woken, 1);
  // 10 is the value handed over when the descriptor was added to the poll, here the channel
  // number.
  EXPECT_EQ(event.data, 10u);
  EXPECT_EQ(poll.poll->Wait(&event, 1, 0), 1) << "ready until fetched";
  ko_video_frame_info frame{};
  EXPECT_EQ(processor->GetResult(10, &frame, nullptr, 0), 0u);
  EXPECT_EQ(poll.poll->Wait(&event, 1, 0), 0);
  EXPECT_TRUE(ovra::OvraFileRepo::Instance().Close(epfd));
}

TEST_F(ProcessorTest, RotatedResultIsTheCallersPictureAndItsWorkspacesGo) {
  NewChannel(9);
  // The report is held back so that the record can be rewritten while the decode still counts as
  // running. Without that, the completion could arrive before the rotation is in place.
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  TaskInfo* task = Launch(9, 0x666000ull);
  ASSERT_NE(task, nullptr);
  // What a launch with a CPU rotation leaves in the record.
  TaskInfo rotating = RotatingTaskOf(*task);
  // Moves the caller's address aside and points the decode at a device block of the record's own,
  // the one live block counted below.
  ASSERT_EQ(processor->SetWorkspace(9, rotating, true), 0u);
  *task = rotating;
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 1u);
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  ko_video_frame_info frame{};
  ASSERT_EQ(processor->GetResult(9, &frame, nullptr, 5000), 0u);
  // The fetch has to give the caller's address and the rotated sides, not the workspace and the
  // 100 x 60 decode. It frees the workspace as well, which brings the live blocks to 0.
  EXPECT_EQ(frame.v_frame.virt_addr[0], 0x666000ull);
  EXPECT_EQ(frame.v_frame.width, 60u);
  EXPECT_EQ(frame.v_frame.height, 100u);
  EXPECT_EQ(frame.v_frame.width_stride[0], 64u);
  EXPECT_EQ(frame.v_frame.height_stride[0], 112u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
}

TEST_F(ProcessorTest, TaskInFlightWhenTheEngineStopsComesBackFailed) {
  NewChannel(8);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  ASSERT_NE(Launch(8), nullptr);
  // The held report would never arrive now, so stopping the engine completes the record itself,
  // with 256 as its code. The fetch then ends like one of any failed task, with result 1 in the
  // frame.
  Ovra::WexaEngine::Instance()->Stop(0);
  ko_video_frame_info frame{};
  EXPECT_EQ(processor->GetResult(8, &frame, nullptr, 5000), 0u);
  EXPECT_EQ(frame.v_frame.result, 1u);
  EXPECT_TRUE(jpeg_test::Logged(taven_sim::kWarn, "task execute error, result:256, devId:0"));
  // The channel's stream went with the engine; the destroy still completes.
  EXPECT_EQ(processor->DestroyChn(8), 0u);
  Forget(8);
}

// A channel's stream goes with its engine when the device stops: destroying
// the channel then lets its handle go without a word, also once another
// channel has started the device's engine again.
TEST_F(ProcessorTest, DestroyAfterTheEngineStoppedReportsNothing) {
  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "started again" : "stopped");
    NewChannel(8);
    Ovra::WexaEngine::Instance()->Stop(0);
    // Making another channel is what starts the device's engine again. Channel 8 then holds a
    // stream of the former engine while a new one is running.
    if (restarted) NewChannel(9);
    // Comes after the stop, so that only lines and reports of the destroy are counted.
    taven_sim::ResetCaptures();
    EXPECT_EQ(processor->DestroyChn(8), 0u);
    Forget(8);
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{});
    EXPECT_EQ(Reported("EN9999"), 0u);
    EXPECT_EQ(processor->CreateChn(8, false), 0u) << "the number is free again";
    EXPECT_EQ(processor->DestroyChn(8), 0u);
    if (restarted) {
      EXPECT_EQ(processor->DestroyChn(9), 0u);
      Forget(9);
    }
  }
}

TEST_F(ProcessorTest, StrayReportsAreDropped) {
  NewChannel(1);
  TaskInfo* task = Ctx(1)->AllocTask(0);
  // A uid carries the channel number in its upper 32 bits and the task's number in the lower ones:
  // this one is channel 1, task 77. The shift binds tighter than the or, so no brackets are
  // needed.
  Ctx(1)->MapTask(1ull << 32 | 77, task);
  Ovra::CQ_RESULT ok{0, 0};
  Ovra::CQ_RESULT otherDevice{0, 1};
  Ovra::CQ_RESULT outOfRange{0, 1124};
  // The second member is the device number. 1124 has to be turned away before it is used to look
  // up any table.
  const struct {
    uint64_t uid;
    Ovra::CQ_RESULT* result;
    const char* line;
  } cases[] = {
      {256ull << 32 | 1, &ok, "invalid chn[256]"},
      {1ull << 32 | 78, &ok, "dev[0] invalid uid for chn[1]"},
      {2ull << 32 | 77, &ok, "dev[0] invalid uid for chn[2]"},
      {1ull << 32 | 77, &otherDevice, "dev[1] invalid uid for chn[1]"},
      {1ull << 32 | 77, &outOfRange, "dev[1124] invalid uid for chn[1]"},
  };
  // The cases vary one part at a time: a channel number past the range, a task number that was not
  // mapped, a channel that does not exist, and the right uid on two wrong devices. Each costs one
  // error line and one report.
  for (const auto& c : cases) {
    taven_sim::ResetCaptures();
    processor->HandleCQNotify(c.uid, c.result);
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{c.line});
    EXPECT_EQ(Reported("EN9999"), 1u) << c.line;
  }
  // Task 77 is still mapped and not completed, so none of the reports above touched it. The next
  // call, with matching uid and device, does complete it.
  EXPECT_EQ(Ctx(1)->Poll(), 0u);
  processor->HandleCQNotify(1ull << 32 | 77, &ok);
  EXPECT_EQ(Ctx(1)->CQFetch(0), task) << "the report of the mapped uid completes it";
  Ctx(1)->FreeTask(task);
}

TEST_F(ProcessorTest, LateReportAfterTheProcessorWentIsDropped) {
  NewChannel(1);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  ASSERT_NE(Launch(1), nullptr);
  std::shared_ptr<JpegdChnlContext> ctx = Ctx(1);
  // Read while the channel is whole: no DestroyChn will run for it, so the test must free the
  // stream itself once the report has been dropped.
  void* stream = ctx->ChnlStream();
  Forget(1);
  processor.reset();
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  // Delivery runs on another thread. Without this wait, Poll could return 0 merely because the
  // report had not arrived yet.
  EXPECT_TRUE(taven_sim::WaitReportsDelivered(5000));
  EXPECT_EQ(ctx->Poll(), 0u) << "nobody handled the report";
  EXPECT_EQ(Ovra::WexaEngine::Instance()->FreeStream(stream), 0);
  // The fixture's processor was reset above, so a new one with device 0 set up takes its place.
  processor = JpegdProcessor::CreateJpegdProcessor();
  ASSERT_EQ(processor->Init(0), 0u);
}

// ---- destruction --------------------------------------------------------------------------

TEST_F(ProcessorTest, DestroyWaitsForAFetchInProgress) {
  NewChannel(11);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  ASSERT_NE(Launch(11), nullptr);
  // The fetch fills the frame before it lets go of its reference, which
  // the destroy waits for; what the fetcher does after its call returns may
  // come after the destroy returned.
  ko_video_frame_info frame{};
  // A timeout of -1 waits without a limit, so the fetch stays inside the call, with its reference
  // taken, until the held report is released. The destroy may start only once that reference
  // shows; earlier it could remove the channel first and the fetch would find none.
  std::thread fetcher([&] { EXPECT_EQ(processor->GetResult(11, &frame, nullptr, -1), 0u); });
  while (Ctx(11)->GetRef() == 0) std::this_thread::yield();
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    EXPECT_EQ(processor->DestroyChn(11), 0u);
    EXPECT_EQ(frame.v_frame.width, 641u) << "the destroy waited for the reference";
    destroyed = true;
  });
  // Time for a destroy that does not wait to finish and be noticed. A slow machine can only hide
  // such an error here, not cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(destroyed.load());
  // Sets the chain going: the report completes the record, the fetch fills the frame and drops its
  // reference, and the destroy can go on.
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  fetcher.join();
  destroyer.join();
  Forget(11);
  EXPECT_EQ(Ctx(11), nullptr);
}

TEST_F(ProcessorTest, DestroyTakesUnfetchedRecordsBackAndFreesTheirWorkspaces) {
  NewChannel(12);
  NewChannel(13, true);
  for (int i = 0; i < 3; ++i) {
    // Scripted anew for each launch with a count of 1, so that all three reports come late and the
    // destroy meets records still on their way.
    taven_sim::ScriptReports(Script(taven_sim::ReportMode::kDelayed, 1));
    TaskInfo* task = Launch(12);
    ASSERT_NE(task, nullptr);
  }
  // Workspaces of records still in flight, as a launch with a rotation leaves them.
  TaskInfo* held = Ctx(13)->AllocTask(0);
  held->cpuRotate = 1;
  held->outPicInfo.rotateInfo.workspaceSize = 256;
  ASSERT_EQ(processor->SetKompiWorkspace(13, *held, 2), 0u);
  // Leaves the record completed but not fetched, so the destroy has to take it back and free the
  // two blocks attached to it.
  Ctx(13)->CompleteTask(held);
  // Not a record of the pool: it only carries the flag and the size for the channel's own
  // workspace.
  TaskInfo probe{};
  probe.cpuRotate = 1;
  probe.outPicInfo.rotateInfo.workspaceSize = 64;
  ASSERT_EQ(processor->SetTvlWorkspace(13, probe, 1), 0u);
  // Two blocks belong to the record on channel 13 and one to the channel itself. Destroying the
  // channel must free both kinds.
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 3u);
  EXPECT_EQ(processor->DestroyChn(12), 0u);
  EXPECT_EQ(processor->DestroyChn(13), 0u);
  Forget(12);
  Forget(13);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
  NewChannel(12);
  EXPECT_EQ(Ctx(12)->GetLeftTaskSize(), 0) << "the number is used again, by a new context";
  EXPECT_FALSE(Ctx(12)->IsRecvStream());
}

// ---- decode workspaces ---------------------------------------------------------------------

TEST_F(ProcessorTest, WorkspaceSizesAndCountsByTheTable) {
  // With vpc set, a plane is the larger of the decoded and the rotated one, max(128 x 64, 64 x
  // 112) = 8192, times 3 unless the picture is grey. The raw format decides that only for format
  // 10000: format 1 with raw format 4 still needs two. Without vpc one workspace holds the decode:
  // 8192 x 3 / 2 = 12288 at 4:2:0, 8192 x 3 = 24576 at 4:4:4.
  const struct {
    bool vpc;
    uint32_t format;
    uint32_t rawFormat;
    uint32_t count;
    uint32_t size;
  } cases[] = {
      {true, 0, 2, 1, 8192},        // grey output: the larger of 64 x 112 and 128 x 64
      {true, 10000, 4, 1, 8192},    // grey by the raw format
      {true, 10000, 2, 2, 3 * 8192},
      {true, 1, 4, 2, 3 * 8192},
      {false, 1, 2, 1, 12288},      // 100 x 60 at 4:2:0, in strides
      {false, 10000, 0, 1, 24576},  // 4:4:4 raw decodes to format 6
  };
  for (const auto& c : cases) {
    TaskInfo task = RotatingTask(c.vpc, c.format, c.rawFormat);
    // Starts at a value no case expects, so a count that is not written shows up.
    uint32_t count = 9;
    processor->GetWorkspaceSizeAndCount(task, count);
    EXPECT_EQ(count, c.count) << c.vpc << " " << c.format << " " << c.rawFormat;
    EXPECT_EQ(task.outPicInfo.rotateInfo.workspaceSize, c.size) << c.vpc << " " << c.format << " " << c.rawFormat;
  }
}

TEST_F(ProcessorTest, WorkspacesReplaceTheDecodeTarget) {
  NewChannel(14);
  for (const bool vpc : {true, false}) {
    TaskInfo task = RotatingTask(vpc, 1, 2);
    ASSERT_EQ(processor->SetWorkspace(14, task, true), 0u);
    const Ovra::Jpegd::OutPicInfo& out = task.outPicInfo;
    ASSERT_EQ(out.rotateInfo.workspaces.size(), vpc ? 2u : 1u);
    // With two workspaces the decoder writes the second, with one the first. The caller's address
    // moves to userOutAddr, from where ReturnRotateInfo brings it back.
    const uint64_t target = out.rotateInfo.workspaces[vpc ? 1 : 0];
    EXPECT_EQ(out.picInfo.vir_addr, target);
    EXPECT_EQ(out.rotateInfo.chipOutAddr, target);
    EXPECT_EQ(out.userOutAddr, 0x777000ull);
    processor->FreeKompiWorkspace(task);
    EXPECT_TRUE(task.outPicInfo.rotateInfo.workspaces.empty());
  }
  TaskInfo upright{};
  upright.outPicInfo.picInfo.vir_addr = 0x888000ull;
  EXPECT_EQ(processor->SetWorkspace(14, upright, true), 0u);
  EXPECT_EQ(upright.outPicInfo.picInfo.vir_addr, 0x888000ull) << "no rotation, no workspace";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);

  // The last argument lets one rtMalloc through before the failure, so the second of the two
  // workspaces is the one that cannot be had and the first has to be undone.
  taven_sim::FailCalls("rtMalloc", 1, 207001, 1);
  TaskInfo task = RotatingTask(true, 1, 2);
  EXPECT_EQ(processor->SetWorkspace(14, task, true), kErrNoMem);
  EXPECT_TRUE(task.outPicInfo.rotateInfo.workspaces.empty());
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "the first workspace is freed again";
  EXPECT_EQ(LastError(), "set workspace failed, mode = 1");
}

// Channel workspaces large and many enough are kept; others are retired,
// and a retired set stays while a caller-stream launch holds it. No caller's
// stream is synchronised.
TEST_F(ProcessorTest, ChannelWorkspacesAreReplacedAndFreedWithTheirLastHold) {
  NewChannel(15, true);
  void* stream = nullptr;
  ASSERT_EQ(Ovra::Runtime::CreateStream(&stream), 0);
  TaskInfo first = RotatingTask(true, 1, 2);
  ASSERT_EQ(processor->SetWorkspace(15, first, false), 0u);
  const std::vector<uint64_t> kept(first.outPicInfo.rotateInfo.workspaces.begin(),
                                   first.outPicInfo.rotateInfo.workspaces.end());
  TaskInfo smaller = RotatingTask(true, 1, 2);
  // The rotated plane shrinks to 64 x 16 = 1024, but the decoded one stays at 128 x 64. The need
  // is unchanged at 3 x 8192 = 24576, which the channel already has.
  smaller.outPicInfo.rotateInfo.rotHeightStride = 16;
  ASSERT_EQ(processor->SetWorkspace(15, smaller, false), 0u);
  EXPECT_EQ(smaller.outPicInfo.rotateInfo.workspaces[0], kept[0]) << "large enough: kept";
  // A grey picture needs one workspace: the channel keeps its two, and the
  // decoder writes the first.
  TaskInfo grey = RotatingTask(true, 0, 2);
  ASSERT_EQ(processor->SetWorkspace(15, grey, false), 0u);
  ASSERT_EQ(grey.outPicInfo.rotateInfo.workspaces.size(), 2u);
  EXPECT_EQ(grey.outPicInfo.picInfo.vir_addr, kept[0]);
  EXPECT_EQ(grey.outPicInfo.rotateInfo.chipOutAddr, kept[0]);

  // Events stay pending from here on, so the hold taken next cannot end before the test lets it.
  taven_sim::HoldEvents(true);
  EXPECT_TRUE(Ctx(15)->HoldWorkspaces(stream));
  TaskInfo larger = RotatingTask(true, 1, 2);
  // The rotated plane is now 64 x 1024 = 65536, and three times that exceeds the 24576 the channel
  // has. The old pair is retired and a new pair made, which gives four live blocks while the hold
  // lasts.
  larger.outPicInfo.rotateInfo.rotHeightStride = 1024;
  ASSERT_EQ(processor->SetWorkspace(15, larger, false), 0u);
  EXPECT_TRUE(Ctx(15)->CheckWorkspace(3 * 64 * 1024, 2));
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 4u) << "the retired set is held";
  EXPECT_EQ(Ctx(15)->ReleaseRanHolds(), 0u);
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 1u);
  taven_sim::HoldEvents(false);
  // The event has run, so the one hold ends and the retired pair is freed with it. The two blocks
  // left are the channel's current ones.
  EXPECT_EQ(Ctx(15)->ReleaseRanHolds(), 1u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 2u);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u);

  // Without a hold a retired set goes at once.
  processor->FreeTvlWorkspace(0, 15);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(stream), 0);
}

// ---- rotation bookkeeping -------------------------------------------------------------------

TEST_F(ProcessorTest, ReturnRotateInfoRestoresTheCallersPicture) {
  TaskInfo upright = RotatingTask(true, 1, 2);
  upright.vpcRotate = 0;
  upright.cpuRotate = 0;
  const TaskInfo before = upright;
  processor->ReturnRotateInfo(upright);
  // With both flags cleared the record must stay the same to the byte, although its rotation
  // fields are filled in.
  EXPECT_EQ(std::memcmp(&upright, &before, sizeof(TaskInfo)), 0) << "nothing without a rotation flag";

  // The two formats differ in the second plane and the size. Format 1 keeps the stride of 64 and
  // takes 64 x 112 x 3 / 2 = 10752 bytes; format 5 doubles the stride to 128 and takes 64 x 112 x
  // 3 = 21504.
  for (const uint32_t format : {1u, 5u}) {
    TaskInfo task = RotatingTask(false, format, 0);
    task.outPicInfo.userOutAddr = 0x999000ull;
    // Stands for the workspace the decoder wrote. It differs from userOutAddr, so the check below
    // sees whether the caller's address was really put back.
    task.outPicInfo.picInfo.vir_addr = 0x123000ull;
    processor->ReturnRotateInfo(task);
    const ko_vdec_pic_info& pic = task.outPicInfo.picInfo;
    EXPECT_EQ(pic.vir_addr, 0x999000ull);
    EXPECT_EQ(pic.width, 60u);
    EXPECT_EQ(pic.height, 100u);
    EXPECT_EQ(task.widthStride, 64u);
    EXPECT_EQ(pic.width_stride, 64u);
    EXPECT_EQ(task.uvWidthStride, format == 5 ? 128u : 64u) << format;
    EXPECT_EQ(task.heightStride, 112u);
    EXPECT_EQ(pic.height_stride, 112u);
    EXPECT_EQ(pic.buffer_size, format == 5 ? 21504u : 10752u) << format;
  }
}

}  // namespace
