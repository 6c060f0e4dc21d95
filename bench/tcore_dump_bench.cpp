// Cost of the dump data record on the wire: a DumpData with two outputs,
// two inputs and one buffer whose data fields hold all but a few bytes of
// the record, serialised into a reused string and parsed back into a reused
// record; next to memcpy of the same number of bytes in the same run. The
// program prints, per record size, the throughput of each and the ratio of
// each to memcpy after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dump_data.pb.h"
#include "run_times.h"

namespace {

namespace dd = toolkit::dumpdata;

// A record whose five data fields share `bytes` between them.
dd::DumpData MakeRecord(size_t bytes) {
  dd::DumpData record;
  record.set_version("2.0");
  record.set_dump_time(1700000000);
  record.set_op_name("conv2d_fused_relu");
  const size_t each = bytes / 5;
  for (int i = 0; i < 2; ++i) {
    dd::OpOutput* out = record.add_output();
    out->set_data_type(dd::DT_FLOAT16);
    out->set_format(dd::FORMAT_NC1HWC0);
    for (uint64_t d : {1, 16, 56, 56, 16}) out->mutable_shape()->add_dim(d);
    out->set_data(std::string(each, static_cast<char>('a' + i)));
    out->set_size(each);
    dd::OpInput* in = record.add_input();
    in->set_data_type(dd::DT_FLOAT);
    in->set_data(std::string(each, static_cast<char>('x' + i)));
    in->set_size(each);
  }
  dd::OpBuffer* buffer = record.add_buffer();
  buffer->set_data(std::string(bytes - 4 * each, 'b'));
  buffer->set_size(bytes - 4 * each);
  record.add_attr()->set_name("pads");
  return record;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string wire = MakeRecord(static_cast<size_t>(state.range(0))).SerializeAsString();
  std::vector<char> out(wire.size());
  for (auto _ : state) {
    std::memcpy(out.data(), wire.data(), wire.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}

void BM_Serialise(benchmark::State& state) {
  const dd::DumpData record = MakeRecord(static_cast<size_t>(state.range(0)));
  std::string wire;
  for (auto _ : state) {
    wire.clear();
    if (!record.SerializeToString(&wire)) state.SkipWithError("serialise failed");
    benchmark::DoNotOptimize(wire.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}

void BM_Parse(benchmark::State& state) {
  const std::string wire = MakeRecord(static_cast<size_t>(state.range(0))).SerializeAsString();
  dd::DumpData record;
  for (auto _ : state) {
    if (!record.ParseFromString(wire)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(record.output_size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wire.size()));
}

constexpr int64_t kSizes[] = {64 << 10, 1 << 20, 16 << 20};

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : kSizes) b->Arg(size);
}

BENCHMARK(BM_Memcpy)->Apply(Sizes);
BENCHMARK(BM_Serialise)->Apply(Sizes);
BENCHMARK(BM_Parse)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ovra_bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int64_t size : kSizes) {
    const std::string arg = "/" + std::to_string(size);
    const double copy = reporter.Rate("BM_Memcpy" + arg);
    const double serialise = reporter.Rate("BM_Serialise" + arg);
    const double parse = reporter.Rate("BM_Parse" + arg);
    if (copy <= 0.0 || serialise <= 0.0 || parse <= 0.0) continue;
    std::printf(
        "%lld bytes: baseline memcpy %.2f GB/s; serialise %.2f GB/s (memcpy / serialise = %.2f); parse %.2f GB/s "
        "(memcpy / parse = %.2f)\n",
        static_cast<long long>(size), copy / 1e9, serialise / 1e9, copy / serialise, parse / 1e9, copy / parse);
  }
  benchmark::Shutdown();
  return 0;
}
