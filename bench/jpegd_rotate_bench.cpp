// The CPU rotation of decoded pictures (JpegdRotateHandler) per EXIF
// orientation and chroma layout at 1920 x 1080 and 4096 x 4096, against
// libyuv on the same planes in the same run: RotatePlane for each plane (the
// interleaved chroma plane with one 16-bit sample per pair),
// NV12ToI420Rotate for the whole 4:2:0 picture, MirrorPlane and MirrorUVPlane
// for the mirrors. libyuv serves the benchmark only; the library does not
// link it.
//
// Each iteration times one pass of the handler and then one of libyuv on the
// same planes, after one untimed pass of each, so that neither meets the
// caches the other left cold and both see the same load of the machine. A
// pass is timed in processor time of the (single-threaded) program: on a
// busy machine a pass of a few milliseconds is often put off the processor
// for a while, which its wall time would count.
//
// A half turn (orientations 3 and 4) moves each plane's bytes as they are,
// only in another order, so its floor is a plain copy of the same planes:
// each iteration also times std::memcpy of each source plane (rows x pitch
// bytes) into the destination (in every case, so that the table keeps one
// set of columns). A quarter turn (orientations 5 to 8) writes as many bytes
// as it reads too, so the same copy shows how far each turn is from the
// memory floor on the processor at hand. The timed copy follows an untimed
// one, so that it starts from the caches as a copy leaves them, as the
// handler's pass does: right after libyuv's pass its speed hung on what
// that pass left in the caches (after the mirrors in place of orientations
// 2, 4, 5 and 7 a 4096 x 4096 copy ran 1.05 to 1.2 times as fast as after
// the plain turns of 6 and 8, and those cases' x_copy looked that much
// further from the floor).
//
// Counters: handler_MBps, libyuv_MBps and copy_MBps, bytes of the turned
// picture per second in the median pass of each; ratio, the median over the
// iterations of libyuv's pass time over the handler's pass just before it
// (higher is better: 1 or more is at or past libyuv); x_copy, the median of the
// handler's pass time over the copy's of the same iteration (lower is
// better: 1 is the copy's speed). Medians, because a pass that a busy
// machine delayed moves a median little where it moves a sum a lot; ratios
// of neighbouring passes, because a load that comes and goes over the run
// slows the passes of an iteration alike. Each case runs twenty repetitions
// in a random order among the others' (see main), on fresh pictures each;
// the table shows their aggregates, and after it the summary lines give the
// minimum, median and maximum of each case's median ratio over all cases
// and of x_copy over the half turns and over the quarter turns, and the grey
// half turns' own figures.
//
// --rotate_code=portable|avx2|avx512 runs the handler's plane operations on
// that code instead of the widest the processor runs (a code the processor
// does not run stops the program); --rotate_streaming_mb=N streams the
// handler's passes of rows of N MB or more instead of those of 32 MB or
// more (the 4096 x 4096 luma planes are 16 MB, its 4:4:4 chroma plane 32 MB
// and its mirrored copies 48 MB), to compare both ways of writing on one
// machine. The quarter turns stream pictures of 4 MB or more whatever it
// says (of the 1920 x 1080 pictures, the 6 MB 4:4:4 one).
//
// On a machine that others load, pin the program to one processor and put
// it ahead of them there (nice -n -15 taskset -c 5 jpegd_rotate_bench): a
// case's ratio still moves with how much of the memory system the others
// take, since the handler's passes wait on memory more than libyuv's do.
#include <benchmark/benchmark.h>

#include <libyuv.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "bench_support.h"
#include "jpeg/JpegdRotateHandler.h"
#include "jpeg/JpegdRotatePlanes.h"
#include "ratio_summary.h"

