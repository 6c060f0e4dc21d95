// The loaded models: the run context handed to every task, a control-CPU
// stream, one model slot with its state machine, load, release, destroy and
// collective groups, and the model manager that owns the 1024 slots, the
// per-model-id settings, the process's event priorities and the reference-
// counted collective-library set-up.
//
// Locks, outer before inner: a model's operateMutex (try-locked by load,
// execute, abort and destroy: busy is 21100; end graph, the undo of a load
// and Exit wait for it), its rwLock (read by every stream run, written by
// load, every release and the clear of the load information), a stream's
// mutex for one task step, the model's statusMutex. The manager's
// xcommMutex comes after operateMutex (a destroy gives its collective
// reference back under it). The notify, queue, buffer and release-thread
// mutexes, the pool's mutex, the manager's priority mutexes and the wait
// managers' mutexes are leaves held for one short operation (an event that
// takes a waiter reads the load a slot holds under the last, atomics only).
// status, isValid, loadGeneration, retCode, endOfSequence, nullData,
// iteratorCount, abnormalBreak, abnormalEnabled, the collective type and tag
// and the two collective flags are atomics read without a lock.
//
// A slot's life, and who ends what:
// - Loads are numbered. A load commits under operateMutex and raises the
//   slot's loadGeneration (never 0) as it makes the slot valid. Execute takes
//   the generation at its status check and carries it in the run's context;
//   the run's streams and kernels put it into word 2 of every sub-event they
//   post (the deferred slot keeps that word with the first two; senders from
//   outside put 0 there: "the slot's current load"), and the handlers drop an
//   event of an older load with one warning line. A run whose generation is
//   not the slot's current load when it starts (the reset under the write
//   lock, or a stream run taking the read lock) does nothing.
// - Every event acts only on the load it belongs to. A handler or kernel
//   that acts on a model for an event, a report or a recovery carries the
//   generation of the load the event was posted for (kAnyLoad only where
//   the event names no load: the task scheduler's messages and reports,
//   queue events, outside senders; the handler then takes the generation it
//   reads when it first looks the model up) and checks it again under the
//   lock it changes the model under: operateMutex for end graph, abort and
//   destroy (loads commit and destroys begin under it), statusMutex for a
//   task report's status and a reported return code, rwLock for a run, and
//   the wait manager's mutex for a waiter it takes. Wait records carry no
//   generation (only the run, below): a release clears its load's records
//   before a later load can commit, so a record still there belongs to the
//   load the slot holds, and events that name no model (queue and notify
//   events) read the waiter's model and load there. When the slot no longer holds that load, every
//   later step is skipped: no status change, no waiter taken, no stream
//   recovered, no report or repeat sent. One warning line says so; the
//   model's operations answer 21101, and so do the task scheduler's paths
//   (its end-graph kernel's acknowledgement and its task report), whose
//   sender named a model that is gone. A sub-event handler answers 0 when
//   its own check finds the load gone, and so does the end-graph handler
//   when the end graph's check under the mutex does: the event was the
//   scheduler's own, and nothing of the slot's load failed.
// - A rollback undoes only what its load made. The collective type and tag
//   of a load are set once its settings are in place (the tag first), so a
//   load that never committed sends no collective abort, and no abort names
//   the tag of a previous load of the slot.
// - Releases never overlap. Every release of the run-time resources
//   (execute's reset before each run, ModelAbort, ModelDestroy, Exit) runs
//   holding rwLock for writing, and destroy and exit clear the load
//   information, the pools included, inside the same write section. Not under
//   operateMutex: execute drops it after its status check, and an abort or a
//   destroy that meets a reset waits for rwLock instead of answering 21100.
//   The manager's and the worker pool's destructors share only the abort and
//   the joins of the memory-release threads, not the release.
// - An abort ends the runs. An abort, a destroy or an exit first changes the
//   status, so that each run stops at its next task check; every release
//   then sends the model's collective abort before it asks for the write
//   lock, and sends it again every kAbortRetryStep until the lock is granted:
//   an abort ends the collective waits and receives begun before it, and a
//   run that enters one after an abort is ended by the next. The library's
//   abort is not taken to stick to the model (a model served again after an
//   abort must receive again), so abort, bounded wait and abort again is the
//   reading built here. The waits for memory-release threads repeat the
//   abort the same way, and so does the worker pool at process exit, after
//   refusing every further stream run, until its workers have left.
// - Whoever changed a model's status does what follows from that change,
//   and nobody else. A run stopped by the status check ("RUN_TASK" refused:
//   the model was aborted, destroyed, stopped, is loading again, or another
//   stream's task failed and left it in "ERROR") ends with 21103 and neither
//   reports the task nor asks for a repeat. A run whose failed task's
//   TaskReport is refused (21101: the load went, or the run ended and the
//   next one began; 21103: another path moved the status, an abort that
//   drained the run or another stream's failure)
//   changes nothing further either: no repeat, no report of its own. Only a
//   run whose own report moved "RUNNING" to "ERROR" asks for its repeat
//   (kRepeatOfFailedRun), and that repeat acts only on the model its failure
//   left: handled once the model is no longer "ERROR" (an abort or a
//   destroy came between), it does nothing (one warning line). A queue
//   model's task report aborts and then posts the repeat that restarts it,
//   an ordinary one. A kernel that loops inside one task (the gather) makes
//   the same check before each further pass and ends the run the same way
//   (RunContext::stopped).
// - Runs are numbered too. Each EXECUTE change (the application's and the
//   task scheduler's execute, sub-event 1, a failure's repeat, the queue
//   model's restart, the repeats the modelRepeat and modelPostpare kernels
//   ask for) begins the model's next run: under statusMutex, with
//   operateMutex held, it raises runNumber (never 0) as it stores
//   "RUNNING". A stream carries the run it was started for (RunContext::run),
//   never the one the model is at when it starts: the execute's own, the one
//   a parked stream's wait record kept, or word 3 of the activation, resume
//   or memory signal that sub-events 0, 3 and 8 post (0 from senders that
//   name none: "the current run"). A stream run for a run the model is past
//   does nothing (one warning line, 0), and neither does an execute whose
//   run another one followed before its reset, nor a memory signal of an
//   ended run (no waiter taken). A stream of the ended run still inside a
//   task when the next run begins goes on to its next park or end (the next
//   run's reset waits for it); what it posts and records carries its run.
//   A stream's task report acts only on its own run (otherwise 21101, the
//   warning line, and no repeat); the task scheduler's own report acts on
//   whatever run it finds. An end graph acts only on the run it was posted
//   for (word 3 of sub-event 6), and one that names none (the task
//   scheduler's kernel and report, outside senders) on the run current when
//   it looked the model up: each is tested again under operateMutex, and one
//   of a run that ended is dropped (one warning line, 0, no waiter taken),
//   as is the result it carries.
// - An answer to the application tells how its own run ended, never the
//   status of whatever the slot holds afterwards. A caller that waits for a
//   run (a call-mode execute) watches it: the watch is made in the same
//   statusMutex section as the EXECUTE change that begins the run. What ends
//   the run for good leaves, in the same kind of section, the status the
//   model had then for every watch of the load not yet noted: the next
//   EXECUTE change of the load (before its "RUNNING": "IDLE", "ERROR" or
//   "ABORT", how the run ended), a destroy or an exit that takes the load
//   ("RUNNING" when the run had not ended). The caller reads its watch
//   under statusMutex at each look and stops waiting once it is noted; a
//   watch not noted there is of the run the model is at, and a final status
//   read so ("IDLE", "ERROR", "ABORT") is the answer, whatever note comes
//   before the watch is given back (a failed run aborted, then executed
//   again or destroyed, is noted "ABORT": it answers by "ERROR").
// - What holds operateMutex, and for how long: an execute only for its
//   status check; a load through its collective link preparation, which
//   gives up at its bound or when a stop begins (StopRequested); an abort, a
//   destroy or an exit until the runs have left. For an embedding model the
//   repeated collective abort ends a run inside the library; a run of any
//   other model that sits in a blocking call (a kernel of the engine, a
//   driver call) keeps the abort, destroy or exit waiting until that call
//   returns, with no bound of the scheduler's. End graph, which must not be
//   dropped, and the undo of a load whose start could not be posted wait for
//   the mutex as Exit does: they wait as long, holding their worker (and,
//   for a task scheduler's "endGraph", its acknowledgement) meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <cstdint>
#include <functional>
#include <set>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/tcore_kernel_bytes.h"
#include "base/tcore_log.h"
#include "managers/mbuffer_pool.h"
#include "taven/hal_esched.h"
#include "tcore_model_info.h"

