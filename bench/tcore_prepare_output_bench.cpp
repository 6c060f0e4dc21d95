// Cost of the "modelPrepareOutput" kernel body for 4 KiB to 64 MiB of output
// data: a new buffer guarded for the model, the data copied in, the input's
// 256-byte private area copied, then the buffer un-guarded and freed (the
// enqueue and the consumer's free in a running model); next to a bare
// memcpy of the same size into a buffer made once, in the same run. The
// program prints, per size, both rates in GB/s and the ratio of the times.
// The simulated driver allocates a fresh zeroed buffer per call, so the
// kernel's time holds the allocation's first touch of every page as well.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/tcoresd_buf_manager.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "taven/hal_esched.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"

namespace {

constexpr uint32_t kModel = 1;
// 4 KiB, 64 KiB, 1 MiB, 16 MiB, 64 MiB.
const int64_t kSizes[] = {4 << 10, 64 << 10, 1 << 20, 16 << 20, 64 << 20};

void Sizes(benchmark::internal::Benchmark* bench) {
  for (int64_t bytes : kSizes) bench->Arg(bytes);
}

void BM_Memcpy(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(size, 7);
  std::vector<uint8_t> dst(size, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), size);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_PrepareOutput(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> src(size, 7);
  Mbuf* in = taven_sim::esched::MakeMbuf({1}, 256, std::vector<uint8_t>(64, 3));
  Mbuf* out = nullptr;
  TcoreSchedule::ProcessOutputInfo info{};
  info.dataSize = size;
  info.srcPtr = reinterpret_cast<uintptr_t>(src.data());
  info.inMBuf = reinterpret_cast<uintptr_t>(&in);
  info.outMBuf = reinterpret_cast<uintptr_t>(&out);
  TcoreSchedule::RunContext ctx;
  ctx.modelId = kModel;
  TcoreSchedule::BufManager& buffers = TcoreSchedule::BufManager::GetInstance();
  for (auto _ : state) {
    if (TcoreSchedule::TcoreScheduleKernel::ModelPrepareOutputTaskKernel(info, ctx, false, nullptr) != 0) {
      state.SkipWithError("modelPrepareOutput failed");
      break;
    }
    buffers.UnGuardBuf(kModel, out);
    halMbufFree(out);
  }
  halMbufFree(in);
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Memcpy)->Apply(Sizes)->UseRealTime();
BENCHMARK(BM_PrepareOutput)->Apply(Sizes)->UseRealTime();

// The console table, plus the real time per iteration of each run by name.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  // Nanoseconds per iteration (0 when the run is missing).
  double Time(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  // Info lines off, a small capture, no call records: a production set-up.
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogCapacity(1024);
  taven_sim::SetCallRecording(false);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int64_t bytes : kSizes) {
    const std::string arg = "/" + std::to_string(bytes) + "/real_time";
    const double bare = reporter.Time("BM_Memcpy" + arg);
    const double kernel = reporter.Time("BM_PrepareOutput" + arg);
    if (bare <= 0.0 || kernel <= 0.0) continue;
    std::printf("%9lld bytes: baseline BM_Memcpy %.2f GB/s, BM_PrepareOutput %.2f GB/s, "
                "BM_PrepareOutput / BM_Memcpy = %.2f\n",
                static_cast<long long>(bytes), bytes / bare, bytes / kernel, kernel / bare);
  }
  benchmark::Shutdown();
  return 0;
}
