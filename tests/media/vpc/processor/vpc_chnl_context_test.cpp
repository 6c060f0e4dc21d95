// The vision channel context: task pool, task ids, completion waits, the
// per-channel stores and the performance averages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../engine/channel/channel_fixture.h"
#include "engine/Runtime.h"
#include "vpc/processor/VpcChnlContext.h"

namespace {

using Ovra::Vpc::VpcChnlContext;
using Ovra::Vpc::VpcTask;
using ovra_test::LogMessages;

// GoogleTest builds a new fixture object for each test, so a test may leave the pool drained or a
// task id registered without disturbing the next one.
class VpcChnlContextTest : public channel_test::ChannelTest {
 protected:
  static size_t Reported(const std::string& code) { return taven_sim::FindReports(code).size(); }
  // The check is an EXPECT because the ASSERT macros cannot be used in a function that returns a
  // value. The address comes back as an integer, the form in which the memory infos and buffers of
  // the context hold it.
  static uint64_t DevAlloc(uint64_t size) {
    void* p = nullptr;
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&p, size), 0);
    return reinterpret_cast<uintptr_t>(p);
  }
  // Compares start addresses, so an address inside a block does not count as live.
  static bool Live(uint64_t addr) {
    for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) {
      if (reinterpret_cast<uintptr_t>(b.address) == addr) return true;
    }
    return false;
  }
  VpcChnlContext ctx_;
};

TEST_F(VpcChnlContextTest, PoolHandsOutLastRecordFirstAndEmptiesAfter64) {
  std::vector<VpcTask*> taken;
  std::set<VpcTask*> distinct;
  EXPECT_FALSE(ctx_.Busy());
  for (int i = 0; i < 64; ++i) {
    VpcTask* t = ctx_.AllocTask(0);
    // The loop must stop here on a null record, since the next checks read through the pointer.
    ASSERT_NE(t, nullptr) << i;
    EXPECT_EQ(t->taskId, 0u);
    EXPECT_EQ(t->tlvBuf, nullptr);
    taken.push_back(t);
    distinct.insert(t);
    EXPECT_TRUE(ctx_.Busy());
  }
  // A set drops duplicates, so a size of 64 proves that no record was handed out twice while it
  // was still in use.
  EXPECT_EQ(distinct.size(), 64u);
  // Record 63 first, record 0 last: consecutive pool records, descending.
  for (int i = 1; i < 64; ++i) EXPECT_EQ(taken[i], taken[i - 1] - 1);

  // With a time-out of 0 the call does not wait for a record: the 65th allocation gives null.
  EXPECT_EQ(ctx_.AllocTask(0), nullptr);
  EXPECT_TRUE(LogMessages().empty()) << "a pool time-out is silent";

  // Allocation i gives record 63 - i, so taken[10] is record 53. It is the one free record at this
  // point and has to come back.
  ctx_.FreeTask(taken[10]);
  EXPECT_EQ(ctx_.AllocTask(0), taken[10]) << "the record freed last comes back first";
  // Record 53 is out again after the line above, so the loop gives back 64 records once each, and
  // the pool counts as idle only when the last is home.
  for (VpcTask* t : taken) ctx_.FreeTask(t);
  EXPECT_FALSE(ctx_.Busy());
  // Had the null entered the free list, one of the next 64 allocations would return it, or the
  // 65th would still find a record. The two checks below rule out both.
  ctx_.FreeTask(nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_NE(ctx_.AllocTask(0), nullptr) << "a null record is never handed out";
  EXPECT_EQ(ctx_.AllocTask(0), nullptr);
}

TEST_F(VpcChnlContextTest, PoolWaiterGetsTheRecordAnotherThreadFrees) {
  std::vector<VpcTask*> taken;
  for (int i = 0; i < 64; ++i) taken.push_back(ctx_.AllocTask(0));
  // The freer spins until the allocation starts; on a loaded machine it may
  // still miss the ten milliseconds, so a missed attempt takes the record
  // back and tries again.
  VpcTask* got = nullptr;
  for (int attempt = 0; attempt < 50 && got == nullptr; ++attempt) {
    std::atomic<bool> go{false};
    std::thread freer([&] {
      while (!go.load()) std::this_thread::yield();
      ctx_.FreeTask(taken[5]);
    });
    // The flag goes up just before the allocation, so the record is freed either shortly before
    // the wait or during it. Both orders must end with taken[5].
    go.store(true);
    got = ctx_.AllocTask(10);
    // The join must come before the end of the loop body, because the thread reads the flag of
    // this round by reference.
    freer.join();
    // After the join the record is back in the pool even though the wait missed it. Taking it out
    // again restores the empty pool that the next attempt and the checks below start from.
    if (got == nullptr) ASSERT_EQ(ctx_.AllocTask(0), taken[5]);
  }
  EXPECT_EQ(got, taken[5]);
  // A negative time-out waits without a limit.
  ASSERT_EQ(ctx_.AllocTask(0), nullptr);
  // The 20 milliseconds make it likely that the main thread is already waiting when the record
  // comes. If it is not, the allocation finds the record at once and the result is the same.
  std::thread again([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx_.FreeTask(taken[6]);
  });
  EXPECT_EQ(ctx_.AllocTask(-1), taken[6]);
  again.join();
}

TEST_F(VpcChnlContextTest, FetchOneTaskTimesOutWithTheLimitInTheMessage) {
  VpcTask record{};
  ctx_.CompleteTask(0x100000004ull, &record);  // another task of the channel
  // The last argument asks for this very task. Task 4 of the same channel is complete, yet the
  // fetch of task 3 must time out instead of taking its record.
  EXPECT_EQ(ctx_.CQFetch(1, 3, 0, true), nullptr);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"cq fetch timeout, wait for milliseconds:0."});
  EXPECT_EQ(Reported("EN9999"), 1u);
  // The fetch's line and report, not the wait's callback (operator()).
  const ovra_test::Site fetch{"CQFetch", "VpcChnlContext.cpp"};
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "cq fetch timeout, wait for milliseconds:0."),
            std::vector<ovra_test::Site>{fetch});
  EXPECT_EQ(ovra_test::ReportsOf("cq fetch timeout, wait for milliseconds:0."), std::vector<ovra_test::Site>{fetch});
  // A uid holds the channel in its high 32 bits and the task id in its low 32, so 0x100000004 is
  // task 4 of channel 1. Its record outlived the failed fetch.
  EXPECT_EQ(ctx_.CQFetch(1, 4, 0, true), &record);
}

