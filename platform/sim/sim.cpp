// The simulated machine's shared state: configuration, captures, faults and
// recorded calls. See taven_sim/sim.h.
#include "taven_sim/sim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "taven_sim/internal.h"

namespace taven_sim {
namespace {

uint32_t EnvU32(const char* name, uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  unsigned long value = std::strtoul(text, &end, 0);
  if (end == text) return fallback;
  return static_cast<uint32_t>(value);
}

int EchoLevelFromEnv() {
  const char* text = std::getenv("TAVEN_SIM_LOG_LEVEL");
  if (text == nullptr) return 100;
  std::string level(text);
  if (level == "debug" || level == "0") return kDebug;
  if (level == "info" || level == "1") return kInfo;
  if (level == "warn" || level == "warning" || level == "2") return kWarn;
  if (level == "error" || level == "3") return kError;
  return 100;  // none
}

const char* LevelName(int level) {
  switch (level) {
    case kDebug: return "DEBUG";
    case kInfo: return "INFO";
    case kWarn: return "WARN";
    case kError: return "ERROR";
    case kEvent: return "EVENT";
    default: return "?";
  }
}

struct HookState {
  std::atomic<uint64_t> calls{0};
  std::atomic<bool> armed{false};
  Fault fault;          // guarded by Machine::fault_mu
  uint64_t release_gen = 0;  // guarded by Machine::fault_mu
};

// The one machine. Lock order: the mutexes below are leaves; none is held
// while another is taken, except fault_mu and hold_mu, each held while
// waiting on its condition variable (fault_cv released by Release and
// ClearFaults, hold_cv by ReleaseLogHold and ClearFaults).
struct Machine {
  std::mutex config_mu;
  Config config;
  // Read on every log call: atomics, so that the level check takes no lock.
  std::atomic<int> echo_level{100};
  std::atomic<bool> level_enabled[4] = {{true}, {true}, {true}, {true}};

  std::mutex log_mu;
  std::condition_variable log_cv;
  std::deque<LogLine> logs;
  size_t log_capacity = 65536;

  // The log hold (HoldAtLog).
  std::atomic<bool> hold_armed{false};
  std::mutex hold_mu;
  std::condition_variable hold_cv;
  std::string hold_needle;   // guarded by hold_mu
  uint64_t hold_gen = 0;     // guarded by hold_mu

  std::mutex report_mu;
  std::vector<Report> reports;

  std::mutex fault_mu;
  std::condition_variable fault_cv;
  std::map<std::string, std::unique_ptr<HookState>> hook_states;
  std::map<std::string, std::unique_ptr<Hook>> hooks;

  std::mutex call_mu;
  std::atomic<bool> call_recording{true};
  std::vector<Call> calls;

  Machine() {
    config.chip_type = EnvU32("TAVEN_SIM_CHIP_TYPE", 5);
    config.chip_subtype = EnvU32("TAVEN_SIM_CHIP_SUBTYPE", 0);
    config.run_mode = EnvU32("TAVEN_SIM_RUN_MODE", 1);
    config.api_version = static_cast<int32_t>(EnvU32("TAVEN_SIM_API_VERSION", 0x5060B));
    config.device_count = EnvU32("TAVEN_SIM_DEVICE_COUNT", 1);
    echo_level = EchoLevelFromEnv();
    ArmFaultsFromEnv();
  }

  // TAVEN_SIM_FAIL_CALLS: "name:count:status[,name:count:status...]", faults
  // armed before the first call, so that calls made while a library loads
  // can fail. Malformed entries are ignored.
  void ArmFaultsFromEnv() {
    const char* text = std::getenv("TAVEN_SIM_FAIL_CALLS");
    if (text == nullptr) return;
    std::string armed(text);
    size_t begin = 0;
    while (begin < armed.size()) {
      size_t end = armed.find(',', begin);
      if (end == std::string::npos) end = armed.size();
      const std::string entry = armed.substr(begin, end - begin);
      begin = end + 1;
      const size_t first = entry.find(':');
      const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
      if (second == std::string::npos || first == 0) continue;
      Fault fault;
      fault.count = std::atoi(entry.substr(first + 1, second - first - 1).c_str());
      fault.status = std::atoi(entry.substr(second + 1).c_str());
      ArmLocked(StateLocked(entry.substr(0, first)), fault);
    }
  }

