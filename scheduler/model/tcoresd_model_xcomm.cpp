// Per-model settings, the process's event priorities and the reference-
// counted set-up of the collective libraries, with a model's collective
// groups and prepared operations.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_env.h"
#include "host/tcore_context.h"
#include "managers/tcoresd_drv_manager.h"
#include "managers/tcoresd_xcomm_api.h"
#include "model/tcoresd_model.h"

namespace TcoreSchedule {
namespace {

// Model types InitXcomm accepts: 0 takes the embedding path, 1 the sync event path, and any other
// value is rejected as an invalid parameter.
constexpr uint32_t kModelTypeEmbedding = 0;
constexpr uint32_t kModelTypeSyncEvent = 1;
constexpr event_id kEventQueueEmptyToNotEmpty = 8;
constexpr event_id kEventQueueFullToNotFull = 7;
// Capacity offered to the first query in RegisterMemoryForXcomm. The same number goes in as the
// length, and the query replaces it with the bytes it filled in.
constexpr uint32_t kProcGroupsBytes = 36864;
constexpr uint32_t kMaxProcGroups = 1023;
constexpr uint32_t kGroupAddrBytes = 16384;
constexpr uint32_t kGroupNameBytes = 32;
// Fixed length handed over with each registered address; the address query supplies only the
// start.
constexpr uint64_t kRegisterMemorySize = 5368709120ULL;  // 5 GiB
// With the 20 ms interval below, 500 polls put about 10 seconds between progress messages for one
// operation.
constexpr int32_t kPrepareInProgressLogEvery = 500;
constexpr auto kPreparePollInterval = std::chrono::milliseconds(20);
// How long the link preparation of one load waits at most for its
// operations, in all; the variable below may set it.
constexpr uint32_t kPrepareLinkBoundMs = 120000;
constexpr const char* kPrepareLinkBoundEnv = "TCORE_XCOMM_PREPARE_TIMEOUT_MS";

#pragma pack(push, 1)
// These records are read from raw addresses in the model configuration, with pointers carried as
// 64-bit integers. Packing fixes the layout: groups sits at offset 4 here, where natural alignment
// would put it at 8 and make the record 16 bytes. The asserts below stop the build if a change
// alters a size.
struct GroupListHead {
  uint32_t count;
  uint64_t groups;
};
// Array element, so its size is also the stride: entry 2 starts 40 bytes after the array's start.
// Unpacked, it would take 24 bytes and every entry after the first would be misread.
struct GroupEntry {
  uint64_t name;
  uint32_t rankNum;
  uint64_t rankIds;
};
struct OpListHead {
  uint64_t ops;
  uint32_t count;
};
#pragma pack(pop)
static_assert(sizeof(GroupListHead) == 12, "group list head");
static_assert(sizeof(GroupEntry) == 20, "group entry is 20 bytes");
static_assert(sizeof(OpListHead) == 12, "operation list head");

// Copies the record out instead of dereferencing the address, because packed records may be
// misaligned: the second group entry lies 20 bytes in, which is no multiple of 8. T must be
// trivially copyable, and callers check for a zero address first, since none is made here.
template <typename T>
T ReadAt(uint64_t addr) {
  T value;
  std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(addr)), sizeof(T));
  return value;
}

// Only reinterprets the address, so zero becomes a null pointer and the text stays in the caller's
// memory.
const char* Text(uint64_t addr) { return reinterpret_cast<const char*>(static_cast<uintptr_t>(addr)); }

}  // namespace

// --- settings ----------------------------------------------------------------------

uint32_t TcoreModelManager::ProcessExtInfoCfgMsg(const tcore::TcoreExtendInfo& info) {
  TCORE_LOGI("Begin to ProcessExtInfoCfgMsg, msgType[%u], version[%u], model_id[%u], extend_model_id[%u].",
             static_cast<uint32_t>(info.msgType), static_cast<uint32_t>(info.version), info.model_id,
             info.extend_model_id);
  // Both checks come before the write, so a rejected message leaves the settings unchanged. The
  // bound on model_id matters most, as it is used directly as an index.
  if (info.msgType != 0) {
    TCORE_LOGE("Invalid msgType of ProcessExtInfoCfgMsg, msgType[%d].", static_cast<int32_t>(info.msgType));
    return TCORE_PARAM_INVALID;
  }
  if (info.model_id >= kMaxModelNum) {
    TCORE_LOGE("Invalid model id of ProcessExtInfoCfgMsg, model id[%d].", static_cast<int32_t>(info.model_id));
    return TCORE_PARAM_INVALID;
  }
  extModelIds[info.model_id] = info.extend_model_id;
  return TCORE_OK;
}