TEST_F(VpcChnlContextTest, FetchWithNegativeTimeOutWaitsForTheCompletion) {
  VpcTask record{};
  std::thread completer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ctx_.CompleteTask(0x200000009ull, &record);
  });
  // The uid 0x200000009 is channel 2, task 9. A limit of -1 must not be taken for one that has
  // already run out, which would give null and an error line.
  EXPECT_EQ(ctx_.CQFetch(2, 9, -1, true), &record);
  completer.join();
  EXPECT_TRUE(LogMessages(taven_sim::kError).empty());
}

TEST_F(VpcChnlContextTest, FetchAnyTaskTakesTheSmallestUidFirst) {
  VpcTask five{}, three{};
  // Task 5 completes before task 3, so the order of completion and the order of the uids differ,
  // and the fetches below show which one counts.
  ctx_.CompleteTask(0x100000005ull, &five);
  ctx_.CompleteTask(0x100000003ull, &three);
  // With false as last argument the task id is ignored: 0 is passed, and no task 0 was completed.
  EXPECT_EQ(ctx_.CQFetch(1, 0, 0, false), &three);
  EXPECT_EQ(ctx_.CQFetch(1, 0, 0, false), &five);
  EXPECT_EQ(ctx_.CQFetch(1, 0, 0, false), nullptr);
}

TEST_F(VpcChnlContextTest, InFlightMapReplacesAndRemoves) {
  VpcTask a{}, b{};
  ctx_.MapTask(0x100000001ull, &a);
  // The second entry under the same uid replaces the first without a refusal, unlike the task ids
  // below. One removal then empties the place, and the next gives null.
  ctx_.MapTask(0x100000001ull, &b);
  EXPECT_EQ(ctx_.UnmapTask(0x100000001ull), &b);
  EXPECT_EQ(ctx_.UnmapTask(0x100000001ull), nullptr);
}

