// Stream execution: model execute and repeat, and the run of a stream task
// by task with its hand-over stack.
#include <vector>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"

namespace TcoreSchedule {

// --- execute and repeat ----------------------------------------------------------

uint32_t TcoreModel::ModelExecute(uint32_t generation, LoadWatch* watch) {
  return ExecuteLoad(generation, false, false, TCORE_LOG_SITE, watch);
}

uint32_t TcoreModel::ModelRepeat(uint32_t generation, bool afterFailure) {
  TCORE_LOGI("Model[%u] ExtModel[%u] repeat begin", modelId, static_cast<uint32_t>(extModelId));
  if (IsModelProfOpen() && extModelId != -1) {
    (void)tcore::ProfModelMessage().ReportProfModelMessage();
    TCORE_LOGI("ReportProfModelMessage done, iterateId=%llu",
               static_cast<unsigned long long>(iteratorCount.load()));
  }
  return ExecuteLoad(generation, true, afterFailure, TCORE_LOG_SITE);
}

uint32_t TcoreModel::ExecuteLoad(uint32_t generation, bool repeat, bool afterFailure, const log::LogSite& site,
                                 LoadWatch* watch) {
  uint32_t runGeneration = kAnyLoad;
  uint32_t run = kAnyRun;
  {
    std::unique_lock<std::mutex> operate(operateMutex, std::try_to_lock);
    if (!operate.owns_lock()) {
      TCORE_LOGE_AT(site, "Model[%u] execute failed, as get lock failed.", modelId);
      return TCORE_MODEL_BUSY;
    }
    // Loads commit under this mutex: the load checked here is the one run.
    if (!HoldsLoad(generation, repeat ? "a repeat" : "an execute", site)) return TCORE_MODEL_NOT_FOUND;
    // The failure's repeat is for the model its failure left. Only the
    // failed run's report enters "ERROR", and only operations that hold this
    // mutex leave it: the status read here stays until the check below.
    const uint32_t now = status.load();
    if (afterFailure && now != TCORE_MODEL_STATUS_ERROR) {
      TCORE_LOGW_AT(site, "Model[%u] drops the repeat of a failed run of load[%u], the model is [%s] now.", modelId,
                    loadGeneration.load(), StatusName(now).c_str());
      return TCORE_OK;
    }
    // The run begins here, and the caller's watch of it with it.
    const uint32_t ret = CheckOperateAndUpdateStatus(TCORE_MODEL_OPERATE_EXECUTE, kAnyLoad, kAnyRun, watch);
    if (ret != TCORE_OK) {
      TCORE_LOGE_AT(site, "Model[%u] checkOperateAndUpdateStatus failed, ret[%d].", modelId,
                    static_cast<int32_t>(ret));
      return ret;
    }
    runGeneration = loadGeneration.load();
    run = runNumber.load();
  }
  TCORE_LOGI_AT(site, "Model[%u] reset for run[%u] begin.", modelId, run);
  uint32_t headStream = kInvalidId;
  std::vector<uint32_t> otherStreams;
  bool superseded = false;
  const uint32_t ret = ResetModelForExecute(runGeneration, run, repeat, headStream, otherStreams, superseded);
  if (ret != TCORE_OK) {
    TCORE_LOGE_AT(site, "model[%u] ResetModelForExecute fail", modelId);
    return ret;
  }
  if (superseded) return TCORE_OK;
  const bool profOn = IsModelProfOpen();
  TCORE_LOGI_AT(site, "Model[%u] execute begin, prof model[%d]", modelId, profOn ? 1 : 0);
  if (profOn && extModelId != -1) (void)tcore::ProfModelMessage().ReportProfModelMessage();
  ActiveOtherTcoreStreams(otherStreams, runGeneration, run);
  return ExecuteStream(headStream, !TcoreDrvManager::GetInstance().zoneEnabled, runGeneration, run);
}

uint32_t TcoreModel::ResetModelForExecute(uint32_t generation, uint32_t run, bool repeat, uint32_t& headStream,
                                          std::vector<uint32_t>& otherStreams, bool& superseded) {
  // Written across the release and the reset: a late stream of the previous
  // run must leave before its buffers go, and no other release runs beside
  // this one. A destroy or a reload since the status check (operateMutex is
  // not held here) leaves nothing to run; so does the end of this run and
  // the start of another (an abort, then an execute) before this reset,
  // which must not reset the streams of that other run.
  const std::unique_lock<std::shared_mutex> write = DrainRuns(TcoreModelManager::GetInstance(), TCORE_LOG_SITE);
  if (!HoldsLoad(generation, "an execute", TCORE_LOG_SITE)) return TCORE_MODEL_NOT_FOUND;
  superseded = !HoldsRun(run, "an execute", TCORE_LOG_SITE);
  if (superseded) return TCORE_OK;
  const uint32_t ret = ReleaseModelResource();
  if (ret != TCORE_OK) return ret;
  retCode.store(0);
  for (auto& entry : streams) entry.second.ResetToStart();
  // A later load rewrites them under this lock.
  headStream = s0StreamId;
  otherStreams = otherStreamIds;
  // Only an iteration whose streams start moves the step ids on: counted
  // here, before they start and after everything that can refuse or throw,
  // in the write section a later run's reset waits for.
  if (repeat) iteratorCount.fetch_add(1);
  return TCORE_OK;
}

void TcoreModel::ActiveOtherTcoreStreams(const std::vector<uint32_t>& otherStreams, uint32_t generation,
                                         uint32_t run) {
  const bool direct = GetCpuMode();
  for (const uint32_t streamId : otherStreams) {
    const TCORESubEventInfo info{modelId, streamId, generation, run};
    if (TcoreMsgSend::GetInstance().SendTCORESubEvent(reinterpret_cast<const char*>(&info), sizeof(info),
                                                      TCORE_SUB_EVENT_ACTIVE_STREAM, 0, direct) != TCORE_OK) {
      TCORE_LOGE("Send tcore subevent failed. Event modelId is %d, streamId: %u", static_cast<int32_t>(modelId),
                 streamId);
    }
  }
}

uint32_t TcoreModel::ActiveStream(uint32_t streamId, uint32_t generation, uint32_t run) {
  TCORE_LOGI("Model[%u] active stream[%u]", modelId, streamId);
  return ExecuteStream(streamId, false, generation, run);
}

uint32_t TcoreModel::RecoverStream(uint32_t streamId, uint32_t generation, uint32_t run) {
  TCORE_LOGI("Model[%u] recover stream[%u]", modelId, streamId);
  return ExecuteStream(streamId, false, generation, run);
}

bool TcoreModel::RunTaskAllowed() {
  return !TcoreModelManager::GetInstance().RunsRefused() && CheckOperate(TCORE_MODEL_OPERATE_RUN_TASK) == TCORE_OK;
}

TcoreStream* TcoreModel::GetStreamByStreamId(uint32_t streamId) {
  TCORE_LOGI("Get stream by streamId[%u]", streamId);
  const auto it = streams.find(streamId);
  return it == streams.end() ? nullptr : &it->second;
}

// --- one stream run ----------------------------------------------------------------

uint32_t TcoreModel::ExecuteStream(uint32_t streamId, bool runActivatedHere, uint32_t generation, uint32_t run) {
  TCORE_LOGI("Model[%u] execute stream[%u] begin", modelId, streamId);
  uint32_t current = streamId;
  uint32_t ret = TCORE_OK;
  bool failed = false;
  bool stopped = false;  // by the status check: nothing to report
  RunContext ctx;
  {
    // Read for the whole run; load, every release and clear wait for it.
    std::shared_lock<std::shared_mutex> read(rwLock);
    // A run of a destroyed or reloaded slot's older load does nothing, and
    // neither does a stream of a run the model is past (activated or resumed
    // late): the streams belong to the later run, or to its reset to come.
    if (!HoldsLoad(generation, "a stream run", TCORE_LOG_SITE)) return TCORE_MODEL_NOT_FOUND;
    if (!HoldsRun(run, "a stream run", TCORE_LOG_SITE)) return TCORE_OK;
    TcoreStream* stream = GetStreamByStreamId(streamId);
    if (stream == nullptr) {
      read.unlock();
      TCORE_LOGE("Model[%u] execute stream[%u] failed, stream not found.", modelId, streamId);
      return TCORE_STREAM_INVALID;
    }
    ctx.modelId = modelId;
    ctx.modelTsId = tsId;
    ctx.generation = loadGeneration.load();
    ctx.run = run != kAnyRun ? run : runNumber.load();
    ctx.streamId = streamId;
    ctx.pending = false;
    ctx.runActivatedHere = runActivatedHere;
    ctx.nextIndex = 0;
    g_tcoreProfiler.modelId = modelId;
    g_tcoreProfiler.streamId = streamId;
    std::vector<uint32_t> handedOver;  // streams waiting for the one running
    while (true) {
      if (!RunTaskAllowed()) {
        ret = TCORE_MODEL_STATE_INVALID;
        stopped = true;
        break;
      }
      bool end = false;
      ret = stream->ExecuteNextTask(ctx, end);
      if (ctx.stopped) {
        ret = TCORE_MODEL_STATE_INVALID;
        stopped = true;
        break;
      }
      if (ret != TCORE_OK && !(abnormalEnabled && ret != TCORE_MODEL_EXEC_FAILED)) {
        failed = true;
        break;
      }
      UpdateModelRetCode(static_cast<int32_t>(ret));
      if (!runActivatedHere) {
        if (ctx.pending || end) break;
        continue;
      }
      if (ctx.streamId != current) {
        handedOver.push_back(current);
        current = ctx.streamId;
        stream = GetStreamByStreamId(current);
        if (stream == nullptr) {
          TCORE_LOGE("Model[%u] execute stream[%u] failed as stream[%u] not found.", modelId, streamId, current);
          ret = TCORE_STREAM_INVALID;
          failed = true;
          break;
        }
        continue;
      }
      if (end) {
        if (handedOver.empty()) break;
        current = handedOver.back();
        handedOver.pop_back();
        ctx.streamId = current;
        stream = GetStreamByStreamId(current);
        continue;
      }
      if (ctx.pending) {
        if (!handedOver.empty()) {
          TCORE_LOGW("Model[%u] stream[%u] parked while %zu streams wait for it; they are not resumed by this run.",
                     modelId, current, handedOver.size());
        }
        break;
      }
    }
  }
  if (!failed && !stopped && ret == TCORE_OK) {
    TCORE_LOGI("Model[%u] execute stream[%u] success", modelId, streamId);
    return TCORE_OK;
  }
  TCORE_LOGE("Model[%u] execute stream[%u] failed currentStreamId[%u], ret[%d].", modelId, streamId, current,
             static_cast<int32_t>(ret));
  // What changed the status answered for it: a report and a repeat here
  // would restart an aborted, destroyed or failed model.
  if (stopped) return ret;
  // Reported after the read lock was given up: a destroy, a load and an
  // execute of the id, or the end of this run and the next run's execute,
  // may have come in between, and the next load's or run's run is neither
  // failed nor repeated by this one. Only a report that moved the model to
  // "ERROR" asks for the repeat: a refused one (the load gone, the run over,
  // or an abort that drained this run, or another stream's failure, changed
  // the status first) leaves what follows to whoever changed it.
  if (TaskReport(ctx.generation, ctx.run) != TCORE_OK) return ret;
  ProcessModelException(modelId, ctx.generation);
  return ret;
}

uint32_t TcoreStream::ExecuteNextTask(RunContext& ctx, bool& end) {
  std::lock_guard<std::mutex> lock(mutex);
  const size_t count = tasks.size();
  if (nextTaskIndex >= count) {
    TCORE_LOGE("Model[%u] stream[%u] has reach task end, total taskNum[%zu], nextTaskIndex[%zu].", ctx.modelId,
               streamId, count, static_cast<size_t>(nextTaskIndex));
    end = true;
    return TCORE_OK;
  }
  const tagTcoreTaskInfo& task = tasks[nextTaskIndex];
  const size_t index = static_cast<size_t>(nextTaskIndex);
  TCORE_LOGI("Model[%u] stream[%u] begin to execute %zuth task, taskId[%u], kernelType[%u]", ctx.modelId, streamId,
             index, task.taskID, task.kernelType);
  ctx.nextIndex = -1;
  const uint32_t ret = TcoreScheduleKernel::ExecuteTask(task, ctx);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Model[%u] stream[%u] execute %zuth task failed, taskId[%u], ret[%d].", ctx.modelId, streamId, index,
               task.taskID, static_cast<int32_t>(ret));
    ++nextTaskIndex;
    return ret;
  }
  if (ctx.stopped) {
    // The kernel met the status check's refusal: the run ends on this task.
  } else if (ctx.pending) {
    TCORE_LOGI("Model[%u] stream[%u] pending on %zuth task, taskId[%u].", ctx.modelId, streamId, index, task.taskID);
  } else if (ctx.nextIndex < 0) {
    TCORE_LOGI("Model[%u] stream[%u] execute %zuth task success, taskId[%u]", ctx.modelId, streamId, index,
               task.taskID);
    ++nextTaskIndex;
  } else {
    nextTaskIndex = static_cast<uint64_t>(ctx.nextIndex);
    TCORE_LOGI("Model[%u] stream[%u] goto %zuth task, taskId[%u].", ctx.modelId, streamId,
               static_cast<size_t>(nextTaskIndex), task.taskID);
  }
  end = nextTaskIndex >= count;
  return TCORE_OK;
}

void TcoreStream::ResetToStart() {
  std::lock_guard<std::mutex> lock(mutex);
  nextTaskIndex = 0;
}

}  // namespace TcoreSchedule
