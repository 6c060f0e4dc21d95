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
// MapFreeTask for a good one -> (user) UnmapFreeTask -> FreeTask.
//
// Thread-safety: the pool (with the free-buffer list), the in-flight map,
// the completion queue, the fetched-result map, the launch book and the
// statistics each have their own leaf mutex. The waits are bounded by the
// caller's timeout on the monotonic clock (negative: 2147483647 ms). The
// attribute, the parameters and the pool layout have no lock: the processor
// changes them under its per-channel mutex (Create before any task, Destroy
// after the last). `refs_` is atomic. A ready result is signalled to the
// event poll after the completion mutex is released on the host and under it
// on the device.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "engine/ChnlContext.h"
#include "engine/ChnlTaskPool.h"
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
  // 0, or 0xFFFFFFFF after "malloc device buffer failed" and EN9999.
  uint32_t AllocBuffer(const ko_venc_chn_attr& attr);
  void Destroy() { FreeBuffer(); }
  // Only once every record and buffer is back: frees the device allocation.
  void FreeBuffer();
  void GetChnAttr(ko_venc_chn_attr& attr) const { attr = attr_; }
  uint32_t GetBufferCnt() const { return bufferCount_; }

  // --- tasks ------------------------------------------------------------------------
  // A free record (with a free output buffer on a pooled channel), waiting up
  // to `timeoutMs`; null on time-out.
  TaskInfo* AllocTask(int32_t timeoutMs);
  // The record and its output buffer back; one waiter woken.
  void FreeTask(TaskInfo* task);
  bool Busy() const { return pool_.Busy(); }
  void MapTask(uint64_t uid, TaskInfo* task) { inFlight_.Map(uid, task); }
  TaskInfo* UnmapTask(uint64_t uid) { return inFlight_.Unmap(uid); }
  void MapFreeTask(uint64_t bufAddr, TaskInfo* task) { fetched_.Map(bufAddr, task); }
  TaskInfo* UnmapFreeTask(uint64_t bufAddr) { return fetched_.Unmap(bufAddr); }
  // Every fetched record not yet released (channel destruction).
  std::vector<TaskInfo*> TakeFetchedTasks() { return fetched_.TakeAll(); }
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
  // Command lists of launches that may be on the device although the launch
  // failed: kept until the channel goes.
  void KeepCmdList(void* cmdList);
  std::vector<void*> TakeKeptCmdLists();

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
  std::atomic<int32_t> refs_{0};
  ko_venc_chn_attr attr_{};
  uint32_t bufferCount_ = 0;
  std::vector<Buffer> buffers_;
  // Guarded by the pool's mutex (AllocWhen / FreeWith).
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
