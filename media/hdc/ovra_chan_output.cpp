/*
 * Logs at the caller's site why a channel was refused, then reports the same reason with the
 * channel number in decimal.
 */
#include "hdc/ovra_chan_output.h"

namespace ovra {

void RefuseChannelResourceAt(const log::CallSite& site, int32_t chnl, const RefusalReason& reason) noexcept {
  OVRA_TLOGE_AT(site, "WRAP", "An error occurred on channel resource %d. Reason: %s", chnl, reason.text());
  reason.Report([&](const char* text) {
    ReportCatalogue("EN0005", {"channel", "reason"}, {std::to_string(chnl), text});
  });
}

}  // namespace ovra
