// What the scheduler learns from and registers with the driver at start: the
// devices it serves, its control CPUs (tcores) and their physical indexes,
// the host process, its virtual-function ids, whether the chip is the VLX
// edition, and the event-scheduling set-up (devices attached, one event group
// per device, event priorities). It also wraps the queue event
// subscriptions, the host-pid binding and the query of the process's shared
// buffer groups.
//
// Thread-safety: InitDrvMgr and InitDrvSchedModule run on the starting
// thread, under the facade's mutex. A start that failed after its workers
// began leaves them running, and a retried start then rewrites the values
// they read: the scalar fields are atomics read without a lock, and the
// device list is copied out under its own mutex (GetDeviceList). The lists
// of physical CPUs and the host process name are read only by the starting
// thread and by the set-up of the workers it creates. The queue
// subscriptions run on workers and touch no field but the group id.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_cpu_driver.h"
#include "host/tcore_context.h"
#include "taven/hal_esched.h"

namespace TcoreSchedule {

// Device-information module and info types of halGetDeviceInfo.
enum DEV_MODULE_TYPE : int32_t {
  MODULE_TYPE_SYSTEM = 0,
  MODULE_TYPE_TCORE = 1,
  MODULE_TYPE_CCPU = 2,
  MODULE_TYPE_DCPU = 3,
  MODULE_TYPE_TSCPU = 5,
  MODULE_TYPE_VF_TCORE = 8,
};
enum DEV_INFO_TYPE : int32_t {
  INFO_TYPE_VERSION = 1,
  INFO_TYPE_CORE_NUM = 3,
  INFO_TYPE_OS_SCHED = 5,
  INFO_TYPE_OCCUPY = 8,
  INFO_TYPE_CORE_NUM_EXT = 20,  // the core count of a device above 31
  INFO_TYPE_OCCUPY_EXT = 21,    // the core bitmap of a device above 31
};

// Process type of the host-pid binding (0 to 4).
typedef int32_t devdrv_process_type;

class TcoreDrvManager {
 public:
  static constexpr uint32_t kNoPhysIndex = 0xFFFF;

  static TcoreDrvManager& GetInstance();
  virtual ~TcoreDrvManager() = default;

  // Reads the devices' CPU information and stores the start values; 21205 on
  // an empty list, a device id above 63 or a failed query.
  int32_t InitDrvMgr(const std::vector<uint32_t>& devices, int32_t hostPid, uint32_t vfId, bool zoneEnabled,
                     tcore::TcoreRunMode runMode, const std::string& hostProcName);
  // Builds the zone managers, then attaches every device, creates its event
  // group and sets the priorities in increasing event id; on a group or
  // priority failure the devices up to the failing one are detached. 21205
  // on failure, or the deploy-context reader's code.
  int32_t InitDrvSchedModule(uint32_t groupId, const std::map<event_id, schedule_priority>& priorities);
  // With the zone flag set: the buffer manager, the six wait managers and the
  // stream registry.
  int32_t InitDrvZone() const;
  void DettachAllDevice(uint64_t lastIndex) const;

  void MarkVlx(uint32_t deviceId);
  int32_t GetNormalTcoreInfo(const std::vector<uint32_t>& devices);
  int32_t GetCcpuInfo(const std::vector<uint32_t>& devices);
  int32_t GetNormalTcoreDCpuInfo(const std::vector<uint32_t>& devices);
  int32_t GetThreadVfTcoreDCpuInfo(const std::vector<uint32_t>& devices);
  void InitDrvMgrCaluniqueVfId(const std::vector<uint32_t>& devices, uint32_t vfId);

  // 0xFFFFFFFF for a null value, the driver's code on failure, else 0.
  int32_t TcoreGetDeviceInfo(uint32_t deviceId, DEV_MODULE_TYPE moduleType, DEV_INFO_TYPE infoType,
                             int64_t* value) const;

  // Queue subscriptions on the calling thread's device: 21003 on failure.
  int32_t SubscribeQueueNotEmptyEvent(uint32_t queueId) const;
  int32_t UnSubscribeQueueNotEmptyEvent(uint32_t queueId) const;
  int32_t SubscribeQueueNotFullEvent(uint32_t queueId) const;
  int32_t UnSubscribeQueueNotFullEvent(uint32_t queueId) const;

  // Binds the host pid on every device: 21001 for a mode above 1 or a type
  // above 4 (no driver call), 21008 for a sign longer than 48 characters,
  // 21206 when the driver refuses (later devices not bound).
  int32_t BindHostPid(const std::string& sign, int32_t mode, uint32_t vfId, devdrv_process_type processType) const;
  // The shared buffer groups of process `pid` into `groups` (no entry: the
  // map is cleared; entries overwrite equal names); 21206 on failure.
  int32_t QueryProcBuffInfo(uint32_t pid, std::map<std::string, GroupShareAttr>& groups);

  uint32_t GetTcoreNum() const;
  uint32_t GetTcoreNumPerDevice() const;
  std::vector<uint32_t> GetDeviceList() const;
  // Physical CPU of control CPU `coreIndex` of the `deviceIndex`-th device;
  // 0xFFFF (no pinning) for an index beyond the tcore list.
  uint32_t GetTcorePhysIndex(uint32_t coreIndex, uint32_t deviceIndex) const;

  const std::string& HostProcName() const { return hostProcName; }
  // The host process the scheduler serves: the one the start named, else
  // this process's own.
  int32_t HostPid() const { return hostPidSet ? hostPid.load() : drvDeviceGetBareTgid(); }

  std::vector<uint32_t> deviceVec;  // written under deviceMutex once workers may run
  std::atomic<uint64_t> deviceNum{0};
  std::atomic<uint32_t> cpuNumPerDevice{0};
  std::atomic<int32_t> hostPid{0};
  std::atomic<uint32_t> groupId{0};
  std::atomic<bool> zoneEnabled{false};
  std::atomic<bool> hostPidSet{false};
  std::atomic<uint32_t> tcoreNum{0};
  std::atomic<uint32_t> firstTcoreIndex{0};
  std::atomic<uint32_t> dcpuBaseIndex{0};
  std::atomic<uint32_t> dcpuNum{0};
  std::atomic<uint32_t> vfId{0};
  std::atomic<uint32_t> uniqueVfId{0};
  std::string hostProcName;
  std::vector<uint32_t> tcorePhysIndexes;
  std::atomic<bool> isVlx{false};
  std::vector<uint32_t> ccpuIndexes;
  mutable std::mutex deviceMutex;  // a leaf: held to copy or replace deviceVec

 private:
  TcoreDrvManager() = default;
  // cpuNumPerDevice, dcpuBaseIndex and dcpuNum from the CPU information of
  // the first device.
  void SetCpuLayout(uint32_t firstDevice, const DrvCpuInfo& info);
};

}  // namespace TcoreSchedule
