// The model's state machine and whole-model operations, its memory-release
// threads and gather stores, and the model manager's look-ups and exit.
#include "model/tcoresd_model.h"

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <thread>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_scope_guard.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "managers/tcoresd_xcomm_api.h"

namespace TcoreSchedule {

const std::string kModelStatusNames[TCORE_MODEL_STATUS_MAX] = {"UNINIT",  "IDLE",  "LOADING",
                                                               "RUNNING", "ERROR", "ABORT"};
const std::string kModelOperateNames[TCORE_MODEL_OPERATE_MAX] = {"LOAD",      "EXECUTE",  "ABORT",  "TASK_REPORT",
                                                                 "END_GRAPH", "RUN_TASK", "DESTROY"};

// Row: current status; column: LOAD EXECUTE ABORT TASK_REPORT END_GRAPH
// RUN_TASK DESTROY.
const bool TcoreModel::modelOperatePermission[TCORE_MODEL_STATUS_MAX][TCORE_MODEL_OPERATE_MAX] = {
    {true, false, false, false, false, false, true},   // UNINIT
    {false, true, false, false, true, true, true},     // IDLE
    {false, true, false, false, false, false, true},   // LOADING
    {false, false, true, true, true, true, true},      // RUNNING
    {false, true, true, false, false, false, true},    // ERROR
    {false, true, false, false, false, false, true},   // ABORT
};

const uint32_t TcoreModel::operateNextStatus[TCORE_MODEL_OPERATE_MAX] = {
    TCORE_MODEL_STATUS_LOADING, TCORE_MODEL_STATUS_RUNNING, TCORE_MODEL_STATUS_ABORT, TCORE_MODEL_STATUS_ERROR,
    TCORE_MODEL_STATUS_IDLE,    TCORE_MODEL_STATUS_MAX,     TCORE_MODEL_STATUS_UNINIT,
};

const std::string& StatusName(uint32_t status) {
  static const std::string unknown = "UNKNOWN";
  return status < TCORE_MODEL_STATUS_MAX ? kModelStatusNames[status] : unknown;
}

namespace {

const std::string& OperateName(uint32_t operate) {
  static const std::string unknown = "UNKNOWN";
  return operate < TCORE_MODEL_OPERATE_MAX ? kModelOperateNames[operate] : unknown;
}

// What a dropped operation is called in the warning line, by operation.
const char* OperationEvent(uint32_t operate) {
  static constexpr const char* kEvents[TCORE_MODEL_OPERATE_MAX] = {
      "a load", "an execute", "an abort", "a task report", "an end graph", "a task", "a destroy",
  };
  return operate < TCORE_MODEL_OPERATE_MAX ? kEvents[operate] : "an operation";
}

}  // namespace

// --- state machine -------------------------------------------------------------

uint32_t TcoreModel::CheckOperateLocked(uint32_t operate, const log::LogSite& site) const {
  const uint32_t current = status.load();
  if (current >= TCORE_MODEL_STATUS_MAX || operate >= TCORE_MODEL_OPERATE_MAX ||
      !modelOperatePermission[current][operate]) {
    TCORE_LOGE_AT(site, "Model[%u] status[%s] is not allow operate[%s].", modelId, StatusName(current).c_str(),
                  OperateName(operate).c_str());
    return TCORE_MODEL_STATE_INVALID;
  }
  return TCORE_OK;
}

uint32_t TcoreModel::CheckOperate(uint32_t operate) {
  std::lock_guard<std::mutex> lock(statusMutex);
  return CheckOperateLocked(operate, TCORE_LOG_SITE);
}

uint32_t TcoreModel::CheckOperateAndUpdateStatus(uint32_t operate, uint32_t generation, uint32_t run,
                                                 LoadWatch* watch) {
  std::lock_guard<std::mutex> lock(statusMutex);
  // A later load's status is written under this mutex only after that load
  // committed its generation, and a later run's with its number: a status
  // seen here with this load and run still held is theirs.
  if (generation != kAnyLoad && !HoldsLoad(generation, OperationEvent(operate), TCORE_LOG_SITE)) {
    return TCORE_MODEL_NOT_FOUND;
  }
  if (!HoldsRun(run, OperationEvent(operate), TCORE_LOG_SITE)) return TCORE_MODEL_NOT_FOUND;
  const uint32_t ret = CheckOperateLocked(operate, TCORE_LOG_SITE);
  if (ret != TCORE_OK) return ret;
  const uint32_t current = status.load();
  const uint32_t next = operateNextStatus[operate];
  if (next != current && next != TCORE_MODEL_STATUS_MAX) {
    // The caller's watch goes in without a reallocation below, once the
    // status has changed.
    if (watch != nullptr) loadEnds.reserve(loadEnds.size() + 1);
    TCORE_LOGI("Model[%u] status change from [%s] to [%s] as operate[%s].", modelId, StatusName(current).c_str(),
               StatusName(next).c_str(), OperateName(operate).c_str());
    // A destroy takes a committed load (not a load rolled back before its
    // commit), and a run begins only after the last one ended ("RUNNING"
    // refuses EXECUTE): the watches of the load learn how it stood, before
    // the status says "UNINIT" or "RUNNING" again.
    const bool begins = next == TCORE_MODEL_STATUS_RUNNING;
    if ((begins || next == TCORE_MODEL_STATUS_UNINIT) && isValid.load(std::memory_order_acquire)) {
      NoteLoadEndLocked(loadGeneration.load(), current);
    }
    if (begins) {
      const uint32_t following = runNumber.load() + 1;
      runNumber.store(following != kAnyRun ? following : following + 1);
    }
    status.store(next);
    if (begins && watch != nullptr) {
      LoadEnd end;
      end.watch.generation = loadGeneration.load();
      end.watch.id = lastWatchId + 1;
      loadEnds.push_back(end);
      lastWatchId = end.watch.id;
      *watch = end.watch;
    }
  }
  return TCORE_OK;
}

void TcoreModel::NoteLoadEndLocked(uint32_t generation, uint32_t current) {
  for (LoadEnd& end : loadEnds) {
    if (end.watch.generation != generation || end.ended) continue;
    end.ended = true;
    end.status = current;
  }
}

bool TcoreModel::WatchedRunEnded(const LoadWatch& watch, uint32_t& current) {
  const std::lock_guard<std::mutex> lock(statusMutex);
  for (const LoadEnd& end : loadEnds) {
    if (end.watch.id != watch.id) continue;
    current = end.ended ? end.status : status.load();
    return end.ended;
  }
  // Not watched (never happens to a watch not yet given back).
  current = status.load();
  return false;
}

bool TcoreModel::TakeLoadEnd(const LoadWatch& watch, uint32_t& current) {
  const std::lock_guard<std::mutex> lock(statusMutex);
  for (auto it = loadEnds.begin(); it != loadEnds.end(); ++it) {
    if (it->watch.id != watch.id) continue;
    const bool ended = it->ended;
    if (ended) current = it->status;
    loadEnds.erase(it);
    return ended;
  }
  return false;
}

namespace {

// Calls `abort`, then `ended` every millisecond for one kAbortRetryStep, and
// again until `ended` holds. Ended by what the caller waits for: runs stop at
// their next task check, and each abort ends the collective waits begun
// before it.
template <typename Abort, typename Ended>
void AbortUntil(const Abort& abort, const Ended& ended) {
  for (;;) {
    abort();
    const auto retry = std::chrono::steady_clock::now() + kAbortRetryStep;
    do {
      if (ended()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < retry);
  }
}

// Calls `abort` every kAbortRetryStep on a thread of its own, from its
// construction until its destruction (which ends and joins the thread).
// The construction throws what starting the thread throws, with no thread
// left; `abort` must outlive the object.
template <typename Abort>
class AbortRepeater {
 public:
  explicit AbortRepeater(const Abort& abort)
      : thread_([this, &abort]() {
          std::unique_lock<std::mutex> lock(mutex_);
          while (!stopped_.wait_for(lock, kAbortRetryStep, [this]() { return stop_; })) {
            lock.unlock();
            abort();
            lock.lock();
          }
        }) {}
  ~AbortRepeater() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }
  AbortRepeater(const AbortRepeater&) = delete;
  AbortRepeater& operator=(const AbortRepeater&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace

// --- whole-model operations ------------------------------------------------------

bool TcoreModel::HoldsLoad(uint32_t generation, const char* what, const log::LogSite& site) const {
  // The flag first: a commit stores the generation before it sets the flag
  // (release), so the generation read after a set flag is that commit's or
  // a later one's, never an older load's taken for the current one.
  if (!isValid.load(std::memory_order_acquire)) {
    TCORE_LOGW_AT(site, "Model[%u] drops %s of load[%u], the slot holds no load.", modelId, what, generation);
    return false;
  }
  const uint32_t current = loadGeneration.load();
  if (generation == kAnyLoad || generation == current) return true;
  TCORE_LOGW_AT(site, "Model[%u] drops %s of load[%u], the slot holds load[%u].", modelId, what, generation,
                current);
  return false;
}

bool TcoreModel::HoldsRun(uint32_t run, const char* what, const log::LogSite& site) const {
  const uint32_t current = runNumber.load();
  if (run == kAnyRun || run == current) return true;
  TCORE_LOGW_AT(site, "Model[%u] drops %s of run[%u], the model is at run[%u].", modelId, what, run, current);
  return false;
}

std::unique_lock<std::shared_mutex> TcoreModel::DrainRuns(TcoreModelManager& manager, const log::LogSite& site) {
  // The status refuses "RUN_TASK" by now, so every run leaves at its next
  // task; one inside a collective call leaves once an abort ends it.
  std::unique_lock<std::shared_mutex> write(rwLock, std::defer_lock);
  const auto abort = [&]() { AbortXcommRequests(manager, site); };
  abort();
  if (write.try_lock() || xcommInitType.load() != XCOMM_INIT_EMBEDDING) {
    if (!write.owns_lock()) write.lock();
    return write;
  }
  // A blocking wait; meanwhile the repeater sends the abort again, and it is
  // ended and joined once the lock is held. The platform's read-write lock
  // lets new readers in while a writer waits, so runs that take the read
  // lock again delay the writer; each is refused at its first status check
  // and leaves at once, so they do not keep it out.
  try {
    const AbortRepeater<decltype(abort)> repeater(abort);
    write.lock();
  } catch (const std::exception& e) {
    // No thread for the repeats (none could be started, or no memory for
    // it): the first abort has to do, and the status change stays.
    TCORE_LOGW_AT(site, "Model[%u] sends its collective abort once, %s", modelId, e.what());
    write.lock();
  }
  return write;
}

uint32_t TcoreModel::ModelAbort(uint32_t generation, uint32_t run) {
  std::unique_lock<std::mutex> operate(operateMutex, std::try_to_lock);
  if (!operate.owns_lock()) {
    TCORE_LOGE("Model[%u] abort failed, as get lock failed.", modelId);
    return TCORE_MODEL_BUSY;
  }
  uint32_t ret = CheckOperateAndUpdateStatus(TCORE_MODEL_OPERATE_ABORT, generation, run);
  if (ret == TCORE_MODEL_NOT_FOUND) return ret;
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] abort failed, as CheckOperateAndUpdateStatus failed ret[%d].", modelId,
               static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI("Model[%u] abort begin.", modelId);
  {
    // The buffers and pools a run may still use are released only after it
    // left.
    const std::unique_lock<std::shared_mutex> write = DrainRuns(TcoreModelManager::GetInstance(), TCORE_LOG_SITE);
    ret = ReleaseModelResource();
  }
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] abort failed, as ReleaseModelResource failed ret[%d].", modelId,
               static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI("Model[%u] abort success.", modelId);
  return TCORE_OK;
}

uint32_t TcoreModel::TaskReport(uint32_t generation, uint32_t run) {
  const uint32_t ret = CheckOperateAndUpdateStatus(TCORE_MODEL_OPERATE_TASK_REPORT, generation, run);
  if (ret == TCORE_MODEL_NOT_FOUND) return ret;
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] taskReport failed, as CheckOperateAndUpdateStatus failed ret[%d].", modelId,
               static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI("Model[%u] task report success", modelId);
  return TCORE_OK;
}

uint32_t TcoreModel::EndGraph(uint32_t generation, uint32_t run, WokenStream& woken) {
  // Waits (not tried): an end graph dropped because an execute's status
  // check, an abort or a destroy held the mutex would leave the model
  // "RUNNING" for good. It never runs inside a run of the model (the run's
  // own end graph is a deferred sub-event). The wait can span a whole
  // destroy, and the load and execute of the next load that win the mutex
  // after it, or the end of the run and the next run's execute: the load and
  // the run are tested here, under the mutex (loads commit, destroys begin
  // and runs begin under it), and the mark is set here too, so that an end
  // graph of a destroyed load or of an ended run neither ends the next run
  // nor takes its waiter.
  const std::lock_guard<std::mutex> operate(operateMutex);
  if (generation != kAnyLoad && !HoldsLoad(generation, "an end graph", TCORE_LOG_SITE)) return TCORE_MODEL_NOT_FOUND;
  if (!HoldsRun(run, "an end graph", TCORE_LOG_SITE)) return TCORE_OK;
  const uint32_t ret = CheckOperateAndUpdateStatus(TCORE_MODEL_OPERATE_END_GRAPH);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] end graph failed, as CheckOperateAndUpdateStatus failed ret[%d].", modelId,
               static_cast<int32_t>(ret));
  } else {
    TCORE_LOGI("Model[%u] end graph.", modelId);
  }
  // A refused status still wakes the stream that waits for the end graph.
  EventWaitManager::EndGraphWaitManager(kMaxModelNum).Event(modelId, woken.waiting, woken.streamId, &woken.run);
  return ret;
}

