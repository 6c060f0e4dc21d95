// Logging of the profiling library: module 31, every line opened by the
// source file's name, the line and the calling thread's id. Warnings only when
// the logging service enables them for the module; errors always.
#pragma once

#include "taven/alog.h"
#include "taven/osal.h"

namespace ProfAPI {

constexpr int kProfLogModule = 31;

// The part of a source path after its last '/'.
constexpr const char* SourceFileName(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/') name = p + 1;
  }
  return name;
}

}  // namespace ProfAPI

#define PROF_LOG_PREFIX "[%s:%d] >>> (tid:%ld) "

#define PROF_LOG_ARGS ::ProfAPI::SourceFileName(__FILE__), __LINE__, static_cast<long>(osalGetTid())

#define PROF_LOGW(fmt, ...)                                                                   \
  do {                                                                                        \
    if (CheckLogLevel(::ProfAPI::kProfLogModule, DLOG_WARN) == 1) {                           \
      DlogWarnInner(::ProfAPI::kProfLogModule, PROF_LOG_PREFIX fmt, PROF_LOG_ARGS, ##__VA_ARGS__); \
    }                                                                                         \
  } while (0)

#define PROF_LOGE(fmt, ...) DlogErrorInner(::ProfAPI::kProfLogModule, PROF_LOG_PREFIX fmt, PROF_LOG_ARGS, ##__VA_ARGS__)
