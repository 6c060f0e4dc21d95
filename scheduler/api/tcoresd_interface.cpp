// The exported C API of the scheduler (tcore_scheduler.h): each entry logs,
// forwards to the facade or the event manager, and lets no exception out:
// each body is a function try block, so that its lines and the line of what
// it caught name the entry point itself.
#include "tcore_scheduler.h"

#include <cstring>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_env.h"
#include "base/tcoresd_exception_boundary.h"
#include "base/tcoresd_lastword.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_interface_process.h"
#include "events/tcoresd_threads_process.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"
#include "taven/alog.h"
#include "taven/hal_esched.h"

using TcoreSchedule::TcoreScheduleInterface;

namespace {

// The bits of the flag UpdateProfilingMode takes. The first is the state to set, the other two
// pick which setting receives it: 0x3 turns the profiling mode on, 0x2 turns it off, 0x7 turns
// both settings on, and 0x1 alone changes neither.
constexpr uint32_t kProfSwitchBit = 0x1u;
constexpr uint32_t kProfModeBit = 0x2u;
constexpr uint32_t kProfModelModeBit = 0x4u;

// 0 for success, 1 for any failure (the model entry points' answer).
int32_t ZeroOrOne(uint32_t ret) { return ret == TcoreSchedule::TCORE_OK ? 0 : 1; }

// What a worker does after each event: the message the call deferred goes
// out now, or it would wait in this thread's slot for ever.
void FlushCallerSlot() { TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent(); }

}  // namespace

extern "C" {

// A failure status from the facade and a caught exception both come back as 1, so the caller can
// tell success from failure but has to look in the log for the cause.
int32_t TCOREModelLoad(const tagTcoreModelInfo* modelInfo) try {
  TCORE_LOGI("Begin store task information of model.");
  const int32_t ret = ZeroOrOne(TcoreScheduleInterface::GetInstance().LoadProcess(modelInfo, nullptr));
  // Has to run on this thread, after LoadProcess: the deferred message sits in the calling
  // thread's own slot. It is sent whether or not the load succeeded.
  FlushCallerSlot();
  TCORE_LOGI("Finished store task information of model, ret[%d].", ret);
  return ret;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 1);
}

int32_t TCOREModelDestroy(uint32_t modelId) try {
  TCORE_LOGI("Begin destroy task information of modelId[%u].", modelId);
  const int32_t ret = ZeroOrOne(TcoreScheduleInterface::GetInstance().Destroy(modelId));
  TCORE_LOGI("Finished destroy task information of modelId[%u], ret[%d].", modelId, ret);
  return ret;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 1);
}

int32_t TCOREModelExecute(uint32_t modelId) try {
  TCORE_LOGI("Begin execute task information of modelId[%u].", modelId);
  // Answered by the status this call's own run ended in: as the wait saw
  // it, or as it was left when the model's next run began (the status the
  // run ended in) or a destroy or a stop took the load ("RUNNING": cut
  // short, 1). A later run of the model, or the slot emptied or loaded
  // again, does not change this one's answer.
  uint32_t endStatus = TcoreSchedule::TCORE_MODEL_STATUS_RUNNING;
  int32_t ret = TcoreSchedule::TcoreEventManager::GetInstance().ExecuteProcess(modelId, &endStatus);
  // The wait's own result comes first: a non-zero ret gives 1 without a look at endStatus. Only
  // after a successful wait is the status translated into the answer.
  ret = ret != 0 ? 1 : static_cast<int32_t>(TcoreScheduleInterface::ErrorCodeOf(endStatus));
  TCORE_LOGI("Finished execute task information of modelId[%u], ret[%d].", modelId, ret);
  return ret;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 1);
}

// Both pointers are required and tested before the event manager sees them. Its result is narrowed
// to 0 or 1.
int32_t TCOREExecuteTask(const struct event_info* event, struct event_ack* ack) try {
  if (event == nullptr || ack == nullptr) {
    TCORE_LOGE("Event info or ack is null. Please check!");
    return 1;
  }
  const int32_t ret = TcoreSchedule::TcoreEventManager::GetInstance().ExecuteProcessSyc(event, ack);
  FlushCallerSlot();
  return ret == 0 ? 0 : 1;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 1);
}

