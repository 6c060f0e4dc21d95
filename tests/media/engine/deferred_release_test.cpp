// The deferred-release list on the simulated runtime: memory is freed once
// the event recorded after its work completed, never before, never when the
// event failed; the caller's stream is neither kept nor synchronised. The
// stress case runs under ThreadSanitizer too.
#include "engine/DeferredRelease.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "alloc_fault.h"
#include "engine/Runtime.h"
#include "engine_fixture.h"

namespace {

using Ovra::DeferredRelease;
using Ovra::Runtime;
using taven_sim::MemoryKind;

size_t Live(MemoryKind kind) {
  size_t count = 0;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) count += block.kind == kind ? 1 : 0;
  return count;
}

class DeferredReleaseTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    engine_test::EngineTest::SetUp();
    ASSERT_EQ(rtStreamCreate(&stream_, 0), RT_ERROR_NONE);
  }
  void TearDown() override {
    taven_sim::HoldEvents(false);
    (void)taven_sim::ReleaseHeldEvents();
    EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
    engine_test::EngineTest::TearDown();
  }
  static void* ReadOnly() {
    void* block = nullptr;
    EXPECT_EQ(Runtime::MallocReadOnlyMem(&block, 4096, 0), 0);
    return block;
  }
  static void* PageLocked() {
    void* block = nullptr;
    EXPECT_EQ(Runtime::MallocHostMem(&block, 4096), 0);
    return block;
  }
  rtStream_t stream_ = nullptr;
};

TEST_F(DeferredReleaseTest, MemoryIsFreedOnceItsEventCompletedByItsOwnFree) {
  DeferredRelease list;
  taven_sim::HoldEvents(true);
  EXPECT_TRUE(list.Defer(stream_, ReadOnly(), &Runtime::FreeReadOnlyMem));
  EXPECT_TRUE(list.Defer(stream_, PageLocked(), &Runtime::FreeHostMem));
  EXPECT_TRUE(list.Defer(stream_, nullptr, &Runtime::FreeHostMem)) << "nothing to keep";
  EXPECT_EQ(list.Pending(), 2u);
  EXPECT_EQ(list.ReleaseCompleted(), 0u) << "the device still runs the work";
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 1u);
  EXPECT_EQ(Live(MemoryKind::kHost), 1u);
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 2u);
  EXPECT_EQ(list.ReleaseCompleted(), 2u);
  EXPECT_EQ(list.Pending(), 0u);
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(Live(MemoryKind::kHost), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(DeferredReleaseTest, TakenEntriesAreWaitedForOutsideTheList) {
  DeferredRelease list;
  taven_sim::HoldEvents(true);
  ASSERT_TRUE(list.Defer(stream_, ReadOnly(), &Runtime::FreeReadOnlyMem));
  std::vector<DeferredRelease::Entry> taken = list.TakeAll();
  EXPECT_EQ(list.Pending(), 0u);
  // The wait ends when the device ran the work.
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)taven_sim::ReleaseHeldEvents();
  });
  DeferredRelease::WaitAndRelease(std::move(taken));
  releaser.join();
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
}

TEST_F(DeferredReleaseTest, TheListWaitsForWhatItStillHoldsWhenItGoes) {
  {
    DeferredRelease list;
    ASSERT_TRUE(list.Defer(stream_, ReadOnly(), &Runtime::FreeReadOnlyMem));
  }
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtEventSynchronize"), 1u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
}

TEST_F(DeferredReleaseTest, ARecordOnAStreamThatIsGoneKeepsTheMemory) {
  rtStream_t gone = nullptr;
  ASSERT_EQ(rtStreamCreate(&gone, 0), RT_ERROR_NONE);
  ASSERT_EQ(rtStreamDestroy(gone), RT_ERROR_NONE);
  DeferredRelease list;
  void* block = ReadOnly();
  EXPECT_FALSE(list.Defer(gone, block, &Runtime::FreeReadOnlyMem));
  EXPECT_EQ(list.Pending(), 0u);
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 1u) << "never freed under a running device";
  char kept[96] = {};
  std::snprintf(kept, sizeof(kept), "deferred release: keep memory %p, its event failed", block);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Record event failed, runtime result = 107001", kept}));
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_EQ(Runtime::FreeReadOnlyMem(block), 0);
}

