// The event processor's answers to a TS: time-out, dump and operator-mapping
// commands with their replies, the task report, the model-operation answer
// inside the acknowledgement, dump forwarding; and the queue events with the
// queue subscriptions.
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_msg_send.h"
#include "model/tcoresd_model.h"
#include "model/tcoresd_model_err_process.h"

// Handles requests from a TS and events of queues. A request handler copies its typed payload out
// of the message, acts through the monitor, the dump manager or a model, and puts the outcome into
// a reply, so its return value mostly tells whether the reply was sent. A queue event takes the
// stream waiting on that queue and resumes it through FinishQueueEvent, or passes the event on.
// Steps that change a model carry the load generation, and often the run, so that a late event
// cannot act on a newer load. The subscription methods renew an existing subscription by dropping
// it and subscribing again.
TCORE_LOG_SOURCE("tcoresd_event_process.cpp");

namespace tcore {
// Defined by a library loaded into the process, when any.
int32_t DoEventCallback(uint32_t eventId, uint32_t subEventId, void* event) __attribute__((weak));
}  // namespace tcore

namespace TcoreSchedule {

namespace {

// Marks a stream, task or model id in a message as absent.
constexpr uint16_t kNoId = 0xFFFF;
// The same 0xFFFF in 32 bits, not 0xFFFFFFFF: an absent 16-bit id that is widened for the dump
// manager therefore equals this value.
constexpr uint32_t kDumpNone = 0xFFFF;
// Dump and operator-mapping replies share one command, kTsCmdDumpReply; this byte tells the
// receiver which of the two is answered.
constexpr uint8_t kAnsweredDump = 6;
constexpr uint8_t kAnsweredOpMapping = 7;
constexpr uint8_t kFlagWaitTimeout = 0x1u;
constexpr uint8_t kFlagOpTimeout = 0x2u;
constexpr uint32_t kOpTimeoutEnable = 1;
constexpr uint8_t kSubCmdAbort = 4;
constexpr uint32_t kQueueWaitIds = 8192;
constexpr uint32_t kModelWaitIds = 1024;
constexpr int32_t kQueueSubscribeType = 2;
// The driver's answer to a subscribe call that SubscribeEvent handles by unsubscribing and
// subscribing again.
constexpr uint32_t kRenewSubscription = 41;
constexpr uint32_t kUnsubscribedAlready = 11;
constexpr uint32_t kForwardDstEngine = 1;

// Copies the payload out of the raw bytes, so alignment does not matter. T must be a plain struct
// no larger than the raw area.
template <typename T>
T Payload(const tag_ts_tcore_sqe& msg) {
  T payload;
  std::memcpy(&payload, msg.u.raw, sizeof(payload));
  return payload;
}

// A reply head for the request: its tid and TS id.
tag_ts_tcore_sqe ReplyHead(uint8_t cmd, const tag_ts_tcore_sqe& request) {
  tag_ts_tcore_sqe reply = MakeTsMsgHead(cmd, request.ts_id);
  // The vf_id is not taken over here; ProcessResponseInfo, which needs it, sets it itself.
  reply.tid = request.tid;
  return reply;
}

// Sends a reply to the request's TS; 21008 (logged under the replying
// operation's `site`) when refused.
uint32_t SendReply(const tag_ts_tcore_sqe& reply, uint32_t handle, const log::LogSite& site) {
  // The handle is 0 for time-out and operator-mapping replies, and the request's model id for dump
  // replies.
  const int32_t ret = tsDevSendMsgAsync(tcore::ContextDeviceId(), reply.ts_id, reinterpret_cast<const char*>(&reply),
                                        sizeof(reply), handle);
  if (ret != 0) {
    TCORE_LOGE_AT(site, "Failed to response info, ret[%d]", ret);
    return TCORE_INNER_ERROR;
  }
  return TCORE_OK;
}

// A task is named only by both ids together: stream 5 with task 0xFFFF is no task.
bool ValidPair(uint16_t streamId, uint16_t taskId) { return streamId != kNoId && taskId != kNoId; }

TaskInfoExt DumpTask(uint32_t streamId, uint32_t taskId, uint32_t contextId, uint32_t threadId) {
  TaskInfoExt task;
  task.streamId = streamId;
  task.taskId = taskId;
  task.contextId = contextId;
  task.threadId = threadId;
  return task;
}

bool Renewal(drvError_t ret) { return static_cast<uint32_t>(ret) == kRenewSubscription; }
// Accepts a subscription that was already gone, since the aim is only that none is left.
bool UnsubscribeOk(drvError_t ret) { return ret == 0 || static_cast<uint32_t>(ret) == kUnsubscribedAlready; }

// A queue event as its lines name it, and the asynchronous event it becomes
// when no stream waits.
struct QueueEventKind {
  const char* what;
  uint32_t asyncEventId;
};
constexpr QueueEventKind kNotEmptyEvent{"non-empty", TCORE_EVENT_QUEUE_EMPTY_TO_NOT_EMPTY};
constexpr QueueEventKind kNotFullEvent{"not full", TCORE_EVENT_QUEUE_FULL_TO_NOT_FULL};

// Resumes the stream a queue event woke, as a run of the load that waited,
// or hands the event on when none; the lines carry the event handler's
// `site`.
uint32_t FinishQueueEvent(uint32_t queueId, const WokenStream& woken, const QueueEventKind& kind,
                          const log::LogSite& site) {
  // No waiter is not an error: the event goes to the asynchronous event manager under the kind's
  // id, and the result is TCORE_OK.
  if (!woken.waiting) {
    TCORE_LOGI_AT(site, "Queue[%u] %s event don't need to recover execute stream.", queueId, kind.what);
    tcore::AsyncEventManager::GetInstance().ProcessEvent(kind.asyncEventId, queueId, nullptr);
    return TCORE_OK;
  }
  const uint32_t streamId = woken.streamId;
  // The slot the stream is registered to, valid or not: one whose destroy
  // has begun still holds its streams, and the run's check of the load
  // drops the event (one warning, 21101).
  TcoreModel* model =
      woken.registered && woken.modelId < kMaxModelNum ? &TcoreModelManager::GetInstance().models[woken.modelId] : nullptr;
  // Reached for an unregistered stream and for a model id outside the table; the bound is tested
  // before the id is used as an index.
  if (model == nullptr) {
    TCORE_LOGE_AT(site, "Queue[%u] %s event recover execute stream[%u] failed, as find modelId failed.", queueId,
                  kind.what, streamId);
    return TCORE_STREAM_INVALID;
  }
  TCORE_LOGI_AT(site, "Begin to recover execute stream[%u].", streamId);
  // Generation and run come from the waiter's record, so the model can tell a stale wake-up from a
  // current one.
  const uint32_t ret = model->RecoverStream(streamId, woken.generation, woken.run);
  if (ret == TCORE_MODEL_NOT_FOUND) return ret;  // an older load's: the run wrote the drop line
  if (ret != TCORE_OK) {
    TCORE_LOGE_AT(site, "Queue[%u] %s event recover execute stream[%u] failed, ret[%d].", queueId, kind.what,
                  streamId, static_cast<int32_t>(ret));
    return ret;
  }
  TCORE_LOGI_AT(site, "Queue[%u] %s event recover execute stream[%u] success.", queueId, kind.what, streamId);
  return TCORE_OK;
}

}  // namespace

// --- time-out ----------------------------------------------------------------------

bool TcoreEventProcess::IsValidTimeoutVal(uint32_t value) const {
  if (value == 0) {
    TCORE_LOGE("Invalid timeout value send by ts which can not be zero.");
    return false;
  }
  const uint64_t freq = GetSystemTickFreq();
  uint64_t product = 0;
  // The value times the tick frequency must fit in 64 bits. For the largest 32-bit value this
  // holds up to a frequency of about 4.29 billion ticks a second, so zero is the refusal to expect
  // in practice.
  if (__builtin_mul_overflow(static_cast<uint64_t>(value), freq, &product)) {
    TCORE_LOGE("Invalid timeout[%u] value send by ts resulting in unsigned long reverse. freq[%lu]", value,
               static_cast<unsigned long>(freq));
    return false;
  }
  return true;
}

// Applies the wait and operator settings the flags ask for and replies with the outcome. Flags 0x1
// alone succeed, 0x2 succeeds only with a valid op_timeout, and no flag is refused. With 0x3 and
// an op_timeout of 0 the reply is a refusal although the wait part has been applied. A refusal
// shows only in the reply, not in the return value.
uint32_t TcoreEventProcess::ProcessSetTimeoutEvent(const tag_ts_tcore_sqe& msg) const {
  const tag_ts_tcore_timeout_cfg cfg = Payload<tag_ts_tcore_timeout_cfg>(msg);
  const uint32_t opEnable = (cfg.flags & kFlagOpTimeout) != 0 ? 1u : 0u;
  const uint32_t waitEnable = (cfg.flags & kFlagWaitTimeout) != 0 ? 1u : 0u;
  TCORE_EVENT("Get opTimeoutEnable[%u] value[%u] waitTimeoutEnable[%u] value[%u] from ts succ.", opEnable,
              cfg.op_timeout, waitEnable, cfg.wait_timeout);
  tag_ts_tcore_sqe reply = ReplyHead(kTsCmdTimeoutReply, msg);
  uint32_t result = TCORE_OK;
  bool refused = false;
  // Comes before the operator setting, so that a request with both flags ends with the operator
  // time-out set last.
  if (waitEnable != 0) TcoreMonitor::GetInstance().SetOpTimeoutFlag(false);
  if (opEnable != 0) {
    if (IsValidTimeoutVal(cfg.op_timeout)) {
      TcoreMonitor::GetInstance().SetOpExecuteTimeOut(kOpTimeoutEnable, cfg.op_timeout);
      TCORE_LOGI("Config OP exexute timeout succee, enable[%u] timeout[%u].", opEnable, cfg.op_timeout);
    } else {
      refused = true;
    }
  } else if (waitEnable == 0) {
    // Neither flag is set, so there is nothing to configure.
    refused = true;
  }
  if (refused) {
    TCORE_LOGE("Config timeout failed, opTimeoutEnable[%u] value[%u] waitTimeoutEnable[%u] value[%u].", opEnable,
               cfg.op_timeout, waitEnable, cfg.wait_timeout);
    result = TCORE_PARAM_INVALID;
  }
  // The status fills the first four bytes of the reply's payload.
  std::memcpy(reply.u.raw, &result, sizeof(result));
  return SendReply(reply, 0, TCORE_LOG_SITE);
}

// --- dumps -----------------------------------------------------------------------------

uint32_t TcoreEventProcess::SendDumpResponceInfo(const tag_ts_tcore_sqe& msg, uint16_t streamId, uint16_t taskId,
                                                 uint16_t handle, int32_t result, uint8_t reserved) const {
  tag_ts_tcore_sqe reply = ReplyHead(kTsCmdDumpReply, msg);
  tag_tcore_ts_dump_reply body;
  // Zeroes the fields and any padding that are not set below, so no stray stack bytes are sent.
  std::memset(&body, 0, sizeof(body));
  body.task_id = taskId;
  // The reply has 16 bits for the result: -1 goes out as 65535.
  body.result = static_cast<uint16_t>(result);
  body.stream_id = streamId;
  body.answered = kAnsweredDump;
  body.reserved = reserved;
  std::memcpy(reply.u.raw, &body, sizeof(body));
  return SendReply(reply, handle, TCORE_LOG_SITE);
}

// Dumps one or two tasks named by the message and answers with a single result. The ids of the
// second pair serve twice: as extra arguments to the first dump and, if valid, as a task of their
// own.
uint32_t TcoreEventProcess::ProcessDumpDataEvent(const tag_ts_tcore_sqe& msg) const {
  const tag_ts_tcore_dump_info dump = Payload<tag_ts_tcore_dump_info>(msg);
  OpDumpTaskManager& dumper = OpDumpTaskManager::GetInstance();
  const bool first = ValidPair(dump.stream_id, dump.task_id);
  // The second pair also needs a model id. With stream_id1 3, task_id1 7 and model_id 0xFFFF there
  // is no second dump, yet 3 and 7 still go along with the first.
  const bool second = ValidPair(dump.stream_id1, dump.task_id1) && dump.model_id != kNoId;
  int32_t result = 0;
  const auto dumpSecond = [&]() {
    return dumper.DumpOpInfo(DumpTask(dump.stream_id1, dump.task_id1, kDumpNone, kDumpNone), kDumpNone, kDumpNone,
                             kDumpNone, kDumpNone);
  };
  if (first) {
    result = dumper.DumpOpInfo(DumpTask(dump.stream_id, dump.task_id, kDumpNone, kDumpNone), dump.stream_id1,
                               dump.task_id1, kDumpNone, kDumpNone);
    // The second dump runs even if the first failed, and the first nonzero result is kept: 0 then
    // 5 gives 5, while 3 then 5 gives 3.
    if (second) {
      const int32_t ret = dumpSecond();
      if (result == 0) result = ret;
    }
  } else if (second) {
    result = dumpSecond();
  } else {
    TCORE_LOGE("Invalid dump param, stream id[%hu], task id[%hu], stream id1[%hu], task id1[%hu].", dump.stream_id,
               dump.task_id, dump.stream_id1, dump.task_id1);
    // The request is still answered, with this code as the result, so the TS is not left waiting.
    result = static_cast<int32_t>(TCORE_DUMP_NO_TASK);
  }
  // The reply carries word5 and word6 as its stream and task ids, not the ids that were dumped.
  return SendDumpResponceInfo(msg, dump.word5, dump.word6, dump.model_id, result, dump.reserved);
}

// Like ProcessDumpDataEvent, but word5 and word6 are here the context and thread to dump, and the
// second pair does not need a model id. For that reason the reply cannot echo the two words and
// names one of the tasks instead.
uint32_t TcoreEventProcess::ProcessDumpZephPlusDataEvent(const tag_ts_tcore_sqe& msg) const {
  const tag_ts_tcore_dump_info dump = Payload<tag_ts_tcore_dump_info>(msg);
  OpDumpTaskManager& dumper = OpDumpTaskManager::GetInstance();
  const uint32_t contextId = dump.word5;
  const uint32_t threadId = dump.word6;
  const bool first = ValidPair(dump.stream_id, dump.task_id);
  const bool second = ValidPair(dump.stream_id1, dump.task_id1);
  int32_t result = 0;
  const auto dumpSecond = [&]() {
    // The second task is passed both as the task and as the extra ids, together with the context
    // and thread.
    return dumper.DumpOpInfo(DumpTask(dump.stream_id1, dump.task_id1, contextId, threadId), dump.stream_id1,
                             dump.task_id1, contextId, threadId);
  };
  if (first) {
    // With a second pair the first task's record leaves context and thread open, though the
    // trailing arguments still carry them. For word5 2 and word6 4, the record holds 2 and 4 only
    // if there is no second pair.
    const uint32_t recordContext = second ? kDumpNone : contextId;
    const uint32_t recordThread = second ? kDumpNone : threadId;
    result = dumper.DumpOpInfo(DumpTask(dump.stream_id, dump.task_id, recordContext, recordThread), dump.stream_id1,
                               dump.task_id1, contextId, threadId);
    if (second) {
      const int32_t ret = dumpSecond();
      // As in the plain dump, an earlier failure is not overwritten by a later result.
      if (result == 0) result = ret;
    }
  } else if (second) {
    result = dumpSecond();
  } else {
    TCORE_LOGE(
        "Invalid dump ZephPlus param, stream id[%hu], task id[%hu], stream id1[%hu], task id1[%hu], context "
        "id[%hu], thread id[%u].",
        dump.stream_id, dump.task_id, dump.stream_id1, dump.task_id1, dump.word5, threadId);
    result = static_cast<int32_t>(TCORE_DUMP_NO_TASK);
  }
  // Names the second task if there is one, otherwise the first, even when neither pair was valid.
  const uint16_t replyStream = second ? dump.stream_id1 : dump.stream_id;
  const uint16_t replyTask = second ? dump.task_id1 : dump.task_id;
  return SendDumpResponceInfo(msg, replyStream, replyTask, dump.model_id, result, dump.reserved);
}

// Has the dump manager load the mapping at the given address and length, then answers with its
// status. The return value tells only whether the reply was sent.
uint32_t TcoreEventProcess::ProcessLoadOpMappingEvent(const tag_ts_tcore_sqe& msg) const {
  const tag_ts_tcore_load_op_mapping load = Payload<tag_ts_tcore_load_op_mapping>(msg);
  const int32_t status = OpDumpTaskManager::GetInstance().LoadOpMappingInfo(
      reinterpret_cast<const char*>(static_cast<uintptr_t>(load.addr)), load.len, load.stream_id, load.task_id);
  tag_ts_tcore_sqe reply = ReplyHead(kTsCmdDumpReply, msg);
  tag_tcore_ts_dump_reply body;
  std::memset(&body, 0, sizeof(body));
  body.task_id = load.task_id;
  body.result = static_cast<uint16_t>(status);
  body.stream_id = load.stream_id;
  // Set apart from a dump's answer by this value; the body's reserved byte stays 0.
  body.answered = kAnsweredOpMapping;
  std::memcpy(reply.u.raw, &body, sizeof(body));
  return SendReply(reply, 0, TCORE_LOG_SITE);
}

uint32_t TcoreEventProcess::TransferDeviceDumpEventToHost(const event_info& event) const {
  // Starts as host, so that nothing is forwarded unless the query really reports a device.
  DeployContext ctx = DEPLOY_CONTEXT_HOST;
  (void)GetTcoreDeployContext(ctx);
  // Having nothing to forward counts as success.
  if (!NeedTransforDumpInfo() || ctx != DEPLOY_CONTEXT_DEVICE) return TCORE_OK;
  event_summary summary;
  std::memset(&summary, 0, sizeof(summary));
  // The copy goes out under this process's own pid and keeps the group, event and sub-event ids;
  // the destination engine is set explicitly.
  summary.pid = static_cast<int32_t>(getpid());
  summary.grp_id = event.grp_id;
  summary.event_id = event.event_id;
  summary.subevent_id = event.subevent_id;
  // Longer messages are cut to what one event may carry.
  summary.msg_len = event.msg_len < EVENT_MAX_MSG_LEN ? event.msg_len : EVENT_MAX_MSG_LEN;
  // The message is not copied here: the summary points into the caller's event, which must outlive
  // the submit call. The cast is needed because the field is not const.
  summary.msg = const_cast<char*>(event.msg);
  summary.dst_engine = kForwardDstEngine;
  const drvError_t ret = halEschedSubmitEvent(tcore::ContextDeviceId(), &summary);
  if (ret != 0) {
    TCORE_LOGE("Failed to submit tcore event. ret is %d.", ret);
    return TCORE_DRV_REFUSED;
  }
  return TCORE_OK;
}

// --- task report and model answers ----------------------------------------------------

uint32_t TcoreEventProcess::ProcessTaskReportEvent(const tag_ts_to_tcore_task_report& report) const {
  const uint32_t modelId = report.modelId;
  TCORE_EVENT("Begin to process task report. modelId=%u, retCode=%d.", modelId, static_cast<int32_t>(report.result));
  TcoreModel* model = TcoreModelManager::GetInstance().GetModel(modelId);
  if (model == nullptr) {
    TCORE_LOGE("Model[%u] task report event failed, no model found.", modelId);
    // The operator error is logged even without a model, as the report itself holds what the log
    // needs.
    TcoreModelErrProc::GetInstance().RecordMcoreOpErrLog(report);
    return TCORE_MODEL_NOT_FOUND;
  }
  // The report names no load: it is the load found here's, and every step
  // below checks it again where it changes the model, so that a destroy and
  // a load of the id meanwhile leave the new load alone. It acts on
  // whichever run the model is at, but for its end graph, which ends only
  // the run found here.
  const uint32_t generation = model->loadGeneration.load();
  const uint32_t run = model->runNumber.load();
  // At the end of the sequence the report is neither logged as an operator error nor stored as the
  // model's code.
  if (!model->endOfSequence.load()) {
    TcoreModelErrProc::GetInstance().RecordMcoreOpErrLog(report);
    // False means that the load found above is no longer there, so nothing further may be done to
    // the model.
    if (!model->StoreReportedCode(generation, kAnyRun, static_cast<int32_t>(report.result))) {
      return TCORE_MODEL_NOT_FOUND;
    }
  }
  TcoreMonitor::GetInstance().SetModelEndTime(modelId);
  // Without the queue flag the model finishes the report itself. The rest of the method applies
  // only with queues.
  if (!QueueFlag()) return model->TaskReport(generation);
  // Either condition ends the graph instead of repeating it. If neither holds, the model is
  // aborted and then started again.
  if (model->endOfSequence.load() || model->abnormalEnabled) {
    TCORE_EVENT("Begin to execute endgraph.");
    return ProcessEndGraph(modelId, generation, run);
  }
  // The repeat event is sent only after a successful abort; otherwise the abort's status is
  // returned and the model is not repeated.
  const uint32_t aborted = model->ModelAbort(generation);
  if (aborted != TCORE_OK) return aborted;
  TCORE_EVENT("begin to execute ModelRepeat. modelId[%u].", modelId);
  return SendModelSubEvent(TCORE_SUB_EVENT_REPEAT_MODEL, modelId, 0, generation);
}

// Answers a model operation through the driver's acknowledgement of the TS control event, not
// through SendReply. The answer message is wrapped in a response that repeats the result code.
uint32_t TcoreEventProcess::ProcessResponseInfo(const tag_ts_tcore_sqe& msg, uint16_t code, uint32_t subEventId,
                                                bool callMode) const {
  const tag_ts_tcore_model_operate operate = Payload<tag_ts_tcore_model_operate>(msg);
  // An abort in call mode is not answered here at all.
  if (operate.sub_cmd_type == kSubCmdAbort && callMode) return TCORE_OK;
  // The code is first translated for the TS, and that value is used in the reply body and in the
  // response. The response's status is 1 exactly when the translated code is nonzero.
  const uint16_t reported = static_cast<uint16_t>(ReportedToTs(code));
  tag_ts_tcore_sqe answer = ReplyHead(kTsCmdModelReply, msg);
  answer.vf_id = msg.vf_id;
  tag_tcore_ts_model_reply body;
  std::memset(&body, 0, sizeof(body));
  body.cmd_type = msg.cmd_type;
  body.sub_cmd_type = operate.sub_cmd_type;
  body.model_id = operate.model_id;
  body.task_id = operate.task_id;
  body.result_code = reported;
  body.sq_id = operate.sq_id;
  std::memcpy(answer.u.raw, &body, sizeof(body));
  tqsk_response response;
  std::memset(&response, 0, sizeof(response));
  response.result = reported;
  response.status = reported != 0 ? 1u : 0u;
  // The response holds only the address of `answer`, a local variable, so both must stay in scope
  // until the acknowledgement call has returned.
  response.reply_addr = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&answer));
  response.reply_len = sizeof(answer);
  TCORE_LOGI("ctrlEventMsg: pid[%u], cmd_type[%u], vf_id[%u], tid[%u], ts_id[%u].", answer.pid,
             static_cast<uint32_t>(answer.cmd_type), static_cast<uint32_t>(answer.vf_id),
             static_cast<uint32_t>(answer.tid), static_cast<uint32_t>(answer.ts_id));
  TCORE_LOGI("u: cmd_type[%u], sub_cmd_type[%u], model_id[%u], result_code[%u], task_id[%u], sq_id[%u]",
             static_cast<uint32_t>(body.cmd_type), static_cast<uint32_t>(body.sub_cmd_type),
             static_cast<uint32_t>(body.model_id), static_cast<uint32_t>(body.result_code),
             static_cast<uint32_t>(body.task_id), static_cast<uint32_t>(body.sq_id));
  // The driver's own code is returned, not turned into a TCORE status.
  return static_cast<uint32_t>(halEschedAckEvent(tcore::ContextDeviceId(), TCORE_EVENT_TS_CTRL, subEventId,
                                                 reinterpret_cast<char*>(&response), sizeof(response)));
}