// Stores the settings in arrays indexed by model_id, so the range check must come first. It writes
// the same extended id slot as ProcessExtInfoCfgMsg, and whichever message arrives last wins.
uint32_t TcoreModelManager::ProcessModelConfigMsg(const TcoreModelConfig& cfg) {
  TCORE_LOGI(
      "Begin to process model config, version[%d], model_id[%u], extend_model_id[%u], abnormal_break[%d], "
      "abnormal_enqueue[%d].",
      static_cast<int32_t>(cfg.version), cfg.model_id, cfg.extend_model_id, static_cast<int32_t>(cfg.abnormal_break),
      static_cast<int32_t>(cfg.abnormal_enqueue));
  if (cfg.model_id >= kMaxModelNum) {
    TCORE_LOGE("Invalid model id[%u] of model config, must < [%u].", cfg.model_id, kMaxModelNum);
    return TCORE_PARAM_INVALID;
  }
  extModelIds[cfg.model_id] = cfg.extend_model_id;
  abnormalBreaks[cfg.model_id] = cfg.abnormal_break;
  abnormalEnqueues[cfg.model_id] = cfg.abnormal_enqueue;
  // Marks that the two settings above came from a message; set after them and never for a rejected
  // model id.
  abnormalEnables[cfg.model_id] = 1;
  return TCORE_OK;
}

// --- priorities ----------------------------------------------------------------------

uint32_t TcoreModelManager::ProcessModelPriorityMsg(const TcorePriInfo& pri, bool strict) {
  // Applies the process priority first and the event priorities second; if the first fails, the
  // second is not attempted. Any driver failure is reported to the caller as TCORE_DRV_REFUSED,
  // and the detail is only in the log.
  TCORE_LOGI("[TcoreModelEschedPriority] Begin to process TcoreModelEschedPriority");
  const uint16_t checkCode = pri.checkCode;
  if (checkCode != TCORE_PRI_CHECK_CODE) {
    // A wrong check code means the priorities are not to be used. The strict flag decides only how
    // that is reported: as an error, or as success with nothing applied.
    if (strict) {
      TCORE_LOGE("[TcoreModelEschedPriority] the msg checkcode is error [%x]", static_cast<uint32_t>(checkCode));
      return TCORE_PARAM_INVALID;
    }
    TCORE_LOGI("[TcoreModelEschedPriority] the msg checkcode is error [%x]", static_cast<uint32_t>(checkCode));
    return TCORE_OK;
  }
  const std::vector<uint32_t> devices = TcoreDrvManager::GetInstance().GetDeviceList();
  if (devices.empty()) {
    TCORE_LOGE("[TcoreModelEschedPriority] the device vector is empty");
    return TCORE_DRV_REFUSED;
  }
  uint32_t ret = SetPidPriority(pri, devices);
  if (ret != TCORE_OK) {
    TCORE_LOGE("[TcoreModelEschedPriority] set pid priority error ret[%d]", static_cast<int32_t>(ret));
    return TCORE_DRV_REFUSED;
  }
  ret = SetEventPriority(pri, devices);
  if (ret != TCORE_OK) {
    TCORE_LOGE("[TcoreModelEschedPriority] set event priority error ret[%d]", static_cast<int32_t>(ret));
    return TCORE_DRV_REFUSED;
  }
  return TCORE_OK;
}

