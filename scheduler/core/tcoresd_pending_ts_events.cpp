// Temporary bodies of the task-scheduler and queue event handlers: until the
// kernel, control and queue events come, each logs that it is not there and
// answers a failure.
#include "core/tcore_log.h"
#include "core/tcore_status.h"
#include "core/tcoresd_event_manager.h"

namespace TcoreSchedule {

namespace {

int32_t NotThere(const char* what, const event_info& event) {
  TCORE_LOGE("%s is not supported yet, event_id[%u], subevent_id[%u].", what, event.event_id, event.subevent_id);
  return static_cast<int32_t>(TCORE_INNER_ERROR);
}

}  // namespace

int32_t TcoreEventManager::ProcessOvraEvent(const event_info& event) const {
  return NotThere("Media service event", event);
}

int32_t TcoreEventManager::ProcessSrchEvent(const event_info& event) const {
  return NotThere("Search service event", event);
}

int32_t TcoreEventManager::ProcessMpiOvraEvent(const event_info& event) const {
  return NotThere("Media channel event", event);
}

int32_t TcoreEventManager::ProcessTQSKKernelEvent(const event_info& event, uint32_t) const {
  return NotThere("TS kernel event", event);
}

int32_t TcoreEventManager::ProcessTQSKControlEvent(const event_info& event) const {
  return NotThere("TS control event", event);
}

int32_t TcoreEventManager::ProcQueueEvent(const event_info& event, uint32_t) const {
  return NotThere("Queue enqueue event", event);
}

int32_t TcoreEventManager::ProcQueueFullToNotFullEvent(const event_info& event, uint32_t) const {
  return NotThere("Queue not-full event", event);
}

int32_t TcoreEventManager::ProcQueueEmptyToNotEmptyEvent(const event_info& event, uint32_t) const {
  return NotThere("Queue not-empty event", event);
}

}  // namespace TcoreSchedule
