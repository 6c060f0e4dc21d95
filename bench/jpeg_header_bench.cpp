// JPEG header information per second: the library's header reader
// (ovra::JpegGetImageInfo: header, sampling, ability checks, marker walk and
// EXIF orientation) against libjpeg-turbo's jpeg_read_header alone, on the
// same 1080p and 8K streams (4:2:0 with an EXIF APP1 marker), in the same run.
// The reader's overhead over the bare header read should stay small:
// BM_ImageInfoOverApp1Read times blocks of both alternately and counts
// ratio = reader time / time of the header read keeping APP1 (goal 1.1 at
// most).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <utility>

#include "../tests/support/picture_maker.h"
#include "layout/jpegd_util.h"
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

bool ImageInfoOnce(Bytes& bytes) {
  ovra::JpegImageInfo info{};
  const uint32_t ret = ovra::JpegGetImageInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), info);
  benchmark::DoNotOptimize(info);
  return ret == 0;
}

// The bare header read; with save_app1 the library also keeps the APP1
// markers, as the reader asks it to (the part of the overhead that is the
// library's own).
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
// a block of header reads keeping APP1, so that both meet the same load.
// Counters: info_ns and app1_read_ns per call, ratio = info_ns / app1_read_ns.
void BM_ImageInfoOverApp1Read(benchmark::State& state) {
  constexpr int kBlock = 64;
  using Clock = std::chrono::steady_clock;
  QuietLogs();
  Bytes& bytes = StreamOf(state);
  double infoNs = 0.0;
  double readNs = 0.0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kBlock; ++i) benchmark::DoNotOptimize(ImageInfoOnce(bytes));
    const Clock::time_point middle = Clock::now();
    for (int i = 0; i < kBlock; ++i) ReadHeaderOnce(bytes, true);
    const Clock::time_point end = Clock::now();
    infoNs += std::chrono::duration<double, std::nano>(middle - start).count();
    readNs += std::chrono::duration<double, std::nano>(end - middle).count();
  }
  if (!taven_sim::Logs().empty()) state.SkipWithError("the reader refused the stream");
  const double calls = static_cast<double>(state.iterations()) * kBlock;
  state.counters["info_ns"] = infoNs / calls;
  state.counters["app1_read_ns"] = readNs / calls;
  state.counters["ratio"] = readNs > 0.0 ? infoNs / readNs : 0.0;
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

BENCHMARK_MAIN();
