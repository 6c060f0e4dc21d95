// The encode sample: a user of libtvl_ovra's video-encode channels on a
// simulated device of media engine version 200 (TAVEN_SIM_OVRA_VERSION
// chooses another). The application runs a report thread of its own, which
// processes the reports of the channel's get-frame stream and so runs the
// channel's callbacks; the sample configures an encode channel descriptor
// (picture size, rate control), creates the channel, sends a few pictures,
// prints each encoded stream its callback receives on the report thread,
// reads a setting back through the parameter API and destroys the channel,
// whose end of stream waits for every pending callback.
//
//   ./tvl_venc_sample
//   TAVEN_SIM_RUN_MODE=0 ./tvl_venc_sample   the library runs on the device
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"
#include "tvl_report_loop.h"

namespace {

constexpr uint64_t kReportThreadId = 9;
constexpr int kPictures = 4;
constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
constexpr uint32_t kPictureBytes = kWidth * kHeight * 3 / 2;

std::thread::id g_reportThread;

// The user's callback, on the report thread. On engine version 200 every
// picture's stream lands in the channel's one output descriptor: it is read
// here, before the callback returns.
void OnStream(tvlovraPicDesc* input, tvlovraStreamDesc* output, void* userData) {
  const int picture = *static_cast<int*>(userData);
  std::printf("callback for picture %d (%u bytes in): stream of %u bytes at %p, format %u, timestamp %llu, "
              "result %u; on the report thread: %s\n",
              picture, tvlovraGetPicDescSize(input), tvlovraGetStreamDescSize(output), tvlovraGetStreamDescData(output),
              tvlovraGetStreamDescFormat(output), static_cast<unsigned long long>(tvlovraGetStreamDescTimestamp(output)),
              tvlovraGetStreamDescRetCode(output), std::this_thread::get_id() == g_reportThread ? "yes" : "no");
}

}  // namespace

int main() {
  sample::UseVideoEngine();
  sample::ReportLoop reports(kReportThreadId);
  g_reportThread = reports.thread();

  int status = 0;
  bool created = false;
  tvlvencChannelDesc* desc = tvlvencCreateChannelDesc();
  tvlvencFrameConfig* config = tvlvencCreateFrameConfig();
  tvlovraPicDesc* input = tvlovraCreatePicDesc();
  void* picture = nullptr;
  int pictures[kPictures];
  if (desc == nullptr || config == nullptr || input == nullptr || tvlovraMalloc(&picture, kPictureBytes) != 0) {
    std::printf("the descriptors or the picture buffer could not be made\n");
    status = 1;
  }
  if (status == 0) {
    tvlvencSetChannelDescThreadId(desc, kReportThreadId);
    tvlvencSetChannelDescCallback(desc, OnStream);
    tvlvencSetChannelDescPicFormat(desc, 1);
    tvlvencSetChannelDescPicWidth(desc, kWidth);
    tvlvencSetChannelDescPicHeight(desc, kHeight);
    tvlvencSetChannelDescSrcRate(desc, 30);
    tvlvencSetChannelDescMaxBitRate(desc, 4000);
    tvlovraSetPicDescData(input, picture);
    tvlovraSetPicDescSize(input, kPictureBytes);
    const tvlovraError ret = tvlvencCreateChannel(desc);
    if (ret != TVL_OVRA_SUCCESS) {
      status = sample::Fail("tvlvencCreateChannel", ret);
    } else {
      created = true;
      std::printf("encode channel created\n");
    }
  }
  for (int p = 0; p < kPictures && status == 0; ++p) {
    pictures[p] = p + 1;
    tvlvencSetFrameConfigForceIFrame(config, p == 0 ? 1 : 0);
    // What the simulated encoder makes of this picture.
    taven_sim::VencStreamScript result;
    result.size = (p == 0 ? 60000u : 9000u) + 250u * static_cast<uint32_t>(p);
    result.timestamp = 33333u * static_cast<uint64_t>(p);
    taven_sim::SetVencStreamScript(result);
    const tvlovraError ret = tvlvencSendFrame(desc, input, nullptr, config, &pictures[p]);
    if (ret != TVL_OVRA_SUCCESS) {
      status = sample::Fail("tvlvencSendFrame", ret);
    } else {
      std::printf("sent picture %d%s\n", p + 1, p == 0 ? " (forced I frame)" : "");
    }
  }
  if (status == 0) {
    uint32_t rate = 0;
    size_t written = 0;
    const tvlovraError ret = tvlvencGetChannelDescParam(desc, VENC_SRC_RATE, sizeof(rate), &written, &rate);
    if (ret != TVL_OVRA_SUCCESS) {
      status = sample::Fail("tvlvencGetChannelDescParam", ret);
    } else {
      std::printf("source rate read back through the parameter API: %u (%zu bytes)\n", rate, written);
    }
  }
  if (created) {
    const tvlovraError ret = tvlvencDestroyChannel(desc);
    if (ret != TVL_OVRA_SUCCESS && status == 0) status = sample::Fail("tvlvencDestroyChannel", ret);
    if (ret == TVL_OVRA_SUCCESS) std::printf("encode channel destroyed: every stream came back\n");
  }
  if (desc != nullptr) tvlvencDestroyChannelDesc(desc);
  if (config != nullptr) tvlvencDestroyFrameConfig(config);
  if (input != nullptr) tvlovraDestroyPicDesc(input);
  if (picture != nullptr) tvlovraFree(picture);
  reports.Stop();
  return status;
}
