// What the vision processor takes for a launch and how it gives it back: the
// channel memory (workspaces, intermediate buffer, stitching memory) that
// caller-stream launches hold across DestroyChn, and launches and
// completions that run out of host memory at any allocation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "engine/WexaEngine.h"
#include "hang_guard.h"
#include "processor_fixture.h"
#include "taven/hal.h"

namespace {

using namespace processor_test;

using MemoryTest = ProcessorTest;

size_t LiveDevice() { return LiveBlocks(taven_sim::MemoryKind::kDevice); }

// Every completion report goes to the engine on the launching thread, inside
// the launch: the completion side runs where the allocation faults are armed.
class CompletionOnLaunch {
 public:
  CompletionOnLaunch() {
    Ovra::WexaEngine* engine = Ovra::WexaEngine::Instance();
    taven_sim::DeliverReportsOnLaunch([engine](tagOvraGrpRptInfo* report) { engine->DeliverReport(0, report); });
  }
  ~CompletionOnLaunch() { taven_sim::DeliverReportsOnLaunch(nullptr); }
  CompletionOnLaunch(const CompletionOnLaunch&) = delete;
  CompletionOnLaunch& operator=(const CompletionOnLaunch&) = delete;
};

// A channel on a caller's stream with workspaces, stitching memory and an
// intermediate buffer, each handed to a launch on that stream whose entry
// the device has not run: the destroy frees none of it until the launches
// ran, and leaves nothing once they did.
TEST_F(MemoryTest, DestroyOfACallerStreamChannelFreesItsMemoryOnlyOnceItsLaunchesRan) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  constexpr int32_t kChn = 5;
  ASSERT_EQ(processor->CreateChn(kChn, &stream), 0u);
  ASSERT_EQ(processor->SetChnWorkspace(kChn, {WorkspaceRequest(0, 64, 64, 64, 64)}, 1), 0u);
  ASSERT_EQ(processor->SetChnStitchWorkspace(kChn, StitchRequest(64, 32, 128, 64)), 0u);
  uint64_t tmp = 0;
  Ovra::ChnMemoryHold tmpHold;
  ASSERT_EQ(processor->GetMemFromChnl(tmp, 4096, kChn, tmpHold), 0u);
  const size_t channelMemory = LiveDevice();
  ASSERT_EQ(channelMemory, 9u) << "one workspace, seven stitching buffers, one intermediate buffer";

  taven_sim::HoldEvents(true);
  ScriptedExecutor warp;
  Ovra::ChnMemoryHold workspaces;
  ASSERT_EQ(processor->SetChnWorkspace(kChn, warp, workspaces), 0u);
  ASSERT_EQ(processor->LaunchTaskForTvl(kChn, warp, stream, workspaces), 0u);
  workspaces.reset();
  ScriptedExecutor remap;
  Ovra::Vpc::ChnStitchWorkspace ws{};
  Ovra::ChnMemoryHold stitching;
  ASSERT_EQ(processor->GetChnStitchWorkspace(kChn, ws, stitching), 0u);
  uint32_t untouched = 77;
  ASSERT_EQ(processor->LaunchTask(kChn, remap, untouched, -1, nullptr, stitching), 0u) << "untracked on the stream";
  stitching.reset();
  ScriptedExecutor scaler;
  ASSERT_EQ(processor->LaunchTaskForTvl(kChn, scaler, stream, tmpHold), 0u);
  tmpHold.reset();

  auto destroyed = std::async(std::launch::async, [&] { return processor->DestroyChn(kChn); });
  ovra_test::WaitForCallAfter("rtEventSynchronize");
  const bool waits = destroyed.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout;
  const size_t liveWhileWaiting = LiveDevice();
  const size_t listsWhileWaiting = LiveReadOnly();
  // Released before any check can end the test: the future waits for its call.
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 3u) << "one for the command list and the hold of each launch";
  EXPECT_TRUE(waits) << "the destroy waits for the caller's entries";
  EXPECT_EQ(liveWhileWaiting, channelMemory) << "freed under queued work";
  EXPECT_EQ(listsWhileWaiting, 3u);
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(destroyed.get(), 0u);
  EXPECT_EQ(LiveDevice(), 0u) << "the memory goes with the last hold";
  EXPECT_EQ(LiveReadOnly(), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u);
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

