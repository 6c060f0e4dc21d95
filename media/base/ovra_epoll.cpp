#include "ovra_epoll.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "ovra_err_code.h"
#include "ovra_log.h"
#include "ovra_report.h"

namespace ovra {
namespace {

// Lock 1 of the order, shared by every poll: taken by ReleaseFile and by a
// poll's destructor around its removal of all registrations, so that a file
// and a poll that are both going away never detach from each other at the
// same time. Constant-initialised, so it outlives every file at unload.
std::mutex g_detachLock;

}  // namespace

void OvraEpItem::WakeupProc() { poll->PollCallback(*this); }

OvraEventPoll::OvraEventPoll() { OVRA_LOGI("OvraEventPoll construct"); }

OvraEventPoll::~OvraEventPoll() {
  OVRA_LOGI("OvraEventPoll destruct");
  // Without the item-map lock: no control call can run any more, and a file
  // detaching from this poll waits for the detach lock.
  std::lock_guard<std::mutex> detach(g_detachLock);
  Close();
}

uint32_t OvraEventPoll::Control(int op, int fd, const koOVRA_EPOLL_EVENT_S* event) {
  try {
    return ControlFile(op, fd, event, OVRA_CALL_SITE);
  } catch (...) {
    // A last guard only: the refusals are built without allocating and the
    // add catches its own allocations.
    return ERR_SYS_NOMEM;
  }
}

uint32_t OvraEventPoll::ControlFile(int op, int fd, const koOVRA_EPOLL_EVENT_S* event,
                                    const log::CallSite& site) {
  OVRA_TLOGI_AT(site, "WRAP", "ovra epollpoll control, op: %d, fd: %d ", op, fd);
  // Declared before the item-map lock, so released after it: the file's
  // destructor never runs under that lock.
  const std::shared_ptr<OvraFile> file = OvraFileRepo::Instance().GetFile(fd);
  if (file == nullptr) {
    OVRA_TLOGE_REPORT_AT(site, "WRAP", "target file not exist, fd: %d", fd);
    return ERR_SYS_UNEXIST;
  }
  if (file->Type() != OVRA_FILE_TYPE_CHAN) {
    // Formatted in place: the refusal answers its own code even when memory
    // is short.
    char value[16];
    (void)std::snprintf(value, sizeof(value), "%d", fd);
    RefuseInvalidValueAt(site, "WRAP", value, "fd", "%s", "target file can not poll");
    return ERR_SYS_ILLEGAL_PARAM;
  }
  if (event == nullptr && (op == OVRA_EPOLL_CTL_ADD || op == OVRA_EPOLL_CTL_MOD)) {
    OVRA_TREPORT_NULL_PTR_AT(site, "WRAP", "event");
    return ERR_SYS_NULL_PTR;
  }
  std::lock_guard<std::mutex> lock(itemMapLock_);
  OvraEpItem* item = FindItem(file.get());
  switch (op) {
    case OVRA_EPOLL_CTL_ADD:
      if (item != nullptr) {
        OVRA_TLOGE_REPORT_AT(site, "WRAP", "target fd: %d already exist", fd);
        return ERR_SYS_EXIST;
      }
      return Insert(fd, file.get(), *event, site);
    case OVRA_EPOLL_CTL_MOD:
    case OVRA_EPOLL_CTL_DEL:
      if (item == nullptr) {
        OVRA_TLOGE_REPORT_AT(site, "WRAP", "target fd: %d unexist", fd);
        return ERR_SYS_UNEXIST;
      }
      return op == OVRA_EPOLL_CTL_MOD ? Modify(*item, *event) : Remove(item);
    default:
      return 0;
  }
}

uint32_t OvraEventPoll::Insert(int fd, OvraFile* file, const koOVRA_EPOLL_EVENT_S& event,
                               const log::CallSite& site) {
  std::unique_ptr<OvraEpItem> item(new (std::nothrow) OvraEpItem());
  if (item == nullptr) {
    OVRA_LOGE("ovra create EpItem fail, fd: %d", fd);
    return ERR_SYS_NOMEM;
  }
  item->events = event.events;
  item->data = event.data;
  item->poll = this;
  item->file = file;

  // Each step that can throw is undone by the ones before it.
  bool entered = false;
  bool attached = false;
  bool closed = false;
  try {
    items_.emplace(file, item.get());
    entered = true;
    file->AttachEpoll(this);
    attached = true;
    // Read after attaching: a close that set the flag later finds this poll
    // attached and removes the item once this call has released the lock.
    item->chan = static_cast<OvraChanFile*>(file->Owner());
    closed = item->chan == nullptr;
    if (!closed) item->chan->AddWait(item.get());
  } catch (...) {
    if (attached) file->DetachEpoll(this);
    if (entered) items_.erase(file);
    OVRA_LOGE("ovra create EpItem fail, fd: %d", fd);
    return ERR_SYS_NOMEM;
  }
  if (closed) {
    // Closed since the control call found it: refused as a file that does
    // not exist, as the control call refuses one it does not find.
    file->DetachEpoll(this);
    items_.erase(file);
    OVRA_TLOGE_REPORT_AT(site, "WRAP", "target file not exist, fd: %d", fd);
    return ERR_SYS_UNEXIST;
  }
  OvraEpItem& added = *item.release();

  // A wake-up since AddWait may already have listed the item.
  const uint32_t ready = added.chan->Poll() & added.events;
  std::lock_guard<std::mutex> lock(readyLock_);
  if (ready != 0 && !added.onReadyList) {
    AppendReady(added);
    SignalSleepers();
  }
  return 0;
}

uint32_t OvraEventPoll::Modify(OvraEpItem& item, const koOVRA_EPOLL_EVENT_S& event) {
  std::lock_guard<std::mutex> lock(readyLock_);
  item.events = event.events;
  item.data = event.data;
  // Results already queued that only the new mask selects are reported now,
  // not at the channel's next wake-up.
  if (!item.onReadyList && (item.chan->Poll() & item.events) != 0) {
    AppendReady(item);
    SignalSleepers();
  }
  return 0;
}

uint32_t OvraEventPoll::Remove(OvraEpItem* item) {
  // The order makes the deletion safe: after RmWait no wake-up holds the
  // item, after the unlink under the ready lock no report pass holds it.
  item->chan->RmWait(item);
  item->file->DetachEpoll(this);
  {
    std::lock_guard<std::mutex> lock(readyLock_);
    if (item->onReadyList) UnlinkReady(*item);
  }
  items_.erase(item->file);
  delete item;
  return 0;
}

OvraEpItem* OvraEventPoll::FindItem(OvraFile* file) {
  const auto it = items_.find(file);
  return it == items_.end() ? nullptr : it->second;
}

void OvraEventPoll::PollCallback(OvraEpItem& item) {
  // Neither readiness nor mask is looked at here: the report pass does that.
  std::lock_guard<std::mutex> lock(readyLock_);
  if (!item.onReadyList) AppendReady(item);
  SignalSleepers();
}

int OvraEventPoll::OutputEvents(koOVRA_EPOLL_EVENT_S* events, int maxEvents) {
  int count = 0;
  OvraEpItem* item = readyHead_;
  while (item != nullptr && count < maxEvents) {
    OvraEpItem* next = item->readyNext;
    const uint32_t ready = item->chan->Poll() & item->events;
    if (ready == 0) {
      UnlinkReady(*item);
    } else {
      events[count].events = ready;
      events[count].data = item->data;
      ++count;
      if ((item->events & kOvraEpollEdgeTriggered) != 0) UnlinkReady(*item);
    }
    item = next;
  }
  return count;
}

int OvraEventPoll::Wait(koOVRA_EPOLL_EVENT_S* events, int maxEvents, int timeout) {
  if (events == nullptr || maxEvents < 1) return 0;
  // One absolute deadline: wake-ups that find nothing to report do not
  // extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout > 0 ? timeout : 0);
  const auto listed = [this] { return readyHead_ != nullptr; };
  std::unique_lock<std::mutex> lock(readyLock_);
  for (;;) {
    if (readyHead_ == nullptr && timeout != 0) {
      ++sleepers_;
      if (timeout < 0) {
        // Without limit: ended by a wake-up of a registered channel, or by
        // an add or modify that finds its channel ready.
        readyCond_.wait(lock, listed);
      } else {
        (void)readyCond_.wait_until(lock, deadline, listed);
      }
      --sleepers_;
    }
    const int count = OutputEvents(events, maxEvents);
    if (count > 0 || timeout == 0) return count;
    if (timeout > 0 && std::chrono::steady_clock::now() >= deadline) return 0;
  }
}

void OvraEventPoll::DetachFile(OvraFile* file) {
  std::lock_guard<std::mutex> lock(itemMapLock_);
  OvraEpItem* item = FindItem(file);
  if (item != nullptr) Remove(item);
}

void OvraEventPoll::ReleaseFile(OvraFile* file) {
  if (file == nullptr) return;
  std::lock_guard<std::mutex> detach(g_detachLock);
  while (OvraEventPoll* poll = file->FirstAttachedEpoll()) {
    poll->DetachFile(file);
    // Normally done by Remove already; makes sure the walk ends.
    file->DetachEpoll(poll);
  }
}

void OvraEventPoll::Close() {
  while (!items_.empty()) Remove(items_.begin()->second);
  readyHead_ = nullptr;
  readyTail_ = nullptr;
}

void OvraEventPoll::AppendReady(OvraEpItem& item) {
  item.readyPrev = readyTail_;
  item.readyNext = nullptr;
  if (readyTail_ != nullptr) {
    readyTail_->readyNext = &item;
  } else {
    readyHead_ = &item;
  }
  readyTail_ = &item;
  item.onReadyList = true;
}

void OvraEventPoll::UnlinkReady(OvraEpItem& item) {
  if (item.readyPrev != nullptr) {
    item.readyPrev->readyNext = item.readyNext;
  } else {
    readyHead_ = item.readyNext;
  }
  if (item.readyNext != nullptr) {
    item.readyNext->readyPrev = item.readyPrev;
  } else {
    readyTail_ = item.readyPrev;
  }
  item.readyPrev = nullptr;
  item.readyNext = nullptr;
  item.onReadyList = false;
}

void OvraEventPoll::SignalSleepers() {
  if (sleepers_ > 0) readyCond_.notify_all();
}

}  // namespace ovra
