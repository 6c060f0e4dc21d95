// The deferred message sender: a handler running on a worker parks one
// outgoing message (a scheduler event for the driver, or a 24-byte message
// for a TS) and the event loop sends it after the handler returned. Parking a
// second message sends the first at once. The same object sends notify
// reports and event-wait completions to a TS at once.
//
// Thread-safe: the slot is thread-local, so a message parked by one thread is
// sent only by that thread; a message parked by a thread that never flushes
// again is lost at its exit. Failed sends are logged and dropped.
#pragma once

#include <cstdint>

#include "core/tcoresd_ts_msg.h"
#include "taven/hal_esched.h"

namespace TcoreSchedule {

class TcoreMsgSend {
 public:
  static const TcoreMsgSend& GetInstance();

  // Parks an event (sends what was parked first). Only the first eight bytes
  // of the summary's message are kept; the flush sends them with eight zero
  // bytes after.
  void SetSchedSubmitEvent(uint32_t deviceId, const event_summary& event) const;
  // Parks a 24-byte message for TS `tsId` (sends what was parked first).
  void SetTsDevSendMsgAsync(uint32_t deviceId, uint32_t tsId, const tag_ts_tcore_sqe& msg, uint32_t handle) const;
  // Sends what is parked, if anything.
  void CheckAndSendEvent() const;
  // Sends what is parked and empties the slot, sent or not.
  void SendEvent() const;
  // Sends a notify report at once; failures are logged.
  void TcoreReportNotifyInfo(const tcore::AsyncNotifyInfo& info) const;
  // Sends an event-wait completion (a 40-byte AsyncNotifyInfo) at once: a
  // message for a non-zero code, a record for 0.
  void SendTcoreRecordMsg(const void* param, uint32_t paramLen) const;
};

}  // namespace TcoreSchedule
