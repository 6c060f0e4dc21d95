// Test build of the scheduler's fixed-answer host stubs: the same names as
// the library's (host/host_cpu_driver.h, host/tcore_host_services.h),
// with the library's answers by default, setters that change them, and
// recorders. Every stub counts its calls and can be failed by name
// (taven_sim::FailCalls("aeCallInterface", ...)); the calls below are
// recorded (taven_sim::Calls):
//   halGetDeviceInfo      args devId, moduleType, infoType
//   drvGetCpuInfo, halGetDeviceVfMax, drvMemInitSvmDevice   their integers
//   drvBindHostPid        bytes: the 76-byte record
//   tsDevSendMsgAsync     args devId, tsId, len, handle; bytes: the message
//   tsDevRecord           args devId, tsId, waitType, waitId
//   aeCallInterface       args the record's address; bytes: the 56-byte record
//   aeBatchLoadKernelSo   args kernelType, count; strings the names
//   aeCloseSo             args kernelType; strings the name
//   CreateOrFindCustPid   args devId, soCount, hostPid, vfId, groupCount;
//                         strings the names, then the group names
//   "TcoreMonitor::<method>", "OpDumpTaskManager::<method>"   their integers
// The state-keeping stubs (thread context, run mode, flags, profiler) are the
// library's own sources, compiled with TCORE_TEST_STUBS: a fault named
// "GetTcoreRunMode" makes tcore::GetTcoreRunMode fail.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/host_cpu_driver.h"
#include "host/tcore_host_services.h"

namespace tcore_test {

// Back to the library's answers.
void ResetStubs();

// What GetTcoreDeployContext writes (default 1).
void SetDeployContext(TcoreSchedule::DeployContext ctx);
// What halGetDeviceInfo writes for one (module, info) pair: the words in
// order (one word for the usual queries, eight for the vf bitmap). A pair
// without words keeps the library's answer.
void SetDeviceInfo(int32_t moduleType, int32_t infoType, std::vector<int64_t> words);
// The record drvGetCpuInfo writes whole (default: the library's three fields).
void SetCpuInfo(const DrvCpuInfo& info);
// The maximum halGetDeviceVfMax writes (default: none written).
void SetVfMax(uint32_t vfMax);
// The record drvHdcGetCapacity writes (default: none written).
void SetCapacity(const HdcCapacity& capacity);
// GetSystemTickFreq's answer (default 0).
void SetTickFreq(uint64_t freq);
// aeCallInterface's answer (default 0).
void SetEngineResult(int32_t result);
// Called inside aeCallInterface with the kernel record, while what the record
// names is still alive (default: none).
void SetEngineObserver(std::function<void(const void* record)> observer);
// IsProfOpen's answer (default false); SetProfHandle is recorded with one
// argument, 1 for a message and 0 for none.
void SetProfOpen(bool open);
// The last message handed to SetProfHandle (null when none since the reset).
std::shared_ptr<tcore::ProfMessage> LastProfMessage();
// CreateOrFindCustPid's answer and what it writes (default: 0, nothing).
void SetCustPidAnswer(int32_t result, int32_t custPid, bool firstStart);

}  // namespace tcore_test
