// The channel output queues of the host-device channel: the mechanism that
// the decode, encode, PNG and vision queues share.
//
// OvraChanMgr<Ctx>: a manager per module, a process-wide singleton of its
// module's source file. It keeps, per device 0 to 1123, a table of channel
// contexts that is built on the device's first lookup and lives as long as
// the manager: contexts never move, so callers keep plain pointers to them.
// A row (OvraChanMgrRow) gives what differs between the managers: the last
// channel handed out, the contexts made per device and the three texts of a
// refused lookup. Lookups after a device's first take no lock (a created
// flag published with release ordering).
//
// OvraChanOutputQueue<Record, Traits>: the pollable FIFO of one (device,
// channel) that the decode, encode and PNG contexts are made of: push from
// the receive thread, sender flow control (at most 7 queued records) and a
// pop with a time-out, both ending with their connection (a pop also with
// its channel's destroy, EndFor), input and output counters, and the
// channel's descriptor in the library's descriptor table. Traits give
// the module's log lines (reset and descriptor close). A module with its own
// counters or a pop its caller may refuse (the encode queue) builds on the
// With forms: PushRecordWith and ResetWith run a step under the context
// mutex, PopRecordWith lets the caller look at the oldest record and keep
// it queued, and Locked guards the module's own fields with the same mutex.
//
// Thread-safe. Each context has one mutex, taken by every operation; waits
// release it. The steps a module runs under it (the With forms, Locked,
// UnlessResetSince) take only leaves. The manager mutex is held only while a
// device table is built, and no context mutex is taken under it. A context
// never holds its mutex while it wakes the event poll (WakeupAll) or closes
// its descriptor (OvraFileRepo::Close): the event poll calls Poll, which
// takes the context mutex, while it holds its own locks.
//
// Life: managers are created at load before the descriptor table and the
// transport, so they are destroyed after both; a context's destructor frees
// its records and never calls the descriptor table.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "base/PlatformInfo.h"
#include "base/ovra_files.h"
#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "hdc/ovra_dev_hdc.h"
#include "hdc/ovra_wrapper_util.h"

namespace ovra {

// "An error occurred on channel resource %d. Reason: <reason>" at `site`,
// and "EN0005" {channel (decimal), reason} when the reason was formatted.
void RefuseChannelResourceAt(const log::CallSite& site, int32_t chnl, const RefusalReason& reason) noexcept;

// What differs between the managers.
struct OvraChanMgrRow {
  uint32_t lastChnl;           // channels 0 to lastChnl are handed out
  uint32_t contextsPerDevice;  // contexts built per device (>= lastChnl + 1)
  // The texts of a refused lookup, constant formats of the row:
  const char* deviceText;  // formatted with (device id, 1123)
  const char* reasonText;  // formatted with (lastChnl), or (chnl, lastChnl)
  bool reasonNamesChannel;
  const char* allocText;  // formatted with (device id)
};

template <typename Ctx>
class OvraChanMgr {
 public:
  explicit OvraChanMgr(const OvraChanMgrRow& row) : row_(row) {}
  OvraChanMgr(const OvraChanMgr&) = delete;
  OvraChanMgr& operator=(const OvraChanMgr&) = delete;