bool TcoreModel::StoreReportedCode(uint32_t generation, uint32_t run, int32_t code) {
  // A later load's run starts only after its execute moved the status under
  // this mutex, which it does once that load committed its generation, and
  // a later run's with its number.
  const std::lock_guard<std::mutex> lock(statusMutex);
  if (!HoldsLoad(generation, "a reported code", TCORE_LOG_SITE)) return false;
  if (!HoldsRun(run, "a reported code", TCORE_LOG_SITE)) return false;
  retCode.store(code, std::memory_order_seq_cst);
  return true;
}

void TcoreModel::SignalWait(EventWaitManager& waits, size_t waitId, uint32_t generation, uint32_t run,
                            const char* what, const log::LogSite& site, WokenStream& woken) const {
  const auto holds = [&](int32_t) { return HoldsLoad(generation, what, site) && HoldsRun(run, what, site); };
  waits.EventIf(waitId, woken.waiting, woken.streamId, holds, &woken.run);
}

uint32_t TcoreModel::Exit() {
  // Waits (not tried): the process stops, the other operation finishes first.
  // The slot is tested under the mutex: a load that was in progress has set
  // it valid by then, and a destroy has cleared it.
  std::lock_guard<std::mutex> operate(operateMutex);
  if (!isValid.load()) return TCORE_OK;
  {
    // The slot can be loaded again after a new start. The load's watches
    // learn how it stood before the slot reads as holding none.
    std::lock_guard<std::mutex> lock(statusMutex);
    NoteLoadEndLocked(loadGeneration.load(), status.load());
    isValid.store(false);
    status.store(TCORE_MODEL_STATUS_UNINIT);
  }
  uint32_t ret = TCORE_OK;
  {
    const std::unique_lock<std::shared_mutex> write = DrainRuns(TcoreModelManager::GetInstance(), TCORE_LOG_SITE);
    ret = ReleaseModelResource();
    DestoryModelGroups();
    ClearLoadInfoHeld();
  }
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] Exit failed, as ReleaseModelResource failed ret[%d].", modelId,
               static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI("Model[%u] exit", modelId);
  return TCORE_OK;
}

