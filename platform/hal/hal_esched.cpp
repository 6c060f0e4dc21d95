// Driver layer stand-in: event scheduling, queue subscriptions, process
// groups and message buffers, kept in one table per kind (taven_sim/esched.h).
#include "taven/hal_esched.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "taven/hal.h"
#include "taven_sim/esched.h"
#include "taven_sim/internal.h"

// Simulates the driver's event and buffer calls on one process-wide EschedState, guarded by a
// single mutex. Submitted events, and those raised when a subscribed queue stops being empty or
// full, land in one list, from which halEschedWaitEvent and halEschedGetEvent take them. Buffers
// and pools are handed out as raw pointers but owned by the state's maps, so the driver calls look
// a handle up before reading through it. The functions in taven_sim::esched let tests set up and
// inspect the same state. Where a call is recorded, that happens before the mutex is taken.
struct Mbuf {
  // Its size is the capacity: halMbufGetBuffSize reports it, and halMbufSetDataLen lets data_len
  // reach it but not pass it.
  std::vector<uint8_t> data;
  uint64_t data_len = 0;
  // Private area kept apart from the payload, with the size in force when the buffer was made. It
  // may be empty, and halMbufGetPrivInfo then gives a null pointer.
  std::vector<uint8_t> priv;
  Mbuf* head = nullptr;           // the chain it was appended to, if any
  std::vector<Mbuf*> chained;     // on a head: the buffers appended, in order
  BuffPool* pool = nullptr;       // the pool it came from, if any
};

// No storage is set aside when a pool is made: a block is an Mbuf created on demand, and
// block_count is enforced by comparing it with out at allocation.
struct BuffPool {
  uint32_t block_size = 0;
  uint32_t block_count = 0;
  uint32_t out = 0;  // blocks allocated and not yet freed
  // With block reuse on: freed blocks, the most recently freed last.
  std::vector<std::unique_ptr<Mbuf>> free_blocks;
};

namespace {

constexpr uint32_t kDefaultPrivSize = 256;

// The one set of tables behind both the driver calls and the test controls. Methods ending in
// Locked expect the caller to hold mu, which is not recursive, so they must not lock it
// themselves.
struct EschedState {
  std::mutex mu;
  std::set<uint32_t> attached;
  std::vector<taven_sim::esched::Group> groups;
  std::map<uint32_t, std::map<uint32_t, int32_t>> event_priorities;
  std::map<uint32_t, int32_t> pid_priorities;
  std::map<uint32_t, taven_sim::esched::QueueSubscription> subscriptions;
  // Raw bytes that halGrpQuery hands back for the groups of a process; empty gives a successful
  // reply of length 0.
  std::vector<uint8_t> group_reply;
  // While false, drvDeviceGetBareTgid answers with the real process id and tgid is ignored.
  bool tgid_set = false;
  int tgid = 0;
  bool buff_initialised = false;
  uint32_t priv_size = kDefaultPrivSize;
  bool reuse_blocks = false;
  // Owner of the buffers in use, keyed by their own address. A handle missing here is rejected by
  // the driver calls without being dereferenced.
  std::map<Mbuf*, std::unique_ptr<Mbuf>> live;
  std::map<BuffPool*, std::unique_ptr<BuffPool>> pools;
  std::map<std::pair<std::string, uint32_t>, std::vector<uint64_t>> group_addresses;
  std::vector<taven_sim::esched::SubmittedEvent> submitted;
  // Events not yet taken by a waiter or a test, oldest first, with their
  // device.
  std::deque<std::pair<uint32_t, event_info>> queued;
  // A thread inside halEschedWaitEvent: woken alone by an event its bitmap
  // holds, so that one event does not wake every waiter of the group.
  struct Waiter {
    uint32_t device;
    uint32_t group;
    uint32_t thread;
    std::condition_variable cv;
    // Set under mu by whoever wakes the waiter and cleared by the waiter before it sleeps, so a
    // spurious wake-up is told apart from a real one.
    bool signalled = false;
  };
  // Points at Waiter objects on the stacks of the threads inside halEschedWaitEvent; each removes
  // itself before it returns.
  std::list<Waiter*> waiters;
  // (device, group, thread index) -> event bitmap.
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint64_t> event_subscriptions;
  // Upper limit on a wait, in milliseconds; negative means no cap.
  int32_t wait_cap_ms = InitialWaitCap();
  // Largest number of events a batch submission accepts; negative accepts the whole batch.
  int32_t batch_accept = -1;
  std::string process_sign = "sim-process-sign";
  // The queue data path: buffers per queue id, oldest first, and depths.
  std::map<uint32_t, std::deque<Mbuf*>> queues;
  // Only queues given a depth by SetQueueDepth appear; the others use kDefaultQueueDepth.
  std::map<uint32_t, uint32_t> queue_depths;
  // Queues made by halQueueCreate, and the next id it hands out.
  std::set<uint32_t> created_queues;
  uint32_t next_queue = 1;

  // Unset or empty gives -1, no cap. The text 250 gives 250; text that does not start with a
  // number makes strtol return 0, so waits return after one look at the queued events.
  static int32_t InitialWaitCap() {
    const char* text = std::getenv("TAVEN_SIM_ESCHED_WAIT_CAP_MS");
    return text == nullptr || *text == '\0' ? -1 : static_cast<int32_t>(std::strtol(text, nullptr, 10));
  }

  // mu held. Whether thread `thread` of the group receives `info`.
  bool SubscribedLocked(uint32_t device, uint32_t group, uint32_t thread, const event_info& info) const {
    // The bitmap has 64 bits, so ids from 64 up are turned away before the shift, which would be
    // undefined for them.
    if (info.grp_id != group || info.event_id >= 64) return false;
    auto it = event_subscriptions.find(std::make_tuple(device, group, thread));
    // Bit n stands for event id n: a bitmap of 6 (binary 110) receives ids 1 and 2 but not 0. A
    // thread that never subscribed receives nothing.
    return it != event_subscriptions.end() && (it->second >> info.event_id & 1u) != 0;
  }

