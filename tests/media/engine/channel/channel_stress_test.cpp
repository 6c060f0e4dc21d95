// Many callers and a completion thread on one vision channel context: pool
// waits, task ids, the in-flight and completed maps. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <chrono>
#include <vector>

#include "base/ovra_epoll.h"
#include "channel_fixture.h"
#include "engine/ChnlContext.h"
#include "taven_sim/sim.h"
#include "vpc/processor/VpcChnlContext.h"

namespace {

using Ovra::Vpc::VpcTask;

TEST(VpcChnlContextStress, CallersAndCompletionThreadKeepEveryRecord) {
  constexpr int kCallers = 10;   // 10 x 8 in flight at most: more than the pool holds
  constexpr int kBurst = 8;
  constexpr int kTasksPerCaller = 400;
  constexpr int kChn = 5;
  Ovra::Vpc::VpcChnlContext ctx;

  // Uids launched, handed to the completion thread.
  std::mutex queueMu;
  std::condition_variable queueCv;
  std::deque<uint64_t> launched;
  bool stop = false;
  // Ended by `stop`, set after every caller has joined.
  std::thread completer([&] {
    std::unique_lock<std::mutex> lock(queueMu);
    for (;;) {
      queueCv.wait(lock, [&] { return stop || !launched.empty(); });
      if (launched.empty()) return;
      const uint64_t uid = launched.front();
      launched.pop_front();
      lock.unlock();
      VpcTask* task = ctx.UnmapTask(uid);
      ASSERT_NE(task, nullptr);
      task->result = static_cast<uint32_t>(uid);
      ctx.CompleteTask(uid, task);
      lock.lock();
    }
  });

  std::atomic<uint32_t> nextId{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c) {
    callers.emplace_back([&] {
      int done = 0;
      while (done < kTasksPerCaller) {
        std::vector<std::pair<uint32_t, VpcTask*>> mine;
        for (int b = 0; b < kBurst && done + static_cast<int>(mine.size()) < kTasksPerCaller; ++b) {
          VpcTask* task = ctx.AllocTask(1);
          if (task == nullptr) break;  // the pool is out: fetch what this caller launched
          const uint32_t id = ++nextId;
          const uint64_t uid = static_cast<uint64_t>(kChn) << 32 | id;
          task->taskId = id;
          if (!ctx.InsertTaskId(id, uid)) ++wrong;
          ctx.MapTask(uid, task);
          mine.emplace_back(id, task);
          {
            std::lock_guard<std::mutex> lock(queueMu);
            launched.push_back(uid);
          }
          queueCv.notify_one();
        }
        for (const auto& [id, task] : mine) {
          if (!ctx.CheckTaskIdExisted(static_cast<uint64_t>(kChn) << 32 | id)) ++wrong;
          VpcTask* got = ctx.CQFetch(kChn, id, 5000, true);
          if (got != task || got->result != id) ++wrong;
          ctx.FreeTask(task);
          ctx.DeleteTaskId(id);
          ++done;
        }
      }
    });
  }
  for (std::thread& t : callers) t.join();
  {
    std::lock_guard<std::mutex> lock(queueMu);
    stop = true;
  }
  queueCv.notify_all();
  completer.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(ctx.Busy());
  EXPECT_EQ(ctx.CQFetch(kChn, 0, 0, false), nullptr);
  std::vector<VpcTask*> all;
  for (int i = 0; i < 64; ++i) all.push_back(ctx.AllocTask(0));
  for (VpcTask* t : all) EXPECT_NE(t, nullptr);
}

// Eight fetchers wait for eight different tasks of one channel: each
// completion wakes its own fetcher only, a drain waiting beside them is woken
// by any, and a fetch that times out meanwhile answers after its limit.
TEST(VpcChnlContextStress, ACompletionWakesOnlyItsOwnFetcher) {
  constexpr int kFetchers = 8;
  constexpr int kChn = 3;
  constexpr int kTimeoutMs = 30;
  Ovra::Vpc::VpcChnlContext ctx;
  auto uidOf = [](uint32_t id) { return static_cast<uint64_t>(kChn) << 32 | id; };
  std::vector<VpcTask*> tasks;
  for (uint32_t id = 1; id <= kFetchers; ++id) {
    tasks.push_back(ctx.AllocTask(0));
    ASSERT_TRUE(ctx.InsertTaskId(id, uidOf(id)));
    ctx.MapTask(uidOf(id), tasks.back());
  }
  std::vector<VpcTask*> got(kFetchers, nullptr);
  std::vector<std::atomic<bool>> returned(kFetchers);
  std::vector<std::thread> fetchers;
  for (int f = 0; f < kFetchers; ++f) {
    // Ends when its task completes (the limit is far beyond the test's run).
    fetchers.emplace_back([&, f] {
      got[f] = ctx.CQFetch(kChn, static_cast<uint32_t>(f + 1), 10000, true);
      returned[f] = true;
    });
  }
  auto waitUntil = [](auto done) {
    for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  ASSERT_TRUE(waitUntil([&] { return ctx.FetchersWaiting() == kFetchers; }));
  EXPECT_EQ(ctx.FetchWakeups(), 0u);

  // One completion: one wake-up, the others sleep on.
  ASSERT_EQ(ctx.UnmapTask(uidOf(4)), tasks[3]);
  ctx.CompleteTask(uidOf(4), tasks[3]);
  ASSERT_TRUE(waitUntil([&] { return returned[3].load(); }));
  EXPECT_EQ(got[3], tasks[3]);
  EXPECT_EQ(ctx.FetchWakeups(), 1u);
  EXPECT_EQ(ctx.FetchersWaiting(), static_cast<size_t>(kFetchers - 1));

  // A time-out among the waiters answers after its limit, with its line.
  taven_sim::ResetCaptures();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ctx.CQFetch(kChn, 99, kTimeoutMs, true), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kTimeoutMs));
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"cq fetch timeout, wait for milliseconds:30."});
  EXPECT_EQ(ctx.FetchWakeups(), 2u) << "only the timed-out fetcher woke";

  for (int f = 0; f < kFetchers; ++f) {
    if (f == 3) continue;
    const uint64_t uid = uidOf(static_cast<uint32_t>(f + 1));
    ASSERT_EQ(ctx.UnmapTask(uid), tasks[f]);
    ctx.CompleteTask(uid, tasks[f]);
  }
  for (std::thread& t : fetchers) t.join();
  for (int f = 0; f < kFetchers; ++f) EXPECT_EQ(got[f], tasks[f]) << "fetcher " << f;
  EXPECT_LE(ctx.FetchWakeups(), static_cast<uint64_t>(kFetchers + 1)) << "one wake-up per completion";

  // A drain (any task) is woken by the completion of a task nobody fetches.
  VpcTask* drained = nullptr;
  std::thread drain([&] { drained = ctx.CQFetch(kChn, 0, 10000, false); });
  ASSERT_TRUE(waitUntil([&] { return ctx.FetchersWaiting() == 1; }));
  ctx.CompleteTask(uidOf(50), tasks[0]);
  drain.join();
  EXPECT_EQ(drained, tasks[0]);
}

