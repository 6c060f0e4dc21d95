// Application runtime stand-in.
#include "taven/tavencl.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

#include "taven_sim/device_internal.h"
#include "taven_sim/internal.h"

// Answers a small set of runtime calls and logging classes from the simulated machine. The C
// functions first let an armed fault decide the result, then check their output pointer or record
// their arguments, and pass memory work on to taven_sim::device. The tvl classes turn stages,
// profiling scopes and error reports into recorded calls and captured reports. Stage stacks and
// cached thread ids belong to one thread, while the resource counters are shared by the whole
// process and updated atomically.
extern "C" tvlError_t tvlrtGetDevice(int32_t* deviceId) {
  TAVEN_SIM_RETURN_IF_FAULTED("tvlrtGetDevice");
  if (deviceId == nullptr) return 107000;
  *deviceId = taven_sim::CurrentDevice();
  return TVL_SUCCESS;
}

extern "C" tvlError_t tvlrtGetRunMode(tvlrtRunMode* runMode) {
  TAVEN_SIM_RETURN_IF_FAULTED("tvlrtGetRunMode");
  if (runMode == nullptr) return 107000;
  *runMode = static_cast<tvlrtRunMode>(taven_sim::GetConfig().run_mode);
  return TVL_SUCCESS;
}

extern "C" tvlError_t tvlrtMemcpyAsync(void* dst, size_t destMax, const void* src, size_t count, uint32_t kind,
                                       void* stream) {
  TAVEN_SIM_RETURN_IF_FAULTED("tvlrtMemcpyAsync");
  taven_sim::internal::RecordArgs("tvlrtMemcpyAsync",
                                  {static_cast<int64_t>(destMax), static_cast<int64_t>(count), kind,
                                   static_cast<int64_t>(reinterpret_cast<uintptr_t>(stream))});
  return taven_sim::device::MemcpyAsync(dst, destMax, src, count, kind, stream);
}

extern "C" tvlError_t tvlrtMemset(void* devPtr, size_t destMax, int32_t value, size_t count) {
  TAVEN_SIM_RETURN_IF_FAULTED("tvlrtMemset");
  taven_sim::internal::RecordArgs("tvlrtMemset",
                                  {static_cast<int64_t>(destMax), value, static_cast<int64_t>(count)});
  // The bit pattern carries over: a value of -1 is recorded as -1 above but reaches Memset as
  // 0xFFFFFFFF.
  return taven_sim::device::Memset(devPtr, destMax, static_cast<uint32_t>(value), count);
}

