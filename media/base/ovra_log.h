// The media library's log helper. Every line goes to the logging service with
// module 6 and one of two prefixes:
//   "[%s:%d][%s] [%s:%d] [tid:%d] "  source file, line, module tag, function,
//                                    line, kernel thread id (cached per thread)
//   "[%s:%d][%s] [%s:%d] [T%d] "     the same first five fields, then the
//                                    constant 2
// Error lines are always written; warning, info and debug lines only when
// CheckLogLevel(6, level) answers 1. The message's own format is a string
// literal appended to the prefix at compile time, never a message text.
//
// Thread-safe.
#pragma once

#include <cstdint>

#include "taven/alog.h"

namespace ovra {
namespace log {

constexpr int kModuleId = 6;
// The number that the T-prefix prints in place of the thread id.
constexpr int kTPrefixNumber = 2;

// Kernel thread id of the calling thread, fetched once per thread.
int CurrentTid();
// How many times a thread id was fetched from the kernel (tests).
uint64_t TidFetchCount();

constexpr const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

inline bool Enabled(int level) { return CheckLogLevel(kModuleId, level) == 1; }

// A source location on whose behalf a shared helper logs and reports (the
// export frame, the interface defaults): its lines carry the caller's file,
// line and function, not the helper's.
struct CallSite {
  const char* file;
  int line;
  const char* func;
};

}  // namespace log
}  // namespace ovra

#define OVRA_LOG_PREFIX "[%s:%d][%s] [%s:%d] [tid:%d] "
#define OVRA_LOG_PREFIX_T "[%s:%d][%s] [%s:%d] [T%d] "

