// The process-wide owner of the vision channels of chip types 5, 7 and 8 and
// the road of every vision task: an executor (OperatorExecutor) is built into
// a TLV list in a host buffer, the kernel driver generates its command list
// into read-only device memory, and a 64-byte submission entry naming both is
// launched through the task engine; the engine's completion callback
// (HandleCQNotify, registered for stream type 0 by the constructor) files the
// task as completed, and GetResult fetches its status and copies registered
// result buffers back. The run-mode variants (VpcProcessorHost,
// VpcProcessorDevice) differ only in how they copy back. Besides its tasks a
// channel keeps resources that live from one task to the next (workspaces,
// an intermediate buffer, round-view stitching memory, a colour-conversion
// setting, result buffers, a performance interval), freed with the channel.
//
// The workspaces, the intermediate buffer and the stitching memory are shared
// (ChnMemoryHold, ChnMemory.h): the operation that hands out their addresses
// (SetChnWorkspace with an executor, GetMemFromChnl, GetChnStitchWorkspace)
// hands out a hold with them, the caller passes it to the launch that uses
// them, and the launch keeps it until the device ran its entry (a tracked
// task until its result is fetched or drained, a caller-stream launch until
// an event of the processor's recorded behind it completed). DestroyChn and
// a larger intermediate buffer drop only the channel's own reference: the
// memory is freed with the last hold.
//
// Every operation works on the calling thread's current device
// (Runtime::GetDeviceId). A device's channel table is made by Init at system
// start; until then every channel operation answers 0xA0078015. A channel is
// one of ChnNum() slots (256 on chip type 5, 128 on 7 and 8, 512 otherwise),
// each with its mutex, its user reference count (GetChan / PutChan) and its
// task-id counter.
//
// Channels launch in one of two ways:
//   - with a stream of their own (an engine stream handle): tracked tasks,
//     numbered from 1 after Init (uid = channel << 32 | task id), at most 64
//     unfetched per channel; the read-only command-list memory of a task is
//     freed when its result is fetched or the channel drains it;
//   - on a caller's stream (CreateChn with a stream, LaunchTaskForTvl):
//     untracked launches that the caller waits for on its stream. After each
//     one the processor records an event of its own on that stream and keeps
//     (event, command-list memory, the launch's hold) in the channel's
//     deferred-release list (DeferredRelease); at the next launch, entries
//     whose event completed are released and entries whose event query
//     failed leave the list with their memory kept for good; the rest wait
//     for DestroyChn, which waits on those events after it released the
//     channel mutex. A caller's stream is never synchronised or kept by the
//     processor.
//
// Memory an entry on the device may still use is freed only once the entry
// ran (DeferredRelease.h). A launch that runs out of host memory before its
// entry reached the device takes back what it took and answers 0xA007800C
// ("Make shared failed", the processor's line for host allocations); so does
// one whose configuration builder cannot be made. A tracked launch that the
// engine answers -2 after it queued the entry (0xA0078015) hands its command
// list, its result buffer and its hold to the channel's deferred-release
// list behind the event the engine recorded after the entry: released by a
// later launch or DestroyChn once the device ran it, kept for good when the
// engine could make no event. Once the entry may be on the device nothing is
// allocated any more on the completion side, which cannot fail
// (CompletedTaskMap, WexaDev).
//
// Thread-safe. Lock order: a channel mutex (never two at once) -> the task
// engine's device lock (stream allocation and release) -> the channel
// context's leaf mutexes; a channel mutex -> the channel's launch book or its
// deferred-release list (leaves). No processor lock is held across a task
// launch, while a completion is handled (the callback holds only its
// anchor's lock shared, which the destructor takes exclusively) or while a
// result buffer is copied back, so the completion callback may run on the
// completion thread, on a launching thread or on the thread that stops a
// device. Operations that wait: AllocTask (the caller's timeout), the
// result fetch (its timeout, -1 without limit: ended by the completion, by
// the engine's Stop for tasks in flight, and by the loss of its task id to
// another fetch or a refused launch) and DestroyChn (until no user
// holds the channel, then until its tasks drained, then, without the mutex,
// until its caller-stream entries ran).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "base/PlatformInfo.h"
#include "base/ovra_log.h"
#include "engine/CmdBuf.h"
#include "engine/DeferredRelease.h"
#include "engine/Sqe.h"
#include "engine/WexaDevNotifyMgr.h"
#include "ko_mpi_vpc.h"
#include "vpc/config/CscInfo.h"
#include "vpc/processor/ChnMemory.h"
#include "vpc/processor/VpcChnlContext.h"

