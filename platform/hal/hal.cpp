// Driver layer stand-in: answers from the simulated machine's configuration.
// Every function can be made to fail through a fault of its own name.
#include "taven/hal.h"

#include "taven_sim/device_internal.h"
#include "taven_sim/internal.h"

namespace {
// Bits of halMemAlloc's flag word that carry the device id.
constexpr uint64_t kMemFlagDeviceMask = 0x3FF;
}  // namespace

extern "C" {

// Answers for a device of the configured machine; a null value pointer or an id at or above
// device_count is refused.
drvError_t halGetDeviceInfo(uint32_t devId, int32_t moduleType, int32_t infoType, int64_t* value) {
  TAVEN_SIM_RETURN_IF_FAULTED("halGetDeviceInfo");
  if (value == nullptr) return DRV_ERROR_INVALID_VALUE;
  // A copy of the configuration, so both uses below see the same one.
  taven_sim::Config config = taven_sim::GetConfig();
  if (devId >= config.device_count) return DRV_ERROR_INVALID_VALUE;
  // Only module 0 with info 1 carries data: the chip type in bits 8 to 15 and the subtype in bits
  // 0 to 7, so type 0x12 and subtype 0x03 give 0x1203. Other pairs succeed with 0.
  if (moduleType == 0 && infoType == 1) {
    *value = static_cast<int64_t>(((config.chip_type & 0xFFu) << 8) | (config.chip_subtype & 0xFFu));
    return DRV_ERROR_NONE;
  }
  *value = 0;
  return DRV_ERROR_NONE;
}

drvError_t drvGetPlatformInfo(uint32_t* info) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvGetPlatformInfo");
  if (info == nullptr) return DRV_ERROR_INVALID_VALUE;
  *info = taven_sim::GetConfig().run_mode;
  return DRV_ERROR_NONE;
}

drvError_t halGetAPIVersion(int32_t* version) {
  TAVEN_SIM_RETURN_IF_FAULTED("halGetAPIVersion");
  if (version == nullptr) return DRV_ERROR_INVALID_VALUE;
  *version = taven_sim::GetConfig().api_version;
  return DRV_ERROR_NONE;
}

// Forwards to the simulated device memory. The block is requested as kReadOnly, the kind
// halMemFree passes when it gives the block back.
drvError_t halMemAlloc(void** pp, uint64_t size, uint64_t flag) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMemAlloc");
  taven_sim::internal::RecordArgs("halMemAlloc", {static_cast<int64_t>(size), static_cast<int64_t>(flag)});
  // The low ten bits of flag pick the device: 0x1402 & 0x3FF is device 2.
  rtError_t ret = taven_sim::device::MemAlloc(pp, size, taven_sim::MemoryKind::kReadOnly,
                                              static_cast<int32_t>(flag & kMemFlagDeviceMask));
  // Out of memory keeps a code of its own; other runtime errors become an invalid value.
  if (ret == RT_ERROR_MEMORY_ALLOCATION) return DRV_ERROR_OUT_OF_MEMORY;
  return ret == RT_ERROR_NONE ? DRV_ERROR_NONE : DRV_ERROR_INVALID_VALUE;
}

drvError_t halMemFree(void* pp) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMemFree");
  taven_sim::internal::RecordArgs("halMemFree", {static_cast<int64_t>(reinterpret_cast<uintptr_t>(pp))});
  return taven_sim::device::MemFree(pp, taven_sim::MemoryKind::kReadOnly) == RT_ERROR_NONE ? DRV_ERROR_NONE
                                                                                             : DRV_ERROR_INVALID_VALUE;
}

drvError_t halMemGetInfo(uint32_t devId, uint32_t type, void* info) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMemGetInfo");
  // The type is checked before the cast, since it is what says that info points at an
  // address-check request.
  if (info == nullptr || type != HAL_MEM_INFO_TYPE_ADDR_CHECK) return DRV_ERROR_INVALID_VALUE;
  const halMemAddrCheckInfo* check = static_cast<const halMemAddrCheckInfo*>(info);
  // Recorded as taven_sim::Calls("halMemGetInfo"): args devId, type, count,
  // memTypeMask, then the addresses; bytes the 264-byte request as passed.
  taven_sim::Call call;
  call.function = "halMemGetInfo";
  call.args = {static_cast<int64_t>(devId), static_cast<int64_t>(type), static_cast<int64_t>(check->count),
               static_cast<int64_t>(check->memTypeMask)};
  // A null address list adds nothing, so such a request is still recorded before it is refused
  // below.
  for (uint32_t i = 0; check->addrs != nullptr && i < check->count; ++i) {
    call.args.push_back(static_cast<int64_t>(check->addrs[i]));
  }
  const uint8_t* raw = static_cast<const uint8_t*>(info);
  call.bytes.assign(raw, raw + sizeof(halMemAddrCheckInfo));
  taven_sim::RecordCall(call);
  if (check->addrs == nullptr || check->count == 0) return DRV_ERROR_INVALID_VALUE;
  // Finds the lowest and highest address, in whatever order they come: 0x3000, 0x1000 and 0x2000
  // give 0x1000 to 0x3000. Both ends are then tested as one range, so they have to pass within a
  // single kind of memory.
  uint64_t first = check->addrs[0];
  uint64_t last = first;
  for (uint32_t i = 1; i < check->count; ++i) {
    first = check->addrs[i] < first ? check->addrs[i] : first;
    last = check->addrs[i] > last ? check->addrs[i] : last;
  }
  // Device memory and media memory (rtOvraMalloc) of the device both pass.
  const int32_t device = static_cast<int32_t>(devId);
  const bool usable = taven_sim::device::IsMemoryRange(taven_sim::MemoryKind::kDevice, device, first, last) ||
                      taven_sim::device::IsMemoryRange(taven_sim::MemoryKind::kOvra, device, first, last);
  return usable ? DRV_ERROR_NONE : DRV_ERROR_NOT_DEVICE_MEMORY;
}

// Identity: the simulated machine numbers physical devices as the runtime
// indexes them.
drvError_t drvDeviceGetPhyIdByIndex(uint32_t devIndex, uint32_t* phyId) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvDeviceGetPhyIdByIndex");
  if (phyId == nullptr) return DRV_ERROR_INVALID_VALUE;
  *phyId = taven_sim::device::PhysicalDeviceId(devIndex);
  return DRV_ERROR_NONE;
}

}  // extern "C"
