// The state of one JPEG decode channel of one device: a pool of 64 task
// records (TaskInfo), the records in flight by task uid, the queue of
// completed records in completion order, the channel's user references,
// precision mode and receive-stream flag, the channel-level workspaces of
// the descriptor-API path and the performance averages. The channel's
// stream, status and poll descriptor are the base's (ChnlContext).
//
// A task's path: AllocTask -> MapTask -> launch -> (completion thread)
// UnmapTask -> result stored -> CompleteTask -> (caller) CQFetch ->
// GetPerfData -> FreeTask. Every record is at any time free, in flight,
// completed or held by one caller; GetLeftTaskSize counts all but the free.
//
// Ownership: the context owns its records; a pointer handed out stays valid
// for the context's life. It owns the channel workspaces' device memory
// while they are listed, but its destructor does not free them: the
// processor retires them (FreeWorkspace) before it drops the context. The
// workspaces are one set shared by every caller-stream launch that decoded
// into them: each such launch holds the set until an event of the library's
// recorded behind it completed (HoldWorkspaces), and a retired set is freed
// with the last hold. The same list holds what a channel launch that the
// engine answered -2 after queuing its entries leaves (their command lists
// and workspaces), behind the engine's event (DeferLaunchMemory).
//
// Thread-safety: the pool, the in-flight map, the completion queue, the
// workspaces, their holds and the statistics each have their own mutex, all
// leaves; the
// pool and the queue waits are bounded by the caller's timeout on the
// monotonic clock (negative: 2147483647 ms). The precision mode and the
// receive flag are atomic; so is `refs_`, which the processor changes
// under its per-channel mutex. Poll takes the completion mutex; a
// ready result is signalled to the event poll after that mutex is released
// on the host (the event poll's wake-up leads into locks that come before
// Poll's), and while it is held on the device (the adapter takes none of our
// locks).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/ChnlContext.h"
#include "engine/ChnlTaskPool.h"
#include "engine/DeferredRelease.h"
#include "engine/LaunchBook.h"
#include "engine/PerfWindow.h"
#include "jpeg/JpegdTaskInfo.h"
#include "ko_mpi_vdec.h"

namespace Ovra {
namespace Jpegd {

class JpegdChnlContext : public ChnlContext {
 public:
  static constexpr int32_t kTaskPoolSize = static_cast<int32_t>(ChnlTaskPool<TaskInfo>::kSize);
  static constexpr uint32_t kDefaultPerfInterval = 2000;

  // One channel workspace.
  struct Workspace {
    uint32_t size;  // bytes
    uint64_t addr;  // device memory (Runtime::MallocDevMem)
  };

  // 64 default records, all free. When they cannot be made: "tasks_.resize
  // or taskCache_.reserve fail\n" and a pool without free records.
  // Made through ChnlContext::Make, whose owner closes the descriptor before
  // this destructor runs; it drops everything without freeing the workspaces'
  // memory.
  JpegdChnlContext();

  // --- task pool, in-flight map, completion queue ------------------------------

  // The memory a launched task's entries name, beside its record: the
  // command lists of the decode and the vision rotation entries (null when
  // none) and, for a launch refused after its entries were queued, its
  // workspaces.
  struct LaunchMemory {
    void* cmdLists[2];
    WorkspaceList workspaces;
    uint64_t uid;  // of the launch that booked it
  };

  // The most recently freed record in its fresh state (value-initialised:
  // nothing of an earlier task reaches the next one), waiting up to
  // `timeoutMs`; null on time-out, without a log line.
  TaskInfo* AllocTask(int32_t timeoutMs);
  void FreeTask(TaskInfo* task) { pool_.Free(task); }
  bool Busy() const { return pool_.Busy(); }
  // Record `k` of the pool (0 to 63), free or not, for inspection; the first
  // record handed out is record 63.
  TaskInfo* Record(uint32_t k) { return pool_.Record(k); }
  int32_t GetLeftTaskSize() const { return kTaskPoolSize - static_cast<int32_t>(pool_.FreeCount()); }
  // The records that exist and are not free (GetLeftTaskSize also counts
  // the records a pool that could not be made lacks).
  int32_t TakenTaskCount() const { return static_cast<int32_t>(pool_.TakenCount()); }

  void MapTask(uint64_t uid, TaskInfo* task) { inFlight_.Map(uid, task); }
  TaskInfo* UnmapTask(uint64_t uid) { return inFlight_.Unmap(uid); }

  // Queues the record, wakes one fetcher and signals a ready result.
  void CompleteTask(TaskInfo* task);
  // The oldest completed record, waiting up to `timeoutMs`; lowers the ready
  // signal. Null on time-out, without a log line.
  TaskInfo* CQFetch(int32_t timeoutMs);
  // kOvraPollIn while completed records are queued.
  uint32_t Poll() override;

