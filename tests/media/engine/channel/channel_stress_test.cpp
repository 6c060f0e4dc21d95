// Many callers and a completion thread on one vision channel context: pool
// waits, task ids, the in-flight and completed maps. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "channel_fixture.h"
#include "engine/VpcChnlContext.h"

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

}  // namespace