namespace {

using Ovra::Jpegd::JpegdRotateHandler;
using Ovra::Jpegd::RotateCode;

// Chroma plane of a layout: rows and bytes per row from W and H, pitch in
// luma strides.
struct Layout {
  const char* name;
  uint32_t rowDivisor;   // 0: grey, no chroma
  uint32_t widthFactor;  // bytes per chroma row = W * widthFactor / 2
  uint32_t pitchFactor;
};
constexpr Layout kLayouts[] = {
    {"444", 1, 4, 2},  // imageFormat 0
    {"422", 1, 2, 1},  // 1
    {"420", 2, 2, 1},  // 2
    {"440", 2, 4, 2},  // 3
    {"400", 0, 0, 1},  // 4
};

constexpr uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// A picture on pages of its own, as the decoder's output buffers are: where
// a heap block would start moves from run to run, and with it the cost of
// every vector step; and fresh pages for each repetition, so that the median
// over repetitions does not hang on one placement of the pictures in memory.
struct Picture {
  uint32_t w, h, s, hs;
  size_t size;
  uint8_t* bytes;
  Picture(uint32_t width, uint32_t height)
      : w(width), h(height), s(Align(width, 64)), hs(Align(height, 16)), size(static_cast<size_t>(s) * hs * 3) {
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::bad_alloc();
    bytes = static_cast<uint8_t*>(pages);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 31);
  }
  ~Picture() { (void)munmap(bytes, size); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  uint8_t* Bytes() { return bytes; }
  uint8_t* Luma() { return bytes; }
  uint8_t* Chroma() { return bytes + static_cast<size_t>(s) * hs; }
};

libyuv::RotationMode ModeOf(uint32_t orientation) {
  switch (orientation) {
    case 3:
    case 4:
      return libyuv::kRotate180;
    case 5:
    case 6:
      return libyuv::kRotate90;
    case 7:
    case 8:
      return libyuv::kRotate270;
    default:
      return libyuv::kRotate0;
  }
}
bool Mirrors(uint32_t orientation) {
  return orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
}

// The same planes through libyuv: the luma plane as bytes, the chroma
// plane as 16-bit samples (one per pair), NV12ToI420Rotate for a 4:2:0 turn.
void Libyuv(uint32_t orientation, const Layout& layout, Picture& src, Picture& dst) {
  const libyuv::RotationMode mode = ModeOf(orientation);
  const int w = static_cast<int>(src.w), h = static_cast<int>(src.h);
  const int s = static_cast<int>(src.s), ds = static_cast<int>(dst.s);
  const int dw = static_cast<int>(dst.w), dh = static_cast<int>(dst.h);
  const bool chroma = layout.rowDivisor != 0;
  const int rowDivisor = chroma ? static_cast<int>(layout.rowDivisor) : 1;
  const int pitch = static_cast<int>(layout.pitchFactor);
  const bool i420 = layout.rowDivisor == 2 && layout.widthFactor == 2;
  if (i420 && mode != libyuv::kRotate0) {
    uint8_t* u = dst.Chroma();
    uint8_t* v = u + static_cast<size_t>(ds / 2) * (dh / 2);
    libyuv::NV12ToI420Rotate(src.Luma(), s, src.Chroma(), s, dst.Luma(), ds, u, ds / 2, v, ds / 2, w, h, mode);
  } else if (mode != libyuv::kRotate0) {
    libyuv::RotatePlane(src.Luma(), s, dst.Luma(), ds, w, h, mode);
    if (chroma) {
      const int pairs = w * static_cast<int>(layout.widthFactor) / 4;
      libyuv::RotatePlane_16(reinterpret_cast<const uint16_t*>(src.Chroma()), s * pitch / 2,
                             reinterpret_cast<uint16_t*>(dst.Chroma()), ds, pairs, h / rowDivisor, mode);
    }
  } else {
    libyuv::CopyPlane(src.Bytes(), s, dst.Bytes(), ds, s, static_cast<int>(src.hs) * 3);
  }
  if (!Mirrors(orientation)) return;
  libyuv::MirrorPlane(dst.Luma(), ds, dst.Luma(), ds, dw, dh);
  if (chroma) {
    libyuv::MirrorUVPlane(dst.Chroma(), ds * pitch, dst.Chroma(), ds * pitch,
                          dw * static_cast<int>(layout.widthFactor) / 4, dh / rowDivisor);
  }
}

// The plain copy of a half turn's planes, source geometry into the same
// geometry: the luma plane, then the chroma plane of the layout, each one
// std::memcpy of its rows at its pitch.
// (A quarter turn's destination holds as many bytes.)
void PlainCopy(const Layout& layout, Picture& src, Picture& dst) {
  std::memcpy(dst.Luma(), src.Luma(), static_cast<size_t>(src.s) * src.h);
  if (layout.rowDivisor == 0) return;
  std::memcpy(dst.Chroma(), src.Chroma(), static_cast<size_t>(src.s) * layout.pitchFactor * (src.h / layout.rowDivisor));
}

// The orientation of a case, from its arguments ("w:1920/.../orientation:6").
uint32_t OrientationOf(const std::string& args) {
  const std::string key = "/orientation:";
  const size_t at = args.rfind(key);
  return at == std::string::npos ? 0 : static_cast<uint32_t>(std::strtoul(args.c_str() + at + key.size(), nullptr, 10));
}

// The half turns' and the quarter turns' cases, whose x_copy the summary
// covers in a line each.
bool HalfTurnCase(const std::string& args) {
  const uint32_t orientation = OrientationOf(args);
  return orientation == 3 || orientation == 4;
}
bool QuarterTurnCase(const std::string& args) { return OrientationOf(args) >= 5; }

double TurnedBytes(const Layout& layout, const Picture& dst) {
  const double luma = static_cast<double>(dst.w) * dst.h;
  const double chroma =
      layout.rowDivisor == 0 ? 0.0 : static_cast<double>(dst.w) * layout.widthFactor / 2 * dst.h / layout.rowDivisor;
  return luma + chroma;
}

void BM_RotateHandler(benchmark::State& state) {
  ovra_bench::QuietMachine();
  const uint32_t w = static_cast<uint32_t>(state.range(0));
  const uint32_t h = static_cast<uint32_t>(state.range(1));
  const uint32_t format = static_cast<uint32_t>(state.range(2));
  const uint32_t orientation = static_cast<uint32_t>(state.range(3));
  const Layout& layout = kLayouts[format];
  const bool swap = orientation >= 5;
  Picture src(w, h);
  Picture dst(swap ? h : w, swap ? w : h);
  JpegdRotateHandler handler;
  handler.orientation = orientation;
  handler.source = src.Bytes();
  handler.destination = dst.Bytes();
  handler.srcWidth = src.w;
  handler.srcHeight = src.h;
  handler.srcWidthStride = src.s;
  handler.srcHeightStride = src.hs;
  handler.copySize = static_cast<uint32_t>(src.size);
  handler.dstWidth = dst.w;
  handler.dstHeight = dst.h;
  handler.dstWidthStride = dst.s;
  handler.dstHeightStride = dst.hs;
  handler.imageFormat = format;
  (void)handler.RotateImage();
  Libyuv(orientation, layout, src, dst);
  PlainCopy(layout, src, dst);
  std::vector<double> handlerUs;
  std::vector<double> libyuvUs;
  std::vector<double> copyUs;
  handlerUs.reserve(static_cast<size_t>(state.max_iterations));
  libyuvUs.reserve(static_cast<size_t>(state.max_iterations));
  copyUs.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    double start = ovra_bench::ProcessCpuUs();
    (void)handler.RotateImage();
    benchmark::DoNotOptimize(dst.Bytes());
    benchmark::ClobberMemory();
    double end = ovra_bench::ProcessCpuUs();
    handlerUs.push_back(end - start);
    start = end;
    Libyuv(orientation, layout, src, dst);
    benchmark::DoNotOptimize(dst.Bytes());
    benchmark::ClobberMemory();
    end = ovra_bench::ProcessCpuUs();
    libyuvUs.push_back(end - start);
    PlainCopy(layout, src, dst);
    benchmark::DoNotOptimize(dst.Bytes());
    benchmark::ClobberMemory();
    start = ovra_bench::ProcessCpuUs();
    PlainCopy(layout, src, dst);
    benchmark::DoNotOptimize(dst.Bytes());
    benchmark::ClobberMemory();
    copyUs.push_back(ovra_bench::ProcessCpuUs() - start);
  }
  std::vector<double> ratios;
  std::vector<double> overCopy;
  for (size_t i = 0; i < handlerUs.size(); ++i) {
    if (handlerUs[i] > 0.0) ratios.push_back(libyuvUs[i] / handlerUs[i]);
    if (copyUs[i] > 0.0) overCopy.push_back(handlerUs[i] / copyUs[i]);
  }
  const double handlerPass = ovra_bench::Quantile(handlerUs, 0.5);
  const double libyuvPass = ovra_bench::Quantile(libyuvUs, 0.5);
  // Bytes per microsecond are MB/s.
  const double bytes = TurnedBytes(layout, dst);
  state.counters["handler_MBps"] = handlerPass > 0.0 ? bytes / handlerPass : 0.0;
  state.counters["libyuv_MBps"] = libyuvPass > 0.0 ? bytes / libyuvPass : 0.0;
  const double copyPass = ovra_bench::Quantile(copyUs, 0.5);
  state.counters["copy_MBps"] = copyPass > 0.0 ? bytes / copyPass : 0.0;
  state.counters["ratio"] = ovra_bench::Quantile(ratios, 0.5);
  state.counters["x_copy"] = ovra_bench::Quantile(overCopy, 0.5);
  state.SetLabel(layout.name);
}

