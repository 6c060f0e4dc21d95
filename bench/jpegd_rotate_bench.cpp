// The CPU rotation of decoded pictures (JpegdRotateHandler) per EXIF
// orientation and chroma layout at 1920 x 1080 and 4096 x 4096, against
// libyuv on the same planes in the same run: RotatePlane for each plane (the
// interleaved chroma plane with one 16-bit sample per pair),
// NV12ToI420Rotate for the whole 4:2:0 picture, MirrorPlane and MirrorUVPlane
// for the mirrors. libyuv serves the
// benchmark only; the library does not link it.
//
// Each iteration runs the handler and then libyuv, after one untimed pass of
// each. Counters: handler_MBps and libyuv_MBps (bytes of the turned picture
// per second), and ratio = handler_MBps / libyuv_MBps.
#include <benchmark/benchmark.h>

#include <libyuv.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "jpeg/JpegdRotateHandler.h"

namespace {

using Ovra::Jpegd::JpegdRotateHandler;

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

struct Picture {
  uint32_t w, h, s, hs;
  std::vector<uint8_t> bytes;
  Picture(uint32_t width, uint32_t height) : w(width), h(height), s(Align(width, 64)), hs(Align(height, 16)) {
    bytes.assign(static_cast<size_t>(s) * hs * 3, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31);
  }
  uint8_t* Luma() { return bytes.data(); }
  uint8_t* Chroma() { return bytes.data() + static_cast<size_t>(s) * hs; }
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
    libyuv::CopyPlane(src.bytes.data(), s, dst.bytes.data(), ds, s, static_cast<int>(src.hs) * 3);
  }
  if (!Mirrors(orientation)) return;
  libyuv::MirrorPlane(dst.Luma(), ds, dst.Luma(), ds, dw, dh);
  if (chroma) {
    libyuv::MirrorUVPlane(dst.Chroma(), ds * pitch, dst.Chroma(), ds * pitch,
                          dw * static_cast<int>(layout.widthFactor) / 4, dh / rowDivisor);
  }
}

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
  handler.source = src.bytes.data();
  handler.destination = dst.bytes.data();
  handler.srcWidth = src.w;
  handler.srcHeight = src.h;
  handler.srcWidthStride = src.s;
  handler.srcHeightStride = src.hs;
  handler.copySize = static_cast<uint32_t>(src.bytes.size());
  handler.dstWidth = dst.w;
  handler.dstHeight = dst.h;
  handler.dstWidthStride = dst.s;
  handler.dstHeightStride = dst.hs;
  handler.imageFormat = format;
  // One untimed pass of each first, then the two alternately on the same
  // planes, so that neither meets the caches the other left cold.
  (void)handler.RotateImage();
  Libyuv(orientation, layout, src, dst);
  double handlerSeconds = 0.0;
  double libyuvSeconds = 0.0;
  for (auto _ : state) {
    ovra_bench::Clock::time_point start = ovra_bench::Clock::now();
    (void)handler.RotateImage();
    benchmark::DoNotOptimize(dst.bytes.data());
    handlerSeconds += ovra_bench::MicrosSince(start) / 1e6;
    start = ovra_bench::Clock::now();
    Libyuv(orientation, layout, src, dst);
    benchmark::DoNotOptimize(dst.bytes.data());
    libyuvSeconds += ovra_bench::MicrosSince(start) / 1e6;
  }
  const double megabytes = TurnedBytes(layout, dst) * static_cast<double>(state.iterations()) / 1e6;
  const double handlerRate = handlerSeconds > 0.0 ? megabytes / handlerSeconds : 0.0;
  const double libyuvRate = libyuvSeconds > 0.0 ? megabytes / libyuvSeconds : 0.0;
  state.counters["handler_MBps"] = handlerRate;
  state.counters["libyuv_MBps"] = libyuvRate;
  state.counters["ratio"] = libyuvRate > 0.0 ? handlerRate / libyuvRate : 0.0;
  state.SetLabel(layout.name);
}
BENCHMARK(BM_RotateHandler)
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6, 7, 8}})
    ->ArgsProduct({{4096}, {4096}, {0, 1, 2, 3, 4}, {2, 3, 4, 5, 6, 7, 8}})
    ->ArgNames({"w", "h", "format", "orientation"})
    ->Iterations(8)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
