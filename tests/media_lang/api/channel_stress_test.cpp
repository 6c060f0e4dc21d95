// Threads create and destroy image channel descriptors and channels of
// their own while others set parameters on one shared descriptor whose
// channel another thread creates and destroys: ids stay unique, every
// channel gets a notify or event of its own and nothing is left on the
// device. Also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ImageProcessor.h"
#include "desc_fixture.h"
#include "kernel_args.h"
#include "ovra_channel_descs.h"
#include "ovra_manager.h"
#include "tvl_ovra.h"

namespace {

constexpr int kOwners = 4;
constexpr int kSetters = 3;
constexpr int kRounds = 25;

class ChannelStress : public tvl_test::DescTest {};

TEST_F(ChannelStress, OwnChannelsAndASharedDescriptor) {
  tvl::ovra::ImageProcessor& processor = *tvl::ovra::OvraManager::GetInstance().GetImageProcessor();
  tvlovraChannelDesc* shared = tvlovraCreateChannelDesc();
  ASSERT_NE(shared, nullptr);
  const size_t waitObjects = taven_sim::LiveNotifyCount() + taven_sim::LiveEventCount();

  std::mutex mu;
  std::set<uint64_t> ids;
  std::set<uint32_t> notifyIds;
  std::atomic<int> failures{0};
  std::atomic<bool> sharedDone{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kOwners; ++t) {
    threads.emplace_back([&] {
      rtStream_t stream = nullptr;
      if (rtStreamCreate(&stream, 0) != RT_ERROR_NONE) ++failures;
      for (int round = 0; round < kRounds; ++round) {
        tvlovraChannelDesc* desc = tvlovraCreateChannelDesc();
        if (desc == nullptr || tvlovraCreateChannel(desc) != 0) {
          ++failures;
          tvlovraDestroyChannelDesc(desc);
          continue;
        }
        {
          std::lock_guard<std::mutex> lock(mu);
          if (!ids.insert(tvlovraGetChannelDescChannelId(desc)).second) ++failures;
          if (!notifyIds.insert(desc->ovraDesc.notifyId).second) ++failures;
        }
        // An operation on the thread's stream waits for the channel's event.
        const std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({desc->dataBuffer.data}, 0);
        if (processor.LaunchOvraTask(desc, block.data(), static_cast<uint32_t>(block.size()), "OvraResize",
                                     stream) != 0 ||
            rtStreamSynchronize(stream) != RT_ERROR_NONE) {
          ++failures;
        }
        // Ids of live wait objects are unique; a destroyed one may be reused.
        {
          std::lock_guard<std::mutex> lock(mu);
          notifyIds.erase(desc->ovraDesc.notifyId);
        }
        if (tvlovraDestroyChannel(desc) != 0 || tvlovraDestroyChannelDesc(desc) != 0) ++failures;
      }
      if (rtStreamDestroy(stream) != RT_ERROR_NONE) ++failures;
    });
  }
  for (int t = 0; t < kSetters; ++t) {
    threads.emplace_back([&, t] {
      uint32_t value = 0;
      for (uint32_t round = 0; !sharedDone.load() || round < kRounds; ++round) {
        if (processor.tvlovraSetChannelDescHeight(shared, 64 + round % 100) != 0 ||
            processor.tvlovraSetChannelDescWidth(shared, 64 + t) != 0 ||
            processor.tvlovraGetChannelDescHeight(shared, &value) != 0) {
          ++failures;
        }
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      if (tvlovraCreateChannel(shared) != 0 || tvlovraDestroyChannel(shared) != 0) ++failures;
    }
    sharedDone.store(true);
  });
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kOwners * kRounds));
  // Height and width records, then the compatibility record.
  EXPECT_EQ(shared->ovraDesc.extendInfoLen, 24u);
  EXPECT_EQ(shared->params.size(), 2u);
  EXPECT_EQ(taven_sim::LiveNotifyCount() + taven_sim::LiveEventCount(), waitObjects);
  EXPECT_EQ(tvlovraDestroyChannelDesc(shared), 0);
}

}  // namespace
