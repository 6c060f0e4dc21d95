// A limit on the time a scope of a stress test may take: when the scope has
// not ended within the limit, the guard reports what hung and aborts the
// test executable, so that a hang fails within seconds instead of at the
// harness's time-out. Leaving the scope in time cancels it.
//
// Thread-safe: one guard per scope; its watcher thread is joined by the
// destructor.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace ovra_test {

class HangGuard {
 public:
  HangGuard(std::chrono::milliseconds limit, std::string what) : what_(std::move(what)) {
    // Ends at the limit (aborting the process) or when the destructor
    // cancels it, whichever comes first.
    watcher_ = std::thread([this, limit]() {
      std::unique_lock<std::mutex> lock(mutex_);
      if (cv_.wait_for(lock, limit, [this]() { return cancelled_; })) return;
      std::fprintf(stderr, "%s did not end within %lld ms\n", what_.c_str(), static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::abort();
    });
  }
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    cv_.notify_all();
    watcher_.join();
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  std::thread watcher_;
};

}  // namespace ovra_test
