// Operator error logs: the buffers per TS id, their units and the reports.
#include "model/tcoresd_model_err_process.h"

#include <cstring>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "base/tcoresd_scope_guard.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_msg_send.h"
#include "taven/secstr.h"

namespace TcoreSchedule {

namespace {

// The first byte of a unit doubles as its in-use mark, zero meaning free, so a record type must
// never be 0.
constexpr uint8_t kMcoreRecordType = 1;
constexpr uint8_t kTcoreRecordType = 2;
// One less than the 64 bytes of opName, which leaves room for the terminating zero.
constexpr uint32_t kOpNameMaxLen = 63;
constexpr char kErrDesc[] = "TCORE Stream Ops ERROR";

enum CfgMsgType : uint8_t { CFG_WITHDRAW = 0, CFG_UNIT_FREE = 1, CFG_SET_ADDR = 2 };

// Checks neither the base nor the offset: callers pass the address of a valid buffer and an offset
// below 4096.
uint8_t* Unit(uint64_t base, uint32_t offset) { return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(base)) + offset; }

}  // namespace

// The initialisation of a local static is thread-safe, so the first calls may come from several
// threads at once.
TcoreModelErrProc& TcoreModelErrProc::GetInstance() {
  static TcoreModelErrProc* instance = new TcoreModelErrProc();  // never destroyed
  return *instance;
}

// Not reentrant: a method that holds the lock must not call one that takes it, such as
// SetUnitLogEmpy, or it spins forever.
void TcoreModelErrProc::Lock() {
  // A plain busy loop: the exchange is tried again only once the byte reads
  // free, so waiters spin on a read instead of a write.
  while (spinLock_.exchange(1, std::memory_order_acquire) != 0) {
    while (spinLock_.load(std::memory_order_relaxed) != 0) {
    }
  }
}

