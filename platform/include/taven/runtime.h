// Accelerator runtime.
#pragma once

#include <cstdint>

typedef int32_t rtError_t;
#define RT_ERROR_NONE 0

extern "C" {
// The calling thread's current device.
rtError_t rtGetDevice(int32_t* deviceId);
}
