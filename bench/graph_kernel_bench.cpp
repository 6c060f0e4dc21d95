// Graph kernel builds per second through the build entry point, each entry
// freed again, for "Resize" 1920x1080 to 640x480 and to 8192x1080 (striped),
// "CropAndResize" with 1 box and with 5 (the most whose TLV nodes fit the
// unsplit 8192-byte area), and 1920x1080 "AdjustContrastWithMean",
// "GaussianBlur" (3 x 3), "AdjustSaturationV2" (three passes) and
// three-channel "RgbToGrayscale" (two passes). The baseline of the same run is the same executor
// set up by hand and handed to the vision processor's TLV call, so the ratio
// is the cost of the kernel layer (registry, descriptor, picture reading,
// checks) over the vision work itself.
//
// Counters: builds_per_s, baseline_per_s and ratio = baseline_per_s /
// builds_per_s.
//
// "WarpPerspective" builds (1920x1080 source, destinations 640x480,
// 1920x1080 and 4096x8192, nearest and bilinear) in entries_per_s, each
// followed by the caller's synchronisation of its stream, against memset of
// the table's bytes (memset_per_s, memset_ratio) and the plain per-pixel
// loop of the table formula over the same table (loop_per_s, loop_ratio) in
// the same run. "DecodeAndCropJpeg" size queries of a 1920x1080 JPEG
// (queries_per_s) against a bare header read (baseline_per_s, ratio).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../tests/media/vpc/executors/remap_lut_reference.h"
#include "../tests/support/picture_maker.h"
#include "bench_support.h"
#include "engine/Runtime.h"
#include "layout/jpeg_decompressor.h"
#include "ovra_graph.h"
#include "taven/runtime.h"
#include "taven_sim/graph.h"
#include "vpc/executors/AdjustSaturationExecutor.h"
#include "vpc/executors/BlurExecutor.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/executors/PixAugExecutor.h"
#include "vpc/executors/ResizeSplitExecutor.h"
#include "vpc/executors/RgbToGrayscaleExecutor.h"
#include "vpc/executors/HostTableStaging.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

using Clock = std::chrono::steady_clock;
// Builds are timed in batches of this size so that the clock reads vanish in the total. With the
// five iterations registered below, each case makes 2500 builds a side.
constexpr int kRuns = 500;
constexpr uint32_t kArgsSize = 204800;
// A tenth of the argument area, 20480 bytes. It is the slice size handed to the TLV call unless a
// case picks another.
constexpr uint32_t kSlice = kArgsSize / 10;
constexpr uint32_t kUnsplit = 8192;
// The largest picture the hand-built cases describe, 8192x1080 with three bytes a pixel:
// 26,542,080 bytes. A case with a larger picture must raise this.
constexpr uint64_t kPictureBytes = 8192ull * 1080 * 3;

// Caller memory of one build: device memory every picture starts at, an
// entry area and an argument area.
struct Memory {
  Memory() : entries(640), args(kArgsSize) { (void)rtMalloc(&pictures, kPictureBytes, 0, 6); }
  ~Memory() { (void)rtFree(pictures); }
  void* pictures = nullptr;
  // The 640 bytes here must agree with the entry size Measure writes into OvraSqeInfo, as must the
  // argument area with kArgsSize.
  std::vector<uint8_t> entries;
  std::vector<uint8_t> args;
};

// Every picture starts at the same address, so source and destination overlap. That does not
// matter here, since the benchmark builds commands and launches none of them.
ko_vpc_pic_info Picture(const Memory& m, uint32_t width, uint32_t height) {
  ko_vpc_pic_info pic{};
  pic.picture_address = reinterpret_cast<uint64_t>(m.pictures);
  pic.picture_format = KO_PIXEL_FORMAT_RGB_888;
  pic.picture_width = width;
  pic.picture_height = height;
  // The stride is in bytes: a width of 1920 gives 5760, and with 1080 rows a buffer of 6,220,800
  // bytes.
  pic.picture_width_stride = width * 3;
  pic.picture_height_stride = height;
  pic.picture_buffer_size = width * height * 3;
  return pic;
}

// Width comes first in the arguments but height first in the shape: Nhwc(640, 480) is {1, 480,
// 640, 3}.
std::vector<int64_t> Nhwc(uint32_t width, uint32_t height) { return {1, height, width, 3}; }

