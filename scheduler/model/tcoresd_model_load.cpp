// Model load from a structured or packed description, release of a model's
// run-time resources, clear of its load information and destroy.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <set>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "managers/tcoresd_xcomm_api.h"
#include "model/tcoresd_model.h"

namespace TcoreSchedule {
namespace {

constexpr uint32_t kWaitIdsModel = 1024;
constexpr uint32_t kWaitIdsQueue = 8192;
constexpr uint32_t kQueueSetCmd = 0;
constexpr uint32_t kQueueSetLoad = 2;
constexpr uint32_t kQueueSetClear = 1;
constexpr uint32_t kModelTypeEmbedding = 0;
constexpr uint32_t kModelTypeSyncEvent = 1;
constexpr uint32_t kBuiltinKernelType0 = 0;
constexpr uint32_t kBuiltinKernelType2 = 2;
// What tagTcoreModelInfo.tcoreTaskNum holds.
constexpr uint32_t kMaxModelTasks = UINT16_MAX;

template <typename T>
const T* At(uint64_t addr) {
  return reinterpret_cast<const T*>(static_cast<uintptr_t>(addr));
}

template <typename T>
T ReadAt(uint64_t addr) {
  T value;
  std::memcpy(&value, At<uint8_t>(addr), sizeof(T));
  return value;
}

bool IsHeadStream(uint32_t flag) {
  return (flag & TCORE_STREAM_FLAG_TCORE) != 0 && (flag & TCORE_STREAM_FLAG_HEAD) != 0;
}

// halQueueSet command 0 with the pair {queue id, value}; its result is the
// driver's and is not checked.
void SetQueue(uint32_t queueId, uint32_t value) {
  uint32_t pair[2] = {queueId, value};
  QueueSetInputPara input{pair, sizeof(pair)};
  (void)halQueueSet(0, kQueueSetCmd, &input);
}

}  // namespace

// --- packed descriptions -----------------------------------------------------------

uint32_t TcoreModelManager::TransModelInfo(uint64_t packedAddr, tagTcoreModelInfo& info,
                                           std::vector<tagTcoreTaskInfo>& tasks,
                                           std::vector<tagModelStreamInfo>& streams,
                                           std::vector<tagModelQueueInfo>& queues, std::vector<ModelCfgInfo>* cfgs) {
  if (packedAddr == 0) {
    TCORE_LOGE("Packed model info is nullptr.");
    return TCORE_PARAM_INVALID;
  }
  const PackedModelDesc desc = ReadAt<PackedModelDesc>(packedAddr);
  info = tagTcoreModelInfo{};
  info.modelId = desc.modelId;
  info.tsId = 0;
  if (desc.streams == 0) {
    TCORE_LOGE("Streams of model info is nullptr.");
    return TCORE_PARAM_INVALID;
  }
  const auto streamAt = [&desc](uint16_t i) {
    return ReadAt<PackedStreamDesc>(desc.streams + uint64_t{i} * sizeof(PackedStreamDesc));
  };
  // The record counts a model's tasks in 16 bits: a description with more is
  // refused before any of it is collected.
  uint64_t taskTotal = 0;
  for (uint16_t i = 0; i < desc.streamNum; ++i) taskTotal += streamAt(i).taskNum;
  if (taskTotal > kMaxModelTasks) {
    TCORE_LOGE("TransModelInfo failed, as model[%u] has %" PRIu64 " tasks, more than the %u a model record holds.",
               desc.modelId, taskTotal, kMaxModelTasks);
    return TCORE_PARAM_INVALID;
  }
  for (uint16_t i = 0; i < desc.streamNum; ++i) {
    const PackedStreamDesc stream = streamAt(i);
    streams.push_back(tagModelStreamInfo{stream.streamId, stream.streamFlag});
    if (stream.taskNum > 0 && stream.tasks == 0) {
      TCORE_LOGE("Tasks of stream info is nullptr.");
      return TCORE_PARAM_INVALID;
    }
    for (uint16_t t = 0; t < stream.taskNum; ++t) {
      const PackedTaskDesc packed = ReadAt<PackedTaskDesc>(stream.tasks + uint64_t{t} * sizeof(PackedTaskDesc));
      tagTcoreTaskInfo task{};
      task.taskID = packed.taskId;
      task.streamID = stream.streamId;
      task.kernelName = packed.kernelName;
      task.paraBase = packed.paraBase;
      tasks.push_back(task);
    }
  }
  if (tasks.empty() || streams.empty()) {
    TCORE_LOGE("one of tasks[%u], streams[%u] is zero.", static_cast<uint32_t>(tasks.size()),
               static_cast<uint32_t>(streams.size()));
    return TCORE_PACKED_MODEL_EMPTY;
  }
  if (desc.queues != 0 && desc.queueNum > 0) {
    for (uint16_t q = 0; q < desc.queueNum; ++q) {
      queues.push_back(ReadAt<tagModelQueueInfo>(desc.queues + uint64_t{q} * sizeof(tagModelQueueInfo)));
    }
  }
  if (desc.cfg != 0 && cfgs != nullptr) cfgs->push_back(ReadAt<ModelCfgInfo>(desc.cfg));
  info.streamInfoNum = static_cast<uint16_t>(streams.size());
  info.streamInfoPtr = reinterpret_cast<uintptr_t>(streams.data());
  info.tcoreTaskNum = static_cast<uint16_t>(tasks.size());
  info.tcoreTaskPtr = reinterpret_cast<uintptr_t>(tasks.data());
  info.queueSize = static_cast<uint16_t>(queues.size());
  info.queueInfoPtr = queues.empty() ? 0 : reinterpret_cast<uintptr_t>(queues.data());
  if (desc.modelId >= kMaxModelNum) {
    TCORE_LOGE("TransModelInfo failed, as modelId[%u] is invalid.", desc.modelId);
    return TCORE_PARAM_INVALID;
  }
  abnormalBreaks[desc.modelId] = desc.abnormalBreak;
  abnormalEnqueues[desc.modelId] = desc.abnormalEnqueue;
  abnormalEnables[desc.modelId] = desc.abnormalEnabled;
  const uint32_t ret = ProcessModelPriorityMsg(desc.priority, false);
  if (ret != TCORE_OK) {
    TCORE_LOGE("set priority error ret[%d]", static_cast<int32_t>(ret));
    return TCORE_PACKED_PRIORITY_FAILED;
  }
  return TCORE_OK;
}

// --- load ----------------------------------------------------------------------------

uint32_t TcoreModelManager::ModelLoad(const tagTcoreModelInfo* info, const ModelCfgInfo* cfg, uint32_t* generation) {
  if (info == nullptr) {
    TCORE_LOGE("ModelLoad failed, as param is null.");
    return TCORE_PARAM_INVALID;
  }
  if (info->modelId >= kMaxModelNum) {
    TCORE_LOGE("ModelLoad failed, as modelId[%u] is invalid.", info->modelId);
    return TCORE_PARAM_INVALID;
  }
  TcoreModel& model = models[info->modelId];
  if (cfg == nullptr) return model.ModelLoad(info, nullptr, generation);
  XcommInitType type = XCOMM_INIT_NONE;
  uint32_t ret = InitXcomm(*cfg, type);
  if (ret != TCORE_OK) {
    TCORE_LOGE("InitXcomm fail");
    return ret;
  }
  ret = model.ModelLoad(info, cfg, generation);
  if (ret != TCORE_OK) GuardXcomm(type);
  return ret;
}

uint32_t TcoreModel::RollbackLoad(uint32_t ret, const char* step, const log::LogSite& site) {
  // Under the load's own hold of operateMutex: a stop's exit or another load
  // of the id that came in between would leave the slot "LOADING" and
  // unusable for the life of the process.
  const uint32_t rollback = DestroyHeld(site);
  if (rollback != TCORE_OK) {
    TCORE_LOGE_AT(site, "Model[%u] load %s failed and rollback failed, rollback ret[%d].", modelId, step,
                  static_cast<int32_t>(rollback));
  }
  return ret;
}

uint32_t TcoreModel::ModelLoad(const tagTcoreModelInfo* info, const ModelCfgInfo* cfg, uint32_t* generation) {
  if (info == nullptr) {
    TCORE_LOGE("Model load failed, as param is null.");
    return TCORE_PARAM_INVALID;
  }
  std::unique_lock<std::mutex> operate(operateMutex, std::try_to_lock);
  if (!operate.owns_lock()) {
    TCORE_LOGE("Model[%u] load failed, as get lock failed.", info->modelId);
    return TCORE_MODEL_BUSY;
  }
  // The manager's slots carry their index already.
  if (modelId != info->modelId) modelId = info->modelId;
  uint32_t ret = CheckOperateAndUpdateStatus(TCORE_MODEL_OPERATE_LOAD);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] checkOperateAndUpdateStatus failed, ret[%d].", modelId, static_cast<int32_t>(ret));
    return ret;
  }
  // Only a load the status check let through changes the task scheduler of
  // the slot: destroy, error-log and activation messages of a loaded model
  // read it.
  tsId = info->tsId;
  TCORE_LOGI("Model[%u] load begin", modelId);
  ret = LoadStreamAndTask(*info);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] load stream and task failed , ret[%d].", modelId, static_cast<int32_t>(ret));
    return RollbackLoad(ret, "stream and task", TCORE_LOG_SITE);
  }
  ret = LoadQueueInfo(*info);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] load queue info failed, ret[%d].", modelId, static_cast<int32_t>(ret));
    (void)RollbackLoad(ret, "queue info", TCORE_LOG_SITE);
    TCORE_LOGI("Model[%u] load queue info failed and rollback end.", modelId);
    return ret;
  }
  ret = LoadCfg(cfg);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] load cfg failed, ret[%d].", modelId, static_cast<int32_t>(ret));
    (void)RollbackLoad(ret, "cfg", TCORE_LOG_SITE);
    TCORE_LOGI("Model[%u] load cfg failed and rollback end.", modelId);
    return ret;
  }
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  extModelId = static_cast<int32_t>(manager.GetExtModelId(modelId));
  endOfSequence.store(false);
  abnormalBreak = manager.AbnormalBreak(modelId);
  abnormalEnqueue = manager.AbnormalEnqueue(modelId);
  abnormalEnabled = manager.AbnormalEnabled(modelId);
  // Events and runs of the slot's earlier loads carry an older number.
  uint32_t next = loadGeneration.load() + 1;
  if (next == kAnyLoad) ++next;
  loadGeneration.store(next);
  if (generation != nullptr) *generation = next;
  isValid.store(true, std::memory_order_release);
  TCORE_LOGI("Model[%u] load success, abnormal break[%d], abnormal enqueue[%d], abnormal enabled[%d]", modelId,
             abnormalBreak ? 1 : 0, abnormalEnqueue ? 1 : 0, abnormalEnabled ? 1 : 0);
  return TCORE_OK;
}

