// Host stubs of the kernel engine, process manager, device messages, deploy
// context, time-out monitor and operator dump (tcore_host_services.h): fixed
// answers, nothing kept. Test executables link a steerable build of the same
// names instead.
#include "host/tcore_host_services.h"

extern "C" {

// Lets the scheduler make its device-side calls on the host: kernel engine, process manager,
// messages, monitor and dump return at once without looking at their arguments.
// GetTcoreDeployContext alone writes an output; other out-parameters keep what the caller put
// there. The monitor and dump singletons hold nothing that a call changes, so their methods may be
// called in any order and from several threads.
int32_t aeCallInterface(void* kernelRecord) {
  (void)kernelRecord;
  return 0;
}
// soNames is not dereferenced, so a zero count or a null array also gives 0.
int32_t aeBatchLoadKernelSo(uint32_t kernelType, uint32_t count, const char** soNames) {
  (void)kernelType;
  (void)count;
  (void)soNames;
  return 0;
}
int32_t aeCloseSo(uint32_t kernelType, const char* soName) {
  (void)kernelType;
  (void)soName;
  return 0;
}
int32_t HvdDestroy() { return 0; }
int32_t StartupResponse() { return 0; }
// Returns immediately instead of blocking, so a caller cannot use it to hold a thread until
// shutdown.
int32_t WaitForShutDown() { return 0; }
// custPid and firstStart are not written although the result is 0, so both need an initial value
// before the call.
int32_t CreateOrFindCustPid(uint32_t devId, uint32_t soCount, const char** soNames, int32_t hostPid, uint32_t vfId,
                            const char* groupNames, uint32_t groupCount, int32_t* custPid, bool* firstStart) {
  (void)devId;
  (void)soCount;
  (void)soNames;
  (void)hostPid;
  (void)vfId;
  (void)groupNames;
  (void)groupCount;
  (void)custPid;
  (void)firstStart;
  return 0;
}
// The message is neither read nor kept, so its buffer may be reused as soon as the call returns.
int32_t tsDevSendMsgAsync(uint32_t devId, uint32_t tsId, const char* msg, uint32_t len, uint32_t handle) {
  (void)devId;
  (void)tsId;
  (void)msg;
  (void)len;
  (void)handle;
  return 0;
}
int32_t tsDevRecord(uint32_t devId, uint32_t tsId, uint32_t waitType, uint32_t waitId) {
  (void)devId;
  (void)tsId;
  (void)waitType;
  (void)waitId;
  return 0;
}

}  // extern "C"

namespace TcoreSchedule {

int32_t GetTcoreDeployContext(DeployContext& deployCtx) {
  deployCtx = DEPLOY_CONTEXT_HOST;
  return 0;
}
// The thread keeps the CPU affinity it had; a 0 from here does not show that it was pinned.
int32_t ProcMgrBindThread(int32_t tid, const std::vector<uint32_t>& cpus) {
  (void)tid;
  (void)cpus;
  return 0;
}

// --- time-out monitor ---
TcoreMonitor& TcoreMonitor::GetInstance() {
  // Built on the first call. The language makes this initialisation thread-safe, so concurrent
  // first callers get the same object.
  static TcoreMonitor monitor;
  return monitor;
}
int32_t TcoreMonitor::InitMonitor(uint32_t deviceId, bool enable) {
  (void)deviceId;
  (void)enable;
  return 0;
}
// Starts no thread, so StopMonitor has nothing to join and may be called without a Run before it,
// or twice.
int32_t TcoreMonitor::Run() { return 0; }
int32_t TcoreMonitor::SetTaskTimeoutFlag() { return 0; }
int32_t TcoreMonitor::SetModelTimeoutFlag() { return 0; }
int32_t TcoreMonitor::GetTaskDefaultTimeout() { return 0; }
void TcoreMonitor::SendKillMsgToHvd() {}
void TcoreMonitor::SendKillMsgToHvd(uint64_t code) { (void)code; }
void TcoreMonitor::SetTaskInfo(uint32_t threadIndex, const TaskInfoForMonitor& info) {
  (void)threadIndex;
  (void)info;
}
void TcoreMonitor::SetOpExecuteTimeOut(uint32_t timeout, uint32_t kernelType) {
  (void)timeout;
  (void)kernelType;
}
void TcoreMonitor::SetTaskStartTime(uint32_t threadIndex) { (void)threadIndex; }
void TcoreMonitor::SetTaskEndTime(uint32_t threadIndex) { (void)threadIndex; }
void TcoreMonitor::SetTcoreStreamTaskStartTime(uint32_t modelId) { (void)modelId; }
void TcoreMonitor::SetTcoreStreamTaskEndTime(uint32_t modelId) { (void)modelId; }
void TcoreMonitor::SetModelStartTime(uint32_t modelId) { (void)modelId; }
void TcoreMonitor::SetModelEndTime(uint32_t modelId) { (void)modelId; }
void TcoreMonitor::StopMonitor() {}
// Returns rather than looping, so a thread that used this as its body would end at once.
void TcoreMonitor::Work(TcoreMonitor* monitor) { (void)monitor; }
void TcoreMonitor::HandleTaskTimeout() {}
void TcoreMonitor::HandleModelTimeout() {}
void TcoreMonitor::DisableModelTimeout() {}
void TcoreMonitor::SetOpTimerStartTime(uint64_t timeout, uint32_t threadIndex) {
  (void)timeout;
  (void)threadIndex;
}
void TcoreMonitor::SetOpTimerEndTime(uint64_t threadIndex) { (void)threadIndex; }
void TcoreMonitor::HandleOpTimeout() {}
void TcoreMonitor::InitAsyncOpTimer() {}
void TcoreMonitor::SetOpTimeoutFlag(bool flag) { (void)flag; }

// --- operator dump ---
OpDumpTaskManager& OpDumpTaskManager::GetInstance() {
  static OpDumpTaskManager manager;
  return manager;
}
int32_t OpDumpTaskManager::DumpOpInfo(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
// dumpInfo is not cleared: a string reused across calls still holds its earlier text.
int32_t OpDumpTaskManager::DumpOpInfo(uint32_t, uint32_t, uint32_t, uint32_t, std::string&) { return 0; }
int32_t OpDumpTaskManager::DumpOpInfo(const TaskInfoExt&, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
int32_t OpDumpTaskManager::DumpOpInfo(const TaskInfoExt&, const TaskInfoExt&, std::string&) { return 0; }
int32_t OpDumpTaskManager::DumpOpInfoForUnknowShape(uint64_t, uint64_t) { return 0; }
// The mapping is not parsed, so malformed or null input is reported as loaded too.
int32_t OpDumpTaskManager::LoadOpMappingInfo(const char*, uint32_t) { return 0; }
int32_t OpDumpTaskManager::LoadOpMappingInfo(const char*, uint32_t, uint32_t, uint32_t) { return 0; }
void OpDumpTaskManager::ClearResource() {}

}  // namespace TcoreSchedule