  // The context of (device, channel), or null: a device outside 0 to 1123
  // (logged, EN9999), a channel above the row's last (logged, EN0005), or no
  // memory for the device's table (logged, EN9999; the next call tries
  // again). `site` names the module's lookup in the lines and reports.
  Ctx* GetChan(const log::CallSite& site, int32_t devId, int32_t chnl) {
    if (static_cast<uint32_t>(devId) >= kMaxDeviceCount) {
      const RefusalReason text(row_.deviceText, devId, kMaxDeviceId);
      OVRA_TLOGE_REPORT_AT(site, "WRAP", "%s", text.text());
      return nullptr;
    }
    if (static_cast<uint32_t>(chnl) > row_.lastChnl) {
      if (row_.reasonNamesChannel) {
        RefuseChannelResourceAt(site, chnl, RefusalReason(row_.reasonText, chnl, row_.lastChnl));
      } else {
        RefuseChannelResourceAt(site, chnl, RefusalReason(row_.reasonText, row_.lastChnl));
      }
      return nullptr;
    }
    if (devInited_[devId].load(std::memory_order_acquire)) return &devChans_[devId][chnl];
    std::lock_guard<std::mutex> lock(mutex_);
    if (devInited_[devId].load(std::memory_order_relaxed)) return &devChans_[devId][chnl];
    std::unique_ptr<Ctx[]> table(new (std::nothrow) Ctx[row_.contextsPerDevice]);
    if (table == nullptr) {
      const RefusalReason text(row_.allocText, devId);
      OVRA_TLOGE_REPORT_AT(site, "WRAP", "%s", text.text());
      return nullptr;
    }
    for (uint32_t i = 0; i < row_.contextsPerDevice; ++i) table[i].Number(devId, static_cast<int32_t>(i));
    devChans_[devId] = std::move(table);
    devInited_[devId].store(true, std::memory_order_release);
    return &devChans_[devId][chnl];
  }

  // The context of (device, channel) when the device's table exists; null,
  // with no line, otherwise (a lookup that builds nothing).
  Ctx* FindChan(int32_t devId, int32_t chnl) {
    if (static_cast<uint32_t>(devId) >= kMaxDeviceCount || static_cast<uint32_t>(chnl) > row_.lastChnl) return nullptr;
    if (!devInited_[devId].load(std::memory_order_acquire)) return nullptr;
    return &devChans_[devId][chnl];
  }

 private:
  const OvraChanMgrRow row_;
  std::array<std::atomic<bool>, kMaxDeviceCount> devInited_{};
  std::array<std::unique_ptr<Ctx[]>, kMaxDeviceCount> devChans_;
  std::mutex mutex_;  // guards the building of device tables
};

// The time-out a sender passes on after flow control: a positive time-out
// less what was waited (at least 0); -1 and 0 unchanged.
inline int32_t TimeoutLeftAfterWait(int32_t timeoutMs, int32_t waited) {
  if (timeoutMs <= 0 || waited <= 0) return timeoutMs;
  return timeoutMs > waited ? timeoutMs - waited : 0;
}

// Result of taking a record from a queue: kEnded when the channel's life
// was ended by its destroy (EndFor).
enum class OvraPopResult { kGot, kEmpty, kDevLost, kEnded };

template <typename Record, typename Traits>
class OvraChanOutputQueue : public OvraChanFile {
 public:
  // Senders are held back while more than this many records are queued.
  static constexpr size_t kMaxQueued = 7;

  OvraChanOutputQueue() = default;
  ~OvraChanOutputQueue() override = default;

  // Set once by the manager while it builds the device's table, before the
  // table is published: no other thread reaches the context yet, so the
  // context mutex is not taken (the manager mutex is held).
  void Number(int32_t devId, int32_t chnl) {
    devId_ = devId;
    chnl_ = chnl;
  }
  int32_t Chnl() const { return chnl_; }
  int32_t DevId() const { return devId_; }