namespace tcore {

// The external-id message of the "TcoreCfgExtInfo" logic kernel (12 bytes).
struct TcoreExtendInfo {
  uint8_t msgType;  // must be 0
  uint8_t version;
  uint8_t reserved[2];
  uint32_t model_id;
  uint32_t extend_model_id;
};
static_assert(offsetof(TcoreExtendInfo, model_id) == 4, "TcoreExtendInfo layout");

}  // namespace tcore

TCORE_BLOCK_SIZE(tcore::TcoreExtendInfo, 12);

namespace TcoreSchedule {

class EventWaitManager;

constexpr uint32_t kMaxModelNum = 1024;
constexpr uint32_t kInvalidId = 0xFFFFFFFFu;
// The load generation of an event or a run that names none: the slot's
// current load.
constexpr uint32_t kAnyLoad = 0;
// The run of an event or an operation that names none: the model's current
// run.
constexpr uint32_t kAnyRun = 0;
// How long a release waits for the runs or threads it ends before it sends
// the model's collective abort again.
constexpr std::chrono::milliseconds kAbortRetryStep{50};
// A task failure's code becomes the model's return code plus this offset.
constexpr int32_t kModelRetCodeOffset = 500000;

// The model-config message of the "TcoreModelConfig" logic kernel (20 bytes).
struct TcoreModelConfig {
  uint32_t version;
  uint32_t extend_model_id;
  uint32_t model_id;
  uint32_t abnormal_break;
  uint32_t abnormal_enqueue;
};
TCORE_BLOCK_SIZE(TcoreModelConfig, 20);

enum TcoreModelStatus : uint32_t {
  TCORE_MODEL_STATUS_UNINIT = 0,
  TCORE_MODEL_STATUS_IDLE = 1,
  TCORE_MODEL_STATUS_LOADING = 2,
  TCORE_MODEL_STATUS_RUNNING = 3,
  TCORE_MODEL_STATUS_ERROR = 4,
  TCORE_MODEL_STATUS_ABORT = 5,
  TCORE_MODEL_STATUS_MAX = 6,  // in the next-status table: unchanged
};

enum TcoreModelOperate : uint32_t {
  TCORE_MODEL_OPERATE_LOAD = 0,
  TCORE_MODEL_OPERATE_EXECUTE = 1,
  TCORE_MODEL_OPERATE_ABORT = 2,
  TCORE_MODEL_OPERATE_TASK_REPORT = 3,
  TCORE_MODEL_OPERATE_END_GRAPH = 4,
  TCORE_MODEL_OPERATE_RUN_TASK = 5,
  TCORE_MODEL_OPERATE_DESTROY = 6,
  TCORE_MODEL_OPERATE_MAX = 7,
};

// The log names of the statuses and operations, indexed by value.
extern const std::string kModelStatusNames[TCORE_MODEL_STATUS_MAX];
// The name of `status`; "UNKNOWN" past the table.
const std::string& StatusName(uint32_t status);
extern const std::string kModelOperateNames[TCORE_MODEL_OPERATE_MAX];

// The execution context of one stream run, passed by constant reference to
// every task. A kernel may write streamId, pending and nextIndex (mutable:
// the context is the stream run's own object).
struct RunContext {
  uint32_t modelId = 0;
  uint32_t modelTsId = 0;
  uint32_t generation = kAnyLoad;  // the load the run belongs to
  uint32_t run = kAnyRun;          // the model's run the stream was started for
  mutable uint32_t streamId = 0;  // a kernel hands over to another stream
  mutable bool pending = false;   // park the stream on its current task
  bool runActivatedHere = false;  // run activated streams on this thread
  mutable int32_t nextIndex = -1; // continue at this task when set
  // A kernel that loops met the status check's refusal ("RUN_TASK"): the run
  // ends there as the check before a task ends it (21103, no report), and
  // the stream stays on the task.
  mutable bool stopped = false;
};

// One control-CPU stream of a loaded model.
struct TcoreStream {
  // Takes the stream's id and copies of its tasks; the next task is the first.
  void InitTcoreStream(uint32_t id, const std::vector<tagTcoreTaskInfo>& taskList);
  // Event line naming the task the stream is at.
  void ShowProgress();
  // Drops the tasks (the object stays for a later load).
  void ResetTasks();
  // Runs the task at nextTaskIndex through the dispatcher and moves on as
  // the kernel steered the context; `end` when the index reached the task
  // count (not written when the task failed). The task's status.
  uint32_t ExecuteNextTask(RunContext& ctx, bool& end);
  // Back to the first task.
  void ResetToStart();

