// Shared parts of the benchmark programs that print ratios after the table.
//
// The console reporter of the benchmark programs that print ratios after the
// table: it keeps the adjusted real time per iteration (in the run's time
// unit) and the bytes per second, when the run counts bytes, of every run by
// its full name ("BM_Name/arg"). Aggregates and runs that stopped with an
// error are not kept. Not thread-safe: the benchmark library calls it from
// the main thread.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "taven_sim/sim.h"

namespace ovra_bench {

// Info and debug lines off, a small capture and no call recording, as a
// production log level would be.
inline void QuietCaptures() {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogCapacity(1024);
  taven_sim::SetCallRecording(false);
}

class RunTimeReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      auto bytes = run.counters.find("bytes_per_second");
      if (bytes != run.counters.end()) rates_[run.benchmark_name()] = bytes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The time of a run; 0 when it did not run.
  double Time(const std::string& name) const { return Find(times_, name); }
  // The bytes per second of a run; 0 when it did not run or counted no bytes.
  double Rate(const std::string& name) const { return Find(rates_, name); }

 private:
  static double Find(const std::map<std::string, double>& values, const std::string& name) {
    auto it = values.find(name);
    return it == values.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> times_;
  std::map<std::string, double> rates_;
};

// The tensor sizes of the copy benchmarks: 4 KiB, 64 KiB, 1 MiB, 16 MiB,
// 64 MiB.
constexpr int64_t kCopySizes[] = {4 << 10, 64 << 10, 1 << 20, 16 << 20, 64 << 20};

inline void CopySizes(benchmark::internal::Benchmark* bench) {
  for (int64_t bytes : kCopySizes) bench->Arg(bytes);
}

// The baseline of the copy benchmarks: memcpy of state.range(0) bytes
// between two buffers touched once before the timing.
inline void MemcpyBaseline(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(size, 0x5A);
  std::vector<uint8_t> dst(size, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), size);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// After the table of a copy benchmark: per size, the rates in GB/s of the
// bare memcpy `baseline` and of `measured`, and the ratio of their times
// (runs timed in nanoseconds). `suffix` follows the size in the run names ("/real_time" with real time).
inline void PrintCopyRatios(const RunTimeReporter& reporter, const char* baseline, const char* measured,
                            const std::string& suffix = "") {
  for (int64_t bytes : kCopySizes) {
    const std::string arg = "/" + std::to_string(bytes) + suffix;
    const double bare = reporter.Time(baseline + arg);
    const double kernel = reporter.Time(measured + arg);
    if (bare <= 0.0 || kernel <= 0.0) continue;
    // Bytes per ns are GB/s.
    std::printf("%9lld bytes: baseline %s %.2f GB/s, %s %.2f GB/s; %s / %s = %.2f\n", static_cast<long long>(bytes),
                baseline, static_cast<double>(bytes) / bare, measured, static_cast<double>(bytes) / kernel, measured,
                baseline, kernel / bare);
  }
}

}  // namespace ovra_bench
