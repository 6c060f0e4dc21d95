// Completed task records of a channel by task uid, with waits that wake only
// the fetcher a completion concerns: each waiting fetcher files a wait record
// (its uid, or "any uid" for a drain) with a condition variable of its own,
// and Complete wakes the records of its uid and the "any" records, nobody
// else. With many callers fetching different tasks of one channel, a
// completion so costs one wake-up instead of one per waiter. The wait records
// are pooled: after the first waits nothing is allocated for them.
//
// Complete never allocates, so that a completion cannot be lost to a shortage
// of memory on the completion thread: the map's nodes for as many records as
// the channel's task pool holds are made by the constructor (which throws
// std::bad_alloc) and go back to that room when a record is fetched.
//
// Pointers only: the records belong to the channel's task pool.
//
// Thread-safety: every operation may be called from any thread. One mutex, a
// leaf: nothing else is taken while it is held, except what the callbacks of
// Fetch take (a log line and a report, and the lock that `wanted` and
// `taken` take) and the line of a record past the room.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/ovra_log.h"
#include "engine/ChnlTaskPool.h"

namespace Ovra {

template <typename Task>
class CompletedTaskMap {
 public:
  // Room for `capacity` completed records at once (the channel's task
  // records); throws std::bad_alloc.
  explicit CompletedTaskMap(size_t capacity = ChnlTaskPool<Task>::kSize) {
    std::map<uint64_t, Task*> made;
    spare_.reserve(capacity);
    for (size_t i = 0; i < capacity; ++i) spare_.push_back(made.extract(made.emplace(i, nullptr).first));
  }

  // completed[uid] = task (inserted or replaced), then wakes the fetchers of
  // uid and those waiting for any uid. Allocates only beyond the room the
  // constructor made.
  void Complete(uint64_t uid, Task* task) {
    // Woken after the mutex is released, so that a woken fetcher does not
    // sleep again on the mutex: a wait record outlives its waiter (records
    // are reused, never freed before the map), and one woken after its
    // waiter left only wakes a later waiter of the record spuriously.
    Waiter* woken[kWakeBatch];
    size_t count = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      StoreLocked(uid, task);
      for (Waiter* waiter : waiting_) {
        if (waiter->uid != uid && waiter->uid != kAnyUid) continue;
        if (count < kWakeBatch) {
          woken[count++] = waiter;
        } else {
          // More fetchers of one uid than a batch: rare, woken under the mutex.
          waiter->cond.notify_one();
        }
      }
    }
    for (size_t i = 0; i < count; ++i) woken[i]->cond.notify_one();
  }

  // Waits up to `timeoutMs` (negative: kNoTimeLimitMs) on the monotonic clock
  // for and removes a completed record: the one of `uid` when `matchOne`,
  // else the one with the smallest uid. On time-out calls `onTimeout()` with
  // the mutex held and answers null; when it cannot wait at all (no memory
  // for a wait record) it calls `onNoWait()` the same way, without waiting.
  template <typename OnTimeout, typename OnNoWait>
  Task* Fetch(uint64_t uid, int timeoutMs, bool matchOne, OnTimeout onTimeout, OnNoWait onNoWait) {
    return Take(uid, timeoutMs, matchOne, false, [] { return true; }, [] {}, onTimeout, onNoWait);
  }
  // The same, for a record that may stop being awaited, whose fetch claims
  // it: `wanted()` is asked under the mutex before the fetch takes a record
  // or waits, and at every wake-up; once it answers false the fetch answers
  // null without a callback, even with a record of `uid` filed (a later
  // task's under the same uid). Whoever makes it false calls Wake with the
  // uid afterwards. `taken()` is called under the mutex once the record is
  // removed (so that `wanted()` of the other fetchers of the uid can answer
  // false from then on), and those fetchers are woken to ask it. `wanted`
  // and `taken` may take a lock of their own, never this map's.
  template <typename Wanted, typename Taken, typename OnTimeout, typename OnNoWait>
  Task* Fetch(uint64_t uid, int timeoutMs, bool matchOne, Wanted wanted, Taken taken, OnTimeout onTimeout,
              OnNoWait onNoWait) {
    return Take(uid, timeoutMs, matchOne, true, wanted, taken, onTimeout, onNoWait);
  }

  // The same, answering a fetch that cannot wait as a time-out.
  template <typename OnTimeout>
  Task* Fetch(uint64_t uid, int timeoutMs, bool matchOne, OnTimeout onTimeout) {
    return Fetch(uid, timeoutMs, matchOne, onTimeout, onTimeout);
  }

  // Wakes the fetchers waiting for `uid`, so that they ask their `wanted`
  // again.
  void Wake(uint64_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    WakeLocked(uid);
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
    return waiting_.size();
  }