  std::mutex mutex;  // guards streamId and nextTaskIndex during one task step
  uint32_t streamId = 0;
  uint64_t nextTaskIndex = 0;
  std::vector<tagTcoreTaskInfo> tasks;  // load order
};

// Progress of the input and output preparation kernels across parked steps.
struct ModelPrepareData {
  uint32_t inputQueueIndex = 0;
  Mbuf* lastDequeued = nullptr;
  uint32_t outputQueueIndex = 0;
};

// Gather store of one transaction and route: one slot per input queue of
// the model. The store owns the buffers in its slots: destroying it frees
// them; Consume hands them over and empties the slots.
//
// Not thread-safe: used from the stream that owns the gather task.
class QueueMbufStore {
 public:
  QueueMbufStore() = default;
  ~QueueMbufStore();
  QueueMbufStore(const QueueMbufStore&) = delete;
  QueueMbufStore& operator=(const QueueMbufStore&) = delete;

  // Allocates `capacity` empty slots (true at once when allocated before);
  // false when the allocation failed.
  bool Init(uint64_t capacity);
  // Takes `mbuf` into slot `index`; false for no slots, an index past the
  // capacity or a slot in use.
  bool Store(uint64_t index, Mbuf* mbuf);
  // Writes the handle of slot i to the address in mbufAddrs[i], for every
  // slot, and empties the slots. The handles go to `handed` as well, in slot
  // order: a list that names an address twice leaves only the last handle
  // there.
  void Consume(const uint64_t* mbufAddrs, std::vector<Mbuf*>* handed = nullptr);
  bool Complete() const { return slots_ != nullptr && filled_ == capacity_; }