// A hold taken with the addresses outlives the channel: a launch that comes
// after the destroy is refused, and the memory goes with the hold.
TEST_F(MemoryTest, MemoryHandedOutBeforeADestroyStaysUntilItsHoldGoes) {
  const int32_t chn = NewChannel();
  ASSERT_EQ(processor->SetChnWorkspace(chn, {WorkspaceRequest(0, 64, 64, 64, 64)}, 2), 0u);
  ScriptedExecutor warp;
  Ovra::ChnMemoryHold workspaces;
  ASSERT_EQ(processor->SetChnWorkspace(chn, warp, workspaces), 0u);
  ASSERT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  EXPECT_EQ(LiveDevice(), 2u);
  uint32_t taskId = 0;
  EXPECT_EQ(processor->LaunchTask(chn, warp, taskId, -1, nullptr, workspaces), kErrUnexist);
  EXPECT_EQ(LiveDevice(), 2u);
  workspaces.reset();
  EXPECT_EQ(LiveDevice(), 0u);
}

// A task on the channel's own stream keeps its hold until its result is
// fetched: a larger intermediate buffer does not free the one it runs with.
TEST_F(MemoryTest, ATrackedTaskKeepsItsMemoryUntilItsResultIsFetched) {
  const int32_t chn = NewChannel();
  uint64_t small = 0;
  ScriptedExecutor executor;
  uint32_t taskId = 0;
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  {
    Ovra::ChnMemoryHold hold;
    ASSERT_EQ(processor->GetMemFromChnl(small, 1000, chn, hold), 0u);
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1, nullptr, hold), 0u);
  }
  uint64_t large = 0;
  Ovra::ChnMemoryHold larger;
  ASSERT_EQ(processor->GetMemFromChnl(large, 2000, chn, larger), 0u);
  larger.reset();
  EXPECT_EQ(LiveDevice(), 2u) << "the task still runs with the smaller buffer";
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
  EXPECT_EQ(LiveDevice(), 1u) << "the fetch drops the task's hold";
}

