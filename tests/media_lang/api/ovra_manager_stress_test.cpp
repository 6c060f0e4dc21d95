// Eight threads make their first export call at once: the device is asked
// once, every thread sees the same processors, and the threads that waited
// for the first one log the version it found. Also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ovra_manager.h"
#include "tvl_ovra.h"
#include "tvl_test_support.h"

namespace {

using tvl::ovra::OvraManager;

TEST(ManagerStress, TheFirstCallsOfEightThreadsQueryTheDeviceOnce) {
  taven_sim::ResetCaptures();
  taven_sim::ResetDeviceCaptures();
  taven_sim::EnableAllLogLevels();
  // The first query holds the manager's mutex until released.
  taven_sim::BlockCalls("rtStreamCreate", 1);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  std::vector<void*> seen(kThreads, nullptr);
  std::atomic<int> started{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      started.fetch_add(1);
      tvlvdecSendFrame(nullptr, nullptr, nullptr, nullptr, nullptr);
      seen[i] = OvraManager::GetInstance().GetVideoProcessor();
    });  // joined below
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (taven_sim::CallCount("rtStreamCreate") == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (started.load() < kThreads && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the others reach the mutex
  taven_sim::Release("rtStreamCreate");
  for (auto& thread : threads) thread.join();
  taven_sim::ClearFaults();

  EXPECT_EQ(tvl_test::VersionLaunches(), 1u);
  for (void* processor : seen) {
    EXPECT_NE(processor, nullptr);
    EXPECT_EQ(processor, seen[0]);
  }
  const size_t waited = taven_sim::CountLogs("current ovra version is 100.");
  EXPECT_GE(waited, 1u);
  EXPECT_LE(waited, static_cast<size_t>(kThreads - 1));
}

}  // namespace