void TcoreModel::UpdateModelRetCode(int32_t code) {
  if (code == 0 || !abnormalEnabled) return;
  int32_t expected = 0;
  // Only the first failure of a run is kept.
  if (!retCode.compare_exchange_strong(expected, code + kModelRetCodeOffset)) return;
  TCORE_EVENT("Update Model[%u] retCode to %d", modelId, code + kModelRetCodeOffset);
}

void TcoreModel::ProcessModelException(uint32_t id, uint32_t generation) {
  if (abnormalBreak) return;
  uint32_t runMode = tcore::TCORE_RUN_MODE_OFFLINE;
  const int32_t ret = tcore::GetTcoreRunMode(runMode);
  if (ret != 0) {
    TCORE_LOGE("GetTcoreRunMode returned [%u]", static_cast<uint32_t>(ret));
    return;
  }
  if (runMode != tcore::TCORE_RUN_MODE_VLX) return;
  if (SendModelSubEvent(TCORE_SUB_EVENT_REPEAT_MODEL, id, kRepeatOfFailedRun, generation) != TCORE_OK) {
    TCORE_LOGE("Send tcore subevent failed. Event modelId is %d", static_cast<int32_t>(id));
  }
}

int32_t TcoreModel::FreePoolMbuf(Mbuf* mbuf) {
  bool recorded = false;
  const int32_t ret = inputBufPool.FreeHandedOut(mbuf, recorded);
  return recorded ? ret : outputBufPool.Free(mbuf);
}

