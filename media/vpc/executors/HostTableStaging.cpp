#include "vpc/executors/HostTableStaging.h"

#include "base/ovra_report.h"
#include "engine/DeferredRelease.h"
#include "vpc/processor/VpcRefusal.h"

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
      OVRA_TLOGE(kVpcTag, "keep host table buffer %p at unload, its copy has not run", entry.blocks[0].memory);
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

bool HostTableStaging::CopyToDevice(const ovra::log::CallSite& site, uint64_t device, uint64_t bytes,
                                    MemcpyType kind, void* stream, const Fill& fill) {
  return CopyRegionsToDevice(site, {Region{device, bytes}}, kind, stream,
                             [&](const std::vector<uint64_t>& hosts) { fill(hosts.front()); }) == Status::kCopied;
}

HostTableStaging::Status HostTableStaging::CopyRegionsToDevice(const ovra::log::CallSite& site,
                                                               const std::vector<Region>& regions, MemcpyType kind,
                                                               void* stream, const FillRegions& fill) {
  (void)PendingList().ReleaseCompleted();
  uint64_t total = 0;
  for (const Region& region : regions) total += region.bytes;
  void* host = nullptr;
  if (Runtime::MallocHostMem(&host, total) != 0 || host == nullptr) {
    OVRA_TLOGE_REPORT_AT(site, kVpcTag, "Malloc host buffer failed");
    return Status::kNoHostMemory;
  }
  std::vector<uint64_t> hosts;
  try {
    hosts.reserve(regions.size());
    uint64_t offset = 0;
    for (const Region& region : regions) {
      hosts.push_back(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(host)) + offset);
      offset += region.bytes;
    }
    fill(hosts);
  } catch (...) {
    // Nothing was copied yet: the buffer goes, the failure (a fill that ran
    // out of host memory) stays the caller's.
    (void)Runtime::FreeHostMem(host);
    throw;
  }
  void* event = nullptr;
  if (kind == MEMCPY_ASYNC && Runtime::CreateEvent(&event) != 0) {
    (void)Runtime::FreeHostMem(host);
    OVRA_TLOGE_REPORT_AT(site, kVpcTag, "Create event for host buffer release failed");
    return Status::kCopyFailed;
  }
  size_t copied = 0;
  for (; copied < regions.size(); ++copied) {
    const Region& region = regions[copied];
    void* source = reinterpret_cast<void*>(static_cast<uintptr_t>(hosts[copied]));
    const int32_t ret = Runtime::OvraMemoryCopy(reinterpret_cast<void*>(static_cast<uintptr_t>(region.device)),
                                                region.bytes, source, region.bytes, kind, stream);
    OVRA_TLOGD_AT(site, kVpcTag, "memCpyKind value is %d", static_cast<int32_t>(kind));
    if (ret != 0) break;
  }
  const bool failed = copied < regions.size();
  if (kind != MEMCPY_ASYNC || (failed && copied == 0)) {
    if (event != nullptr) (void)Runtime::DestroyEvent(event);
    (void)Runtime::FreeHostMem(host);
  } else {
    // A failed record keeps the buffer (logged): the queued copies read it.
    (void)PendingList().Hold(event, stream, host, FreeHost);
  }
  if (failed) {
    OVRA_TLOGE_REPORT_AT(site, kVpcTag, "Copy buffer from host to device failed");
    return Status::kCopyFailed;
  }
  return Status::kCopied;
}

size_t HostTableStaging::ReleaseFinished() { return PendingList().ReleaseCompleted(); }

size_t HostTableStaging::Pending() { return PendingList().Pending(); }

}  // namespace Vpc
}  // namespace Ovra
