/*
 * Holds three tables indexed by id (arrived mark, waiting stream, that stream's run) and lets an
 * event and a wait for one id meet in either order. Event sets the mark and hands out a recorded
 * waiter; WaitEvent uses up a mark or records the waiter. The reset and clear methods drop stale
 * marks and waiters before they can meet a later call. Table contents are read and changed under
 * the mutex.
 */
#include "managers/tcoresd_event_wait_manager.h"

#include <utility>

#include "base/tcore_log.h"
#include "base/tcore_status.h"

namespace TcoreSchedule {

namespace {
constexpr int32_t kNoWaiter = -1;
}  // namespace

EventWaitManager& EventWaitManager::NotifyWaitManager(uint32_t size) {
  static EventWaitManager manager("Notify", size);
  return manager;
}

EventWaitManager& EventWaitManager::EndGraphWaitManager(uint32_t size) {
  static EventWaitManager manager("EndGraph", size);
  return manager;
}

EventWaitManager& EventWaitManager::PrepareMemWaitManager(uint32_t size) {
  static EventWaitManager manager("PrepareMem", size);
  return manager;
}

EventWaitManager& EventWaitManager::QueueNotFullWaitManager(uint32_t size) {
  static EventWaitManager manager("QueueNotFull", size);
  return manager;
}

EventWaitManager& EventWaitManager::QueueNotEmptyWaitManager(uint32_t size) {
  static EventWaitManager manager("QueueNotEmpty", size);
  return manager;
}

EventWaitManager& EventWaitManager::AnyQueNotEmptyWaitManager(uint32_t size) {
  static EventWaitManager manager("AnyQueNotEmpty", size);
  return manager;
}

EventWaitManager::EventWaitManager(std::string name, uint32_t size)
    : name_(std::move(name)),
      size_(size),
      eventState_(size, false),
      waitStream_(size, kNoWaiter),
      waitRun_(size, 0) {}

// True means refused, so callers return on true. An id equal to the size is already out, so a
// manager of size 0 refuses all ids.
bool EventWaitManager::CheckEvent(bool checkArrived, bool checkWaiters, size_t waitId) const {
  // The two tables never change size after construction.
  if (checkArrived && waitId >= eventState_.size()) {
    TCORE_LOGW("eventState_ check failed, size[%d], input value[%u].", static_cast<int>(eventState_.size()),
               static_cast<unsigned>(waitId));
    return true;
  }
  if (checkWaiters && waitId >= waitStream_.size()) {
    TCORE_LOGW("waitStream_ check failed, size[%d], input value[%u].", static_cast<int>(waitStream_.size()),
               static_cast<unsigned>(waitId));
    return true;
  }
  return false;
}

void EventWaitManager::Event(size_t waitId, bool& waiting, uint32_t& streamId, uint32_t* run) {
  Event(waitId, waiting, streamId, nullptr, nullptr, run);
}

void EventWaitManager::Event(size_t waitId, bool& waiting, uint32_t& streamId, Admit admit, void* context,
                             uint32_t* run) {
  if (CheckEvent(true, true, waitId)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Asked before the mark is set, so a refused event leaves nothing that a later WaitEvent could
  // consume.
  if (admit != nullptr && !admit(context, waitStream_[waitId])) {
    waiting = false;
    return;
  }
  // Set even when a waiter is taken below. WaitEvent(5, 7) then Event(5) reports stream 7 and
  // leaves the mark, so the next WaitEvent(5) passes at once and clears it. A mark is no count:
  // two events in a row let one wait pass.
  eventState_[waitId] = true;
  const int32_t waiter = waitStream_[waitId];
  if (waiter == kNoWaiter) {
    waiting = false;
    TCORE_LOGI("[%s] waitId[%zu] is come, but no stream is waiting.", name_.c_str(), waitId);
    return;
  }
  streamId = static_cast<uint32_t>(waiter);
  if (run != nullptr) *run = waitRun_[waitId];
  waiting = true;
  // The run in waitRun_ is left behind; it has meaning only while waitStream_ names a waiter.
  waitStream_[waitId] = kNoWaiter;
  TCORE_LOGI("[%s] waitId[%zu] is come, stream[%u] is waiting.", name_.c_str(), waitId, streamId);
}

void EventWaitManager::WaitEvent(size_t waitId, uint32_t streamId, bool& mustWait, uint32_t run) {
  if (CheckEvent(true, true, waitId)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (eventState_[waitId]) {
    eventState_[waitId] = false;
    mustWait = false;
    TCORE_LOGI("[%s] WaitId[%zu] is come, stream[%u] no need wait.", name_.c_str(), waitId, streamId);
    return;
  }
  waitStream_[waitId] = static_cast<int32_t>(streamId);
  waitRun_[waitId] = run;
  mustWait = true;
  TCORE_LOGI("[%s] waitId[%zu] is not come, stream[%u] need wait.", name_.c_str(), waitId, streamId);
}

void EventWaitManager::ResetEventState(size_t waitId) {
  if (CheckEvent(true, false, waitId)) return;
  std::lock_guard<std::mutex> lock(mutex_);
  TCORE_LOGI("[%s] reset event state. waitId[%zu].", name_.c_str(), waitId);
  eventState_[waitId] = false;
}

uint32_t EventWaitManager::ClearBatch(const std::set<size_t>& waitIds) {
  if (waitIds.empty()) return TCORE_OK;
  // Tests the count as if it were an id: n distinct ids need n entries. The empty set has to
  // return first, because 0 - 1 would wrap.
  if (CheckEvent(true, true, waitIds.size() - 1)) return TCORE_OK;
  TCORE_LOGI("[%s] clear records batch, waitIds.size[%zu].", name_.c_str(), waitIds.size());
  std::lock_guard<std::mutex> lock(mutex_);
  // The set yields ids in ascending order, so valid ones are cleared before an invalid one stops
  // the loop: with size 4, {1, 3, 9} clears 1 and 3 and fails at 9.
  for (size_t waitId : waitIds) {
    if (waitId >= size_) {
      TCORE_LOGE("[%s] waitId[%zu] invalid, should be in[0, %u).", name_.c_str(), waitId, size_);
      return TCORE_PARAM_INVALID;
    }
    eventState_[waitId] = false;
    waitStream_[waitId] = kNoWaiter;
  }
  return TCORE_OK;
}

void EventWaitManager::ClearWaiter(size_t waitId, uint32_t streamId) {
  if (waitId >= size_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // An Event may already have taken this stream, or another stream may have replaced it; the
  // comparison then fails and the record stays as it is.
  if (waitStream_[waitId] == static_cast<int32_t>(streamId)) waitStream_[waitId] = kNoWaiter;
}

}  // namespace TcoreSchedule
