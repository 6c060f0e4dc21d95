// The task engine's state of one device: its own runtime context, report
// group, completion thread (CQReceiver) and stream pools (StreamAllocator),
// made lazily by the first stream allocation, stream release or launch
// (EnsureInited), and per stream type a completion book that matches launched
// tasks to their completion reports.
//
// A launch submits the entries on the next pooled stream of its type in the
// device context, asks the runtime for the launch's stream id and 32-bit task
// id, and files the caller's uid under (stream id << 32 | task id & 0xFFFF) in
// the book of the caller's stream type. The completion thread looks each report
// up under (stream id << 32 | the report's task id) in the book of the type its
// entry type translates to (SqeTranslate). A report that arrives before its
// launch is filed waits in the book's early list; the launch that finds it
// completes the task itself, on the launching thread, before it returns. The
// early lists are bounded: reports of stream type 3 (no launch is ever filed
// there) are dropped at once, each list keeps at most kEarlyReportLimit
// reports (the oldest go first), and a report is dropped once its own task id
// is a whole period of the 16-bit id behind a launch of its stream. An early
// report's own 32-bit task id is the one nearest its stream's latest noted
// task id (within half a period; a stream with no id noted yet resolves it
// at its next launch): a report that no launch will claim (its launch failed
// after its entries were queued) so goes stale before the launch one period
// later, which has the same 16-bit id, could claim it.
//
// The completion side allocates nothing, so that no report is lost to a
// shortage of memory: each early list is a fixed ring of kEarlyReportLimit
// reports made with the runtime state (EnsureInited), and matching a report
// only removes its launch's record; the stop swaps the records out. What a
// launch files is allocated by the launch (a stream's first launch notes its
// stream; later ones allocate only their record); when that fails after the
// entries were handed to the runtime, the launch answers -2 ("Catch oom
// exception.", EN9999), as it does when the task-id query fails. Either way
// the entries run with nobody to report their end: the launch records an
// event of its own on its launch stream behind them and hands it to the
// caller (LaunchRefusal, DeferredRelease.h), with the engine's stop gate:
// the stop (Shutdown) destroys the pooled streams, which ends every entry on
// them, and then the context with the events made in it, so the event's
// holders take the stop as the proof that the entries ran
// (EngineStopGate.h).
//
// Thread-safety: AllocStream, FreeStream, LaunchTask and HandleCallback may
// run concurrently (the engine calls the first three with its device lock held
// shared). Lock order: initialisation mutex -> stream-pool mutex; a book mutex
// alone. No mutex of the device is held while a completion callback runs.
// Shutdown and the destructor must not run concurrently with anything else.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ovra_log.h"
#include "engine/CQReceiver.h"
#include "engine/EngineStopGate.h"
#include "engine/LaunchRefusal.h"
#include "engine/Sqe.h"
#include "engine/StreamAllocator.h"
#include "engine/StreamType.h"
#include "taven/runtime.h"

namespace Ovra {

class WexaDev {
 public:
  // Early reports kept per book at most.
  static constexpr size_t kEarlyReportLimit = 4096;
  // Task ids a stream hands out before its 16-bit task id repeats.
  static constexpr uint32_t kTaskIdPeriod = 0x10000;

  // The tasks still filed when the device stops, per stream type: report
  // key -> uid.
  using InFlightTasks = std::array<std::map<uint64_t, uint64_t>, kStreamTypeCount>;

  // Creates nothing in the runtime; makes the stop gate (throws
  // std::bad_alloc).
  explicit WexaDev(int32_t devId);
  // Shutdown, then the books go (3 down to 0) without any callback.
  ~WexaDev();
  WexaDev(const WexaDev&) = delete;
  WexaDev& operator=(const WexaDev&) = delete;

  // Creates context, report group, completion thread and stream pools once;
  // false (logged and reported) when that fails, and the next call retries.
  bool EnsureInited();
  // A pooled stream of the type for a new channel, or null.
  rtStream_t AllocStream(StreamType type);
  void FreeStream(StreamType type, rtStream_t stream);
  // Launches on the type's next pooled stream (`stream`, the caller's, is not
  // used) and files the uid: 0; -1 when the engine cannot be initialised or
  // the pool is empty; -2 when the launch or the task-id query fails, or the
  // record of the launch cannot be allocated, and nothing is filed. After a
  // -2 `refusal` (when given) says whether the entries were queued and holds
  // the event recorded behind them.
  int32_t LaunchTask(const Sqe& sqe, StreamType type, rtStream_t stream, uint64_t uid,
                     LaunchRefusal* refusal = nullptr);
  int32_t LaunchTask(const std::vector<Sqe>& sqes, StreamType type, rtStream_t stream, uint64_t uid,
                     LaunchRefusal* refusal = nullptr);
  // Matches one completion report (the completion thread's callback).
  void HandleCallback(tagOvraGrpRptInfo* report);

