// Media device memory: the size rule, the argument checks and runtime
// failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "desc_fixture.h"
#include "tvl_ovra.h"

namespace {

using tvl_test::CallArgs;
using tvl_test::LinesOf;

// Checks tvlovraMalloc and tvlovraFree against a simulated runtime that records calls, logs,
// reports and live blocks. The tests follow a request inwards: which size reaches rtOvraMalloc,
// which arguments stop before it, and how a runtime error comes back out through the status, the
// counters and the profiling entries. The captures are shared state, so an expected count covers
// the calls since the last ResetCaptures.
class MediaMemory : public tvl_test::DescTest {};

TEST_F(MediaMemory, SizesAreRoundedToThirtyTwoPlusThirtyTwo) {
  // The asked size is the request rounded up to a multiple of 32, plus 32: 33 becomes 64, then 96.
  // The last row rounds up to UINT64_MAX - 63 and ends at UINT64_MAX - 31 without wrapping.
  const struct {
    uint64_t size;
    uint64_t asked;
  } cases[] = {{0, 32}, {1, 64}, {32, 64}, {33, 96}, {UINT64_MAX - 64, UINT64_MAX - 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    taven_sim::ResetCaptures();
    void* block = nullptr;
    if (c.size == UINT64_MAX - 64) {
      // The simulated host cannot give that much: only the size asked matters.
      taven_sim::FailCalls("rtOvraMalloc", 1, RT_ERROR_MEMORY_ALLOCATION);
    }
    const tvlovraError ret = tvlovraMalloc(&block, c.size);
    // Arguments are compared as signed numbers, so UINT64_MAX - 31 appears as -32.
    EXPECT_EQ(CallArgs("rtOvraMalloc"), (std::vector<std::vector<int64_t>>{{static_cast<int64_t>(c.asked), 48}}));
    if (c.size == UINT64_MAX - 64) {
      EXPECT_EQ(ret, tvl_test::RuntimeStatus(RT_ERROR_MEMORY_ALLOCATION));
      EXPECT_EQ(tvl_test::CallReports("alloc device memory for ovra failed, errorCode = 207001"), 1u);
      continue;
    }
    ASSERT_EQ(ret, 0);
    EXPECT_EQ(tvl_test::LiveBlock(block).size, c.asked);
    EXPECT_EQ(tvl_test::LiveBlock(block).kind, taven_sim::MemoryKind::kOvra);
    EXPECT_EQ(tvlovraFree(block), 0);
  }
}

TEST_F(MediaMemory, OversizeAndNullPointersAreRefusedBeforeTheRuntime) {
  void* block = nullptr;
  // The first size lies one above the largest accepted in the previous test.
  for (uint64_t size : {UINT64_MAX - 63, UINT64_MAX}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(tvlovraMalloc(&block, size), 100000);
    const std::string text = "[Check][Size]size too large: " + std::to_string(size);
    EXPECT_EQ(LinesOf("GetAlignedSizeForOvra", text), 1u);
    EXPECT_EQ(tvl_test::InnerReports(text), 1u);
  }
  EXPECT_EQ(tvlovraMalloc(nullptr, 16), 100000);
  EXPECT_EQ(LinesOf("tvlovraMalloc", "[Check][devPtr]param must not be null."), 1u);
  EXPECT_EQ(tvlovraFree(nullptr), 100000);
  EXPECT_EQ(LinesOf("tvlovraFree", "[Check][devPtr]param must not be null."), 1u);
  // One for each null pointer; an oversize request gives an inner report instead.
  EXPECT_EQ(taven_sim::FindReports("EH0002").size(), 2u);
  EXPECT_EQ(taven_sim::CallCount("rtOvraMalloc"), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtOvraFree"), 0u);
}

TEST_F(MediaMemory, RuntimeFailuresAnswerTheConvertedCodeAndCountNoSuccess) {
  // The counters belong to a singleton, so the test compares differences, not absolute values.
  const tvl::ResourceCounts before = tvl::ResourceStatistics::GetInstance().GetCounts(6);
  void* block = nullptr;
  taven_sim::FailCalls("rtOvraMalloc", 1, RT_ERROR_MEMORY_ALLOCATION);
  EXPECT_EQ(tvlovraMalloc(&block, 64), tvl_test::RuntimeStatus(RT_ERROR_MEMORY_ALLOCATION));
  EXPECT_EQ(tvl_test::CallReports("alloc device memory for ovra failed, errorCode = 207001"), 1u);
  // A block of the other allocator is refused and stays live.
  ASSERT_EQ(rtMalloc(&block, 64, 0x1000, 48), RT_ERROR_NONE);
  EXPECT_EQ(tvlovraFree(block), tvl_test::RuntimeStatus(RT_ERROR_INVALID_VALUE));
  EXPECT_EQ(tvl_test::CallReports("free device memory for ovra failed, errorCode = 107000"), 1u);
  EXPECT_EQ(tvl_test::LiveBlock(block).size, 64u);
  EXPECT_EQ(rtFree(block), RT_ERROR_NONE);
  const tvl::ResourceCounts after = tvl::ResourceStatistics::GetInstance().GetCounts(6);
  // The direct rtMalloc and rtFree calls above do not move these counters.
  EXPECT_EQ(after.applyTotal - before.applyTotal, 1u);
  EXPECT_EQ(after.applySucc, before.applySucc);
  EXPECT_EQ(after.releaseTotal - before.releaseTotal, 1u);
  EXPECT_EQ(after.releaseSucc, before.releaseSucc);
  // A failed call still closes its scope: 1, then 0, under the same id.
  const auto scopes = CallArgs("TvlProfilingReporter");
  EXPECT_EQ(scopes, (std::vector<std::vector<int64_t>>{{0x40026, 1}, {0x40026, 0}, {0x40027, 1}, {0x40027, 0}}));
}

}  // namespace