 private:
  uint64_t filled_ = 0;
  uint64_t capacity_ = 0;
  std::unique_ptr<Mbuf*[]> slots_;
};

// Collective-communication initialisation of a model.
enum XcommInitType : uint32_t { XCOMM_INIT_EMBEDDING = 0, XCOMM_INIT_SYNC_EVENT = 1, XCOMM_INIT_NONE = 2 };

class TcoreModelManager;

// A stream an event woke, and the load it is to run as.
struct WokenStream {
  bool waiting = false;  // a stream waited, and its record was taken
  uint32_t streamId = kInvalidId;
  bool registered = false;  // the stream is registered to modelId
  uint32_t modelId = kInvalidId;
  uint32_t generation = kAnyLoad;
  uint32_t run = kAnyRun;  // the run the stream parked in, as its wait record kept it
};

// A caller's watch of how one run of a slot's load ends, made by the
// EXECUTE change that begins the run (TcoreModel::ModelExecute).
struct LoadWatch {
  uint32_t generation = kAnyLoad;  // kAnyLoad: no watch taken
  uint64_t id = 0;                 // tells two watches of one load apart
};

// One model slot.
class TcoreModel {
 public:
  TcoreModel() = default;
  // Joins the memory-release threads still kept (the manager's destructor
  // has aborted and joined its slots' threads before).
  ~TcoreModel();
  TcoreModel(const TcoreModel&) = delete;
  TcoreModel& operator=(const TcoreModel&) = delete;

  // modelOperatePermission[status][operate]: whether the operation is allowed.
  static const bool modelOperatePermission[TCORE_MODEL_STATUS_MAX][TCORE_MODEL_OPERATE_MAX];
  // The status each operation leads to (TCORE_MODEL_STATUS_MAX: unchanged).
  static const uint32_t operateNextStatus[TCORE_MODEL_OPERATE_MAX];

  // 21103 (logged) when the status refuses the operation, else 0.
  uint32_t CheckOperate(uint32_t operate);
  // The check before each task of a run: whether the status allows
  // "RUN_TASK" (a refusal logged) and the process does not refuse runs.
  bool RunTaskAllowed();
  // CheckOperate, then the move to the operation's next status. With a
  // `generation` or a `run`, 21101 (the warning line) and nothing changed
  // when the slot no longer holds that load or the model is no longer at
  // that run, tested under statusMutex with the status. An EXECUTE change
  // begins the model's next run: every watch of the load not yet noted
  // learns the status the last run left, runNumber moves on, and `watch`,
  // when given, becomes the caller's watch of the run begun.
  uint32_t CheckOperateAndUpdateStatus(uint32_t operate, uint32_t generation = kAnyLoad, uint32_t run = kAnyRun,
                                       LoadWatch* watch = nullptr);

  // The abort of load `generation` (kAnyLoad: the slot's current one) at
  // `run` (kAnyRun: whichever): operateMutex tried (21100), 21101 when the
  // slot no longer holds the load or the model is past the run.
  uint32_t ModelAbort(uint32_t generation = kAnyLoad, uint32_t run = kAnyRun);
  // "TASK_REPORT" for load `generation` and its `run`, as
  // CheckOperateAndUpdateStatus.
  uint32_t TaskReport(uint32_t generation = kAnyLoad, uint32_t run = kAnyRun);
  // The end graph of load `generation`, with operateMutex held, waited for
  // (not tried): "END_GRAPH" (21103 when the status refuses it), then the
  // model's end-graph mark, whose waiting stream goes to `woken` (waiting,
  // stream and the run it parked in). 21101 and nothing done when the slot
  // no longer holds the load; 0 and nothing done (the warning line) when the
  // model is past `run` (kAnyRun: whichever run it is at).
  uint32_t EndGraph(uint32_t generation, uint32_t run, WokenStream& woken);
  // Stores `code` as the return code of load `generation` at `run` (under
  // statusMutex, so that no later load's or run's stream sees it); false
  // (the warning line) when the slot no longer holds the load or the model
  // is past the run.
  bool StoreReportedCode(uint32_t generation, uint32_t run, int32_t code);
  // Marks the model-keyed wait `waitId` of `waits` arrived for load
  // `generation` at `run` and takes its waiting stream into `woken`
  // (waiting, stream, the run it parked in), decided under the wait
  // manager's mutex: nothing changes (the warning line naming `what`) when
  // the slot no longer holds the load or the model is past the run.
  void SignalWait(EventWaitManager& waits, size_t waitId, uint32_t generation, uint32_t run, const char* what,
                  const log::LogSite& site, WokenStream& woken) const;
  // Process stop: releases and clears a valid slot, which is "UNINIT" after.
  uint32_t Exit();
  // Keeps the first failure of a run as code + 500000 (abnormal handling on).
  void UpdateModelRetCode(int32_t code);
  // In run mode 1 without abnormal break: asks for the model to run again
  // (the repeat carries the failed run's load `generation` and
  // kRepeatOfFailedRun). Called only by a run whose own report moved the
  // model to "ERROR".
  void ProcessModelException(uint32_t id, uint32_t generation = kAnyLoad);