  // fault_mu held (or the machine still being built). The state of a
  // function's hook, made at its first mention.
  HookState& StateLocked(const std::string& function) {
    std::unique_ptr<HookState>& state = hook_states[function];
    if (!state) state = std::make_unique<HookState>();
    return *state;
  }

  // fault_mu held. The state of a function mentioned before, or null.
  HookState* FindStateLocked(const std::string& function) {
    auto it = hook_states.find(function);
    return it == hook_states.end() ? nullptr : it->second.get();
  }

  // fault_mu held (or the machine still being built).
  static void ArmLocked(HookState& state, const Fault& fault) {
    state.fault = fault;
    state.armed.store(fault.count != 0, std::memory_order_release);
  }

  // fault_mu held. Lets the calls blocked on the hook go.
  void ReleaseLocked(HookState& state) {
    state.release_gen++;
    fault_cv.notify_all();
  }

  // Disarms the log hold and lets the thread it holds go.
  void ReleaseLogHold() {
    {
      std::lock_guard<std::mutex> lock(hold_mu);
      hold_armed.store(false);
      hold_gen++;
    }
    hold_cv.notify_all();
  }

  // A line just captured: the thread waits there when the hold is armed for
  // it.
  void HoldAt(const std::string& text) {
    if (!hold_armed.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> lock(hold_mu);
    if (!hold_armed.load() || text.find(hold_needle) == std::string::npos) return;
    hold_armed.store(false);
    const uint64_t gen = hold_gen;
    // Ended by ReleaseLogHold() or ClearFaults(); tests always release what they hold.
    hold_cv.wait(lock, [&] { return hold_gen != gen; });
  }
};

Machine& M() {
  // Never destroyed: stand-ins may log from other libraries' static
  // destructors after this translation unit's statics are gone.
  static Machine* machine = new Machine();
  return *machine;
}

thread_local int32_t t_current_device = 0;
// Machine scopes open on the thread (internal::MachineScope). Initial-exec:
// the machine is loaded with the program, and every stand-in call counts it.
thread_local int t_machine_depth __attribute__((tls_model("initial-exec"))) = 0;

}  // namespace

namespace internal {

MachineScope::MachineScope() { ++t_machine_depth; }
MachineScope::~MachineScope() { --t_machine_depth; }

LibraryCall::LibraryCall() : saved_(t_machine_depth) { t_machine_depth = 0; }
LibraryCall::~LibraryCall() { t_machine_depth = saved_; }

}  // namespace internal

// --- configuration ---------------------------------------------------------

Config GetConfig() {
  std::lock_guard<std::mutex> lock(M().config_mu);
  return M().config;
}

void SetConfig(const Config& config) {
  std::lock_guard<std::mutex> lock(M().config_mu);
  M().config = config;
}

void SetChipType(uint32_t chip_type, uint32_t chip_subtype) {
  std::lock_guard<std::mutex> lock(M().config_mu);
  M().config.chip_type = chip_type;
  M().config.chip_subtype = chip_subtype;
}

void SetRunMode(uint32_t run_mode) {
  std::lock_guard<std::mutex> lock(M().config_mu);
  M().config.run_mode = run_mode;
}

void SetApiVersion(int32_t version) {
  std::lock_guard<std::mutex> lock(M().config_mu);
  M().config.api_version = version;
}

void SetDeviceCount(uint32_t count) {
  std::lock_guard<std::mutex> lock(M().config_mu);
  M().config.device_count = count;
}

void SetCurrentDevice(int32_t device) { t_current_device = device; }
int32_t CurrentDevice() { return t_current_device; }

// --- logs --------------------------------------------------------------------

void SetLogLevelEnabled(int level, bool enabled) {
  if (level < 0 || level > 3) return;
  M().level_enabled[level].store(enabled);
}

void EnableAllLogLevels() {
  for (std::atomic<bool>& enabled : M().level_enabled) enabled.store(true);
}

std::vector<LogLine> Logs() {
  std::lock_guard<std::mutex> lock(M().log_mu);
  return std::vector<LogLine>(M().logs.begin(), M().logs.end());
}

void ClearLogs() {
  std::lock_guard<std::mutex> lock(M().log_mu);
  M().logs.clear();
}

std::vector<LogLine> FindLogs(const std::string& needle, int level) {
  std::lock_guard<std::mutex> lock(M().log_mu);
  std::vector<LogLine> found;
  for (const LogLine& line : M().logs) {
    if ((level < 0 || line.level == level) && line.text.find(needle) != std::string::npos) {
      found.push_back(line);
    }
  }
  return found;
}

size_t CountLogs(const std::string& needle, int level) { return FindLogs(needle, level).size(); }

bool WaitForLog(const std::string& needle, int timeout_ms) {
  std::unique_lock<std::mutex> lock(M().log_mu);
  auto has = [&] {
    return std::any_of(M().logs.begin(), M().logs.end(),
                       [&](const LogLine& line) { return line.text.find(needle) != std::string::npos; });
  };
  return M().log_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), has);
}