// Unlike the model entry points, this one hands the loader's own error code back instead of
// narrowing it to 1.
int32_t TCOREPreOpenKernels(const char* soName) try {
  if (soName == nullptr) {
    TCORE_LOGE("So name is null. Please check!");
    return static_cast<int32_t>(TcoreSchedule::TCORE_PARAM_INVALID);
  }
  // The loader works on a batch, so the single name is wrapped in an array of one.
  const char* names[] = {soName};
  const int32_t ret = aeBatchLoadKernelSo(2, 1, names);
  if (ret != 0) {
    TCORE_LOGE("Failed to preload tcore so %s. Please check.", soName);
    return ret;
  }
  TCORE_EVENT("Preload so %s success.", soName);
  return 0;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, static_cast<int32_t>(TcoreSchedule::TCORE_INNER_ERROR));
}

// Brings the scheduler up in a fixed order: log attributes, last-word object, deploy context,
// process sign, then the facade, which needs the sign. A failure to get the context or the sign
// ends the start before the facade is called.
int32_t InitTCOREScheduler(uint32_t deviceId, int32_t hostPid, uint32_t profilingMode) try {
  if (TcoreSchedule::EnvIs("TCORE_APP_LOG_SWITCH", "0")) {
    TCORE_LOGI("TCORE_APP_LOG_SWITCH is setted to 0 to switch off applog");
  } else {
    LogAttr attr;
    // Only three fields are filled in below; the memset keeps the rest from holding stack garbage.
    std::memset(&attr, 0, sizeof(attr));
    attr.type = 0;
    attr.pid = hostPid;
    attr.deviceId = static_cast<int32_t>(deviceId);
    // A refusal only costs a warning; the start goes on.
    if (DlogSetAttr(attr) != 0) TCORE_LOGW("Set log attr failed");
  }
  (void)TcoreSchedule::TcoresdLastword::GetInstance();
  const std::vector<uint32_t> devices{deviceId};
  TcoreSchedule::DeployContext deploy = TcoreSchedule::DEPLOY_CONTEXT_HOST;
  const int32_t ctxRet = TcoreSchedule::GetTcoreDeployContext(deploy);
  if (ctxRet != 0) {
    TCORE_LOGE("Get current deploy ctx failed.");
    return ctxRet;
  }
  // Stays empty unless the scheduler runs in the device context; the facade is then given the
  // empty sign.
  std::string sign;
  if (deploy == TcoreSchedule::DEPLOY_CONTEXT_DEVICE) {
    process_sign record;
    std::memset(&record, 0, sizeof(record));
    const int32_t ret = drvGetProcessSign(&record);
    if (ret != 0) {
      TCORE_LOGE("Get process sign failed, ret[%d].", ret);
      return 1;
    }
    // The length is bounded by the array, so a sign that fills it with no terminating zero is
    // still read only up to its end.
    sign.assign(record.sign, strnlen(record.sign, sizeof(record.sign)));
  }
  TCORE_LOGI("Get process sign success");
  // The same facade call as in the sub-module start, which passes the event's vf id and true where
  // 0 and false stand here.
  return static_cast<int32_t>(TcoreScheduleInterface::GetInstance().InitTCOREScheduler(
      devices, hostPid, sign, profilingMode, 0, false, std::string()));
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, static_cast<int32_t>(TcoreSchedule::TCORE_INNER_ERROR));
}

// CPU mode is switched on before InitTCOREScheduler runs, so it is already in force during the
// whole initialisation.
int32_t InitCpuScheduler(const CpuSchedInitParam* param) try {
  TCORE_EVENT("InitTCOREScheduler in helper mode.");
  TcoreSchedule::SetCpuMode(true);
  if (param == nullptr) {
    TCORE_LOGE("Init Param is null. Please check!");
    return 1;
  }
  return InitTCOREScheduler(param->deviceId, param->hostPid, param->profilingMode);
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 1);
}

