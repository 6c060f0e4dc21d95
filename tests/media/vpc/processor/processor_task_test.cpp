// The vision task path: launch, completion, fetch and copy-back; the
// refusals on the way; where the command-list memory of a task goes; the
// entries made for the graph engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "call_sweep.h"
#include "engine/DeferredRelease.h"
#include "processor_fixture.h"
#include "taven/hal.h"

namespace {

using namespace processor_test;
using Ovra::Sqe;

using TaskTest = ProcessorTest;

Ovra::MemoryInfo ResultBuffer(void* device, std::vector<uint8_t>& user, bool valid = true) {
  return Ovra::MemoryInfo{reinterpret_cast<uintptr_t>(device), reinterpret_cast<uintptr_t>(user.data()), user.size(),
                          valid};
}

void* DeviceBuffer(size_t size, uint8_t fill) {
  void* buffer = nullptr;
  EXPECT_EQ(rtMalloc(&buffer, size, 0, 6), RT_ERROR_NONE);
  if (buffer != nullptr) std::memset(buffer, fill, size);
  return buffer;
}

void FreeEntry(Ovra::Vpc::VpcCmdbuf& cmdbuf) {
  Ovra::Runtime::FreeMem(cmdbuf.tlvBuf);
  void* readOnly = reinterpret_cast<void*>(static_cast<uintptr_t>(cmdbuf.sqe.Addr(Sqe::kWordCmdListAddr)));
  EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(readOnly), 0);
}

TEST_F(TaskTest, TaskIdsCountFromOneAndNameTheUid) {
  ASSERT_EQ(processor->CreateChn(2, nullptr), 0u);
  Track(2);
  ScriptedExecutor executor;
  for (uint32_t expected : {1u, 2u}) {
    uint32_t taskId = 0;
    ASSERT_EQ(processor->LaunchTask(2, executor, taskId, -1), 0u);
    EXPECT_EQ(taskId, expected);
    const std::string uid = std::to_string(2ull << 32 | expected);
    EXPECT_EQ(taven_sim::CountLogs("dev 0 launch task success, taskId:" + std::to_string(expected) + ", uid:" + uid +
                                   " success"),
              1u);
  }
  EXPECT_EQ(processor->GetResult(2, 2, -1), 0u);
  EXPECT_EQ(processor->GetResult(2, 1, -1), 0u);
  EXPECT_EQ(taven_sim::CountLogs("dev 0 vpc chnl 2 get result success"), 2u);
  const std::vector<taven_sim::Launch> launches = taven_sim::Launches();
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(ReadAt<uint32_t>(launches[0].tasks[0].sqe.data(), 0), 0x800Cu);
}

TEST_F(TaskTest, TimeoutBelowMinusOneIsRefusedWithOneReport) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  for (int op = 0; op < 2; ++op) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(op == 0 ? processor->LaunchTask(chn, executor, taskId, -2) : processor->GetResult(chn, 1, -2),
              kErrIllegalParam);
    const std::string line = "value [-2] for [Param milli sec] is invalid. should be equal or larger than -1";
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{line});
    // The line names the operation that refused its time-out.
    EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, line),
              (std::vector<ovra_test::Site>{{op == 0 ? "LaunchTask" : "GetResult", "VpcProcessor.cpp"}}));
    taven_sim::Report report = ovra_test::OnlyReport();
    EXPECT_EQ(report.code, "EN0001");
    EXPECT_EQ(ovra_test::KeyValues(report),
              (std::vector<std::string>{"value=-2", "param=Param milli sec",
                                        "reason=should be equal or larger than -1"}));
  }
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_TRUE(executor.steps.empty());
}

// The result buffer of a launch whose time-out is refused is the
// processor's and goes back first, also when the refusal's report then runs
// out of host memory and ends the call.
TEST_F(TaskTest, ARefusedTimeOutGivesTheResultBufferBackBeforeItsReport) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  std::vector<uint8_t> user(64, 0);
  const size_t before = LiveBlocks(taven_sim::MemoryKind::kDevice);
  const Ovra::MemoryInfo result = ResultBuffer(DeviceBuffer(64, 1), user);
  uint32_t taskId = 0;
  ovra_test::FailAllocationsFrom(0);
  try {
    EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, -2, &result), kErrIllegalParam);
  } catch (const std::bad_alloc&) {
    // The report's texts need memory: the export's guard answers then.
  }
  (void)ovra_test::DisarmAllocationFault();
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), before) << "the result buffer was lost";
  EXPECT_TRUE(taven_sim::Launches().empty());
}

TEST_F(TaskTest, InvalidValueReportsAreMadeOnlyWhenTheirReasonFormats) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  const Ovra::Vpc::ChnStitchWorkspace stitch = StitchRequest(64, 32, 128, 64);
  ASSERT_EQ(processor->SetChnStitchWorkspace(chn, stitch), 0u);
  Ovra::Vpc::ChnStitchWorkspace huge = StitchRequest(0, 0, 65536, 65536);
  const std::string chnText = std::to_string(chn);
  struct Case {
    const char* name;
    std::function<uint32_t()> call;
    uint32_t code;
    std::string line;
  };
  const Case cases[] = {
      {"launch time-out", [&] { uint32_t id = 0; return processor->LaunchTask(chn, executor, id, -2); },
       kErrIllegalParam, "value [-2] for [Param milli sec] is invalid. should be equal or larger than -1"},
      {"fetch time-out", [&] { return processor->GetResult(chn, 1, -5); }, kErrIllegalParam,
       "value [-5] for [Param milli sec] is invalid. should be equal or larger than -1"},
      {"stitching set twice", [&] { return processor->SetChnStitchWorkspace(chn, stitch); }, kErrNotPerm,
       "value [" + chnText + "] for [Chn Id] is invalid. dev 0 chnl " + chnText +
           " stitch workspace has been set, and it cannot be set again"},
      {"stitching buffer beyond 32 bits", [&] { return Ovra::Vpc::VpcProcessor::MallocStitchMem(huge); },
       kErrIllegalParam,
       "value [12884901888] for [stitch buffer size] is invalid. should not be bigger than 4294967295 bytes"},
      {"colour mode", [&] { return processor->SetChnCscMatrix(chn, static_cast<ko_csc_matrix>(7), nullptr); },
       kErrIllegalParam, "value [7] for [csc matrix] is invalid. should be in [0, 5] or 100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool formats : {true, false}) {
      taven_sim::ResetCaptures();
      if (!formats) taven_sim::FailCalls("sprintf_s", 1, -1);
      EXPECT_EQ(c.call(), c.code);
      EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{c.line});
      EXPECT_EQ(taven_sim::FindReports("EN0001").size(), formats ? 1u : 0u);
    }
  }
}