 private:
  // No task has this uid (channel ids stay far below 2^32 - 1): the key of
  // the fetchers that wait for any uid.
  static constexpr uint64_t kAnyUid = UINT64_MAX;
  // Fetchers woken after the mutex is released, per completion.
  static constexpr size_t kWakeBatch = 8;

  using Map = std::map<uint64_t, Task*>;

  struct Waiter {
    std::condition_variable cond;
    uint64_t uid = 0;
  };

  // Fetch; `claimed`: the fetch claims the record (wanted, taken) and wakes
  // the other fetchers of its uid when it took it.
  template <typename Wanted, typename Taken, typename OnTimeout, typename OnNoWait>
  Task* Take(uint64_t uid, int timeoutMs, bool matchOne, bool claimed, Wanted wanted, Taken taken,
             OnTimeout onTimeout, OnNoWait onNoWait) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return matchOne ? tasks_.count(uid) != 0 : !tasks_.empty(); };
    if (!wanted()) return nullptr;
    if (!ready()) {
      Waiter* waiter = FileWaiterLocked(matchOne ? uid : kAnyUid);
      if (waiter == nullptr) {
        // No memory for a wait record: the fetch cannot wait.
        onNoWait();
        return nullptr;
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimitOf(timeoutMs));
      // Ended by Complete of this uid (any uid for a drain), by Wake once the
      // record is no longer wanted, or by the deadline.
      bool givenUp = false;
      for (;;) {
        const bool timedOut = waiter->cond.wait_until(lock, deadline) == std::cv_status::timeout;
        ++wakeups_;
        // Asked first: a record filed under the uid once it is no longer
        // wanted is not this fetch's.
        if (!wanted()) {
          givenUp = true;
          break;
        }
        if (ready() || timedOut) break;
      }
      WithdrawWaiterLocked(waiter);
      if (givenUp) return nullptr;
      if (!ready()) {
        onTimeout();
        return nullptr;
      }
    }
    auto it = matchOne ? tasks_.find(uid) : tasks_.begin();
    Task* task = it->second;
    typename Map::node_type node = tasks_.extract(it);
    // Back to the room (a node made beyond it is freed).
    if (spare_.size() < spare_.capacity()) spare_.push_back(std::move(node));
    if (claimed) {
      taken();
      // The other fetchers of the record ask their `wanted` again.
      WakeLocked(uid);
    }
    return task;
  }

  void WakeLocked(uint64_t uid) {
    for (Waiter* waiter : waiting_) {
      if (waiter->uid == uid) waiter->cond.notify_one();
    }
  }

  void StoreLocked(uint64_t uid, Task* task) {
    auto it = tasks_.find(uid);
    if (it != tasks_.end()) {
      it->second = task;
      return;
    }
    if (spare_.empty()) {
      // More completed records than the channel has (a broken rule): filed
      // all the same, with a node of its own.
      OVRA_TLOGE("OVRA", "completed task map is past its room of %zu records, uid %llu filed beyond it.",
                 spare_.capacity(), static_cast<unsigned long long>(uid));
      tasks_.emplace(uid, task);
      return;
    }
    typename Map::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = uid;
    node.mapped() = task;
    tasks_.insert(std::move(node));
  }

  // A free record (made when none is free: the records grow to the most
  // fetchers that ever waited at once), filed as waiting for `key`; null when
  // memory ran out.
  Waiter* FileWaiterLocked(uint64_t key) {
    try {
      if (free_.empty()) {
        records_.push_back(std::make_unique<Waiter>());
        free_.reserve(records_.size());
        waiting_.reserve(records_.size());
        free_.push_back(records_.back().get());
      }
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    Waiter* waiter = free_.back();
    free_.pop_back();
    waiter->uid = key;
    waiting_.push_back(waiter);
    return waiter;
  }
  void WithdrawWaiterLocked(Waiter* waiter) {
    for (size_t i = 0; i < waiting_.size(); ++i) {
      if (waiting_[i] != waiter) continue;
      waiting_[i] = waiting_.back();
      waiting_.pop_back();
      break;
    }
    free_.push_back(waiter);  // reserved for every record: never reallocates
  }

  Map tasks_;
  // Nodes for records not completed; reserved for the room, never reallocated.
  std::vector<typename Map::node_type> spare_;
  std::vector<std::unique_ptr<Waiter>> records_;
  std::vector<Waiter*> free_;
  std::vector<Waiter*> waiting_;  // reserved for every record
  uint64_t wakeups_ = 0;
  mutable std::mutex mutex_;
};

}  // namespace Ovra