namespace Ovra {
namespace Vpc {

class OperatorExecutor;

// What CreateTlvList hands back.
struct VpcCmdbuf {
  uint32_t errorCode;  // 0, 0xA007800C, 0xA0078010 or 0xA0078015
  void* tlvBuf;        // the host TLV buffer (the caller's after a success)
  Sqe sqe;             // words 14-15: the read-only command-list memory
};

class VpcProcessor {
 public:
  static constexpr int32_t kMaxChnNum = 512;
  static constexpr uint32_t kMaxTlvNodeNum = 256;
  // Host TLV buffer and command-list memory per pipeline of a single task.
  static constexpr uint32_t kPipelineTlvBytes = 8192;
  // The same of a batch task.
  static constexpr uint32_t kBatchTlvBytes = 1048576;
  // Short lists: at most this many nodes in one pipeline block.
  static constexpr uint32_t kShortListNodes = 4;

  // The processor of the run mode, made on the first call (concurrent first
  // calls included) and kept until process exit; empty for a run mode other
  // than 0 and 1.
  static std::shared_ptr<VpcProcessor> Instance();
  // A new processor of the current run mode: VpcProcessorHost for 1,
  // VpcProcessorDevice for 0, empty otherwise or when allocation fails. It
  // replaces the completion callback of stream type 0.
  static std::shared_ptr<VpcProcessor> CreateVpcProcessor();

  // Waits for a completion callback in progress on this processor, then
  // releases the device tables (the channels' contexts go with them; stream
  // handles of channels never destroyed are not given back).
  virtual ~VpcProcessor();
  VpcProcessor(const VpcProcessor&) = delete;
  VpcProcessor& operator=(const VpcProcessor&) = delete;

  // Copies one result buffer to its user destination: 0 or the copy's code
  // ("copy memory fail", EN9999).
  virtual uint32_t CopyToUserBuf(MemoryInfo info) = 0;

  int32_t ChnNum() const { return chnNum_; }

  // ---- channels ------------------------------------------------------------
  // Makes the device's channel table when absent and restarts every task-id
  // counter at 0 (channels that exist stay): 0; 0xA007800C ("Make shared
  // failed"); 0xA0078001 for a device id outside [0, 1124).
  uint32_t Init(int32_t devId);
  // 0 when Init made the device's table; else "vpc processor resources for
  // devId [%d] are not inited.\n", EN9999, 0xA0078015.
  uint32_t CheckInit(int32_t devId) const;
  // Creates the lowest free channel and writes its id: 0; 0xA0078009 ("dev %d
  // There is no free chnl left", EN9999); 0xA0078015 without a device or when
  // the own stream cannot be made (the channel is released again);
  // 0xA007800C.
  uint32_t SysCreateChn(int32_t& chnId, bool withStream);
  // Creates channel `chnId`: with `stream` null on a stream of its own, else
  // on *stream (not owned). 0; 0xA0078004 ("dev %d chnl %d is busy.", EN9999)
  // for a created channel; 0xA0078015; 0xA007800C; 0xA0078002 for an id
  // outside [0, ChnNum()).
  uint32_t CreateChn(int32_t chnId, void** stream);
  // Gives the channel a vision stream of its own; the caller holds the
  // channel's mutex. 0, or 0xA0078015 ("dev %d chnl %d create stream
  // failed.", EN9999).
  uint32_t CreateStream(int32_t chnId, int32_t devId);
  // One user reference on a created channel; false otherwise (logged as
  // CheckChanValid does).
  bool GetChan(int32_t devId, int32_t chnId);
  void PutChan(int32_t devId, int32_t chnId);
  // A user reference on a channel (GetChan), given back (PutChan) when the
  // guard goes, whatever happened in between. Not thread-safe: one call's.
  class ChannelUse {
   public:
    // On the calling thread's current device.
    ChannelUse(VpcProcessor& processor, int32_t chnId);
    ChannelUse(VpcProcessor& processor, int32_t devId, int32_t chnId);
    ~ChannelUse();
    ChannelUse(const ChannelUse&) = delete;
    ChannelUse& operator=(const ChannelUse&) = delete;
    // Whether the channel was created when the reference was asked for.
    bool Held() const { return held_; }

