// The state of one JPEG encode channel of one device: a pool of 64 task
// records with, on a channel with an output pool, one output buffer attached
// to each record handed out; the records in flight by task uid; the queue of
// completed records; the fetched results whose stream the user still holds,
// by buffer address; the command lists of launched tasks; one device
// allocation holding the output buffers and a 128-byte result area per
// record; the channel attribute; the encoder parameters (base quantisation
// tables, Huffman tables, table modes, compaction); the user reference count
// and the performance averages. Stream, status and poll descriptor are the
// base's (ChnlContext).
//
// A task's path: AllocTask -> MapTask -> launch -> (completion thread)
// UnmapTask -> CompleteTask -> (user) CQFetch -> FreeTask for a failed task,
// ExchangeFreeTask for a good one -> (user) UnmapFreeTask -> FreeTask. A
// launch that fails takes its record back (TakeBackTask); when the engine
// answered -2 after queuing the entry, the record, its output buffer, its
// result area and its command list stay out of use until the event the
// engine recorded after the entry completed, or the engine stopped
// (KeepTask, DeferredRelease.h). A send waiting for a record or buffer
// while records are kept puts back those whose entries ran as it waits;
// when every record or output buffer that could come back is kept for good,
// it answers at once (AllocTask).
//
// Thread-safety: the pool (with the free-buffer list), the in-flight map,
// the completion queue, the fetched-result map, the launch book and the
// statistics, and the kept records each have their own leaf mutex (the kept
// records' is taken before an engine's stop gate, for a query). The waits
// are bounded by the caller's timeout on the monotonic clock (negative:
// 2147483647 ms). The attribute, the parameters and the pool layout have no
// lock: the processor changes them under its per-channel mutex (Create
// before any task, Destroy after the last). `refs_` is atomic. A ready
// result is signalled to the event poll after the completion mutex is
// released on the host and under it on the device.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <array>

#include "engine/ChnlContext.h"
#include "engine/ChnlTaskPool.h"
#include "engine/DeferredRelease.h"
#include "engine/LaunchBook.h"
#include "engine/PerfWindow.h"
#include "jpeg/JpegeTaskInfo.h"
#include "ko_mpi_venc.h"

namespace Ovra {
namespace Jpege {

class JpegeChnlContext : public ChnlContext {
 public:
  static constexpr uint32_t kTaskPoolSize = static_cast<uint32_t>(ChnlTaskPool<TaskInfo>::kSize);
  static constexpr uint32_t kResultSize = 128;
  static constexpr uint32_t kNoPoolBytes = 8192;
  static constexpr uint32_t kBufferMargin = 20480;
  static constexpr uint64_t kResultGap = 0x100000;
  static constexpr uint64_t kPoolTail = kResultGap + kNoPoolBytes;  // 0x102000
  static constexpr uint32_t kDefaultPerfInterval = 1000;
  // How often a send waiting while records are kept looks at their events.
  static constexpr std::chrono::milliseconds kKeptPollPeriod{1};

  // 64 zeroed records, all free; "tasks_.resize or taskCache_.reserve
  // fail\n" and a pool without records when they cannot be made. Made through
  // ChnlContext::Make.
  JpegeChnlContext();
  ~JpegeChnlContext() override;

  // --- creation -------------------------------------------------------------------
  // The output pool and result areas, the default parameters and the
  // attribute: 0; 0xA0088003 ("EN0001") for an output-buffer size with a
  // picture size that gives no frame; 0xA008800C ("malloc Buffer failed.\n").
  uint32_t Create(const ko_venc_chn_attr& attr);
  // 0, or 0xFFFFFFFF after "malloc device buffer failed" and EN9999, or
  // after "Make shared failed" when the buffer list cannot be made (the
  // device allocation is made only once it can).
  uint32_t AllocBuffer(const ko_venc_chn_attr& attr);
  void Destroy() { FreeBuffer(); }
  // Only once every record and buffer is back: frees the device allocation,
  // unless a record is kept for good (a refused entry may still write its
  // buffer): the allocation is then kept for good too (logged).
  void FreeBuffer();
  void GetChnAttr(ko_venc_chn_attr& attr) const { attr = attr_; }
  uint32_t GetBufferCnt() const { return bufferCount_; }

  // --- tasks ------------------------------------------------------------------------
  // A free record (with a free output buffer on a pooled channel), waiting up
  // to `timeoutMs`; null on time-out. While records are kept (KeepTask) the
  // wait goes in slices of kKeptPollPeriod, each after putting back the kept
  // records whose entries ran (ReleaseRanTasks), since nothing else frees
  // them. Null at once, with a line, when every record (every output buffer
  // on a pooled channel) is kept for good: none can come back. Null at once
  // too from a pool whose records could not be made.
  TaskInfo* AllocTask(int32_t timeoutMs);
  // The record and its output buffer back; one waiter woken.
  void FreeTask(TaskInfo* task);
  // Whether any record is out of the pool.
  bool Busy() const { return pool_.Busy(); }
  // Records launched (MapTask) and not yet fetched (CQFetch) or taken back
  // (TakeBackTask): in flight or completed and queued. What a drain waits
  // for: a fetched record the user holds and a kept record are not counted.
  size_t InFlightOrQueued() const { return active_.load(); }
  // The launcher's: files the record under its uid before the launch (may
  // throw std::bad_alloc, nothing changed then); it counts as in flight.
  void MapTask(uint64_t uid, TaskInfo* task);
  // The completion's: the record leaves the map for the queue (it still
  // counts).
  TaskInfo* UnmapTask(uint64_t uid) { return inFlight_.Unmap(uid); }
  // The launcher's after a failed launch: null when a completion took it.
  TaskInfo* TakeBackTask(uint64_t uid);
  // Files a fetched record under its buffer address and hands back the
  // record it replaces (a buffer fetched again before its release), in one
  // step: concurrent fetches lose no record. May throw std::bad_alloc,
  // nothing changed then.
  TaskInfo* ExchangeFreeTask(uint64_t bufAddr, TaskInfo* task) { return fetched_.Exchange(bufAddr, task); }
  TaskInfo* UnmapFreeTask(uint64_t bufAddr) { return fetched_.Unmap(bufAddr); }
  // One fetched record not yet released, taken out; null when none is left
  // (channel destruction; allocates nothing).
  TaskInfo* TakeFetchedTask() { return fetched_.TakeFirst(); }
  void CompleteTask(TaskInfo* task);
  TaskInfo* CQFetch(int32_t timeoutMs);
  uint32_t Poll() override;
  uint32_t GetCurPacks() const { return completed_.Ready() ? 1 : 0; }
  // Record `k` of the pool (0 to 63), free or not, for inspection.
  TaskInfo* Record(uint32_t k) { return pool_.Record(k); }

