#include "vpc/processor/VpcProcessor.h"

#include <time.h>

#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "engine/CmdlistGenerator.h"
#include "engine/Runtime.h"
#include "engine/WexaEngine.h"
#include "vpc/config/VpcTlvlist.h"
#include "vpc/executors/OperatorExecutor.h"
#include "vpc/processor/VpcProcessorDevice.h"
#include "vpc/processor/VpcProcessorHost.h"

namespace Ovra {
namespace Vpc {
namespace {

constexpr const char* kTag = "VPC";
constexpr const char* kAllocTag = "OVRA";
constexpr uint32_t kUidChannelShift = 32;
constexpr auto kDestroyPollPeriod = std::chrono::microseconds(1000);

// Channel counts by chip type; any other type has kMaxChnNum.
struct ChnNumRule {
  uint32_t chipType;
  int32_t chnNum;
};
constexpr ChnNumRule kChnNumRules[] = {
    {ovra::kChipTarnV2, 256},
    {ovra::kChipPellV2A, 128},
    {ovra::kChipPellV2B, 128},
};

int32_t ChnNumOf(uint32_t chipType) {
  for (const ChnNumRule& rule : kChnNumRules) {
    if (rule.chipType == chipType) return rule.chnNum;
  }
  return VpcProcessor::kMaxChnNum;
}

// Microseconds of the monotonic clock.
uint64_t NowUs() {
  timespec ts{};
  (void)clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(static_cast<double>(ts.tv_sec) * 1000000.0 + static_cast<double>(ts.tv_nsec) / 1000.0);
}

uint64_t UidOf(int32_t chnId, uint32_t taskId) {
  return static_cast<uint64_t>(static_cast<uint32_t>(chnId)) << kUidChannelShift | taskId;
}

void* PtrOf(uint64_t addr) { return reinterpret_cast<void*>(static_cast<uintptr_t>(addr)); }

void FreeCmdBuf(void* cmdBuf) { (void)Runtime::FreeReadOnlyMem(cmdBuf); }

// A new channel context; null when memory ran out (logged on behalf of the
// creation's `site`).
std::shared_ptr<VpcChnlContext> MakeContext(const ovra::log::CallSite& site) {
  try {
    return ChnlContext::Make<VpcChnlContext>();
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE_AT(site, kAllocTag, "Make shared failed");
    return nullptr;
  }
}

}  // namespace

// ---- creation ------------------------------------------------------------------

std::shared_ptr<VpcProcessor> VpcProcessor::Instance() {
  // Made once, safely against concurrent first calls; released at exit.
  static const std::shared_ptr<VpcProcessor> instance = CreateVpcProcessor();
  return instance;
}

std::shared_ptr<VpcProcessor> VpcProcessor::CreateVpcProcessor() {
  try {
    switch (ovra::PlatformInfo::Instance().GetRunMode()) {
      case ovra::kRunModeHost:
        return std::make_shared<VpcProcessorHost>();
      case ovra::kRunModeDevice:
        return std::make_shared<VpcProcessorDevice>();
      default:
        return nullptr;
    }
  } catch (const std::bad_alloc&) {
    OVRA_TLOGE(kAllocTag, "Make shared failed");
    return nullptr;
  }
}

VpcProcessor::VpcProcessor()
    : chipType_(static_cast<ovra::ChipType>(ovra::PlatformInfo::Instance().GetChipType())),
      anchor_(std::make_shared<NotifyAnchor>()) {
  for (std::atomic<DeviceTable*>& table : tables_) table.store(nullptr, std::memory_order_relaxed);
  chnNum_ = ChnNumOf(chipType_);
  anchor_->self = this;
  std::shared_ptr<NotifyAnchor> anchor = anchor_;
  // The callback keeps the anchor, not the processor: a processor that is
  // destroyed first leaves a callback that drops its reports.
  WexaDevNotifyMgr::Instance().RegisterNotify(STREAM_VPC, [anchor](uint64_t uid, CQ_RESULT* result) {
    std::shared_lock<std::shared_mutex> lock(anchor->mutex);
    if (anchor->self != nullptr) anchor->self->HandleCQNotify(uid, result);
  });
}

VpcProcessor::~VpcProcessor() {
  {
    std::unique_lock<std::shared_mutex> lock(anchor_->mutex);
    anchor_->self = nullptr;
  }
  for (std::atomic<DeviceTable*>& table : tables_) delete table.exchange(nullptr);
}

// ---- tables and slots -------------------------------------------------------------

VpcProcessor::DeviceTable* VpcProcessor::Table(int32_t devId) const {
  return ovra::IsValidDeviceId(devId) ? tables_[devId].load(std::memory_order_acquire) : nullptr;
}

VpcProcessor::ChnSlot* VpcProcessor::Slot(int32_t devId, int32_t chnId) const {
  DeviceTable* table = Table(devId);
  if (table == nullptr || chnId < 0 || chnId >= chnNum_) return nullptr;
  return &table->slots[chnId];
}

std::shared_ptr<VpcChnlContext> VpcProcessor::LoadCtx(const ChnSlot& slot) { return std::atomic_load(&slot.ctx); }

void VpcProcessor::StoreCtx(ChnSlot& slot, std::shared_ptr<VpcChnlContext> ctx) {
  std::atomic_store(&slot.ctx, std::move(ctx));
}

uint32_t VpcProcessor::Init(int32_t devId) {
  if (!ovra::IsValidDeviceId(devId)) {
    OVRA_TLOGE_REPORT(kTag, "device id %d out of range: [0, %u).", devId, ovra::kMaxDeviceCount);
    return ovra::ERR_VPC_INVALID_DEVID;
  }
  DeviceTable* table = Table(devId);
  if (table == nullptr) {
    std::lock_guard<std::mutex> lock(initMutex_);
    table = tables_[devId].load(std::memory_order_relaxed);
    if (table == nullptr) {
      table = new (std::nothrow) DeviceTable();
      if (table == nullptr) {
        OVRA_TLOGE(kAllocTag, "Make shared failed");
        return ovra::ERR_VPC_NOMEM;
      }
      tables_[devId].store(table, std::memory_order_release);
    }
  }
  for (ChnSlot& slot : table->slots) slot.taskIds.store(0);
  OVRA_TLOGD_T(kTag, "init vpc processor success.\n");
  return 0;
}

uint32_t VpcProcessor::CheckInit(int32_t devId) const {
  if (Table(devId) != nullptr) return 0;
  OVRA_TLOGE_REPORT(kTag, "vpc processor resources for devId [%d] are not inited.\n", devId);
  return ovra::ERR_VPC_SYS_ERROR;
}

uint32_t VpcProcessor::InitedDevice(int32_t& devId) const {
  devId = Runtime::GetDeviceId();
  return devId < 0 ? ovra::ERR_VPC_SYS_ERROR : CheckInit(devId);
}

uint32_t VpcProcessor::LockChannel(int32_t chnId, LockedChannel& channel) const {
  int32_t devId = -1;
  const uint32_t ret = InitedDevice(devId);
  return ret != 0 ? ret : LockChannelOf(devId, chnId, channel);
}

uint32_t VpcProcessor::LockChannelOf(int32_t devId, int32_t chnId, LockedChannel& channel) const {
  channel.devId = devId;
  channel.slot = Slot(devId, chnId);
  if (channel.slot == nullptr) return CheckChanValid(devId, chnId);
  std::unique_lock<std::mutex> lock(channel.slot->mutex);
  const uint32_t ret = CheckChanValid(devId, chnId);
  if (ret != 0) return ret;
  channel.ctx = LoadCtx(*channel.slot);
  channel.lock = std::move(lock);
  return 0;
}

uint32_t VpcProcessor::CheckChanValid(int32_t devId, int32_t chnId) const {
  const ChnSlot* slot = Slot(devId, chnId);
  std::shared_ptr<VpcChnlContext> ctx = slot == nullptr ? nullptr : LoadCtx(*slot);
  if (ctx && ctx->ChnlStatus() == CHANNEL_STATUS_CREATED) return 0;
  OVRA_TLOGE_REPORT(kTag, "dev %d chnl %d has not be created\n", devId, chnId);
  return ovra::ERR_VPC_UNEXIST;
}

// ---- channels -----------------------------------------------------------------------

bool VpcProcessor::TakeSlot(const ovra::log::CallSite& site, ChnSlot& slot, uint32_t& ret, bool logBusy,
                            int32_t devId, int32_t chnId) {
  std::shared_ptr<VpcChnlContext> ctx = LoadCtx(slot);
  if (ctx && ctx->ChnlStatus() == CHANNEL_STATUS_CREATED) {
    if (logBusy) OVRA_TLOGE_REPORT_AT(site, kTag, "dev %d chnl %d is busy.", devId, chnId);
    ret = ovra::ERR_VPC_EXIST;
    return false;
  }
  if (!ctx) {
    ctx = MakeContext(site);
    if (!ctx) {
      ret = ovra::ERR_VPC_NOMEM;
      return false;
    }
    StoreCtx(slot, ctx);
  }
  return true;
}

uint32_t VpcProcessor::SysCreateChn(int32_t& chnId, bool withStream) {
  int32_t devId = -1;
  uint32_t ret = InitedDevice(devId);
  if (ret != 0) return ret;
  DeviceTable* table = Table(devId);
  for (int32_t i = 0; i < chnNum_; ++i) {
    ChnSlot& slot = table->slots[i];
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!TakeSlot(OVRA_CALL_SITE, slot, ret, false, devId, i)) {
      if (ret == ovra::ERR_VPC_EXIST) continue;
      return ret;
    }
    if (withStream && CreateStream(i, devId) != 0) {
      StoreCtx(slot, nullptr);
      return ovra::ERR_VPC_SYS_ERROR;
    }
    LoadCtx(slot)->SetChnlStatus(CHANNEL_STATUS_CREATED);
    chnId = i;
    OVRA_TLOGI_T(kTag, "create devId %d, chnl id %d success", devId, i);
    return 0;
  }
  OVRA_TLOGE_REPORT(kTag, "dev %d There is no free chnl left", devId);
  return ovra::ERR_VPC_NOT_PERM;
}

uint32_t VpcProcessor::CreateChn(int32_t chnId, void** stream) {
  int32_t devId = -1;
  uint32_t ret = InitedDevice(devId);
  if (ret != 0) return ret;
  ChnSlot* slot = Slot(devId, chnId);
  if (slot == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "dev %d chnl %d is out of range [0, %d).", devId, chnId, chnNum_);
    return ovra::ERR_VPC_INVALID_CHNID;
  }
  std::lock_guard<std::mutex> lock(slot->mutex);
  if (!TakeSlot(OVRA_CALL_SITE, *slot, ret, true, devId, chnId)) return ret;
  std::shared_ptr<VpcChnlContext> ctx = LoadCtx(*slot);
  if (stream == nullptr) {
    if (CreateStream(chnId, devId) != 0) {
      StoreCtx(*slot, nullptr);
      return ovra::ERR_VPC_SYS_ERROR;
    }
  } else {
    ctx->SetStream(*stream, false);
  }
  ctx->SetChnlStatus(CHANNEL_STATUS_CREATED);
  return 0;
}

