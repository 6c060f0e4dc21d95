// What a task-engine launch that answered -2 leaves behind for its caller
// (WexaEngine::LaunchTask). A plain record; the event it names is the
// caller's once the launch returned.
#pragma once

#include <memory>

#include "engine/EngineStopGate.h"

namespace Ovra {

struct LaunchRefusal {
  // The entries were handed to the runtime before the engine failed (its
  // task-id query or the filing of the launch): they run, and no completion
  // report will ever name them. False when the runtime refused the launch:
  // nothing was queued.
  bool queued = false;
  // An event of the engine's recorded on the launch stream right after the
  // queued entries: it completes once they ran. The caller owns it
  // (DeferredRelease::Adopt, or Runtime::DestroyEvent). Null when nothing was
  // queued, or when the event could not be made or recorded (the runtime
  // wrapper logged why): what the entries name is then kept for good.
  void* ranEvent = nullptr;
  // The stop of the engine that made `ranEvent`, in whose context the event
  // lives: touch the event only through it (EngineStopGate). Set with the
  // event.
  std::shared_ptr<EngineStopGate> engine;
};

}  // namespace Ovra