// Memory shared by several launches: each defers one reference, the memory
// goes with the last one, so after every event, whichever order they
// complete and are released in; a reference whose event failed is kept for
// good.
TEST_F(DeferredReleaseTest, SharedMemoryGoesWithTheLastReferenceOfItsLaunches) {
  struct Shared {
    void* block = ReadOnly();
    ~Shared() { EXPECT_EQ(Runtime::FreeReadOnlyMem(block), 0); }
  };
  DeferredRelease list;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::weak_ptr<Shared> watch = shared;
  taven_sim::HoldEvents(true);
  EXPECT_TRUE(list.DeferOwner(stream_, shared));
  EXPECT_TRUE(list.DeferOwner(stream_, shared));
  EXPECT_TRUE(list.DeferOwner(stream_, nullptr)) << "nothing to keep";
  shared.reset();
  EXPECT_EQ(list.Pending(), 2u);
  EXPECT_EQ(list.ReleaseCompleted(), 0u);
  EXPECT_FALSE(watch.expired()) << "the device still runs the work";
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 2u);
  taven_sim::HoldEvents(false);
  EXPECT_EQ(list.ReleaseCompleted(), 2u);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);

  std::shared_ptr<Shared> orphan = std::make_shared<Shared>();
  void* block = orphan->block;
  watch = orphan;
  taven_sim::FailCalls("rtEventRecord", 1, 107000);
  EXPECT_FALSE(list.DeferOwner(stream_, std::move(orphan)));
  EXPECT_FALSE(watch.expired()) << "never freed under a running device";
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 1u);
  char kept[96] = {};
  std::snprintf(kept, sizeof(kept), "deferred release: keep the shared memory of %p, its event failed",
                watch.lock().get());
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), kept);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  // Freed here only so that the test leaves nothing behind.
  EXPECT_EQ(Runtime::FreeReadOnlyMem(block), 0);
}

// An entry the list has no room for is kept for good, never waited for where
// it is deferred (a channel's mutex may be held there): a block stays
// allocated, an owner is never destroyed.
TEST_F(DeferredReleaseTest, AnEntryWithoutRoomIsKeptForGoodWithoutAWait) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  struct Shared {
    void* block = ReadOnly();
  };
  DeferredRelease list;
  taven_sim::HoldEvents(true);
  void* block = ReadOnly();
  ovra_test::FailNthAllocationOfSize(0, sizeof(DeferredRelease::Entry));
  EXPECT_FALSE(list.Defer(stream_, block, &Runtime::FreeReadOnlyMem));
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::weak_ptr<Shared> watch = shared;
  ovra_test::FailNthAllocationOfSize(0, sizeof(DeferredRelease::Entry));
  EXPECT_FALSE(list.DeferOwner(stream_, std::move(shared)));
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(list.Pending(), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtEventSynchronize"), 0u) << "nothing is waited for";
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 2u);
  char keptBlock[112] = {};
  std::snprintf(keptBlock, sizeof(keptBlock), "deferred release: keep memory %p, no room to wait for its event", block);
  char keptOwner[112] = {};
  std::snprintf(keptOwner, sizeof(keptOwner),
                "deferred release: keep the shared memory of %p, no room to wait for its event", watch.lock().get());
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), (std::vector<std::string>{keptBlock, keptOwner}));
  // Freed here only so that the test leaves nothing behind.
  EXPECT_EQ(Runtime::FreeReadOnlyMem(block), 0);
  EXPECT_EQ(Runtime::FreeReadOnlyMem(watch.lock()->block), 0);
}

// Without memory to sort the completed entries in, a release releases
// nothing; the entries wait for the next one.
TEST_F(DeferredReleaseTest, AReleaseWithoutRoomReleasesNothingAndTheNextDoes) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  DeferredRelease list;
  ASSERT_TRUE(list.Defer(stream_, ReadOnly(), &Runtime::FreeReadOnlyMem));
  ASSERT_TRUE(list.Defer(stream_, ReadOnly(), &Runtime::FreeReadOnlyMem));
  ovra_test::FailNthAllocationOfSize(0, 2 * sizeof(DeferredRelease::Entry));
  EXPECT_EQ(list.ReleaseCompleted(), 0u);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(list.Pending(), 2u);
  EXPECT_EQ(list.ReleaseCompleted(), 2u);
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 0u);
}