  // Receive thread: appends the record, wakes a waiting getter, counts one
  // output, then (unlocked) wakes every event poll watching the channel.
  void PushRecord(Record&& record) {
    PushRecordWith(std::move(record), [](const Record&) {});
  }
  // PushRecord that also runs `underLock(queued)` (a module's own counters)
  // on the queued record while the context mutex is held.
  template <typename Fn>
  void PushRecordWith(Record&& record, Fn&& underLock) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      outputQueue_.push_back(std::move(record));
      if (popWaiters_ > 0) outputCond_.notify_one();
      ++totalOutput_;
      underLock(outputQueue_.back());
    }
    WakeupAll();
  }

  // Sender flow control (the sender rule of ovra_dev_hdc.h): room when at
  // most 7 records are queued, at once or within the time-out (ms: 0 tests
  // once, negative without limit); kLost when the connection the sender
  // began under is lost or dropped first, noticed within one wait slice;
  // kEnded when there is none on a destroyed channel (see EndFor), at once
  // or during the wait, and when a create started the queue again during
  // the wait (the sender's channel was destroyed and created again: nothing
  // of it goes to the new channel), unless its connection went too (kLost).
  // `waited` gets the whole milliseconds spent waiting; the ticket's
  // generation goes with the sender's post.
  SendTicket WaitForSend(int32_t timeoutMs, int32_t& waited) {
    std::unique_lock<std::mutex> lock(mutex_);
    const OvraDevHdc* hdc = OvraDevHdc::GetHdcDevice();
    SendTicket ticket;
    ticket.generation = hdc->Generation(devId_);
    waited = 0;
    const auto hasRoom = [this] { return outputQueue_.size() <= kMaxQueued; };
    if (hasRoom()) {
      ticket.result = SendTicket::Result::kRoom;
      ticket.clears = clears_;
      return ticket;
    }
    if (ended_) {
      ticket.result = SendTicket::Result::kEnded;
      return ticket;
    }
    if (timeoutMs == 0) return ticket;
    const auto start = std::chrono::steady_clock::now();
    // The channel's life the sender waits in: a create's reset during the
    // wait begins another one, whose room is not this sender's.
    const uint64_t clears = clears_;
    ++sendWaiters_;
    // With or without a limit: ended by the pop or reset that leaves room,
    // by the channel's destroy, by the limit, or by the loss of the
    // connection it began under.
    (void)WrapperUtil::CondWaitOnDevAlive(
        devId_, sendCond_, lock, [this, &hasRoom] { return hasRoom() || ended_; }, timeoutMs, ticket.generation);
    --sendWaiters_;
    waited = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (clears_ != clears) {
      // Whatever room there is now is the new create's senders' (each of
      // them was woken too: senders are woken all at once).
      ticket.result =
          hdc->IsAlive(devId_, ticket.generation) ? SendTicket::Result::kEnded : SendTicket::Result::kLost;
    } else if (hasRoom()) {
      ticket.result = SendTicket::Result::kRoom;
      ticket.clears = clears_;
    } else if (ended_) {
      ticket.result = SendTicket::Result::kEnded;
    } else if (!hdc->IsAlive(devId_, ticket.generation)) {
      ticket.result = SendTicket::Result::kLost;
    }
    return ticket;
  }

  // Receive thread: refuses a payload shorter than `need` bytes ("data size
  // is invalid, size: %u"), else queues the record that `make` builds from
  // it. False also when no memory is left for the record. The lines name
  // `site`, the module's push.
  template <typename Make>
  bool PushPayload(const log::CallSite& site, uint32_t size, uint32_t need, Make&& make) {
    if (size < need) {
      OVRA_TLOGE_AT(site, "WRAP", "data size is invalid, size: %u", size);
      return false;
    }
    try {
      PushRecord(make());
    } catch (const std::bad_alloc&) {
      OVRA_TLOGE_AT(site, "WRAP", "no memory for an output record, chnl: %d", chnl_);
      return false;
    }
    return true;
  }

  // Takes the oldest record into *out, waiting up to the time-out (ms: 0
  // not at all, negative without limit) in slices that notice a lost
  // device. kEmpty when nothing came while the device is alive; kDevLost
  // when it is not, or when the connection the wait began under is gone
  // (the module logs and reports it); kEnded when nothing is queued and the
  // channel was destroyed (see EndFor), at once or during the wait; nothing
  // is taken either when a create reset the queue during the wait. Records
  // queued before a loss or a destroy are delivered.
  OvraPopResult PopRecord(Record* out, int32_t timeoutMs) {
    return PopRecordWith(
        timeoutMs,
        [out](Record& oldest) {
          *out = std::move(oldest);
          return true;
        },
        [] {});
  }

  // The wait of PopRecord without its lines: kEmpty or kDevLost when nothing
  // came, or when the queue was reset (a create of the channel) during the
  // wait; kEnded when nothing is queued on a destroyed channel; otherwise
  // kGot after `take(oldest)` ran under the context mutex,
  // which answers whether the record leaves the queue (false keeps it
  // first). When it leaves and waiting senders are woken, `onWake` runs
  // (still under the mutex).
  template <typename Take, typename OnWake>
  OvraPopResult PopRecordWith(int32_t timeoutMs, Take&& take, OnWake&& onWake) {
    std::unique_lock<std::mutex> lock(mutex_);
    const OvraDevHdc* hdc = OvraDevHdc::GetHdcDevice();
    const uint64_t generation = hdc->Generation(devId_);
    const auto nothing = [hdc, this, generation] {
      return hdc->IsAlive(devId_, generation) ? OvraPopResult::kEmpty : OvraPopResult::kDevLost;
    };
    if (outputQueue_.empty() && timeoutMs != 0 && !ended_) {
      const uint64_t clears = clears_;
      ++popWaiters_;
      // Without limit: ended by a record, the channel's destroy, a create's
      // reset or the loss of the connection it began under.
      (void)WrapperUtil::CondWaitOnDevAlive(
          devId_, outputCond_, lock, [this, clears] { return !outputQueue_.empty() || ended_ || clears_ != clears; },
          timeoutMs, generation);
      --popWaiters_;
      // A create started the queue again while this getter waited: whatever
      // is queued now belongs to that create and stays for its getters, one
      // of which gets the wake-up this getter may have taken.
      if (clears_ != clears) {
        if (!outputQueue_.empty() && popWaiters_ > 0) outputCond_.notify_one();
        return nothing();
      }
    }
    if (outputQueue_.empty()) return ended_ ? OvraPopResult::kEnded : nothing();
    if (!take(outputQueue_.front())) return OvraPopResult::kGot;
    outputQueue_.pop_front();
    if (WakeSendersLocked()) onWake();
    return OvraPopResult::kGot;
  }

  // Counts one input; not when the queue was reset since the sender took
  // its room (`clears` of its ticket), for the same or a later create.
  static constexpr uint64_t kAnyClears = UINT64_MAX;
  void IncreaseInput(uint64_t clears = kAnyClears) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clears == kAnyClears || clears == clears_) ++totalInput_;
  }

  // Inputs not yet answered plus records not yet taken; the records alone
  // (with a warning) when more outputs than inputs were counted.
  uint64_t GetRemaining() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint64_t queued = outputQueue_.size();
    if (totalInput_ >= totalOutput_) return totalInput_ - totalOutput_ + queued;
    OVRA_LOGW("totalOutput more than totalInput, chnl: %d, totalOutput_: %lu, totalInput_: %lu", chnl_,
              static_cast<unsigned long>(totalOutput_), static_cast<unsigned long>(totalInput_));
    return queued;
  }

  // Drops every queued record (logged by the module when there were any)
  // and zeroes the counters; waiting senders find room, waiting getters
  // leave with nothing, and a destroyed channel's getters wait again.
  void Reset() {
    ResetWith(OVRA_CALL_SITE, [] {});
  }
  // Reset that also runs `underLock` (a module's own counters) while the
  // context mutex is held; the line of dropped records names `site`.
  template <typename Fn>
  void ResetWith(const log::CallSite& site, Fn&& underLock) {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetLocked(site, underLock);
  }

  // A create's reset (the rule of ovra_dev_hdc.h that a channel created
  // again starts clean): Reset, made for the create of connection
  // `generation`; false, nothing changed, when a create of a later
  // connection already started the queue.
  bool StartFor(uint64_t generation) {
    return StartWith(OVRA_CALL_SITE, generation, [] {});
  }
  // A destroy's end of the channel's life on connection `generation`: the
  // getters and senders waiting on the queue end with kEnded, and so does
  // every later getter that finds it empty and sender that finds no room,
  // until a create starts it again; queued records and counters stay (the
  // next create drops them). False, nothing changed, when a create of a
  // later connection already started the queue.
  bool EndFor(uint64_t generation) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation < startedFor_) return false;
    ended_ = true;
    if (popWaiters_ > 0) outputCond_.notify_all();
    if (sendWaiters_ > 0) sendCond_.notify_all();
    return true;
  }

  // StartFor that also runs `underLock` as ResetWith does.
  template <typename Fn>
  bool StartWith(const log::CallSite& site, uint64_t generation, Fn&& underLock) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (generation < startedFor_) return false;
    startedFor_ = generation;
    ResetLocked(site, underLock);
    return true;
  }

  // The channel's descriptor, opened on first use; -1 when the descriptor
  // table refused (the next call tries again).
  int32_t GetFd() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) return fd_;
    const void* self = this;
    const int32_t chnl = chnl_;
    fd_ = OvraFileRepo::Instance().Open(static_cast<OvraChanFile*>(this), [self, chnl] { Traits::LogClose(self, chnl); },
                                        OVRA_FILE_TYPE_CHAN);
    return fd_;
  }

  // Closes the descriptor, if one is open; the table is called after the
  // context mutex is released.
  void CloseFd() {
    int32_t fd = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      fd = fd_;
      fd_ = -1;
    }
    if (fd >= 0) (void)OvraFileRepo::Instance().Close(fd);
  }

  // kOvraPollIn while a record is queued.
  uint32_t Poll() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputQueue_.empty() ? 0u : kOvraPollIn;
  }

  // Runs `step()` under the context mutex, unless the queue was reset since
  // `clears` (what ClearsLocked answered when a record was taken): a step
  // that belongs to a taken record then comes before a create's reset or
  // not at all. Answers whether it ran.
  template <typename Fn>
  bool UnlessResetSince(uint64_t clears, Fn&& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clears != clears_) return false;
    step();
    return true;
  }

  // Records queued now (tests and benchmarks).
  size_t QueuedForTest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outputQueue_.size();
  }
  // Senders waiting in WaitForSend now (tests).
  uint32_t SendWaitersForTest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sendWaiters_;
  }
  // Getters waiting in PopRecord now (tests).
  uint32_t PopWaitersForTest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return popWaiters_;
  }

 protected:
  // Runs `fn` under the context mutex (a module's own counters).
  template <typename Fn>
  auto Locked(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return fn();
  }
  // The resets so far; under the context mutex (in a `take` of PopRecordWith
  // or in Locked).
  uint64_t ClearsLocked() const { return clears_; }

 private:
  template <typename Fn>
  void ResetLocked(const log::CallSite& site, Fn&& underLock) {
    if (!outputQueue_.empty()) Traits::LogDropped(site, chnl_, outputQueue_.size());
    outputQueue_.clear();
    totalInput_ = 0;
    totalOutput_ = 0;
    ++clears_;
    ended_ = false;
    underLock();
    (void)WakeSendersLocked();
    // Getters of the earlier life take nothing of the new one.
    if (popWaiters_ > 0) outputCond_.notify_all();
  }

  // Every waiting sender is woken once room is left: senders reserve no
  // place, so waking one per freed place could strand one. True when some
  // were woken.
  bool WakeSendersLocked() {
    if (sendWaiters_ == 0 || outputQueue_.size() > kMaxQueued) return false;
    sendCond_.notify_all();
    return true;
  }

  // Waiters are counted, not flagged: with several senders or getters on one
  // channel, one leaving its wait must not hide the others from the waker.
  uint32_t sendWaiters_ = 0;  // senders blocked in WaitForSend
  uint32_t popWaiters_ = 0;   // getters blocked in PopRecord
  uint64_t totalInput_ = 0;
  uint64_t totalOutput_ = 0;
  uint64_t clears_ = 0;      // resets so far
  uint64_t startedFor_ = 0;  // the connection of the last create's start
  bool ended_ = false;       // destroyed since the last reset
  int32_t chnl_ = -1;
  int32_t devId_ = 0;
  std::condition_variable outputCond_;  // a record arrived
  std::condition_variable sendCond_;    // room was left
  std::mutex mutex_;                    // guards everything above and below
  std::list<Record> outputQueue_;       // oldest first
  int32_t fd_ = -1;
};

}  // namespace ovra