// --- queue events ------------------------------------------------------------------------

uint32_t TcoreEventProcess::ProcessEnqueueEvent(const event_info& event) const {
  // DoEventCallback is a weak symbol: its address is null when no loaded library defines it, and
  // calling it then would crash.
  if (tcore::DoEventCallback == nullptr) {
    TCORE_LOGI("Can not find DoEventCallback symbol, skip event process");
    return TCORE_INNER_ERROR;
  }
  return static_cast<uint32_t>(
      tcore::DoEventCallback(event.event_id, event.subevent_id, const_cast<event_info*>(&event)));
}

// Looks first for a stream waiting on this very queue, then for a gather wait of the model that
// owns the queue. Whatever was found, or nothing, goes to FinishQueueEvent.
uint32_t TcoreEventProcess::ProcessQueueNotEmptyEvent(uint32_t queueId) const {
  WokenStream woken =
      TcoreModelManager::GetInstance().TakeStreamWaiter(EventWaitManager::QueueNotEmptyWaitManager(kQueueWaitIds), queueId);
  if (!woken.waiting) {
    TcoreModel* owner = TcoreModelManager::GetInstance().GetModelByQueueId(queueId);
    if (owner != nullptr) {
      // Read once and used for both the signal and the record below, so the two cannot refer to
      // different loads.
      const uint32_t load = owner->loadGeneration.load();
      TCORE_LOGI("GetModelByQueueId for %u is model %u", queueId, owner->modelId);
      // A gather of the owner's load waits there: taken only while the slot
      // still holds the load found.
      owner->SignalWait(EventWaitManager::AnyQueNotEmptyWaitManager(kModelWaitIds), owner->modelId, load, kAnyRun,
                        "a queue event", TCORE_LOG_SITE, woken);
      // Set even if the signal woke nothing: FinishQueueEvent tests `waiting` first and does not
      // read these fields without a waiter.
      woken.registered = true;
      woken.modelId = owner->modelId;
      woken.generation = load;
    }
  }
  return FinishQueueEvent(queueId, woken, kNotEmptyEvent, TCORE_LOG_SITE);
}

