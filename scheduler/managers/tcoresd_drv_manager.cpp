/*
 * Reads the CPU layout of the first device in the list and applies it to the whole start; the
 * other devices are only range-checked, stored and later attached. InitDrvMgr must run before
 * InitDrvSchedModule, which uses the device list, the host process name and the core count it
 * stored. The deploy context is asked for again at each decision and selects which driver queries
 * are made, how core indexes are formed and which group type is created. Worker-side calls then
 * turn the stored layout into physical CPU numbers or pass queue subscriptions on to the driver.
 */
#include "managers/tcoresd_drv_manager.h"

#include <cstring>
#include <memory>
#include <new>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "taven/secstr.h"

namespace TcoreSchedule {

namespace {

// Inclusive limit: id 63 is accepted and 64 makes InitDrvMgr fail.
constexpr uint32_t kMaxDeviceId = 63;
constexpr uint32_t kExtInfoDeviceId = 31;  // devices above it use the extended info types
constexpr uint32_t kVfMaxLimit = 16;
// Number of low bits examined in the plain tcore and ccpu bitmaps; a core at bit 16 or above would
// not be listed.
constexpr uint32_t kBitmapBits = 16;
// Eight 64-bit words, so the bitmap read in the VF context covers core indexes 0 to 511.
constexpr uint32_t kVfBitmapWords = 8;
constexpr uint32_t kHwVersionVlx = 2;
// Exclusive limit: modes 0 and 1 pass.
constexpr int32_t kPlatModeLimit = 2;
// Exclusive limit: process types 0 to 4 pass.
constexpr int32_t kProcessTypeLimit = 5;
constexpr uint32_t kGroupTypeShared = 2;
constexpr uint32_t kGroupTypeExclusive = 1;
constexpr int32_t kQueueSubscribeType = 2;
// 36864 bytes, both the size of the reply buffer and the largest reply length that
// QueryProcBuffInfo accepts.
constexpr uint32_t kGroupQueryBytes = 0x9000;
// Width of the name field at the start of each group entry; the share attributes begin right after
// it.
constexpr uint32_t kGroupNameBytes = 32;
constexpr uint32_t kWaitIdsModel = 1024;
constexpr uint32_t kWaitIdsQueue = 8192;

// The deploy context; the host value when the reader fails.
DeployContext CurrentDeployContext() {
  // Starts as host because the reader's return code is dropped; callers that must notice a failed
  // read call GetTcoreDeployContext themselves, as InitDrvSchedModule does.
  DeployContext ctx = DEPLOY_CONTEXT_HOST;
  (void)GetTcoreDeployContext(ctx);
  return ctx;
}

}  // namespace

TcoreDrvManager& TcoreDrvManager::GetInstance() {
  static TcoreDrvManager manager;
  return manager;
}

// Runs the queries first and stores the device list, host pid, vf id and process name only after
// every check has passed. The values the query helpers set on the way, such as isVlx and tcoreNum,
// stay changed when a later step fails.
int32_t TcoreDrvManager::InitDrvMgr(const std::vector<uint32_t>& devices, int32_t pid, uint32_t vf, bool zone,
                                    tcore::TcoreRunMode runMode, const std::string& procName) {
  if (devices.empty()) {
    TCORE_LOGE("deviceList is empty, deviceNum[%zu]", devices.size());
    return TCORE_DRV_INIT_FAILED;
  }
  // Has no result to check: a failed version query only leaves isVlx false and the start goes on.
  MarkVlx(devices[0]);
  int32_t ret = GetNormalTcoreInfo(devices);
  if (ret != 0) {
    TCORE_LOGE("GetNormalTcoreInfo error, ret[%d]", ret);
    return TCORE_DRV_INIT_FAILED;
  }
  ret = GetCcpuInfo(devices);
  if (ret != 0) {
    TCORE_LOGE("GetCcpuInfo error, ret[%d]", ret);
    return TCORE_DRV_INIT_FAILED;
  }
  deviceNum = devices.size();
  for (uint32_t device : devices) {
    if (device > kMaxDeviceId) {
      TCORE_LOGE("invalid device id[%u]", device);
      return TCORE_DRV_INIT_FAILED;
    }
  }
  // Offline mode with a nonzero vf collects the CPU counts one field at a time; every other
  // combination takes the path that gets them in a single driver call.
  if (runMode == tcore::TCORE_RUN_MODE_OFFLINE && vf != 0) {
    ret = GetThreadVfTcoreDCpuInfo(devices);
  } else {
    ret = GetNormalTcoreDCpuInfo(devices);
  }
  if (ret != 0) {
    TCORE_LOGE("get cpu info failed, ret[%d], vfId[%u], runMode[%u]", ret, vf, static_cast<uint32_t>(runMode));
    return TCORE_DRV_INIT_FAILED;
  }
  InitDrvMgrCaluniqueVfId(devices, vf);
  TCORE_EVENT("host pid[%d], host proc name[%s], vf id[%u], first tcore index[%u], tcore num[%u], "
              "dcpu base index[%u], dcpu num[%u]",
              pid, procName.c_str(), vf, firstTcoreIndex.load(), tcoreNum.load(), dcpuBaseIndex.load(), dcpuNum.load());
  {
    // Workers left over from an earlier failed start may be copying the list through
    // GetDeviceList, so it is replaced under the mutex.
    std::lock_guard<std::mutex> lock(deviceMutex);
    deviceVec = devices;
  }
  hostPid = pid;
  vfId = vf;
  // Set after hostPid: HostPid() tests this flag first, so a reader that sees true also sees the
  // pid stored above rather than the initial 0.
  hostPidSet = true;
  zoneEnabled = zone;
  hostProcName = procName;
  return 0;
}

// Decides isVlx from the chip version of one device. The host context skips the query and counts
// as not VLX, as does a failed query.
void TcoreDrvManager::MarkVlx(uint32_t deviceId) {
  if (CurrentDeployContext() == DEPLOY_CONTEXT_HOST) {
    isVlx = false;
    return;
  }
  int64_t chip = 0;
  const int32_t ret = halGetDeviceInfo(deviceId, MODULE_TYPE_SYSTEM, INFO_TYPE_VERSION, &chip);
  if (ret != 0) {
    TCORE_LOGE("get device[%u] cpu info failed, ret[%d].", deviceId, ret);
    isVlx = false;
    return;
  }
  // The version is the second lowest byte of the chip value. For example 0x0210 shifted right by 8
  // gives 2, which equals kHwVersionVlx; the cast to unsigned keeps sign bits out of the shift.
  const int version = static_cast<int>((static_cast<uint64_t>(chip) >> 8) & 0xFF);
  TCORE_EVENT("Get hardware version[%d] success.", version);
  isVlx = (version == static_cast<int>(kHwVersionVlx));
}

// Fills tcoreNum and tcorePhysIndexes from the first device. The VF context reads an eight-word
// bitmap, the host context numbers the cores itself, and any other context reads a single word
// whose set bits must match the count.
int32_t TcoreDrvManager::GetNormalTcoreInfo(const std::vector<uint32_t>& devices) {
  // A retried start must not append to the indexes of the earlier one, since GetTcorePhysIndex
  // uses the position in this list as the core index.
  tcorePhysIndexes.clear();
  const uint32_t device = devices[0];
  const DeployContext ctx = CurrentDeployContext();
  if (ctx == DEPLOY_CONTEXT_VF) {
    int64_t count = 0;
    // The driver writes through a plain int64_t pointer and is told no size here, so the array
    // must hold all the words it returns for this query.
    int64_t words[kVfBitmapWords] = {};
    if (TcoreGetDeviceInfo(device, MODULE_TYPE_VF_TCORE, INFO_TYPE_CORE_NUM, &count) != 0 ||
        TcoreGetDeviceInfo(device, MODULE_TYPE_VF_TCORE, INFO_TYPE_OCCUPY, words) != 0) {
      return TCORE_DRV_INIT_FAILED;
    }
    TCORE_EVENT("halGetDeviceInfo tcoreNum[%lu]", static_cast<unsigned long>(count));
    tcoreNum = static_cast<uint32_t>(count);
    for (uint32_t j = 0; j < kVfBitmapWords; ++j) {
      const uint64_t word = static_cast<uint64_t>(words[j]);
      TCORE_EVENT("halGetDeviceInfo bitmap[%u], [%llu]", j, static_cast<unsigned long long>(word));
      for (uint32_t i = 0; i < 64; ++i) {
        // Word and bit together give the index: bit 3 of word 1 is core 1 * 64 + 3 = 67. The
        // number of set bits is not compared with the count here.
        if ((word >> i) & 1u) tcorePhysIndexes.push_back(j * 64 + i);
      }
    }
    return 0;
  }
  // Devices 32 to 63 are asked with the _EXT info types for both count and bitmap; the two must be
  // switched together so that they describe the same device.
  const bool ext = device > kExtInfoDeviceId;
  int64_t num = 0;
  int64_t bitmap = 0;
  if (TcoreGetDeviceInfo(device, MODULE_TYPE_TCORE, ext ? INFO_TYPE_CORE_NUM_EXT : INFO_TYPE_CORE_NUM, &num) != 0 ||
      TcoreGetDeviceInfo(device, MODULE_TYPE_TCORE, ext ? INFO_TYPE_OCCUPY_EXT : INFO_TYPE_OCCUPY, &bitmap) != 0) {
    return TCORE_DRV_INIT_FAILED;
  }
  TCORE_EVENT("tcoreBitMap[%lld], tcoreNum[%lld]", static_cast<long long>(bitmap), static_cast<long long>(num));
  tcoreNum = static_cast<uint32_t>(num);
  if (ctx == DEPLOY_CONTEXT_HOST) {
    // On the host the bitmap is not used: the indexes are simply 0 to tcoreNum - 1.
    for (uint32_t i = 0; i < tcoreNum; ++i) tcorePhysIndexes.push_back(i);
    return 0;
  }
  for (uint32_t i = 0; i < kBitmapBits; ++i) {
    // Bit positions become physical indexes in rising order: bitmap 0xFC gives 2, 3, 4, 5, 6, 7,
    // so logical core 0 is physical core 2.
    if ((static_cast<uint64_t>(bitmap) >> i) & 1u) tcorePhysIndexes.push_back(i);
  }
  // Count and bitmap come from separate queries and must agree: 0xFC has six set bits, so any
  // count other than 6 stops the start before a core could be given a wrong index.
  if (static_cast<int64_t>(tcorePhysIndexes.size()) != num) {
    TCORE_LOGE("tcorenum bitmap error, tcoreNum[%lld],tcoreIdVecSize[%u]", static_cast<long long>(num),
               static_cast<uint32_t>(tcorePhysIndexes.size()));
    return TCORE_DRV_INIT_FAILED;
  }
  return 0;
}

// Records the control CPUs of the first device from the set bits of its bitmap; 0x3, for instance,
// yields indexes 0 and 1.
int32_t TcoreDrvManager::GetCcpuInfo(const std::vector<uint32_t>& devices) {
  int64_t bitmap = 0;
  if (TcoreGetDeviceInfo(devices[0], MODULE_TYPE_CCPU, INFO_TYPE_OCCUPY, &bitmap) != 0) {
    return TCORE_DRV_INIT_FAILED;
  }
  TCORE_EVENT("ccpuBitMap[%lld]", static_cast<long long>(bitmap));
  for (uint32_t i = 0; i < kBitmapBits; ++i) {
    if ((static_cast<uint64_t>(bitmap) >> i) & 1u) ccpuIndexes.push_back(i);
  }
  return 0;
}

// Derives the per-device CPU stride that GetTcorePhysIndex multiplies by, and the index of the
// first dcpu. With one ccpu, one dcpu and six tcores, all with os_sched 1, and no tscpu, the
// stride is 8; for device 1 the dcpu base is 1 * 8 + 1 = 9.
void TcoreDrvManager::SetCpuLayout(uint32_t firstDevice, const DrvCpuInfo& info) {
  // Each count is multiplied by its os_sched value, so a CPU kind whose value is 0 takes no room
  // in the stride.
  cpuNumPerDevice = info.ccpu_num * info.ccpu_os_sched + info.dcpu_num * info.dcpu_os_sched +
                    info.tscpu_num * info.tscpu_os_sched + info.tcore_num * info.tcore_os_sched;
  // Uses the stride stored just above, so the two assignments cannot be swapped. The dcpus are
  // taken to follow directly after the device's ccpus.
  dcpuBaseIndex = firstDevice * cpuNumPerDevice + info.ccpu_num;
  dcpuNum = info.dcpu_num;
}

int32_t TcoreDrvManager::GetNormalTcoreDCpuInfo(const std::vector<uint32_t>& devices) {
  const uint32_t device = devices[0];
  // Zeroed because the VF context skips the driver call: stride, dcpu base and dcpu count then all
  // become 0. GetTcorePhysIndex does not use the stride in that context.
  DrvCpuInfo info{};
  if (CurrentDeployContext() != DEPLOY_CONTEXT_VF) {
    const int32_t ret = drvGetCpuInfo(device, &info);
    if (ret != 0) {
      TCORE_LOGE("get cpu info failed, ret[%d]", ret);
      return TCORE_DRV_INIT_FAILED;
    }
  }
  SetCpuLayout(device, info);
  using ull = unsigned long long;
  TCORE_EVENT("GetNormalTcoreDCpuInfo, deviceId[%u], tcore_num[%llu], tcore_os_sched[%llu], ccpu_num[%llu], "
              "ccpu_os_sched[%llu], dcpu_num[%llu], dcpu_os_sched[%llu], tscpu_num[%llu], tscpu_os_sched[%llu]",
              device, static_cast<ull>(info.tcore_num), static_cast<ull>(info.tcore_os_sched),
              static_cast<ull>(info.ccpu_num), static_cast<ull>(info.ccpu_os_sched), static_cast<ull>(info.dcpu_num),
              static_cast<ull>(info.dcpu_os_sched), static_cast<ull>(info.tscpu_num),
              static_cast<ull>(info.tscpu_os_sched));
  return 0;
}

// Builds the same DrvCpuInfo as GetNormalTcoreDCpuInfo, but from eight separate queries, and hands
// it to SetCpuLayout only when all of them succeeded.
int32_t TcoreDrvManager::GetThreadVfTcoreDCpuInfo(const std::vector<uint32_t>& devices) {
  const uint32_t device = devices[0];
  // Ties one driver query to the DrvCpuInfo member that receives its value, so that a further
  // field needs only a further table row.
  struct Query {
    DEV_MODULE_TYPE module;
    DEV_INFO_TYPE info;
    uint32_t DrvCpuInfo::*field;
  };
  static constexpr Query kQueries[] = {
      {MODULE_TYPE_TCORE, INFO_TYPE_CORE_NUM, &DrvCpuInfo::tcore_num},
      {MODULE_TYPE_TCORE, INFO_TYPE_OS_SCHED, &DrvCpuInfo::tcore_os_sched},
      {MODULE_TYPE_CCPU, INFO_TYPE_CORE_NUM, &DrvCpuInfo::ccpu_num},
      {MODULE_TYPE_CCPU, INFO_TYPE_OS_SCHED, &DrvCpuInfo::ccpu_os_sched},
      {MODULE_TYPE_DCPU, INFO_TYPE_CORE_NUM, &DrvCpuInfo::dcpu_num},
      {MODULE_TYPE_DCPU, INFO_TYPE_OS_SCHED, &DrvCpuInfo::dcpu_os_sched},
      {MODULE_TYPE_TSCPU, INFO_TYPE_CORE_NUM, &DrvCpuInfo::tscpu_num},
      {MODULE_TYPE_TSCPU, INFO_TYPE_OS_SCHED, &DrvCpuInfo::tscpu_os_sched},
  };
  DrvCpuInfo info{};
  uint32_t failures = 0;
  // Goes on after a failure, so that TcoreGetDeviceInfo logs each query that failed and not just
  // the first.
  for (const Query& query : kQueries) {
    int64_t value = 0;
    // Error codes are combined bit by bit: zero means that every query succeeded, but a nonzero
    // result may mix several codes and is no single driver code.
    failures |= static_cast<uint32_t>(TcoreGetDeviceInfo(device, query.module, query.info, &value));
    info.*query.field = static_cast<uint32_t>(value);
  }
  if (failures != 0) {
    TCORE_LOGE("TcoreGetDeviceInfo failed, ret[%u]", failures);
    return TCORE_DRV_INIT_FAILED;
  }
  SetCpuLayout(device, info);
  using ull = unsigned long long;
  TCORE_LOGI("GetThreadVfTcoreDCpuInfo, deviceId[%u], tcoreNum[%llu], tcoreOsSched[%llu], ccpuNum[%llu], "
             "ccpuOsSched[%llu], dcpuNum[%llu], dcpuOsSched[%llu], tsCpuNum[%llu], tsCpuOsSched[%llu]",
             device, static_cast<ull>(info.tcore_num), static_cast<ull>(info.tcore_os_sched),
             static_cast<ull>(info.ccpu_num), static_cast<ull>(info.ccpu_os_sched), static_cast<ull>(info.dcpu_num),
             static_cast<ull>(info.dcpu_os_sched), static_cast<ull>(info.tscpu_num),
             static_cast<ull>(info.tscpu_os_sched));
  return 0;
}

// Gives each pair of device and vf its own number. Devices above 31 use their device id; otherwise
// the vf id is offset by the device, so vf 3 on device 2 with 16 vfs per device becomes 3 + 16 * 2
// = 35.
void TcoreDrvManager::InitDrvMgrCaluniqueVfId(const std::vector<uint32_t>& devices, uint32_t vf) {
  const uint32_t device = devices[0];
  if (device > kExtInfoDeviceId) {
    uniqueVfId = device;
  } else {
    uniqueVfId = vf;
    // With vf 0 or device 0 the offset is not applied and the vf id stands as it is, which also
    // saves the driver query.
    if (vf != 0 && device != 0) {
      uint32_t vfMax = 0;
      const int32_t ret = halGetDeviceVfMax(device, &vfMax);
      if (ret != 0 || vfMax > kVfMaxLimit) {
        TCORE_LOGE("Failed to get device cat vf number, result[%d], max num[%u].", ret, vfMax);
        // Leaves the plain vf id assigned above in place; the caller gets no error, only the log
        // line.
        return;
      }
      uniqueVfId = vf + vfMax * device;
    }
  }
  TCORE_EVENT("InitDrvMgr uniqueVfId_:%u  deviceVec[0]:%u", uniqueVfId.load(), device);
}

// Prepares event scheduling in a fixed order: zone managers first, then for each device attach,
// group creation and priorities. The group must exist on a device only after its attach, and the
// first failure ends the whole set-up.
int32_t TcoreDrvManager::InitDrvSchedModule(uint32_t group, const std::map<event_id, schedule_priority>& priorities) {
  // Overrides the flag that InitDrvMgr stored, so the InitDrvZone call below does not return
  // early.
  zoneEnabled = true;
  int32_t ret = InitDrvZone();
  if (ret != 0) {
    TCORE_LOGE("Failed to init the drv zone, ret[%d].", ret);
    return TCORE_DRV_INIT_FAILED;
  }
  // The list is read without deviceMutex because only the starting thread, which runs this loop,
  // replaces it.
  for (size_t i = 0; i < deviceVec.size(); ++i) {
    const uint32_t device = deviceVec[i];
    TCORE_LOGI("Attach device[%u] to drv scheduler.", device);
    ret = halEschedAttachDevice(device);
    // A device that is still attached from an earlier start counts as success, so a start can be
    // repeated.
    if (ret != 0 && ret != DRV_ERROR_ESCHED_ALREADY_ATTACHED) {
      TCORE_LOGE("Failed to attach device in drv, result[%d].", ret);
      return TCORE_DRV_INIT_FAILED;
    }
    DeployContext ctx = DEPLOY_CONTEXT_HOST;
    // Read directly instead of through CurrentDeployContext, so that a failed read ends the start
    // instead of silently choosing the host's group type.
    ret = GetTcoreDeployContext(ctx);
    if (ret != 0) {
      TCORE_LOGE("Get current deploy ctx failed.");
      return ret;
    }
    // The group is exclusive only outside the host and VF contexts and when the first device
    // reported at least one tcore; with zero tcores it is shared.
    const uint32_t type = (ctx == DEPLOY_CONTEXT_HOST || ctx == DEPLOY_CONTEXT_VF || GetTcoreNumPerDevice() == 0)
                              ? kGroupTypeShared
                              : kGroupTypeExclusive;
    TCORE_LOGI("Create group[%u], device[%d], type[%d]", group, static_cast<int>(device), static_cast<int>(type));
    ret = halEschedCreateGrp(device, group, type);
    if (ret != 0) {
      // Index i is included because this device was attached a few lines above, even though it has
      // no group yet.
      DettachAllDevice(i);
      TCORE_LOGE("Failed to attach device in drv, result[%d].", ret);
      return TCORE_DRV_INIT_FAILED;
    }
    for (const auto& entry : priorities) {
      ret = halEschedSetEventPriority(device, entry.first, entry.second);
      if (ret != 0) {
        DettachAllDevice(i);
        TCORE_LOGE("Failed to set event[%d] priority, result[%d].", static_cast<int>(entry.first), ret);
        return TCORE_DRV_INIT_FAILED;
      }
      TCORE_LOGI("Set event[%d] priority[%d] success.", static_cast<int>(entry.first), entry.second);
    }
  }
  return 0;
}

// The accessors are called for the construction they trigger, and their results are dropped. The
// process name goes to the buffer manager, so InitDrvMgr must have stored it before.
int32_t TcoreDrvManager::InitDrvZone() const {
  if (!zoneEnabled) return 0;
  BufManager::GetInstance().InitBufManager(hostProcName);
  (void)EventWaitManager::NotifyWaitManager(kWaitIdsModel);
  (void)EventWaitManager::EndGraphWaitManager(kWaitIdsModel);
  (void)ModelStreamManager::GetInstance();
  (void)EventWaitManager::QueueNotEmptyWaitManager(kWaitIdsQueue);
  (void)EventWaitManager::QueueNotFullWaitManager(kWaitIdsQueue);
  (void)EventWaitManager::PrepareMemWaitManager(kWaitIdsModel);
  (void)EventWaitManager::AnyQueNotEmptyWaitManager(kWaitIdsModel);
  return 0;
}

// Detaches positions 0 to lastIndex inclusive. The second loop condition keeps an index past the
// end, or an empty list, from reading outside deviceVec, and one failed detach does not stop the
// others.
void TcoreDrvManager::DettachAllDevice(uint64_t lastIndex) const {
  for (uint64_t i = 0; i <= lastIndex && i < deviceVec.size(); ++i) (void)halEschedDettachDevice(deviceVec[i]);
}

// Common wrapper for the driver's information query that logs every failure with its module and
// info type, so callers need only test for nonzero.
int32_t TcoreDrvManager::TcoreGetDeviceInfo(uint32_t deviceId, DEV_MODULE_TYPE moduleType, DEV_INFO_TYPE infoType,
                                            int64_t* value) const {
  if (value == nullptr) {
    TCORE_LOGE("halGetDeviceInfo value is null, deviceId[%u], DEV_MODULE_TYPE[%d], DEV_INFO_TYPE[%d]", deviceId,
               static_cast<int>(moduleType), static_cast<int>(infoType));
    // As a signed value this is -1, nonzero like any driver error.
    return static_cast<int32_t>(0xFFFFFFFFu);
  }
  const int32_t ret = halGetDeviceInfo(deviceId, moduleType, infoType, value);
  if (ret != 0) {
    TCORE_LOGE("halGetDeviceInfo failed, ret[%d], deviceId[%u] DEV_MODULE_TYPE[%d], DEV_INFO_TYPE[%d], value[%lld]",
               ret, deviceId, static_cast<int>(moduleType), static_cast<int>(infoType),
               static_cast<long long>(*value));
    return ret;
  }
  return 0;
}

// Directs the queue's not-empty event to the scheduler's event group. The device comes from the
// calling thread's context and not from deviceVec, so the thread must have its context set before.
int32_t TcoreDrvManager::SubscribeQueueNotEmptyEvent(uint32_t queueId) const {
  const uint32_t device = tcore::ContextDeviceId();
  TCORE_LOGI("Begin to subscribe non-empty event, deviceId[%u], queueId[%u], groupId[%u].", device, queueId,
             groupId.load());
  const drvError_t ret = halQueueSubscribe(device, queueId, groupId, kQueueSubscribeType);
  if (ret != 0) {
    TCORE_LOGE("Failed to subscribe event for queue[%u], ret[%d].", queueId, ret);
    // The driver's own code appears only in the log; callers get the same status for every driver
    // failure.
    return static_cast<int32_t>(TCORE_DRV_CALL_FAILED);
  }
  TCORE_LOGI("End to subscribe non-empty event, deviceId[%u], queueId[%u], groupId[%u].", device, queueId,
             groupId.load());
  return 0;
}

int32_t TcoreDrvManager::UnSubscribeQueueNotEmptyEvent(uint32_t queueId) const {
  const uint32_t device = tcore::ContextDeviceId();
  TCORE_LOGI("Begin to unsubscribe non-empty event, deviceId[%u], queueId[%u].", device, queueId);
  const drvError_t ret = halQueueUnsubscribe(device, queueId);
  if (ret != 0) {
    // Logged as a warning, unlike a failed subscription, although the caller still gets an error
    // status.
    TCORE_LOGW("Failed to unsubscribe event for queue[%u], ret[%d].", queueId, ret);
    return static_cast<int32_t>(TCORE_DRV_CALL_FAILED);
  }
  TCORE_LOGI("End to unsubscribe non-empty event, deviceId[%u], queueId[%u].", device, queueId);
  return 0;
}

// Counterpart for output queues: asks for the event when a full queue has room again, sent to the
// same group. This driver call takes no subscription type.
int32_t TcoreDrvManager::SubscribeQueueNotFullEvent(uint32_t queueId) const {
  const uint32_t device = tcore::ContextDeviceId();
  TCORE_LOGI("Begin to subscribe not full event, deviceId[%u], queueId[%u], groupId[%u].", device, queueId,
             groupId.load());
  const drvError_t ret = halQueueSubF2NFEvent(device, queueId, groupId);
  if (ret != 0) {
    TCORE_LOGE("Failed to subscribe the event of output queue[%u], ret[%d].", queueId, ret);
    return static_cast<int32_t>(TCORE_DRV_CALL_FAILED);
  }
  TCORE_LOGI("End to subscribe not full event, deviceId[%u], queueId[%u], groupId[%u].", device, queueId,
             groupId.load());
  return 0;
}

int32_t TcoreDrvManager::UnSubscribeQueueNotFullEvent(uint32_t queueId) const {
  const uint32_t device = tcore::ContextDeviceId();
  TCORE_LOGI("Begin to unsubscribe not full event, deviceId[%u], queueId[%u].", device, queueId);
  const drvError_t ret = halQueueUnsubF2NFEvent(device, queueId);
  if (ret != 0) {
    TCORE_LOGW("Failed to unsubscribe not full event for queue[%u], ret[%d].", queueId, ret);
    return static_cast<int32_t>(TCORE_DRV_CALL_FAILED);
  }
  TCORE_LOGI("End to unsubscribe not full event, deviceId[%u], queueId[%u].", device, queueId);
  return 0;
}

// Sends the driver one bind record per device. Mode and process type are checked before the loop,
// so a rejected argument binds nothing, whereas a failure inside the loop leaves the earlier
// devices bound.
int32_t TcoreDrvManager::BindHostPid(const std::string& sign, int32_t mode, uint32_t vf,
                                     devdrv_process_type processType) const {
  TCORE_LOGI("Begin to bind host pid, device id[%u], host pid[%d], mode[%d], vfId[%u], cp type[%d]",
             deviceVec.empty() ? 0u : deviceVec[0], hostPid.load(), mode, vf, processType);
  if (mode >= kPlatModeLimit) {
    TCORE_LOGE("plat mode[%d] should less than %d", mode, kPlatModeLimit);
    return static_cast<int32_t>(TCORE_PARAM_INVALID);
  }
  if (processType >= kProcessTypeLimit) {
    TCORE_LOGE("cp type[%d] should less than %d", processType, kProcessTypeLimit);
    return static_cast<int32_t>(TCORE_PARAM_INVALID);
  }
  for (uint32_t device : deviceVec) {
    HostPidBindRecord record;
    // Clears padding and the unused tail of the sign as well, so the driver never receives
    // leftover stack bytes.
    std::memset(&record, 0, sizeof(record));
    record.hostPid = hostPid;
    record.vfId = vf;
    record.devId = device;
    record.mode = mode;
    record.processType = processType;
    record.signLen = kProcessSignLength;
    // The limit includes the terminator, so the sign may have at most kProcessSignLength - 1
    // characters; a longer one is refused, not cut. Copying ends at the first zero byte in the
    // string.
    const errno_t copyRet = strcpy_s(record.sign, kProcessSignLength, sign.c_str());
    if (copyRet != EOK) {
      TCORE_LOGE("memcpy ret[%d], pid[%d], device id[%u], cp type[%d], mode[%d]", copyRet, hostPid.load(), device,
                 processType, mode);
      return static_cast<int32_t>(TCORE_INNER_ERROR);
    }
    const int32_t ret = drvBindHostPid(record);
    if (ret != 0) {
      TCORE_LOGE("Call drvBindHostPid failed, ret[%d] device id[%u], host pid[%d], mode[%d], cp type[%d], vf id[%u]",
                 ret, device, hostPid.load(), mode, processType, vf);
      return static_cast<int32_t>(TCORE_DRV_REFUSED);
    }
  }
  TCORE_LOGI("Bind host pid success");
  return 0;
}

// Asks the driver for a flat array of fixed-size entries and turns it into a map keyed by group
// name.
int32_t TcoreDrvManager::QueryProcBuffInfo(uint32_t pid, std::map<std::string, GroupShareAttr>& groups) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kGroupQueryBytes]);
  if (!buffer) {
    TCORE_LOGE("groupInfoPtr malloc failed.");
    return static_cast<int32_t>(TCORE_DRV_REFUSED);
  }
  std::memset(buffer.get(), 0, kGroupQueryBytes);
  // Passes the buffer capacity in and receives the number of bytes written, which is why it is
  // checked again after the call.
  uint32_t length = kGroupQueryBytes;
  const drvError_t ret = halGrpQuery(GRP_QUERY_GROUPS_OF_PROCESS, &pid, sizeof(pid), buffer.get(), &length);
  if (ret != 0) {
    TCORE_LOGE("Get group info of process[%u] failed, ret[%d]", pid, ret);
    return static_cast<int32_t>(TCORE_DRV_REFUSED);
  }
  // Must come before the parsing loop: a partial last entry or a length above the buffer size
  // would make the loop read wrong or foreign memory.
  if (length % GRP_QUERY_ENTRY_BYTES != 0 || length > kGroupQueryBytes) {
    TCORE_LOGE("Output buffer size[%d] in halGrpQuery is invalid", static_cast<int>(length));
    return static_cast<int32_t>(TCORE_DRV_REFUSED);
  }
  const size_t entries = length / GRP_QUERY_ENTRY_BYTES;
  if (entries == 0) groups.clear();
  for (size_t i = 0; i < entries; ++i) {
    const uint8_t* entry = buffer.get() + i * GRP_QUERY_ENTRY_BYTES;
    const char* name = reinterpret_cast<const char*>(entry);
    GroupShareAttr attr;
    // Copied bytewise because the entry lies at an arbitrary offset in a byte buffer and need not
    // be aligned for GroupShareAttr.
    std::memcpy(&attr, entry + kGroupNameBytes, sizeof(attr));
    // A name that fills all 32 bytes has no terminator, so its length is bounded instead of
    // relying on one.
    groups[std::string(name, strnlen(name, kGroupNameBytes))] = attr;
  }
  TCORE_LOGI("Query proc[%u] buff succ, group number[%zu]", pid, entries);
  return 0;
}