// One measured operation in two forms. `op` goes through the build entry point with `addrs`
// addresses, while `byHand` does the same vision work directly and returns 0 on success. Both must
// describe the same pictures and parameters, or the ratio compares different work.
struct Case {
  std::unique_ptr<taven_sim::GraphOp> op;
  size_t addrs;
  // The baseline: the executor set up by hand and the processor's TLV call.
  std::function<uint32_t(Memory&)> byHand;
};

Case ResizeCase(uint32_t dstW, uint32_t dstH) {
  Case c;
  c.op = std::make_unique<taven_sim::GraphOp>("Resize");
  c.op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(1920, 1080));
  c.op->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(dstW, dstH));
  c.op->StringAttr(4, "linear");
  c.addrs = 2;
  c.byHand = [dstW, dstH](Memory& m) -> uint32_t {
    const ko_vpc_pic_info src = Picture(m, 1920, 1080);
    ko_vpc_pic_info dst = Picture(m, dstW, dstH);
    auto processor = Ovra::Vpc::VpcProcessor::Instance();
    auto* sqe = reinterpret_cast<uint32_t*>(m.entries.data());
    // A destination 640 wide takes the plain executor, and one 8192 wide takes the split executor,
    // whose TLV call gets true as its last argument.
    if (dstW <= 4096) {
      Ovra::Vpc::CropResizePaddingPasteExecutor executor(src, dst);
      if (!executor.SetResizeParaForGraph(0.0, 0.0, 0)) return 1;
      return processor->CreateTlvListForOpKernel(executor, sqe, m.args.data(), kSlice, false);
    }
    Ovra::Vpc::ResizeSplitExecutor executor(src, dst);
    if (!executor.SetUserPara(0)) return 1;
    return processor->CreateTlvListForOpKernel(executor, sqe, m.args.data(), kSlice, true);
  };
  return c;
}

Case CropAndResizeCase(uint32_t boxes) {
  Case c;
  c.op = std::make_unique<taven_sim::GraphOp>("CropAndResize");
  c.op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(1920, 1080));
  std::vector<float> boxValues;
  std::vector<int32_t> sizes;
  for (uint32_t i = 0; i < boxes; ++i) {
    // The box corners are fractions of the source: 0.5 of 1920x1080 ends at 960x540, which is the
    // crop region the hand-built side spells out in pixels.
    boxValues.insert(boxValues.end(), {0.0f, 0.0f, 0.5f, 0.5f});
    sizes.insert(sizes.end(), {224, 224});
  }
  const auto n = static_cast<int64_t>(boxes);
  c.op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {n, 4}).Values(boxValues);
  // One index per box, all 0, because the source batch holds a single picture.
  c.op->AddInput(gx::FORMAT_ND, gx::DT_INT32, {n}).Values(std::vector<int32_t>(boxes, 0));
  c.op->AddInput(gx::FORMAT_ND, gx::DT_INT32, {n, 2}).Values(sizes);
  for (uint32_t i = 0; i < boxes; ++i) c.op->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(224, 224));
  c.op->StringAttr(1, "bilinear");
  // Four inputs (picture, boxes, indices, sizes) and one output per box: five boxes make nine
  // addresses.
  c.addrs = 4 + boxes;
  c.byHand = [boxes](Memory& m) -> uint32_t {
    const ko_vpc_pic_info src = Picture(m, 1920, 1080);
    std::vector<ko_vpc_crop_resize_region> regions(boxes);
    for (ko_vpc_crop_resize_region& r : regions) {
      r.dest_pic_info = Picture(m, 224, 224);
      r.crop_region = {0, 0, 960, 540};
      r.resize_info = {224, 224, 0};
    }
    Ovra::Vpc::CropResizePaddingPasteExecutor executor(src);
    executor.SetTaskGroupNum(10);
    // The executor reports through `split` whether the work had to be divided, and the TLV call
    // below then gets a slice of 20480 bytes instead of the single 8192-byte area. The flag must
    // therefore be read after the parameters are set.
    bool split = false;
    if (!executor.SetBatchCropResizeParaForGraph(regions.data(), boxes, split)) return 1;
    return Ovra::Vpc::VpcProcessor::Instance()->CreateTlvListForOpKernel(
        executor, reinterpret_cast<uint32_t*>(m.entries.data()), m.args.data(), split ? kSlice : kUnsplit, true);
  };
  return c;
}

// The vision processor's TLV call for an executor set up by hand, in slice 0.
uint32_t ByHand(Memory& m, Ovra::Vpc::OperatorExecutor& executor, uint32_t slice = kSlice) {
  return Ovra::Vpc::VpcProcessor::Instance()->CreateTlvListForOpKernel(
      executor, reinterpret_cast<uint32_t*>(m.entries.data()), m.args.data(), slice, false);
}

