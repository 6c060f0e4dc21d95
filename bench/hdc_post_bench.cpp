// Round trips of PostMessage over the simulated host-device channel (a
// 4-byte request, an empty reply) with 1 and 8 posters, next to two
// ping-pongs between threads in the same run: a std::condition_variable
// hand-off and a socketpair (SOCK_SEQPACKET, 4 bytes out, 1 byte back).
// After the runs the program prints post time / each baseline for one
// poster, and how many requests each halHdcSend carried with 8 posters
// (mean and largest).
//
//   BM_PostMessage/threads:N  N posters on their own slots of device 0
//   BM_CondVarPingPong        one request and reply through a mutex and
//                             two condition variables
//   BM_SocketpairPingPong     one request and reply through a socketpair
// Counters: items_per_second (round trips), p50_us and p99_us (latency of
// one round trip, averaged over the posting threads).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "hdc/ovra_dev_hdc.h"
#include "hdc/ovra_wrapper_hdc_base.h"
#include "taven_sim/hdc.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kVdecType = 10;

// Every poster thread calls this, and the function-local static makes the first one do the setup
// while the others wait for it. Later runs reuse the same connection. A failed setup aborts the
// program, since no post could be measured without the channel.
void SetUpChannel() {
  static const bool connected = [] {
    ovra_bench::QuietMachine();
    taven_sim::SetCallRecording(false);
    return taven_sim::StartHdcAgent(0) && ovra::OvraDevHdc::GetHdcDevice()->Connect(0);
  }();
  if (!connected) std::abort();
}

// Sorts the caller's samples in place and picks by index: with 200 samples p50 is us[100] and p99
// is us[198]. An empty vector would make those indexes invalid, so it returns first. The library
// sums counters over threads, and kAvgThreads divides that sum by the thread count.
void SetLatencyCounters(benchmark::State& state, std::vector<double>& us) {
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = benchmark::Counter(us[us.size() / 2], benchmark::Counter::kAvgThreads);
  state.counters["p99_us"] = benchmark::Counter(us[us.size() * 99 / 100], benchmark::Counter::kAvgThreads);
  state.SetItemsProcessed(state.iterations());
}

// Requests and sends seen during the 8-poster runs.
struct BatchStats {
  // Sums over all 8-thread calls of the benchmark, including the shorter ones the library may make
  // to settle the iteration count. Batches of 3 and 5 requests give sends 2, requests 8, largest
  // 5.
  uint64_t sends = 0;
  uint64_t requests = 0;
  uint32_t largest = 0;
} g_batches8;

void BM_PostMessage(benchmark::State& state) {
  SetUpChannel();
  ovra::OvraWrapperHdcBase base;
  // The thread index serves as both slot and payload, so 8 posters use slots 0 to 7 and never
  // share one.
  const uint32_t chnl = static_cast<uint32_t>(state.thread_index());
  const ovra::PayloadWriter writer = [chnl](uint8_t* payload) -> uint32_t {
    // A null payload gets only the size, with nothing written.
    if (payload != nullptr) std::memcpy(payload, &chnl, sizeof(chnl));
    return sizeof(chnl);
  };
  const ovra::ReplyParser parser = [](const uint8_t*, uint32_t size) { return static_cast<int32_t>(size); };
  size_t firstBatch = 0;
  // Remembers where this run's batches begin, so those of earlier runs are left out below. The
  // loop's start waits for all threads, so no poster of this run has sent yet.
  if (state.thread_index() == 0) firstBatch = taven_sim::HdcBatches().size();
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const uint32_t code =
        base.PostMessage(ovra::OVRA_MODE_VDEC, 0, static_cast<int32_t>(chnl), kVdecType, writer, parser, 30000);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (code != 0) {
      state.SkipWithError("post failed");
      break;
    }
  }
  SetLatencyCounters(state, us);
  // Only thread 0 adds to g_batches8, so the totals need no lock.
  if (state.thread_index() == 0 && state.threads() == 8) {
    const std::vector<taven_sim::HdcBatch> batches = taven_sim::HdcBatches();
    for (size_t i = firstBatch; i < batches.size(); ++i) {
      ++g_batches8.sends;
      g_batches8.requests += batches[i].requests;
      g_batches8.largest = std::max(g_batches8.largest, batches[i].requests);
    }
  }
}
// Wall time is used because a poster spends much of a round trip waiting, which processor time
// would miss. It also puts "/real_time" into the name that PrintRatios looks up.
BENCHMARK(BM_PostMessage)->Threads(1)->Threads(8)->UseRealTime();

