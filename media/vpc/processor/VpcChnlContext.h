// The state of one vision channel of one device: a pool of 64 task records,
// the task ids and uids of the channel's tasks, the records in flight and
// completed, and what the vision processor keeps per channel (result buffers
// per task, workspaces, one intermediate device buffer, the round-view
// stitching workspace, the colour-conversion setting, the user reference
// count and the performance averages).
//
// A task's path: AllocTask -> InsertTaskId -> MapTask -> launch ->
// (completion thread) UnmapTask -> result stored -> CompleteTask ->
// (caller) CheckTaskIdExisted -> CQFetch -> GetPerfData -> copy back and
// RemoveMemoryInfo -> FreeTask -> DeleteTaskId: the records kept under a
// task id go before the id, which a later launch may take again. A task's
// uid is channel << 32 | task id.
//
// The context owns its 64 records; a VpcTask pointer handed out stays valid
// for the context's life and must come back through FreeTask. Device memory:
// RemoveMemoryInfo frees a result buffer; the workspaces, the intermediate
// buffer and the stitching memory are shared (ChnMemoryHold): the context
// keeps the channel's reference to each, and the memory goes with the last
// reference, the context's or a launch's.
//
// Thread-safety: the task pool, the task ids, the in-flight map and the
// completed map each have their own mutex (a fetcher waits on a condition
// variable of its own, woken only by its task's completion, by the deletion
// of its task id or by another fetch taking it); those operations may be
// called from any thread. The four mutexes are leaves but one pair: a fetch
// of one task looks at and marks the task ids (their mutex) under the
// completed map's mutex; no other lock is taken under them. The per-channel stores
// (memory infos, workspaces, intermediate buffer, stitching workspace,
// colour conversion, references, performance accumulators) have no lock:
// their callers serialise them (the processor's per-channel mutex). Waits are bounded by
// the caller's timeout, measured on the monotonic clock; a negative timeout
// waits up to 2147483647 ms.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <type_traits>
#include <vector>

#include "engine/ChnlContext.h"
#include "engine/ChnlTaskPool.h"
#include "engine/CompletedTaskMap.h"
#include "ko_mpi_vpc.h"
#include "vpc/config/CscInfo.h"
#include "vpc/processor/ChnMemory.h"

namespace Ovra {
namespace Vpc {

// Launch and fetch times of one task, microseconds.
struct VpcTimestamp {
  uint64_t launchStart;
  uint64_t launchEnd;
  uint64_t fetchStart;
  uint64_t fetchEnd;
};

// One pool record, filled by the vision processor.
struct VpcTask {
  uint32_t taskId;     // the channel's task number of this launch
  void* tlvBuf;        // the launch's host TLV buffer, as recorded (not owned)
  uint32_t result;     // result code of the completion report, 0 success
  VpcTimestamp times;
};

// The round-view stitching workspace of a channel: the four cameras' remap
// tables, the two middle pictures and the alpha table, with the stitched
// picture's size. The vision manager and the round-view executor fill the
// sizes; the vision processor allocates the buffers and the lock, which
// belong to the channel and go with it. Copied in and out whole.
struct ChnStitchWorkspace {
  static constexpr uint32_t kCameras = 4;
  static constexpr uint32_t kMiddlePics = 2;

  ko_remap_lut luts[kCameras];
  uint32_t lineBytes[kCameras];  // 3 x each table's destination width
  ko_vpc_pic_info middlePics[kMiddlePics];
  ko_vpc_pic_info alphaPic;
  bool memAllocated;  // the buffers above and the lock exist
  std::mutex* lock;   // the channel's stitching lock
  uint32_t dstWidth;  // the stitched picture
  uint32_t dstHeight;
};

static_assert(std::is_trivially_copyable<ChnStitchWorkspace>::value && sizeof(ChnStitchWorkspace) == 296,
              "ChnStitchWorkspace layout");
static_assert(offsetof(ChnStitchWorkspace, lineBytes) == 160 && offsetof(ChnStitchWorkspace, middlePics) == 176 &&
                  offsetof(ChnStitchWorkspace, alphaPic) == 240 && offsetof(ChnStitchWorkspace, memAllocated) == 272 &&
                  offsetof(ChnStitchWorkspace, lock) == 280 && offsetof(ChnStitchWorkspace, dstWidth) == 288,
              "ChnStitchWorkspace layout");

// The intermediate buffer of a channel.
struct InterMemInfo {
  uint64_t devAddr;
  uint64_t size;
};

// Device blocks of one channel resource, shared by the channel and the
// launches queued with them (ChnMemoryHold): freed, each with
// Runtime::FreeDevMem, when the last owner lets go. Not synchronised: the
// owner fills it before sharing it.
class DeviceBlocks {
 public:
  // Room for `count` blocks; throws std::bad_alloc.
  explicit DeviceBlocks(size_t count) { blocks_.reserve(count); }
  ~DeviceBlocks();
  DeviceBlocks(const DeviceBlocks&) = delete;
  DeviceBlocks& operator=(const DeviceBlocks&) = delete;
  // Takes a block, within the room made (never allocates).
  void Add(void* block) { blocks_.push_back(block); }

