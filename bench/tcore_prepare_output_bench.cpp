// Cost of the "modelPrepareOutput" kernel body for 4 KiB to 64 MiB of output
// data: a new buffer guarded for the model, the data copied in, the input's
// 256-byte private area copied, then the buffer un-guarded and freed (the
// enqueue and the consumer's free in a running model); next to a bare
// memcpy of the same size into a buffer made once, in the same run. The
// program prints, per size, both rates in GB/s and the ratio of the times.
// The simulated driver allocates a fresh zeroed buffer per call, so the
// kernel's time holds the allocation's first touch of every page as well.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/tcoresd_buf_manager.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "run_times.h"
#include "taven/hal_esched.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"

namespace {

constexpr uint32_t kModel = 1;

void BM_Memcpy(benchmark::State& state) { ovra_bench::MemcpyBaseline(state); }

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
BENCHMARK(BM_PrepareOutput)->Apply(ovra_bench::CopySizes)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ovra_bench::QuietCaptures();
  benchmark::Initialize(&argc, argv);
  ovra_bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ovra_bench::PrintCopyRatios(reporter, "BM_Memcpy", "BM_PrepareOutput", "/real_time");
  benchmark::Shutdown();
  return 0;
}