// An event recorded already (the engine's, behind entries it refused after
// queuing them) covers several blocks and a shared owner at once: all go
// when it completed. Without an event they are kept for good, with one line.
TEST_F(DeferredReleaseTest, AnAdoptedEventReleasesEverythingItCoversAndNoEventKeepsItForGood) {
  struct Shared {
    void* block = ReadOnly();
    ~Shared() { EXPECT_EQ(Runtime::FreeReadOnlyMem(block), 0); }
  };
  DeferredRelease list;
  taven_sim::HoldEvents(true);
  void* event = nullptr;
  ASSERT_EQ(Runtime::CreateEvent(&event), 0);
  ASSERT_EQ(Runtime::RecordEvent(event, stream_), 0);
  DeferredRelease::Entry entry;
  EXPECT_TRUE(entry.Add(ReadOnly(), &Runtime::FreeReadOnlyMem));
  EXPECT_TRUE(entry.Add(PageLocked(), &Runtime::FreeHostMem));
  EXPECT_TRUE(entry.Add(nullptr, &Runtime::FreeHostMem)) << "nothing to add";
  auto shared = std::make_shared<Shared>();
  std::weak_ptr<Shared> watch = shared;
  entry.owner = std::move(shared);
  EXPECT_EQ(entry.BlockCount(), 2u);
  Ovra::LaunchRefusal refusal;
  refusal.ranEvent = event;
  EXPECT_TRUE(list.Adopt(refusal, std::move(entry)));
  EXPECT_EQ(list.ReleaseCompleted(), 0u) << "the device still runs the entries";
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 2u);
  EXPECT_EQ(taven_sim::ReleaseHeldEvents(), 1u);
  EXPECT_EQ(list.ReleaseCompleted(), 1u);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(Live(MemoryKind::kHost), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_TRUE(taven_sim::Logs().empty());

  // An entry holds four blocks at most.
  DeferredRelease::Entry full;
  void* blocks[DeferredRelease::kMaxBlocks + 1] = {};
  for (void*& block : blocks) block = ReadOnly();
  for (size_t i = 0; i < DeferredRelease::kMaxBlocks; ++i) EXPECT_TRUE(full.Add(blocks[i], &Runtime::FreeReadOnlyMem));
  EXPECT_FALSE(full.Add(blocks[DeferredRelease::kMaxBlocks], &Runtime::FreeReadOnlyMem));
  EXPECT_EQ(full.BlockCount(), DeferredRelease::kMaxBlocks);
  auto orphan = std::make_shared<Shared>();
  watch = orphan;
  full.owner = std::move(orphan);
  EXPECT_FALSE(list.Adopt(Ovra::LaunchRefusal{}, std::move(full)));
  EXPECT_EQ(list.Pending(), 0u);
  EXPECT_FALSE(watch.expired()) << "never freed under a running device";
  EXPECT_EQ(Live(MemoryKind::kReadOnly), DeferredRelease::kMaxBlocks + 2);
  char kept[200] = {};
  std::snprintf(kept, sizeof(kept),
                "deferred release: keep memory %p, %p, %p, %p and the shared memory of %p, its event failed", blocks[0],
                blocks[1], blocks[2], blocks[3], static_cast<void*>(watch.lock().get()));
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{kept}) << "one line";
  // An empty entry only gives the event back.
  void* spare = nullptr;
  ASSERT_EQ(Runtime::CreateEvent(&spare), 0);
  refusal.ranEvent = spare;
  EXPECT_TRUE(list.Adopt(refusal, DeferredRelease::Entry{}));
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  // Freed here only so that the test leaves nothing behind.
  for (void* block : blocks) EXPECT_EQ(Runtime::FreeReadOnlyMem(block), 0);
  EXPECT_EQ(Runtime::FreeReadOnlyMem(watch.lock()->block), 0);
}

