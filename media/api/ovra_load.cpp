// The media library's load-time initialiser. It creates the process-wide
// objects that must exist before the first API call, in a fixed order (the
// adapter's set-device binding first, the wrapper manager last), so that no
// object depends on another translation unit's initialisation order.
#include "ovra_device_id_dev.h"
#include "ovra_files.h"

namespace ovra {
namespace {

struct LoadTimeInit {
  LoadTimeInit() {
    try {
      (void)OvraDeviceDev::Instance();
      (void)OvraFileRepo::Instance();
    } catch (...) {
      // Nothing may escape a load-time initialiser.
    }
  }
};

const LoadTimeInit g_loadTimeInit;

}  // namespace
}  // namespace ovra