TEST_F(TaskTest, SixtyFifthUnfetchedTaskWaitsThenFindsThePoolFull) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  for (int i = 0; i < 64; ++i) ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  taven_sim::ResetCaptures();
  EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, 20), kErrBufFull);
  EXPECT_EQ(taskId, 64u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"Internel Buf is full when alloc task for VPC"});
  EXPECT_EQ(ovra_test::OnlyReport().code, "WN0001");
  EXPECT_EQ(LiveReadOnly(), 64u) << "the refused launch's command list is freed";
  ASSERT_EQ(processor->GetResult(chn, 1, -1), 0u);
  EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, 20), 0u);
  EXPECT_EQ(taskId, 65u);
}

TEST_F(TaskTest, ADuplicateTaskIdIsRefusedAndGivesItsSlotBack) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  ASSERT_EQ(taskId, 1u);
  // A second initialisation restarts the channel's task ids while task 1 is
  // still unfetched.
  ASSERT_EQ(processor->Init(0), 0u);
  taven_sim::ResetCaptures();
  taven_sim::ClearLaunches();
  EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, 0), kErrSysError);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"duplicate taskId: 1, uid: " + std::to_string(static_cast<uint64_t>(chn) << 32 | 1) +
                                     "."});
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_EQ(LiveReadOnly(), 1u) << "the refused launch's command list is freed";
  // Its slot came back: 63 more tasks fit beside task 1.
  for (uint32_t expected = 2; expected <= 64; ++expected) {
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, 0), 0u);
    EXPECT_EQ(taskId, expected);
  }
  EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, 0), kErrBufFull);
  EXPECT_EQ(processor->GetResult(chn, 1, -1), 0u);
}

TEST_F(TaskTest, FetchOfAnUnknownOrLateTask) {
  const int32_t chn = NewChannel();
  EXPECT_EQ(processor->GetResult(chn, 77, 0), kErrIllegalParam);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"taskId: 77 does not exist."});

  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(processor->GetResult(chn, taskId, 0), kErrBufEmpty);
  EXPECT_EQ(LiveReadOnly(), 1u);
  ASSERT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
  EXPECT_EQ(LiveReadOnly(), 0u) << "freed with the fetch";
}

// A fetch that waits for a task whose id goes away under it (another fetch
// took the task, or its launch was refused) ends then with the answer a
// later fetch would get, 0xA0078003, instead of waiting out its limit: with
// -1 that wait had no end, and its user reference held off DestroyChn.
TEST_F(TaskTest, AFetchWhoseTaskIdGoesWhileItWaitsEndsAtOnce) {
  // Longer than any run of the mended code; only a fetch that waits it out
  // answers 0xA007800E.
  constexpr int32_t kLimitMs = 3000;
  const int32_t chn = NewChannel();
  const auto waitUntil = [](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ScriptedExecutor executor;

  // Two fetches of one task, both waiting when it completes.
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  uint32_t answers[2] = {};
  std::vector<std::thread> fetchers;
  for (uint32_t& answer : answers) {
    fetchers.emplace_back([&, taskId] { answer = processor->GetResult(chn, taskId, kLimitMs); });
  }
  ASSERT_TRUE(waitUntil([&] { return processor->FetchersWaiting(0, chn) == 2; }));
  ASSERT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  for (std::thread& fetcher : fetchers) fetcher.join();
  EXPECT_EQ(std::min(answers[0], answers[1]), 0u) << "one fetch gets the task";
  EXPECT_EQ(std::max(answers[0], answers[1]), kErrIllegalParam) << "the other is told it is gone";

  // A fetch of the id of a launch that the runtime then refuses.
  taven_sim::ClearReportScripts();
  taven_sim::Fault refused;
  refused.block = true;
  taven_sim::InjectFault("rtGeneralCtrl", refused);
  const uint64_t launches = taven_sim::CallCount("rtGeneralCtrl");
  uint32_t launched = 0;
  uint32_t launchAnswer = 0;
  std::thread launcher([&] { launchAnswer = processor->LaunchTask(chn, executor, launched, -1); });
  ASSERT_TRUE(waitUntil([&] { return taven_sim::CallCount("rtGeneralCtrl") == launches + 1; }));
  const uint32_t next = taskId + 1;
  uint32_t fetchAnswer = 0;
  std::thread fetcher([&] { fetchAnswer = processor->GetResult(chn, next, kLimitMs); });
  ASSERT_TRUE(waitUntil([&] { return processor->FetchersWaiting(0, chn) == 1; }));
  taven_sim::Release("rtGeneralCtrl");
  launcher.join();
  fetcher.join();
  EXPECT_EQ(launchAnswer, kErrSysError);
  EXPECT_EQ(launched, next);
  EXPECT_EQ(fetchAnswer, kErrIllegalParam);
  EXPECT_EQ(processor->FetchersWaiting(0, chn), 0u);
}

// A task that one fetch took cannot be fetched again, though its id stays
// registered while that fetch copies the result back: another fetch of it
// then answers 0xA0078003, not "fetch again" (0xA007800E); one that was
// waiting with it ends when the task was taken, not when the copy ends.
TEST_F(TaskTest, ATaskAnotherFetchTookIsNotToBeFetchedAgain) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  std::vector<uint8_t> user(32, 0);
  const Ovra::MemoryInfo result = ResultBuffer(DeviceBuffer(32, 0x6B), user);
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1, &result), 0u);
  // Two fetches wait; the one that takes the task stops in its copy back.
  taven_sim::BlockCalls("rtMemcpy");
  std::future<uint32_t> fetches[2];
  for (std::future<uint32_t>& fetch : fetches) {
    fetch = std::async(std::launch::async, [&] { return processor->GetResult(chn, taskId, -1); });
  }
  for (int i = 0; i < 5000 && processor->FetchersWaiting(0, chn) != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(processor->FetchersWaiting(0, chn), 2u);
  ASSERT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  ovra_test::WaitForCallAfter("rtMemcpy");
  int ended = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (ended < 0 && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 2 && ended < 0; ++i) {
      if (fetches[i].wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) ended = i;
    }
  }
  EXPECT_GE(ended, 0) << "the other fetch waits on while the copy runs";
  EXPECT_EQ(processor->GetResult(chn, taskId, 0), kErrIllegalParam) << "a fetch while the copy runs";
  EXPECT_EQ(processor->GetResult(chn, taskId, 100), kErrIllegalParam);
  taven_sim::Release("rtMemcpy");
  const uint32_t answers[2] = {fetches[0].get(), fetches[1].get()};
  if (ended >= 0) {
    EXPECT_EQ(answers[ended], kErrIllegalParam);
    EXPECT_EQ(answers[1 - ended], 0u) << "the fetch that took the task";
  }
  EXPECT_EQ(user, std::vector<uint8_t>(32, 0x6B));
  EXPECT_EQ(processor->GetResult(chn, taskId, 0), kErrIllegalParam) << "given back";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
}

