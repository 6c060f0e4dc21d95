// Failure sweeps over the platform calls of a scenario: the scenario runs
// once without faults to learn which calls it makes of a list of platform
// functions, then once per call with that one call failing (the stand-ins
// fail calls by name), each round checked by a SweepRound:
//   - no entry ran naming memory that was freed (FreedMemoryNamedCount: the
//     simulated device counts every block an entry names, see
//     taven_sim/device.h);
//   - the memory left is, block by block, what the library kept for good
//     (every block its keep lines name, "deferred release: keep memory
//     %p[, %p ...]", and the blocks of the shared memory they name, "... the
//     shared memory of %p", as the test maps them), and the block a failed
//     free left; every block a keep line names is still there;
//   - no event is left but the one a failed destroy left;
//   - the test's thread is in the context it was in, unless the round failed
//     a context switch (rtCtxSetCurrent back from the engine's context, or
//     rtCtxGetCurrent, after which the engine's guard restores nothing, as
//     designed): the thread is then put back.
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
#include <set>
#include <string>
#include <thread>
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

// The platform calls that every launch through the task engine and every
// destroy around it make, besides the memory, launch and event calls each
// sweep names: the context switches into the engine's context and back, the
// device reads, the command-list driver and its device id, the task-id
// query.
inline std::vector<std::string> WithEngineCalls(std::vector<std::string> functions) {
  for (const char* function : {"rtCtxGetCurrent", "rtCtxSetCurrent", "rtGetDevice", "drvDeviceGetPhyIdByIndex",
                               "ioctl:/dev/ovra_cmdlist", "rtGetTaskIdAndStreamID"}) {
    functions.push_back(function);
  }
  return functions;
}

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
// lets them run once it reached its wait for them (an rtEventSynchronize
// call for the library's own events, an rtEventQuery call for an engine's,
// which are queried until they completed) or ended without one, and answers
// its code. A destroy that refused
// with another code than `gone` (the channel does not exist) left the
// channel as it was: it is made again with no fault armed and must succeed.
// A destroy that has not ended 5 s later aborts the executable (HangGuard).
template <typename Destroy>
uint32_t DestroyBeforeQueuedEntriesRan(Destroy destroy, uint32_t gone) {
  const HangGuard guard(std::chrono::seconds(5), "a destroy waiting for entries that ran");
  const auto looks = [] { return taven_sim::CallCount("rtEventSynchronize") + taven_sim::CallCount("rtEventQuery"); };
  const uint64_t waits = looks();
  std::future<uint32_t> destroyed = std::async(std::launch::async, destroy);
  while (looks() == waits &&
         destroyed.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
  }
  (void)taven_sim::ReleaseHeldReports();
  const uint32_t ret = destroyed.get();
  if (ret != 0 && ret != gone) {
    taven_sim::ClearFaults();
    EXPECT_EQ(destroy(), 0u) << "the destroy after one that refused with " << std::hex << ret;
  }
  return ret;
}

// Runs `destroy` (a channel's destroy, answering its code) on a thread of its
// own while the entries of a launch the engine refused after queuing them
// (ReportMode::kRunsLater) have not run, and once it looks at their event
// (a wait or a query) and waits, runs `stop` (the engine's stop, which ends
// those entries). The stop must not wait for the destroy's wait, and the
// destroy must then take the stop as the entries' end: it answers 0, keeps
// nothing for good, and makes no call on the event, whose handle names
// nothing any more. The memory checks are the caller's.
template <typename Destroy, typename Stop>
void StopWhileADestroyWaits(Destroy destroy, Stop stop) {
  const auto looks = [] { return taven_sim::CallCount("rtEventSynchronize") + taven_sim::CallCount("rtEventQuery"); };
  const uint64_t before = looks();
  const uint64_t keeps = taven_sim::CountLogs("deferred release: keep");
  std::future<uint32_t> destroyed = std::async(std::launch::async, destroy);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (looks() == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool waiting = destroyed.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout;
  const auto stopAt = std::chrono::steady_clock::now();
  stop();
  const auto stopTook =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopAt).count();
  const std::vector<const char*> eventCalls = {"rtEventQuery", "rtEventSynchronize", "rtEventDestroy"};
  std::vector<uint64_t> atStop;
  for (const char* call : eventCalls) atStop.push_back(taven_sim::CallCount(call));
  // Bounded by the old wait's own limit of the simulated runtime (10 s).
  ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(15)), std::future_status::ready);
  EXPECT_EQ(destroyed.get(), 0u);
  EXPECT_TRUE(waiting) << "the destroy waits for the refused entries until the stop";
  EXPECT_LT(stopTook, 3000) << "ms: the stop waited for the destroy's wait";
  for (size_t i = 0; i < eventCalls.size(); ++i) {
    EXPECT_EQ(taven_sim::CallCount(eventCalls[i]), atStop[i]) << eventCalls[i] << " after the stop";
  }
  EXPECT_EQ(taven_sim::CountLogs("deferred release: keep"), keeps);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u) << "the event went with the engine's context";
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u) << "an entry ran on freed memory";
}

