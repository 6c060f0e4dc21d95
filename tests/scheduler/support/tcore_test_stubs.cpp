// Steerable build of the scheduler's fixed-answer host stubs
// (tcore_test_stubs.h).
#include "tcore_test_stubs.h"

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "taven_sim/internal.h"

namespace {

// The single record behind the stubs: the Set functions write it and the stubs read it, both under
// `mu`, since the code under test may call from several threads. An empty optional or a missing
// map entry means that no answer was set; the stub then writes its default or leaves the caller's
// output alone. A new field also needs a line in ResetStubs, or one test's value carries over into
// the next.
struct StubState {
  std::mutex mu;
  TcoreSchedule::DeployContext deployCtx = TcoreSchedule::DEPLOY_CONTEXT_HOST;
  // Keyed by {moduleType, infoType}. The device id is no part of the key, so one answer serves
  // every device.
  std::map<std::pair<int32_t, int32_t>, std::vector<int64_t>> deviceInfo;
  std::optional<DrvCpuInfo> cpuInfo;
  std::optional<uint32_t> vfMax;
  std::optional<HdcCapacity> capacity;
  uint64_t tickFreq = 0;
  int32_t engineResult = 0;
  std::function<void(const void*)> engineObserver;
  bool profOpen = false;
  std::shared_ptr<tcore::ProfMessage> lastProf;
  int32_t custPidResult = 0;
  // The pid and the first-start flag to hand out; empty means that both outputs stay untouched.
  std::optional<std::pair<int32_t, bool>> custPid;
};

// Created on first use and never deleted, so a thread or static destructor that still calls a stub
// during process exit finds a live mutex.
StubState& S() {
  static StubState* state = new StubState();
  return *state;
}

// The kernel engine's record (tcore::TqskTsKernel).
constexpr size_t kKernelRecordBytes = 56;

int64_t Addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// The braces at the call sites allow no narrowing: uint32_t, int32_t and bool values convert to
// int64_t by themselves, but a uint64_t variable needs a cast there.
void RecordMember(const char* name, std::initializer_list<int64_t> args) {
  taven_sim::internal::RecordArgs(name, args);
}

}  // namespace

namespace tcore_test {

// TcoreTest::SetUp runs this before each test. It restores the answers only; the calls recorded so
// far are kept by the simulator, not here.
void ResetStubs() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().deployCtx = TcoreSchedule::DEPLOY_CONTEXT_HOST;
  S().deviceInfo.clear();
  S().cpuInfo.reset();
  S().vfMax.reset();
  S().capacity.reset();
  S().tickFreq = 0;
  S().engineResult = 0;
  S().engineObserver = nullptr;
  S().profOpen = false;
  S().lastProf.reset();
  S().custPidResult = 0;
  S().custPid.reset();
}

void SetDeployContext(TcoreSchedule::DeployContext ctx) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().deployCtx = ctx;
}

// Replaces the words set earlier for the same pair and takes precedence over the built-in
// defaults: after SetDeviceInfo(1, 3, {5}), a query for (1, 3) yields 5 instead of
// kHostTcoreCoreNum. An empty vector also counts as an answer, so the query then writes nothing.
void SetDeviceInfo(int32_t moduleType, int32_t infoType, std::vector<int64_t> words) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().deviceInfo[{moduleType, infoType}] = std::move(words);
}

void SetCpuInfo(const DrvCpuInfo& info) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().cpuInfo = info;
}

void SetVfMax(uint32_t vfMax) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().vfMax = vfMax;
}

void SetCapacity(const HdcCapacity& capacity) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().capacity = capacity;
}

void SetTickFreq(uint64_t freq) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().tickFreq = freq;
}

void SetEngineResult(int32_t result) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().engineResult = result;
}

// The observer runs on whichever thread calls aeCallInterface, so with several workers it may run
// concurrently with itself. An empty function switches it off.
void SetEngineObserver(std::function<void(const void* record)> observer) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().engineObserver = std::move(observer);
}

