// Cost of a model's guarded buffers in the scheduler's buffer manager: 128
// buffers made with MallocAndGuardBufList, each un-guarded (last first: the
// guard list is searched from its front, so this is its linear worst case)
// and freed, then FreeBuf of the emptied list; next to the same 128
// halMbufAllocEx and halMbufFree calls made bare on the simulated driver in
// the same run. The program prints the ratio of the two after the table. Every
// MallocBuf also hands the zone table to halBuffInit and sets the data length:
// three driver calls per buffer against one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "managers/tcoresd_buf_manager.h"
#include "run_times.h"
#include "taven/hal_esched.h"
#include "taven_sim/sim.h"

namespace {

constexpr uint32_t kBuffers = 128;
constexpr uint32_t kModel = 1;
constexpr uint32_t kSize = 256;

// The simulated driver records every call (halBuffInit with its 5632-byte
// table): dropped outside the timed part so that memory stays flat.
void ForgetRecordedCalls(benchmark::State& state) {
  state.PauseTiming();
  taven_sim::ClearCalls();
  state.ResumeTiming();
}

void BM_GuardedList(benchmark::State& state) {
  TcoreSchedule::BufManager& buf = TcoreSchedule::BufManager::GetInstance();
  const std::vector<uint32_t> sizes(kBuffers, kSize);
  std::vector<Mbuf*> out(kBuffers, nullptr);
  for (auto _ : state) {
    if (buf.MallocAndGuardBufList(sizes.data(), kBuffers, kModel, false, out.data()) != 0) {
      state.SkipWithError("allocation failed");
      break;
    }
    for (uint32_t i = kBuffers; i-- > 0;) {
      buf.UnGuardBuf(kModel, out[i]);
      halMbufFree(out[i]);
    }
    buf.FreeBuf(kModel);
    ForgetRecordedCalls(state);
  }
  state.SetItemsProcessed(state.iterations() * kBuffers);
}

void BM_BareDriver(benchmark::State& state) {
  std::vector<Mbuf*> out(kBuffers, nullptr);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kBuffers; ++i) {
      if (halMbufAllocEx(kSize, 64, 1, 0, &out[i]) != 0) state.SkipWithError("allocation failed");
    }
    for (uint32_t i = kBuffers; i-- > 0;) halMbufFree(out[i]);
    ForgetRecordedCalls(state);
  }
  state.SetItemsProcessed(state.iterations() * kBuffers);
}

BENCHMARK(BM_BareDriver);
BENCHMARK(BM_GuardedList);

}  // namespace

int main(int argc, char** argv) {
  // Info lines off and a small capture, as a production log level would be.
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogCapacity(1024);
  benchmark::Initialize(&argc, argv);
  ovra_bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bare = reporter.Time("BM_BareDriver");
  const double guarded = reporter.Time("BM_GuardedList");
  if (bare > 0.0 && guarded > 0.0) {
    std::printf("baseline BM_BareDriver: %.0f ns per %u buffers; BM_GuardedList / BM_BareDriver = %.2f\n", bare,
                kBuffers, guarded / bare);
  }
  benchmark::Shutdown();
  return 0;
}
