// The event processor: the second dispatch level of the scheduler's own
// event 4 (sub-events between workers: activate, execute or repeat a model
// or stream, recover a stream that waited, end a graph, update profiling,
// recover after memory was prepared), their sender, and the end-graph step
// that three event paths share. It also holds the logic-kernel table.
//
// Thread-safe: the tables are filled by the constructor and only read after;
// model state is guarded by the model's own locks. Deferred sends go to the
// calling thread's slot of TcoreMsgSend.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/tcoresd_ts_msg.h"
#include "kernels/tcore_stub_export.h"
#include "taven/hal_esched.h"

namespace TcoreSchedule {

// The message of event 4 (16 bytes).
struct TCORESubEventInfo {
  uint32_t modelId;
  uint32_t streamId;  // the end-graph result for sub-event 6
  uint32_t reserved;
  uint32_t flag;      // profiling flags of sub-event 4
};
static_assert(sizeof(TCORESubEventInfo) == 16, "TCORESubEventInfo is 16 bytes");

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

class TcoreEventProcess {
 public:
  using SubEventHandler = uint32_t (TcoreEventProcess::*)(const TCORESubEventInfo&) const;
  using LogicKernelHandler = uint32_t (TcoreEventProcess::*)(const tcore::TqskTsKernel&) const;

  // Whether the dump records must be sent on (false on the host).
  TCORE_STUB_API static bool NeedTransforDumpInfo();
  static TcoreEventProcess& GetInstance();

  // Marks that a model with queues was loaded (never cleared).
  void InitQueueFlag();
  bool QueueFlag() const { return queueFlag_; }

  // Event 4: dispatch by sub-event id. 21001 for a message other than 16
  // bytes, 21210 for an id without a handler, else the handler's status.
  int32_t ProcessTCOREEvent(const event_info& event) const;
  // Posts sub-event `subEventId` of event 4 with the `len`-byte message to
  // group `groupId`: submitted at once (`direct`; 21206 when refused) or
  // parked in the calling thread's slot (0). 21209 for no or an empty message.
  uint32_t SendTCORESubEvent(const char* msg, uint32_t len, uint32_t subEventId, uint32_t groupId,
                             bool direct) const;
  // The end-graph step: EndGraph of the model (a failure is logged), then the
  // stream waiting on the model's end graph is recovered by sub-event 3.
  // 21101 for no model, else 0.
  uint32_t ProcessEndGraph(uint32_t modelId) const;

  uint32_t TCOREEventActiveTcoreStream(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventExecuteModel(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventRepeatModel(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventRecoveryStream(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventUpdateProfilingMode(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventEndGraph(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventPrepareMem(const TCORESubEventInfo& info) const;

  const std::map<TCORESubEvent, SubEventHandler>& SubEventTable() const { return subEventTable_; }
  // Logic kernels by name; filled with the TS kernel execution.
  const std::map<std::string, LogicKernelHandler>& LogicKernelTable() const { return logicKernelTable_; }

 private:
  TcoreEventProcess();
  bool queueFlag_ = false;
  std::map<TCORESubEvent, SubEventHandler> subEventTable_;
  std::map<std::string, LogicKernelHandler> logicKernelTable_;
};

// A zeroed event summary of event 4 from this process: group, sub-event id,
// message and its length; the destination engine left 0.
event_summary MakeSubEventSummary(const char* msg, uint32_t len, uint32_t subEventId, uint32_t groupId);

// Posts a 16-byte sub-event {modelId, arg, 0, 0} to group 0, deferred.
uint32_t SendModelSubEvent(uint32_t subEventId, uint32_t modelId, uint32_t arg);

}  // namespace TcoreSchedule
