/*
 * Limits how many vision tasks a channel may have in flight and matches their results to callers
 * by task id. A sender reserves slots, posts its task and books the id; PushFrame stores the
 * result when it arrives, and PopFrame removes result and booking together and returns the slots.
 * A sender whose post failed returns them through SubtractTask or SubtractBatchTask instead. One
 * mutex guards the tables and the slot count, with one condition for senders and one for
 * collectors. Each clear raises clearGen_, by which waiters and late bookings from before the
 * clear are recognised and dropped.
 */
#include "hdc/vpc_chan_mgr_hdc.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "base/ovra_err_code.h"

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
  devId_ = devId;
  chnl_ = chnl;
}

bool VpcChanContext::PushFrame(uint32_t retCode, const uint8_t* payload, uint32_t size) {
  // The least size is 4 bytes of task id plus a body of 3088, so 3092.
  if (size < kResultPayloadBytes) {
    OVRA_LOGE("data size [%u] is invalid", size);
    return false;
  }
  uint32_t taskId = 0;
  std::memcpy(&taskId, payload, sizeof(taskId));
  // The result's node is made and filled before the lock is taken.
  std::map<uint32_t, VpcTaskHost> staged;
  try {
    // A one-entry map serves to allocate the node, so neither the allocation nor the copy of 3088
    // bytes holds up other threads on the mutex.
    VpcTaskHost& host = staged[taskId];
    host.retCode = retCode;
    std::memcpy(&host.hist, payload + sizeof(taskId), sizeof(HistogramAddr));
  } catch (const std::bad_alloc&) {
    OVRA_LOGE("no memory for a vpc task result, chnl: %d", chnl_);
    return false;
  }
  // Whether the id is registered is not checked here, so a result that arrives before its sender
  // has booked the task is kept for the later collection.
  std::lock_guard<std::mutex> lock(mutex_);
  // A result already stored under the id stays; the new node is dropped.
  (void)outputs_.insert(staged.extract(staged.begin()));
  // All collectors share this condition, so waking just one could pick a thread that waits for
  // another task.
  if (collectWaiters_ != 0) collectCond_.notify_all();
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
    // Slots already taken are not touched. After a cut from 350 to 10 with 40 in use, new
    // reservations find no room until enough have been given back.
    queueThreshold_ = taken;
  }
  OVRA_LOGI("queue threadshold is %u", taken);
}

uint32_t VpcChanContext::CalcTaskCost(uint32_t n) {
  if (n == 0) return 0;
  // In 64 bits: n near 2^32 must not wrap.
  const uint64_t groups = (static_cast<uint64_t>(n) + kTasksPerGroup - 1) / kTasksPerGroup;
  // Both divisions round up. For n = 25, groups = 34 / 10 = 3 and the cost is 27 / 3 = 9; for n =
  // 11, 2 groups cost 6. The cost never exceeds 10, which is also the smallest threshold, so any
  // batch fits into an empty channel.
  return static_cast<uint32_t>((n + groups - 1) / groups);
}