// Has only the direct wait on the queue; there is no gather wait to try for this event.
uint32_t TcoreEventProcess::ProcessQueueNotFullEvent(uint32_t queueId) const {
  const WokenStream woken =
      TcoreModelManager::GetInstance().TakeStreamWaiter(EventWaitManager::QueueNotFullWaitManager(kQueueWaitIds), queueId);
  return FinishQueueEvent(queueId, woken, kNotFullEvent, TCORE_LOG_SITE);
}

// --- subscriptions ---------------------------------------------------------------------------

uint32_t TcoreEventProcess::SubscribeEvent(uint32_t deviceId, uint32_t queueId) const {
  // Sets up two subscriptions, this one and the F2NF event. If the second fails the first is not
  // withdrawn here; TsKernelCreateQueue then destroys the queue.
  const drvError_t sub = halQueueSubscribe(deviceId, queueId, 0, kQueueSubscribeType);
  // Tested before the general error check, because the renewal code is nonzero too and would
  // otherwise count as a failure.
  if (Renewal(sub)) {
    if (Resubscribe(deviceId, queueId) != TCORE_OK) {
      TCORE_LOGE("Resubscribe queue[%u] failed.", queueId);
      return TCORE_DRV_REFUSED;
    }
  } else if (sub != 0) {
    TCORE_LOGE("Subscribe queue[%u] failed, ret[%d].", queueId, sub);
    return TCORE_DRV_REFUSED;
  }
  const drvError_t f2nf = halQueueSubF2NFEvent(deviceId, queueId, 0);
  if (Renewal(f2nf)) {
    if (ResubscribeF2NF(deviceId, queueId) != TCORE_OK) {
      TCORE_LOGE("Resubscribe  queue[%u] F2NF event failed.", queueId);
      return TCORE_DRV_REFUSED;
    }
  } else if (f2nf != 0) {
    TCORE_LOGE("Subscribe queue[%u] F2NF event failed, ret[%d].", queueId, f2nf);
    return TCORE_DRV_REFUSED;
  }
  return TCORE_OK;
}

