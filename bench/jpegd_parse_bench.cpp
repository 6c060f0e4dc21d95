// JPEG decode set-up per stream: the software-decode analysis
// (JpegdSoftDec::ParseStream) and the marker parser (JpegdGetVpuConfig),
// against libjpeg-turbo's bare jpeg_read_header and a bare full libjpeg-turbo
// decode of the same stream, in the same run, on 1080p and 8K 4:2:0 streams
// with a large EXIF APP1 marker. The library decodes no pixels on the host
// (the software decode runs in the device kernel): the full decode is the
// yardstick of the host decode it does not do. After the runs the program
// prints each operation's time as a ratio of both baselines (and of the
// header read that also keeps every APP1 marker with libjpeg's own saving).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../tests/support/picture_maker.h"
#include "bench_support.h"
#include "jpeg/JpegdParser.h"
#include "jpeg/JpegdSoftDec.h"

namespace {

using ovra_test::Bytes;

// One stream per size, made on first use (the benchmarks run on one thread).
Bytes& Stream(int64_t width, int64_t height) {
  static std::map<std::pair<int64_t, int64_t>, Bytes> streams;
  Bytes& bytes = streams[{width, height}];
  if (bytes.empty()) {
    ovra_test::JpegRecipe recipe;
    recipe.width = static_cast<uint32_t>(width);
    recipe.height = static_cast<uint32_t>(height);
    Bytes exif = ovra_test::ExifWithOrientation(6);
    exif.resize(60000, 0x5A);  // a thumbnail's worth of EXIF data behind the directory
    recipe.app1 = {exif};
    bytes = ovra_test::MakeJpeg(recipe);
  }
  return bytes;
}

ko_vdec_stream StreamRecord(const Bytes& bytes) {
  ko_vdec_stream stream{};
  stream.addr = reinterpret_cast<uintptr_t>(bytes.data());
  stream.len = static_cast<uint32_t>(bytes.size());
  return stream;
}

void Finish(benchmark::State& state, const Bytes& bytes) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_ParseStream(benchmark::State& state) {
  ovra_bench::QuietMachine();
  const Bytes& bytes = Stream(state.range(0), state.range(1));
  const ko_vdec_stream stream = StreamRecord(bytes);
  for (auto _ : state) {
    Ovra::Jpegd::JpegdSoftDec dec;
    Ovra::Jpegd::JpegdInfo info{};
    benchmark::DoNotOptimize(dec.ParseStream(stream, info));
    benchmark::DoNotOptimize(info);
  }
  Finish(state, bytes);
}

void BM_JpegdGetVpuConfig(benchmark::State& state) {
  ovra_bench::QuietMachine();
  const Bytes& bytes = Stream(state.range(0), state.range(1));
  Ovra::Jpegd::TaskInfo task{};
  task.stream = StreamRecord(bytes);
  task.streamAddr = 0x100000000ull;
  Ovra::Jpegd::SetPixelFormatBits(task.outPicInfo.picInfo, 1);
  task.outPicInfo.picInfo.vir_addr = 0x200000000ull;
  Ovra::Jpegd::JpegdConfig config;
  for (auto _ : state) {
    Ovra::Jpegd::TaskInfo record = task;
    Ovra::Jpegd::JpegdParser parser(record);
    if (parser.JpegdGetVpuConfig(config, record) != 0) state.SkipWithError("the parser refused the stream");
    benchmark::DoNotOptimize(config);
  }
  Finish(state, bytes);
}

// The bare header read; with saveApp1 the library also keeps every APP1
// marker whole with its own marker saving (libjpeg-turbo copies a saved
// marker byte by byte; the analysis keeps only the first EXIF block).
void LibjpegReadHeader(benchmark::State& state, bool saveApp1) {
  const Bytes& bytes = Stream(state.range(0), state.range(1));
  for (auto _ : state) {
    jpeg_decompress_struct dinfo{};
    jpeg_error_mgr err{};
    dinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&dinfo);
    if (saveApp1) jpeg_save_markers(&dinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_mem_src(&dinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    benchmark::DoNotOptimize(jpeg_read_header(&dinfo, TRUE));
    jpeg_destroy_decompress(&dinfo);
  }
  Finish(state, bytes);
}

void BM_LibjpegReadHeader(benchmark::State& state) { LibjpegReadHeader(state, false); }
void BM_LibjpegReadHeaderSavingApp1(benchmark::State& state) { LibjpegReadHeader(state, true); }

void BM_LibjpegFullDecode(benchmark::State& state) {
  const Bytes& bytes = Stream(state.range(0), state.range(1));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    jpeg_decompress_struct dinfo{};
    jpeg_error_mgr err{};
    dinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    (void)jpeg_read_header(&dinfo, TRUE);
    jpeg_start_decompress(&dinfo);
    const size_t row = static_cast<size_t>(dinfo.output_width) * static_cast<size_t>(dinfo.output_components);
    out.resize(row * dinfo.output_height);
    while (dinfo.output_scanline < dinfo.output_height) {
      JSAMPROW rows[1] = {out.data() + row * dinfo.output_scanline};
      jpeg_read_scanlines(&dinfo, rows, 1);
    }
    jpeg_finish_decompress(&dinfo);
    jpeg_destroy_decompress(&dinfo);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state, bytes);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"width", "height"});
  b->Args({1920, 1080});
  b->Args({7680, 4320});
}

BENCHMARK(BM_ParseStream)->Apply(Sizes);
BENCHMARK(BM_JpegdGetVpuConfig)->Apply(Sizes);
BENCHMARK(BM_LibjpegReadHeader)->Apply(Sizes);
BENCHMARK(BM_LibjpegReadHeaderSavingApp1)->Apply(Sizes);
BENCHMARK(BM_LibjpegFullDecode)->Apply(Sizes)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration (ns) by name, beside the console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime() * Scale(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\nratios (operation time / baseline time, same run):\n");
    for (const char* size : {"width:1920/height:1080", "width:7680/height:4320"}) {
      const double header = Find("BM_LibjpegReadHeader", size);
      const double saving = Find("BM_LibjpegReadHeaderSavingApp1", size);
      const double decode = Find("BM_LibjpegFullDecode", size);
      for (const char* op : {"BM_ParseStream", "BM_JpegdGetVpuConfig"}) {
        const double t = Find(op, size);
        if (t <= 0 || header <= 0 || saving <= 0 || decode <= 0) continue;
        std::printf(
            "  %-22s %-24s %9.0f ns  vs jpeg_read_header %7.2fx (saving APP1 %6.3fx)  vs full decode %8.6fx\n", op,
            size, t, t / header, t / saving, t / decode);
      }
    }
  }

 private:
  static double Scale(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }
  double Find(const char* op, const char* size) const {
    auto it = times_.find(std::string(op) + "/" + size);
    return it == times_.end() ? 0 : it->second;
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
