// Control API of the simulated driver's event scheduling, queue
// subscriptions, process groups and message buffers (taven/hal_esched.h).
//
// The state starts empty at first use: no device attached, no group, no
// priority, no subscription, no live buffer. Devices are those of the
// machine's configuration (TAVEN_SIM_DEVICE_COUNT); a device id at or past
// the count is refused with DRV_ERROR_INVALID_VALUE. Every driver function
// counts its calls, can be failed by name (taven_sim::FailCalls) and records
// its arguments (taven_sim::Calls; halBuffInit keeps the 5632 bytes of the
// zone table in Call::bytes, halBuffCreatePool the 192-byte attribute record,
// halQueueSet the input block, halGrpQuery command 3 the 36-byte query).
// halQueueInit answers 0 (arm a fault with status 10 for the repeat answer).
// halEschedAckEvent keeps its answer in Call::bytes, followed by the reply the
// answer names (u64 address at bytes 32 to 39, u32 length at 40 to 43, copied
// during the call when both are non-zero and the length is at most 64);
// halQueueCreate keeps the 152-byte attributes and answers ids 1, 2, ...;
// halGrpCreate keeps the 136-byte configuration and the name (Call::strings),
// halGrpAddProc and halGrpAttach the name.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "taven/hal_esched.h"

namespace taven_sim {
namespace esched {

// Back to the state of first use; the defaults below are restored too.
void Reset();

std::vector<uint32_t> AttachedDevices();

struct Group {
  uint32_t device = 0;
  uint32_t group = 0;
  uint32_t type = 0;
};
// Groups created so far, in creation order.
std::vector<Group> Groups();

// Event id -> priority set on a device (empty when none).
std::map<uint32_t, int32_t> EventPriorities(uint32_t device);
// The process priority set on a device; -1 when none was set.
int32_t PidPriority(uint32_t device);

struct QueueSubscription {
  bool not_empty = false;  // halQueueSubscribe in force
  uint32_t not_empty_group = 0;
  int32_t not_empty_type = 0;
  bool not_full = false;  // halQueueSubF2NFEvent in force
  uint32_t not_full_group = 0;
};
// The subscriptions of a queue (all clear when it has none).
QueueSubscription Subscription(uint32_t queue);

// What halGrpQuery command 1 writes: these bytes, whatever the pid (default:
// none). A reply longer than the caller's room is refused.
void SetGroupQueryReply(std::vector<uint8_t> bytes);
// One 36-byte reply entry: the name (at most 32 bytes, NUL-padded) and the
// attribute word.
std::vector<uint8_t> GroupQueryEntry(const std::string& name, uint32_t attribute);

// What halGrpQuery command 3 writes for a group on a device: one 16-byte
// entry per address (the address, then 8 zero bytes). Default: nothing, so
// the query answers 0 bytes.
void SetGroupAddresses(const std::string& group, uint32_t device, std::vector<uint64_t> addresses);

// Queues created and not yet destroyed.
std::vector<uint32_t> LiveQueues();

// Pools created and not yet deleted.
uint64_t LivePoolCount();

// Whether a pool hands its freed blocks out again (default off: every
// halMbufAllocByPool makes a new buffer at a new address). On, as a real
// fixed-block pool does: a block freed while its pool lives goes onto the
// pool's free list, and the pool's next allocation hands back the most
// recently freed one at the same address, cleared as a new block is. Blocks
// freed while it was off stay gone.
void SetPoolBlockReuse(bool enabled);

// drvDeviceGetBareTgid's answer (default: the process id).
void SetBareTgid(int tgid);

// Size of the private area of each buffer allocated from now on (default
// 256 bytes).
void SetDefaultPrivSize(uint32_t bytes);
// Buffers allocated and not yet freed (chained ones included).
uint64_t LiveMbufCount();

// Events submitted with halEschedSubmitEvent, in submission order: the
// device and the summary as submitted (its message pointer is not kept) and
// the event record queued for a later wait, message copied. A message longer
// than the record's area is refused with DRV_ERROR_INVALID_VALUE.
struct SubmittedEvent {
  uint32_t device = 0;
  event_summary summary{};
  event_info info{};
};
std::vector<SubmittedEvent> SubmittedEvents();
// Forgets the events submitted so far (queued ones stay queued).
void ClearSubmittedEvents();
// Takes the queued event records out (oldest first); the next call starts
// empty.
std::vector<event_info> TakeQueuedEvents();

// The event bitmaps subscribed on a device's group, by thread index.
std::map<uint32_t, uint64_t> EventSubscriptions(uint32_t device, uint32_t group);

// Upper bound in ms of every halEschedWaitEvent time-out (negative: none,
// the default, or TAVEN_SIM_ESCHED_WAIT_CAP_MS read at first use). Keeps
// loops that wait seconds between checks short in tests.
void SetWaitCapMs(int32_t ms);

// How many events of the next halEschedSubmitEventBatch calls are queued
// (negative: all, the default); the answer is still 0.
void SetBatchAcceptLimit(int32_t count);

// The text drvGetProcessSign writes (default "sim-process-sign").
void SetProcessSign(const std::string& sign);

// --- queue data path -------------------------------------------------------------
// Queues exist at first use, empty, with depth 64 unless set. An enqueue that
// makes a queue non-empty raises event 8 (sub-event: the queue id) into the
// group of its not-empty subscription; a dequeue that takes a full queue
// below its depth raises event 7 into the group of its not-full one. Queued
// buffers still count as live.

// The depth of a queue (buffers it holds at most).
void SetQueueDepth(uint32_t queue, uint32_t depth);
// Puts a buffer at the tail as halQueueEnQueue does (events included);
// false when the queue is full.
bool PushQueue(uint32_t queue, Mbuf* mbuf);
// Takes the buffer at the head (null when empty), as halQueueDeQueue does.
Mbuf* PopQueue(uint32_t queue);
size_t QueueSize(uint32_t queue);
// A new live buffer: `data` as its data (length set), a private area of
// `privSize` bytes whose last 64 bytes are `head` (when privSize >= 64 and
// head is not empty). Freed with halMbufFree.
Mbuf* MakeMbuf(const std::vector<uint8_t>& data, uint32_t privSize, const std::vector<uint8_t>& head = {});

}  // namespace esched
}  // namespace taven_sim
