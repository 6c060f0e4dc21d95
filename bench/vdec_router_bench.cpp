// Channel status queries per second through the decode C API and the
// decode channel router to a video engine that does nothing (H.264
// channels), on 1 and 8 threads, each thread on its own channel or all on
// one. The same run times the floors of such a call on as many threads: a
// std::mutex lock and unlock (one shared mutex, or one per thread), a
// virtual call, the zero-fill of the 72-byte internal status and the copy
// of a 72-byte internal status into the 80-byte public one; and, to show
// what of a query is the simulated platform's, the runtime's current-device
// query that every channel call makes.
//
// Counters: queries_per_s, and per floor <floor>_per_s and
// <floor>_ratio = <floor>_per_s / queries_per_s (how many floor operations
// one query costs).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/ovra_export_frame.h"
#include "bench_support.h"
#include "interfaces/ovra_vdec_convert.h"
#include "ko_mpi_vdec.h"
#include "managers/VdecManager.h"
#include "not_supported_wrappers.h"
#include "taven/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCallsPerThread = 20000;

// The video engine: answers every status query at once.
class NoOpVideo : public ovra::IVdecWrapper {
 public:
  int32_t KO_MPI_VDEC_CreateChn(int32_t, const ovra::koVDEC_CHN_ATTR_S*) override { return 0; }
  int32_t KO_MPI_VDEC_QueryStatus(int32_t, ovra::koVDEC_CHN_STATUS_S*) override { return 0; }
};

class RouterFactory : public ovra::WrapperFactory {
 public:
  std::shared_ptr<ovra::IVdecWrapper> MakeVdecManager() const override {
    ovra::VdecManagerSeams seams;
    seams.makeJpegdManager = [] { return nullptr; };
    seams.makeVdecWrapper = [] { return std::make_shared<NoOpVideo>(); };
    return std::make_shared<ovra::VdecManager>(seams);
  }
  std::shared_ptr<ovra::IVencWrapper> MakeVencManager() const override {
    return std::make_shared<ovra::IVencWrapper>();
  }
  std::shared_ptr<ovra::IVpcWrapper> MakeVpcManager() const override {
    return std::make_shared<ovra_test::NotSupportedVpcWrapper>();
  }
  std::shared_ptr<ovra::IPngdWrapper> MakePngdManager() const override {
    return std::make_shared<ovra_test::NotSupportedPngdWrapper>();
  }
  std::shared_ptr<ovra::ISysWrapper> MakeSysManager() const override {
    return std::make_shared<ovra_test::NotSupportedSysWrapper>();
  }
};

// The router behind the exports, device 0 initialised, H.264 channels 0 to 7.
ovra::OvraWrapperManager& Installed() {
  static ovra::OvraWrapperManager* manager = [] {
    auto* m = new ovra::OvraWrapperManager(std::make_shared<const RouterFactory>());
    m->InitOvraWrapper();
    (void)m->GetVdecWrapper()->InitVdec(0);
    const ko_vdec_chn_attr attr{KO_PT_H264, {}};
    for (int32_t chn = 0; chn < 8; ++chn) (void)m->GetVdecWrapper()->ko_mpi_vdec_create_chn(chn, &attr);
    return m;
  }();
  return *manager;
}

double TimeThreads(int threads, const std::function<std::function<bool()>(int)>& body, bool& ok) {
  return ovra_bench::TimeThreads(threads, kCallsPerThread, body, ok);
}

struct Virtual {
  virtual ~Virtual() = default;
  virtual int32_t Call(int32_t chn) = 0;
};
struct VirtualImpl : Virtual {
  int32_t Call(int32_t chn) override { return chn; }
};

void BM_QueryStatus(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const bool distinct = state.range(1) != 0;
  ovra_bench::QuietMachine();
  ovra::ScopedExportManager scope(Installed());
  const auto channelOf = [distinct](int t) { return distinct ? t % 8 : 0; };

  double querySeconds = 0.0;
  int64_t queries = 0;
  for (auto _ : state) {
    bool ok = false;
    querySeconds += TimeThreads(
        threads,
        [&](int t) -> std::function<bool()> {
          const int32_t chn = channelOf(t);
          return [chn] {
            ko_vdec_chn_status status;
            return ko_mpi_vdec_query_status(chn, &status) == 0;
          };
        },
        ok);
    if (!ok) {
      state.SkipWithError("a query failed");
      return;
    }
    queries += static_cast<int64_t>(threads) * kCallsPerThread;
  }
  const double queriesPerS = querySeconds > 0.0 ? static_cast<double>(queries) / querySeconds : 0.0;
  state.counters["queries_per_s"] = queriesPerS;

  // The floors, on as many threads.
  std::mutex shared;
  std::vector<std::mutex> own(8);
  VirtualImpl impl;
  Virtual* target = &impl;
  const ovra::koVDEC_CHN_STATUS_S internal{};
  struct Floor {
    const char* name;
    std::function<std::function<bool()>(int)> body;
  };
  const Floor floors[] = {
      {"mutex",
       [&](int t) -> std::function<bool()> {
         std::mutex* m = distinct ? &own[t % 8] : &shared;
         return [m] {
           m->lock();
           m->unlock();
           return true;
         };
       }},
      {"virtual",
       [&](int t) -> std::function<bool()> {
         return [target, t] {
           benchmark::DoNotOptimize(target->Call(t));
           return true;
         };
       }},
      {"zero72",
       [&](int) -> std::function<bool()> {
         return [] {
           ovra::koVDEC_CHN_STATUS_S status;
           std::memset(&status, 0, sizeof(status));
           benchmark::DoNotOptimize(status);
           return true;
         };
       }},
      {"get_device",
       [&](int) -> std::function<bool()> {
         return [] {
           int32_t device = 0;
           return rtGetDevice(&device) == RT_ERROR_NONE;
         };
       }},
      {"copy72to80",
       [&](int) -> std::function<bool()> {
         return [&internal] {
           ko_vdec_chn_status status;
           ovra::VdecChnStatusToPublic(internal, status);
           benchmark::DoNotOptimize(status);
           return true;
         };
       }},
  };
  for (const Floor& floor : floors) {
    bool ok = false;
    const double seconds = TimeThreads(threads, floor.body, ok);
    const double perS = seconds > 0.0 ? threads * kCallsPerThread / seconds : 0.0;
    state.counters[std::string(floor.name) + "_per_s"] = perS;
    state.counters[std::string(floor.name) + "_ratio"] = queriesPerS > 0.0 ? perS / queriesPerS : 0.0;
  }
}
BENCHMARK(BM_QueryStatus)
    ->Args({1, 1})
    ->Args({8, 1})
    ->Args({8, 0})
    ->ArgNames({"threads", "distinct"})
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
