/*
 * Logs a refusal at the caller's site and returns the given code, or passes a written-out reason
 * on to ReportNotSupported; two small builders word such reasons. The log line comes first, so it
 * stands even when the report is dropped for lack of memory.
 */
#include "ovra_not_supported.h"

#include <memory>
#include <new>

#include "ovra_report.h"
#include "taven/secstr.h"

namespace ovra {
namespace {

constexpr size_t kReasonBufferSize = 1024;

}  // namespace

int32_t InterfaceNotSupported(const log::CallSite& site, uint32_t code) noexcept {
  OVRA_TLOGE_AT(site, "WRAP", "the interface %s is not supported", site.func);
  return static_cast<int32_t>(code);
}

void RaiseNotSupported(const log::CallSite& site, const std::string& reason) noexcept {
  OVRA_TLOGE_AT(site, "WRAP", "The operation not supported. Reason: %s", reason.c_str());
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kReasonBufferSize]());
  if (!buffer) return;
  // An empty reason formats to 0 characters and so is logged but not reported, as is one for which
  // sprintf_s returns an error.
  if (sprintf_s(buffer.get(), kReasonBufferSize, "%s", reason.c_str()) <= 0) return;
  try {
    ReportNotSupported(std::string(buffer.get()));
  } catch (...) {
    // Best effort: a report that cannot be built is skipped.
  }
}

std::string InterfaceReason(const char* name, bool fullStop) {
  std::string reason = std::string("the interface ") + name + " is not supported";
  if (fullStop) reason += '.';
  return reason;
}

std::string NamedReason(const char* name) { return std::string(name) + " is not supported"; }

}  // namespace ovra