  // mu held. Queues one event record and wakes one waiter that receives it.
  void QueueLocked(uint32_t device, const event_info& info) {
    // The event is stored first, whether or not a thread waits for it, so a later wait or get can
    // still find it.
    queued.emplace_back(device, info);
    // Waiters already signalled are passed over, as they have a wake-up pending. Two events queued
    // in a row thus wake two different threads where two are eligible.
    for (Waiter* waiter : waiters) {
      if (waiter->signalled || waiter->device != device ||
          !SubscribedLocked(device, waiter->group, waiter->thread, info)) {
        continue;
      }
      waiter->signalled = true;
      waiter->cv.notify_one();
      return;
    }
  }

  // mu held. Wakes every waiter (a reset, a new cap or bitmap).
  void WakeAllLocked() {
    for (Waiter* waiter : waiters) {
      waiter->signalled = true;
      waiter->cv.notify_one();
    }
  }

  // mu held. The first queued event that `match` accepts, taken out.
  template <typename Match>
  bool TakeLocked(const Match& match, event_info* out) {
    for (auto it = queued.begin(); it != queued.end(); ++it) {
      if (!match(it->first, it->second)) continue;
      *out = it->second;
      queued.erase(it);
      return true;
    }
    return false;
  }

  // mu held. Puts the tables back to their starting state, including the wait cap from the
  // environment.
  void ResetLocked() {
    submitted.clear();
    queued.clear();
    event_subscriptions.clear();
    wait_cap_ms = InitialWaitCap();
    batch_accept = -1;
    process_sign = "sim-process-sign";
    // The waiters list itself is kept: its entries belong to threads still inside
    // halEschedWaitEvent, which wake, look at the emptied tables and go on waiting or time out.
    WakeAllLocked();
    attached.clear();
    groups.clear();
    event_priorities.clear();
    pid_priorities.clear();
    subscriptions.clear();
    group_reply.clear();
    tgid_set = false;
    buff_initialised = false;
    priv_size = kDefaultPrivSize;
    reuse_blocks = false;
    live.clear();
    pools.clear();
    group_addresses.clear();
    queues.clear();
    queue_depths.clear();
    created_queues.clear();
    next_queue = 1;
  }

  // mu held. Drops a buffer and gives its block back to its pool (onto the
  // pool's free list when blocks are reused).
  void EraseLocked(Mbuf* handle) {
    auto it = live.find(handle);
    if (it == live.end()) return;
    // A buffer made without a pool has a null pool pointer, and halBuffDeletePool sets it to null
    // for blocks still out, so neither matches a key here.
    auto pool = pools.find(it->second->pool);
    if (pool != pools.end()) {
      if (pool->second->out > 0) --pool->second->out;
      // Moving the owner out keeps the block alive at its address in the pool; the map entry, left
      // with an empty pointer, is erased next.
      if (reuse_blocks) pool->second->free_blocks.push_back(std::move(it->second));
    }
    live.erase(it);
  }

  // mu held. The live buffer behind a handle, or null.
  Mbuf* FindLocked(Mbuf* handle) {
    auto it = live.find(handle);
    return it == live.end() ? nullptr : it->second.get();
  }
};

EschedState& S();

constexpr uint32_t kDefaultQueueDepth = 64;

// mu held. The queue event of a subscribed queue into its group.
void RaiseQueueEventLocked(uint32_t device, uint32_t queue, uint32_t eventId, uint32_t group) {
  event_info info{};
  info.event_id = eventId;
  info.subevent_id = queue;
  info.pid = getpid();
  info.grp_id = group;
  S().QueueLocked(device, info);
}

// mu held. Appends a live buffer; DRV_ERROR_QUEUE_FULL at the depth.
drvError_t PushLocked(uint32_t device, uint32_t queue, Mbuf* mbuf) {
  auto depth = S().queue_depths.find(queue);
  const uint32_t limit = depth == S().queue_depths.end() ? kDefaultQueueDepth : depth->second;
  std::deque<Mbuf*>& q = S().queues[queue];
  // With the default depth, the 64th buffer is accepted and the 65th refused; a depth of 0 refuses
  // every push.
  if (q.size() >= limit) return DRV_ERROR_QUEUE_FULL;
  q.push_back(mbuf);
  auto sub = S().subscriptions.find(queue);
  // Size 1 right after the push means the queue was empty before it; pushes onto a queue that
  // already held buffers raise nothing.
  if (q.size() == 1 && sub != S().subscriptions.end() && sub->second.not_empty) {
    RaiseQueueEventLocked(device, queue, EVENT_QUEUE_E2NE, sub->second.not_empty_group);
  }
  return DRV_ERROR_NONE;
}

// mu held. The head buffer or null.
Mbuf* PopLocked(uint32_t device, uint32_t queue) {
  std::deque<Mbuf*>& q = S().queues[queue];
  if (q.empty()) return nullptr;
  auto depth = S().queue_depths.find(queue);
  const uint32_t limit = depth == S().queue_depths.end() ? kDefaultQueueDepth : depth->second;
  // Read before the removal, as the event marks the step from full to not full: at depth 64, the
  // pop from 64 to 63 buffers raises it and the next does not. A queue above a lowered depth
  // counts as full too.
  const bool wasFull = q.size() >= limit;
  Mbuf* mbuf = q.front();
  q.pop_front();
  auto sub = S().subscriptions.find(queue);
  if (wasFull && sub != S().subscriptions.end() && sub->second.not_full) {
    RaiseQueueEventLocked(device, queue, EVENT_QUEUE_F2NF, sub->second.not_full_group);
  }
  return mbuf;
}

EschedState& S() {
  // Never destroyed: buffers may be freed from other libraries' static
  // destructors.
  static EschedState* state = new EschedState();
  return *state;
}

// Devices are numbered from 0, so with a device_count of 2 the ids 0 and 1 pass.
bool KnownDevice(uint32_t devId) { return devId < taven_sim::GetConfig().device_count; }

int64_t Addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

namespace taven_sim {
namespace esched {

// Mbuf and BuffPool handles given out earlier are dead after this, as their owners in live and
// pools are cleared.
void Reset() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().ResetLocked();
}

std::vector<uint32_t> AttachedDevices() {
  std::lock_guard<std::mutex> lock(S().mu);
  return std::vector<uint32_t>(S().attached.begin(), S().attached.end());
}

std::vector<Group> Groups() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().groups;
}

std::map<uint32_t, int32_t> EventPriorities(uint32_t device) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().event_priorities.find(device);
  return it == S().event_priorities.end() ? std::map<uint32_t, int32_t>{} : it->second;
}

int32_t PidPriority(uint32_t device) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().pid_priorities.find(device);
  return it == S().pid_priorities.end() ? -1 : it->second;
}

