// Cost of finding the model that owns a queue: GetModelByQueueId scans the
// valid slots in id order under each slot's queue mutex, and every not-empty
// queue event without a waiter pays it. Measured with 1, 64 and 1024 loaded
// models of 4 input queues each, for a queue of the last model and for a
// queue no model owns, against a lookup in an 8192-entry queue-to-model
// table in the same run. The program prints each scan's ratio to the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/tcoresd_model.h"
#include "run_times.h"
#include "taven_sim/sim.h"

namespace {

using TcoreSchedule::TcoreModel;
using TcoreSchedule::TcoreModelManager;

constexpr uint32_t kQueuesPerModel = 4;
constexpr uint32_t kQueueIds = 8192;
constexpr uint32_t kUnownedQueue = 8000;

uint32_t g_loaded = 0;
std::vector<TcoreModel*> g_table(kQueueIds, nullptr);

// Loads models 0 .. count-1 (once each): one head stream with one task and
// 4 input queues.
void EnsureLoaded(uint32_t count) {
  static const char kName[] = "endGraph";
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  for (; g_loaded < count; ++g_loaded) {
    const uint32_t id = g_loaded;
    tagModelStreamInfo stream{2 * id, TCORE_STREAM_FLAG_TCORE | TCORE_STREAM_FLAG_HEAD};
    tagTcoreTaskInfo task{};
    task.streamID = stream.streamId;
    task.kernelName = reinterpret_cast<uintptr_t>(kName);
    tagModelQueueInfo queues[kQueuesPerModel];
    for (uint32_t q = 0; q < kQueuesPerModel; ++q) queues[q] = {id * kQueuesPerModel + q, TCORE_QUEUE_INPUT};
    tagTcoreModelInfo info{};
    info.modelId = id;
    info.streamInfoNum = 1;
    info.streamInfoPtr = reinterpret_cast<uintptr_t>(&stream);
    info.tcoreTaskNum = 1;
    info.tcoreTaskPtr = reinterpret_cast<uintptr_t>(&task);
    info.queueSize = kQueuesPerModel;
    info.queueInfoPtr = reinterpret_cast<uintptr_t>(queues);
    if (manager.ModelLoad(&info, nullptr) != 0) std::abort();
    for (const tagModelQueueInfo& queue : queues) g_table[queue.queueId] = &manager.models[id];
  }
  taven_sim::ClearCalls();
}

uint32_t LastModelQueue(uint32_t models) { return (models - 1) * kQueuesPerModel + kQueuesPerModel - 1; }

void BM_ScanLastModelQueue(benchmark::State& state) {
  const uint32_t models = static_cast<uint32_t>(state.range(0));
  EnsureLoaded(models);
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  const uint32_t queue = LastModelQueue(models);
  for (auto _ : state) benchmark::DoNotOptimize(manager.GetModelByQueueId(queue));
}

void BM_ScanUnownedQueue(benchmark::State& state) {
  EnsureLoaded(static_cast<uint32_t>(state.range(0)));
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  for (auto _ : state) benchmark::DoNotOptimize(manager.GetModelByQueueId(kUnownedQueue));
}

void BM_TableLookup(benchmark::State& state) {
  const uint32_t models = static_cast<uint32_t>(state.range(0));
  EnsureLoaded(models);
  volatile uint32_t queue = LastModelQueue(models);
  for (auto _ : state) benchmark::DoNotOptimize(g_table[queue % kQueueIds]);
}

// Loads only grow: the three run at 1 model, then at 64, then at 1024.
BENCHMARK(BM_TableLookup)->Arg(1);
BENCHMARK(BM_ScanLastModelQueue)->Arg(1);
BENCHMARK(BM_ScanUnownedQueue)->Arg(1);
BENCHMARK(BM_TableLookup)->Arg(64);
BENCHMARK(BM_ScanLastModelQueue)->Arg(64);
BENCHMARK(BM_ScanUnownedQueue)->Arg(64);
BENCHMARK(BM_TableLookup)->Arg(1024);
BENCHMARK(BM_ScanLastModelQueue)->Arg(1024);
BENCHMARK(BM_ScanUnownedQueue)->Arg(1024);

}  // namespace

int main(int argc, char** argv) {
  ovra_bench::QuietCaptures();
  benchmark::Initialize(&argc, argv);
  ovra_bench::RunTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* models : {"1", "64", "1024"}) {
    const double table = reporter.Time(std::string("BM_TableLookup/") + models);
    const double last = reporter.Time(std::string("BM_ScanLastModelQueue/") + models);
    const double unowned = reporter.Time(std::string("BM_ScanUnownedQueue/") + models);
    if (table > 0.0) {
      std::printf("baseline BM_TableLookup/%s: %.2f ns; last model's queue / table = %.1f; unowned queue / table = %.1f\n",
                  models, table, last / table, unowned / table);
    }
  }
  benchmark::Shutdown();
  return 0;
}
