// Host stubs of the thread-context service (see tcore_context.h).
#include "host/tcore_context.h"

#include <atomic>

#include "base/tcore_log.h"
#ifdef TCORE_TEST_STUBS
#include "taven_sim/internal.h"
#endif

namespace {

// Keeps scheduler context in two scopes. Both contexts and the worker index are thread-local, so a
// thread reads back what it stored itself and inherits nothing from its creator; each worker has
// to set its own. The run mode and the two flags are process-wide atomics. Setters copy values in
// and getters copy them out, so no caller pointer is retained. The other calls keep no value here,
// and their getters do not reflect earlier sets.
thread_local tcore::tcoreContext_t t_context{};
thread_local tcore::tcoreProfContext_t t_profContext{};
thread_local uint32_t t_threadIndex = tcore::kNoThreadIndex;

// Written by the start-up code before the workers exist, read by them after:
// atomics, so that a late reader never races the writer.
std::atomic<uint32_t> g_runMode{tcore::TCORE_RUN_MODE_OFFLINE};
// Each atomic is independent: a reader gets a whole value, but reading several gives no consistent
// snapshot of them together.
std::atomic<bool> g_custTcoreSd{false};
std::atomic<bool> g_cpuMode{false};

}  // namespace

namespace tcore {

int32_t tcoreSetContext(tcoreContext_t* ctx) {
  TCORE_LOGI("Tcore set ctx in stub func[%s].", __func__);
  // The whole record is copied, so ctx may live on the stack. Null leaves the earlier context in
  // place and still returns 0.
  if (ctx != nullptr) t_context = *ctx;
  return 0;
}

TCORE_STUB_WEAK int32_t tcoreGetContext(tcoreContext_t* ctx) {
  TCORE_LOGI("Tcore get ctx in stub func[%s].", __func__);
  if (ctx != nullptr) *ctx = t_context;
  return 0;
}

TCORE_STUB_WEAK int32_t tcoreSetProfContext(const tcoreProfContext_t& ctx) {
  TCORE_LOGI("Tcore set prof ctx in stub func[%s].", __func__);
  t_profContext = ctx;
  return 0;
}

TCORE_STUB_WEAK tcoreProfContext_t tcoreGetProfContext() {
  TCORE_LOGI("Tcore get prof ctx in stub func[%s].", __func__);
  // Returned by value: changing the result does not alter the thread's record until it is passed
  // to tcoreSetProfContext.
  return t_profContext;
}

int32_t InitTaskMonitorContext(uint32_t threadIndex) {
  (void)threadIndex;
  TCORE_LOGI("Init task monitor in stub func[%s].", __func__);
  return 0;
}

int32_t SetTcoreThreadIndex(uint32_t index) {
  TCORE_LOGI("Tcore set thread index in stub func[%s].", __func__);
  // The range is not checked; storing 0xFFFFFFFF makes the thread look as if it had no index.
  t_threadIndex = index;
  return 0;
}

uint32_t GetTcoreThreadIndex() {
  TCORE_LOGI("Tcore get thread index in stub func[%s].", __func__);
  return t_threadIndex;
}

TCORE_STUB_WEAK int32_t SetOpname(const std::string& name) {
  (void)name;
  TCORE_LOGI("Set opname in stub func[%s].", __func__);
  return 0;
}

// `name` stays as the caller left it, even after SetOpname, despite the 0 result.
int32_t GetOpname(uint32_t threadIndex, std::string& name) {
  (void)threadIndex;
  (void)name;
  TCORE_LOGI("Get opname in stub func[%s].", __func__);
  return 0;
}

TCORE_STUB_WEAK int32_t SetTaskAndStreamId(uint64_t taskId, uint32_t streamId) {
  (void)taskId;
  (void)streamId;
  TCORE_LOGI("Set task and streamId in stub func[%s].", __func__);
  return 0;
}

TCORE_STUB_WEAK int32_t SetTcoreRunMode(uint32_t runMode) {
  TCORE_LOGI("Set tcore run mode in stub func[%s].", __func__);
  // Not checked against TcoreRunMode: storing 7 makes GetTcoreRunMode hand back 7.
  g_runMode.store(runMode);
  return 0;
}

TCORE_STUB_WEAK int32_t GetTcoreRunMode(uint32_t& runMode) {
  TCORE_LOGI("Get tcore run mode in stub func[%s].", __func__);
#ifdef TCORE_TEST_STUBS
  // Test build only: a fault named after the stub makes the query fail.
  TAVEN_SIM_RETURN_IF_FAULTED("GetTcoreRunMode");
#endif
  // Gives TCORE_RUN_MODE_OFFLINE (2) until a mode is stored.
  runMode = g_runMode.load();
  return 0;
}

TCORE_STUB_WEAK int32_t SetThreadLocalCtx(const std::string& key, const std::string& value) {
  (void)key;
  (void)value;
  TCORE_LOGI("Set thread local ctx in stub func[%s].", __func__);
  return 0;
}

int32_t GetThreadLocalCtx(const std::string& key, std::string& value) {
  (void)key;
  (void)value;
  TCORE_LOGI("Get thread local ctx in stub func[%s].", __func__);
  return 0;
}

// Still 0 after SetUniqueVfId(3), because that call stores nothing for this one to read.
TCORE_STUB_WEAK uint32_t GetUniqueVfId() {
  TCORE_LOGI("Get unique vf id in stub func[%s].", __func__);
  return 0;
}

TCORE_STUB_WEAK void SetUniqueVfId(uint32_t vfId) {
  (void)vfId;
  TCORE_LOGI("Set unique vfid in stub func[%s].", __func__);
#ifdef TCORE_TEST_STUBS
  // Test build only: the value handed over is recorded.
  taven_sim::internal::RecordArgs("SetUniqueVfId", {vfId});
#endif
}

TCORE_STUB_WEAK void SetCustTcoreSdFlag(bool flag) {
  TCORE_LOGI("Set cust tcoresd flag in stub func[%s].", __func__);
  g_custTcoreSd.store(flag);
}

TCORE_STUB_WEAK bool IsCustTcoreSd() {
  TCORE_LOGI("Get cust tcoresd flag in stub func[%s].", __func__);
  return g_custTcoreSd.load();
}

}  // namespace tcore

namespace TcoreSchedule {

void SetCpuMode(bool cpuMode) {
  TCORE_LOGI("Set cpu mode in stub func[%s].", __func__);
  // Separate from the run mode: setting one does not change the other.
  g_cpuMode.store(cpuMode);
}

bool GetCpuMode() {
  TCORE_LOGI("Get cpu mode in stub func[%s].", __func__);
  return g_cpuMode.load();
}

}  // namespace TcoreSchedule

extern "C" void ClearPulseNotifyFunc() { TCORE_LOGI("call ClearPulseNotifyFunc stub func[%s].", __func__); }
