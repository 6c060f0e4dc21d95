// Video encode through the descriptor media library on engine versions 100
// and 200 in host run mode, with 1 and 8 channels, each with a sending thread
// and a report thread of its own (all channels share the one mutex of the
// frame callback records), on simulated kernels that encode at once:
//   BM_EncodeStream: every picture sent back to back, then the end of
//     stream; frames per second (the latencies include the frames queued
//     before);
//   BM_EncodeLatency: the next picture sent once the previous one's callback
//     ran; the latency from a picture's send to its callback on the report
//     thread.
// The processor manager picks its processors once per process, so each
// engine version runs in a child process of its own; each child also times a
// condition-variable ping-pong between as many thread pairs (the floor of a
// hand-over to another thread and back).
//
// Counters: frames_per_s, p50_us and p99_us (send to callback),
// pingpong_p50_us, pingpong_per_s, ratio_p50 = p50_us / pingpong_p50_us and
// ratio_rate = frames_per_s / pingpong_per_s.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tvl_channel_bench.h"
#include "tvl_ovra.h"

namespace {

constexpr int kFramesPerChannel = 300;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
constexpr uint32_t kPictureSize = kWidth * kHeight * 3 / 2;

void OnStream(tvlovraPicDesc*, tvlovraStreamDesc*, void* userData) { tvl_bench::Arrived(userData); }

// A channel with its report thread, one input picture reused by every frame
// and the configurations of a picture and of the end of stream.
class Lane {
 public:
  explicit Lane(int index) : reports_(6000 + static_cast<uint64_t>(index)), frames_(kFramesPerChannel) {
    desc_ = tvlvencCreateChannelDesc();
    input_ = tvlovraCreatePicDesc();
    config_ = tvlvencCreateFrameConfig();
    eos_ = tvlvencCreateFrameConfig();
    ok_ = desc_ != nullptr && input_ != nullptr && config_ != nullptr && eos_ != nullptr &&
          tvlovraMalloc(&picture_, kPictureSize) == 0 && tvlovraSetPicDescData(input_, picture_) == 0 &&
          tvlovraSetPicDescSize(input_, kPictureSize) == 0 && tvlvencSetFrameConfigEos(eos_, 1) == 0 &&
          tvlvencSetChannelDescThreadId(desc_, reports_.id()) == 0 &&
          tvlvencSetChannelDescCallback(desc_, OnStream) == 0 && tvlvencSetChannelDescPicWidth(desc_, kWidth) == 0 &&
          tvlvencSetChannelDescPicHeight(desc_, kHeight) == 0 && tvlvencCreateChannel(desc_) == 0;
    created_ = ok_;
  }
  ~Lane() {
    if (created_) (void)tvlvencDestroyChannel(desc_);
    (void)tvlvencDestroyChannelDesc(desc_);
    (void)tvlovraDestroyPicDesc(input_);
    (void)tvlvencDestroyFrameConfig(config_);
    (void)tvlvencDestroyFrameConfig(eos_);
    if (picture_ != nullptr) (void)tvlovraFree(picture_);
  }
  bool Ok() const { return ok_; }
  bool Run(bool closed) {
    return frames_.Run(
        closed, [this](tvl_bench::Sent* sent) { return tvlvencSendFrame(desc_, input_, nullptr, config_, sent); },
        [this] { return tvlvencSendFrame(desc_, nullptr, nullptr, eos_, nullptr); });
  }
  void Latencies(std::vector<double>* all) const { frames_.Latencies(all); }

 private:
  tvl_bench::ReportLoop reports_;
  tvl_bench::FrameClock frames_;
  tvlvencChannelDesc* desc_ = nullptr;
  tvlovraPicDesc* input_ = nullptr;
  tvlvencFrameConfig* config_ = nullptr;
  tvlvencFrameConfig* eos_ = nullptr;
  void* picture_ = nullptr;
  bool ok_ = false;
  bool created_ = false;
};

// Runs the benchmarks for one engine answer in this process (a child).
int RunEngine(uint32_t answer, const char* name, int argc, char** argv) {
  if (!tvl_bench::UseEngine(answer)) return 1;
  const std::string prefix = std::string(name) + "/";
  // Argument: channels.
  for (const auto& form : {std::make_pair("BM_EncodeStream", false), std::make_pair("BM_EncodeLatency", true)}) {
    const bool closed = form.second;
    benchmark::RegisterBenchmark((prefix + form.first).c_str(),
                                 [closed](benchmark::State& state) {
                                   tvl_bench::RunLanes<Lane>(state, closed, kFramesPerChannel);
                                 })
        ->Arg(1)
        ->Arg(8)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const struct {
    uint32_t answer;
    const char* name;
  } engines[] = {{100003, "v100"}, {200003, "v200"}};
  int status = 0;
  for (const auto& engine : engines) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) std::exit(RunEngine(engine.answer, engine.name, argc, argv));
    int childStatus = 0;
    // The child ends with its benchmarks.
    if (waitpid(child, &childStatus, 0) != child || !WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) {
      status = 1;
    }
  }
  return status;
}
