/*
 * Turns the closures of the work sharder into driver events and back. A closure is stored in the
 * task manager under its parallel id, an event that carries just this id goes to the driver, and
 * the thread that takes the event pops a closure of the same id and runs it. Start first records
 * the values the later steps and the callbacks read, then registers the callbacks, creates the
 * workers and at the end brings up the data-transfer server. The server calls are made in online
 * mode only, and Stop reads the recorded run mode and flag to know whether there is a server to
 * end.
 */
#include "events/tcoresd_threads_process.h"

#include <unistd.h>

#include <cstring>
#include <list>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_env.h"
#include "events/tcoresd_worker.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_msg_send.h"

namespace TcoreSchedule {

namespace {

// Split work has its own event id so that ScheduleDealTask can ask the driver for split events and
// leave single tasks alone.
constexpr uint32_t kSharderSingleEvent = 0;
constexpr uint32_t kSharderSplitEvent = 20;
constexpr int32_t kNoEvent = DRV_ERROR_ESCHED_NO_EVENT;

}  // namespace

ComputeProcess& ComputeProcess::GetInstance() {
  static ComputeProcess instance;
  return instance;
}

// The steps run in order and the first failure returns at once. Nothing is rolled back here: when
// the server fails to start, for example, the workers created before it are still there.
uint32_t ComputeProcess::Start(const std::vector<uint32_t>& devices, int32_t hostPid, const std::string& pidSign,
                               uint32_t profilingMode, uint32_t vfId, tcore::TcoreRunMode runMode) {
  TCORE_LOGI("Tcore scheduler start, hostpid[%d], profilingMode[%u], runMode[%u], vfId[%u].", hostPid, profilingMode,
             static_cast<uint32_t>(runMode), vfId);
  if (devices.empty()) {
    TCORE_LOGE("device vector is empty.");
    return TCORE_PARAM_INVALID;
  }
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  devices_ = devices;
  tcoreNum_ = drv.GetTcoreNum();
  hostPid_ = hostPid;
  pidSign_ = pidSign;
  vfId_ = vfId;
  runMode_ = runMode;
  // Profiling gets the driver manager's unique vf id, not the vfId argument; the argument is
  // recorded and used for the shared memory in MemorySvmDevice.
  InitProfilingDataInfo(devices_[0], hostPid_, drv.uniqueVfId);
  TCORE_LOGI("ComputeProcess::Start: profilingMode[%u]", profilingMode);
  // Only the value 1 switches profiling on; 2, for example, counts as off.
  UpdateMode(profilingMode == 1 ? 1 : 0);
  if (runMode_ == tcore::TCORE_RUN_MODE_ONLINE) {
    const uint32_t ret = MemorySvmDevice();
    if (ret != TCORE_OK) {
      TCORE_LOGE("Memory svm device failed.");
      return ret;
    }
  }
  (void)tcore::SetTcoreRunMode(runMode_);
  tcore::SetCustTcoreSdFlag(false);
  // Must come before CreateWorker: a kernel on a new worker may split its work at once and needs
  // the callbacks in place.
  uint32_t ret = RegisterScheduleTask();
  if (ret != TCORE_OK) {
    TCORE_LOGE("Register tcore nonblock task and async event manager task failed.");
    return ret;
  }
  ret = ThreadPool::Instance().CreateWorker();
  if (ret != TCORE_OK) {
    TCORE_LOGE("Drv create tcore work tasks failed, ret[%d].", static_cast<int32_t>(ret));
    return ret;
  }
  ret = StartQfxServer();
  if (ret != TCORE_OK) {
    TCORE_LOGE("Start qfx server failed ret[%d].", static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI("Tcore scheduler start successfully, deviceId[%u], hostpid[%d], profilingMode[%u], runMode[%u].",
             devices_[0], hostPid_, profilingMode, static_cast<uint32_t>(runMode_));
  return TCORE_OK;
}

// The workers are not stopped here. An event still in the driver whose closure was cleared finds
// nothing to pop, and OnNonblockEvent answers false for it. The recorded run mode stays, as
// StopQfxServer tests it.
void ComputeProcess::Stop() {
  taskManager_.Clear();
  StopQfxServer();
  ReleaseProfiling();
}

// The callbacks capture nothing and reach the object through GetInstance, so they hold no pointer
// that could go stale. Split work uses two of them: closures are queued one by one without an
// event, then a single call submits the events for the batch.
uint32_t ComputeProcess::RegisterScheduleTask() {
  tcore::SharderNonBlock::GetInstance().Register(
      [](const std::function<void()>& task, bool isSplit, uint32_t parallelId) {
        return GetInstance().ScheduleNonblockTask(task, isSplit, TCORESharderTaskInfo{parallelId});
      },
      []() { return GetInstance().ScheduleDealTask(); }, tcoreNum_,
      [](const std::function<void()>& task, uint32_t parallelId) {
        return GetInstance().SplitTaskEnqueue(task, TCORESharderTaskInfo{parallelId});
      },
      [](uint32_t submitNum, uint32_t parallelId) {
        return GetInstance().SubmitSplitEvent(submitNum, TCORESharderTaskInfo{parallelId});
      },
      [](uint32_t parallelId) { return GetInstance().OnNonblockEvent(true, TCORESharderTaskInfo{parallelId}); });
  // A core count of 0 skips the monitor context and is not an error.
  if (tcoreNum_ != 0 && tcore::InitTaskMonitorContext(tcoreNum_) != 0) {
    TCORE_LOGE("Init task monitor context failed");
    return TCORE_INNER_ERROR;
  }
  tcore::AsyncEventManager::GetInstance().Register(
      [](void* param, uint32_t len) { TcoreMsgSend::GetInstance().SendTcoreRecordMsg(param, len); });
  return TCORE_OK;
}

// The summary points at the caller's `msg` and does not own it, so `msg` must stay alive and in
// place until the submit call has returned. Both callers keep the two side by side on their stack.
event_summary ComputeProcess::SharderEvent(uint32_t eventId, SharderEventMsg& msg,
                                           const TCORESharderTaskInfo& info) const {
  std::memset(&msg, 0, sizeof(msg));
  msg.parallelId = info.parallelId;
  event_summary summary;
  std::memset(&summary, 0, sizeof(summary));
  summary.pid = static_cast<int32_t>(getpid());
  summary.event_id = eventId;
  summary.msg_len = sizeof(msg);
  summary.msg = reinterpret_cast<char*>(&msg);
  return summary;
}

bool ComputeProcess::ScheduleNonblockTask(const std::function<void()>& task, bool isSplit,
                                          const TCORESharderTaskInfo& info) {
  // The closure is stored before its event is submitted. In the other order a worker could take
  // the event first and find no closure to pop.
  if (!taskManager_.AddTask(isSplit, info, task)) {
    TCORE_LOGI("Add sharder task failed. parallelId=%u, isSplit=%d", info.parallelId, isSplit ? 1 : 0);
    return false;
  }
  const uint32_t eventId = isSplit ? kSharderSplitEvent : kSharderSingleEvent;
  SharderEventMsg msg;
  event_summary summary = SharderEvent(eventId, msg, info);
  if (halEschedSubmitEvent(tcore::ContextDeviceId(), &summary) != 0) {
    TCORE_LOGE("Submit sharder task failed. eventId=%d, parallelId=%u, isSplit=%d", static_cast<int32_t>(eventId),
               info.parallelId, isSplit ? 1 : 0);
    return false;
  }
  TCORE_LOGI("Submit sharder task success. eventId=%d, parallelId=%u, isSplit=%d.", static_cast<int32_t>(eventId),
             info.parallelId, isSplit ? 1 : 0);
  return true;
}

// Stores the closure only; no worker is told of it until SubmitSplitEvent sends the events.
bool ComputeProcess::SplitTaskEnqueue(const std::function<void()>& task, const TCORESharderTaskInfo& info) {
  if (taskManager_.AddTask(true, info, task)) return true;
  TCORE_LOGI("Add sharder task failed. parallelId=%u", info.parallelId);
  return false;
}

uint32_t ComputeProcess::SubmitSplitEvent(uint32_t submitNum, const TCORESharderTaskInfo& info) {
  SharderEventMsg msg;
  event_summary summary = SharderEvent(kSharderSplitEvent, msg, info);
  uint32_t succeeded = 0;
  // With submitNum 8 and 5 events accepted the answer is 3. A driver error counts all 8 as
  // unsubmitted, whatever `succeeded` holds.
  const int32_t ret = halEschedSubmitEventBatch(tcore::ContextDeviceId(), 0, &summary, submitNum, &succeeded);
  if (ret != 0) {
    TCORE_LOGE("Failed to batch submit tcore event, ret = %d, parallelId = %u", ret, info.parallelId);
    return submitNum;
  }
  if (succeeded < submitNum) {
    TCORE_LOGE("Part submit tcore event, submitNum = %d, succ_event_num = %d, parallelId = %u",
               static_cast<int32_t>(submitNum), static_cast<int32_t>(succeeded), info.parallelId);
    return submitNum - succeeded;
  }
  TCORE_LOGI("Submit sharder task success. submitNum = %u, parallelId = %u.", submitNum, info.parallelId);
  return 0;
}

// False means that no closure was waiting for this id and kind. A closure that throws still counts
// as taken and gives true: the exception is logged and ends here, so it does not unwind the thread
// that runs the event.
bool ComputeProcess::OnNonblockEvent(bool isSplit, const TCORESharderTaskInfo& info) {
  std::function<void()> task;
  if (!taskManager_.PopTask(isSplit, info, task)) {
    TCORE_LOGE("Get sharder task failed. parallelId=%u, isSplit=%d", info.parallelId, isSplit ? 1 : 0);
    return false;
  }
  try {
    task();
  } catch (...) {
    TCORE_LOGE("Run sharder task failed. parallelId=%u, isSplit=%d", info.parallelId, isSplit ? 1 : 0);
  }
  return true;
}

// Lets the calling thread take one split event itself. The caller names no parallel id, so the
// closure it runs belongs to whichever id the event carries.
bool ComputeProcess::ScheduleDealTask() {
  const uint32_t threadIndex = tcore::GetTcoreThreadIndex();
  event_info event;
  const int32_t ret = halEschedGetEvent(tcore::ContextDeviceId(), 0, threadIndex, kSharderSplitEvent, &event);
  // Finding no event is a normal outcome, so it is answered as success.
  if (ret == kNoEvent) return true;
  if (ret != 0) {
    TCORE_LOGW("Can not get event, threadIndex[%u], retVal[%d].", threadIndex, ret);
    return false;
  }
  SharderEventMsg msg;
  std::memcpy(&msg, event.msg, sizeof(msg));
  TCORE_LOGI("Begin to process split kernel event. parallelId=%u, threadIdx=%u, type=get", msg.parallelId,
             threadIndex);
  return OnNonblockEvent(true, TCORESharderTaskInfo{msg.parallelId});
}

uint32_t ComputeProcess::StartQfxServer() {
  if (runMode_ != tcore::TCORE_RUN_MODE_ONLINE) return TCORE_OK;
  const uint32_t firstDevice = devices_.empty() ? 0 : devices_[0];
  TCORE_LOGI("Start qfx server, deviceId [%u].", firstDevice);
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  const uint32_t perDevice = drv.GetTcoreNumPerDevice();
  std::list<uint32_t> cpus;
  // Control CPUs are preferred: with base index 4 and count 2 the server gets CPUs 4 and 5.
  // Without any, it shares the compute cores, but only if LOOMER_RUN_MODE is "1" and the device
  // has cores; otherwise no server is started and the answer is still success.
  if (drv.dcpuNum > 0) {
    qfxServerStarted_ = true;
    for (uint32_t i = 0; i < drv.dcpuNum; ++i) cpus.push_back(drv.dcpuBaseIndex + i);
  } else {
    const bool mode = EnvIs("LOOMER_RUN_MODE", "1");
    TCORE_LOGI("Start qfx in mode %d", mode ? 1 : 0);
    if (perDevice == 0 || !mode) {
      qfxServerStarted_ = false;
      TCORE_LOGI("Not need to start qfx server.");
      return TCORE_OK;
    }
    // The flag is set before the server is initialised, so StopQfxServer also calls the server's
    // stop after an initialisation that failed.
    qfxServerStarted_ = true;
    for (uint32_t i = 0; i < perDevice; ++i) cpus.push_back(drv.GetTcorePhysIndex(i, 0));
  }
  const int32_t ret = qfx::QFXServerInit(firstDevice, cpus);
  if (ret != 0) {
    TCORE_LOGE("QFX server init failed, deviceId[%u], dcpuBase[%u], dcpuNum[%u], ret[%d].", firstDevice,
               drv.dcpuBaseIndex.load(), drv.dcpuNum.load(), ret);
    return static_cast<uint32_t>(ret);
  }
  TCORE_LOGI("QFX Server init success.");
  return TCORE_OK;
}

void ComputeProcess::StopQfxServer() {
  if (runMode_ != tcore::TCORE_RUN_MODE_ONLINE) return;
  if (!qfxServerStarted_) {
    TCORE_LOGI("It don`t need to stop qfx server.");
    return;
  }
  TCORE_LOGI("Stop qfx server, deviceId=[%u].", devices_.empty() ? 0u : devices_[0]);
  // Stop has no return value, so a failure is only logged here.
  const int32_t ret = qfx::QFXServerStop();
  if (ret != 0) {
    TCORE_LOGE("QFX server stop failed, ret[%d].", ret);
  } else {
    TCORE_LOGI("QFX Server stop success.");
  }
}

uint32_t ComputeProcess::MemorySvmDevice() {
  for (uint32_t device : devices_) {
    // The first device that fails ends the loop, and those before it stay initialised. The
    // driver's own code appears in the log only; the caller gets the one fixed code.
    const int32_t ret = drvMemInitSvmDevice(hostPid_, vfId_, device);
    if (ret != 0) {
      TCORE_LOGE("Drv mem init svm device[%u] failed ret[%d].", device, ret);
      return TCORE_DRV_REFUSED;
    }
  }
  TCORE_LOGI("Drv mem init svm device success.");
  return TCORE_OK;
}

void ComputeProcess::UpdateProfilingMode(bool on) { UpdateMode(on ? 1 : 0); }

void ComputeProcess::UpdateProfilingModelMode(bool on) { UpdateModelMode(on); }

// Preloading is best effort: the result is dropped and exceptions are swallowed, so a library that
// does not load does not disturb the caller.
void ComputeProcess::LoadKernelSo() {
  if (runMode_ != tcore::TCORE_RUN_MODE_ONLINE) return;
  try {
    TCORE_EVENT("Start to preload tcore so.");
    // The 3 in the call below is the length of this array and must change with it.
    const char* names[] = {"libtfop_kernels.so", "libtcore_kernels.so", "libcpuop_kernels.so"};
    (void)aeBatchLoadKernelSo(2, 3, names);
    TCORE_EVENT("End to preload tcore so.");
  } catch (...) {
  }
}

}  // namespace TcoreSchedule
