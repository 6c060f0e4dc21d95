// Application runtime library: run mode and device of the calling process,
// and the helpers the descriptor media library calls around every export
// (profiling scopes, error-log stages and reports, resource counters, the
// conversion of runtime codes, the log gate).
//
// Thread-safe: every function and class may be used from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

typedef int32_t tvlError_t;
#define TVL_SUCCESS 0

// Where the calling process runs. A fixed underlying type: the machine may
// answer a value outside the two names.
enum tvlrtRunMode : int32_t { TVL_DEVICE = 0, TVL_HOST = 1 };

extern "C" {
// The calling thread's current device.
tvlError_t tvlrtGetDevice(int32_t* deviceId);
// The machine's run mode; non-zero on failure (then *runMode is unchanged).
tvlError_t tvlrtGetRunMode(tvlrtRunMode* runMode);
// Queues a copy on the stream, as rtMemcpyAsync does (kinds 1 host to device,
// 2 device to host); recorded as "tvlrtMemcpyAsync" {destMax, count, kind,
// stream}. Answers the runtime's code.
tvlError_t tvlrtMemcpyAsync(void* dst, size_t destMax, const void* src, size_t count, uint32_t kind, void* stream);
// Fills count bytes of device memory with value, as rtMemset does; recorded
// as "tvlrtMemset" {destMax, value, count}.
tvlError_t tvlrtMemset(void* devPtr, size_t destMax, int32_t value, size_t count);
}

namespace tvl {

// API id of a profiling scope.
using TvlProfType = uint32_t;

// A profiling scope: opened by the constructor, closed by the destructor.
// The machine records both as calls of "TvlProfilingReporter" with the
// arguments {api id, 1} (open) and {api id, 0} (close).
class TvlProfilingReporter {
 public:
  explicit TvlProfilingReporter(TvlProfType type);
  ~TvlProfilingReporter();
  TvlProfilingReporter(const TvlProfilingReporter&) = delete;
  TvlProfilingReporter& operator=(const TvlProfilingReporter&) = delete;

 private:
  TvlProfType type_;
};

// Report codes of the two free-text report kinds, as the machine captures
// them (taven_sim::Reports(): code, text, free_text = true).
constexpr const char* kInnerErrorReportCode = "EI9999";
constexpr const char* kCallErrorReportCode = "EC9999";

// An error-log stage of the calling thread: the constructor pushes (stage,
// sub-stage) on the thread's stage stack, the destructor pops it. The machine
// records both as calls of "TvlErrorLogManager" with the two strings and the
// argument 1 (push) or 0 (pop). The static members work with or without a
// stage.
class TvlErrorLogManager {
 public:
  TvlErrorLogManager(const char* stage, const char* subStage);
  ~TvlErrorLogManager();
  TvlErrorLogManager(const TvlErrorLogManager&) = delete;
  TvlErrorLogManager& operator=(const TvlErrorLogManager&) = delete;

  // "[stage][subStage]" of the innermost stage of the calling thread, "" with
  // none.
  static std::string GetStagesHeader();
  // A user error with parallel key and value lists (count entries each).
  static void ReportInputErrorWithChar(const char* errorCode, const char* const keys[], const char* const values[],
                                       size_t count);
  // Free-text reports of an internal failure and of a failed call into
  // another component (codes kInnerErrorReportCode, kCallErrorReportCode).
  static void ReportInnerError(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static void ReportCallError(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // printf-style formatting; "" when the format fails.
  static std::string FormatStr(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// The four counters of one resource type.
struct ResourceCounts {
  uint64_t applyTotal = 0;
  uint64_t applySucc = 0;
  uint64_t releaseTotal = 0;
  uint64_t releaseSucc = 0;
};

// Process-wide counters per resource type (0 to 63; others are ignored).
class ResourceStatistics {
 public:
  static ResourceStatistics& GetInstance();
  void AddApplyTotalCount(uint32_t type);
  void AddApplySuccCount(uint32_t type);
  void AddReleaseTotalCount(uint32_t type);
  void AddReleaseSuccCount(uint32_t type);
  // The counters of `type` (all 0 for an ignored type).
  ResourceCounts GetCounts(uint32_t type) const;

 private:
  ResourceStatistics() = default;
};

// Converts a failed call's code of another module into the caller's status.
// Module 2 (runtime): every runtime failure code has its own status in a
// fixed table; a status of that table maps to itself, any other code to
// kUnknownRuntimeStatus. Other modules answer kUnknownRuntimeStatus.
class ErrorCodeFactory {
 public:
  static constexpr int32_t kUnknownRuntimeStatus = 507899;
  static ErrorCodeFactory& Instance();
  int32_t GetErrorCode(int32_t module, int32_t code) const;

 private:
  ErrorCodeFactory() = default;
};

class TvlLog {
 public:
  // Kernel thread id of the calling thread, fetched once per thread.
  static int32_t GetTid();
  // Whether lines of `level` (0 debug, 1 info) may be written.
  static bool IsLogOutputEnable(int32_t level);
};

}  // namespace tvl
