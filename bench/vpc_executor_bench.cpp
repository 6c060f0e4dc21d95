// The cost of turning a crop-and-resize request into its task: the setter
// (which checks the source, every region and every destination picture) and
// VpcProcessor::CreateTlvList (the TLV list of one node per region, its
// command list and entry) on the simulated device, for 1 and 256 regions on
// chip types 5 and 7. The same run copies the list's bytes with memcpy as
// often, so that the ratio of the two is the executor's and list builder's
// own cost per region against moving the bytes they produce.
//
// Counters: ns_per_region (setter and list), memcpy_ns_per_region (the copy
// of the list's bytes), ratio = ns_per_region / memcpy_ns_per_region,
// list_bytes, and driver_queries_per_region (the address checks the setter
// asks the driver for).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "engine/Runtime.h"
#include "engine/Sqe.h"
#include "taven_sim/drivers.h"
#include "taven_sim/sim.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/processor/VpcProcessor.h"

namespace {

using Clock = std::chrono::steady_clock;
// The driver's request records are emptied this often (outside the timing).
constexpr int64_t kDriverResetPeriod = 1024;

// A picture of the least strides in device memory, freed with the set.
class Pictures {
 public:
  ~Pictures() {
    for (void* block : blocks_) (void)Ovra::Runtime::FreeDevMem(block);
  }
  bool Make(uint32_t format, uint32_t width, uint32_t height, ko_vpc_pic_info& pic) {
    const Ovra::Vpc::FormatConfig& formats = Ovra::Vpc::FormatConfig::GetInstance();
    pic = {};
    pic.picture_width = width;
    pic.picture_height = height;
    pic.picture_width_stride = formats.CalcWidthStride(width, format);
    pic.picture_height_stride = formats.CalcHeightStride(height, format);
    pic.picture_format = static_cast<ko_pixel_format>(format);
    const uint64_t size = static_cast<uint64_t>(pic.picture_width_stride) * pic.picture_height_stride * 3;
    void* block = nullptr;
    if (Ovra::Runtime::MallocDevMem(&block, size) != 0) return false;
    blocks_.push_back(block);
    pic.picture_address = reinterpret_cast<uintptr_t>(block);
    pic.picture_buffer_size = static_cast<uint32_t>(size);
    return true;
  }

 private:
  std::vector<void*> blocks_;
};

void Release(Ovra::Vpc::VpcCmdbuf& cmdbuf) {
  Ovra::Runtime::FreeMem(cmdbuf.tlvBuf);
  void* readOnly = reinterpret_cast<void*>(static_cast<uintptr_t>(cmdbuf.sqe.Addr(Ovra::Sqe::kWordCmdListAddr)));
  (void)Ovra::Runtime::FreeReadOnlyMem(readOnly);
}

void BM_CropResizeTask(benchmark::State& state) {
  const uint32_t chip = static_cast<uint32_t>(state.range(0));
  const uint32_t count = static_cast<uint32_t>(state.range(1));
  ovra_bench::QuietMachine();
  taven_sim::SetChipType(chip);
  taven_sim::SetRunMode(1);
  taven_sim::SetCurrentDevice(0);
  if (ovra::PlatformInfo::Instance().InitPara() != 0) {
    state.SkipWithError("platform record");
    return;
  }
  std::shared_ptr<Ovra::Vpc::VpcProcessor> processor = Ovra::Vpc::VpcProcessor::CreateVpcProcessor();
  if (!processor || processor->Init(0) != 0) {
    state.SkipWithError("no vision processor");
    return;
  }
  Pictures pictures;
  ko_vpc_pic_info src{};
  std::vector<ko_vpc_crop_resize_region> regions(count);
  bool made = pictures.Make(1, 1920, 1080, src);
  for (uint32_t i = 0; i < count && made; ++i) {
    ko_vpc_crop_resize_region& region = regions[i];
    made = pictures.Make(1, 224, 224, region.dest_pic_info);
    region.crop_region = {2 * (i % 64), 4 * (i % 128), 448, 448};  // top, left, width, height
    region.resize_info = {224, 224, 0};
  }
  if (!made) {
    state.SkipWithError("no device memory");
    return;
  }

  std::vector<uint8_t> list;
  taven_sim::ResetCallCounts();
  int64_t runs = 0;
  double resetNs = 0.0;
  const Clock::time_point start = Clock::now();
  for (auto _ : state) {
    Ovra::Vpc::CropResizePaddingPasteExecutor executor(src);
    if (!executor.SetCropResizePara(regions.data(), count)) {
      state.SkipWithError("request refused");
      break;
    }
    Ovra::Vpc::VpcCmdbuf cmdbuf = processor->CreateTlvList(executor);
    if (cmdbuf.errorCode != 0) {
      state.SkipWithError("list refused");
      break;
    }
    if (list.empty()) {
      const auto* bytes = static_cast<const uint8_t*>(cmdbuf.tlvBuf);
      list.assign(bytes, bytes + cmdbuf.sqe.word[Ovra::Sqe::kWordTlvSize]);
    }
    Release(cmdbuf);
    if (++runs % kDriverResetPeriod == 0) {
      state.PauseTiming();
      const Clock::time_point resetStart = Clock::now();
      taven_sim::ResetDriverCaptures();
      resetNs += std::chrono::duration<double, std::nano>(Clock::now() - resetStart).count();
      state.ResumeTiming();
    }
  }
  const double taskNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() - resetNs;
  const uint64_t queries = taven_sim::CallCount("halMemGetInfo");
  if (runs == 0 || list.empty()) return;

  // The baseline: as many copies of the list's bytes.
  std::vector<uint8_t> copy(list.size());
  const Clock::time_point copyStart = Clock::now();
  for (int64_t r = 0; r < runs; ++r) {
    std::memcpy(copy.data(), list.data(), list.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  const double copyNs = std::chrono::duration<double, std::nano>(Clock::now() - copyStart).count();

  const double perRegion = taskNs / static_cast<double>(runs) / count;
  const double copyPerRegion = copyNs / static_cast<double>(runs) / count;
  state.counters["ns_per_region"] = perRegion;
  state.counters["memcpy_ns_per_region"] = copyPerRegion;
  state.counters["ratio"] = copyPerRegion > 0.0 ? perRegion / copyPerRegion : 0.0;
  state.counters["list_bytes"] = static_cast<double>(list.size());
  state.counters["driver_queries_per_region"] = static_cast<double>(queries) / static_cast<double>(runs) / count;
  taven_sim::ResetDriverCaptures();
}
BENCHMARK(BM_CropResizeTask)->ArgsProduct({{5, 7}, {1, 256}})->ArgNames({"chip", "regions"});

}  // namespace

BENCHMARK_MAIN();
