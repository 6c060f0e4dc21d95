// OvraDevHdc: the process-wide transport of the host-device channel.
//
// For every device that the system proxy connects it opens a driver session
// to the device's media agent, keeps one send and one receive driver
// message, watches the session with a driver epoll and runs one receive
// thread ("hdc-thread-<device>") that splits each received buffer into
// messages, wakes the poster of each reply and hands each output message to
// its channel output queue. It sends the send batches, owns the channel
// slots that the proxies claim, and keeps the per-device alive flag on which
// every wait and send depends.
//
// Thread-safe. Lock order: a send batch's mutex, then the device mutex; the
// device mutex, then a device's slot-table lock (a leaf); a send batch's
// mutex, then a slot's, then a wait's (a failed batch send ends its
// waiters); the device mutex, then a slot's, then a wait's (a disconnect
// ends the waiters of the table it drops). The receive thread never takes a
// device mutex: Disconnect joins it while holding that mutex.
//
// Every connection of a device has a generation of its own, a number that
// the connect gives its slot table and that the disconnect drops. Waits and
// sends started under one connection end with it: a reconnect, however
// quick, never lets them run on into the next connection. Three rules follow
// from it for the channel output queues and the module proxies:
//
// - Senders. A sender's flow-control wait in front of its post (the vision
//   context's WaitForSend and BatchWaitForSend, the decode, encode and PNG
//   queues' WaitForSend) reads the generation when it begins and, with or
//   without a limit, ends when there is room, when its limit passes, or when
//   that connection is lost or dropped (within one wait slice). It answers a
//   SendTicket that carries the generation into the sender's post
//   (OvraWrapperHdcBase::PostMessage), so that a sender woken by a later
//   create never posts on the newer connection: such a post answers 16
//   without sending. A lost or dropped connection answers the module's
//   errno 16, the posts' own device-lost answer; the limit answers the
//   module's buffer-full code.
// - A channel created again starts clean. A create resets the channel's
//   host-side state after it has claimed the slot and before it posts the
//   create: the output queue (Reset), the vision task context (ClearAll), the
//   encode channel's buffer entry and zero-copy flag. A buffer still recorded
//   for the channel then belongs to an earlier connection, whose device may
//   still write it: it is kept for good, with one line. Dropping a
//   connection leaves the proxies' tables alone: a lost channel keeps its
//   registrations until its next create.
// - Undo before release. A create that fails, and a destroy the device
//   accepted, free and clear what they own first and release the slot last:
//   once released, the slot and every table entry of its channel belong to
//   the next create.
//
// Slot contexts are shared-owned: the table holds one reference to a
// device's block of 5 x 257 slots, and every poster (and every
// AddOvraChannelSys waiter) holds another while it uses a slot, so that a
// Disconnect overlapping them only drops the table's reference.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "hdc/ovra_chnl_context.h"
#include "hdc/ovra_hdc_msg.h"
#include "hdc/ovra_hdc_time_record.h"
#include "taven/hal.h"

namespace ovra {

// What a sender's flow-control wait answers (see "Senders" above): room for
// the send, none within the limit, or the connection the sender began under
// lost or dropped; with that connection's generation (0: the device had
// none), which the sender's post carries.
struct SendTicket {
  enum class Result : uint8_t { kRoom, kFull, kLost };
  Result result = Result::kFull;
  uint64_t generation = 0;
  explicit operator bool() const { return result == Result::kRoom; }
  bool Lost() const { return result == Result::kLost; }
};

class OvraDevHdc {
 public:
  // The transport, created on first use and destroyed at unload (its
  // destructor tears every device down).
  static OvraDevHdc* GetHdcDevice();

  virtual ~OvraDevHdc();
  OvraDevHdc(const OvraDevHdc&) = delete;
  OvraDevHdc& operator=(const OvraDevHdc&) = delete;

  // True when the device's channel is alive, after setting it up if needed
  // (slots, session, driver messages, epoll, receive thread). Any failed
  // step logs, reports EN9999 and leaves the device torn down. False for a
  // device outside 0 to 1123.
  bool Connect(int32_t devId);
  // Tears the device's channel down: joins its receive thread, releases the
  // driver handles (a failing call is logged, the teardown goes on), clears
  // the alive flag and drops the slot table with its generation. Every post
  // still waiting in that table ends with 21 (16 when its request was never
  // sent); waiters in AddOvraChannelSys are woken and answer 16. Nothing for
  // a device outside 0 to 1123.
  void Disconnect(int32_t devId);

