// Decoded frames through the decode output queue, next to a
// std::condition_variable ping-pong in the same run.
//
//   BM_FramesToGetFrame/N  the agent sends one frame on each of N channels
//                          (output messages 16); the receive thread queues
//                          them and KO_MPI_VDEC_GetFrame takes each one
//                          (items: frames)
//   BM_EpollWakeup         a thread blocked in OvraEventPoll::Wait (-1) on a
//                          channel's descriptor is woken by one frame pushed
//                          into the queue, takes it and answers through a
//                          condition variable (one round trip per iteration)
//   BM_CondVarPingPong     the same round trip with a condition variable
//                          each way (the baseline)
// After the runs the program prints each run's time / the ping-pong's.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/ovra_epoll.h"
#include "bench_support.h"
#include "hdc/ovra_dev_hdc.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "proxies/vdec_wrapper_hdc.h"
#include "taven_sim/hdc.h"

namespace {

constexpr uint32_t kRecordBytes = 392;

// Device 0 connected, channels 0 to 7 created on it.
ovra::VdecWrapperHdc& Proxy() {
  static ovra::VdecWrapperHdc* proxy = [] {
    ovra_bench::QuietMachine();
    taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);
    (void)taven_sim::StartHdcAgent(0);
    (void)ovra::OvraDevHdc::GetHdcDevice()->Connect(0);
    auto* made = new ovra::VdecWrapperHdc();
    const ovra::koVDEC_CHN_ATTR_S attr{};
    for (int32_t chn = 0; chn < 8; ++chn) (void)made->KO_MPI_VDEC_CreateChn(chn, &attr);
    return made;
  }();
  return *proxy;
}

void BM_FramesToGetFrame(benchmark::State& state) {
  ovra::VdecWrapperHdc& proxy = Proxy();
  const int32_t channels = static_cast<int32_t>(state.range(0));
  taven_sim::HdcOutput frame;
  frame.type = 16;
  frame.payload.assign(kRecordBytes, 0x16);
  ovra::koVIDEO_FRAME_INFO_S out{};
  ovra::koVDEC_STREAM_S stream{};
  for (auto _ : state) {
    for (int32_t chn = 0; chn < channels; ++chn) {
      frame.chnl = static_cast<uint32_t>(chn);
      (void)taven_sim::PushHdcMessage(0, frame);
    }
    for (int32_t chn = 0; chn < channels; ++chn) {
      if (proxy.KO_MPI_VDEC_GetFrame(chn, &out, &stream, -1) != 0) state.SkipWithError("no frame");
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * channels);
}
BENCHMARK(BM_FramesToGetFrame)->Arg(1)->Arg(8)->UseRealTime();

// The answer of the woken thread.
struct Ack {
  std::mutex mutex;
  std::condition_variable cond;
  uint64_t count = 0;
  void Signal() {
    std::lock_guard<std::mutex> lock(mutex);
    ++count;
    cond.notify_one();
  }
  void WaitFor(uint64_t target) {
    std::unique_lock<std::mutex> lock(mutex);
    cond.wait(lock, [&] { return count >= target; });
  }
};

void BM_EpollWakeup(benchmark::State& state) {
  (void)Proxy();
  ovra::VdecChanContext* chan = ovra::VdecChanMgr::GetInstance().GetVdecChan(0, 7);
  chan->Reset();
  ovra::OvraEventPoll poll;
  const int32_t fd = chan->GetFd();
  ovra::koOVRA_EPOLL_EVENT_S interest{ovra::kOvraPollIn, 7};
  (void)poll.Control(ovra::OVRA_EPOLL_CTL_ADD, fd, &interest);
  const std::vector<uint8_t> payload(kRecordBytes, 0x07);
  const std::vector<uint8_t> stop(kRecordBytes, 0xFF);
  Ack ack;
  // Ended by the stop frame pushed after the runs.
  std::thread waiter([&] {
    for (;;) {
      ovra::koOVRA_EPOLL_EVENT_S event{};
      if (poll.Wait(&event, 1, -1) != 1) continue;
      ovra::koVIDEO_FRAME_INFO_S frame{};
      ovra::koVDEC_STREAM_S stream{};
      if (chan->PopFrame(&frame, &stream, 0) != 0) continue;
      const bool last = reinterpret_cast<const uint8_t*>(&frame)[0] == 0xFF;
      ack.Signal();
      if (last) return;
    }
  });
  uint64_t sent = 0;
  for (auto _ : state) {
    (void)chan->PushFrame(payload.data(), kRecordBytes);
    ack.WaitFor(++sent);
  }
  (void)chan->PushFrame(stop.data(), kRecordBytes);
  waiter.join();
  (void)poll.Control(ovra::OVRA_EPOLL_CTL_DEL, fd, nullptr);
  chan->CloseFd();
}
BENCHMARK(BM_EpollWakeup)->UseRealTime();

void BM_CondVarPingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable cond;
  uint64_t posted = 0;
  bool stop = false;
  Ack ack;
  std::thread waiter([&] {
    uint64_t seen = 0;
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      cond.wait(lock, [&] { return posted > seen || stop; });
      if (stop) return;
      seen = posted;
      lock.unlock();
      ack.Signal();
    }
  });
  uint64_t sent = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++posted;
      cond.notify_one();
    }
    ack.WaitFor(++sent);
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
    cond.notify_one();
  }
  waiter.join();
}
BENCHMARK(BM_CondVarPingPong)->UseRealTime();

// Keeps each run's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    auto baseline = times_.find("BM_CondVarPingPong/real_time");
    if (baseline == times_.end() || baseline->second <= 0) return;
    std::printf("baseline condition-variable round trip: %.2f us\n", baseline->second / 1000.0);
    for (const auto& entry : times_) {
      if (entry.first == baseline->first) continue;
      std::printf("%s / ping-pong = %.2f\n", entry.first.c_str(), entry.second / baseline->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  // The device stays connected: the transport's destructor tears it down.
  return 0;
}
