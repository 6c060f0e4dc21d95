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
// reports (the oldest go first), and a report is dropped once its stream's
// task id has moved on by a whole period of the 16-bit id since it came.
//
// The completion side allocates nothing, so that no report is lost to a
// shortage of memory: each early list is a fixed ring of kEarlyReportLimit
// reports made with the runtime state (EnsureInited), and matching a report
// only removes its launch's record. What a launch files is allocated by the
// launch; when that fails after the entries were handed to the runtime, the
// launch answers -2 ("Catch oom exception.", EN9999).
//
// Thread-safety: AllocStream, FreeStream, LaunchTask and HandleCallback may
// run concurrently (the engine calls the first three with its device lock held
// shared). Lock order: initialisation mutex -> stream-pool mutex; a book mutex
// alone. No mutex of the device is held while a completion callback runs.
// Shutdown and the destructor must not run concurrently with anything else.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/ovra_log.h"
#include "engine/CQReceiver.h"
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

  // A task still filed when the device stops.
  struct InFlightTask {
    StreamType type;
    uint64_t uid;
  };

  // Creates nothing in the runtime.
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
  // record of the launch cannot be allocated, and nothing is filed.
  int32_t LaunchTask(const Sqe& sqe, StreamType type, rtStream_t stream, uint64_t uid);
  int32_t LaunchTask(const std::vector<Sqe>& sqes, StreamType type, rtStream_t stream, uint64_t uid);
  // Matches one completion report (the completion thread's callback).
  void HandleCallback(tagOvraGrpRptInfo* report);

  // Stops and joins the completion thread, destroys the pooled streams, the
  // report group and the context, and answers the tasks still filed (the
  // books are emptied). Idempotent.
  std::vector<InFlightTask> Shutdown();

  int32_t DeviceId() const { return devId_; }

 private:
  struct EarlyReport {
    tagOvraGrpRptInfo report;  // a whole copy
    bool baseKnown;            // whether `base` holds a task id yet
    uint32_t base;             // the stream's latest task id when the report came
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
    std::map<uint32_t, uint32_t> lastTaskId;  // stream id -> latest 32-bit task id filed
  };

  // LaunchTask's work, logged and reported on behalf of its `site`.
  template <typename Entries>
  int32_t LaunchAndRecord(const ovra::log::CallSite& site, const Entries& entries, StreamType type, uint64_t uid);
  // Book mutex held. Notes a launch's task id (may throw std::bad_alloc,
  // nothing changed then), drops the early reports of its stream that are a
  // whole task-id period old (`onStale(report)` for each, under the mutex),
  // and takes the oldest remaining early report of the launch (its stream id
  // and 16-bit task id) into `claimed`: true when there was one. Allocates
  // nothing else.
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
};

}  // namespace Ovra
