#include "hdc/vpc_chan_mgr_hdc.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "api/ovra_err_code.h"

namespace ovra {
namespace {

const OvraChanMgrRow kVpcRow = {
    VpcChanMgr::kLastChnl,
    VpcChanMgr::kLastChnl + 1,
    "invalid device, devId: %d. It should be [0, %d]",
    "invalid channel %d, it should be [0, %d]",
    true,
    "create device context failed, devId: %d",
};

constexpr uint32_t kChipType4 = 4;
constexpr uint32_t kTasksPerGroup = 10;

}  // namespace

// The lines of a reservation that found no room: at time-out 0, before a
// wait without limit, and after a timed-out wait.
struct VpcChanContext::ReserveTexts {
  bool zeroIsError;
  const char* zeroText;
  const char* unlimitedText;
  const char* timedOutText;
};

namespace {

const char kSingleFull[] =
    "the number of tasks has reached max value(%u), please use GetProcessResult before sending new task!";

}  // namespace

VpcChanContext::VpcChanContext() {
  if (PlatformInfo::Instance().GetChipType() == kChipType4) queueThreshold_ = kDefaultThreshold;
}

void VpcChanContext::Number(int32_t devId, int32_t chnl) {
  std::lock_guard<std::mutex> lock(mutex_);
  devId_ = devId;
  chnl_ = chnl;
}

bool VpcChanContext::PushFrame(uint32_t retCode, const uint8_t* payload, uint32_t size) {
  if (size < kResultPayloadBytes) {
    OVRA_LOGE("data size [%u] is invalid", size);
    return false;
  }
  uint32_t taskId = 0;
  std::memcpy(&taskId, payload, sizeof(taskId));
  // The result's node is made and filled before the lock is taken.
  std::map<uint32_t, VpcTaskHost> staged;
  try {
    VpcTaskHost& host = staged[taskId];
    host.retCode = retCode;
    std::memcpy(&host.hist, payload + sizeof(taskId), sizeof(HistogramAddr));
  } catch (const std::bad_alloc&) {
    OVRA_LOGE("no memory for a vpc task result, chnl: %d", chnl_);
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A result already stored under the id stays; the new node is dropped.
  (void)outputs_.insert(staged.extract(staged.begin()));
  const auto waiter = taskWaiters_.find(taskId);
  if (waiter != taskWaiters_.end() && waiter->second != nullptr) waiter->second->notify_one();
  return true;
}

void VpcChanContext::SetChnQueueThreshold(uint32_t threshold) {
  uint32_t taken = threshold;
  if (threshold == 0) {
    taken = kDefaultThreshold;
  } else if (threshold < kMinThreshold) {
    taken = kMinThreshold;
  } else if (threshold > kMaxThreshold) {
    taken = kMaxThreshold;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queueThreshold_ = taken;
  }
  OVRA_LOGI("queue threadshold is %u", taken);
}

uint32_t VpcChanContext::CalcTaskCost(uint32_t n) {
  if (n == 0) return 0;
  // In 64 bits: n near 2^32 must not wrap.
  const uint64_t groups = (static_cast<uint64_t>(n) + kTasksPerGroup - 1) / kTasksPerGroup;
  return static_cast<uint32_t>((n + groups - 1) / groups);
}

bool VpcChanContext::Reserve(uint32_t cost, int32_t timeoutMs, const ReserveTexts& texts) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto hasRoom = [this, cost] { return static_cast<uint64_t>(taskCnt_) + cost <= queueThreshold_; };
  if (hasRoom()) {
    taskCnt_ += cost;
    return true;
  }
  if (timeoutMs == 0) {
    const RefusalReason line(texts.zeroText, queueThreshold_);
    if (texts.zeroIsError) {
      OVRA_LOGE("%s", line.text());
    } else {
      OVRA_LOGW("%s", line.text());
    }
    return false;
  }
  ++waitSendCnt_;
  if (timeoutMs < 0) {
    OVRA_LOGW("%s", RefusalReason(texts.unlimitedText, queueThreshold_).text());
    // Without limit: ended by a collection, a give-back or ClearAll.
    sendCond_.wait(lock, hasRoom);
  } else {
    (void)sendCond_.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs),
                               hasRoom);
  }
  --waitSendCnt_;
  if (hasRoom()) {
    taskCnt_ += cost;
    return true;
  }
  OVRA_LOGW("%s", RefusalReason(texts.timedOutText, queueThreshold_).text());
  return false;
}

bool VpcChanContext::WaitForSend(int32_t timeoutMs) {
  static constexpr ReserveTexts kTexts = {true, kSingleFull, kSingleFull, kSingleFull};
  return Reserve(1, timeoutMs, kTexts);
}

bool VpcChanContext::BatchWaitForSend(uint32_t n, int32_t timeoutMs) {
  static constexpr ReserveTexts kTexts = {
      false,
      "In batch interface, the number of tasks has reached max value(%u), please use GetProcessResult!",
      "the number of tasks has reached max value(%u), please use GetProcessResult",
      "the number of tasks has reached max value(%u), please use GetProcessResult!",
  };
  return Reserve(CalcTaskCost(n), timeoutMs, kTexts);
}

void VpcChanContext::GiveBackLocked(uint32_t cost) {
  taskCnt_ = cost > taskCnt_ ? 0 : taskCnt_ - cost;
  WakeSendersLocked();
}

