// Driver layer: device and platform information.
#pragma once

#include <cstdint>

typedef int32_t drvError_t;
#define DRV_ERROR_NONE 0

extern "C" {
// Device information; module type 0 with info type 1 answers the chip value
// (chip type in bits 8 to 15, sub-type in bits 0 to 7).
drvError_t halGetDeviceInfo(uint32_t devId, int32_t moduleType, int32_t infoType, int64_t* value);
// Run mode: 1 when the caller runs on the host, 0 on the device.
drvError_t drvGetPlatformInfo(uint32_t* info);
// Driver API version.
drvError_t halGetAPIVersion(int32_t* version);
}
