// Logging service: level functions, level check and log attributes.
#pragma once

#include <cstdint>

#define DLOG_DEBUG 0
#define DLOG_INFO 1
#define DLOG_WARN 2
#define DLOG_ERROR 3
#define DLOG_EVENT 0x10

extern "C" {

// Answers 1 when lines of `logLevel` are enabled for `moduleId`, else 0.
int CheckLogLevel(int moduleId, int logLevel);

void DlogErrorInner(int moduleId, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void DlogWarnInner(int moduleId, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void DlogInfoInner(int moduleId, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void DlogDebugInner(int moduleId, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void DlogEventInner(int moduleId, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

typedef struct {
  int32_t type;
  int32_t pid;
  int32_t deviceId;
  char reserved[60];
} LogAttr;

// Sets the process's log attributes; 0 on success.
int DlogSetAttr(LogAttr logAttr);

}  // extern "C"
