// Host stubs of the queue events, sharder task stores, media-call
// statistics, asynchronous events, work sharder, data preprocessing and
// tensor-transfer server (tcore_host_services.h): the same in the library and
// in the test builds.
#include "host/tcore_host_services.h"

#include "taven/hal_esched.h"
#ifdef TCORE_TEST_STUBS
#include <vector>

#include "taven_sim/internal.h"
#endif

namespace TcoreSchedule {

// --- queue events ---
TcoreQueueEventProcess::TcoreQueueEventProcess() : bareTgid_(drvDeviceGetBareTgid()) {}
// The constructor reads the bare thread-group id once, during the first call here. BareTgid later
// returns that stored number, so a process forked afterwards would still see its parent's id.
TcoreQueueEventProcess& TcoreQueueEventProcess::GetInstance() {
  static TcoreQueueEventProcess process;
  return process;
}
int32_t TcoreQueueEventProcess::ProcessQsMsg(const event_info&) { return 0; }
int32_t TcoreQueueEventProcess::ProcessDrvMsg(const event_info&) { return 0; }

// --- sharder task stores ---
bool TaskManager::AddTask(bool, const TCORESharderTaskInfo&, const std::function<void()>&) { return true; }
// A true result does not mean a task was delivered. A caller that then invokes `task` runs
// whatever it held before, and an empty std::function throws std::bad_function_call.
bool TaskManager::PopTask(bool, const TCORESharderTaskInfo&, std::function<void()>&) { return true; }
void TaskManager::Clear() {}
bool TaskMap::AddTask(const TCORESharderTaskInfo&, const std::function<void()>&) { return true; }
// Unrelated to AddTask: adding under parallelId 4 and popping 4 gives true twice, yet the added
// callable is not handed back.
bool TaskMap::PopTask(const TCORESharderTaskInfo&, std::function<void()>&) { return true; }
void TaskMap::Clear() {}
bool TaskQueue::Enqueue(const std::function<void()>&) { return true; }
// True even when nothing was enqueued, so a loop that drains until false would not end.
bool TaskQueue::Dequeue(std::function<void()>&) { return true; }
void TaskQueue::Clear() {}

// --- media-call statistics ---
namespace mpi {
MpiOvraStatisticManager::MpiOvraStatisticManager() : created_(std::chrono::system_clock::now()) {}
// The creation time is taken on the first call here, not at program start, and OnPulse does not
// move it.
MpiOvraStatisticManager& MpiOvraStatisticManager::Instance() {
  static MpiOvraStatisticManager manager;
  return manager;
}
void MpiOvraStatisticManager::OnPulse(const std::chrono::system_clock::time_point&) {}
void MpiOvraStatisticManager::Record() {}
void MpiOvraStatisticManager::InitMpiOvra() {}
int32_t MpiOvraStatisticManager::PrintStatisticInfo() { return 0; }
}  // namespace mpi

}  // namespace TcoreSchedule

namespace tcore {

AsyncEventManager& AsyncEventManager::GetInstance() {
  static AsyncEventManager manager;
  return manager;
}
void AsyncEventManager::Register(const std::function<void(void*, uint32_t)>&) {}
void AsyncEventManager::NotifyWait(void*, uint32_t) {}
void AsyncEventManager::ProcessEvent(uint32_t, uint32_t, void*) {}
// Reports success for a repeated id pair too, but ProcessEvent does not run the callback, so
// nothing may wait for it.
bool AsyncEventManager::RegEventCb(uint32_t, uint32_t, const std::function<void(void*)>&, int32_t) { return true; }

SharderNonBlock& SharderNonBlock::GetInstance() {
  static SharderNonBlock sharder;
  return sharder;
}
// None of the five callables is copied into the members, which stay empty; objects they capture
// are not kept alive.
void SharderNonBlock::Register(const ScheduleFn&, const DoTaskFn&, uint32_t, const SplitEnqueueFn&,
                               const SplitSubmitFn&, const EventHandlerFn&) {}

}  // namespace tcore

namespace DataPreprocess {

TaskQueueMgr& TaskQueueMgr::GetInstance() {
  static TaskQueueMgr manager;
  return manager;
}
void TaskQueueMgr::OnPreprocessEvent(uint32_t) {}

}  // namespace DataPreprocess

namespace qfx {

int32_t QFXServerInit(uint32_t deviceId, const std::list<uint32_t>& cpus) {
#ifdef TCORE_TEST_STUBS
  // Test build only: the device, then the CPU list.
  std::vector<int64_t> args{deviceId};
  // CPUs follow in list order: device 0 with CPUs 1 and 2 records {0, 1, 2}, and an empty list
  // records the device alone.
  args.insert(args.end(), cpus.begin(), cpus.end());
  taven_sim::Call call;
  call.function = "QFXServerInit";
  call.args = args;
  taven_sim::RecordCall(call);
#else
  (void)deviceId;
  (void)cpus;
#endif
  return 0;
}
// Succeeds without an earlier QFXServerInit, and when repeated.
int32_t QFXServerStop() { return 0; }

StatusFactory& StatusFactory::GetInstance() {
  static StatusFactory factory;
  return factory;
}
// The description is dropped, so both getters below answer the same for a registered code as for
// an unknown one.
void StatusFactory::RegisterErrorNo(uint32_t, const std::string&) {}
std::string StatusFactory::GetErrDesc(uint32_t) { return std::string(); }
std::string StatusFactory::GetErrCodeDesc(uint32_t) { return std::string(); }

}  // namespace qfx