namespace tvl {
namespace {

using taven_sim::internal::RecordArgs;

// Formats in two passes, one to measure and one to write. For "%d-%s" with 7 and "ab" the first
// pass gives 4, the buffer takes 5 bytes with the terminator, and the result is cut back to 4. A
// null format or an error in the measuring pass gives an empty string. The caller still has to
// call va_end on args.
std::string FormatV(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  va_list copy;
  // vsnprintf uses up the list it is given, so the measuring pass works on a copy and args stays
  // fresh for the second pass.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

void CaptureFreeText(const char* code, std::string text) {
  taven_sim::Report report;
  report.code = code;
  report.text = std::move(text);
  report.free_text = true;
  taven_sim::internal::CaptureReport(std::move(report));
}

// The calling thread's stage stack (innermost last).
std::vector<std::pair<std::string, std::string>>& Stages() {
  thread_local std::vector<std::pair<std::string, std::string>> stages;
  return stages;
}

// push is 1 when a stage opens and 0 when it closes, so the recorded calls show the nesting.
void RecordStage(const std::string& stage, const std::string& subStage, int64_t push) {
  taven_sim::Call call;
  call.function = "TvlErrorLogManager";
  call.args = {push};
  call.strings = {stage, subStage};
  taven_sim::RecordCall(call);
}

constexpr size_t kResourceTypes = 64;
struct Counters {
  std::atomic<uint64_t> applyTotal{0};
  std::atomic<uint64_t> applySucc{0};
  std::atomic<uint64_t> releaseTotal{0};
  std::atomic<uint64_t> releaseSucc{0};
};
std::array<Counters, kResourceTypes>& AllCounters() {
  static std::array<Counters, kResourceTypes> counters;
  return counters;
}
// The member pointer picks which of the four counters to raise; types from 64 up are dropped
// without touching the array. Relaxed order is enough, since no other data is published through
// these counts.
void Add(uint32_t type, std::atomic<uint64_t> Counters::*field) {
  if (type < kResourceTypes) (AllCounters()[type].*field).fetch_add(1, std::memory_order_relaxed);
}

// Runtime failure code -> status.
struct RuntimeCodeEntry {
  int32_t runtime;
  int32_t status;
};
constexpr RuntimeCodeEntry kRuntimeCodes[] = {
    {107000, 507800}, {107001, 507801}, {107002, 507802}, {107003, 507803},
    {207001, 507810}, {207002, 507811}, {207003, 507812}, {507001, 507820},
};

}  // namespace

// The scopes' bookkeeping is the machine's own (internal::MachineScope): a
// test's allocation fault never fails it, so that a scope's destructor,
// which runs as the library's call returns, never throws.
TvlProfilingReporter::TvlProfilingReporter(TvlProfType type) : type_(type) {
  const taven_sim::internal::MachineScope scope;
  // 1 marks the start of the scope; the destructor records the same type with 0.
  RecordArgs("TvlProfilingReporter", {static_cast<int64_t>(type_), 1});
}

TvlProfilingReporter::~TvlProfilingReporter() {
  const taven_sim::internal::MachineScope scope;
  RecordArgs("TvlProfilingReporter", {static_cast<int64_t>(type_), 0});
}

TvlErrorLogManager::TvlErrorLogManager(const char* stage, const char* subStage) {
  const taven_sim::internal::MachineScope scope;
  std::string first = stage == nullptr ? std::string() : stage;
  std::string second = subStage == nullptr ? std::string() : subStage;
  // Has to come before the moves below, which leave first and second with unspecified contents.
  RecordStage(first, second, 1);
  Stages().emplace_back(std::move(first), std::move(second));
}

TvlErrorLogManager::~TvlErrorLogManager() {
  const taven_sim::internal::MachineScope scope;
  // Closes the innermost stage of the calling thread, not one remembered by this object, so
  // managers must be destroyed on their own thread in reverse order of creation.
  auto& stages = Stages();
  if (stages.empty()) return;
  // Reads the entry by reference, so it must run before pop_back destroys it.
  RecordStage(stages.back().first, stages.back().second, 0);
  stages.pop_back();
}

// Only the innermost stage shows: inside ("A", "x") and then ("B", "y") the header is "[B][y]".
std::string TvlErrorLogManager::GetStagesHeader() {
  const auto& stages = Stages();
  if (stages.empty()) return std::string();
  return "[" + stages.back().first + "][" + stages.back().second + "]";
}

// The reports are the machine's own too: the platform never throws, and a
// library's failure path that reports its error goes on past the report.
void TvlErrorLogManager::ReportInputErrorWithChar(const char* errorCode, const char* const keys[],
                                                  const char* const values[], size_t count) {
  const taven_sim::internal::MachineScope scope;
  taven_sim::Report report;
  report.code = errorCode == nullptr ? "" : errorCode;
  for (size_t i = 0; i < count; ++i) {
    // Null entries become empty strings, so keys and values keep equal length and one index still
    // pairs them. A non-null array must hold at least count entries.
    report.keys.emplace_back(keys != nullptr && keys[i] != nullptr ? keys[i] : "");
    report.values.emplace_back(values != nullptr && values[i] != nullptr ? values[i] : "");
  }
  taven_sim::internal::CaptureReport(std::move(report));
}

// The formatted text of a variadic member's arguments.
#define TVL_FORMAT_VARIADIC(text, format)   \
  va_list args;                             \
  va_start(args, format);                   \
  std::string text = FormatV(format, args); \
  va_end(args)

void TvlErrorLogManager::ReportInnerError(const char* format, ...) {
  const taven_sim::internal::MachineScope scope;
  TVL_FORMAT_VARIADIC(text, format);
  CaptureFreeText(kInnerErrorReportCode, std::move(text));
}

void TvlErrorLogManager::ReportCallError(const char* format, ...) {
  const taven_sim::internal::MachineScope scope;
  TVL_FORMAT_VARIADIC(text, format);
  CaptureFreeText(kCallErrorReportCode, std::move(text));
}

std::string TvlErrorLogManager::FormatStr(const char* format, ...) {
  TVL_FORMAT_VARIADIC(text, format);
  return text;
}

ResourceStatistics& ResourceStatistics::GetInstance() {
  static ResourceStatistics* instance = new ResourceStatistics();  // never destroyed: used at exit
  return *instance;
}

void ResourceStatistics::AddApplyTotalCount(uint32_t type) { Add(type, &Counters::applyTotal); }
void ResourceStatistics::AddApplySuccCount(uint32_t type) { Add(type, &Counters::applySucc); }
void ResourceStatistics::AddReleaseTotalCount(uint32_t type) { Add(type, &Counters::releaseTotal); }
void ResourceStatistics::AddReleaseSuccCount(uint32_t type) { Add(type, &Counters::releaseSucc); }

ResourceCounts ResourceStatistics::GetCounts(uint32_t type) const {
  ResourceCounts counts;
  if (type >= kResourceTypes) return counts;
  const Counters& c = AllCounters()[type];
  // Each load is atomic by itself, so four values read during updates need not come from one
  // moment.
  counts.applyTotal = c.applyTotal.load(std::memory_order_relaxed);
  counts.applySucc = c.applySucc.load(std::memory_order_relaxed);
  counts.releaseTotal = c.releaseTotal.load(std::memory_order_relaxed);
  counts.releaseSucc = c.releaseSucc.load(std::memory_order_relaxed);
  return counts;
}

ErrorCodeFactory& ErrorCodeFactory::Instance() {
  static ErrorCodeFactory* instance = new ErrorCodeFactory();  // never destroyed: used at exit
  return *instance;
}

// Translates codes of module 2 only. Either column of the table matches, so 107000 gives 507800
// and 507800 gives itself; a code outside the table, or another module, gives
// kUnknownRuntimeStatus.
int32_t ErrorCodeFactory::GetErrorCode(int32_t module, int32_t code) const {
  constexpr int32_t kRuntimeModule = 2;
  if (module != kRuntimeModule) return kUnknownRuntimeStatus;
  for (const auto& entry : kRuntimeCodes) {
    if (entry.runtime == code || entry.status == code) return entry.status;
  }
  return kUnknownRuntimeStatus;
}

int32_t TvlLog::GetTid() {
  // Initialised on a thread's first call, so later calls on that thread skip the system call.
  thread_local int32_t tid = static_cast<int32_t>(syscall(SYS_gettid));
  return tid;
}

bool TvlLog::IsLogOutputEnable(int32_t level) { return taven_sim::internal::LevelEnabled(level); }

}  // namespace tvl
