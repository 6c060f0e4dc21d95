// The host callbacks a video channel has launched on its get-frame stream
// and that have not returned yet. A channel's records, streams and waits are
// used by those callbacks on the application's report thread: a destruction
// that failed releases them only once none is in flight, so that no callback
// finds them freed.
//
// Thread-safe: the sending and report threads begin and end callbacks, a
// destroying thread waits for none to be left.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>

#include "tvl_log.h"

namespace tvl {
namespace ovra {

class CallbacksInFlight {
 public:
  // Before a callback's launch.
  void Begin();
  // After a failed launch, and as the last step of a callback: the channel
  // may be released as soon as this returns, so the caller touches it no
  // more.
  void End();
  // True when none is in flight, at once or within `limit`; false after it.
  bool WaitNone(std::chrono::milliseconds limit);
  size_t Count();

 private:
  std::mutex mutex_;
  std::condition_variable none_;  // signalled when the count drops to 0
  size_t count_ = 0;
};

// Ends one callback of `callbacks` (none for null) when it goes out of
// scope: declared first in a callback, it ends the count after everything
// else the callback does.
class CallbackEndOnReturn {
 public:
  explicit CallbackEndOnReturn(CallbacksInFlight* callbacks) : callbacks_(callbacks) {}
  ~CallbackEndOnReturn() {
    if (callbacks_ != nullptr) callbacks_->End();
  }
  CallbackEndOnReturn(const CallbackEndOnReturn&) = delete;
  CallbackEndOnReturn& operator=(const CallbackEndOnReturn&) = delete;

 private:
  CallbacksInFlight* callbacks_;
};

// How long a failed destruction waits for its channel's callbacks
// (process-wide, 2000 ms; tests shorten it).
std::chrono::milliseconds CallbackDrainLimit();
void SetCallbackDrainLimit(std::chrono::milliseconds limit);

// The check of a failed destruction: true once none of the channel's
// callbacks is in flight (waited for up to the drain limit); false after the
// error line under `site`, and the caller then releases nothing.
bool CallbacksDrained(CallbacksInFlight& callbacks, const log::CallSite& site);

// The error line of an exception that left part of a report-thread callback.
void LogCallbackException(const log::CallSite& site, const std::exception* error) noexcept;

// Runs part of a report-thread callback (a user's callback, or the whole of
// the library's): an exception that leaves it (memory running out, a user's
// callback that throws) ends it after the error line under `site` and never
// reaches the runtime's report loop. True when `body` returned.
template <typename Body>
bool RunCallbackGuarded(const log::CallSite& site, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& error) {
    LogCallbackException(site, &error);
  } catch (...) {
    LogCallbackException(site, nullptr);
  }
  return false;
}

}  // namespace ovra
}  // namespace tvl
