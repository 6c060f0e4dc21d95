// Test build of the on-device adapter library without "KoMpiSysSetDeviceId".
#include "taven_sim/sim.h"

extern "C" __attribute__((visibility("default"))) int KoMpiAdapterVariantNoSym() { return 0; }
