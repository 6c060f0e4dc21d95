/*
 * Keeps one device engine per slot and routes stream and launch calls to it through opaque
 * handles. Calls that use an engine take the slot's lock shared and look the engine up again under
 * it; creation and removal take it exclusively, so an engine cannot vanish under a running call.
 * Each creation gets a new generation number, copied into the handles it serves, which tells a
 * handle of a stopped engine from one of its successor on the same device. Stopping collects the
 * unfinished tasks under the lock and completes them after releasing it.
 */
#include "engine/WexaEngine.h"

#include <memory>
#include <new>

#include "base/ovra_report.h"
#include "engine/Runtime.h"
#include "engine/WexaDev.h"
#include "engine/WexaDevNotifyMgr.h"

namespace Ovra {
namespace {

constexpr const char* kTag = "OVRA";

// The record behind an opaque stream handle; `generation` names the device
// engine that made its stream.
struct StreamHandle {
  // Names the pool the stream returns to and the completion book its launches are filed in.
  StreamType type;
  rtStream_t stream;
  // Picks the slot lock, so it is read before that lock is held; it does not change after
  // creation.
  int32_t devId;
  uint64_t generation;
};

// Holds a slot lock shared or exclusively for its scope.
template <int (*Acquire)(pthread_rwlock_t*)>
class SlotLock {
 public:
  explicit SlotLock(pthread_rwlock_t* lock) : lock_(lock) { Acquire(lock_); }
  ~SlotLock() { pthread_rwlock_unlock(lock_); }
  SlotLock(const SlotLock&) = delete;
  SlotLock& operator=(const SlotLock&) = delete;

