// Failure sweeps over the platform calls of a scenario: the scenario runs
// once without faults to learn which calls it makes of a list of platform
// functions, then once per call with that one call failing (the stand-ins
// fail calls by name), each round checked by a SweepRound:
//   - no entry ran naming memory that was freed (FreedMemoryNamedCount);
//   - no memory is left but what the library kept for good, each block named
//     by its keep line ("deferred release: keep memory %p[ and %zu more]",
//     "... the shared memory of %p"), and the block a failed free left;
//   - no event is left but the one a failed destroy left.
// What a round left is freed (and destroyed) by the check, so that the next
// round starts clean. Not thread-safe: one sweep at a time, on the test's
// thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "hang_guard.h"
#include "taven/hal.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"

namespace ovra_test {

// The call numbered `skip` (from 0) of `function` within a scenario.
struct PlatformCall {
  std::string function;
  int skip = 0;
};

inline std::string NameOf(const PlatformCall& call) { return call.function + " #" + std::to_string(call.skip); }

// Runs `scenario` once and answers every call it made of `functions`, in the
// order of the list, then by number.
inline std::vector<PlatformCall> CallsMadeBy(const std::vector<std::string>& functions,
                                            const std::function<void()>& scenario) {
  std::vector<uint64_t> before;
  for (const std::string& function : functions) before.push_back(taven_sim::CallCount(function));
  scenario();
  std::vector<PlatformCall> calls;
  for (size_t i = 0; i < functions.size(); ++i) {
    const uint64_t made = taven_sim::CallCount(functions[i]) - before[i];
    for (uint64_t k = 0; k < made; ++k) calls.push_back(PlatformCall{functions[i], static_cast<int>(k)});
  }
  return calls;
}

// Runs `destroy` (a channel's destroy, answering its code) on a thread of its
// own while entries that run later (ReportMode::kRunsLater) have not run,
// lets them run once it waits for them or ended, and answers its code. A
// destroy that has not ended 5 s later aborts the executable (HangGuard).
template <typename Destroy>
uint32_t DestroyBeforeQueuedEntriesRan(Destroy destroy) {
  const HangGuard guard(std::chrono::seconds(5), "a destroy waiting for entries that ran");
  std::future<uint32_t> destroyed = std::async(std::launch::async, destroy);
  (void)destroyed.wait_for(std::chrono::milliseconds(20));
  (void)taven_sim::ReleaseHeldReports();
  return destroyed.get();
}

// Whether `calls` hold one of `function`.
inline bool Reached(const std::vector<PlatformCall>& calls, const std::string& function) {
  for (const PlatformCall& call : calls) {
    if (call.function == function) return true;
  }
  return false;
}

// The blocks the keep lines captured since the last reset name: one for
// "keep memory %p", 1 + n for "... and n more", one for "the shared memory of
// %p" (a hold on one block of channel memory).
inline size_t KeptForGoodBlocks() {
  size_t blocks = 0;
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    const size_t at = line.text.find("deferred release: keep ");
    if (at == std::string::npos) continue;
    const std::string text = line.text.substr(at);
    if (text.find("keep memory ") != std::string::npos) {
      ++blocks;
      const size_t more = text.find(" and ");
      unsigned long long n = 0;
      if (more != std::string::npos && std::sscanf(text.c_str() + more, " and %llu more", &n) == 1) blocks += n;
    }
    if (text.find("the shared memory of ") != std::string::npos) ++blocks;
  }
  return blocks;
}

// One round of a sweep: made before its fault is armed (it takes the live
// memory and events as they are then and clears the captures), Check after
// the scenario ended, the channel's destroy included, and after every entry
// the scenario queued ran.
class SweepRound {
 public:
  explicit SweepRound(PlatformCall call)
      : call_(std::move(call)),
        memory_(taven_sim::LiveMemory()),
        events_(taven_sim::LiveEvents()),
        freedNamed_(taven_sim::FreedMemoryNamedCount()) {
    taven_sim::ResetCaptures();
  }
  const PlatformCall& Call() const { return call_; }
  void Arm(int status) const { taven_sim::FailCalls(call_.function, 1, status, call_.skip); }

  void Check() const {
    taven_sim::ClearFaults();
    EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), freedNamed_) << "an entry ran naming freed memory";
    const bool failedFree = call_.function == "halMemFree" || call_.function == "rtFree" ||
                            call_.function == "rtFreeHost" || call_.function == "rtOvraFree";
    std::vector<taven_sim::MemoryBlock> left;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
      bool old = false;
      for (const taven_sim::MemoryBlock& was : memory_) old = old || was.address == block.address;
      if (!old) left.push_back(block);
    }
    const size_t kept = KeptForGoodBlocks();
    if (failedFree) {
      EXPECT_LE(left.size(), kept + 1) << "memory left beyond what was kept and the failed free";
    } else {
      EXPECT_EQ(left.size(), kept) << "memory left that no keep line names, or freed although kept";
    }
    std::vector<void*> events;
    for (void* event : taven_sim::LiveEvents()) {
      bool old = false;
      for (void* was : events_) old = old || was == event;
      if (!old) events.push_back(event);
    }
    EXPECT_LE(events.size(), call_.function == "rtEventDestroy" ? 1u : 0u) << "an event left";
    for (void* event : events) EXPECT_EQ(rtEventDestroy(event), RT_ERROR_NONE);
    // Freed here only so that the next round starts clean.
    for (const taven_sim::MemoryBlock& block : left) {
      void* address = block.address;
      if (block.kind == taven_sim::MemoryKind::kReadOnly) {
        EXPECT_EQ(halMemFree(address), DRV_ERROR_NONE);
      } else if (block.kind == taven_sim::MemoryKind::kHost) {
        EXPECT_EQ(rtFreeHost(address), RT_ERROR_NONE);
      } else if (block.kind == taven_sim::MemoryKind::kOvra) {
        EXPECT_EQ(rtOvraFree(address), RT_ERROR_NONE);
      } else {
        EXPECT_EQ(rtFree(address), RT_ERROR_NONE);
      }
    }
  }

 private:
  PlatformCall call_;
  std::vector<taven_sim::MemoryBlock> memory_;
  std::vector<void*> events_;
  size_t freedNamed_;
};

// The whole sweep: a clean round first learns the calls `scenario` makes of
// `functions`, then one round per call with it failing (`status`). `take()`
// makes what a round works on (a channel and the like) after the round's
// baseline and before its fault is armed; `scenario(taken)` makes the calls.
// Answers the calls swept.
template <typename Take, typename Scenario>
std::vector<PlatformCall> SweepPlatformCalls(const std::vector<std::string>& functions, int status, Take take,
                                             Scenario scenario) {
  std::vector<PlatformCall> calls;
  {
    const SweepRound clean(PlatformCall{"no call", 0});
    auto taken = take();
    calls = CallsMadeBy(functions, [&] { scenario(taken); });
    clean.Check();
  }
  EXPECT_FALSE(calls.empty()) << "the scenario made none of the calls";
  for (const PlatformCall& call : calls) {
    SCOPED_TRACE(NameOf(call));
    const SweepRound round(call);
    auto taken = take();
    round.Arm(status);
    scenario(taken);
    round.Check();
  }
  return calls;
}

}  // namespace ovra_test
