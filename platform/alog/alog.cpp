// Logging service stand-in: every line is captured by the simulated machine.
#include "taven/alog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "taven_sim/internal.h"

namespace {

// Formats printf-style log calls into text and hands each line, with its level and module, to the
// simulated machine. The DEFINE_DLOG functions gather their variable arguments and pass them to
// Capture, which drops a line with a null format or a formatting error.
void Capture(int level, int module, const char* fmt, va_list args) {
  if (fmt == nullptr) return;
  const taven_sim::internal::MachineScope scope;
  char stack[1024];
  va_list copy;
  // A va_list cannot be read twice, so the first pass uses a copy and args stays for the second.
  va_copy(copy, args);
  int n = std::vsnprintf(stack, sizeof(stack), fmt, copy);
  va_end(copy);
  if (n < 0) return;
  std::string text;
  if (static_cast<size_t>(n) < sizeof(stack)) {
    text.assign(stack, static_cast<size_t>(n));
  } else {
    // n leaves out the terminator: 1024 characters need 1025 bytes, and the extra one is dropped
    // below.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
  }
  taven_sim::internal::CaptureLog(level, module, std::move(text));
}

}  // namespace

#define DEFINE_DLOG(fn, level)                    \
  extern "C" void fn(int moduleId, const char* fmt, ...) { \
    va_list args;                                 \
    va_start(args, fmt);                          \
    Capture(level, moduleId, fmt, args);          \
    va_end(args);                                 \
  }

DEFINE_DLOG(DlogErrorInner, DLOG_ERROR)
DEFINE_DLOG(DlogWarnInner, DLOG_WARN)
DEFINE_DLOG(DlogInfoInner, DLOG_INFO)
DEFINE_DLOG(DlogDebugInner, DLOG_DEBUG)
DEFINE_DLOG(DlogEventInner, DLOG_EVENT)

extern "C" int CheckLogLevel(int moduleId, int logLevel) {
  (void)moduleId;
  return taven_sim::internal::LevelEnabled(logLevel) ? 1 : 0;
}

extern "C" int DlogSetAttr(LogAttr logAttr) {
  TAVEN_SIM_RETURN_IF_FAULTED("DlogSetAttr");
  taven_sim::internal::RecordArgs("DlogSetAttr", {logAttr.type, logAttr.pid, logAttr.deviceId});
  return 0;
}
