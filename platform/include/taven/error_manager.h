// Error manager: user-facing error reports with a catalogue code.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class ErrorManager {
 public:
  static ErrorManager& GetInstance();

  // A catalogue report with parallel key and value lists; 0 on success.
  int QmtReportErrMessage(const std::string& errorCode, const std::vector<std::string>& keys,
                          const std::vector<std::string>& values);
  // A free-text report; 0 on success.
  int ReportInterErrMessage(const std::string& errorCode, const std::string& message);

 private:
  ErrorManager() = default;
};

namespace error_message {
// printf-style formatting into buf (at most size bytes, always terminated);
// answers the number of characters written, or -1 on failure or truncation.
int FormatErrorMessage(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
}  // namespace error_message