// A smaller number is the stronger priority, and the process keeps the strongest one requested so
// far. The value -1 means no request in the message and not yet set in the stored field. With 3
// stored, a request for 5 is ignored, 2 is sent to every device and stored, and another 3 succeeds
// without a driver call.
uint32_t TcoreModelManager::SetPidPriority(const TcorePriInfo& pri, const std::vector<uint32_t>& devices) {
  const int32_t requested = pri.pidPriority;
  std::lock_guard<std::mutex> lock(pidPriorityMutex);
  if (requested == -1 || (pidPriority != -1 && requested > pidPriority)) {
    TCORE_LOGI("[TcoreModelEschedPriority] the new pid priority[%d] is lower than the current[%d]", requested,
               pidPriority);
    return TCORE_OK;
  }
  TCORE_LOGI("[TcoreModelEschedPriority] Begin to set pid priority vect size[%u], pidPriority[%d], input[%d]",
             static_cast<uint32_t>(devices.size()), pidPriority, requested);
  if (pidPriority == -1 || requested < pidPriority) {
    for (uint32_t i = 0; i < devices.size(); ++i) {
      const drvError_t ret = halEschedSetPidPriority(devices[i], requested);
      if (ret != 0) {
        TCORE_LOGE("[TcoreModelEschedPriority]Failed to set priority [%d], deviceid[%u], result[%d].", requested,
                   devices[i], ret);
        // Leaves the stored value as it was, so a later message with the same priority goes
        // through all devices again instead of being taken as already applied.
        return TCORE_DRV_REFUSED;
      }
      TCORE_LOGI("[TcoreModelEschedPriority] set pid priority success Index[%u], deviceid[%u]", i, devices[i]);
    }
  }
  pidPriority = requested;
  TCORE_LOGI("[TcoreModelEschedPriority] end to set pid priority pidPriority[%d]", pidPriority);
  return TCORE_OK;
}

// Follows the same rule as SetPidPriority, with its own lock and stored value, except that a
// request equal to the stored one is sent to the devices again. Both queue events get the same
// priority on each device, and the stored value changes only after every call has succeeded.
uint32_t TcoreModelManager::SetEventPriority(const TcorePriInfo& pri, const std::vector<uint32_t>& devices) {
  const int32_t requested = pri.eventPriority;
  std::lock_guard<std::mutex> lock(eventPriorityMutex);
  if (requested == -1 || (eventPriority != -1 && requested > eventPriority)) {
    TCORE_LOGI("[TcoreModelEschedPriority] the new event priority[%d] is lower than the current[%d]", requested,
               eventPriority);
    return TCORE_OK;
  }
  TCORE_LOGI("[TcoreModelEschedPriority] Begin to set event priority vecSize[%u], eventPri[%d], input[%d]",
             static_cast<uint32_t>(devices.size()), eventPriority, requested);
  for (uint32_t i = 0; i < devices.size(); ++i) {
    drvError_t ret = halEschedSetEventPriority(devices[i], kEventQueueEmptyToNotEmpty, requested);
    if (ret != 0) {
      TCORE_LOGE("[TcoreModelEschedPriority] failed set EVENT_QUEUE_EMPTY_TO_NOT_EMPTY ret[%d].", ret);
      return TCORE_DRV_REFUSED;
    }
    TCORE_LOGI("[TcoreModelEschedPriority] set EVENT_QUEUE_EMPTY_TO_NOT_EMPTY priority success Index[%u],deviceid[%u]",
               i, devices[i]);
    ret = halEschedSetEventPriority(devices[i], kEventQueueFullToNotFull, requested);
    if (ret != 0) {
      TCORE_LOGE("[TcoreModelEschedPriority] failed set EVENT_QUEUE_FULL_TO_NOT_FULL ret[%d].", ret);
      return TCORE_DRV_REFUSED;
    }
    TCORE_LOGI("[TcoreModelEschedPriority] set EVENT_QUEUE_FULL_TO_NOT_FULL priority success Index[%u],deviceid[%u]",
               i, devices[i]);
  }
  eventPriority = requested;
  TCORE_LOGI("[TcoreModelEschedPriority] end to set event priority eventPri[%d]", eventPriority);
  return TCORE_OK;
}

// --- collective set-up ---------------------------------------------------------------