void SetProfOpen(bool open) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().profOpen = open;
}

// Null until SetProfHandle has received a non-null handle since the last reset. The caller shares
// ownership, so the message outlives a later ResetStubs.
std::shared_ptr<tcore::ProfMessage> LastProfMessage() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().lastProf;
}

// The result and the outputs are independent: SetCustPidAnswer(3, 77, true) makes
// CreateOrFindCustPid write 77 and true and still return 3.
void SetCustPidAnswer(int32_t result, int32_t custPid, bool firstStart) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().custPidResult = result;
  S().custPid = std::make_pair(custPid, firstStart);
}

}  // namespace tcore_test

extern "C" {

// --- driver queries ---

int32_t drvGetCpuInfo(uint32_t devId, DrvCpuInfo* info) {
  // Comes before the recording here and in the stubs below, so a call that returns at this point
  // leaves no argument record and no output.
  TAVEN_SIM_RETURN_IF_FAULTED("drvGetCpuInfo");
  taven_sim::internal::RecordArgs("drvGetCpuInfo", {devId});
  // A null output is accepted: the call is already recorded and answers 0.
  if (info == nullptr) return 0;
  std::lock_guard<std::mutex> lock(S().mu);
  // A set answer overwrites the whole structure; the default writes just three fields, so the
  // others keep what the caller put there.
  if (S().cpuInfo) {
    *info = *S().cpuInfo;
  } else {
    info->ccpu_os_sched = 0;
    info->dcpu_os_sched = 0;
    info->tcore_num = kHostTcoreCpuNum;
  }
  return 0;
}

int32_t halGetDeviceInfo(uint32_t devId, int32_t moduleType, int32_t infoType, int64_t* value) {
  TAVEN_SIM_RETURN_IF_FAULTED("halGetDeviceInfo");
  taven_sim::internal::RecordArgs("halGetDeviceInfo", {devId, moduleType, infoType});
  if (value == nullptr) return 0;
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().deviceInfo.find({moduleType, infoType});
  if (it != S().deviceInfo.end()) {
    // The interface carries no buffer length, so the words a test sets must fit the caller's
    // buffer: three words fill value[0] to value[2].
    for (size_t i = 0; i < it->second.size(); ++i) value[i] = it->second[i];
  } else if (moduleType == 1 && infoType == 3) {
    *value = kHostTcoreCoreNum;
  } else if (moduleType == 1 && infoType == 8) {
    *value = 0;
  }
  // A pair with neither a set answer nor a default still succeeds, with `*value` as the caller
  // initialised it.
  return 0;
}

int32_t drvBindHostPid(HostPidBindRecord record) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvBindHostPid");
  taven_sim::Call call;
  call.function = "drvBindHostPid";
  // The record arrives by value, so its raw bytes are kept; a test can copy them back into a
  // HostPidBindRecord to check the fields.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&record);
  call.bytes.assign(raw, raw + sizeof(record));
  taven_sim::RecordCall(call);
  return 0;
}

int32_t drvMemInitSvmDevice(int32_t hostPid, uint32_t vfId, uint32_t devId) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvMemInitSvmDevice");
  taven_sim::internal::RecordArgs("drvMemInitSvmDevice", {hostPid, vfId, devId});
  return 0;
}

int32_t halGetDeviceVfMax(uint32_t devId, uint32_t* vfMax) {
  TAVEN_SIM_RETURN_IF_FAULTED("halGetDeviceVfMax");
  taven_sim::internal::RecordArgs("halGetDeviceVfMax", {devId});
  std::lock_guard<std::mutex> lock(S().mu);
  // Without SetVfMax the call succeeds and the caller's initial value stands.
  if (vfMax != nullptr && S().vfMax) *vfMax = *S().vfMax;
  return 0;
}

