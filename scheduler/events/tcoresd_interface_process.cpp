#include "events/tcoresd_interface_process.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_threads_process.h"
#include "events/tcoresd_worker.h"
#include "host/host_cpu_driver.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"

namespace TcoreSchedule {

namespace {

constexpr uint32_t kVfMaxLimit = 16;
constexpr uint32_t kExtDeviceFirst = 32;
constexpr uint32_t kTsIdLimit = 2;  // task schedulers 0 and 1 hear of destroys
constexpr int32_t kBindModeHost = 1;
constexpr devdrv_process_type kProcessCp1 = 0;
constexpr devdrv_process_type kProcessCp2 = 1;

// The event priorities handed to the driver at start, in table order.
const std::map<event_id, schedule_priority>& EventPriorities() {
  static const std::map<event_id, schedule_priority> priorities = [] {
    static const std::pair<event_id, schedule_priority> kTable[] = {
        {0, 0}, {20, 0}, {1, 0}, {21, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {23, 0}, {8, 0}, {7, 0}, {9, 2}, {17, 1},
    };
    std::map<event_id, schedule_priority> out;
    for (const auto& entry : kTable) out.emplace(entry.first, entry.second);
    return out;
  }();
  return priorities;
}

}  // namespace

TcoreScheduleInterface& TcoreScheduleInterface::GetInstance() {
  static TcoreScheduleInterface instance;
  return instance;
}

std::atomic<bool>& TcoreScheduleInterface::SubModuleStartFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

uint32_t TcoreScheduleInterface::InitTCOREScheduler(const std::vector<uint32_t>& devices, int32_t hostPid,
                                                    const std::string& pidSign, uint32_t profilingMode,
                                                    uint32_t vfId, bool isOnline, const std::string& hostProcName) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (initialised_.load()) {
    TCORE_LOGW("Tcore schedule is already init.");
    return TCORE_OK;
  }
  // The running flag is set under the mutex: a stop that has cleared it and
  // joins the workers holds the mutex until they have left their loops, and
  // a flag set again before that would keep them there. A started scheduler
  // keeps its flag: workers that left their loops on a driver answer do not
  // come back.
  TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  stopped_.store(false);
  if (devices.empty()) {
    TCORE_LOGE("device vector is empty");
    return TCORE_DRV_REFUSED;
  }
  uint32_t ret = GetCurrentRunMode(isOnline);
  if (ret != TCORE_OK) {
    TCORE_LOGE("getRet is not ok:%u", ret);
    return ret;
  }
  TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  if (drv.InitDrvMgr(devices, hostPid, vfId, true, runMode_, hostProcName) != 0) {
    TCORE_LOGE("Failed to init tcore drv manager");
    return TCORE_DRV_REFUSED;
  }
  (void)tcore::SetTcoreRunMode(runMode_);
  DeployContext deploy = DEPLOY_CONTEXT_HOST;
  int32_t code = GetTcoreDeployContext(deploy);
  if (code != 0) {
    TCORE_LOGE("Get current deploy ctx failed.");
    return static_cast<uint32_t>(code);
  }
  if ((deploy == DEPLOY_CONTEXT_DEVICE || deploy == DEPLOY_CONTEXT_VF) && !GetCpuMode()) {
    ret = BindHostPid(pidSign, vfId);
    if (ret != TCORE_OK) {
      TCORE_LOGE("check bind pid sign failed, ret[%d].", static_cast<int32_t>(ret));
      return ret;
    }
    TCORE_LOGI("Bind pid sign success");
  }
  code = drv.InitDrvSchedModule(0, EventPriorities());
  if (code != 0) {
    TCORE_LOGE("Failed to init the drv schedule module, ret[%d].", code);
    return TCORE_DRV_REFUSED;
  }
  code = TcoreMonitor::GetInstance().InitMonitor(devices[0], isOnline);
  if (code != 0) {
    TCORE_LOGE("tcore monitor init failed, ret[%d]", code);
    return TCORE_DRV_INIT_FAILED;
  }
  ret = ComputeProcess::GetInstance().Start(devices, hostPid, pidSign, profilingMode, vfId, runMode_);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Compute process start failed, ret[%d].", static_cast<int32_t>(ret));
    ComputeProcess::GetInstance().Stop();
    TcoreMonitor::GetInstance().StopMonitor();
    return TCORE_COMPUTE_START_FAILED;
  }
  SendMsgToTsCpu(devices[0]);
  ret = BuildAndSetContext(devices[0], hostPid, vfId);
  if (ret != TCORE_OK) return ret;
  if (deploy != DEPLOY_CONTEXT_VF) (void)TcoreCustSoManager::GetInstance().InitTcoreCustSoManager(runMode_);
  TCORE_LOGI("Success to start compute process, deviceId[%u], hostPid[%d], runMode[%u]", devices[0], hostPid,
             static_cast<uint32_t>(runMode_));
  initialised_.store(true);
  return TCORE_OK;
}