   private:
    VpcProcessor& processor_;
    int32_t devId_;
    int32_t chnId_;
    bool held_;
  };
  // 0 when the channel is created; else "dev %d chnl %d has not be
  // created\n", EN9999, 0xA0078005. The caller holds the channel's mutex.
  uint32_t CheckChanValid(int32_t devId, int32_t chnId) const;
  // Waits (1 ms steps, no limit) until no user holds the channel, then, under
  // its mutex: drains its tasks in flight (freeing their command lists and
  // result buffers), drops the channel's own references to its workspaces,
  // intermediate and stitching memory (each is freed now, or with the last
  // launch that holds it), gives its own stream back and empties the slot;
  // then, with the mutex released, waits until the device ran the entries of
  // its deferred-release list (caller-stream launches, and launches the
  // engine refused after it queued them) and frees what they name (memory
  // whose event failed stays allocated, and the wait goes on). 0; 0xA0078005
  // for a channel not created; 0xA0078015 ("dev %d chnl %d destory stream
  // failed.", EN9999) when the stream cannot be given back: the channel then
  // stays created and drained, having dropped its references all the same. A
  // stream whose device engine was stopped is gone already; its handle is
  // deleted and the destroy completes.
  uint32_t DestroyChn(int32_t chnId);
  // Fetches and discards completed tasks (no copy-back, their result buffers
  // freed) until no task of the channel is in flight. The caller holds the
  // channel's mutex and no user holds the channel.
  void CleanUpRuningTask(int32_t chnId, int32_t devId);