// Succeeds without writing the list or its count, so the caller goes on with the values it passed
// in.
int32_t halGetDeviceVfList(uint32_t devId, uint32_t* vfList, uint32_t listLen, uint32_t* vfNum) {
  (void)vfList;
  (void)vfNum;
  TAVEN_SIM_RETURN_IF_FAULTED("halGetDeviceVfList");
  taven_sim::internal::RecordArgs("halGetDeviceVfList", {devId, listLen});
  return 0;
}

int32_t drvHdcGetCapacity(HdcCapacity* capacity) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvHdcGetCapacity");
  std::lock_guard<std::mutex> lock(S().mu);
  if (capacity != nullptr && S().capacity) *capacity = *S().capacity;
  return 0;
}

// --- profiling ---

bool IsProfOpen() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().profOpen;
}
// Constant: SetProfOpen steers IsProfOpen only.
bool IsModelProfOpen() { return false; }
void UpdateMode(uint32_t mode) { taven_sim::internal::RecordArgs("UpdateMode", {mode}); }
void UpdateModelMode(bool modelMode) { taven_sim::internal::RecordArgs("UpdateModelMode", {modelMode}); }
void SendToProfiling(const void* data, uint32_t len) {
  (void)data;
  (void)len;
}
void ReleaseProfiling() {}
void InitProfiling(uint32_t devId, int32_t hostPid) {
  (void)devId;
  (void)hostPid;
}
void InitProfilingDataInfo(uint32_t devId, int32_t hostPid, uint32_t uniqueVfId) {
  taven_sim::internal::RecordArgs("InitProfilingDataInfo", {devId, hostPid, uniqueVfId});
}
// The clock stands still here and in NowMicros, so any duration computed from two readings is 0.
uint64_t GetSystemTick() { return 0; }
uint64_t GetSystemTickFreq() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().tickFreq;
}
int32_t SetProfHandle(std::shared_ptr<tcore::ProfMessage> handle) {
  // Recorded before the move below, which would leave `handle` null. Clearing the handle is
  // recorded as 0 but keeps `lastProf`, so a test can still inspect the message after the code
  // under test has dropped it.
  taven_sim::internal::RecordArgs("SetProfHandle", {handle ? 1 : 0});
  if (handle) {
    std::lock_guard<std::mutex> lock(S().mu);
    S().lastProf = std::move(handle);
  }
  return 0;
}
uint64_t NowMicros() { return 1; }
int32_t SetTprobeReporterCallback(TprobeReporterCallback callback) {
  (void)callback;
  return 0;
}

// --- kernel engine, process manager, device messages ---

int32_t aeCallInterface(void* kernelRecord) {
  TAVEN_SIM_RETURN_IF_FAULTED("aeCallInterface");
  taven_sim::Call call;
  call.function = "aeCallInterface";
  call.args = {Addr(kernelRecord)};
  // Copies the contents as well as the address, because the record may change or be gone once the
  // call returns. A non-null record must have kKernelRecordBytes readable bytes.
  if (kernelRecord != nullptr && taven_sim::CallRecording()) {
    const uint8_t* raw = static_cast<const uint8_t*>(kernelRecord);
    call.bytes.assign(raw, raw + kKernelRecordBytes);
  }
  // Recorded ahead of the observer, which can therefore already find this call among the recorded
  // ones.
  taven_sim::RecordCall(call);
  // Both values are copied under the lock and used after it is released: `mu` is not recursive, so
  // an observer that calls a Set function would otherwise deadlock. The result is also fixed
  // before the observer runs; if it sets 5 while 0 is in force, this call returns 0 and the next
  // one 5.
  std::function<void(const void*)> observer;
  int32_t result = 0;
  {
    std::lock_guard<std::mutex> lock(S().mu);
    observer = S().engineObserver;
    result = S().engineResult;
  }
  if (observer) observer(kernelRecord);
  return result;
}

