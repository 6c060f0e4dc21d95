#include "events/tcoresd_event_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_env.h"
#include "base/tcoresd_exception_boundary.h"
#include "base/tcoresd_lastword.h"
#include "base/tcoresd_scope_guard.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_threads_process.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"

namespace TcoreSchedule {

namespace {

// Wait codes of the driver.
constexpr uint32_t kWaitTimeout = DRV_ERROR_ESCHED_WAIT_TIMEOUT;
constexpr uint32_t kWaitNoEvent = DRV_ERROR_ESCHED_NO_EVENT;
constexpr uint32_t kWaitProcessExit = 8;
constexpr uint32_t kWaitGroupGone = 42;
constexpr uint32_t kWaitIllegalCpu = 77;

struct HandlerRow {
  uint32_t eventId;
  TcoreEventManager::HandlerEntry entry;
};

#define TCORE_HANDLER_ROW(id, handler) \
  { id, { &TcoreEventManager::handler, #handler } }

const HandlerRow* HandlerRows(size_t& count) {
  static const HandlerRow rows[] = {
      TCORE_HANDLER_ROW(TCORE_EVENT_RANDOM_KERNEL, ProcRandomKernelEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_OVRA_MSG, ProcOvraMsgEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_FR_MSG, ProcFrMsgEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_TS_TQSK, ProcTsTQSKEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_TCORE_MSG, ProcTcoreMsgEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_TS_CTRL, ProcTsCtrlEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_QUEUE_ENQUEUE, ProcQueueEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_QUEUE_FULL_TO_NOT_FULL, ProcQueueFullToNotFullEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_QUEUE_EMPTY_TO_NOT_EMPTY, ProcQueueEmptyToNotEmptyEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_PREPROCESS, ProcOnPreprocessEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_PREPROCESS_EXT, ProcOnPreprocessEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_SPLIT_KERNEL, ProcSplitKernelEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_OVRA_MPI_MSG, ProcOvraMpiMsgEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_CDQ, ProcCDQEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_DRV, ProcDrvEvent),
      TCORE_HANDLER_ROW(TCORE_EVENT_QS, ProcQsEvent),
  };
  count = sizeof(rows) / sizeof(rows[0]);
  return rows;
}

#undef TCORE_HANDLER_ROW

constexpr size_t kHandlerTableSize = 16;

// The call-mode loop of this thread goes on while set.
thread_local bool tCallModeLoop = true;

}  // namespace

TcoreEventManager& TcoreEventManager::GetInstance() {
  static TcoreEventManager instance;
  return instance;
}

TcoreEventManager::TcoreEventManager() {
  // The registry outlives the manager, whose destructor cancels its dump.
  (void)TcoresdLastword::GetInstance();
  handlers_.reserve(kHandlerTableSize);
  size_t count = 0;
  const HandlerRow* rows = HandlerRows(count);
  for (size_t i = 0; i < count; ++i) (void)handlers_.emplace(rows[i].eventId, rows[i].entry);
  for (uint32_t r = 0; r < kStatRows; ++r) {
    for (uint32_t c = 0; c < kStatColumns; ++c) {
      received_[r][c].store(0, std::memory_order_relaxed);
      processed_[r][c].store(0, std::memory_order_relaxed);
    }
  }
}

TcoreEventManager::~TcoreEventManager() {
  std::lock_guard<std::mutex> lock(lastwordMutex_);
  CancelLastwordLocked();
}

void TcoreEventManager::CancelLastwordLocked() {
  if (lastwordCancel_) {
    lastwordCancel_();
    lastwordCancel_ = nullptr;
  }
}

void TcoreEventManager::InitEventMgr(bool callMode, bool running, uint32_t groupId) {
  callMode_.store(callMode);
  running_.store(running);
  groupId_.store(groupId);
  for (uint32_t r = 0; r < kStatRows; ++r) {
    for (uint32_t c = 0; c < kStatColumns; ++c) {
      received_[r][c].store(0, std::memory_order_relaxed);
      processed_[r][c].store(0, std::memory_order_relaxed);
    }
  }
  InitLastwordCallback();
}

void TcoreEventManager::InitLastwordCallback() {
  std::lock_guard<std::mutex> lock(lastwordMutex_);
  // The dump of an earlier start goes first: the destructor removes only the
  // registration it holds, and one left behind would run over the destroyed
  // manager (and print the counters once more per start).
  CancelLastwordLocked();
  TcoresdLastword::GetInstance().RegLastwordCallback(
      "tcore sd event mng", [this]() { DumpStatistics(); }, lastwordCancel_);
}

void TcoreEventManager::LoopProcess(uint32_t threadIndex) {
  const uint32_t deviceId = tcore::ContextDeviceId();
  while (running_.load()) (void)DoOnce(threadIndex, deviceId, kEventWaitMs);
  TCORE_LOGI("The loop of getting event is exit in thread[%u].", threadIndex);
}

uint32_t TcoreEventManager::DoOnce(uint32_t threadIndex, uint32_t deviceId, int32_t timeoutMs) {
  event_info event;
  const uint32_t group = groupId_.load(std::memory_order_relaxed);
  const uint32_t code =
      static_cast<uint32_t>(halEschedWaitEvent(deviceId, group, threadIndex, timeoutMs, &event));
  switch (code) {
    case 0:
      (void)ProcessEvent(event, threadIndex);
      TcoreMsgSend::GetInstance().SendEvent();
      break;
    case kWaitTimeout:
    case kWaitNoEvent:
      break;
    case kWaitProcessExit:
    case kWaitGroupGone:
      if (running_.load()) running_.store(false);
      TCORE_LOGW("Failed to get event, error code=%d, deviceId[%u], groupId[%u], threadIndex[%u]",
                 static_cast<int32_t>(code), deviceId, group, threadIndex);
      break;
    case kWaitIllegalCpu:
      running_.store(false);
      TCORE_LOGE("Cpu Illegal get event, error code[%d], deviceId[%u], groupId[%u], threadIndex[%u]",
                 static_cast<int32_t>(code), deviceId, group, threadIndex);
      TcoreMonitor::GetInstance().SendKillMsgToHvd();
      break;
    default:
      TCORE_LOGE("Failed to get event, error code[%d], deviceId[%u], groupId[%u], threadIndex[%u]",
                 static_cast<int32_t>(code), deviceId, group, threadIndex);
      break;
  }
  return code;
}

int32_t TcoreEventManager::ProcessEvent(const event_info& event, uint32_t threadIndex) {
  const uint32_t row = threadIndex < kStatRows ? threadIndex : 0;
  const uint32_t column = event.event_id < kStatColumns ? event.event_id : 0;
  received_[row][column].fetch_add(1, std::memory_order_relaxed);
  const auto it = handlers_.find(event.event_id);
  if (it == handlers_.end()) {
    TCORE_LOGE("Unknown event type, event_id[%u].", event.event_id);
    processed_[row][column].fetch_add(1, std::memory_order_relaxed);
    return static_cast<int32_t>(TCORE_EVENT_UNKNOWN);
  }
  // The boundary of one handled event: what escapes the handler is logged
  // with the handler's name and the worker goes on with its next event.
  // Events 3 and 5 answer their sender inside their own boundary first
  // (ProcessTQSKKernelEvent, ProcessModelEvent).
  const HandlerEntry& entry = it->second;
  const int32_t ret = CatchAtBoundary(TCORE_LOG_SITE, entry.name, static_cast<int32_t>(TCORE_INNER_ERROR),
                                      [&]() { return (this->*(entry.handler))(event, threadIndex); });
  processed_[row][column].fetch_add(1, std::memory_order_relaxed);
  return ret;
}

uint32_t TcoreEventManager::CallModeLoopProcess(const std::function<uint32_t()>& runStatus, uint32_t boundMs) {
  tCallModeLoop = true;
  const uint32_t deviceId = tcore::ContextDeviceId();
  // A time since the start, not a count of quiet waits: events of other
  // models would put a count back for ever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  uint32_t failures = 0;
  uint32_t status = runStatus();
  while (status == TCORE_MODEL_STATUS_RUNNING && tCallModeLoop && running_.load()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    const uint32_t code = DoOnce(0, deviceId, static_cast<int32_t>(std::min<int64_t>(left, kCallModeCheckMs)));
    // A wait that found nothing is no failure here: the bound ends the loop.
    const bool quiet = code == kWaitTimeout || code == kWaitNoEvent;
    if (ModelLoopTimeOut(quiet ? 0 : static_cast<int32_t>(code), failures, kCallModeWaitLimit)) break;
    status = runStatus();
  }
  TCORE_LOGI("The loop of getting event is exit in call mode.");
  return status;
}

bool TcoreEventManager::ModelLoopTimeOut(int32_t waitCode, uint32_t& failures, uint32_t limit) {
  if (waitCode == 0) {
    failures = 0;
    return false;
  }
  ++failures;
  return failures >= limit;
}

int32_t TcoreEventManager::ExecuteProcess(uint32_t modelId, uint32_t* endStatus) {
  // The start is the TS's execute; a caller's run then flushes and waits.
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  // The watch of the run's end that the start takes (made with the status
  // change that begins the run) goes back on every path, once.
  LoadWatch watch;
  bool taken = false;
  uint32_t takenIn = TCORE_MODEL_STATUS_UNINIT;  // when taken
  const auto giveBack = [&]() {
    if (watch.generation == kAnyLoad) return;
    taken = manager.models[modelId].TakeLoadEnd(watch, takenIn);
    watch.generation = kAnyLoad;
  };
  const ScopeGuard watched(giveBack);
  const int32_t ret = TsControlExecuteProcess(modelId, &watch);
  const uint32_t generation = watch.generation;
  if (ret != 0) {
    // A run that failed may have deferred a message (another stream's
    // activation, the repeat it asks for): it goes out now, as a worker's
    // goes out after its event, and not with a later call of this thread.
    TcoreMsgSend::GetInstance().SendEvent();
    return ret;
  }
  TCORE_LOGI("Finished to execute the head stream, modelId[%u], ret[%d].", modelId, 0);
  TcoreMsgSend::GetInstance().SendEvent();
  // The run's status with its watch, under the model's status mutex: once
  // the watch is noted (the load's next run began, or a destroy or an exit
  // took the load) the run is over and the loop ends ("UNINIT" stands for
  // that here; how it ended is the note, read below). Not noted, the
  // model's status is the run's own.
  TcoreModel& model = manager.models[modelId];
  const auto runStatus = [&model, &watch]() {
    uint32_t status = TCORE_MODEL_STATUS_RUNNING;
    return model.WatchedRunEnded(watch, status) ? static_cast<uint32_t>(TCORE_MODEL_STATUS_UNINIT) : status;
  };
  const uint32_t boundMs = EnvMilliseconds(kCallModeBoundEnv, kCallModeBoundMs, TCORE_LOG_SITE);
  uint32_t status = CallModeLoopProcess(runStatus, boundMs);
  giveBack();
  // A run whose load ran again, or went, before the loop saw it end, or
  // after the loop's last look at it, answers by the status it was left in
  // then, not by what the slot holds now: every such end is noted for the
  // watch (made with the run's own start) before anything else runs the
  // load or the slot reads as no longer holding it. A final status the loop
  // saw is the run's own and stays: a note after it ("ABORT" from an abort
  // of the failed run, then the next run or a destroy) came after the end.
  if (taken && (status == TCORE_MODEL_STATUS_RUNNING || status == TCORE_MODEL_STATUS_UNINIT)) {
    status = takenIn;
    if (status == TCORE_MODEL_STATUS_RUNNING) {
      TCORE_LOGW("Model[%u] execute fails, as its load[%u] was destroyed before the run ended.", modelId, generation);
    }
  } else if (status == TCORE_MODEL_STATUS_RUNNING) {
    TCORE_LOGW("Model[%u] is still running after the wait for its end, bound[%u ms].", modelId, boundMs);
  }
  if (endStatus != nullptr) *endStatus = status;
  return 0;
}

int32_t TcoreEventManager::ExecuteProcessSyc(const event_info* event, event_ack* ack) {
  int32_t status = 0;
  if (event->event_id == TCORE_EVENT_TS_TQSK) {
    status = ProcessTQSKKernelEvent(*event, 0);
    TCORE_LOGI("Finish to process TQSK event, ret[%d].", status);
  } else if (event->event_id == TCORE_EVENT_TS_CTRL) {
    status = ProcessTQSKControlEvent(*event);
    TCORE_LOGI("Finish to process TS CTRL event, ret[%d].", status);
  } else {
    TCORE_LOGW("Don't support this event, event_id[%u]", event->event_id);
  }
  ack->event_id = event->event_id;
  return status;
}

void TcoreEventManager::SetRunningFlag(bool running) { running_.store(running); }

void TcoreEventManager::CheckAndSetExitFlag() const {
  if (!callMode_.load()) return;
  TCORE_LOGI("Set the exit flag.");
  tCallModeLoop = false;
}

void TcoreEventManager::ClearCallModeLoopFlag() { tCallModeLoop = false; }

void TcoreEventManager::DumpStatistics() const {
  TCORE_EVENT("Event sd stat:");
  for (uint32_t id = 0; id < kStatColumns; ++id) {
    unsigned long long sum = 0;
    for (uint32_t r = 0; r < kStatRows; ++r) sum += received_[r][id].load(std::memory_order_relaxed);
    TCORE_EVENT("---Recv event id[%d]: %llu", static_cast<int32_t>(id), sum);
  }
  for (uint32_t id = 0; id < kStatColumns; ++id) {
    unsigned long long sum = 0;
    for (uint32_t r = 0; r < kStatRows; ++r) sum += processed_[r][id].load(std::memory_order_relaxed);
    TCORE_EVENT("---Proc event id[%d]: %llu", static_cast<int32_t>(id), sum);
  }
}

// --- handlers ----------------------------------------------------------------

int32_t TcoreEventManager::ProcRandomKernelEvent(const event_info&, uint32_t threadIndex) const {
  TCORE_LOGI("Begin to process random kernel event. threadIndex=%u", threadIndex);
  const TCORESharderTaskInfo key{};
  if (ComputeProcess::GetInstance().OnNonblockEvent(false, key)) return 0;
  TCORE_LOGE("Process random kernel event failed. threadIndex=%u", threadIndex);
  return 1;
}

int32_t TcoreEventManager::ProcOvraMsgEvent(const event_info& event, uint32_t threadIndex) const {
  return ProcessOvraEvent(event, threadIndex);
}

int32_t TcoreEventManager::ProcFrMsgEvent(const event_info& event, uint32_t threadIndex) const {
  return ProcessSrchEvent(event, threadIndex);
}

int32_t TcoreEventManager::ProcTsTQSKEvent(const event_info& event, uint32_t threadIndex) const {
  return ProcessTQSKKernelEvent(event, threadIndex);
}

int32_t TcoreEventManager::ProcTcoreMsgEvent(const event_info& event, uint32_t) const {
  return TcoreEventProcess::GetInstance().ProcessTCOREEvent(event);
}

int32_t TcoreEventManager::ProcTsCtrlEvent(const event_info& event, uint32_t threadIndex) const {
  const int32_t ret = ProcessTQSKControlEvent(event);
  TCORE_LOGI("Finish to process CTRL event, eventid[%u], threadIndex[%u], ret[%d].", event.event_id, threadIndex, ret);
  return ret;
}

int32_t TcoreEventManager::ProcOnPreprocessEvent(const event_info& event, uint32_t threadIndex) const {
  DataPreprocess::TaskQueueMgr::GetInstance().OnPreprocessEvent(event.event_id);
  TCORE_LOGI("Finish to process queue enqueue event, event id[%d], threadIndex[%u]",
             static_cast<int32_t>(event.event_id), threadIndex);
  return 0;
}

int32_t TcoreEventManager::ProcSplitKernelEvent(const event_info& event, uint32_t) const {
  TCORESharderTaskInfo key{};
  std::memcpy(&key, event.msg + sizeof(uint32_t), sizeof(key));
  TCORE_LOGI("Begin to process split kernel event. parallelId=%u, type=wait", key.parallelId);
  if (ComputeProcess::GetInstance().OnNonblockEvent(true, key)) return 0;
  TCORE_LOGE("Process split kernel event failed. parallelId=%u, type=wait", key.parallelId);
  return 1;
}

int32_t TcoreEventManager::ProcOvraMpiMsgEvent(const event_info& event, uint32_t threadIndex) const {
  return ProcessMpiOvraEvent(event, threadIndex);
}

int32_t TcoreEventManager::ProcCDQEvent(const event_info& event, uint32_t) const {
  tcore::AsyncEventManager::GetInstance().ProcessEvent(event.event_id, event.subevent_id,
                                                      const_cast<event_info*>(&event));
  TCORE_LOGI("ProcessCdqEvent by eventId[%u] subeventId[%u] end", event.event_id, event.subevent_id);
  return 0;
}

int32_t TcoreEventManager::ProcDrvEvent(const event_info& event, uint32_t) const {
  return TcoreQueueEventProcess::GetInstance().ProcessDrvMsg(event);
}

int32_t TcoreEventManager::ProcQsEvent(const event_info& event, uint32_t threadIndex) const {
  const int32_t ret = TcoreQueueEventProcess::GetInstance().ProcessQsMsg(event);
  TCORE_LOGI("Finish to process queue event qs, event id[%d], threadIndex[%u], ret[%d]",
             static_cast<int32_t>(event.event_id), threadIndex, ret);
  return ret;
}

}  // namespace TcoreSchedule