// A queue without an entry gives a default one; the lookup uses find, so asking does not create
// it.
QueueSubscription Subscription(uint32_t queue) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().subscriptions.find(queue);
  return it == S().subscriptions.end() ? QueueSubscription{} : it->second;
}

void SetGroupQueryReply(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().group_reply = std::move(bytes);
}

// Builds one entry for the bytes given to SetGroupQueryReply: the name in the first 32 bytes,
// padded with zeros, then the attribute word. A longer name is cut at 32 bytes and then has no
// terminator.
std::vector<uint8_t> GroupQueryEntry(const std::string& name, uint32_t attribute) {
  std::vector<uint8_t> entry(GRP_QUERY_ENTRY_BYTES, 0);
  std::memcpy(entry.data(), name.data(), std::min<size_t>(name.size(), 32));
  std::memcpy(entry.data() + 32, &attribute, sizeof(attribute));
  return entry;
}

void SetBareTgid(int tgid) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().tgid_set = true;
  S().tgid = tgid;
}

void SetDefaultPrivSize(uint32_t bytes) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().priv_size = bytes;
}

uint64_t LiveMbufCount() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().live.size();
}

void SetGroupAddresses(const std::string& group, uint32_t device, std::vector<uint64_t> addresses) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().group_addresses[{group, device}] = std::move(addresses);
}

std::vector<SubmittedEvent> SubmittedEvents() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().submitted;
}

void ClearSubmittedEvents() {
  std::lock_guard<std::mutex> lock(S().mu);
  S().submitted.clear();
}

// Drains the events in order, without their device ids; a thread that waits for one of them no
// longer finds it.
std::vector<event_info> TakeQueuedEvents() {
  std::lock_guard<std::mutex> lock(S().mu);
  std::vector<event_info> out;
  for (const auto& entry : S().queued) out.push_back(entry.second);
  S().queued.clear();
  return out;
}

std::map<uint32_t, uint64_t> EventSubscriptions(uint32_t device, uint32_t group) {
  std::lock_guard<std::mutex> lock(S().mu);
  std::map<uint32_t, uint64_t> out;
  for (const auto& entry : S().event_subscriptions) {
    if (std::get<0>(entry.first) == device && std::get<1>(entry.first) == group) {
      out[std::get<2>(entry.first)] = entry.second;
    }
  }
  return out;
}

// In milliseconds; a negative value removes the cap, and 0 makes a wait look once and return.
void SetWaitCapMs(int32_t ms) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().wait_cap_ms = ms;
  S().WakeAllLocked();
}

// A limit of 3 makes a batch of 5 queue three events and report 3, still with success.
void SetBatchAcceptLimit(int32_t count) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().batch_accept = count;
}

void SetProcessSign(const std::string& sign) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().process_sign = sign;
}

void SetQueueDepth(uint32_t queue, uint32_t depth) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().queue_depths[queue] = depth;
}

// Goes in as device 0, so an event it raises reaches only waiters on device 0. The handle is not
// looked up here; it must come from MakeMbuf or a driver allocation and still be live.
bool PushQueue(uint32_t queue, Mbuf* mbuf) {
  std::lock_guard<std::mutex> lock(S().mu);
  return PushLocked(0, queue, mbuf) == DRV_ERROR_NONE;
}

// Null for an empty queue. It counts as device 0 and can raise the not-full event just as
// halQueueDeQueue does.
Mbuf* PopQueue(uint32_t queue) {
  std::lock_guard<std::mutex> lock(S().mu);
  return PopLocked(0, queue);
}

size_t QueueSize(uint32_t queue) {
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().queues.find(queue);
  return it == S().queues.end() ? 0 : it->second.size();
}

Mbuf* MakeMbuf(const std::vector<uint8_t>& data, uint32_t privSize, const std::vector<uint8_t>& head) {
  std::unique_ptr<Mbuf> buffer(new Mbuf());
  // Empty data still gets one zero byte of storage, so the buffer has an address, while data_len
  // stays 0.
  buffer->data = data.empty() ? std::vector<uint8_t>(1, 0) : data;
  buffer->data_len = data.size();
  buffer->priv.assign(privSize, 0);
  // The head goes into the last 64 bytes of the private area: with privSize 256 it starts at
  // offset 192. A smaller area gets none, and a longer head is cut.
  if (privSize >= 64 && !head.empty()) {
    std::memcpy(buffer->priv.data() + privSize - 64, head.data(), std::min<size_t>(head.size(), 64));
  }
  std::lock_guard<std::mutex> lock(S().mu);
  // Taken before the move, since buffer is empty once the map owns the object.
  Mbuf* handle = buffer.get();
  S().live.emplace(handle, std::move(buffer));
  return handle;
}

std::vector<uint32_t> LiveQueues() {
  std::lock_guard<std::mutex> lock(S().mu);
  return std::vector<uint32_t>(S().created_queues.begin(), S().created_queues.end());
}

uint64_t LivePoolCount() {
  std::lock_guard<std::mutex> lock(S().mu);
  return S().pools.size();
}

// Decides whether a freed block is kept by its pool; blocks already kept are still handed out
// after this is turned off.
void SetPoolBlockReuse(bool enabled) {
  std::lock_guard<std::mutex> lock(S().mu);
  S().reuse_blocks = enabled;
}

}  // namespace esched
}  // namespace taven_sim

extern "C" {

// --- event scheduling --------------------------------------------------------

drvError_t halEschedAttachDevice(uint32_t devId) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedAttachDevice");
  // Recorded before the checks, so a refused call shows up in the record too.
  taven_sim::internal::RecordArgs("halEschedAttachDevice", {devId});
  if (!KnownDevice(devId)) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  // insert reports whether the id was new, so a second attach gets its own error code and changes
  // nothing.
  return S().attached.insert(devId).second ? DRV_ERROR_NONE : DRV_ERROR_ESCHED_ALREADY_ATTACHED;
}

drvError_t halEschedDettachDevice(uint32_t devId) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedDettachDevice");
  taven_sim::internal::RecordArgs("halEschedDettachDevice", {devId});
  std::lock_guard<std::mutex> lock(S().mu);
  // Detaching a device that is not attached fails. Groups, priorities and bitmaps of the device
  // stay stored.
  return S().attached.erase(devId) == 1 ? DRV_ERROR_NONE : DRV_ERROR_INVALID_VALUE;
}

