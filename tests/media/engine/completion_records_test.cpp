// The completed-task records of the channel contexts take a completion with
// memory exhausted: the room for a whole task pool is made up front, so the
// completion thread never allocates and no completion is lost.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "alloc_fault.h"
#include "engine/ChnlTaskPool.h"
#include "engine/CompletedTaskMap.h"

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

}  // namespace
