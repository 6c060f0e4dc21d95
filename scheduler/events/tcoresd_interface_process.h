// The scheduler's process-wide facade: the start sequence (the event
// manager's running flag and counters, run mode, driver manager, host-pid
// binding, event scheduling with the event priorities, monitor, compute
// process with the workers, start notice to the task scheduler, thread
// context, custom-kernel cache) and the stop sequence, both under one mutex;
// and the model entry points behind the C API.
//
// Thread-safe: start and stop are serialised by the facade mutex; the model
// entry points take no facade lock and rely on the model manager's locks.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/tcore_context.h"
#include "tcore_model_info.h"

namespace TcoreSchedule {

// The start notice and the model-destroy message to the task scheduler.
constexpr uint8_t kTsCmdStartNotice = 11;
constexpr uint8_t kTsCmdModelOperate = 1;
constexpr uint8_t kModelOperateDestroy = 3;

class TcoreScheduleInterface {
 public:
  static TcoreScheduleInterface& GetInstance();

  uint32_t InitTCOREScheduler(const std::vector<uint32_t>& devices, int32_t hostPid, const std::string& pidSign,
                              uint32_t profilingMode, uint32_t vfId, bool isOnline, const std::string& hostProcName);
  uint32_t StopTCOREScheduler(const std::vector<uint32_t>& devices, int32_t hostPid);
  uint32_t LoadProcess(const tagTcoreModelInfo* modelInfo, const ModelCfgInfo* cfg);
  uint32_t LoadModelWithQueue(const PackedModelDesc* packed);
  uint32_t LoadModelWithEvent(const PackedModelDesc* packed);
  // Posts sub-event 1 for load `generation` of the model (0: the slot's
  // current one).
  uint32_t ExecuteModelAsync(uint32_t modelId, uint32_t generation = 0);
  // The destroy of the load the slot holds at the look-up made here.
  uint32_t Destroy(uint32_t modelId);
  // The destroy of load `generation` of the model, found by the caller's own
  // look-up (0: it found none, answered 21101 as a missing model):
  // tested again under the operate mutex, 21101 with the warning line when
  // the slot holds another load by then.
  uint32_t Destroy(uint32_t modelId, uint32_t generation);
  uint32_t Destroy();
  // The model-execute answer for the model's status now (ErrorCodeOf).
  uint32_t GetErrorCode(uint32_t modelId);
  // The model-execute answer for a run that ended in `status`: 1 "ERROR",
  // 2 "ABORT", 1 "RUNNING" (the run has not ended), 0 every other status.
  static uint32_t ErrorCodeOf(uint32_t status);
  uint32_t GetCurrentRunMode(bool isOnline);
  uint32_t BindHostPid(const std::string& pidSign, uint32_t vfId);
  uint32_t BuildAndSetContext(uint32_t deviceId, int32_t hostPid, uint32_t vfId);
  void SendMsgToTsCpu(uint32_t deviceId);
  uint32_t DettachDeviceInDestory(const std::vector<uint32_t>& devices);

  bool Initialised() const { return initialised_.load(); }
  bool Stopped() const { return stopped_.load(); }
  tcore::TcoreRunMode RunMode() const { return runMode_; }

  // Set while the scheduler runs as a sub-module of a process manager, which
  // detaches the devices itself.
  static std::atomic<bool>& SubModuleStartFlag();

 private:
  TcoreScheduleInterface() = default;
  std::atomic<bool> stopped_{true};
  std::mutex mutex_;  // the whole of a start or a stop
  std::atomic<bool> initialised_{false};
  tcore::TcoreRunMode runMode_ = tcore::TCORE_RUN_MODE_OFFLINE;  // guarded by mutex_
};

}  // namespace TcoreSchedule
