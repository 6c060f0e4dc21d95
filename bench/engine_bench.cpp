// Tasks per second and launch-to-callback latency through the task engine on
// the simulated runtime, for 1 and 8 launching threads over 1 and 10 vision
// streams, next to a condition-variable ping-pong between two threads: the
// floor of a completion that crosses to another thread and back.
//
// Each launching thread keeps one task in flight: it launches, then waits for
// its callback (on the completion thread, or on itself for an early report).
// Counters: tasks_per_s, p50_us and p99_us of launch-to-callback time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/PlatformInfo.h"
#include "bench_support.h"
#include "engine/Sqe.h"
#include "engine/WexaDevNotifyMgr.h"
#include "engine/WexaEngine.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTasksPerThread = 500;
constexpr auto kCompletionLimit = std::chrono::seconds(10);

// One launching (or pinging) thread: its task in flight and its latencies.
struct Lane {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Clock::time_point start;
  std::vector<double> latencies_us;
};

void Complete(Lane& lane) {
  double us = std::chrono::duration<double, std::micro>(Clock::now() - lane.start).count();
  std::lock_guard<std::mutex> lock(lane.mu);
  lane.latencies_us.push_back(us);
  lane.done = true;
  lane.cv.notify_one();
}

// Waits for the lane's completion; false when it did not come in time.
bool AwaitCompletion(Lane& lane) {
  std::unique_lock<std::mutex> lock(lane.mu);
  bool ok = lane.cv.wait_for(lock, kCompletionLimit, [&] { return lane.done; });
  lane.done = false;
  return ok;
}

void ReportLatencies(benchmark::State& state, std::vector<std::unique_ptr<Lane>>& lanes, int64_t tasks) {
  std::vector<double> all;
  for (auto& lane : lanes) all.insert(all.end(), lane->latencies_us.begin(), lane->latencies_us.end());
  std::sort(all.begin(), all.end());
  auto quantile = [&](double q) { return all.empty() ? 0.0 : all[static_cast<size_t>(q * (all.size() - 1))]; };
  state.counters["tasks_per_s"] = benchmark::Counter(static_cast<double>(tasks), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = quantile(0.50);
  state.counters["p99_us"] = quantile(0.99);
}

void BM_EngineRoundTrip(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int streams = static_cast<int>(state.range(1));
  ovra_bench::QuietMachine();
  Ovra::WexaEngine* engine = Ovra::WexaEngine::Instance();
  taven_sim::SetCurrentDevice(0);
  std::vector<std::unique_ptr<Lane>> lanes;
  for (int t = 0; t < threads; ++t) lanes.push_back(std::make_unique<Lane>());
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(
      Ovra::STREAM_VPC, [&lanes](uint64_t uid, Ovra::CQ_RESULT*) { Complete(*lanes[uid >> 32]); });

  std::vector<void*> handles;
  for (int s = 0; s < streams; ++s) {
    void* handle = nullptr;
    if (!engine->Start(0) || engine->AllocStream(Ovra::STREAM_VPC, &handle) != 0) {
      state.SkipWithError("AllocStream failed");
      return;
    }
    handles.push_back(handle);
  }
  if (static_cast<int>(taven_sim::Streams().size()) != streams) state.SkipWithError("unexpected stream count");

  Ovra::Sqe sqe{};
  sqe.word[Ovra::Sqe::kWordHeader] = Ovra::SQE_TYPE_VPC | Ovra::Sqe::kHardwareFlag;
  std::atomic<bool> failed{false};
  int64_t tasks = 0;
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        Lane& lane = *lanes[t];
        void* handle = handles[static_cast<size_t>(t) % handles.size()];
        for (int i = 0; i < kTasksPerThread; ++i) {
          lane.start = Clock::now();
          uint64_t uid = static_cast<uint64_t>(t) << 32 | static_cast<uint32_t>(i);
          if (engine->LaunchTask(sqe, handle, uid) != 0 || !AwaitCompletion(lane)) {
            failed = true;
            return;
          }
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    tasks += static_cast<int64_t>(threads) * kTasksPerThread;
  }
  if (failed) state.SkipWithError("a task did not complete");
  ReportLatencies(state, lanes, tasks);

  for (void* handle : handles) engine->FreeStream(handle);
  engine->Stop(0);
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(Ovra::STREAM_VPC, nullptr);
}
BENCHMARK(BM_EngineRoundTrip)->ArgsProduct({{1, 8}, {1, 10}})->ArgNames({"threads", "streams"})->UseRealTime();

// Each pinging thread has a partner that answers every ping at once.
void BM_CondVarPingPong(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Lane>> lanes;
  std::vector<std::unique_ptr<Lane>> partners;
  for (int p = 0; p < pairs; ++p) {
    lanes.push_back(std::make_unique<Lane>());
    partners.push_back(std::make_unique<Lane>());
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> answerers;
  for (int p = 0; p < pairs; ++p) {
    // Ended by `stop` with a last ping, joined below.
    answerers.emplace_back([&, p] {
      Lane& partner = *partners[p];
      for (;;) {
        {
          std::unique_lock<std::mutex> lock(partner.mu);
          partner.cv.wait(lock, [&] { return partner.done; });
          partner.done = false;
        }
        if (stop) return;
        Complete(*lanes[p]);
      }
    });
  }
  int64_t rounds = 0;
  for (auto _ : state) {
    std::vector<std::thread> pingers;
    for (int p = 0; p < pairs; ++p) {
      pingers.emplace_back([&, p] {
        Lane& lane = *lanes[p];
        Lane& partner = *partners[p];
        for (int i = 0; i < kTasksPerThread; ++i) {
          lane.start = Clock::now();
          {
            std::lock_guard<std::mutex> lock(partner.mu);
            partner.done = true;
            partner.cv.notify_one();
          }
          AwaitCompletion(lane);
        }
      });
    }
    for (std::thread& pinger : pingers) pinger.join();
    rounds += static_cast<int64_t>(pairs) * kTasksPerThread;
  }
  ReportLatencies(state, lanes, rounds);
  stop = true;
  for (int p = 0; p < pairs; ++p) {
    std::lock_guard<std::mutex> lock(partners[p]->mu);
    partners[p]->done = true;
    partners[p]->cv.notify_one();
  }
  for (std::thread& answerer : answerers) answerer.join();
}
BENCHMARK(BM_CondVarPingPong)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