uint32_t TcoreModel::LoadStreamAndTask(const tagTcoreModelInfo& info) {
  if (info.streamInfoNum == 0) {
    TCORE_LOGE("Load model[%u] failed as stream num is 0.", modelId);
    return TCORE_PARAM_INVALID;
  }
  if (info.streamInfoPtr == 0) {
    TCORE_LOGE("Load model[%u] failed as streamInfoPtr is null.", modelId);
    return TCORE_PARAM_INVALID;
  }
  std::unique_lock<std::shared_mutex> write(rwLock);
  s0StreamId = kInvalidId;
  // What an earlier load of the slot left.
  reportStreamId = kInvalidId;
  otherStreamIds.clear();
  const tagModelStreamInfo* entries = At<tagModelStreamInfo>(info.streamInfoPtr);
  for (uint16_t i = 0; i < info.streamInfoNum; ++i) {
    const tagModelStreamInfo stream = entries[i];
    streamInfos.push_back(stream);
    TCORE_LOGI("Load model[%u] stream[%u].", modelId, stream.streamId);
    if (IsHeadStream(stream.streamFlag)) {
      if (s0StreamId != kInvalidId) {
        TCORE_LOGE("load model[%u] failed as stream[%u] and stream[%u] are both s0 stream.", modelId, s0StreamId,
                   stream.streamId);
        return TCORE_PARAM_INVALID;
      }
      TCORE_LOGI("Load model[%u] modelS0Stream[%u].", modelId, stream.streamId);
      s0StreamId = stream.streamId;
    } else if ((stream.streamFlag & TCORE_STREAM_FLAG_TCORE) != 0) {
      otherStreamIds.push_back(stream.streamId);
    } else if (reportStreamId == kInvalidId) {
      TCORE_LOGI("Load model[%u] reportStream[%u].", modelId, stream.streamId);
      reportStreamId = stream.streamId;
    }
  }
  if (s0StreamId == kInvalidId) {
    TCORE_LOGE("load model[%u] failed as no s0 stream found.", modelId);
    return TCORE_PARAM_INVALID;
  }
  // A stream id another model holds refuses the load (named by the
  // registry) and registers nothing: that model's streams keep their wakes.
  const uint32_t registered = ModelStreamManager::GetInstance().Reg(modelId, streamInfos);
  if (registered != TCORE_OK) return registered;
  if (info.tcoreTaskNum == 0) {
    TCORE_LOGE("load model[%u] failed as tcoreTaskNum is 0.", modelId);
    return TCORE_PARAM_INVALID;
  }
  if (info.tcoreTaskPtr == 0) {
    TCORE_LOGE("Load model[%u] failed as tcoreTaskPtr is null.", modelId);
    return TCORE_PARAM_INVALID;
  }
  const tagTcoreTaskInfo* taskArray = At<tagTcoreTaskInfo>(info.tcoreTaskPtr);
  std::unordered_map<uint32_t, std::vector<tagTcoreTaskInfo>> byStream;
  for (uint16_t i = 0; i < info.tcoreTaskNum; ++i) {
    const tagTcoreTaskInfo& task = taskArray[i];
    LoadWaitNotifyId(task);
    byStream[task.streamID].push_back(task);
    TCORE_LOGI("Task: taskID[%u], streamId[%u], kernelType[%u], kernelName[%lu], kernelSo[%lu], taskFlag[%u]",
               task.taskID, task.streamID, task.kernelType, static_cast<unsigned long>(task.kernelName),
               static_cast<unsigned long>(task.kernelSo), static_cast<uint32_t>(task.taskFlag));
  }
  for (const auto& entry : byStream) {
    streams[entry.first].InitTcoreStream(entry.first, entry.second);
    TCORE_LOGI("Model[%u] tcore stream[%u] has %zu tasks", modelId, entry.first, entry.second.size());
  }
  return TCORE_OK;
}