// Whether `calls` hold one of `function`.
inline bool Reached(const std::vector<PlatformCall>& calls, const std::string& function) {
  for (const PlatformCall& call : calls) {
    if (call.function == function) return true;
  }
  return false;
}

// How many of `calls` are calls of `function`.
inline size_t CallsOf(const std::vector<PlatformCall>& calls, const std::string& function) {
  size_t count = 0;
  for (const PlatformCall& call : calls) count += call.function == function ? 1 : 0;
  return count;
}

// What the keep lines captured since the last reset name: every block of
// "keep memory %p[, %p ...]", and the host record of each "the shared memory
// of %p".
struct KeptForGood {
  std::vector<void*> blocks;
  std::vector<void*> shared;
};

inline KeptForGood KeptForGoodNow() {
  KeptForGood kept;
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    const size_t at = line.text.find("deferred release: keep ");
    if (at == std::string::npos) continue;
    const std::string text = line.text.substr(at);
    const size_t memory = text.find("keep memory ");
    if (memory != std::string::npos) {
      const char* next = text.c_str() + memory + std::string("keep memory ").size();
      for (;;) {
        void* block = nullptr;
        int used = 0;
        if (std::sscanf(next, "%p%n", &block, &used) != 1) break;
        kept.blocks.push_back(block);
        next += used;
        if (std::string(next).rfind(", 0x", 0) != 0) break;
        next += 2;
      }
    }
    const size_t shared = text.find("the shared memory of ");
    void* owner = nullptr;
    if (shared != std::string::npos &&
        std::sscanf(text.c_str() + shared + std::string("the shared memory of ").size(), "%p", &owner) == 1) {
      kept.shared.push_back(owner);
    }
  }
  return kept;
}

// Memory shared by several launches (a channel's intermediate buffer, say):
// the host record that keep lines name for it, and its blocks.
struct SharedMemory {
  const void* owner = nullptr;
  std::vector<void*> blocks;
};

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
    EXPECT_EQ(rtCtxGetCurrent(&context_), RT_ERROR_NONE);
    taven_sim::ResetCaptures();
  }
  const PlatformCall& Call() const { return call_; }
  void Arm(int status) const { taven_sim::FailCalls(call_.function, 1, status, call_.skip); }

  // `shared`: the shared memory the round's keep lines may name.
  void Check(const std::vector<SharedMemory>& shared = {}) const {
    taven_sim::ClearFaults();
    rtContext_t context = nullptr;
    EXPECT_EQ(rtCtxGetCurrent(&context), RT_ERROR_NONE);
    if (context != context_) {
      EXPECT_TRUE(call_.function == "rtCtxSetCurrent" || call_.function == "rtCtxGetCurrent")
          << "the thread was left in another context";
      EXPECT_EQ(rtCtxSetCurrent(context_), RT_ERROR_NONE);
    }
    EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), freedNamed_) << "an entry ran naming freed memory";
    const bool failedFree = call_.function == "halMemFree" || call_.function == "rtFree" ||
                            call_.function == "rtFreeHost" || call_.function == "rtOvraFree";
    std::vector<taven_sim::MemoryBlock> left;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
      bool old = false;
      for (const taven_sim::MemoryBlock& was : memory_) old = old || was.address == block.address;
      if (!old) left.push_back(block);
    }
    const KeptForGood keptNow = KeptForGoodNow();
    std::set<void*> kept(keptNow.blocks.begin(), keptNow.blocks.end());
    for (void* owner : keptNow.shared) {
      bool known = false;
      for (const SharedMemory& memory : shared) {
        if (memory.owner != owner) continue;
        known = true;
        kept.insert(memory.blocks.begin(), memory.blocks.end());
      }
      EXPECT_TRUE(known) << "a keep line names shared memory " << owner << " the test does not know";
    }
    size_t unnamed = 0;
    for (const taven_sim::MemoryBlock& block : left) unnamed += kept.count(block.address) == 0 ? 1 : 0;
    EXPECT_LE(unnamed, failedFree ? 1u : 0u) << "memory left that no keep line names";
    for (void* block : kept) {
      bool live = false;
      for (const taven_sim::MemoryBlock& was : left) live = live || was.address == block;
      EXPECT_TRUE(live) << "memory " << block << " freed although kept for good";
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
  rtContext_t context_ = nullptr;
};

