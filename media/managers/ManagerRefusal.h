// How the codec and system managers refuse a call. Each helper writes one
// error line whose prefix names the caller's own call site (file, line,
// function; pass OVRA_CALL_SITE where the manager refuses) and module tag,
// makes the catalogue report of its kind only when the reason formats into
// its 1024-byte buffer, and answers the code it was given, so that a check
// can end with `return RefuseNull(...)`:
//
//   RefuseNull             "param[%s] is nullptr"                      "EN0003" {param}
//   RefuseValue            "value [%s] for [%s] is invalid. <reason>"  "EN0001" {value, param, reason}
//   RefuseNotSupported     "The operation not supported. Reason: <reason>"  "EN0004" {reason}
//   RefuseChannelResource  "An error occurred on channel resource %d. Reason: <reason>"
//                                                                      "EN0005" {channel, reason}
//   RefuseMissingMember    "[Check][%s]param must not be null." (T-prefix), no report
//
// Thread-safe: stateless; nothing here throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/ovra_log.h"
#include "base/ovra_report.h"

namespace ovra {

// The decimal text of a refused value, as its check prints it.
struct DecimalText {
  explicit DecimalText(int64_t value) { (void)std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value)); }
  char text[24] = {};
};

inline uint32_t RefuseNull(const log::CallSite& site, const char* tag, const char* param, uint32_t code) noexcept {
  OVRA_TLOGE_AT(site, tag, "param[%s] is nullptr", param);
  try {
    ReportNullPointer(param);
  } catch (...) {
    // Best effort: the name could not be copied for the report.
  }
  return code;
}

template <typename... Args>
uint32_t RefuseValue(const log::CallSite& site, const char* tag, const char* value, const char* param, uint32_t code,
                     const char* reasonFormat, Args... args) noexcept {
  RefuseInvalidValueAt(site, tag, value, param, reasonFormat, args...);
  return code;
}

template <typename... Args>
uint32_t RefuseNotSupported(const log::CallSite& site, const char* tag, uint32_t code, const char* reasonFormat,
                            Args... args) noexcept {
  const RefusalReason reason(reasonFormat, args...);
  OVRA_TLOGE_AT(site, tag, "The operation not supported. Reason: %s", reason.text());
  reason.Report([](const char* text) { ReportNotSupported(text); });
  return code;
}

template <typename... Args>
uint32_t RefuseChannelResource(const log::CallSite& site, const char* tag, int32_t chn, uint32_t code,
                               const char* reasonFormat, Args... args) noexcept {
  const RefusalReason reason(reasonFormat, args...);
  OVRA_TLOGE_AT(site, tag, "An error occurred on channel resource %d. Reason: %s", chn, reason.text());
  reason.Report([chn](const char* text) {
    ReportCatalogue("EN0005", {"channel", "reason"}, {std::to_string(chn), text});
  });
  return code;
}

inline uint32_t RefuseMissingMember(const log::CallSite& site, const char* tag, const char* member,
                                    uint32_t code) noexcept {
  OVRA_TLOGE_AT_T(site, tag, "[Check][%s]param must not be null.", member);
  return code;
}

}  // namespace ovra