TEST_F(VpcChnlContextTest, TaskIdsRefuseDuplicatesAndLookUpTheLow32Bits) {
  EXPECT_TRUE(ctx_.InsertTaskId(7, 0x100000007ull));
  // The key is the task id, so a different uid does not help. The message prints the refused uid
  // in decimal: 2 * 4294967296 + 7 = 8589934599.
  EXPECT_FALSE(ctx_.InsertTaskId(7, 0x200000007ull));
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"duplicate taskId: 7, uid: 8589934599."});
  EXPECT_TRUE(ctx_.CheckTaskIdExisted(0x100000007ull));
  EXPECT_TRUE(ctx_.CheckTaskIdExisted(7));

  // Clears the line and the report of the duplicate, so that the counts below belong to the failed
  // lookup.
  taven_sim::ResetCaptures();
  ctx_.DeleteTaskId(7);
  // The lookup goes by the low 32 bits, 7, but the message names the whole uid: 4294967296 + 7 =
  // 4294967303.
  EXPECT_FALSE(ctx_.CheckTaskIdExisted(0x100000007ull));
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"taskId: 4294967303 does not exist."});
  EXPECT_EQ(Reported("EN9999"), 1u);
  EXPECT_TRUE(ctx_.InsertTaskId(7, 0x200000007ull));
}

// A fetch of one registration of a task id takes nothing of a later one: a
// fetch waiting when the id is given back (its task taken by another fetch,
// or its launch refused) and registered again by a later launch (after
// Init, under the same uid) before the fetch could look ends without a
// record, and leaves the later task's to its own fetch. The window is held
// open by a third fetch that writes its time-out line under the completed
// map's mutex.
TEST_F(VpcChnlContextTest, AFetchOfOneRegistrationTakesNothingOfALaterOne) {
  constexpr int kChn = 1;
  constexpr uint32_t kId = 7;
  const uint64_t uid = uint64_t{kChn} << 32 | kId;
  ASSERT_TRUE(ctx_.InsertTaskId(kId, uid));
  ASSERT_TRUE(ctx_.InsertTaskId(8, uint64_t{kChn} << 32 | 8));
  uint64_t registration = 0;
  // The lookup also hands out the number of the current registration. The fetch passes it on,
  // which lets it tell this use of id 7 from a later one under the same uid.
  ASSERT_TRUE(ctx_.CheckTaskIdExisted(kId, &registration));
  std::future<VpcTask*> waiting =
      std::async(std::launch::async, [&] { return ctx_.CQFetch(kChn, kId, 5000, true, nullptr, registration); });
  // The id may go only once the fetch is inside its wait. Deleted earlier, it would be missing
  // from the start, and the race would not be tested.
  for (int i = 0; i < 5000 && ctx_.FetchersWaiting() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(ctx_.FetchersWaiting(), 1u);
  taven_sim::HoldAtLog("cq fetch timeout");
  std::future<VpcTask*> holder = std::async(std::launch::async, [&] { return ctx_.CQFetch(kChn, 8, 0, true); });
  // From here the third fetch stands at its log line with the map's mutex held, until the hold is
  // released.
  ASSERT_TRUE(taven_sim::WaitForLog("cq fetch timeout", 5000));
  // The id goes; the wake-up of the waiting fetch waits for the map.
  std::thread giveBack([&] { ctx_.DeleteTaskId(kId); });
  for (int i = 0; i < 5000 && ctx_.CheckTaskIdExisted(kId); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The lookup failing shows that the id is gone while the waiting fetch has not yet been able to
  // look. The new registration has to succeed during the hold, since the release comes after it.
  ASSERT_TRUE(ctx_.InsertTaskId(kId, uid)) << "a later launch takes the id again";
  taven_sim::ReleaseLogHold();
  EXPECT_EQ(holder.get(), nullptr);
  giveBack.join();
  VpcTask later{};
  // The record arrives under the uid that the old fetch was started with. A fetch that matched on
  // the uid alone would take it.
  ctx_.CompleteTask(uid, &later);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(waiting.get(), nullptr) << "it took the later task's record";
  EXPECT_FALSE(ctx_.CheckTaskIdRegistration(kId, registration));
  uint64_t laterRegistration = 0;
  ASSERT_TRUE(ctx_.CheckTaskIdExisted(kId, &laterRegistration));
  // Id and uid are the same in both registrations, so the number is what separates them.
  EXPECT_NE(laterRegistration, registration);
  EXPECT_EQ(ctx_.CQFetch(kChn, kId, 0, true, nullptr, laterRegistration), &later) << "the later task's own fetch";
  EXPECT_FALSE(ctx_.CheckTaskIdExisted(kId)) << "taken: not to be fetched again";
}

TEST_F(VpcChnlContextTest, RefsNeverGoBelowZero) {
  ctx_.AddRef();
  ctx_.DecRef();
  EXPECT_EQ(ctx_.GetRef(), 0);
  EXPECT_TRUE(LogMessages().empty());
  // The count is already 0 here: the call leaves it there and writes one error line with one
  // report.
  ctx_.DecRef();
  EXPECT_EQ(ctx_.GetRef(), 0);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"refs_:0 less than 0."});
  EXPECT_EQ(Reported("EN9999"), 1u);
}

