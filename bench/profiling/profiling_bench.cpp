// The profiling API's forwarding against the direct call it stands for, each
// pair in the same run (counters path_ns, baseline_ns and ratio = path_ns /
// baseline_ns):
//   ReportData        TprobeReportData through the bound implementation-library
//                     plugin, against the library's function called through a
//                     function pointer;
//   StampUnbound      a stamp function the library lacks (looked up at every
//                     call), against a bound stamp export;
//   SysCycleTime/tsc  TprobeSysCycleTime once the library enabled the host
//                     frequency, against rdtsc;
//   SysCycleTime/clock  TprobeSysCycleTime on the OS layer's clock, against
//                     clock_gettime(CLOCK_MONOTONIC).
// The cycle-time path is fixed at the first call, so each runs in a process
// of its own (forked). The test implementation library is loaded from the
// build tree; the simulated machine records no calls.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "prof_stamp_table.h"
#include "taven/tprobe_impl.h"
#include "taven_sim/sim.h"
#include "tprobe_core.h"

namespace {

using Clock = std::chrono::steady_clock;

void* g_impl = nullptr;

// Times the benchmark loop running `path`, then the same number of calls of
// `baseline`, and sets the counters.
template <typename Path, typename Baseline>
void Compare(benchmark::State& state, Path&& path, Baseline&& baseline) {
  const int64_t n = static_cast<int64_t>(state.max_iterations);
  Clock::time_point start = Clock::now();
  for (auto _ : state) path();
  const double pathNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
  start = Clock::now();
  for (int64_t i = 0; i < n; ++i) baseline();
  const double baselineNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
  state.counters["path_ns"] = pathNs;
  state.counters["baseline_ns"] = baselineNs;
  state.counters["ratio"] = baselineNs > 0.0 ? pathNs / baselineNs : 0.0;
}

void ReportData(benchmark::State& state) {
  auto direct = reinterpret_cast<tprobe_impl::ReportDataFn>(dlsym(g_impl, "TprobeReportData"));
  int data = 0;
  if (direct == nullptr || TprobeInit(0, nullptr, 0) != 0) {
    state.SkipWithError("implementation library not bound");
    return;
  }
  Compare(
      state, [&] { benchmark::DoNotOptimize(TprobeReportData(1, 2, &data, 4)); },
      [&] { benchmark::DoNotOptimize(direct(1, 2, &data, 4)); });
}

void StampUnbound(benchmark::State& state) {
  // A table whose library lacks every stamp function: the C library's.
  ProfAPI::ProfStampTable lacking;
  lacking.SetHandle(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD));
  int stamp = 0;
  TprobeInit(0, nullptr, 0);
  if (ProfTvlPush(&stamp) != 0) {
    state.SkipWithError("stamp functions not bound");
    return;
  }
  Compare(
      state,
      [&] { benchmark::DoNotOptimize(lacking.Forward<tprobe_impl::StampFn>(ProfAPI::ProfStampTable::kPush, -1, &stamp)); },
      [&] { benchmark::DoNotOptimize(ProfTvlPush(&stamp)); });
}

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

void SysCycleTime(benchmark::State& state, bool tsc) {
  TprobeInit(0, nullptr, 0);
  benchmark::DoNotOptimize(TprobeSysCycleTime());  // fixes the path
  if ((taven_sim::CallCount("osalGetTickCount") == 0) != tsc) {
    state.SkipWithError("the first call chose the other path");
    return;
  }
  if (tsc) {
    Compare(state, [] { benchmark::DoNotOptimize(TprobeSysCycleTime()); }, [] { benchmark::DoNotOptimize(__rdtsc()); });
  } else {
    Compare(state, [] { benchmark::DoNotOptimize(TprobeSysCycleTime()); }, [] { benchmark::DoNotOptimize(MonotonicNs()); });
  }
}

// Runs the cycle-time benchmark of one path in a child process.
void RunCycleTimeChild(bool tsc) {
  std::fflush(stdout);
  pid_t child = fork();
  if (child == 0) {
    if (tsc) taven_sim::FailCalls("ProfImplHostFreqIsEnable", 1, 1);  // the library answers 1
    benchmark::RegisterBenchmark(tsc ? "SysCycleTime/tsc" : "SysCycleTime/clock",
                                 [tsc](benchmark::State& state) { SysCycleTime(state, tsc); });
    benchmark::RunSpecifiedBenchmarks();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  taven_sim::SetCallRecording(false);
  // Loaded from the build tree first, so that the API's open by name finds it.
  const std::string impl = std::string(OVRA_TPROBE_IMPL_FULL_DIR) + "/libtprobe_impl.so";
  g_impl = dlopen(impl.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (g_impl == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", impl.c_str(), dlerror());
    return 1;
  }
  RunCycleTimeChild(true);
  RunCycleTimeChild(false);
  benchmark::RegisterBenchmark("ReportData", ReportData);
  benchmark::RegisterBenchmark("StampUnbound", StampUnbound);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