// A context that overrides Poll with state of its own, as the JPEG contexts
// do. Its destructor marks it dying and lingers, so that a poll reaching it
// while it is half destroyed is counted.
class PolledContext : public Ovra::ChnlContext {
 public:
  explicit PolledContext(std::shared_ptr<std::atomic<int>> pollsWhileDying)
      : pollsWhileDying_(std::move(pollsWhileDying)) {}
  ~PolledContext() override {
    dying_.store(true);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
  uint32_t Poll() override {
    if (dying_.load()) ++*pollsWhileDying_;
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_ > 0 ? ovra::kOvraPollIn : 0;
  }
  void Push() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++queued_;
    }
    (void)AddPollNotify();
  }

 private:
  std::shared_ptr<std::atomic<int>> pollsWhileDying_;
  std::atomic<bool> dying_{false};
  std::mutex mutex_;
  int queued_ = 0;
};

// A waiter polls a ready, level-triggered context without pause while the
// context's last owner lets it go: the descriptor must be closed before the
// derived part dies, so no poll may reach it then.
TEST(ChnlContextStress, APolledContextIsClosedBeforeItsDerivedPartDies) {
  constexpr int kRounds = 40;
  auto pollsWhileDying = std::make_shared<std::atomic<int>>(0);
  int waits = 0;
  for (int round = 0; round < kRounds; ++round) {
    ovra::OvraEventPoll poll;
    std::shared_ptr<PolledContext> ctx = Ovra::ChnlContext::Make<PolledContext>(pollsWhileDying);
    const int fd = ctx->GetFd();
    ASSERT_GE(fd, 0);
    ovra::koOVRA_EPOLL_EVENT_S interest{ovra::kOvraPollIn, static_cast<uint64_t>(round)};
    ASSERT_EQ(poll.Control(ovra::OVRA_EPOLL_CTL_ADD, fd, &interest), 0u);
    ctx->Push();
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    // Ended by `stop`, set once the context is gone.
    std::thread waiter([&] {
      ovra::koOVRA_EPOLL_EVENT_S events[1];
      while (!stop.load()) seen += poll.Wait(events, 1, 0);
    });
    while (seen.load() == 0) std::this_thread::yield();
    ctx.reset();
    stop.store(true);
    waiter.join();
    waits += seen.load();
    ovra::koOVRA_EPOLL_EVENT_S events[1];
    EXPECT_EQ(poll.Wait(events, 1, 0), 0) << "a closed context is still reported";
  }
  EXPECT_GT(waits, 0);
  EXPECT_EQ(pollsWhileDying->load(), 0);
}

}  // namespace
