// Host stubs of the driver's CPU and device queries (host_cpu_driver.h).
#include "host/host_cpu_driver.h"

#include "base/tcore_log.h"

extern "C" {

// Answers the driver's CPU and device queries with constants, so a caller gets success whatever
// device it names. Results travel through out-pointers alone, and a stub without an answer leaves
// the caller's variable as it was. No call depends on an earlier one.
int32_t drvGetCpuInfo(uint32_t devId, DrvCpuInfo* info) {
  (void)devId;
  TCORE_LOGI("Get host tcore num in stub func[%s].", __func__);
  if (info != nullptr) {
    // The other five fields keep the caller's values, so zero the record before the call if they
    // are read.
    info->ccpu_os_sched = 0;
    info->dcpu_os_sched = 0;
    info->tcore_num = kHostTcoreCpuNum;
  }
  return 0;
}

int32_t halGetDeviceInfo(uint32_t devId, int32_t moduleType, int32_t infoType, int64_t* value) {
  (void)devId;
  TCORE_LOGI("Get host tcore num in stub func[%s].", __func__);
  // Null is accepted: it skips both writes and still returns 0.
  if (value != nullptr && moduleType == 1) {
    if (infoType == 3) *value = kHostTcoreCoreNum;
    if (infoType == 8) *value = 0;
  }
  return 0;
}

int32_t drvBindHostPid(HostPidBindRecord record) {
  (void)record;
  TCORE_LOGI("Bind host pid in stub func[%s].", __func__);
  return 0;
}

int32_t drvMemInitSvmDevice(int32_t hostPid, uint32_t vfId, uint32_t devId) {
  (void)hostPid;
  (void)vfId;
  (void)devId;
  TCORE_LOGI("Init svm mem in stub func[%s].", __func__);
  return 0;
}

// Success does not mean that vfMax was filled; initialise it first.
int32_t halGetDeviceVfMax(uint32_t devId, uint32_t* vfMax) {
  (void)devId;
  (void)vfMax;
  TCORE_LOGI("Get device max vf in stub func[%s].", __func__);
  return 0;
}

int32_t halGetDeviceVfList(uint32_t devId, uint32_t* vfList, uint32_t listLen, uint32_t* vfNum) {
  (void)devId;
  (void)vfList;
  (void)listLen;
  (void)vfNum;
  TCORE_LOGI("Get device vf list in stub func[%s].", __func__);
  return 0;
}

int32_t drvHdcGetCapacity(HdcCapacity* capacity) {
  (void)capacity;
  return 0;
}

}  // extern "C"
