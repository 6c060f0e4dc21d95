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
// ends the waiters of the table it drops); the lock of a device's list of
// ended connections is a leaf under any of them. The receive thread never
// takes a device mutex: Disconnect joins it while holding that mutex.
//
// Every connection of a device has a generation of its own, a number that
// the connect gives its slot table and that the disconnect drops; numbers
// grow with every connection and are never used again. Waits and sends
// started under one connection end with it: a reconnect, however quick,
// never lets them run on into the next connection. The rules that follow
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
//   module's buffer-full code; a destroy of the sender's decode, encode or
//   PNG channel while it finds no room ends it unsent, with the answer of a
//   send to a channel not created (errno 5). The ticket also carries the
//   count of clears of the channel's context when the room was taken: what
//   the sender books after its post (the give-back of a failed send, the
//   task id, the input count) is skipped once the context was cleared
//   since, for a create of the same or a later connection.
// - A create belongs to the connection it claimed its slot on. Every create
//   (vision, vision system-picked, decode, encode, PNG) claims its slot
//   through ClaimChannel, which names the connection of the slot it took
//   (ChannelClaim), and carries that generation into its posts, as the
//   senders do; the system-picked create reads the generation before its
//   request and claims the device's channel on that connection only
//   (ClaimChannelSys). A create whose connection was dropped meanwhile
//   answers the device-lost code (errno 16) and undoes: it never makes a
//   channel on the next connection's device, never claims a slot on a newer
//   connection than the one whose device made the channel, and releases
//   its claim only on its own connection (ReleaseChannel), since a slot of
//   the same number on a later connection is another create's.
// - A channel created again starts clean. A create resets the channel's
//   host-side state after it has claimed the slot and before it posts the
//   create: the output queue, the vision task context, the encode channel's
//   entries. The host-side state of a channel number is shared by the
//   connections of its device, so each of these starts is made for the
//   claim's generation and refused when a create of a later connection
//   already started it (the older create then answers errno 16 and
//   undoes); the proxies' per-channel entries are likewise owned by the
//   generation of the create that started them, and an older create
//   neither writes nor clears them.
// - Undo before release. A create that fails, and a destroy the device
//   accepted, free and clear what they own first and release the slot last:
//   once released, the slot and every table entry of its channel belong to
//   the next create. A destroy that releases a decode, encode or PNG slot
//   first ends the channel's life on its output queue (EndFor), so that the
//   getters and senders waiting there end with it.
// - Keep for good only what the device may still use. A post says whether
//   a reply came (PostOutcome). A buffer handed to the device by a create
//   the device refused with its reply (any code, 21 included), or never
//   sent, is freed at once. A buffer whose request got no reply, or a
//   buffer still recorded for a channel of an earlier connection, is kept
//   for good, with one line, unless the device of that connection is known
//   to have ended: the driver signalled the session's close while the
//   connection was alive (DeviceEnded). Then nothing on that device can
//   still write the block and it is freed. A time-out, a host exit or
//   disconnect (which ends the waits of the table it drops) and a
//   reconnect to the same agent do not count as the device's end.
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
// the send, none within the limit, the connection the sender began under
// lost or dropped, or its channel destroyed; with that connection's
// generation (0: the device had none), which the sender's post carries, and
// the clears of the channel's context counted when the room was taken,
// which its bookkeeping carries.
struct SendTicket {
  enum class Result : uint8_t { kRoom, kFull, kLost, kEnded };
  Result result = Result::kFull;
  uint64_t generation = 0;
  uint64_t clears = 0;
  explicit operator bool() const { return result == Result::kRoom; }
  bool Lost() const { return result == Result::kLost; }
  bool Ended() const { return result == Result::kEnded; }
};

// A create's claim of its channel slot (see "A create belongs to the
// connection it claimed its slot on"): the claim's code (0 claimed; 1 bad
// device, 2 bad channel, 4 in use, 16 no slot context or another
// connection's) and the generation of the connection whose slot it holds
// (0 unless claimed).
struct ChannelClaim {
  uint8_t code = 16;
  uint64_t generation = 0;
  explicit operator bool() const { return code == 0; }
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

  // The claims of the creates: AddOvraChannel with the generation of the
  // slot taken.
  ChannelClaim ClaimChannel(OvraModeType mode, int32_t devId, int32_t chnl);
  // AddOvraChannelSys on connection `generation` only: 16 at once when the
  // device's slots belong to another connection (or to none), and when that
  // connection is lost or dropped while waiting.
  ChannelClaim ClaimChannelSys(OvraModeType mode, int32_t devId, int32_t chnl, uint64_t generation);
  // RemoveOvraChannel of a claim: nothing (no line) when the device's slots
  // no longer belong to connection `generation`.
  void ReleaseChannel(OvraModeType mode, int32_t devId, int32_t chnl, uint64_t generation);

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
  // Whether the device of connection `generation` is known to have ended:
  // the receive thread saw the driver signal the session's close (the close
  // event or the receive's closed code) while that connection was alive.
  // It stays so after the disconnect and whatever ends the later
  // connections. False for generation 0, for a connection that was only
  // disconnected, and outside 0 to 1123.
  bool DeviceEnded(int32_t devId, uint64_t generation) const;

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
  // The two claims: 0, 1, 2, 4 (not waiting) or 16, with the generation of
  // the slot claimed; `onConnection` (0: any) is the only connection whose
  // slot may be claimed. The lines name `site`.
  ChannelClaim ClaimSlot(const log::CallSite& site, OvraModeType mode, int32_t devId, int32_t chnl,
                         bool waitWhileInUse, uint64_t onConnection);
  // The receive thread: the session of the device was closed by the driver.
  void SessionClosed(int32_t devId);
  // Releases a claimed slot (logged when it is free), device mutex held.
  static void FreeSlotLocked(OvraChnlContext* slot, int32_t devId, int32_t chnl);
  // Remove and check: the slot after the number checks, with the device
  // mutex locked into *lock and the table held in *table; null (logged)
  // when there is none, the lines naming `site`.
  OvraChnlContext* LockClaimedSlot(const log::CallSite& site, OvraModeType mode, int32_t devId, int32_t chnl,
                                   std::unique_lock<std::mutex>* lock, std::shared_ptr<SlotTable>* table);

  std::unique_ptr<DevState[]> devs_;
};

}  // namespace ovra