drvError_t halEschedCreateGrp(uint32_t devId, uint32_t grpId, uint32_t type) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedCreateGrp");
  taven_sim::internal::RecordArgs("halEschedCreateGrp", {devId, grpId, type});
  std::lock_guard<std::mutex> lock(S().mu);
  if (S().attached.count(devId) == 0) return DRV_ERROR_INVALID_VALUE;
  S().groups.push_back(taven_sim::esched::Group{devId, grpId, type});
  return DRV_ERROR_NONE;
}

drvError_t halEschedSetEventPriority(uint32_t devId, event_id eventId, schedule_priority priority) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedSetEventPriority");
  taven_sim::internal::RecordArgs("halEschedSetEventPriority", {devId, eventId, priority});
  std::lock_guard<std::mutex> lock(S().mu);
  if (S().attached.count(devId) == 0) return DRV_ERROR_INVALID_VALUE;
  S().event_priorities[devId][eventId] = priority;
  return DRV_ERROR_NONE;
}

drvError_t halEschedSetPidPriority(uint32_t devId, schedule_priority priority) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedSetPidPriority");
  taven_sim::internal::RecordArgs("halEschedSetPidPriority", {devId, priority});
  if (!KnownDevice(devId)) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  S().pid_priorities[devId] = priority;
  return DRV_ERROR_NONE;
}

}  // extern "C"

namespace {

// A null message is fine when msg_len is 0; otherwise both the pointer and the length limit must
// hold before MakeRecord copies from it.
bool BadSummary(const event_summary* event) {
  return event == nullptr || event->msg_len > EVENT_MAX_MSG_LEN || (event->msg_len != 0 && event->msg == nullptr);
}

// The record kept of a submitted summary (its message copied).
taven_sim::esched::SubmittedEvent MakeRecord(uint32_t devId, const event_summary* event) {
  taven_sim::esched::SubmittedEvent record;
  record.device = devId;
  record.summary = *event;
  // The record can outlive the caller's message, so the pointer is cleared; the bytes are kept in
  // info.msg.
  record.summary.msg = nullptr;
  record.info.event_id = event->event_id;
  record.info.subevent_id = event->subevent_id;
  record.info.pid = event->pid;
  record.info.grp_id = event->grp_id;
  record.info.msg_len = event->msg_len;
  if (event->msg_len != 0) std::memcpy(record.info.msg, event->msg, event->msg_len);
  return record;
}

// The wait time-out after the cap; negative waits without limit.
int32_t CappedTimeout(int32_t timeout, int32_t cap) {
  // With a cap of 100, a time-out of 500 or -1 becomes 100 and one of 50 stays 50.
  if (cap < 0) return timeout;
  return timeout < 0 ? cap : std::min(timeout, cap);
}

}  // namespace

extern "C" {

drvError_t halEschedSubmitEvent(uint32_t devId, event_summary* event) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedSubmitEvent");
  // A null event is recorded as sub-event -1, since this runs before BadSummary.
  taven_sim::internal::RecordArgs("halEschedSubmitEvent",
                                  {devId, event == nullptr ? -1 : static_cast<int64_t>(event->subevent_id)});
  if (BadSummary(event)) return DRV_ERROR_INVALID_VALUE;
  const taven_sim::esched::SubmittedEvent record = MakeRecord(devId, event);
  std::lock_guard<std::mutex> lock(S().mu);
  // Without call recording the event is still queued for waiters but leaves no entry in
  // SubmittedEvents.
  if (taven_sim::CallRecording()) S().submitted.push_back(record);
  S().QueueLocked(devId, record.info);
  return DRV_ERROR_NONE;
}

drvError_t halEschedSubmitEventBatch(uint32_t devId, uint32_t flag, event_summary* event, uint32_t count,
                                     uint32_t* succCount) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedSubmitEventBatch");
  taven_sim::internal::RecordArgs("halEschedSubmitEventBatch",
                                  {devId, flag, count, event == nullptr ? -1 : static_cast<int64_t>(event->event_id)});
  if (BadSummary(event) || succCount == nullptr) return DRV_ERROR_INVALID_VALUE;
  const taven_sim::esched::SubmittedEvent record = MakeRecord(devId, event);
  std::lock_guard<std::mutex> lock(S().mu);
  // One summary stands for the whole batch: event is not an array, and the same record is queued
  // as many times as accepted says.
  uint32_t accepted = count;
  if (S().batch_accept >= 0) accepted = std::min<uint32_t>(count, static_cast<uint32_t>(S().batch_accept));
  for (uint32_t i = 0; i < accepted; ++i) {
    S().submitted.push_back(record);
    S().QueueLocked(devId, record.info);
  }
  *succCount = accepted;
  // A partial batch is still a success; the caller compares *succCount with count to notice it.
  return DRV_ERROR_NONE;
}

drvError_t halEschedAckEvent(uint32_t devId, event_id eventId, uint32_t subeventId, char* msg, uint32_t len) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedAckEvent");
  // Offsets in the message of a reply address (8 bytes) and, right after it, a reply length (4
  // bytes).
  constexpr uint32_t kReplyAddrAt = 32;
  constexpr uint32_t kReplyLenAt = 40;
  constexpr uint32_t kReplyLenMax = 64;
  taven_sim::Call call;
  call.function = "halEschedAckEvent";
  call.args = {devId, eventId, subeventId, len};
  // The bytes are gathered only while recording, so otherwise the reply address is not read.
  if (msg != nullptr && taven_sim::CallRecording()) {
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(msg);
    call.bytes.assign(raw, raw + len);
    // 44 bytes are the least that hold both fields; memcpy is used because msg need not be aligned
    // for them.
    if (len >= kReplyLenAt + sizeof(uint32_t)) {
      uint64_t replyAddr = 0;
      uint32_t replyLen = 0;
      std::memcpy(&replyAddr, raw + kReplyAddrAt, sizeof(replyAddr));
      std::memcpy(&replyLen, raw + kReplyLenAt, sizeof(replyLen));
      // The reply is appended after the message itself: a 44-byte message with a 16-byte reply
      // gives 60 recorded bytes. A length above 64 adds nothing.
      if (replyAddr != 0 && replyLen != 0 && replyLen <= kReplyLenMax) {
        const uint8_t* reply = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(replyAddr));
        call.bytes.insert(call.bytes.end(), reply, reply + replyLen);
      }
    }
  }
  taven_sim::RecordCall(call);
  return msg == nullptr || len == 0 ? DRV_ERROR_INVALID_VALUE : DRV_ERROR_NONE;
}

