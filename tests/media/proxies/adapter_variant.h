// Which test build of the on-device adapter library this process found
// (OVRA_TEST_ADAPTER, set beside the LD_LIBRARY_PATH that selects it), and
// what that build offers.
#pragma once

#include <cstdlib>
#include <set>
#include <string>

namespace ovra_test {

inline std::string AdapterVariant() {
  const char* variant = std::getenv("OVRA_TEST_ADAPTER");
  return variant == nullptr ? "none" : variant;
}

// The library opens.
inline bool AdapterOpens() { return AdapterVariant() != "none"; }

// It exports KoMpiSysSetDeviceId, so the device-id hook succeeds.
inline bool AdapterSetsDevice() {
  const std::string variant = AdapterVariant();
  return variant == "full" || variant == "lacks_one" || variant == "linked";
}

// Whether the build found lacks `symbol`: every symbol without the library;
// in the "lacks_one" builds the one function per wrapper that they leave out;
// in the "linked" build those and the precision-mode setter, whose names
// (like the region functions') this library exports itself.
inline bool AdapterLacks(const std::string& symbol) {
  static const std::set<std::string> kLeftOut = {"KoMpiVdecGetFd",      "KoMpiPngdGetImageData",
                                                 "KoMpiVencSetRoiAttr", "KoMpiSetChnWorkspace",
                                                 "KoMpiSysGetChipType", "ko_mpi_rgn_update_canvas"};
  const std::string variant = AdapterVariant();
  if (variant == "none") return true;
  if (variant == "linked" && symbol == "ko_mpi_vdec_set_jpegd_precision_mode") return true;
  return (variant == "lacks_one" || variant == "lacks_one_nosym" || variant == "linked") &&
         kLeftOut.count(symbol) != 0;
}

}  // namespace ovra_test