uint32_t TcoreScheduleInterface::StopTCOREScheduler(const std::vector<uint32_t>& devices, int32_t hostPid) {
  if (devices.empty()) {
    TCORE_LOGE("deviceVec is empty.");
    return TCORE_PARAM_INVALID;
  }
  TCORE_EVENT("Begin to stop tcore scheduler, hostPid[%d]", hostPid);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!stopped_.load()) ComputeProcess::GetInstance().Stop();
  (void)Destroy();
  stopped_.store(true);
  initialised_.store(false);
  TcoreMonitor::GetInstance().StopMonitor();
  TcoreEventManager::GetInstance().SetRunningFlag(false);
  (void)usleep(1000);
  const uint32_t ret = DettachDeviceInDestory(devices);
  if (ret != TCORE_OK) {
    TCORE_LOGE("DettachDeviceInDestory error %d", static_cast<int32_t>(ret));
    return ret;
  }
  // Only the process modes join their workers, and only they destroy a
  // second time. A thread-mode stop does not wait for its workers: they
  // leave their loops by the running flag, each when its current wait
  // returns, and the pool's destructor at exit joins them. Without the join
  // a second destroy closes nothing (a worker may still commit after it), so
  // none is made: a load a worker commits after the first destroy passed its
  // slot outlives this stop (a load during a stop is the caller's misuse),
  // and a start made within a worker's last wait keeps that worker looping
  // beside the new ones.
  if (runMode_ == tcore::TCORE_RUN_MODE_ONLINE || runMode_ == tcore::TCORE_RUN_MODE_VLX) {
    ThreadPool::Instance().WaitForStop();
    // The workers served until they left: a load one of them committed after
    // the exit above had passed its slot (a task scheduler's load) goes now
    // that none serves any more, with the collective set-up it took.
    (void)Destroy();
  }
  TCORE_EVENT("Success to stop tcore scheduler, hostPid[%d]", hostPid);
  return TCORE_OK;
}