  // Whether the slot holds the load `generation` (kAnyLoad: any load): a
  // valid slot whose current load it is. False writes the one warning line
  // that drops `what` (an event or a run), under the caller's `site`.
  // The valid flag is read (acquire) before the generation, so that a true
  // answer names a load that was committed when it was given. The answer
  // can go stale at once: a destroy and the next load's commit may follow.
  // Every caller today makes its final check under a lock that the destroy
  // or the load needs (operateMutex, statusMutex, rwLock or a wait manager's
  // mutex under which the record is taken); a caller without one must test
  // again where it acts.
  bool HoldsLoad(uint32_t generation, const char* what, const log::LogSite& site) const;
  // Whether the model is at `run` (kAnyRun: at any); false writes the one
  // warning line that drops `what`. Runs begin under statusMutex and
  // operateMutex: an answer given under either stays true until it is
  // released.
  bool HoldsRun(uint32_t run, const char* what, const log::LogSite& site) const;

  // Whether the run `watch` watches has ended for good (its watch noted: a
  // later run of the load began, or a destroy or an exit took the load),
  // read under statusMutex. Not noted, `current` is the model's status,
  // which is that run's; noted, it is the status the run was left in.
  bool WatchedRunEnded(const LoadWatch& watch, uint32_t& current);
  // Gives `watch` back: true, with the status the run was left in in
  // `current`, when its watch was noted since it began.
  bool TakeLoadEnd(const LoadWatch& watch, uint32_t& current);

  // Load of the slot from a structured description, with optional settings;
  // any failure after the status check is rolled back by a destroy under the
  // load's own hold of operateMutex (so that nothing can take the slot in
  // between). The committed load's generation is written to `generation`.
  uint32_t ModelLoad(const tagTcoreModelInfo* info, const ModelCfgInfo* cfg, uint32_t* generation = nullptr);
  uint32_t LoadStreamAndTask(const tagTcoreModelInfo& info);
  uint32_t LoadQueueInfo(const tagTcoreModelInfo& info);
  uint32_t LoadCfg(const ModelCfgInfo* cfg);
  uint32_t InitBufPool(const ModelCfgInfo& cfg);
  // Destroy of the slot whatever it holds (operateMutex tried: 21100).
  uint32_t ModelDestroy();
  // The destroy of a loaded slot, as the facade and the task scheduler ask
  // for it: with operateMutex held (tried: 21100), 21101 (no line) when the
  // slot holds no load any more, or (the warning line) not load
  // `generation`; else `announce` runs with the slot's TS id, the slot is
  // destroyed and, when that succeeded, the load's collective reference is
  // given back. Two destroys of one load give it back once.
  uint32_t DestroyLoaded(const std::function<void(uint32_t tsId)>& announce, uint32_t generation = kAnyLoad);
  // The undo of load `generation`, whose start could not be posted: as
  // DestroyLoaded without announce, waiting for operateMutex (not trying
  // it), so that a busy mutex does not leave the load behind.
  uint32_t UndoLoad(uint32_t generation);
  // Release of the run-time resources; rwLock held for writing. Every step
  // runs, also after a failed clear of the queue waits (whose 21001 is then
  // returned), so that no memory-release thread outlives the release.
  uint32_t ReleaseModelResource();
  // Clear of the load information under rwLock for writing (taken here).
  uint32_t ClearLoadInfo();

  uint32_t InitModelGroups(const ModelCfgInfo& cfg);
  void DestoryModelGroups();
  uint32_t PrepareXcommLink(const ModelCfgInfo& cfg);

  // Execution: resets the model, activates its other control-CPU streams
  // and runs the head stream on the calling thread. `generation` is the
  // load an execute event named (kAnyLoad: the slot's current one); an older
  // load's is dropped with 21101. `watch`, when given, becomes the caller's
  // watch of the run this execute begins (made with the EXECUTE change;
  // left as it is when the execute is refused before it). Throws what
  // allocating the watch throws, with nothing changed.
  uint32_t ModelExecute(uint32_t generation = kAnyLoad, LoadWatch* watch = nullptr);
  // The next iteration: ModelExecute, counted by its reset once that found
  // its run current and released the previous run (so before its streams
  // start, however the run then ends). A repeat refused, superseded before
  // its reset (an abort and another execute came between) or whose reset
  // failed counts nothing: no stream of it starts. The repeat of a failed
  // run (`afterFailure`) acts only while the model is "ERROR"; otherwise (an
  // abort or another execute came between) it does nothing: one warning
  // line, 0.
  uint32_t ModelRepeat(uint32_t generation = kAnyLoad, bool afterFailure = false);
  // With rwLock for writing (the runs ended first, see above): 21101 when
  // the slot no longer holds load `generation`; `superseded` (0, the warning
  // line, nothing done) when the model is past `run`, which ended before its
  // reset and was followed by another; else releases the run's resources,
  // puts every stream at its first task, copies the head stream and the
  // other control-CPU streams of the load and, for a `repeat`, counts the
  // iteration (not when the release failed).
  uint32_t ResetModelForExecute(uint32_t generation, uint32_t run, bool repeat, uint32_t& headStream,
                                std::vector<uint32_t>& otherStreams, bool& superseded);
  // Sub-event 0 for each of `otherStreams`, in load order (direct in helper
  // mode, else deferred), carrying the run's `generation` and `run`.
  void ActiveOtherTcoreStreams(const std::vector<uint32_t>& otherStreams, uint32_t generation, uint32_t run);
  // Runs a stream from its next task until it ends, parks or fails (with
  // `runActivatedHere`, through the streams kernels hand over to), as a run
  // of load `generation` (kAnyLoad: the current one) for the model's run
  // `run` (kAnyRun: the one it is at when the stream starts); a run of an
  // older load does nothing (21101), nor does one for a run the model is
  // past (the warning line, 0). Stopped by the status check: 21103, no
  // report.
  uint32_t ExecuteStream(uint32_t streamId, bool runActivatedHere, uint32_t generation = kAnyLoad,
                         uint32_t run = kAnyRun);
  // A parked or activated stream continues from its next task, as
  // ExecuteStream.
  uint32_t ActiveStream(uint32_t streamId, uint32_t generation = kAnyLoad, uint32_t run = kAnyRun);
  uint32_t RecoverStream(uint32_t streamId, uint32_t generation = kAnyLoad, uint32_t run = kAnyRun);
  // The stream object of an id; null when the model has none. rwLock held.
  TcoreStream* GetStreamByStreamId(uint32_t streamId);

