// The host answers of two exported members of the scheduler's own classes:
// the driver never binds the workers' pid, and no dump record is sent on.
// They stand beside their classes, so that the header of the host stubs of
// device services needs nothing of the classes that use it.
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_worker.h"

namespace TcoreSchedule {

bool ThreadPool::IsHalBindPid() { return false; }
bool TcoreEventProcess::NeedTransforDumpInfo() { return false; }

}  // namespace TcoreSchedule