TEST_F(VpcChnlContextTest, MemoryInfosFreeTheirDeviceSourceOnRemoval) {
  EXPECT_FALSE(ctx_.CheckMemoryInfoExisted(3));
  // The query of an absent index returns a zero info and leaves it in the store, so a caller that
  // wants to know whether an info exists must check before it queries.
  Ovra::MemoryInfo zero = ctx_.QueryMemoryInfo(3);
  EXPECT_EQ(zero.srcDevAddr, 0u);
  EXPECT_FALSE(zero.valid);
  EXPECT_TRUE(ctx_.CheckMemoryInfoExisted(3)) << "a query enters a zero entry";
  EXPECT_TRUE(ctx_.RemoveMemoryInfo(3));

  const uint64_t src = DevAlloc(256);
  // The context takes over the device block: removing the info frees it, and the test must not
  // free it again. The user address 0x1234 is no allocated block and is merely carried along.
  ctx_.PushMemoryInfo(5, Ovra::MemoryInfo{src, 0x1234, 256, true});
  Ovra::MemoryInfo got = ctx_.QueryMemoryInfo(5);
  EXPECT_EQ(got.srcDevAddr, src);
  EXPECT_EQ(got.dstUserAddr, 0x1234u);
  EXPECT_TRUE(got.valid);
  // The count of runtime frees is taken first, so that the removal of an absent info can be shown
  // to make no such call.
  const uint64_t frees = taven_sim::CallCount("rtFree");
  EXPECT_TRUE(ctx_.RemoveMemoryInfo(6)) << "no info: nothing freed";
  EXPECT_EQ(taven_sim::CallCount("rtFree"), frees);
  EXPECT_TRUE(ctx_.RemoveMemoryInfo(5));
  EXPECT_FALSE(Live(src));
  EXPECT_FALSE(ctx_.CheckMemoryInfoExisted(5));
}

TEST_F(VpcChnlContextTest, WorkspacesAreKeptByKey) {
  ctx_.RemoveChnWorkspace(0);  // none: nothing to do
  Ovra::ChnWorkspace ws{};
  ws.picSize[7] = 99;
  ws.devAddr = 0xABC;
  ctx_.SetChnWorkspace(1, ws);
  EXPECT_EQ(ctx_.GetChnWorkspace(1).devAddr, 0xABCu);
  EXPECT_EQ(ctx_.GetChnWorkspace(1).picSize[7], 99u);
  // Key 0 was not set, so this read adds a second entry next to key 1. Both must be removed before
  // the count returns to 0.
  EXPECT_EQ(ctx_.GetChnWorkspace(0).devAddr, 0u);
  EXPECT_EQ(ctx_.GetChnWorkspaceNumber(), 2u) << "reading an absent key enters a zero entry";
  ctx_.RemoveChnWorkspace(0);
  ctx_.RemoveChnWorkspace(1);
  EXPECT_EQ(ctx_.GetChnWorkspaceNumber(), 0u);
}

