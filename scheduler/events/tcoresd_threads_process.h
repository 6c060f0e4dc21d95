// The process-wide record of what the scheduler computes for (devices, host
// process and sign, vf id, run mode, control-CPU count) and its start: it
// switches profiling, prepares shared virtual memory in run mode 0, hands
// the work sharder the callbacks that turn non-blocking and split tasks into
// driver events (0 and 20) and run them again when a worker takes such an
// event, starts the worker threads and, in run mode 0, the data-transfer
// server.
//
// Thread-safe: Start and Stop run under the facade's mutex; the sharder
// callbacks run on any thread and touch only the task manager, which is
// safe for concurrent use, and values recorded before the workers started.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/tcore_context.h"
#include "host/tcore_host_services.h"
#include "taven/hal_esched.h"

namespace TcoreSchedule {

// The sharder's event message (16 bytes): the parallel id in bytes 4 to 7.
struct SharderEventMsg {
  uint32_t reserved0;
  uint32_t parallelId;
  uint64_t reserved1;
};
static_assert(sizeof(SharderEventMsg) == 16, "the sharder event message is 16 bytes");

class ComputeProcess {
 public:
  static ComputeProcess& GetInstance();

  // Records the values and starts the workers; 21001 for no device, else
  // the failing step's code (earlier steps are left in place).
  uint32_t Start(const std::vector<uint32_t>& devices, int32_t hostPid, const std::string& pidSign,
                 uint32_t profilingMode, uint32_t vfId, tcore::TcoreRunMode runMode);
  void Stop();
  uint32_t RegisterScheduleTask();
  bool ScheduleNonblockTask(const std::function<void()>& task, bool isSplit, const TCORESharderTaskInfo& info);
  bool SplitTaskEnqueue(const std::function<void()>& task, const TCORESharderTaskInfo& info);
  // The number of events left unsubmitted.
  uint32_t SubmitSplitEvent(uint32_t submitNum, const TCORESharderTaskInfo& info);
  bool OnNonblockEvent(bool isSplit, const TCORESharderTaskInfo& info);
  bool ScheduleDealTask();
  uint32_t StartQfxServer();
  void StopQfxServer();
  uint32_t MemorySvmDevice();
  void UpdateProfilingMode(bool on);
  void UpdateProfilingModelMode(bool on);
  void LoadKernelSo();

  const std::vector<uint32_t>& Devices() const { return devices_; }
  uint32_t TcoreNum() const { return tcoreNum_; }
  bool QfxServerStarted() const { return qfxServerStarted_; }
  tcore::TcoreRunMode RunMode() const { return runMode_; }

 private:
  ComputeProcess() = default;
  // A zeroed sharder event of `eventId` from this process.
  event_summary SharderEvent(uint32_t eventId, SharderEventMsg& msg, const TCORESharderTaskInfo& info) const;

  std::vector<uint32_t> devices_;
  int32_t hostPid_ = -1;
  std::string pidSign_;
  uint32_t tcoreNum_ = 0;
  TaskManager taskManager_;
  uint32_t vfId_ = 0;
  bool qfxServerStarted_ = false;
  tcore::TcoreRunMode runMode_ = tcore::TCORE_RUN_MODE_OFFLINE;
};

}  // namespace TcoreSchedule
