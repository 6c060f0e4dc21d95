// Eight threads run operations on one version-300 channel while four others
// create and destroy channels of their own, over the recording fakes; also
// built and run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ImageProcessorV300.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "sim_fixture.h"
#include "tvl_ovra.h"
#include "v300_fakes.h"

namespace {

using tvl_test::Fakes;

// One processor and one set of fakes serve all twelve threads, so the calls of every thread land
// in the same recorded sequence, which the test counts at the end.
class V300Stress : public ovra_test::SimTest {
 protected:
  tvl::ovra::ImageProcessorV300 processor_;
  tvl_test::ScopedTvlFakes fakes_;
};

TEST_F(V300Stress, SharedChannelAndChannelsOfTheirOwn) {
  Fakes().Reset();
  processor_.SetRunMode(1);
  tvlovraChannelDesc* shared = tvlovraCreateChannelDesc();
  ASSERT_NE(shared, nullptr);
  // Mode 7 is 1 + 2 + 4, which gives three media channels per creation; the size check and the
  // final count rest on that 3.
  ASSERT_EQ(processor_.tvlovraSetChannelDescMode(shared, 7), 0);
  ASSERT_EQ(processor_.tvlovraCreateChannel(shared), 0);

  constexpr int kRounds = 200;
  // Threads count failures instead of asserting, because a fatal assertion returns only from the
  // lambda it stands in and would not end the test.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Every thread is joined below.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      tvlovraPicDesc pic{};
      pic.ovraPicDesc = {0x1000u + static_cast<uint64_t>(t), 1, 65, 65, 64, 64, 4096, 0, 0, {}};
      tvlovraResizeConfig resize{};
      // The edges are inclusive: 0 to 9 is an area 10 pixels wide and 10 high, well inside the
      // picture.
      tvlovraRoiConfig crop{0, 9, 0, 9};
      for (int i = 0; i < kRounds; ++i) {
        if (processor_.tvlovraVpcResizeAsync(shared, &pic, &pic, &resize, nullptr) != 0) ++failures;
        if (processor_.tvlovraVpcCropAsync(shared, &pic, &pic, &crop, nullptr) != 0) ++failures;
        uint32_t width = 0;
        if (processor_.tvlovraJpegGetImageInfo(&pic, 4, &width, nullptr, nullptr, nullptr) != 0) ++failures;
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds / 4; ++i) {
        tvlovraChannelDesc* own = tvlovraCreateChannelDesc();
        // The chain stops at the first step that fails, so a round adds at most one to the count.
        // The order matters: the channel must be gone before its descriptor can be destroyed.
        if (own == nullptr || processor_.tvlovraSetChannelDescMode(own, 7) != 0 ||
            processor_.tvlovraCreateChannel(own) != 0 || processor_.tvlovraDestroyChannel(own) != 0 ||
            tvlovraDestroyChannelDesc(own) != 0) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  {
    // The block gives the mutex back before tvlovraDestroyChannel works on the same descriptor.
    std::lock_guard<std::mutex> lock(shared->mediaChannelMutex);
    EXPECT_EQ(shared->mediaChannels.size(), 3u);
  }
  ASSERT_EQ(processor_.tvlovraDestroyChannel(shared), 0);
  EXPECT_EQ(tvlovraDestroyChannelDesc(shared), 0);
  // Every channel created was destroyed: 3 per creation.
  std::lock_guard<std::mutex> lock(tvl_test::FakeLock());
  size_t created = 0;
  size_t destroyed = 0;
  for (const std::string& op : Fakes().sequence) {
    // The three creation names share this ending, while the destruction names differ and are
    // compared whole.
    created += op.find("create_chn_for_tvl") != std::string::npos;
    destroyed += op == "ko_mpi_vpc_destroy_chn" || op == "ko_mpi_jpegd_destroy_chn_for_tvl" ||
                 op == "ko_mpi_venc_destroy_chn";
  }
  // With 200 rounds each of the four threads creates 50 channels: 3 * (1 + 4 * 50) = 603 media
  // channels.
  EXPECT_EQ(created, 3u * (1 + 4 * (kRounds / 4)));
  EXPECT_EQ(created, destroyed);
}

}  // namespace
