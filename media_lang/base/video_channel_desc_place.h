// The placement of a video channel descriptor (decode or encode) by run
// mode, one piece for both kinds: in host run mode a page-aligned host
// record and a separate device block for its images; in device run mode one
// device block that holds the record with its image in place. The record is
// constructed in place and destroyed before its memory is freed.
//
// A kind provides: `Desc`; `RecordSize()`; `kHostDeviceBytes` (the device
// block of host run mode); `Construct(void* block, site)` (the record with
// its extension area zeroed, or null after its line with the record
// destroyed again); `PlaceOnHost(Desc*, uint64_t block)` and
// `PlaceOnDevice(Desc*)` (its dataBuffer and further buffers); and the lines
// of its failures: `HostRecordFailed(size_t, site)`,
// `ImageFailed(rtError_t, site)`, `NewFailed(site)`. Every line is written
// under `site`, that of the kind's own creation step of the run mode.
//
// Thread-safety: stateless; a record is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ovra_descs.h"
#include "ovra_osal.h"
#include "ovra_util.h"
#include "taven/runtime.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {

// Host run mode; null after the failing step's line, nothing left allocated.
template <typename Kind>
typename Kind::Desc* PlaceVideoChannelDescOnHost(const log::CallSite& site) {
  using Desc = typename Kind::Desc;
  const size_t size = Kind::RecordSize();
  if (size == 0) {
    TVL_LOGE_AT(site, "%s[Check][%s]param must be positive.", "tvlChannelDescSize");
    return nullptr;
  }
  void* record = osalAlignedAlloc(size, static_cast<size_t>(osalGetPageSize()));
  if (record == nullptr) {
    Kind::HostRecordFailed(size, site);
    return nullptr;
  }
  Desc* desc = Kind::Construct(record, site);
  if (desc == nullptr) {
    osalAlignedFree(record);
    return nullptr;
  }
  void* block = nullptr;
  const rtError_t ret = rtMalloc(&block, Kind::kHostDeviceBytes, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    Kind::ImageFailed(ret, site);
    desc->~Desc();
    osalAlignedFree(record);
    return nullptr;
  }
  Kind::PlaceOnHost(desc, AsAddress(block));
  return desc;
}

// Device run mode; null after the failing step's line, nothing left
// allocated.
template <typename Kind>
typename Kind::Desc* PlaceVideoChannelDescOnDevice(const log::CallSite& site) {
  const size_t size = Kind::RecordSize();
  void* block = nullptr;
  const rtError_t ret = rtMalloc(&block, size, kDescMemoryType, kDescModuleId);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL_AT(site, "%s[Malloc][Mem]alloc device memory failed, size = %zu, runtime errorCode = %d", size, ret);
    return nullptr;
  }
  if (block == nullptr) {
    Kind::NewFailed(site);
    return nullptr;
  }
  typename Kind::Desc* desc = Kind::Construct(block, site);
  if (desc == nullptr) {
    FreeDeviceAddr(block);
    return nullptr;
  }
  Kind::PlaceOnDevice(desc);
  return desc;
}

// The record by run mode through the kind's two creation steps; null for
// another run mode (`*known` false then, so that the caller logs its own
// line).
template <typename Desc>
Desc* PlaceVideoChannelDesc(uint32_t runMode, Desc* (*onHost)(), Desc* (*onDevice)(), bool* known) {
  *known = true;
  switch (runMode) {
    case kRunModeHost:
      return onHost();
    case kRunModeDevice:
      return onDevice();
    default:
      *known = false;
      return nullptr;
  }
}

// Destroys the record and frees its memory by run mode (the device block of
// host run mode named by its dataBuffer); false, with nothing released, for
// another run mode.
template <typename Desc>
bool ReleaseVideoChannelDesc(uint32_t runMode, Desc* desc) {
  switch (runMode) {
    case kRunModeHost:
      FreeDeviceBuffer(&desc->dataBuffer.data);
      desc->~Desc();
      osalAlignedFree(desc);
      return true;
    case kRunModeDevice:
      desc->~Desc();
      FreeDeviceAddr(desc);
      return true;
    default:
      return false;
  }
}

}  // namespace ovra
}  // namespace tvl