  // --- command lists of launched tasks --------------------------------------------------
  // Files the command-list memory of the task launched under `uid`.
  void BookLaunch(uint64_t uid, void* cmdList);
  // The launch call of `uid` returned at `endUs` (nothing once it was taken).
  void EndLaunch(uint64_t uid, uint64_t endUs);
  // Takes the booking of `uid`: its command list (null when none) and launch
  // end (0 while the launch call had not returned).
  void* TakeLaunch(uint64_t uid, uint64_t& launchEnd);
  // --- records of entries the engine refused after queuing them ---------------------------
  // Keeps `task` (with its output buffer and result area) and `cmdList` out
  // of use until the refusal's event, recorded by the engine after the
  // entry, completed or its engine stopped; the context owns the event from
  // here on. Without an event both are kept for good (one line), and so is
  // the channel's device allocation at Destroy. Wakes the waiting sends.
  // Allocates nothing, never throws.
  void KeepTask(TaskInfo* task, const LaunchRefusal& refusal, void* cmdList) noexcept;
  // Puts back every kept record whose event completed (or whose engine
  // stopped) and frees its command list; does not wait (the event queries
  // run outside the pool's mutex). A record whose query failed is kept for
  // good, as WaitKeptTasks keeps it: its event is destroyed and its command
  // list kept (one line), and it is not asked again. Answers how many went
  // back.
  size_t ReleaseRanTasks();
  // Waits for the event of every kept record (channel destruction; the
  // waits end when the device ran the entries, all of them within one bound,
  // DeferredRelease::EngineWaitDeadline), then as ReleaseRanTasks; a record
  // whose wait failed or ran out is kept for good (logged) and the waits go
  // on.
  void WaitKeptTasks();
  // Records kept now, for good ones included.
  size_t KeptTasks() const;

  // --- references --------------------------------------------------------------------------
  void AddRef() { ++refs_; }
  // At 0 or below: "refs_:%d less than or equal to 0." and no change.
  void DecRef();
  int32_t GetRef() const { return refs_; }

  // --- parameters (under the processor's channel mutex) -------------------------------------
  void InitJpegeParam();
  void InitJpegeQuantParam();
  void InitJpegeHuffmanParam();
  void GetJpegeQuantParam(QuantParam& quant) const { quant = param_.quant; }
  void SetJpegeQuantParam(const QuantParam& quant);
  void GetJpegeHuffmanParam(HuffmanParam& huffman) const { huffman = param_.huffman; }
  void SetJpegeHuffmanParam(const HuffmanParam& huffman);
  void SetJpegeCompactParam(uint32_t value, bool enable);
  bool CheckQtStatus() const;
  bool CheckHtStatus() const;
  void GetJpegeParam(JpegeParam& param) const { param = param_; }

  // --- performance ---------------------------------------------------------------------------
  void SetPerfInterval(uint32_t interval);
  void GetPerfData(int32_t chn, const JpegeTimestamp& times);

 private:
  CompletionQueue<TaskInfo> completed_;
  InFlightMap<TaskInfo> inFlight_;
  InFlightMap<TaskInfo> fetched_;
  ChnlTaskPool<TaskInfo> pool_;
  std::atomic<size_t> active_{0};
  // By record index; a leaf mutex.
  struct KeptRecord {
    bool kept = false;
    bool forGood = false;  // its event failed
    // The engine's event (with its stop gate) and the command list.
    DeferredRelease::Entry entry;
  };
  // Records kept now: those waiting for their entry, and those kept for good.
  struct KeptCounts {
    size_t waiting = 0;
    size_t forGood = 0;
  };
  KeptCounts CountKept() const;
  mutable std::mutex keptMutex_;
  std::array<KeptRecord, kTaskPoolSize> kept_{};
  // Raised by KeepTask under the pool mutex (so that a waiter cannot miss
  // it between its check and its sleep): a waiting send then waits in
  // slices.
  std::atomic<uint64_t> keepGeneration_{0};
  std::atomic<int32_t> refs_{0};
  ko_venc_chn_attr attr_{};
  uint32_t bufferCount_ = 0;
  std::vector<Buffer> buffers_;
  // Guarded by the pool's mutex (AllocUntil / FreeWith).
  std::vector<Buffer*> freeBuffers_;
  void* devMem_ = nullptr;
  JpegeParam param_{};
  uint32_t compactValue_ = 0;
  bool compactEnabled_ = false;
  LaunchBook<uint64_t, void*> launches_;
  std::mutex perfMutex_;
  PerfWindow perf_;
  uint32_t interval_ = kDefaultPerfInterval;
};

}  // namespace Jpege
}  // namespace Ovra