  // --- memory of launched tasks, by record (LaunchBook) ----------------------------
  LaunchBook<const TaskInfo*, LaunchMemory>& Launches() { return launches_; }
  // Takes the booking of a fetched or drained record and frees its command
  // lists; answers the time its launch call returned (0: none booked, or the
  // call had not returned).
  uint64_t ReleaseLaunch(const TaskInfo* task);
  // Frees the memory `held` names (a failed free is only logged).
  static void FreeLaunchMemory(LaunchMemory& held);
  // Call when the engine answered -2 after queuing a launch's entries: what
  // `held` names is freed once the refusal's event (the engine's, recorded
  // after them) completed or its engine stopped, and kept for good without
  // one (logged). `held` is emptied; nothing throws.
  void DeferLaunchMemory(const LaunchRefusal& refusal, LaunchMemory& held);

  // --- channel state ------------------------------------------------------------

  void AddRef() { ++refs_; }
  void DecRef() { --refs_; }
  int32_t GetRef() const { return refs_; }

  void SetPrecisionMode(ko_jpegd_precision_mode mode) { precisionMode_.store(static_cast<uint32_t>(mode)); }
  ko_jpegd_precision_mode GetPrecisionMode() const {
    return static_cast<ko_jpegd_precision_mode>(precisionMode_.load());
  }
  void SetRecvStream(bool receiving) { recvStream_.store(receiving); }
  bool IsRecvStream() const { return recvStream_.load(); }

  // --- performance ----------------------------------------------------------------

  void SetPerfInterval(uint32_t interval);
  // Adds one sample (interval 0: nothing); every `interval` samples logs
  // "chn %u, launchWexa average cost %llu us, getResult average cost %llu
  // us." at event level. The sums cover at most 100000 samples, then restart
  // from this one.
  void GetPerfData(int32_t chn, JpegdTimestamp times);

  // --- channel workspaces -------------------------------------------------------------

  // Allocates `count` workspaces of `size` bytes when the channel has none
  // (with workspaces, or count 0: 0, nothing changes). 0, or 0xA005800C
  // ("malloc device image buffer failed") with every workspace freed.
  uint32_t SetWorkspace(uint32_t size, uint32_t count);
  // Retires the workspaces and empties the list: they are freed at once
  // when no launch holds them, else with the last hold's release (a failed
  // free is only logged).
  void FreeWorkspace();
  // Call right after a caller-stream launch that uses the workspaces was
  // queued on `stream`: the set is held until an event recorded now has
  // completed. False when the event failed: the set is then never freed
  // (logged). Without workspaces: nothing, true.
  bool HoldWorkspaces(void* stream);
  // Drops the holds whose event completed, freeing retired sets whose last
  // hold that was, and the memory of refused launches that ran; a hold whose
  // event query failed leaves too, its memory kept for good; does not wait.
  // Answers how many entries were released (the kept ones not counted).
  size_t ReleaseRanHolds() { return holds_.ReleaseCompleted(); }
  // Moves every entry out (DestroyChn, under the channel mutex): wait for
  // them with DeferredRelease::WaitAndRelease once no lock is held.
  std::vector<DeferredRelease::Entry> TakeHolds() { return holds_.TakeAll(); }
  size_t PendingHolds() const { return holds_.Pending(); }
  // Replaces `addrs` with the workspace addresses in allocation order.
  void GetWorkspace(std::vector<uint64_t>& addrs);
  uint32_t GetWorkspaceCount();
  // At least one workspace, at least `count`, and the first of at least
  // `size` bytes.
  bool CheckWorkspace(uint32_t size, uint32_t count);

 private:
  CompletionQueue<TaskInfo> completed_;
  InFlightMap<TaskInfo> inFlight_;
  ChnlTaskPool<TaskInfo> pool_;
  LaunchBook<const TaskInfo*, LaunchMemory> launches_;
  // The device blocks of one workspace set; frees them when the last owner
  // goes, once retired.
  struct WorkspaceSet {
    std::vector<Workspace> blocks;
    bool retired = false;  // set by FreeWorkspace before it drops its owner
    WorkspaceSet() = default;
    WorkspaceSet(const WorkspaceSet&) = delete;
    WorkspaceSet& operator=(const WorkspaceSet&) = delete;
    ~WorkspaceSet();
  };
  // Null without workspaces.
  std::shared_ptr<WorkspaceSet> workspaces_;
  std::mutex workspaceMutex_;
  // One entry per caller-stream launch that queued work on the workspaces,
  // and one per refused launch whose entries were queued; waited for by the
  // list's destructor when the processor never destroyed the channel.
  DeferredRelease holds_;
  // Changed under the processor's per-channel mutex; atomic so that it may
  // be read without it.
  std::atomic<int32_t> refs_{0};
  std::atomic<uint32_t> precisionMode_{0};
  // Guards the statistics and the interval: fetches on one channel may run
  // side by side.
  std::mutex perfMutex_;
  PerfWindow perf_;
  uint32_t interval_ = kDefaultPerfInterval;
  std::atomic<bool> recvStream_{false};
};

}  // namespace Jpegd
}  // namespace Ovra