void TcoreModel::LoadWaitNotifyId(const tagTcoreTaskInfo& task) {
  if (task.kernelSo != 0 || (task.kernelType != kBuiltinKernelType0 && task.kernelType != kBuiltinKernelType2) ||
      task.kernelName == 0 || std::strcmp(At<char>(task.kernelName), "waitNotify") != 0) {
    return;
  }
  if (task.paraBase == 0) {
    TCORE_LOGW("Stream[%u] taskId[%u] is waitNotify, but paraBase is null.", task.streamID, task.taskID);
    return;
  }
  const uint32_t notifyId = ReadAt<uint32_t>(task.paraBase);
  std::lock_guard<std::mutex> lock(notifyMutex);
  notifyIds.insert(notifyId);
  TCORE_LOGI("Model[%u] stream[%u] taskId[%u] use notifyId[%u]", modelId, task.streamID, task.taskID, notifyId);
}

uint32_t TcoreModel::LoadQueueInfo(const tagTcoreModelInfo& info) {
  TCORE_LOGI("LoadQueueInfo for model[%u] begin", modelId);
  if (info.queueSize == 0) {
    TCORE_LOGI("Model[%u] queueSize is 0, no need load queue info.", modelId);
    return TCORE_OK;
  }
  TCORE_LOGI("Task queue size[%u]", static_cast<uint32_t>(info.queueSize));
  if (info.queueInfoPtr == 0) {
    TCORE_LOGI("Model[%u] load failed, as queueSize[%u] but queueInfoPtr is null.", modelId,
               static_cast<uint32_t>(info.queueSize));
    return TCORE_PARAM_INVALID;
  }
  std::lock_guard<std::mutex> lock(queueMutex);
  const uint32_t device = tcore::ContextDeviceId();
  const drvError_t init = halQueueInit(device);
  if (init != 0 && init != DRV_ERROR_QUEUE_REPEAT_INIT) {
    TCORE_LOGE("halQueueInit error, deviceId[%u], ret[%d]", device, init);
    return TCORE_DRV_CALL_FAILED;
  }
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  const tagModelQueueInfo* entries = At<tagModelQueueInfo>(info.queueInfoPtr);
  for (uint16_t i = 0; i < info.queueSize; ++i) {
    const tagModelQueueInfo queue = entries[i];
    if (queue.flag != TCORE_QUEUE_INPUT && queue.flag != TCORE_QUEUE_OUTPUT) {
      TCORE_LOGE("queue[%u] flag[%u] is unknown.", queue.queueId, queue.flag);
      return TCORE_PARAM_INVALID;
    }
    if (queue.queueId >= kWaitIdsQueue) {
      // Its waits could not be recorded nor cleared at release.
      TCORE_LOGE("queue[%u] id is out of range [%u].", queue.queueId, kWaitIdsQueue);
      return TCORE_PARAM_INVALID;
    }
    const drvError_t attach = halQueueAttach(device, queue.queueId, 0);
    if (attach != 0) {
      TCORE_LOGE("Tcoresd attached queue[%u] failed ret[%d]", queue.queueId, attach);
      return TCORE_DRV_CALL_FAILED;
    }
    int32_t subscribed = 0;
    if (queue.flag == TCORE_QUEUE_INPUT) {
      SetQueue(queue.queueId, kQueueSetLoad);
      subscribed = drv.SubscribeQueueNotEmptyEvent(queue.queueId);
      if (subscribed == 0) {
        inputQueueIds.insert(queue.queueId);
        TCORE_EVENT("Load model, model[%u], input queue[%u].", modelId, queue.queueId);
      }
    } else {
      subscribed = drv.SubscribeQueueNotFullEvent(queue.queueId);
      if (subscribed == 0) {
        outputQueueIds.insert(queue.queueId);
        TCORE_EVENT("Load model, model[%u], output queue[%u].", modelId, queue.queueId);
      }
    }
    if (subscribed != 0) {
      TCORE_LOGE("Failed to subscribe the event of queue, ret[%d].", subscribed);
      TcoreMonitor::GetInstance().SendKillMsgToHvd();
      return static_cast<uint32_t>(subscribed);
    }
    queueInfos.push_back(queue);
  }
  inputDequeued.resize(inputQueueIds.size(), false);
  TCORE_LOGI("LoadQueueInfo for model[%u] end", modelId);
  return TCORE_OK;
}

