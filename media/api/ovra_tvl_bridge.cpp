/*
 * Writes a refusal's line at the bridge's call site, skipping steps whose text is null.
 */
#include "ovra_tvl_bridge.h"

namespace ovra {

void LogBridgeLine(const BridgeLine& line, const log::CallSite& site) noexcept {
  if (line.text == nullptr) return;
  if (line.tForm) {
    OVRA_TLOGE_AT_T(site, "OVRA", "%s", line.text);
  } else {
    OVRA_TLOGE_AT(site, "WRAP", "%s", line.text);
  }
}

}  // namespace ovra