uint32_t VpcProcessor::CreateStream(int32_t chnId, int32_t devId) {
  ChnSlot* slot = Slot(devId, chnId);
  std::shared_ptr<VpcChnlContext> ctx = slot == nullptr ? nullptr : LoadCtx(*slot);
  void* handle = nullptr;
  if (!ctx || WexaEngine::Instance()->AllocStream(STREAM_VPC, &handle) != 0) {
    OVRA_TLOGE_REPORT(kTag, "dev %d chnl %d create stream failed.", devId, chnId);
    return ovra::ERR_VPC_SYS_ERROR;
  }
  ctx->SetStream(handle, true);
  return 0;
}

bool VpcProcessor::GetChan(int32_t devId, int32_t chnId) {
  LockedChannel channel;
  if (LockChannelOf(devId, chnId, channel) != 0) return false;
  channel.ctx->AddRef();
  return true;
}

void VpcProcessor::PutChan(int32_t devId, int32_t chnId) {
  ChnSlot* slot = Slot(devId, chnId);
  if (slot == nullptr) return;
  std::lock_guard<std::mutex> lock(slot->mutex);
  std::shared_ptr<VpcChnlContext> ctx = LoadCtx(*slot);
  if (ctx) ctx->DecRef();
}

VpcProcessor::ChannelUse::ChannelUse(VpcProcessor& processor, int32_t chnId)
    : ChannelUse(processor, Runtime::GetDeviceId(), chnId) {}

