// The channel numbers a fake engine holds, with a door at which the first
// destroy that reaches the engine waits until Open(): the destroy of a
// thread that was slow between routing its call and reaching the engine.
// The engine fakes of the router tests answer their creates and destroys
// through it.
//
// A create can be made to end by an exception, as an engine whose host
// memory runs out does (FailNextCreate).
//
// Thread-safe: one mutex; the waiting destroy is woken by Open(), which the
// test calls before it joins that destroy's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <set>

namespace ovra_test {

class DestroyDoor {
 public:
  // The engine's answers to a create of a held number and to a destroy of a
  // number it does not hold.
  DestroyDoor(int32_t exist, int32_t unexist) : exist_(exist), unexist_(unexist) {}

  int32_t Create(int32_t chn) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failNextCreate_) {
      failNextCreate_ = false;
      throw std::bad_alloc();
    }
    return held_.insert(chn).second ? 0 : exist_;
  }
  // The next create ends by std::bad_alloc and holds nothing.
  void FailNextCreate() {
    std::lock_guard<std::mutex> lock(mutex_);
    failNextCreate_ = true;
  }
  int32_t Destroy(int32_t chn) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!used_) {
      used_ = true;
      waiting_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
    return held_.erase(chn) != 0 ? 0 : unexist_;
  }
  bool Holds(int32_t chn) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_.count(chn) != 0;
  }
  // Until the first destroy waits at the door (run under a HangGuard).
  void AwaitWaiting() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return waiting_; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  const int32_t exist_;
  const int32_t unexist_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int32_t> held_;
  bool used_ = false;
  bool waiting_ = false;
  bool open_ = false;
  bool failNextCreate_ = false;
};

}  // namespace ovra_test
