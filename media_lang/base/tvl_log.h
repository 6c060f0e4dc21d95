// The descriptor media library's one log and report helper. Every line goes
// to the logging service under module 48 with the prefix
//   "[%s:%d]%d %s: "   source base name, line, thread id, function
// A line names the operation it belongs to: the export, the processor
// operation or the named step that writes it. A helper, placement template,
// version form or lambda that logs on an operation's behalf takes that
// operation's call site (TVL_CALL_SITE expanded in the operation, passed
// down) and logs through the *_AT forms; __func__ inside a lambda would be
// operator().
//
// Error lines are always written and continue with the calling thread's
// stage header (tvl::TvlErrorLogManager::GetStagesHeader; empty when it
// cannot be built), which fills the message's leading "%s": every error
// format starts with "%s". Info and
// debug lines are written only when tvl::TvlLog::IsLogOutputEnable and the
// logging service's level check for module 48 both allow them.
//
// After an error line the message is reported once: as a user error
// ("EH0001" invalid value, "EH0002" null pointer, "EH0006" not supported),
// as an internal error or as a failed call into another component. Free-text
// reports carry the message without prefix and header. The message's format
// is always a string literal, never a message text.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "taven/alog.h"
#include "taven/tavencl.h"

namespace tvl {
namespace ovra {
namespace log {

constexpr int kModuleId = 48;
// The runtime's module number for tvl::ErrorCodeFactory.
constexpr int32_t kRuntimeModule = 2;

constexpr const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

// Whether an info (1) or debug (0) line may be written.
inline bool Enabled(int level) { return tvl::TvlLog::IsLogOutputEnable(level) && CheckLogLevel(kModuleId, level) == 1; }

// The status a failed runtime call answers.
inline int32_t RuntimeStatus(int32_t runtimeCode) {
  return tvl::ErrorCodeFactory::Instance().GetErrorCode(kRuntimeModule, runtimeCode);
}

// A source location on whose behalf a shared helper logs.
struct CallSite {
  const char* file;
  int line;
  const char* func;
};

// User-error reports (the error line is written by the caller).
void ReportInvalidValue(const char* param, const char* value, const char* reason) noexcept;  // "EH0001"
void ReportNullParam(const char* param) noexcept;                                            // "EH0002"
void ReportUnsupported(const char* feature, const char* reason) noexcept;                    // "EH0006"
// "EH0001" with the value in decimal.
void ReportInvalidNumber(const char* param, uint64_t value, const char* reason) noexcept;

}  // namespace log
}  // namespace ovra
}  // namespace tvl

#define TVL_LOG_PREFIX "[%s:%d]%d %s: "

// The call site of the code that expands it.
#define TVL_CALL_SITE (::tvl::ovra::log::CallSite{__FILE__, __LINE__, __func__})

#define TVL_LOG_LINE_(fn, file, line, func, fmt, ...)                                                                  \
  fn(::tvl::ovra::log::kModuleId, TVL_LOG_PREFIX fmt, ::tvl::ovra::log::BaseName(file), line, ::tvl::TvlLog::GetTid(), \
     func, ##__VA_ARGS__)

namespace tvl {
namespace ovra {
namespace log {
// The calling thread's stage header; "" when it cannot be built, so that no
// error line lets an exception out of the plain exports.
std::string StagesHeader() noexcept;
}  // namespace log
}  // namespace ovra
}  // namespace tvl

// An error line with the stage header in the format's leading "%s".
#define TVL_LOGE_AT(site, fmt, ...)                                         \
  TVL_LOG_LINE_(DlogErrorInner, (site).file, (site).line, (site).func, fmt, \
                ::tvl::ovra::log::StagesHeader().c_str(), ##__VA_ARGS__)
#define TVL_LOGE(fmt, ...) TVL_LOGE_AT(TVL_CALL_SITE, fmt, ##__VA_ARGS__)

// Error line, then the message as an internal error or a call error.
#define TVL_LOGE_INNER_AT(site, fmt, ...)                                \
  do {                                                                   \
    TVL_LOGE_AT(site, fmt, ##__VA_ARGS__);                               \
    ::tvl::TvlErrorLogManager::ReportInnerError(fmt, "", ##__VA_ARGS__); \
  } while (0)
#define TVL_LOGE_INNER(fmt, ...) TVL_LOGE_INNER_AT(TVL_CALL_SITE, fmt, ##__VA_ARGS__)

namespace tvl {
namespace ovra {
namespace log {
// The error line and internal-error report of a text chosen at run time
// (one of a table of steps), with one code: "%s" for the stage header, then
// one integer conversion.
void LogInnerCode(const CallSite& site, const char* format, int64_t code) noexcept;
// The same with a call-error report (a failed runtime call).
void LogCallCode(const CallSite& site, const char* format, int64_t code) noexcept;
}  // namespace log
}  // namespace ovra
}  // namespace tvl
#define TVL_LOGE_CALL_AT(site, fmt, ...)                                \
  do {                                                                  \
    TVL_LOGE_AT(site, fmt, ##__VA_ARGS__);                              \
    ::tvl::TvlErrorLogManager::ReportCallError(fmt, "", ##__VA_ARGS__); \
  } while (0)
#define TVL_LOGE_CALL(fmt, ...) TVL_LOGE_CALL_AT(TVL_CALL_SITE, fmt, ##__VA_ARGS__)

// A warning line (no stage header), always written.
#define TVL_LOGW(fmt, ...) TVL_LOG_LINE_(DlogWarnInner, __FILE__, __LINE__, __func__, fmt, ##__VA_ARGS__)
// The same on behalf of `site`.
#define TVL_LOGW_AT(site, fmt, ...) \
  TVL_LOG_LINE_(DlogWarnInner, (site).file, (site).line, (site).func, fmt, ##__VA_ARGS__)

#define TVL_LOG_GATED_(level, fn, fmt, ...)                                \
  do {                                                                     \
    if (::tvl::ovra::log::Enabled(level)) {                                \
      TVL_LOG_LINE_(fn, __FILE__, __LINE__, __func__, fmt, ##__VA_ARGS__); \
    }                                                                      \
  } while (0)
#define TVL_LOGI(fmt, ...) TVL_LOG_GATED_(DLOG_INFO, DlogInfoInner, fmt, ##__VA_ARGS__)
#define TVL_LOGD(fmt, ...) TVL_LOG_GATED_(DLOG_DEBUG, DlogDebugInner, fmt, ##__VA_ARGS__)
// A debug line on behalf of `site` (inside a lambda of an export).
#define TVL_LOGD_AT(site, fmt, ...)                                                    \
  do {                                                                                 \
    if (::tvl::ovra::log::Enabled(DLOG_DEBUG)) {                                       \
      TVL_LOG_LINE_(DlogDebugInner, (site).file, (site).line, (site).func, fmt, ##__VA_ARGS__); \
    }                                                                                  \
  } while (0)
// An info line on behalf of `site`.
#define TVL_LOGI_AT(site, fmt, ...)                                                               \
  do {                                                                                            \
    if (::tvl::ovra::log::Enabled(DLOG_INFO)) {                                                   \
      TVL_LOG_LINE_(DlogInfoInner, (site).file, (site).line, (site).func, fmt, ##__VA_ARGS__);    \
    }                                                                                             \
  } while (0)
