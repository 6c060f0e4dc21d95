// Vision tasks per second and launch-to-result latency through the vision
// processor on the simulated device: each thread launches a one-step task on
// its channel (1 or 8 channels with streams of their own) and fetches its
// result, for 1 and 8 threads. The same run times a condition-variable
// ping-pong between as many thread pairs (the floor of a completion that
// crosses to another thread and back) and one thread on one channel through
// the processor, the reference of the scaling goals. With device:inline the
// simulated device completes every entry at once on the launching thread,
// which leaves the library's own cost without the completion thread's hop.
//
// Counters: tasks_per_s, p50_us and p99_us of launch-to-result time,
// cpu_us_per_task (every thread of the process), pingpong_p50_us,
// ratio_p50 = p50_us / pingpong_p50_us, and the goals' ratios against one
// thread on one channel: x_one_tput (8 threads: >= 6 on 8 channels, >= 1 on
// one) and x_one_p99 (8 threads on one channel: <= 10).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "pingpong.h"
#include "engine/WexaEngine.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "vpc/executors/OperatorExecutor.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

using ovra_bench::Clock;
using ovra_bench::Quantile;
constexpr int kTasksPerThread = 500;

// One step that switches every block off: the smallest node.
class MinimalExecutor : public Ovra::Vpc::OperatorExecutor {
 public:
  void GenDrvCfg(Builder& builder, uint32_t, uint32_t) override { builder->PipeLineInit(); }
};

// `threads` threads, thread t on channel chns[t % size], kTasksPerThread
// round trips each; false in `failed` when a task failed.
ovra_bench::Round RoundTrips(Ovra::Vpc::VpcProcessor& processor, const std::vector<int32_t>& chns, int threads,
                             std::atomic<bool>& failed) {
  // Each lane ends after kTasksPerThread round trips or the first failure.
  return ovra_bench::TimedLanes(threads, [&](int t, std::vector<double>& latencies) {
    MinimalExecutor executor;
    const int32_t chn = chns[static_cast<size_t>(t) % chns.size()];
    for (int i = 0; i < kTasksPerThread; ++i) {
      const Clock::time_point start = Clock::now();
      uint32_t taskId = 0;
      if (processor.LaunchTask(chn, executor, taskId, -1) != 0 || processor.GetResult(chn, taskId, -1) != 0) {
        failed = true;
        return;
      }
      latencies.push_back(ovra_bench::MicrosSince(start));
    }
  });
}

void BM_VpcProcessorRoundTrip(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const bool inlineDevice = state.range(2) != 0;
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
  Ovra::WexaEngine* engine = Ovra::WexaEngine::Instance();
  if (inlineDevice) {
    taven_sim::DeliverReportsOnLaunch([engine](tagOvraGrpRptInfo* report) { engine->DeliverReport(0, report); });
  }

  std::atomic<bool> failed{false};
  std::vector<double> all;
  int64_t tasks = 0;
  double cpuUs = 0.0;
  double seconds = 0.0;
  for (auto _ : state) {
    const double cpuStart = ovra_bench::ProcessCpuUs();
    ovra_bench::Round round = RoundTrips(*processor, chns, threads, failed);
    cpuUs += ovra_bench::ProcessCpuUs() - cpuStart;
    seconds += round.seconds;
    all.insert(all.end(), round.latencies_us.begin(), round.latencies_us.end());
    tasks += static_cast<int64_t>(threads) * kTasksPerThread;
  }
  // The reference: one thread on one channel, as many rounds as measured.
  ovra_bench::Round one;
  for (int64_t r = 0; r < static_cast<int64_t>(state.iterations()); ++r) {
    ovra_bench::Round part = RoundTrips(*processor, {chns[0]}, 1, failed);
    one.seconds += part.seconds;
    one.latencies_us.insert(one.latencies_us.end(), part.latencies_us.begin(), part.latencies_us.end());
  }
  taven_sim::DeliverReportsOnLaunch(nullptr);
  if (failed) state.SkipWithError("a vision task failed");

  ovra_bench::Round pingPong = ovra_bench::TimedPingPong(threads, kTasksPerThread);
  const double p50 = Quantile(all, 0.50);
  const double p99 = Quantile(all, 0.99);
  const double pingPongP50 = Quantile(pingPong.latencies_us, 0.50);
  const double tput = seconds > 0.0 ? static_cast<double>(tasks) / seconds : 0.0;
  const double oneP99 = Quantile(one.latencies_us, 0.99);
  state.counters["tasks_per_s"] = benchmark::Counter(static_cast<double>(tasks), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  state.counters["cpu_us_per_task"] = tasks > 0 ? cpuUs / static_cast<double>(tasks) : 0.0;
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["ratio_p50"] = pingPongP50 > 0.0 ? p50 / pingPongP50 : 0.0;
  state.counters["x_one_tput"] = one.TasksPerSecond() > 0.0 ? tput / one.TasksPerSecond() : 0.0;
  state.counters["x_one_p99"] = oneP99 > 0.0 ? p99 / oneP99 : 0.0;

  for (int32_t chn : chns) (void)processor->DestroyChn(chn);
  engine->Stop(0);
}
BENCHMARK(BM_VpcProcessorRoundTrip)
    ->ArgsProduct({{1, 8}, {1, 8}, {0, 1}})
    ->ArgNames({"threads", "channels", "inline"})
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
