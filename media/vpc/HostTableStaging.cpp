#include "vpc/HostTableStaging.h"

#include "api/ovra_report.h"
#include "engine/DeferredRelease.h"
#include "vpc/VpcRefusal.h"

namespace Ovra {
namespace Vpc {
namespace {

int32_t FreeHost(void*& memory) { return Runtime::FreeHostMem(memory); }

// The buffers of queued copies. At unload only the finished ones are freed:
// waiting there could block on a stream that will never run again.
class PendingTables {
 public:
  PendingTables() = default;
  PendingTables(const PendingTables&) = delete;
  PendingTables& operator=(const PendingTables&) = delete;
  ~PendingTables() {
    (void)list_.ReleaseCompleted();
    for (DeferredRelease::Entry& entry : list_.TakeAll()) {
      (void)Runtime::DestroyEvent(entry.event);
      OVRA_TLOGE(kVpcTag, "keep host table buffer %p at unload, its copy has not run", entry.memory);
    }
  }
  DeferredRelease& List() { return list_; }

 private:
  DeferredRelease list_;
};

DeferredRelease& PendingList() {
  // Built at the first staging, after the runtime, and destroyed at unload.
  static PendingTables tables;
  return tables.List();
}

}  // namespace

bool HostTableStaging::CopyToDevice(uint64_t device, uint64_t bytes, MemcpyType kind, void* stream,
                                    const Fill& fill) {
  (void)PendingList().ReleaseCompleted();
  void* host = nullptr;
  if (Runtime::MallocHostMem(&host, bytes) != 0 || host == nullptr) {
    OVRA_TLOGE_REPORT(kVpcTag, "Malloc host buffer failed");
    return false;
  }
  fill(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(host)));
  void* event = nullptr;
  if (kind == MEMCPY_ASYNC && Runtime::CreateEvent(&event) != 0) {
    (void)Runtime::FreeHostMem(host);
    OVRA_TLOGE_REPORT(kVpcTag, "Create event for host buffer release failed");
    return false;
  }
  const int32_t ret = Runtime::OvraMemoryCopy(reinterpret_cast<void*>(static_cast<uintptr_t>(device)), bytes, host,
                                              bytes, kind, stream);
  OVRA_TLOGD(kVpcTag, "memCpyKind value is %d", static_cast<int32_t>(kind));
  if (ret != 0) {
    if (event != nullptr) (void)Runtime::DestroyEvent(event);
    (void)Runtime::FreeHostMem(host);
    OVRA_TLOGE_REPORT(kVpcTag, "Copy buffer from host to device failed");
    return false;
  }
  if (kind != MEMCPY_ASYNC) {
    (void)Runtime::FreeHostMem(host);
    return true;
  }
  // A failed record keeps the buffer (logged): the queued copy reads it.
  (void)PendingList().Hold(event, stream, host, FreeHost);
  return true;
}

size_t HostTableStaging::ReleaseFinished() { return PendingList().ReleaseCompleted(); }

size_t HostTableStaging::Pending() { return PendingList().Pending(); }

}  // namespace Vpc
}  // namespace Ovra
