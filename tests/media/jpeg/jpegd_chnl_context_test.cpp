// The JPEG decode channel context: pool order and waits, completion order,
// the in-flight map, readiness for the event poll in both run modes, the
// performance averages and the channel workspaces.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <chrono>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "base/ovra_files.h"
#include "jpegd_processor_fixture.h"
#include "taven_sim/drivers.h"

namespace {

using namespace jpegd_test;

// Drives one JpegdChnlContext directly, with no processor and no launch. A test takes records with
// AllocTask, passes them to CompleteTask, gets them back from CQFetch and returns them with
// FreeTask. A fetched record still counts as taken until FreeTask, so a test that skips the free
// would see a wrong count afterwards. The poll test also registers a CountingWait, which shows
// whether a completion woke the pollers through the context or through the device's poll adapter.
class CountingWait : public ovra::OvraWait {
 public:
  void WakeupProc() override { ++wakeups; }
  std::atomic<int> wakeups{0};
};

// GoogleTest builds a new fixture object for each test, so ctx_ starts with a full pool and no
// state left from another test. As a member it is constructed before SetUp runs.
class ContextTest : public channel_test::ChannelTest {
 protected:
  JpegdChnlContext ctx_;
};

TEST_F(ContextTest, PoolHandsOutRecord63FirstThenTheOneFreedLast) {
  // Despite its name the count is of records taken, not of records left: 0 for an untouched pool
  // and 64 once it is exhausted.
  EXPECT_EQ(ctx_.GetLeftTaskSize(), 0);
  EXPECT_FALSE(ctx_.Busy());
  std::vector<TaskInfo*> taken;
  for (int i = 0; i < 64; ++i) {
    TaskInfo* task = ctx_.AllocTask(0);
    ASSERT_NE(task, nullptr) << i;
    EXPECT_EQ(task->outPicInfo.rawFormat, 100u) << "a default record";
    taken.push_back(task);
  }
  // The records lie in one array, so the order shows in the pointers: taken[0] is record 63, each
  // next one is one record lower, and taken[63] is record 0.
  for (int i = 1; i < 64; ++i) EXPECT_EQ(taken[i], taken[i - 1] - 1) << "record 63 first, 0 last";
  EXPECT_EQ(ctx_.GetLeftTaskSize(), 64);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ctx_.AllocTask(0), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << "time-out 0 answers at once";
  EXPECT_TRUE(LogMessages().empty()) << "a pool time-out is silent";

  // taken[20] is record 43 (63 - 20). It is the only free one at this point, so the next AllocTask
  // has to return exactly it.
  ctx_.FreeTask(taken[20]);
  EXPECT_EQ(ctx_.GetLeftTaskSize(), 63);
  EXPECT_EQ(ctx_.AllocTask(0), taken[20]);
  for (TaskInfo* task : taken) ctx_.FreeTask(task);
  EXPECT_EQ(ctx_.GetLeftTaskSize(), 0);
}

TEST_F(ContextTest, UnlimitedAllocWaitsForAFreeOnAnotherThread) {
  std::vector<TaskInfo*> taken;
  for (int i = 0; i < 64; ++i) taken.push_back(ctx_.AllocTask(0));
  std::atomic<bool> started{false};
  TaskInfo* got = nullptr;
  std::thread waiter([&] {
    started = true;
    got = ctx_.AllocTask(-1);
  });
  while (!started) std::this_thread::yield();
  // Gives the waiter time to get from setting the flag into the wait itself. If it is slower than
  // that, it finds the freed record at once and the result is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ctx_.FreeTask(taken[7]);
  waiter.join();
  EXPECT_EQ(got, taken[7]);
  // The waiter got taken[7] again, so this loop still frees each of the 64 records once.
  for (TaskInfo* task : taken) ctx_.FreeTask(task);
}

TEST_F(ContextTest, CompletionsComeOutInCompletionOrderAndTheMapKeepsTheLastRecord) {
  TaskInfo* a = ctx_.AllocTask(0);
  TaskInfo* b = ctx_.AllocTask(0);
  TaskInfo* c = ctx_.AllocTask(0);
  // Two records under one uid: replacing a in the map does not free it, so both stay taken and are
  // returned at the end.
  ctx_.MapTask(7, a);
  ctx_.MapTask(7, b);
  EXPECT_EQ(ctx_.UnmapTask(7), b) << "the second MapTask replaced the first";
  EXPECT_EQ(ctx_.UnmapTask(7), nullptr);
  EXPECT_EQ(ctx_.UnmapTask(8), nullptr);

  // The order c, a, b is neither the order of allocation nor that of the addresses, so the fetches
  // below can only match a first-in, first-out queue.
  ctx_.CompleteTask(c);
  ctx_.CompleteTask(a);
  ctx_.CompleteTask(b);
  EXPECT_EQ(ctx_.CQFetch(0), c);
  EXPECT_EQ(ctx_.CQFetch(0), a);
  EXPECT_EQ(ctx_.CQFetch(0), b);
  EXPECT_EQ(ctx_.CQFetch(0), nullptr);
  EXPECT_EQ(ctx_.GetLeftTaskSize(), 3) << "held records are not free";
  for (TaskInfo* task : {a, b, c}) ctx_.FreeTask(task);
}

TEST_F(ContextTest, CompletionWakesTheWaiterAndMakesTheChannelReady) {
  CountingWait wait;
  ctx_.AddWait(&wait);
  TaskInfo* task = ctx_.AllocTask(0);
  EXPECT_EQ(ctx_.Poll(), 0u);
  TaskInfo* fetched = nullptr;
  std::thread fetcher([&] { fetched = ctx_.CQFetch(-1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ctx_.CompleteTask(task);
  fetcher.join();
  EXPECT_EQ(fetched, task);
  EXPECT_EQ(ctx_.Poll(), 0u) << "the fetch took the only result";

  // The same record may be completed again because it was never freed. Together with the first
  // round this makes two completions and two successful fetches, which the counts below expect.
  ctx_.CompleteTask(task);
  EXPECT_EQ(ctx_.Poll(), ovra::kOvraPollIn);
  EXPECT_EQ(ctx_.CQFetch(0), task);
  EXPECT_EQ(ctx_.Poll(), 0u);
  if (DeviceRunMode()) {
    const taven_sim::PollAdaptCounts counts = taven_sim::PollAdaptCountsOf(ctx_.GetFd());
    EXPECT_EQ(counts.adds, 2u);
    EXPECT_EQ(counts.subs, 2u);
    EXPECT_EQ(wait.wakeups.load(), 0) << "on the device the adapter wakes the pollers";
  } else {
    EXPECT_EQ(wait.wakeups.load(), 2);
  }
  // The wait is a local and dies before ctx_, a fixture member, so it has to be taken off the
  // context here or a dangling pointer would stay registered.
  ctx_.RmWait(&wait);
  ctx_.FreeTask(task);
}

TEST_F(ContextTest, DeviceModeOneAddAndOneSubPerResult) {
  ASSERT_TRUE(DeviceRunMode());
  TaskInfo* task = ctx_.AllocTask(0);
  ctx_.CompleteTask(task);
  const int fd = ctx_.GetFd();
  EXPECT_EQ(taven_sim::PollAdaptCountsOf(fd).adds, 1u);
  EXPECT_EQ(taven_sim::PollAdaptCountsOf(fd).subs, 0u);
  EXPECT_EQ(ctx_.CQFetch(0), task);
  EXPECT_EQ(taven_sim::PollAdaptCountsOf(fd).subs, 1u);
  ctx_.FreeTask(task);
}

TEST_F(ContextTest, AveragesEveryIntervalAndTheWindowRestartsAfter100000) {
  auto averages = [] { return taven_sim::FindLogs("launchWexa average cost", taven_sim::kEvent); };
  ctx_.SetPerfInterval(3);
  for (uint64_t i = 1; i <= 9; ++i) {
    ctx_.GetPerfData(4, Ovra::Jpegd::JpegdTimestamp{0, 10 * i, 100, 100 + 20 * i});
    EXPECT_EQ(averages().size(), i / 3) << "sample " << i;
  }
  // The averages run over all nine samples, not the last three: 10 * 45 / 9 = 50 and 20 * 45 / 9 =
  // 100. Samples 7 to 9 alone would give 80 and 160.
  EXPECT_EQ(LogMessages(taven_sim::kEvent).back(),
            "chn 4, launchWexa average cost 50 us, getResult average cost 100 us.");

  // Up to 100000 samples without a line, then one that restarts the sums.
  ctx_.SetPerfInterval(200000);
  // Nine samples are already counted, so 99991 more make exactly 100000, and the interval of
  // 200000 keeps them silent. The next sample restarts the sums and reports its own 40 and 80;
  // without the restart the averages would stay near 10 and 20.
  for (int i = 9; i < 100000; ++i) ctx_.GetPerfData(4, Ovra::Jpegd::JpegdTimestamp{0, 10, 0, 20});
  ctx_.SetPerfInterval(1);
  ctx_.GetPerfData(4, Ovra::Jpegd::JpegdTimestamp{0, 40, 0, 80});
  EXPECT_EQ(LogMessages(taven_sim::kEvent).back(),
            "chn 4, launchWexa average cost 40 us, getResult average cost 80 us.");

  ctx_.SetPerfInterval(0);
  taven_sim::ClearLogs();
  ctx_.GetPerfData(4, Ovra::Jpegd::JpegdTimestamp{0, 40, 0, 80});
  EXPECT_TRUE(averages().empty());
}

TEST_F(ContextTest, WorkspacesAreKeptOnceSetAndFreedOnRequest) {
  EXPECT_FALSE(ctx_.CheckWorkspace(0, 0)) << "no workspace at all";
  EXPECT_EQ(ctx_.SetWorkspace(100, 0), 0u);
  EXPECT_EQ(ctx_.GetWorkspaceCount(), 0u);
  EXPECT_EQ(ctx_.SetWorkspace(100, 1), 0u);
  // SetWorkspace does not grow an existing set: it answers 0 and leaves one workspace of 100. A
  // caller that needs more has to ask CheckWorkspace and free the old set first.
  EXPECT_EQ(ctx_.SetWorkspace(500, 2), 0u) << "workspaces there are kept";
  EXPECT_EQ(ctx_.GetWorkspaceCount(), 1u);
  EXPECT_FALSE(ctx_.CheckWorkspace(500, 2));
  EXPECT_FALSE(ctx_.CheckWorkspace(100, 2));
  EXPECT_TRUE(ctx_.CheckWorkspace(100, 1));
  std::vector<uint64_t> addrs{1, 2, 3};
  ctx_.GetWorkspace(addrs);
  ASSERT_EQ(addrs.size(), 1u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 1u);
  ctx_.FreeWorkspace();
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u);
  ctx_.FreeWorkspace();

  // The last argument lets one rtMalloc through, so the second workspace is the one that fails and
  // the first has to be rolled back.
  taven_sim::FailCalls("rtMalloc", 1, 207001, 1);
  EXPECT_EQ(ctx_.SetWorkspace(64, 2), kErrNoMem);
  EXPECT_EQ(ctx_.GetWorkspaceCount(), 0u);
  EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "the first workspace is freed again";
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "malloc device image buffer failed");
}

TEST_F(ContextTest, FailedPoolLeavesAContextWithoutRecords) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  // The allocations before the pool's (the base, the completion queue) throw
  // out of the constructor; the first one that does not is the pool's.
  for (int n = 0; n < 16; ++n) {
    taven_sim::ResetCaptures();
    ovra_test::FailNthAllocation(n);
    std::unique_ptr<JpegdChnlContext> starved;
    try {
      starved.reset(new JpegdChnlContext());
    } catch (const std::bad_alloc&) {
      (void)ovra_test::DisarmAllocationFault();
      continue;
    }
    // The constructor did not throw although the fault fired, so the failing allocation was one it
    // handles itself: the pool's.
    EXPECT_TRUE(ovra_test::DisarmAllocationFault());
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"tasks_.resize or taskCache_.reserve fail\n"});
    EXPECT_EQ(starved->AllocTask(0), nullptr);
    // With no record in the pool all 64 count as taken, the same answer as for an exhausted pool.
    EXPECT_EQ(starved->GetLeftTaskSize(), 64);
    return;
  }
  ADD_FAILURE() << "every allocation of the constructor threw";
}

}  // namespace
