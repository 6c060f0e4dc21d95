/*
 * Counts launched callbacks under one mutex and lets a thread wait for the count to reach zero.
 * WaitNone sleeps until End brings it there, and CallbacksDrained adds the process-wide limit and
 * the error line. Each Begin needs one matching End.
 */
#include "callbacks_in_flight.h"

#include <atomic>
#include <cstdint>

namespace tvl {
namespace ovra {
namespace {

std::atomic<int64_t> g_drainLimitMs{2000};

}  // namespace

void CallbacksInFlight::Begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
}

void CallbacksInFlight::End() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An End too many leaves 0; without the test the unsigned count would wrap and WaitNone would
  // time out.
  if (count_ > 0) --count_;
  // Under the mutex: a waiter leaves only after this returns the mutex.
  if (count_ == 0) none_.notify_all();
}

bool CallbacksInFlight::WaitNone(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Ended by the last callback's End, or by the limit.
  return none_.wait_for(lock, limit, [this] { return count_ == 0; });
}

size_t CallbacksInFlight::Count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

std::chrono::milliseconds CallbackDrainLimit() { return std::chrono::milliseconds(g_drainLimitMs.load()); }
void SetCallbackDrainLimit(std::chrono::milliseconds limit) { g_drainLimitMs.store(limit.count()); }

bool CallbacksDrained(CallbacksInFlight& callbacks, const log::CallSite& site) {
  // Read once, so the wait and the logged figure agree even if the limit is changed meanwhile.
  const std::chrono::milliseconds limit = CallbackDrainLimit();
  if (callbacks.WaitNone(limit)) return true;
  // Count locks anew after the timeout, so callbacks ending in between make the logged number
  // smaller, even 0.
  TVL_LOGE_AT(site, "%s[Release][Channel]%zu callbacks of the channel are still in flight after %lld ms: the channel "
                    "and its memory are kept.",
              callbacks.Count(), static_cast<long long>(limit.count()));
  return false;
}

void LogCallbackException(const log::CallSite& site, const std::exception* error) noexcept {
  try {
    TVL_LOGE_AT(site, "%s[Run][Callback]a frame callback ended by an exception: %s",
                error == nullptr ? "unknown exception" : error->what());
  } catch (...) {
    // Logging is best effort.
  }
}

}  // namespace ovra
}  // namespace tvl
