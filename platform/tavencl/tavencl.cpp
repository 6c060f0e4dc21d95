// Application runtime stand-in.
#include "taven/tavencl.h"

#include "taven_sim/internal.h"

extern "C" tvlError_t tvlrtGetDevice(int32_t* deviceId) {
  int status = 0;
  if (TAVEN_SIM_ENTER("tvlrtGetDevice", &status)) return status;
  if (deviceId == nullptr) return 107000;
  *deviceId = taven_sim::CurrentDevice();
  return TVL_SUCCESS;
}
