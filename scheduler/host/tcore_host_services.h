// Host stubs of the device-only services: profiling, the task and model
// time-out monitor, the kernel engine, the process manager, device messages
// to the task scheduler, the operator dump, queue and asynchronous events,
// media-call statistics, the non-blocking work sharder, data preprocessing
// and the tensor-transfer server. Each keeps the name and signature the
// device library exports and answers a fixed value: the scheduler is written
// once and runs its own kernels on the host while every operator kernel
// handed to the engine counts as run.
//
// Thread-safe: no stub keeps state, blocks, sleeps or starts a thread; the
// singletons are function-local statics.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/tcore_stub_export.h"
#include "host/tcore_profiler.h"
#include "taven/hal_esched.h"

// The profiling service's reporter callback.
typedef int32_t (*TprobeReporterCallback)(uint32_t moduleId, uint32_t type, void* data, uint32_t len);

extern "C" {
// --- profiling (false, 0 or nothing; the clock answers 0, NowMicros 1) ---
TCORE_STUB_API bool IsProfOpen();
TCORE_STUB_API bool IsModelProfOpen();
TCORE_STUB_API void UpdateMode(uint32_t mode);
TCORE_STUB_API void UpdateModelMode(bool modelMode);
TCORE_STUB_API void SendToProfiling(const void* data, uint32_t len);
TCORE_STUB_API void ReleaseProfiling();
TCORE_STUB_API void InitProfiling(uint32_t devId, int32_t hostPid);
TCORE_STUB_API void InitProfilingDataInfo(uint32_t devId, int32_t hostPid, uint32_t uniqueVfId);
TCORE_STUB_API uint64_t GetSystemTick();
TCORE_STUB_API uint64_t GetSystemTickFreq();
TCORE_STUB_API int32_t SetProfHandle(std::shared_ptr<tcore::ProfMessage> handle);
TCORE_STUB_API uint64_t NowMicros();
TCORE_STUB_API int32_t SetTprobeReporterCallback(TprobeReporterCallback callback);

// --- kernel engine, process manager, device messages (0) ---
// Runs an operator kernel from its kernel record.
TCORE_STUB_API int32_t aeCallInterface(void* kernelRecord);
TCORE_STUB_API int32_t aeBatchLoadKernelSo(uint32_t kernelType, uint32_t count, const char** soNames);
TCORE_STUB_API int32_t aeCloseSo(uint32_t kernelType, const char* soName);
TCORE_STUB_API int32_t HvdDestroy();
TCORE_STUB_API int32_t StartupResponse();
TCORE_STUB_API int32_t WaitForShutDown();
TCORE_STUB_API int32_t CreateOrFindCustPid(uint32_t devId, uint32_t soCount, const char** soNames, int32_t hostPid,
                                           uint32_t vfId, const char* groupNames, uint32_t groupCount,
                                           int32_t* custPid, bool* firstStart);
// Sends a `len`-byte message (24 bytes in every use) to task scheduler `tsId`.
TCORE_STUB_API int32_t tsDevSendMsgAsync(uint32_t devId, uint32_t tsId, const char* msg, uint32_t len,
                                         uint32_t handle);
TCORE_STUB_API int32_t tsDevRecord(uint32_t devId, uint32_t tsId, uint32_t waitType, uint32_t waitId);
}  // extern "C"

namespace tcore {

// Asynchronous events: callbacks are not kept.
class TCORE_STUB_API AsyncEventManager {
 public:
  static AsyncEventManager& GetInstance();
  void Register(const std::function<void(void*, uint32_t)>& callback);
  void NotifyWait(void* param, uint32_t len);
  void ProcessEvent(uint32_t eventId, uint32_t subEventId, void* msg);
  bool RegEventCb(uint32_t eventId, uint32_t subEventId, const std::function<void(void*)>& callback,
                  int32_t times);