// A 1920x1080 NHWC picture operator with float32 value inputs.
Case PictureCase(const char* type, const std::vector<std::vector<float>>& values, size_t extraAddrs = 0) {
  Case c;
  c.op = std::make_unique<taven_sim::GraphOp>(type);
  c.op->AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(1920, 1080));
  c.op->AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(1920, 1080));
  for (const std::vector<float>& v : values) {
    c.op->AddInput(gx::FORMAT_ND, gx::DT_FLOAT, {static_cast<int64_t>(v.size())}).Values(v);
  }
  // One address each for the picture, the output and every value input, then the extra ones:
  // AdjustSaturationV2 has 2 + 1 + 2 = 5, and RgbToGrayscale 2 + 0 + 1 = 3.
  c.addrs = 2 + values.size() + extraAddrs;
  return c;
}

Case ContrastCase() {
  // The first value input holds the three channel means and the second the contrast factor. The
  // hand-built side passes the same numbers in one list with the factor first: 1.5, then 0.5, 0.25
  // and 1.0.
  Case c = PictureCase("AdjustContrastWithMean", {{0.5f, 0.25f, 1.0f}, {1.5f}});
  c.byHand = [](Memory& m) -> uint32_t {
    const ko_vpc_pic_info pic = Picture(m, 1920, 1080);
    Ovra::Vpc::PixAugExecutor executor(pic, pic);
    if (!executor.CheckCommonParaForGraph() ||
        !executor.CheckSupportedPicFmtForGraph(pic.picture_format, pic.picture_format)) {
      return 1;
    }
    executor.SetContrastParam(ko_contrast_config{{1.5, 0.5, 0.25, 1.0}});
    return ByHand(m, executor);
  };
  return c;
}

Case BlurCase() {
  Case c = PictureCase("GaussianBlur", {});
  // These attributes repeat the kernel size 3 x 3 and the sigmas of 1.0 that the hand-built
  // parameters set, so a change to one side needs the same change on the other.
  c.op->ListIntAttr(0, {3, 3}).ListFloatAttr(1, {1.0f, 1.0f}).StringAttr(2, "reflect");
  c.byHand = [](Memory& m) -> uint32_t {
    ko_gaussian_blur_param param{};
    param.src = Picture(m, 1920, 1080);
    param.dst = param.src;
    param.kernel_width = 3;
    param.kernel_height = 3;
    param.sigma_x = 1.0;
    param.sigma_y = 1.0;
    param.border_type = KO_VPC_BORD_TYPE_2;
    Ovra::Vpc::BlurExecutor executor(param.src, param.dst);
    // The parameters are checked before they are handed over. A refusal returns 1, which stops the
    // benchmark instead of timing an incomplete build.
    if (!executor.CheckGaussianParamForGraph(param)) return 1;
    executor.SetGaussianParam(param);
    return ByHand(m, executor, 20480);
  };
  return c;
}

// The grey plane of a 1920x1080 destination in workspace memory.
ko_vpc_pic_info GreyPlane(const Memory& m) {
  ko_vpc_pic_info grey = Picture(m, 1920, 1080);
  grey.picture_format = KO_PIXEL_FORMAT_YUV_400;
  // The grey plane has one byte a pixel, so its stride is the width, 1920, rather than the 5760
  // that Picture sets for RGB.
  grey.picture_width_stride = 1920;
  return grey;
}

Case SaturationV2Case() {
  // The two extra addresses stand for workspace memory, on top of the picture, the output and the
  // one value input.
  Case c = PictureCase("AdjustSaturationV2", {{0.3f}}, 2);
  c.op->StringAttr(0, "HWC");
  c.byHand = [](Memory& m) -> uint32_t {
    const ko_vpc_pic_info pic = Picture(m, 1920, 1080);
    ko_vpc_blending_config blend{};
    blend.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
    // The first two weights add up to 1 (0.3 and 0.7) and the third is 0. The 0.3 is the value
    // given to the operator above.
    blend.add_weight = {0.3f, 1.0f - 0.3f, 0.0f};
    Ovra::Vpc::AdjustSaturationExecutor executor(pic, pic);
    executor.SetUserPara(GreyPlane(m), pic, blend);
    if (!executor.CheckUserPicForGraph()) return 1;
    return ByHand(m, executor);
  };
  return c;
}

