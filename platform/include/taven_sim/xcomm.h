// Control API of the test builds of the collective-communication libraries
// (platform/xcomm): libxcommd.so and libxcomm.so, opened by the scheduler at
// run time and found through LD_LIBRARY_PATH.
//
// Every library function records its call (taven_sim::Calls, under its own
// name: integer arguments and handles in args, strings in strings), writes
// its out-values from the script below and then answers 0 or the status of
// a fault armed by its name (taven_sim::FailCalls("XcommWaitSome", 1, 20)),
// so that a faulted answer still comes with the scripted out-values.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <vector>

namespace taven_sim {
namespace xcomm {

// Back to the defaults below (waits and receives blocked until an abort are
// let go).
void Reset();

// The statuses XcolPrepareQuery writes, one per call in order; 0 (done) once
// they are used up.
void SetPrepareQueryStatuses(std::vector<int32_t> statuses);
int32_t NextPrepareQueryStatus();

// What XcommWaitSome writes: completion count, first completion index and
// the status record's error (default 1, 0, 0).
struct WaitSomeAnswer {
  int32_t count = 1;
  int32_t index = 0;
  int32_t error = 0;
};
void SetWaitSomeAnswer(const WaitSomeAnswer& answer);
WaitSomeAnswer GetWaitSomeAnswer();

// The element counts the receive calls write into their status records, one
// per call in order; 0 once they are used up. The update receive takes its
// key count from the first list and its value count from the second.
void SetRecvStatusCounts(std::vector<int32_t> counts);
int32_t NextRecvStatusCount();
void SetRecvValueCounts(std::vector<int32_t> counts);
int32_t NextRecvValueCount();

// The handles written by the calls that create one: the communicator
// (XcommInitCsComm) and requests (every call with a request out-value).
// Defaults 0x1000 and 0x2000.
void SetHandles(uint64_t communicator, uint64_t request);
uint64_t CommunicatorHandle();
uint64_t RequestHandle();
// Request handles for the next calls that create one, one per call in order
// (receives and sends alike); RequestHandle() once they are used up.
void SetNextRequestHandles(std::vector<uint64_t> handles);
// The next scripted request handle, or RequestHandle().
uint64_t NextRequestHandle();

// Outstanding sends that only an abort ends: the next `count` calls of
// XcommWaitSome (count < 0: every call) wait, without limit, until
// XcommAbortSelf is called after they began (or Reset()), then answer as
// scripted above.
void BlockWaitsUntilAbort(int count);
// Requests that never come: the next `count` receives (XcommGetLookupRequest,
// XsvcCollRecvLookupRequest, XsvcCollRecvUpdateRequest; count < 0: every
// one) wait, without limit, until XcommAbortSelf is called after they began
// (or Reset()), then answer 20 ("breaked") with nothing received.
void BlockReceivesUntilAbort(int count);
// A call that reaches the library just after an abort: the next `count`
// blocked waits or receives begin only once XcommAbortSelf has been called
// after they were entered, and then wait for a further one.
void BeginBlockedCallsAfterAnAbort(int count);
// The number of waits, and of receives, blocked now (counted from the moment
// each began).
int BlockedWaits();
int BlockedReceives();
// Used by the libraries: XcommWaitSome enters the wait when one is
// scripted; a receive answers 20 when it was blocked and aborted;
// XcommAbortSelf lets every blocked call go.
void WaitUntilAbortIfBlocked();
bool ReceiveUntilAbortIfBlocked();
void AbortWaits();

}  // namespace xcomm
}  // namespace taven_sim
