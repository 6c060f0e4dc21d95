// Host stubs of the profiling service's per-thread objects (tcore_profiler.h).
#include "host/tcore_profiler.h"

namespace TcoreSchedule {

// Each thread has its own instance, so InitProfiler sets the ids only for the thread that calls
// it.
thread_local TcoreProfiler g_tcoreProfiler;
thread_local SimpleMark g_simpleMark;

void TcoreProfiler::InitProfiler(int32_t processId, int32_t threadId) {
  pid = processId;
  tid = threadId;
}

void TcoreProfiler::ProfilerAgentInit() {}
void TcoreProfiler::Profiler() {}
uint64_t TcoreProfiler::SchedGetCurCpuTick() { return 0; }
// Nonzero, so dividing a tick count by this frequency stays defined.
uint64_t TcoreProfiler::GetTcoreSysFreq() { return 1; }

void SimpleMark::StartMark(uint64_t tick) { (void)tick; }
void SimpleMark::DoMark(uint64_t tick) { (void)tick; }
void SimpleMark::EndMark(uint64_t tick) { (void)tick; }

}  // namespace TcoreSchedule

namespace tcore {

// A null tag is stored as an empty string, since building std::string from a null pointer is
// undefined.
ProfMessage::ProfMessage(const char* tag) : tag_(tag == nullptr ? "" : tag) {}

}  // namespace tcore