VpcProcessor::ChannelUse::ChannelUse(VpcProcessor& processor, int32_t devId, int32_t chnId)
    : processor_(processor), devId_(devId), chnId_(chnId), held_(processor.GetChan(devId, chnId)) {}

VpcProcessor::ChannelUse::~ChannelUse() {
  if (held_) processor_.PutChan(devId_, chnId_);
}

uint32_t VpcProcessor::DestroyChn(int32_t chnId) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  int32_t devId = -1;
  uint32_t ret = InitedDevice(devId);
  if (ret != 0) return ret;
  for (bool first = true;; first = false) {
    // Sleeps with the mutex released so that users can PutChan.
    if (!first) std::this_thread::sleep_for(kDestroyPollPeriod);
    std::vector<DeferredRelease::Entry> pending;
    {
      LockedChannel channel;
      ret = LockChannelOf(devId, chnId, channel);
      if (ret != 0) return ret;
      if (channel.ctx->GetRef() >= 1) continue;
      ret = DestroyLocked(site, devId, chnId, *channel.slot, *channel.ctx, pending);
    }
    // The library's own events, without the channel mutex: ended when the
    // device ran the caller-stream entries. Their holds go with them, and
    // with the last one the channel memory.
    DeferredRelease::WaitAndRelease(std::move(pending));
    return ret;
  }
}

uint32_t VpcProcessor::DestroyLocked(const ovra::log::CallSite& site, int32_t devId, int32_t chnId, ChnSlot& slot,
                                     VpcChnlContext& ctx, std::vector<DeferredRelease::Entry>& pending) {
  CleanUpRuningTask(chnId, devId);
  pending = FreeChannelCmdBufs(slot);
  // Only the channel's references: launches still queued keep theirs.
  FreeTmpMemSpace(&ctx);
  void* handle = ctx.ChnlStream();
  if (ctx.StreamNeedDestory() && handle != nullptr) {
    // A device engine that was stopped took its streams with it.
    if (WexaEngine::Instance()->GiveBackStream(handle) != 0) {
      OVRA_TLOGE_REPORT_AT(site, kTag, "dev %d chnl %d destory stream failed.", devId, chnId);
      return ovra::ERR_VPC_SYS_ERROR;
    }
  }
  ctx.Reset();
  StoreCtx(slot, nullptr);
  return 0;
}

void VpcProcessor::CleanUpRuningTask(int32_t chnId, int32_t devId) {
  ChnSlot* slot = Slot(devId, chnId);
  std::shared_ptr<VpcChnlContext> ctx = slot == nullptr ? nullptr : LoadCtx(*slot);
  if (!ctx) return;
  bool toldCannotWait = false;
  while (ctx->Busy()) {
    // Ended by the task's completion, or by the engine's Stop. A fetch that
    // could not wait (no memory for its wait record) is retried after a
    // pause; the drain says so once.
    bool couldNotWait = false;
    VpcTask* task = ctx->CQFetch(chnId, 0, -1, false, &couldNotWait);
    if (task == nullptr) {
      if (couldNotWait && !toldCannotWait) {
        OVRA_TLOGE(kTag, "dev %d chnl %d drain: %s", devId, chnId, VpcChnlContext::kCannotWaitLine);
        toldCannotWait = true;
      }
      std::this_thread::sleep_for(kDestroyPollPeriod);
      continue;
    }
    const uint32_t taskId = task->taskId;
    FreeCmdBuf(TakeLaunchRecord(*slot, taskId).cmdBuf);
    // Nobody fetches the result: its buffer is freed unread.
    (void)ctx->RemoveMemoryInfo(taskId);
    ctx->FreeTask(task);
    ctx->DeleteTaskId(taskId);
  }
}