uint32_t TcoreModel::UnGardModelBuf(Mbuf* mbuf) {
  std::lock_guard<std::mutex> lock(bufMutex);
  return BufManager::GetInstance().UnGuardBuf(modelId, mbuf);
}

uint32_t TcoreModel::FreeGuardedBuf(Mbuf* mbuf) {
  std::lock_guard<std::mutex> lock(bufMutex);
  return BufManager::GetInstance().FreeGuarded(modelId, mbuf);
}

// --- streams ---------------------------------------------------------------------

void TcoreStream::InitTcoreStream(uint32_t id, const std::vector<tagTcoreTaskInfo>& taskList) {
  std::lock_guard<std::mutex> lock(mutex);
  streamId = id;
  tasks = taskList;
  nextTaskIndex = 0;
}

void TcoreStream::ShowProgress() {
  std::lock_guard<std::mutex> lock(mutex);
  if (nextTaskIndex >= tasks.size()) {
    TCORE_EVENT("Stream[%u] is finished", streamId);
    return;
  }
  const tagTcoreTaskInfo& task = tasks[nextTaskIndex];
  const size_t index = static_cast<size_t>(nextTaskIndex);
  if (task.kernelName != 0) {
    TCORE_EVENT("Stream[%u] is at %zu task[%s] now.", streamId, index,
                reinterpret_cast<const char*>(static_cast<uintptr_t>(task.kernelName)));
  } else {
    TCORE_EVENT("Stream[%u] is at %zu task[invalid] now.", streamId, index);
  }
}

