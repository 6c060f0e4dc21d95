// Test build of the on-device adapter library: the complete variant. Each
// adapter function records its arguments on the simulated machine.
#include <cstdint>

#include "taven_sim/internal.h"

#define ADAPTER_EXPORT extern "C" __attribute__((visibility("default")))

ADAPTER_EXPORT void KoMpiSysSetDeviceId(uint32_t deviceId) {
  taven_sim::internal::RecordArgs("KoMpiSysSetDeviceId", {static_cast<int64_t>(deviceId)});
}