// ---- command-list memory of launches ------------------------------------------------

VpcProcessor::LaunchRecord VpcProcessor::TakeLaunchRecord(ChnSlot& slot, uint32_t taskId) {
  std::lock_guard<std::mutex> lock(slot.bookMutex);
  auto it = slot.launches.find(taskId);
  if (it == slot.launches.end()) return LaunchRecord{};
  LaunchRecord record = std::move(it->second);
  slot.launches.erase(it);
  return record;
}

std::vector<DeferredRelease::Entry> VpcProcessor::FreeChannelCmdBufs(ChnSlot& slot) {
  {
    std::lock_guard<std::mutex> lock(slot.bookMutex);
    for (auto& launch : slot.launches) FreeCmdBuf(launch.second.cmdBuf);
    slot.launches.clear();
  }
  return slot.deferred.TakeAll();
}

// ---- task path --------------------------------------------------------------------------

bool VpcProcessor::CheckTimeout(const ovra::log::CallSite& site, int32_t timeoutMs) {
  if (timeoutMs >= -1) return true;
  OVRA_TREPORT_INVALID_VALUE_AT(site, kTag, std::to_string(timeoutMs), "Param milli sec",
                                "should be equal or larger than -1");
  return false;
}

uint32_t VpcProcessor::LaunchTask(int32_t chnId, OperatorExecutor& executor, uint32_t& taskId, int32_t timeoutMs,
                                  const MemoryInfo* resultBuf, const ChnMemoryHold& hold) {
  // Never reached the device: the buffer goes first, before a refusal's
  // report (which may run out of memory) could end the call.
  const auto freeResult = [resultBuf] {
    if (resultBuf == nullptr) return;
    void* buffer = PtrOf(resultBuf->srcDevAddr);
    (void)Runtime::FreeDevMem(buffer);
  };
  if (timeoutMs < -1) {
    freeResult();
    (void)CheckTimeout(OVRA_CALL_SITE, timeoutMs);
    return ovra::ERR_VPC_ILLEGAL_PARAM;
  }
  LaunchRequest request;
  request.resultBuf = resultBuf;
  request.hold = hold;
  bool resultKept = false;
  const uint32_t ret = LaunchChecked(chnId, executor, taskId, timeoutMs, request, resultKept);
  if (ret != 0 && !resultKept) freeResult();
  return ret;
}

uint32_t VpcProcessor::LaunchTaskForTvl(int32_t chnId, OperatorExecutor& executor, void* stream,
                                        const ChnMemoryHold& hold) {
  {
    LockedChannel channel;
    const uint32_t ret = LockChannel(chnId, channel);
    if (ret != 0) return ret;
    // A channel that owns a stream keeps it; the launch goes to `stream`.
    if (!channel.ctx->MyStream()) channel.ctx->SetStream(stream, false);
  }
  uint32_t taskId = 0;
  LaunchRequest request;
  request.onCallerStream = true;
  request.callerStream = stream;
  request.hold = hold;
  bool unused = false;
  return LaunchChecked(chnId, executor, taskId, 0, request, unused);
}

uint32_t VpcProcessor::CheckResultChannel(int32_t chnId) const {
  // Looked at without LockChannel, which logs and reports what it refuses:
  // only a created caller-stream channel is this check's to refuse.
  const int32_t devId = Runtime::GetDeviceId();
  ChnSlot* slot = Slot(devId, chnId);
  if (slot == nullptr) return 0;
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    std::shared_ptr<VpcChnlContext> ctx = LoadCtx(*slot);
    if (!ctx || ctx->ChnlStatus() != CHANNEL_STATUS_CREATED || ctx->MyStream()) return 0;
  }
  return RefuseCallerStreamResult(OVRA_CALL_SITE, devId, chnId);
}

uint32_t VpcProcessor::RefuseCallerStreamResult(const ovra::log::CallSite& site, int32_t devId, int32_t chnId) {
  OVRA_TLOGE_AT(site, kTag, "dev %d chnl %d runs on its caller's stream and has no result to fetch.", devId, chnId);
  return ovra::ERR_VPC_ILLEGAL_PARAM;
}

uint32_t VpcProcessor::LaunchChecked(int32_t chnId, OperatorExecutor& executor, uint32_t& taskId, int32_t timeoutMs,
                                     const LaunchRequest& request, bool& resultKept) {
  int32_t devId = -1;
  const uint32_t ret = InitedDevice(devId);
  if (ret != 0) return ret;
  const ChannelUse use(*this, devId, chnId);
  if (!use.Held()) return ovra::ERR_VPC_UNEXIST;
  return ChanLaunchTask(devId, chnId, executor, taskId, timeoutMs, request, resultKept);
}