void BM_CondVarPingPong(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable request;
  std::condition_variable reply;
  bool pending = false;
  bool answered = false;
  bool stop = false;
  uint32_t word = 0;
  std::thread peer([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // Waiting releases the mutex, which is how the poster gets in. The flags keep a spurious
      // wakeup, or a notify sent before the wait, from doing harm.
      request.wait(lock, [&] { return pending || stop; });
      if (stop) return;
      pending = false;
      benchmark::DoNotOptimize(word);
      answered = true;
      reply.notify_one();
    }
  });
  std::vector<double> us;
  us.reserve(1 << 16);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(mutex);
    word = 4;
    pending = true;
    request.notify_one();
    reply.wait(lock, [&] { return answered; });
    // Without this reset the next round's wait would return at once, before the peer had answered.
    answered = false;
    lock.unlock();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  {
    // Setting stop under the mutex keeps the peer from missing it between testing its condition
    // and going to sleep. The peer uses these locals by reference, so it must be joined before
    // they go away.
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  request.notify_one();
  peer.join();
  SetLatencyCounters(state, us);
}
BENCHMARK(BM_CondVarPingPong)->UseRealTime();

void BM_SocketpairPingPong(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  std::thread peer([&] {
    uint8_t in[4];
    const uint8_t out = 0;
    // SOCK_SEQPACKET keeps message boundaries, so one read takes one whole request. After the
    // shutdown below, read returns 0 and the loop ends.
    while (read(fds[1], in, sizeof(in)) == static_cast<ssize_t>(sizeof(in))) {
      if (write(fds[1], &out, 1) != 1) return;
    }
  });
  std::vector<double> us;
  us.reserve(1 << 16);
  const uint32_t word = 4;
  uint8_t back = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (write(fds[0], &word, sizeof(word)) != static_cast<ssize_t>(sizeof(word)) || read(fds[0], &back, 1) != 1) {
      state.SkipWithError("ping-pong failed");
      break;
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  // Wakes the peer out of its blocking read. The descriptors are closed only after the join, so
  // the peer never reads a closed one.
  shutdown(fds[0], SHUT_RDWR);
  peer.join();
  close(fds[0]);
  close(fds[1]);
  SetLatencyCounters(state, us);
}
BENCHMARK(BM_SocketpairPingPong)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // Runs without iterations have no usable time. A repeated name overwrites the earlier value,
      // so the last one counts.
      if (run.iterations > 0) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    const auto post = times_.find("BM_PostMessage/real_time/threads:1");
    if (post == times_.end()) return;
    for (const char* baseline : {"BM_CondVarPingPong/real_time", "BM_SocketpairPingPong/real_time"}) {
      const auto base = times_.find(baseline);
      // A baseline that was filtered out, or has no positive time, is skipped, which also avoids
      // dividing by zero.
      if (base == times_.end() || base->second <= 0) continue;
      // Times are in nanoseconds, the library's default unit: a post of 30000 over a baseline of
      // 10000 prints 10.00 us and 2 decimals of ratio, 3.00.
      std::printf("baseline %s: %.2f us; PostMessage (1 poster) / baseline = %.2f\n", baseline, base->second / 1000.0,
                  post->second / base->second);
    }
    if (g_batches8.sends > 0) {
      std::printf("8 posters: %.2f requests per halHdcSend on average, largest %u\n",
                  static_cast<double>(g_batches8.requests) / static_cast<double>(g_batches8.sends),
                  g_batches8.largest);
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
  // The connection is shared by all runs, so it is closed here once, after the last of them.
  ovra::OvraDevHdc::GetHdcDevice()->Disconnect(0);
  benchmark::Shutdown();
  return 0;
}