// A launch whose task completes and is fetched before its launch call
// returned, and whose id a later launch takes again after Init, stamps its
// launch end on its own record only: the later launch's record is not
// marked as ended by it.
TEST_F(TaskTest, ALaunchStampsItsLaunchEndOnItsOwnRecordOnly) {
  const int32_t chn = NewChannel();
  ASSERT_EQ(processor->Init(0), 0u);  // ids from 1
  ScriptedExecutor executor;
  // The first launch stops right after its launch call; its task completes
  // at once and is fetched.
  taven_sim::HoldAtLog("launch task success, taskId:1,");
  uint32_t firstId = 0;
  std::future<uint32_t> first =
      std::async(std::launch::async, [&] { return processor->LaunchTask(chn, executor, firstId, -1); });
  ASSERT_TRUE(taven_sim::WaitForLog("launch task success, taskId:1,", 5000));
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  EXPECT_EQ(processor->GetResult(chn, 1, -1), 0u);
  // After Init a second launch takes id 1 and stops in its launch call, its
  // record booked.
  ASSERT_EQ(processor->Init(0), 0u);
  const uint64_t launches = taven_sim::CallCount("rtGeneralCtrl");
  taven_sim::BlockCalls("rtGeneralCtrl");
  uint32_t secondId = 0;
  std::future<uint32_t> second =
      std::async(std::launch::async, [&] { return processor->LaunchTask(chn, executor, secondId, -1); });
  ovra_test::WaitForCallAfter("rtGeneralCtrl", launches);
  taven_sim::ReleaseLogHold();
  EXPECT_EQ(first.get(), 0u);
  EXPECT_FALSE(processor->LaunchEndedForTest(0, chn, 1)) << "the first launch stamped the second's record";
  taven_sim::Release("rtGeneralCtrl");
  EXPECT_EQ(second.get(), 0u);
  EXPECT_EQ(secondId, 1u);
  EXPECT_TRUE(processor->LaunchEndedForTest(0, chn, 1)) << "its own stamp";
  EXPECT_EQ(processor->GetResult(chn, 1, -1), 0u);
}

TEST_F(TaskTest, ResultBuffersAreCopiedBackBeforeTheStatusIsJudged) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  struct Case {
    const char* name;
    uint8_t error;
    bool valid;
    bool failCopy;
    uint32_t code;
    bool copied;
    std::vector<std::string> errors;
  };
  const std::string suffix = "devId: 0, chnl: " + std::to_string(chn) + ", taskid: ";
  const Case cases[] = {
      {"success", 0, true, false, 0, true, {}},
      {"task error", 7, true, false, kErrSysError, true, {"task execute error, result: 7, " + suffix + "2."}},
      {"no copy asked", 0, false, false, 0, false, {}},
      {"copy fails",
       0,
       true,
       true,
       0xFFFFFFFFu,
       false,
 {"Memcpy fail, kind = 2, runtime result = 1", "copy memory fail", "dev 0 chn " + std::to_string(chn) + " copy memory failed",
        "copy and remove meminfo fail, devid: 0, chnl: " + std::to_string(chn) + ", taskid: 4."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ScriptReports(Script(taven_sim::ReportMode::kAtOnce, 1, c.error));
    uint32_t taskId = 0;
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
    std::vector<uint8_t> user(32, 0);
    processor->SetMemoryInfo(chn, taskId, ResultBuffer(DeviceBuffer(32, 0x6B), user, c.valid));
    // The engine's own line of a failed task comes first.
    ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
    taven_sim::ResetCaptures();
    if (c.failCopy) taven_sim::FailCalls("rtMemcpy", 1, 1);
    EXPECT_EQ(processor->GetResult(chn, taskId, -1), c.code);
    EXPECT_EQ(user, std::vector<uint8_t>(32, c.copied ? 0x6B : 0));
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "the result buffer is freed";
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), c.errors);
  }
}