  // ---- tasks -----------------------------------------------------------------
  // Builds and launches the executor's task on the channel. Timeout in ms
  // for a free task slot (-1: no limit; below -1: EN0001 and 0xA0078003). A
  // channel with its own stream writes the task id; a caller-stream channel
  // leaves it. 0 or 0xA0078003, 0xA0078005, 0xA007800C, 0xA007800F,
  // 0xA0078010, 0xA0078015.
  //
  // With `resultBuf` the task writes a device buffer that is copied back
  // when its result is fetched, and the buffer is the processor's from the
  // call on, whatever it answers: registered under the new task id before
  // the task is launched (copied back and freed by the fetch, freed unread
  // when the channel drains the task), freed once the entry ran when the
  // engine answered -2 after it queued the entry, freed at once on every
  // other failure (a refused time-out first of all). Such a task needs a
  // channel with a stream of its own (CheckResultChannel's refusal
  // otherwise).
  //
  // `hold` is the hold on the channel memory whose addresses the executor
  // names (null: none); a launched entry keeps it until the device ran it.
  uint32_t LaunchTask(int32_t chnId, OperatorExecutor& executor, uint32_t& taskId, int32_t timeoutMs,
                      const MemoryInfo* resultBuf = nullptr, const ChnMemoryHold& hold = nullptr);
  // 0xA0078003 for a created channel of the calling thread's device that
  // runs on its caller's stream ("dev %d chnl %d runs on its caller's stream
  // and has no result to fetch."); 0, silently, for every other channel,
  // created or not, and without a device or its table: LaunchTask refuses
  // those as it always does.
  uint32_t CheckResultChannel(int32_t chnId) const;
  // Launches on the caller's `stream`, untracked, whatever stream the channel
  // has; a channel without a stream of its own records it as its stream.
  // `hold` as for LaunchTask.
  uint32_t LaunchTaskForTvl(int32_t chnId, OperatorExecutor& executor, void* stream,
                            const ChnMemoryHold& hold = nullptr);
  // Waits up to `timeoutMs` (-1: no limit; below -1 refused) for the task,
  // copies its registered result buffers back and answers its status: 0;
  // 0xA0078003 for a task id not registered or whose task another fetch
  // took, also when that happens while the call waits (another fetch took
  // the task, its launch failed, or, after Init, a later launch took the id
  // again: that task is not this fetch's); 0xA007800E when it did not
  // complete in time (it can be fetched again); 0xA0078015
  // for a task that completed with a non-zero result; -1 when a copy-back
  // failed.
  uint32_t GetResult(int32_t chnId, uint32_t taskId, int32_t timeoutMs);
  // The TLV list, command list and entry of the executor's task (host buffer
  // sized per pipeline, or 1 MiB for a batch), launched nowhere. On success
  // the caller owns the host buffer (Runtime::FreeMem) and the read-only
  // memory named in words 14-15 (Runtime::FreeReadOnlyMem); on failure
  // nothing is held (0xA007800C, "Make shared failed", when host memory ran
  // out while the list was built).
  VpcCmdbuf CreateTlvList(OperatorExecutor& executor);
  // The graph path: builds into the caller's buffer (8192 bytes of it unless
  // `split`), generates the command list and copies the 16 entry words to
  // `sqeOut`; the caller owns the read-only memory named in words 14-15.
  // 0 or 0xA0078003 (null buffer or entry), 0xA0078010, 0xA007800C,
  // 0xA0078015.
  uint32_t CreateTlvListForOpKernel(OperatorExecutor& executor, uint32_t* sqeOut, void* tlvBuf, uint32_t tlvBufSize,
                                    bool split);
  // The completion callback: files the task of `uid` as completed with the
  // result's code; drops a report for a channel outside [0, ChnNum())
  // ("invalid chnl %d\n") or a uid not in flight on a created channel of an
  // initialised device ("invalid uid %lu for chnl %d.\n"), each with EN9999.
  void HandleCQNotify(uint64_t uid, CQ_RESULT* result);
  // Copies back and frees the task's registered result buffer: 0 (also when
  // none is registered), -1 when the copy failed ("dev %d chn %d copy memory
  // failed", EN9999; the buffer is freed), 0xA0078015 without a device.
  int32_t CopyAndRemoveMemoryInfo(int32_t chnId, uint32_t& taskId);
  // Test hook: how many result fetches wait on the channel now (0 for a
  // channel without a context).
  size_t FetchersWaiting(int32_t devId, int32_t chnId) const;
  // Test hook: whether the launch record under `taskId` carries its launch
  // end (false without a record).
  bool LaunchEndedForTest(int32_t devId, int32_t chnId, uint32_t taskId);

  // ---- channel resources -------------------------------------------------------
  // Each operation on a channel answers 0xA0078015 without a device or an
  // initialised device and 0xA0078005 for a channel not created, and runs
  // under the channel's mutex unless it says otherwise. Sizes are computed in
  // 64 bits.

  // Makes `count` workspaces (the vision manager passes 2 on chip type 5, 1
  // otherwise), each of the largest source or destination picture of the
  // requests x 3 bytes (saturated in 64 bits), under keys 0 .. count-1, with
  // the sizes of the last request of func 0 and of the last other one. 0
  // (count 0 makes none); 0xA0078009 when the channel has workspaces
  // ("EN0004"); the allocation's code ("dev %d malloc device buffer failed",
  // EN9999), or 0xA007800C ("Make shared failed") without host memory, the
  // buffers this call made freed and their records dropped, so that the
  // channel has none and may ask again.
  uint32_t SetChnWorkspace(int32_t chnId, const std::vector<ko_vpc_workspace_param>& params, uint32_t count);
  // Hands the channel's workspaces to the executor in key order (nothing when
  // there are none) and a hold on their memory to `hold` (null without
  // workspaces): 0, or 0xA007800C ("Make shared failed") without host memory.
  uint32_t SetChnWorkspace(int32_t chnId, OperatorExecutor& executor, ChnMemoryHold& hold);
  // The channel's intermediate buffer of at least `size` bytes and a hold on
  // it, made on first use and reused while large enough. A larger size gets
  // a new buffer; the old one is retired (freed once no launch holds it) and
  // stays the channel's when the new one cannot be made. 0, or the
  // allocation's code. Never waits.
  uint32_t GetMemFromChnl(uint64_t& devAddr, uint64_t size, int32_t chnId, ChnMemoryHold& hold);
  // Registers a result buffer of the task, copied back and freed when its
  // result is fetched (freed unread when the channel drains the task): 0.
  // Nothing is registered, and the buffer stays the caller's, without a
  // device or an initialised device (0xA0078015) or a created channel
  // (0xA0078005).
  uint32_t SetMemoryInfo(int32_t chnId, uint32_t& taskId, MemoryInfo info);