uint32_t TcoreModel::LoadCfg(const ModelCfgInfo* cfg) {
  if (cfg == nullptr) return TCORE_OK;
  TCORE_LOGI("LoadCfg for model[%u].", modelId);
  const uint32_t modelType = cfg->modelType;
  XcommInitType type = XCOMM_INIT_NONE;
  if (modelType == kModelTypeEmbedding) {
    type = XCOMM_INIT_EMBEDDING;
    const uint32_t ret = InitBufPool(*cfg);
    if (ret != TCORE_OK) {
      TCORE_LOGE("InitBufPoll fail for model[%u], ret is %d", modelId, static_cast<int32_t>(ret));
      return TCORE_INNER_ERROR;
    }
  } else if (modelType == kModelTypeSyncEvent) {
    type = XCOMM_INIT_SYNC_EVENT;
    uint32_t ret = InitModelGroups(*cfg);
    if (ret != TCORE_OK) {
      TCORE_LOGE("InitModelGroups fail");
      return ret;
    }
    ret = PrepareXcommLink(*cfg);
    if (ret != TCORE_OK) {
      TCORE_LOGE("PrepareXcommLink fail");
      return ret;
    }
  } else {
    TCORE_LOGE("Invalid model type: %u", modelType);
    return TCORE_PARAM_INVALID;
  }
  // Set once the settings are in place, the tag before the type that makes
  // releases abort under it: the rollback of a load whose settings failed
  // has nothing outstanding in the library and sends no abort, least of all
  // under the tag of the slot's previous load, which may be another live
  // model's now.
  xcommTag = cfg->tagId;
  xcommInitType = type;
  return TCORE_OK;
}

