// One forwarded call of an on-device wrapper (KO_MPI_VDEC_ResetChn through
// VdecWrapperDev: pointer test, device-id hook, adapter call) against the
// adapter function called directly through its pointer, in the same run
// (counters path_ns, baseline_ns and ratio = path_ns / baseline_ns):
//   Forward/chip:2  the hook tells the adapter device 0;
//   Forward/chip:4  the hook asks the runtime for the current device first.
// The complete test build of the adapter is loaded from the build tree before
// the hook and the wrapper bind it by name; the simulated machine records no
// calls.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/PlatformInfo.h"
#include "base/ovra_device_id_dev.h"
#include "proxies/vdec_wrapper_dev.h"
#include "taven_sim/sim.h"

namespace {

using Clock = std::chrono::steady_clock;

void* g_adapter = nullptr;

void Forward(benchmark::State& state) {
  taven_sim::SetChipType(static_cast<uint32_t>(state.range(0)));
  if (ovra::PlatformInfo::Instance().InitPara() != 0) {
    state.SkipWithError("platform not read");
    return;
  }
  using ResetFn = int32_t (*)(int32_t);
  auto direct = reinterpret_cast<ResetFn>(dlsym(g_adapter, "KoMpiVdecResetChn"));
  ovra::VdecWrapperDev vdec;
  if (direct == nullptr || vdec.KO_MPI_VDEC_ResetChn(0) != 0) {
    state.SkipWithError("adapter not bound");
    return;
  }
  const int64_t n = static_cast<int64_t>(state.max_iterations);
  Clock::time_point start = Clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(vdec.KO_MPI_VDEC_ResetChn(1));
  const double pathNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
  start = Clock::now();
  for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(direct(1));
  const double baselineNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
  state.counters["path_ns"] = pathNs;
  state.counters["baseline_ns"] = baselineNs;
  state.counters["ratio"] = baselineNs > 0.0 ? pathNs / baselineNs : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  taven_sim::SetCallRecording(false);
  taven_sim::SetRunMode(0);
  // Loaded by path first, so that the opens by name find it.
  const std::string adapter = std::string(OVRA_ADAPTER_FULL_DIR) + "/libmpi_ovra_adapter.so";
  g_adapter = dlopen(adapter.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (g_adapter == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", adapter.c_str(), dlerror());
    return 1;
  }
  ovra::OvraDeviceDev::Instance().LoadFunctions();
  benchmark::RegisterBenchmark("Forward", Forward)->ArgName("chip")->Arg(2)->Arg(4);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
