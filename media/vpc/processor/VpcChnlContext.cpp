/*
 * Tracks a channel's tasks from launch to fetched result and keeps the device memory records that
 * go with them. A launch takes a pool record, registers its task id under a fresh number and maps
 * the record by uid; completion puts it into the completed map, where a fetch collects it by the
 * same uid. The registration number ties a fetch to one particular launch, so a reused id cannot
 * satisfy an older wait. The task operations lock for themselves, while the memory, workspace and
 * cost records rely on the caller to serialise access.
 */
#include "vpc/processor/VpcChnlContext.h"

#include <new>

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/Runtime.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr const char* kTag = "VPC";
constexpr const char* kAllocTag = "OVRA";
// The performance sums cover at most this many tasks.
constexpr uint64_t kPerfWindow = 100000;
constexpr int kUidChannelShift = 32;
// Lets the id checks accept a plain task id or a whole uid: 0x300000005 (channel 3, task 5) is
// looked up as 5.
constexpr uint64_t kTaskIdMask = 0xFFFFFFFFull;

}  // namespace

// Runs on whichever thread drops the last reference. A failed free does not stop the loop, so the
// remaining blocks are still released.
DeviceBlocks::~DeviceBlocks() {
  for (void* block : blocks_) {
    // The runtime wrapper logs a failure.
    (void)Runtime::FreeDevMem(block);
  }
}

VpcChnlContext::VpcChnlContext() {
  // A context that cannot fill its pool is never constructed, so the other methods need not check
  // for a missing pool.
  if (!pool_.Fill()) throw std::bad_alloc();
}

VpcChnlContext::~VpcChnlContext() = default;

// --- task pool and maps -------------------------------------------------------

VpcTask* VpcChnlContext::AllocTask(int timeoutMs) { return pool_.Alloc(timeoutMs); }

void VpcChnlContext::FreeTask(VpcTask* task) { pool_.Free(task); }

bool VpcChnlContext::Busy() { return pool_.Busy(); }

bool VpcChnlContext::InsertTaskId(uint32_t taskId, uint64_t uid) {
  std::lock_guard<std::mutex> lock(taskIdMutex_);
  auto it = taskIds_.find(taskId);
  if (it != taskIds_.end()) {
    OVRA_TLOGE_REPORT(kTag, "duplicate taskId: %u, uid: %lu.", taskId, uid);
    return false;
  }
  Registration registration;
  registration.uid = uid;
  // Counting up before use makes the first number 1, which leaves 0 free to mean "any
  // registration". If id 7 is registered, deleted and registered again, it gets 1 and then 2, and
  // a fetch waiting for 1 no longer matches.
  registration.number = ++registrations_;
  taskIds_.emplace(taskId, registration);
  return true;
}

// The result points into taskIds_, so it may be used only while the mutex is held; another thread
// can erase the entry afterwards.
const VpcChnlContext::Registration* VpcChnlContext::AwaitedLocked(uint64_t taskId, uint64_t number) const {
  auto it = taskIds_.find(static_cast<uint32_t>(taskId & kTaskIdMask));
  if (it == taskIds_.end() || it->second.taken) return nullptr;
  if (number != 0 && it->second.number != number) return nullptr;
  return &it->second;
}

bool VpcChnlContext::CheckTaskIdExisted(uint64_t taskId, uint64_t* registration) {
  std::lock_guard<std::mutex> lock(taskIdMutex_);
  const Registration* found = AwaitedLocked(taskId, 0);
  if (found == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "taskId: %lu does not exist.", taskId);
    return false;
  }
  if (registration != nullptr) *registration = found->number;
  return true;
}

bool VpcChnlContext::CheckTaskIdRegistration(uint64_t taskId, uint64_t registration) {
  std::lock_guard<std::mutex> lock(taskIdMutex_);
  if (AwaitedLocked(taskId, registration) == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "taskId: %lu does not exist.", taskId);
    return false;
  }
  return true;
}

void VpcChnlContext::DeleteTaskId(uint32_t taskId) {
  // The uid is copied out because the entry is gone by the time of the wake. The inner block
  // releases taskIdMutex_ first: a fetch takes that mutex while it holds the completed map's, so
  // waking with it held would reverse the lock order and could deadlock.
  uint64_t uid = 0;
  {
    std::lock_guard<std::mutex> lock(taskIdMutex_);
    auto it = taskIds_.find(taskId);
    if (it == taskIds_.end()) return;
    uid = it->second.uid;
    taskIds_.erase(it);
  }
  // Other fetches of the task wait for a record nobody will complete now.
  completed_.Wake(uid);
}

