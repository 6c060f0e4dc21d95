// Host stubs of the profiling service's per-thread objects and record
// builders. On the host nothing reads what they hold.
//
// Thread-safe: the profiler and mark objects are thread-local, built
// zero-filled on a thread's first use and destroyed at its exit.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "base/tcore_stub_export.h"

namespace TcoreSchedule {

// The thread's profiler: process and thread id (stored by InitProfiler),
// then the tick, event and task fields the event loop and the kernels write.
class TCORE_STUB_API TcoreProfiler {
 public:
  TcoreProfiler() = default;
  ~TcoreProfiler() = default;
  void InitProfiler(int32_t pid, int32_t tid);
  void ProfilerAgentInit();
  void Profiler();
  uint64_t SchedGetCurCpuTick();
  uint64_t GetTcoreSysFreq();

  int32_t pid = 0;
  int32_t tid = 0;
  uint64_t eventStartTick = 0;
  uint64_t eventEndTick = 0;
  uint64_t tsTimestamp = 0;
  uint32_t eventId = 0;
  uint32_t subEventId = 0;
  uint64_t taskStartTick = 0;
  uint64_t taskEndTick = 0;
  uint32_t modelId = 0;
  uint32_t streamId = 0;
  uint64_t taskId = 0;
};

// The thread's mark buffer.
class TCORE_STUB_API SimpleMark {
 public:
  SimpleMark() = default;
  ~SimpleMark() = default;
  void StartMark(uint64_t tick);
  void DoMark(uint64_t tick);
  void EndMark(uint64_t tick);

  static constexpr uint32_t kMarkCount = 16;
  uint64_t marks[kMarkCount] = {};
  uint32_t count = 0;
};

TCORE_STUB_API extern thread_local TcoreProfiler g_tcoreProfiler;
TCORE_STUB_API extern thread_local SimpleMark g_simpleMark;

}  // namespace TcoreSchedule

namespace tcore {

// A profiling record builder: a string stream with the tag it was built with
// and a 128-byte data area that the TS-kernel executor fills.
class TCORE_STUB_API ProfMessage : public std::ostringstream {
 public:
  explicit ProfMessage(const char* tag);
  ~ProfMessage() override = default;
  const std::string& Tag() const { return tag_; }
  uint8_t* Data() { return data_; }

  static constexpr uint32_t kDataBytes = 128;

 private:
  std::string tag_;
  uint8_t data_[kDataBytes] = {};
};

// The model-level profiling report; nothing is sent on the host.
class TCORE_STUB_API ProfModelMessage {
 public:
  int32_t ReportProfModelMessage();
};

}  // namespace tcore
