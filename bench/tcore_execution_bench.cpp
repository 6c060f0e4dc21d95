// Cost of stream execution and of the error-log spin lock.
//  - A head stream of 1,000 "markStep" tasks run through ModelExecute (reset,
//    dispatch by name, stream steps, error-log check per task) against the
//    kernel called 1,000 times through a function pointer in the same run.
//  - AddErrLog and freeing the unit from 8 and 64 threads against the same
//    scan and copy under a std::mutex.
// The program prints each ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "kernels/tcoresd_operator_kernel.h"
#include "model/tcoresd_model.h"
#include "model/tcoresd_model_err_process.h"
#include "run_times.h"
#include "taven_sim/sim.h"

namespace {

using TcoreSchedule::TcoreModel;
using TcoreSchedule::TcoreModelManager;
using TcoreSchedule::TcoreScheduleKernel;

// Two pairs of benchmarks set library code beside a plainer baseline. The execution pair shares
// one model and its task vector, built on first use by LoadedModel, so either can run first or
// alone. The error-log pair adds a record and frees its unit at once, each side on a zeroed buffer
// of its own. main quiets the simulator before anything runs, then reads the times back by exact
// benchmark name, so a renamed benchmark or changed thread count must be changed there too.
constexpr uint32_t kTasks = 1000;
constexpr uint32_t kModelId = 7;
constexpr uint32_t kStreamId = 14;

uint64_t g_step = 0;
TcoreSchedule::MarkStepInfo g_info{};
std::vector<tagTcoreTaskInfo> g_tasks;

TcoreModel& LoadedModel() {
  // The static initializer runs once, so later calls return the same model and g_tasks is never
  // filled twice.
  static TcoreModel* model = [] {
    // Static because the entries of g_tasks keep this address after the lambda returns.
    static const char kName[] = "markStep";
    g_info.totalCnt = 4;
    g_info.groupIndex = 1;
    g_info.stepIdAddr = reinterpret_cast<uintptr_t>(&g_step);
    for (uint32_t i = 0; i < kTasks; ++i) {
      tagTcoreTaskInfo task{};
      task.taskID = i;
      task.streamID = kStreamId;
      task.kernelName = reinterpret_cast<uintptr_t>(kName);
      task.paraBase = reinterpret_cast<uintptr_t>(&g_info);
      g_tasks.push_back(task);
    }
    static tagModelStreamInfo stream{kStreamId, TCORE_STREAM_FLAG_TCORE | TCORE_STREAM_FLAG_HEAD};
    tagTcoreModelInfo info{};
    info.modelId = kModelId;
    info.streamInfoNum = 1;
    info.streamInfoPtr = reinterpret_cast<uintptr_t>(&stream);
    info.tcoreTaskNum = static_cast<uint16_t>(kTasks);
    // Taken only after the loop, since push_back may move the vector's storage while it grows.
    info.tcoreTaskPtr = reinterpret_cast<uintptr_t>(g_tasks.data());
    TcoreModelManager& manager = TcoreModelManager::GetInstance();
    if (manager.ModelLoad(&info, nullptr) != 0) std::abort();
    return &manager.models[kModelId];
  }();
  return *model;
}

void BM_MarkStepStreamExecute(benchmark::State& state) {
  TcoreModel& model = LoadedModel();
  for (auto _ : state) {
    // Every iteration starts from idle, whatever status the previous execution left behind.
    model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
    if (model.ModelExecute() != 0) state.SkipWithError("execute failed");
    benchmark::DoNotOptimize(g_step);
  }
}
BENCHMARK(BM_MarkStepStreamExecute);

// Calls LoadedModel only for its side effect of filling g_tasks; one iteration is 1,000 kernel
// calls, the same count as one ModelExecute.
void BM_MarkStepDirect(benchmark::State& state) {
  (void)LoadedModel();
  TcoreSchedule::RunContext ctx;
  ctx.modelId = kModelId;
  ctx.streamId = kStreamId;
  // The volatile pointer is read again for each call, which keeps the compiler from inlining the
  // kernel.
  TcoreScheduleKernel::KernelFunc volatile kernel = &TcoreScheduleKernel::MarkStep;
  for (auto _ : state) {
    for (const tagTcoreTaskInfo& task : g_tasks) benchmark::DoNotOptimize(kernel(task, ctx));
  }
}
BENCHMARK(BM_MarkStepDirect);

alignas(8) uint8_t g_spinBuffer[TcoreSchedule::kErrLogBuffSize];
alignas(8) uint8_t g_mutexBuffer[TcoreSchedule::kErrLogBuffSize];

// The same scan and copy as AddErrLog and SetUnitLogEmpy, under a mutex.
class MutexErrLog {
 public:
  uint32_t Add(const tcore::McoreErrMsgInfo& record, uint32_t& offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    offset = TcoreSchedule::kErrLogNoOffset;
    for (uint32_t at = 0; at < TcoreSchedule::kErrLogBuffSize; at += TcoreSchedule::kErrLogUnitSize) {
      // A unit is free while its first byte is 0, so a record holds its unit only if its own first
      // byte is nonzero.
      if (g_mutexBuffer[at] == 0) {
        offset = at;
        break;
      }
    }
    // With every unit taken, offset keeps kErrLogNoOffset and nothing is copied.
    if (offset == TcoreSchedule::kErrLogNoOffset) return 21008;
    std::memcpy(g_mutexBuffer + offset, &record, sizeof(record));
    return 0;
  }
  void Free(uint32_t offset) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Clearing the first byte is enough; the stale rest is overwritten by the next Add that picks
    // this unit.
    g_mutexBuffer[offset] = 0;
  }

