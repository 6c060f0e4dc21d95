// Accelerator runtime stand-in.
#include "taven/runtime.h"

#include "taven_sim/internal.h"

extern "C" rtError_t rtGetDevice(int32_t* deviceId) {
  int status = 0;
  if (TAVEN_SIM_ENTER("rtGetDevice", &status)) return status;
  if (deviceId == nullptr) return 107000;
  *deviceId = taven_sim::CurrentDevice();
  return RT_ERROR_NONE;
}
