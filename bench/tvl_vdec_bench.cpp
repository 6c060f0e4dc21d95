// Video decode through the descriptor media library on engine version 200 in
// host run mode, with 1 and 8 channels, each with a sending thread and a
// report thread of its own, on simulated kernels that decode at once:
//   BM_DecodeStream: every frame sent back to back, then the end of stream;
//     frames per second (the latencies include the frames queued before);
//   BM_DecodeLatency: the next frame sent once the previous one's callback
//     ran; the latency from a frame's send to its callback on the report
//     thread.
// The same run times a condition-variable ping-pong between as many thread
// pairs (the floor of a hand-over to another thread and back).
//
// Counters: frames_per_s, p50_us and p99_us (send to callback),
// pingpong_p50_us, pingpong_per_s, ratio_p50 = p50_us / pingpong_p50_us and
// ratio_rate = frames_per_s / pingpong_per_s.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ovra_manager.h"
#include "pingpong.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"

namespace {

using ovra_bench::Clock;
using ovra_bench::MicrosSince;
using ovra_bench::Quantile;

constexpr int kFramesPerChannel = 400;

// The frames a channel's callback has seen.
struct Delivered {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
};

// One frame sent: when, and the latency its callback measured.
struct Sent {
  Clock::time_point start;
  double latencyUs = 0.0;
  Delivered* delivered = nullptr;
};

void OnFrame(tvlovraStreamDesc*, tvlovraPicDesc*, void* userData) {
  auto* sent = static_cast<Sent*>(userData);
  sent->latencyUs = MicrosSince(sent->start);
  std::lock_guard<std::mutex> lock(sent->delivered->mu);
  ++sent->delivered->count;
  sent->delivered->cv.notify_one();
}

// A channel with its report thread, one input and one output reused by
// every frame.
class Lane {
 public:
  explicit Lane(int index) : threadId_(5000 + static_cast<uint64_t>(index)), sent_(kFramesPerChannel) {
    // Joined in the destructor.
    reports_ = std::thread([this] {
      while (!stop_.load()) (void)taven_sim::ProcessReports(threadId_, 20);
    });
    desc_ = tvlvdecCreateChannelDesc();
    input_ = tvlovraCreateStreamDesc();
    eos_ = tvlovraCreateStreamDesc();
    output_ = tvlovraCreatePicDesc();
    ok_ = desc_ != nullptr && input_ != nullptr && eos_ != nullptr && output_ != nullptr &&
          tvlovraMalloc(&packet_, 4096) == 0 && tvlovraMalloc(&picture_, 4096) == 0 &&
          tvlovraSetStreamDescData(input_, packet_) == 0 && tvlovraSetStreamDescSize(input_, 4096) == 0 &&
          tvlovraSetStreamDescEos(eos_, 1) == 0 && tvlovraSetPicDescData(output_, picture_) == 0 &&
          tvlvdecSetChannelDescChannelId(desc_, static_cast<uint32_t>(index)) == 0 &&
          tvlvdecSetChannelDescThreadId(desc_, threadId_) == 0 && tvlvdecSetChannelDescCallback(desc_, OnFrame) == 0 &&
          tvlvdecCreateChannel(desc_) == 0;
    created_ = ok_;
    for (Sent& sent : sent_) sent.delivered = &delivered_;
  }
  ~Lane() {
    if (created_) (void)tvlvdecDestroyChannel(desc_);
    stop_ = true;
    reports_.join();
    (void)tvlvdecDestroyChannelDesc(desc_);
    (void)tvlovraDestroyStreamDesc(input_);
    (void)tvlovraDestroyStreamDesc(eos_);
    (void)tvlovraDestroyPicDesc(output_);
    if (packet_ != nullptr) (void)tvlovraFree(packet_);
    if (picture_ != nullptr) (void)tvlovraFree(picture_);
  }
  bool Ok() const { return ok_; }

