// The scheduler sample: a user of libhost_tcore_scheduler on the simulated
// machine, through its public C API only (tcore_scheduler.h). It starts the
// scheduler in thread mode (one worker per control CPU), loads a small model
// whose head stream marks a step and ends its graph, with one input queue so
// that the load starts it at once on a worker; it shows the kernel line the
// worker logged, plays the task scheduler by sending the model's end-graph
// notice as a driver event (the model is idle again), runs the model once
// more on its own thread (call mode), prints the final status, destroys the
// model and tidies the scheduler up.
//
// It does not load the media library: the scheduler's exported host stubs
// would stand in for the driver's own device queries there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "taven/hal_esched.h"
#include "taven_sim/sim.h"
#include "tcore_scheduler.h"

namespace {

constexpr uint32_t kModelId = 1;
constexpr uint32_t kStreamId = 2;

// The text of a scheduler log line after its prefix ("[file:line][func][tid:N] ").
std::string MessageOf(const std::string& line) {
  const std::string::size_type at = line.find("] ", line.find("[tid:"));
  return at == std::string::npos ? line : line.substr(at + 2);
}

const char* StatusName(int32_t status) {
  static const char* const kNames[] = {"normal", "ERROR", "ABORT"};
  return status >= 0 && status <= 2 ? kNames[status] : "failed";
}

}  // namespace

int main() {
  // The call-mode loop waits for 40 quiet driver waits; on the simulated
  // machine each wait is cut to a few milliseconds.
  setenv("TAVEN_SIM_ESCHED_WAIT_CAP_MS", "5", 0);

  const int32_t started = InitTCOREScheduler(0, static_cast<int32_t>(getpid()), 0);
  std::printf("InitTCOREScheduler: %d, stopped: %s\n", started, TcoreIsStoped() ? "yes" : "no");
  if (started != 0) return 1;

  // One head stream: mark the step, then end the graph.
  // The mark-step block (280 bytes): one group per iteration, this the
  // last, the step id written to `step`; everything else zero.
  static uint64_t step = 0;
  static uint8_t markStep[280] = {};
  const uint32_t groups = 1;
  const uint64_t stepAddr = reinterpret_cast<uintptr_t>(&step);
  std::memcpy(&markStep[0], &groups, sizeof(groups));
  std::memcpy(&markStep[16], &stepAddr, sizeof(stepAddr));
  static const uint32_t kEndGraph = kModelId;
  tagModelStreamInfo stream{kStreamId, TCORE_STREAM_FLAG_TCORE | TCORE_STREAM_FLAG_HEAD};
  tagTcoreTaskInfo tasks[2] = {};
  tasks[0].taskID = 1;
  tasks[0].streamID = kStreamId;
  tasks[0].kernelName = reinterpret_cast<uintptr_t>("markStep");
  tasks[0].paraBase = reinterpret_cast<uintptr_t>(markStep);
  tasks[1].taskID = 2;
  tasks[1].streamID = kStreamId;
  tasks[1].kernelName = reinterpret_cast<uintptr_t>("endGraph");
  tasks[1].paraBase = reinterpret_cast<uintptr_t>(&kEndGraph);
  tagModelQueueInfo queue{3, TCORE_QUEUE_INPUT};
  tagTcoreModelInfo model{};
  model.modelId = kModelId;
  model.streamInfoNum = 1;
  model.streamInfoPtr = reinterpret_cast<uintptr_t>(&stream);
  model.tcoreTaskNum = 2;
  model.tcoreTaskPtr = reinterpret_cast<uintptr_t>(tasks);
  model.queueSize = 1;
  model.queueInfoPtr = reinterpret_cast<uintptr_t>(&queue);

  std::printf("TCOREModelLoad: %d\n", TCOREModelLoad(&model));
  const bool ran = taven_sim::WaitForLog("Begin to execute EndGraph. modelId[1].", 5000);
  std::printf("the worker ran the head stream: %s, step id %llu\n", ran ? "yes" : "no",
              static_cast<unsigned long long>(step));
  for (const taven_sim::LogLine& line : taven_sim::FindLogs("execute EndGraph")) {
    std::printf("  %s\n", MessageOf(line.text).c_str());
  }

  // The task scheduler's end-graph notice: sub-event 6 of the scheduler's
  // event 4, {model id, result 0}.
  const uint32_t notice[4] = {kModelId, 0, 0, 0};
  event_summary summary{};
  summary.pid = static_cast<int32_t>(getpid());
  summary.event_id = EVENT_TCORE_SUB;
  summary.subevent_id = 6;
  summary.msg_len = sizeof(notice);
  summary.msg = reinterpret_cast<char*>(const_cast<uint32_t*>(notice));
  (void)halEschedSubmitEvent(0, &summary);
  const bool ended = taven_sim::WaitForLog("Model[1] end graph.", 5000);
  std::printf("end-graph notice handled: %s\n", ended ? "yes" : "no");

  const int32_t status = TCOREModelExecute(kModelId);
  std::printf("TCOREModelExecute (call mode): final status %d (%s)\n", status, StatusName(status));
  std::printf("TCOREModelDestroy: %d\n", TCOREModelDestroy(kModelId));
  std::printf("StopTCOREScheduler: %d (the workers keep running until the process ends)\n",
              StopTCOREScheduler(0, static_cast<int32_t>(getpid())));
  return 0;
}