uint32_t TcoreModel::InitBufPool(const ModelCfgInfo& cfg) {
  if (cfg.inBuffPoolSize != 0 && cfg.inBuffSize != 0) {
    const int32_t ret = inputBufPool.Init(cfg.inBuffPoolSize, static_cast<uint32_t>(cfg.inBuffSize));
    if (ret != 0) {
      TCORE_LOGE("Fail to init inputBufPool for %d", static_cast<int32_t>(modelId));
      return static_cast<uint32_t>(ret);
    }
  }
  if (cfg.outBuffPoolSize != 0 && cfg.outBuffSize != 0) {
    const int32_t ret = outputBufPool.Init(cfg.outBuffPoolSize, static_cast<uint32_t>(cfg.outBuffSize));
    if (ret != 0) {
      TCORE_LOGE("Fail to init outputBufPool for %d", static_cast<int32_t>(modelId));
      inputBufPool.UnInit();
      return static_cast<uint32_t>(ret);
    }
  }
  return TCORE_OK;
}

// --- release, clear, destroy -----------------------------------------------------------

uint32_t TcoreModel::ReleaseModelResource() {
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  prepareData = ModelPrepareData{};
  inputDataPtrs.clear();
  endOfSequence.store(false);
  retCode.store(0);
  // A null-data mark left by the run released would skip the next run's
  // first stream activation.
  nullData.store(false);
  {
    std::lock_guard<std::mutex> lock(bufMutex);
    BufManager::GetInstance().FreeBuf(modelId);
  }
  const std::set<size_t> self = {modelId};
  (void)EventWaitManager::EndGraphWaitManager(kWaitIdsModel).ClearBatch(self);
  (void)EventWaitManager::PrepareMemWaitManager(kWaitIdsModel).ClearBatch(self);
  (void)EventWaitManager::AnyQueNotEmptyWaitManager(kWaitIdsModel).ClearBatch(self);
  {
    std::lock_guard<std::mutex> lock(notifyMutex);
    (void)EventWaitManager::NotifyWaitManager(kWaitIdsModel)
        .ClearBatch(std::set<size_t>(notifyIds.begin(), notifyIds.end()));
  }
  // A failed clear is returned, but only after the abort and the wait for
  // the release threads: a thread left running could never be aborted again
  // once the slot is invalid.
  uint32_t result = TCORE_OK;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    EventWaitManager& notEmpty = EventWaitManager::QueueNotEmptyWaitManager(kWaitIdsQueue);
    EventWaitManager& notFull = EventWaitManager::QueueNotFullWaitManager(kWaitIdsQueue);
    result = notEmpty.ClearBatch(std::set<size_t>(inputQueueIds.begin(), inputQueueIds.end()));
    const uint32_t outputs = notFull.ClearBatch(std::set<size_t>(outputQueueIds.begin(), outputQueueIds.end()));
    if (result == TCORE_OK) result = outputs;
    // Waits on queues outside the model's list: only this load's waiter goes,
    // the arrived marks stay with whoever else uses the queue.
    for (const auto& wait : notEmptyWaits) notEmpty.ClearWaiter(wait.first, wait.second);
    for (const auto& wait : notFullWaits) notFull.ClearWaiter(wait.first, wait.second);
    notEmptyWaits.clear();
    notFullWaits.clear();
    // A batch dequeue parked half-way ends with the run: its slots' buffers
    // are freed above, and flags left set would have the next run align them.
    std::fill(inputDequeued.begin(), inputDequeued.end(), false);
  }
  AbortXcommRequests(manager, TCORE_LOG_SITE);
  WaitReleaseThreadsFinish();
  (void)inputBufPool.FreeAll();
  (void)outputBufPool.FreeAll();
  return result;
}