drvError_t halEschedSubscribeEvent(uint32_t devId, uint32_t grpId, uint32_t threadId, uint64_t eventBitmap) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedSubscribeEvent");
  taven_sim::internal::RecordArgs("halEschedSubscribeEvent",
                                  {devId, grpId, threadId, static_cast<int64_t>(eventBitmap)});
  std::lock_guard<std::mutex> lock(S().mu);
  if (S().attached.count(devId) == 0) return DRV_ERROR_INVALID_VALUE;
  S().event_subscriptions[std::make_tuple(devId, grpId, threadId)] = eventBitmap;
  // Events queued before this call may match the new bitmap, so waiting threads look again.
  S().WakeAllLocked();
  return DRV_ERROR_NONE;
}

drvError_t halEschedWaitEvent(uint32_t devId, uint32_t grpId, uint32_t threadId, int32_t timeout,
                              event_info* event) {
  // Not recorded: worker loops wait without end.
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedWaitEvent");
  if (event == nullptr) return DRV_ERROR_INVALID_VALUE;
  std::unique_lock<std::mutex> lock(S().mu);
  const auto match = [devId, grpId, threadId](uint32_t device, const event_info& info) {
    return device == devId && S().SubscribedLocked(devId, grpId, threadId, info);
  };
  // An event already queued is returned at once, even with a time-out of 0.
  if (S().TakeLocked(match, event)) return DRV_ERROR_NONE;
  const int32_t limit = CappedTimeout(timeout, S().wait_cap_ms);
  if (limit == 0) return DRV_ERROR_ESCHED_WAIT_TIMEOUT;
  // Fixed once, so repeated wake-ups do not stretch the wait. With a negative limit it is not
  // used.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit < 0 ? 0 : limit);
  // Lives on this thread's stack, so it must be out of the waiters list before the function
  // returns.
  EschedState::Waiter self{devId, grpId, threadId, {}, false};
  // The latest waiter first: the thread most likely still on a CPU.
  auto position = S().waiters.insert(S().waiters.begin(), &self);
  bool taken = false;
  // A wake-up is only a hint: another thread may have taken the event first, so the queued events
  // are searched again after each one.
  while (!(taken = S().TakeLocked(match, event))) {
    // Cleared while mu is still held, so a signal sent once the wait releases mu is not lost. Left
    // set, it would make the wait return at once.
    self.signalled = false;
    if (limit < 0) {
      self.cv.wait(lock, [&self] { return self.signalled; });
    } else if (!self.cv.wait_until(lock, deadline, [&self] { return self.signalled; })) {
      taken = S().TakeLocked(match, event);
      break;
    }
  }
  // The list iterator stays valid while other waiters come and go, and mu is held again here.
  S().waiters.erase(position);
  return taken ? DRV_ERROR_NONE : DRV_ERROR_ESCHED_WAIT_TIMEOUT;
}

drvError_t halEschedGetEvent(uint32_t devId, uint32_t grpId, uint32_t threadId, event_id eventId,
                             event_info* event) {
  TAVEN_SIM_RETURN_IF_FAULTED("halEschedGetEvent");
  taven_sim::internal::RecordArgs("halEschedGetEvent", {devId, grpId, threadId, eventId});
  if (event == nullptr) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  // Neither the bitmap nor threadId matters: a thread can fetch an event by group and id, without
  // waiting.
  const auto match = [devId, grpId, eventId](uint32_t device, const event_info& info) {
    return device == devId && info.grp_id == grpId && info.event_id == eventId;
  };
  return S().TakeLocked(match, event) ? DRV_ERROR_NONE : DRV_ERROR_ESCHED_NO_EVENT;
}

// --- queue event subscriptions -------------------------------------------------

drvError_t halQueueSubscribe(uint32_t devId, uint32_t qid, uint32_t groupId, int32_t type) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueSubscribe");
  taven_sim::internal::RecordArgs("halQueueSubscribe", {devId, qid, groupId, type});
  if (!KnownDevice(devId)) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  // operator[] makes the entry on first use; the not-full half of an existing one is untouched, so
  // the two subscriptions are independent.
  taven_sim::esched::QueueSubscription& sub = S().subscriptions[qid];
  sub.not_empty = true;
  sub.not_empty_group = groupId;
  sub.not_empty_type = type;
  return DRV_ERROR_NONE;
}

drvError_t halQueueUnsubscribe(uint32_t devId, uint32_t qid) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueUnsubscribe");
  taven_sim::internal::RecordArgs("halQueueUnsubscribe", {devId, qid});
  if (!KnownDevice(devId)) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  // Succeeds for a queue that was never subscribed as well; the not-full subscription stays.
  S().subscriptions[qid].not_empty = false;
  return DRV_ERROR_NONE;
}

drvError_t halQueueSubF2NFEvent(uint32_t devId, uint32_t qid, uint32_t groupId) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueSubF2NFEvent");
  taven_sim::internal::RecordArgs("halQueueSubF2NFEvent", {devId, qid, groupId});
  if (!KnownDevice(devId)) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  taven_sim::esched::QueueSubscription& sub = S().subscriptions[qid];
  sub.not_full = true;
  sub.not_full_group = groupId;
  return DRV_ERROR_NONE;
}

drvError_t halQueueUnsubF2NFEvent(uint32_t devId, uint32_t qid) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueUnsubF2NFEvent");
  taven_sim::internal::RecordArgs("halQueueUnsubF2NFEvent", {devId, qid});
  if (!KnownDevice(devId)) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  S().subscriptions[qid].not_full = false;
  return DRV_ERROR_NONE;
}

// --- queue data path ----------------------------------------------------------------

drvError_t halQueueEnQueue(uint32_t devId, uint32_t qid, void* mbuf) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueEnQueue");
  taven_sim::internal::RecordArgs("halQueueEnQueue", {devId, qid, Addr(mbuf)});
  if (!KnownDevice(devId)) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* handle = static_cast<Mbuf*>(mbuf);
  // Only live handles go in: a freed or unknown pointer is refused without being dereferenced.
  if (S().FindLocked(handle) == nullptr) return DRV_ERROR_INVALID_VALUE;
  // Ids not made by halQueueCreate work too, as the queue's list is created on its first push.
  return PushLocked(devId, qid, handle);
}

