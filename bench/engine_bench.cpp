// Tasks per second and launch-to-callback latency through the task engine on
// the simulated runtime, for 1 and 8 launching threads over 1 and 10 vision
// streams, against a condition-variable ping-pong of as many thread pairs
// measured in the same run: the floor of a completion that crosses to
// another thread and back.
//
// Each launching thread keeps one task in flight: it launches, then waits for
// its callback (on the completion thread, or on itself for an early report).
// With device:inline the simulated device completes every entry at once on
// the launching thread (the report reaches the engine before the launch call
// returns), which leaves the engine's own cost without the completion
// thread's hop.
//
// Counters: tasks_per_s, p50_us and p99_us of launch-to-callback time,
// cpu_us_per_task (every thread of the process), the ping-pong's tasks_per_s
// and p50, and the goals' ratios x_pingpong_tput (>= 0.8 wanted) and
// x_pingpong_p50 (<= 2 wanted).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "pingpong.h"
#include "engine/Sqe.h"
#include "engine/WexaDevNotifyMgr.h"
#include "engine/WexaEngine.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"

namespace {

using ovra_bench::Clock;
constexpr int kTasksPerThread = 500;
constexpr auto kCompletionLimit = std::chrono::seconds(10);

// One launching thread: its task in flight and its latencies.
struct Lane {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Clock::time_point start;
  std::vector<double> latencies_us;
};

void Complete(Lane& lane) {
  const double us = ovra_bench::MicrosSince(lane.start);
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

void BM_EngineRoundTrip(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int streams = static_cast<int>(state.range(1));
  const bool inlineDevice = state.range(2) != 0;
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
  if (inlineDevice) {
    taven_sim::DeliverReportsOnLaunch([engine](tagOvraGrpRptInfo* report) { engine->DeliverReport(0, report); });
  }

  Ovra::Sqe sqe{};
  sqe.word[Ovra::Sqe::kWordHeader] = Ovra::SQE_TYPE_VPC | Ovra::Sqe::kHardwareFlag;
  std::atomic<bool> failed{false};
  int64_t tasks = 0;
  double cpuUs = 0.0;
  double wallUs = 0.0;
  for (auto _ : state) {
    const double cpuStart = ovra_bench::ProcessCpuUs();
    const Clock::time_point wallStart = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      // Ends after kTasksPerThread round trips or the first failure.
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
    cpuUs += ovra_bench::ProcessCpuUs() - cpuStart;
    wallUs += ovra_bench::MicrosSince(wallStart);
    tasks += static_cast<int64_t>(threads) * kTasksPerThread;
  }
  taven_sim::DeliverReportsOnLaunch(nullptr);
  if (failed) state.SkipWithError("a task did not complete");

  std::vector<double> all;
  for (auto& lane : lanes) all.insert(all.end(), lane->latencies_us.begin(), lane->latencies_us.end());
  ovra_bench::Round pingPong = ovra_bench::TimedPingPong(threads, kTasksPerThread);
  const double p50 = ovra_bench::Quantile(all, 0.50);
  const double pingPongP50 = ovra_bench::Quantile(pingPong.latencies_us, 0.50);
  const double tput = wallUs > 0.0 ? static_cast<double>(tasks) / (wallUs / 1e6) : 0.0;
  state.counters["tasks_per_s"] = benchmark::Counter(static_cast<double>(tasks), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = ovra_bench::Quantile(all, 0.99);
  state.counters["cpu_us_per_task"] = tasks > 0 ? cpuUs / static_cast<double>(tasks) : 0.0;
  state.counters["pingpong_tasks_per_s"] = pingPong.TasksPerSecond();
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["x_pingpong_p50"] = pingPongP50 > 0.0 ? p50 / pingPongP50 : 0.0;
  state.counters["x_pingpong_tput"] = pingPong.TasksPerSecond() > 0.0 ? tput / pingPong.TasksPerSecond() : 0.0;

  for (void* handle : handles) engine->FreeStream(handle);
  engine->Stop(0);
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(Ovra::STREAM_VPC, nullptr);
}
BENCHMARK(BM_EngineRoundTrip)
    ->ArgsProduct({{1, 8}, {1, 10}, {0, 1}})
    ->ArgNames({"threads", "streams", "inline"})
    ->UseRealTime();

// The ping-pong alone, as the floor the ratios above are taken against.
void BM_CondVarPingPong(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  std::vector<double> all;
  int64_t rounds = 0;
  for (auto _ : state) {
    ovra_bench::Round round = ovra_bench::TimedPingPong(pairs, kTasksPerThread);
    all.insert(all.end(), round.latencies_us.begin(), round.latencies_us.end());
    rounds += static_cast<int64_t>(pairs) * kTasksPerThread;
  }
  state.counters["tasks_per_s"] = benchmark::Counter(static_cast<double>(rounds), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = ovra_bench::Quantile(all, 0.50);
  state.counters["p99_us"] = ovra_bench::Quantile(all, 0.99);
}
BENCHMARK(BM_CondVarPingPong)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