void TcoreModel::AbortXcommRequests(TcoreModelManager& manager, const log::LogSite& site) {
  if (xcommInitType.load() != XCOMM_INIT_EMBEDDING) return;
  void** comm = manager.GetXcommComm();
  if (comm == nullptr) return;
  const int32_t tag = static_cast<int32_t>(xcommTag.load());
  TCORE_LOGI_AT(site, "abort xcomm for tag:%d", tag);
  (void)StubXcommAbortSelf(*comm, tag);
}

void TcoreModel::RecordQueueWait(bool notEmpty, uint32_t queueId, uint32_t streamId) {
  std::lock_guard<std::mutex> lock(queueMutex);
  (notEmpty ? notEmptyWaits : notFullWaits).emplace(queueId, streamId);
}

uint32_t TcoreModel::ClearLoadInfo() {
  const std::unique_lock<std::shared_mutex> write(rwLock);
  ClearLoadInfoHeld();
  return TCORE_OK;
}

void TcoreModel::ClearLoadInfoHeld() {
  TCORE_LOGI("Model[%u] clear load info begin.", modelId);
  ModelStreamManager::GetInstance().UnReg(modelId, streamInfos);
  streamInfos.clear();
  for (auto& entry : streams) {
    entry.second.ShowProgress();
    entry.second.ResetTasks();
  }
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
    for (const tagModelQueueInfo& queue : queueInfos) {
      if (queue.flag == TCORE_QUEUE_INPUT) {
        (void)drv.UnSubscribeQueueNotEmptyEvent(queue.queueId);
        SetQueue(queue.queueId, kQueueSetClear);
      } else if (queue.flag == TCORE_QUEUE_OUTPUT) {
        (void)drv.UnSubscribeQueueNotFullEvent(queue.queueId);
      } else {
        TCORE_LOGE("queue[%u] flag[%u] is unknown.", queue.queueId, queue.flag);
      }
    }
    queueInfos.clear();
    inputQueueIds.clear();
    outputQueueIds.clear();
    inputDequeued.clear();
  }
  {
    std::lock_guard<std::mutex> lock(notifyMutex);
    notifyIds.clear();
  }
  inputBufPool.UnInit();
  outputBufPool.UnInit();
  gatheredMbufs.clear();
  iteratorCount = 0;
  // The collective reference of this load has been given back or is given
  // back by the caller of destroy; a later load without settings takes none.
  xcommInitType = XCOMM_INIT_NONE;
  xcommTag = 0;
  TCORE_LOGI("Model[%u] clear load info end.", modelId);
}

