/*
 * Logs the refusal, then chooses the report by whether a feature is named; exceptions stop here,
 * since one leaving a noexcept function would terminate the process.
 */
#include "ovra_unsupported.h"

namespace tvl {
namespace ovra {

void ReportUnsupportedFeature(const log::CallSite& site, const UnsupportedFeature& unsupported) noexcept {
  try {
    TVL_LOGE_AT(site, "%s%s", unsupported.message);
    if (unsupported.feature == nullptr) {
      tvl::TvlErrorLogManager::ReportInnerError("%s", unsupported.message);
    } else {
      log::ReportUnsupported(unsupported.feature, unsupported.reason);
    }
  } catch (...) {
    // Logging is best effort.
  }
}

}  // namespace ovra
}  // namespace tvl