  // Sends every frame (closed: each once the one before came back), then
  // the end of stream, which returns once all came back.
  bool Run(bool closed) {
    {
      std::lock_guard<std::mutex> lock(delivered_.mu);
      delivered_.count = 0;
    }
    for (int i = 0; i < kFramesPerChannel; ++i) {
      Sent& sent = sent_[static_cast<size_t>(i)];
      sent.start = Clock::now();
      if (tvlvdecSendFrame(desc_, input_, output_, nullptr, &sent) != 0) return false;
      if (closed) {
        std::unique_lock<std::mutex> lock(delivered_.mu);
        if (!delivered_.cv.wait_for(lock, std::chrono::seconds(10), [&] { return delivered_.count > i; })) return false;
      }
    }
    if (tvlvdecSendFrame(desc_, eos_, nullptr, nullptr, nullptr) != 0) return false;
    std::lock_guard<std::mutex> lock(delivered_.mu);
    return delivered_.count == kFramesPerChannel;
  }
  void Latencies(std::vector<double>* all) const {
    for (const Sent& sent : sent_) all->push_back(sent.latencyUs);
  }

 private:
  uint64_t threadId_;
  std::atomic<bool> stop_{false};
  std::thread reports_;
  tvlvdecChannelDesc* desc_ = nullptr;
  tvlovraStreamDesc* input_ = nullptr;
  tvlovraStreamDesc* eos_ = nullptr;
  tvlovraPicDesc* output_ = nullptr;
  void* packet_ = nullptr;
  void* picture_ = nullptr;
  bool ok_ = false;
  bool created_ = false;
  std::vector<Sent> sent_;
  Delivered delivered_;
};

void RunDecode(benchmark::State& state, bool closed) {
  const int channels = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<Lane>> lanes;
  for (int c = 0; c < channels; ++c) lanes.push_back(std::make_unique<Lane>(c));
  for (const auto& lane : lanes) {
    if (!lane->Ok()) {
      state.SkipWithError("channel set-up failed");
      return;
    }
  }
  std::atomic<bool> failed{false};
  std::vector<double> all;
  int64_t frames = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const Clock::time_point begin = Clock::now();
    std::vector<std::thread> senders;
    for (auto& lane : lanes) {
      senders.emplace_back([&] {
        if (!lane->Run(closed)) failed = true;
      });
    }
    for (std::thread& sender : senders) sender.join();
    seconds += MicrosSince(begin) / 1e6;
    frames += static_cast<int64_t>(channels) * kFramesPerChannel;
    for (const auto& lane : lanes) lane->Latencies(&all);
  }
  lanes.clear();
  if (failed) state.SkipWithError("a send failed");
  ovra_bench::Round pingPong = ovra_bench::TimedPingPong(channels, kFramesPerChannel);
  const double p50 = Quantile(all, 0.50);
  const double pingPongP50 = Quantile(pingPong.latencies_us, 0.50);
  const double rate = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
  state.counters["frames_per_s"] = rate;
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = Quantile(all, 0.99);
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["pingpong_per_s"] = pingPong.TasksPerSecond();
  state.counters["ratio_p50"] = pingPongP50 > 0 ? p50 / pingPongP50 : 0.0;
  state.counters["ratio_rate"] = pingPong.TasksPerSecond() > 0 ? rate / pingPong.TasksPerSecond() : 0.0;
}

void BM_DecodeStream(benchmark::State& state) { RunDecode(state, false); }
void BM_DecodeLatency(benchmark::State& state) { RunDecode(state, true); }

// Argument: channels.
BENCHMARK(BM_DecodeStream)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLatency)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  taven_sim::SetOvraVersionAnswer(200003);
  taven_sim::SetRunMode(1);
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogCapacity(1024);
  taven_sim::SetLaunchCapacity(16);
  taven_sim::SetCallRecording(false);
  if (tvl::ovra::OvraManager::GetInstance().GetVideoProcessor() == nullptr) {
    std::fprintf(stderr, "the simulated engine answered no known version\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