namespace {

// operateMutex tried for a destroy; not owned (the busy line written under
// the destroy's `site`) when another whole-model operation holds it.
std::unique_lock<std::mutex> TryHoldForDestroy(TcoreModel& model, const log::LogSite& site) {
  std::unique_lock<std::mutex> operate(model.operateMutex, std::try_to_lock);
  if (!operate.owns_lock()) TCORE_LOGE_AT(site, "Model[%u] destroy failed, as get lock failed.", model.modelId);
  return operate;
}

}  // namespace

uint32_t TcoreModel::ModelDestroy() {
  const std::unique_lock<std::mutex> operate = TryHoldForDestroy(*this, TCORE_LOG_SITE);
  if (!operate.owns_lock()) return TCORE_MODEL_BUSY;
  return DestroyHeld(TCORE_LOG_SITE);
}

uint32_t TcoreModel::DestroyLoaded(const std::function<void(uint32_t tsId)>& announce, uint32_t generation) {
  const std::unique_lock<std::mutex> operate = TryHoldForDestroy(*this, TCORE_LOG_SITE);
  if (!operate.owns_lock()) return TCORE_MODEL_BUSY;
  return DestroyLoadedHeld(announce, generation, TCORE_LOG_SITE);
}

uint32_t TcoreModel::UndoLoad(uint32_t generation) {
  // Waited for (not tried), as end graph waits: an undo dropped because
  // another operation held the mutex would leave a load behind that its
  // caller was told had failed.
  const std::lock_guard<std::mutex> operate(operateMutex);
  return DestroyLoadedHeld(nullptr, generation, TCORE_LOG_SITE);
}

