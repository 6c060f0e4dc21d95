// The processor manager's fast path, as every export of the descriptor media
// library takes it once the engine is known (OvraManager::GetInstance and a
// processor getter), against a bare acquire load of a flag in the same run;
// 1 and 8 threads. The ratio of the two is printed after the table.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "ovra_manager.h"
#include "run_times.h"
#include "taven_sim/sim.h"

namespace {

std::atomic<bool> g_flag{true};

void BM_BareAcquireLoad(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(g_flag.load(std::memory_order_acquire));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ManagerFastPath(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(tvl::ovra::OvraManager::GetInstance().GetImageProcessor());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_BareAcquireLoad)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_ManagerFastPath)->Threads(1)->Threads(8)->UseRealTime();

void PrintRatios(const ovra_bench::RunTimeReporter& reporter) {
  for (const char* threads : {"threads:1", "threads:8"}) {
    const std::string suffix = std::string("/real_time/") + threads;
    const double bare = reporter.Time("BM_BareAcquireLoad" + suffix);
    const double manager = reporter.Time("BM_ManagerFastPath" + suffix);
    if (bare <= 0 || manager <= 0) continue;
    std::printf("ratio manager fast path / bare acquire load (%s): %.2f (%.2f ns against %.2f ns)\n", threads,
                manager / bare, manager, bare);
  }
}

}  // namespace

int main(int argc, char** argv) {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  if (tvl::ovra::OvraManager::GetInstance().GetImageProcessor() == nullptr) {
    std::fprintf(stderr, "the simulated engine answered no known version\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  ovra_bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