  // Copies the record into the channel and allocates its stitching memory
  // and lock (MallocStitchMem). 0; 0xA0078009 when it is set already
  // ("EN0001"); 0xA0078003 for a buffer size or stride that does not fit its
  // 32-bit field; 0xA0078015 when allocation failed ("MallocStitchMem
  // failed, return %x\n", EN9999). A failed call leaves the channel's record
  // unset.
  uint32_t SetChnStitchWorkspace(int32_t chnId, const ChnStitchWorkspace& workspace);
  // A copy of the channel's record (all zero before a set-up), taken under
  // the channel's mutex, and a hold on its memory (null before a set-up): its
  // lock pointer and addresses stay valid while the hold lives.
  uint32_t GetChnStitchWorkspace(int32_t chnId, ChnStitchWorkspace& workspace, ChnMemoryHold& hold);
  // The four tables (dest width x dest height x 8 bytes each), the two
  // middle pictures (W x H x 3, format 11), the alpha table when it has no
  // address (W x H, format 0) and the lock; sets memAllocated. 0; 0xA0078003
  // (nothing allocated) when a size or a stride (W x 3, each table's dest
  // width x 3) does not fit 32 bits; 0xA007800C when an allocation failed,
  // everything allocated so far freed.
  static uint32_t MallocStitchMem(ChnStitchWorkspace& workspace);
  // Steps of MallocStitchMem (sizes must fit 32 bits): each frees a buffer
  // the record names before it allocates anew; 0 or the allocation's code.
  static uint32_t Malloc4xRemapLutMemory(ChnStitchWorkspace& workspace);
  static uint32_t MallocMiddlePicMemory(ChnStitchWorkspace& workspace);
  // Frees the tables, pictures and lock of the record and clears memAllocated.
  static void FreeStitchMem(ChnStitchWorkspace& workspace);
  // Drops the channel's references to its workspaces, intermediate buffer and
  // stitching memory and clears their records (DestroyChn, under the
  // channel's mutex): each is freed now, or with the last launch that holds
  // it.
  void FreeTmpMemSpace(VpcChnlContext* ctx);

  // The channel's colour conversion: mode 0 to 5 a built-in matrix, 100 the
  // user's coefficients (kept as given and converted). 0; 0xA0078003 for
  // another mode or missing coefficients; -1 when the coefficients cannot be
  // copied ("dev %d memcpy_s user coefficient failed, ret = %d!", EN9999),
  // the previous setting staying. The next launch on the channel uses it.
  uint32_t SetChnCscMatrix(int32_t chnId, ko_csc_matrix mode, const ko_csc_coefficient* coefficient);
  // The mode and, for 100, the user's coefficients; otherwise the mode's
  // YUV-to-RGB row in doubles 0 to 11 and its RGB-to-YUV row in 12 to 23. A
  // channel never set answers mode 0. 0, or -1 when a copy failed.
  uint32_t GetChnCscMatrix(int32_t chnId, ko_csc_matrix& mode, ko_csc_coefficient& coefficient);
  // The hardware words of user coefficients: the low 40 bits of
  // floor(2^24 x c + 0.5) for the matrix (0 to 8) and the further values (12
  // to 23); 9 to 11 the input offset multiplied by each matrix row, negated.
  void ConvertCoefficient(const ko_csc_coefficient& coefficient, CscCoeff& hardware) const;
  // Every `interval` fetched tasks the channel logs its average launch and
  // fetch times. Holds a user reference, not the mutex for the whole call. 0;
  // 0xA0078003 for 0 ("dev %d set perf interval = %u failed.", EN9999).
  uint32_t SetPerfInterval(int32_t chnId, uint32_t interval);
  // At debug level, one line "CmdBuf %016lx: %08x" per command word.
  static void VpcPrintCmdbuf(const CmdBuf& cmdBuf);