// Every allocation of a launch fails in turn, on a channel with its own
// stream (with and without a result buffer) and on a caller's stream, each
// with a hold on channel memory; the completion comes on the launching
// thread, inside the launch, or (the launch then files its task) later on
// the completion thread. The launch answers 0 (its result can be fetched),
// 0xA007800C (nothing reached the device; everything taken is given back,
// also when it was the list's builder that could not be made) or 0xA0078015
// (the engine could not file a launch that reached the device: its command
// list, result buffer and hold go behind the engine's event); the destroy
// returns and nothing is left, and nothing the device used was freed first.
TEST_F(MemoryTest, ALaunchOutOfMemoryAtAnyAllocationAnswersItsCodeAndLeavesNothing) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  enum class Kind { kTracked, kTrackedWithResult, kCallerStream };
  struct Tally {
    int outOfMemory = 0;
    int notFiled = 0;
    size_t keptBlocks = 0;
  };
  // One launch with allocation `n` failing; false once no allocation was
  // left to fail.
  const auto round = [&](Kind kind, bool later, int n, Tally& tally) {
    taven_sim::ResetCaptures();
    const bool callerStream = kind == Kind::kCallerStream;
    const int32_t chn = NewChannel(!callerStream);
    // Every kind runs with channel memory its entry names.
    uint64_t tmp = 0;
    Ovra::ChnMemoryHold hold;
    EXPECT_EQ(processor->GetMemFromChnl(tmp, 4096, chn, hold), 0u);
    std::vector<uint8_t> user(64, 0);
    void* result = nullptr;
    if (kind == Kind::kTrackedWithResult) EXPECT_EQ(Ovra::Runtime::MallocDevMem(&result, user.size()), 0);
    const Ovra::MemoryInfo copyBack{reinterpret_cast<uintptr_t>(result), reinterpret_cast<uintptr_t>(user.data()),
                                    user.size(), true};
    const Ovra::MemoryInfo* resultBuf = kind == Kind::kTrackedWithResult ? &copyBack : nullptr;
    ScriptedExecutor executor;
    uint32_t taskId = 0;
    uint32_t ret = 0;
    bool fired = false;
    if (later) {
      taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
      ovra_test::FailNthAllocation(n);
      ret = processor->LaunchTask(chn, executor, taskId, -1, resultBuf, hold);
      fired = ovra_test::DisarmAllocationFault();
      taven_sim::ClearReportScripts();
      (void)taven_sim::ReleaseHeldReports();
    } else {
      const CompletionOnLaunch completion;
      ovra_test::FailNthAllocation(n);
      ret = callerStream ? processor->LaunchTaskForTvl(chn, executor, stream, hold)
                         : processor->LaunchTask(chn, executor, taskId, -1, resultBuf, hold);
      fired = ovra_test::DisarmAllocationFault();
    }
    hold.reset();
    // The list's builder that cannot be made answers as any other host
    // allocation before the device.
    if (ret == kErrNoMem) {
      ++tally.outOfMemory;
      EXPECT_EQ(taven_sim::CountLogs("Make shared failed"), 1u);
      EXPECT_EQ(taven_sim::CountLogs("vpc config builder of chip type"), 0u);
      EXPECT_TRUE(taven_sim::FindReports("EN9999").empty());
    } else if (ret == kErrSysError) {
      ++tally.notFiled;
      EXPECT_EQ(taven_sim::CountLogs("Catch oom exception."), 1u);
    } else {
      EXPECT_EQ(ret, 0u);
      if (!callerStream) {
        const ovra_test::HangGuard guard(std::chrono::seconds(10), "the fetch of a launched task");
        EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u) << "its completion was not lost";
      }
    }
    {
      const ovra_test::HangGuard guard(std::chrono::seconds(10), "the destroy after a launch out of memory");
      EXPECT_EQ(processor->DestroyChn(chn), 0u);
    }
    Forget(chn);
    // An entry the deferred-release list had no room for is kept for good
    // (its line says so): freed here only so that the next round starts
    // clean.
    const size_t keptHolds = taven_sim::CountLogs("the shared memory of");
    const size_t keptLists = taven_sim::CountLogs("deferred release: keep memory");
    tally.keptBlocks += keptLists + keptHolds;
    EXPECT_EQ(LiveReadOnly(), keptLists);
    EXPECT_EQ(LiveDevice(), keptHolds) << "result buffer or channel memory left";
    EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u);
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
      if (block.kind == taven_sim::MemoryKind::kReadOnly) EXPECT_EQ(halMemFree(block.address), DRV_ERROR_NONE);
      void* device = block.address;
      if (block.kind == taven_sim::MemoryKind::kDevice) EXPECT_EQ(Ovra::Runtime::FreeDevMem(device), 0);
    }
    EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
    return fired;
  };
  for (const Kind kind : {Kind::kTracked, Kind::kTrackedWithResult, Kind::kCallerStream}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Tally tally;
    // A caller's stream reports nothing: only the launch itself.
    for (const bool later : {false, true}) {
      if (later && kind == Kind::kCallerStream) continue;
      SCOPED_TRACE(later ? "completion later" : "completion inside the launch");
      for (int n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        ASSERT_LT(n, 500);
        if (!round(kind, later, n, tally)) break;
      }
    }
    EXPECT_GT(tally.outOfMemory, 0) << "some allocation came before the entry reached the device";
    if (kind != Kind::kCallerStream) EXPECT_GT(tally.notFiled, 0) << "some allocation came after it";
    if (kind == Kind::kCallerStream) EXPECT_GT(tally.keptBlocks, 0u) << "some allocation was the list's room";
  }
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

// The drain of a destroy waits for any completed task; when memory for its
// wait record stays short the fetch cannot wait and finds nothing, and the
// drain then tries again after a pause, not at once. It says so once, not as
// a time-out of a wait that never happened.
TEST_F(MemoryTest, TheDrainPausesBetweenFetchesThatCannotWait) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  const int32_t chn = NewChannel();
  ScriptedExecutor executor;
  taven_sim::ScriptReports(Script(taven_sim::ReportMode::kHeld));
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  taven_sim::ResetCaptures();
  std::atomic<bool> draining{false};
  size_t attempts = 0;
  std::thread destroyer([&] {
    // The wait record of a fetch: a condition variable and the uid it waits for.
    ovra_test::FailAllocationsOfSize(sizeof(std::condition_variable) + sizeof(uint64_t));
    ovra_test::StartCountingAllocations();
    draining = true;
    EXPECT_EQ(processor->DestroyChn(chn), 0u);
    attempts = ovra_test::CountedAllocations();
    (void)ovra_test::DisarmAllocationFault();
  });
  while (!draining.load()) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  destroyer.join();
  Forget(chn);
  EXPECT_GT(attempts, 1u) << "the fetch could not wait";
  EXPECT_LT(attempts, 1000u) << "the drain retried without a pause";
  const std::string line = "dev 0 chnl " + std::to_string(chn) + " drain: cq fetch cannot wait: no memory for a wait record.";
  EXPECT_EQ(taven_sim::CountLogs(line), 1u) << "said once per drain";
  EXPECT_EQ(taven_sim::CountLogs("cq fetch timeout"), 0u) << "no wait timed out";
}

}  // namespace
