// The scheduler sample: a user of libhost_tcore_scheduler on the simulated
// machine, through its public C API only (tcore_scheduler.h). It starts the
// scheduler in thread mode (one worker per control CPU), loads a small model
// whose head stream marks a step and ends its graph, with one input queue so
// that the load starts it at once on a worker; it shows the kernel line the
// worker logged and plays the task scheduler by sending the model's
// end-graph notice as a driver event (the model is idle again). Then it runs
// the model once more on its own thread (call mode) while a thread of its
// own plays the task scheduler again: once the run has ended its graph, it
// sends that run's notice, and the call answers 0. Last it destroys the
// model and tidies the scheduler up. A step that fails makes the exit
// status 1.
//
// It does not load the media library: the scheduler's exported host stubs
// would stand in for the driver's own device queries there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "sample_reports.h"
#include "taven/hal_esched.h"
#include "taven_sim/sim.h"
#include "tcore_scheduler.h"

namespace {

constexpr uint32_t kModelId = 1;
constexpr uint32_t kStreamId = 2;
constexpr int kWaitMs = 5000;
constexpr const char* kEndGraphRan = "Begin to execute EndGraph. modelId[1].";
constexpr const char* kEndGraphHandled = "Model[1] end graph.";
constexpr const char* kBusy = "Model[1] execute failed, as get lock failed.";
constexpr int kBusyTries = 100;

// The text of a scheduler log line after its prefix ("[file:line][func][tid:N] ").
std::string MessageOf(const std::string& line) {
  const std::string::size_type at = line.find("] ", line.find("[tid:"));
  return at == std::string::npos ? line : line.substr(at + 2);
}

// What TCOREModelExecute answers: the status the run ended in.
const char* AnswerName(int32_t answer) {
  static const char* const kNames[] = {"the run ended normally", "an error, or the run did not end in time",
                                       "the run was aborted"};
  return answer >= 0 && answer <= 2 ? kNames[answer] : "failed";
}

// The task scheduler's end-graph notice for the model's current run:
// sub-event 6 of the scheduler's event 4, {model id, result 0}.
bool SendEndGraphNotice() {
  const uint32_t notice[4] = {kModelId, 0, 0, 0};
  event_summary summary{};
  summary.pid = static_cast<int32_t>(getpid());
  summary.event_id = EVENT_TCORE_SUB;
  summary.subevent_id = 6;
  summary.msg_len = sizeof(notice);
  summary.msg = reinterpret_cast<char*>(const_cast<uint32_t*>(notice));
  return halEschedSubmitEvent(0, &summary) == 0;
}

// TCOREModelExecute of the model. The worker that handled the model's last
// end graph may still hold the model for a moment after its line "Model[1]
// end graph.": the run is then refused as busy (answer 1 with the line
// above), and the sample tries again.
int32_t ExecuteWhenFree() {
  for (int attempt = 1;; ++attempt) {
    const size_t busy = taven_sim::CountLogs(kBusy, taven_sim::kError);
    const int32_t answer = TCOREModelExecute(kModelId);
    if (answer == 0 || attempt == kBusyTries || taven_sim::CountLogs(kBusy, taven_sim::kError) == busy) return answer;
    usleep(10 * 1000);
  }
}

}  // namespace

int main() {
  // A run whose end never comes is answered 1 after 10 s, not after the
  // scheduler's two minutes.
  setenv("TCORE_MODEL_EXECUTE_TIMEOUT_MS", "10000", 0);

  const int32_t started = InitTCOREScheduler(0, static_cast<int32_t>(getpid()), 0);
  std::printf("InitTCOREScheduler: %d, stopped: %s\n", started, TcoreIsStoped() ? "yes" : "no");
  if (!sample::Expect(started == 0, "start the scheduler")) return sample::ExitStatus();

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

  const int32_t loaded = TCOREModelLoad(&model);
  std::printf("TCOREModelLoad: %d\n", loaded);
  if (sample::Expect(loaded == 0, "load the model")) {
    const bool ran = taven_sim::WaitForLog(kEndGraphRan, kWaitMs);
    std::printf("the worker ran the head stream: %s, step id %llu\n", ran ? "yes" : "no",
                static_cast<unsigned long long>(step));
    for (const taven_sim::LogLine& line : taven_sim::FindLogs("execute EndGraph")) {
      std::printf("  %s\n", MessageOf(line.text).c_str());
    }
    sample::Expect(ran, "the load's run on a worker");

    const bool ended = ran && SendEndGraphNotice() && taven_sim::WaitForLog(kEndGraphHandled, kWaitMs);
    std::printf("end-graph notice handled: %s\n", ended ? "yes" : "no");
    sample::Expect(ended, "the end graph of the load's run");

    // The second run, on this thread. The task scheduler's part: once the
    // head stream has ended its graph, the notice of this run.
    taven_sim::ClearLogs();
    bool noticeSent = false;
    std::thread taskScheduler([&noticeSent] {
      noticeSent = taven_sim::WaitForLog(kEndGraphRan, kWaitMs) && SendEndGraphNotice();
    });
    const int32_t answer = ExecuteWhenFree();
    taskScheduler.join();
    std::printf("TCOREModelExecute (call mode): answer %d (%s); end-graph notice of the run sent: %s\n", answer,
                AnswerName(answer), noticeSent ? "yes" : "no");
    sample::Expect(answer == 0 && noticeSent, "the run in call mode");

    const int32_t destroyed = TCOREModelDestroy(kModelId);
    std::printf("TCOREModelDestroy: %d\n", destroyed);
    sample::Expect(destroyed == 0, "destroy the model");
  }
  const int32_t stopped = StopTCOREScheduler(0, static_cast<int32_t>(getpid()));
  std::printf("StopTCOREScheduler: %d (the workers keep running until the process ends)\n", stopped);
  sample::Expect(stopped == 0, "stop the scheduler");
  return sample::ExitStatus();
}
