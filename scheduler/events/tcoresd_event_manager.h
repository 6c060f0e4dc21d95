// The event manager: every worker thread lives in LoopProcess, waiting on the
// driver's event scheduling for the next event of the scheduler's group and
// dispatching it by event id through a fixed table of member handlers; after
// each handled event the thread's deferred message is sent. The same object
// runs a model on the caller's thread and then serves events there until the
// run ends, or at most for a bound (call mode, ExecuteProcess), handles one
// task-scheduler event handed in by a caller (ExecuteProcessSyc), and counts
// received and processed events per thread row and event id, with a dump
// registered as a last word. An exception that escapes a handler ends at the
// dispatch (logged, 21008), so the worker goes on serving.
//
// Thread-safe: the handler table is read-only after construction; the
// running and call-mode flags are atomics stored with a full fence; the
// counters are relaxed atomics (threads with an index of 32 or more share
// row 0); the call-mode loop flag is per thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "base/tcoresd_ts_msg.h"
#include "taven/hal_esched.h"

namespace TcoreSchedule {

struct LoadWatch;

// Event ids the loops dispatch.
enum TcoreEventId : uint32_t {
  TCORE_EVENT_RANDOM_KERNEL = 0,
  TCORE_EVENT_OVRA_MSG = 1,
  TCORE_EVENT_FR_MSG = 2,
  TCORE_EVENT_TS_TQSK = 3,
  TCORE_EVENT_TCORE_MSG = 4,
  TCORE_EVENT_TS_CTRL = 5,
  TCORE_EVENT_QUEUE_ENQUEUE = 6,
  TCORE_EVENT_QUEUE_FULL_TO_NOT_FULL = 7,
  TCORE_EVENT_QUEUE_EMPTY_TO_NOT_EMPTY = 8,
  TCORE_EVENT_PREPROCESS = 9,
  TCORE_EVENT_PREPROCESS_EXT = 17,
  TCORE_EVENT_SPLIT_KERNEL = 20,
  TCORE_EVENT_OVRA_MPI_MSG = 21,
  TCORE_EVENT_CDQ = 22,
  TCORE_EVENT_DRV = 24,
  TCORE_EVENT_QS = 25,
};

// The events every worker subscribes: 0 to 9, 17 and 20 to 25.
constexpr uint64_t kWorkerEventBitmap = 66192383ull;
// The wait of one loop turn.
constexpr int32_t kEventWaitMs = 3000;
// Waits in a row that fail with a driver error (not a time-out) and end a
// call-mode loop.
constexpr uint32_t kCallModeWaitLimit = 40;
// How long a call-mode loop waits at most for the run it serves to end: the
// 40 waits of 3000 ms the loop once counted. The variable below may set it.
constexpr uint32_t kCallModeBoundMs = kCallModeWaitLimit * static_cast<uint32_t>(kEventWaitMs);
constexpr const char* kCallModeBoundEnv = "TCORE_MODEL_EXECUTE_TIMEOUT_MS";
// The longest wait of one call-mode turn: an end that another thread handled
// is seen within it.
constexpr int32_t kCallModeCheckMs = 100;
constexpr uint32_t kStatRows = 32;
constexpr uint32_t kStatColumns = 64;

class TcoreEventManager {
 public:
  using Handler = int32_t (TcoreEventManager::*)(const event_info& event, uint32_t threadIndex) const;
  // A handler with the name its failures are logged under.
  struct HandlerEntry {
    Handler handler;
    const char* name;
  };

  static TcoreEventManager& GetInstance();
  virtual ~TcoreEventManager();
  TcoreEventManager(const TcoreEventManager&) = delete;
  TcoreEventManager& operator=(const TcoreEventManager&) = delete;

  // Stores the three values, zeroes the counters and registers the dump.
  void InitEventMgr(bool callMode, bool running, uint32_t groupId);
  // Registers the dump in place of the one registered before (removed
  // first), so that the registry holds at most one, which the destructor
  // removes.
  void InitLastwordCallback();
  // The worker loop: DoOnce with the 3000 ms wait while running is set.
  void LoopProcess(uint32_t threadIndex);
  // One wait and dispatch; the driver's wait code.
  uint32_t DoOnce(uint32_t threadIndex, uint32_t deviceId, int32_t timeoutMs);
  // Counts and dispatches one event; 21202 for an id without a handler,
  // 21008 (logged) when the handler let an exception out.
  int32_t ProcessEvent(const event_info& event, uint32_t threadIndex);
  // Serves the events of thread index 0 on this thread while `runStatus`
  // answers "RUNNING", until this thread's call-mode loop flag is cleared (a
  // handler in call mode), the running flag is cleared, 40 waits in a row
  // fail with a driver error, or `boundMs` has passed since the start. The
  // last answer of `runStatus` ("RUNNING" when the run did not end).
  uint32_t CallModeLoopProcess(const std::function<uint32_t()>& runStatus, uint32_t boundMs);
  static bool ModelLoopTimeOut(int32_t waitCode, uint32_t& failures, uint32_t limit);
  // Runs the model's head stream on this thread, then serves events here
  // until the run ends (the model leaves "RUNNING", the load's next run
  // begins or the load is gone) or for at most the call-mode bound
  // (kCallModeBoundMs, or what kCallModeBoundEnv sets). 21101 for no model,
  // else the execute status; `endStatus`, when given, receives the status
  // this run ended in once it was started ("RUNNING" at the bound). For a
  // run whose load ran again, or that a destroy or an exit took, it is the
  // status the run was left in then: "RUNNING", with a warning, when a
  // destroy or an exit came before the run had ended.
  int32_t ExecuteProcess(uint32_t modelId, uint32_t* endStatus = nullptr);
  // Handles event 3 or 5 on this thread and writes the event id into the
  // acknowledgement; other ids are 0 with a warning.
  int32_t ExecuteProcessSyc(const event_info* event, event_ack* ack);
  void SetRunningFlag(bool running);
  bool IsRunning() const { return running_.load(); }
  bool CallMode() const { return callMode_.load(); }
  uint32_t GroupId() const { return groupId_.load(); }
  // Ends the call-mode loop of this thread when the scheduler is in call mode.
  void CheckAndSetExitFlag() const;
  // Clears this thread's call-mode loop flag.
  static void ClearCallModeLoopFlag();
  // The statistics dump (the registered last word).
  void DumpStatistics() const;

