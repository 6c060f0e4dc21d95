// One forwarded call of an on-device wrapper (KO_MPI_VDEC_ResetChn through
// VdecWrapperDev: pointer test, device-id hook, adapter call) against the
// adapter function called directly through its pointer, in the same run
// (counters path_ns, baseline_ns and ratio = path_ns / baseline_ns):
//   Forward/chip:2  the hook tells the adapter device 0;
//   Forward/chip:4  the hook asks the runtime for the current device first.
// The hook binds the adapter by name when the media code loads, before main:
// the program's run path holds the complete test build's folder, so that the
// name finds it. The simulated machine records no calls.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>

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
  g_adapter = dlopen("libmpi_ovra_adapter.so", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (g_adapter == nullptr || ovra::OvraDeviceDev::Instance().SysSetDeviceIdFunPtr() == nullptr) {
    std::fprintf(stderr, "the adapter was not bound at load: %s\n",
                 g_adapter == nullptr ? dlerror() : "no set-device entry");
    return 1;
  }
  benchmark::RegisterBenchmark("Forward", Forward)->ArgName("chip")->Arg(2)->Arg(4);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
