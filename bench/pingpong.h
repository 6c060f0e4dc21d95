// The baseline of the round-trip benchmarks: a condition-variable ping-pong
// between thread pairs (the floor of a completion that crosses to another
// thread and back), and the latency helpers they share.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ovra_bench {

using Clock = std::chrono::steady_clock;

inline double Quantile(std::vector<double>& all, double q) {
  if (all.empty()) return 0.0;
  std::sort(all.begin(), all.end());
  return all[static_cast<size_t>(q * static_cast<double>(all.size() - 1))];
}

inline double MicrosSince(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// CPU time of every thread of the process, microseconds.
inline double ProcessCpuUs() {
  timespec ts{};
  (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// Latencies of a round of round trips and how long the round took.
struct Round {
  std::vector<double> latencies_us;
  double seconds = 0.0;
  double TasksPerSecond() const { return seconds > 0.0 ? static_cast<double>(latencies_us.size()) / seconds : 0.0; }
};

// One ping-pong partner: a flag and its condition variable.
struct Mailbox {
  static constexpr std::chrono::seconds kAnswerLimit{10};
  std::mutex mu;
  std::condition_variable cv;
  bool full = false;

  void Post() {
    std::lock_guard<std::mutex> lock(mu);
    full = true;
    cv.notify_one();
  }
  bool Take() {
    std::unique_lock<std::mutex> lock(mu);
    const bool ok = cv.wait_for(lock, kAnswerLimit, [&] { return full; });
    full = false;
    return ok;
  }
};

// Round-trip latencies in microseconds of `pairs` ping-pong pairs, `rounds`
// each.
inline std::vector<double> PingPong(int pairs, int rounds) {
  std::vector<std::unique_ptr<Mailbox>> pings;
  std::vector<std::unique_ptr<Mailbox>> pongs;
  for (int p = 0; p < pairs; ++p) {
    pings.push_back(std::make_unique<Mailbox>());
    pongs.push_back(std::make_unique<Mailbox>());
  }
  std::vector<std::vector<double>> latencies(pairs);
  std::vector<std::thread> threads;
  for (int p = 0; p < pairs; ++p) {
    // Each answerer answers exactly `rounds` pings and is joined below.
    threads.emplace_back([&, p] {
      for (int i = 0; i < rounds && pings[p]->Take(); ++i) pongs[p]->Post();
    });
    threads.emplace_back([&, p] {
      for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        pings[p]->Post();
        if (!pongs[p]->Take()) return;
        latencies[p].push_back(MicrosSince(start));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<double> all;
  for (const std::vector<double>& lane : latencies) all.insert(all.end(), lane.begin(), lane.end());
  return all;
}

// PingPong with the time the round took, for throughput ratios.
inline Round TimedPingPong(int pairs, int rounds) {
  Round round;
  const Clock::time_point begin = Clock::now();
  round.latencies_us = PingPong(pairs, rounds);
  round.seconds = MicrosSince(begin) / 1e6;
  return round;
}

// Runs `lane(t, latencies)` on `threads` threads (t = 0 .. threads - 1),
// each appending its round trips' latencies in microseconds, joins them and
// answers all latencies with the time the round took.
template <typename Lane>
Round TimedLanes(int threads, Lane lane) {
  std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
  std::vector<std::thread> workers;
  const Clock::time_point begin = Clock::now();
  // Each lane ends by itself (its round trips done or failed); joined below.
  for (int t = 0; t < threads; ++t) workers.emplace_back([&, t] { lane(t, latencies[static_cast<size_t>(t)]); });
  for (std::thread& worker : workers) worker.join();
  Round round;
  round.seconds = MicrosSince(begin) / 1e6;
  for (const std::vector<double>& one : latencies) {
    round.latencies_us.insert(round.latencies_us.end(), one.begin(), one.end());
  }
  return round;
}

}  // namespace ovra_bench