 protected:
  // Channel count of the platform's chip type; registers the completion
  // callback for stream type 0, replacing any earlier one.
  VpcProcessor();
  // The copy of CopyToUserBuf with the variant's copy kind.
  static uint32_t CopyResultBuffer(const MemoryInfo& info, uint32_t kind);

 private:
  // The command-list memory, channel-memory hold and launch end of a tracked
  // task, by task id, with the number of its booking: a launch whose id was
  // fetched and taken again (after Init) before its launch call returned
  // finds a record of another booking under it.
  struct LaunchRecord {
    void* cmdBuf = nullptr;
    uint64_t launchEnd = 0;
    bool ended = false;
    ChnMemoryHold hold;
    uint64_t booking = 0;
  };
  struct ChnSlot {
    // The channel mutex: the slot, the user references, stream and ownership,
    // the colour setting, the result buffers, the channel memory and the
    // performance counters.
    std::mutex mutex;
    // Read and written with std::atomic_load / std::atomic_store: the
    // completion callback reads it without the channel mutex.
    std::shared_ptr<VpcChnlContext> ctx;
    std::atomic<uint32_t> taskIds{0};
    // Command lists and channel-memory holds of caller-stream launches, and
    // what tracked launches that the engine answered -2 after queuing their
    // entry use (command list, result buffer, hold), until the device ran
    // them.
    DeferredRelease deferred;
    // A leaf: guards `launches` and `bookings`.
    std::mutex bookMutex;
    std::map<uint32_t, LaunchRecord> launches;
    uint64_t bookings = 0;  // the last booking's number
  };
  struct DeviceTable {
    ChnSlot slots[kMaxChnNum];
  };
  // A created channel of the calling thread's device with its mutex held.
  struct LockedChannel {
    int32_t devId = -1;
    ChnSlot* slot = nullptr;
    std::unique_lock<std::mutex> lock;
    std::shared_ptr<VpcChnlContext> ctx;
  };
  // 0 with the channel of the calling thread's device locked; else
  // InitedDevice's or CheckChanValid's code and nothing held.
  uint32_t LockChannel(int32_t chnId, LockedChannel& channel) const;
  // The same on device `devId`: CheckChanValid's code.
  uint32_t LockChannelOf(int32_t devId, int32_t chnId, LockedChannel& channel) const;

  // What ChanLaunchTask reads of the channel under its mutex.
  struct LaunchTarget {
    std::shared_ptr<VpcChnlContext> ctx;
    void* stream = nullptr;
    bool ownStream = false;
  };
  // Lets the registered callback outlive the processor safely.
  struct NotifyAnchor {
    std::shared_mutex mutex;
    VpcProcessor* self = nullptr;
  };

  // The calling thread's device: 0 when Init made its table, 0xA0078015
  // without a device, else CheckInit's code.
  uint32_t InitedDevice(int32_t& devId) const;
  DeviceTable* Table(int32_t devId) const;
  // Null for a device without a table or a channel outside [0, ChnNum()).
  ChnSlot* Slot(int32_t devId, int32_t chnId) const;
  static std::shared_ptr<VpcChnlContext> LoadCtx(const ChnSlot& slot);
  static void StoreCtx(ChnSlot& slot, std::shared_ptr<VpcChnlContext> ctx);
  // Slot mutex held: a fresh or reusable context into the slot; false when
  // the channel is created (ret 0xA0078004; with `logBusy` logged and
  // reported on behalf of `site`) or allocation failed.
  bool TakeSlot(const ovra::log::CallSite& site, ChnSlot& slot, uint32_t& ret, bool logBusy, int32_t devId,
                int32_t chnId);

