// Vision requests per second and request-to-result latency through the
// public C API: each thread crop-resizes a 1920x1080 4:2:0 picture to
// 640x360 with ko_mpi_vpc_crop_resize on its channel and fetches the result
// with ko_mpi_vpc_get_process_result, for 1 and 8 threads on 1 and 8
// channels. The same run times the same request through the vision
// processor alone (the crop-resize executor set and launched directly, the
// manager's checks and the C API frame left out) and a condition-variable
// ping-pong between as many thread pairs. With device:inline the simulated
// device completes every entry at once on the launching thread.
//
// Counters: tasks_per_s, p50_us, p99_us, cpu_us_per_task (every thread of
// the process) of the public path; proc_p50_us and proc_cpu_us_per_task of
// the processor path; x_proc_p50 and x_proc_cpu, the public path over the
// processor path (goal: <= 1.3); pingpong_p50_us and ratio_p50 = p50_us /
// pingpong_p50_us.
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "device_picture.h"
#include "engine/WexaEngine.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vpc.h"
#include "pingpong.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

using ovra_bench::Clock;
using ovra_bench::Quantile;
constexpr int kTasksPerThread = 400;
using sample::DevicePicture;
using sample::FreePicture;

// One request and its result on `chn`; false when either failed.
using Request = std::function<bool(int32_t chn, const ko_vpc_pic_info& source, ko_vpc_crop_resize_region& region)>;

struct Measured {
  ovra_bench::Round round;
  double cpuUs = 0.0;
};