uint32_t VpcProcessor::ChanLaunchTask(int32_t devId, int32_t chnId, OperatorExecutor& executor, uint32_t& taskId,
                                      int32_t timeoutMs, const LaunchRequest& request, bool& resultKept) {
  resultKept = false;
  ChnSlot* slot = Slot(devId, chnId);
  LaunchTarget target;
  CscInfo csc{};
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    target.ctx = LoadCtx(*slot);
    csc = target.ctx->GetChnCscMatrix();
    target.stream = target.ctx->ChnlStream();
    target.ownStream = target.ctx->MyStream();
  }
  const bool untracked = request.onCallerStream || !target.ownStream;
  // Nobody would fetch the result: refused before anything is built.
  if (untracked && request.resultBuf != nullptr) return RefuseCallerStreamResult(OVRA_CALL_SITE, devId, chnId);
  executor.SetChnCscInfo(csc);
  // What earlier caller-stream launches and refused launches left behind
  // their events, once the device ran them.
  (void)slot->deferred.ReleaseCompleted();
  VpcCmdbuf cmdbuf = CreateTlvList(executor);
  if (cmdbuf.errorCode != 0) return cmdbuf.errorCode;
  void* cmdBuf = PtrOf(cmdbuf.sqe.Addr(Sqe::kWordCmdListAddr));
  uint32_t ret = 0;
  if (untracked) {
    void* stream = request.onCallerStream ? request.callerStream : target.stream;
    if (Runtime::LaunchWexa(cmdbuf.sqe, stream) != 0) {
      FreeCmdBuf(cmdBuf);
      ret = ovra::ERR_VPC_SYS_ERROR;
    } else {
      // Released together once the device ran the entry; the stream is not
      // kept. A failed event keeps them for good (logged); nothing throws.
      DeferredRelease::Entry entry;
      (void)entry.Add(cmdBuf, &Runtime::FreeReadOnlyMem);
      entry.owner = request.hold;
      (void)slot->deferred.Defer(stream, std::move(entry));
    }
  } else {
    bool queued = false;
    ret = LaunchWexa(devId, cmdbuf, chnId, target, taskId, timeoutMs, request, queued);
    if (ret != 0 && queued) {
      // The entry is on the device: its command list, the buffer it writes
      // and its hold went behind the engine's event.
      resultKept = request.resultBuf != nullptr;
    } else if (ret != 0) {
      FreeCmdBuf(cmdBuf);
    }
  }
  Runtime::FreeMem(cmdbuf.tlvBuf);
  return ret;
}

VpcCmdbuf VpcProcessor::CreateTlvList(OperatorExecutor& executor) {
  const ovra::log::CallSite site = OVRA_CALL_SITE;
  VpcCmdbuf cmdbuf{};
  const int32_t devId = Runtime::GetDeviceId();
  if (devId < 0) {
    cmdbuf.errorCode = ovra::ERR_VPC_SYS_ERROR;
    return cmdbuf;
  }
  const bool batch = executor.TaskGroupNum() != 0;
  uint32_t bufSize = kBatchTlvBytes;
  if (!batch) {
    // Every pipeline is one node: more than 256 are refused before a buffer
    // of that many pipelines is allocated (and before the 16-bit node count
    // of the list could wrap).
    const uint64_t pipelines = static_cast<uint64_t>(executor.SrcPicNum()) * executor.GetDstPicNum();
    if (pipelines > kMaxTlvNodeNum) {
      OVRA_TLOGE_REPORT(kTag, "tlvNodeNum %u should not be bigger than %u",
                        static_cast<uint32_t>(pipelines > UINT32_MAX ? UINT32_MAX : pipelines), kMaxTlvNodeNum);
      cmdbuf.errorCode = ovra::ERR_VPC_SYS_NOTREADY;
      return cmdbuf;
    }
    bufSize = static_cast<uint32_t>(pipelines) * kPipelineTlvBytes;
  }
  void* buf = nullptr;
  if (Runtime::MallocMem(&buf, bufSize) != 0) {
    cmdbuf.errorCode = ovra::ERR_VPC_NOMEM;
    return cmdbuf;
  }
  void* readOnly = nullptr;
  try {
    cmdbuf.errorCode = BuildCmdbuf(site, executor, buf, bufSize, devId, readOnly, cmdbuf.sqe);
  } catch (const std::bad_alloc&) {
    // The executor's configuration or the list's builder ran out of host
    // memory; nothing reached the device.
    OVRA_TLOGE(kAllocTag, "Make shared failed");
    cmdbuf.errorCode = ovra::ERR_VPC_NOMEM;
  }
  if (cmdbuf.errorCode != 0) {
    Runtime::FreeMem(buf);
    if (readOnly != nullptr) FreeCmdBuf(readOnly);
    const uint32_t code = cmdbuf.errorCode;
    cmdbuf = VpcCmdbuf{};
    cmdbuf.errorCode = code;
    return cmdbuf;
  }
  cmdbuf.tlvBuf = buf;
  return cmdbuf;
}