TEST_F(VpcChnlContextTest, IntermediateBufferServesNeedsUpToItsSize) {
  uint64_t addr = 0;
  EXPECT_FALSE(ctx_.InterMemExist());
  EXPECT_EQ(ctx_.GetInterMemNumber(), 0u);
  ASSERT_EQ(ctx_.InterMemAlloc(addr, 4096), 0);
  EXPECT_TRUE(Live(addr));
  EXPECT_TRUE(ctx_.InterMemExist());
  EXPECT_EQ(ctx_.GetInterMemNumber(), 1u);
  EXPECT_EQ(ctx_.GetInterMemInfo().devAddr, addr);
  EXPECT_EQ(ctx_.GetInterMemInfo().size, 4096u);

  uint64_t used = 0;
  EXPECT_TRUE(ctx_.GetUsedInterMem(used, 4096));
  EXPECT_EQ(used, addr);
  // Set back to 0 so that the check after the refusal shows that the output is left untouched. A
  // need of 4096 just fits the buffer, and 4097 is one byte too many.
  used = 0;
  EXPECT_FALSE(ctx_.GetUsedInterMem(used, 4097));
  EXPECT_EQ(used, 0u);

  EXPECT_EQ(ctx_.InterMemFree(), 0);
  EXPECT_FALSE(Live(addr));
  EXPECT_FALSE(ctx_.InterMemExist());
}

// The buffer is shared by the channel and the launches that use it: a
// larger one retires it, and so does InterMemFree; it is freed with the last
// reference.
TEST_F(VpcChnlContextTest, ARetiredIntermediateBufferGoesWithItsLastHold) {
  uint64_t first = 0;
  ASSERT_EQ(ctx_.InterMemAlloc(first, 64), 0);
  // A launch keeps the buffer alive through this reference while the channel moves on to a larger
  // one.
  Ovra::ChnMemoryHold launch = ctx_.InterMemOwner();
  uint64_t second = 0;
  ASSERT_EQ(ctx_.InterMemAlloc(second, 128), 0);
  EXPECT_EQ(ctx_.GetInterMemInfo().devAddr, second);
  EXPECT_EQ(ctx_.GetInterMemInfo().size, 128u);
  EXPECT_TRUE(Live(first)) << "a launch still holds it";
  launch.reset();
  EXPECT_FALSE(Live(first));
  // The hold has to be taken before InterMemFree, because afterwards the channel has no buffer to
  // share and the owner is null.
  launch = ctx_.InterMemOwner();
  EXPECT_EQ(ctx_.InterMemFree(), 0);
  EXPECT_FALSE(ctx_.InterMemExist());
  EXPECT_EQ(ctx_.InterMemOwner(), nullptr);
  EXPECT_TRUE(Live(second));
  launch.reset();
  EXPECT_FALSE(Live(second));
}

TEST_F(VpcChnlContextTest, IntermediateBufferFailuresKeepOrZeroTheRecord) {
  uint64_t addr = 0;
  taven_sim::FailCalls("rtMalloc", 1, 207001);
  EXPECT_EQ(ctx_.InterMemAlloc(addr, 64), -1);
  EXPECT_EQ(addr, 0u);
  EXPECT_FALSE(ctx_.InterMemExist());

  ASSERT_EQ(ctx_.InterMemAlloc(addr, 64), 0);
  // A failed larger buffer keeps the one the channel has.
  uint64_t larger = 0;
  // The new block must be allocated before the old one is given up. Otherwise this failure would
  // leave the channel without a buffer.
  taven_sim::FailCalls("rtMalloc", 1, 207001);
  EXPECT_EQ(ctx_.InterMemAlloc(larger, 128), -1);
  EXPECT_EQ(ctx_.GetInterMemInfo().devAddr, addr);
  EXPECT_TRUE(Live(addr));
  // A failed free is the runtime wrapper's to log; the record is zeroed.
  taven_sim::FailCalls("rtFree", 1, 207001);
  EXPECT_EQ(ctx_.InterMemFree(), 0);
  EXPECT_FALSE(ctx_.InterMemExist()) << "the record is zeroed whatever the free answers";
  EXPECT_EQ(ctx_.GetInterMemInfo().devAddr, 0u);
  // The failed free left the block allocated while the context has forgotten its address, so the
  // test releases it through its own copy.
  void* leftover = reinterpret_cast<void*>(addr);
  EXPECT_EQ(Ovra::Runtime::FreeDevMem(leftover), 0);
}

TEST_F(VpcChnlContextTest, ColourSettingIsCopiedWhole) {
  Ovra::CscInfo csc{};
  csc.mode = Ovra::kCscModeUser;
  // The value needs more than 32 bits, so a copy through a narrower type would show.
  csc.hwCoeff.coeff[23] = 0xFF00000001ull;
  csc.userCoeff.csc_coef[0] = 1.5;
  ctx_.SetChnCscMatrix(csc);
  // Changed after the call, so the mode read back below can come only from a copy held by the
  // context.
  csc.mode = 0;
  const Ovra::CscInfo got = ctx_.GetChnCscMatrix();
  EXPECT_EQ(got.mode, Ovra::kCscModeUser);
  EXPECT_EQ(got.hwCoeff.coeff[23], 0xFF00000001ull);
  EXPECT_EQ(got.userCoeff.csc_coef[0], 1.5);
}

