/*
 * Writes error lines and sends error reports for the library without letting an exception reach a
 * caller. The Report functions pair fixed keys with the caller's texts and pass them through one
 * template to the error manager. LogInnerCode and LogCallCode share LogCode, which writes the line
 * first and then reports the same format once, as an internal or a call error.
 */
#include "tvl_log.h"

#include <cstdio>
#include <string>

namespace tvl {
namespace ovra {
namespace log {
namespace {

// N is deduced from both arrays, so a key without its value does not compile.
template <size_t N>
void Report(const char* code, const char* const (&keys)[N], const char* const (&values)[N]) noexcept {
  try {
    tvl::TvlErrorLogManager::ReportInputErrorWithChar(code, keys, values, N);
  } catch (...) {
    // Reporting is best effort: it never changes the caller's result.
  }
}

}  // namespace

std::string StagesHeader() noexcept {
  try {
    return tvl::TvlErrorLogManager::GetStagesHeader();
  } catch (...) {
    // Error lines are still written when the header fails, just without its text.
    return std::string();
  }
}

void ReportInvalidValue(const char* param, const char* value, const char* reason) noexcept {
  const char* const keys[] = {"param", "value", "reason"};
  const char* const values[] = {param, value, reason};
  Report("EH0001", keys, values);
}

void ReportInvalidNumber(const char* param, uint64_t value, const char* reason) noexcept {
  // The largest 64-bit value has 20 digits, so 24 bytes hold it with its terminator.
  char text[24];
  std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value));
  ReportInvalidValue(param, text, reason);
}

void ReportNullParam(const char* param) noexcept {
  const char* const keys[] = {"param"};
  const char* const values[] = {param};
  Report("EH0002", keys, values);
}

void ReportUnsupported(const char* feature, const char* reason) noexcept {
  const char* const keys[] = {"feature", "reason"};
  const char* const values[] = {feature, reason};
  Report("EH0006", keys, values);
}

namespace {

// The format is known only at run time, so the prefix is joined here instead of by literal
// concatenation as in the macros. An exception while joining loses both line and report.
void LogCode(const CallSite& site, const char* format, int64_t code, bool callError) noexcept {
  try {
    const std::string line = std::string(TVL_LOG_PREFIX) + format;
    const std::string header = StagesHeader();
    // The texts convert their code with %d or %u: passed as a 32-bit value.
    const int32_t value = static_cast<int32_t>(code);
    DlogErrorInner(kModuleId, line.c_str(), BaseName(site.file), site.line, tvl::TvlLog::GetTid(), site.func,
                   header.c_str(), value);
    if (callError) {
      tvl::TvlErrorLogManager::ReportCallError(format, "", value);
    } else {
      tvl::TvlErrorLogManager::ReportInnerError(format, "", value);
    }
  } catch (...) {
    // Logging is best effort.
  }
}

}  // namespace

void LogInnerCode(const CallSite& site, const char* format, int64_t code) noexcept {
  LogCode(site, format, code, false);
}

void LogCallCode(const CallSite& site, const char* format, int64_t code) noexcept { LogCode(site, format, code, true); }

}  // namespace log
}  // namespace ovra
}  // namespace tvl