void TcoreStream::ResetTasks() {
  std::lock_guard<std::mutex> lock(mutex);
  TCORE_LOGI("Stream[%u] clear load info begin.", streamId);
  tasks.clear();
  nextTaskIndex = 0;
}

// --- manager ---------------------------------------------------------------------

TcoreModelManager::TcoreModelManager() {
  // Built first so that it outlives the manager, whose slots call into the
  // collective libraries until their release threads are joined.
  (void)XcommSoManager::GetInstance();
  for (std::atomic<uint32_t>& id : extModelIds) id.store(kInvalidId);
  // A slot's id is its index: the operations that refuse a slot busy with a
  // load name it without racing the load.
  for (uint32_t id = 0; id < kMaxModelNum; ++id) models[id].modelId = id;
}

TcoreModelManager::~TcoreModelManager() {
  // Reached without a stop (a stop has ended every slot's threads): the
  // slots' release threads may still wait on their sends. The manager is
  // handed on: GetInstance() is not reached again while it is destroyed.
  for (TcoreModel& model : models) model.AbortAndJoinReleaseThreads(*this, TCORE_LOG_SITE);
}

TcoreModelManager& TcoreModelManager::GetInstance() {
  struct Instance : TcoreModelManager {};
  static Instance instance;
  return instance;
}