  // What a launch is asked for besides its executor.
  struct LaunchRequest {
    bool onCallerStream = false;
    void* callerStream = nullptr;
    // A result buffer of the task (LaunchTask); null when none.
    const MemoryInfo* resultBuf = nullptr;
    // The hold on the channel memory the executor names; null when none.
    ChnMemoryHold hold;
  };
  // LaunchTask's checks and user reference around ChanLaunchTask.
  uint32_t LaunchChecked(int32_t chnId, OperatorExecutor& executor, uint32_t& taskId, int32_t timeoutMs,
                         const LaunchRequest& request, bool& resultKept);
  // Launches on the request's caller stream when it says so, else as the
  // channel's stream and ownership say. A result buffer is registered with
  // a launched task, or deferred with the command list after an engine
  // answer of -2 that came once the entry was queued (`resultKept`); after
  // any other failure it is still the caller's.
  uint32_t ChanLaunchTask(int32_t devId, int32_t chnId, OperatorExecutor& executor, uint32_t& taskId,
                          int32_t timeoutMs, const LaunchRequest& request, bool& resultKept);
  // The tracked launch. A result buffer is registered under the task id
  // before the launch and taken back out when it fails; the hold stays with
  // the task's launch record. Without host memory for the task's records
  // before the launch: everything taken back, 0xA007800C. `queued` says
  // whether a failed launch's entry is on the device (the engine answered -2
  // after queuing it): its command list, result buffer and hold then went
  // behind the engine's event in the deferred-release list.
  uint32_t LaunchWexa(int32_t devId, VpcCmdbuf& cmdbuf, int32_t chnId, const LaunchTarget& target,
                      uint32_t& taskId, int32_t timeoutMs, const LaunchRequest& request, bool& queued);
  // CreateTlvList's work in the host buffer `buf`: the list, the read-only
  // memory (`readOnly`, freed by the caller also after a failure) and the
  // entry, logged and reported on behalf of CreateTlvList's `site`. 0 or the
  // build's code; throws std::bad_alloc.
  uint32_t BuildCmdbuf(const ovra::log::CallSite& site, OperatorExecutor& executor, void* buf, uint32_t bufSize,
                       int32_t devId, void*& readOnly, Sqe& sqe) const;
  // The refusal of CheckResultChannel, logged on behalf of `site`.
  static uint32_t RefuseCallerStreamResult(const ovra::log::CallSite& site, int32_t devId, int32_t chnId);
  uint32_t ChanGetResult(int32_t devId, int32_t chnId, uint32_t taskId, int32_t timeoutMs);
  // Removes the task's launch record; its command list and launch end.
  static LaunchRecord TakeLaunchRecord(ChnSlot& slot, uint32_t taskId);
  // Slot mutex held, tasks drained: frees the command lists of tracked
  // launches and hands back the deferred-release entries, to be waited for
  // once the mutex is released.
  static std::vector<DeferredRelease::Entry> FreeChannelCmdBufs(ChnSlot& slot);
  // DestroyChn's work under the channel's mutex, no user holding it, logged
  // and reported on behalf of DestroyChn's `site`; `pending` receives the
  // caller-stream entries.
  uint32_t DestroyLocked(const ovra::log::CallSite& site, int32_t devId, int32_t chnId, ChnSlot& slot,
                         VpcChnlContext& ctx, std::vector<DeferredRelease::Entry>& pending);
  // Refuses a timeout below -1 with EN0001, on behalf of the calling
  // operation's `site`.
  static bool CheckTimeout(const ovra::log::CallSite& site, int32_t timeoutMs);

  int32_t chnNum_ = kMaxChnNum;
  ovra::ChipType chipType_;
  std::atomic<DeviceTable*> tables_[ovra::kMaxDeviceCount];
  // Serialises the creation of device tables (a leaf).
  std::mutex initMutex_;
  std::shared_ptr<NotifyAnchor> anchor_;
};

}  // namespace Vpc
}  // namespace Ovra
