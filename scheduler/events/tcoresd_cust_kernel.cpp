// Custom kernel libraries handed over by a TS: the three logic kernels that
// write libraries into the cache and remove them, and the custom scheduler
// process they need outside thread mode.
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "events/tcoresd_event_process.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "managers/tcoresd_drv_manager.h"

TCORE_LOG_SOURCE("tcoresd_event_process.cpp");

namespace TcoreSchedule {

namespace {

// Largest batch the load and delete kernels accept: 1024 passes, 0 and 1025 are refused before the
// array is touched.
constexpr uint32_t kSoNumMax = 1024;
// The array address directly follows the 4-byte count, so it starts at byte 4 and is not 8-byte
// aligned.
constexpr size_t kSoArrayAddrAt = 4;
constexpr uint32_t kCtrlCpuGroup = 30;
constexpr uint32_t kCtrlCpuEvent = 19;
constexpr uint32_t kCustContinueSubEvent = 38;
constexpr uint32_t kCtrlCpuDstEngine = 2;
constexpr uint32_t kCtrlCpuDstEngineHost = 3;
constexpr uint32_t kGroupShareAll = 0xFu;

// Gives null when paramBase is 0; ReadBatch reads through the result unchecked, so its callers
// must reject 0 first.
const uint8_t* Block(const tcore::TqskTsKernel& kernel) {
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(kernel.paramBase));
}

// The count and array of a batch block (unaligned fields).
void ReadBatch(const tcore::TqskTsKernel& kernel, uint32_t& count, const LoadOpFromBufArgs*& array) {
  uint64_t addr = 0;
  // Copied bytewise, as a direct 64-bit read at offset 4 would be misaligned. The block must hold
  // at least 12 bytes: 4 for the count, 8 for the address.
  std::memcpy(&count, Block(kernel), sizeof(count));
  std::memcpy(&addr, Block(kernel) + kSoArrayAddrAt, sizeof(addr));
  array = reinterpret_cast<const LoadOpFromBufArgs*>(static_cast<uintptr_t>(addr));
}

// One record of the array (it may lie unaligned).
LoadOpFromBufArgs Record(const LoadOpFromBufArgs* array, uint32_t index) {
  LoadOpFromBufArgs args;
  std::memcpy(&args, reinterpret_cast<const uint8_t*>(array) + static_cast<size_t>(index) * sizeof(args),
              sizeof(args));
  return args;
}

// The run mode; false (logged under the kernel's `site`) when unreadable.
bool ReadRunMode(uint32_t& runMode, const log::LogSite& site) {
  if (tcore::GetTcoreRunMode(runMode) != 0) {
    TCORE_LOGE_AT(site, "Get current tcore ctx failed.");
    return false;
  }
  return true;
}

}  // namespace

// Writes one library to the cache, then makes sure the custom process runs unless the run mode is
// offline. The kernel name is only tested for zero; the library name comes back from the manager
// through soName.
uint32_t TcoreEventProcess::TsKernelLoadOpFromBuf(const tcore::TqskTsKernel& kernel) const {
  if (kernel.kernelName == 0) {
    TCORE_LOGE("Process LoadOpFromBuf failed as the name of kernel is null.");
    return TCORE_PARAM_INVALID;
  }
  std::string soName;
  const LoadOpFromBufArgs* args = reinterpret_cast<const LoadOpFromBufArgs*>(Block(kernel));
  LoadOpFromBufArgs copy{};
  // With no parameter block the copy stays unused and the manager is given null, so its status
  // decides the outcome.
  if (args != nullptr) std::memcpy(&copy, args, sizeof(copy));
  const uint32_t created = TcoreCustSoManager::GetInstance().CheckAndCreateSoFile(args == nullptr ? nullptr : &copy,
                                                                                  soName);
  if (created != TCORE_OK) return created;
  uint32_t runMode = 0;
  if (!ReadRunMode(runMode, TCORE_LOG_SITE)) return TCORE_INNER_ERROR;
  if (runMode != tcore::TCORE_RUN_MODE_OFFLINE) {
    const char* names[] = {soName.c_str()};
    if (StartCustProcess(1, names) != TCORE_OK) {
      TCORE_LOGE("Get tcore group, start up and add group to  cust tcore failed.");
      return TCORE_INNER_ERROR;
    }
  }
  TCORE_LOGI("End to process ts LoadOpFromBuf event.");
  return TCORE_OK;
}

