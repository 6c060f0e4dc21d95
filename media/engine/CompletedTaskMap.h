// Completed task records of a channel by task uid, with waits that wake only
// the fetcher a completion concerns: each waiting fetcher files a wait record
// of its own (its uid, or "any uid" for a drain) with its own condition
// variable, and Complete wakes the records of its uid and the "any" records,
// nobody else. With many callers fetching different tasks of one channel, a
// completion so costs one wake-up instead of one per waiter.
//
// Pointers only: the records belong to the channel's task pool.
//
// Thread-safety: every operation may be called from any thread. One mutex, a
// leaf: nothing else is taken while it is held, except what `onTimeout` of
// Fetch takes (a log line and a report).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

#include "engine/ChnlTaskPool.h"

namespace Ovra {

template <typename Task>
class CompletedTaskMap {
 public:
  // completed[uid] = task (inserted or replaced), then wakes the fetchers of
  // uid and those waiting for any uid.
  void Complete(uint64_t uid, Task* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_[uid] = task;
    // Notified under the mutex: a waiter's record lives on its stack and is
    // withdrawn, under the mutex, as soon as the waiter returns.
    auto range = waiters_.equal_range(uid);
    for (auto it = range.first; it != range.second; ++it) it->second->notify_one();
    if (uid != kAnyUid) {
      range = waiters_.equal_range(kAnyUid);
      for (auto it = range.first; it != range.second; ++it) it->second->notify_one();
    }
  }

  // Waits up to `timeoutMs` (negative: kNoTimeLimitMs) on the monotonic clock
  // for and removes a completed record: the one of `uid` when `matchOne`,
  // else the one with the smallest uid. On time-out calls `onTimeout()` with
  // the mutex held and answers null.
  template <typename OnTimeout>
  Task* Fetch(uint64_t uid, int timeoutMs, bool matchOne, OnTimeout onTimeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return matchOne ? tasks_.count(uid) != 0 : !tasks_.empty(); };
    if (!ready()) {
      std::condition_variable cond;
      auto filed = waiters_.emplace(matchOne ? uid : kAnyUid, &cond);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimitOf(timeoutMs));
      // Ended by Complete of this uid (any uid for a drain) or by the deadline.
      while (!ready()) {
        const bool timedOut = cond.wait_until(lock, deadline) == std::cv_status::timeout;
        ++wakeups_;
        if (timedOut) break;
      }
      waiters_.erase(filed);
      if (!ready()) {
        onTimeout();
        return nullptr;
      }
    }
    auto it = matchOne ? tasks_.find(uid) : tasks_.begin();
    Task* task = it->second;
    tasks_.erase(it);
    return task;
  }

  // How many times a waiting fetcher has woken up (a completion, a time-out
  // or a spurious wake-up), since construction.
  uint64_t Wakeups() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wakeups_;
  }
  // How many fetchers wait now.
  size_t Waiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return waiters_.size();
  }

 private:
  std::map<uint64_t, Task*> tasks_;
  // No task has this uid (channel ids stay far below 2^32 - 1): the key of
  // the fetchers that wait for any uid.
  static constexpr uint64_t kAnyUid = UINT64_MAX;

  // Waiting fetchers by the uid they wait for; the records live on their stacks.
  std::multimap<uint64_t, std::condition_variable*> waiters_;
  uint64_t wakeups_ = 0;
  mutable std::mutex mutex_;
};

}  // namespace Ovra