// Every waiting sender is woken: a batch may need more slots than were
// freed while a single task behind it fits.
void VpcChanContext::WakeSendersLocked() {
  if (waitSendCnt_ != 0) sendCond_.notify_all();
}

void VpcChanContext::SubtractTask() {
  std::lock_guard<std::mutex> lock(mutex_);
  GiveBackLocked(1);
}

void VpcChanContext::SubtractBatchTask(uint32_t n) {
  const uint32_t cost = CalcTaskCost(n);
  std::lock_guard<std::mutex> lock(mutex_);
  GiveBackLocked(cost);
}

void VpcChanContext::InsertTaskID(uint32_t taskId, uint64_t histAddr) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool added = taskWaiters_.emplace(taskId, nullptr).second;
  if (added && histAddr != 0) histAddrs_[taskId] = histAddr;
}

void VpcChanContext::SaveBatchTaskCount(uint32_t n, uint32_t taskId) {
  const uint32_t cost = CalcTaskCost(n);
  std::lock_guard<std::mutex> lock(mutex_);
  (void)taskWaiters_.emplace(taskId, nullptr);
  (void)batchTaskCost_.emplace(taskId, cost);
}

uint32_t VpcChanContext::PopFrame(uint32_t taskId, uint32_t* retCode, HistogramAddr* hist, int32_t timeoutMs,
                                  uint64_t* histAddr) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto waiter = taskWaiters_.find(taskId);
  if (waiter == taskWaiters_.end()) {
    const std::string value = std::to_string(taskId);
    RefuseInvalidValueAt(OVRA_CALL_SITE, "WRAP", value.c_str(), "task_id", "channel id %d doesn't have this task id",
                         chnl_);
    return ERR_VPC_ILLEGAL_PARAM;
  }
  if (outputs_.count(taskId) == 0 && timeoutMs != 0) {
    std::condition_variable cond;
    waiter->second = &cond;
    const uint64_t gen = clearGen_;
    // Without limit: ended by the result, ClearAll or the device's loss.
    (void)WrapperUtil::CondWaitOnDevAlive(
        devId_, cond, lock, [this, taskId, gen] { return outputs_.count(taskId) != 0 || clearGen_ != gen; },
        timeoutMs);
    // Cleared meanwhile: the entry is gone (or belongs to a new task) and
    // is not touched; nothing is collected.
    if (clearGen_ != gen) return NothingCollected();
    // Another collector of the same id may have taken the result (and the
    // entry) meanwhile.
    waiter = taskWaiters_.find(taskId);
    if (waiter == taskWaiters_.end()) return NothingCollected();
    if (waiter->second == &cond) waiter->second = nullptr;
  }
  const auto output = outputs_.find(taskId);
  if (output == outputs_.end()) return NothingCollected();
  // The node leaves the table now; its body is copied after the lock.
  const auto taken = outputs_.extract(output);
  taskWaiters_.erase(waiter);
  const auto addr = histAddrs_.find(taskId);
  if (histAddr != nullptr) *histAddr = addr == histAddrs_.end() ? 0 : addr->second;
  if (addr != histAddrs_.end()) histAddrs_.erase(addr);
  const auto batch = batchTaskCost_.find(taskId);
  uint32_t cost = 1;
  if (batch != batchTaskCost_.end()) {
    cost = batch->second;
    batchTaskCost_.erase(batch);
  }
  GiveBackLocked(cost);
  lock.unlock();
  *retCode = taken.mapped().retCode;
  std::memcpy(hist, &taken.mapped().hist, sizeof(HistogramAddr));
  return 0;
}

uint32_t VpcChanContext::NothingCollected() const {
  if (OvraDevHdc::GetHdcDevice()->IsAlive(devId_)) return ERR_VPC_BUF_EMPTY;
  OVRA_TLOGE_REPORT("WRAP", "device hdc connect status error");
  return ERR_VPC_SYS_NOTREADY;
}

void VpcChanContext::ClearAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!outputs_.empty()) OVRA_LOGW("vpc output queue is not empty, chnl: %d", chnl_);
  for (const auto& waiter : taskWaiters_) {
    if (waiter.second != nullptr) waiter.second->notify_all();
  }
  outputs_.clear();
  taskWaiters_.clear();
  batchTaskCost_.clear();
  histAddrs_.clear();
  ++clearGen_;
  // The waiting senders are left counted: each takes itself off when it
  // leaves its wait.
  taskCnt_ = 0;
  WakeSendersLocked();
}

uint32_t VpcChanContext::TaskCntForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return taskCnt_;
}

uint32_t VpcChanContext::WaitSendCntForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return waitSendCnt_;
}

uint32_t VpcChanContext::QueueThresholdForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return queueThreshold_;
}

size_t VpcChanContext::StoredForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return outputs_.size();
}

size_t VpcChanContext::RegisteredForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return taskWaiters_.size();
}

size_t VpcChanContext::WaitingCollectorsForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t waiting = 0;
  for (const auto& waiter : taskWaiters_) waiting += waiter.second != nullptr ? 1 : 0;
  return waiting;
}

VpcChanMgr::VpcChanMgr() : mgr_(kVpcRow) {}

VpcChanMgr& VpcChanMgr::GetInstance() {
  static VpcChanMgr instance;
  return instance;
}

VpcChanContext* VpcChanMgr::GetVpcChan(int32_t devId, int32_t chnl) {
  return mgr_.GetChan(OVRA_CALL_SITE, devId, chnl);
}

}  // namespace ovra
