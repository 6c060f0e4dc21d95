/*
 * Turns a media error code and a channel number into an error report with a readable reason. The
 * code's module byte picks the channel limits and the throttle table, its errno picks the reason
 * text and the report entry. A report first drops expired throttle entries, then builds the
 * reason, then dispatches on the errno. Buffer shortage errors are limited to one report per
 * device and channel within a time window; those throttle tables are shared between threads, each
 * guarded by its module's mutex.
 */
#include "ovra_err_msg.h"

#include <atomic>
#include <ctime>
#include <iterator>

#include "PlatformInfo.h"
#include "ovra_err_code.h"
#include "ovra_log.h"
#include "ovra_report.h"
#include "taven/tavencl.h"

namespace ovra {
namespace {

constexpr const char* kReasons[] = {
    "no error",
    "device id invalid",
    "channel id invalid",
    "at lease one parameter is illagal",
    "resource exists, must use another one",
    "resource unexists, must create first",
    "using a NULL point",
    "try to enable or initialize system, device or channel, before configing attribute",
    "some operation or type is not supported by now",
    "some operation is not permitted",
    "invalid pipe ID",
    "invalid stitch group ID",
    "failure caused by malloc memory, maybe memory not enough",
    "failure caused by malloc buffer",
    "buff empty, no data in buffer",
    "buff full, no left buffer for new data",
    "System is not ready, maybe not initialed or loaded",
    "bad address",
    "resource is busy",
    "buffer size is smaller than the actual size required",
    "Hardware or software timeout",
    "Internal system error",
};
static_assert(std::size(kReasons) == 22, "one reason per errno 0 to 21");
// Used for errnos 22 to 63, which the six-bit mask lets through but the table does not cover.
constexpr const char* kUndefinedReason = "Undefined internal error, please check log";

// Module byte -> ErrMsgModule.
struct ModuleMap {
  uint32_t moduleByte;
  ErrMsgModule module;
};
constexpr ModuleMap kModuleMap[] = {
    {kModVdec, kErrMsgVdec},
    {kModVenc, kErrMsgVenc},
    {kModVpc, kErrMsgVpc},
    {kModPngd, kErrMsgPngd},
};

// A throttle entry lives until it is at least this old.
constexpr int64_t kThrottleWindowMs = 9999;

// Monotonic time keeps throttle ages right when the wall clock is set. 12 s and 345678901 ns
// become 12345 ms.
int64_t MonotonicMs() {
  struct timespec now {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Atomic because SetClockForTest may swap the function while other threads read the time.
std::atomic<OvraErrMsg::ClockFn> g_clock{&MonotonicMs};

int64_t NowMs() { return g_clock.load(std::memory_order_acquire)(); }

}  // namespace

const char* ErrNoReason(uint32_t errNo) { return errNo < std::size(kReasons) ? kReasons[errNo] : kUndefinedReason; }

OvraErrMsg& OvraErrMsg::GetInstance() {
  static OvraErrMsg instance;
  return instance;
}

// Each table is emptied under its own lock, one at a time, so no two module locks are held
// together.
OvraErrMsg::~OvraErrMsg() {
  for (int m = kErrMsgModuleCount - 1; m >= 0; --m) {
    std::lock_guard<std::mutex> lock(mutex_[m]);
    clocks_[m].clear();
  }
}

// Null restores the monotonic clock. Entries already stored keep times from the previous clock.
void OvraErrMsg::SetClockForTest(ClockFn clock) {
  g_clock.store(clock == nullptr ? &MonotonicMs : clock, std::memory_order_release);
}

ErrMsgModule OvraErrMsg::GetErrMod(int code) const {
  const uint32_t moduleByte = ErrModuleOf(static_cast<uint32_t>(code));
  for (const ModuleMap& entry : kModuleMap) {
    if (entry.moduleByte == moduleByte) return entry.module;
  }
  return kErrMsgOther;
}

// The decode limit depends on the chip: 128 on types 7 and 8, 32 on type 5, otherwise 256, which
// includes a chip type not yet read.
uint32_t OvraErrMsg::GetMaxChanCount(ErrMsgModule module) const {
  switch (module) {
    case kErrMsgPngd:
      return 128;
    case kErrMsgVdec: {
      const uint32_t chip = PlatformInfo::Instance().GetChipType();
      if (chip == kChipPellV2A || chip == kChipPellV2B) return 128;
      if (chip == kChipTarnV2) return 32;
      return 256;
    }
    default:
      return 256;
  }
}

const char* OvraErrMsg::GetChanIdBound(ErrMsgModule module) const {
  return module == kErrMsgPngd ? "[0, 127]" : "[0, 255]";
}

// Only an invalid channel id gets the range and limit appended. For 0xA0408002 (PNG) the text ends
// in "must be [0, 127], or the number of created channels exceeds 128".
std::string OvraErrMsg::GetErrReason(int code) const {
  const uint32_t errNo = ErrNoOf(static_cast<uint32_t>(code));
  std::string reason = ErrNoReason(errNo);
  if (errNo == kErrInvalidChnId) {
    const ErrMsgModule module = GetErrMod(code);
    reason += ", must be ";
    reason += GetChanIdBound(module);
    reason += ", or the number of created channels exceeds ";
    reason += std::to_string(GetMaxChanCount(module));
  }
  return reason;
}

void OvraErrMsg::EraseExpiredClock(ErrMsgModule module) {
  if (module >= kErrMsgModuleCount) return;
  std::lock_guard<std::mutex> lock(mutex_[module]);
  auto& clocks = clocks_[module];
  if (clocks.empty()) return;
  const int64_t now = NowMs();
  for (auto it = clocks.begin(); it != clocks.end();) {
    // The comparison is strict: an entry aged 9999 ms stays, one aged 10000 ms goes.
    if (now - it->second > kThrottleWindowMs) {
      it = clocks.erase(it);
    } else {
      ++it;
    }
  }
}

// Answers true for the first call with a given device and channel and records the time. Later
// calls get false and do not refresh that time, so the window runs from the first report. Age is
// not checked here: without a preceding EraseExpiredClock an old entry would keep blocking.
bool OvraErrMsg::IsNeedReportTimeOut(ErrMsgModule module, int chn) {
  if (module >= kErrMsgModuleCount) return false;
  int32_t current = 0;
  // Read as unsigned: a negative id is out of range too.
  uint32_t dev = 0;
  // When the runtime cannot name a device, the entry is counted under device 0. An id of -1
  // becomes 4294967295 and fails the range check below.
  if (tvlrtGetDevice(&current) == TVL_SUCCESS) dev = static_cast<uint32_t>(current);
  if (dev > kMaxDeviceId) {
    OVRA_LOGE("tvlrtGetDevice failed, deviceId %d out range: [0, %d].", static_cast<int32_t>(dev),
              static_cast<int>(kMaxDeviceId));
    return false;
  }
  const ThrottleKey key{dev, chn};
  std::lock_guard<std::mutex> lock(mutex_[module]);
  auto& clocks = clocks_[module];
  // Lookup and insertion share one lock hold, so of several threads failing at once on the same
  // channel just one reports.
  if (clocks.count(key) != 0) return false;
  clocks.emplace(key, NowMs());
  return true;
}

void OvraErrMsg::ReportInputErrFromErrCode(int code, int chn, const char* funcName) {
  // Building the strings and the throttle entry can throw when memory is short; nothing may escape
  // into the failing call that is being reported.
  try {
    ReportFromCode(code, chn, funcName);
  } catch (...) {
    // Reporting is best effort; the caller's result never depends on it.
  }
}

void OvraErrMsg::ReportFromCode(int code, int chn, const char* funcName) {
  const char* func = funcName == nullptr ? "" : funcName;
  const ErrMsgModule module = GetErrMod(code);
  // Must come before IsNeedReportTimeOut, which treats any remaining entry as still within its
  // window.
  EraseExpiredClock(module);
  const std::string reason = GetErrReason(code);
  switch (ErrNoOf(static_cast<uint32_t>(code))) {
    case kErrInvalidChnId:
    case kErrExist:
    case kErrUnexist:
      ReportCatalogue("EN0005", {"channel", "reason"}, {std::to_string(chn), reason});
      break;
    case kErrIllegalParam:
      ReportCatalogue("EN0002", {"functionname"}, {func});
      break;
    case kErrNoBuf:
    case kErrBufFull:
      // Full or missing buffers can recur on every retry of a caller, so these two errnos alone
      // pass through the throttle.
      if (IsNeedReportTimeOut(module, chn)) {
        ReportCatalogue("EN0007", {"operation", "reason"}, {func, reason});
      }
      break;
    case kErrBadAddr:
      ReportCatalogue("EN0006", {}, {});
      break;
    // Takes the remaining errnos, including 0 and undefined ones, as an inner error carrying the
    // function name and reason but not the channel.
    default:
      OVRA_REPORT_INNER_ERR_AS("ReportInputErrFromErrCode", "[%s] %s.", func, reason.c_str());
      break;
  }
}

}  // namespace ovra
