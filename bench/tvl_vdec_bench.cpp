// Video decode through the descriptor media library on engine version 200 in
// host run mode, with 1 and 8 channels, each with a sending thread and a
// report thread of its own, on simulated kernels that decode at once:
//   BM_DecodeStream: every frame sent back to back, then the end of stream;
//     frames per second (the latencies include the frames queued before);
//   BM_DecodeLatency: the next frame sent once the previous one's callback
//     ran; the latency from a frame's send to its callback on the report
//     thread.
// The same run times a condition-variable ping-pong between as many thread
// pairs (the floor of a hand-over to another thread and back).
//
// Counters: frames_per_s, p50_us and p99_us (send to callback),
// pingpong_p50_us, pingpong_per_s, ratio_p50 = p50_us / pingpong_p50_us and
// ratio_rate = frames_per_s / pingpong_per_s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "tvl_channel_bench.h"
#include "tvl_ovra.h"

namespace {

constexpr int kFramesPerChannel = 400;

void OnFrame(tvlovraStreamDesc*, tvlovraPicDesc*, void* userData) { tvl_bench::Arrived(userData); }

// A channel with its report thread, one input and one output reused by
// every frame.
class Lane {
 public:
  explicit Lane(int index) : reports_(5000 + static_cast<uint64_t>(index)), frames_(kFramesPerChannel) {
    desc_ = tvlvdecCreateChannelDesc();
    input_ = tvlovraCreateStreamDesc();
    eos_ = tvlovraCreateStreamDesc();
    output_ = tvlovraCreatePicDesc();
    ok_ = desc_ != nullptr && input_ != nullptr && eos_ != nullptr && output_ != nullptr &&
          tvlovraMalloc(&packet_, 4096) == 0 && tvlovraMalloc(&picture_, 4096) == 0 &&
          tvlovraSetStreamDescData(input_, packet_) == 0 && tvlovraSetStreamDescSize(input_, 4096) == 0 &&
          tvlovraSetStreamDescEos(eos_, 1) == 0 && tvlovraSetPicDescData(output_, picture_) == 0 &&
          tvlvdecSetChannelDescChannelId(desc_, static_cast<uint32_t>(index)) == 0 &&
          tvlvdecSetChannelDescThreadId(desc_, reports_.id()) == 0 &&
          tvlvdecSetChannelDescCallback(desc_, OnFrame) == 0 && tvlvdecCreateChannel(desc_) == 0;
    created_ = ok_;
  }
  ~Lane() {
    if (created_) (void)tvlvdecDestroyChannel(desc_);
    (void)tvlvdecDestroyChannelDesc(desc_);
    (void)tvlovraDestroyStreamDesc(input_);
    (void)tvlovraDestroyStreamDesc(eos_);
    (void)tvlovraDestroyPicDesc(output_);
    if (packet_ != nullptr) (void)tvlovraFree(packet_);
    if (picture_ != nullptr) (void)tvlovraFree(picture_);
  }
  bool Ok() const { return ok_; }
  bool Run(bool closed) {
    return frames_.Run(
        closed, [this](tvl_bench::Sent* sent) { return tvlvdecSendFrame(desc_, input_, output_, nullptr, sent); },
        [this] { return tvlvdecSendFrame(desc_, eos_, nullptr, nullptr, nullptr); });
  }
  void Latencies(std::vector<double>* all) const { frames_.Latencies(all); }

 private:
  tvl_bench::ReportLoop reports_;
  tvl_bench::FrameClock frames_;
  tvlvdecChannelDesc* desc_ = nullptr;
  tvlovraStreamDesc* input_ = nullptr;
  tvlovraStreamDesc* eos_ = nullptr;
  tvlovraPicDesc* output_ = nullptr;
  void* packet_ = nullptr;
  void* picture_ = nullptr;
  bool ok_ = false;
  bool created_ = false;
};

void BM_DecodeStream(benchmark::State& state) { tvl_bench::RunLanes<Lane>(state, false, kFramesPerChannel); }
void BM_DecodeLatency(benchmark::State& state) { tvl_bench::RunLanes<Lane>(state, true, kFramesPerChannel); }

// Argument: channels.
BENCHMARK(BM_DecodeStream)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLatency)->Arg(1)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!tvl_bench::UseEngine(200003)) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