bool VpcChnlContext::Awaited(uint32_t taskId, uint64_t number) {
  std::lock_guard<std::mutex> lock(taskIdMutex_);
  return AwaitedLocked(taskId, number) != nullptr;
}

void VpcChnlContext::MarkTaken(uint32_t taskId, uint64_t number) {
  std::lock_guard<std::mutex> lock(taskIdMutex_);
  auto it = taskIds_.find(taskId);
  // The number is compared so that a newer registration of the same id is not marked by an older
  // fetch. The entry stays in the map, so InsertTaskId refuses the id until DeleteTaskId removes
  // it.
  if (it != taskIds_.end() && it->second.number == number) it->second.taken = true;
}

void VpcChnlContext::MapTask(uint64_t uid, VpcTask* task) { inFlight_.Map(uid, task); }

VpcTask* VpcChnlContext::UnmapTask(uint64_t uid) { return inFlight_.Unmap(uid); }

void VpcChnlContext::CompleteTask(uint64_t uid, VpcTask* task) { completed_.Complete(uid, task); }

VpcTask* VpcChnlContext::CQFetch(int chn, uint32_t taskId, int timeoutMs, bool matchOneTask, bool* couldNotWait,
                                  uint64_t registration) {
  // The lines and reports are this operation's, not the wait's.
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  // Must give the same value as the uid used in CompleteTask, or the fetch waits in vain. Channel
  // 2 with task 9 gives 0x200000009.
  const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(chn)) << kUidChannelShift | taskId;
  // Cleared up front, so a true value after the call comes from this fetch.
  if (couldNotWait != nullptr) *couldNotWait = false;
  const auto onTimeout = [&site, timeoutMs] {
    OVRA_TLOGE_REPORT_AT(site, kTag, "cq fetch timeout, wait for milliseconds:%d.", WaitLimitOf(timeoutMs));
  };
  const auto onNoWait = [&site, couldNotWait] {
    if (couldNotWait != nullptr) {
      *couldNotWait = true;
      return;
    }
    OVRA_TLOGE_REPORT_AT(site, kTag, "%s", kCannotWaitLine);
  };
  // A drain, or a fetch without a registration number, waits for the record alone: it does not
  // look at the task ids and does not mark the task taken.
  if (!matchOneTask || registration == 0) return completed_.Fetch(key, timeoutMs, matchOneTask, onTimeout, onNoWait);
  // Another fetch that took the task, a refused launch that gives its id
  // back, or a later launch that took the id again after Init ends the
  // registration's wait.
  return completed_.Fetch(
      key, timeoutMs, true, [this, taskId, registration] { return Awaited(taskId, registration); },
      [this, taskId, registration] { MarkTaken(taskId, registration); }, onTimeout, onNoWait);
}

// --- result buffers, workspaces -------------------------------------------------

void VpcChnlContext::PushMemoryInfo(uint64_t taskId, MemoryInfo info) { memoryInfos_[taskId] = info; }

// operator[] inserts a zero entry for an unknown id, so CheckMemoryInfoExisted answers true for
// that id from then on.
MemoryInfo VpcChnlContext::QueryMemoryInfo(uint64_t taskId) { return memoryInfos_[taskId]; }

bool VpcChnlContext::CheckMemoryInfoExisted(uint64_t taskId) const { return memoryInfos_.count(taskId) != 0; }

// The key is used at its full 64 bits, unlike in the task id checks, so it must have the same form
// as in PushMemoryInfo. The buffer is freed whether or not the record is marked valid.
bool VpcChnlContext::RemoveMemoryInfo(uint64_t taskId) {
  auto it = memoryInfos_.find(taskId);
  if (it == memoryInfos_.end()) return true;
  void* src = reinterpret_cast<void*>(static_cast<uintptr_t>(it->second.srcDevAddr));
  (void)Runtime::FreeDevMem(src);
  memoryInfos_.erase(it);
  return true;
}

