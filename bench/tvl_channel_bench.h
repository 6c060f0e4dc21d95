// Shared harness of the descriptor library's video channel benchmarks: the
// quiet simulated engine, the per-frame send-to-callback clock, a channel's
// report loop, and the run of one lane (a channel with its own sender) per
// channel against a condition-variable ping-pong of as many thread pairs in
// the same run.
//
// A lane type provides: Lane(int index); bool Ok() const (set-up done);
// bool Run(bool closed) (every frame, then the end of stream, which returns
// once all came back); void Latencies(std::vector<double>*) const.
#pragma once

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ovra_manager.h"
#include "pingpong.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"

namespace tvl_bench {

using ovra_bench::Clock;
using ovra_bench::MicrosSince;
using ovra_bench::Quantile;

// The engine answer in host run mode, lines and recordings off; false (after
// a line) when the processor manager chose no processors.
inline bool UseEngine(uint32_t answer) {
  taven_sim::SetOvraVersionAnswer(answer);
  taven_sim::SetRunMode(1);
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogCapacity(1024);
  taven_sim::SetLaunchCapacity(16);
  taven_sim::SetCallRecording(false);
  if (tvl::ovra::OvraManager::GetInstance().GetImageProcessor() == nullptr ||
      tvl::ovra::OvraManager::GetInstance().GetVideoProcessor() == nullptr) {
    std::fprintf(stderr, "the simulated engine answered no known version\n");
    return false;
  }
  return true;
}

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

// Called by the user's callback with the frame's user data (a Sent).
inline void Arrived(void* userData) {
  auto* sent = static_cast<Sent*>(userData);
  sent->latencyUs = MicrosSince(sent->start);
  std::lock_guard<std::mutex> lock(sent->delivered->mu);
  ++sent->delivered->count;
  sent->delivered->cv.notify_one();
}

// An application thread that runs the callbacks of its id until destroyed
// (joined by the destructor).
class ReportLoop {
 public:
  explicit ReportLoop(uint64_t id) : id_(id) {
    thread_ = std::thread([this] {
      while (!stop_.load()) (void)taven_sim::ProcessReports(id_, 20);
    });
  }
  ~ReportLoop() {
    stop_ = true;
    thread_.join();
  }
  uint64_t id() const { return id_; }

 private:
  uint64_t id_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The frames of one lane and their clock.
class FrameClock {
 public:
  explicit FrameClock(int frames) : sent_(static_cast<size_t>(frames)) {
    for (Sent& sent : sent_) sent.delivered = &delivered_;
  }
  // Sends every frame through send(Sent*) (closed: each once the one before
  // came back), then the end of stream through eos(); true when each
  // answered 0 and every frame came back.
  template <typename Send, typename Eos>
  bool Run(bool closed, Send send, Eos eos) {
    {
      std::lock_guard<std::mutex> lock(delivered_.mu);
      delivered_.count = 0;
    }
    const int frames = static_cast<int>(sent_.size());
    for (int i = 0; i < frames; ++i) {
      Sent& sent = sent_[static_cast<size_t>(i)];
      sent.start = Clock::now();
      if (send(&sent) != 0) return false;
      if (closed) {
        std::unique_lock<std::mutex> lock(delivered_.mu);
        if (!delivered_.cv.wait_for(lock, std::chrono::seconds(10), [&] { return delivered_.count > i; })) return false;
      }
    }
    if (eos() != 0) return false;
    std::lock_guard<std::mutex> lock(delivered_.mu);
    return delivered_.count == frames;
  }
  void Latencies(std::vector<double>* all) const {
    for (const Sent& sent : sent_) all->push_back(sent.latencyUs);
  }

 private:
  std::vector<Sent> sent_;
  Delivered delivered_;
};

// state.range(0) lanes, each run by a sender of its own per iteration; then
// the ping-pong of as many pairs and `framesPerChannel` rounds. Counters:
// frames_per_s, p50_us and p99_us (send to callback), pingpong_p50_us,
// pingpong_per_s, ratio_p50 = p50_us / pingpong_p50_us and ratio_rate =
// frames_per_s / pingpong_per_s.
template <typename Lane>
void RunLanes(benchmark::State& state, bool closed, int framesPerChannel) {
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
      // Each sender ends with its lane's end of stream; joined below.
      senders.emplace_back([&] {
        if (!lane->Run(closed)) failed = true;
      });
    }
    for (std::thread& sender : senders) sender.join();
    seconds += MicrosSince(begin) / 1e6;
    frames += static_cast<int64_t>(channels) * framesPerChannel;
    for (const auto& lane : lanes) lane->Latencies(&all);
  }
  lanes.clear();
  if (failed) state.SkipWithError("a send failed");
  ovra_bench::Round pingPong = ovra_bench::TimedPingPong(channels, framesPerChannel);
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

}  // namespace tvl_bench
