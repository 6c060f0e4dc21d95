// Eight threads, each with a channel, a stream and output pictures of its
// own, run vision, JPEG and PNG operations over shared input pictures,
// configurations and streams: every operation is queued, every output holds
// what its kernel wrote, and nothing is left on the device. Also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "desc_fixture.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 20;

class OpsStress : public tvl_test::DescTest {};

TEST_F(OpsStress, OwnChannelsOverSharedInputs) {
  taven_sim::SetOvraOperationRetCode(21);
  tvlovraPicDesc* input = tvlovraCreatePicDesc();
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(tvlovraSetPicDescFormat(input, PIXEL_FORMAT_YUV_SEMIPLANAR_420), 0);
  tvlovraResizeConfig* resize = tvlovraCreateResizeConfig();
  tvlovraRoiConfig* area = tvlovraCreateRoiConfig(0, 15, 0, 15);
  void* stream = nullptr;  // the shared JPEG and PNG stream
  ASSERT_EQ(rtMalloc(&stream, 1024, 0, 48), RT_ERROR_NONE);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      rtStream_t own = nullptr;
      tvlovraChannelDesc* channel = tvlovraCreateChannelDesc();
      tvlovraPicDesc* output = tvlovraCreatePicDesc();
      tvlovraPicDesc* decoded = tvlovraCreatePicDesc();
      if (rtStreamCreate(&own, 0) != RT_ERROR_NONE || channel == nullptr || output == nullptr || decoded == nullptr ||
          tvlovraCreateChannel(channel) != 0 || tvlovraSetPicDescFormat(output, PIXEL_FORMAT_YUV_SEMIPLANAR_420) != 0 ||
          tvlovraSetPicDescFormat(decoded, PIXEL_FORMAT_UNKNOWN) != 0) {
        ++failures;
      } else {
        for (int round = 0; round < kRounds; ++round) {
          output->ovraPicDesc.retCode = 0;
          decoded->ovraPicDesc.retCode = 0;
          if (tvlovraVpcResizeAsync(channel, input, output, resize, own) != 0 ||
              tvlovraVpcCropResizePasteAsync(channel, input, output, area, area, resize, own) != 0 ||
              tvlovraJpegDecodeAsync(channel, stream, 1024, decoded, own) != 0 ||
              tvlovraPngDecodeAsync(channel, stream, 1024, decoded, own) != 0 ||
              rtStreamSynchronize(own) != RT_ERROR_NONE || output->ovraPicDesc.retCode != 21 ||
              decoded->ovraPicDesc.retCode != 21) {
            ++failures;
          }
        }
        if (tvlovraDestroyChannel(channel) != 0) ++failures;
      }
      tvlovraDestroyPicDesc(decoded);
      tvlovraDestroyPicDesc(output);
      tvlovraDestroyChannelDesc(channel);
      if (own != nullptr && rtStreamDestroy(own) != RT_ERROR_NONE) ++failures;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(rtFree(stream), RT_ERROR_NONE);
  tvlovraDestroyRoiConfig(area);
  tvlovraDestroyResizeConfig(resize);
  EXPECT_EQ(tvlovraDestroyPicDesc(input), 0);
  taven_sim::SetOvraOperationRetCode(0);
}

}  // namespace