  // Memory-release threads: counted before start, cleared by the thread.
  void RecordReleaseThread();
  void ClearReleaseThread();
  // Starts a memory-release thread running `body` and keeps it to be joined
  // (finished ones are joined here); throws what thread creation throws,
  // with nothing started.
  void StartReleaseThread(std::function<void()> body);
  // Waits until no memory-release thread of the model runs (the model's
  // collective abort sent again after every step), then joins them.
  void WaitReleaseThreadsFinish();
  // Joins every memory-release thread started (each ends when its send has
  // completed, or was aborted by the model's release).
  void JoinReleaseThreads();
  // Aborts the requests the collective library holds for the model, when it
  // is set up for embedding and `manager` has the communicator: a run or a
  // release thread waiting in the library then returns. The line names
  // `site`.
  void AbortXcommRequests(TcoreModelManager& manager, const log::LogSite& site);
  // For an exit without a stop: while a release thread still runs, aborts the
  // model's requests and waits a step, again and again; then joins them all.
  // The lines name `site`.
  void AbortAndJoinReleaseThreads(TcoreModelManager& manager, const log::LogSite& site);

  // A queue wait a kernel of this load recorded (not-empty or not-full, by
  // `notEmpty`): the release clears that waiter when it still is `streamId`.
  void RecordQueueWait(bool notEmpty, uint32_t queueId, uint32_t streamId);

  // Gather stores. Store: takes `mbuf` into queue slot `index` of the group
  // (created with one slot per input queue). Gather: consumes the first
  // complete group into the addresses (the keys visited last in the
  // outputs), its buffers also into `handed` when given. Select: Gather,
  // then the group is dropped.
  bool StoreDequedMbuf(uint64_t transId, uint32_t routeLabel, uint64_t index, Mbuf* mbuf);
  bool GatherDequedMbuf(const uint64_t* mbufAddrs, uint64_t& transId, uint32_t& routeLabel,
                        std::vector<Mbuf*>* handed = nullptr);
  bool SelectGatheredMbuf(const uint64_t* mbufAddrs, std::vector<Mbuf*>* handed = nullptr);
  void ClearDequedMbuf(uint64_t transId, uint32_t routeLabel);

  // Gives a buffer of the model's pools back through the pool that handed
  // it out, whichever of the two a kernel's list names it in, so that no
  // record of a freed buffer is left for the release; one that neither
  // handed out is freed with the driver. 0 or the driver's code.
  int32_t FreePoolMbuf(Mbuf* mbuf);
  // UnGuardBuf of the buffer under bufMutex; its result.
  uint32_t UnGardModelBuf(Mbuf* mbuf);
  // FreeGuarded of the buffer under bufMutex: freed when the model held it;
  // its result.
  uint32_t FreeGuardedBuf(Mbuf* mbuf);

