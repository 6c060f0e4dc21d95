// The descriptor media library's own cost per request on engine version 200
// in host run mode: a resize, a 256-region batch crop, a PNG decode and a
// JPEG decode, each the operation plus rtStreamSynchronize of the caller's
// stream, with simulated kernels that complete at once; 1 and 8 threads, each
// with a channel, a stream and pictures of its own. The same run times a
// condition-variable ping-pong between as many thread pairs, so that the
// ratio of the p50 latencies is the library's cost over a bare completion
// handed to another thread and back.
//
// Counters: requests_per_s, p50_us and p99_us per request, pingpong_p50_us,
// and ratio_p50 = p50_us / pingpong_p50_us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "ovra_manager.h"
#include "pingpong.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_channel_bench.h"
#include "tvl_ovra.h"

namespace {

using ovra_bench::Clock;
using ovra_bench::MicrosSince;
using ovra_bench::Quantile;
constexpr int kRequestsPerThread = 300;
constexpr uint32_t kRegions = 256;

enum Operation { kResize, kBatchCrop, kPngDecode, kJpegDecode };

// One thread's channel, stream, pictures, batches and configurations.
class Worker {
 public:
  explicit Worker(void* data) : data_(data) {
    channel_ = tvlovraCreateChannelDesc();
    ok_ = channel_ != nullptr && tvlovraCreateChannel(channel_) == 0 && rtStreamCreate(&stream_, 0) == RT_ERROR_NONE;
    input_ = Picture(PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    output_ = Picture(PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    decoded_ = Picture(PIXEL_FORMAT_UNKNOWN);
    resize_ = tvlovraCreateResizeConfig();
    src_ = tvlovraCreateBatchPicDesc(1);
    dst_ = tvlovraCreateBatchPicDesc(kRegions);
    ok_ = ok_ && resize_ != nullptr && src_ != nullptr && dst_ != nullptr;
    if (!ok_) return;
    tvlovraSetPicDescFormat(tvlovraGetPicDesc(src_, 0), PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    for (uint32_t i = 0; i < kRegions; ++i) {
      tvlovraSetPicDescFormat(tvlovraGetPicDesc(dst_, i), PIXEL_FORMAT_YUV_SEMIPLANAR_420);
      areas_.push_back(tvlovraCreateRoiConfig(0, 15, 0, 15));
    }
  }
  ~Worker() {
    for (tvlovraRoiConfig* area : areas_) tvlovraDestroyRoiConfig(area);
    tvlovraDestroyBatchPicDesc(dst_);
    tvlovraDestroyBatchPicDesc(src_);
    tvlovraDestroyResizeConfig(resize_);
    for (tvlovraPicDesc* pic : {input_, output_, decoded_}) tvlovraDestroyPicDesc(pic);
    if (stream_ != nullptr) rtStreamDestroy(stream_);
    if (channel_ != nullptr) {
      tvlovraDestroyChannel(channel_);
      tvlovraDestroyChannelDesc(channel_);
    }
  }
  bool Ok() const { return ok_; }

  bool Run(Operation operation) {
    uint32_t regions = kRegions;
    tvlovraError ret = 0;
    switch (operation) {
      case kResize:
        ret = tvlovraVpcResizeAsync(channel_, input_, output_, resize_, stream_);
        break;
      case kBatchCrop:
        ret = tvlovraVpcBatchCropAsync(channel_, src_, &regions, 1, dst_, areas_.data(), stream_);
        break;
      case kPngDecode:
        ret = tvlovraPngDecodeAsync(channel_, data_, 4096, decoded_, stream_);
        break;
      case kJpegDecode:
        ret = tvlovraJpegDecodeAsync(channel_, data_, 4096, decoded_, stream_);
        break;
    }
    return ret == 0 && rtStreamSynchronize(stream_) == RT_ERROR_NONE;
  }

 private:
  tvlovraPicDesc* Picture(tvlovraPixelFormat format) {
    tvlovraPicDesc* pic = tvlovraCreatePicDesc();
    if (pic == nullptr || tvlovraSetPicDescFormat(pic, format) != 0) ok_ = false;
    return pic;
  }

  void* data_;
  bool ok_ = false;
  tvlovraChannelDesc* channel_ = nullptr;
  rtStream_t stream_ = nullptr;
  tvlovraPicDesc* input_ = nullptr;
  tvlovraPicDesc* output_ = nullptr;
  tvlovraPicDesc* decoded_ = nullptr;
  tvlovraResizeConfig* resize_ = nullptr;
  tvlovraBatchPicDesc* src_ = nullptr;
  tvlovraBatchPicDesc* dst_ = nullptr;
  std::vector<tvlovraRoiConfig*> areas_;
};

void BM_Operation(benchmark::State& state) {
  const auto operation = static_cast<Operation>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  void* data = nullptr;
  if (tvlovraMalloc(&data, 4096) != 0) {
    state.SkipWithError("no stream buffer");
    return;
  }
  std::vector<std::unique_ptr<Worker>> workers;
  for (int t = 0; t < threads; ++t) workers.push_back(std::make_unique<Worker>(data));
  for (const auto& worker : workers) {
    if (!worker->Ok()) {
      state.SkipWithError("worker set-up failed");
      tvlovraFree(data);
      return;
    }
  }
  std::atomic<bool> failed{false};
  std::vector<std::vector<double>> latencies(threads);
  int64_t requests = 0;
  const Clock::time_point begin = Clock::now();
  for (auto _ : state) {
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t) {
      running.emplace_back([&, t] {
        for (int i = 0; i < kRequestsPerThread; ++i) {
          const Clock::time_point start = Clock::now();
          if (!workers[t]->Run(operation)) {
            failed = true;
            return;
          }
          latencies[t].push_back(MicrosSince(start));
        }
      });
    }
    for (std::thread& thread : running) thread.join();
    requests += static_cast<int64_t>(threads) * kRequestsPerThread;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  workers.clear();
  tvlovraFree(data);
  if (failed) state.SkipWithError("a request failed");

  std::vector<double> all;
  for (const auto& lane : latencies) all.insert(all.end(), lane.begin(), lane.end());
  std::vector<double> pingPong = ovra_bench::PingPong(threads, kRequestsPerThread);
  const double p50 = Quantile(all, 0.50);
  const double pingPongP50 = Quantile(pingPong, 0.50);
  state.counters["requests_per_s"] = seconds > 0 ? static_cast<double>(requests) / seconds : 0.0;
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = Quantile(all, 0.99);
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["ratio_p50"] = pingPongP50 > 0 ? p50 / pingPongP50 : 0.0;
}

// Arguments: operation (0 resize, 1 batch crop, 2 PNG decode, 3 JPEG
// decode), threads.
BENCHMARK(BM_Operation)
    ->ArgsProduct({{kResize, kBatchCrop, kPngDecode, kJpegDecode}, {1, 8}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!tvl_bench::UseEngine(200003)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