uint32_t VpcProcessor::BuildCmdbuf(const ovra::log::CallSite& site, OperatorExecutor& executor, void* buf,
                                   uint32_t bufSize, int32_t devId, void*& readOnly, Sqe& sqe) const {
  const bool batch = executor.TaskGroupNum() != 0;
  VpcTlvlist list(buf, bufSize, chipType_);
  // "Make shared failed" is logged already; nothing reached the device.
  if (list.BuilderOutOfMemory()) return ovra::ERR_VPC_NOMEM;
  uint32_t used = bufSize;
  const bool built = batch ? list.BuildBatchTlvList(executor, used, false) : list.BuildTlvlist(executor, used);
  const uint16_t nodes = list.GetTlvNodeNum();
  if (built && nodes > kMaxTlvNodeNum) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "tlvNodeNum %u should not be bigger than %u", static_cast<uint32_t>(nodes),
                         kMaxTlvNodeNum);
  }
  if (!built || nodes > kMaxTlvNodeNum) return ovra::ERR_VPC_SYS_NOTREADY;
  const bool shortList =
      !batch && executor.GetPipelineNum() == 1 && used <= kPipelineTlvBytes && nodes <= kShortListNodes;
  if (Runtime::MallocReadOnlyMem(&readOnly, bufSize, static_cast<uint32_t>(devId)) != 0) {
    readOnly = nullptr;
    OVRA_TLOGE_REPORT_AT(site, kTag, "malloc read only memory fail");
    return ovra::ERR_VPC_NOMEM;
  }
  list.GetCommonSqe(buf, used, readOnly, bufSize, sqe);
  list.SetVpcSqe(sqe, shortList, nodes, false);
  const int gen = Base::Singleton<CmdlistGenerator>::Instance()->KernelGenCmdlist(&sqe, devId);
  list.SetSqeCmdbuf(readOnly, sqe);
  if (gen != 0) {
    OVRA_TLOGE_REPORT_AT(site, kTag, "generate cmdlist in kernel fail");
    return ovra::ERR_VPC_SYS_ERROR;
  }
  return 0;
}

uint32_t VpcProcessor::CreateTlvListForOpKernel(OperatorExecutor& executor, uint32_t* sqeOut, void* tlvBuf,
                                                uint32_t tlvBufSize, bool split) {
  if (sqeOut == nullptr || tlvBuf == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "sqe or tlv buffer of the graph task is null.");
    return ovra::ERR_VPC_ILLEGAL_PARAM;
  }
  // Without split a graph task gets one pipeline block, never more than the
  // caller's buffer holds.
  const uint32_t bufSize = split || tlvBufSize < kPipelineTlvBytes ? tlvBufSize : kPipelineTlvBytes;
  const int32_t devId = Runtime::GetDeviceId();
  if (devId < 0) return ovra::ERR_VPC_SYS_ERROR;
  VpcTlvlist list(tlvBuf, bufSize, chipType_);
  // "Make shared failed" is logged already.
  if (list.BuilderOutOfMemory()) return ovra::ERR_VPC_NOMEM;
  uint32_t used = bufSize;
  const bool built = executor.TaskGroupNum() == 0 ? list.BuildTlvlist(executor, used)
                                                  : list.BuildBatchTlvList(executor, used, split);
  if (!built) return ovra::ERR_VPC_SYS_NOTREADY;
  const uint16_t nodes = list.GetTlvNodeNum();
  if (nodes > kMaxTlvNodeNum) {
    OVRA_TLOGE_REPORT(kTag, "tlvNodeNum %u should not be bigger than %u", static_cast<uint32_t>(nodes),
                      kMaxTlvNodeNum);
    return ovra::ERR_VPC_SYS_NOTREADY;
  }
  void* readOnly = nullptr;
  if (Runtime::MallocReadOnlyMem(&readOnly, bufSize, static_cast<uint32_t>(devId)) != 0) {
    OVRA_TLOGE_REPORT(kTag, "malloc read only memory fail");
    return ovra::ERR_VPC_NOMEM;
  }
  Sqe sqe{};
  list.GetCommonSqe(tlvBuf, used, readOnly, bufSize, sqe);
  list.SetVpcSqe(sqe, nodes <= kShortListNodes && used <= kPipelineTlvBytes, nodes, true);
  const int gen = Base::Singleton<CmdlistGenerator>::Instance()->KernelGenCmdlist(&sqe, devId);
  list.SetSqeCmdbuf(readOnly, sqe);
  if (gen != 0) {
    OVRA_TLOGE_REPORT(kTag, "generate cmdlist in kernel failed");
    FreeCmdBuf(readOnly);
    return ovra::ERR_VPC_SYS_ERROR;
  }
  for (size_t i = 0; i < Sqe::kWordCount; ++i) sqeOut[i] = sqe.word[i];
  OVRA_TLOGI_T(kTag, "CreateTlvList for gx success");
  return 0;
}

