// The deferred message sender: a handler running on a worker parks one
// outgoing message (a scheduler event for the driver, or a 24-byte message
// for a TS) and the event loop sends it after the handler returned. Parking a
// second message sends the first at once. The same object sends notify
// reports and event-wait completions to a TS at once, and posts the
// scheduler's own sub-events (event 4) that workers send each other, whose
// records stand here too. The head of every message to a TS is built here.
//
// Thread-safe: the slot is thread-local, so a message parked by one thread is
// sent only by that thread; a message parked by a thread that never flushes
// again is lost at its exit. Failed sends are logged and dropped.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/tcoresd_ts_msg.h"
#include "taven/hal_esched.h"

namespace TcoreSchedule {

// The message of event 4 (16 bytes).
struct TCORESubEventInfo {
  uint32_t modelId;
  // The end-graph result for sub-event 6; kRepeatOfFailedRun for a repeat
  // (sub-event 2) that a failed run asks for.
  uint32_t streamId;
  // The load generation of the model the event was posted for (0 from a
  // sender that names none: the slot's current load).
  uint32_t reserved;
  // The profiling flags of sub-event 4. For sub-events 0, 3, 6 and 8, the
  // model's run the event was posted for (0 from a sender that names none:
  // the model's current run).
  uint32_t flag;
};
static_assert(sizeof(TCORESubEventInfo) == 16, "TCORESubEventInfo is 16 bytes");
static_assert(offsetof(TCORESubEventInfo, reserved) == 8 && offsetof(TCORESubEventInfo, flag) == 12,
              "TCORESubEventInfo layout");

// Word 1 of the repeat that a failed run asks for: it acts only while the
// model is still "ERROR". Every other sender of a repeat (the repeat
// kernels, a queue model's task report, outside senders) puts 0 there.
constexpr uint32_t kRepeatOfFailedRun = 1;

// Sub-event ids; any 32-bit value a driver hands over is representable.
enum TCORESubEvent : int32_t {
  TCORE_SUB_EVENT_ACTIVE_STREAM = 0,
  TCORE_SUB_EVENT_EXECUTE_MODEL = 1,
  TCORE_SUB_EVENT_REPEAT_MODEL = 2,
  TCORE_SUB_EVENT_RECOVERY_STREAM = 3,
  TCORE_SUB_EVENT_UPDATE_PROF_MODE = 4,
  TCORE_SUB_EVENT_END_GRAPH = 6,
  TCORE_SUB_EVENT_ACTIVE_MODEL = 7,
  TCORE_SUB_EVENT_PREPARE_MEM = 8,
};

// The event group of the activate-model sub-event.
constexpr uint32_t kActiveModelGroup = 10;

class TcoreMsgSend {
 public:
  static const TcoreMsgSend& GetInstance();

  // Parks an event (sends what was parked first). The first sixteen bytes of
  // the summary's message are kept (a sub-event's model, argument, load
  // generation and run); the flush sends them, zeros after them.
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
  // Posts sub-event `subEventId` of event 4 with the `len`-byte message to
  // group `groupId`: submitted at once (`direct`; 21206 when refused) or
  // parked in the calling thread's slot (0). 21209 for no or an empty message.
  uint32_t SendTCORESubEvent(const char* msg, uint32_t len, uint32_t subEventId, uint32_t groupId,
                             bool direct) const;
};

// A message head for a TS: the host pid (the bound one when set, else the
// driver's bare tgid), `cmd`, the driver manager's vf id, tid 0, `tsId`; the
// payload zero.
tag_ts_tcore_sqe MakeTsMsgHead(uint8_t cmd, uint32_t tsId);

// A zeroed event summary of event 4 from this process: group, sub-event id,
// message and its length; the destination engine left 0.
event_summary MakeSubEventSummary(const char* msg, uint32_t len, uint32_t subEventId, uint32_t groupId);

// Posts a 16-byte sub-event {modelId, arg, generation, run} to group 0,
// deferred; `generation` is the load of the model it is posted for and `run`
// its run (0: none named).
uint32_t SendModelSubEvent(uint32_t subEventId, uint32_t modelId, uint32_t arg, uint32_t generation,
                           uint32_t run = 0);

}  // namespace TcoreSchedule