bool VpcChnlContext::TakeMemoryInfo(uint64_t taskId, MemoryInfo& info) {
  auto it = memoryInfos_.find(taskId);
  if (it == memoryInfos_.end()) return false;
  info = it->second;
  // With the record gone, a later RemoveMemoryInfo finds nothing to free, so the buffer has a
  // single owner. When no record exists, `info` is left untouched.
  memoryInfos_.erase(it);
  return true;
}

// Overwriting an entry frees nothing; the memory behind devAddr lives as long as the reference set
// with SetChnWorkspaceOwner or a launch's hold.
void VpcChnlContext::SetChnWorkspace(uint64_t key, ChnWorkspace workspace) { workspaces_[key] = workspace; }

ChnWorkspace VpcChnlContext::GetChnWorkspace(uint64_t key) { return workspaces_[key]; }

void VpcChnlContext::RemoveChnWorkspace(uint64_t key) {
  if (!workspaces_.empty()) workspaces_.erase(key);
}

// --- intermediate buffer ----------------------------------------------------------

int VpcChnlContext::InterMemAlloc(uint64_t& devAddr, uint64_t size) {
  std::shared_ptr<DeviceBlocks> owner;
  try {
    // The owner and its slot are made before the device memory. Add then cannot throw, so an
    // allocated block is never left without an owner.
    owner = std::make_shared<DeviceBlocks>(1);
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE(kAllocTag, "Make shared failed");
    return static_cast<int>(ovra::ERR_VPC_NOMEM);
  }
  void* ptr = nullptr;
  // The old buffer is still held at this point, so both exist for a moment. In return, a failure
  // leaves the channel with its old buffer and record intact.
  int ret = Runtime::MallocDevMem(&ptr, size);
  if (ret != 0) return ret;
  owner->Add(ptr);
  // The old buffer goes with the last launch that holds it.
  interOwner_ = std::move(owner);
  interMem_.devAddr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr));
  interMem_.size = size;
  devAddr = interMem_.devAddr;
  return 0;
}

int VpcChnlContext::InterMemFree() {
  interOwner_.reset();
  // The zeroed record keeps GetUsedInterMem from handing out the retired address for a nonzero
  // size. A second call changes nothing.
  interMem_ = InterMemInfo{0, 0};
  return 0;
}

bool VpcChnlContext::GetUsedInterMem(uint64_t& devAddr, uint64_t needSize) {
  if (interMem_.size < needSize) return false;
  devAddr = interMem_.devAddr;
  return true;
}

// --- references, reset, performance -------------------------------------------------

void VpcChnlContext::DecRef() {
  if (refs_ > 0) {
    --refs_;
    return;
  }
  OVRA_TLOGE_REPORT(kTag, "refs_:%d less than 0.", refs_);
}

void VpcChnlContext::Reset() {
  // Status 1 forgets the stream and its ownership too.
  SetChnlStatus(CHANNEL_STATUS_NOT_CREATED);
}

void VpcChnlContext::GetPerfData(int chn, VpcTimestamp times) {
  // Also protects the modulo below from a zero interval.
  if (perfInterval_ == 0) return;
  // Unsigned differences: each end time must not lie before its start, or the cost wraps to a huge
  // value.
  const uint64_t launchCost = times.launchEnd - times.launchStart;
  const uint64_t fetchCost = times.fetchEnd - times.fetchStart;
  if (perfTaskCount_ < kPerfWindow) {
    launchCostSum_ += launchCost;
    fetchCostSum_ += fetchCost;
    ++perfTaskCount_;
  } else {
    // Task 100001 lands here and starts a new window with its own costs and a count of 1.
    launchCostSum_ = launchCost;
    fetchCostSum_ = fetchCost;
    perfTaskCount_ = 1;
  }
  // With an interval of 100 the lines appear at tasks 100, 200 and so on, each averaging the
  // window so far, not just the last 100. The division truncates: 250 us over 100 tasks logs 2. An
  // interval above 100000 never logs, since the count does not get that far.
  if (perfTaskCount_ % perfInterval_ == 0) {
    OVRA_TLOGEVENT_T(kTag, "chn %d launchWexa average cost %llu us.", chn,
                     static_cast<unsigned long long>(launchCostSum_ / perfTaskCount_));
    OVRA_TLOGEVENT_T(kTag, "chn %d getResult average cost %llu us.", chn,
                     static_cast<unsigned long long>(fetchCostSum_ / perfTaskCount_));
  }
}

}  // namespace Vpc
}  // namespace Ovra