Case GrayscaleCase() {
  Case c = PictureCase("RgbToGrayscale", {}, 1);
  c.op->StringAttr(0, "HWC").IntAttr(1, 3);
  c.byHand = [](Memory& m) -> uint32_t {
    const ko_vpc_pic_info pic = Picture(m, 1920, 1080);
    Ovra::Vpc::RgbToGrayscaleExecutor executor(pic, pic);
    // The 3 matches the operator's integer attribute above, and the picture memory doubles as the
    // workspace.
    executor.SetRgbToGrayscaleParams(3, m.pictures);
    return ByHand(m, executor);
  };
  return c;
}

// Seconds for kRuns runs of `run`, each followed by freeing its entry;
// false when a run failed.
template <typename Run>
bool Time(Memory& m, Run run, double& seconds) {
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kRuns; ++i) {
    // A failed run returns without writing `seconds`, so callers must test the result before they
    // add the time.
    if (!run()) return false;
    // Freed after every run, because the next build reuses the same entry area and would otherwise
    // leave the previous run's memory behind. The cost falls inside the timed span of both sides
    // alike.
    Ovra::FreeSqeReadOnlyMem(m.entries.data());
  }
  seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

// Each iteration times one batch through the build entry point and then one batch by hand, so both
// sides run under the same conditions of the machine. The sums over all iterations give the
// counters, and the first failure ends the benchmark with no counters set.
void Measure(benchmark::State& state, const std::function<Case()>& make) {
  ovra_bench::QuietMachine();
  Memory m;
  Case c = make();
  // All addresses are the one picture block; only their number has to fit the operator.
  const std::vector<void*> addrs(c.addrs, m.pictures);
  gxrt::OvraContext* context = c.op->Context();
  double buildSeconds = 0.0;
  double handSeconds = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    double seconds = 0.0;
    const bool built = Time(
        m,
        [&] {
          // The record is made anew for each run, so nothing a build may write into it carries
          // over to the next.
          OvraSqeInfo info{reinterpret_cast<uint32_t*>(m.entries.data()), 640, 0, m.args.data(), kArgsSize};
          return Ovra::BuildOvraCmdlistV2(context, addrs, info) == 0;
        },
        seconds);
    if (!built) {
      state.SkipWithError("a build failed");
      return;
    }
    buildSeconds += seconds;
    if (!Time(
            m, [&] { return c.byHand(m) == 0; }, seconds)) {
      state.SkipWithError("a build by hand failed");
      return;
    }
    handSeconds += seconds;
    // Added once for both sides, since each of them has just made kRuns builds.
    runs += kRuns;
  }
  const double buildsPerS = buildSeconds > 0.0 ? static_cast<double>(runs) / buildSeconds : 0.0;
  const double handPerS = handSeconds > 0.0 ? static_cast<double>(runs) / handSeconds : 0.0;
  state.counters["builds_per_s"] = buildsPerS;
  state.counters["baseline_per_s"] = handPerS;
  // The ratio says how many hand-made builds fit into one kernel build. If 500 builds take 10 ms
  // and 500 by hand take 5 ms, the rates are 50,000 and 100,000 a second and the ratio is 2.
  state.counters["ratio"] = buildsPerS > 0.0 ? handPerS / buildsPerS : 0.0;
}

void BM_ResizeTo640x480(benchmark::State& state) {
  Measure(state, [] { return ResizeCase(640, 480); });
}
void BM_ResizeTo8192x1080(benchmark::State& state) {
  Measure(state, [] { return ResizeCase(8192, 1080); });
}
void BM_CropAndResize1Box(benchmark::State& state) {
  Measure(state, [] { return CropAndResizeCase(1); });
}
void BM_CropAndResize5Boxes(benchmark::State& state) {
  Measure(state, [] { return CropAndResizeCase(5); });
}

void BM_AdjustContrastWithMean(benchmark::State& state) { Measure(state, ContrastCase); }
void BM_GaussianBlur3x3(benchmark::State& state) { Measure(state, BlurCase); }
void BM_AdjustSaturationV2(benchmark::State& state) { Measure(state, SaturationV2Case); }
void BM_RgbToGrayscale3Channels(benchmark::State& state) { Measure(state, GrayscaleCase); }

// The iteration count is fixed because one iteration is already two batches of 500 builds.
BENCHMARK(BM_ResizeTo640x480)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ResizeTo8192x1080)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CropAndResize1Box)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CropAndResize5Boxes)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AdjustContrastWithMean)->UseRealTime()->Iterations(5);
BENCHMARK(BM_GaussianBlur3x3)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AdjustSaturationV2)->UseRealTime()->Iterations(5);
BENCHMARK(BM_RgbToGrayscale3Channels)->UseRealTime()->Iterations(5);