uint32_t TcoreScheduleInterface::GetCurrentRunMode(bool isOnline) {
  if (!isOnline) {
    runMode_ = tcore::TCORE_RUN_MODE_OFFLINE;
    TCORE_EVENT("Current tcore mode is offline (call by api).");
    return TCORE_OK;
  }
  HdcCapacity capacity{};
  const int32_t ret = drvHdcGetCapacity(&capacity);
  if (ret != 0) {
    TCORE_LOGE("Tcore scheduler get capacity failed, ret[%d].", ret);
    return TCORE_DRV_CALL_FAILED;
  }
  if (capacity.chanType != 0) {
    runMode_ = tcore::TCORE_RUN_MODE_ONLINE;
    TCORE_EVENT("Current tcore mode is online (call from host).");
  } else {
    runMode_ = tcore::TCORE_RUN_MODE_VLX;
    TCORE_EVENT("Set tcore online mode false. current mode is vlx.");
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleInterface::BindHostPid(const std::string& pidSign, uint32_t vfId) {
  if (runMode_ != tcore::TCORE_RUN_MODE_OFFLINE) return TCORE_OK;
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  const int32_t first = drv.BindHostPid(pidSign, kBindModeHost, vfId, kProcessCp1);
  const int32_t second = drv.BindHostPid(pidSign, kBindModeHost, vfId, kProcessCp2);
  TCORE_LOGW("BindHostPid DEVDRV_PROCESS_CP2 ret[%d]", second);
  return static_cast<uint32_t>(first);
}

uint32_t TcoreScheduleInterface::BuildAndSetContext(uint32_t deviceId, int32_t hostPid, uint32_t vfId) {
  tcore::tcoreContext_t ctx{deviceId, 0, static_cast<uint32_t>(hostPid), vfId};
  uint32_t uniqueVfId = 0;
  if (deviceId >= kExtDeviceFirst) {
    uniqueVfId = deviceId;
  } else if (deviceId == 0 || vfId == 0) {
    uniqueVfId = vfId;
  } else {
    uint32_t vfMax = 0;
    const int32_t ret = halGetDeviceVfMax(deviceId, &vfMax);
    if (ret != 0 || vfMax > kVfMaxLimit) {
      TCORE_LOGE("Failed to get device cat vf number, result[%d], max num[%u].", ret, vfMax);
      ComputeProcess::GetInstance().Stop();
      TcoreMonitor::GetInstance().StopMonitor();
      return TCORE_COMPUTE_START_FAILED;
    }
    uniqueVfId = vfMax * deviceId + vfId;
  }
  (void)tcore::tcoreSetContext(&ctx);
  tcore::SetUniqueVfId(uniqueVfId);
  return TCORE_OK;
}

void TcoreScheduleInterface::SendMsgToTsCpu(uint32_t deviceId) {
  const tag_ts_tcore_sqe msg = MakeTsMsgHead(kTsCmdStartNotice, 0);
  (void)tsDevSendMsgAsync(deviceId, 0, reinterpret_cast<const char*>(&msg), kTsMsgLen, 0);
}

uint32_t TcoreScheduleInterface::DettachDeviceInDestory(const std::vector<uint32_t>& devices) {
  if (SubModuleStartFlag().load()) {
    TCORE_EVENT("sub module no need to detach device, main module do it");
    return TCORE_OK;
  }
  for (uint32_t device : devices) {
    const int32_t ret = halEschedDettachDevice(device);
    if (ret != 0) {
      TCORE_LOGE("Failed to detach device[%u], result[%d].", device, ret);
      return static_cast<uint32_t>(ret);
    }
    TCORE_LOGI("Success to detach tcore scheduler, device[%d].", static_cast<int32_t>(device));
  }
  return TCORE_OK;
}

uint32_t TcoreScheduleInterface::LoadProcess(const tagTcoreModelInfo* modelInfo, const ModelCfgInfo* cfg) {
  if (modelInfo == nullptr) {
    TCORE_LOGE("the parameter is not valid in load model.");
    return TCORE_PARAM_INVALID;
  }
  const uint32_t modelId = modelInfo->modelId;
  TCORE_LOGI("Begin to load model[%u]", modelId);
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  uint32_t generation = kAnyLoad;
  uint32_t ret = manager.ModelLoad(modelInfo, cfg, &generation);
  if (ret != TCORE_OK) {
    TCORE_LOGE("Failed to load model[%u].", modelId);
    return ret;
  }
  TCORE_LOGI("Model[%u] queue size[%u]", modelId, static_cast<uint32_t>(modelInfo->queueSize));
  if (modelInfo->queueSize > 0) TcoreEventProcess::GetInstance().InitQueueFlag();
  if (modelInfo->queueSize == 0 && cfg == nullptr) return TCORE_OK;
  ret = ExecuteModelAsync(modelId, generation);
  if (ret == TCORE_OK) return TCORE_OK;
  // A model whose start was refused would stay loaded after a failed load,
  // and a second load of the id would be refused: this load is undone (not
  // one that a destroy and a load put in its place meanwhile), waiting for
  // an operation that holds the model rather than leaving it loaded.
  TCORE_LOGE("Model[%u] load is undone, as its execute could not be posted, ret[%d].", modelId,
             static_cast<int32_t>(ret));
  const uint32_t undone = manager.models[modelId].UndoLoad(generation);
  if (undone != TCORE_OK && undone != TCORE_MODEL_NOT_FOUND) {
    TCORE_LOGE("Model[%u] load could not be undone, ret[%d].", modelId, static_cast<int32_t>(undone));
  }
  return ret;
}

uint32_t TcoreScheduleInterface::ExecuteModelAsync(uint32_t modelId, uint32_t generation) {
  TCORE_LOGI("Begin to execute model[%u] async", modelId);
  const TCORESubEventInfo info{modelId, 0, generation, 0};
  return TcoreMsgSend::GetInstance().SendTCORESubEvent(reinterpret_cast<const char*>(&info), sizeof(info),
                                                       TCORE_SUB_EVENT_EXECUTE_MODEL, 0, GetCpuMode());
}

namespace {

// A packed description converted, with the storage its record points into.
struct PackedLoad {
  tagTcoreModelInfo info{};
  std::vector<tagTcoreTaskInfo> tasks;
  std::vector<tagModelStreamInfo> streams;
  std::vector<tagModelQueueInfo> queues;
  std::vector<ModelCfgInfo> cfgs;
};

// 21001 for no description (logged under the load's `site`), else the
// conversion's code.
uint32_t TransPacked(const PackedModelDesc* packed, bool withCfg, PackedLoad& out, const log::LogSite& site) {
  if (packed == nullptr) {
    TCORE_LOGE_AT(site, "the parameter is not valid in load model.");
    return TCORE_PARAM_INVALID;
  }
  return TcoreModelManager::GetInstance().TransModelInfo(reinterpret_cast<uintptr_t>(packed), out.info, out.tasks,
                                                         out.streams, out.queues, withCfg ? &out.cfgs : nullptr);
}

}  // namespace

uint32_t TcoreScheduleInterface::LoadModelWithQueue(const PackedModelDesc* packed) {
  PackedLoad load;
  const uint32_t ret = TransPacked(packed, false, load, TCORE_LOG_SITE);
  if (ret != TCORE_OK) return ret;
  if (load.queues.empty()) return TCORE_PARAM_INVALID;
  return LoadProcess(&load.info, nullptr);
}

uint32_t TcoreScheduleInterface::LoadModelWithEvent(const PackedModelDesc* packed) {
  PackedLoad load;
  const uint32_t ret = TransPacked(packed, true, load, TCORE_LOG_SITE);
  if (ret != TCORE_OK) return ret;
  if (load.cfgs.empty()) {
    TCORE_LOGE("Invalid modelCfg");
    return TCORE_PARAM_INVALID;
  }
  return LoadProcess(&load.info, &load.cfgs[0]);
}

uint32_t TcoreScheduleInterface::Destroy(uint32_t modelId) {
  const TcoreModel* model = TcoreModelManager::GetInstance().GetModel(modelId);
  // The call names no load: it is the one found here, read right after the
  // look-up.
  return Destroy(modelId, model == nullptr ? kAnyLoad : model->loadGeneration.load());
}

uint32_t TcoreScheduleInterface::Destroy(uint32_t modelId, uint32_t generation) {
  // The slot is tested again under its operate mutex, with its task
  // scheduler and collective type: a destroy beside another one, or beside a
  // reload, acts on the load it found or on nothing.
  const log::LogSite site = TCORE_LOG_SITE;
  const auto announce = [modelId, &site](uint32_t tsId) {
    if (tsId >= kTsIdLimit) return;
    tag_ts_tcore_sqe msg = MakeTsMsgHead(kTsCmdModelOperate, tsId);
    const uint16_t id = static_cast<uint16_t>(modelId);
    std::memcpy(&msg.u.raw[12], &id, sizeof(id));
    msg.u.raw[14] = kModelOperateDestroy;
    const int32_t sent = tsDevSendMsgAsync(tcore::ContextDeviceId(), tsId, reinterpret_cast<const char*>(&msg),
                                           kTsMsgLen, modelId);
    if (sent != 0) TCORE_LOGE_AT(site, "Failed to send destroy model[%u] to ts[%u] , result[%d].", modelId, tsId, sent);
    TCORE_LOGI_AT(site, "Success to destroy tsDevSendMsgAsync.");
  };
  const bool found = generation != kAnyLoad && modelId < kMaxModelNum;
  const uint32_t ret = found ? TcoreModelManager::GetInstance().models[modelId].DestroyLoaded(announce, generation)
                             : TCORE_MODEL_NOT_FOUND;
  if (ret == TCORE_MODEL_NOT_FOUND) TCORE_LOGE("Model[%u] is not found.", modelId);
  return ret;
}

uint32_t TcoreScheduleInterface::Destroy() { return TcoreModelManager::GetInstance().Exit(); }

uint32_t TcoreScheduleInterface::GetErrorCode(uint32_t modelId) {
  return ErrorCodeOf(TcoreModelManager::GetInstance().GetModelStatus(modelId));
}

uint32_t TcoreScheduleInterface::ErrorCodeOf(uint32_t status) {
  // By status, "UNINIT" to "ABORT". A model still "RUNNING" has not ended
  // its run: answered as a failed one, not as success.
  static constexpr uint32_t kAnswers[TCORE_MODEL_STATUS_MAX] = {0, 0, 0, 1, 1, 2};
  return status < TCORE_MODEL_STATUS_MAX ? kAnswers[status] : 0;
}

}  // namespace TcoreSchedule