// Iterations per repetition of a case: a 1920 x 1080 pass takes 0.02 to
// 0.5 ms, a 4096 x 4096 pass 0.3 to 40 ms.
void Cases(benchmark::internal::Benchmark* bench, int64_t w, int64_t h, int64_t iterations) {
  bench->ArgsProduct({{w}, {h}, {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6, 7, 8}})
      ->ArgNames({"w", "h", "format", "orientation"})
      ->Iterations(iterations)
      ->UseRealTime();
}
BENCHMARK(BM_RotateHandler)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, 1920, 1080, 30); });
BENCHMARK(BM_RotateHandler)->Apply([](benchmark::internal::Benchmark* b) { Cases(b, 4096, 4096, 4); });

struct CodeName {
  const char* name;
  RotateCode code;
};
constexpr CodeName kCodeNames[] = {
    {"portable", RotateCode::kPortable}, {"avx2", RotateCode::kAvx2}, {"avx512", RotateCode::kAvx512}};

const char* NameOf(RotateCode code) {
  for (const CodeName& entry : kCodeNames) {
    if (entry.code == code) return entry.name;
  }
  return "?";
}

// Takes the arguments that start with `flag` out of argv; the value of the
// last one, or null.
const char* TakeFlag(int& argc, char** argv, const char* flag) {
  const char* value = nullptr;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0) {
      value = argv[i] + std::strlen(flag);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return value;
}

