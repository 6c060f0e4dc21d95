// Application runtime library.
#pragma once

#include <cstdint>

typedef int32_t tvlError_t;
#define TVL_SUCCESS 0

extern "C" {
// The calling thread's current device.
tvlError_t tvlrtGetDevice(int32_t* deviceId);
}
