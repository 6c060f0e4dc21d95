#include "managers/SysManager.h"

#include "api/ovra_err_code.h"
#include "api/ovra_log.h"
#include "api/ovra_wrapper_manager.h"
#include "engine/WexaEngine.h"
#include "taven/runtime.h"

namespace ovra {

int32_t SysManager::CurrentDevice() {
  // A thread without a current device acts on device 0.
  int32_t devId = 0;
  (void)rtGetDevice(&devId);
  if (static_cast<uint32_t>(devId) > kMaxDeviceId) {
    OVRA_LOGE("deviceId out range :%d", devId);
    return -1;
  }
  return devId;
}

int32_t SysManager::KO_MPI_SYS_Init() {
  const int32_t devId = CurrentDevice();
  if (devId < 0) return static_cast<int32_t>(ERR_SYS_SYS_NOTREADY);
  std::lock_guard<std::mutex> lock(sysMutex_);
  uint32_t& count = sysInitCount_[devId];
  if (count != 0) {
    ++count;
    OVRA_LOGI("sys already inited, devid = %d count = %u", devId, count);
    return 0;
  }
  IVpcWrapper* vpc = OvraWrapperManager::GetInstance().GetVpcWrapper();
  if (vpc == nullptr) {
    OVRA_LOGE("vpc wrapper is null");
    return static_cast<int32_t>(ERR_VPC_SYS_ERROR);
  }
  if (vpc->InitVpc(devId) != 0) {
    OVRA_LOGE("vpc init fail.");
    OVRA_LOGE("device %d sys init for vpc fail.", devId);
    return static_cast<int32_t>(ERR_VPC_SYS_ERROR);
  }
  count = 1;
  OVRA_LOGI("sys init, devid = %d.", devId);
  return 0;
}

int32_t SysManager::KO_MPI_SYS_Exit() {
  const int32_t devId = CurrentDevice();
  if (devId < 0) return static_cast<int32_t>(ERR_SYS_SYS_NOTREADY);
  std::lock_guard<std::mutex> lock(sysMutex_);
  uint32_t& count = sysInitCount_[devId];
  if (count == 0) return 0;
  if (--count == 0) {
    Ovra::WexaEngine::Instance()->Stop(devId);
    OVRA_LOGI("sys exit, devid = %d", devId);
  }
  return 0;
}

}  // namespace ovra
