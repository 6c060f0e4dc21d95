// Test doubles for the descriptor table and the event poll.
//
// TestChannel plays the part of the decode, encode and JPEG channel contexts:
// a count of queued results under its own lock, a descriptor opened lazily
// through the process-wide table and closed before the channel goes. Its
// OvraChanFile base is deliberately not its first base, so that a table that
// recorded the derived address instead of the base's would be caught.
// GatedChannel is one whose readiness query can be held: the poll asks it
// inside a control call (under the item-map lock) and inside a wait that
// holds the poll and finds it on the ready list (under the ready lock).
//
// The poll helpers reproduce the system API's side of the poll contract: the
// poll is opened with a close callback that deletes it, a failed open deletes
// it here, and control and wait calls hold the poll file's reference.
//
// Thread-safe, as the classes they stand for.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "base/ovra_epoll.h"
#include "base/ovra_files.h"

namespace ovra_test {

// A first base with state of its own, so that OvraChanFile sits at an offset.
struct ChannelFirstBase {
  virtual ~ChannelFirstBase() = default;
  uint64_t tag[3] = {0x0C, 0x0D, 0x0E};
};

class TestChannel : public ChannelFirstBase, public ovra::OvraChanFile {
 public:
  TestChannel() : closeCalls_(std::make_shared<std::atomic<int>>(0)) {}
  ~TestChannel() override { CloseFd(); }

  uint32_t Poll() override {
    std::lock_guard<std::mutex> lock(queueLock_);
    return queued_ > 0 ? ovra::kOvraPollIn : 0;
  }

  // Queues `n` results and wakes the waiters after releasing the queue lock.
  void Push(int n = 1) {
    {
      std::lock_guard<std::mutex> lock(queueLock_);
      queued_ += n;
    }
    WakeupAll();
  }
  // Takes one result; false when none is queued.
  bool Pop() {
    std::lock_guard<std::mutex> lock(queueLock_);
    if (queued_ == 0) return false;
    --queued_;
    return true;
  }
  int Drain() {
    std::lock_guard<std::mutex> lock(queueLock_);
    const int n = queued_;
    queued_ = 0;
    return n;
  }

  // The channel's descriptor, opened on first use; -1 when the table refuses.
  int Fd() {
    std::lock_guard<std::mutex> lock(fdLock_);
    if (fd_ < 0) {
      // The callback must not touch the channel: it may run after the
      // channel is gone, when a GetFile holder lets the file go.
      std::shared_ptr<std::atomic<int>> calls = closeCalls_;
      fd_ = ovra::OvraFileRepo::Instance().Open(this, [calls] { ++*calls; }, ovra::OVRA_FILE_TYPE_CHAN);
    }
    return fd_;
  }
  // Closes the descriptor (outside the queue lock, which Poll takes).
  void CloseFd() {
    int fd = -1;
    {
      std::lock_guard<std::mutex> lock(fdLock_);
      fd = fd_;
      fd_ = -1;
    }
    if (fd >= 0) (void)ovra::OvraFileRepo::Instance().Close(fd);
  }
  // How often the close callbacks of this channel's files have run.
  std::shared_ptr<std::atomic<int>> CloseCalls() const { return closeCalls_; }

 private:
  std::mutex queueLock_;
  int queued_ = 0;
  std::mutex fdLock_;
  int fd_ = -1;
  std::shared_ptr<std::atomic<int>> closeCalls_;
};

class GatedChannel : public TestChannel {
 public:
  // While held, a query waits until Release (at most 5 s, so that a case that
  // stops early lets the poll's caller go).
  uint32_t Poll() override {
    std::unique_lock<std::mutex> lock(gateLock_);
    if (gated_) {
      entered_ = true;
      gateCond_.notify_all();
      gateCond_.wait_for(lock, std::chrono::seconds(5), [this] { return !gated_; });
    }
    lock.unlock();
    return TestChannel::Poll();
  }
  void Hold() {
    std::lock_guard<std::mutex> lock(gateLock_);
    gated_ = true;
  }
  // Whether a query reached the held gate within 5 s.
  bool AwaitEntered() {
    std::unique_lock<std::mutex> lock(gateLock_);
    return gateCond_.wait_for(lock, std::chrono::seconds(5), [this] { return entered_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(gateLock_);
    gated_ = false;
    gateCond_.notify_all();
  }

 private:
  std::mutex gateLock_;
  std::condition_variable gateCond_;
  bool gated_ = false;
  bool entered_ = false;
};

// Counts the polls deleted by their files' close callbacks.
inline std::atomic<int>& DeletedPolls() {
  static std::atomic<int> count{0};
  return count;
}

// Creates a poll and its descriptor in the process-wide table; -1 on failure.
inline int CreatePoll() {
  ovra::OvraEventPoll* poll = new (std::nothrow) ovra::OvraEventPoll();
  if (poll == nullptr) return -1;
  const int fd = ovra::OvraFileRepo::Instance().Open(
      poll,
      [poll] {
        delete poll;
        ++DeletedPolls();
      },
      ovra::OVRA_FILE_TYPE_EPOLL);
  if (fd < 0) delete poll;  // Open has not taken it
  return fd;
}

// The poll behind a descriptor with the file that keeps it alive; null when
// the descriptor is no open poll.
struct PollRef {
  std::shared_ptr<ovra::OvraFile> file;
  ovra::OvraEventPoll* poll = nullptr;
};

inline PollRef GetPoll(int epfd) {
  PollRef ref;
  ref.file = ovra::OvraFileRepo::Instance().GetFile(epfd);
  if (ref.file == nullptr || ref.file->Type() != ovra::OVRA_FILE_TYPE_EPOLL) return PollRef{};
  ref.poll = static_cast<ovra::OvraEventPoll*>(ref.file->Owner());
  if (ref.poll == nullptr) ref.file.reset();
  return ref;
}

// Control through a held reference; ~0u when `epfd` is no open poll.
inline uint32_t CtlPoll(int epfd, int op, int fd, uint32_t events = ovra::kOvraPollIn, uint64_t data = 0) {
  const PollRef ref = GetPoll(epfd);
  if (ref.poll == nullptr) return ~0u;
  const ovra::koOVRA_EPOLL_EVENT_S event{events, data};
  return ref.poll->Control(op, fd, &event);
}

// Wait through a held reference; -1 when `epfd` is no open poll. `held`, if
// given, runs once the reference is held, before the wait.
inline int WaitPoll(int epfd, ovra::koOVRA_EPOLL_EVENT_S* events, int maxEvents, int timeoutMs,
                    const std::function<void()>& held = nullptr) {
  const PollRef ref = GetPoll(epfd);
  if (ref.poll == nullptr) return -1;
  if (held) held();
  return ref.poll->Wait(events, maxEvents, timeoutMs);
}

// Runs `scenario` in a child process whose soft open-file limit it may
// lower; the child prints what went wrong and exits with 1.
inline void ExpectInChild(const std::function<std::string()>& scenario) {
  EXPECT_EXIT(
      {
        const std::string failure = scenario();
        if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
        std::exit(failure.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Sets the soft open-file limit of the process; false when refused.
inline bool SetSoftLimit(rlim_t soft) {
  struct rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  limit.rlim_cur = soft;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

inline bool ClosePoll(int epfd) {
  if (GetPoll(epfd).poll == nullptr) return false;
  return ovra::OvraFileRepo::Instance().Close(epfd);
}

}  // namespace ovra_test
