// The decode sample: a user of libtvl_ovra's video-decode channels on a
// simulated device of media engine version 200 (TAVEN_SIM_OVRA_VERSION
// chooses another). The application runs a report thread of its own, which
// processes the reports of the channel's get-frame stream and so runs the
// channel's callbacks; the sample creates a decode channel descriptor and the
// channel, sends a few packets (one of them skipped), prints each callback
// from the report thread, sends the end of stream and destroys the channel.
//
//   ./tvl_vdec_sample
//   TAVEN_SIM_RUN_MODE=0 ./tvl_vdec_sample   the library runs on the device
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"
#include "tvl_report_loop.h"

namespace {

constexpr uint64_t kReportThreadId = 7;
constexpr int kPackets = 4;
constexpr uint32_t kPacketBytes = 4096;

std::thread::id g_reportThread;

// The user's callback, on the report thread.
void OnFrame(tvlovraStreamDesc* input, tvlovraPicDesc* output, void* userData) {
  const int packet = *static_cast<int*>(userData);
  const bool onReportThread = std::this_thread::get_id() == g_reportThread;
  if (output == nullptr) {
    std::printf("callback for packet %d (%u bytes): skipped, no picture; on the report thread: %s\n", packet,
                tvlovraGetStreamDescSize(input), onReportThread ? "yes" : "no");
    return;
  }
  std::printf("callback for packet %d (%u bytes): picture %ux%u, format %d; on the report thread: %s\n", packet,
              tvlovraGetStreamDescSize(input), tvlovraGetPicDescWidth(output), tvlovraGetPicDescHeight(output),
              static_cast<int>(tvlovraGetPicDescFormat(output)), onReportThread ? "yes" : "no");
}

}  // namespace

int main() {
  sample::UseVideoEngine();
  sample::ReportLoop reports(kReportThreadId);
  g_reportThread = reports.thread();

  int status = 0;
  tvlvdecChannelDesc* desc = tvlvdecCreateChannelDesc();
  std::vector<tvlovraStreamDesc*> inputs;
  std::vector<tvlovraPicDesc*> outputs;
  std::vector<void*> buffers;
  int packets[kPackets];
  if (desc == nullptr) {
    std::printf("tvlvdecCreateChannelDesc answered null\n");
    status = 1;
  }
  if (status == 0) {
    tvlvdecSetChannelDescChannelId(desc, 0);
    tvlvdecSetChannelDescThreadId(desc, kReportThreadId);
    tvlvdecSetChannelDescCallback(desc, OnFrame);
    tvlvdecSetChannelDescOutPicFormat(desc, PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    tvlvdecSetChannelDescOutPicWidth(desc, 1920);
    tvlvdecSetChannelDescOutPicHeight(desc, 1080);
    const tvlovraError ret = tvlvdecCreateChannel(desc);
    if (ret != TVL_OVRA_SUCCESS) status = sample::Fail("tvlvdecCreateChannel", ret);
  }
  if (status == 0) {
    std::printf("decode channel created\n");
    for (int p = 0; p < kPackets && status == 0; ++p) {
      packets[p] = p + 1;
      tvlovraStreamDesc* input = tvlovraCreateStreamDesc();
      tvlovraPicDesc* output = tvlovraCreatePicDesc();
      void* packet = nullptr;
      void* picture = nullptr;
      inputs.push_back(input);
      outputs.push_back(output);
      if (tvlovraMalloc(&packet, kPacketBytes) == 0) buffers.push_back(packet);
      if (tvlovraMalloc(&picture, 1920 * 1080 * 3 / 2) == 0) buffers.push_back(picture);
      tvlovraSetStreamDescData(input, packet);
      tvlovraSetStreamDescSize(input, kPacketBytes - 100 * static_cast<uint32_t>(p));
      tvlovraSetPicDescData(output, picture);
      tvlovraSetPicDescSize(output, 1920 * 1080 * 3 / 2);
      const bool skip = p == 2;
      const tvlovraError ret = skip ? tvlvdecSendSkippedFrame(desc, input, nullptr, &packets[p])
                                    : tvlvdecSendFrame(desc, input, output, nullptr, &packets[p]);
      if (ret != TVL_OVRA_SUCCESS) {
        status = sample::Fail(skip ? "tvlvdecSendSkippedFrame" : "tvlvdecSendFrame", ret);
      } else {
        std::printf("sent packet %d%s\n", p + 1, skip ? " (skipped)" : "");
      }
    }
  }
  if (status == 0) {
    tvlovraStreamDesc* eos = tvlovraCreateStreamDesc();
    inputs.push_back(eos);
    tvlovraSetStreamDescEos(eos, 1);
    const tvlovraError ret = tvlvdecSendFrame(desc, eos, nullptr, nullptr, nullptr);
    if (ret != TVL_OVRA_SUCCESS) {
      status = sample::Fail("tvlvdecSendFrame (end of stream)", ret);
    } else {
      std::printf("end of stream sent: every frame came back\n");
    }
  }
  if (desc != nullptr) {
    const tvlovraError ret = tvlvdecDestroyChannel(desc);
    if (ret != TVL_OVRA_SUCCESS && status == 0) status = sample::Fail("tvlvdecDestroyChannel", ret);
    if (ret == TVL_OVRA_SUCCESS) std::printf("decode channel destroyed\n");
    tvlvdecDestroyChannelDesc(desc);
  }
  for (tvlovraStreamDesc* input : inputs) tvlovraDestroyStreamDesc(input);
  for (tvlovraPicDesc* output : outputs) tvlovraDestroyPicDesc(output);
  for (void* buffer : buffers) tvlovraFree(buffer);
  reports.Stop();
  return status;
}