  ModelPrepareData prepareData;
  std::atomic<bool> isValid{false};
  std::mutex operateMutex;  // try-locked by whole-model operations; end graph and exit wait
  uint32_t modelId = kInvalidId;  // a manager's slot holds its index from the start
  uint32_t tsId = kInvalidId;
  uint32_t s0StreamId = kInvalidId;
  uint32_t reportStreamId = kInvalidId;
  std::atomic<uint32_t> status{0};  // written under statusMutex; 0 "UNINIT"
  std::mutex statusMutex;
  std::vector<tagModelStreamInfo> streamInfos;
  std::unordered_map<uint32_t, TcoreStream> streams;
  std::shared_mutex rwLock;  // read by stream runs; written by load, every release and clear
  std::unordered_set<uint64_t> notifyIds;
  std::mutex notifyMutex;
  std::vector<tagModelQueueInfo> queueInfos;
  std::unordered_set<uint64_t> inputQueueIds;
  std::vector<bool> inputDequeued;
  std::unordered_set<uint64_t> outputQueueIds;
  std::mutex queueMutex;  // guards the three queue members
  std::vector<uintptr_t> inputDataPtrs;
  std::mutex bufMutex;  // serialises the guarded-buffer list
  std::atomic<bool> endOfSequence{false};
  std::atomic<int32_t> retCode{0};
  // Written by a load's commit; abnormalBreak and abnormalEnabled are also
  // read by late paths (an event handler, a failed run after it gave up the
  // read lock) while a later load of the slot may write them.
  std::atomic<bool> abnormalBreak{false};
  bool abnormalEnqueue = false;  // read by the load's own runs only
  std::atomic<bool> abnormalEnabled{false};
  // Counted by repeats on any worker (in the reset, under rwLock written),
  // read by the markStep kernel of a run.
  std::atomic<uint64_t> iteratorCount{0};
  int32_t extModelId = -1;
  // Written by load and clear under operateMutex, read by every release.
  std::atomic<uint32_t> xcommInitType{XCOMM_INIT_NONE};
  MBufferPool inputBufPool;
  MBufferPool outputBufPool;
  std::atomic<uint32_t> xcommTag{0};
  std::atomic<uint32_t> releaseThreadCount{0};
  // One started memory-release thread; `done` is set as its last step.
  struct ReleaseThread {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex releaseMutex;  // a leaf: guards releaseThreads
  std::vector<ReleaseThread> releaseThreads;
  std::vector<uint32_t> otherStreamIds;
  std::atomic<bool> nullData{false};
  std::vector<std::string> groupNames;
  std::unordered_map<uint64_t, std::unordered_map<uint32_t, QueueMbufStore>> gatheredMbufs;
  // The generation of the slot's current load; raised by each committed
  // load, under operateMutex.
  std::atomic<uint32_t> loadGeneration{0};
  // The model's current run; raised (never to 0) by each EXECUTE change,
  // under statusMutex with operateMutex held. 0 before the slot's first run.
  std::atomic<uint32_t> runNumber{0};
  // Queue waits recorded by the load's kernels, as {queue id, stream id}
  // (under queueMutex), also on queues outside its queue list.
  std::set<std::pair<uint32_t, uint32_t>> notEmptyWaits;
  std::set<std::pair<uint32_t, uint32_t>> notFullWaits;

 private:
  // Adds the notify id of a built-in "waitNotify" task.
  void LoadWaitNotifyId(const tagTcoreTaskInfo& task);
  // The rollback of a load step that failed with `ret` (a failed rollback is
  // logged under the load's `site`).
  uint32_t RollbackLoad(uint32_t ret, const char* step, const log::LogSite& site);
  // The refusal of the two checks (logged under the check's `site`);
  // statusMutex held.
  uint32_t CheckOperateLocked(uint32_t operate, const log::LogSite& site) const;
  // The write lock on rwLock, once every run that held it has left: the
  // model's collective abort is sent first and again after every
  // kAbortRetryStep the lock is still held (the lines name `site`).
  std::unique_lock<std::shared_mutex> DrainRuns(TcoreModelManager& manager, const log::LogSite& site);
  // Destroy with operateMutex held by the caller; the lines name the
  // caller's `site`.
  uint32_t DestroyHeld(const log::LogSite& site);
  // DestroyLoaded's work, operateMutex held.
  uint32_t DestroyLoadedHeld(const std::function<void(uint32_t tsId)>& announce, uint32_t generation,
                             const log::LogSite& site);
  // ClearLoadInfo's work; rwLock held for writing by the caller.
  void ClearLoadInfoHeld();
  // ModelExecute and ModelRepeat (whose reset counts the iteration, and
  // which with `afterFailure` acts only on an "ERROR" model); the lines name
  // the caller's `site`.
  uint32_t ExecuteLoad(uint32_t generation, bool repeat, bool afterFailure, const log::LogSite& site,
                       LoadWatch* watch = nullptr);
  // The run of the slot's valid load `generation` ends for good, in
  // `current` (the load goes, or its next run begins): every watch of the
  // load not yet noted learns that status. statusMutex held.
  void NoteLoadEndLocked(uint32_t generation, uint32_t current);

  // One watch of a run's end.
  struct LoadEnd {
    LoadWatch watch;
    bool ended = false;
    uint32_t status = TCORE_MODEL_STATUS_UNINIT;  // when ended
  };
  std::vector<LoadEnd> loadEnds;  // guarded by statusMutex; one per waiting caller
  uint64_t lastWatchId = 0;       // guarded by statusMutex
};

// The model manager: the slots and the per-model tables.
//
// Thread-safe: look-ups read atomics or take the slot's queue mutex; the
// per-model-id arrays are atomics, written by configuration messages and
// packed loads and read at the next load of the id.
class TcoreModelManager {
 public:
  static TcoreModelManager& GetInstance();
  // At process exit: ends every slot's memory-release threads (aborted
  // first) while the collective set-up they wait on is still there.
  ~TcoreModelManager();

  // The valid slot of an id; null (logged) otherwise.
  TcoreModel* GetModel(uint32_t id);
  // The first valid slot, in id order, with `queueId` among its input queues.
  TcoreModel* GetModelByQueueId(uint32_t queueId);
  // The slot's status; 4 ("ERROR", logged) for an id of 1024 or more.
  uint32_t GetModelStatus(uint32_t id);
  uint32_t GetExtModelId(uint32_t id) const;
  bool AbnormalBreak(uint32_t id) const;
  bool AbnormalEnqueue(uint32_t id) const;
  bool AbnormalEnabled(uint32_t id) const;

