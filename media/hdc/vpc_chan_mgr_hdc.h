// The vision task results of the host-device channel and their flow
// control: per device and vision channel, the results that the media agent
// sends back as output messages of type 4013, stored by task id until the
// vision proxy's process-result call collects them, and the channel's send
// slots, which a task reserves before it is sent and gives back when its
// result is collected.
//
// VpcChanMgr hands out the contexts of channels 0 to 255 (the mechanism of
// ovra_chan_output.h). VpcChanContext is not pollable and keeps no order of
// arrival: results are collected by task id. The collectors of a channel
// share one condition: a result wakes them all while any waits, each looks
// for its own task, and when several wait for one task, one takes the result
// and the others, woken by it, find the task gone.
//
// Thread-safe: the receive thread stores results, application threads
// reserve, register, collect and clear, each under the context's one mutex
// (waits release it). Waking: a collection or a give-back after a failed
// send wakes the waiting senders; ClearAll wakes the waiting senders and
// collectors (a collector then finds nothing and returns as after its
// time-out). Every wait is bounded by its time-out or, without limit, ended
// by a collection, a give-back, ClearAll or the loss of the device's
// connection it began under (senders and collectors alike: the sender rule
// of ovra_dev_hdc.h).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>

#include "hdc/ovra_chan_output.h"

namespace ovra {

// The body of a vision task result: the host address the histogram goes to
// (0: none), a word the host does not read, and the histogram data.
struct HistogramAddr {
  uint64_t histAddr;
  uint64_t reserved;
  uint8_t hist[3072];
};
static_assert(sizeof(HistogramAddr) == 3088, "a vision task result body is 3088 bytes");
static_assert(offsetof(HistogramAddr, reserved) == 8, "vision task result body layout");
static_assert(offsetof(HistogramAddr, hist) == 16, "vision task result body layout");

// A stored result: the device's result of the task and its body.
struct VpcTaskHost {
  uint32_t retCode;
  HistogramAddr hist;
};

class VpcChanContext {
 public:
  // Payload of a result: the task id, then the body.
  static constexpr uint32_t kResultPayloadBytes = 4 + sizeof(HistogramAddr);
  static constexpr uint32_t kMaxThreshold = 350;
  static constexpr uint32_t kDefaultThreshold = 32;
  static constexpr uint32_t kMinThreshold = 10;

  // Limit 32 on chip type 4, 350 otherwise.
  VpcChanContext();
  virtual ~VpcChanContext() = default;
  VpcChanContext(const VpcChanContext&) = delete;
  VpcChanContext& operator=(const VpcChanContext&) = delete;

  // Set once by the manager while it builds the device's table, before the
  // table is published (without the context mutex, see OvraChanOutputQueue).
  void Number(int32_t devId, int32_t chnl);

  // Receive thread: stores the result under its task id (the first one of
  // an id stays, a second is dropped) and wakes the collector waiting for
  // it. False ("data size [%u] is invalid") for a payload shorter than 3092
  // bytes; the bytes after the first 3092 are ignored.
  bool PushFrame(uint32_t retCode, const uint8_t* payload, uint32_t size);

  // 0 gives 32, 1 to 9 give 10, above 350 gives 350, any other is taken.
  void SetChnQueueThreshold(uint32_t threshold);
  // Slots of a batch of n tasks (n >= 1): n spread evenly over groups of at
  // most 10, the largest group.
  static uint32_t CalcTaskCost(uint32_t n);

  // Reserve one slot (WaitForSend) or CalcTaskCost(n) slots: time-out in ms,
  // 0 tests once, negative waits without limit. Room with the slots taken;
  // kFull (with a warning or error line) when they were not free within the
  // time-out; kLost when the connection the sender began under is lost or
  // dropped first (noticed within one wait slice); kEnded (with a warning
  // line) when the context was cleared during the wait (ClearAll: the
  // channel was destroyed, or created again), whose freed slots are not the
  // sender's. The ticket's generation goes with the sender's post.
  SendTicket WaitForSend(int32_t timeoutMs);
  SendTicket BatchWaitForSend(uint32_t n, int32_t timeoutMs);
  // What a sender books after its post names the clears of its ticket
  // (SendTicket::clears): nothing is booked once the context was cleared
  // since the sender took its room (the sender rule of ovra_dev_hdc.h).
  static constexpr uint64_t kAnyClears = UINT64_MAX;
  // Give-backs after a failed send; they never take the count below 0.
  void SubtractTask(uint64_t clears = kAnyClears);
  void SubtractBatchTask(uint32_t n, uint64_t clears = kAnyClears);

  // Registers a task for collection; an id already registered keeps its
  // entry. `histAddr` is the host address a histogram task's result may
  // name (0 for every other task): a result naming another address is
  // refused at collection. Both throw std::bad_alloc when no host memory is
  // left for the entries (nothing registered then).
  void InsertTaskID(uint32_t taskId, uint64_t histAddr = 0, uint64_t clears = kAnyClears);
  void SaveBatchTaskCount(uint32_t n, uint32_t taskId, uint64_t clears = kAnyClears);