// Batch form of the load: every library must be written before the custom process is started once
// with all the names. A failure midway returns at once, leaving libraries already written in place
// and no process started.
uint32_t TcoreEventProcess::TsKernelBatchLoadOpFromBuf(const tcore::TqskTsKernel& kernel) const {
  if (kernel.kernelName == 0) {
    TCORE_LOGE("Process BatchLoadOpFromBuf failed as the name of kernel is null.");
    return TCORE_PARAM_INVALID;
  }
  if (kernel.paramBase == 0) {
    TCORE_LOGE("param base for batch load op from buffer is null.");
    return TCORE_PARAM_INVALID;
  }
  uint32_t count = 0;
  const LoadOpFromBufArgs* array = nullptr;
  ReadBatch(kernel, count, array);
  if (count == 0 || count > kSoNumMax) {
    TCORE_LOGE("BatchLoadOpFromBuf kernel input param soNum is invalid. soNum value is %u.", count);
    return TCORE_PARAM_INVALID;
  }
  // The name strings own the text that the pointer array refers to, so both arrays must live until
  // StartCustProcess returns. The string array has a fixed size, so its elements never move and a
  // c_str() taken in the loop stays valid.
  std::unique_ptr<std::string[]> names(new (std::nothrow) std::string[count]);
  std::unique_ptr<const char*[]> pointers(new (std::nothrow) const char*[count]);
  if (!names || !pointers) {
    TCORE_LOGE("BatchLoadOpFromBuf kernel malloc for so names array failed, so number[%u]", count);
    return TCORE_PARAM_INVALID;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // A null array address is handed to the manager as null; the zeroed record only avoids reading
    // through it.
    const LoadOpFromBufArgs args = array == nullptr ? LoadOpFromBufArgs{} : Record(array, i);
    const uint32_t created =
        TcoreCustSoManager::GetInstance().CheckAndCreateSoFile(array == nullptr ? nullptr : &args, names[i]);
    if (created != TCORE_OK) return created;
    pointers[i] = names[i].c_str();
  }
  uint32_t runMode = 0;
  if (!ReadRunMode(runMode, TCORE_LOG_SITE)) return TCORE_INNER_ERROR;
  // The run mode is tested first, so offline mode never reaches StartCustProcess. Any failure
  // status from it is reported as TCORE_INNER_ERROR.
  if (runMode != tcore::TCORE_RUN_MODE_OFFLINE && StartCustProcess(count, pointers.get()) != TCORE_OK) {
    TCORE_LOGE("Get tcore group, start up and add group to cust tcore failed.");
    return TCORE_INNER_ERROR;
  }
  TCORE_LOGI("End to process ts BatchLoadOpFromBuf event.");
  return TCORE_OK;
}

uint32_t TcoreEventProcess::TsKernelDeleteCustOp(const tcore::TqskTsKernel& kernel) const {
  if (kernel.paramBase == 0) {
    TCORE_LOGE("param base for delete cust op is null.");
    return TCORE_PARAM_INVALID;
  }
  uint32_t count = 0;
  const LoadOpFromBufArgs* array = nullptr;
  ReadBatch(kernel, count, array);
  if (count == 0 || count > kSoNumMax) {
    TCORE_LOGE("DeleteCustOp kernel input param soNum is invalid. soNum value is %u.", count);
    return TCORE_PARAM_INVALID;
  }
  // The first failed deletion ends the kernel with the manager's status, so the directory clean-up
  // is reached only after all records succeed. The result of that clean-up does not affect the
  // answer.
  for (uint32_t i = 0; i < count; ++i) {
    const LoadOpFromBufArgs args = array == nullptr ? LoadOpFromBufArgs{} : Record(array, i);
    const uint32_t deleted = TcoreCustSoManager::GetInstance().CheckAndDeleteSoFile(array == nullptr ? nullptr : &args);
    if (deleted != TCORE_OK) return deleted;
  }
  (void)TcoreCustSoManager::GetInstance().CheckAndDeleteCustSoDir();
  TCORE_LOGI("End to process ts deleteCustOp event.");
  return TCORE_OK;
}

