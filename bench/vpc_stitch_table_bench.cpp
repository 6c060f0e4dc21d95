// The table transfer of a round-view stitching set-up.
//
// BM_TransferTable: Remapx4Executor::TransferTable over an IPM table whose
// every entry is accepted (cameras of the output size), for 1920 x 1080 and
// 4096 x 4096 outputs, in device run mode (tables written in place) and host
// run mode (staged in page-locked memory and copied). In the same run, as often: memset of the four tables'
// and the alpha table's bytes plus memcpy of the IPM table's bytes, the
// least any transfer must touch. Counters: Mentries_per_s, baseline_ms (per
// run) and ratio (transfer time / baseline time).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "stitching_test_support.h"
#include "taven_sim/sim.h"
#include "vpc/executors/Remapx4Executor.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ovra::Vpc::ChnStitchWorkspace;
using Ovra::Vpc::Remapx4Executor;
using Ovra::Vpc::VpcProcessor;

struct Size {
  uint32_t width;
  uint32_t height;
};
constexpr Size kSizes[] = {{1920, 1080}, {4096, 4096}};

double Ms(Clock::time_point start) { return ovra_bench::MsSince(start); }

bool UseRunMode(uint32_t mode) { return ovra_bench::UseMachine(8, mode); }

void* At(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

void BM_TransferTable(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  if (!UseRunMode(static_cast<uint32_t>(state.range(1)))) {
    state.SkipWithError("platform record");
    return;
  }
  const std::vector<ko_stiching_ipm_table> table = stitching_test::Covering(size.width, size.height);
  const ko_stiching_ipm_param ipm = stitching_test::Ipm(size.width, size.height, size.width, size.height, &table);
  const Remapx4Executor executor;
  ChnStitchWorkspace ws{};
  ws.dstWidth = size.width;
  ws.dstHeight = size.height;
  (void)executor.CalcStitchMem(ws, ipm);
  if (VpcProcessor::MallocStitchMem(ws) != 0) {
    state.SkipWithError("no device memory");
    return;
  }
  int64_t runs = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (executor.TransferTable(ws, ipm) != 0) {
      state.SkipWithError("transfer refused");
      break;
    }
    ++runs;
  }
  const double transferMs = Ms(start);
  if (runs > 0) {
    const size_t tableBytes = table.size() * sizeof(ko_stiching_ipm_table);
    std::vector<uint8_t> copied(tableBytes);
    const Clock::time_point baseStart = Clock::now();
    for (int64_t r = 0; r < runs; ++r) {
      for (const ko_remap_lut& lut : ws.luts) std::memset(At(lut.lut), static_cast<int>(r & 0xFF), lut.lut_size);
      std::memset(At(ws.alphaPic.picture_address), static_cast<int>(r & 0xFF), ws.alphaPic.picture_buffer_size);
      std::memcpy(copied.data(), table.data(), tableBytes);
      benchmark::ClobberMemory();
    }
    const double baseMs = Ms(baseStart);
    const double entries = static_cast<double>(size.width) * size.height;
    state.counters["Mentries_per_s"] = entries * static_cast<double>(runs) / (transferMs * 1e3);
    state.counters["baseline_ms"] = baseMs / static_cast<double>(runs);
    state.counters["ratio"] = baseMs > 0 ? transferMs / baseMs : 0;
  }
  VpcProcessor::FreeStitchMem(ws);
}
BENCHMARK(BM_TransferTable)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"size", "run_mode"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
