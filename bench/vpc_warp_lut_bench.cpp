// The remap lookup tables of the warp executor.
//
// BM_LutGenerator: the affine, perspective and coordinate-map generators in
// device run mode (the table written in place) for 1920 x 1080 and
// 4096 x 8192 destinations, interpolation 0 and 1. In the same run the
// table's bytes are set with memset and computed by the tests' plain
// per-pixel loop of the word formulas, as often. Counters: Mentries_per_s,
// memset_ratio (generator time / memset time) and per_pixel_ratio
// (generator time / per-pixel loop time; below 1 the generator is faster).
//
// BM_GetLutHost: GetLut in host run mode for the affine table, the
// page-locked allocation, the generation and the copy to device memory
// included, against memcpy of the same bytes. Counters: ms_per_table,
// memcpy_ms, ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "engine/Runtime.h"
#include "remap_lut_reference.h"
#include "taven_sim/sim.h"
#include "vpc/executors/WarpAffineExecutor.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ovra::Vpc::LutMemcpyParams;
using Ovra::Vpc::LutSeedParams;
using Ovra::Vpc::WarpAffineExecutor;

// Used for type 0, and again as the only coefficients of the host-mode benchmark, so both time the
// same mapping.
const std::vector<double> kAffine = {0.93, -0.21, 12.5, 0.17, 1.07, -3.25};
// Read row by row as a 3x3 matrix, the last row gives the divisor: at x = 4095, y = 8191 it is 1 +
// 0.04095 - 0.24573, about 0.795, so it stays positive over the largest destination.
const std::vector<double> kPerspective = {0.9, 0.05, 3.5, -0.1, 1.2, -7.25, 1e-5, -3e-5, 1.0};

struct Size {
  uint32_t width;
  uint32_t height;
};
// The benchmarks' size argument is an index into this array, so a new entry also needs a new index
// in the registrations.
constexpr Size kSizes[] = {{1920, 1080}, {4096, 8192}};

double Ms(Clock::time_point start) { return ovra_bench::MsSince(start); }

bool UseRunMode(uint32_t mode) { return ovra_bench::UseMachine(5, mode); }

// Describes `buffer` without owning it: the caller keeps it alive and gives it at least width *
// height * 8 bytes. Source and destination get the same size.
ko_remap_lut Table(const Size& size, void* buffer) {
  ko_remap_lut lut{};
  lut.src_pic_width = size.width;
  lut.src_pic_height = size.height;
  lut.dest_pic_width = size.width;
  lut.dest_pic_height = size.height;
  lut.lut = reinterpret_cast<uintptr_t>(buffer);
  // Multiplied in 32 bits; the largest size here gives 4096 * 8192 * 8 = 268435456, which fits.
  lut.lut_size = size.width * size.height * 8;
  return lut;
}