 private:
  AsyncEventManager() = default;
  std::function<void(void*, uint32_t)> callback_;
};

// The non-blocking work sharder: callbacks are not kept.
class TCORE_STUB_API SharderNonBlock {
 public:
  using ScheduleFn = std::function<bool(const std::function<void()>&, bool, uint32_t)>;
  using DoTaskFn = std::function<bool()>;
  using SplitEnqueueFn = std::function<bool(const std::function<void()>&, uint32_t)>;
  using SplitSubmitFn = std::function<uint32_t(uint32_t, uint32_t)>;
  using EventHandlerFn = std::function<bool(uint32_t)>;

  static SharderNonBlock& GetInstance();
  void Register(const ScheduleFn& schedule, const DoTaskFn& doTask, uint32_t cpuNum,
                const SplitEnqueueFn& splitEnqueue, const SplitSubmitFn& splitSubmit,
                const EventHandlerFn& eventHandler);

 private:
  SharderNonBlock() = default;
  ScheduleFn schedule_;
  DoTaskFn doTask_;
  SplitEnqueueFn splitEnqueue_;
  SplitSubmitFn splitSubmit_;
  EventHandlerFn eventHandler_;
};

}  // namespace tcore

namespace TcoreSchedule {

enum DeployContext : uint32_t { DEPLOY_CONTEXT_DEVICE = 0, DEPLOY_CONTEXT_HOST = 1, DEPLOY_CONTEXT_VF = 2 };

// Writes the deploy context (1 on the host); 0.
TCORE_STUB_API int32_t GetTcoreDeployContext(DeployContext& deployCtx);
TCORE_STUB_API int32_t ProcMgrBindThread(int32_t tid, const std::vector<uint32_t>& cpus);

struct TaskInfoForMonitor {
  uint64_t serialNo = 0;
  uint64_t taskId = 0;
  uint32_t streamId = 0;
  bool started = false;
};

// The dump task record: stream id, task id, context id, thread id.
struct TaskInfoExt {
  uint32_t streamId = 0;
  uint32_t taskId = 0;
  uint32_t contextId = 0;
  uint32_t threadId = 0;
};

// The key of a sharder task.
struct TCORESharderTaskInfo {
  uint32_t parallelId = 0;
};

// The task and model time-out monitor: never started on the host.
class TCORE_STUB_API TcoreMonitor {
 public:
  static TcoreMonitor& GetInstance();
  int32_t InitMonitor(uint32_t deviceId, bool enable);
  int32_t Run();
  int32_t SetTaskTimeoutFlag();
  int32_t SetModelTimeoutFlag();
  int32_t GetTaskDefaultTimeout();
  void SendKillMsgToHvd();
  void SendKillMsgToHvd(uint64_t code);
  void SetTaskInfo(uint32_t threadIndex, const TaskInfoForMonitor& info);
  void SetOpExecuteTimeOut(uint32_t timeout, uint32_t kernelType);
  void SetTaskStartTime(uint32_t threadIndex);
  void SetTaskEndTime(uint32_t threadIndex);
  void SetTcoreStreamTaskStartTime(uint32_t modelId);
  void SetTcoreStreamTaskEndTime(uint32_t modelId);
  void SetModelStartTime(uint32_t modelId);
  void SetModelEndTime(uint32_t modelId);
  void StopMonitor();
  void Work(TcoreMonitor* monitor);
  void HandleTaskTimeout();
  void HandleModelTimeout();
  void DisableModelTimeout();
  void SetOpTimerStartTime(uint64_t timeout, uint32_t threadIndex);
  void SetOpTimerEndTime(uint64_t threadIndex);
  void HandleOpTimeout();
  void InitAsyncOpTimer();
  void SetOpTimeoutFlag(bool flag);

