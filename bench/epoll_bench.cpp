// The user-space event poll against Linux eventfd + epoll_wait doing the same
// work in the same run:
//   PushToWake   ping-pong between two threads, each waking the other through
//                one channel (time per round trip: two push-to-wake hops);
//   Events       one push on each of 1 or 64 channels, one wait, one drain
//                (items per second = events per second);
//   IdleRegs     one active channel among 0 or 10,000 idle registrations: a
//                wait must cost O(ready), not O(registered).
// Each comes level- and edge-triggered (bit 31 / EPOLLET).
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ovra_epoll.h"
#include "base/ovra_files.h"
#include "taven/alog.h"
#include "taven_sim/sim.h"

namespace {

// A channel with a count of queued results, as the media channels keep.
class BenchChannel : public ovra::OvraChanFile {
 public:
  // The null second argument, where BenchPoll passes a deleter, leaves nothing to run at close:
  // the channel belongs to the scope or unique_ptr that made it.
  BenchChannel() { fd_ = ovra::OvraFileRepo::Instance().Open(this, nullptr, ovra::OVRA_FILE_TYPE_CHAN); }
  ~BenchChannel() override { ovra::OvraFileRepo::Instance().Close(fd_); }
  uint32_t Poll() override {
    // Poll can run on the waiting thread while Push or Drain runs on another, so all three take
    // the lock before they touch the count.
    std::lock_guard<std::mutex> lock(lock_);
    return queued_ > 0 ? ovra::kOvraPollIn : 0;
  }
  void Push() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      ++queued_;
    }
    // The count goes up before the wake-up, so a waiter that polls on waking already sees the
    // event. The lock is released by then because Poll takes the same non-recursive mutex.
    WakeupAll();
  }
  void Drain() {
    std::lock_guard<std::mutex> lock(lock_);
    // Drain clears the whole count, not one push: after three pushes a single drain leaves 0. An
    // eventfd read does the same.
    queued_ = 0;
  }
  int fd() const { return fd_; }

 private:
  std::mutex lock_;
  uint64_t queued_ = 0;
  int fd_ = -1;
};

// A poll with its descriptor; the descriptor's close deletes the poll.
class BenchPoll {
 public:
  BenchPoll() : poll_(new ovra::OvraEventPoll()) {
    ovra::OvraEventPoll* poll = poll_;
    // The deleter captures the poll pointer itself rather than `this`, so it needs nothing from
    // the BenchPoll object. After a successful Open the descriptor owns the poll and `poll_` is
    // only a borrowed pointer.
    fd_ = ovra::OvraFileRepo::Instance().Open(poll, [poll] { delete poll; }, ovra::OVRA_FILE_TYPE_EPOLL);
  }
  ~BenchPoll() { ovra::OvraFileRepo::Instance().Close(fd_); }
  bool Add(const BenchChannel& channel, bool edge, uint64_t data) {
    const ovra::koOVRA_EPOLL_EVENT_S event{ovra::kOvraPollIn | (edge ? ovra::kOvraEpollEdgeTriggered : 0u), data};
    // A poll whose descriptor could not be opened fails here, so callers see one kind of set-up
    // error.
    return fd_ >= 0 && poll_->Control(ovra::OVRA_EPOLL_CTL_ADD, channel.fd(), &event) == 0;
  }
  int Wait(ovra::koOVRA_EPOLL_EVENT_S* events, int maxEvents, int timeout) {
    return poll_->Wait(events, maxEvents, timeout);
  }

 private:
  ovra::OvraEventPoll* poll_;
  int fd_ = -1;
};

// An eventfd registered in a kernel event poll.
struct KernelPoll {
  KernelPoll() : fd(epoll_create1(0)) {}
  ~KernelPoll() { close(fd); }
  bool Add(int efd, bool edge, uint64_t data) {
    epoll_event event{};
    event.events = EPOLLIN | (edge ? EPOLLET : 0u);
    event.data.u64 = data;
    return epoll_ctl(fd, EPOLL_CTL_ADD, efd, &event) == 0;
  }
  int fd;
};

struct EventFd {
  // With EFD_NONBLOCK a drain of an empty counter returns at once instead of blocking the
  // benchmark.
  EventFd() : fd(eventfd(0, EFD_NONBLOCK)) {}
  ~EventFd() { close(fd); }
  void Push() const {
    // An eventfd takes writes of exactly eight bytes and adds the value to its counter, so each
    // push adds 1.
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof(one));
  }
  void Drain() const {
    uint64_t value = 0;
    (void)!read(fd, &value, sizeof(value));
  }
  int fd;
};