SendTicket VpcChanContext::Reserve(const log::CallSite& site, uint32_t cost, int32_t timeoutMs,
                                   const ReserveTexts& texts) {
  std::unique_lock<std::mutex> lock(mutex_);
  const OvraDevHdc* hdc = OvraDevHdc::GetHdcDevice();
  SendTicket ticket;
  ticket.generation = hdc->Generation(devId_);
  // Summed in 64 bits so that it cannot wrap. With 345 of 350 slots used, a cost of 6 does not fit
  // but a single task does.
  const auto hasRoom = [this, cost] { return static_cast<uint64_t>(taskCnt_) + cost <= queueThreshold_; };
  // Waiting senders are not considered here: a newcomer that fits takes its slots ahead of them.
  if (hasRoom()) {
    taskCnt_ += cost;
    ticket.result = SendTicket::Result::kRoom;
    // The sender passes this value back when it books or gives back, which ties those calls to the
    // life of the channel in which the slots were taken.
    ticket.clears = clearGen_;
    return ticket;
  }
  if (timeoutMs == 0) {
    const RefusalReason line(texts.zeroText, queueThreshold_);
    if (texts.zeroIsError) {
      OVRA_TLOGE_AT(site, "WRAP", "%s", line.text());
    } else {
      OVRA_TLOGW_AT(site, "WRAP", "%s", line.text());
    }
    return ticket;
  }
  // Changed only under the mutex, so WakeSendersLocked can skip the notification at 0 without
  // missing a sender.
  ++waitSendCnt_;
  if (timeoutMs < 0) OVRA_TLOGW_AT(site, "WRAP", "%s", RefusalReason(texts.unlimitedText, queueThreshold_).text());
  // The channel's life the sender waits in: the slots a ClearAll (the
  // channel's destroy, or a create's start) frees during the wait are the
  // next life's, not this sender's.
  const uint64_t clearGen = clearGen_;
  // With or without a limit: ended by a collection, a give-back or ClearAll
  // that leaves room, by the limit, or by the loss of the connection it
  // began under.
  (void)WrapperUtil::CondWaitOnDevAlive(devId_, sendCond_, lock, hasRoom, timeoutMs, ticket.generation);
  --waitSendCnt_;
  // Must come before the room test: a clear sets the slot count to 0, so the sender would
  // otherwise find room and take slots of the channel's next life.
  if (clearGen_ != clearGen) {
    if (!hdc->IsAlive(devId_, ticket.generation)) {
      ticket.result = SendTicket::Result::kLost;
      return ticket;
    }
    OVRA_TLOGW_AT(site, "WRAP", "vpc channel cleared while a task waited for its slots, chnl: %d", chnl_);
    ticket.result = SendTicket::Result::kEnded;
    return ticket;
  }
  // The wait's own result is ignored and the state tested again under the lock. Room wins over a
  // limit that ran out or a connection lost at the same moment.
  if (hasRoom()) {
    taskCnt_ += cost;
    ticket.result = SendTicket::Result::kRoom;
    ticket.clears = clearGen_;
    return ticket;
  }
  if (!hdc->IsAlive(devId_, ticket.generation)) {
    ticket.result = SendTicket::Result::kLost;
    return ticket;
  }
  // No room, no clear and a live connection: the limit ran out, and the ticket goes back with its
  // initial result.
  OVRA_TLOGW_AT(site, "WRAP", "%s", RefusalReason(texts.timedOutText, queueThreshold_).text());
  return ticket;
}

SendTicket VpcChanContext::WaitForSend(int32_t timeoutMs) {
  static constexpr ReserveTexts kTexts = {true, kSingleFull, kSingleFull, kSingleFull};
  return Reserve(OVRA_CALL_SITE, 1, timeoutMs, kTexts);
}

SendTicket VpcChanContext::BatchWaitForSend(uint32_t n, int32_t timeoutMs) {
  static constexpr ReserveTexts kTexts = {
      false,
      "In batch interface, the number of tasks has reached max value(%u), please use GetProcessResult!",
      "the number of tasks has reached max value(%u), please use GetProcessResult",
      "the number of tasks has reached max value(%u), please use GetProcessResult!",
  };
  // SubtractBatchTask and BookTask work out the cost again from the task count, so they must be
  // given the same n as this reservation.
  return Reserve(OVRA_CALL_SITE, CalcTaskCost(n), timeoutMs, kTexts);
}

void VpcChanContext::GiveBackLocked(uint32_t cost) {
  // Stops at 0, as an unsigned count would otherwise wrap to a huge value and block every sender.
  taskCnt_ = cost > taskCnt_ ? 0 : taskCnt_ - cost;
  WakeSendersLocked();
}

// Every waiting sender is woken: a batch may need more slots than were
// freed while a single task behind it fits.
void VpcChanContext::WakeSendersLocked() {
  if (waitSendCnt_ != 0) sendCond_.notify_all();
}

void VpcChanContext::SubtractTask(uint64_t clears) {
  std::lock_guard<std::mutex> lock(mutex_);
  // After a clear the count no longer includes this sender's slot; subtracting would free one that
  // belongs to a later sender.
  if (BooksLocked(clears)) GiveBackLocked(1);
}

void VpcChanContext::SubtractBatchTask(uint32_t n, uint64_t clears) {
  const uint32_t cost = CalcTaskCost(n);
  std::lock_guard<std::mutex> lock(mutex_);
  if (BooksLocked(clears)) GiveBackLocked(cost);
}