 private:
  TcoreMonitor() = default;
};

// The operator dump: nothing is parsed or written.
class TCORE_STUB_API OpDumpTaskManager {
 public:
  static OpDumpTaskManager& GetInstance();
  int32_t DumpOpInfo(uint32_t streamId, uint32_t taskId, uint32_t streamId1, uint32_t taskId1);
  int32_t DumpOpInfo(uint32_t streamId, uint32_t taskId, uint32_t streamId1, uint32_t taskId1,
                     std::string& dumpInfo);
  int32_t DumpOpInfo(const TaskInfoExt& task, uint32_t streamId1, uint32_t taskId1, uint32_t contextId1,
                     uint32_t threadId1);
  int32_t DumpOpInfo(const TaskInfoExt& task, const TaskInfoExt& task1, std::string& dumpInfo);
  int32_t DumpOpInfoForUnknowShape(uint64_t opMappingInfoAddr, uint64_t len);
  int32_t LoadOpMappingInfo(const char* info, uint32_t len);
  int32_t LoadOpMappingInfo(const char* info, uint32_t len, uint32_t streamId, uint32_t taskId);
  void ClearResource();

 private:
  OpDumpTaskManager() = default;
};

// Queue and driver-message events 25 and 24: accepted and dropped.
class TCORE_STUB_API TcoreQueueEventProcess {
 public:
  static TcoreQueueEventProcess& GetInstance();
  int32_t ProcessQsMsg(const event_info& event);
  int32_t ProcessDrvMsg(const event_info& event);
  int BareTgid() const { return bareTgid_; }

 private:
  TcoreQueueEventProcess();
  int bareTgid_ = 0;  // the process's bare thread-group id when built
};

// The sharder's task store: nothing is stored.
class TCORE_STUB_API TaskManager {
 public:
  bool AddTask(bool isSplit, const TCORESharderTaskInfo& info, const std::function<void()>& task);
  // True and `task` left untouched.
  bool PopTask(bool isSplit, const TCORESharderTaskInfo& info, std::function<void()>& task);
  void Clear();
};

class TCORE_STUB_API TaskMap {
 public:
  bool AddTask(const TCORESharderTaskInfo& info, const std::function<void()>& task);
  bool PopTask(const TCORESharderTaskInfo& info, std::function<void()>& task);
  void Clear();
};

class TCORE_STUB_API TaskQueue {
 public:
  bool Enqueue(const std::function<void()>& task);
  bool Dequeue(std::function<void()>& task);
  void Clear();
};

namespace mpi {

class TCORE_STUB_API MpiOvraPulseListener {
 public:
  virtual ~MpiOvraPulseListener() = default;
  virtual void OnPulse(const std::chrono::system_clock::time_point& now) = 0;
};

// Media-call statistics: records its creation time and nothing else.
class TCORE_STUB_API MpiOvraStatisticManager : public MpiOvraPulseListener {
 public:
  static MpiOvraStatisticManager& Instance();
  ~MpiOvraStatisticManager() override = default;
  void OnPulse(const std::chrono::system_clock::time_point& now) override;
  void Record();
  void InitMpiOvra();
  int32_t PrintStatisticInfo();
  std::chrono::system_clock::time_point Created() const { return created_; }

 private:
  MpiOvraStatisticManager();
  std::chrono::system_clock::time_point created_;
};

}  // namespace mpi
}  // namespace TcoreSchedule

namespace DataPreprocess {

// Data preprocessing: events 9 and 17 are dropped.
class TCORE_STUB_API TaskQueueMgr {
 public:
  static TaskQueueMgr& GetInstance();
  void OnPreprocessEvent(uint32_t eventId);

 private:
  TaskQueueMgr() = default;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> doneTasks_;
  std::function<void()> callback_;
};

}  // namespace DataPreprocess

namespace qfx {

TCORE_STUB_API int32_t QFXServerInit(uint32_t deviceId, const std::list<uint32_t>& cpus);
TCORE_STUB_API int32_t QFXServerStop();

// Error descriptions of the tensor-transfer server: none are registered.
class TCORE_STUB_API StatusFactory {
 public:
  static StatusFactory& GetInstance();
  void RegisterErrorNo(uint32_t code, const std::string& desc);
  std::string GetErrDesc(uint32_t code);
  std::string GetErrCodeDesc(uint32_t code);

 private:
  StatusFactory() = default;
  std::map<uint32_t, std::string> descriptions_;
};

}  // namespace qfx
