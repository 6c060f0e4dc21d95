// The scheduler's log helper. Every line goes to the logging service with the
// prefix "[%s:%d][%s][tid:%llu] " (source name, line, function, kernel thread
// id read once per thread). The source name is the file's base name, or the
// name the file declares at its top with TCORE_LOG_SOURCE where several
// files make up one unit and their lines carry the unit's name.
// Levels:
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

constexpr bool SameText(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// The source name a file declared (TCORE_LOG_SOURCE) and the file that
// declared it; without a declaration both are null.
struct DeclaredName {
  const char* file;
  const char* name;
};
struct AnySourceTag {};
struct DeclaredSourceTag : AnySourceTag {};
constexpr DeclaredName DeclaredSource(AnySourceTag) { return {nullptr, nullptr}; }

// The source name of a line written in `file`: the declared name for the
// declaring file's own lines, the base name otherwise (a header's lines
// keep their own name).
constexpr const char* LineSource(const char* file, DeclaredName declared) {
  return declared.file != nullptr && SameText(file, declared.file) ? declared.name : BaseName(file);
}

// Where a line is written from, for helpers that write on behalf of their
// caller (TCORE_LOG_SITE at the caller, TCORE_LOGE_AT in the helper).
struct LogSite {
  const char* file;
  int line;
  const char* func;
};

inline bool InfoEnabled() { return CheckLogLevel(kModuleId, DLOG_INFO) == 1; }
inline bool WarnEnabled() { return CheckLogLevel(kModuleId, DLOG_WARN) == 1; }

}  // namespace log
}  // namespace TcoreSchedule

// Declares, once at the top of a source file after its includes, the source
// name that the file's lines carry in place of its own base name:
//   TCORE_LOG_SOURCE("tcoresd_event_process.cpp");
#define TCORE_LOG_SOURCE(name)                                                        \
  namespace TcoreSchedule {                                                           \
  namespace log {                                                                     \
  [[maybe_unused]] static constexpr DeclaredName DeclaredSource(DeclaredSourceTag) { \
    return {__FILE__, name};                                                          \
  }                                                                                   \
  }                                                                                   \
  }                                                                                   \
  static_assert(true, "")

#define TCORE_LOG_PREFIX "[%s:%d][%s][tid:%llu] "
#define TCORE_LOG_FILE_                        \
  ::TcoreSchedule::log::LineSource(__FILE__, \
                                   ::TcoreSchedule::log::DeclaredSource(::TcoreSchedule::log::DeclaredSourceTag{}))
#define TCORE_LOG_EMIT_(fn, module, fmt, ...)                                                                  \
  fn(module, TCORE_LOG_PREFIX fmt, TCORE_LOG_FILE_, __LINE__, __func__, ::TcoreSchedule::log::CurrentTid(),    \
     ##__VA_ARGS__)

#define TCORE_LOGE(fmt, ...) TCORE_LOG_EMIT_(DlogErrorInner, ::TcoreSchedule::log::kModuleId, fmt, ##__VA_ARGS__)
// The call site of the code that expands it, for TCORE_LOGE_AT.
#define TCORE_LOG_SITE (::TcoreSchedule::log::LogSite{TCORE_LOG_FILE_, __LINE__, __func__})
// The same under the source name `source` in place of the file's, for the
// lines of one operation that belong to another unit than the rest of their
// file: TCORE_LOGE_AT(TCORE_LOG_SITE_IN("tcoresd_event_process.cpp"), ...).
#define TCORE_LOG_SITE_IN(source) (::TcoreSchedule::log::LogSite{(source), __LINE__, __func__})
// Lines that carry `site` in their prefix (the same levels and gates as the
// plain forms below).
#define TCORE_LOG_EMIT_AT_(fn, module, site, fmt, ...)                                              \
  fn(module, TCORE_LOG_PREFIX fmt, (site).file, (site).line, (site).func, ::TcoreSchedule::log::CurrentTid(), \
     ##__VA_ARGS__)
#define TCORE_LOGE_AT(site, fmt, ...) \
  TCORE_LOG_EMIT_AT_(DlogErrorInner, ::TcoreSchedule::log::kModuleId, site, fmt, ##__VA_ARGS__)
#define TCORE_EVENT_AT(site, fmt, ...) \
  TCORE_LOG_EMIT_AT_(DlogEventInner, ::TcoreSchedule::log::kEventModuleId, site, fmt, ##__VA_ARGS__)
#define TCORE_LOGW_AT(site, fmt, ...)                                                                   \
  do {                                                                                                  \
    if (::TcoreSchedule::log::WarnEnabled()) {                                                          \
      TCORE_LOG_EMIT_AT_(DlogWarnInner, ::TcoreSchedule::log::kModuleId, site, fmt, ##__VA_ARGS__);     \
    }                                                                                                   \
  } while (0)
#define TCORE_LOGI_AT(site, fmt, ...)                                                                   \
  do {                                                                                                  \
    if (::TcoreSchedule::log::InfoEnabled()) {                                                          \
      TCORE_LOG_EMIT_AT_(DlogInfoInner, ::TcoreSchedule::log::kModuleId, site, fmt, ##__VA_ARGS__);     \
    }                                                                                                   \
  } while (0)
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
