// The queue kernels: dequeue and enqueue of message buffers, singly, in
// timestamp-aligned batches and gathered by transaction. An empty or full
// queue parks the stream with the queue's wait manager; its not-empty or
// not-full event resumes it. A gather parks on its model's any-queue wait.
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/tcore_kernel_bytes.h"
#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "host/tcore_context.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_msg_send.h"

TCORE_LOG_SOURCE("tcoresd_operator_kernel.cpp");

namespace TcoreSchedule {

namespace {

constexpr uint32_t kWaitIdsQueue = 8192;
constexpr uint32_t kWaitIdsModel = 1024;
constexpr uint32_t kGatherPasses = 10;
constexpr uint32_t kHeadBytes = sizeof(MbufHeadMsg);

// The slot address list handed to the model's gather stores (which read it
// byte-wise).
const uint64_t* SlotList(uint64_t addr) { return reinterpret_cast<const uint64_t*>(static_cast<uintptr_t>(addr)); }

// Slots and lists of model memory need not be aligned: read and written
// byte-wise.
using kernel_bytes::ListAt;
Mbuf* SlotValue(uint64_t addr) { return kernel_bytes::PointerAt<Mbuf>(addr); }
using kernel_bytes::StorePointer;

// A queue id that no event could resume refuses to park (logged under the
// kernel's `site`).
bool QueueWaitable(const EventWaitManager& manager, uint32_t queueId, const RunContext& ctx,
                   const log::LogSite& site) {
  if (queueId < manager.Size()) return true;
  TCORE_LOGE_AT(site, "Queue id[%u] is out of range[%u] of %s, modelId[%u], streamId[%u].", queueId, manager.Size(),
                manager.Name().c_str(), ctx.modelId, ctx.streamId);
  return false;
}

// The wait is the load's to clear at its release, also on a queue outside
// the model's queue list; also while a destroy that has made the slot
// invalid waits for this run to leave, since its release comes after.
void NoteQueueWait(const RunContext& ctx, bool notEmpty, uint32_t queueId) {
  if (ctx.modelId >= kMaxModelNum) return;
  TcoreModelManager::GetInstance().models[ctx.modelId].RecordQueueWait(notEmpty, queueId, ctx.streamId);
}

}  // namespace

uint32_t GetInputHeadInfo(Mbuf* mbuf, void*& priv, uint32_t& privSize, const log::LogSite& site) {
  const drvError_t ret = halMbufGetPrivInfo(mbuf, &priv, &privSize);
  if (ret == 0) return TCORE_OK;
  TCORE_LOGE_AT(site, "Failed to get head info in input information, ret[%d].", ret);
  return TCORE_DRV_CALL_FAILED;
}

uint32_t TcoreScheduleKernel::DequeueTask(const BufEnQueueInfo& info, const RunContext& ctx, bool wait) {
  if (info.mbufAddr == 0) {
    TCORE_LOGE("param mBufPptr is null.");
    return TCORE_PARAM_INVALID;
  }
  EventWaitManager& notEmpty = EventWaitManager::QueueNotEmptyWaitManager(kWaitIdsQueue);
  notEmpty.ResetEventState(info.queueId);
  for (;;) {
    void* got = nullptr;
    const drvError_t ret = halQueueDeQueue(tcore::ContextDeviceId(), info.queueId, &got);
    if (ret == 0) {
      Mbuf* mbuf = static_cast<Mbuf*>(got);
      if (wait) {
        const uint32_t guarded = BufManager::GetInstance().GuardBuf(mbuf, ctx.modelId);
        if (guarded != TCORE_OK) {
          TCORE_LOGE("BufManager guard dequeue failed, modelId[%u], ret[%d].", ctx.modelId,
                     static_cast<int32_t>(guarded));
          // Nobody else holds it: without the guard it would be lost.
          (void)halMbufFree(mbuf);
          return guarded;
        }
      }
      StorePointer(info.mbufAddr, mbuf);
      void* priv = nullptr;
      uint32_t privSize = 0;
      if (GetInputHeadInfo(mbuf, priv, privSize, TCORE_LOG_SITE) != TCORE_OK) return TCORE_DRV_CALL_FAILED;
      SetModelRetCode(ctx.modelId, priv, privSize);
      SetModelEndOfSequence(ctx.modelId, priv, privSize);
      SetModelNullData(ctx.modelId, priv, privSize);
      TraceQueueData(ctx, priv, privSize, "Dequeued");
      return TCORE_OK;
    }
    if (ret != DRV_ERROR_QUEUE_EMPTY) {
      TCORE_LOGE("Failed to dequeue on queueId[%u], ret[%d].", info.queueId, ret);
      return TCORE_DRV_CALL_FAILED;
    }
    TCORE_EVENT("Dequeue empty on queueId[%u], ret[%d].", info.queueId, ret);
    if (!wait) return TCORE_OK;
    if (!QueueWaitable(notEmpty, info.queueId, ctx, TCORE_LOG_SITE)) return TCORE_PARAM_INVALID;
    bool mustWait = false;
    notEmpty.WaitEvent(info.queueId, ctx.streamId, mustWait, ctx.run);
    if (mustWait) {
      NoteQueueWait(ctx, true, info.queueId);
      TCORE_EVENT("ModelDequeueTaskKernel pending, queueId:%u, streamId:%u.", info.queueId, ctx.streamId);
      ctx.pending = true;
      return TCORE_OK;
    }
  }
}

uint32_t TcoreScheduleKernel::ModelDequeueTaskKernel(const BufEnQueueInfo& info, const RunContext& ctx) {
  return DequeueTask(info, ctx, true);
}

uint32_t TcoreScheduleKernel::ModelEnqueueTaskKernel(const BufEnQueueInfo& info, const RunContext& ctx) {
  const TcoreModel* model = FindModel(ctx.modelId);
  if (model != nullptr && model->retCode.load() != 0 && !model->abnormalEnqueue) {
    TCORE_LOGI("Model execute failed, no need to enqueue. modelId=%u, modelRetCode=%d.", ctx.modelId,
               model->retCode.load());
    return TCORE_OK;
  }
  if (info.mbufAddr == 0) {
    TCORE_LOGE("param mBufPptr is null.");
    return TCORE_PARAM_INVALID;
  }
  Mbuf* mbuf = SlotValue(info.mbufAddr);
  if (mbuf == nullptr) {
    TCORE_LOGE("param *mBufPptr is null.");
    return TCORE_PARAM_INVALID;
  }
  void* priv = nullptr;
  uint32_t privSize = 0;
  if (GetInputHeadInfo(mbuf, priv, privSize, TCORE_LOG_SITE) != TCORE_OK) return TCORE_DRV_CALL_FAILED;
  SetMbufRetCode(ctx.modelId, priv, privSize);
  SetMbufEndOfSequence(ctx.modelId, priv, privSize);
  // The trace reads a copy: once enqueued, the buffer belongs to the queue.
  MbufHeadMsg head{};
  const bool traced = priv != nullptr && privSize >= kHeadBytes;
  if (traced) std::memcpy(&head, static_cast<uint8_t*>(priv) + privSize - kHeadBytes, kHeadBytes);
  EventWaitManager& notFull = EventWaitManager::QueueNotFullWaitManager(kWaitIdsQueue);
  notFull.ResetEventState(info.queueId);
  for (;;) {
    const drvError_t ret = halQueueEnQueue(tcore::ContextDeviceId(), info.queueId, mbuf);
    if (ret == 0) {
      // The buffer is the queue's now: off the model's guard list also while
      // a destroy that has made the slot invalid waits for this run to leave,
      // whose release would otherwise free it inside the queue.
      if (ctx.modelId < kMaxModelNum) {
        const uint32_t unguarded = TcoreModelManager::GetInstance().models[ctx.modelId].UnGardModelBuf(mbuf);
        if (unguarded != TCORE_OK) {
          TCORE_LOGW("BufManager unguard enqueued failed, modelId[%u], drvRet[%d].", ctx.modelId,
                     static_cast<int32_t>(unguarded));
        }
      }
      if (FindModel(ctx.modelId) == nullptr) {
        // A destroy has begun and waits for this run: the run ends at its
        // next task check, and the buffer stays with the queue.
        TCORE_LOGW("Model[%u] enqueued on queueId[%u] while its load is being destroyed; the buffer is the queue's.",
                   ctx.modelId, info.queueId);
        return TCORE_PARAM_INVALID;
      }
      if (traced) TraceQueueData(ctx, &head, kHeadBytes, "Enqueued");
      return TCORE_OK;
    }
    if (ret != DRV_ERROR_QUEUE_FULL) {
      TCORE_LOGE("Failed to enqueue on queueId[%u], drvRet[%d].", info.queueId, ret);
      return TCORE_DRV_CALL_FAILED;
    }
    TCORE_EVENT("Enqueue full on queueId[%u], drvRet[%d].", info.queueId, ret);
    if (!QueueWaitable(notFull, info.queueId, ctx, TCORE_LOG_SITE)) return TCORE_PARAM_INVALID;
    bool mustWait = false;
    notFull.WaitEvent(info.queueId, ctx.streamId, mustWait, ctx.run);
    if (mustWait) {
      NoteQueueWait(ctx, false, info.queueId);
      TCORE_EVENT("ModelEnqueueTaskKernel pending, queueId:%u, streamId:%u.", info.queueId, ctx.streamId);
      ctx.pending = true;
      return TCORE_OK;
    }
  }
}

uint32_t TcoreScheduleKernel::ModelDequeue(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Begin to dequeue. modelId[%u].", ctx.modelId);
  if (task.paraBase == 0) {
    TCORE_LOGE("ModelDequeue kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u]", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  return ModelDequeueTaskKernel(kernel_bytes::BlockAt<BufEnQueueInfo>(task.paraBase), ctx);
}

uint32_t TcoreScheduleKernel::ModelEnqueue(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  if (task.paraBase == 0) {
    TCORE_LOGE("ModelEnqueue kernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u]", ctx.modelId,
               ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  return ModelEnqueueTaskKernel(kernel_bytes::BlockAt<BufEnQueueInfo>(task.paraBase), ctx);
}

namespace {

// Step a of the alignment over every slot: the spread and the queue of the
// smallest raw timestamp, or 21001.
uint32_t AlignTimestamp(const BatchDequeueInfo& info, const RunContext& ctx, uint32_t& spread, uint32_t& smallest) {
  uint32_t maxShift = 0;
  uint32_t minShift = UINT32_MAX;
  uint32_t minRaw = UINT32_MAX;
  for (uint32_t i = 0; i < info.inputNums; ++i) {
    void* priv = nullptr;
    uint32_t privSize = 0;
    Mbuf* mbuf = SlotValue(ListAt<uint64_t>(info.mbufAddrs, i));
    if (mbuf == nullptr || halMbufGetPrivInfo(mbuf, &priv, &privSize) != 0 || priv == nullptr ||
        privSize < kHeadBytes) {
      TCORE_LOGE("Mbuf head is error headSize[%u]", privSize);
      return TCORE_PARAM_INVALID;
    }
    MbufHeadMsg head;
    std::memcpy(&head, static_cast<uint8_t*>(priv) + privSize - kHeadBytes, kHeadBytes);
    if (head.startTime != head.endTime) {
      TCORE_LOGE("Mbuf head starttime[%llu] and endtime[%llu] not equal",
                 static_cast<unsigned long long>(head.startTime), static_cast<unsigned long long>(head.endTime));
      return TCORE_PARAM_INVALID;
    }
    const uint32_t ts = static_cast<uint32_t>(head.startTime);
    const uint32_t offset = ListAt<uint32_t>(info.alignOffsets, i);
    if (ts < offset) {
      TCORE_LOGE("Mbuf head timestamp[%u] < alignOffset[%u], modelId[%u], streamId[%u]", ts, offset, ctx.modelId,
                 ctx.streamId);
      return TCORE_PARAM_INVALID;
    }
    const uint32_t shifted = ts - offset;
    if (shifted > maxShift) maxShift = shifted;
    if (shifted < minShift) minShift = shifted;
    if (ts < minRaw) {
      minRaw = ts;
      smallest = i;
    }
  }
  spread = maxShift - minShift;
  return TCORE_OK;
}

// The block of a batch dequeue and the model it runs for: 0, or 21001
// (logged). Lists are not checked for a model without input queues.
uint32_t CheckAndParseBatchDequeueParams(const tagTcoreTaskInfo& task, const RunContext& ctx, TcoreModel*& model,
                                         BatchDequeueInfo& info) {
  if (task.paraBase == 0) {
    TCORE_LOGE("KernelTaskInfo paramBase is null, modelId[%u], streamId[%u], taskId[%u].", ctx.modelId, ctx.streamId,
               task.taskID);
    return TCORE_PARAM_INVALID;
  }
  model = FindModel(ctx.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Cannot get model by modelId:[%u], streamId[%u], taskId[%u].", ctx.modelId, ctx.streamId, task.taskID);
    return TCORE_PARAM_INVALID;
  }
  info = kernel_bytes::BlockAt<BatchDequeueInfo>(task.paraBase);
  if (info.inputNums != model->inputDequeued.size()) {
    TCORE_LOGE("KernelTaskInfo inputNums[%u] is not equal model input queue size[%u],modelId[%u], streamId[%u], "
               "taskId[%u]",
               info.inputNums, static_cast<uint32_t>(model->inputDequeued.size()), ctx.modelId, ctx.streamId,
               task.taskID);
    return TCORE_PARAM_INVALID;
  }
  if (info.inputNums == 0) return TCORE_OK;
  const struct {
    uint64_t addr;
    const char* name;
  } lists[] = {{info.alignOffsets, "alignOffsets"}, {info.queueIds, "queueIds"}, {info.mbufAddrs, "mbufAddrs"}};
  for (const auto& list : lists) {
    if (list.addr == 0) {
      TCORE_LOGE("KernelTaskInfo %s is null, modelId[%u], streamId[%u], taskId[%u]", list.name, ctx.modelId,
                 ctx.streamId, task.taskID);
      return TCORE_PARAM_INVALID;
    }
  }
  return TCORE_OK;
}

}  // namespace

uint32_t TcoreScheduleKernel::ModelBatchDequeue(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Begin to batch dequeue. modelId[%u].", ctx.modelId);
  TcoreModel* model = nullptr;
  BatchDequeueInfo info;
  const uint32_t checked = CheckAndParseBatchDequeueParams(task, ctx, model, info);
  if (checked != TCORE_OK) return checked;
  if (info.inputNums == 0) return TCORE_OK;  // a model without input queues: nothing to align
  std::vector<bool>& flags = model->inputDequeued;
  const auto dequeueAt = [&info, &ctx](uint32_t i) {
    return ModelDequeueTaskKernel(
        BufEnQueueInfo{ListAt<uint32_t>(info.queueIds, i), {}, ListAt<uint64_t>(info.mbufAddrs, i)}, ctx);
  };
  const auto clearAll = [&flags] { std::fill(flags.begin(), flags.end(), false); };
  for (uint32_t i = 0; i < info.inputNums; ++i) {
    if (flags[i]) continue;
    const uint32_t ret = dequeueAt(i);
    if (ret != TCORE_OK) {
      clearAll();
      return ret;
    }
    if (ctx.pending) return TCORE_OK;
    flags[i] = true;
  }
  for (;;) {
    uint32_t spread = 0;
    uint32_t smallest = 0;
    const uint32_t aligned = AlignTimestamp(info, ctx, spread, smallest);
    if (aligned != TCORE_OK) {
      clearAll();
      return aligned;
    }
    if (spread <= info.alignWindow) break;
    // Timestamps that never fit keep the loop dequeuing for as long as the
    // queues are fed: the model's status is checked before every realigning
    // dequeue, as the run checks it before every task, so that an abort,
    // destroy or stop does not wait for the queues to run dry. The flags and
    // slots stay as they are (the release that follows clears them).
    if (!model->RunTaskAllowed()) {
      ctx.stopped = true;
      return TCORE_OK;
    }
    // The buffer the re-dequeue replaces is too old for this batch and for
    // every later one: given back now, not held guarded until the model's
    // next release. The slot holds nothing until the re-dequeue fills it.
    const uint64_t slot = ListAt<uint64_t>(info.mbufAddrs, smallest);
    Mbuf* replaced = SlotValue(slot);
    StorePointer(slot, nullptr);
    if (model->FreeGuardedBuf(replaced) != TCORE_OK) {
      TCORE_LOGW("Mbuf replaced in queue[%u] is not guarded by model[%u], not freed.",
                 ListAt<uint32_t>(info.queueIds, smallest), ctx.modelId);
    }
    const uint32_t ret = dequeueAt(smallest);
    if (ret != TCORE_OK) {
      // The batch ends here: flags left set would make the next run skip
      // its dequeues and align what this one left in the slots.
      clearAll();
      return ret;
    }
    if (ctx.pending) {
      flags[smallest] = false;
      return TCORE_OK;
    }
  }
  clearAll();
  return TCORE_OK;
}

// --- gather ----------------------------------------------------------------------

namespace {

// Guards the buffers of a group handed out into the slots: they belong to
// the model from now on. The group's own buffers are guarded, each once, not
// what the slots hold: a list that names a slot twice leaves only one of
// them there. A failure is logged under the caller's `site`.
uint32_t GuardGathered(const std::vector<Mbuf*>& handed, uint32_t modelId, const log::LogSite& site) {
  for (Mbuf* mbuf : handed) {
    const uint32_t ret = BufManager::GetInstance().GuardBuf(mbuf, modelId);
    if (ret != TCORE_OK) {
      TCORE_LOGE_AT(site, "BufManager guard dequeue failed, modelId[%u], ret[%d].", modelId,
                    static_cast<int32_t>(ret));
      return ret;
    }
  }
  return TCORE_OK;
}

// One collection pass: takes what each queue holds at its head into the
// model's gather stores; `taken` when a buffer came out of a queue, `ready`
// when a group is complete (handed out into the slots and guarded). A
// buffer without a readable head, or one the stores refuse, is freed.
uint32_t DequeAndCheckIfReady(TcoreModel& model, uint64_t queues, uint64_t slots, uint32_t count,
                              const RunContext& ctx, bool& ready, bool& taken) {
  ready = false;
  bool stored = false;
  taken = false;
  for (uint32_t i = 0; i < count; ++i) {
    Mbuf* got = nullptr;
    const uint32_t queue = ListAt<uint32_t>(queues, i);
    const uint32_t ret =
        TcoreScheduleKernel::DequeueTask(BufEnQueueInfo{queue, {}, reinterpret_cast<uintptr_t>(&got)}, ctx, false);
    if (got == nullptr) {
      TCORE_LOGW("Failed to deque from queue[%u], ret[%d].", queue, static_cast<int32_t>(ret));
      continue;
    }
    taken = true;
    void* priv = nullptr;
    uint32_t privSize = 0;
    const drvError_t privRet = halMbufGetPrivInfo(got, &priv, &privSize);
    if (privRet != 0 || priv == nullptr || privSize < kHeadBytes) {
      TCORE_LOGE("Failed to get head info in input information, ret[%d].", privRet);
      (void)halMbufFree(got);
      continue;
    }
    MbufHeadMsg head;
    std::memcpy(&head, static_cast<uint8_t*>(priv) + privSize - kHeadBytes, kHeadBytes);
    if (!model.StoreDequedMbuf(head.transId, head.routeLabel, i, got)) {
      (void)halMbufFree(got);
      continue;
    }
    stored = true;
  }
  std::vector<Mbuf*> handed;
  if (!stored || !model.SelectGatheredMbuf(SlotList(slots), &handed)) return TCORE_OK;
  ready = true;
  return GuardGathered(handed, ctx.modelId, TCORE_LOG_SITE);
}

}  // namespace

uint32_t TcoreScheduleKernel::ModelGatherDeque(const tagTcoreTaskInfo& task, const RunContext& ctx) {
  TCORE_LOGI("Start ModelGatherDeque. modelId=%u, streamId=%u, taskId=%u", ctx.modelId, ctx.streamId, task.taskID);
  if (task.paraBase == 0) {
    TCORE_LOGE("kernelTaskInfo.paraBase is null");
    return TCORE_PARAM_INVALID;
  }
  const GatherDequeParam info = kernel_bytes::BlockAt<GatherDequeParam>(task.paraBase);
  if (info.inputNums == 0 || info.queueIdsAddr == 0 || info.mbufAddrsAddr == 0) {
    TCORE_LOGE("inputNums or queueIdsAddr or mbufAddrsAddr is invalid");
    return TCORE_PARAM_INVALID;
  }
  TcoreModel* model = FindModel(ctx.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Cannot get model by modelId:[%u], streamId[%u], taskId[%u].", ctx.modelId, ctx.streamId, task.taskID);
    return TCORE_INNER_ERROR;
  }
  if (info.inputNums != model->inputDequeued.size()) {
    TCORE_LOGE("KernelTaskInfo inputNums[%u] is not equal model input queue size[%u],modelId[%u], streamId[%u], "
               "taskId[%u]",
               info.inputNums, static_cast<uint32_t>(model->inputDequeued.size()), ctx.modelId, ctx.streamId,
               task.taskID);
    return TCORE_PARAM_INVALID;
  }
  // A group completed by an earlier run is handed out first.
  std::vector<Mbuf*> handed;
  if (model->SelectGatheredMbuf(SlotList(info.mbufAddrsAddr), &handed)) {
    return GuardGathered(handed, ctx.modelId, TCORE_LOG_SITE);
  }
  EventWaitManager& anyNotEmpty = EventWaitManager::AnyQueNotEmptyWaitManager(kWaitIdsModel);
  anyNotEmpty.ResetEventState(ctx.modelId);
  // At most kGatherPasses passes in one run of the task, whichever way they
  // come: a queue fed faster than a pass takes, or events that keep arriving
  // while the queues empty, would otherwise hold the worker here (and an
  // abort, destroy or stop waiting for the run) for as long as the feed
  // lasts. The model's status is checked before every further pass, as the
  // run checks it before every task.
  for (uint32_t pass = 0;; ++pass) {
    if (pass > 0 && !model->RunTaskAllowed()) {
      ctx.stopped = true;
      return TCORE_OK;
    }
    if (pass == kGatherPasses) {
      // A fast feed is no fault: the stream goes on at a later turn, after
      // the events that wait now.
      TCORE_LOGI("Batch queue is not gathered, modelId[%u], streamId[%u], taskId[%u].", ctx.modelId, ctx.streamId,
                 task.taskID);
      ctx.pending = true;
      return PostModelSubEvent(TCORE_SUB_EVENT_RECOVERY_STREAM, ctx.modelId, ctx.streamId,
                               GenerationFor(ctx, ctx.modelId), ctx.run);
    }
    bool ready = false;
    bool taken = false;
    const uint32_t ret =
        DequeAndCheckIfReady(*model, info.queueIdsAddr, info.mbufAddrsAddr, info.inputNums, ctx, ready, taken);
    if (ret != TCORE_OK || ready) return ret;
    // Queues that still hold buffers raise no not-empty event: parked now,
    // the stream could wait for ever. Collect until a pass finds nothing,
    // also past buffers it freed: the queue may hold more behind them.
    if (taken) continue;
    TCORE_LOGI("all queue are empty, then break.");
    TCORE_LOGI("Batch queue is not gathered, modelId[%u], streamId[%u], taskId[%u].", ctx.modelId, ctx.streamId,
               task.taskID);
    // A not-empty event of one of the model's queues since the reset means
    // the queues hold more: collect again instead of parking.
    bool mustWait = false;
    anyNotEmpty.WaitEvent(ctx.modelId, ctx.streamId, mustWait, ctx.run);
    if (mustWait) {
      ctx.pending = true;
      TCORE_LOGI("ModelGatherDeque pending, modelId[%u], streamId[%u], taskId[%u].", ctx.modelId, ctx.streamId,
                 task.taskID);
      return TCORE_OK;
    }
  }
}

}  // namespace TcoreSchedule