// ---- WarpPerspective -------------------------------------------------------------

const std::vector<double> kPerspective = {1.01, 0.02, -3.0, 0.01, 0.99, 2.0, 1e-5, 2e-5, 1.0};

// Unlike Time, this runs the body once and knows nothing of failure: callers carry that out
// through a captured flag.
template <typename Run>
double SecondsOf(Run run) {
  const Clock::time_point start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_WarpPerspective(benchmark::State& state) {
  ovra_bench::QuietMachine();
  const auto width = static_cast<uint32_t>(state.range(0));
  const auto height = static_cast<uint32_t>(state.range(1));
  const bool nearest = state.range(2) == 1;
  // The table takes eight bytes per destination pixel: 2,457,600 for 640x480 and 268,435,456 for
  // 4096x8192.
  const uint64_t tableBytes = static_cast<uint64_t>(width) * height * 8;
  // One block serves the pictures (the engine reads no pixel) and the table.
  void* block = nullptr;
  void* stream = nullptr;
  // The larger of the two sizes is taken because a small table needs less than the pictures: for
  // 640x480 the 26,542,080 picture bytes decide, for 4096x8192 the table does.
  if (rtMalloc(&block, std::max<uint64_t>(tableBytes, kPictureBytes), 0, 6) != RT_ERROR_NONE ||
      Ovra::Runtime::CreateStream(&stream) != 0) {
    state.SkipWithError("no device memory or stream");
    return;
  }
  taven_sim::GraphOp op("WarpPerspective");
  op.AddInput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(1920, 1080));
  op.AddInput(gx::FORMAT_ND, gx::DT_DOUBLE, {9}).Values(kPerspective);
  op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(width, height));
  op.StringAttr(2, nearest ? "nearest" : "bilinear").StringAttr(3, "BORDER_REPLICATE").StringAttr(5, "HWC");
  op.Stream(stream);
  gxrt::OvraContext* context = op.Context();
  // Two inputs, the output and one address more, all pointing at the same block.
  const std::vector<void*> addrs(4, block);
  std::vector<uint8_t> entries(640);
  std::vector<uint8_t> args(kArgsSize);
  // The host copy holds 32-bit values, so a quarter of the byte count, or two per destination
  // pixel.
  std::vector<int32_t> host(static_cast<size_t>(tableBytes / 4));
  double buildSeconds = 0.0;
  double memsetSeconds = 0.0;
  double loopSeconds = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    bool built = true;
    // The timed span covers the build and the wait for its stream. The wait stands on the left of
    // its &&, so it also runs after a failed build and does not hide that failure.
    buildSeconds += SecondsOf([&] {
      OvraSqeInfo info{reinterpret_cast<uint32_t*>(entries.data()), 640, 0, args.data(), kArgsSize};
      built = Ovra::BuildOvraCmdlistV2(context, addrs, info) == 0;
      // The caller's synchronisation, so that host buffers do not pile up.
      built = Ovra::Runtime::SynchronizeStream(stream) == 0 && built;
    });
    // The entry is freed outside the timed span, and before the result is tested, so that a failed
    // build is cleaned up too.
    Ovra::FreeSqeReadOnlyMem(entries.data());
    if (!built) {
      state.SkipWithError("a build failed");
      // This is a break and not a return, so that the release of the staging buffers, the stream
      // and the block after the loop still takes place.
      break;
    }
    // The fill value changes with each run, and DoNotOptimize makes the buffer count as used, so
    // the compiler cannot drop the stores.
    memsetSeconds += SecondsOf([&] { std::memset(host.data(), runs & 0xFF, tableBytes); });
    benchmark::DoNotOptimize(host.data());
    // The reference loop gets the same matrix, size and interpolation as the operator, so it
    // computes a table of equal size.
    loopSeconds += SecondsOf(
        [&] { remap_lut_reference::Perspective(kPerspective, width, height, nearest ? 1 : 0, false, host.data()); });
    benchmark::DoNotOptimize(host.data());
    ++runs;
  }
  const auto perS = [&](double seconds) { return seconds > 0.0 ? static_cast<double>(runs) / seconds : 0.0; };
  const double builds = perS(buildSeconds);
  state.counters["entries_per_s"] = builds;
  state.counters["memset_per_s"] = perS(memsetSeconds);
  state.counters["loop_per_s"] = perS(loopSeconds);
  // Read as the number of table-sized memsets one build costs; loop_ratio does the same for the
  // per-pixel loop.
  state.counters["memset_ratio"] = builds > 0.0 ? perS(memsetSeconds) / builds : 0.0;
  state.counters["loop_ratio"] = builds > 0.0 ? perS(loopSeconds) / builds : 0.0;
  (void)Ovra::Vpc::HostTableStaging::ReleaseFinished();
  (void)Ovra::Runtime::DestroyStream(stream);
  (void)rtFree(block);
}
BENCHMARK(BM_WarpPerspective)
    ->ArgNames({"w", "h", "nearest"})
    ->Args({640, 480, 1})
    ->Args({640, 480, 0})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({4096, 8192, 1})
    ->Args({4096, 8192, 0})
    ->UseRealTime()
    ->Iterations(3);

