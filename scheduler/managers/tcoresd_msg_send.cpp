// The deferred message sender, the TS message head and the sub-event sender.
#include "managers/tcoresd_msg_send.h"

#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "base/tcore_log.h"
#include "base/tcore_status.h"
#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "managers/tcoresd_drv_manager.h"

namespace TcoreSchedule {

namespace {

enum PendingType : uint32_t { PENDING_EVENT = 0, PENDING_TS_MSG = 1, PENDING_NONE = 2 };

// Event-wait completion codes and what the TS is told.
constexpr uint32_t kWaitRetOk = 201;
constexpr uint16_t kNotifyOk = 149;
constexpr uint16_t kNotifyFailed = 42;
constexpr uint8_t kTcoreDstEngine = 3;
// The sub-event sender's lines carry the name of the event processor's
// unit, which the sub-events belong to; the rest of this file keeps its own.
constexpr const char kSubEventSource[] = "tcoresd_event_process.cpp";

// An event kept by value until it is sent. The caller's message buffer may be gone by then, so its
// first four words are copied here instead of its pointer.
struct ParkedEvent {
  uint32_t deviceId;
  uint32_t word0;
  uint32_t word1;
  uint32_t word2;  // a sub-event's load generation
  uint32_t word3;  // a sub-event's run
  int32_t pid;
  uint32_t eventId;
  uint32_t subEventId;
  uint32_t msgLen;
};

struct ParkedTsMsg {
  uint32_t deviceId;
  uint32_t tsId;
  uint32_t handle;
  tag_ts_tcore_sqe msg;
};

// Room for one message. The type tells which of event and tsMsg is live; the other may hold old
// data.
struct PendingSlot {
  uint32_t type = PENDING_NONE;
  ParkedEvent event{};
  ParkedTsMsg tsMsg{};
};

// One slot per thread, so no lock is needed. A parked message leaves when the same thread parks
// the next one or calls CheckAndSendEvent or SendEvent; another thread cannot send it.
thread_local PendingSlot t_slot;

bool DeployedOnHostOrVf() {
  // Preset because the call's result is ignored: if ctx is left unwritten, the answer is false.
  DeployContext ctx = DEPLOY_CONTEXT_DEVICE;
  (void)GetTcoreDeployContext(ctx);
  return ctx == DEPLOY_CONTEXT_HOST || ctx == DEPLOY_CONTEXT_VF;
}

// The notify message of `info` with `code` in bytes 14 and 15.
tag_ts_tcore_sqe NotifyMsg(const tcore::AsyncNotifyInfo& info, uint16_t code) {
  // The raw bytes begin 8 bytes into the message, so raw[6] is byte 14. The wait id starts at
  // raw[0], its type is at 4, the code at 6, the task id at 8 and the stream id at 10; raw[5]
  // stays zero.
  tag_ts_tcore_sqe msg = MakeTsMsgHead(kTsCmdNotify, info.ts_id);
  // Keeps the low 16 bits: task id 65537 is sent as 1.
  const uint16_t taskId = static_cast<uint16_t>(info.task_id);
  const uint16_t streamId = static_cast<uint16_t>(info.stream_id);
  std::memcpy(&msg.u.raw[0], &info.wait_id, sizeof(info.wait_id));
  msg.u.raw[4] = info.wait_type;
  std::memcpy(&msg.u.raw[6], &code, sizeof(code));
  std::memcpy(&msg.u.raw[8], &taskId, sizeof(taskId));
  std::memcpy(&msg.u.raw[10], &streamId, sizeof(streamId));
  return msg;
}

}  // namespace

tag_ts_tcore_sqe MakeTsMsgHead(uint8_t cmd, uint32_t tsId) {
  const TcoreDrvManager& drv = TcoreDrvManager::GetInstance();
  tag_ts_tcore_sqe msg;
  // Clears the payload as well, so callers fill in just the bytes they need.
  std::memset(&msg, 0, sizeof(msg));
  msg.pid = static_cast<uint32_t>(drv.HostPid());
  msg.cmd_type = cmd;
  msg.vf_id = static_cast<uint8_t>(drv.vfId);
  msg.tid = 0;
  msg.ts_id = static_cast<uint8_t>(tsId);
  return msg;
}

const TcoreMsgSend& TcoreMsgSend::GetInstance() {
  static const TcoreMsgSend instance;
  return instance;
}

void TcoreMsgSend::SetSchedSubmitEvent(uint32_t deviceId, const event_summary& event) const {
  TCORE_LOGI("Beign to SetSchedSubmitEvent devId[%u].", deviceId);
  // The slot holds one message, so an earlier one is sent first; without this it would be
  // overwritten and lost.
  CheckAndSendEvent();
  ParkedEvent& parked = t_slot.event;
  parked = ParkedEvent{deviceId, 0, 0, 0, 0, event.pid, event.event_id, event.subevent_id, event.msg_len};
  if (event.msg != nullptr) {
    uint32_t* const words[] = {&parked.word0, &parked.word1, &parked.word2, &parked.word3};
    for (size_t i = 0; i < sizeof(words) / sizeof(words[0]); ++i) {
      // Copies just the whole words that the message has. With msg_len 12 the loop stops at i = 3,
      // since 12 < 16, and word3 keeps its 0.
      if (event.msg_len < (i + 1) * sizeof(uint32_t)) break;
      std::memcpy(words[i], event.msg + i * sizeof(uint32_t), sizeof(uint32_t));
    }
  }
  t_slot.type = PENDING_EVENT;
}

void TcoreMsgSend::SetTsDevSendMsgAsync(uint32_t deviceId, uint32_t tsId, const tag_ts_tcore_sqe& msg,
                                        uint32_t handle) const {
  TCORE_LOGI("Beign to SetTsDevSendMsgAsync devId[%u].", deviceId);
  // Events share this slot, so a parked event goes out before this message takes its place.
  CheckAndSendEvent();
  t_slot.tsMsg = ParkedTsMsg{deviceId, tsId, handle, msg};
  t_slot.type = PENDING_TS_MSG;
}

void TcoreMsgSend::CheckAndSendEvent() const {
  if (t_slot.type != PENDING_NONE) SendEvent();
}

void TcoreMsgSend::SendEvent() const {
  const uint32_t type = t_slot.type;
  if (type == PENDING_NONE) return;
  // Freed before the driver is called: a failed send is logged and dropped, not tried again. The
  // payload stays readable below, as nothing parks in between.
  t_slot.type = PENDING_NONE;
  TCORE_LOGI("Beign to send event, type[%d].", static_cast<int32_t>(type));
  if (type == PENDING_EVENT) {
    const ParkedEvent& parked = t_slot.event;
    // The parked words, then zeros; room for the longest message the driver
    // takes, so that a longer length never reads past the buffer.
    char msg[EVENT_MAX_MSG_LEN] = {};
    const uint32_t words[] = {parked.word0, parked.word1, parked.word2, parked.word3};
    // Copies 16 bytes whatever the parked length is, so EVENT_MAX_MSG_LEN must be at least 16.
    std::memcpy(msg, words, sizeof(words));
    event_summary summary;
    std::memset(&summary, 0, sizeof(summary));
    summary.pid = parked.pid;
    summary.event_id = parked.eventId;
    summary.subevent_id = parked.subEventId;
    summary.msg_len = parked.msgLen < EVENT_MAX_MSG_LEN ? parked.msgLen : EVENT_MAX_MSG_LEN;
    summary.msg = msg;
    // Decided afresh here, since ParkedEvent does not carry the dst_engine that SendTCORESubEvent
    // set.
    if (DeployedOnHostOrVf()) {
      summary.dst_engine = kTcoreDstEngine;
      TCORE_LOGI("SendEvent to dst engine: %u, modelId: %u", summary.dst_engine, parked.word0);
    }
    const drvError_t ret = halEschedSubmitEvent(parked.deviceId, &summary);
    if (ret != 0) TCORE_LOGE("Submit event failed. ret=%d", ret);
    return;
  }
  const ParkedTsMsg& parked = t_slot.tsMsg;
  const int32_t ret = tsDevSendMsgAsync(parked.deviceId, parked.tsId, reinterpret_cast<const char*>(&parked.msg),
                                        kTsMsgLen, parked.handle);
  if (ret != 0) {
    TCORE_LOGE("Send async msg to ts failed. ret=%d, deviceId=%u, tsId=%u", ret, parked.deviceId, parked.tsId);
  }
}

void TcoreMsgSend::TcoreReportNotifyInfo(const tcore::AsyncNotifyInfo& info) const {
  TCORE_LOGE("Send tcore notify info to ts, streamId=%u, taskId=%" PRIu64 ", retcode=%u.", info.stream_id,
             info.task_id, info.ret_code);
  // Goes out at once, past the parked slot, so it can overtake a message this thread parked
  // earlier. The code is cut to its low 16 bits.
  const tag_ts_tcore_sqe msg = NotifyMsg(info, static_cast<uint16_t>(info.ret_code));
  const int32_t ret =
      tsDevSendMsgAsync(info.dev_id, info.ts_id, reinterpret_cast<const char*>(&msg), kTsMsgLen, 0);
  if (ret != 0) {
    TCORE_LOGE("Send msg async to ts failed. ret=%d, streamId=%u, taskId=%" PRIu64 ".", ret, info.stream_id,
               info.task_id);
  }
}

void TcoreMsgSend::SendTcoreRecordMsg(const void* param, uint32_t paramLen) const {
  // The length must match exactly because a whole AsyncNotifyInfo is copied from param; a shorter
  // buffer would be read past its end.
  if (param == nullptr || paramLen != sizeof(tcore::AsyncNotifyInfo)) {
    TCORE_LOGE("NotifyEventWait param is null or paramLen not matched. paramLen = %u, AsyncNotifyInfo size = %zu",
               paramLen, sizeof(tcore::AsyncNotifyInfo));
    return;
  }
  tcore::AsyncNotifyInfo info;
  std::memcpy(&info, param, sizeof(info));
  if (info.ret_code != 0 && info.ret_code != kWaitRetOk) {
    TCORE_LOGE("Tcore recevied error code, wait_type[%u], wait_id[%u], task_id[%" PRIu64
               "], stream_id[%u], ret_code[%u].",
               static_cast<uint32_t>(info.wait_type), info.wait_id, info.task_id, info.stream_id, info.ret_code);
  } else {
    TCORE_LOGI("NotifyEventWait, wait_type[%u], wait_id[%u], task_id[%" PRIu64 "], stream_id[%u], ret_code[%u].",
               static_cast<uint32_t>(info.wait_type), info.wait_id, info.task_id, info.stream_id, info.ret_code);
  }
  const tag_ts_tcore_sqe msg = NotifyMsg(info, info.ret_code == kWaitRetOk ? kNotifyOk : kNotifyFailed);
  int32_t ret = 0;
  // Code 0 records the wait id through tsDevRecord, and msg then serves just the pid in the last
  // log line. Code 201 sends msg with 149; another value, say 7, sends it with 42.
  if (info.ret_code != 0) {
    ret = tsDevSendMsgAsync(info.dev_id, info.ts_id, reinterpret_cast<const char*>(&msg), kTsMsgLen, 0);
  } else {
    ret = tsDevRecord(info.dev_id, info.ts_id, info.wait_type, info.wait_id);
  }
  if (ret != 0) {
    TCORE_LOGE("Send event notify to ts failed, sendRet=%d, notifyId=%u, retVal=%d.", ret, info.wait_id,
               static_cast<int32_t>(info.ret_code));
    return;
  }
  TCORE_LOGI("send event notify to ts success, notifyId=%u, hostpid=%u, retCode=%d.", info.wait_id, msg.pid,
             static_cast<int32_t>(info.ret_code));
}

// Submits now when direct, else parks the event in this thread's slot. When parked, a result of 0
// does not mean delivered: a refusal by the driver shows up later, in SendEvent's log. Parking
// keeps the first four words of msg.
uint32_t TcoreMsgSend::SendTCORESubEvent(const char* msg, uint32_t len, uint32_t subEventId, uint32_t groupId,
                                         bool direct) const {
  if (msg == nullptr) {
    TCORE_LOGE_AT(TCORE_LOG_SITE_IN(kSubEventSource), "The message is null.");
    return TCORE_SUB_EVENT_EMPTY;
  }
  if (len == 0) {
    TCORE_LOGE_AT(TCORE_LOG_SITE_IN(kSubEventSource), "The size of message is zero.");
    return TCORE_SUB_EVENT_EMPTY;
  }
  event_summary summary = MakeSubEventSummary(msg, len, subEventId, groupId);
  if (DeployedOnHostOrVf()) {
    summary.dst_engine = kTcoreDstEngine;
    TCORE_LOGI_AT(TCORE_LOG_SITE_IN(kSubEventSource), "SendTCORESubEvent to dst engine: %u", summary.dst_engine);
  }
  const uint32_t deviceId = tcore::ContextDeviceId();
  if (!direct) {
    SetSchedSubmitEvent(deviceId, summary);
    return TCORE_OK;
  }
  const drvError_t ret = halEschedSubmitEvent(deviceId, &summary);
  if (ret != 0) {
    TCORE_LOGE_AT(TCORE_LOG_SITE_IN(kSubEventSource), "Failed to submit tcore event. ret is %d.", ret);
    return TCORE_DRV_REFUSED;
  }
  return TCORE_OK;
}

// The summary borrows msg, so the buffer must stay valid until the summary is submitted or parked.
// Fields not set here, such as dst_engine, are 0.
event_summary MakeSubEventSummary(const char* msg, uint32_t len, uint32_t subEventId, uint32_t groupId) {
  event_summary summary;
  std::memset(&summary, 0, sizeof(summary));
  summary.pid = static_cast<int32_t>(getpid());
  summary.grp_id = groupId;
  summary.event_id = EVENT_TCORE_SUB;
  summary.subevent_id = subEventId;
  summary.msg_len = len;
  summary.msg = const_cast<char*>(msg);
  return summary;
}

// The field order of info fixes what is parked as word0 to word3: model id, arg, generation, run.
// Although info lives on this stack frame, it can be sent later because parking copies its words
// before the return.
uint32_t SendModelSubEvent(uint32_t subEventId, uint32_t modelId, uint32_t arg, uint32_t generation, uint32_t run) {
  const TCORESubEventInfo info{modelId, arg, generation, run};
  return TcoreMsgSend::GetInstance().SendTCORESubEvent(reinterpret_cast<const char*>(&info), sizeof(info), subEventId,
                                                       0, false);
}

}  // namespace TcoreSchedule
