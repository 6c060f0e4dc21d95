// Temporary bodies of the compute process's profiling switches: until the
// compute process comes, each only logs that it is not there.
#include "core/tcore_log.h"
#include "core/tcoresd_compute_process.h"

namespace TcoreSchedule {

ComputeProcess& ComputeProcess::GetInstance() {
  static ComputeProcess instance;
  return instance;
}

void ComputeProcess::UpdateProfilingMode(bool on) {
  TCORE_LOGE("Update profiling mode[%d] is not supported yet.", on ? 1 : 0);
}

void ComputeProcess::UpdateProfilingModelMode(bool on) {
  TCORE_LOGE("Update profiling model mode[%d] is not supported yet.", on ? 1 : 0);
}

}  // namespace TcoreSchedule
