// Eight workers take a storm of sub-events while other threads load and
// destroy models through the C API; then the facade stops and joins them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_interface_process.h"
#include "tcore_model_builder.h"
#include "tcore_scheduler.h"

namespace tcore_test {
namespace {

// Adds up the count of every statistics row, so the total does not depend on which row an event
// was counted in.
uint64_t ProcessedSubEvents() {
  uint64_t sum = 0;
  for (uint32_t row = 0; row < TcoreSchedule::kStatRows; ++row) {
    sum += TcoreSchedule::TcoreEventManager::GetInstance().Processed(row, EVENT_TCORE_SUB);
  }
  return sum;
}

class WorkerStressTest : public TcoreTest {};

TEST_F(WorkerStressTest, SubEventStormBesideLoadsAndDestroys) {
  constexpr int kEvents = 2000;
  constexpr int kLoaders = 3;
  constexpr int kRounds = 60;
  taven_sim::SetCallRecording(false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::esched::SetWaitCapMs(10);
  // Eight control CPUs give eight workers on device 0, which the subscription count below confirms
  // before any load is applied.
  SetDeviceInfo(1, 3, {8});
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  TcoreSchedule::TcoreScheduleInterface& facade = TcoreSchedule::TcoreScheduleInterface::GetInstance();
  ASSERT_EQ(facade.InitTCOREScheduler({0}, 99, "", 0, 0, true, ""), 0u);
  ASSERT_EQ(taven_sim::esched::EventSubscriptions(0, 0).size(), 8u);

  std::atomic<int> loadFailures{0};
  std::vector<std::thread> threads;
  threads.emplace_back([]() {
    const TcoreSchedule::TCORESubEventInfo info{0, 0, 0, 0};
    for (int i = 0; i < kEvents; ++i) {
      // A refused submission is retried until it is accepted. No event is dropped on this side, so
      // the final count can be compared exactly with kEvents.
      event_summary summary = TcoreSchedule::MakeSubEventSummary(
          reinterpret_cast<const char*>(&info), sizeof(info), TcoreSchedule::TCORE_SUB_EVENT_UPDATE_PROF_MODE, 0);
      while (halEschedSubmitEvent(0, &summary) != 0) std::this_thread::yield();
    }
  });
  // Each loader keeps to its own model id (20, 21 or 22) and destroys it before the next round
  // loads it again, so a failure cannot come from two loaders sharing an id. The index is captured
  // by value because the loop variable changes while the threads run.
  for (int t = 0; t < kLoaders; ++t) {
    threads.emplace_back([t, &loadFailures]() {
      for (int round = 0; round < kRounds; ++round) {
        ModelDesc desc(static_cast<uint32_t>(20 + t));
        if (TCOREModelLoad(desc.Get()) != 0) ++loadFailures;
        if (TCOREModelDestroy(static_cast<uint32_t>(20 + t)) != 0) ++loadFailures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Joining the threads only shows that the events were submitted; workers may still be handling
  // them. The poll sleeps 1 ms at a time and gives up after 20000 rounds.
  for (int i = 0; i < 20000 && ProcessedSubEvents() < static_cast<uint64_t>(kEvents); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ProcessedSubEvents(), static_cast<uint64_t>(kEvents));
  EXPECT_EQ(loadFailures.load(), 0);
  EXPECT_EQ(facade.StopTCOREScheduler({0}, 99), 0u);
  EXPECT_TRUE(TcoreIsStoped());
  taven_sim::SetCallRecording(true);
}

}  // namespace
}  // namespace tcore_test