uint32_t TcoreModelManager::InitXcomm(const ModelCfgInfo& cfg, XcommInitType& type) {
  std::lock_guard<std::mutex> lock(xcommMutex);
  // The library must be loaded before either helper calls into it. A non-zero count means an
  // earlier holder has already loaded it.
  if (xcommCommEmbRefs == 0 && xcommCommSyncRefs == 0) XcommSoManager::GetInstance().LoadSo();
  const uint32_t modelType = cfg.modelType;
  if (modelType == kModelTypeEmbedding) {
    // Set before the attempt, so the caller gets the type even if initialization fails; for an
    // invalid model type it is left untouched. GuardXcomm uses the same value to choose which
    // count to drop.
    type = XCOMM_INIT_EMBEDDING;
    return InitXcommForEmbedding(cfg);
  }
  if (modelType == kModelTypeSyncEvent) {
    type = XCOMM_INIT_SYNC_EVENT;
    return InitXcommForSyncEvent(cfg);
  }
  TCORE_LOGE("Invalid model type: %u", modelType);
  return TCORE_PARAM_INVALID;
}

// Only the first holder creates the communicator; later ones share it, and their rank and role
// tables are not read. The count rises only on success, so a failed first attempt leaves it at 0
// and the next load tries again. Two loads bring it to 2, and the second GuardXcomm call
// finalizes.
uint32_t TcoreModelManager::InitXcommForEmbedding(const ModelCfgInfo& cfg) {
  if (xcommCommEmbRefs == 0) {
    const int32_t ret = StubXcommInitCsComm(Text(cfg.rankTable), static_cast<int32_t>(cfg.rankId),
                                            Text(cfg.roleTable), nullptr, &xcommComm);
    if (ret != 0) {
      TCORE_LOGE("InitXcommForEmbedding fail for %d", ret);
      return TCORE_XCOMM_CALL_FAILED;
    }
    TCORE_LOGI("InitXcommForEmbedding success.");
    xcommEmbInited.store(true);
    // Needs the communicator created above. Problems inside are only logged, so they do not fail
    // the load.
    RegisterMemoryForXcomm();
  }
  ++xcommCommEmbRefs;
  return TCORE_OK;
}

// Works like the embedding case but initializes from a rank table, without a communicator handle
// or memory registration. The rank table of the first holder applies to those that follow.
uint32_t TcoreModelManager::InitXcommForSyncEvent(const ModelCfgInfo& cfg) {
  if (xcommCommSyncRefs == 0) {
    const int32_t ret = StubXcolInitByRankTable(Text(cfg.rankTable), cfg.rankId);
    if (ret != 0) {
      TCORE_LOGE("InitXcommForSyncEvent fail for %d", ret);
      return TCORE_XCOMM_CALL_FAILED;
    }
    TCORE_LOGI("InitXcommForSyncEvent success.");
    xcommSyncInited.store(true);
  }
  ++xcommCommSyncRefs;
  return TCORE_OK;
}