TEST_F(TaskTest, CopyBackRunsWithoutTheChannelMutex) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  std::vector<uint8_t> user(64, 0);
  processor->SetMemoryInfo(chn, taskId, ResultBuffer(DeviceBuffer(64, 0x3C), user));
  // A slow copy back: other users of the channel must not wait for it.
  taven_sim::BlockCalls("rtMemcpy");
  auto fetched = std::async(std::launch::async, [&] { return processor->GetResult(chn, taskId, -1); });
  ovra_test::WaitForCallAfter("rtMemcpy");
  ASSERT_EQ(taven_sim::CallCount("rtMemcpy"), 1u);
  auto configured = std::async(std::launch::async, [&] {
    ko_csc_matrix mode{};
    ko_csc_coefficient coefficient{};
    return processor->GetChnCscMatrix(chn, mode, coefficient);
  });
  const bool ready = configured.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  taven_sim::Release("rtMemcpy");
  ASSERT_TRUE(ready) << "the channel mutex is held during the copy";
  EXPECT_EQ(configured.get(), 0u);
  EXPECT_EQ(fetched.get(), 0u);
  EXPECT_EQ(user, std::vector<uint8_t>(64, 0x3C));
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
}

// Task ids come round again once Init restarts the counters. A fetch that
// is copying its task's result back when a launch takes the same id leaves
// that launch's result buffer alone: the fetch copies and frees its own, and
// the new task's is copied by its own fetch (or the launch is refused as a
// duplicate while the fetch still holds the id).
TEST_F(TaskTest, AnIdTakenAgainDuringAFetchLeavesTheNewTasksResultBufferAlone) {
  const int32_t chn = NewChannel();
  ScriptedExecutor first;
  std::vector<uint8_t> firstUser(32, 0);
  const Ovra::MemoryInfo firstResult = ResultBuffer(DeviceBuffer(32, 0x6B), firstUser);
  uint32_t firstId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, first, firstId, -1, &firstResult), 0u);
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));

  // The fetch stops at its second look-up of the device: the copy-back's.
  const uint64_t lookUps = taven_sim::CallCount("rtGetDevice");
  taven_sim::BlockCalls("rtGetDevice", 1, 1);
  auto fetched = std::async(std::launch::async, [&] { return processor->GetResult(chn, firstId, -1); });
  ovra_test::WaitForCallAfter("rtGetDevice", lookUps + 1);
  ASSERT_EQ(taven_sim::CallCount("rtGetDevice"), lookUps + 2);

  ASSERT_EQ(processor->Init(0), 0u);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  void* secondBuffer = DeviceBuffer(32, 0x3C);
  ScriptedExecutor second;
  second.resultAddr = reinterpret_cast<uintptr_t>(secondBuffer);
  std::vector<uint8_t> secondUser(32, 0);
  const Ovra::MemoryInfo secondResult = ResultBuffer(secondBuffer, secondUser);
  uint32_t secondId = 0;
  const uint32_t launched = processor->LaunchTask(chn, second, secondId, -1, &secondResult);
  taven_sim::Release("rtGetDevice");
  ASSERT_EQ(fetched.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(fetched.get(), 0u);
  EXPECT_EQ(firstUser, std::vector<uint8_t>(32, 0x6B)) << "the fetch copied another task's buffer";

  if (launched == 0) {
    EXPECT_EQ(secondId, firstId);
    EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
    EXPECT_EQ(processor->GetResult(chn, secondId, -1), 0u);
    EXPECT_EQ(secondUser, std::vector<uint8_t>(32, 0x3C)) << "the new task lost its result";
  } else {
    EXPECT_EQ(launched, kErrSysError) << "a duplicate id";
  }
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "the device wrote a freed result buffer";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
}

TEST_F(TaskTest, ListsOfMoreThan256NodesAreRefusedBeforeAnyDeviceMemory) {
  const int32_t chn = NewChannel();
  std::unique_ptr<ScriptedExecutor> batch = ScriptedExecutor::Batch(2, 256);
  batch->SetStripes(7, 2);
  ScriptedExecutor single(257, 1);
  for (ScriptedExecutor* executor : {batch.get(), &single}) {
    taven_sim::ResetCaptures();
    uint32_t taskId = 0;
    EXPECT_EQ(processor->LaunchTask(chn, *executor, taskId, -1), kErrNotReady);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
              std::vector<std::string>{"tlvNodeNum 257 should not be bigger than 256"});
    EXPECT_EQ(taven_sim::CallCount("halMemAlloc"), 0u);
    EXPECT_TRUE(taven_sim::Launches().empty());
  }
}

TEST_F(TaskTest, FailedCommandListOrMemoryLeavesNothingBehind) {
  const int32_t chn = NewChannel();
  struct Case {
    const char* function;
    uint32_t code;
    const char* message;
  };
  const Case cases[] = {
      {"ioctl:/dev/ovra_cmdlist", kErrSysError, "generate cmdlist in kernel fail"},
      {"halMemAlloc", kErrNoMem, "malloc read only memory fail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, 5);
    ScriptedExecutor executor;
    uint32_t taskId = 0xBEEF;
    EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, -1), c.code);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), c.message);
    // The list's build names its operation, not the step it runs in.
    const ovra_test::Site build{"CreateTlvList", "VpcProcessor.cpp"};
    EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, c.message), std::vector<ovra_test::Site>{build});
    EXPECT_EQ(ovra_test::ReportsOf(c.message), std::vector<ovra_test::Site>{build});
    EXPECT_EQ(taskId, 0xBEEFu);
    EXPECT_EQ(LiveReadOnly(), 0u);
    EXPECT_TRUE(taven_sim::Launches().empty());
  }
}

