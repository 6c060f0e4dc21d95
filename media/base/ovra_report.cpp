#include "ovra_report.h"

#include <new>
#include <vector>

namespace error_message {

std::string TrimPath(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace error_message

namespace ovra {

FreeTextReport::FreeTextReport(const char* code, const char* func, const char* file, size_t line) noexcept
    : code_(code), func_(func), file_(file), line_(line), buffer_(new (std::nothrow) char[kSize]()) {}

void FreeTextReport::Send(int formatted) noexcept {
  if (formatted <= 0 || !buffer_) return;
  try {
    // The message is copied out before the buffer is formatted again, so that
    // source and destination of the decoration never overlap.
    const std::string message(buffer_.get());
    const std::string file = error_message::TrimPath(file_ == nullptr ? "" : file_);
    int n = error_message::FormatErrorMessage(buffer_.get(), kSize, "%s[FUNC:%s][FILE:%s][LINE:%zu]",
                                              message.c_str(), func_ == nullptr ? "" : func_, file.c_str(),
                                              line_);
    if (n <= 0) return;
    ErrorManager::GetInstance().ReportInterErrMessage(code_, buffer_.get());
  } catch (...) {
    // Best effort: a report that cannot be built is skipped.
  }
}

void ReportCatalogue(const char* code, const std::vector<std::string>& keys,
                     const std::vector<std::string>& values) noexcept {
  try {
    ErrorManager::GetInstance().QmtReportErrMessage(code, keys, values);
  } catch (...) {
    // Best effort.
  }
}

namespace {

// Runs one report step; a step that throws (an allocation) is skipped.
template <typename Step>
void BestEffort(Step&& step) noexcept {
  try {
    step();
  } catch (...) {
  }
}

}  // namespace

void ReportInvalidValue(const std::string& value, const std::string& param, const std::string& reason) noexcept {
  BestEffort([&] { ReportCatalogue("EN0001", {"value", "param", "reason"}, {value, param, reason}); });
}

void ReportNullPointer(const std::string& param) noexcept {
  BestEffort([&] { ReportCatalogue("EN0003", {"param"}, {param}); });
}

void ReportNotSupported(const std::string& reason) noexcept {
  BestEffort([&] { ReportCatalogue("EN0004", {"reason"}, {reason}); });
}

void ReportJpegNotSupported(const std::string& reason) noexcept {
  BestEffort([&] { ReportCatalogue("EN0008", {"reason"}, {reason}); });
}

void ReportPngNotSupported(const std::string& reason) noexcept {
  BestEffort([&] { ReportCatalogue("EN0009", {"reason"}, {reason}); });
}

}  // namespace ovra