  // The entries a task's registration takes, made before its request is
  // sent, so that registering a task the device accepted needs no host
  // memory. MakeTaskNodes throws std::bad_alloc.
  struct TaskNodes {
    std::set<uint32_t>::node_type id;
    std::map<uint32_t, uint64_t>::node_type histAddr;  // a histogram task's
    std::map<uint32_t, uint32_t>::node_type cost;      // a batch task's
  };
  static TaskNodes MakeTaskNodes(bool histogram, bool batch);
  // InsertTaskID, and for a batch of `batchTasks` (not 0) SaveBatchTaskCount,
  // in one step from `nodes` (made for that kind of task); allocates
  // nothing. The nodes it does not use stay in `nodes`.
  void BookTask(TaskNodes& nodes, uint32_t taskId, uint64_t histAddr, uint32_t batchTasks,
                uint64_t clears = kAnyClears);

  // Collects the result of `taskId`, waiting up to the time-out (ms, 0 not at
  // all, negative without limit) in slices that notice a lost device. 0 with
  // the device's result in *retCode, the body in *hist and the address
  // registered with the task in *histAddr (when not null), the task's slots
  // given back; 0xA0078003 (logged, EN0001) for a task not registered, also
  // when another collector of the task took its result during the wait;
  // 0xA007800E when nothing came while the device is alive (the task stays
  // registered); 0xA0078010 (logged, EN9999) when the device, or the
  // connection the wait began under, is lost.
  uint32_t PopFrame(uint32_t taskId, uint32_t* retCode, HistogramAddr* hist, int32_t timeoutMs,
                    uint64_t* histAddr = nullptr);

  // Drops every result, task and slot count (logged when results were
  // stored) and wakes every waiting sender and collector.
  void ClearAll();
  // A create's ClearAll, for connection `generation`; false, nothing
  // changed, when a create of a later connection already started the
  // context (the rule of ovra_dev_hdc.h that a channel created again starts
  // clean).
  bool StartFor(uint64_t generation);

  // Tests and benchmarks.
  uint32_t TaskCntForTest();
  uint32_t WaitSendCntForTest();
  uint32_t QueueThresholdForTest();
  size_t StoredForTest();
  size_t RegisteredForTest();
  size_t WaitingCollectorsForTest();
  int32_t Chnl() const { return chnl_; }

 private:
  struct ReserveTexts;
  // The reservation of WaitForSend and BatchWaitForSend; its lines name
  // `site`, the one of the two that reserves.
  SendTicket Reserve(const log::CallSite& site, uint32_t cost, int32_t timeoutMs, const ReserveTexts& texts);
  void GiveBackLocked(uint32_t cost);
  // The line of dropped results names `site`.
  void ClearAllLocked(const log::CallSite& site);
  // Whether what a sender of ticket `clears` books still belongs here.
  bool BooksLocked(uint64_t clears) const { return clears == kAnyClears || clears == clearGen_; }
  void WakeSendersLocked();
  // The code of a collection that found no result: empty, or device lost
  // (connection `generation` gone), logged at `site`.
  uint32_t NothingCollected(const log::CallSite& site, uint64_t generation) const;
  // The refusal of a task id that is not registered, logged at `site`.
  uint32_t RefuseUnknownTask(const log::CallSite& site, uint32_t taskId) const;

  uint32_t waitSendCnt_ = 0;  // senders blocked in a reservation
  int32_t chnl_ = -1;
  int32_t devId_ = 0;
  uint32_t taskCnt_ = 0;             // slots in use
  std::condition_variable sendCond_;  // slots were given back
  std::mutex mutex_;                  // guards every field
  std::map<uint32_t, VpcTaskHost> outputs_;
  std::set<uint32_t> taskIds_;  // registered for collection
  // Collectors blocked in PopFrame, all on collectCond_.
  uint32_t collectWaiters_ = 0;
  std::condition_variable collectCond_;  // a result came or a task went
  std::map<uint32_t, uint32_t> batchTaskCost_;
  uint32_t queueThreshold_ = kMaxThreshold;
  // Host addresses of the histogram tasks, by task id.
  std::map<uint32_t, uint64_t> histAddrs_;
  // Counts the ClearAll calls: a collector woken by one stops waiting, and a
  // sender's bookkeeping is dropped.
  uint64_t clearGen_ = 0;
  uint64_t startedFor_ = 0;  // the connection of the last create's start
};

class VpcChanMgr {
 public:
  static constexpr uint32_t kLastChnl = 255;

  // Created at load (the load-time initialiser), destroyed at unload after
  // the transport.
  static VpcChanMgr& GetInstance();

  // The context of (device, channel), or null with "invalid device, devId:
  // %d. It should be [0, %d]" (EN9999) or the channel refusal (EN0005).
  VpcChanContext* GetVpcChan(int32_t devId, int32_t chnl);

 private:
  VpcChanMgr();
  OvraChanMgr<VpcChanContext> mgr_;
};

}  // namespace ovra