// A tracked launch that the engine answers -2. Refused by the runtime, it
// queued nothing: its command list and result buffer go at once. Refused
// after the entry was queued (a failed task-id query), the entry still runs:
// its command list, result buffer and hold go behind the event the engine
// recorded after it, and stay while it has not run, across a later launch
// and the channel's destroy, which waits for it. Without that event they are
// kept for good (one line).
TEST_F(TaskTest, EngineRefusalFreesWhatTheEntryUsesOnlyOnceItRan) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  std::vector<uint8_t> user(64, 0);
  const size_t deviceBefore = LiveBlocks(taven_sim::MemoryKind::kDevice);
  {
    const Ovra::MemoryInfo result = ResultBuffer(DeviceBuffer(64, 1), user);
    taven_sim::FailCalls("rtGeneralCtrl", 1, 1);
    EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, -1, &result), kErrSysError);
  }
  // One line of the processor's own per failure, after the runtime's and the engine's.
  const std::string uid = std::to_string(static_cast<uint64_t>(chn) << 32 | 1);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"call rtWexaTaskLaunch failed, runtime result = 1.",
                                      "Call LaunchWexa failed, result = -1.",
                                      "dev 0 launch task fail, taskId:1, uid:" + uid + ", ret:-2"}));
  EXPECT_EQ(LiveReadOnly(), 0u) << "nothing was queued";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), deviceBefore);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_EQ(processor->GetResult(chn, taskId, 0), kErrIllegalParam) << "the refused task is forgotten";

  // Queued, then refused: the device runs the entry only later.
  uint64_t tmp = 0;
  Ovra::ChnMemoryHold hold;
  ASSERT_EQ(processor->GetMemFromChnl(tmp, 4096, chn, hold), 0u);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  {
    const Ovra::MemoryInfo result = ResultBuffer(DeviceBuffer(64, 2), user);
    EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, -1, &result, hold), kErrSysError);
  }
  hold.reset();
  const size_t named = LiveBlocks(taven_sim::MemoryKind::kDevice);
  EXPECT_EQ(named, deviceBefore + 2) << "the result buffer and the channel memory it names";
  EXPECT_EQ(LiveReadOnly(), 1u);
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
  EXPECT_EQ(LiveReadOnly(), 1u) << "the refused entry has not run yet";
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), named);
  const uint64_t queries = taven_sim::CallCount("rtEventQuery");
  auto destroyed = std::async(std::launch::async, [&] { return processor->DestroyChn(chn); });
  // The wait for the engine's event queries it.
  ovra_test::WaitForCallAfter("rtEventQuery", queries);
  const bool waits = destroyed.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout;
  const size_t listsWhileWaiting = LiveReadOnly();
  const size_t deviceWhileWaiting = LiveBlocks(taven_sim::MemoryKind::kDevice);
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u) << "the refused entry runs";
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(destroyed.get(), 0u);
  Forget(chn);
  EXPECT_TRUE(waits) << "the destroy waits for the refused entry";
  EXPECT_EQ(listsWhileWaiting, 1u);
  EXPECT_EQ(deviceWhileWaiting, named) << "freed under the queued entry";
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "the entry ran on freed memory";
  EXPECT_EQ(LiveReadOnly(), 0u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), deviceBefore);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);

  // No event behind it: kept for good.
  const int32_t other = NewChannel();
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  taven_sim::FailCalls("rtEventCreateWithFlag", 1, 8);
  void* kept = DeviceBuffer(64, 3);
  {
    const Ovra::MemoryInfo result = ResultBuffer(kept, user);
    EXPECT_EQ(processor->LaunchTask(other, executor, taskId, -1, &result), kErrSysError);
  }
  ASSERT_EQ(processor->DestroyChn(other), 0u);
  Forget(other);
  EXPECT_EQ(taven_sim::CountLogs("deferred release: keep memory"), 1u);
  const std::vector<void*> keptBlocks = ovra_test::KeptForGoodNow().blocks;
  ASSERT_EQ(keptBlocks.size(), 2u) << "its command list and result buffer";
  EXPECT_EQ(keptBlocks[1], kept);
  EXPECT_EQ(LiveReadOnly(), 1u);
  ASSERT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), deviceBefore + 1);
  // Freed here only so that the test leaves nothing behind.
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    if (block.kind == taven_sim::MemoryKind::kReadOnly) EXPECT_EQ(halMemFree(block.address), DRV_ERROR_NONE);
  }
  EXPECT_EQ(rtFree(kept), RT_ERROR_NONE);
}