TcoreModel* TcoreModelManager::GetModel(uint32_t id) {
  if (id >= kMaxModelNum) {
    TCORE_LOGE("Get model failed, as modelId[%u] is invalid.", id);
    return nullptr;
  }
  if (!models[id].isValid.load()) {
    TCORE_LOGE("Get model failed, as model[%u] is invalid.", id);
    return nullptr;
  }
  return &models[id];
}

TcoreModel* TcoreModelManager::GetModelByQueueId(uint32_t queueId) {
  for (TcoreModel& model : models) {
    if (!model.isValid.load(std::memory_order_acquire)) continue;
    std::lock_guard<std::mutex> lock(model.queueMutex);
    if (model.inputQueueIds.count(queueId) != 0) return &model;
  }
  return nullptr;
}

uint32_t TcoreModelManager::GetModelStatus(uint32_t id) {
  if (id >= kMaxModelNum) {
    TCORE_LOGE("Get model status failed, as modelId[%u] is invalid.", id);
    return TCORE_MODEL_STATUS_ERROR;
  }
  return models[id].status.load();
}

uint32_t TcoreModelManager::GetExtModelId(uint32_t id) const {
  return id >= kMaxModelNum ? kInvalidId : extModelIds[id].load();
}

uint32_t TcoreModelManager::LoadGeneration(uint32_t id) const {
  if (id >= kMaxModelNum || !models[id].isValid.load()) return kAnyLoad;
  return models[id].loadGeneration.load();
}

uint32_t TcoreModelManager::SlotLoad(uint32_t id) const {
  return id >= kMaxModelNum ? kAnyLoad : models[id].loadGeneration.load();
}

WokenStream TcoreModelManager::TakeStreamWaiter(EventWaitManager& waits, size_t waitId) const {
  WokenStream woken;
  // A release clears its load's records before a later load of the slot can
  // commit, and a stream is registered to one model from its load until its
  // clear: a record still there is the stream's model's current load's. The
  // registry and the generation are atomics; no lock is taken here.
  const auto owner = [this, &woken](int32_t waiter) {
    if (waiter < 0) return true;
    uint32_t id = kInvalidId;
    if (ModelStreamManager::GetInstance().GetStreamModelId(static_cast<uint32_t>(waiter), id) == TCORE_OK) {
      woken.registered = true;
      woken.modelId = id;
      woken.generation = SlotLoad(id);
    }
    return true;
  };
  waits.EventIf(waitId, woken.waiting, woken.streamId, owner, &woken.run);
  return woken;
}

bool TcoreModelManager::AbnormalBreak(uint32_t id) const { return id < kMaxModelNum && abnormalBreaks[id] != 0; }
bool TcoreModelManager::AbnormalEnqueue(uint32_t id) const {
  return id < kMaxModelNum && abnormalEnqueues[id] != 0;
}
bool TcoreModelManager::AbnormalEnabled(uint32_t id) const { return id < kMaxModelNum && abnormalEnables[id] != 0; }

uint32_t TcoreModelManager::Exit() {
  // A load preparing its collective links holds the slot's operateMutex,
  // which the slot's exit waits for: the preparation sees the stop and
  // gives up.
  exitsUnderWay_.fetch_add(1);
  const ScopeGuard exited([this]() { exitsUnderWay_.fetch_sub(1); });
  uint32_t result = TCORE_OK;
  for (TcoreModel& model : models) {
    if (model.Exit() != TCORE_OK && result == TCORE_OK) result = TCORE_MODEL_FAILED;
  }
  {
    // As a load and a give-back do: an unload never falls between a load's
    // two libraries or before the set-up that follows them.
    std::lock_guard<std::mutex> lock(xcommMutex);
    FinalizeXcomm();
    // Every slot has gone: no load holds a reference any more, and a load
    // after a new start sets the libraries and the communicator up again.
    xcommCommEmbRefs = 0;
    xcommCommSyncRefs = 0;
  }
  return result;
}