// Works in two steps: it asks the driver for the groups this process belongs to, then for the
// addresses of each group on the current device, and registers those with the communicator. A
// failure in the first step ends the whole registration, while one in the second costs only the
// group concerned.
void TcoreModelManager::RegisterMemoryForXcomm() {
  std::unique_ptr<uint8_t[]> groups(new (std::nothrow) uint8_t[kProcGroupsBytes]);
  if (!groups) {
    TCORE_LOGE("Malloc for queryGroupsOfProcInfo fail");
    return;
  }
  uint32_t pid = static_cast<uint32_t>(getpid());
  uint32_t length = kProcGroupsBytes;
  drvError_t ret = halGrpQuery(GRP_QUERY_GROUPS_OF_PROCESS, &pid, sizeof(pid), groups.get(), &length);
  if (ret != 0) {
    TCORE_LOGE("halGrpQuery of %d failed, ret[%d]", static_cast<int32_t>(pid), ret);
    return;
  }
  // The reply must be a whole number of entries; otherwise the slicing by entry size below would
  // not line up with it.
  if (length == 0 || length % GRP_QUERY_ENTRY_BYTES != 0) {
    TCORE_LOGE("Group info size[%u] is invalid", length);
    return;
  }
  const uint32_t count = length / GRP_QUERY_ENTRY_BYTES;
  if (count > kMaxProcGroups) {
    TCORE_LOGE("Group info num[%u] is invalid", count);
    return;
  }
  const uint32_t device = tcore::ContextDeviceId();
  for (uint32_t g = 0; g < count; ++g) {
    // The second query takes the 32-byte group name followed by the device id, so one entry must
    // have room for at least 36 bytes.
    uint8_t query[GRP_QUERY_ENTRY_BYTES] = {};
    std::memcpy(query, groups.get() + g * GRP_QUERY_ENTRY_BYTES, kGroupNameBytes);
    std::memcpy(query + kGroupNameBytes, &device, sizeof(device));
    // The extra zero byte ends the text for logging even when the name fills all 32 bytes.
    char name[kGroupNameBytes + 1] = {};
    std::memcpy(name, query, kGroupNameBytes);
    std::unique_ptr<uint8_t[]> results(new (std::nothrow) uint8_t[kGroupAddrBytes]);
    if (!results) {
      TCORE_LOGE("Malloc for queryResults fail");
      continue;
    }
    uint32_t size = kGroupAddrBytes;
    ret = halGrpQuery(GRP_QUERY_GROUP_ADDR_INFO, query, sizeof(query), results.get(), &size);
    if (ret != 0 || size < GRP_QUERY_ADDR_ENTRY_BYTES) {
      TCORE_LOGE("Failed to halGrpQuery for group[%s], device[%u], ret[%d], resultSize[%u]", name, device, ret, size);
      continue;
    }
    // Integer division drops an incomplete entry at the end, so reads stay within the size
    // returned.
    for (uint32_t i = 0; i < size / GRP_QUERY_ADDR_ENTRY_BYTES; ++i) {
      uint64_t addr = 0;
      std::memcpy(&addr, results.get() + i * GRP_QUERY_ADDR_ENTRY_BYTES, sizeof(addr));
      const int32_t reg =
          StubXcommRegisterMemory(xcommComm, reinterpret_cast<void*>(static_cast<uintptr_t>(addr)), kRegisterMemorySize);
      if (reg != 0) {
        TCORE_LOGE("Failed to register memory, xcomm ret is[%d].", reg);
        // Gives up the rest of this group's addresses only; the outer loop goes on with the next
        // group.
        break;
      }
      TCORE_LOGI("Register memory: %lu, size: %lu", static_cast<unsigned long>(addr),
                 static_cast<unsigned long>(kRegisterMemorySize));
      // Recorded only after a successful registration, so UnRegisterMemoryForXcomm is not asked to
      // release an address that was refused.
      registeredAddrs.push_back(addr);
    }
  }
}

// Uses the communicator, so it has to run before that is finalized. A failure on one address does
// not keep the others from being released.
void TcoreModelManager::UnRegisterMemoryForXcomm() {
  for (uint64_t addr : registeredAddrs) {
    const int32_t ret = StubXcommUnregisterMemory(xcommComm, reinterpret_cast<void*>(static_cast<uintptr_t>(addr)));
    if (ret != 0) TCORE_LOGE("Failed to unRegister memory, xcomm ret is[%d].", ret);
    TCORE_LOGI("unRegister memory: %lu", static_cast<unsigned long>(addr));
  }
}

// Must not lock xcommMutex itself: GuardXcomm calls it with that mutex held, and std::mutex is not
// recursive. The flag makes a call without an initialized communicator do nothing.
void TcoreModelManager::FinalizeXcommForEmbedding() {
  if (!xcommEmbInited.load()) return;
  UnRegisterMemoryForXcomm();
  const int32_t ret = StubXcommFinalizeComm(xcommComm);
  if (ret != 0) TCORE_LOGE("FinalizeXcommForEmbedding fail, ret: %d", ret);
  // Cleared even if finalizing failed, so GetXcommComm stops handing out the handle.
  xcommEmbInited.store(false);
  TCORE_LOGI("FinalizeXcommForEmbedding success");
}

