// The event processor: sub-event dispatch, the seven handlers and the
// end-graph step. A handler drops an event posted for an older load of its
// model id (word 2 of the message) with the model's one warning line and
// answers 0: nothing of the current load failed. The end-graph handler does
// the same when the load goes while it waits for the model (the model's
// check under its mutex writes the line; the task scheduler's paths into
// the same step keep the model's 21101, which their sender is told).
// Activations, resumes, end graphs and memory signals (sub-events 0, 3, 6
// and 8) carry the model's run they were posted for in word 3, 0 from
// senders that name none: the model acts on them only while it is at that
// run (its one warning line otherwise, and 0). An end graph that names no
// run takes the one the model is at when it is looked up.
#include "events/tcoresd_event_process.h"

#include <atomic>
#include <cstring>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "events/tcoresd_threads_process.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"

namespace TcoreSchedule {

namespace {

constexpr uint32_t kModelWaitIds = 1024;

// The load an event acts on: the one it names, or, for an event that names
// none, the one the handler found when it looked the model up.
uint32_t LoadNamed(const TcoreModel& model, uint32_t named) {
  return named != kAnyLoad ? named : model.loadGeneration.load();
}

// The same for the model's run.
uint32_t RunNamed(const TcoreModel& model, uint32_t named) { return named != kAnyRun ? named : model.runNumber.load(); }

}  // namespace

TcoreEventProcess::TcoreEventProcess()
    : subEventTable_{
          {TCORE_SUB_EVENT_ACTIVE_STREAM, &TcoreEventProcess::TCOREEventActiveTcoreStream},
          {TCORE_SUB_EVENT_EXECUTE_MODEL, &TcoreEventProcess::TCOREEventExecuteModel},
          {TCORE_SUB_EVENT_REPEAT_MODEL, &TcoreEventProcess::TCOREEventRepeatModel},
          {TCORE_SUB_EVENT_RECOVERY_STREAM, &TcoreEventProcess::TCOREEventRecoveryStream},
          {TCORE_SUB_EVENT_UPDATE_PROF_MODE, &TcoreEventProcess::TCOREEventUpdateProfilingMode},
          {TCORE_SUB_EVENT_END_GRAPH, &TcoreEventProcess::TCOREEventEndGraph},
          {TCORE_SUB_EVENT_PREPARE_MEM, &TcoreEventProcess::TCOREEventPrepareMem},
      } {
  InitLogicKernelTable();
}

TcoreEventProcess& TcoreEventProcess::GetInstance() {
  static TcoreEventProcess instance;
  return instance;
}

void TcoreEventProcess::InitQueueFlag() { queueFlag_.store(true); }

int32_t TcoreEventProcess::ProcessTCOREEvent(const event_info& event) const {
  if (event.msg_len != sizeof(TCORESubEventInfo)) {
    TCORE_LOGE("The len[%u] is not correct[%zu].", event.msg_len, sizeof(TCORESubEventInfo));
    return static_cast<int32_t>(TCORE_PARAM_INVALID);
  }
  const TCORESubEvent id = static_cast<TCORESubEvent>(static_cast<int32_t>(event.subevent_id));
  const auto it = subEventTable_.find(id);
  if (it == subEventTable_.end()) {
    TCORE_LOGE("The subevent id is invalid, id[%u].", event.subevent_id);
    return static_cast<int32_t>(TCORE_SUB_EVENT_NO_HANDLER);
  }
  TCORESubEventInfo info;
  std::memcpy(&info, event.msg, sizeof(info));
  const uint32_t ret = (this->*(it->second))(info);
  if (ret != TCORE_OK) {
    TCORE_LOGE("failed to process tcore event, eventId[%d].", static_cast<int32_t>(id));
    return static_cast<int32_t>(ret);
  }
  TCORE_LOGI("Finish to process tcore event, eventId[%d].", static_cast<int32_t>(id));
  return 0;
}

uint32_t TcoreEventProcess::ProcessEndGraph(uint32_t modelId, uint32_t generation, uint32_t run) const {
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(modelId);
  if (model == nullptr) {
    TCORE_LOGE("Receive model[%u] EndGraph msg, but no model found.", modelId);
    return TCORE_MODEL_NOT_FOUND;
  }
  return EndGraphOf(*model, LoadNamed(*model, generation), RunNamed(*model, run));
}

uint32_t TcoreEventProcess::EndGraphOf(TcoreModel& model, uint32_t load, uint32_t run) const {
  WokenStream woken;
  // Checked again under the operate mutex the step waits for: the load may
  // have gone meanwhile, or the run ended and another begun (the line is
  // written there).
  const uint32_t ret = model.EndGraph(load, run, woken);
  if (ret == TCORE_MODEL_NOT_FOUND) return ret;
  if (ret != TCORE_OK) TCORE_LOGE("model[%u] endGraph failed, ret[%d].", model.modelId, static_cast<int32_t>(ret));
  if (!woken.waiting) return TCORE_OK;
  const uint32_t sent =
      SendModelSubEvent(TCORE_SUB_EVENT_RECOVERY_STREAM, model.modelId, woken.streamId, load, woken.run);
  if (sent != TCORE_OK) TCORE_LOGE("Failed to process end graph, ret[%d].", static_cast<int32_t>(sent));
  return TCORE_OK;
}

uint32_t TcoreEventProcess::TCOREEventActiveTcoreStream(const TCORESubEventInfo& info) const {
  TCORE_LOGI("Begin to active tcore stream, model[%u] streamId[%u].", info.modelId, info.streamId);
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(info.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] active stream event failed, as no model found.", info.modelId);
    return TCORE_MODEL_NOT_FOUND;
  }
  if (!model->HoldsLoad(info.reserved, "an active stream event", TCORE_LOG_SITE)) return TCORE_OK;
  return model->ActiveStream(info.streamId, LoadNamed(*model, info.reserved), info.flag);
}