void BM_LutGenerator(benchmark::State& state) {
  const uint32_t type = static_cast<uint32_t>(state.range(0));
  const Size size = kSizes[state.range(1)];
  const uint32_t interpolation = static_cast<uint32_t>(state.range(2));
  if (!UseRunMode(0)) {
    state.SkipWithError("platform record");
    return;
  }
  const uint64_t entries = static_cast<uint64_t>(size.width) * size.height;
  // Two 32-bit words per entry, the 8 bytes that Table() counts. The vector zeroes them, so the
  // pages are already touched when timing starts.
  std::vector<int32_t> table(entries * 2);
  std::vector<float> mapX;
  std::vector<float> mapY;
  LutSeedParams seed;
  seed.type = type;
  seed.interpolation = interpolation;
  if (type == 0) seed.coeffs = kAffine;
  if (type == 1) seed.coeffs = kPerspective;
  if (type == 2) {
    mapX.resize(entries);
    mapY.resize(entries);
    // k walks the destination row by row: with width 1920, k = 1921 is column 1, row 1 and maps to
    // (2.27, -1.09). Rows 0 to 2 map to a negative y, so the run also covers coordinates outside
    // the source.
    for (uint64_t k = 0; k < entries; ++k) {
      mapX[k] = static_cast<float>(k % size.width) * 0.97f + 1.3f;
      mapY[k] = static_cast<float>(k / size.width) * 1.01f - 2.1f;
    }
    // Only the addresses are stored, so both vectors must keep their size and outlive every GetLut
    // call.
    seed.mapParam.map1 = reinterpret_cast<uintptr_t>(mapX.data());
    seed.mapParam.map2 = reinterpret_cast<uintptr_t>(mapY.data());
    seed.mapParam.dest_pic_width = size.width;
    seed.mapParam.dest_pic_height = size.height;
  }
  ko_remap_lut lut = Table(size, table.data());
  const LutMemcpyParams inPlace;  // isCopy 0
  WarpAffineExecutor executor;
  int64_t runs = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!executor.GetLut(seed, inPlace, lut)) {
      state.SkipWithError("table refused");
      break;
    }
    benchmark::DoNotOptimize(table.data());
    // Counts accepted tables only; both comparison loops repeat this number of times, so the total
    // times can be divided directly.
    ++runs;
  }
  const double generatorMs = Ms(start);
  // Nothing was generated, so there is no time to compare and no counter is set.
  if (runs == 0) return;

  const size_t bytes = table.size() * sizeof(int32_t);
  const Clock::time_point setStart = Clock::now();
  for (int64_t r = 0; r < runs; ++r) {
    // The fill byte changes with each run, and the clobber below keeps the compiler from dropping
    // stores nobody reads.
    std::memset(table.data(), static_cast<int>(r & 0xFF), bytes);
    benchmark::ClobberMemory();
  }
  const double memsetMs = Ms(setStart);

  const Clock::time_point refStart = Clock::now();
  for (int64_t r = 0; r < runs; ++r) {
    if (type == 0) remap_lut_reference::Affine(seed.coeffs, size.width, size.height, interpolation, table.data());
    if (type == 1) {
      remap_lut_reference::Perspective(seed.coeffs, size.width, size.height, interpolation, true, table.data());
    }
    // The map reference takes no interpolation, so for type 2 that argument reaches the generator
    // alone.
    if (type == 2) remap_lut_reference::Map(mapX.data(), mapY.data(), entries, table.data());
    benchmark::ClobberMemory();
  }
  const double refMs = Ms(refStart);

  // Milliseconds times 1e3 are microseconds, and entries per microsecond equal millions per
  // second: 3 runs of 2073600 entries in 30 ms give 207.36.
  state.counters["Mentries_per_s"] = static_cast<double>(entries) * runs / (generatorMs * 1e3);
  state.counters["memset_ratio"] = memsetMs > 0 ? generatorMs / memsetMs : 0;
  state.counters["per_pixel_ratio"] = refMs > 0 ? generatorMs / refMs : 0;
}
BENCHMARK(BM_LutGenerator)
    ->ArgsProduct({{0, 1, 2}, {0, 1}, {0, 1}})
    ->ArgNames({"type", "size", "interpolation"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_GetLutHost(benchmark::State& state) {
  const Size size = kSizes[state.range(0)];
  if (!UseRunMode(1)) {
    state.SkipWithError("platform record");
    return;
  }
  const uint64_t bytes = static_cast<uint64_t>(size.width) * size.height * 8;
  void* device = nullptr;
  if (Ovra::Runtime::MallocDevMem(&device, bytes) != 0) {
    state.SkipWithError("no device memory");
    return;
  }
  ko_remap_lut lut = Table(size, device);
  LutSeedParams seed;
  seed.coeffs = kAffine;
  LutMemcpyParams copy;
  // With the copy on, lut.lut is the device destination rather than the place where the table is
  // generated.
  copy.isCopy = 1;
  copy.memCpyKind = Ovra::MEMCPY_HOST_TO_DEVICE;
  WarpAffineExecutor executor;
  int64_t runs = 0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    if (!executor.GetLut(seed, copy, lut)) {
      state.SkipWithError("table refused");
      // Leaves the loop rather than the function, so the device buffer is still freed at the end.
      break;
    }
    ++runs;
  }
  const double tableMs = Ms(start);
  if (runs > 0) {
    // Filled before the clock starts, so the baseline doesn't pay for first touching the source
    // pages.
    std::vector<uint8_t> host(bytes, 1);
    const Clock::time_point copyStart = Clock::now();
    for (int64_t r = 0; r < runs; ++r) {
      // Writes straight through the device pointer, which works because the simulated device's
      // memory is addressable from the host.
      std::memcpy(device, host.data(), bytes);
      benchmark::ClobberMemory();
    }
    const double copyMs = Ms(copyStart);
    state.counters["ms_per_table"] = tableMs / runs;
    state.counters["memcpy_ms"] = copyMs / runs;
    state.counters["ratio"] = copyMs > 0 ? tableMs / copyMs : 0;
  }
  (void)Ovra::Runtime::FreeDevMem(device);
}
BENCHMARK(BM_GetLutHost)->Arg(0)->Arg(1)->ArgName("size")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