void VpcChanContext::InsertTaskID(uint32_t taskId, uint64_t histAddr, uint64_t clears) {
  // Allocated before the lock and before any table changes, so a failed allocation leaves nothing
  // half registered.
  TaskNodes nodes = MakeTaskNodes(histAddr != 0, false);
  BookTask(nodes, taskId, histAddr, 0, clears);
}

void VpcChanContext::SaveBatchTaskCount(uint32_t n, uint32_t taskId, uint64_t clears) {
  TaskNodes nodes = MakeTaskNodes(false, true);
  BookTask(nodes, taskId, 0, n, clears);
}

VpcChanContext::TaskNodes VpcChanContext::MakeTaskNodes(bool histogram, bool batch) {
  TaskNodes nodes;
  std::set<uint32_t> ids{0};
  // A set node can be extracted, given another key and inserted elsewhere without allocating. The
  // 0 is a placeholder that BookTask replaces with the real id.
  nodes.id = ids.extract(ids.begin());
  if (histogram) {
    std::map<uint32_t, uint64_t> addrs{{0, 0}};
    nodes.histAddr = addrs.extract(addrs.begin());
  }
  if (batch) {
    std::map<uint32_t, uint32_t> costs{{0, 0}};
    nodes.cost = costs.extract(costs.begin());
  }
  return nodes;
}

void VpcChanContext::BookTask(TaskNodes& nodes, uint32_t taskId, uint64_t histAddr, uint32_t batchTasks,
                              uint64_t clears) {
  const uint32_t cost = CalcTaskCost(batchTasks);
  std::lock_guard<std::mutex> lock(mutex_);
  // Nothing is booked for a ticket from before a clear, or from nodes whose id entry was already
  // used.
  if (!BooksLocked(clears) || nodes.id.empty()) return;
  nodes.id.value() = taskId;
  const bool added = taskIds_.insert(std::move(nodes.id)).inserted;
  // Stored only with a newly added id, so booking an id twice cannot change the address registered
  // first.
  if (added && histAddr != 0 && !nodes.histAddr.empty()) {
    nodes.histAddr.key() = taskId;
    nodes.histAddr.mapped() = histAddr;
    (void)histAddrs_.insert(std::move(nodes.histAddr));
  }
  // Does not depend on `added`, so SaveBatchTaskCount can still record the cost of an id that
  // InsertTaskID registered before. What is kept is the cost in slots, for example 9 for 25 tasks,
  // not the number of tasks.
  if (batchTasks != 0 && !nodes.cost.empty()) {
    nodes.cost.key() = taskId;
    nodes.cost.mapped() = cost;
    (void)batchTaskCost_.insert(std::move(nodes.cost));
  }
}

uint32_t VpcChanContext::PopFrame(uint32_t taskId, uint32_t* retCode, HistogramAddr* hist, int32_t timeoutMs,
                                  uint64_t* histAddr) {
  const log::CallSite site = OVRA_CALL_SITE;
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t generation = OvraDevHdc::GetHdcDevice()->Generation(devId_);
  // Looked up again after a wait, because the wait releases the mutex and another collector may
  // erase the entry this iterator points to.
  auto registered = taskIds_.find(taskId);
  if (registered == taskIds_.end()) return RefuseUnknownTask(site, taskId);
  if (outputs_.count(taskId) == 0 && timeoutMs != 0) {
    // Noted before waiting, since after a clear the same id may be booked again and its new result
    // would look like the one awaited here.
    const uint64_t gen = clearGen_;
    ++collectWaiters_;
    // Without limit: ended by the result, its collection by another
    // collector, ClearAll or the loss of the device's connection.
    (void)WrapperUtil::CondWaitOnDevAlive(
        devId_, collectCond_, lock,
        [this, taskId, gen] { return clearGen_ != gen || outputs_.count(taskId) != 0 || taskIds_.count(taskId) == 0; },
        timeoutMs, generation);
    --collectWaiters_;
    // Cleared meanwhile: nothing is collected.
    if (clearGen_ != gen) return NothingCollected(site, generation);
    // Another collector of the task took its result, and the task with it.
    registered = taskIds_.find(taskId);
    if (registered == taskIds_.end()) return RefuseUnknownTask(site, taskId);
  }
  const auto output = outputs_.find(taskId);
  // The task stays registered and keeps its slots, so a later call can still collect it.
  if (output == outputs_.end()) return NothingCollected(site, generation);
  // The node leaves the table now; its body is copied after the lock.
  const auto taken = outputs_.extract(output);
  taskIds_.erase(registered);
  // The other collectors of the task find it gone.
  if (collectWaiters_ != 0) collectCond_.notify_all();
  const auto addr = histAddrs_.find(taskId);
  if (histAddr != nullptr) *histAddr = addr == histAddrs_.end() ? 0 : addr->second;
  if (addr != histAddrs_.end()) histAddrs_.erase(addr);
  const auto batch = batchTaskCost_.find(taskId);
  // A task without a saved batch cost was reserved as a single one and holds one slot.
  uint32_t cost = 1;
  if (batch != batchTaskCost_.end()) {
    cost = batch->second;
    batchTaskCost_.erase(batch);
  }
  // Done under the same lock that removed the task, so no other thread sees the task gone with its
  // slots still in use.
  GiveBackLocked(cost);
  // From here the extracted node belongs to this call alone, so the large copy and the release of
  // its memory need no lock.
  lock.unlock();
  *retCode = taken.mapped().retCode;
  std::memcpy(hist, &taken.mapped().hist, sizeof(HistogramAddr));
  return 0;
}