uint32_t TcoreEventProcess::TCOREEventExecuteModel(const TCORESubEventInfo& info) const {
  TCORE_LOGI("Begin to execute model[%u].", info.modelId);
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(info.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] execute model event failed, no model found.", info.modelId);
    return TCORE_MODEL_NOT_FOUND;
  }
  if (!model->HoldsLoad(info.reserved, "an execute event", TCORE_LOG_SITE)) return TCORE_OK;
  const uint32_t ret = model->ModelExecute(LoadNamed(*model, info.reserved));
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] execute failed, ret[%d]", info.modelId, static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI("Finish to execute model[%u].", info.modelId);
  return TCORE_OK;
}

uint32_t TcoreEventProcess::TCOREEventRepeatModel(const TCORESubEventInfo& info) const {
  TCORE_LOGI("Begin to execute repeat model[%u].", info.modelId);
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(info.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] repeat event failed, as no model found.", info.modelId);
    return TCORE_MODEL_NOT_FOUND;
  }
  if (!model->HoldsLoad(info.reserved, "a repeat event", TCORE_LOG_SITE)) return TCORE_OK;
  const uint32_t ret = model->ModelRepeat(LoadNamed(*model, info.reserved), info.streamId == kRepeatOfFailedRun);
  if (ret != TCORE_OK) TCORE_LOGE("Model[%u] repeat failed, ret[%d].", info.modelId, static_cast<int32_t>(ret));
  return ret;
}

uint32_t TcoreEventProcess::TCOREEventRecoveryStream(const TCORESubEventInfo& info) const {
  TCORE_LOGI("Begin to recovery tcore stream, model[%u] streamId[%u].", info.modelId, info.streamId);
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(info.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] recover event failed, as no model found.", info.modelId);
    return TCORE_MODEL_NOT_FOUND;
  }
  if (!model->HoldsLoad(info.reserved, "a recover stream event", TCORE_LOG_SITE)) return TCORE_OK;
  return model->RecoverStream(info.streamId, LoadNamed(*model, info.reserved), info.flag);
}

uint32_t TcoreEventProcess::TCOREEventUpdateProfilingMode(const TCORESubEventInfo& info) const {
  const bool on = (info.flag & 0x1u) != 0;
  if ((info.flag & 0x2u) != 0) ComputeProcess::GetInstance().UpdateProfilingMode(on);
  if ((info.flag & 0x4u) != 0) ComputeProcess::GetInstance().UpdateProfilingModelMode(on);
  TCORE_LOGI("Begin to update tcore event profiling mode, flag[%lu], isStart[%d], mode[%d], isModelModeOn[%d].",
             static_cast<unsigned long>(info.flag), on ? 1 : 0, on ? 1 : 0, on ? 1 : 0);
  return TCORE_OK;
}

uint32_t TcoreEventProcess::TCOREEventEndGraph(const TCORESubEventInfo& info) const {
  TCORE_LOGI("TcoreEventProcess::TCOREEventEndGraph: modelId[%u], result[%u]", info.modelId, info.streamId);
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(info.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Receive model[%u] EndGraph msg, but no model found.", info.modelId);
    return TCORE_MODEL_NOT_FOUND;
  }
  if (!model->HoldsLoad(info.reserved, "an end graph event", TCORE_LOG_SITE)) return TCORE_OK;
  const uint32_t load = LoadNamed(*model, info.reserved);
  const uint32_t run = RunNamed(*model, info.flag);
  const uint32_t result = info.streamId;
  // Each step below tests the load and the run again where it acts (its line
  // written there, 21101): the load went, or the run ended and another
  // began, meanwhile, and the event is dropped.
  const auto dropped = [](uint32_t ret) { return ret == TCORE_MODEL_NOT_FOUND ? TCORE_OK : ret; };
  if (result != 0) {
    if (!model->abnormalEnabled) return dropped(model->ModelAbort(load, run));
    if (!model->StoreReportedCode(load, run, static_cast<int32_t>(result))) return TCORE_OK;
  }
  return dropped(EndGraphOf(*model, load, run));
}

uint32_t TcoreEventProcess::TCOREEventPrepareMem(const TCORESubEventInfo& info) const {
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(info.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Receive model[%u] PrepareMem msg, but no model found.", info.modelId);
    return TCORE_MODEL_NOT_FOUND;
  }
  if (!model->HoldsLoad(info.reserved, "a prepare memory event", TCORE_LOG_SITE)) return TCORE_OK;
  const uint32_t load = LoadNamed(*model, info.reserved);
  WokenStream woken;
  // The waiter is taken only while the slot still holds the load and the
  // model is at the run the memory was given back for: one of a later load
  // or run stays for its own signal.
  model->SignalWait(EventWaitManager::PrepareMemWaitManager(kModelWaitIds), info.modelId, load, info.flag,
                    "a prepare memory event", TCORE_LOG_SITE, woken);
  if (!woken.waiting) return TCORE_OK;
  const uint32_t streamId = woken.streamId;
  TCORE_LOGI("Begin to recover execute model[%u] stream[%u].", info.modelId, streamId);
  const uint32_t ret = model->RecoverStream(streamId, load, woken.run);
  if (ret != TCORE_OK) {
    TCORE_LOGE("PrepareMem event of model[%u] recover execute stream[%u] failed, ret[%d].", info.modelId, streamId,
               static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI("PrepareMem event of model[%u] recover execute stream[%u] success.", info.modelId, streamId);
  return TCORE_OK;
}

}  // namespace TcoreSchedule
