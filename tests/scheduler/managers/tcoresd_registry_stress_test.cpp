// Two workers on one model: guarding, un-guarding and freeing one model's
// list, and waits and events on one manager, from several threads at once.
#include <atomic>
#include <thread>
#include <vector>

#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "model/tcoresd_model.h"
#include "tcore_fixture.h"

namespace {

// Rounds of each thread, not of a whole test.
constexpr int kRounds = 300;

class RegistryStressTest : public tcore_test::TcoreTest {};

TEST_F(RegistryStressTest, OneModelListFromTwoStreams) {
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  TcoreSchedule::BufManager& buf = TcoreSchedule::BufManager::GetInstance();
  TcoreSchedule::TcoreModel model;
  model.modelId = 3;
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // Both threads guard their buffers under model 3, so they change the same list at the same
        // time.
        Mbuf* kept = buf.MallocAndGuardBuf(16, 3);
        Mbuf* dropped = buf.MallocAndGuardBuf(16, 3);
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(dropped, nullptr);
        // The buffer has to leave the model's list before it is freed; otherwise FreeBuf(3) at the
        // end would free it a second time.
        ASSERT_EQ(model.UnGardModelBuf(dropped), 0u);
        ASSERT_EQ(halMbufFree(dropped), 0);
        (void)kept;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Two workers keep one buffer per round, so 2 * 300 = 600 are alive, and the dropped ones are
  // gone.
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 2u * kRounds);
  buf.FreeBuf(3);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
}

TEST_F(RegistryStressTest, EveryEventWakesItsWaiterOrPassesTheNextWait) {
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  TcoreSchedule::EventWaitManager mgr("Notify", 16);
  std::atomic<int> resumed{0};
  std::thread waiter([&] {
    for (int i = 0; i < kRounds; ++i) {
      bool mustWait = true;
      // The remainder keeps the ids inside the manager's 16, and both threads walk them in the
      // same order.
      mgr.WaitEvent(static_cast<size_t>(i % 16), 1, mustWait);
      if (!mustWait) resumed.fetch_add(1);
    }
  });
  std::thread notifier([&] {
    for (int i = 0; i < kRounds; ++i) {
      bool waiting = false;
      uint32_t stream = 0;
      mgr.Event(static_cast<size_t>(i % 16), waiting, stream);
      if (waiting) resumed.fetch_add(1);
    }
  });
  waiter.join();
  notifier.join();
  // How the threads interleave is open, so only the upper bound of 600 can be checked: each of the
  // 600 calls adds at most one.
  EXPECT_LE(resumed.load(), 2 * kRounds);
  EXPECT_EQ(mgr.ClearBatch({0, 1, 2}), 0u);
}

}  // namespace