int32_t aeBatchLoadKernelSo(uint32_t kernelType, uint32_t count, const char** soNames) {
  TAVEN_SIM_RETURN_IF_FAULTED("aeBatchLoadKernelSo");
  taven_sim::Call call;
  call.function = "aeBatchLoadKernelSo";
  call.args = {kernelType, count};
  // A null entry becomes an empty string to keep the positions aligned: {"a.so", nullptr} with
  // count 2 gives {"a.so", ""}. A null array adds no strings, though `count` is still recorded.
  for (uint32_t i = 0; soNames != nullptr && i < count; ++i) call.strings.push_back(soNames[i] ? soNames[i] : "");
  taven_sim::RecordCall(call);
  return 0;
}

int32_t aeCloseSo(uint32_t kernelType, const char* soName) {
  TAVEN_SIM_RETURN_IF_FAULTED("aeCloseSo");
  taven_sim::Call call;
  call.function = "aeCloseSo";
  call.args = {kernelType};
  call.strings = {soName ? soName : ""};
  taven_sim::RecordCall(call);
  return 0;
}

int32_t HvdDestroy() { return 0; }
int32_t StartupResponse() { return 0; }
int32_t WaitForShutDown() { return 0; }

int32_t CreateOrFindCustPid(uint32_t devId, uint32_t soCount, const char** soNames, int32_t hostPid, uint32_t vfId,
                            const char* groupNames, uint32_t groupCount, int32_t* custPid, bool* firstStart) {
  TAVEN_SIM_RETURN_IF_FAULTED("CreateOrFindCustPid");
  taven_sim::Call call;
  call.function = "CreateOrFindCustPid";
  call.args = {devId, soCount, hostPid, vfId, groupCount};
  for (uint32_t i = 0; soNames != nullptr && i < soCount; ++i) call.strings.push_back(soNames[i] ? soNames[i] : "");
  // The group names always come last, after the library names. With a null `soNames` they are the
  // only string, so look at the back rather than at index `soCount`.
  call.strings.push_back(groupNames ? groupNames : "");
  taven_sim::RecordCall(call);
  std::lock_guard<std::mutex> lock(S().mu);
  if (S().custPid) {
    if (custPid != nullptr) *custPid = S().custPid->first;
    if (firstStart != nullptr) *firstStart = S().custPid->second;
  }
  return S().custPidResult;
}

int32_t tsDevSendMsgAsync(uint32_t devId, uint32_t tsId, const char* msg, uint32_t len, uint32_t handle) {
  TAVEN_SIM_RETURN_IF_FAULTED("tsDevSendMsgAsync");
  taven_sim::Call call;
  call.function = "tsDevSendMsgAsync";
  call.args = {devId, tsId, len, handle};
  // The payload is copied, so it can be checked after the sender reuses its buffer. A null message
  // leaves the bytes empty while `len` is still recorded.
  if (msg != nullptr) call.bytes.assign(msg, msg + len);
  taven_sim::RecordCall(call);
  return 0;
}

int32_t tsDevRecord(uint32_t devId, uint32_t tsId, uint32_t waitType, uint32_t waitId) {
  TAVEN_SIM_RETURN_IF_FAULTED("tsDevRecord");
  taven_sim::internal::RecordArgs("tsDevRecord", {devId, tsId, waitType, waitId});
  return 0;
}

}  // extern "C"

namespace tcore {

int32_t ProfModelMessage::ReportProfModelMessage() { return 0; }

}  // namespace tcore