void TcoreModelManager::AbortRequestsUntil(const std::function<bool()>& ended, const log::LogSite& site) {
  AbortUntil(
      [&]() {
        for (TcoreModel& model : models) model.AbortXcommRequests(*this, site);
      },
      ended);
}

// --- memory-release threads ----------------------------------------------------------

void TcoreModel::RecordReleaseThread() {
  TCORE_EVENT("Model[%u] RecordReleaseThread, current unfinished threads is %d.", modelId,
              static_cast<int32_t>(releaseThreadCount.load()));
  releaseThreadCount.fetch_add(1);
}

void TcoreModel::ClearReleaseThread() {
  TCORE_EVENT("Model[%u] ClearReleaseThread, current unfinished threads is %d.", modelId,
              static_cast<int32_t>(releaseThreadCount.load()));
  releaseThreadCount.fetch_sub(1);
}

void TcoreModel::StartReleaseThread(std::function<void()> body) {
  std::lock_guard<std::mutex> lock(releaseMutex);
  // The threads that are done are joined here, so a model that keeps
  // serving does not collect finished threads until its release.
  for (auto it = releaseThreads.begin(); it != releaseThreads.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = releaseThreads.erase(it);
    } else {
      ++it;
    }
  }
  // Everything that can throw comes before the thread starts.
  releaseThreads.reserve(releaseThreads.size() + 1);
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Ends when `body` returns (the send it waits for completes, or the model's
  // release aborts it); joined above, by WaitReleaseThreadsFinish or at unload.
  releaseThreads.push_back(ReleaseThread{std::thread([body = std::move(body), done]() {
                                           body();
                                           done->store(true);
                                         }),
                                         done});
}

void TcoreModel::WaitReleaseThreadsFinish() {
  TCORE_EVENT("Model[%u] WaitReleaseThreadsFinish begin", modelId);
  // Bounded by the release threads themselves: each clears its count when its
  // send completed, or when an abort ended its wait; one that entered the
  // wait after the last abort is ended by the next.
  while (releaseThreadCount.load() != 0) {
    TCORE_EVENT("current unfinished threads is %d", static_cast<int32_t>(releaseThreadCount.load()));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    AbortXcommRequests(TcoreModelManager::GetInstance(), TCORE_LOG_SITE);
  }
  JoinReleaseThreads();
  TCORE_EVENT("Model[%u] JoinReleaseThreads end", modelId);
}

void TcoreModel::JoinReleaseThreads() {
  std::vector<ReleaseThread> threads;
  {
    std::lock_guard<std::mutex> lock(releaseMutex);
    threads.swap(releaseThreads);
  }
  for (ReleaseThread& entry : threads) entry.thread.join();
}

void TcoreModel::AbortAndJoinReleaseThreads(TcoreModelManager& manager, const log::LogSite& site) {
  const auto allDone = [this]() {
    std::lock_guard<std::mutex> lock(releaseMutex);
    for (const ReleaseThread& entry : releaseThreads) {
      if (!entry.done->load()) return false;
    }
    return true;
  };
  // A release thread ends only when the collective wait for its send
  // returns, which an outstanding send holds without limit; each abort ends
  // the waits begun before it, so the join below ends.
  if (!allDone()) AbortUntil([&]() { AbortXcommRequests(manager, site); }, allDone);
  JoinReleaseThreads();
}

TcoreModel::~TcoreModel() { JoinReleaseThreads(); }

// --- gather stores ---------------------------------------------------------------------

