// Eight threads create, fill, copy and destroy descriptors of their own, of
// every kind, at once, each on its own stream: every value read back is the
// thread's own and nothing is left on the device. Also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "ovra_descs.h"
#include "ovra_manager.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"
#include "tvl_test_support.h"

namespace {

// Eight threads of 40 rounds make 320 rounds. A tag is thread * 1000 + round, so tags stay
// distinct while kRounds is at most 1000.
constexpr int kThreads = 8;
constexpr int kRounds = 40;

// One round of one thread; false at the first value that is not its own.
bool Round(uint32_t tag, rtStream_t stream) {
  tvlovraPicDesc* pic = tvlovraCreatePicDesc();
  tvlovraBatchPicDesc* batch = tvlovraCreateBatchPicDesc(4);
  tvlovraStreamDesc* streamDesc = tvlovraCreateStreamDesc();
  tvlovraHist* hist = tvlovraCreateHist();
  tvlovraLutMap* lut = tvlovraCreateLutMap();
  tvlovraBorderConfig* border = tvlovraCreateBorderConfig();
  void* memory = nullptr;
  // The allocation comes last in the chain: if a descriptor is missing it does not run, memory
  // stays null and the free at the end is skipped.
  bool ok = pic != nullptr && batch != nullptr && streamDesc != nullptr && hist != nullptr && lut != nullptr &&
            border != nullptr && tvlovraMalloc(&memory, 1024) == 0;
  if (ok) {
    // The largest tag is 7 * 1000 + 39 = 7039, so the 16-bit mask for the border cuts nothing off.
    ok = tvlovraSetPicDescData(pic, memory) == 0 && tvlovraSetPicDescWidth(pic, tag) == 0 &&
         tvlovraSetStreamDescSize(streamDesc, tag) == 0 && tvlovraSetBorderConfigTop(border, tag & 0xFFFF) == 0;
    for (uint32_t i = 0; i < 4 && ok; ++i) ok = tvlovraSetPicDescHeight(tvlovraGetPicDesc(batch, i), tag + i) == 0;
    // The copies are queued on the thread's own stream and the synchronise ends the chain, so they
    // have run before the values are compared and the descriptors destroyed.
    ok = ok && tvl::ovra::CopyOvraPicDescAsync(pic, tvl::ovra::kCopyHostToDevice, stream) == 0 &&
         tvl::ovra::CopyOvraBatchPicDescAsync(batch, tvl::ovra::kCopyHostToDevice, 4, stream) == 0 &&
         tvl::ovra::CopyOvraHistDescAsync(hist, tvl::ovra::kCopyHostToDevice, stream) == 0 &&
         tvlovraClearHist(hist) == 0 && rtStreamSynchronize(stream) == RT_ERROR_NONE;
    ok = ok && tvlovraGetPicDescWidth(pic) == tag && tvlovraGetStreamDescSize(streamDesc) == tag &&
         tvlovraGetBorderConfigTop(border) == (tag & 0xFFFF) && tvlovraGetPicDescData(pic) == memory &&
         tvlovraGetPicDescHeight(tvlovraGetPicDesc(batch, 3)) == tag + 3;
  }
  // The destroy call stands left of the &&, so it runs even when ok is already false; the other
  // way round a failed round would leave its descriptors on the device.
  ok = tvlovraDestroyPicDesc(pic) == 0 && ok;
  ok = tvlovraDestroyBatchPicDesc(batch) == 0 && ok;
  ok = tvlovraDestroyStreamDesc(streamDesc) == 0 && ok;
  ok = tvlovraDestroyHist(hist) == 0 && ok;
  ok = tvlovraDestroyLutMap(lut) == 0 && ok;
  ok = tvlovraDestroyBorderConfig(border) == 0 && ok;
  if (memory != nullptr) ok = tvlovraFree(memory) == 0 && ok;
  return ok;
}

TEST(DescStress, ThreadsUseDescriptorsOfTheirOwnAtOnce) {
  taven_sim::ResetCaptures();
  taven_sim::SetCallRecording(false);
  // The manager is created before the snapshot, so device blocks it allocates do not count as left
  // over.
  tvl::ovra::OvraManager::GetInstance();
  std::set<void*> before;
  for (const auto& block : taven_sim::LiveMemory()) before.insert(block.address);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run; the rest is shared by
    // reference and outlives the join.
    threads.emplace_back([&, t] {
      rtStream_t stream = nullptr;
      if (rtStreamCreate(&stream, 0) != RT_ERROR_NONE) {
        failures.fetch_add(1);
        return;
      }
      for (int round = 0; round < kRounds; ++round) {
        if (!Round(static_cast<uint32_t>(t * 1000 + round), stream)) failures.fetch_add(1);
      }
      if (rtStreamDestroy(stream) != RT_ERROR_NONE) failures.fetch_add(1);
    });  // joined below
  }
  // Both the failure count and the list of live blocks are final after the joins.
  for (auto& thread : threads) thread.join();
  taven_sim::SetCallRecording(true);

  EXPECT_EQ(failures.load(), 0);
  size_t left = 0;
  // Adds 1 for each live block that the snapshot did not have.
  for (const auto& block : taven_sim::LiveMemory()) left += before.count(block.address) == 0;
  EXPECT_EQ(left, 0u);
  EXPECT_TRUE(taven_sim::Reports().empty());
}

}  // namespace
