// The process-wide task engine: one device engine (WexaDev) per device id 0 to
// 1123, each guarded by a read-write lock. Processors allocate a stream handle
// per channel (AllocStream), launch one submission entry or a short vector of
// them per task under a 64-bit uid of their own (LaunchTask), and receive the
// uid with the task's result on the callback they registered for the handle's
// stream type in WexaDevNotifyMgr. The system manager starts and stops each
// device (Start, Stop); a device's context, report group, completion thread
// and stream pools are made by its first AllocStream, FreeStream or
// LaunchTask, not by Start.
//
// Ownership: the engine owns the device engines. A stream handle is an opaque
// record owned by the caller from AllocStream until FreeStream succeeds; it
// must not be used after that. Uids are handed back unchanged.
//
// Thread-safe: every operation may be called from any thread. AllocStream,
// FreeStream and LaunchTask hold their device's lock shared for the whole
// call, Start (creation) and Stop (deletion) exclusively. A completion
// callback runs on the device's completion thread, or, for a report that came
// before its launch was filed, on the launching thread before LaunchTask
// returns (with the device lock held shared): it must not call Stop for that
// device, and a processor must have its task ready to complete before it
// launches it and must not hold across LaunchTask a lock its callback takes.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "base/PlatformInfo.h"
#include "engine/LaunchRefusal.h"
#include "engine/Sqe.h"
#include "engine/StreamType.h"
#include "taven/runtime.h"

namespace Ovra {

class WexaDev;

class WexaEngine {
 public:
  // Result with which Stop completes the tasks still in flight: above every
  // error byte a device can report.
  static constexpr uint32_t kStoppedResult = 0x100;

  // Made on first use, destroyed at process exit (which deletes every device
  // engine left, dropping its tasks without callbacks).
  static WexaEngine* Instance();

  // Creates the device's engine when it has none; true when it exists.
  bool Start(int32_t devId);
  // Deletes the device's engine: joins its completion thread, destroys its
  // streams, report group and context, then, with no engine lock held,
  // completes every task still in flight through its type's callback with
  // CQ_RESULT{kStoppedResult, devId} on the calling thread. A device that was
  // never started is left alone.
  void Stop(int32_t devId);

  // A new handle on a pooled stream of `type` (0, 1 or 2) for the calling
  // thread's current device, starting the device's engine when needed: 0, or
  // -1 with *handle untouched (also when host memory runs out: "Catch oom
  // exception.").
  int32_t AllocStream(StreamType type, void** handle);
  // Gives the stream back to its pool and deletes the handle: 0; -1 for a null
  // handle, a device that is not started or a handle made before the
  // device's engine was stopped and started again ("dev %d stream handle was
  // made before its engine was stopped, free it refused.", EN9999); the
  // handle then stays the caller's.
  int32_t FreeStream(void* handle);
  // Deletes a handle whose stream went with a stopped engine (the device is
  // not started, or was started again since the handle was made): FreeStream
  // cannot give it back. 0; -1 for a null handle or a handle of the engine
  // that runs (the handle stays the caller's; FreeStream serves it).
  int32_t ReleaseStoppedStream(void* handle);
  // Lets a channel's handle go whatever became of its engine since it was
  // made, in one step under the device lock: its stream goes back to its
  // pool while that engine runs; otherwise (the device was stopped, and
  // maybe started again) only the handle is deleted, its stream having gone
  // with that engine. Nothing is logged either way, and no stop can come
  // between the look at the engine and the giving back. 0; -1 for a null
  // handle.
  int32_t GiveBackStream(void* handle);
  // Launches on the next pooled stream of the handle's type and device (not
  // necessarily the handle's own stream) and files the uid: 0; -1 for a null
  // handle, a device that is not started or an empty pool; -2 when the runtime
  // refused the launch, or when the task-id query or the filing failed after
  // the entries were queued (nothing is filed either way). After a -2,
  // `refusal` (when given) tells the two apart and holds, for queued
  // entries, an event recorded behind them that the caller now owns: the
  // memory they name goes behind it (DeferredRelease::Adopt). Without
  // `refusal` no event is made.
  int32_t LaunchTask(const Sqe& sqe, void* handle, uint64_t uid, LaunchRefusal* refusal = nullptr);
  int32_t LaunchTask(const std::vector<Sqe>& sqes, void* handle, uint64_t uid, LaunchRefusal* refusal = nullptr);
  // Hands one completion report to the matching step of device `devId` on
  // the calling thread, as the device's completion thread would; a device
  // without an engine drops it. For a platform that completes an entry while
  // it is launched (the simulated device's benchmark mode): call it only from
  // within a LaunchTask of that device, whose shared lock keeps the engine.
  void DeliverReport(int32_t devId, tagOvraGrpRptInfo* report);

 private:
  WexaEngine();
  ~WexaEngine();
  WexaEngine(const WexaEngine&) = delete;
  WexaEngine& operator=(const WexaEngine&) = delete;

  // With the handle's device lock held: the device engine that made the
  // handle's stream, or null when that engine was stopped since.
  WexaDev* MakerLocked(const void* handle) const;
  // Deletes the handle (0) unless the engine that made its stream still
  // runs and `onMaker(engine)`, called under the device lock, answers false
  // (-1, the handle stays the caller's); -1 for a null handle.
  template <typename OnMaker>
  int32_t LetGo(void* handle, OnMaker onMaker);

  template <typename Entries>
  int32_t Launch(const Entries& entries, void* handle, uint64_t uid, LaunchRefusal* refusal);

  std::atomic<WexaDev*> devs_[ovra::kMaxDeviceCount];
  // Which engine of the device runs: a new number at each creation.
  std::atomic<uint64_t> generations_[ovra::kMaxDeviceCount];
  std::atomic<uint64_t> nextGeneration_{0};
  pthread_rwlock_t locks_[ovra::kMaxDeviceCount];
};

}  // namespace Ovra