QueueMbufStore::~QueueMbufStore() {
  if (slots_ == nullptr) return;
  for (uint64_t i = 0; i < capacity_; ++i) {
    if (slots_[i] != nullptr) (void)halMbufFree(slots_[i]);
  }
}

bool QueueMbufStore::Init(uint64_t capacity) {
  if (slots_ != nullptr) return true;
  filled_ = 0;
  capacity_ = capacity;
  slots_.reset(new (std::nothrow) Mbuf*[capacity == 0 ? 1 : capacity]());
  if (slots_ == nullptr) {
    TCORE_LOGE("QueueMbufStore init fail");
    return false;
  }
  return true;
}

bool QueueMbufStore::Store(uint64_t index, Mbuf* mbuf) {
  if (slots_ == nullptr) {
    TCORE_LOGE("QueueMbufStore has not been inited");
    return false;
  }
  if (index >= capacity_) return false;
  if (slots_[index] != nullptr) {
    TCORE_LOGE("The [%u]th queue has been filled", static_cast<uint32_t>(index));
    return false;
  }
  slots_[index] = mbuf;
  ++filled_;
  return true;
}

void QueueMbufStore::Consume(const uint64_t* mbufAddrs, std::vector<Mbuf*>* handed) {
  if (slots_ == nullptr) {
    TCORE_LOGE("QueueMbufStore has not been inited");
    return;
  }
  // Room first: a failure to make it leaves the store as it was.
  if (handed != nullptr) handed->reserve(handed->size() + capacity_);
  // The slot list and the slots are model memory at any alignment.
  const uint8_t* list = reinterpret_cast<const uint8_t*>(mbufAddrs);
  for (uint64_t i = 0; i < capacity_; ++i) {
    uint64_t slot = 0;
    std::memcpy(&slot, list + i * sizeof(slot), sizeof(slot));
    std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(slot)), &slots_[i], sizeof(Mbuf*));
    if (handed != nullptr) handed->push_back(slots_[i]);
    slots_[i] = nullptr;
  }
  filled_ = 0;
}

bool TcoreModel::StoreDequedMbuf(uint64_t transId, uint32_t routeLabel, uint64_t index, Mbuf* mbuf) {
  uint64_t capacity = 0;
  {
    std::lock_guard<std::mutex> lock(queueMutex);
    capacity = inputQueueIds.size();
  }
  QueueMbufStore& store = gatheredMbufs[transId][routeLabel];
  if (!store.Init(capacity) || !store.Store(index, mbuf)) {
    TCORE_LOGE("Failed to store mbuf for transId:%llu, routeLabel:%u", static_cast<unsigned long long>(transId),
               routeLabel);
    return false;
  }
  TCORE_LOGI("Store mbuf[%u:%u] into [%u]th queue", static_cast<uint32_t>(transId), routeLabel,
             static_cast<uint32_t>(index));
  return true;
}

bool TcoreModel::GatherDequedMbuf(const uint64_t* mbufAddrs, uint64_t& transId, uint32_t& routeLabel,
                                  std::vector<Mbuf*>* handed) {
  for (auto& trans : gatheredMbufs) {
    transId = trans.first;
    for (auto& route : trans.second) {
      routeLabel = route.first;
      if (route.second.Complete()) {
        route.second.Consume(mbufAddrs, handed);
        return true;
      }
    }
  }
  return false;
}

void TcoreModel::ClearDequedMbuf(uint64_t transId, uint32_t routeLabel) {
  const auto trans = gatheredMbufs.find(transId);
  if (trans == gatheredMbufs.end()) return;
  (void)trans->second.erase(routeLabel);
  if (trans->second.empty()) gatheredMbufs.erase(trans);
}

bool TcoreModel::SelectGatheredMbuf(const uint64_t* mbufAddrs, std::vector<Mbuf*>* handed) {
  uint64_t transId = 0;
  uint32_t routeLabel = 0;
  if (!GatherDequedMbuf(mbufAddrs, transId, routeLabel, handed)) return false;
  ClearDequedMbuf(transId, routeLabel);
  return true;
}

}  // namespace TcoreSchedule