#define OVRA_LOG_EMIT_(fn, tag, fmt, ...)                                                                             \
  fn(::ovra::log::kModuleId, OVRA_LOG_PREFIX fmt, ::ovra::log::BaseName(__FILE__), __LINE__, tag, __func__, __LINE__, \
     ::ovra::log::CurrentTid(), ##__VA_ARGS__)
#define OVRA_LOG_EMIT_T_(fn, tag, fmt, ...)                                                                   \
  fn(::ovra::log::kModuleId, OVRA_LOG_PREFIX_T fmt, ::ovra::log::BaseName(__FILE__), __LINE__, tag, __func__, \
     __LINE__, ::ovra::log::kTPrefixNumber, ##__VA_ARGS__)

#define OVRA_LOG_GATED_(level, emit)   \
  do {                                 \
    if (::ovra::log::Enabled(level)) { \
      emit;                            \
    }                                  \
  } while (0)

// The call site of the code that expands it.
#define OVRA_CALL_SITE (::ovra::log::CallSite{__FILE__, __LINE__, __func__})

#define OVRA_LOG_EMIT_AT_(fn, site, tag, fmt, ...)                                                              \
  fn(::ovra::log::kModuleId, OVRA_LOG_PREFIX fmt, ::ovra::log::BaseName((site).file), (site).line, tag, (site).func, \
     (site).line, ::ovra::log::CurrentTid(), ##__VA_ARGS__)
#define OVRA_LOG_EMIT_AT_T_(fn, site, tag, fmt, ...)                                                               \
  fn(::ovra::log::kModuleId, OVRA_LOG_PREFIX_T fmt, ::ovra::log::BaseName((site).file), (site).line, tag, (site).func, \
     (site).line, ::ovra::log::kTPrefixNumber, ##__VA_ARGS__)

// Lines whose prefix names `site` (a ::ovra::log::CallSite): a helper or a
// lambda writing on behalf of the operation that captured the site.
#define OVRA_TLOGE_AT(site, tag, fmt, ...) OVRA_LOG_EMIT_AT_(DlogErrorInner, site, tag, fmt, ##__VA_ARGS__)
#define OVRA_TLOGW_AT(site, tag, fmt, ...) \
  OVRA_LOG_GATED_(DLOG_WARN, OVRA_LOG_EMIT_AT_(DlogWarnInner, site, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGI_AT(site, tag, fmt, ...) \
  OVRA_LOG_GATED_(DLOG_INFO, OVRA_LOG_EMIT_AT_(DlogInfoInner, site, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGD_AT(site, tag, fmt, ...) \
  OVRA_LOG_GATED_(DLOG_DEBUG, OVRA_LOG_EMIT_AT_(DlogDebugInner, site, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGEVENT_AT(site, tag, fmt, ...) OVRA_LOG_EMIT_AT_(DlogEventInner, site, tag, fmt, ##__VA_ARGS__)

// The same with the T-prefix.
#define OVRA_TLOGE_AT_T(site, tag, fmt, ...) OVRA_LOG_EMIT_AT_T_(DlogErrorInner, site, tag, fmt, ##__VA_ARGS__)
#define OVRA_TLOGW_AT_T(site, tag, fmt, ...) \
  OVRA_LOG_GATED_(DLOG_WARN, OVRA_LOG_EMIT_AT_T_(DlogWarnInner, site, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGI_AT_T(site, tag, fmt, ...) \
  OVRA_LOG_GATED_(DLOG_INFO, OVRA_LOG_EMIT_AT_T_(DlogInfoInner, site, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGD_AT_T(site, tag, fmt, ...) \
  OVRA_LOG_GATED_(DLOG_DEBUG, OVRA_LOG_EMIT_AT_T_(DlogDebugInner, site, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGEVENT_AT_T(site, tag, fmt, ...) OVRA_LOG_EMIT_AT_T_(DlogEventInner, site, tag, fmt, ##__VA_ARGS__)

// Lines with an explicit module tag ("WRAP", "VPC", "JPEGD", "OVRA", ...).
#define OVRA_TLOGE(tag, fmt, ...) OVRA_LOG_EMIT_(DlogErrorInner, tag, fmt, ##__VA_ARGS__)
#define OVRA_TLOGW(tag, fmt, ...) OVRA_LOG_GATED_(DLOG_WARN, OVRA_LOG_EMIT_(DlogWarnInner, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGI(tag, fmt, ...) OVRA_LOG_GATED_(DLOG_INFO, OVRA_LOG_EMIT_(DlogInfoInner, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGD(tag, fmt, ...) OVRA_LOG_GATED_(DLOG_DEBUG, OVRA_LOG_EMIT_(DlogDebugInner, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGEVENT(tag, fmt, ...) OVRA_LOG_EMIT_(DlogEventInner, tag, fmt, ##__VA_ARGS__)

// The same with the T-prefix.
#define OVRA_TLOGE_T(tag, fmt, ...) OVRA_LOG_EMIT_T_(DlogErrorInner, tag, fmt, ##__VA_ARGS__)
#define OVRA_TLOGW_T(tag, fmt, ...) OVRA_LOG_GATED_(DLOG_WARN, OVRA_LOG_EMIT_T_(DlogWarnInner, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGI_T(tag, fmt, ...) OVRA_LOG_GATED_(DLOG_INFO, OVRA_LOG_EMIT_T_(DlogInfoInner, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGD_T(tag, fmt, ...) \
  OVRA_LOG_GATED_(DLOG_DEBUG, OVRA_LOG_EMIT_T_(DlogDebugInner, tag, fmt, ##__VA_ARGS__))
#define OVRA_TLOGEVENT_T(tag, fmt, ...) OVRA_LOG_EMIT_T_(DlogEventInner, tag, fmt, ##__VA_ARGS__)

// Lines of the API frame, proxies and adapter wrappers (tag "WRAP").
#define OVRA_LOGE(fmt, ...) OVRA_TLOGE("WRAP", fmt, ##__VA_ARGS__)
#define OVRA_LOGW(fmt, ...) OVRA_TLOGW("WRAP", fmt, ##__VA_ARGS__)
#define OVRA_LOGI(fmt, ...) OVRA_TLOGI("WRAP", fmt, ##__VA_ARGS__)
#define OVRA_LOGD(fmt, ...) OVRA_TLOGD("WRAP", fmt, ##__VA_ARGS__)