// Finds or creates the custom process, and on a first start shares this process's buffer groups
// with it before telling it to continue.
uint32_t TcoreEventProcess::StartCustProcess(uint32_t soCount, const char** soNames) const {
  TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  const int tgid = drvDeviceGetBareTgid();
  std::map<std::string, GroupShareAttr> groups;
  const int32_t query = drv.QueryProcBuffInfo(static_cast<uint32_t>(tgid), groups);
  if (query != 0) {
    TCORE_LOGE("Query buff group of tcoresd[%d] failed, ret[%d].", tgid, query);
    return static_cast<uint32_t>(query);
  }
  std::vector<std::string> taken;
  std::string list;
  for (const auto& group : groups) {
    // Only groups this process administers are passed on. With A (admin 1), B (admin 0) and C
    // (admin 1), list becomes "A,C," and taken holds two names.
    if (group.second.admin == 0) continue;
    taken.push_back(group.first);
    list += group.first;
    list += ",";
    TCORE_LOGI("Get tcoresd buff gorup[%s] succ.", group.first.c_str());
  }
  // Drops the trailing comma, giving "A,C". The test is needed because pop_back on an empty string
  // is undefined, which would happen with no administered group.
  if (!list.empty()) list.pop_back();
  const int32_t hostPid = drv.HostPid();
  int32_t custPid = -1;
  bool firstStart = true;
  const int32_t ret = CreateOrFindCustPid(tcore::ContextDeviceId(), soCount, soNames, hostPid, drv.vfId,
                                          list.c_str(), static_cast<uint32_t>(taken.size()), &custPid, &firstStart);
  // custPid starts at -1, so a call that returns 0 without setting a pid also counts as failed.
  if (ret != 0 || custPid < 0) {
    TCORE_LOGE("Call qfx interface createOrFindCustPid failed, error[%d] pid[%d].", ret, custPid);
    return TCORE_INNER_ERROR;
  }
  // A process that already existed gets neither the group grants nor the continue message again.
  if (!firstStart) {
    TCORE_EVENT("Cust tcore have already existed");
    return TCORE_OK;
  }
  GroupShareAttr attr;
  const uint32_t all = kGroupShareAll;
  // The share attribute is filled as a raw 32-bit word, with its four lowest bits set.
  std::memcpy(&attr, &all, sizeof(attr));
  for (const std::string& name : taken) {
    // A refusal returns before the continue message is sent; groups added earlier in the loop are
    // not withdrawn.
    const drvError_t added = halGrpAddProc(name.c_str(), custPid, attr);
    if (added != 0) {
      TCORE_LOGE("Add group[%s] for cust tcoresd failed, ret[%d]", name.c_str(), added);
      return TCORE_DRV_REFUSED;
    }
  }
  // Sent only after all groups were added, so the process is told to continue with its grants in
  // place. The message has no payload, and a failed send is logged while the start still reports
  // success.
  const uint32_t sent = SendCtrlCpuMsg(custPid, kCustContinueSubEvent, nullptr, 0);
  if (sent != TCORE_OK) TCORE_EVENT("Send continue message to cust tcoresd[%d] failed, ret[%d].", custPid,
                                    static_cast<int32_t>(sent));
  return TCORE_OK;
}

// Submits to the driver at once rather than parking the event in the calling thread's TcoreMsgSend
// slot. A refusal becomes TCORE_DRV_REFUSED, with the driver's own code kept only in the log.
uint32_t TcoreEventProcess::SendCtrlCpuMsg(int32_t pid, uint32_t subEventId, const char* msg, uint32_t len) const {
  event_summary summary;
  // Fields not assigned below reach the driver as zero.
  std::memset(&summary, 0, sizeof(summary));
  summary.pid = pid;
  summary.grp_id = kCtrlCpuGroup;
  summary.event_id = kCtrlCpuEvent;
  summary.subevent_id = subEventId;
  summary.msg_len = len;
  summary.msg = const_cast<char*>(msg);
  summary.dst_engine = kCtrlCpuDstEngine;
  // The query's status is ignored, so the device engine 2 stays selected unless the context reads
  // as host, which switches it to 3.
  DeployContext ctx = DEPLOY_CONTEXT_DEVICE;
  (void)GetTcoreDeployContext(ctx);
  if (ctx == DEPLOY_CONTEXT_HOST) {
    summary.dst_engine = kCtrlCpuDstEngineHost;
    TCORE_LOGI("SendCtrlCpuMsg to dst engine: %u", summary.dst_engine);
  }
  const drvError_t ret = halEschedSubmitEvent(tcore::ContextDeviceId(), &summary);
  if (ret != 0) {
    TCORE_LOGE("Failed to submit tcore event. ret is %d.", ret);
    return TCORE_DRV_REFUSED;
  }
  TCORE_LOGI("SendCtrlCpuMsg success");
  return TCORE_OK;
}

}  // namespace TcoreSchedule