// Takes --rotate_code=NAME and --rotate_streaming_mb=N out of the arguments
// and uses them; false for an unknown name, a code the processor does not
// run or a size that is not a positive number.
bool ChooseCode(int& argc, char** argv) {
  const char* name = TakeFlag(argc, argv, "--rotate_code=");
  const char* megabytes = TakeFlag(argc, argv, "--rotate_streaming_mb=");
  if (megabytes != nullptr) {
    char* end = nullptr;
    const unsigned long long mb = std::strtoull(megabytes, &end, 10);
    if (end == megabytes || *end != '\0' || mb == 0 || mb > (1ull << 20)) {
      std::fprintf(stderr, "--rotate_streaming_mb wants a positive number of MB, not %s\n", megabytes);
      return false;
    }
    Ovra::Jpegd::UseStreamingPassBytes(static_cast<uint64_t>(mb) << 20);
  }
  if (name == nullptr) return true;
  for (const CodeName& entry : kCodeNames) {
    if (std::strcmp(entry.name, name) != 0) continue;
    if (Ovra::Jpegd::UseRotateCode(entry.code)) return true;
    std::fprintf(stderr, "this processor does not run the %s code\n", name);
    return false;
  }
  std::fprintf(stderr, "unknown rotate code %s (portable, avx2, avx512)\n", name);
  return false;
}

// After the summary: the grey half turns' figures at both sizes.
void PrintGreyHalfTurns(const ovra_bench::SummaryReporter& reporter) {
  for (const char* size : {"w:1920/h:1080", "w:4096/h:4096"}) {
    const std::string args = std::string(size) + "/format:4/orientation:3";
    double ratio = 0.0;
    double overCopy = 0.0;
    if (!reporter.Value("ratio", args, ratio) || !reporter.Value("x_copy", args, overCopy)) continue;
    std::printf("grey half turn %s: ratio %.2f (goal 1 or more), x_copy %.2f (goal 1.3 or less)\n", size, ratio,
                overCopy);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!ChooseCode(argc, argv)) return 1;
  std::printf("rotation code: %s (widest here: %s); passes of %llu MB or more stream\n",
              NameOf(Ovra::Jpegd::CurrentRotateCode()), NameOf(Ovra::Jpegd::WidestRotateCode()),
              static_cast<unsigned long long>(Ovra::Jpegd::StreamingPassBytes() >> 20));
  // Unless the command line asks otherwise: twenty repetitions of each case.
  return ovra_bench::RunWithSummary(
      argc, argv, 20,
      {{"ratio", "ratio (libyuv pass time / handler pass time, higher is better)"},
       {"x_copy", "x_copy (half turns: handler pass time / plain copy of the same planes, lower is better)",
        HalfTurnCase},
       {"x_copy", "x_copy (quarter turns: handler pass time / plain copy of the same planes, lower is better)",
        QuarterTurnCase}},
      PrintGreyHalfTurns);
}
