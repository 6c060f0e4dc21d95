// How the layout rules and the stream-header readers refuse what a caller
// gave them: one error line with the reason, and one catalogue report
// ("EN0001" for an invalid value, "EN0008" for a JPEG stream, "EN0009" for a
// PNG stream) made only when the reason formats into its 1024-byte buffer.
// The error line is written in either case.
//
// Thread-safe: stateless.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "taven/secstr.h"

namespace ovra {

// Every helper takes the call site of the code that refused (OVRA_CALL_SITE
// where it refuses, or the site a shared step was handed): its file, line
// and function go into the error line's prefix.

// "value [%s] for [%s] is invalid. <reason>" and "EN0001", tag "WRAP".
template <typename... Args>
void RefuseInvalidValue(const log::CallSite& site, const std::string& value, const char* param,
                        const char* reasonFormat, Args... args) noexcept {
  RefuseInvalidValueAt(site, "WRAP", value.c_str(), param, reasonFormat, args...);
}

// "The input <kind> image is not supported. Reason: <reason>" with the module
// tag `tag`, and the stream report of that kind.
template <typename... Args>
void RefuseStream(const log::CallSite& site, const char* tag, const char* kind,
                  void (*report)(const std::string&) noexcept, const char* reasonFormat, Args... args) noexcept {
  const RefusalReason reason(reasonFormat, args...);
  OVRA_TLOGE_AT(site, tag, "The input %s image is not supported. Reason: %s", kind, reason.text());
  reason.Report(report);
}

// ... JPEG, "EN0008" {reason}, tagged `tag`.
template <typename... Args>
void RefuseJpegStreamAs(const log::CallSite& site, const char* tag, const char* reasonFormat, Args... args) noexcept {
  RefuseStream(site, tag, "JPEG", ReportJpegNotSupported, reasonFormat, args...);
}

// ... JPEG with the tag "WRAP".
template <typename... Args>
void RefuseJpegStream(const log::CallSite& site, const char* reasonFormat, Args... args) noexcept {
  RefuseJpegStreamAs(site, "WRAP", reasonFormat, args...);
}

// ... PNG, "EN0009" {reason}.
template <typename... Args>
void RefusePngStream(const log::CallSite& site, const char* reasonFormat, Args... args) noexcept {
  RefuseStream(site, "WRAP", "PNG", ReportPngNotSupported, reasonFormat, args...);
}

}  // namespace ovra