 private:
  std::vector<void*> blocks_;
};

class VpcChnlContext : public ChnlContext {
 public:
  static constexpr size_t kTaskPoolSize = ChnlTaskPool<VpcTask>::kSize;
  // The line of a fetch that cannot wait for lack of host memory.
  static constexpr const char* kCannotWaitLine = "cq fetch cannot wait: no memory for a wait record.";

  VpcChnlContext();
  ~VpcChnlContext() override;

  // --- task pool and maps ---------------------------------------------------

  // The most recently freed record (the last one of the pool at first),
  // waiting up to `timeoutMs` for one; null on time-out, without a log line.
  VpcTask* AllocTask(int timeoutMs);
  // Returns a record taken by AllocTask and wakes one waiter; null is ignored.
  void FreeTask(VpcTask* task);
  // Whether any record is out of the pool.
  bool Busy();

  // Registers task id -> uid; an id already registered keeps its uid:
  // "duplicate taskId: %u, uid: %lu.", EN9999, false. Each registration gets
  // a number of its own, which no later registration of the id (after Init
  // restarts the counters) repeats.
  bool InsertTaskId(uint32_t taskId, uint64_t uid);
  // Whether the low 32 bits of `taskId` are registered with a task that no
  // fetch took yet (a fetch that took it gives the id back once it copied
  // the result: nothing can fetch it again); else "taskId: %lu does not
  // exist.", EN9999, false. `registration`, when given, receives the
  // registration's number.
  bool CheckTaskIdExisted(uint64_t taskId, uint64_t* registration = nullptr);
  // The same for the registration numbered `registration`: false (the same
  // line) once its task was taken by a fetch or its id given back, also when
  // a later launch registered the id again.
  bool CheckTaskIdRegistration(uint64_t taskId, uint64_t registration);
  // Forgets the id and ends the waits of fetches of its task that wait only
  // while it is registered (CQFetch).
  void DeleteTaskId(uint32_t taskId);

  // in flight[uid] = task (inserted or replaced).
  void MapTask(uint64_t uid, VpcTask* task);
  // Removes and returns the in-flight record of uid; null when absent.
  VpcTask* UnmapTask(uint64_t uid);
  // completed[uid] = task, then wakes the fetchers of that uid and the
  // drains (fetchers of any uid); other fetchers sleep on.
  void CompleteTask(uint64_t uid, VpcTask* task);
  // Waits up to `timeoutMs` for and removes a completed record: the one of
  // chn << 32 | taskId when `matchOneTask`, else the one with the smallest
  // uid. Null on time-out: "cq fetch timeout, wait for milliseconds:%d." with
  // the limit, EN9999. With `matchOneTask` and a `registration` (the number
  // CheckTaskIdExisted gave, 0 for none), the fetch is of that registration
  // only: null without a line as soon as it is no longer awaited (its task
  // taken by another fetch, its id given back, or registered again by a
  // later launch), and the task it takes is marked taken, so that the other
  // fetches of the registration end then. Null at once when no memory for
  // its wait record is left: with `couldNotWait` that is set and nothing is
  // logged, else kCannotWaitLine with EN9999.
  VpcTask* CQFetch(int chn, uint32_t taskId, int timeoutMs, bool matchOneTask, bool* couldNotWait = nullptr,
                   uint64_t registration = 0);
  // Test hooks: how often a waiting fetcher woke up since construction, and
  // how many fetchers wait now.
  uint64_t FetchWakeups() const { return completed_.Wakeups(); }
  size_t FetchersWaiting() const { return completed_.Waiting(); }

  // --- result buffers, workspaces ---------------------------------------------

  void PushMemoryInfo(uint64_t taskId, MemoryInfo info);
  // The registered info; an absent id gets a zero entry, which is returned.
  MemoryInfo QueryMemoryInfo(uint64_t taskId);
  bool CheckMemoryInfoExisted(uint64_t taskId) const;
  // Frees the info's device source address and forgets the info; true, also
  // when none is registered (nothing is freed then).
  bool RemoveMemoryInfo(uint64_t taskId);
  // Forgets the info without freeing anything: false when none is
  // registered; else the caller owns its device source buffer.
  bool TakeMemoryInfo(uint64_t taskId, MemoryInfo& info);