uint32_t VpcProcessor::LaunchWexa(int32_t devId, VpcCmdbuf& cmdbuf, int32_t chnId, const LaunchTarget& target,
                                  uint32_t& taskId, int32_t timeoutMs, const LaunchRequest& request, bool& queued) {
  queued = false;
  ChnSlot* slot = Slot(devId, chnId);
  VpcChnlContext& ctx = *target.ctx;
  const MemoryInfo* resultBuf = request.resultBuf;
  // Waits up to the caller's timeout; ended by a fetch that frees a task.
  VpcTask* task = ctx.AllocTask(timeoutMs);
  if (task == nullptr) {
    OVRA_TLOGE(kTag, "Internel Buf is full when alloc task for VPC");
    OVRA_REPORT_INNER_WARN("Internel Buf is full when alloc task for VPC");
    return ovra::ERR_VPC_BUF_FULL;
  }
  const uint64_t launchStart = NowUs();
  const uint32_t id = slot->taskIds.fetch_add(1) + 1;
  const uint64_t uid = UidOf(chnId, id);
  taskId = id;
  task->taskId = id;
  task->tlvBuf = cmdbuf.tlvBuf;
  task->result = 0;
  task->times = VpcTimestamp{launchStart, 0, 0, 0};
  // What the task took so far, given back when it is not launched; with the
  // refusal of an entry that is on the device (`onDevice`) its command list,
  // result buffer and hold go behind the refusal's event.
  bool inserted = false;
  bool registered = false;
  bool booked = false;
  uint64_t booking = 0;
  bool mapped = false;
  const auto giveBack = [&](const LaunchRefusal* onDevice) {
    if (mapped) (void)ctx.UnmapTask(uid);
    // The records under the id go before the id, which another launch may
    // take as soon as it is given back.
    MemoryInfo taken{};
    bool tookResult = false;
    if (registered) {
      std::lock_guard<std::mutex> lock(slot->mutex);
      tookResult = ctx.TakeMemoryInfo(id, taken);
    }
    LaunchRecord record = booked ? TakeLaunchRecord(*slot, id) : LaunchRecord{};
    ctx.FreeTask(task);
    if (inserted) ctx.DeleteTaskId(id);
    if (onDevice == nullptr) return;
    DeferredRelease::Entry entry;
    (void)entry.Add(PtrOf(cmdbuf.sqe.Addr(Sqe::kWordCmdListAddr)), &Runtime::FreeReadOnlyMem);
    if (tookResult) (void)entry.Add(PtrOf(taken.srcDevAddr), &Runtime::FreeDevMem);
    entry.owner = std::move(record.hold);
    (void)slot->deferred.Adopt(*onDevice, std::move(entry));
  };
  try {
    if (!ctx.InsertTaskId(id, uid)) {
      giveBack(nullptr);
      return ovra::ERR_VPC_SYS_ERROR;
    }
    inserted = true;
    if (resultBuf != nullptr) {
      // Before the launch: the task may be completed and fetched at once.
      std::lock_guard<std::mutex> lock(slot->mutex);
      ctx.PushMemoryInfo(id, *resultBuf);
      registered = true;
    }
    {
      std::lock_guard<std::mutex> lock(slot->bookMutex);
      booking = ++slot->bookings;
      slot->launches[id] =
          LaunchRecord{PtrOf(cmdbuf.sqe.Addr(Sqe::kWordCmdListAddr)), 0, false, request.hold, booking};
      booked = true;
    }
    // Mapped before the launch: a completion may come at once, on this thread.
    ctx.MapTask(uid, task);
    mapped = true;
  } catch (const std::bad_alloc&) {
    // Nothing reached the device: every record goes back.
    giveBack(nullptr);
    OVRA_TLOGE(kAllocTag, "Make shared failed");
    return ovra::ERR_VPC_NOMEM;
  }
  LaunchRefusal refusal;
  const int32_t ret = WexaEngine::Instance()->LaunchTask(cmdbuf.sqe, target.stream, uid, &refusal);
  if (ret != 0) {
    // A -2 after the entry was queued: no report will name it, and what it
    // uses goes behind the engine's event (kept for good without one).
    // Otherwise nothing was queued: the result buffer goes back to the
    // caller with the failure.
    queued = ret == -2 && refusal.queued;
    giveBack(queued ? &refusal : nullptr);
    OVRA_TLOGE(kTag, "dev %d launch task fail, taskId:%u, uid:%llu, ret:%d", devId, id,
               static_cast<unsigned long long>(uid), ret);
    return ovra::ERR_VPC_SYS_ERROR;
  }
  OVRA_TLOGI_T(kTag, "dev %d launch task success, taskId:%d, uid:%llu success", devId, static_cast<int32_t>(id),
               static_cast<unsigned long long>(uid));
  // The task may be completed and fetched already: its launch end goes to
  // its own launch record, which a fetch has then taken (and a launch that
  // took the id again after Init booked another).
  const uint64_t launchEnd = NowUs();
  std::lock_guard<std::mutex> lock(slot->bookMutex);
  auto it = slot->launches.find(id);
  if (it != slot->launches.end() && it->second.booking == booking) {
    it->second.launchEnd = launchEnd;
    it->second.ended = true;
  }
  return 0;
}

void VpcProcessor::HandleCQNotify(uint64_t uid, CQ_RESULT* result) {
  const int32_t chnId = static_cast<int32_t>(uid >> kUidChannelShift);
  if (chnId < 0 || chnId >= chnNum_) {
    OVRA_TLOGE_REPORT(kTag, "invalid chnl %d\n", chnId);
    return;
  }
  // The report's device id indexes the tables: a device without a table, an
  // empty slot or a uid not in flight drops the report alike.
  ChnSlot* slot = result == nullptr ? nullptr : Slot(static_cast<int32_t>(result->devId), chnId);
  std::shared_ptr<VpcChnlContext> ctx = slot == nullptr ? nullptr : LoadCtx(*slot);
  VpcTask* task = ctx ? ctx->UnmapTask(uid) : nullptr;
  if (task == nullptr) {
    OVRA_TLOGE_REPORT(kTag, "invalid uid %lu for chnl %d.\n", static_cast<unsigned long>(uid), chnId);
    return;
  }
  task->result = result->result;
  ctx->CompleteTask(uid, task);
}