drvError_t halQueueDeQueue(uint32_t devId, uint32_t qid, void** mbuf) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueDeQueue");
  taven_sim::internal::RecordArgs("halQueueDeQueue", {devId, qid});
  if (!KnownDevice(devId) || mbuf == nullptr) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* handle = PopLocked(devId, qid);
  if (handle == nullptr) return DRV_ERROR_QUEUE_EMPTY;
  *mbuf = handle;
  return DRV_ERROR_NONE;
}

// --- queues ----------------------------------------------------------------------

drvError_t halQueueInit(uint32_t devId) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueInit");
  taven_sim::internal::RecordArgs("halQueueInit", {devId});
  return KnownDevice(devId) ? DRV_ERROR_NONE : DRV_ERROR_INVALID_VALUE;
}

drvError_t halQueueCreate(uint32_t devId, const QueueAttr* attr, uint32_t* qid) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueCreate");
  // The attributes are recorded but do not set the depth, which comes from SetQueueDepth or the
  // default.
  taven_sim::internal::RecordArgsAndBytes("halQueueCreate", {devId, Addr(qid)}, attr, sizeof(QueueAttr));
  if (!KnownDevice(devId) || attr == nullptr || qid == nullptr) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  // Ids start at 1 and are not given out again after halQueueDestroy; a reset starts them over.
  const uint32_t id = S().next_queue++;
  S().created_queues.insert(id);
  *qid = id;
  return DRV_ERROR_NONE;
}

drvError_t halQueueDestroy(uint32_t devId, uint32_t qid) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueDestroy");
  taven_sim::internal::RecordArgs("halQueueDestroy", {devId, qid});
  if (!KnownDevice(devId)) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  return S().created_queues.erase(qid) == 1 ? DRV_ERROR_NONE : DRV_ERROR_INVALID_VALUE;
}

drvError_t halQueueAttach(uint32_t devId, uint32_t qid, int32_t timeout) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueAttach");
  taven_sim::internal::RecordArgs("halQueueAttach", {devId, qid, timeout});
  return KnownDevice(devId) ? DRV_ERROR_NONE : DRV_ERROR_INVALID_VALUE;
}

drvError_t halQueueSet(uint32_t devId, uint32_t cmd, QueueSetInputPara* input) {
  TAVEN_SIM_RETURN_IF_FAULTED("halQueueSet");
  taven_sim::internal::RecordArgsAndBytes("halQueueSet", {devId, cmd}, input == nullptr ? nullptr : input->inBuff,
                                          input == nullptr ? 0 : input->inLen);
  return input == nullptr || input->inBuff == nullptr ? DRV_ERROR_INVALID_VALUE : DRV_ERROR_NONE;
}

// --- process groups ------------------------------------------------------------

namespace {

// Command 3: the block addresses of a group on a device.
drvError_t GroupAddrQuery(void* inBuff, uint32_t inLen, void* outBuff, uint32_t* outLen) {
  taven_sim::internal::RecordArgsAndBytes("halGrpQuery", {GRP_QUERY_GROUP_ADDR_INFO, 0, inLen},
                                          inLen == GRP_QUERY_ENTRY_BYTES ? inBuff : nullptr, inLen);
  if (inBuff == nullptr || inLen != GRP_QUERY_ENTRY_BYTES || outBuff == nullptr || outLen == nullptr) {
    return DRV_ERROR_INVALID_VALUE;
  }
  const char* raw = static_cast<const char*>(inBuff);
  // A name of the full 32 bytes has no terminator, so strnlen stops the read there.
  const std::string name(raw, strnlen(raw, 32));
  uint32_t device = 0;
  std::memcpy(&device, raw + 32, sizeof(device));
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().group_addresses.find({name, device});
  const size_t count = it == S().group_addresses.end() ? 0 : it->second.size();
  // *outLen is the capacity on entry and the number of bytes written on return. An unknown group
  // gives count 0, a success with length 0.
  if (count * GRP_QUERY_ADDR_ENTRY_BYTES > *outLen) return DRV_ERROR_INVALID_VALUE;
  uint8_t* out = static_cast<uint8_t*>(outBuff);
  for (size_t i = 0; i < count; ++i) {
    std::memset(out + i * GRP_QUERY_ADDR_ENTRY_BYTES, 0, GRP_QUERY_ADDR_ENTRY_BYTES);
    std::memcpy(out + i * GRP_QUERY_ADDR_ENTRY_BYTES, &it->second[i], sizeof(uint64_t));
  }
  *outLen = static_cast<uint32_t>(count * GRP_QUERY_ADDR_ENTRY_BYTES);
  return DRV_ERROR_NONE;
}

}  // namespace

drvError_t halGrpQuery(uint32_t cmd, void* inBuff, uint32_t inLen, void* outBuff, uint32_t* outLen) {
  TAVEN_SIM_RETURN_IF_FAULTED("halGrpQuery");
  // This command has its own input layout, so it branches off before the input is read as a pid.
  if (cmd == GRP_QUERY_GROUP_ADDR_INFO) return GroupAddrQuery(inBuff, inLen, outBuff, outLen);
  uint32_t pid = 0;
  // Read for the record before the exact length is checked below; a short or missing input is
  // recorded as pid 0.
  if (inBuff != nullptr && inLen >= sizeof(pid)) std::memcpy(&pid, inBuff, sizeof(pid));
  taven_sim::internal::RecordArgs("halGrpQuery", {cmd, pid, inLen});
  if (cmd != GRP_QUERY_GROUPS_OF_PROCESS || inBuff == nullptr || inLen != sizeof(pid) || outBuff == nullptr ||
      outLen == nullptr) {
    return DRV_ERROR_INVALID_VALUE;
  }
  std::lock_guard<std::mutex> lock(S().mu);
  // The reply set by SetGroupQueryReply must fit whole, or nothing is written. The pid does not
  // select it.
  if (S().group_reply.size() > *outLen) return DRV_ERROR_INVALID_VALUE;
  if (!S().group_reply.empty()) std::memcpy(outBuff, S().group_reply.data(), S().group_reply.size());
  *outLen = static_cast<uint32_t>(S().group_reply.size());
  return DRV_ERROR_NONE;
}