  void SetChnWorkspace(uint64_t key, ChnWorkspace workspace);
  // The stored workspace; an absent key gets a zero entry, which is returned.
  ChnWorkspace GetChnWorkspace(uint64_t key);
  uint64_t GetChnWorkspaceNumber() const { return workspaces_.size(); }
  // Forgets the workspace of `key` (its memory belongs to the owner below).
  void RemoveChnWorkspace(uint64_t key);
  // The channel's reference to the memory of its workspaces (null without
  // them); replacing it drops the old reference.
  void SetChnWorkspaceOwner(ChnMemoryHold owner) { workspaceOwner_ = std::move(owner); }
  const ChnMemoryHold& ChnWorkspaceOwner() const { return workspaceOwner_; }

  // The channel's stitching workspace (zero until it is set up); the caller
  // fills it; its memory belongs to the owner below.
  ChnStitchWorkspace* GetChnStitchWorkspace() { return &stitch_; }
  void SetChnStitchOwner(ChnMemoryHold owner) { stitchOwner_ = std::move(owner); }
  const ChnMemoryHold& ChnStitchOwner() const { return stitchOwner_; }

  void SetChnCscMatrix(const CscInfo& csc) { csc_ = csc; }
  CscInfo GetChnCscMatrix() const { return csc_; }

  // --- intermediate buffer ------------------------------------------------------

  // Allocates a buffer (Runtime::MallocDevMem) and makes it the channel's
  // with its address and size; a buffer the channel had is retired (freed
  // now, or with the last launch that holds it). 0 with the address in
  // `devAddr`; MallocDevMem's failure code, or 0xA007800C ("Make shared
  // failed") when its owner cannot be made, the channel's buffer unchanged.
  int InterMemAlloc(uint64_t& devAddr, uint64_t size);
  // Retires the buffer and zeroes its record: it is freed now, or with the
  // last launch that holds it (a failed free is logged by the runtime
  // wrapper). 0.
  int InterMemFree();
  bool InterMemExist() const { return interMem_.devAddr != 0 && interMem_.size != 0; }
  // The held buffer's address when it holds at least `needSize` bytes.
  bool GetUsedInterMem(uint64_t& devAddr, uint64_t needSize);
  uint32_t GetInterMemNumber() const { return interMem_.devAddr != 0 ? 1 : 0; }
  InterMemInfo GetInterMemInfo() const { return interMem_; }
  // The channel's reference to the buffer; null without one.
  const ChnMemoryHold& InterMemOwner() const { return interOwner_; }

  // --- references, reset, performance ---------------------------------------------

  void AddRef() { ++refs_; }
  // At 0: "refs_:%d less than 0.", EN9999, stays 0.
  void DecRef();
  int GetRef() const { return refs_; }

  // Status 1 and no stream.
  void Reset();

  // Logs the averages every `interval` tasks; 0 stops accumulating.
  void SetPerfInterval(uint32_t interval) { perfInterval_ = interval; }
  // Accumulates the task's launch and fetch costs (at most 100000 tasks, then
  // the sums restart from this task) and logs "chn %d launchWexa average
  // cost %llu us." and "chn %d getResult average cost %llu us." when the
  // count is a multiple of the interval.
  void GetPerfData(int chn, VpcTimestamp times);

 private:
  InterMemInfo interMem_{0, 0};
  ChnMemoryHold interOwner_;
  ChnMemoryHold workspaceOwner_;
  ChnMemoryHold stitchOwner_;
  std::map<uint64_t, MemoryInfo> memoryInfos_;
  std::map<uint64_t, ChnWorkspace> workspaces_;
  CscInfo csc_{};
  ChnStitchWorkspace stitch_{};
  // A task id's registration: its uid, its number, and whether a fetch took
  // its task.
  struct Registration {
    uint64_t uid = 0;
    uint64_t number = 0;
    bool taken = false;
  };
  std::map<uint32_t, Registration> taskIds_;
  uint64_t registrations_ = 0;  // the last number given, under taskIdMutex_
  CompletedTaskMap<VpcTask> completed_;
  InFlightMap<VpcTask> inFlight_;
  ChnlTaskPool<VpcTask> pool_;
  // The registration of the low 32 bits of `taskId` when its task is not
  // taken (and, with a `number` other than 0, when it is that one); null
  // otherwise. taskIdMutex_ held.
  const Registration* AwaitedLocked(uint64_t taskId, uint64_t number) const;
  // A fetch's checks under the completed map's mutex: whether the
  // registration `number` of `taskId` is still awaited; marks its task
  // taken.
  bool Awaited(uint32_t taskId, uint64_t number);
  void MarkTaken(uint32_t taskId, uint64_t number);
  // Taken under the completed map's mutex by a fetch's check, never the
  // other way round.
  std::mutex taskIdMutex_;
  int refs_ = 0;
  uint64_t launchCostSum_ = 0;
  uint64_t fetchCostSum_ = 0;
  uint64_t perfTaskCount_ = 0;
  uint32_t perfInterval_ = 0;
};

}  // namespace Vpc
}  // namespace Ovra