uint32_t VpcChanContext::NothingCollected(const log::CallSite& site, uint64_t generation) const {
  // Also reached after a clear during the wait, where a live connection gives the same code as an
  // ordinary time-out.
  if (OvraDevHdc::GetHdcDevice()->IsAlive(devId_, generation)) return ERR_VPC_BUF_EMPTY;
  OVRA_TLOGE_REPORT_AT(site, "WRAP", "device hdc connect status error");
  return ERR_VPC_SYS_NOTREADY;
}

uint32_t VpcChanContext::RefuseUnknownTask(const log::CallSite& site, uint32_t taskId) const {
  const std::string value = std::to_string(taskId);
  RefuseInvalidValueAt(site, "WRAP", value.c_str(), "task_id", "channel id %d doesn't have this task id",
                       chnl_);
  return ERR_VPC_ILLEGAL_PARAM;
}

void VpcChanContext::ClearAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  ClearAllLocked(OVRA_CALL_SITE);
}

bool VpcChanContext::StartFor(uint64_t generation) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An equal generation is let through and clears again: after a start for 5, another for 5
  // succeeds while one for 4 returns false and changes nothing.
  if (generation < startedFor_) return false;
  startedFor_ = generation;
  ClearAllLocked(OVRA_CALL_SITE);
  return true;
}

void VpcChanContext::ClearAllLocked(const log::CallSite& site) {
  if (!outputs_.empty()) OVRA_TLOGW_AT(site, "WRAP", "vpc output queue is not empty, chnl: %d", chnl_);
  // Notifying before the tables are emptied is fine, because the woken threads need the mutex,
  // which is held until the clear is complete.
  if (collectWaiters_ != 0) collectCond_.notify_all();
  outputs_.clear();
  taskIds_.clear();
  batchTaskCost_.clear();
  histAddrs_.clear();
  // Makes woken collectors and senders leave without a result or slots, and turns bookings and
  // give-backs with older tickets into no-ops.
  ++clearGen_;
  // The waiting senders are left counted: each takes itself off when it
  // leaves its wait.
  taskCnt_ = 0;
  // Must follow the reset of taskCnt_, as the senders wait for room and would otherwise find none
  // and go on waiting.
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
  // May include results whose task was never registered, since PushFrame stores them all the same.
  return outputs_.size();
}

size_t VpcChanContext::RegisteredForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return taskIds_.size();
}

size_t VpcChanContext::WaitingCollectorsForTest() {
  std::lock_guard<std::mutex> lock(mutex_);
  return collectWaiters_;
}

VpcChanMgr::VpcChanMgr() : mgr_(kVpcRow) {}

VpcChanMgr& VpcChanMgr::GetInstance() {
  // Built on the first call; the language makes this initialisation safe when several threads
  // arrive at once.
  static VpcChanMgr instance;
  return instance;
}

VpcChanContext* VpcChanMgr::GetVpcChan(int32_t devId, int32_t chnl) {
  return mgr_.GetChan(OVRA_CALL_SITE, devId, chnl);
}

}  // namespace ovra
