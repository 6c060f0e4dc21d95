// Driver layer stand-in: answers from the simulated machine's configuration.
// Every function can be made to fail through a fault of its own name.
#include "taven/hal.h"

#include "taven_sim/internal.h"

extern "C" {

drvError_t halGetDeviceInfo(uint32_t devId, int32_t moduleType, int32_t infoType, int64_t* value) {
  int status = 0;
  if (TAVEN_SIM_ENTER("halGetDeviceInfo", &status)) return status;
  if (value == nullptr) return 1;
  taven_sim::Config config = taven_sim::GetConfig();
  if (devId >= config.device_count) return 1;
  if (moduleType == 0 && infoType == 1) {
    *value = static_cast<int64_t>(((config.chip_type & 0xFFu) << 8) | (config.chip_subtype & 0xFFu));
    return DRV_ERROR_NONE;
  }
  *value = 0;
  return DRV_ERROR_NONE;
}

drvError_t drvGetPlatformInfo(uint32_t* info) {
  int status = 0;
  if (TAVEN_SIM_ENTER("drvGetPlatformInfo", &status)) return status;
  if (info == nullptr) return 1;
  *info = taven_sim::GetConfig().run_mode;
  return DRV_ERROR_NONE;
}

drvError_t halGetAPIVersion(int32_t* version) {
  int status = 0;
  if (TAVEN_SIM_ENTER("halGetAPIVersion", &status)) return status;
  if (version == nullptr) return 1;
  *version = taven_sim::GetConfig().api_version;
  return DRV_ERROR_NONE;
}

}  // extern "C"