namespace TcoreSchedule {

int32_t GetTcoreDeployContext(DeployContext& deployCtx) {
  TAVEN_SIM_RETURN_IF_FAULTED("GetTcoreDeployContext");
  std::lock_guard<std::mutex> lock(S().mu);
  deployCtx = S().deployCtx;
  return 0;
}

int32_t ProcMgrBindThread(int32_t tid, const std::vector<uint32_t>& cpus) {
  TAVEN_SIM_RETURN_IF_FAULTED("ProcMgrBindThread");
  // Keeps the number of CPUs, not their ids: binding thread 12 to {3, 4, 5} records {12, 3}.
  taven_sim::internal::RecordArgs("ProcMgrBindThread", {tid, static_cast<int64_t>(cpus.size())});
  return 0;
}

// --- time-out monitor: recorded as "TcoreMonitor::<method>" ---
TcoreMonitor& TcoreMonitor::GetInstance() {
  static TcoreMonitor monitor;
  return monitor;
}
int32_t TcoreMonitor::InitMonitor(uint32_t deviceId, bool enable) {
  RecordMember("TcoreMonitor::InitMonitor", {deviceId, enable});
  return 0;
}
// Starts no supervision, and the time-out handlers below are empty, so no time-out fires however
// long a test holds a task.
int32_t TcoreMonitor::Run() { return 0; }
int32_t TcoreMonitor::SetTaskTimeoutFlag() { return 0; }
int32_t TcoreMonitor::SetModelTimeoutFlag() { return 0; }
int32_t TcoreMonitor::GetTaskDefaultTimeout() { return 0; }
void TcoreMonitor::SendKillMsgToHvd() { RecordMember("TcoreMonitor::SendKillMsgToHvd", {}); }
// Shares its recorded name with the overload above; one argument instead of none tells them apart.
void TcoreMonitor::SendKillMsgToHvd(uint64_t code) {
  RecordMember("TcoreMonitor::SendKillMsgToHvd", {static_cast<int64_t>(code)});
}
void TcoreMonitor::SetTaskInfo(uint32_t threadIndex, const TaskInfoForMonitor& info) {
  RecordMember("TcoreMonitor::SetTaskInfo", {threadIndex, static_cast<int64_t>(info.serialNo),
                                             static_cast<int64_t>(info.taskId), info.streamId, info.started});
}
void TcoreMonitor::SetOpExecuteTimeOut(uint32_t timeout, uint32_t kernelType) {
  RecordMember("TcoreMonitor::SetOpExecuteTimeOut", {timeout, kernelType});
}
void TcoreMonitor::SetTaskStartTime(uint32_t threadIndex) {
  RecordMember("TcoreMonitor::SetTaskStartTime", {threadIndex});
}
void TcoreMonitor::SetTaskEndTime(uint32_t threadIndex) { RecordMember("TcoreMonitor::SetTaskEndTime", {threadIndex}); }
void TcoreMonitor::SetTcoreStreamTaskStartTime(uint32_t modelId) {
  RecordMember("TcoreMonitor::SetTcoreStreamTaskStartTime", {modelId});
}
void TcoreMonitor::SetTcoreStreamTaskEndTime(uint32_t modelId) {
  RecordMember("TcoreMonitor::SetTcoreStreamTaskEndTime", {modelId});
}
void TcoreMonitor::SetModelStartTime(uint32_t modelId) { RecordMember("TcoreMonitor::SetModelStartTime", {modelId}); }
void TcoreMonitor::SetModelEndTime(uint32_t modelId) { RecordMember("TcoreMonitor::SetModelEndTime", {modelId}); }
void TcoreMonitor::StopMonitor() { RecordMember("TcoreMonitor::StopMonitor", {}); }
void TcoreMonitor::Work(TcoreMonitor* monitor) { (void)monitor; }
void TcoreMonitor::HandleTaskTimeout() {}
void TcoreMonitor::HandleModelTimeout() {}
void TcoreMonitor::DisableModelTimeout() { RecordMember("TcoreMonitor::DisableModelTimeout", {}); }
// The time-out is recorded first and the thread index second, unlike the other per-thread methods,
// which record the index first.
void TcoreMonitor::SetOpTimerStartTime(uint64_t timeout, uint32_t threadIndex) {
  RecordMember("TcoreMonitor::SetOpTimerStartTime", {static_cast<int64_t>(timeout), threadIndex});
}
void TcoreMonitor::SetOpTimerEndTime(uint64_t threadIndex) {
  RecordMember("TcoreMonitor::SetOpTimerEndTime", {static_cast<int64_t>(threadIndex)});
}
void TcoreMonitor::HandleOpTimeout() {}
void TcoreMonitor::InitAsyncOpTimer() {}
void TcoreMonitor::SetOpTimeoutFlag(bool flag) { RecordMember("TcoreMonitor::SetOpTimeoutFlag", {flag}); }

// --- operator dump: recorded as "OpDumpTaskManager::<method>" ---
OpDumpTaskManager& OpDumpTaskManager::GetInstance() {
  static OpDumpTaskManager manager;
  return manager;
}
// All four overloads share one name for faults and records, so a fault armed for it applies to
// each. This one and the next record four values, the two taking a TaskInfoExt eight.
int32_t OpDumpTaskManager::DumpOpInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  TAVEN_SIM_RETURN_IF_FAULTED("OpDumpTaskManager::DumpOpInfo");
  RecordMember("OpDumpTaskManager::DumpOpInfo", {a, b, c, d});
  return 0;
}
// The string argument is left unchanged, and the record looks the same as that of the overload
// above.
int32_t OpDumpTaskManager::DumpOpInfo(uint32_t a, uint32_t b, uint32_t c, uint32_t d, std::string&) {
  TAVEN_SIM_RETURN_IF_FAULTED("OpDumpTaskManager::DumpOpInfo");
  RecordMember("OpDumpTaskManager::DumpOpInfo", {a, b, c, d});
  return 0;
}
int32_t OpDumpTaskManager::DumpOpInfo(const TaskInfoExt& task, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  TAVEN_SIM_RETURN_IF_FAULTED("OpDumpTaskManager::DumpOpInfo");
  RecordMember("OpDumpTaskManager::DumpOpInfo",
               {task.streamId, task.taskId, task.contextId, task.threadId, a, b, c, d});
  return 0;
}
// Records stream, task, context and thread of both tasks, `task` first. The count of eight matches
// the overload above, so a test must know which one it expects.
int32_t OpDumpTaskManager::DumpOpInfo(const TaskInfoExt& task, const TaskInfoExt& task1, std::string&) {
  TAVEN_SIM_RETURN_IF_FAULTED("OpDumpTaskManager::DumpOpInfo");
  RecordMember("OpDumpTaskManager::DumpOpInfo", {task.streamId, task.taskId, task.contextId, task.threadId,
                                                 task1.streamId, task1.taskId, task1.contextId, task1.threadId});
  return 0;
}
int32_t OpDumpTaskManager::DumpOpInfoForUnknowShape(uint64_t addr, uint64_t len) {
  TAVEN_SIM_RETURN_IF_FAULTED("OpDumpTaskManager::DumpOpInfoForUnknowShape");
  RecordMember("OpDumpTaskManager::DumpOpInfoForUnknowShape", {static_cast<int64_t>(addr), static_cast<int64_t>(len)});
  return 0;
}
// Records the address of `info`, not its contents. The overload below uses the same name and adds
// the stream and task ids, giving four values instead of two.
int32_t OpDumpTaskManager::LoadOpMappingInfo(const char* info, uint32_t len) {
  TAVEN_SIM_RETURN_IF_FAULTED("OpDumpTaskManager::LoadOpMappingInfo");
  RecordMember("OpDumpTaskManager::LoadOpMappingInfo", {Addr(info), len});
  return 0;
}
int32_t OpDumpTaskManager::LoadOpMappingInfo(const char* info, uint32_t len, uint32_t streamId, uint32_t taskId) {
  TAVEN_SIM_RETURN_IF_FAULTED("OpDumpTaskManager::LoadOpMappingInfo");
  RecordMember("OpDumpTaskManager::LoadOpMappingInfo", {Addr(info), len, streamId, taskId});
  return 0;
}
void OpDumpTaskManager::ClearResource() { RecordMember("OpDumpTaskManager::ClearResource", {}); }

}  // namespace TcoreSchedule
