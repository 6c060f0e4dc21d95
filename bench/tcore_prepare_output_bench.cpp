// Cost of the "modelPrepareOutput" kernel body for 4 KiB to 64 MiB of output
// data: a new buffer guarded for the model, the data copied in, the input's
// 256-byte private area copied, then the buffer un-guarded and freed (the
// enqueue and the consumer's free in a running model); next to two bare
// memcpy baselines of the same size in the same run: into a buffer made
// once, and into a buffer allocated for the copy and freed after it (the
// kernel makes a new buffer per call). The program prints, per size and
// baseline, both rates in GB/s and the ratio of the times.
// The simulated driver allocates a fresh zeroed buffer per call, so the
// kernel's time holds the allocation's first touch of every page as well;
// so does the second baseline's wherever the allocator hands out fresh
// pages (above its mapping threshold, 32 MiB at most).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "kernels/tcoresd_operator_kernel.h"
#include "managers/tcoresd_buf_manager.h"
#include "run_times.h"
#include "taven/hal_esched.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"

namespace {

constexpr uint32_t kModel = 1;

void BM_Memcpy(benchmark::State& state) { ovra_bench::MemcpyBaseline(state); }

// memcpy into a buffer allocated before and freed after each copy.
void BM_MemcpyFresh(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> src(size, 0x5A);
  for (auto _ : state) {
    void* dst = std::malloc(size);
    if (dst == nullptr) {
      state.SkipWithError("malloc failed");
      break;
    }
    std::memcpy(dst, src.data(), size);
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
    std::free(dst);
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

BENCHMARK(BM_Memcpy)->Apply(ovra_bench::CopySizes)->UseRealTime();
BENCHMARK(BM_MemcpyFresh)->Apply(ovra_bench::CopySizes)->UseRealTime();
BENCHMARK(BM_PrepareOutput)->Apply(ovra_bench::CopySizes)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ovra_bench::QuietCaptures();
  benchmark::Initialize(&argc, argv);
  ovra_bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ovra_bench::PrintCopyRatios(reporter, "BM_Memcpy", "BM_PrepareOutput", "/real_time");
  ovra_bench::PrintCopyRatios(reporter, "BM_MemcpyFresh", "BM_PrepareOutput", "/real_time");
  benchmark::Shutdown();
  return 0;
}
