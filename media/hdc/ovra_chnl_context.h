// One channel slot of the host-device channel and the waits of its posters.
//
// OvraWaitCtx: one round trip's wait, on its poster's stack from the start of
// the post to its end. The receive thread reaches it only through its slot's
// wait map, under the slot's mutex, and then takes the wait's own mutex
// (lock order: slot, then wait). Its poster holds only one of the two at a
// time.
//
// OvraChnlContext: one slot of (module, device, channel). It numbers the
// requests posted under it and matches each reply to its waiting poster by
// sequence number. It belongs to one connection of its device (the
// generation of its slot table), and when that connection is dropped every
// wait still registered in it is ended. The claim of the slot by a proxy
// (channel number, in-use flag, free-slot condition) is guarded by the
// transport's device mutex and handled by OvraDevHdc. The slot does not own
// the wait contexts.
// Thread-safe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "hdc/ovra_hdc_msg.h"
#include "hdc/ovra_hdc_time_record.h"

namespace ovra {

// Writes a request's payload: called with null it answers the payload
// length and writes nothing; called with the payload's first byte it writes
// exactly that many bytes (its answer is then ignored).
using PayloadWriter = std::function<uint32_t(uint8_t* payload)>;
// Reads a reply's payload on the receive thread (it must not block): answers
// how many of the `size` bytes it left unread, or a negative value to refuse
// the payload.
using ReplyParser = std::function<int32_t(const uint8_t* payload, uint32_t size)>;
// A parser that copies a record of `recordBytes` from the reply's start
// into `out` and leaves the rest unread (0 bytes: reads nothing); a shorter
// reply is refused (-1) and `out` stays untouched.
ReplyParser RecordReplyParser(uint32_t recordBytes, void* out);

class OvraChnlContext;

struct OvraWaitCtx {
  OvraWaitCtx(const ReplyParser* replyParser, OvraHdcTimeRecord* record)
      : parser(replyParser), timeRecord(record) {}
  OvraWaitCtx(const OvraWaitCtx&) = delete;
  OvraWaitCtx& operator=(const OvraWaitCtx&) = delete;

  std::mutex mutex;
  std::condition_variable cond;
  uint32_t sequence = 0;
  // Set under `mutex` once the wait is over: by the receive thread when the
  // reply was handled, by a sender whose batch was lost, by the disconnect
  // that drops the slot's connection, or by the poster when it gives up or
  // could not send (a reply after that is dropped).
  int32_t done = 0;
  int32_t retCode = kHdcNotSent;
  // Set with `done` by the receive thread when a reply ended the wait.
  bool replied = false;
  // The reply's retCode (the device's own answer), when `replied`.
  uint32_t replyCode = 0;
  const ReplyParser* parser;
  OvraHdcTimeRecord* timeRecord;
  // The slot the wait is registered in, kept alive from registration to
  // unregistration even when the device is disconnected meanwhile.
  std::shared_ptr<OvraChnlContext> slot;
};

class OvraChnlContext {
 public:
  OvraChnlContext() = default;
  virtual ~OvraChnlContext() = default;
  OvraChnlContext(const OvraChnlContext&) = delete;
  OvraChnlContext& operator=(const OvraChnlContext&) = delete;

  // Hands out the next sequence number (32-bit, wrapping; the first is 1)
  // to `ctx` and registers it under that number; a stale entry of the same
  // number is replaced.
  void AddWaitCtx(OvraWaitCtx* ctx);
  // Unregisters `ctx`; the receive thread can no longer reach it.
  void RemoveWaitCtx(OvraWaitCtx* ctx);

  // Receive thread: delivers one reply to the poster waiting under its
  // sequence number. No such poster: logs "msg has no waitting ctx, ...".
  // A wait that is already over drops the reply silently. Otherwise the
  // code becomes the reply's retCode, the parser runs unless the retCode's
  // low byte is 8, the time record is stamped and the poster is woken.
  void PushAndWakeup(const RecvMsg& header, const uint8_t* payload);
  // Runs the parser of `ctx` on the reply; a refusal logs "parse device msg
  // fail, ..." and sets the code to 17; a trailer left unread goes into the
  // time record. Called with both mutexes held.
  void ProcessMsg(const RecvMsg& header, const uint8_t* payload, OvraWaitCtx* ctx);

  // Ends the wait registered under `sequence` with `code`, if it is not over
  // yet (its request was lost with its batch).
  void EndWait(uint32_t sequence, int32_t code);
  // Ends every registered wait that is not over yet with `code` (the slot's
  // connection is gone); the posters unregister themselves.
  void EndEveryWait(int32_t code);

  // The connection of the device that the slot belongs to (never 0 for a
  // slot of the transport's tables).
  uint64_t Generation() const { return generation_; }

  // Tests: the last sequence number handed out.
  void SetSequenceForTest(uint32_t sequence);

 private:
  friend class OvraDevHdc;

  // Set once when the slot table is made.
  uint64_t generation_ = 0;
  // Claim of the slot, written under the transport's device mutex; the
  // receive thread reads the flag without it (output of a channel no one
  // has claimed is dropped).
  int32_t chnl_ = -1;
  std::atomic<bool> inUse_{false};
  std::condition_variable freeSlot_;

  std::mutex mutex_;  // guards counter_ and waits_
  uint32_t counter_ = 0;
  std::map<uint32_t, OvraWaitCtx*> waits_;
};

}  // namespace ovra
