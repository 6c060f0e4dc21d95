// Throughput of the input-copy kernel "modelPrepareNonZeroCopyInput": one
// entry copying a tensor of 4 KiB to 64 MiB out of a message buffer (behind
// its 1024-byte descriptor) into model memory, next to memcpy of the same
// sizes between the same kind of buffers in the same run. Both sides work on
// buffers touched before timing. The program prints GB/s of each and the
// ratio of their times per size after the table.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "kernels/tcoresd_operator_kernel.h"
#include "run_times.h"
#include "taven/hal_esched.h"
#include "taven_sim/esched.h"
#include "taven_sim/sim.h"

namespace {

using TcoreSchedule::InputCopyAddrMapInfo;
using TcoreSchedule::RuntimeTensorDesc;

uint64_t AddrOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

void BM_Memcpy(benchmark::State& state) { ovra_bench::MemcpyBaseline(state); }

void BM_NonZeroCopyInput(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  RuntimeTensorDesc desc{};
  desc.dtype = 2;  // one byte per element
  desc.shape[0] = 1;
  desc.shape[1] = static_cast<int64_t>(size);
  desc.dataSize = size;
  std::vector<uint8_t> bytes(sizeof(desc) + size, 0x5A);
  std::memcpy(bytes.data(), &desc, sizeof(desc));
  Mbuf* mbuf = taven_sim::esched::MakeMbuf(bytes, 256);
  bytes = {};
  std::vector<uint8_t> dst(size, 0);
  const uint64_t src[1] = {AddrOf(&mbuf)};
  const uint64_t dsts[1] = {AddrOf(dst.data())};
  const uint64_t lens[1] = {size};
  const InputCopyAddrMapInfo info{1, {}, AddrOf(src), AddrOf(dsts), AddrOf(lens), 0};
  tagTcoreTaskInfo task{};
  task.paraBase = AddrOf(&info);
  TcoreSchedule::RunContext ctx;
  for (auto _ : state) {
    if (TcoreSchedule::TcoreScheduleKernel::ModelPrepareNonZeroCopyInput(task, ctx) != 0) {
      state.SkipWithError("copy failed");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
  halMbufFree(mbuf);
}

BENCHMARK(BM_Memcpy)->Apply(ovra_bench::CopySizes);
BENCHMARK(BM_NonZeroCopyInput)->Apply(ovra_bench::CopySizes);

}  // namespace

int main(int argc, char** argv) {
  ovra_bench::QuietCaptures();
  benchmark::Initialize(&argc, argv);
  ovra_bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ovra_bench::PrintCopyRatios(reporter, "BM_Memcpy", "BM_NonZeroCopyInput");
  benchmark::Shutdown();
  return 0;
}
