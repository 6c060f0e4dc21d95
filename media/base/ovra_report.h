// Error-manager reports of the media library, each written together with its
// error line: the catalogue reports ("EN0001" invalid value, "EN0003" null
// pointer, "EN0004" not supported, "EN0008" JPEG stream, "EN0009" PNG stream)
// and the free-text reports ("EN9999" internal error, "WN0001" internal
// warning). Reporting is best effort: a failed format or report is skipped
// silently and never changes the caller's result.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ovra_log.h"
#include "taven/error_manager.h"
#include "taven/secstr.h"

namespace error_message {
// The part of `path` after its last '/', or the whole path when it holds none.
std::string TrimPath(const std::string& path);
}  // namespace error_message

namespace ovra {

// A free-text report under construction: a zero-filled 1024-byte buffer that
// the macros below fill with the message, then Send decorates with
// "%s[FUNC:%s][FILE:%s][LINE:%zu]" and reports.
class FreeTextReport {
 public:
  static constexpr size_t kSize = 1024;

  FreeTextReport(const char* code, const char* func, const char* file, size_t line) noexcept;
  FreeTextReport(const FreeTextReport&) = delete;
  FreeTextReport& operator=(const FreeTextReport&) = delete;

  // Null when the buffer could not be allocated (the report is then skipped).
  char* buffer() noexcept { return buffer_.get(); }
  // `formatted` is the message formatting's result; non-positive skips.
  void Send(int formatted) noexcept;

 private:
  const char* code_;
  const char* func_;
  const char* file_;
  size_t line_;
  std::unique_ptr<char[]> buffer_;
};

// Catalogue reports (the error line is written by the macros below).
void ReportInvalidValue(const std::string& value, const std::string& param, const std::string& reason) noexcept;
void ReportNullPointer(const std::string& param) noexcept;
void ReportNotSupported(const std::string& reason) noexcept;
void ReportJpegNotSupported(const std::string& reason) noexcept;
void ReportPngNotSupported(const std::string& reason) noexcept;
// Any catalogue report with parallel key and value lists.
void ReportCatalogue(const char* code, const std::vector<std::string>& keys,
                     const std::vector<std::string>& values) noexcept;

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

}  // namespace ovra

#define OVRA_REPORT_FREE_TEXT_AT_(code, func, file, line, fmt, ...)                                      \
  do {                                                                                                   \
    ::ovra::FreeTextReport ovra_report_(code, func, file, static_cast<size_t>(line));                    \
    if (ovra_report_.buffer() != nullptr) {                                                              \
      ovra_report_.Send(::error_message::FormatErrorMessage(ovra_report_.buffer(),                      \
                                                            ::ovra::FreeTextReport::kSize, fmt, ##__VA_ARGS__)); \
    }                                                                                                    \
  } while (0)
#define OVRA_REPORT_FREE_TEXT_(code, func, fmt, ...) \
  OVRA_REPORT_FREE_TEXT_AT_(code, func, __FILE__, __LINE__, fmt, ##__VA_ARGS__)

// "EN9999" with the calling function's name, or with a given one.
#define OVRA_REPORT_INNER_ERR(fmt, ...) OVRA_REPORT_FREE_TEXT_("EN9999", __func__, fmt, ##__VA_ARGS__)
#define OVRA_REPORT_INNER_ERR_AS(func, fmt, ...) OVRA_REPORT_FREE_TEXT_("EN9999", func, fmt, ##__VA_ARGS__)
// "EN9999" on behalf of `site` (a ::ovra::log::CallSite): its function, file
// and line.
#define OVRA_REPORT_INNER_ERR_AT(site, fmt, ...) \
  OVRA_REPORT_FREE_TEXT_AT_("EN9999", (site).func, (site).file, (site).line, fmt, ##__VA_ARGS__)
// "WN0001".
#define OVRA_REPORT_INNER_WARN(fmt, ...) OVRA_REPORT_FREE_TEXT_("WN0001", __func__, fmt, ##__VA_ARGS__)

// Error line, then "EN9999" with the same message.
#define OVRA_TLOGE_REPORT(tag, fmt, ...)       \
  do {                                         \
    OVRA_TLOGE(tag, fmt, ##__VA_ARGS__);       \
    OVRA_REPORT_INNER_ERR(fmt, ##__VA_ARGS__); \
  } while (0)

// The same on behalf of `site`: the line and the report name its function,
// file and line.
#define OVRA_TLOGE_REPORT_AT(site, tag, fmt, ...)          \
  do {                                                     \
    OVRA_TLOGE_AT(site, tag, fmt, ##__VA_ARGS__);          \
    OVRA_REPORT_INNER_ERR_AT(site, fmt, ##__VA_ARGS__);    \
  } while (0)

// "value [%s] for [%s] is invalid. <reason>" and "EN0001" (only when the
// reason formats into its 1024-byte buffer), on the expanding code's site.
#define OVRA_TREPORT_INVALID_VALUE(tag, value, param, reason) \
  OVRA_TREPORT_INVALID_VALUE_AT(OVRA_CALL_SITE, tag, value, param, reason)
// The same on behalf of `site`.
#define OVRA_TREPORT_INVALID_VALUE_AT(site, tag, value, param, reason)                                        \
  do {                                                                                                       \
    const std::string ovra_v_(value), ovra_p_(param), ovra_r_(reason);                                       \
    ::ovra::RefuseInvalidValueAt(site, tag, ovra_v_.c_str(), ovra_p_.c_str(), "%s", ovra_r_.c_str());        \
  } while (0)

// "param[%s] is nullptr." and "EN0003", on the expanding code's site.
#define OVRA_TREPORT_NULL_PTR(tag, param) OVRA_TREPORT_NULL_PTR_AT(OVRA_CALL_SITE, tag, param)
// The same on behalf of `site`.
#define OVRA_TREPORT_NULL_PTR_AT(site, tag, param)          \
  do {                                                      \
    OVRA_TLOGE_AT(site, tag, "param[%s] is nullptr.", param); \
    ::ovra::ReportNullPointer(param);                       \
  } while (0)

// "The operation not supported. Reason: <reason>" and "EN0004".
#define OVRA_TREPORT_NOT_SUPPORT(tag, reason)                                      \
  do {                                                                             \
    const std::string ovra_r_(reason);                                             \
    OVRA_TLOGE(tag, "The operation not supported. Reason: %s", ovra_r_.c_str());   \
    ::ovra::ReportNotSupported(ovra_r_);                                           \
  } while (0)

// "The input JPEG image is not supported. Reason: <reason>" and "EN0008".
#define OVRA_TREPORT_JPEG_NOT_SUPPORT(tag, reason)                                          \
  do {                                                                                      \
    const std::string ovra_r_(reason);                                                      \
    OVRA_TLOGE(tag, "The input JPEG image is not supported. Reason: %s", ovra_r_.c_str());  \
    ::ovra::ReportJpegNotSupported(ovra_r_);                                                \
  } while (0)

// "The input PNG image is not supported. Reason: <reason>" and "EN0009".
#define OVRA_TREPORT_PNG_NOT_SUPPORT(tag, reason)                                          \
  do {                                                                                     \
    const std::string ovra_r_(reason);                                                     \
    OVRA_TLOGE(tag, "The input PNG image is not supported. Reason: %s", ovra_r_.c_str());  \
    ::ovra::ReportPngNotSupported(ovra_r_);                                                \
  } while (0)