// `threads` threads, thread t on chns[t % size] with a destination picture
// of its own, kTasksPerThread requests each.
Measured RoundTrips(const Request& request, const std::vector<int32_t>& chns, const ko_vpc_pic_info& source,
                    const std::vector<ko_vpc_pic_info>& dests, int threads, std::atomic<bool>& failed) {
  std::vector<std::vector<double>> latencies(threads);
  std::vector<std::thread> workers;
  const double cpuStart = ovra_bench::ProcessCpuUs();
  const Clock::time_point begin = Clock::now();
  for (int t = 0; t < threads; ++t) {
    // Ends after kTasksPerThread requests or the first failure.
    workers.emplace_back([&, t] {
      ko_vpc_crop_resize_region region{};
      region.dest_pic_info = dests[static_cast<size_t>(t)];
      region.crop_region.crop_width = source.picture_width;
      region.crop_region.crop_height = source.picture_height;
      region.resize_info.resize_width = region.dest_pic_info.picture_width;
      region.resize_info.resize_height = region.dest_pic_info.picture_height;
      const int32_t chn = chns[static_cast<size_t>(t) % chns.size()];
      for (int i = 0; i < kTasksPerThread; ++i) {
        const Clock::time_point start = Clock::now();
        if (!request(chn, source, region)) {
          failed = true;
          return;
        }
        latencies[t].push_back(ovra_bench::MicrosSince(start));
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  Measured measured;
  measured.round.seconds = ovra_bench::MicrosSince(begin) / 1e6;
  measured.cpuUs = ovra_bench::ProcessCpuUs() - cpuStart;
  for (const std::vector<double>& lane : latencies) {
    measured.round.latencies_us.insert(measured.round.latencies_us.end(), lane.begin(), lane.end());
  }
  return measured;
}

bool PublicRequest(int32_t chn, const ko_vpc_pic_info& source, ko_vpc_crop_resize_region& region) {
  uint32_t taskId = 0;
  return ko_mpi_vpc_crop_resize(chn, &source, &region, 1, &taskId, -1) == 0 &&
         ko_mpi_vpc_get_process_result(chn, taskId, -1) == 0;
}

void BM_VpcPublicPath(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const bool inlineDevice = state.range(2) != 0;
  ovra_bench::QuietMachine();
  taven_sim::SetCurrentDevice(0);
  if (ko_mpi_sys_init() != 0) {
    state.SkipWithError("ko_mpi_sys_init failed");
    return;
  }
  std::vector<int32_t> chns;
  const ko_vpc_chn_attr attr = {{0, 4096, 4096}};
  for (int32_t c = 0; c < channels; ++c) {
    if (ko_mpi_vpc_create_chn(c, &attr) != 0) {
      state.SkipWithError("ko_mpi_vpc_create_chn failed");
      break;
    }
    chns.push_back(c);
  }
  const ko_vpc_pic_info source = DevicePicture(1920, 1080);
  std::vector<ko_vpc_pic_info> dests;
  for (int t = 0; t < threads; ++t) dests.push_back(DevicePicture(640, 360));
  std::shared_ptr<Ovra::Vpc::VpcProcessor> processor = Ovra::Vpc::VpcProcessor::Instance();
  Ovra::WexaEngine* engine = Ovra::WexaEngine::Instance();
  if (inlineDevice) {
    taven_sim::DeliverReportsOnLaunch([engine](tagOvraGrpRptInfo* report) { engine->DeliverReport(0, report); });
  }
  // The same request without the C API frame and the manager's checks.
  const Request processorRequest = [&processor](int32_t chn, const ko_vpc_pic_info& src,
                                                ko_vpc_crop_resize_region& region) {
    Ovra::Vpc::CropResizePaddingPasteExecutor executor(src);
    uint32_t taskId = 0;
    return executor.SetCropResizePara(&region, 1) && processor->LaunchTask(chn, executor, taskId, -1) == 0 &&
           processor->GetResult(chn, taskId, -1) == 0;
  };

  std::atomic<bool> failed{false};
  std::vector<double> all;
  std::vector<double> proc;
  int64_t tasks = 0;
  double seconds = 0.0;
  double cpuUs = 0.0;
  double procCpuUs = 0.0;
  const bool ready = processor && chns.size() == static_cast<size_t>(channels) && source.picture_address != 0;
  for (auto _ : state) {
    if (!ready) continue;
    Measured publicRound = RoundTrips(PublicRequest, chns, source, dests, threads, failed);
    seconds += publicRound.round.seconds;
    cpuUs += publicRound.cpuUs;
    all.insert(all.end(), publicRound.round.latencies_us.begin(), publicRound.round.latencies_us.end());
    tasks += static_cast<int64_t>(threads) * kTasksPerThread;
    state.PauseTiming();
    Measured procRound = RoundTrips(processorRequest, chns, source, dests, threads, failed);
    procCpuUs += procRound.cpuUs;
    proc.insert(proc.end(), procRound.round.latencies_us.begin(), procRound.round.latencies_us.end());
    state.ResumeTiming();
  }
  taven_sim::DeliverReportsOnLaunch(nullptr);
  if (!ready) state.SkipWithError("no channel, picture or processor");
  if (failed) state.SkipWithError("a vision request failed");

  ovra_bench::Round pingPong = ovra_bench::TimedPingPong(threads, kTasksPerThread);
  const double p50 = Quantile(all, 0.50);
  const double procP50 = Quantile(proc, 0.50);
  const double pingPongP50 = Quantile(pingPong.latencies_us, 0.50);
  const double perTask = tasks > 0 ? cpuUs / static_cast<double>(tasks) : 0.0;
  const double procPerTask = tasks > 0 ? procCpuUs / static_cast<double>(tasks) : 0.0;
  state.counters["tasks_per_s"] = seconds > 0.0 ? static_cast<double>(tasks) / seconds : 0.0;
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = Quantile(all, 0.99);
  state.counters["cpu_us_per_task"] = perTask;
  state.counters["proc_p50_us"] = procP50;
  state.counters["proc_cpu_us_per_task"] = procPerTask;
  state.counters["x_proc_p50"] = procP50 > 0.0 ? p50 / procP50 : 0.0;
  state.counters["x_proc_cpu"] = procPerTask > 0.0 ? perTask / procPerTask : 0.0;
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["ratio_p50"] = pingPongP50 > 0.0 ? p50 / pingPongP50 : 0.0;

  FreePicture(source);
  for (const ko_vpc_pic_info& dest : dests) FreePicture(dest);
  for (int32_t chn : chns) (void)ko_mpi_vpc_destroy_chn(chn);
  (void)ko_mpi_sys_exit();
}
BENCHMARK(BM_VpcPublicPath)
    ->ArgsProduct({{1, 8}, {1, 8}, {0, 1}})
    ->ArgNames({"threads", "channels", "inline"})
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
