// Driver layer: device and platform information.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t drvError_t;
#define DRV_ERROR_NONE 0
#define DRV_ERROR_INVALID_VALUE 1      // null pointer, size 0, unknown address or info type
#define DRV_ERROR_OUT_OF_MEMORY 6
#define DRV_ERROR_NOT_DEVICE_MEMORY 13 // halMemGetInfo: a range outside device memory

// halMemGetInfo information type 5: whether addresses lie in one block of
// device memory of the device.
#define HAL_MEM_INFO_TYPE_ADDR_CHECK 5

// Request of the address check (264 bytes; zero but its head). The vision
// task checker asks with two addresses (the first and the last byte of a
// picture) and the type mask 10.
typedef struct halMemAddrCheckInfo {
  uint64_t* addrs;       // the addresses to check
  uint32_t count;        // how many
  uint32_t memTypeMask;  // memory types accepted
  uint8_t reserved[248];
} halMemAddrCheckInfo;
static_assert(sizeof(halMemAddrCheckInfo) == 264, "address-check request is 264 bytes");
static_assert(offsetof(halMemAddrCheckInfo, count) == 8, "address-check request layout");
static_assert(offsetof(halMemAddrCheckInfo, memTypeMask) == 12, "address-check request layout");
static_assert(offsetof(halMemAddrCheckInfo, reserved) == 16, "address-check request layout");

extern "C" {
// Device information; module type 0 with info type 1 answers the chip value
// (chip type in bits 8 to 15, sub-type in bits 0 to 7).
drvError_t halGetDeviceInfo(uint32_t devId, int32_t moduleType, int32_t infoType, int64_t* value);
// Run mode: 1 when the caller runs on the host, 0 on the device.
drvError_t drvGetPlatformInfo(uint32_t* info);
// Driver API version.
drvError_t halGetAPIVersion(int32_t* version);

// Device memory of the driver. The flag word carries the device id in its low
// 10 bits; the other bits select the kind of memory (read-only memory for
// command lists and the like).
drvError_t halMemAlloc(void** pp, uint64_t size, uint64_t flag);
drvError_t halMemFree(void* pp);
// Memory information; type HAL_MEM_INFO_TYPE_ADDR_CHECK takes a
// halMemAddrCheckInfo and answers 0 when every address lies in one block of
// device memory of `devId`, DRV_ERROR_NOT_DEVICE_MEMORY otherwise.
drvError_t halMemGetInfo(uint32_t devId, uint32_t type, void* info);
// Physical id of the device with runtime index `devIndex`.
drvError_t drvDeviceGetPhyIdByIndex(uint32_t devIndex, uint32_t* phyId);
}