namespace {

// A group call that records the group's name and `args`.
void RecordGroupCall(const char* function, const char* name, std::initializer_list<int64_t> args,
                     const void* record = nullptr, size_t recordLen = 0) {
  if (!taven_sim::CallRecording()) return;
  taven_sim::Call call;
  call.function = function;
  call.args = args;
  call.strings = {name == nullptr ? std::string() : std::string(name)};
  if (record != nullptr) {
    const uint8_t* raw = static_cast<const uint8_t*>(record);
    call.bytes.assign(raw, raw + recordLen);
  }
  taven_sim::RecordCall(call);
}

}  // namespace

drvError_t halGrpCreate(const char* name, GroupCfg* cfg) {
  TAVEN_SIM_RETURN_IF_FAULTED("halGrpCreate");
  RecordGroupCall("halGrpCreate", name, {}, cfg, cfg == nullptr ? 0 : sizeof(GroupCfg));
  return name == nullptr || cfg == nullptr ? DRV_ERROR_INVALID_VALUE : DRV_ERROR_NONE;
}

drvError_t halGrpAddProc(const char* name, int pid, GroupShareAttr attr) {
  TAVEN_SIM_RETURN_IF_FAULTED("halGrpAddProc");
  uint32_t word = 0;
  // Copies the attribute's first four bytes into a plain number, so its raw bits go into the
  // record.
  std::memcpy(&word, &attr, sizeof(word));
  RecordGroupCall("halGrpAddProc", name, {pid, word});
  return name == nullptr ? DRV_ERROR_INVALID_VALUE : DRV_ERROR_NONE;
}

drvError_t halGrpAttach(const char* name, int32_t timeout) {
  TAVEN_SIM_RETURN_IF_FAULTED("halGrpAttach");
  RecordGroupCall("halGrpAttach", name, {timeout});
  return name == nullptr ? DRV_ERROR_INVALID_VALUE : DRV_ERROR_NONE;
}

// --- message buffers -------------------------------------------------------------

drvError_t halBuffInit(BuffCfg* cfg) {
  TAVEN_SIM_RETURN_IF_FAULTED("halBuffInit");
  taven_sim::internal::RecordArgsAndBytes("halBuffInit", {Addr(cfg)}, cfg, sizeof(BuffCfg));
  if (cfg == nullptr) return DRV_ERROR_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(S().mu);
  // One initialisation per reset: a second call fails, while a null cfg fails earlier and does not
  // count as one.
  if (S().buff_initialised) return DRV_ERROR_BUFF_REPEAT_INIT;
  S().buff_initialised = true;
  return DRV_ERROR_NONE;
}

drvError_t halMbufAllocEx(uint64_t size, uint32_t align, uint64_t flag, int32_t grpId, Mbuf** mbuf) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufAllocEx");
  taven_sim::internal::RecordArgs("halMbufAllocEx", {static_cast<int64_t>(size), align,
                                                     static_cast<int64_t>(flag), grpId});
  if (mbuf == nullptr || size == 0) return DRV_ERROR_INVALID_VALUE;
  std::unique_ptr<Mbuf> buffer(new (std::nothrow) Mbuf());
  if (!buffer) return DRV_ERROR_OUT_OF_MEMORY;
  std::lock_guard<std::mutex> lock(S().mu);
  // The storage is zeroed at full size, but data_len stays 0 until halMbufSetDataLen. align, flag
  // and grpId are only recorded.
  buffer->data.assign(size, 0);
  buffer->priv.assign(S().priv_size, 0);
  Mbuf* handle = buffer.get();
  S().live.emplace(handle, std::move(buffer));
  *mbuf = handle;
  return DRV_ERROR_NONE;
}

drvError_t halMbufFree(Mbuf* mbuf) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufFree");
  taven_sim::internal::RecordArgs("halMbufFree", {Addr(mbuf)});
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* buffer = S().FindLocked(mbuf);
  // A buffer inside a chain goes with its head.
  if (buffer == nullptr || buffer->head != nullptr) return DRV_ERROR_INVALID_VALUE;
  // Members go first because the list naming them belongs to the head, which the next line
  // releases.
  for (Mbuf* member : buffer->chained) S().EraseLocked(member);
  S().EraseLocked(mbuf);
  return DRV_ERROR_NONE;
}

drvError_t halMbufSetDataLen(Mbuf* mbuf, uint64_t len) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufSetDataLen");
  taven_sim::internal::RecordArgs("halMbufSetDataLen", {Addr(mbuf), static_cast<int64_t>(len)});
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* buffer = S().FindLocked(mbuf);
  if (buffer == nullptr || len > buffer->data.size()) return DRV_ERROR_INVALID_VALUE;
  buffer->data_len = len;
  return DRV_ERROR_NONE;
}

drvError_t halMbufGetDataLen(Mbuf* mbuf, uint64_t* len) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufGetDataLen");
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* buffer = S().FindLocked(mbuf);
  if (buffer == nullptr || len == nullptr) return DRV_ERROR_INVALID_VALUE;
  *len = buffer->data_len;
  return DRV_ERROR_NONE;
}

drvError_t halMbufGetPrivInfo(Mbuf* mbuf, void** priv, uint32_t* size) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufGetPrivInfo");
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* buffer = S().FindLocked(mbuf);
  // The pointer given out leads into the buffer itself and holds until the buffer is freed.
  if (buffer == nullptr || priv == nullptr || size == nullptr) return DRV_ERROR_INVALID_VALUE;
  *priv = buffer->priv.empty() ? nullptr : buffer->priv.data();
  *size = static_cast<uint32_t>(buffer->priv.size());
  return DRV_ERROR_NONE;
}

drvError_t halMbufGetBuffAddr(Mbuf* mbuf, void** addr) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufGetBuffAddr");
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* buffer = S().FindLocked(mbuf);
  if (buffer == nullptr || addr == nullptr) return DRV_ERROR_INVALID_VALUE;
  *addr = buffer->data.data();
  return DRV_ERROR_NONE;
}

drvError_t halMbufGetBuffSize(Mbuf* mbuf, uint64_t* size) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufGetBuffSize");
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* buffer = S().FindLocked(mbuf);
  if (buffer == nullptr || size == nullptr) return DRV_ERROR_INVALID_VALUE;
  *size = buffer->data.size();
  return DRV_ERROR_NONE;
}

