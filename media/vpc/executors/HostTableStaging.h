// Tables that the host computes and the device reads (remap lookup tables,
// stitching tables): built in page-locked host memory and copied to their
// device address in one transfer (one per table when several tables are
// built together in one buffer).
//
// Copy kinds 0 to 3 copy synchronously and free the host buffer before the
// call returns. Kind 6 queues the copy on the caller's stream and never
// waits on or synchronises it: an event of the library's own, made before
// the copy is queued, is recorded on the stream after it, and the buffer
// goes to a process-wide deferred-release list (DeferredRelease). Entries
// whose event completed are freed, without waiting, at the start of every
// staging and when the library unloads; at unload the unfinished ones are
// kept allocated, because the device may still read them.
//
// Thread-safe: the list is DeferredRelease's; everything else works on the
// caller's arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/ovra_log.h"
#include "engine/Runtime.h"

namespace Ovra {
namespace Vpc {

class HostTableStaging {
 public:
  // Fills the host buffer at the given address (`bytes` bytes).
  using Fill = std::function<void(uint64_t hostAddress)>;

  // Allocates `bytes` of page-locked memory, fills it, copies it to `device`
  // with `kind` (and `stream` for kind 6). False, logged and reported as an
  // internal error, when the allocation ("Malloc host buffer failed"), the
  // event of kind 6 or the copy ("Copy buffer from host to device failed")
  // fails; the buffer is then freed at once, and the device memory may hold
  // part of the table. A failed record of the event keeps the buffer
  // allocated for good (the copy is queued): true. An exception of `fill`
  // (std::bad_alloc of a generator) passes to the caller once the buffer is
  // freed; nothing was copied. The lines and reports name `site`, the table
  // build that stages.
  static bool CopyToDevice(const ovra::log::CallSite& site, uint64_t device, uint64_t bytes, MemcpyType kind,
                           void* stream, const Fill& fill);
  // One table of a joint staging: its device address and bytes.
  struct Region {
    uint64_t device;
    uint64_t bytes;
  };
  enum class Status { kCopied, kNoHostMemory, kCopyFailed };
  // Fills the host addresses of the regions, in their order.
  using FillRegions = std::function<void(const std::vector<uint64_t>& hostAddresses)>;

  // The same for several tables filled together: one page-locked buffer
  // holds them all, one fill writes them, then each is copied to its
  // device address in order. kNoHostMemory when the allocation failed
  // (nothing filled or copied), kCopyFailed when the event of kind 6 or a
  // copy failed (the copies after it are not made; the tables before it
  // are on the device); both logged and reported as CopyToDevice does.
  static Status CopyRegionsToDevice(const ovra::log::CallSite& site, const std::vector<Region>& regions,
                                    MemcpyType kind, void* stream, const FillRegions& fill);
  // Frees the buffers whose copies have run; does not wait. Answers how many.
  static size_t ReleaseFinished();
  // Buffers still waiting for their copies.
  static size_t Pending();
};

}  // namespace Vpc
}  // namespace Ovra