// ---- DecodeAndCropJpeg size queries ---------------------------------------------

[[noreturn]] void ThrowingErrorExit(j_common_ptr) { throw std::runtime_error("jpeg error"); }

void BM_DecodeAndCropJpegSizeQuery(benchmark::State& state) {
  ovra_bench::QuietMachine();
  ovra_test::JpegRecipe recipe;
  recipe.width = 1920;
  recipe.height = 1080;
  const std::vector<uint8_t> jpeg = ovra_test::MakeJpeg(recipe);
  std::vector<uint8_t> data(16);
  const uint64_t offset = 16;
  const uint64_t length = jpeg.size();
  // The input is laid out as a string tensor: eight bytes of offset, eight bytes of length, then
  // the JPEG itself. The offset is 16 because the picture starts right after these two fields.
  std::memcpy(data.data(), &offset, 8);
  std::memcpy(data.data() + 8, &length, 8);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  taven_sim::GraphOp op("DecodeAndCropJpeg");
  op.AddInput(gx::FORMAT_ND, gx::DT_UINT8, {static_cast<int64_t>(data.size())}).Host(data);
  // The crop window covers the whole picture, with vertical values before horizontal ones: start
  // 0, 0 and extent 1080 by 1920.
  op.AddInput(gx::FORMAT_ND, gx::DT_UINT32, {4}).Values(std::vector<uint32_t>{0, 0, 1080, 1920});
  op.AddOutput(gx::FORMAT_NHWC, gx::DT_UINT8, Nhwc(1920, 1080));
  op.StringAttr(6, "HWC");
  gxrt::OvraContext* context = op.Context();
  double querySeconds = 0.0;
  double readSeconds = 0.0;
  int64_t runs = 0;
  for (auto _ : state) {
    bool ok = true;
    querySeconds += SecondsOf([&] {
      for (int i = 0; i < kRuns; ++i) {
        uint64_t size = 0;
        // The expected size is 1920 x 1088 x 3 = 6,266,880 bytes, the height of 1080 being rounded
        // up to a multiple of 16. With `ok` last in the chain, every query runs and an earlier
        // failure is kept.
        ok = Ovra::CalcOpWorkspaceMemSize(context, size) == 0 && size == 6266880 && ok;
      }
    });
    readSeconds += SecondsOf([&] {
      for (int i = 0; i < kRuns; ++i) {
        try {
          // libjpeg does not allow its error handler to return, and its default handler ends the
          // process. The handler passed here throws instead, and the catch below turns that into a
          // cleared flag.
          ovra::JpegDecompressor decompressor(ThrowingErrorExit);
          decompressor.ReadHeader(jpeg.data(), jpeg.size(), ovra::JpegDecompressor::App1::kNone);
          benchmark::DoNotOptimize(decompressor.Get().image_width);
        } catch (...) {
          ok = false;
        }
      }
    });
    // Both timed loops share the flag, so one test after them covers the queries and the header
    // reads.
    if (!ok) {
      state.SkipWithError("a size query or header read failed");
      return;
    }
    runs += kRuns;
  }
  const double queries = querySeconds > 0.0 ? static_cast<double>(runs) / querySeconds : 0.0;
  const double reads = readSeconds > 0.0 ? static_cast<double>(runs) / readSeconds : 0.0;
  state.counters["queries_per_s"] = queries;
  state.counters["baseline_per_s"] = reads;
  // Shows how many bare header reads one size query costs; near 1 means that the query does little
  // beyond reading the header.
  state.counters["ratio"] = queries > 0.0 ? reads / queries : 0.0;
}
BENCHMARK(BM_DecodeAndCropJpegSizeQuery)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
