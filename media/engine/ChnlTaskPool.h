// The task bookkeeping that the engine's channel contexts share: a pool of
// 64 task records with its free list (last freed, first handed out), the map
// of records in flight by task uid, and the bounded waits on the monotonic
// clock that hand out a record or a completed result (CompletionQueue).
//
// ChnlTaskPool<Task> owns its records; a pointer it hands out stays valid for
// the pool's life and must come back through Free. InFlightMap<Task> keeps
// pointers only.
//
// Thread-safety: every operation may be called from any thread. Each class
// has one mutex, a leaf: nothing else is taken while it is held.
#pragma once

#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "base/ovra_log.h"

namespace Ovra {

// A negative timeout waits this long (about 24.8 days).
constexpr int kNoTimeLimitMs = INT_MAX;

inline int WaitLimitOf(int timeoutMs) { return timeoutMs < 0 ? kNoTimeLimitMs : timeoutMs; }

// Waits on `cond` until `ready` holds or `timeoutMs` passed on the monotonic
// clock (negative: kNoTimeLimitMs; 0: a deadline already passed). Answers
// `ready()` as it stands at the end; `lock` is held then.
template <typename Ready>
bool WaitUntilReady(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, int timeoutMs, Ready ready) {
  if (ready()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitLimitOf(timeoutMs));
  return cond.wait_until(lock, deadline, ready);
}

template <typename Task>
class ChnlTaskPool {
 public:
  static constexpr size_t kSize = 64;

  // Makes the 64 value-initialised records and lists them all free, record 0
  // first (so record 63 is handed out first). False when memory ran out: the
  // pool then has no record at all (none free, none taken).
  bool Fill() {
    try {
      tasks_.resize(kSize);
      cache_.reserve(kSize);
    } catch (const std::bad_alloc&) {
      // Records without room in the free list could never be listed free:
      // counted as taken, a drain would wait for them for ever.
      std::vector<Task>().swap(tasks_);
      return false;
    }
    for (Task& task : tasks_) cache_.push_back(&task);
    return true;
  }

  // The most recently freed record, waiting up to `timeoutMs` for one; null
  // on time-out, without a log line, and at once from a pool that could not
  // be made (no record can ever come back to it).
  Task* Alloc(int timeoutMs) {
    if (!Made()) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    // Ended by Free on another thread or by the deadline.
    if (!WaitUntilReady(cond_, lock, timeoutMs, [this] { return !cache_.empty(); })) return nullptr;
    Task* task = cache_.back();
    cache_.pop_back();
    return task;
  }

  // Alloc for a pool whose records need a second resource, with a deadline
  // on the monotonic clock and a way out: a record is handed out only while
  // `ready()` also holds, and `take(task)` runs on it before it is handed
  // out, both under the pool mutex (which guards whatever they touch). The
  // wait also ends, with null, once `leave()` holds (checked under the pool
  // mutex at every wake-up; make it hold through Notify). A deadline that
  // passed checks once; a pool that could not be made answers null at once.
  template <typename Ready, typename Take, typename Leave>
  Task* AllocUntil(std::chrono::steady_clock::time_point deadline, Ready ready, Take take, Leave leave) {
    if (!Made()) return nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    const auto can = [this, &ready] { return !cache_.empty() && ready(); };
    // Ended by Free or Notify on another thread, or by the deadline.
    (void)cond_.wait_until(lock, deadline, [&] { return can() || leave(); });
    if (!can()) return nullptr;
    Task* task = cache_.back();
    cache_.pop_back();
    take(task);
    return task;
  }
  // Runs `change()` under the pool mutex and wakes every waiter, so that a
  // waiter's `leave` sees the change.
  template <typename Change>
  void Notify(Change change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    cond_.notify_all();
  }

  // Returns a record and wakes one waiter; null is ignored (it would later be
  // handed out as if the pool had timed out).
  void Free(Task* task) {
    FreeWith(task, [](Task*) {});
  }
  // Free, running `give(task)` first under the pool mutex (AllocUntil's
  // second resource goes back with it).
  template <typename Give>
  void FreeWith(Task* task, Give give) {
    if (task == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      give(task);
      cache_.push_back(task);
    }
    cond_.notify_one();
  }

  // Record `index` (0 to kSize - 1) of a filled pool, free or not; null
  // otherwise. Who may touch it is the caller's affair.
  Task* Record(size_t index) { return index < tasks_.size() ? &tasks_[index] : nullptr; }
  // The index of a record of this pool; kSize for any other pointer.
  size_t IndexOf(const Task* task) const {
    if (tasks_.empty() || task < tasks_.data() || task >= tasks_.data() + tasks_.size()) return kSize;
    return static_cast<size_t>(task - tasks_.data());
  }

