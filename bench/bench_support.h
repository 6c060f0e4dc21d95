// Shared set-up of the benchmarks on the simulated machine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "base/PlatformInfo.h"
#include "pingpong.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"

namespace ovra_bench {

// Info and debug lines off, small capture buffers, the platform record read.
inline void QuietMachine() {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogCapacity(1024);
  taven_sim::SetLaunchCapacity(16);
  static const int platform = ovra::PlatformInfo::Instance().InitPara();
  (void)platform;
}

// The quiet machine on device 0 of `chip` in `runMode`, without call
// recording; false when the platform record cannot be read again.
inline bool UseMachine(uint32_t chip, uint32_t runMode) {
  QuietMachine();
  taven_sim::SetChipType(chip);
  taven_sim::SetRunMode(runMode);
  taven_sim::SetCurrentDevice(0);
  taven_sim::SetCallRecording(false);
  return ovra::PlatformInfo::Instance().InitPara() == 0;
}

// Milliseconds since `start`.
inline double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for `threads` threads to run their body `calls` times each;
// `body(t)` makes thread t's body, whose false stops that thread and clears
// `ok`.
inline double TimeThreads(int threads, int calls, const std::function<std::function<bool()>(int)>& body, bool& ok) {
  std::atomic<bool> failed{false};
  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // Ends after `calls` runs or the first failure; joined below.
    workers.emplace_back([&, t] {
      std::function<bool()> run = body(t);
      for (int i = 0; i < calls; ++i) {
        if (!run()) {
          failed = true;
          return;
        }
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  ok = !failed;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace ovra_bench