void HoldAtLog(const std::string& needle) {
  std::lock_guard<std::mutex> lock(M().hold_mu);
  M().hold_needle = needle;
  M().hold_armed.store(true, std::memory_order_release);
}

void ReleaseLogHold() { M().ReleaseLogHold(); }

void SetLogCapacity(size_t lines) {
  std::lock_guard<std::mutex> lock(M().log_mu);
  M().log_capacity = lines == 0 ? 1 : lines;
  while (M().logs.size() > M().log_capacity) M().logs.pop_front();
}

// --- reports -----------------------------------------------------------------

std::vector<Report> Reports() {
  std::lock_guard<std::mutex> lock(M().report_mu);
  return M().reports;
}

void ClearReports() {
  std::lock_guard<std::mutex> lock(M().report_mu);
  M().reports.clear();
}

std::vector<Report> FindReports(const std::string& code) {
  std::lock_guard<std::mutex> lock(M().report_mu);
  std::vector<Report> found;
  for (const Report& report : M().reports) {
    if (report.code == code) found.push_back(report);
  }
  return found;
}

void ClearCaptures() {
  ClearLogs();
  ClearReports();
  ResetCallCounts();
  ClearCalls();
}

void ResetCaptures() {
  ClearCaptures();
  ClearFaults();
}

// --- faults ------------------------------------------------------------------

Hook& GetHook(const std::string& function) {
  // Also where a stand-in calls TAVEN_SIM_ENTER without the function's scope.
  const internal::MachineScope scope;
  std::lock_guard<std::mutex> lock(M().fault_mu);
  auto it = M().hooks.find(function);
  if (it != M().hooks.end()) return *it->second;
  std::unique_ptr<Hook> hook(new Hook(function));
  hook->state_ = &M().StateLocked(function);
  Hook& ref = *hook;
  M().hooks.emplace(function, std::move(hook));
  return ref;
}

bool Hook::Enter(int* status) {
  HookState* state = static_cast<HookState*>(state_);
  if (!state->armed.load(std::memory_order_acquire)) {
    state->calls.fetch_add(1, std::memory_order_relaxed);
    return false;
  }

  std::unique_lock<std::mutex> lock(M().fault_mu);
  // Counted under the lock, before a blocked call takes its release
  // generation: a Release made once the count is seen always wakes it.
  state->calls.fetch_add(1, std::memory_order_relaxed);
  Fault& fault = state->fault;
  if (!state->armed.load(std::memory_order_relaxed)) return false;
  if (fault.skip > 0) {
    --fault.skip;
    return false;
  }
  Fault acting = fault;
  if (fault.count > 0 && --fault.count == 0) state->armed.store(false, std::memory_order_release);
  if (acting.block) {
    uint64_t gen = state->release_gen;
    // Ended by Release(name) or ClearFaults(); tests always release what they block.
    M().fault_cv.wait(lock, [&] { return state->release_gen != gen; });
  }
  lock.unlock();
  if (acting.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(acting.delay_ms));
  if (acting.fail) {
    if (status != nullptr) *status = acting.status;
    return true;
  }
  return false;
}

void InjectFault(const std::string& function, const Fault& fault) {
  std::lock_guard<std::mutex> lock(M().fault_mu);
  Machine::ArmLocked(M().StateLocked(function), fault);
}

void FailCalls(const std::string& function, int count, int status, int skip) {
  Fault fault;
  fault.count = count;
  fault.status = status;
  fault.skip = skip;
  InjectFault(function, fault);
}

void BlockCalls(const std::string& function, int count, int skip) {
  Fault fault;
  fault.count = count;
  fault.skip = skip;
  fault.fail = false;
  fault.block = true;
  InjectFault(function, fault);
}

void ClearFault(const std::string& function) {
  std::lock_guard<std::mutex> lock(M().fault_mu);
  HookState* state = M().FindStateLocked(function);
  if (state == nullptr) return;
  state->armed.store(false, std::memory_order_release);
  M().ReleaseLocked(*state);
}