  size_t FreeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cache_.size();
  }
  // Records that were made and are not free: in flight, completed or held
  // by a caller. 0 for a pool that could not be made.
  size_t TakenCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size() - cache_.size();
  }
  bool Busy() const { return TakenCount() != 0; }
  // Whether Fill made the records; a pool that could not be made hands out
  // none, ever.
  bool Made() const { return !tasks_.empty(); }

 private:
  std::vector<Task*> cache_;  // reserved for kSize: Free never reallocates
  std::vector<Task> tasks_;  // made by Fill before the pool is shared, then never changed
  std::condition_variable cond_;
  mutable std::mutex mutex_;
};

template <typename Task>
class InFlightMap {
 public:
  // Records `task` under `uid`, replacing an earlier record of the uid.
  void Map(uint64_t uid, Task* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_[uid] = task;
  }
  // Records `task` under `uid` and hands back the record it replaces (null
  // when there was none), in one step under the mutex: of two callers that
  // file records under one uid at once, each gets back exactly what it
  // replaced, so no record is lost. Throws std::bad_alloc (nothing changed)
  // when a new uid cannot be filed.
  Task* Exchange(uint64_t uid, Task* task) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto filed = tasks_.try_emplace(uid, task);
    if (filed.second) return nullptr;
    Task* older = filed.first->second;
    filed.first->second = task;
    return older;
  }
  // Removes and returns the record of `uid`; null when it is not mapped.
  Task* Unmap(uint64_t uid) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tasks_.find(uid);
    if (it == tasks_.end()) return nullptr;
    Task* task = it->second;
    tasks_.erase(it);
    return task;
  }
  // Removes and returns the record with the smallest uid; null when none is
  // mapped. Allocates nothing.
  Task* TakeFirst() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (tasks_.empty()) return nullptr;
    Task* task = tasks_.begin()->second;
    tasks_.erase(tasks_.begin());
    return task;
  }
  // Removes and returns every record, in key order.
  std::vector<Task*> TakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Task*> all;
    for (const auto& entry : tasks_) all.push_back(entry.second);
    tasks_.clear();
    return all;
  }

 private:
  std::map<uint64_t, Task*> tasks_;
  std::mutex mutex_;
};

// The completed records of a channel, oldest first, with a bounded wait for
// the next one. `signal` and `lower` are the channel's event-poll calls;
// Push runs `signal` after the queue's mutex is released when
// `signalUnlocked` (host run mode: the event poll's wake-up leads into locks
// ordered before Ready's) and under it otherwise; Fetch runs `lower` under it.
// The queue is a fixed ring of as many records as a task pool has, so that
// Push (on the completion thread) never allocates: a record is queued at most
// once at a time, and the channel has no more records than that. A record
// beyond that (a broken rule) is not queued: an error line says so.
template <typename Task>
class CompletionQueue {
 public:
  static constexpr size_t kCapacity = ChnlTaskPool<Task>::kSize;

  template <typename Signal>
  void Push(Task* task, bool signalUnlocked, Signal signal) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool queued = size_ < kCapacity;
    if (queued) {
      ring_[(head_ + size_) % kCapacity] = task;
      ++size_;
    }
    cond_.notify_one();
    if (!queued) {
      lock.unlock();
      OVRA_TLOGE("OVRA", "completion queue is full (%zu records), record %p is not queued.", kCapacity,
                 static_cast<void*>(task));
      return;
    }
    if (signalUnlocked) lock.unlock();
    signal();
  }
  // The oldest record, waiting up to `timeoutMs`; null on time-out.
  template <typename Lower>
  Task* Fetch(int timeoutMs, Lower lower) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Ended by Push or by the deadline.
    if (!WaitUntilReady(cond_, lock, timeoutMs, [this] { return size_ != 0; })) return nullptr;
    Task* task = ring_[head_];
    head_ = (head_ + 1) % kCapacity;
    --size_;
    lower();
    return task;
  }
  bool Ready() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_ != 0;
  }
  size_t Size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return size_;
  }

 private:
  std::array<Task*, kCapacity> ring_{};
  size_t head_ = 0;
  size_t size_ = 0;
  std::condition_variable cond_;
  mutable std::mutex mutex_;
};

}  // namespace Ovra
