// JPEG encodes per second and LaunchTask-to-PutResult latency through the
// JPEG encode processor on the simulated device, for 1 and 8 threads (one
// channel each, the caller's output buffer), against a condition-variable
// ping-pong between as many thread pairs in the same run; and the header
// writer (quality scaling and the 640-byte header) against libjpeg-turbo's
// jpeg_set_quality plus jpeg_write_tables.
//
// Counters: encodes_per_s, p50_us, p99_us, pingpong_p50_us, ratio_p50 =
// p50_us / pingpong_p50_us; headers_per_s, libjpeg_per_s and ratio = the
// writer's time per header over libjpeg-turbo's.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "engine/Runtime.h"
#include "engine/WexaEngine.h"
#include "jpeg/JpegeDefaults.h"
#include "jpeg/JpegeProcessor.h"
#include "jpeg/JpegeProtocolHeader.h"
#include "pingpong.h"

namespace {

using ovra_bench::Clock;
using ovra_bench::MicrosSince;
using ovra_bench::Quantile;
constexpr int kEncodesPerThread = 500;
constexpr uint32_t kOutBytes = 64 * 1024;

// Value-initialising the struct leaves each field not set here at zero. A null out gives address
// 0, which suits WriterSeconds because its header goes to a separate host buffer.
ko_jpege_frame_info RequestOf(void* out) {
  ko_jpege_frame_info frame{};
  frame.v_frame.width = 1920;
  frame.v_frame.height = 1080;
  frame.v_frame.width_stride[0] = 1920;
  frame.out_buf_addr = reinterpret_cast<uintptr_t>(out);
  frame.out_buf_size = kOutBytes;
  return frame;
}

// Each iteration starts one worker per channel and joins them all. Samples pile up across
// iterations, so with three iterations the quantiles cover 3 * 500 = 1500 round trips for one
// thread and 12000 for eight.
void BM_JpegeRoundTrip(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  ovra_bench::QuietMachine();
  taven_sim::SetCurrentDevice(0);
  std::shared_ptr<Ovra::Jpege::JpegeProcessor> processor = Ovra::Jpege::JpegeProcessor::CreateJpegeProcessor();
  if (!processor || processor->Init(0) != 0) {
    state.SkipWithError("no encode processor");
    return;
  }
  ko_venc_chn_attr attr{};
  attr.venc_attr.pic_width = 1920;
  attr.venc_attr.pic_height = 1080;
  // Index t ties together a channel, its output buffer and its latency lane, so no two workers
  // share any of them.
  std::vector<void*> outs(threads, nullptr);
  for (int t = 0; t < threads; ++t) {
    if (processor->CreateChn(t, attr, nullptr, true) != 0 || Ovra::Runtime::MallocDevMem(&outs[t], kOutBytes) != 0) {
      state.SkipWithError("channel set-up failed");
      return;
    }
  }
  std::atomic<bool> failed{false};
  // The outer vector is sized once and never grows, so each worker can append to its own lane
  // without a lock.
  std::vector<std::vector<double>> latencies(threads);
  int64_t encodes = 0;
  for (auto _ : state) {
    std::vector<std::thread> workers;
    // t is captured by value because the loop goes on changing it while workers run; the rest is
    // captured by reference and stays alive until the joins below.
    for (int t = 0; t < threads; ++t) {
      // Ends after kEncodesPerThread round trips or the first failure.
      workers.emplace_back([&, t] {
        const ko_jpege_frame_info request = RequestOf(outs[t]);
        ko_venc_pack pack{};
        ko_venc_stream stream{};
        // The stream only points at pack, so pack has to live as long as the stream is in use;
        // both stay on the worker's stack for all its round trips.
        stream.pack = &pack;
        for (int i = 0; i < kEncodesPerThread; ++i) {
          const Clock::time_point start = Clock::now();
          // Short-circuiting keeps the order launch, get, put and stops at the first non-zero
          // return, so a failed round trip adds no sample.
          if (processor->LaunchTask(t, request, -1) != 0 || processor->GetResult(t, stream, -1) != 0 ||
              processor->PutResult(t, stream) != 0) {
            failed = true;
            return;
          }
          latencies[t].push_back(MicrosSince(start));
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    encodes += static_cast<int64_t>(threads) * kEncodesPerThread;
  }
  // Workers only set the flag; the benchmark state is touched by this thread alone, after the
  // joins.
  if (failed) state.SkipWithError("an encode failed");
  std::vector<double> all;
  for (const std::vector<double>& lane : latencies) all.insert(all.end(), lane.begin(), lane.end());
  std::vector<double> pingPong = ovra_bench::PingPong(threads, kEncodesPerThread);
  const double p50 = Quantile(all, 0.50);
  const double pingPongP50 = Quantile(pingPong, 0.50);
  // kIsRate divides the total by elapsed time, which UseRealTime makes wall time. CPU time of this
  // thread would mislead, as it mostly waits in join.
  state.counters["encodes_per_s"] = benchmark::Counter(static_cast<double>(encodes), benchmark::Counter::kIsRate);
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = Quantile(all, 0.99);
  state.counters["pingpong_p50_us"] = pingPongP50;
  state.counters["ratio_p50"] = pingPongP50 > 0.0 ? p50 / pingPongP50 : 0.0;
  for (int t = 0; t < threads; ++t) {
    (void)processor->DestroyChn(t);
    (void)Ovra::Runtime::FreeDevMem(outs[t]);
  }
  Ovra::WexaEngine::Instance()->Stop(0);
}
BENCHMARK(BM_JpegeRoundTrip)->Arg(1)->Arg(8)->ArgName("threads")->UseRealTime()->Iterations(3);

constexpr int kHeaders = 20000;

// Seconds per header of the writer: quality 75 scaling, then the 640-byte
// header of split tables.
double WriterSeconds() {
  Ovra::Jpege::JpegeParam base{};
  base.qtMode = Ovra::Jpege::kTableModeSplit;
  base.htMode = Ovra::Jpege::kTableModeSplit;
  base.quant.quality = 75;
  std::memcpy(base.quant.yQt, Ovra::Jpege::DefaultLumaQuant(), 64);
  std::memcpy(base.quant.cbQt, Ovra::Jpege::DefaultChromaQuant(), 64);
  std::memcpy(base.quant.crQt, Ovra::Jpege::DefaultChromaQuant(), 64);
  base.huffman = Ovra::Jpege::DefaultHuffman();
  ko_jpege_frame_info frame = RequestOf(nullptr);
  std::vector<uint8_t> out(640);
  // Scaling reads base and writes task, so every pass starts from the unscaled tables instead of
  // scaling its own result again.
  Ovra::Jpege::JpegeParam task = base;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kHeaders; ++i) {
    Ovra::Jpege::JpegeProtocolHeader header;
    const uint32_t size = header.CalJpegeHeadSize(base);
    header.JpegeMakeQuantTable(base.quant, task.quant);
    benchmark::DoNotOptimize(header.JpegeWriteHeader(frame, task, out.data(), size));
    // Forces the bytes written to out to count as observed, so the stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  return MicrosSince(start) / 1e6 / kHeaders;
}

// Seconds per table set of libjpeg-turbo: jpeg_set_quality(75), then
// jpeg_write_tables into memory.
double LibjpegSeconds() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager must be in place before jpeg_create_compress, which reports its own failures
  // through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.image_width = 1920;
  c.image_height = 1080;
  c.input_components = 3;
  c.in_color_space = JCS_YCbCr;
  jpeg_set_defaults(&c);
  std::vector<unsigned char> buffer(4096);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kHeaders; ++i) {
    // jpeg_mem_dest reads the pointer and size as input and the library writes both back when it
    // finishes, so they are set afresh on each pass.
    unsigned char* out = buffer.data();
    unsigned long size = buffer.size();
    jpeg_mem_dest(&c, &out, &size);
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_write_tables(&c);
    benchmark::DoNotOptimize(size);
  }
  const double seconds = MicrosSince(start) / 1e6 / kHeaders;
  jpeg_destroy_compress(&c);
  return seconds;
}

void BM_JpegeHeader(benchmark::State& state) {
  ovra_bench::QuietMachine();
  double writer = 0.0;
  double libjpeg = 0.0;
  for (auto _ : state) {
    writer += WriterSeconds();
    libjpeg += LibjpegSeconds();
  }
  // writer sums one per-header time per iteration, so this is the inverse of their mean: five
  // iterations of 2 us sum to 10 us, and 5 / 10 us gives 500000 per second.
  state.counters["headers_per_s"] = writer > 0.0 ? static_cast<double>(state.iterations()) / writer : 0.0;
  state.counters["libjpeg_per_s"] = libjpeg > 0.0 ? static_cast<double>(state.iterations()) / libjpeg : 0.0;
  state.counters["ratio"] = libjpeg > 0.0 ? writer / libjpeg : 0.0;
}
BENCHMARK(BM_JpegeHeader)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