void TcoreModelManager::FinalizeXcommForSyncEvent() {
  if (!xcommSyncInited.load()) return;
  const int32_t ret = StubXcolDestroy();
  if (ret != 0) TCORE_LOGE("FinalizeXcommForSyncEvent fail, ret: %d", ret);
  xcommSyncInited.store(false);
  TCORE_LOGI("FinalizeXcommForSyncEvent success");
}

// Ends whichever sides are initialized without looking at the reference counts, unlike GuardXcomm,
// which waits for the last holder.
void TcoreModelManager::FinalizeXcomm() {
  const bool both = xcommEmbInited.load() && xcommSyncInited.load();
  FinalizeXcommForEmbedding();
  FinalizeXcommForSyncEvent();
  if (!both) XcommSoManager::GetInstance().UnloadSo();
}

// Drops one reference taken by InitXcomm and finalizes that side when its count reaches 0. With
// two embedding holders, the first call goes from 2 to 1 and only logs, and the second reaches 0
// and finalizes. The count is touched only while its side is initialized, which keeps it from
// going below zero.
void TcoreModelManager::GuardXcomm(XcommInitType type) {
  // Cheap exit without the lock. The flags are tested again under it, as another thread may
  // finalize in between.
  if (!xcommEmbInited.load() && !xcommSyncInited.load()) return;
  std::lock_guard<std::mutex> lock(xcommMutex);
  bool finalized = false;
  if (type == XCOMM_INIT_EMBEDDING && xcommEmbInited.load()) {
    if (--xcommCommEmbRefs == 0) {
      FinalizeXcommForEmbedding();
      finalized = true;
    }
  } else if (type == XCOMM_INIT_SYNC_EVENT && xcommSyncInited.load()) {
    if (--xcommCommSyncRefs == 0) {
      FinalizeXcommForSyncEvent();
      finalized = true;
    }
  }
  if (!finalized) {
    TCORE_LOGI("No need to finalize xcomm, xcommCommEmbRefs[%u], xcommCommSyncRefs[%u]",
               static_cast<uint32_t>(xcommCommEmbRefs), static_cast<uint32_t>(xcommCommSyncRefs));
  }
  // Both sides use the same library, so it must stay loaded while either is still initialized.
  if (!xcommEmbInited.load() && !xcommSyncInited.load()) XcommSoManager::GetInstance().UnloadSo();
}

// Returns the address of the manager's own handle, not a copy, so all callers share it. They must
// handle null, which is returned while the embedding side is not initialized.
void** TcoreModelManager::GetXcommComm() {
  if (!xcommEmbInited.load()) {
    TCORE_LOGW("XcommComm has not been inited");
    return nullptr;
  }
  return &xcommComm;
}

// --- a model's groups and prepared operations -------------------------------------------

uint32_t TcoreModel::InitModelGroups(const ModelCfgInfo& cfg) {
  // Groups are optional: a missing list or a count of zero succeeds. A positive count without an
  // array is an error.
  if (cfg.groupList == 0) return TCORE_OK;
  const GroupListHead head = ReadAt<GroupListHead>(cfg.groupList);
  if (head.count == 0) return TCORE_OK;
  if (head.groups == 0) {
    TCORE_LOGE("Null group array for %u groups", head.count);
    return TCORE_PARAM_INVALID;
  }
  for (uint32_t i = 0; i < head.count; ++i) {
    // The index is widened to 64 bits before multiplying, so the byte offset cannot wrap for a
    // large count.
    const GroupEntry entry = ReadAt<GroupEntry>(head.groups + uint64_t{i} * sizeof(GroupEntry));
    const char* name = Text(entry.name);
    const int32_t ret =
        StubXcolCreateGroup(name, entry.rankNum, reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(entry.rankIds)));
    if (ret != 0) {
      TCORE_LOGE("StubXcolCreateGroup fail, ret is %d", ret);
      return TCORE_XCOMM_CALL_FAILED;
    }
    // Recorded right after each creation, so that if a later entry fails, DestoryModelGroups can
    // still remove the earlier ones. The name is copied because the configuration's memory may not
    // outlast the load.
    if (name != nullptr) groupNames.emplace_back(name);
  }
  return TCORE_OK;
}

