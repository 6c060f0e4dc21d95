// Stress of the profiling API (also run under ThreadSanitizer): threads
// report and register while one loads the implementation library, then while
// another switches to the callback plugin. No registration made before the
// binding may be lost: each module reaches the library exactly once, replayed
// or handed on.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;

// Races registrations and reports against a change of the profiling binding. Worker threads and
// one further thread spin on a shared flag, so the work starts only once all of them have been
// created. Workers use disjoint module numbers, which lets the first test trace each registration
// in the library's recorded calls after the joins. The second test instead accepts either plugin's
// answer during the race and demands the callback plugin's once it is over.
constexpr int kThreads = 4;
constexpr int kRounds = 200;

// Differs from the 0 that TprobeInit gives through the library plugin, so Init's answer tells
// which plugin handled it.
int32_t Ctrl(uint32_t, void*, uint32_t) { return 7; }
int32_t State(void*, uint32_t) { return 0; }

class ProfStress : public ovra_test::SimTest {};

TEST_F(ProfStress, RegistrationsRacingTheFirstLoadReachTheLibraryOnce) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while earlier threads already
    // run.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      int data = 0;
      for (int i = 0; i < kRounds; ++i) {
        // Gives each thread its own block of 200: thread 2 in round 5 uses 405, and together they
        // cover 0 to 799 without overlap.
        const uint32_t module = static_cast<uint32_t>(t * kRounds + i);
        EXPECT_EQ(TprobeRegisterCallback(module, kHandlerA), 0);
        EXPECT_EQ(TprobeReportData(module, 1, &data, 4), 0);
        EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(module, 1), 0);
        EXPECT_EQ(TprobeNotifySetDevice(0, module, true), 0);
        // Not checked, since the answer depends on timing: module 45 gets its handler only in
        // round 45 of thread 0.
        profSetStepInfo(module, 1, &data);
        ProfTvlPush(ProfTvlCreateStamp());
      }
    });
  }
  // Ended by the loop's last round; each loader thread runs a bounded loop.
  std::thread loader([&] {
    while (!go.load()) std::this_thread::yield();
    // The repeated loads must not replay kept registrations again; a second replay would raise the
    // counts below.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(TprobeInit(1, nullptr, 0), 0);
  });
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  loader.join();

  // A multiset keeps duplicates, so a module delivered twice is seen as well as one that was lost.
  std::multiset<int64_t> modules;
  for (const std::vector<int64_t>& args : ImplCalls("TprobeRegisterCallback")) modules.insert(args[0]);
  ASSERT_EQ(modules.size(), static_cast<size_t>(kThreads * kRounds));
  for (int64_t module = 0; module < kThreads * kRounds; ++module) EXPECT_EQ(modules.count(module), 1u) << module;
  std::multiset<int64_t> devices;
  for (const std::vector<int64_t>& args : ImplCalls("TprobeNotifySetDevice")) devices.insert(args[1]);
  EXPECT_EQ(devices.size(), static_cast<size_t>(kThreads * kRounds));
}

TEST_F(ProfStress, SwitchingToTheCallbackPluginWhileThreadsReportAndRegister) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      int data = 0;
      for (int i = 0; i < kRounds; ++i) {
        const uint32_t module = static_cast<uint32_t>(t * kRounds + i);
        EXPECT_EQ(TprobeRegisterCallback(module, kHandlerB), 0);
        int32_t init = TprobeInit(1, nullptr, 0);
        // Both answers are right here, as the call may fall before or after the switch.
        EXPECT_TRUE(init == 0 || init == 7) << init;
        TprobeReportData(module, 1, &data, 4);
        EXPECT_EQ(TprobeNotifySetDevice(1, module, true), 0);
        TprobeGetHashId("text", 4);
        profSetStepInfo(module, 1, &data);
      }
    });
  }
  std::thread host([&] {
    while (!go.load()) std::this_thread::yield();
    std::this_thread::yield();
    EXPECT_EQ(profRegCtrlCallback(&Ctrl), 0);
    EXPECT_EQ(profRegDeviceStateCallback(&State), 0);
    int command = 0;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(profSetProfCommand(&command, 0), 0);
  });
  go.store(true);
  for (std::thread& thread : threads) thread.join();
  host.join();
  // With the host thread joined, the switch is complete and 0 is no longer accepted.
  EXPECT_EQ(TprobeInit(1, nullptr, 0), 7);
}

}  // namespace
