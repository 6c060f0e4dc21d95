// Control API of the simulated machine behind the platform stand-ins.
//
// Every stand-in library (runtime, application runtime, driver layer, logging
// service, error manager, bounds-checked C library) shares the one state kept
// in libtaven_sim: the machine's configuration, the log lines and error
// reports captured so far, the faults armed against named platform functions
// and the calls recorded by the stand-ins. Tests, benchmarks and the example
// program steer the machine through this header; the libraries under test
// never include it.
//
// Thread-safe: every function may be called from any thread at any time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace taven_sim {

// ---------------------------------------------------------------------------
// Configuration. Read from the environment at first use, because the media
// library reads the chip type and run mode while it loads:
//   TAVEN_SIM_CHIP_TYPE     chip byte the driver reports (default 5)
//   TAVEN_SIM_CHIP_SUBTYPE  low byte of the same driver value (default 0)
//   TAVEN_SIM_RUN_MODE      1 host (default), 0 device
//   TAVEN_SIM_API_VERSION   driver API version (default 0x5060B; hex or decimal)
//   TAVEN_SIM_DEVICE_COUNT  number of devices (default 1)
//   TAVEN_SIM_LOG_LEVEL     lowest level echoed to stderr: debug, info, warn,
//                           error or none (default none)
//   TAVEN_SIM_FAIL_CALLS    faults armed from the start, as FailCalls would:
//                           "name:count:status[,name:count:status...]"
//                           (e.g. "halGetDeviceInfo:1:87" fails the driver
//                           read a library makes while it loads)
// The driver reports halGetDeviceInfo's chip value as chip << 8 | subtype, so
// chip type 8 can be configured either as 8 or as the raw pair 2 and 5.
struct Config {
  uint32_t chip_type = 5;
  uint32_t chip_subtype = 0;
  uint32_t run_mode = 1;
  int32_t api_version = 0x5060B;
  uint32_t device_count = 1;
};

Config GetConfig();
void SetConfig(const Config& config);
void SetChipType(uint32_t chip_type, uint32_t chip_subtype = 0);
void SetRunMode(uint32_t run_mode);
void SetApiVersion(int32_t version);
void SetDeviceCount(uint32_t count);

// The calling thread's current device, as the runtimes report it. Any value is
// accepted, out-of-range ones included (1124 and above), so that callers'
// range checks can be exercised. New threads start on device 0.
void SetCurrentDevice(int32_t device);
int32_t CurrentDevice();

// ---------------------------------------------------------------------------
// Log capture. Levels as the logging service numbers them.
enum LogLevel : int { kDebug = 0, kInfo = 1, kWarn = 2, kError = 3, kEvent = 0x10 };

struct LogLine {
  int level = 0;
  int module = 0;
  std::string text;  // the fully formatted line
};

// Which levels CheckLogLevel answers 1 for (every module). Default: all of
// debug, info and warning are enabled, so that tests see every line.
void SetLogLevelEnabled(int level, bool enabled);
void EnableAllLogLevels();

std::vector<LogLine> Logs();
void ClearLogs();
// Lines whose text contains `needle` (any level when level < 0).
std::vector<LogLine> FindLogs(const std::string& needle, int level = -1);
size_t CountLogs(const std::string& needle, int level = -1);
// Waits until a line containing `needle` has been captured; false on time-out.
bool WaitForLog(const std::string& needle, int timeout_ms);
// At most this many lines are kept; the oldest are dropped beyond it.
void SetLogCapacity(size_t lines);
// Holds the next thread that writes a line containing `needle`, once the
// line is captured (WaitForLog sees it), until ReleaseLogHold() or
// ClearFaults(): a window at a named step of a library, where no platform
// call falls. One hold at a time; arming again replaces one not yet met.
void HoldAtLog(const std::string& needle);
void ReleaseLogHold();

// ---------------------------------------------------------------------------
// Error-manager reports.
struct Report {
  std::string code;                 // "EN0001", "EN9999", ...
  std::vector<std::string> keys;    // list reports
  std::vector<std::string> values;  // list reports
  std::string text;                 // free-text reports
  bool free_text = false;
};

std::vector<Report> Reports();
void ClearReports();
std::vector<Report> FindReports(const std::string& code);

// Clears logs, reports, faults, call counts and recorded calls (not the
// configuration, nor the host-device channel: ResetHdc in taven_sim/hdc.h).
// Clearing the faults releases the calls a block holds.
void ResetCaptures();
// The same but the faults: a block keeps holding its calls.
void ClearCaptures();

// ---------------------------------------------------------------------------
// Fault injection by function name ("halGetDeviceInfo", "FormatErrorMessage",
// "memcpy_s", ...). An armed fault lets `skip` calls pass, then acts on the
// next `count` calls (count < 0: every call):
//   - delay_ms > 0: the call sleeps that long first;
//   - block: the call waits until Release(name) (or ClearFaults());
//   - fail: the call answers `status` instead of doing its work.
struct Fault {
  int count = 1;
  int skip = 0;
  int status = -1;
  bool fail = true;
  int delay_ms = 0;
  bool block = false;
};

void InjectFault(const std::string& function, const Fault& fault);
// Shorthands: the next `count` calls (after `skip` that pass) answer `status`;
// the next `count` calls block until Release(function).
void FailCalls(const std::string& function, int count, int status, int skip = 0);
void BlockCalls(const std::string& function, int count = 1, int skip = 0);
void ClearFault(const std::string& function);
void ClearFaults();
void Release(const std::string& function);
// Number of calls a stand-in function received (faulted or not).
uint64_t CallCount(const std::string& function);
void ResetCallCounts();

// ---------------------------------------------------------------------------
// Calls recorded by the stand-ins with their arguments (integers and
// addresses widened to 64 bits, strings kept apart).
struct Call {
  std::string function;
  std::vector<int64_t> args;
  std::vector<std::string> strings;
  std::vector<uint8_t> bytes;  // a copied record, where the stand-in keeps one
};

void RecordCall(const Call& call);
std::vector<Call> Calls(const std::string& function);
// The calls of any of `functions`, in the order they were made.
std::vector<Call> CallsOf(const std::vector<std::string>& functions);
void ClearCalls();
// Whether RecordCall keeps the calls (default on). Benchmarks turn it off so
// that a recording stand-in costs no more than its call count; stand-ins that
// build a record first ask CallRecording().
void SetCallRecording(bool enabled);
bool CallRecording();

// ---------------------------------------------------------------------------
// File-system root of the paths that exist only on the device (a cache base,
// a library under /lib64, cgroup scripts): the libraries prefix such fixed
// paths with this directory when the platform offers one. Exported to them as
// `extern "C" const char* taven_sim_fs_root()`, null when unset. Starts from
// TAVEN_SIM_FS_ROOT; an empty text unsets it.
void SetFsRoot(const std::string& root);

// ---------------------------------------------------------------------------
// Seam used by the stand-ins themselves. `Hook` is looked up once per
// function (keep it in a function-local static) and makes the unfaulted path
// cheap: one atomic increment and one atomic load.
class Hook {
 public:
  // Counts the call and applies an armed fault. Returns true when the call
  // must fail; *status then holds the status to answer.
  bool Enter(int* status);
  const std::string& name() const { return name_; }

 private:
  friend Hook& GetHook(const std::string& function);
  explicit Hook(std::string name) : name_(std::move(name)) {}
  std::string name_;
  void* state_ = nullptr;
};

Hook& GetHook(const std::string& function);

}  // namespace taven_sim