// Total over all devices, assuming each has as many tcores as the first: 6 tcores on 2 devices
// give 12. In the VF context the count is returned without multiplying.
uint32_t TcoreDrvManager::GetTcoreNum() const {
  TCORE_LOGI("Get tcore core num[%u], device num[%zu]", tcoreNum.load(), static_cast<size_t>(deviceNum));
  if (CurrentDeployContext() == DEPLOY_CONTEXT_VF) return tcoreNum;
  return tcoreNum * static_cast<uint32_t>(deviceNum);
}

uint32_t TcoreDrvManager::GetTcoreNumPerDevice() const {
  TCORE_LOGI("Get tcore core num[%u]", tcoreNum.load());
  return tcoreNum;
}

std::vector<uint32_t> TcoreDrvManager::GetDeviceList() const {
  TCORE_LOGI("Get device list");
  std::lock_guard<std::mutex> lock(deviceMutex);
  return deviceVec;
}

// Maps a logical core to a CPU number by adding the device's offset: with a stride of 8 and
// physical indexes starting at 2, core 0 of the device at index 1 is 1 * 8 + 2 = 10.
uint32_t TcoreDrvManager::GetTcorePhysIndex(uint32_t coreIndex, uint32_t deviceIndex) const {
  // Beyond the list (in deploy context 2 count and bitmap are separate
  // queries): no physical CPU, which the worker reads as no pinning.
  if (coreIndex >= tcorePhysIndexes.size()) return kNoPhysIndex;
  // The VF bitmap indexes are used as they are, without a device offset.
  if (CurrentDeployContext() == DEPLOY_CONTEXT_VF) return tcorePhysIndexes[coreIndex];
  return deviceIndex * cpuNumPerDevice + tcorePhysIndexes[coreIndex];
}

}  // namespace TcoreSchedule
