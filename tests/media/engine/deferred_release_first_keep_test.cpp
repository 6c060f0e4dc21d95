// The first keep for good of a process, made while host memory is gone for
// good: the kept owners' room is made once per process, so this runs in a
// process of its own (CMakeLists.txt registers it alone).
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "alloc_fault.h"
#include "engine/DeferredRelease.h"
#include "engine/Runtime.h"
#include "engine_fixture.h"

namespace {

using Ovra::DeferredRelease;
using Ovra::Runtime;

// Memory shared by launches: a read-only block freed with the last owner.
struct Shared {
  void* block = nullptr;
  Shared() { EXPECT_EQ(Runtime::MallocReadOnlyMem(&block, 4096, 0), 0); }
  ~Shared() { EXPECT_EQ(Runtime::FreeReadOnlyMem(block), 0); }
};

using DeferredReleaseFirstKeepTest = engine_test::EngineTest;

// The final wait over three owners' entries, the second one's wait failing
// with every allocation failing: the first keep for good needs no memory
// and throws nothing, the wait goes on to the third, and a deferral that
// finds no room afterwards keeps its owner for good the same way.
TEST_F(DeferredReleaseFirstKeepTest, TheFirstKeepForGoodNeedsNoMemoryAndTheWaitGoesOn) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  DeferredRelease list;
  std::vector<std::weak_ptr<Shared>> watch;
  for (int i = 0; i < 3; ++i) {
    auto shared = std::make_shared<Shared>();
    watch.push_back(shared);
    ASSERT_TRUE(list.DeferOwner(stream, std::move(shared)));
  }
  std::vector<DeferredRelease::Entry> entries = list.TakeAll();
  taven_sim::FailCalls("rtEventSynchronize", 1, 107000, 1);
  ovra_test::FailAllocationsFrom(0);
  bool threw = false;
  try {
    DeferredRelease::WaitAndRelease(std::move(entries));
  } catch (...) {
    threw = true;
  }
  (void)ovra_test::DisarmAllocationFault();
  EXPECT_FALSE(threw);
  EXPECT_TRUE(watch[0].expired());
  EXPECT_FALSE(watch[1].expired()) << "kept for good: its entry may still run";
  EXPECT_TRUE(watch[2].expired()) << "waited for after the failed one";
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);

  auto shared = std::make_shared<Shared>();
  std::weak_ptr<Shared> noRoom = shared;
  taven_sim::HoldEvents(true);
  ovra_test::FailAllocationsFrom(0);
  bool deferred = true;
  threw = false;
  try {
    deferred = list.DeferOwner(stream, std::move(shared));
  } catch (...) {
    threw = true;
  }
  (void)ovra_test::DisarmAllocationFault();
  taven_sim::HoldEvents(false);
  EXPECT_FALSE(threw);
  EXPECT_FALSE(deferred);
  EXPECT_FALSE(noRoom.expired());
  EXPECT_EQ(list.Pending(), 0u);
  EXPECT_EQ(taven_sim::CountLogs("no room to wait for its event"), 1u);
  // Freed here only so that the test leaves nothing behind.
  for (const std::weak_ptr<Shared>& kept : {watch[1], noRoom}) EXPECT_EQ(Runtime::FreeReadOnlyMem(kept.lock()->block), 0);
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

}  // namespace