// Each benchmark here takes its trigger mode as the first argument, so range(0) has one meaning
// throughout.
bool Edge(const benchmark::State& state) { return state.range(0) != 0; }

void Quiet() {
  taven_sim::SetLogLevelEnabled(DLOG_INFO, false);
  taven_sim::SetLogLevelEnabled(DLOG_DEBUG, false);
}

// One round trip: this thread pushes ping and sleeps on pong, while the responder sleeps on ping,
// drains it and pushes pong. Each thread waits only on its own poll, so an iteration holds exactly
// two cross-thread wake-ups.
void BM_PushToWake_Ovra(benchmark::State& state) {
  Quiet();
  BenchChannel ping, pong;
  BenchPoll pingPoll, pongPoll;
  if (!pingPoll.Add(ping, Edge(state), 0) || !pongPoll.Add(pong, Edge(state), 0)) {
    state.SkipWithError("registration failed");
    return;
  }
  std::atomic<bool> stop{false};
  // Ended by `stop` and one last ping.
  std::thread responder([&] {
    ovra::koOVRA_EPOLL_EVENT_S event;
    // The wait below has no time limit, so the flag is looked at again only after a wake-up.
    // Setting it alone would not end the thread.
    while (!stop.load()) {
      if (pingPoll.Wait(&event, 1, -1) > 0) {
        // The drain must come before the answer. Once pong is pushed the other thread may ping
        // again, and a later drain would wipe out that new ping and leave both threads waiting.
        ping.Drain();
        pong.Push();
      }
    }
  });
  ovra::koOVRA_EPOLL_EVENT_S event;
  for (auto _ : state) {
    ping.Push();
    while (pongPoll.Wait(&event, 1, -1) == 0) {
    }
    // Without this drain the next level-triggered wait would return at once on the old count, and
    // no hop would be measured.
    pong.Drain();
  }
  // The flag is set before the last ping. In the other order the responder could consume the ping,
  // still read false and wait for ever, and join would hang.
  stop = true;
  ping.Push();
  responder.join();
}

void BM_PushToWake_Kernel(benchmark::State& state) {
  EventFd ping, pong;
  KernelPoll pingPoll, pongPoll;
  if (!pingPoll.Add(ping.fd, Edge(state), 0) || !pongPoll.Add(pong.fd, Edge(state), 0)) {
    state.SkipWithError("registration failed");
    return;
  }
  std::atomic<bool> stop{false};
  // Ended by `stop` and one last ping.
  std::thread responder([&] {
    epoll_event event;
    while (!stop.load()) {
      if (epoll_wait(pingPoll.fd, &event, 1, -1) > 0) {
        ping.Drain();
        pong.Push();
      }
    }
  });
  epoll_event event;
  for (auto _ : state) {
    ping.Push();
    // epoll_wait also returns -1 when a signal interrupts it, so everything but a reported event
    // is retried.
    while (epoll_wait(pongPoll.fd, &event, 1, -1) <= 0) {
    }
    pong.Drain();
  }
  stop = true;
  ping.Push();
  responder.join();
}

void BM_Events_Ovra(benchmark::State& state) {
  Quiet();
  const int count = static_cast<int>(state.range(1));
  // Declared before the poll, so the poll is destroyed first and the channels after it.
  std::vector<std::unique_ptr<BenchChannel>> channels;
  BenchPoll poll;
  for (int i = 0; i < count; ++i) {
    channels.push_back(std::make_unique<BenchChannel>());
    // The index travels as the event's user data, which lets the drain loop find the channel
    // without a search.
    if (!poll.Add(*channels.back(), Edge(state), static_cast<uint64_t>(i))) {
      state.SkipWithError("registration failed");
      return;
    }
  }
  std::vector<ovra::koOVRA_EPOLL_EVENT_S> events(static_cast<size_t>(count));
  int64_t reported = 0;
  for (auto _ : state) {
    for (auto& channel : channels) channel->Push();
    // The pushes were made on this thread just before, so a timeout of 0 is enough: the wait
    // collects what is ready and never sleeps.
    const int n = poll.Wait(events.data(), count, 0);
    for (int i = 0; i < n; ++i) channels[events[i].data]->Drain();
    // Items count the events reported, not those pushed: 64 channels that all report add 64 per
    // iteration.
    reported += n;
  }
  state.SetItemsProcessed(reported);
}

