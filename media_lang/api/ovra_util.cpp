/*
 * Combines the versions its caller supplies with one capability read from the runtime for the
 * current device.
 */
#include "ovra_util.h"

#include "taven/runtime.h"
#include "tvl_log.h"

namespace tvl {
namespace ovra {
namespace {

constexpr int32_t kSuperTaskModule = 1;
constexpr int32_t kSuperTaskFeature = 0;
constexpr int32_t kSuperTaskAllowed = 1;
constexpr uint32_t kSuperTaskEngine = 100;
constexpr uint32_t kSuperTaskMinKernel = 3;

}  // namespace

// The runtime is queried before the versions are looked at, so a failing query is logged for
// engines that could not qualify anyway.
bool IsSupportSuperTask(uint32_t engineVersion, uint32_t kernelVersion) {
  int32_t device = 0;
  rtError_t ret = rtGetDevice(&device);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Get][DeviceId]fail to get deviceId, runtime errorCode = %d", ret);
    return false;
  }
  int32_t value = 0;
  ret = rtGetDeviceCapability(device, kSuperTaskModule, kSuperTaskFeature, &value);
  if (ret != RT_ERROR_NONE) {
    TVL_LOGE_CALL("%s[Get][Feature]fail to get feature information, runtime errorCode = %d", ret);
    return false;
  }
  // With capability 1, engine 100 and kernel 3 pass; kernel 2 or engine 200 does not.
  if (value == kSuperTaskAllowed && kernelVersion >= kSuperTaskMinKernel && engineVersion == kSuperTaskEngine) {
    TVL_LOGI("super task is supported");
    return true;
  }
  return false;
}

}  // namespace ovra
}  // namespace tvl
