// The descriptor media library's JPEG image information (header read keeping
// the first EXIF block, scan-table walk, EXIF orientation, layout) against
// a bare jpeg_read_header of the same bytes, timed in the same loop: 1080p
// and 4K streams with two 60000-byte APP1 segments besides their EXIF block,
// and a stream whose scan is replaced by 1 MiB of 0xFF padding (no image:
// both reads fail; the walk over the padding is timed against the bare
// header read, to show it stays linear).
//
// Counters: reader_us and baseline_us per stream, x_baseline = their ratio;
// for the image information also baseline_save_us, the bare read keeping
// every APP1 marker with libjpeg's own marker saving (a copy of the 120 kB
// of APP1 data, which the reader skips), and x_baseline_save.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "../tests/support/picture_maker.h"
#include "jpeg_info.h"
#include "taven_sim/sim.h"

namespace {

using Clock = std::chrono::steady_clock;
using ovra_test::Bytes;

Bytes LargeApp1Stream(uint32_t width, uint32_t height) {
  ovra_test::JpegRecipe recipe;
  recipe.width = 64;
  recipe.height = 64;
  Bytes filler = ovra_test::XmpApp1();
  filler.resize(60000, ' ');
  recipe.app1 = {ovra_test::ExifWithOrientation(6), filler, filler};
  return ovra_test::WithFrameSize(ovra_test::MakeJpeg(recipe), width, height);
}

Bytes PaddedStream() {
  Bytes stream = LargeApp1Stream(1920, 1080);
  stream.resize(ovra_test::FindSegment(stream, 0xDA));
  stream.resize(stream.size() + (1u << 20), 0xFF);
  return stream;
}

[[noreturn]] void ThrowingExit(j_common_ptr) { throw std::runtime_error("libjpeg"); }

// The bare header read (with saveApp1 the library also keeps every APP1
// marker whole, with its own marker saving): false when it refused the
// stream.
bool BareReadHeader(const Bytes& bytes, bool saveApp1 = false) {
  jpeg_decompress_struct dinfo{};
  jpeg_error_mgr err{};
  dinfo.err = jpeg_std_error(&err);
  err.error_exit = ThrowingExit;
  err.output_message = [](j_common_ptr) {};  // the padding's end-of-data warning
  bool read = true;
  try {
    jpeg_create_decompress(&dinfo);
    if (saveApp1) jpeg_save_markers(&dinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_mem_src(&dinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    benchmark::DoNotOptimize(jpeg_read_header(&dinfo, TRUE));
  } catch (...) {
    read = false;
  }
  jpeg_destroy_decompress(&dinfo);
  return read;
}

double UsSince(Clock::time_point start) { return std::chrono::duration<double, std::micro>(Clock::now() - start).count(); }

void Quiet() {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);
  taven_sim::ResetCaptures();
}

void Report(benchmark::State& state, double readerUs, double baselineUs) {
  const double n = static_cast<double>(state.iterations());
  state.counters["reader_us"] = readerUs / n;
  state.counters["baseline_us"] = baselineUs / n;
  state.counters["x_baseline"] = baselineUs > 0.0 ? readerUs / baselineUs : 0.0;
}

void BM_ImageInfo(benchmark::State& state) {
  Quiet();
  const Bytes bytes = LargeApp1Stream(static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  double readerUs = 0.0;
  double baselineUs = 0.0;
  double saveUs = 0.0;
  for (auto _ : state) {
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t components = 0;
    tvlovraJpegFormat format = OVRA_JPEG_UNKNOWN;
    Clock::time_point start = Clock::now();
    const tvlovraError ret = tvl::ovra::ReadJpegImageInfo(bytes.data(), static_cast<uint32_t>(bytes.size()), &width,
                                                          &height, &components, &format, TVL_CALL_SITE);
    readerUs += UsSince(start);
    if (ret != 0 || width != static_cast<uint32_t>(state.range(1))) {
      state.SkipWithError("the reader refused the stream");
      break;
    }
    start = Clock::now();
    benchmark::DoNotOptimize(BareReadHeader(bytes));
    baselineUs += UsSince(start);
    start = Clock::now();
    benchmark::DoNotOptimize(BareReadHeader(bytes, true));
    saveUs += UsSince(start);
  }
  Report(state, readerUs, baselineUs);
  state.counters["baseline_save_us"] = saveUs / static_cast<double>(state.iterations());
  state.counters["x_baseline_save"] = saveUs > 0.0 ? readerUs / saveUs : 0.0;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_PaddingWalk(benchmark::State& state) {
  Quiet();
  const Bytes bytes = PaddedStream();
  double readerUs = 0.0;
  double baselineUs = 0.0;
  for (auto _ : state) {
    uint32_t count = 0;
    Clock::time_point start = Clock::now();
    tvl::ovra::JpegdSoftManualScdHeader(count, bytes.data(), static_cast<uint32_t>(bytes.size()));
    benchmark::DoNotOptimize(count);
    readerUs += UsSince(start);
    start = Clock::now();
    benchmark::DoNotOptimize(BareReadHeader(bytes));
    baselineUs += UsSince(start);
  }
  Report(state, readerUs, baselineUs);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  taven_sim::ResetCaptures();
}

BENCHMARK(BM_ImageInfo)->ArgNames({"width", "height"})->Args({1920, 1080})->Args({3840, 2160});
BENCHMARK(BM_PaddingWalk);

}  // namespace

BENCHMARK_MAIN();