// Tries every recorded group even if one fails. The list is then cleared, so a second call does
// nothing and failed groups are not tried again.
void TcoreModel::DestoryModelGroups() {
  for (const std::string& name : groupNames) {
    const int32_t ret = StubXcolDestroyGroup(name.c_str());
    if (ret != 0) {
      TCORE_LOGE("StubXcolDestroyGroup fail, ret is %d, name:%s", ret, name.c_str());
    } else {
      TCORE_LOGI("StubXcolDestroyGroup success name:%s", name.c_str());
    }
  }
  groupNames.clear();
}

// Unlike the group list, the operation list is mandatory, and an absent or empty one fails the
// load. All operations are started before the first is polled, so no start has to wait for another
// operation to finish.
uint32_t TcoreModel::PrepareXcommLink(const ModelCfgInfo& cfg) {
  if (cfg.commOps == 0) {
    TCORE_LOGE("Null commops");
    return TCORE_PARAM_INVALID;
  }
  const OpListHead head = ReadAt<OpListHead>(cfg.commOps);
  if (head.count == 0 || head.ops == 0) {
    TCORE_LOGE("Empty opList");
    return TCORE_PARAM_INVALID;
  }
  std::vector<void*> requests;
  for (uint32_t i = 0; i < head.count; ++i) {
    const XcolOpDesc* op = reinterpret_cast<const XcolOpDesc*>(
        static_cast<uintptr_t>(head.ops + uint64_t{i} * sizeof(XcolOpDesc)));
    void* request = nullptr;
    const int32_t ret = StubXcolPrepareStart(op, &request);
    if (ret != 0) {
      TCORE_LOGE("StubXcolPrepareStart fail, ret is %d", ret);
      return TCORE_XCOMM_CALL_FAILED;
    }
    requests.push_back(request);
  }
  TCORE_EVENT("Begin to test whether prepareStart is finished");
  // The load holds operateMutex, which a stop's exit of the slot waits for,
  // and "ABORT" cannot reach a loading model: the wait is bounded, and a
  // stop under way ends it (the load then fails and is rolled back).
  const TcoreModelManager& manager = TcoreModelManager::GetInstance();
  const uint32_t boundMs = EnvMilliseconds(kPrepareLinkBoundEnv, kPrepareLinkBoundMs, TCORE_LOG_SITE);
  // One deadline covers all operations: with the default bound, if the first takes 100 seconds,
  // the rest share the remaining 20. The steady clock keeps changes of the system time from
  // stretching or cutting the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (size_t i = 0; i < requests.size(); ++i) {
    for (uint32_t polls = 1;; ++polls) {
      // Starts as failed, so a query that returns 0 without writing a status ends the load instead
      // of being read as progress.
      XcolStatus status = XCOL_PREPARE_FAILED;
      const int32_t ret = StubXcolPrepareQuery(requests[i], &status);
      if (ret != 0 || status == XCOL_PREPARE_FAILED) {
        TCORE_LOGE("StubXcolPrepareQuery fail");
        return TCORE_XCOMM_CALL_FAILED;
      }
      // Tested before the stop and the deadline, so an operation that is already prepared counts
      // as done even if the time has just run out.
      if (status == XCOL_PREPARE_DONE) break;
      if (manager.StopRequested()) {
        TCORE_LOGE("PrepareXcommLink given up as the scheduler stops, operation[%zu] of %zu not prepared.", i,
                   requests.size());
        return TCORE_XCOMM_CALL_FAILED;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        TCORE_LOGE("PrepareXcommLink given up after %u ms, operation[%zu] of %zu not prepared.", boundMs, i,
                   requests.size());
        return TCORE_XCOMM_CALL_FAILED;
      }
      if (polls % kPrepareInProgressLogEvery == 0) TCORE_EVENT("[%u]th test prepareStart", polls);
      // Also limits how quickly a stop or the deadline is noticed: about 20 ms plus the time of
      // the next query.
      std::this_thread::sleep_for(kPreparePollInterval);
    }
  }
  TCORE_EVENT("PrepareStart finished");
  return TCORE_OK;
}

}  // namespace TcoreSchedule