// The device id and host pid are only logged; the settings belong to the one ComputeProcess
// instance. The answer is 0 on the normal path, and the handler passes 0 as well.
int32_t UpdateProfilingMode(uint32_t deviceId, int32_t hostPid, uint32_t flag) try {
  const bool on = (flag & kProfSwitchBit) != 0;
  if ((flag & kProfModeBit) != 0) TcoreSchedule::ComputeProcess::GetInstance().UpdateProfilingMode(on);
  if ((flag & kProfModelModeBit) != 0) TcoreSchedule::ComputeProcess::GetInstance().UpdateProfilingModelMode(on);
  TCORE_LOGI(
      "Begin to update tcore profiling mode, flag[%lu], deviceId[%u], hostPid[%d], isStart[%d], mode[%d], "
      "isModelModeOn[%d].",
      static_cast<unsigned long>(flag), deviceId, hostPid, on ? 1 : 0, on ? 1 : 0, on ? 1 : 0);
  return 0;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 0);
}

// Clears the custom so directory and the dump tasks. Both arguments serve the log line only, and
// the handler passes 0, the same value as success.
int32_t StopTCOREScheduler(uint32_t deviceId, int32_t hostPid) try {
  (void)TcoreSchedule::TcoreCustSoManager::GetInstance().DeleteCustSoDir();
  TcoreSchedule::OpDumpTaskManager::GetInstance().ClearResource();
  TCORE_EVENT("Success to stop tcore scheduler, deviceId[%u], hostPid[%d].", deviceId, hostPid);
  return 0;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 0);
}

bool TcoreIsStoped(void) { return !TcoreSchedule::TcoreEventManager::GetInstance().IsRunning(); }

// The result is the dump task manager's own code, not narrowed to 0 or 1.
int32_t LoadOpMappingInfo(const void* info, uint32_t length) try {
  return TcoreSchedule::OpDumpTaskManager::GetInstance().LoadOpMappingInfo(static_cast<const char*>(info), length);
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, static_cast<int32_t>(TcoreSchedule::TCORE_INNER_ERROR));
}

int32_t TcoreSetTprobeReporterCallback(TcoreTprobeReporter callback) try {
  return SetTprobeReporterCallback(callback);
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, static_cast<int32_t>(TcoreSchedule::TCORE_INNER_ERROR));
}

int32_t TcoreLoadModelWithQ(const PackedModelDesc* packed) try {
  TCORE_LOGI("Begin to load model with queue.");
  const int32_t ret = ZeroOrOne(TcoreScheduleInterface::GetInstance().LoadModelWithQueue(packed));
  FlushCallerSlot();
  TCORE_LOGI("Finished load model with queue, ret[%d].", ret);
  return ret;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 1);
}

// Same steps as TcoreLoadModelWithQ, with the facade's event variant; the flush is needed here for
// the same reason as in TCOREModelLoad.
int32_t TcoreLoadModel(const PackedModelDesc* packed) try {
  TCORE_LOGI("Begin to load model with event.");
  const int32_t ret = ZeroOrOne(TcoreScheduleInterface::GetInstance().LoadModelWithEvent(packed));
  FlushCallerSlot();
  TCORE_LOGI("Finished load model with event, ret[%d].", ret);
  return ret;
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 1);
}

// The answer is a timeout, not a status: the 0 passed by the handler does not mean success.
int32_t TcoreGetTaskDefaultTimeout(void) try {
  return TcoreSchedule::TcoreMonitor::GetInstance().GetTaskDefaultTimeout();
} catch (...) {
  return TcoreSchedule::LogCaught(TCORE_LOG_SITE, 0);
}

}  // extern "C"

// Takes a C++ reference type, hence its place outside the extern "C" block. With no return value,
// a failure shows only in the log.
void TcoreReportNotifyInfo(const tcore::AsyncNotifyInfo& info) try {
  TcoreSchedule::TcoreMsgSend::GetInstance().TcoreReportNotifyInfo(info);
} catch (...) {
  (void)TcoreSchedule::LogCaught(TCORE_LOG_SITE, 0);
}

// The caller is not told of a failure: after a caught exception, cancel holds whatever it held
// when the exception was thrown.
void RegLastwordCallback(const std::string& name, const std::function<void()>& callback,
                         std::function<void()>& cancel) try {
  TcoreSchedule::TcoresdLastword::GetInstance().RegLastwordCallback(std::string(name), callback, cancel);
} catch (...) {
  (void)TcoreSchedule::LogCaught(TCORE_LOG_SITE, 0);
}