// The platform calls around a tracked launch that the engine refuses after
// queuing its entry (the entry runs only later and names its command list,
// its result buffer and the channel memory it was handed): the refused
// launch, a launch and fetch after it and the channel's destroy while the
// refused entry has not run, each call failing in turn. Every call answers 0
// or a code of the module, the destroy ends once the entry ran, nothing the
// entry names is freed before it ran, nothing is left but what was kept for
// good (logged), and a channel made afterwards works.
TEST_F(TaskTest, EachPlatformCallAroundAQueuedRefusalFailingFreesNothingTheEntryUses) {
  ScriptedExecutor executor;
  std::vector<uint8_t> user(64, 0);
  const auto isCode = [](uint32_t ret) { return ret == 0 || (ret & 0xFFFFFF00u) == 0xA0078000u; };
  struct Taken {
    int32_t chn = -1;
    void* result = nullptr;
    Ovra::ChnMemoryHold hold;
    ovra_test::SharedMemory memory;  // the hold's
  };
  // Made before the fault is armed: a channel with a stream of its own,
  // channel memory and a result buffer (the processor's from the launch on).
  const auto take = [&] {
    Taken taken;
    taken.chn = NewChannel();
    Forget(taken.chn);
    uint64_t tmp = 0;
    EXPECT_EQ(processor->GetMemFromChnl(tmp, 4096, taken.chn, taken.hold), 0u);
    taken.memory = ovra_test::SharedMemory{taken.hold.get(), {reinterpret_cast<void*>(static_cast<uintptr_t>(tmp))}};
    taken.result = DeviceBuffer(64, 1);
    return taken;
  };
  const auto scenario = [&](Taken& taken) {
    uint32_t taskId = 0;
    taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
    const Ovra::MemoryInfo result = ResultBuffer(taken.result, user);
    executor.resultAddr = result.srcDevAddr;
    executor.workspaceAddr = reinterpret_cast<uintptr_t>(taken.memory.blocks.front());
    EXPECT_TRUE(isCode(processor->LaunchTask(taken.chn, executor, taskId, -1, &result, taken.hold)));
    executor.resultAddr = 0;
    executor.workspaceAddr = 0;
    taken.hold.reset();
    taven_sim::ClearReportScripts();
    uint32_t next = 0;
    const uint32_t launched = processor->LaunchTask(taken.chn, executor, next, -1);
    EXPECT_TRUE(isCode(launched));
    if (launched == 0) EXPECT_TRUE(isCode(processor->GetResult(taken.chn, next, 1000)));
    const auto destroy = [&] { return processor->DestroyChn(taken.chn); };
    EXPECT_TRUE(isCode(ovra_test::DestroyBeforeQueuedEntriesRan(destroy, kErrUnexist)));
  };
  const std::vector<std::string> swept = ovra_test::WithEngineCalls(
      {"halMemAlloc", "halMemFree", "rtMalloc", "rtFree", "rtMemcpy", "rtGeneralCtrl", "rtEventCreateWithFlag",
       "rtEventRecord", "rtEventQuery", "rtEventSynchronize", "rtEventDestroy"});
  const std::vector<ovra_test::PlatformCall> calls = ovra_test::SweepPlatformCallsSharing(
      swept, 8, take, scenario, [](const Taken& taken) { return std::vector<ovra_test::SharedMemory>{taken.memory}; },
      ovra_test::TaskIdQueryRefusal());
  ovra_test::ExpectRefusalCallsSwept(calls);
  const int32_t chn = NewChannel();
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(processor->GetResult(chn, taskId, 1000), 0u);
}

// Read-only blocks live now, by address.
std::vector<void*> ReadOnlyBlocks() {
  std::vector<void*> found;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    if (block.kind == taven_sim::MemoryKind::kReadOnly) found.push_back(block.address);
  }
  return found;
}

// Frees what the library kept on purpose, so that the fixture's leak check
// holds.
void FreeKeptReadOnly() {
  for (void* block : ReadOnlyBlocks()) EXPECT_EQ(halMemFree(block), DRV_ERROR_NONE);
}

TEST_F(TaskTest, CallerStreamCommandListsAreFreedOnceTheirEventsCompleted) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  const int32_t chn = NewChannel(false);
  ScriptedExecutor executor;
  taven_sim::HoldEvents(true);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
  EXPECT_EQ(LiveReadOnly(), 3u) << "the device has not run them yet";
  const std::vector<taven_sim::Call> records = taven_sim::Calls("rtEventRecord");
  ASSERT_EQ(records.size(), 3u);
  for (const taven_sim::Call& record : records) {
    EXPECT_EQ(record.args[1], static_cast<int64_t>(reinterpret_cast<uintptr_t>(stream)));
  }
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 3u);
  // The next launch frees the three; its own list waits for its event.
  ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
  EXPECT_EQ(LiveReadOnly(), 1u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 1u);
  // The application is done with its stream before the channel goes.
  ASSERT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 1u);
  ASSERT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  EXPECT_EQ(LiveReadOnly(), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u) << "a caller's stream is never synchronised";
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
}

TEST_F(TaskTest, DestroyWaitsForCallerStreamEntriesWithoutTheChannelMutex) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  const int32_t chn = NewChannel(false);
  ScriptedExecutor executor;
  taven_sim::HoldEvents(true);
  ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
  // A caller's stream that would never end its work: waiting on it under the
  // channel mutex would hold every other user of the channel.
  taven_sim::BlockCalls("rtStreamSynchronize", -1);
  auto destroyed = std::async(std::launch::async, [&] { return processor->DestroyChn(chn); });
  ovra_test::WaitForCallAfter("rtEventSynchronize");
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtEventSynchronize"), 1u);
  // The channel is gone and its slot free while the destroy still waits.
  auto created = std::async(std::launch::async, [&] { return processor->CreateChn(chn, nullptr); });
  const bool createdInTime = created.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
  const bool destroyWaits = destroyed.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout;
  const size_t liveWhileWaiting = LiveReadOnly();
  // Released before any check can end the test: the futures wait for their calls.
  taven_sim::Release("rtStreamSynchronize");
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 1u);
  EXPECT_TRUE(createdInTime) << "the channel mutex is held";
  EXPECT_EQ(created.get(), 0u);
  EXPECT_TRUE(destroyWaits);
  EXPECT_EQ(liveWhileWaiting, 1u);
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(destroyed.get(), 0u);
  EXPECT_EQ(LiveReadOnly(), 0u);
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

