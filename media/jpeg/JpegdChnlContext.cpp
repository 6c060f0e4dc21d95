/*
 * Tracks the tasks of one decode channel and decides when the device memory their entries name may
 * be freed. A record leaves the pool through AllocTask, returns by way of CompleteTask and
 * CQFetch, and ReleaseLaunch then frees what its launch booked. Memory that queued entries may
 * still use goes to the hold list instead, through DeferLaunchMemory or HoldWorkspaces. The
 * workspace set is shared by reference, so its last owner, not FreeWorkspace, frees it.
 */
#include "jpeg/JpegdChnlContext.h"

#include <new>

#include "base/ovra_err_code.h"
#include "base/ovra_files.h"
#include "base/ovra_report.h"
#include "engine/Runtime.h"

namespace Ovra {
namespace Jpegd {
namespace {

constexpr const char* kTag = "JPEGD";
// The performance sums cover at most this many samples.

void* PtrOf(uint64_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }

}  // namespace

JpegdChnlContext::JpegdChnlContext() {
  if (!pool_.Fill()) OVRA_TLOGE(kTag, "tasks_.resize or taskCache_.reserve fail\n");
}

TaskInfo* JpegdChnlContext::AllocTask(int32_t timeoutMs) {
  TaskInfo* task = pool_.Alloc(timeoutMs);
  // The record is this caller's from here on.
  if (task != nullptr) *task = TaskInfo{};
  return task;
}

void JpegdChnlContext::FreeLaunchMemory(LaunchMemory& held) {
  for (void*& cmdList : held.cmdLists) (void)Runtime::FreeReadOnlyMem(cmdList);
  for (uint64_t addr : held.workspaces) {
    void* p = PtrOf(addr);
    (void)Runtime::FreeDevMem(p);
  }
  // Emptied so that a second call with the same record cannot free these addresses again.
  held.workspaces.clear();
}

uint64_t JpegdChnlContext::ReleaseLaunch(const TaskInfo* task) {
  LaunchMemory held{};
  uint64_t launchEnd = 0;
  if (!launches_.Take(task, held, launchEnd)) return 0;
  FreeLaunchMemory(held);
  return launchEnd;
}

void JpegdChnlContext::DeferLaunchMemory(const LaunchRefusal& refusal, LaunchMemory& held) {
  DeferredRelease::Entry entry;
  for (void*& cmdList : held.cmdLists) {
    (void)entry.Add(cmdList, &Runtime::FreeReadOnlyMem);
    // The block now belongs to the entry; a slot left set could be freed a second time through
    // `held`.
    cmdList = nullptr;
  }
  // The answers of Add are discarded, so the room must be guaranteed here: two command lists plus
  // a full workspace list.
  static_assert(sizeof(LaunchMemory::cmdLists) / sizeof(void*) + WorkspaceList::kCapacity <=
                    DeferredRelease::kMaxBlocks,
                "one entry holds every block of a launch");
  for (uint64_t addr : held.workspaces) (void)entry.Add(PtrOf(addr), &Runtime::FreeDevMem);
  held.workspaces.clear();
  (void)holds_.Adopt(refusal, std::move(entry));
}

void JpegdChnlContext::CompleteTask(TaskInfo* task) {
  // The run mode selects whether the callback signals after or under the queue's mutex.
  completed_.Push(task, HostRunMode(), [this] { (void)AddPollNotify(); });
}

TaskInfo* JpegdChnlContext::CQFetch(int32_t timeoutMs) {
  return completed_.Fetch(timeoutMs, [this] { (void)SubPollNotify(); });
}

uint32_t JpegdChnlContext::Poll() { return completed_.Ready() ? ovra::kOvraPollIn : 0; }

void JpegdChnlContext::SetPerfInterval(uint32_t interval) {
  std::lock_guard<std::mutex> lock(perfMutex_);
  interval_ = interval;
}

void JpegdChnlContext::GetPerfData(int32_t chn, JpegdTimestamp times) {
  std::lock_guard<std::mutex> lock(perfMutex_);
  if (interval_ == 0) return;
  uint64_t launchAvg = 0;
  uint64_t fetchAvg = 0;
  // Each end stamp must not be earlier than its begin: stamps of 5000 and 5300 us add a cost of
  // 300.
  if (perf_.Add(times.launchEnd - times.launchBegin, times.fetchEnd - times.fetchBegin, interval_, launchAvg,
                fetchAvg)) {
    OVRA_TLOGEVENT(kTag, "chn %u, launchWexa average cost %llu us, getResult average cost %llu us.",
                   static_cast<uint32_t>(chn), static_cast<unsigned long long>(launchAvg),
                   static_cast<unsigned long long>(fetchAvg));
  }
}

JpegdChnlContext::WorkspaceSet::~WorkspaceSet() {
  if (!retired) return;
  for (Workspace& ws : blocks) {
    void* p = PtrOf(ws.addr);
    // The runtime wrapper logs a failure.
    (void)Runtime::FreeDevMem(p);
  }
}

// Builds the set aside and publishes it only when complete. The mutex stays held across the
// allocations, so two callers cannot both find the channel empty.
uint32_t JpegdChnlContext::SetWorkspace(uint32_t size, uint32_t count) {
  std::lock_guard<std::mutex> lock(workspaceMutex_);
  // An existing set is never grown, so this 0 does not promise `size` or `count`; CheckWorkspace
  // tests those.
  if (workspaces_ || count == 0) return 0;
  std::shared_ptr<WorkspaceSet> set;
  try {
    set = std::make_shared<WorkspaceSet>();
    // Reserved before any allocation, so that push_back below cannot throw and lose the address of
    // a block just allocated.
    set->blocks.reserve(count);
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE(kTag, "malloc device image buffer failed");
    return ovra::ERR_VDEC_NOMEM;
  }
  // Freed with the set when an allocation fails.
  set->retired = true;
  for (uint32_t i = 0; i < count; ++i) {
    void* addr = nullptr;
    // If the third of three blocks fails, the return drops `set`, whose destructor frees the first
    // two.
    if (Runtime::MallocDevMem(&addr, size) != 0) {
      OVRA_TLOGE(kTag, "malloc device image buffer failed");
      return ovra::ERR_VDEC_NOMEM;
    }
    set->blocks.push_back(Workspace{size, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(addr))});
  }
  set->retired = false;
  workspaces_ = std::move(set);
  return 0;
}

void JpegdChnlContext::FreeWorkspace() {
  // Declared outside the locked scope, so a final release calls the runtime after the mutex is
  // given up.
  std::shared_ptr<WorkspaceSet> retired;
  {
    std::lock_guard<std::mutex> lock(workspaceMutex_);
    retired.swap(workspaces_);
    // Set before this reference goes, because the last owner may be a launch's hold and the
    // destructor reads the flag then.
    if (retired) retired->retired = true;
  }
  // Frees the set unless a launch still holds it.
}

bool JpegdChnlContext::HoldWorkspaces(void* stream) {
  std::shared_ptr<WorkspaceSet> set;
  {
    std::lock_guard<std::mutex> lock(workspaceMutex_);
    // The copied reference keeps the set alive, so the event is recorded without holding this
    // mutex.
    set = workspaces_;
  }
  return holds_.DeferOwner(stream, std::move(set));
}

void JpegdChnlContext::GetWorkspace(std::vector<uint64_t>& addrs) {
  std::lock_guard<std::mutex> lock(workspaceMutex_);
  addrs.clear();
  if (!workspaces_) return;
  // Plain addresses without a reference: the caller must keep the set from being freed until
  // HoldWorkspaces has taken its own.
  for (const Workspace& ws : workspaces_->blocks) addrs.push_back(ws.addr);
}

uint32_t JpegdChnlContext::GetWorkspaceCount() {
  std::lock_guard<std::mutex> lock(workspaceMutex_);
  return workspaces_ ? static_cast<uint32_t>(workspaces_->blocks.size()) : 0;
}

bool JpegdChnlContext::CheckWorkspace(uint32_t size, uint32_t count) {
  std::lock_guard<std::mutex> lock(workspaceMutex_);
  // The first block stands for all, since SetWorkspace gives each block of a set the same size.
  // Four blocks of 1000 bytes satisfy size 800 with count 4, but not count 5.
  return workspaces_ && !workspaces_->blocks.empty() && workspaces_->blocks.size() >= count &&
         workspaces_->blocks.front().size >= size;
}

}  // namespace Jpegd
}  // namespace Ovra