TEST_F(VpcChnlContextTest, ResetDropsStreamAndStatus) {
  int stream = 0;
  ctx_.SetStream(&stream, true);
  ctx_.SetChnlStatus(Ovra::CHANNEL_STATUS_CREATED);
  ctx_.Reset();
  EXPECT_EQ(ctx_.ChnlStatus(), Ovra::CHANNEL_STATUS_NOT_CREATED);
  EXPECT_EQ(ctx_.ChnlStream(), nullptr);
  EXPECT_FALSE(ctx_.StreamNeedDestory());
  EXPECT_EQ(ctx_.Poll(), 0u);
}

// Two start and end pairs: Times(10, 20) is {1000, 1010, 5000, 5020}, a launch of 10 us and a
// fetch of 20 us.
Ovra::Vpc::VpcTimestamp Times(uint64_t launchCost, uint64_t fetchCost) {
  return Ovra::Vpc::VpcTimestamp{1000, 1000 + launchCost, 5000, 5000 + fetchCost};
}

TEST_F(VpcChnlContextTest, PerformanceAveragesEveryIntervalTasks) {
  ctx_.GetPerfData(3, Times(10, 20));
  EXPECT_TRUE(LogMessages().empty()) << "interval 0 logs nothing";

  ctx_.SetPerfInterval(1);
  ctx_.GetPerfData(3, Times(10, 20));
  // The averages run over the tasks so far and are cut to whole numbers: (10 + 31) / 2 gives 20
  // and (20 + 41) / 2 gives 30.
  ctx_.GetPerfData(3, Times(31, 41));
  EXPECT_EQ(LogMessages(taven_sim::kEvent),
            (std::vector<std::string>{"chn 3 launchWexa average cost 10 us.", "chn 3 getResult average cost 20 us.",
                                      "chn 3 launchWexa average cost 20 us.", "chn 3 getResult average cost 30 us."}))
      << "the first task at interval 0 was not accumulated";
  for (const std::string& line : ovra_test::LogTexts(taven_sim::kEvent)) {
    EXPECT_NE(line.find("[VPC] ["), std::string::npos);
    EXPECT_NE(line.find("] [T2] "), std::string::npos);
  }

  taven_sim::ResetCaptures();
  ctx_.SetPerfInterval(2);
  ctx_.GetPerfData(4, Times(1, 1));
  EXPECT_TRUE(LogMessages().empty());
  // The sums carry on over the change of interval and of channel number. This is the fourth task
  // counted: (10 + 31 + 1 + 8) / 4 = 50 / 4 gives 12, and (20 + 41 + 1 + 2) / 4 = 64 / 4 gives 16.
  // The third wrote nothing, as 3 is not a multiple of 2.
  ctx_.GetPerfData(4, Times(8, 2));
  EXPECT_EQ(LogMessages(taven_sim::kEvent),
            (std::vector<std::string>{"chn 4 launchWexa average cost 12 us.", "chn 4 getResult average cost 16 us."}));
}

TEST_F(VpcChnlContextTest, Task100001RestartsTheSums) {
  ctx_.SetPerfInterval(100000);
  for (int i = 0; i < 100000; ++i) ctx_.GetPerfData(0, Times(100, 100));
  EXPECT_EQ(LogMessages(taven_sim::kEvent),
            (std::vector<std::string>{"chn 0 launchWexa average cost 100 us.", "chn 0 getResult average cost 100 us."}));
  taven_sim::ResetCaptures();
  ctx_.SetPerfInterval(1);
  // Had the sums gone on, the launch average would be 10000007 / 100001, cut to 99. The 7 shows
  // that they start anew with this task.
  ctx_.GetPerfData(0, Times(7, 9));
  EXPECT_EQ(LogMessages(taven_sim::kEvent),
            (std::vector<std::string>{"chn 0 launchWexa average cost 7 us.", "chn 0 getResult average cost 9 us."}));
}

}  // namespace
