// Host stubs of the profiling service: profiling is never open on the host.
#include "host/tcore_host_services.h"

extern "C" {

// Presents profiling as switched off: queries get constants, and data, modes and handles are
// dropped, so no start or stop order matters.
TCORE_STUB_WEAK bool IsProfOpen() { return false; }
TCORE_STUB_WEAK bool IsModelProfOpen() { return false; }
TCORE_STUB_WEAK void UpdateMode(uint32_t mode) { (void)mode; }
TCORE_STUB_WEAK void UpdateModelMode(bool modelMode) { (void)modelMode; }
TCORE_STUB_WEAK void SendToProfiling(const void* data, uint32_t len) {
  (void)data;
  (void)len;
}
TCORE_STUB_WEAK void ReleaseProfiling() {}
TCORE_STUB_WEAK void InitProfiling(uint32_t devId, int32_t hostPid) {
  (void)devId;
  (void)hostPid;
}
void InitProfilingDataInfo(uint32_t devId, int32_t hostPid, uint32_t uniqueVfId) {
  (void)devId;
  (void)hostPid;
  (void)uniqueVfId;
}
TCORE_STUB_WEAK uint64_t GetSystemTick() { return 0; }
// Zero, so code that turns ticks into time must check it before dividing.
TCORE_STUB_WEAK uint64_t GetSystemTickFreq() { return 0; }
// The by-value shared pointer is let go when the call ends; the message object is not kept alive
// from here.
TCORE_STUB_WEAK int32_t SetProfHandle(std::shared_ptr<tcore::ProfMessage> handle) {
  (void)handle;
  return 0;
}
// A constant, so a duration taken from two calls is 1 - 1 = 0.
TCORE_STUB_WEAK uint64_t NowMicros() { return 1; }
int32_t SetTprobeReporterCallback(TprobeReporterCallback callback) {
  (void)callback;
  return 0;
}

}  // extern "C"

namespace tcore {

int32_t ProfModelMessage::ReportProfModelMessage() { return 0; }

}  // namespace tcore
