// The event processor: the second dispatch level of the scheduler's own
// event 4 (sub-events between workers: activate, execute or repeat a model
// or stream, recover a stream that waited, end a graph, update profiling,
// recover after memory was prepared) and the end-graph step that three
// event paths share. It also holds the logic-kernel table. The sub-event
// records and their sender are the deferred sender's (tcoresd_msg_send.h).
//
// Thread-safe: the tables are filled by the constructor and only read after;
// model state is guarded by the model's own locks; the queue flag is an
// atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/tcore_stub_export.h"
#include "base/tcoresd_ts_msg.h"
#include "host/tcore_context.h"
#include "host/tcore_profiler.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"
#include "taven/hal_esched.h"

struct tag_ts_to_tcore_task_report;

namespace TcoreSchedule {

class TcoreEventProcess {
 public:
  using SubEventHandler = uint32_t (TcoreEventProcess::*)(const TCORESubEventInfo&) const;
  using LogicKernelHandler = uint32_t (TcoreEventProcess::*)(const tcore::TqskTsKernel&) const;

  // Whether the dump records must be sent on (false on the host).
  TCORE_STUB_API static bool NeedTransforDumpInfo();
  static TcoreEventProcess& GetInstance();

  // Marks that a model with queues was loaded (never cleared).
  void InitQueueFlag();
  bool QueueFlag() const { return queueFlag_.load(); }

  // Event 4: dispatch by sub-event id. 21001 for a message other than 16
  // bytes, 21210 for an id without a handler, else the handler's status.
  int32_t ProcessTCOREEvent(const event_info& event) const;
  // The end-graph step of load `generation` at `run` (kAnyLoad, kAnyRun:
  // the ones the look-up finds): EndGraph of the model (a failure is
  // logged), then the stream waiting on the model's end graph is recovered
  // by sub-event 3 of that load, as a stream of the run it parked in. 21101
  // for no model, or when the slot no longer holds the load by the time
  // EndGraph holds the model (nothing done), else 0 (also when the model is
  // past the run by then: nothing done).
  uint32_t ProcessEndGraph(uint32_t modelId, uint32_t generation = kAnyLoad, uint32_t run = kAnyRun) const;

  uint32_t TCOREEventActiveTcoreStream(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventExecuteModel(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventRepeatModel(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventRecoveryStream(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventUpdateProfilingMode(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventEndGraph(const TCORESubEventInfo& info) const;
  uint32_t TCOREEventPrepareMem(const TCORESubEventInfo& info) const;

  // --- TS kernels ---
  // Runs a TS kernel: a type-0 or type-2 kernel without library from the
  // logic-kernel table, anything else on the kernel engine with task timing,
  // profiling when on, and the operator name reset after. The status of the
  // kernel (the engine's 6 and 101 are successes and come back unchanged).
  int32_t ExecuteTsKernelTask(tcore::TqskTsKernel& kernel, uint32_t threadIndex, uint64_t tick0, uint64_t tick1,
                              uint64_t streamId, uint64_t taskId);
  // The logic kernel named by the record (at most 30 characters are read);
  // 21001 for no name, 21005 for a name not in the table.
  int32_t ExecuteLogicKernel(const tcore::TqskTsKernel& kernel) const;
  // 0 when a kernel of this type may run here (custom kernels, type 4, only
  // in thread mode), else 21008.
  int32_t CheckCustTcoreKernel(uint32_t kernelType) const;
  // Fills the 128-byte profiling record of `message` (nothing when null).
  void SetProfData(const std::shared_ptr<tcore::ProfMessage>& message, const tcore::tcoreProfContext_t& ctx,
                   uint32_t threadIndex, uint64_t streamId, uint64_t taskId) const;
  // Makes sure this process belongs to a buffer group.
  uint32_t CreateGrp() const;

  // The logic kernels, by table name.
  uint32_t TsKernelEndGraph(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelRecordNotify(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelActiveEntryStream(const tcore::TqskTsKernel& kernel) const;
  uint32_t DumpDataInfo(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelLoadOpFromBuf(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelBatchLoadOpFromBuf(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelDeleteCustOp(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelCreateQueue(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelDestroyQueue(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelCfgLogAddr(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelCfgExtInfo(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelModelConfig(const tcore::TqskTsKernel& kernel) const;
  uint32_t TsKernelSetPriority(const tcore::TqskTsKernel& kernel) const;

  // --- custom kernel libraries ---
  // Asks the process manager for the custom scheduler process and, when this
  // call started it, adds it to this process's groups and tells it to go on.
  uint32_t StartCustProcess(uint32_t soCount, const char** soNames) const;
  // Submits event 19 (`subEventId`, the message) to process `pid`; 21206
  // when refused.
  uint32_t SendCtrlCpuMsg(int32_t pid, uint32_t subEventId, const char* msg, uint32_t len) const;

  // --- control messages, replies and queue events ---
  // Each answers the TS in its reply; 21008 when the reply cannot be sent,
  // else 0.
  uint32_t ProcessSetTimeoutEvent(const tag_ts_tcore_sqe& msg) const;
  bool IsValidTimeoutVal(uint32_t value) const;
  uint32_t ProcessDumpDataEvent(const tag_ts_tcore_sqe& msg) const;
  uint32_t ProcessDumpZephPlusDataEvent(const tag_ts_tcore_sqe& msg) const;
  uint32_t SendDumpResponceInfo(const tag_ts_tcore_sqe& msg, uint16_t streamId, uint16_t taskId, uint16_t handle,
                                int32_t result, uint8_t reserved) const;
  uint32_t ProcessLoadOpMappingEvent(const tag_ts_tcore_sqe& msg) const;
  // Command 3: the model's end of tasks.
  uint32_t ProcessTaskReportEvent(const tag_ts_to_tcore_task_report& report) const;
  // Answers a model operation inside the acknowledgement of event 5 (nothing
  // for an abort in call mode); the driver's answer.
  uint32_t ProcessResponseInfo(const tag_ts_tcore_sqe& msg, uint16_t code, uint32_t subEventId, bool callMode) const;
  uint32_t TransferDeviceDumpEventToHost(const event_info& event) const;
  uint32_t ProcessEnqueueEvent(const event_info& event) const;
  uint32_t ProcessQueueNotFullEvent(uint32_t queueId) const;
  uint32_t ProcessQueueNotEmptyEvent(uint32_t queueId) const;
  uint32_t SubscribeEvent(uint32_t deviceId, uint32_t queueId) const;
  uint32_t Resubscribe(uint32_t deviceId, uint32_t queueId) const;
  uint32_t ResubscribeF2NF(uint32_t deviceId, uint32_t queueId) const;

  const std::map<TCORESubEvent, SubEventHandler>& SubEventTable() const { return subEventTable_; }
  // Logic kernels by name; filled with the TS kernel execution.
  const std::map<std::string, LogicKernelHandler>& LogicKernelTable() const { return logicKernelTable_; }

 private:
  TcoreEventProcess();
  void InitLogicKernelTable();
  // ProcessEndGraph's step once the model was found.
  uint32_t EndGraphOf(TcoreModel& model, uint32_t load, uint32_t run) const;
  std::atomic<bool> queueFlag_{false};  // set by a load, read by task reports on workers
  std::map<TCORESubEvent, SubEventHandler> subEventTable_;
  std::map<std::string, LogicKernelHandler> logicKernelTable_;
};

}  // namespace TcoreSchedule