// A fault the scenario needs in every round: the first `calls` calls of
// `function` fail with `status` (the task-id query that makes the engine
// refuse an entry it queued, say). A round that sweeps a later call of the
// same function fails the calls up to it as well (contiguous faults are all
// one stand-in arms); the rounds of the scenario's own calls are not run.
struct ScenarioFault {
  std::string function;
  int calls = 0;
  int status = 0;
};

// The refusal the processors' sweeps run around: the engine answers -2 after
// it queued the entries, because the first task-id query fails.
inline ScenarioFault TaskIdQueryRefusal() { return ScenarioFault{"rtGetTaskIdAndStreamID", 1, 8}; }

// What a sweep around such a refusal must have swept: the refusal's event
// (made and recorded), the destroy's wait (queries of that event), the
// switch into the engine's context, the driver's device id, and the task-id
// queries of the refused launch and of the next one.
inline void ExpectRefusalCallsSwept(const std::vector<PlatformCall>& calls) {
  for (const char* function : {"rtEventCreateWithFlag", "rtEventRecord", "rtEventQuery", "rtCtxSetCurrent",
                               "drvDeviceGetPhyIdByIndex"}) {
    EXPECT_TRUE(Reached(calls, function)) << function;
  }
  EXPECT_EQ(CallsOf(calls, "rtGetTaskIdAndStreamID"), 2u) << "the refused launch's and the next one's";
}

// The whole sweep: a clean round first learns the calls `scenario` makes of
// `functions`, then one round per call with it failing (`status`). `take()`
// makes what a round works on (a channel and the like) after the round's
// baseline and before its fault is armed; `scenario(taken)` makes the calls;
// `shared(taken)` answers the shared memory the round's keep lines may name.
// `own` is armed before every scenario. Answers the calls swept.
template <typename Take, typename Scenario, typename Shared>
std::vector<PlatformCall> SweepPlatformCallsSharing(const std::vector<std::string>& functions, int status, Take take,
                                                    Scenario scenario, Shared shared, const ScenarioFault& own) {
  const auto armOwn = [&own](int upTo) {
    if (own.calls > 0) taven_sim::FailCalls(own.function, upTo > own.calls ? upTo : own.calls, own.status);
  };
  std::vector<PlatformCall> calls;
  {
    const SweepRound clean(PlatformCall{"no call", 0});
    auto taken = take();
    armOwn(0);
    calls = CallsMadeBy(functions, [&] { scenario(taken); });
    clean.Check(shared(taken));
  }
  EXPECT_FALSE(calls.empty()) << "the scenario made none of the calls";
  for (const PlatformCall& call : calls) {
    const bool ownCall = call.function == own.function;
    if (ownCall && call.skip < own.calls) continue;
    SCOPED_TRACE(NameOf(call));
    const SweepRound round(call);
    auto taken = take();
    if (ownCall) {
      armOwn(call.skip + 1);
    } else {
      armOwn(0);
      round.Arm(status);
    }
    scenario(taken);
    round.Check(shared(taken));
  }
  return calls;
}

// The same where no keep line may name shared memory.
template <typename Take, typename Scenario>
std::vector<PlatformCall> SweepPlatformCalls(const std::vector<std::string>& functions, int status, Take take,
                                             Scenario scenario, const ScenarioFault& own = {}) {
  return SweepPlatformCallsSharing(
      functions, status, take, scenario, [](const auto&) { return std::vector<SharedMemory>{}; }, own);
}

}  // namespace ovra_test