// Drops the old subscription and subscribes once more. In this second attempt any nonzero code is
// a failure, the renewal code included, so there is no endless retry.
uint32_t TcoreEventProcess::Resubscribe(uint32_t deviceId, uint32_t queueId) const {
  const drvError_t unsub = halQueueUnsubscribe(deviceId, queueId);
  if (!UnsubscribeOk(unsub)) {
    TCORE_LOGE("Unsubscribe queue[%u] failed, ret[%d].", queueId, unsub);
    return TCORE_DRV_REFUSED;
  }
  const drvError_t sub = halQueueSubscribe(deviceId, queueId, 0, kQueueSubscribeType);
  if (sub != 0) {
    TCORE_LOGE("Subscribe queue[%u] failed, ret[%d].", queueId, sub);
    return TCORE_DRV_REFUSED;
  }
  return TCORE_OK;
}

// The same sequence for the F2NF event, with its own pair of driver calls, so renewing one
// subscription leaves the other alone.
uint32_t TcoreEventProcess::ResubscribeF2NF(uint32_t deviceId, uint32_t queueId) const {
  const drvError_t unsub = halQueueUnsubF2NFEvent(deviceId, queueId);
  if (!UnsubscribeOk(unsub)) {
    TCORE_LOGE("Unsub F2NF event for queue[%u] failed, ret[%d].", queueId, unsub);
    return TCORE_DRV_REFUSED;
  }
  const drvError_t sub = halQueueSubF2NFEvent(deviceId, queueId, 0);
  if (sub != 0) {
    TCORE_LOGE("Sub F2NF event for queue[%u] failed, ret=%d.", queueId, sub);
    return TCORE_DRV_REFUSED;
  }
  return TCORE_OK;
}

}  // namespace TcoreSchedule