void ClearFaults() {
  {
    std::lock_guard<std::mutex> lock(M().fault_mu);
    for (auto& entry : M().hook_states) {
      entry.second->armed.store(false, std::memory_order_release);
      M().ReleaseLocked(*entry.second);
    }
  }
  M().ReleaseLogHold();
}

void Release(const std::string& function) {
  std::lock_guard<std::mutex> lock(M().fault_mu);
  HookState* state = M().FindStateLocked(function);
  if (state != nullptr) M().ReleaseLocked(*state);
}

uint64_t CallCount(const std::string& function) {
  std::lock_guard<std::mutex> lock(M().fault_mu);
  HookState* state = M().FindStateLocked(function);
  return state == nullptr ? 0 : state->calls.load();
}

void ResetCallCounts() {
  std::lock_guard<std::mutex> lock(M().fault_mu);
  for (auto& entry : M().hook_states) entry.second->calls.store(0);
}

// --- recorded calls ------------------------------------------------------------

void SetCallRecording(bool enabled) { M().call_recording.store(enabled, std::memory_order_relaxed); }

bool CallRecording() { return M().call_recording.load(std::memory_order_relaxed); }

void RecordCall(const Call& call) {
  if (!CallRecording()) return;
  std::lock_guard<std::mutex> lock(M().call_mu);
  M().calls.push_back(call);
}

std::vector<Call> Calls(const std::string& function) {
  std::lock_guard<std::mutex> lock(M().call_mu);
  std::vector<Call> found;
  for (const Call& call : M().calls) {
    if (call.function == function) found.push_back(call);
  }
  return found;
}

std::vector<Call> CallsOf(const std::vector<std::string>& functions) {
  std::lock_guard<std::mutex> lock(M().call_mu);
  std::vector<Call> found;
  for (const Call& call : M().calls) {
    for (const std::string& function : functions) {
      if (call.function == function) {
        found.push_back(call);
        break;
      }
    }
  }
  return found;
}

void ClearCalls() {
  std::lock_guard<std::mutex> lock(M().call_mu);
  M().calls.clear();
}

// --- internal entry points of the stand-ins ------------------------------------

namespace internal {

bool LevelEnabled(int level) {
  if (level < 0 || level > 3) return level == kEvent;
  return M().level_enabled[level].load(std::memory_order_relaxed);
}

void CaptureLog(int level, int module, std::string text) {
  const int echo = M().echo_level.load(std::memory_order_relaxed);
  if (level >= echo) {
    std::fprintf(stderr, "[%s] [%d] %s\n", LevelName(level), module, text.c_str());
  }
  // The text is kept for the hold only while one is armed.
  const bool held = M().hold_armed.load(std::memory_order_acquire);
  std::string kept = held ? text : std::string();
  {
    std::lock_guard<std::mutex> lock(M().log_mu);
    M().logs.push_back(LogLine{level, module, std::move(text)});
    while (M().logs.size() > M().log_capacity) M().logs.pop_front();
  }
  M().log_cv.notify_all();
  if (held) M().HoldAt(kept);
}

void CaptureReport(Report report) {
  std::lock_guard<std::mutex> lock(M().report_mu);
  M().reports.push_back(std::move(report));
}

}  // namespace internal
namespace {

// Every root ever set stays allocated (and reachable): a library may hold
// the pointer it was answered while a test sets the next one.
const char* KeepRoot(const std::string& root) {
  static std::mutex* mu = new std::mutex();
  static std::deque<std::string>* kept = new std::deque<std::string>();
  if (root.empty()) return nullptr;
  std::lock_guard<std::mutex> lock(*mu);
  kept->push_back(root);
  return kept->back().c_str();
}

std::atomic<const char*>& FsRootSlot() {
  static std::atomic<const char*> slot{[] {
    const char* text = std::getenv("TAVEN_SIM_FS_ROOT");
    return KeepRoot(text == nullptr ? std::string() : std::string(text));
  }()};
  return slot;
}

}  // namespace

void SetFsRoot(const std::string& root) { FsRootSlot().store(KeepRoot(root)); }

}  // namespace taven_sim

// Whether the calling thread runs inside the machine (internal::MachineScope):
// the allocation faults of the test executables pass its allocations.
extern "C" __attribute__((visibility("default"))) int taven_sim_in_machine() {
  return taven_sim::t_machine_depth > 0 ? 1 : 0;
}

extern "C" __attribute__((visibility("default"))) const char* taven_sim_fs_root() {
  return taven_sim::FsRootSlot().load();
}
