// The scheduler's log helper. Every line goes to the logging service with the
// prefix "[%s:%d][%s][tid:%llu] " (source file base name, line, function,
// kernel thread id read once per thread):
//   error and event lines are always written (event lines on module
//   0x1000019, module 25 with bit 24 set);
//   warning lines only when CheckLogLevel(25, 2) answers 1;
//   info lines only when CheckLogLevel(25, 1) answers 1.
// The message's own format is a string literal appended to the prefix at
// compile time and checked by the compiler: pass each argument as the type
// its conversion names.
//
// Thread-safe.
#pragma once

#include "taven/alog.h"

namespace TcoreSchedule {
namespace log {

constexpr int kModuleId = 25;
constexpr int kEventModuleId = 0x1000019;

// Kernel thread id of the calling thread (gettid), fetched once per thread.
unsigned long long CurrentTid();

constexpr const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') base = p + 1;
  }
  return base;
}

inline bool InfoEnabled() { return CheckLogLevel(kModuleId, DLOG_INFO) == 1; }
inline bool WarnEnabled() { return CheckLogLevel(kModuleId, DLOG_WARN) == 1; }

}  // namespace log
}  // namespace TcoreSchedule

#define TCORE_LOG_PREFIX "[%s:%d][%s][tid:%llu] "
#define TCORE_LOG_EMIT_(fn, module, fmt, ...)                                                                  \
  fn(module, TCORE_LOG_PREFIX fmt, ::TcoreSchedule::log::BaseName(__FILE__), __LINE__, __func__,               \
     ::TcoreSchedule::log::CurrentTid(), ##__VA_ARGS__)

#define TCORE_LOGE(fmt, ...) TCORE_LOG_EMIT_(DlogErrorInner, ::TcoreSchedule::log::kModuleId, fmt, ##__VA_ARGS__)
#define TCORE_EVENT(fmt, ...) \
  TCORE_LOG_EMIT_(DlogEventInner, ::TcoreSchedule::log::kEventModuleId, fmt, ##__VA_ARGS__)
#define TCORE_LOGW(fmt, ...)                                                                   \
  do {                                                                                         \
    if (::TcoreSchedule::log::WarnEnabled()) {                                                 \
      TCORE_LOG_EMIT_(DlogWarnInner, ::TcoreSchedule::log::kModuleId, fmt, ##__VA_ARGS__);     \
    }                                                                                          \
  } while (0)
#define TCORE_LOGI(fmt, ...)                                                                   \
  do {                                                                                         \
    if (::TcoreSchedule::log::InfoEnabled()) {                                                 \
      TCORE_LOG_EMIT_(DlogInfoInner, ::TcoreSchedule::log::kModuleId, fmt, ##__VA_ARGS__);     \
    }                                                                                          \
  } while (0)
