// JPEG header information per second: the library's header reader
// (ovra::JpegGetImageInfo: header, sampling, ability checks, marker walk and
// EXIF orientation) against libjpeg-turbo's jpeg_read_header alone, on the
// same 1080p and 8K streams (4:2:0 with an EXIF APP1 marker), in the same run.
// The reader's overhead over the bare header read should stay small:
// BM_ImageInfoOverApp1Read times blocks of both alternately and counts
// ratio = reader time / time of the header read keeping APP1 (lower is
// better; goal 1.05 at most).
//
// Each case runs twenty repetitions in a random order among the others'
// (unless the command line names --benchmark_repetitions), the table shows
// their aggregates, and after it one line gives the minimum, median and
// maximum over the sizes of each size's median ratio: a single pair of
// reads moves by a tenth from run to run on a loaded machine, the median of
// twenty far less. Pin it there (nice -n -5 taskset -c 7 jpeg_header_bench).
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "../tests/support/picture_maker.h"
#include "layout/jpegd_util.h"
#include "ratio_summary.h"
#include "taven_sim/sim.h"

namespace {

using ovra_test::Bytes;

// One stream per size, made on first use (the benchmarks run on one thread).
Bytes& Stream(uint32_t width, uint32_t height) {
  static std::map<std::pair<uint32_t, uint32_t>, Bytes> streams;
  Bytes& bytes = streams[{width, height}];
  if (bytes.empty()) {
    ovra_test::JpegRecipe recipe;
    recipe.width = width;
    recipe.height = height;
    recipe.app1 = {ovra_test::ExifWithOrientation(6)};
    bytes = ovra_test::MakeJpeg(recipe);
  }
  return bytes;
}

// As in production: warning, info and debug lines are off.
void QuietLogs() {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);
  taven_sim::ResetCaptures();
}

// Processor time of the calling thread, nanoseconds.
double ThreadCpuNs() {
  timespec ts{};
  (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

bool ImageInfoOnce(Bytes& bytes) {
  ovra::JpegImageInfo info{};
  const uint32_t ret = ovra::JpegGetImageInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), info);
  benchmark::DoNotOptimize(info);
  return ret == 0;
}

// The bare header read; with save_app1 the library also keeps every APP1
// marker whole (its own marker saving; the reader keeps only the first EXIF
// block, through an APP1 processor of its own).
void ReadHeaderOnce(Bytes& bytes, bool saveApp1) {
  jpeg_decompress_struct dinfo{};
  jpeg_error_mgr err{};
  dinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&dinfo);
  if (saveApp1) jpeg_save_markers(&dinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_mem_src(&dinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  benchmark::DoNotOptimize(jpeg_read_header(&dinfo, TRUE));
  benchmark::DoNotOptimize(dinfo.image_width);
  jpeg_destroy_decompress(&dinfo);
}

Bytes& StreamOf(const benchmark::State& state) {
  return Stream(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
}

void BM_JpegGetImageInfo(benchmark::State& state) {
  QuietLogs();
  Bytes& bytes = StreamOf(state);
  for (auto _ : state) benchmark::DoNotOptimize(ImageInfoOnce(bytes));
  if (!taven_sim::Logs().empty()) state.SkipWithError("the reader refused the stream");
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void LibjpegReadHeader(benchmark::State& state, bool saveApp1) {
  Bytes& bytes = StreamOf(state);
  for (auto _ : state) ReadHeaderOnce(bytes, saveApp1);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_LibjpegReadHeader(benchmark::State& state) { LibjpegReadHeader(state, false); }
void BM_LibjpegReadHeaderSavingApp1(benchmark::State& state) { LibjpegReadHeader(state, true); }

// The goal's ratio from one run: per iteration a block of reader calls, then
// a block of header reads keeping APP1, so that both meet the same load,
// each timed in the processor time of the thread (a block that the machine
// put off the processor for a while does not count that while).
// Counters: info_ns and app1_read_ns per call in the median block of each,
// and ratio, the median over the iterations of the reader block's time over
// the read block's after it.
void BM_ImageInfoOverApp1Read(benchmark::State& state) {
  constexpr int kBlock = 64;
  QuietLogs();
  Bytes& bytes = StreamOf(state);
  std::vector<double> infoNs;
  std::vector<double> readNs;
  std::vector<double> ratios;
  for (auto _ : state) {
    const double start = ThreadCpuNs();
    for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(ImageInfoOnce(bytes));
    const double middle = ThreadCpuNs();
    for (int i = 0; i < kBlock; ++i) ReadHeaderOnce(bytes, true);
    const double end = ThreadCpuNs();
    infoNs.push_back((middle - start) / kBlock);
    readNs.push_back((end - middle) / kBlock);
    if (end > middle) ratios.push_back((middle - start) / (end - middle));
  }
  if (!taven_sim::Logs().empty()) state.SkipWithError("the reader refused the stream");
  state.counters["info_ns"] = ovra_bench::Quantile(infoNs, 0.5);
  state.counters["app1_read_ns"] = ovra_bench::Quantile(readNs, 0.5);
  state.counters["ratio"] = ovra_bench::Quantile(ratios, 0.5);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "height"});
  b->Args({1920, 1080});
  b->Args({7680, 4320});
}

BENCHMARK(BM_JpegGetImageInfo)->Apply(Sizes);
BENCHMARK(BM_LibjpegReadHeader)->Apply(Sizes);
BENCHMARK(BM_LibjpegReadHeaderSavingApp1)->Apply(Sizes);
BENCHMARK(BM_ImageInfoOverApp1Read)->Apply(Sizes);

}  // namespace

int main(int argc, char** argv) {
  return ovra_bench::RunWithSummary(
      argc, argv, 20,
      {{"ratio", "ratio (reader time / header read keeping APP1, lower is better; goal 1.05 or less)"}},
      [](const ovra_bench::SummaryReporter&) {});
}