  // Stops and joins the completion thread, destroys the pooled streams, the
  // report group and the context, and hands back the tasks still filed (the
  // books are emptied; nothing is allocated). The teardown runs through the
  // stop gate: it waits for the uses of the engine's events that are under
  // way, and every later use finds the engine stopped. Idempotent.
  InFlightTasks Shutdown();

  int32_t DeviceId() const { return devId_; }

 private:
  struct EarlyReport {
    tagOvraGrpRptInfo report;  // a whole copy
    bool idKnown;              // whether `id` is resolved yet
    uint32_t id;               // the report's own 32-bit task id (NearestTaskId)
  };

  // Early reports in arrival order, in room made once (Reserve): adding,
  // dropping the oldest and removing any of them never allocate.
  class EarlyRing {
   public:
    // Room for `capacity` reports, unless made already; throws std::bad_alloc.
    void Reserve(size_t capacity);
    size_t Size() const { return size_; }
    bool Full() const { return size_ == slots_.size(); }
    // The i-th oldest report, i < Size().
    EarlyReport& At(size_t i) { return slots_[(head_ + i) % slots_.size()]; }
    // Not Full().
    void PushBack(const EarlyReport& report);
    void PopFront();
    // Removes, in one walk from the oldest, every report for which
    // `drop(report)` answers true; the others keep their order.
    template <typename Drop>
    void RemoveIf(Drop drop);
    void Clear() { head_ = size_ = 0; }

   private:
    std::vector<EarlyReport> slots_;
    size_t head_ = 0;
    size_t size_ = 0;
  };

  struct CompletionBook {
    std::mutex mutex;
    std::map<uint64_t, uint64_t> launched;    // report key -> uid
    EarlyRing early;
    std::map<uint32_t, uint32_t> lastTaskId;  // stream id -> latest 32-bit task id noted
  };

  // The 32-bit task id with the low 16 bits of `shortId` nearest to
  // `latest`: ahead of it by at most half a period, behind it by less.
  static uint32_t NearestTaskId(uint32_t latest, uint32_t shortId);
  // LaunchTask's work, logged and reported on behalf of its `site`.
  template <typename Entries>
  int32_t LaunchAndRecord(const ovra::log::CallSite& site, const Entries& entries, StreamType type, uint64_t uid,
                          LaunchRefusal* refusal);
  // After a -2 that came once the entries were queued on `launchStream` (the
  // device context current): the refusal says so and gets an event recorded
  // behind them (with the stop gate), null when none can be made.
  void RefusedAfterQueue(rtStream_t launchStream, LaunchRefusal* refusal);
  // Book mutex held. Notes a launch's task id (allocates, and may throw
  // std::bad_alloc with nothing changed, only for a stream not noted yet),
  // drops the early reports of its stream whose own id is a whole task-id
  // period behind the launch's (`onStale(report)` for each, under the mutex),
  // and takes the oldest early report with the launch's own id into
  // `claimed`: true when there was one. Allocates nothing else.
  template <typename OnStale>
  static bool NoteLaunchLocked(CompletionBook& book, uint32_t streamId, uint32_t taskId, OnStale onStale,
                               tagOvraGrpRptInfo* claimed);
  // Receiver, allocator, group, context, in that order.
  void DestroyRuntimeState();

  std::mutex initMutex_;
  std::atomic<bool> inited_{false};
  std::unique_ptr<CQReceiver> receiver_;
  std::unique_ptr<StreamAllocator> allocator_;
  int32_t devId_;
  rtOvraGroup_t group_ = nullptr;
  rtContext_t context_ = nullptr;
  CompletionBook books_[kStreamTypeCount];
  // Shared with the holders of the engine's events (LaunchRefusal).
  std::shared_ptr<EngineStopGate> gate_;
};

}  // namespace Ovra