 private:
  pthread_rwlock_t* lock_;
};
using SharedLock = SlotLock<pthread_rwlock_rdlock>;
using ExclusiveLock = SlotLock<pthread_rwlock_wrlock>;

}  // namespace

WexaEngine* WexaEngine::Instance() {
  static WexaEngine engine;
  return &engine;
}

WexaEngine::WexaEngine() {
  // The notify manager is made first so that it outlives the engine.
  (void)WexaDevNotifyMgr::Instance();
  // Lock order of a device: this lock (shared) -> the device's initialisation
  // mutex -> a stream-pool mutex; this lock (shared) -> a completion-book
  // mutex. The completion thread takes book mutexes only, so Stop may join it
  // under this lock held exclusively.
  for (uint32_t dev = 0; dev < ovra::kMaxDeviceCount; ++dev) {
    devs_[dev].store(nullptr, std::memory_order_relaxed);
    generations_[dev].store(0, std::memory_order_relaxed);
    pthread_rwlock_init(&locks_[dev], nullptr);
  }
}

// Takes no slot lock, so no other thread may still be inside an engine call.
WexaEngine::~WexaEngine() {
  for (uint32_t dev = 0; dev < ovra::kMaxDeviceCount; ++dev) {
    delete devs_[dev].exchange(nullptr);
    pthread_rwlock_destroy(&locks_[dev]);
  }
}

bool WexaEngine::Start(int32_t devId) {
  if (!ovra::IsValidDeviceId(devId)) {
    OVRA_TLOGE_REPORT(kTag, "device id %d out of range: [0, %u).", devId, ovra::kMaxDeviceCount);
    return false;
  }
  // Answers the common case without the lock. The same test is repeated under the exclusive lock,
  // because two threads may both find no engine here and only one may create it.
  if (devs_[devId].load(std::memory_order_acquire) != nullptr) return true;
  ExclusiveLock lock(&locks_[devId]);
  if (devs_[devId].load(std::memory_order_relaxed) != nullptr) return true;
  try {
    devs_[devId].store(new WexaDev(devId), std::memory_order_release);
    // The counter yields 1 for the first engine of the process, so no engine carries the initial
    // 0. If device 0 starts as 1 and is restarted as 2, handles holding 1 no longer match. Readers
    // of the number hold the lock shared and cannot see the new engine with the old number.
    generations_[devId].store(nextGeneration_.fetch_add(1) + 1, std::memory_order_release);
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE_REPORT(kTag, "catch oom exception.");
    return false;
  }
  return true;
}

void WexaEngine::Stop(int32_t devId) {
  if (!ovra::IsValidDeviceId(devId)) return;
  // Declared outside the locked block so that the engine object is deleted after the lock is
  // released.
  std::unique_ptr<WexaDev> dev;
  WexaDev::InFlightTasks inFlight;
  {
    ExclusiveLock lock(&locks_[devId]);
    dev.reset(devs_[devId].exchange(nullptr));
    // The exclusive lock has waited for running launches and stream calls to leave, which Shutdown
    // requires.
    if (dev) inFlight = dev->Shutdown();
  }
  dev.reset();
  size_t count = 0;
  for (const auto& book : inFlight) count += book.size();
  if (count == 0) return;
  OVRA_TLOGW(kTag, "device %d stopped with %zu tasks in flight, complete them with result 0x%x.", devId, count,
             kStoppedResult);
  for (uint32_t type = 0; type < kStreamTypeCount; ++type) {
    for (const auto& record : inFlight[type]) {
      // Built anew for each task, so a callback that writes to its result does not affect the next
      // one.
      CQ_RESULT result{kStoppedResult, static_cast<uint32_t>(devId)};
      try {
        (void)WexaDevNotifyMgr::Instance().Notify(static_cast<StreamType>(type), record.second, &result);
      } catch (...) {
        // One failing callback must not cost the other tasks their completion.
        OVRA_TLOGE_REPORT(kTag, "notify of stopped task failed, uid:%llu, type:%u.",
                          static_cast<unsigned long long>(record.second), type);
      }
    }
  }
}

int32_t WexaEngine::AllocStream(StreamType type, void** handle) {
  int32_t devId = Runtime::GetDeviceId();
  if (!ovra::IsValidDeviceId(devId)) {
    OVRA_TLOGE_REPORT(kTag, "tvlrtGetDevice failed, deviceId %d out range: [0, %u).", devId, ovra::kMaxDeviceCount);
    return -1;
  }
  // The null test comes first, so a call without a place for the handle does not start the device.
  if (handle == nullptr || !Start(devId)) return -1;
  SharedLock lock(&locks_[devId]);
  WexaDev* dev = devs_[devId].load(std::memory_order_acquire);
  // A Stop may slip in between Start returning and the shared lock being taken.
  if (dev == nullptr) return -1;
  rtStream_t stream = dev->AllocStream(type);
  if (stream == nullptr) return -1;
  StreamHandle* record =
      new (std::nothrow) StreamHandle{type, stream, devId, generations_[devId].load(std::memory_order_acquire)};
  // Without a record nobody could give the stream back later, so it returns to its pool here.
  if (record == nullptr) {
    dev->FreeStream(type, stream);
    return -1;
  }
  *handle = record;
  return 0;
}

// The caller has checked the handle's device id, which indexes both arrays here.
WexaDev* WexaEngine::MakerLocked(const void* handle) const {
  const StreamHandle* record = static_cast<const StreamHandle*>(handle);
  WexaDev* dev = devs_[record->devId].load(std::memory_order_acquire);
  if (dev == nullptr || record->generation != generations_[record->devId].load(std::memory_order_acquire)) {
    return nullptr;
  }
  return dev;
}

int32_t WexaEngine::FreeStream(void* handle) {
  if (handle == nullptr) return -1;
  StreamHandle* record = static_cast<StreamHandle*>(handle);
  if (!ovra::IsValidDeviceId(record->devId)) return -1;
  {
    SharedLock lock(&locks_[record->devId]);
    // A stopped device fails silently; only a device that was started again reaches the logged
    // refusal below.
    if (devs_[record->devId].load(std::memory_order_acquire) == nullptr) return -1;
    WexaDev* dev = MakerLocked(record);
    if (dev == nullptr) {
      // Its stream went with an engine that was stopped since.
      OVRA_TLOGE_REPORT(kTag, "dev %d stream handle was made before its engine was stopped, free it refused.",
                        record->devId);
      return -1;
    }
    dev->FreeStream(record->type, record->stream);
  }
  // Reached only after the stream went back; every failure above leaves the record intact for the
  // caller.
  delete record;
  return 0;
}

// onMaker runs only while the engine that made the stream still runs. In every other case, an
// invalid device id included, there is no stream to return and just the record is deleted.
template <typename OnMaker>
int32_t WexaEngine::LetGo(void* handle, OnMaker onMaker) {
  if (handle == nullptr) return -1;
  StreamHandle* record = static_cast<StreamHandle*>(handle);
  if (ovra::IsValidDeviceId(record->devId)) {
    SharedLock lock(&locks_[record->devId]);
    WexaDev* dev = MakerLocked(record);
    if (dev != nullptr && !onMaker(*dev)) return -1;
  }
  delete record;
  return 0;
}

int32_t WexaEngine::ReleaseStoppedStream(void* handle) {
  // Reaching the callback means the maker still runs, so answering false keeps the handle alive.
  return LetGo(handle, [](WexaDev&) { return false; });
}

int32_t WexaEngine::GiveBackStream(void* handle) {
  return LetGo(handle, [handle](WexaDev& dev) {
    const StreamHandle* record = static_cast<const StreamHandle*>(handle);
    dev.FreeStream(record->type, record->stream);
    return true;
  });
}

// The generation is not compared: the device launches on its own next pooled stream and ignores
// the one passed, so only the handle's type and device matter.
template <typename Entries>
int32_t WexaEngine::Launch(const Entries& entries, void* handle, uint64_t uid, LaunchRefusal* refusal) {
  // Cleared before the first early return, so a caller reusing the object does not read the
  // outcome of an earlier launch.
  if (refusal != nullptr) *refusal = LaunchRefusal{};
  if (handle == nullptr) return -1;
  const StreamHandle* record = static_cast<const StreamHandle*>(handle);
  if (!ovra::IsValidDeviceId(record->devId)) return -1;
  SharedLock lock(&locks_[record->devId]);
  WexaDev* dev = devs_[record->devId].load(std::memory_order_acquire);
  if (dev == nullptr) return -1;
  return dev->LaunchTask(entries, record->type, record->stream, uid, refusal);
}

int32_t WexaEngine::LaunchTask(const Sqe& sqe, void* handle, uint64_t uid, LaunchRefusal* refusal) {
  return Launch(sqe, handle, uid, refusal);
}

// Takes no lock of its own: a second shared acquisition on the launching thread could deadlock
// with a Stop already waiting for the exclusive one.
void WexaEngine::DeliverReport(int32_t devId, tagOvraGrpRptInfo* report) {
  if (!ovra::IsValidDeviceId(devId)) return;
  // The launch in progress holds the device's lock shared.
  WexaDev* dev = devs_[devId].load(std::memory_order_acquire);
  if (dev != nullptr) dev->HandleCallback(report);
}

int32_t WexaEngine::LaunchTask(const std::vector<Sqe>& sqes, void* handle, uint64_t uid, LaunchRefusal* refusal) {
  return Launch(sqes, handle, uid, refusal);
}

}  // namespace Ovra
