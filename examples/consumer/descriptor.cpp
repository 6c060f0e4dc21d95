// An application of the installed descriptor media library, in C++: it
// creates a picture descriptor, sets and reads its size, destroys it, and asks
// the simulated machine (the sim component's control API) how many log lines
// the libraries wrote meanwhile. Exits non-zero when a call fails.
#include <cstdio>

#include "taven_sim/sim.h"
#include "tvl_ovra.h"

int main() {
  taven_sim::ClearLogs();
  tvlovraPicDesc* picture = tvlovraCreatePicDesc();
  if (picture == nullptr) {
    std::printf("picture descriptor: not created\n");
    return 1;
  }
  const bool set = tvlovraSetPicDescWidth(picture, 1920) == TVL_OVRA_SUCCESS &&
                   tvlovraSetPicDescHeight(picture, 1080) == TVL_OVRA_SUCCESS;
  const bool read = tvlovraGetPicDescWidth(picture) == 1920 && tvlovraGetPicDescHeight(picture) == 1080;
  std::printf("picture descriptor: %ux%u\n", tvlovraGetPicDescWidth(picture), tvlovraGetPicDescHeight(picture));
  const bool destroyed = tvlovraDestroyPicDesc(picture) == TVL_OVRA_SUCCESS;
  std::printf("picture descriptor destroyed: %s\n", destroyed ? "yes" : "no");
  std::printf("log lines captured by the simulated machine: %zu\n", taven_sim::Logs().size());
  return set && read && destroyed ? 0 : 1;
}
