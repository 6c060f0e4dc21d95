// The stop of one device engine (WexaDev) as the holders of its events see
// it. After a -2 the engine hands back an event it made in its own context
// and recorded on one of its pooled streams (LaunchRefusal); the stop
// destroys those streams, which ends every entry queued on them, and then
// the context, which takes the event with it: its handle names nothing from
// then on (the runtime may even hand it out again). A holder therefore
// touches such an event only through UseWhileRunning, and once the engine
// stopped takes the stop as the proof that the entries ran.
//
// Thread-safe. A use holds the gate shared for its whole runtime call (a
// wait on the event included, which ends when the device ran the entries);
// Close waits for the uses to end. The gate's mutex is taken after any lock
// of the holder and before none: the engine's stop holds only its own device
// lock around Close.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace Ovra {

class EngineStopGate {
 public:
  EngineStopGate() = default;
  EngineStopGate(const EngineStopGate&) = delete;
  EngineStopGate& operator=(const EngineStopGate&) = delete;

  // Runs `use` (a runtime call on an event of the engine) while the engine
  // has not stopped and answers true; false, without running it, once the
  // engine stopped.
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
  }

  bool Stopped() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return stopped_;
  }

 private:
  mutable std::shared_mutex mutex_;
  bool stopped_ = false;
};

}  // namespace Ovra
