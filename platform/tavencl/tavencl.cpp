// Application runtime stand-in.
#include "taven/tavencl.h"

#include "taven_sim/internal.h"

extern "C" tvlError_t tvlrtGetDevice(int32_t* deviceId) {
  TAVEN_SIM_RETURN_IF_FAULTED("tvlrtGetDevice");
  if (deviceId == nullptr) return 107000;
  *deviceId = taven_sim::CurrentDevice();
  return TVL_SUCCESS;
}
