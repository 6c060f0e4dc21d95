// Values one thread writes while workers read them without a lock: loads of
// a model with queues (which set the queue flag) and configuration messages
// for its id (which set its per-id settings) against task reports and the
// loads that read the settings; a retried start rewriting what the driver
// manager and the custom-kernel cache hold while workers build messages,
// read the device list and serve cache requests. Run under ThreadSanitizer,
// which reports any of these accesses left unsynchronised.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_interface_process.h"
#include "events/tcoresd_worker.h"
#include "hang_guard.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model_err_process.h"
#include "tcore_model_builder.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreDrvManager;
using TcoreSchedule::TcoreEventProcess;

constexpr int kRounds = 200;
constexpr uint32_t kReported = 60;
constexpr uint32_t kLoaded = 61;

// Runs `writer` once on this thread while every reader runs again and again
// on its own, from before the writer starts until it has ended.
void WhileWriting(const std::function<void()>& writer, const std::vector<std::function<void()>>& readers) {
  std::atomic<bool> done{false};
  std::atomic<size_t> started{0};
  std::vector<std::thread> threads;
  for (const std::function<void()>& reader : readers) {
    threads.emplace_back([&]() {
      ++started;
      do {
        reader();
      } while (!done.load());
    });
  }
  while (started.load() < readers.size()) std::this_thread::yield();
  writer();
  done = true;
  for (std::thread& thread : threads) thread.join();
}

class SharedStateStress : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    taven_sim::SetLogCapacity(256);
    taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
    taven_sim::SetCallRecording(false);
  }
  void TearDown() override {
    taven_sim::SetCallRecording(true);
    ModelTest::TearDown();
  }
  std::atomic<int> failures{0};
};

TEST_F(SharedStateStress, LoadsAgainstTaskReportsAndConfiguration) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "loads against task reports");
  ModelDesc reported(kReported);
  ASSERT_EQ(manager.ModelLoad(reported.Get(), nullptr), 0u);
  ModelDesc loaded(kLoaded);
  loaded.queues = {{kLoaded * 4, 0}, {kLoaded * 4 + 1, 1}};
  std::atomic<uint32_t> configs{0};
  WhileWriting(
      // The load path of the facade: a model with queues sets the queue flag
      // and takes the id's settings.
      [&]() {
        for (int i = 0; i < kRounds; ++i) {
          if (TcoreSchedule::TcoreScheduleInterface::GetInstance().LoadProcess(loaded.Get(), nullptr) != 0) ++failures;
          (void)taven_sim::esched::TakeQueuedEvents();  // the execute it asked for
          if (manager.models[kLoaded].ModelDestroy() != 0) ++failures;
        }
      },
      {// Configuration kernels for the id being loaded.
       [&]() {
         const uint32_t i = configs++;
         const TcoreSchedule::TcoreModelConfig cfg{0, 100 + i % 2, kLoaded, i % 2, 1 - i % 2};
         if (manager.ProcessModelConfigMsg(cfg) != 0) ++failures;
         const tcore::TcoreExtendInfo ext{0, 0, {0, 0}, kLoaded, 200 + i % 2};
         if (manager.ProcessExtInfoCfgMsg(ext) != 0) ++failures;
       },
       // Task reports of another model, which read the queue flag.
       [&]() {
         const tag_ts_to_tcore_task_report report{static_cast<uint16_t>(kReported), 0, 0, 0};
         (void)TcoreEventProcess::GetInstance().ProcessTaskReportEvent(report);
       }});
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(TcoreEventProcess::GetInstance().QueueFlag());
  const uint32_t ext = manager.GetExtModelId(kLoaded);
  EXPECT_TRUE(ext == 200u || ext == 201u) << ext;
}

TEST_F(SharedStateStress, RetriedStartAgainstWorkerReads) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "a retried start against worker reads");
  char dir[] = "/tmp/tcore_shared_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir;
  setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", dir, 1);
  TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  TcoreSchedule::TcoreCustSoManager& cache = TcoreSchedule::TcoreCustSoManager::GetInstance();
  const int32_t pids[2] = {100, 200};
  ASSERT_EQ(drv.InitDrvMgr({0}, pids[0], 0, true, tcore::TCORE_RUN_MODE_OFFLINE, "proc"), 0);
  ASSERT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE), 0u);
  const std::string name = "absent.so";
  TcoreSchedule::LoadOpFromBufArgs args{};
  args.soName = AddrOf(name.data());
  args.soNameLen = static_cast<uint32_t>(name.size());
  // Workers of the failed start: messages to the task scheduler, the device
  // list of a priority message, the zone flag of an execute, cache requests.
  const std::function<void()> worker = [&]() {
    const tag_ts_tcore_sqe msg = TcoreSchedule::MakeTsMsgHead(1, 0);
    if (msg.pid != 100u && msg.pid != 200u) ++failures;
    if (drv.GetDeviceList() != std::vector<uint32_t>{0}) ++failures;
    const volatile bool zone = drv.zoneEnabled;  // as an execute reads it
    (void)zone;
    const std::string dirName = cache.CustSoDirName();
    if (dirName != base + "/cust_tcore_0_0_100/" && dirName != base + "/cust_tcore_0_0_200/") ++failures;
    if (cache.CheckAndDeleteSoFile(&args) != 0) ++failures;
  };
  WhileWriting(
      // The retried start: the driver manager and the cache chosen again,
      // with another host process each time.
      [&]() {
        for (int i = 0; i < kRounds; ++i) {
          if (drv.InitDrvMgr({0}, pids[i % 2], 0, i % 2 == 0, tcore::TCORE_RUN_MODE_OFFLINE, "proc") != 0) {
            ++failures;
          }
          if (cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE) != 0) ++failures;
        }
      },
      {worker, worker});
  EXPECT_EQ(failures.load(), 0);
  (void)TcoreSchedule::ThreadPool::ExecuteCmd("rm -rf " + base);
  unsetenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH");
}

// Two starts at once (the exported one and a sub-module start) both set up
// the event manager: each registers its statistics dump, and the function
// that removes a registration is stored under the manager's lock.
TEST_F(SharedStateStress, StartsRegisterTheStatisticsDumpAtOnce) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "two starts registering the dump");
  TcoreSchedule::TcoreEventManager& events = TcoreSchedule::TcoreEventManager::GetInstance();
  const auto start = [&]() {
    for (int i = 0; i < kRounds; ++i) events.InitEventMgr(false, true, 0);
  };
  std::thread other(start);
  start();
  other.join();
  EXPECT_FALSE(events.CallMode());
}

}  // namespace
}  // namespace tcore_test