 private:
  std::mutex mutex_;
};

void BM_ErrLogSpinLock(benchmark::State& state) {
  TcoreSchedule::TcoreModelErrProc& proc = TcoreSchedule::TcoreModelErrProc::GetInstance();
  // One thread sets the buffer; the others cannot use it too early, because the library holds all
  // threads at the loop's start until each has arrived.
  if (state.thread_index() == 0) proc.SetLogBuffAddr(0, reinterpret_cast<uintptr_t>(g_spinBuffer), 0);
  tcore::McoreErrMsgInfo record{};
  record.type = 1;
  for (auto _ : state) {
    uint32_t offset = 0;
    if (proc.AddErrLog(record, 0, offset) == 0) proc.SetUnitLogEmpy(0, offset);
  }
}
BENCHMARK(BM_ErrLogSpinLock)->Threads(8)->Threads(64)->UseRealTime();

MutexErrLog g_mutexLog;

void BM_ErrLogMutex(benchmark::State& state) {
  tcore::McoreErrMsgInfo record{};
  record.type = 1;
  for (auto _ : state) {
    uint32_t offset = 0;
    // A failed add owns no unit, so there is nothing to free.
    if (g_mutexLog.Add(record, offset) == 0) g_mutexLog.Free(offset);
  }
}
BENCHMARK(BM_ErrLogMutex)->Threads(8)->Threads(64)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);
  taven_sim::SetLogCapacity(1024);
  taven_sim::SetCallRecording(false);
  benchmark::Initialize(&argc, argv);
  ovra_bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double direct = reporter.Time("BM_MarkStepDirect");
  const double stream = reporter.Time("BM_MarkStepStreamExecute");
  // Guards the division; for example, 2,000 ns direct and 30,000 ns through the stream print a
  // ratio of 15.0.
  if (direct > 0.0) {
    std::printf("baseline BM_MarkStepDirect: %.0f ns per 1,000 calls; ModelExecute of 1,000 tasks / direct = %.1f\n",
                direct, stream / direct);
  }
  for (const char* threads : {"8", "64"}) {
    // Matches the suffix the library appends for UseRealTime and Threads, as in
    // BM_ErrLogMutex/real_time/threads:8.
    const std::string suffix = std::string("/real_time/threads:") + threads;
    const double mutex = reporter.Time("BM_ErrLogMutex" + suffix);
    const double spin = reporter.Time("BM_ErrLogSpinLock" + suffix);
    if (mutex > 0.0) {
      std::printf("baseline BM_ErrLogMutex, %s threads: %.1f ns; spin lock / mutex = %.2f\n", threads, mutex,
                  spin / mutex);
    }
  }
  benchmark::Shutdown();
  return 0;
}