  // The slot's committed generation goes to `generation` when given.
  uint32_t ModelLoad(const tagTcoreModelInfo* info, const ModelCfgInfo* cfg, uint32_t* generation = nullptr);
  // Converts a packed description. `tasks`, `streams` and `queues` become the
  // storage the filled record points into: keep them until the load returns.
  uint32_t TransModelInfo(uint64_t packedAddr, tagTcoreModelInfo& info, std::vector<tagTcoreTaskInfo>& tasks,
                          std::vector<tagModelStreamInfo>& streams, std::vector<tagModelQueueInfo>& queues,
                          std::vector<ModelCfgInfo>* cfgs);
  // Exits every slot, then finalises the collective libraries and zeroes
  // their reference counts (a start after the stop sets them up again);
  // 21104 when a slot failed. While it runs, StopRequested answers true.
  uint32_t Exit();
  // The generation of the load a valid slot holds; kAnyLoad otherwise. For
  // an exact compare with a load taken before; an event posted for a slot
  // carries SlotLoad.
  uint32_t LoadGeneration(uint32_t id) const;
  // The generation of the slot's last committed load, valid or not (kAnyLoad
  // for an id out of range or a slot never loaded): the load a wait record
  // of the slot still present belongs to.
  uint32_t SlotLoad(uint32_t id) const;
  // The waiter an event that names no model takes from `waits` (keyed by a
  // queue or notify id) at `waitId`, as Event does, with the model its
  // stream is registered to and that slot's load, read under the wait
  // manager's mutex while the record is there, and the run the record kept.
  WokenStream TakeStreamWaiter(EventWaitManager& waits, size_t waitId) const;
  // At process exit: every stream run stops at its next task (for good).
  void RefuseRuns() { runsRefused_.store(true); }
  bool RunsRefused() const { return runsRefused_.load(); }
  // Whether the scheduler stops: an Exit runs, or the process refuses runs.
  // A load's link preparation gives up then.
  bool StopRequested() const { return exitsUnderWay_.load() > 0 || runsRefused_.load(); }
  // Sends every model's collective abort, then waits a step for `ended`,
  // again and again until it holds (the lines name `site`).
  void AbortRequestsUntil(const std::function<bool()>& ended, const log::LogSite& site);

  uint32_t ProcessExtInfoCfgMsg(const tcore::TcoreExtendInfo& info);
  uint32_t ProcessModelConfigMsg(const TcoreModelConfig& cfg);
  uint32_t ProcessModelPriorityMsg(const TcorePriInfo& pri, bool strict);
  uint32_t SetPidPriority(const TcorePriInfo& pri, const std::vector<uint32_t>& devices);
  uint32_t SetEventPriority(const TcorePriInfo& pri, const std::vector<uint32_t>& devices);

  // Takes one collective reference for the configuration's model type (the
  // libraries are loaded by the first).
  uint32_t InitXcomm(const ModelCfgInfo& cfg, XcommInitType& type);
  uint32_t InitXcommForEmbedding(const ModelCfgInfo& cfg);
  uint32_t InitXcommForSyncEvent(const ModelCfgInfo& cfg);
  void RegisterMemoryForXcomm();
  void UnRegisterMemoryForXcomm();
  void FinalizeXcommForEmbedding();
  void FinalizeXcommForSyncEvent();
  void FinalizeXcomm();
  // Gives back one reference of `type`; the last one finalises, and the
  // libraries are unloaded when nothing is initialised any more.
  void GuardXcomm(XcommInitType type);
  // The communicator handle's address while the embedding communicator
  // exists; null (warning) otherwise.
  void** GetXcommComm();

  TcoreModel models[kMaxModelNum];
  // Per model id: written by configuration kernels and packed loads on one
  // worker, read by the next load of the id on another.
  std::atomic<uint32_t> extModelIds[kMaxModelNum];
  std::atomic<uint32_t> abnormalBreaks[kMaxModelNum] = {};
  std::atomic<uint32_t> abnormalEnqueues[kMaxModelNum] = {};
  std::atomic<uint32_t> abnormalEnables[kMaxModelNum] = {};
  int32_t pidPriority = -1;    // guarded by pidPriorityMutex
  int32_t eventPriority = -1;  // guarded by eventPriorityMutex
  std::mutex pidPriorityMutex;
  std::mutex eventPriorityMutex;
  void* xcommComm = nullptr;
  std::atomic<bool> xcommEmbInited{false};
  std::atomic<bool> xcommSyncInited{false};
  std::mutex xcommMutex;  // collective set-up, give-back, library load and the exit's unload
  int32_t xcommCommEmbRefs = 0;
  int32_t xcommCommSyncRefs = 0;
  std::vector<uint64_t> registeredAddrs;

 protected:
  TcoreModelManager();

 private:
  std::atomic<bool> runsRefused_{false};
  std::atomic<uint32_t> exitsUnderWay_{0};  // Exit calls running now
};

}  // namespace TcoreSchedule