// The wait at an owner's end goes through every entry: one whose wait fails
// is kept for good, the ones after it are still waited for and released.
TEST_F(DeferredReleaseTest, TheFinalWaitFinishesEveryEntryWhenOneFails) {
  DeferredRelease list;
  void* kept = ReadOnly();
  ASSERT_TRUE(list.Defer(stream_, ReadOnly(), &Runtime::FreeReadOnlyMem));
  ASSERT_TRUE(list.Defer(stream_, kept, &Runtime::FreeReadOnlyMem));
  ASSERT_TRUE(list.Defer(stream_, ReadOnly(), &Runtime::FreeReadOnlyMem));
  taven_sim::FailCalls("rtEventSynchronize", 1, 107000, 1);
  DeferredRelease::WaitAndRelease(list.TakeAll());
  EXPECT_EQ(taven_sim::CallCount("rtEventSynchronize"), 3u);
  ASSERT_EQ(Live(MemoryKind::kReadOnly), 1u);
  EXPECT_EQ(taven_sim::LiveMemory()[0].address, kept);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  EXPECT_EQ(Runtime::FreeReadOnlyMem(kept), 0);
}

// A failed query is final: of four entries that ran, the two whose queries
// fail are kept for good (a line each) in the same pass that releases the
// two others, their events destroyed, and nothing is asked again.
TEST_F(DeferredReleaseTest, EntriesWhoseQueryFailedLeaveTheListKeptForGood) {
  DeferredRelease list;
  void* blocks[4] = {};
  for (void*& block : blocks) {
    block = ReadOnly();
    ASSERT_TRUE(list.Defer(stream_, block, &Runtime::FreeReadOnlyMem));
  }
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtEventQuery", 2, 107000, 1);
  EXPECT_EQ(list.ReleaseCompleted(), 2u);
  EXPECT_EQ(list.Pending(), 0u);
  EXPECT_EQ(list.ReleaseCompleted(), 0u);
  EXPECT_EQ(taven_sim::CallCount("rtEventQuery"), 4u);
  // The runtime's lines come in the pass, the keep lines after it.
  std::vector<std::string> expected(2, "Query event failed, runtime result = 107000");
  for (void* kept : {blocks[1], blocks[2]}) {
    char line[96] = {};
    std::snprintf(line, sizeof(line), "deferred release: keep memory %p, its event failed", kept);
    expected.push_back(line);
  }
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), expected);
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 2u);
  std::vector<void*> left;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) left.push_back(block.address);
  EXPECT_EQ(left.size(), 2u);
  for (void* kept : {blocks[1], blocks[2]}) {
    EXPECT_NE(std::find(left.begin(), left.end(), kept), left.end()) << "freed although its query failed";
  }
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  for (void* kept : left) EXPECT_EQ(Runtime::FreeReadOnlyMem(kept), 0);
}

static_assert(noexcept(DeferredRelease::KeepForGood(std::declval<DeferredRelease::Entry&>(),
                                                    DeferredRelease::Why::kEventFailed)),
              "keeping for good never throws");
static_assert(noexcept(DeferredRelease::WaitAndRelease(std::vector<DeferredRelease::Entry>{})),
              "the final wait never throws");

// Launchers defer and release on one list while an owner takes and waits for
// the rest, with the device's progress toggled: every block is freed once.
TEST_F(DeferredReleaseTest, ConcurrentDefersReleasesAndTakesFreeEveryBlockOnce) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 150;
  DeferredRelease list;
  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  // Ended by `done`, set once every launcher has joined.
  std::thread owner([&] {
    while (!done.load()) {
      taven_sim::HoldEvents(false);
      (void)taven_sim::ReleaseHeldEvents();
      DeferredRelease::WaitAndRelease(list.TakeAll());
      taven_sim::HoldEvents(true);
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> launchers;
  for (int t = 0; t < kThreads; ++t) {
    launchers.emplace_back([&] {
      rtStream_t stream = nullptr;
      if (rtStreamCreate(&stream, 0) != RT_ERROR_NONE) {
        refused.fetch_add(kBlocks);
        return;
      }
      for (int i = 0; i < kBlocks; ++i) {
        (void)list.ReleaseCompleted();
        if (!list.Defer(stream, ReadOnly(), &Runtime::FreeReadOnlyMem)) refused.fetch_add(1);
      }
      (void)rtStreamDestroy(stream);
    });
  }
  for (std::thread& launcher : launchers) launcher.join();
  done.store(true);
  owner.join();
  taven_sim::HoldEvents(false);
  (void)taven_sim::ReleaseHeldEvents();
  DeferredRelease::WaitAndRelease(list.TakeAll());
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(Live(MemoryKind::kReadOnly), 0u);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
}

}  // namespace
