// Error manager stand-in: every report is captured by the simulated machine.
// FormatErrorMessage can be made to fail through the fault "FormatErrorMessage".
#include "taven/error_manager.h"

#include <cstdarg>
#include <cstdio>

#include "taven_sim/internal.h"

// Turns error reports into Report records on the simulated machine, through one shared instance.
// The two report methods fill the same record, one with keys and values, the other with a message
// and the last flag set. FormatErrorMessage works apart from them, on the caller's buffer.
ErrorManager& ErrorManager::GetInstance() {
  static ErrorManager instance;
  return instance;
}

int ErrorManager::QmtReportErrMessage(const std::string& errorCode, const std::vector<std::string>& keys,
                                      const std::vector<std::string>& values) {
  TAVEN_SIM_RETURN_IF_FAULTED("QmtReportErrMessage");
  taven_sim::internal::CaptureReport(taven_sim::Report{errorCode, keys, values, {}, false});
  return 0;
}

int ErrorManager::ReportInterErrMessage(const std::string& errorCode, const std::string& message) {
  TAVEN_SIM_RETURN_IF_FAULTED("ReportInterErrMessage");
  taven_sim::internal::CaptureReport(taven_sim::Report{errorCode, {}, {}, message, true});
  return 0;
}

namespace error_message {

int FormatErrorMessage(char* buf, size_t size, const char* fmt, ...) {
  TAVEN_SIM_RETURN_IF_FAULTED("FormatErrorMessage");
  if (buf == nullptr || size == 0 || fmt == nullptr) return -1;
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buf, size, fmt, args);
  va_end(args);
  // vsnprintf returns the length it wanted: 8 characters do not fit a size of 8, and cut text is
  // emptied.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    buf[0] = '\0';
    return -1;
  }
  return n;
}

}  // namespace error_message
