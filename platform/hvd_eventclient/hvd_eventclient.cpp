// Test build of libhvd_eventclient.so: the three calls a scheduler started as
// a sub-module makes to its process manager. Each is recorded
// (taven_sim::Calls) with its integers, and the error-code text or the
// message words; each answers 0 unless a fault armed by its name fails it.
#include <cstdint>
#include <cstring>
#include <string>

#include "taven_sim/internal.h"

#define HVD_EXPORT extern "C" __attribute__((visibility("default")))

HVD_EXPORT int32_t HvdReportStartOrStopErrCode(uint32_t devId, uint32_t kind, int32_t hostPid, uint32_t vfId,
                                               const char* code, uint32_t len) {
  TAVEN_SIM_RETURN_IF_FAULTED("HvdReportStartOrStopErrCode");
  taven_sim::Call call;
  call.function = "HvdReportStartOrStopErrCode";
  call.args = {devId, kind, hostPid, vfId, len};
  call.strings = {code == nullptr ? std::string() : std::string(code, len)};
  taven_sim::RecordCall(call);
  return 0;
}

HVD_EXPORT int32_t ReportMsgToHvd(uint32_t devId, uint32_t kind, int32_t hostPid, uint32_t vfId, const void* msg) {
  TAVEN_SIM_RETURN_IF_FAULTED("ReportMsgToHvd");
  uint32_t words[2] = {};
  if (msg != nullptr) std::memcpy(words, msg, sizeof(words));
  taven_sim::internal::RecordArgs("ReportMsgToHvd", {devId, kind, hostPid, vfId, words[0], words[1]});
  return 0;
}

HVD_EXPORT int32_t SubModuleProcessResponse(uint32_t devId, uint32_t kind, int32_t hostPid, uint32_t vfId,
                                            uint32_t code) {
  TAVEN_SIM_RETURN_IF_FAULTED("SubModuleProcessResponse");
  taven_sim::internal::RecordArgs("SubModuleProcessResponse", {devId, kind, hostPid, vfId, code});
  return 0;
}