TEST_F(TaskTest, CommandListsWhoseEventFailedStayAllocated) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  ScriptedExecutor executor;
  struct Case {
    const char* function;
    const char* runtimeLine;
  };
  const Case cases[] = {
      {"rtEventCreateWithFlag", "Create event failed, runtime result = 107000"},
      {"rtEventRecord", "Record event failed, runtime result = 107000"},
      {"rtEventSynchronize", "Synchronize event failed, runtime result = 107000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    const int32_t chn = NewChannel(false);
    taven_sim::FailCalls(c.function, 1, RT_ERROR_INVALID_VALUE);
    // The launch itself succeeded: the caller's stream runs the entry.
    ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
    ASSERT_EQ(processor->DestroyChn(chn), 0u);
    Forget(chn);
    const std::vector<void*> kept = ReadOnlyBlocks();
    ASSERT_EQ(kept.size(), 1u) << "never freed under a running device";
    char keptLine[96] = {};
    std::snprintf(keptLine, sizeof(keptLine), "deferred release: keep memory %p, its event failed", kept[0]);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), (std::vector<std::string>{c.runtimeLine, keptLine}));
    EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
    FreeKeptReadOnly();
  }
  // A query that fails is final: the list is kept for good at once (one
  // line) and never asked about again.
  taven_sim::ResetCaptures();
  const int32_t chn = NewChannel(false);
  ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
  const std::vector<void*> first = ReadOnlyBlocks();
  ASSERT_EQ(first.size(), 1u);
  taven_sim::FailCalls("rtEventQuery", 1, RT_ERROR_INVALID_VALUE);
  ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
  char keptLine[96] = {};
  std::snprintf(keptLine, sizeof(keptLine), "deferred release: keep memory %p, its event failed", first[0]);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Query event failed, runtime result = 107000", keptLine}));
  EXPECT_EQ(taven_sim::LiveEventCount(), 1u) << "the failed one destroyed, the second list's left";
  ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtEventQuery"), 2u) << "the failed query asked again";
  ASSERT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  EXPECT_EQ(ReadOnlyBlocks(), first) << "only the list whose query failed is left";
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  FreeKeptReadOnly();
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

// A tracked launch refused after its entry was queued, whose event the
// runtime then answers with an error for good: the first launch after it
// asks once (one line and one report of the runtime's), destroys the event
// and keeps what the entry names for good (one line); the launches after it
// and the destroy ask no more, and the entry, when it runs at last, finds
// its memory there.
TEST_F(TaskTest, ARefusedEntryWhoseEventQueryFailsIsAskedAboutOnce) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  std::vector<uint8_t> user(64, 0);
  uint64_t tmp = 0;
  Ovra::ChnMemoryHold hold;
  ASSERT_EQ(processor->GetMemFromChnl(tmp, 4096, chn, hold), 0u);
  void* const owner = hold.get();
  void* const result = DeviceBuffer(64, 1);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  {
    const Ovra::MemoryInfo info = ResultBuffer(result, user);
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1, &info, hold), kErrSysError);
  }
  hold.reset();
  const std::vector<void*> cmdList = ReadOnlyBlocks();
  ASSERT_EQ(cmdList.size(), 1u);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtEventQuery", -1, RT_ERROR_INVALID_VALUE);
  constexpr int kLaunches = 4;
  for (int i = 0; i < kLaunches; ++i) {
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
    EXPECT_EQ(processor->GetResult(chn, taskId, 1000), 0u);
  }
  ASSERT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  EXPECT_EQ(taven_sim::CallCount("rtEventQuery"), 1u) << "the failed query asked again";
  char keptLine[160] = {};
  std::snprintf(keptLine, sizeof(keptLine),
                "deferred release: keep memory %p, %p and the shared memory of %p, its event failed", cmdList[0],
                result, owner);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Query event failed, runtime result = 107000", keptLine}));
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u) << "the event is destroyed";
  taven_sim::ClearFault("rtEventQuery");
  (void)taven_sim::ReleaseHeldReports();
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "the entry ran on freed memory";
  EXPECT_EQ(ReadOnlyBlocks(), cmdList);
  void* const channelMemory = reinterpret_cast<void*>(static_cast<uintptr_t>(tmp));
  std::vector<void*> kept;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    if (block.address == result || block.address == channelMemory) kept.push_back(block.address);
  }
  EXPECT_EQ(kept.size(), 2u) << "the result buffer and the channel memory";
  // Freed here only so that the test leaves nothing behind (their owners
  // are kept for good and never free them).
  FreeKeptReadOnly();
  for (void* block : kept) EXPECT_EQ(rtFree(block), RT_ERROR_NONE);
}

// The final wait's bound is the engine's events' own: a destroy whose
// caller-stream entry's event takes longer than the bound, with a refused
// entry before it that ran and one behind it that the device has not reached
// when the destroy first asks about it, releases each refused entry once it
// ran and the caller-stream entry once its event completed.
TEST_F(TaskTest, TheLibrarysOwnEventsSpendNoneOfTheRefusedEntriesBound) {
  constexpr int kBoundMs = 400;
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  const auto refusedLaunch = [&] {
    taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
    uint32_t taskId = 0;
    EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, -1), kErrSysError);
  };
  // Held so that the launches after them leave them listed.
  taven_sim::HoldEvents(true);
  refusedLaunch();
  ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kRunsLater));
  refusedLaunch();
  taven_sim::HoldEvents(false);
  (void)taven_sim::ReleaseHeldEvents();
  ASSERT_EQ(LiveReadOnly(), 3u);
  taven_sim::ResetCaptures();
  Ovra::DeferredRelease::SetEngineEventWaitForTest(std::chrono::milliseconds(kBoundMs));
  taven_sim::Fault slow;
  slow.fail = false;
  slow.delay_ms = 2 * kBoundMs;
  taven_sim::InjectFault("rtEventSynchronize", slow);
  // The entry behind runs, but the destroy's first question about it (the
  // second query: the first is about the refused entry that ran) answers
  // that the device has not reached it yet.
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u) << "the entry behind runs";
  taven_sim::FailCalls("rtEventQuery", 1, RT_ERROR_EVENT_NOT_COMPLETE, 1);
  auto destroyed = std::async(std::launch::async, [&] { return processor->DestroyChn(chn); });
  const bool ended = destroyed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  Ovra::DeferredRelease::SetEngineEventWaitForTest(std::chrono::milliseconds(0));
  ASSERT_TRUE(ended);
  EXPECT_EQ(destroyed.get(), 0u);
  Forget(chn);
  EXPECT_EQ(taven_sim::CallCount("rtEventSynchronize"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("deferred release: keep"), 0u) << "kept though it ran";
  EXPECT_EQ(LiveReadOnly(), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "an entry ran on freed memory";
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

TEST_F(TaskTest, AReportBeforeTheLaunchReturnsCompletesTheTaskOnTheLaunchingThread) {
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  // The device completes the entry while the launch asks for its task id:
  // the report is filed before the launch is.
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kBeforeTaskIdQuery, 1, 3));
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(taven_sim::CountLogs("cq callback is returned early"), 1u);
  // Completed already: a fetch that does not wait finds it.
  EXPECT_EQ(processor->GetResult(chn, taskId, 0), kErrSysError);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(),
            "task execute error, result: 3, devId: 0, chnl: " + std::to_string(chn) + ", taskid: 1.");
}

