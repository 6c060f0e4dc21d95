// The walk over one full received host-device channel buffer (524,224 bytes)
// holding 1, 8 or 1001 messages, next to a memcpy of the same bytes in the
// same run: the walk reads only the headers and hands each payload over in
// place, so it should cost a fraction of copying the buffer once. After the
// runs the program prints walk time / memcpy time for each message count.
//
//   BM_WalkRecvBuffer/N  validate and deliver N messages (debug lines off)
//   BM_MemcpyRecvBuffer  memcpy of the 524,224 bytes
// Counters: bytes_per_second, items_per_second (messages).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "hdc/ovra_hdc_msg.h"

namespace {

constexpr uint32_t kBytes = ovra::kHdcRecvBufferBytes;

// N replies back to back filling the buffer; the last one takes the rest.
std::vector<uint8_t> MakeBuffer(uint32_t messages) {
  std::vector<uint8_t> bytes(kBytes, 0x5A);
  const uint32_t each = kBytes / messages;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < messages; ++i) {
    const uint32_t length = i + 1 == messages ? kBytes - offset : each;
    const ovra::RecvMsg header = {i % 256, 15, length - ovra::kHdcRecvMsgHeaderBytes, i, 0};
    std::memcpy(bytes.data() + offset, &header, sizeof(header));
    offset += length;
  }
  return bytes;
}

void BM_WalkRecvBuffer(benchmark::State& state) {
  ovra_bench::QuietMachine();
  const std::vector<uint8_t> bytes = MakeBuffer(static_cast<uint32_t>(state.range(0)));
  uint64_t payloadBytes = 0;
  const ovra::RecvMsgHandler deliver = [&](const ovra::RecvMsg& header, const uint8_t*) {
    payloadBytes += header.size;
  };
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  for (auto _ : state) {
    const uint32_t delivered = ovra::WalkRecvBuffer(0, bytes.data(), kBytes, deliver, site);
    benchmark::DoNotOptimize(delivered);
  }
  benchmark::DoNotOptimize(payloadBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_WalkRecvBuffer)->Arg(1)->Arg(8)->Arg(1001);

void BM_MemcpyRecvBuffer(benchmark::State& state) {
  const std::vector<uint8_t> src = MakeBuffer(1);
  std::vector<uint8_t> dst(kBytes);
  for (auto _ : state) {
    uint8_t* out = dst.data();
    benchmark::DoNotOptimize(out);
    std::memcpy(out, src.data(), kBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}
BENCHMARK(BM_MemcpyRecvBuffer);

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    auto baseline = times_.find("BM_MemcpyRecvBuffer");
    if (baseline == times_.end() || baseline->second <= 0) return;
    std::printf("baseline memcpy of %u bytes: %.1f us\n", kBytes, baseline->second / 1000.0);
    for (const auto& entry : times_) {
      if (entry.first.rfind("BM_WalkRecvBuffer/", 0) != 0) continue;
      std::printf("%s / memcpy = %.3f\n", entry.first.c_str(), entry.second / baseline->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
