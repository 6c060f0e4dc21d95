// Script of the test builds of the collective-communication libraries
// (taven_sim/xcomm.h).
#include "taven_sim/xcomm.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace taven_sim {
namespace xcomm {
namespace {

// Holds the answers a test scripts for the collective-communication test libraries and hands them
// out under one mutex. Setters replace an answer; the Next functions pop one queued value per call
// and fall back to a default once the queue is empty. Wait and receive calls can also be made to
// block, until AbortWaits or Reset raises the shared abort counter. The fields are touched only
// with mu held, which the helpers below expect their callers to have locked.
struct Script {
  std::mutex mu;
  std::deque<int32_t> prepare_statuses;
  WaitSomeAnswer wait_some;
  std::deque<int32_t> recv_counts;
  std::deque<int32_t> value_counts;
  std::deque<uint64_t> next_requests;
  uint64_t communicator = 0x1000;
  uint64_t request = 0x2000;
  int waits_to_block = 0;     // < 0: every wait
  int receives_to_block = 0;  // < 0: every receive
  int begin_after_abort = 0;  // blocked calls that begin after an abort
  int blocked_waits = 0;
  int blocked_receives = 0;
  uint64_t aborts = 0;        // aborts so far, and Resets
  std::condition_variable aborted;
};

// Never deleted, so the mutex and condition variable outlive any thread still blocked at process
// exit.
Script& S() {
  static Script* script = new Script();
  return *script;
}

// Needs S().mu held by the caller. With {3, 5} and fallback 0, successive calls give 3, 5, 0, 0.
template <typename T>
T PopOr(std::deque<T>& values, T fallback) {
  if (values.empty()) return fallback;
  const T value = values.front();
  values.pop_front();
  return value;
}

int32_t PopOrZero(std::deque<int32_t>& values) { return PopOr<int32_t>(values, 0); }

}  // namespace

void Reset() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().waits_to_block = 0;
  S().receives_to_block = 0;
  S().begin_after_abort = 0;
  // Releases calls still blocked; they lower blocked_waits or blocked_receives themselves as they
  // wake, so Reset leaves both counts alone.
  ++S().aborts;
  S().aborted.notify_all();
  S().prepare_statuses.clear();
  S().wait_some = WaitSomeAnswer{};
  S().recv_counts.clear();
  S().value_counts.clear();
  S().next_requests.clear();
  S().communicator = 0x1000;
  S().request = 0x2000;
}

void SetPrepareQueryStatuses(std::vector<int32_t> statuses) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().prepare_statuses.assign(statuses.begin(), statuses.end());
}

int32_t NextPrepareQueryStatus() {
  std::lock_guard<std::mutex> lock(S().mu);
  return PopOrZero(S().prepare_statuses);
}

void SetWaitSomeAnswer(const WaitSomeAnswer& answer) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().wait_some = answer;
}

WaitSomeAnswer GetWaitSomeAnswer() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().wait_some;
}

void SetRecvStatusCounts(std::vector<int32_t> counts) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().recv_counts.assign(counts.begin(), counts.end());
}

int32_t NextRecvStatusCount() {
  std::lock_guard<std::mutex> lock(S().mu);
  return PopOrZero(S().recv_counts);
}

void SetRecvValueCounts(std::vector<int32_t> counts) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().value_counts.assign(counts.begin(), counts.end());
}

int32_t NextRecvValueCount() {
  std::lock_guard<std::mutex> lock(S().mu);
  return PopOrZero(S().value_counts);
}

void SetHandles(uint64_t communicator, uint64_t request) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().communicator = communicator;
  S().request = request;
}

uint64_t CommunicatorHandle() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().communicator;
}

uint64_t RequestHandle() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().request;
}

void SetNextRequestHandles(std::vector<uint64_t> handles) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().next_requests.assign(handles.begin(), handles.end());
}

// An empty queue falls back to the handle from SetHandles: {0x10} scripted on top of the defaults
// gives 0x10, then 0x2000.
uint64_t NextRequestHandle() {
  std::lock_guard<std::mutex> lock(S().mu);
  return PopOr<uint64_t>(S().next_requests, S().request);
}

void BlockWaitsUntilAbort(int count) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().waits_to_block = count;
}

void BlockReceivesUntilAbort(int count) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().receives_to_block = count;
}

void BeginBlockedCallsAfterAnAbort(int count) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().begin_after_abort = count;
}

// A call still in the first wait of BlockUntilAbort is not counted yet.
int BlockedWaits() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().blocked_waits;
}

int BlockedReceives() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().blocked_receives;
}

namespace {

// Takes one of the calls a script blocks; false when none is left.
bool TakeBlocked(int& to_block) {
  if (to_block == 0) return false;
  // A positive budget runs down, 2 to 1 to 0, while a negative one is left as it is and so never
  // runs out.
  if (to_block > 0) --to_block;
  return true;
}

// Blocks the calling library function until an abort that came after it
// began (S().mu held through `lock`); `blocked` counts it meanwhile.
void BlockUntilAbort(std::unique_lock<std::mutex>& lock, int& blocked) {
  // Ended by the aborts or Resets the test scripts.
  if (S().begin_after_abort > 0) {
    // This call needs one abort to get past here and another, arriving after it has woken, to end
    // the wait below.
    --S().begin_after_abort;
    const uint64_t entered = S().aborts;
    S().aborted.wait(lock, [entered]() { return S().aborts != entered; });
  }
  const uint64_t seen = S().aborts;
  ++blocked;
  // Comparing with the count read on entry ignores spurious wakeups and aborts that came earlier;
  // wait releases the mutex meanwhile, so AbortWaits can get in.
  S().aborted.wait(lock, [seen]() { return S().aborts != seen; });
  --blocked;
}

}  // namespace

void WaitUntilAbortIfBlocked() {
  std::unique_lock<std::mutex> lock(S().mu);
  if (!TakeBlocked(S().waits_to_block)) return;
  BlockUntilAbort(lock, S().blocked_waits);
}

// True means the call was blocked and then released by an abort or a Reset; false means it was not
// scripted to block.
bool ReceiveUntilAbortIfBlocked() {
  std::unique_lock<std::mutex> lock(S().mu);
  if (!TakeBlocked(S().receives_to_block)) return false;
  BlockUntilAbort(lock, S().blocked_receives);
  return true;
}

void AbortWaits() {
  std::lock_guard<std::mutex> lock(S().mu);
  ++S().aborts;
  S().aborted.notify_all();
}

}  // namespace xcomm
}  // namespace taven_sim
