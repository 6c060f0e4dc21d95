/*
 * Starts the threads that receive scheduler events, ties them to CPUs and joins them at shutdown.
 * CreateWorker launches the threads, and each runs Work, which sets up its context, pins itself
 * where the deployment calls for it, subscribes to events and enters the event loop. Both sides
 * meet in one status slot and one semaphore per worker: the worker writes its status and then
 * posts, and CreateWorker waits for that post before reading the status. WaitForStop merely joins,
 * so the running flag has to be cleared before it is called.
 */
#include "events/tcoresd_worker.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_device_path.h"
#include "base/tcoresd_env.h"
#include "base/tcoresd_lastword.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_threads_process.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "managers/tcoresd_resource_limit.h"
#include "managers/tcoresd_so_manager.h"
#include "managers/tcoresd_xcomm_api.h"
#include "model/tcoresd_model.h"

extern char** environ;

// Optional driver functions: skipped when the driver does not offer them.
extern "C" int32_t halGetVdevNum(uint32_t* devNum) __attribute__((weak));
extern "C" int32_t halBindCgroup() __attribute__((weak));

namespace TcoreSchedule {

namespace {

constexpr uint32_t kExtDeviceFirst = 32;
constexpr uint32_t kExtDeviceLast = 63;
// 1024 bits make a 128-byte mask; a physical index at or above this cannot be expressed in it.
constexpr uint32_t kCpuSetBits = 1024;
constexpr const char* kTidScript = "/var/add_tcore_tid_to_tasks.sh";

using cgroup::DefaultSigchld;
using cgroup::DirOf;
using cgroup::Exists;
using cgroup::PlainPath;

// The kernel's thread id, not the pthread_t handle: the cgroup script and the process manager
// binding are given this number. It names the calling thread, so it must be read on the worker
// itself.
unsigned long long OwnTid() { return static_cast<unsigned long long>(syscall(SYS_gettid)); }

// The physical CPU of a worker without a logical binding: the device's first
// ccpu, or no pinning when the driver listed none.
uint32_t FirstCcpuPhysIndex(const TcoreDrvManager& drv, uint32_t deviceId) {
  if (drv.ccpuIndexes.empty()) return TcoreDrvManager::kNoPhysIndex;
  // With 8 CPUs per device and 2 as the first ccpu, device 1 gives 1 * 8 + 2 = 10.
  return deviceId * drv.cpuNumPerDevice + drv.ccpuIndexes[0];
}

}  // namespace

ThreadPool& ThreadPool::Instance() {
  static ThreadPool pool;
  return pool;
}

ThreadPool::ThreadPool() {
  // Everything a worker touches is built before the pool, so that at exit
  // the pool is destroyed (and its workers joined) first. The collective
  // libraries' manager among them: it closes them when it goes.
  (void)XcommSoManager::GetInstance();
  (void)TcoreEventManager::GetInstance();
  (void)TcoreEventProcess::GetInstance();
  (void)TcoreMsgSend::GetInstance();
  (void)TcoreModelManager::GetInstance();
  (void)TcoreDrvManager::GetInstance();
  (void)ComputeProcess::GetInstance();
  (void)TcoresdLastword::GetInstance();
  (void)TcoreSoManager::GetInstance();
  (void)TcoreCustSoManager::GetInstance();
  (void)TcoreMonitor::GetInstance();
  (void)TcoreQueueEventProcess::GetInstance();
  (void)OpDumpTaskManager::GetInstance();
  (void)tcore::AsyncEventManager::GetInstance();
  (void)tcore::SharderNonBlock::GetInstance();
  (void)DataPreprocess::TaskQueueMgr::GetInstance();
  (void)BufManager::GetInstance();
  (void)ModelStreamManager::GetInstance();
  TCORE_EVENT("ThreadPool");
}

// The order matters: the running flag goes down first so that the loops can end, the joins come
// before the semaphores are destroyed because workers post into them, and the release threads are
// joined while the models still exist.
ThreadPool::~ThreadPool() {
  ClearPulseNotifyFunc();
  TcoreEventManager::GetInstance().SetRunningFlag(false);
  // Also for a process that exits without a stop: no run starts another
  // task, and a worker inside a collective call (a receive, or the wait for
  // its own send) is ended by the models' aborts, sent again until every
  // worker has left its loop; then the joins end.
  TcoreModelManager& models = TcoreModelManager::GetInstance();
  models.RefuseRuns();
  models.AbortRequestsUntil([this]() { return liveWorkers_.load() == 0; }, TCORE_LOG_SITE);
  WaitForStop();
  // The memory-release threads the workers started use the same objects;
  // they are aborted again (a worker may have started one after the aborts
  // above) before their joins.
  for (TcoreModel& model : models.models) model.AbortAndJoinReleaseThreads(models, TCORE_LOG_SITE);
  DestroySems();
}

// Destroys just the semaphores whose sem_init succeeded, since semCount_ grows one by one. If the
// third of four fails to initialise, two are destroyed. Resetting the count and the array makes a
// second call harmless.
void ThreadPool::DestroySems() {
  for (size_t i = 0; i < semCount_; ++i) (void)sem_destroy(&sems_[i]);
  semCount_ = 0;
  sems_.reset();
}

// Returns TCORE_OK only if every worker was created and reported THREAD_STATUS_OK and the monitor
// then started. On an error, workers that did come up are not joined here; that is left to
// WaitForStop.
uint32_t ThreadPool::CreateWorker() {
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  size_t count = drv.GetTcoreNum();
  const std::vector<uint32_t> deviceList = drv.GetDeviceList();
  // Decided again by every start: a later start with control CPUs binds by
  // logical index again.
  bindByLogicalIndex_ = true;
  // With no CPUs listed for workers, one worker is still created so that events are served. It is
  // not bound by logical index, which also makes it skip AddPidToTask.
  if (count == 0) {
    TCORE_EVENT("tcore total num=[0], create a tcore worker");
    bindByLogicalIndex_ = false;
    count = 1;
  }
  // The previous start's semaphores are no longer waited on.
  DestroySems();
  sems_.reset(new sem_t[count]);
  for (size_t i = 0; i < count; ++i) {
    if (sem_init(&sems_[i], 0, 0) != 0) {
      TCORE_LOGE("sem[%zu] init failed, %s", i, strerror(errno));
      return TCORE_DRV_INIT_FAILED;
    }
    ++semCount_;
  }
  // Sized before the first thread starts, because workers write their own slots without a lock and
  // a later resize would move them. A slot still at INIT after the post counts as a failure.
  statuses_.assign(count, THREAD_STATUS_INIT);
  // Stays in scope for the whole start, which covers the workers' set-up. That set-up may run a
  // script and collect it with waitpid, which fails with ECHILD when SIGCHLD is ignored.
  DefaultSigchld sigchld;
  TCORE_LOGI("set SIGCHLD to %d, old sighandler[%d]", 0, sigchld.OldValue());
  // The single fallback worker uses 1 here, so the division below is valid and picks the first
  // device.
  const uint32_t perDevice = bindByLogicalIndex_ ? drv.GetTcoreNumPerDevice() : 1;
  if (perDevice == 0) {
    TCORE_LOGE("tcore Number error, %lu", 0ul);
    return TCORE_DRV_INIT_FAILED;
  }
  size_t created = 0;
  uint32_t result = TCORE_OK;
  for (; created < count; ++created) {
    // Workers are dealt out in blocks per device. With 4 per device and devices {0, 1}, workers 0
    // to 3 serve device 0, and worker 5 gives 5 / 4 = 1, so device 1. An entry past the list falls
    // back to device 0.
    const size_t entry = created / perDevice;
    const uint32_t deviceId = entry < deviceList.size() ? deviceList[entry] : 0;
    result = CreateOneWorker(created, deviceId);
    if (result != TCORE_OK) break;
  }
  // Every created worker is waited for, also after a failure: none may post
  // into the semaphores of a later start.
  for (size_t i = 0; i < created; ++i) {
    // Bounded by the worker: every path of its set-up posts once.
    int waited = 0;
    // A signal can interrupt sem_wait before the worker has posted, so EINTR means wait again.
    do {
      waited = sem_wait(&sems_[i]);
    } while (waited != 0 && errno == EINTR);
    if (waited != 0) {
      TCORE_LOGE("sem[%zu] wait failed, %s", i, strerror(errno));
      // The first error is kept: a failed thread creation or an earlier worker's failure is not
      // overwritten by later ones.
      if (result == TCORE_OK) result = TCORE_DRV_INIT_FAILED;
    } else if (statuses_[i] != THREAD_STATUS_OK && result == TCORE_OK) {
      TCORE_LOGE("create thread[%zu] failed", i);
      result = TCORE_DRV_INIT_FAILED;
    }
  }
  if (result != TCORE_OK) return result;
  TCORE_LOGI("set SIGCHLD to old sighandler[%d]", sigchld.OldValue());
  // The monitor starts only once all workers have passed their set-up. Its own non-zero code is
  // handed to the caller.
  const int32_t ret = TcoreMonitor::GetInstance().Run();
  if (ret != 0) {
    TCORE_LOGE("tcore monitor run failed, ret[%d]", ret);
    return static_cast<uint32_t>(ret);
  }
  return TCORE_OK;
}

// Returning TCORE_OK means only that the thread exists; whether its set-up worked is learned later
// from its semaphore and status.
uint32_t ThreadPool::CreateOneWorker(uint64_t index, uint32_t deviceId) {
  TCORE_LOGI("CreateOneWorker device[%u]:thread[%zu] started.", deviceId, static_cast<size_t>(index));
  // Counted before the thread exists, so the destructor cannot see zero while a new worker is
  // already running. The catch branch takes the count back when no thread came into being.
  liveWorkers_.fetch_add(1);
  try {
    // Ends when the running flag is cleared; joined by WaitForStop.
    workers_.emplace_back([this, index, deviceId]() {
      Work(index, deviceId);
      // Runs after Work has returned on any of its normal paths, early failures included; the
      // destructor's abort loop ends when this count reaches zero.
      liveWorkers_.fetch_sub(1);
    });
  } catch (const std::exception& e) {
    liveWorkers_.fetch_sub(1);
    TCORE_LOGE("create tcore worker[%zu] failed, %s", static_cast<size_t>(index), e.what());
    return TCORE_DRV_INIT_FAILED;
  }
  return TCORE_OK;
}

// Body of one worker. Every path posts the semaphore exactly once; a path without a post would
// leave CreateWorker waiting forever, so a new early return needs its own PostSem. Early failures
// may leave the status at INIT, which CreateWorker treats like FAILED.
void ThreadPool::Work(uint64_t index, uint32_t deviceId) {
  ThreadPool& pool = Instance();
  const size_t i = static_cast<size_t>(index);
  TCORE_LOGI("Tcore device[%u]:thread[%zu] started.", deviceId, i);
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  tcore::tcoreContext_t ctx{deviceId, 0, static_cast<uint32_t>(drv.HostPid()), drv.vfId};
  tcore::SetUniqueVfId(drv.uniqueVfId);
  if (tcore::tcoreSetContext(&ctx) != 0) {
    TCORE_LOGE("Set tcore context failed, deviceId[%u], thread[%zu].", deviceId, i);
    pool.PostSem(index);
    return;
  }
  const uint32_t group = 0;
  TCORE_LOGI("halEschedSubscribeEvent success, deviceId[%u], groupId[%u], threadIndex[%zu] eventBitmap[%llu].",
             deviceId, group, i, static_cast<unsigned long long>(kWorkerEventBitmap));
  DeployContext deploy = DEPLOY_CONTEXT_HOST;
  if (GetTcoreDeployContext(deploy) != 0) {
    TCORE_LOGE("Get current deploy ctx failed.");
    pool.PostSem(index);
    return;
  }
  // Pinning happens only in the device and VF deployments, where SetAffinity also records the
  // status. Elsewhere the worker runs unpinned and has to be marked OK here, or the start would
  // fail.
  if (deploy == DEPLOY_CONTEXT_DEVICE || deploy == DEPLOY_CONTEXT_VF) {
    if (pool.SetAffinity(index, deviceId) != TCORE_OK) {
      pool.PostSem(index);
      return;
    }
  } else {
    pool.SetThreadStatus(index, THREAD_STATUS_OK);
  }
  const int32_t ret = halEschedSubscribeEvent(deviceId, group, static_cast<uint32_t>(index), kWorkerEventBitmap);
  if (ret != 0) {
    TCORE_LOGE("halEschedSubscribeEvent failed, deviceId[%u], groupId[%u], threadIndex[%zu] eventBitmap[%llu].",
               deviceId, group, i, static_cast<unsigned long long>(kWorkerEventBitmap));
    // A worker that cannot receive events must fail the start.
    pool.SetThreadStatus(index, THREAD_STATUS_FAILED);
    pool.PostSem(index);
    return;
  }
  (void)tcore::SetTcoreThreadIndex(static_cast<uint32_t>(index));
  if (deviceId >= kExtDeviceFirst && deviceId <= kExtDeviceLast) {
    TcoreSoManager::GetInstance().SetDeviceIdToOvra(deviceId);
  }
  TcoreEventManager& events = TcoreEventManager::GetInstance();
  (void)events.DoOnce(static_cast<uint32_t>(index), deviceId, 0);
  // Posted after the first DoOnce, so a successful start implies that each worker has been through
  // one pass. It must precede LoopProcess, which does not return until the worker is to stop.
  pool.PostSem(index);
  events.LoopProcess(static_cast<uint32_t>(index));
  TCORE_LOGI("Tcore device[%u]:thread[%u] stopped.", deviceId, static_cast<uint32_t>(index));
}

// Chooses who does the binding: the process manager if the environment variable is "1", otherwise
// the thread itself. On success both ways have set the status to OK; on failure it is FAILED or
// still INIT.
uint32_t ThreadPool::SetAffinity(uint64_t index, uint32_t deviceId) {
  const size_t i = static_cast<size_t>(index);
  if (EnvIs("PROCMGR_TCORE_CPUSET", "1")) {
    const uint32_t ret = SetAffinityByPm(index, deviceId);
    TCORE_EVENT("tcore bind tid by pm, index[%zu], deviceId[%u], res[%d].", i, deviceId, static_cast<int32_t>(ret));
    return ret;
  }
  const uint32_t ret = SetAffinityBySelf(index, deviceId);
  TCORE_EVENT("tcore bind tid by self, index[%zu], deviceId[%u], res[%d].", i, deviceId, static_cast<int32_t>(ret));
  return ret;
}

// Finds the physical CPU for the calling thread and pins it there. It acts on pthread_self(), so
// it has to run on the worker that owns the index.
uint32_t ThreadPool::SetAffinityBySelf(uint64_t index, uint32_t deviceId) {
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  const size_t i = static_cast<size_t>(index);
  uint32_t logical = 0;
  if (bindByLogicalIndex_) {
    // Done before the pinning because Linux refuses a mask that shares no CPU with the thread's
    // cpuset, and a later move to another cpuset could replace the mask.
    if (AddPidToTask(index) != TCORE_OK) {
      TCORE_LOGE("AddPidToTask failed");
      return TCORE_DRV_INIT_FAILED;
    }
    const uint32_t perDevice = drv.GetTcoreNumPerDevice();
    // Position of the worker within its device: worker 5 with 4 per device becomes 5 % 4 = 1. The
    // zero test avoids a division by zero.
    logical = perDevice == 0 ? 0 : static_cast<uint32_t>(index % perDevice);
  }
  uint32_t physIndex = 0;
  uint32_t devNum = 0;
  // The function is a weak symbol, so its address is null when the driver lacks it. The lookup
  // then takes the plain branch below, and devNum stays 0.
  if (halGetVdevNum != nullptr && deviceId >= kExtDeviceFirst) {
    const int32_t ret = halGetVdevNum(&devNum);
    if (ret != 0) {
      TCORE_LOGE("halGetVdevNum, failed result[%d]", ret);
      return TCORE_DRV_CALL_FAILED;
    }
    if (!bindByLogicalIndex_) {
      physIndex = FirstCcpuPhysIndex(drv, deviceId);
    } else if (devNum != 0) {
      // When the driver reports virtual devices, the CPU comes from the driver manager's own list
      // by logical index, without the device id. An index beyond that list means no pinning.
      physIndex = logical < drv.tcorePhysIndexes.size() ? drv.tcorePhysIndexes[logical] : TcoreDrvManager::kNoPhysIndex;
    } else {
      physIndex = drv.GetTcorePhysIndex(logical, deviceId);
    }
  } else {
    physIndex = bindByLogicalIndex_ ? drv.GetTcorePhysIndex(logical, deviceId) : FirstCcpuPhysIndex(drv, deviceId);
  }
  TCORE_EVENT("[hw]SetAffinityBySelf, physIndex[%u], devNum[%u]", physIndex, devNum);
  // No CPU to pin to is not an error: the worker runs wherever the scheduler puts it, and the
  // start goes on.
  if (physIndex == TcoreDrvManager::kNoPhysIndex) {
    SetThreadStatus(index, THREAD_STATUS_OK);
    return TCORE_OK;
  }
  // With glibc's 128-byte cpu_set_t this is 1024 / (8 * 128) = 1 element; the assertion stops the
  // build if the sizes do not work out.
  cpu_set_t set[kCpuSetBits / (8 * sizeof(cpu_set_t))];
  static_assert(sizeof(set) == kCpuSetBits / 8, "the CPU set holds 1024 bits");
  CPU_ZERO_S(sizeof(set), set);
  // An index of 1024 or more leaves the mask empty. The kernel rejects an empty mask, so such a
  // worker ends as FAILED instead of running unpinned.
  if (physIndex < kCpuSetBits) CPU_SET_S(physIndex, sizeof(set), set);
  // Returns the error number directly and does not set errno, which is why ret is logged.
  const int ret = pthread_setaffinity_np(pthread_self(), sizeof(set), set);
  if (ret != 0) {
    SetThreadStatus(index, THREAD_STATUS_FAILED);
    TCORE_LOGE("set affinity failed ret[%d], tcore logical index[%zu], tcore physical index[%u], device id[%u]", ret,
               static_cast<size_t>(logical), physIndex, deviceId);
    return TCORE_DRV_INIT_FAILED;
  }
  SetThreadStatus(index, THREAD_STATUS_OK);
  TCORE_LOGI("set affinity success, tcore logical index[%zu], tcore physical index[%u], device id[%u]",
             static_cast<size_t>(logical), physIndex, deviceId);
  (void)i;
  return TCORE_OK;
}

// Has the process manager bind the thread, identified by its kernel thread id. Unlike the
// self-binding way it does not call AddPidToTask.
uint32_t ThreadPool::SetAffinityByPm(uint64_t index, uint32_t deviceId) {
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  uint32_t logical = 0;
  if (bindByLogicalIndex_) {
    const uint32_t perDevice = drv.GetTcoreNumPerDevice();
    logical = perDevice == 0 ? 0 : static_cast<uint32_t>(index % perDevice);
  }
  // Device ids from 32 up are looked up by their offset, so device 35 uses the entry of device 3.
  // Without logical binding, logical index 0 is used.
  const uint32_t physIndex =
      drv.GetTcorePhysIndex(logical, deviceId < kExtDeviceFirst ? deviceId : deviceId - kExtDeviceFirst);
  const int32_t tid = static_cast<int32_t>(OwnTid());
  const int32_t ret = ProcMgrBindThread(tid, {physIndex});
  if (ret != 0) {
    SetThreadStatus(index, THREAD_STATUS_FAILED);
    TCORE_LOGE(
        "set affinity failed ret[%d], tcore logical index[%zu], tcore physical index[%u],tid[%u], device id[%u]", ret,
        static_cast<size_t>(logical), physIndex, static_cast<uint32_t>(tid), tcore::ContextDeviceId());
    return TCORE_DRV_INIT_FAILED;
  }
  SetThreadStatus(index, THREAD_STATUS_OK);
  TCORE_LOGI("set affinity success, tcore logical index[%zu], tcore physical index[%u], device id[%u]",
             static_cast<size_t>(logical), physIndex, deviceId);
  return TCORE_OK;
}

// Puts the calling thread into its CPU group by one of two ways: the driver's halBindCgroup, or
// the script. A VF deployment needs neither and succeeds at once.
uint32_t ThreadPool::AddPidToTask(uint64_t index) {
  DeployContext deploy = DEPLOY_CONTEXT_HOST;
  (void)GetTcoreDeployContext(deploy);
  if (deploy == DEPLOY_CONTEXT_VF) return TCORE_OK;
  if (IsHalBindPid()) {
    TCORE_EVENT("Bind pid by hal.");
    // A driver without this optional function counts as success, not failure, so the worker goes
    // on to its pinning.
    if (halBindCgroup == nullptr) return TCORE_OK;
    TCORE_EVENT("AddPidToTask by halBindCgroup");
    const int32_t ret = halBindCgroup();
    if (ret != 0) {
      TCORE_LOGI("halBindCgroup failed, ret[%d]", ret);
      return TCORE_DRV_CALL_FAILED;
    }
    TCORE_LOGI("halBindCgroup success");
    return TCORE_OK;
  }
  TCORE_EVENT("AddPidToTask by WriteTidForAffinity");
  const uint32_t ret = WriteTidForAffinity(index);
  if (ret != TCORE_OK) {
    TCORE_LOGE("WriteTidForAffinity failed, ret[%d]", static_cast<int32_t>(ret));
    return TCORE_DRV_INIT_FAILED;
  }
  TCORE_LOGI("WriteTidForAffinity success");
  return TCORE_OK;
}

uint32_t ThreadPool::WriteTidForAffinity(uint64_t index) {
  if (index >= statuses_.size()) {
    TCORE_LOGE("threadIndex[%zu], out of rank[0, %zu]", static_cast<size_t>(index), statuses_.size());
    return TCORE_DRV_INIT_FAILED;
  }
  const std::string script = DevicePath(kTidScript);
  // A system without the script is accepted: the step is skipped and the worker continues.
  if (!Exists(script)) {
    TCORE_LOGI("Not find add_tcore_tid_to_tasks.sh.");
    return TCORE_OK;
  }
  const std::string dir = DirOf(script);
  const unsigned long long tid = OwnTid();
  int32_t ret = -1;
  // The directory goes unquoted into a shell command, so a path that PlainPath refuses is never
  // run. ret then keeps its -1 and the worker fails.
  if (PlainPath(dir)) {
    ret = ExecuteCmd("cd " + dir + "  && sudo ./add_tcore_tid_to_tasks.sh " + std::to_string(tid));
  }
  if (ret != 0) {
    SetThreadStatus(index, THREAD_STATUS_FAILED);
    TCORE_LOGE("write tid[%llu] to /sys/fs/cgroup/cpuset/TCORE/tasks failed, ret[%d], strerror[%s]", tid, ret,
               strerror(errno));
    return TCORE_DRV_INIT_FAILED;
  }
  return TCORE_OK;
}

// Runs the command through sh and blocks until it ends. The result is the raw wait status, not the
// exit code: exit code 1 comes back as 256 on Linux. Callers should compare with 0 only; -1 means
// the command could not be started or waited for.
int32_t ThreadPool::ExecuteCmd(const std::string& command) {
  if (command.empty()) return -1;
  // posix_spawn, not a hand-made vfork: the process is threaded.
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return -1;
  int status = 0;
  // Waits for this very child, so other children of the process are left alone. An interrupted
  // wait is repeated, otherwise the child would remain uncollected.
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Takes no lock: a worker writes its own slot before it posts, and the semaphore makes the value
// visible to CreateWorker. An index out of range is ignored.
void ThreadPool::SetThreadStatus(uint64_t index, ThreadStatus status) {
  if (index < statuses_.size()) statuses_[index] = status;
}

ThreadStatus ThreadPool::GetThreadStatus(uint64_t index) const {
  return index < statuses_.size() ? statuses_[index] : THREAD_STATUS_INIT;
}

void ThreadPool::PostSem(uint64_t index) {
  // Bounded by the number of initialised semaphores, so an index outside the current set posts
  // nothing.
  if (index < semCount_) (void)sem_post(&sems_[index]);
}

void ThreadPool::WaitForStop() {
  TCORE_EVENT("WaitForStop begin.");
  // Each join waits at most one event wait of the worker after the running
  // flag was cleared.
  for (std::thread& worker : workers_) {
    // Joined threads stay in workers_, so the check lets this run again, for instance from the
    // destructor after an earlier stop.
    if (worker.joinable()) worker.join();
  }
  TCORE_EVENT("WaitForStop end.");
}

}  // namespace TcoreSchedule