uint32_t TcoreModel::DestroyLoadedHeld(const std::function<void(uint32_t tsId)>& announce, uint32_t generation,
                                       const log::LogSite& site) {
  // Tested under the mutex: a destroy that passed the caller's look-up beside
  // another one finds the slot destroyed, and gives nothing back twice; one
  // of a load that has been destroyed and loaded again leaves the new load.
  if (!isValid.load()) return TCORE_MODEL_NOT_FOUND;
  if (!HoldsLoad(generation, "a destroy", site)) return TCORE_MODEL_NOT_FOUND;
  if (announce) announce(tsId);
  const XcommInitType type = static_cast<XcommInitType>(xcommInitType.load());
  const uint32_t ret = DestroyHeld(site);
  // A destroy whose release failed leaves the slot invalid and "UNINIT" with
  // its load information (streams registered, queues subscribed, pools),
  // which nothing clears after, and its collective reference, until a stop
  // zeroes the counts: no destroy reaches the slot again (21101). Only a
  // failed clear of the queue waits fails a release, which the load's queue
  // id check rules out.
  if (ret == TCORE_OK && type != XCOMM_INIT_NONE) TcoreModelManager::GetInstance().GuardXcomm(type);
  return ret;
}

uint32_t TcoreModel::DestroyHeld(const log::LogSite& site) {
  uint32_t ret = CheckOperateAndUpdateStatus(TCORE_MODEL_OPERATE_DESTROY);
  if (ret != TCORE_OK) {
    TCORE_LOGE_AT(site, "Model[%u] destroy failed, as CheckOperateAndUpdateStatus failed ret[%d].", modelId,
                  static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI_AT(site, "Model[%u] destroy begin, isValid=%d.", modelId, isValid.load() ? 1 : 0);
  isValid.store(false);
  {
    const std::unique_lock<std::shared_mutex> write = DrainRuns(TcoreModelManager::GetInstance(), site);
    ret = ReleaseModelResource();
    if (ret != TCORE_OK) {
      TCORE_LOGE_AT(site, "Model[%u] destroy failed, as ReleaseModelResource failed ret[%d].", modelId,
                    static_cast<int32_t>(ret));
      return ret;
    }
    DestoryModelGroups();
    ClearLoadInfoHeld();
  }
  TCORE_LOGI_AT(site, "Model[%u] destroy success.", modelId);
  return TCORE_OK;
}

}  // namespace TcoreSchedule
