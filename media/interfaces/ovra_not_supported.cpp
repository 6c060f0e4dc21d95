/*
 * Writes the log lines for refused calls and hands back the caller's error code. The plain path
 * only logs; the reported path builds a reason text, logs it, then passes it through RefusalReason
 * to ReportNotSupported.
 */
#include "ovra_not_supported.h"

#include "base/ovra_report.h"
#include "layout/layout_refusal.h"

namespace ovra {

int32_t InterfaceNotSupported(const log::CallSite& site, uint32_t code) noexcept {
  OVRA_TLOGE_AT(site, "WRAP", "the interface %s is not supported", site.func);
  return static_cast<int32_t>(code);
}

void RaiseNotSupported(const log::CallSite& site, const std::string& reason) noexcept {
  OVRA_TLOGE_AT(site, "WRAP", "The operation not supported. Reason: %s", reason.c_str());
  // The reason goes in as an argument to "%s", not as the format itself, so a percent sign inside
  // it is kept as plain text.
  const RefusalReason formatted("%s", reason.c_str());
  formatted.Report([](const char* text) { ReportNotSupported(text); });
}

int32_t RaiseInterfaceNotSupported(const log::CallSite& site, uint32_t code, bool fullStop) noexcept {
  // Building the string can throw on allocation failure, and an exception leaving a noexcept
  // function would end the process; catching it here lets the caller still get its code.
  try {
    RaiseNotSupported(site, InterfaceReason(site.func, fullStop));
  } catch (...) {
    // Best effort: the reason could not be built.
  }
  return static_cast<int32_t>(code);
}

std::string InterfaceReason(const char* name, bool fullStop) {
  std::string reason = std::string("the interface ") + name + " is not supported";
  if (fullStop) reason += '.';
  return reason;
}

std::string NamedReason(const char* name) { return std::string(name) + " is not supported"; }

}  // namespace ovra
