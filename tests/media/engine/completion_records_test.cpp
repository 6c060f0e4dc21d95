// The completed-task records of the channel contexts take a completion with
// memory exhausted: the room for a whole task pool is made up front, so the
// completion thread never allocates and no completion is lost; a record
// beyond that room says so. The fetched-record map files a record and hands
// back the one it replaces in one step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "engine/ChnlTaskPool.h"
#include "engine/CompletedTaskMap.h"
#include "taven_sim/sim.h"

namespace {

constexpr size_t kPool = Ovra::ChnlTaskPool<int>::kSize;

TEST(CompletionRecordsTest, TheQueueTakesAWholePoolWithoutAllocating) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  Ovra::CompletionQueue<int> queue;
  std::vector<int> records(kPool);
  int signals = 0;
  // Twice round: the second pass starts where the first ended.
  for (int round = 0; round < 2; ++round) {
    ovra_test::FailNthAllocation(0);
    for (int& record : records) queue.Push(&record, true, [&] { ++signals; });
    EXPECT_FALSE(ovra_test::DisarmAllocationFault()) << "a completion allocated";
    for (int& record : records) EXPECT_EQ(queue.Fetch(0, [] {}), &record) << "oldest first";
    EXPECT_FALSE(queue.Ready());
  }
  EXPECT_EQ(signals, static_cast<int>(2 * kPool));
}

TEST(CompletionRecordsTest, TheMapTakesAWholePoolWithoutAllocating) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  Ovra::CompletedTaskMap<int> map;
  std::vector<int> records(kPool);
  for (int round = 0; round < 2; ++round) {
    ovra_test::FailNthAllocation(0);
    for (size_t i = 0; i < records.size(); ++i) map.Complete(0x100000000ull | i, &records[i]);
    // A uid completed again replaces its record in its node.
    map.Complete(0x100000000ull, &records[0]);
    EXPECT_FALSE(ovra_test::DisarmAllocationFault()) << "a completion allocated";
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(map.Fetch(0x100000000ull | (records.size() - 1 - i), 0, true, [] {}),
                &records[records.size() - 1 - i]);
    }
    EXPECT_EQ(map.Fetch(0, 0, false, [] {}), nullptr) << "empty again";
  }
}

// A pool whose making runs out of memory, at its records or at its free
// list, has no record at all: none free and none taken, so a drain that
// waits for the taken ones has nothing to wait for.
TEST(ChnlTaskPoolTest, APoolThatCouldNotBeMadeHoldsNoRecord) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  int failed = 0;
  for (int n = 0;; ++n) {
    Ovra::ChnlTaskPool<int> pool;
    ovra_test::FailNthAllocation(n);
    const bool filled = pool.Fill();
    const bool fired = ovra_test::DisarmAllocationFault();
    if (!fired) {
      ASSERT_TRUE(filled);
      EXPECT_EQ(pool.FreeCount(), kPool);
      EXPECT_EQ(pool.TakenCount(), 0u);
      break;
    }
    ++failed;
    ASSERT_FALSE(filled) << "allocation " << n;
    EXPECT_EQ(pool.FreeCount(), 0u) << "allocation " << n;
    EXPECT_EQ(pool.TakenCount(), 0u) << "allocation " << n;
    EXPECT_EQ(pool.Record(0), nullptr) << "allocation " << n;
    EXPECT_EQ(pool.Alloc(0), nullptr) << "allocation " << n;
  }
  EXPECT_EQ(failed, 2) << "the records and the free list";
}

// No record can ever come back to a pool that could not be made: an
// allocation that would wait for one, without limit or for a day, answers
// at once.
TEST(ChnlTaskPoolTest, AnAllocationFromAPoolThatCouldNotBeMadeAnswersAtOnce) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  for (int n : {0, 1}) {  // the records, the free list
    Ovra::ChnlTaskPool<int> pool;
    ovra_test::FailNthAllocation(n);
    ASSERT_FALSE(pool.Fill()) << "allocation " << n;
    ASSERT_TRUE(ovra_test::DisarmAllocationFault());
    EXPECT_EQ(pool.Alloc(-1), nullptr) << "allocation " << n;
    EXPECT_EQ(pool.AllocUntil(std::chrono::steady_clock::now() + std::chrono::hours(24), [] { return true; },
                              [](int*) {}, [] { return false; }),
              nullptr)
        << "allocation " << n;
  }
}

// A record beyond a pool's worth breaks the rule that keeps the ring
// allocation-free: it is not queued, and an error line says so (no signal
// for a record that is not there).
TEST(CompletionRecordsTest, ARecordBeyondThePoolSaysSo) {
  taven_sim::ResetCaptures();
  Ovra::CompletionQueue<int> queue;
  std::vector<int> records(kPool + 1);
  int signals = 0;
  for (int& record : records) queue.Push(&record, true, [&] { ++signals; });
  EXPECT_EQ(signals, static_cast<int>(kPool));
  EXPECT_EQ(queue.Size(), kPool);
  EXPECT_EQ(taven_sim::CountLogs("completion queue is full (64 records), record "), 1u);

  Ovra::CompletedTaskMap<int> map;
  for (size_t i = 0; i < records.size(); ++i) map.Complete(i, &records[i]);
  EXPECT_EQ(taven_sim::CountLogs("completed task map is past its room of 64 records, uid 64 filed beyond it."), 1u);
  EXPECT_EQ(map.Fetch(kPool, 0, true, [] {}), &records[kPool]) << "filed all the same";
}

// Two fetches that file records under one caller buffer at once: each gets
// back exactly the record it replaced, so every record is handed back once
// or is the one left filed (a take and a file in two steps lose records).
TEST(InFlightMapTest, ConcurrentExchangesOfOneKeyLoseNoRecord) {
  constexpr int kPerThread = 20000;
  Ovra::InFlightMap<int> map;
  std::vector<int> records(2 * kPerThread);
  std::vector<int*> handedBack[2];
  std::vector<std::thread> fetchers;
  for (int t = 0; t < 2; ++t) {
    fetchers.emplace_back([&, t] {
      handedBack[t].reserve(kPerThread);
      for (int i = 0; i < kPerThread; ++i) {
        int* older = map.Exchange(0x7000, &records[t * kPerThread + i]);
        if (older != nullptr) handedBack[t].push_back(older);
      }
    });
  }
  for (std::thread& fetcher : fetchers) fetcher.join();
  std::vector<int*> all = handedBack[0];
  all.insert(all.end(), handedBack[1].begin(), handedBack[1].end());
  int* left = map.Unmap(0x7000);
  ASSERT_NE(left, nullptr);
  all.push_back(left);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a record handed back twice";
  EXPECT_EQ(all.size(), records.size()) << "a record was lost";
  EXPECT_EQ(map.TakeFirst(), nullptr);
}

}  // namespace
