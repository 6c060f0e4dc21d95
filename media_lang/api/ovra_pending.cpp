#include "ovra_pending.h"

namespace tvl {
namespace ovra {

tvlovraError NotAvailable(const log::CallSite& site) noexcept {
  try {
    TVL_LOGE_AT(site, "%s[Check][Operation]operation is not available in this build.");
  } catch (...) {
    // Logging is best effort.
  }
  return TVL_OVRA_ERROR_INTERNAL;
}

}  // namespace ovra
}  // namespace tvl