TEST_F(TaskTest, TvlLaunchGoesToTheCallersStreamAndKeepsAnOwnedOne) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  ScriptedExecutor executor;
  for (bool own : {false, true}) {
    SCOPED_TRACE(own ? "channel with its own stream" : "channel without a stream");
    taven_sim::ClearLaunches();
    const int32_t chn = NewChannel(own);
    ASSERT_EQ(processor->LaunchTaskForTvl(chn, executor, stream), 0u);
    std::vector<taven_sim::Launch> launches = taven_sim::Launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].stream, stream);
    uint32_t taskId = 0;
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
    launches = taven_sim::Launches();
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[1].stream == stream, !own) << "a tracked launch needs the own stream";
    if (own) EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
    ASSERT_EQ(processor->DestroyChn(chn), 0u);
    Forget(chn);
  }
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

TEST_F(TaskTest, ShortListFlagOfOwnLaunches) {
  struct Case {
    const char* name;
    std::unique_ptr<ScriptedExecutor> executor;
    uint32_t cmdSize;
    bool shortList;
  };
  std::vector<Case> cases;
  cases.push_back({"one pipeline", std::make_unique<ScriptedExecutor>(1, 1), 8192, true});
  cases.push_back({"two pipelines", std::make_unique<ScriptedExecutor>(2, 1), 16384, false});
  cases.push_back({"batch of one", ScriptedExecutor::Batch(1, 1), 1048576, false});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ovra::Vpc::VpcCmdbuf cmdbuf = processor->CreateTlvList(*c.executor);
    ASSERT_EQ(cmdbuf.errorCode, 0u);
    EXPECT_EQ(cmdbuf.sqe.word[0], 0x800Cu);
    EXPECT_EQ(cmdbuf.sqe.word[2], c.cmdSize);
    EXPECT_EQ((cmdbuf.sqe.word[3] & Sqe::kShortListFlag) != 0, c.shortList);
    EXPECT_EQ(cmdbuf.sqe.Addr(6), reinterpret_cast<uintptr_t>(cmdbuf.tlvBuf)) << "the list stays in host memory";
    EXPECT_EQ(cmdbuf.sqe.Addr(4), cmdbuf.sqe.Addr(14));
    const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().answer, 0);
    FreeEntry(cmdbuf);
  }
}

TEST_F(TaskTest, GraphEntriesUseOneBlockUnlessSplit) {
  std::vector<uint8_t> tlv(81920);
  struct Case {
    uint32_t outputs;
    bool split;
    uint32_t code;
    uint32_t cmdSize;
    bool shortList;
  };
  const Case cases[] = {
      {4, false, 0, 8192, true},
      {5, false, 0, 8192, false},
      {6, false, kErrNotReady, 0, false},  // six nodes do not fit one block
      {6, true, 0, 81920, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.outputs << " outputs, split " << c.split);
    std::unique_ptr<ScriptedExecutor> executor = ScriptedExecutor::Batch(2, c.outputs);
    uint32_t words[16] = {};
    ASSERT_EQ(processor->CreateTlvListForOpKernel(*executor, words, tlv.data(), 81920, c.split), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(words[0], 0x000Cu);
    EXPECT_EQ(words[2], c.cmdSize);
    EXPECT_EQ((words[3] & Sqe::kShortListFlag) != 0, c.shortList);
    EXPECT_EQ((words[3] >> 6) & 0x1FF, c.outputs);
    EXPECT_LE(words[8], c.cmdSize);
    void* readOnly = reinterpret_cast<void*>(static_cast<uintptr_t>(words[14] | static_cast<uint64_t>(words[15]) << 32));
    EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(readOnly), 0);
  }
  // A single task on the graph path keeps the short-list rule too.
  ScriptedExecutor single;
  uint32_t words[16] = {};
  ASSERT_EQ(processor->CreateTlvListForOpKernel(single, words, tlv.data(), 81920, false), 0u);
  EXPECT_NE(words[3] & Sqe::kShortListFlag, 0u);
  void* readOnly = reinterpret_cast<void*>(static_cast<uintptr_t>(words[14] | static_cast<uint64_t>(words[15]) << 32));
  EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(readOnly), 0);
  // A buffer smaller than a block is used as it is, never beyond its end.
  EXPECT_EQ(processor->CreateTlvListForOpKernel(single, words, tlv.data(), 1000, false), kErrNotReady);
  EXPECT_EQ(processor->CreateTlvListForOpKernel(single, nullptr, tlv.data(), 8192, false), kErrIllegalParam);
}

TEST_F(TaskTest, CompletionReportsThatNameNoTaskInFlightAreDropped) {
  const int32_t chn = NewChannel();
  struct Case {
    const char* name;
    uint64_t uid;
    uint32_t devId;
  };
  const uint64_t live = static_cast<uint64_t>(chn) << 32 | 5;
  const Case cases[] = {
      {"unknown uid", live, 0},
      {"empty channel slot", 7ull << 32 | 1, 0},
      {"device without tables", live, 5},
      {"device id out of range", live, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    Ovra::CQ_RESULT result{0, c.devId};
    processor->HandleCQNotify(c.uid, &result);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
              std::vector<std::string>{"invalid uid " + std::to_string(c.uid) + " for chnl " +
                                       std::to_string(c.uid >> 32) + ".\n"});
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  }
}

}  // namespace