uint32_t VpcProcessor::GetResult(int32_t chnId, uint32_t taskId, int32_t timeoutMs) {
  if (!CheckTimeout(OVRA_CALL_SITE, timeoutMs)) return ovra::ERR_VPC_ILLEGAL_PARAM;
  int32_t devId = -1;
  const uint32_t ret = InitedDevice(devId);
  if (ret != 0) return ret;
  const ChannelUse use(*this, devId, chnId);
  if (!use.Held()) return ovra::ERR_VPC_UNEXIST;
  return ChanGetResult(devId, chnId, taskId, timeoutMs);
}

uint32_t VpcProcessor::ChanGetResult(int32_t devId, int32_t chnId, uint32_t taskId, int32_t timeoutMs) {
  const uint64_t fetchStart = NowUs();
  ChnSlot* slot = Slot(devId, chnId);
  std::shared_ptr<VpcChnlContext> ctx = LoadCtx(*slot);
  // The fetch is of the launch that holds the id now: a launch that takes
  // the id again after Init (the counters restart) is another's.
  uint64_t registration = 0;
  if (!ctx->CheckTaskIdExisted(taskId, &registration)) return ovra::ERR_VPC_ILLEGAL_PARAM;
  // Waits up to the caller's timeout; ended by the task's completion, or
  // once the task is no longer to be had.
  VpcTask* task = ctx->CQFetch(chnId, taskId, timeoutMs, true, nullptr, registration);
  // Looked at again after the wait: another fetch may have taken the task,
  // or its launch was refused, and it cannot be fetched again.
  if (task == nullptr) {
    return ctx->CheckTaskIdRegistration(taskId, registration) ? ovra::ERR_VPC_BUF_EMPTY : ovra::ERR_VPC_ILLEGAL_PARAM;
  }
  const uint32_t result = task->result;
  VpcTimestamp times = task->times;
  const LaunchRecord record = TakeLaunchRecord(*slot, taskId);
  FreeCmdBuf(record.cmdBuf);
  times.launchEnd = record.ended ? record.launchEnd : times.launchStart;
  times.fetchStart = fetchStart;
  times.fetchEnd = NowUs();
  {
    std::lock_guard<std::mutex> lock(slot->mutex);
    ctx->GetPerfData(chnId, times);
  }
  // The result buffer goes before the id: once the id is given back a
  // launch may take it again (the counters restart with Init) and register
  // a buffer of its own under it.
  const int32_t copied = CopyAndRemoveMemoryInfo(chnId, taskId);
  ctx->FreeTask(task);
  ctx->DeleteTaskId(taskId);
  if (copied != 0) {
    OVRA_TLOGE_REPORT(kTag, "copy and remove meminfo fail, devid: %d, chnl: %d, taskid: %u.", devId, chnId, taskId);
    return static_cast<uint32_t>(copied);
  }
  if (result == 0) {
    OVRA_TLOGI_T(kTag, "dev %d vpc chnl %d get result success", devId, chnId);
    return 0;
  }
  OVRA_TLOGE_REPORT(kTag, "task execute error, result: %d, devId: %d, chnl: %d, taskid: %u.",
                    static_cast<int32_t>(result), devId, chnId, taskId);
  return ovra::ERR_VPC_SYS_ERROR;
}

int32_t VpcProcessor::CopyAndRemoveMemoryInfo(int32_t chnId, uint32_t& taskId) {
  int32_t devId = -1;
  const uint32_t ret = InitedDevice(devId);
  if (ret != 0) return static_cast<int32_t>(ret);
  ChnSlot* slot = Slot(devId, chnId);
  if (slot == nullptr) return 0;
  MemoryInfo info{};
  {
    // The result buffers are SetMemoryInfo's too; the copy runs without the
    // mutex, so that other users of the channel do not wait for it.
    std::lock_guard<std::mutex> lock(slot->mutex);
    std::shared_ptr<VpcChnlContext> ctx = LoadCtx(*slot);
    if (!ctx || !ctx->TakeMemoryInfo(taskId, info)) return 0;
  }
  const bool failed = info.valid && CopyToUserBuf(info) != 0;
  void* src = PtrOf(info.srcDevAddr);
  (void)Runtime::FreeDevMem(src);
  if (failed) {
    OVRA_TLOGE_REPORT(kTag, "dev %d chn %d copy memory failed", devId, chnId);
    return -1;
  }
  return 0;
}

size_t VpcProcessor::FetchersWaiting(int32_t devId, int32_t chnId) const {
  const ChnSlot* slot = Slot(devId, chnId);
  const std::shared_ptr<VpcChnlContext> ctx = slot == nullptr ? nullptr : LoadCtx(*slot);
  return ctx ? ctx->FetchersWaiting() : 0;
}

bool VpcProcessor::LaunchEndedForTest(int32_t devId, int32_t chnId, uint32_t taskId) {
  ChnSlot* slot = Slot(devId, chnId);
  if (slot == nullptr) return false;
  std::lock_guard<std::mutex> lock(slot->bookMutex);
  auto it = slot->launches.find(taskId);
  return it != slot->launches.end() && it->second.ended;
}

uint32_t VpcProcessor::CopyResultBuffer(const MemoryInfo& info, uint32_t kind) {
  return static_cast<uint32_t>(Runtime::OvraMemoryCopy(PtrOf(info.dstUserAddr), info.size, PtrOf(info.srcDevAddr),
                                                       info.size, static_cast<MemcpyType>(kind), nullptr));
}

}  // namespace Vpc
}  // namespace Ovra
