// Vision tasks per second and launch-to-result latency through the vision
// processor on the simulated device: each thread launches a one-step task on
// its channel (1 or 8 channels with streams of their own) and fetches its
// result, for 1 and 8 threads. The same run times a condition-variable
// ping-pong between as many thread pairs (the floor of a completion that
// crosses to another thread and back), so that the ratio of the two p50
// latencies is the library's own cost per vision request.
//
// Counters: tasks_per_s, p50_us and p99_us of launch-to-result time,
// pingpong_p50_us, and ratio_p50 = p50_us / pingpong_p50_us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "pingpong.h"
#include "engine/WexaEngine.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "vpc/OperatorExecutor.h"
#include "vpc/VpcProcessor.h"

namespace {

using ovra_bench::Clock;
using ovra_bench::MicrosSince;
using ovra_bench::Quantile;
constexpr int kTasksPerThread = 500;

// One step that switches every block off: the smallest node.
class MinimalExecutor : public Ovra::Vpc::OperatorExecutor {
 public:
  void GenDrvCfg(Builder& builder, uint32_t, uint32_t) override { builder->PipeLineInit(); }
};

void BM_VpcProcessorRoundTrip(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  ovra_bench::QuietMachine();
  taven_sim::SetCurrentDevice(0);
  std::shared_ptr<Ovra::Vpc::VpcProcessor> processor = Ovra::Vpc::VpcProcessor::CreateVpcProcessor();
  if (!processor || processor->Init(0) != 0) {
    state.SkipWithError("no vision processor");
    return;
  }
  std::vector<int32_t> chns;
  for (int c = 0; c < channels; ++c) {
    int32_t chn = -1;
    if (processor->SysCreateChn(chn, true) != 0) {
      state.SkipWithError("SysCreateChn failed");
      return;
    }
    chns.push_back(chn);
  }

  std::atomic<bool> failed{false};
  std::vector<std::vector<double>> latencies(threads);
  int64_t tasks = 0;
  for (auto _ : state) {
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      // Ends after kTasksPerThread round trips or the first failure.
      workers.emplace_back([&, t] {
        MinimalExecutor executor;
        const int32_t chn = chns[static_cast<size_t>(t) % chns.size()];
        for (int i = 0; i < kTasksPerThread; ++i) {
          const Clock::time_point start = Clock::now();
          uint32_t taskId = 0;
          if (processor->LaunchTask(chn, executor, taskId, -1) != 0 || processor->GetResult(chn, taskId, -1) != 0) {
            failed = true;
            return;
          }
          latencies[t].push_back(MicrosSince(start));
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    tasks += static_cast<int64_t>(threads) * kTasksPerThread;
  }
  if (failed) state.SkipWithError("a vision task failed");

  std::vector<double> all;
  for (const std::vector<double>& lane : latencies) all.insert(all.end(), lane.begin(), lane.end());
  std::vector<double> pingPong = ovra_bench::PingPong(threads, kTasksPerThread);
  const double p50 = Quantile(all, 0.50);
  const double pingPongP50 = Quantile(pingPong, 0.50);
  state.counters["tasks_per_s"] = benchmark::Counter(static_cast<double>(tasks), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = Quantile(all, 0.99);
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["ratio_p50"] = pingPongP50 > 0.0 ? p50 / pingPongP50 : 0.0;

  for (int32_t chn : chns) (void)processor->DestroyChn(chn);
  Ovra::WexaEngine::Instance()->Stop(0);
}
BENCHMARK(BM_VpcProcessorRoundTrip)
    ->ArgsProduct({{1, 8}, {1, 8}})
    ->ArgNames({"threads", "channels"})
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
