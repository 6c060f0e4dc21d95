// Host stubs of the driver's queries about control CPUs, devices, shared
// virtual memory, virtual functions and the host-device channel capacity.
// The library binds them ahead of the driver library's own definitions.
// Each logs its info line first (when info is enabled), then answers.
//
// Thread-safe: no stub keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/tcore_stub_export.h"

// CPU information of a device: counts and whether the operating system
// schedules each kind of CPU.
struct DrvCpuInfo {
  uint32_t ccpu_num;
  uint32_t ccpu_os_sched;
  uint32_t dcpu_num;
  uint32_t dcpu_os_sched;
  uint32_t tcore_num;
  uint32_t tcore_os_sched;
  uint32_t tscpu_num;
  uint32_t tscpu_os_sched;
};
static_assert(sizeof(DrvCpuInfo) == 32, "CPU information is eight u32");

// The host-pid binding record (76 bytes), handed by value.
constexpr uint32_t kProcessSignLength = 49;
struct HostPidBindRecord {
  int32_t hostPid;
  uint32_t vfId;
  uint32_t devId;
  int32_t mode;
  int32_t processType;
  uint32_t signLen;
  char sign[kProcessSignLength];
  uint8_t reserved[3];
};
static_assert(sizeof(HostPidBindRecord) == 76, "binding record is 76 bytes");
static_assert(offsetof(HostPidBindRecord, sign) == 24, "binding record layout");

// Host-device channel capacity: a zero channel type means no host channel.
struct HdcCapacity {
  uint32_t chanType;
  uint32_t maxSegment;
};

// Fixed host answers of the stubs.
constexpr uint32_t kHostTcoreCpuNum = 5;   // drvGetCpuInfo's tcore_num
constexpr int64_t kHostTcoreCoreNum = 64;  // halGetDeviceInfo (1, 3)

extern "C" {
// Sets ccpu_os_sched and dcpu_os_sched to 0 and tcore_num to 5; 0.
TCORE_STUB_API int32_t drvGetCpuInfo(uint32_t devId, DrvCpuInfo* info);
// Module 1 info 3 writes 64, module 1 info 8 writes 0, anything else writes
// nothing; always 0.
TCORE_STUB_API int32_t halGetDeviceInfo(uint32_t devId, int32_t moduleType, int32_t infoType, int64_t* value);
TCORE_STUB_API int32_t drvBindHostPid(HostPidBindRecord record);
TCORE_STUB_API int32_t drvMemInitSvmDevice(int32_t hostPid, uint32_t vfId, uint32_t devId);
// 0; writes no maximum.
TCORE_STUB_API int32_t halGetDeviceVfMax(uint32_t devId, uint32_t* vfMax);
// 0; writes no list.
TCORE_STUB_API int32_t halGetDeviceVfList(uint32_t devId, uint32_t* vfList, uint32_t listLen, uint32_t* vfNum);
// 0; writes nothing.
TCORE_STUB_API int32_t drvHdcGetCapacity(HdcCapacity* capacity);
}
