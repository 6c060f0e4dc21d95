// Temporary bodies of two operations that belong to stream execution and the
// event processor: until those come, the sub-event sender refuses and the
// wait for memory-release threads returns at once (none is started yet).
#include "core/tcore_log.h"
#include "core/tcore_status.h"
#include "core/tcoresd_model.h"
#include "kernels/tcore_host_services.h"

namespace TcoreSchedule {

TcoreEventProcess& TcoreEventProcess::GetInstance() {
  static TcoreEventProcess instance;
  return instance;
}

uint32_t TcoreEventProcess::SendTCORESubEvent(const char* msg, uint32_t len, uint32_t subEventId, uint32_t groupId,
                                              bool direct) const {
  (void)msg;
  (void)len;
  (void)direct;
  TCORE_LOGE("Sub event[%u] to group[%u] is not supported yet.", subEventId, groupId);
  return TCORE_INNER_ERROR;
}

void TcoreModel::WaitReleaseThreadsFinish() {}

}  // namespace TcoreSchedule