  // Sends one send batch (bytes [data, data + length)) to the device under
  // the device mutex. False (logged) when the device has no session, when
  // `generation` is no longer the device's connection, or a driver call
  // fails.
  bool SendDevMsg(int32_t devId, const uint8_t* data, int32_t length, uint64_t generation);

  // Channel slots, under the device mutex. Codes: 0 claimed, 1 bad device,
  // 2 bad channel (above 255), 4 in use, 16 no slot context.
  uint8_t AddOvraChannel(OvraModeType mode, int32_t devId, int32_t chnl);
  // As AddOvraChannel, but waits (without limit) while the slot is in use;
  // 16 when the device is lost or disconnected meanwhile (noticed within one
  // wait slice).
  uint8_t AddOvraChannelSys(OvraModeType mode, int32_t devId, int32_t chnl);
  void RemoveOvraChannel(OvraModeType mode, int32_t devId, int32_t chnl);
  bool CheckChannelIsExist(OvraModeType mode, int32_t devId, int32_t chnl);

  static bool IsOutputMsg(uint32_t type) { return IsOutputMsgType(type); }

  // The alive flag, read without a lock.
  bool IsAlive(int32_t devId) const;
  // The generation of the device's current connection, 0 while it has none
  // (never connected, disconnected, or outside 0 to 1123); read without a
  // lock.
  uint64_t Generation(int32_t devId) const;
  // The alive flag of connection `generation` of the device: false once
  // that connection is gone, whatever connection followed it.
  bool IsAlive(int32_t devId, uint64_t generation) const;

  // A shared reference to slot (mode, device, chnl 0 to 256); empty when the
  // device has no slots (never connected, or disconnected).
  std::shared_ptr<OvraChnlContext> GetChnlCtx(OvraModeType mode, int32_t devId, int32_t chnl);

  // Round-trip statistics of (mode, device); null outside the tables.
  OvraTimeRecord* GetTimeRecord(OvraModeType mode, int32_t devId);

  // Receive thread: validates one received buffer and delivers its
  // messages (replies to their slots, output messages to their queues).
  void ProcessRecvMsg(int32_t devId, const uint8_t* buffer, uint32_t length);
  // One output message to the channel output queue of its module; dropped
  // with a log line when no queue takes it.
  void DispatchOutputMsg(int32_t devId, OvraModeType mode, const RecvMsg& header, const uint8_t* payload);

  // Tests and fuzzing: make or drop a device's slots without a session or
  // thread, and preset a slot's sequence counter.
  bool InitSlotsForTest(int32_t devId);
  void DropSlotsForTest(int32_t devId);
  bool SetChnlSequenceForTest(OvraModeType mode, int32_t devId, int32_t chnl, uint32_t sequence);

 private:
  struct SlotTable;
  struct DevState;
  enum class RecvResult { kOk, kFailed, kClosed };

  OvraDevHdc();

  bool InitHdcDevLocked(int32_t devId);
  void FintHdcDevLocked(int32_t devId);
  void Fint();
  bool InitOvraChnCtx(int32_t devId);
  void DeinitOvraChnCtx(int32_t devId);
  bool CreateSession(int32_t devId);
  bool AllocMsgBuf(int32_t devId);
  bool CreateEpoll(int32_t devId);
  bool CreateThread(int32_t devId);
  static void ThreadProc(OvraDevHdc* self, int32_t devId);
  void RecvRun(int32_t devId);
  RecvResult OvraHdcRecv(int32_t devId);
  // The device's slot table (shared), empty when it has none.
  std::shared_ptr<SlotTable> SlotsOf(int32_t devId);
  // The slot of a claim operation; null (logged) when the device has no
  // slots or the module has none, on behalf of the claim at `site`.
  OvraChnlContext* InitChnlCtx(const log::CallSite& site, SlotTable* table, OvraModeType mode, int32_t devId,
                               int32_t chnl);
  // The two claims: 0, 1, 2, 4 (not waiting) or 16; the lines name `site`.
  uint8_t ClaimChannel(const log::CallSite& site, OvraModeType mode, int32_t devId, int32_t chnl,
                       bool waitWhileInUse);
  // Remove and check: the slot after the number checks, with the device
  // mutex locked into *lock and the table held in *table; null (logged)
  // when there is none, the lines naming `site`.
  OvraChnlContext* LockClaimedSlot(const log::CallSite& site, OvraModeType mode, int32_t devId, int32_t chnl,
                                   std::unique_lock<std::mutex>* lock, std::shared_ptr<SlotTable>* table);

  std::unique_ptr<DevState[]> devs_;
};

}  // namespace ovra
