// Error reasons and the user-facing reports of failed media codes.
//
// OvraErrMsg turns a failed media code of a module proxy into one report
// ("EN0005", "EN0002", "EN0006", the throttled "EN0007", or the internal
// "EN9999") and gives the reason text behind a code's errno. Buffer reports
// ("EN0007") go out at most once per 10 s for one (device, module, channel).
//
// Thread-safe: each module's throttle map is guarded by that module's mutex
// (leaf locks: nothing else is taken while one is held).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace ovra {

enum ErrMsgModule : uint32_t {
  kErrMsgVdec = 0,
  kErrMsgVenc = 1,
  kErrMsgVpc = 2,
  kErrMsgPngd = 3,
  kErrMsgOther = 4,
  kErrMsgModuleCount = 5,
};

// The reason text of an errno (code & 0x3F), without the errno-2 extension.
const char* ErrNoReason(uint32_t errNo);

class OvraErrMsg {
 public:
  // Milliseconds of a monotonic clock; replaceable in tests.
  using ClockFn = int64_t (*)();

  static OvraErrMsg& GetInstance();

  ErrMsgModule GetErrMod(int code) const;
  uint32_t GetMaxChanCount(ErrMsgModule module) const;
  const char* GetChanIdBound(ErrMsgModule module) const;
  std::string GetErrReason(int code) const;

  // Drops the throttle entries of `module` that are at least 10,000 ms old.
  void EraseExpiredClock(ErrMsgModule module);
  // True when a buffer report for (current device, module, chn) may go out
  // now; records it when so.
  bool IsNeedReportTimeOut(ErrMsgModule module, int chn);
  // Reports the failed `code` of `funcName` on channel `chn`.
  void ReportInputErrFromErrCode(int code, int chn, const char* funcName);

  // Replaces the clock (nullptr restores the monotonic clock). Tests only.
  static void SetClockForTest(ClockFn clock);

  OvraErrMsg(const OvraErrMsg&) = delete;
  OvraErrMsg& operator=(const OvraErrMsg&) = delete;
  ~OvraErrMsg();

 private:
  OvraErrMsg() = default;
  void ReportFromCode(int code, int chn, const char* funcName);

  // Throttle key: (device, channel). Each module has its own map, so the
  // module is not part of the key; devices and channels never alias.
  using ThrottleKey = std::pair<uint32_t, int32_t>;

  std::mutex mutex_[kErrMsgModuleCount];
  std::map<ThrottleKey, int64_t> clocks_[kErrMsgModuleCount];
};

}  // namespace ovra