void TcoreModelErrProc::Unlock() {
  spinLock_.store(0, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void TcoreModelErrProc::ProcessLogBuffCfgMsg(const tcore::TcoreConfigMsg& msg) {
  TCORE_LOGI("Begin to ProcessLogBuffCfgMsg, tsId[%u], msgType[%u].", msg.tsId, static_cast<uint32_t>(msg.msgType));
  // The setters called below index two-entry arrays with tsId and do not check it themselves, so 2
  // and above must stop here.
  if (msg.tsId >= kErrLogTsNum) {
    TCORE_LOGE("Invalid input tsId, tsId[%u].", msg.tsId);
    return;
  }
  switch (msg.msgType) {
    case CFG_UNIT_FREE:
      SetUnitLogEmpy(msg.tsId, msg.offset);
      break;
    case CFG_WITHDRAW:
      SetLogBuffInvalid(msg.tsId);
      break;
    case CFG_SET_ADDR:
      // Address 0 would otherwise be marked valid, and the next record would be written through a
      // null pointer.
      if (msg.addr == 0) {
        TCORE_LOGE("Invalid log buffer address 0 for tsId[%u].", msg.tsId);
        break;
      }
      SetLogBuffAddr(msg.tsId, msg.addr, msg.value);
      break;
    default:
      TCORE_LOGE("Invalid msgType of ProcessLogBuffCfgMsg, msgType[%d].", static_cast<int32_t>(msg.msgType));
      break;
  }
}

// Replaces any earlier buffer of the TS id. The units are not cleared: one whose first byte is
// already nonzero counts as occupied until it is freed.
void TcoreModelErrProc::SetLogBuffAddr(uint32_t tsId, uint64_t addr, uint16_t value) {
  (void)value;
  Lock();
  const ScopeGuard release([this]() { Unlock(); });
  buffAddr_[tsId] = addr;
  buffValid_[tsId] = 1;
}

void TcoreModelErrProc::SetUnitLogEmpy(uint32_t tsId, uint32_t offset) {
  // Only the start of a unit passes: 0, 256 and so on up to 3840. An offset of 100 would zero a
  // byte inside a record, and 4096 lies past the buffer.
  if (offset >= kErrLogBuffSize || offset % kErrLogUnitSize != 0) {
    TCORE_LOGE("Invalid input offset, offset[%u].", offset);
    return;
  }
  Lock();
  const ScopeGuard release([this]() { Unlock(); });
  // Clearing the type byte is enough to free the unit, since the next record overwrites all 256
  // bytes. After a withdrawal the memory is left alone.
  if (buffValid_[tsId] == 1) *Unit(buffAddr_[tsId], offset) = 0;
}

// The address stays stored but is no longer used: the search for a free unit and the freeing of
// one both test buffValid_ first.
void TcoreModelErrProc::SetLogBuffInvalid(uint32_t tsId) {
  Lock();
  const ScopeGuard release([this]() { Unlock(); });
  buffValid_[tsId] = 0;
}

// The range test comes first so that nothing past the buffer is read. buffValid_ is not tested
// here, so the caller must have done that.
bool TcoreModelErrProc::CheckLogIsEmpt(uint32_t tsId, uint32_t offset) const {
  return offset < kErrLogBuffSize && *Unit(buffAddr_[tsId], offset) == 0;
}

// Takes no lock itself: AddRecord calls it with the spin lock held, which keeps the unit found
// free until it is written.
uint32_t TcoreModelErrProc::GetEmptLogOffset(uint32_t tsId) const {
  if (buffValid_[tsId] != 1) return kErrLogNoOffset;
  for (uint32_t offset = 0; offset < kErrLogBuffSize; offset += kErrLogUnitSize) {
    if (CheckLogIsEmpt(tsId, offset)) return offset;
  }
  return kErrLogNoOffset;
}

// `record` must point to at least 256 readable bytes; both record structs are asserted to be that
// size. With no valid buffer or no free unit the record is dropped, not queued.
uint32_t TcoreModelErrProc::AddRecord(const void* record, uint32_t tsId, uint32_t& offset, const log::LogSite& site) {
  Lock();
  const ScopeGuard release([this]() { Unlock(); });
  offset = GetEmptLogOffset(tsId);
  if (offset == kErrLogNoOffset) return TCORE_INNER_ERROR;
  // Copying the type byte along with the rest is what marks the unit as occupied.
  const int ret = memcpy_s(Unit(buffAddr_[tsId], offset), kErrLogUnitSize, record, kErrLogUnitSize);
  if (ret != 0) {
    TCORE_LOGE_AT(site, "Failed to memcpy TcoreModelErrProc, ret[%d].", ret);
    return TCORE_COPY_FAILED;
  }
  return TCORE_OK;
}

uint32_t TcoreModelErrProc::AddErrLog(const tcore::McoreErrMsgInfo& info, uint32_t tsId, uint32_t& offset) {
  return AddRecord(&info, tsId, offset, TCORE_LOG_SITE);
}

uint32_t TcoreModelErrProc::AddErrLog(const tcore::TcoreErrMsgInfo& info, uint32_t tsId, uint32_t& offset) {
  return AddRecord(&info, tsId, offset, TCORE_LOG_SITE);
}

uint32_t TcoreModelErrProc::ReportErrLog(const ErrLogRptInfo& info) const {
  TCORE_LOGI("Begin to report log, tsId[%u], modelId[%u], streamId[%u], taskId[%u], offset[%u].", info.tsId,
             info.modelId, info.streamId, info.taskId, info.offset);
  // The payload holds the error code in bytes 0-3, the stream in 4-5, the task in 6-7 and the unit
  // offset in 8-9. The model id is not in it but goes to the send call as an argument.
  tag_ts_tcore_sqe msg = MakeTsMsgHead(kTsCmdErrLogReport, info.tsId);
  const uint16_t streamId = static_cast<uint16_t>(info.streamId);
  const uint16_t taskId = static_cast<uint16_t>(info.taskId);
  // Loses nothing for a unit handed out by AddErrLog, whose highest offset is 3840.
  const uint16_t offset = static_cast<uint16_t>(info.offset);
  std::memcpy(&msg.u.raw[0], &info.errorCode, sizeof(info.errorCode));
  std::memcpy(&msg.u.raw[4], &streamId, sizeof(streamId));
  std::memcpy(&msg.u.raw[6], &taskId, sizeof(taskId));
  std::memcpy(&msg.u.raw[8], &offset, sizeof(offset));
  tcore::tcoreContext_t ctx{};
  // Without a context the report goes out for device 0 rather than being dropped.
  const uint32_t deviceId = tcore::tcoreGetContext(&ctx) == 0 ? ctx.deviceId : 0;
  const int32_t ret =
      tsDevSendMsgAsync(deviceId, info.tsId, reinterpret_cast<const char*>(&msg), kTsMsgLen, info.modelId);
  TCORE_LOGI("Finished to send logmsg report information, ret[%d].", ret);
  if (ret != 0) {
    TCORE_LOGE("Failed to report logmsg, ret[%d]", ret);
    return TCORE_INNER_ERROR;
  }
  return TCORE_OK;
}

void TcoreModelErrProc::RecordMcoreOpErrLog(const tag_ts_to_tcore_task_report& report) {
  if (report.result == 0) return;
  TCORE_LOGE("Tcore start report mco/mvo error to ts. modelId=%hu, streamId=%hu, taskId=%hu, ret=%hu",
             report.modelId, report.streamId, report.taskId, report.result);
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(report.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] is not found.", static_cast<uint32_t>(report.modelId));
    return;
  }
  // The task report carries no TS id, so the model's own selects the buffer and the receiver of
  // the report.
  const uint32_t tsId = model->tsId;
  if (tsId >= kErrLogTsNum) {
    TCORE_LOGE("Invalid input tsId, tsId[%u].", tsId);
    return;
  }
  tcore::McoreErrMsgInfo info;
  // The reserved bytes are copied to the TS buffer too, so they are zeroed rather than left
  // holding stack contents.
  std::memset(&info, 0, sizeof(info));
  info.type = kMcoreRecordType;
  info.errorCode = report.result;
  info.modelId = report.modelId;
  info.taskId = report.taskId;
  info.streamId = report.streamId;
  uint32_t offset = kErrLogNoOffset;
  const uint32_t ret = AddErrLog(info, tsId, offset);
  if (ret != TCORE_OK) {
    TCORE_LOGW("Failed to add McoreErrLog, offset[%u], ret[%d].", offset, static_cast<int32_t>(ret));
    return;
  }
  const ErrLogRptInfo rpt{offset, report.result, report.streamId, report.taskId, report.modelId, tsId};
  if (ReportErrLog(rpt) != TCORE_OK) {
    TCORE_LOGE("Failed to report McoreErrLog, offset[%u].", offset);
    // The TS was not told of this unit, so it is given back here; otherwise failed sends could use
    // up all sixteen. AddErrLog has released the lock by now, so taking it again is fine.
    SetUnitLogEmpy(tsId, offset);
  }
}

void TcoreModelErrProc::RecordTcoreOpErrLog(const RunContext& ctx, const tagTcoreTaskInfo& task, uint32_t ret) {
  if (ret == TCORE_OK) return;
  // A zero name address is replaced so that neither the log line nor strnlen below receives a null
  // pointer.
  const char* name = task.kernelName == 0 ? "" : reinterpret_cast<const char*>(static_cast<uintptr_t>(task.kernelName));
  TCORE_LOGE("Tcore report tcore error to ts. modelId=%u, streamId=%u, taskId=%u, kernelType=%u, ret=%u,kernelName=%s",
             ctx.modelId, ctx.streamId, task.taskID, task.kernelType, ret, name);
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(ctx.modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] is not found.", ctx.modelId);
    return;
  }
  const uint32_t tsId = model->tsId;
  if (tsId >= kErrLogTsNum) {
    TCORE_LOGE("Invalid input tsId, tsId[%u].", tsId);
    return;
  }
  tcore::TcoreErrMsgInfo info;
  std::memset(&info, 0, sizeof(info));
  info.type = kTcoreRecordType;
  info.errorCode = ret;
  info.modelId = ctx.modelId;
  info.streamId = ctx.streamId;
  // A name of 70 characters is cut to 63, and the last byte of opName stays zero from the memset,
  // so the text is always terminated.
  const uint32_t nameLen = static_cast<uint32_t>(strnlen(name, kOpNameMaxLen));
  if (nameLen != 0 && memcpy_s(info.opName, sizeof(info.opName), name, nameLen) != 0) {
    TCORE_LOGE("Failed to memcpy opName, len[%u].", nameLen);
    return;
  }
  // Leaves out the terminator, which the zeroed errDesc already supplies after the 22 characters.
  const uint32_t descLen = static_cast<uint32_t>(sizeof(kErrDesc) - 1);
  if (memcpy_s(info.errDesc, sizeof(info.errDesc), kErrDesc, descLen) != 0) {
    TCORE_LOGE("Failed to memcpy errDesc, len[%u].", descLen);
    return;
  }
  uint32_t offset = kErrLogNoOffset;
  const uint32_t added = AddErrLog(info, tsId, offset);
  if (added != TCORE_OK) {
    TCORE_LOGW("Failed to add TcoreModelErrProc, offset[%u], ret[%d].", offset, static_cast<int32_t>(added));
    return;
  }
  // The report names the model's reportStreamId, the first stream loaded without the TCORE flag,
  // while the record in the unit keeps the stream the kernel ran on.
  const ErrLogRptInfo rpt{offset, ret, model->reportStreamId, task.taskID, ctx.modelId, tsId};
  if (ReportErrLog(rpt) != TCORE_OK) {
    TCORE_LOGE("Failed to report TcoreErrLog, offset[%u].", offset);
    SetUnitLogEmpy(tsId, offset);
  }
}

}  // namespace TcoreSchedule