drvError_t halMbufChainAppend(Mbuf* head, Mbuf* mbuf) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufChainAppend");
  taven_sim::internal::RecordArgs("halMbufChainAppend", {Addr(head), Addr(mbuf)});
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* first = S().FindLocked(head);
  Mbuf* next = S().FindLocked(mbuf);
  // Chains are one level deep: the head must not be a member elsewhere, and the new buffer must be
  // neither a member nor a head with members of its own.
  if (first == nullptr || next == nullptr || first == next || first->head != nullptr || next->head != nullptr ||
      !next->chained.empty()) {
    return DRV_ERROR_INVALID_VALUE;
  }
  // Both directions are set together: head blocks a separate free of the member, and chained lets
  // the head free it.
  next->head = first;
  first->chained.push_back(next);
  return DRV_ERROR_NONE;
}

drvError_t halMbufChainGetMbufNum(Mbuf* head, uint32_t* num) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufChainGetMbufNum");
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* first = S().FindLocked(head);
  // The head counts too: with two buffers appended the number is 3. Asking through a member fails.
  if (first == nullptr || num == nullptr || first->head != nullptr) return DRV_ERROR_INVALID_VALUE;
  *num = static_cast<uint32_t>(first->chained.size() + 1);
  return DRV_ERROR_NONE;
}

drvError_t halMbufChainGetMbuf(Mbuf* head, uint32_t index, Mbuf** mbuf) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufChainGetMbuf");
  std::lock_guard<std::mutex> lock(S().mu);
  Mbuf* first = S().FindLocked(head);
  // Index 0 is the head, so indexes up to chained.size() are valid: with two appended, index 2 is
  // chained[1] and index 3 is refused.
  if (first == nullptr || mbuf == nullptr || first->head != nullptr || index > first->chained.size()) {
    return DRV_ERROR_INVALID_VALUE;
  }
  *mbuf = index == 0 ? first : first->chained[index - 1];
  return DRV_ERROR_NONE;
}

drvError_t halBuffCreatePool(BuffPoolAttr* attr, BuffPool** pool) {
  TAVEN_SIM_RETURN_IF_FAULTED("halBuffCreatePool");
  taven_sim::internal::RecordArgsAndBytes("halBuffCreatePool", {Addr(attr)}, attr, sizeof(BuffPoolAttr));
  if (attr == nullptr || pool == nullptr || attr->blkSize == 0 || attr->blkNum == 0) return DRV_ERROR_INVALID_VALUE;
  std::unique_ptr<BuffPool> created(new (std::nothrow) BuffPool());
  if (!created) return DRV_ERROR_OUT_OF_MEMORY;
  created->block_size = attr->blkSize;
  created->block_count = attr->blkNum;
  std::lock_guard<std::mutex> lock(S().mu);
  BuffPool* handle = created.get();
  S().pools.emplace(handle, std::move(created));
  *pool = handle;
  return DRV_ERROR_NONE;
}

drvError_t halBuffDeletePool(BuffPool* pool) {
  TAVEN_SIM_RETURN_IF_FAULTED("halBuffDeletePool");
  taven_sim::internal::RecordArgs("halBuffDeletePool", {Addr(pool)});
  std::lock_guard<std::mutex> lock(S().mu);
  if (S().pools.erase(pool) == 0) return DRV_ERROR_INVALID_VALUE;
  // Blocks still out stay valid buffers; they no longer count for a pool.
  for (auto& entry : S().live) {
    if (entry.second->pool == pool) entry.second->pool = nullptr;
  }
  return DRV_ERROR_NONE;
}

drvError_t halMbufAllocByPool(BuffPool* pool, Mbuf** mbuf) {
  TAVEN_SIM_RETURN_IF_FAULTED("halMbufAllocByPool");
  taven_sim::internal::RecordArgs("halMbufAllocByPool", {Addr(pool)});
  if (mbuf == nullptr) return DRV_ERROR_INVALID_VALUE;
  // Allocated before the lock is taken; dropped again if the pool is unknown, is used up or has a
  // freed block to give.
  std::unique_ptr<Mbuf> buffer(new (std::nothrow) Mbuf());
  if (!buffer) return DRV_ERROR_OUT_OF_MEMORY;
  std::lock_guard<std::mutex> lock(S().mu);
  auto it = S().pools.find(pool);
  if (it == S().pools.end()) return DRV_ERROR_INVALID_VALUE;
  // With blkNum 2, a third block is refused until one of the first two is freed.
  if (it->second->out >= it->second->block_count) return DRV_ERROR_OUT_OF_MEMORY;
  ++it->second->out;
  std::vector<std::unique_ptr<Mbuf>>& freed = it->second->free_blocks;
  if (!freed.empty()) {
    // The most recently freed block, at its old address, cleared as a new one.
    buffer = std::move(freed.back());
    freed.pop_back();
    *buffer = Mbuf();
  }
  buffer->data.assign(it->second->block_size, 0);
  buffer->priv.assign(S().priv_size, 0);
  buffer->pool = pool;
  Mbuf* handle = buffer.get();
  S().live.emplace(handle, std::move(buffer));
  *mbuf = handle;
  return DRV_ERROR_NONE;
}

// --- processes ---------------------------------------------------------------------

int drvDeviceGetBareTgid(void) {
  int status = 0;
  // The function returns an id, not a drvError_t, so the fault's status is passed back by hand.
  if (TAVEN_SIM_ENTER("drvDeviceGetBareTgid", &status)) return status;
  std::lock_guard<std::mutex> lock(S().mu);
  return S().tgid_set ? S().tgid : static_cast<int>(getpid());
}

drvError_t drvGetProcessSign(struct process_sign* sign) {
  TAVEN_SIM_RETURN_IF_FAULTED("drvGetProcessSign");
  taven_sim::internal::RecordArgs("drvGetProcessSign", {});
  if (sign == nullptr) return DRV_ERROR_INVALID_VALUE;
  // Zeroed first, and at most PROCESS_SIGN_LENGTH - 1 bytes are copied below, so the text stays
  // terminated.
  std::memset(sign, 0, sizeof(*sign));
  sign->tgid = static_cast<int32_t>(getpid());
  std::lock_guard<std::mutex> lock(S().mu);
  std::memcpy(sign->sign, S().process_sign.data(), std::min<size_t>(S().process_sign.size(), PROCESS_SIGN_LENGTH - 1));
  return DRV_ERROR_NONE;
}

}  // extern "C"