void BM_Events_Kernel(benchmark::State& state) {
  const int count = static_cast<int>(state.range(1));
  std::vector<std::unique_ptr<EventFd>> fds;
  KernelPoll poll;
  for (int i = 0; i < count; ++i) {
    fds.push_back(std::make_unique<EventFd>());
    if (!poll.Add(fds.back()->fd, Edge(state), static_cast<uint64_t>(i))) {
      state.SkipWithError("registration failed");
      return;
    }
  }
  std::vector<epoll_event> events(static_cast<size_t>(count));
  int64_t reported = 0;
  for (auto _ : state) {
    for (auto& fd : fds) fd->Push();
    const int n = epoll_wait(poll.fd, events.data(), count, 0);
    for (int i = 0; i < n; ++i) fds[events[i].data.u64]->Drain();
    reported += n;
  }
  state.SetItemsProcessed(reported);
}

// Descriptors for 10,000 idle registrations: both the kernel and the media
// descriptor table are bounded by the soft open-file limit.
bool RaiseOpenFileLimit(rlim_t wanted) {
  // Only the soft limit is changed, and only as far as the hard limit allows, which needs no
  // privilege. A limit that is already high enough is left alone and counts as success.
  struct rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// 10304 descriptors leave 304 beyond the 10,000 idle ones for the poll, the active channel and
// whatever the process already holds open.
constexpr rlim_t kDescriptorsWanted = 10240 + 64;

void BM_IdleRegs_Ovra(benchmark::State& state) {
  Quiet();
  if (!RaiseOpenFileLimit(kDescriptorsWanted)) {
    state.SkipWithError("open-file limit too low");
    return;
  }
  BenchPoll poll;
  std::vector<std::unique_ptr<BenchChannel>> idle;
  for (int64_t i = 0; i < state.range(1); ++i) {
    idle.push_back(std::make_unique<BenchChannel>());
    // Idle registrations are never pushed, so they can add cost to a wait but no events.
    if (!poll.Add(*idle.back(), Edge(state), 1)) {
      state.SkipWithError("registration failed");
      return;
    }
  }
  BenchChannel active;
  poll.Add(active, Edge(state), 0);
  ovra::koOVRA_EPOLL_EVENT_S events[4];
  for (auto _ : state) {
    active.Push();
    // One channel is ready at most, so the four slots never fill, and any growth in time between
    // the rows comes from the idle registrations.
    benchmark::DoNotOptimize(poll.Wait(events, 4, 0));
    active.Drain();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IdleRegs_Kernel(benchmark::State& state) {
  if (!RaiseOpenFileLimit(kDescriptorsWanted)) {
    state.SkipWithError("open-file limit too low");
    return;
  }
  KernelPoll poll;
  std::vector<std::unique_ptr<EventFd>> idle;
  for (int64_t i = 0; i < state.range(1); ++i) {
    idle.push_back(std::make_unique<EventFd>());
    if (!poll.Add(idle.back()->fd, Edge(state), 1)) {
      state.SkipWithError("registration failed");
      return;
    }
  }
  EventFd active;
  poll.Add(active.fd, Edge(state), 0);
  epoll_event events[4];
  for (auto _ : state) {
    active.Push();
    benchmark::DoNotOptimize(epoll_wait(poll.fd, events, 4, 0));
    active.Drain();
  }
  state.SetItemsProcessed(state.iterations());
}

// range(0): 0 level-triggered, 1 edge-triggered.
BENCHMARK(BM_PushToWake_Ovra)->ArgName("edge")->Arg(0)->Arg(1)->UseRealTime();
// Real time is used because a round trip is spent partly asleep and partly on the responder
// thread, which this thread's CPU time would miss.
BENCHMARK(BM_PushToWake_Kernel)->ArgName("edge")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_Events_Ovra)->ArgNames({"edge", "channels"})->ArgsProduct({{0, 1}, {1, 64}});
BENCHMARK(BM_Events_Kernel)->ArgNames({"edge", "channels"})->ArgsProduct({{0, 1}, {1, 64}});
// The rows with 0 idle channels are the reference for those with 10,000: a wait that costs
// O(ready) shows about the same time in both.
BENCHMARK(BM_IdleRegs_Ovra)->ArgNames({"edge", "idle"})->ArgsProduct({{0, 1}, {0, 10000}});
BENCHMARK(BM_IdleRegs_Kernel)->ArgNames({"edge", "idle"})->ArgsProduct({{0, 1}, {0, 10000}});

}  // namespace

BENCHMARK_MAIN();