  uint64_t Received(uint32_t row, uint32_t column) const { return received_[row][column].load(std::memory_order_relaxed); }
  uint64_t Processed(uint32_t row, uint32_t column) const {
    return processed_[row][column].load(std::memory_order_relaxed);
  }

  // Handlers, by event id.
  int32_t ProcRandomKernelEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcOvraMsgEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcFrMsgEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcTsTQSKEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcTcoreMsgEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcTsCtrlEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcQueueEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcQueueFullToNotFullEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcQueueEmptyToNotEmptyEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcOnPreprocessEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcSplitKernelEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcOvraMpiMsgEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcCDQEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcDrvEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcQsEvent(const event_info& event, uint32_t threadIndex) const;

  // The task-scheduler procedures behind events 1, 2, 3, 5 and 21.
  // Events 1, 2 and 21 run the fixed kernel of a device kernel library with
  // the event as argument; the kernel's status.
  int32_t ProcessOvraEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcessSrchEvent(const event_info& event, uint32_t threadIndex) const;
  int32_t ProcessMpiOvraEvent(const event_info& event, uint32_t threadIndex) const;
  // Event 3: runs the kernel and acknowledges it (the task's failure travels
  // in the acknowledgement); 21206 for an unknown kernel type (nothing sent),
  // 21008 when the acknowledgement is refused, else 0.
  int32_t ProcessTQSKKernelEvent(const event_info& event, uint32_t threadIndex) const;
  // Event 5: one control message; 21202 for an unknown command.
  int32_t ProcessTQSKControlEvent(const event_info& event) const;
  // Command 1: runs the operation, answers it inside the acknowledgement of
  // `event`; 21008 when the answer fails, else 0.
  int32_t ProcessModelEvent(const tag_ts_tcore_sqe& msg, const event_info& event) const;
  int32_t EventDistribution(const tag_ts_tcore_model_operate& operate) const;
  // The execute of the model, of the load the slot holds at the look-up
  // made here, so that a load replacing it meanwhile is not run in its
  // place. With `watch`, the run the execute begins is watched, the watch
  // made with its status change (TcoreModel::ModelExecute) and written
  // there: the caller gives it back (TakeLoadEnd) whatever the answer.
  int32_t TsControlExecuteProcess(uint32_t modelId, LoadWatch* watch = nullptr) const;
  // The abort of the model's load `generation` (0: the one the slot holds at
  // the look-up made here).
  int32_t TsControlTaskAbort(const tag_ts_tcore_model_operate& operate, uint32_t generation = 0) const;
  int32_t ProcessTsTcoreModelDestroy(const tag_ts_tcore_model_operate& operate) const;
  // The parsed fields of a kernel event.
  struct TqskEvent {
    uint32_t mailboxId = 0;
    uint64_t serialNo = 0;
    uint32_t streamId = 0;
    uint64_t taskId = 0;
    uint32_t satMode = 1;
    uint32_t rspMode = 0;
    uint32_t enableMode = 0;
    uint32_t dataDumpEnableMode = 0;
    uint32_t debugDumpEnableMode = 0;
  };
  // false (logged) for an unsupported kernel type.
  bool TQSKKernelEventMessageParse(const event_info& event, TqskEvent& parsed, tcore::TqskTsKernel& kernel) const;
  bool TQSKConverMsgFromDriver2Tcore(const event_info& event, TqskEvent& parsed, tcore::TqskTsKernel& kernel) const;
  int32_t ExecuteTQSKEventTask(uint32_t threadIndex, const TqskEvent& parsed, tcore::TqskTsKernel& kernel,
                               const event_info& event, tqsk_response& response) const;

 private:
  TcoreEventManager();
  // Removes the registered dump, if any; lastwordMutex_ held.
  void CancelLastwordLocked();

  std::atomic<bool> callMode_{true};
  std::atomic<bool> running_{true};
  std::atomic<uint32_t> groupId_{0};
  std::unordered_map<uint32_t, HandlerEntry> handlers_;
  std::atomic<uint64_t> received_[kStatRows][kStatColumns];
  std::atomic<uint64_t> processed_[kStatRows][kStatColumns];
  // Guards lastwordCancel_: starts on several threads register at once.
  // Taken before the last-word registry's own mutex, never after it.
  std::mutex lastwordMutex_;
  std::function<void()> lastwordCancel_;
};

}  // namespace TcoreSchedule
