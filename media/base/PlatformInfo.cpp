/*
 * Reads the chip type and run mode from the driver into one process-wide object. InitPara stores
 * each value as soon as it is read, so a failed run mode read leaves the new chip type behind.
 */
#include "PlatformInfo.h"

#include "ovra_log.h"
#include "taven/hal.h"

namespace ovra {
namespace {

// Constant-initialised: the initial values are there before any code runs.
PlatformInfo g_platformInfo;

constexpr uint32_t kDriverChipByteVlx = 2;
constexpr uint32_t kDriverSubTypeVlxB = 5;

}  // namespace

PlatformInfo& PlatformInfo::Instance() { return g_platformInfo; }

int PlatformInfo::InitPara() {
  int64_t value = 0;
  drvError_t ret = halGetDeviceInfo(0, 0, 1, &value);
  if (ret != DRV_ERROR_NONE) {
    OVRA_LOGE("get device info fail. ret = %d", ret);
    return -1;
  }
  // Bits 8 to 15 hold the chip: 0x0205 gives 2, and its low byte 5 then turns it into
  // kChipPellV2B, while 0x0204 stays 2.
  uint32_t chip = static_cast<uint32_t>((static_cast<uint64_t>(value) >> 8) & 0xFFu);
  if (chip == kDriverChipByteVlx) {
    if ((static_cast<uint64_t>(value) & 0xFFu) == kDriverSubTypeVlxB) chip = kChipPellV2B;
    OVRA_LOGI("chip type is vlx.");
  }
  chipType_.store(chip, std::memory_order_relaxed);
  OVRA_LOGI("chip type is %d.", static_cast<int>(chip));

  uint32_t run = 0;
  ret = drvGetPlatformInfo(&run);
  if (ret != DRV_ERROR_NONE) {
    OVRA_LOGE("get run mode fail. ret = %d", ret);
    return -1;
  }
  runMode_.store(run, std::memory_order_relaxed);
  OVRA_LOGI("run mode is %d.", static_cast<int>(run));
  return 0;
}

}  // namespace ovra
