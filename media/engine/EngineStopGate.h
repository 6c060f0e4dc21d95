// The stop of one device engine (WexaDev) as the holders of its events see
// it. After a -2 the engine hands back an event it made in its own context
// and recorded on one of its pooled streams (LaunchRefusal); the stop
// destroys those streams, which ends every entry queued on them, and then
// the context, which takes the event with it: its handle names nothing from
// then on (the runtime may even hand it out again). A holder therefore
// touches such an event only through UseWhileRunning, and once the engine
// stopped takes the stop as the proof that the entries ran.
//
// Thread-safe. A use holds the gate shared for its whole runtime call, so a
// use must never block: a query or a destroy, never a wait on the event
// (the entries may end only when the stop destroys the streams, and the stop
// waits for the uses). A holder that waits for the entries queries them
// through the gate and sleeps between queries in WaitStopFor, which holds
// nothing that Close needs and ends early when the engine stops. Close waits
// for the uses under way to end. The gate's mutex is taken after any lock of
// the holder and before none: the engine's stop holds only its own device
// lock around Close.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>

namespace Ovra {

class EngineStopGate {
 public:
  EngineStopGate() = default;
  EngineStopGate(const EngineStopGate&) = delete;
  EngineStopGate& operator=(const EngineStopGate&) = delete;

  // Runs `use` (a runtime call on an event of the engine that does not
  // block) while the engine has not stopped and answers true; false, without
  // running it, once the engine stopped.
  template <typename Use>
  bool UseWhileRunning(Use use) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (stopped_) return false;
    use();
    return true;
  }

  // The engine's stop: waits until no use runs, runs `stop` (which destroys
  // the engine's streams and context) and marks the engine stopped. Only the
  // first call runs `stop`.
  template <typename Stop>
  void Close(Stop stop) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (stopped_) return;
    stop();
    stopped_ = true;
    stoppedCv_.notify_all();
  }

  // Sleeps until the engine stopped or `limit` passed, whichever comes
  // first; answers whether it stopped. Holds the gate shared only to look at
  // the flag: the wait itself lets Close in.
  template <typename Rep, typename Period>
  bool WaitStopFor(std::chrono::duration<Rep, Period> limit) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return stoppedCv_.wait_for(lock, limit, [this] { return stopped_; });
  }

  bool Stopped() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return stopped_;
  }

 private:
  mutable std::shared_mutex mutex_;
  // Signalled by Close; waited on with `mutex_` held shared (WaitStopFor).
  mutable std::condition_variable_any stoppedCv_;
  bool stopped_ = false;
};

}  // namespace Ovra
