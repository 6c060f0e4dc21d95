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

#include "api/ovra_log.h"
#include "api/ovra_report.h"
#include "taven/secstr.h"

namespace ovra {

// A refusal reason formatted from a constant format of the caller's (never
// from a message). `reported()` is false when the bounded formatting of the
// report failed; `text()` then holds the same reason formatted for the log.
class RefusalReason {
 public:
  static constexpr size_t kSize = 1024;

  template <typename... Args>
  explicit RefusalReason(const char* format, Args... args) noexcept {
    static_assert(sizeof...(Args) > 0, "pass a reason without arguments as (\"%s\", reason)");
    reported_ = sprintf_s(text_, sizeof(text_), format, args...) > 0;
    if (!reported_) (void)std::snprintf(text_, sizeof(text_), format, args...);
  }
  RefusalReason(const RefusalReason&) = delete;
  RefusalReason& operator=(const RefusalReason&) = delete;

  const char* text() const noexcept { return text_; }
  bool reported() const noexcept { return reported_; }

  // Runs `report` with the text when it was formatted for the report. Best
  // effort: a report that throws (an allocation) is skipped.
  template <typename ReportFn>
  void Report(ReportFn&& report) const noexcept {
    if (!reported_) return;
    try {
      report(text_);
    } catch (...) {
    }
  }

 private:
  char text_[kSize] = {};
  bool reported_ = false;
};

// "value [%s] for [%s] is invalid. <reason>" and "EN0001" {value, param,
// reason}, the error line carrying `tag` and the source location `site`.
template <typename... Args>
void RefuseInvalidValueAt(const log::CallSite& site, const char* tag, const char* value, const char* param,
                          const char* reasonFormat, Args... args) noexcept {
  const RefusalReason reason(reasonFormat, args...);
  OVRA_TLOGE_AT(site, tag, "value [%s] for [%s] is invalid. %s", value, param, reason.text());
  reason.Report([&](const char* text) { ReportInvalidValue(value, param, text); });
}

// The same with the tag "WRAP", on this helper's own location.
template <typename... Args>
void RefuseInvalidValue(const std::string& value, const char* param, const char* reasonFormat,
                        Args... args) noexcept {
  RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", value.c_str(), param, reasonFormat, args...);
}

// "The input <kind> image is not supported. Reason: <reason>" with the module
// tag `tag`, and the stream report of that kind.
template <typename... Args>
void RefuseStream(const char* tag, const char* kind, void (*report)(const std::string&) noexcept,
                  const char* reasonFormat, Args... args) noexcept {
  const RefusalReason reason(reasonFormat, args...);
  OVRA_TLOGE(tag, "The input %s image is not supported. Reason: %s", kind, reason.text());
  reason.Report(report);
}

// ... JPEG, "EN0008" {reason}, tagged `tag`.
template <typename... Args>
void RefuseJpegStreamAs(const char* tag, const char* reasonFormat, Args... args) noexcept {
  RefuseStream(tag, "JPEG", ReportJpegNotSupported, reasonFormat, args...);
}

// ... JPEG with the tag "WRAP".
template <typename... Args>
void RefuseJpegStream(const char* reasonFormat, Args... args) noexcept {
  RefuseJpegStreamAs("WRAP", reasonFormat, args...);
}

// ... PNG, "EN0009" {reason}.
template <typename... Args>
void RefusePngStream(const char* reasonFormat, Args... args) noexcept {
  RefuseStream("WRAP", "PNG", ReportPngNotSupported, reasonFormat, args...);
}

}  // namespace ovra
