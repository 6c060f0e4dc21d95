// Eight decode channels at once, each with a sending thread of its own and a
// report thread of its own: data and skipped frames, then the end of stream
// and the destruction, several rounds. Every frame comes back once, in send
// order, on its channel's report thread; nothing is left on the device. Also
// runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "desc_fixture.h"
#include "ovra_manager.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"
#include "vdec_fixture.h"

namespace {

constexpr int kChannels = 8;
constexpr int kRounds = 8;
constexpr int kFramesPerRound = 12;

class VdecStress : public tvl_test::DescTest {};

TEST_F(VdecStress, ChannelsWithTheirOwnSendersAndReportThreads) {
  const size_t streams = taven_sim::Streams().size();
  std::atomic<int> failures{0};
  std::vector<std::thread> senders;
  for (int c = 0; c < kChannels; ++c) {
    // Joined below; each ends after its last round.
    senders.emplace_back([&, c] {
      const uint64_t threadId = 1000 + static_cast<uint64_t>(c);
      tvl_test::ReportThread reports(threadId);
      tvl_test::DecodeChannel channel(threadId, static_cast<uint32_t>(c));
      std::vector<tvl_test::FrameTag*> sent;
      for (int round = 0; round < kRounds; ++round) {
        if (tvlvdecCreateChannel(channel.desc) != 0) {
          ++failures;
          return;
        }
        for (int f = 0; f < kFramesPerRound; ++f) {
          tvl_test::FrameTag* tag = nullptr;
          tvlovraError ret = 0;
          if (f % 4 == 3) {
            tag = channel.Tag();
            ret = tvlvdecSendSkippedFrame(channel.desc, channel.Input(), nullptr, tag);
          } else {
            ret = channel.SendData(nullptr, nullptr, &tag);
          }
          failures += ret != 0;
          sent.push_back(tag);
        }
        failures += channel.SendEos() != 0;
        failures += tvlvdecDestroyChannel(channel.desc) != 0;
        const auto frames = channel.recorder.Frames();
        if (frames.size() != sent.size()) {
          ++failures;
          continue;
        }
        for (size_t i = 0; i < frames.size(); ++i) {
          failures += frames[i].userData != sent[i];
          failures += frames[i].thread != reports.thread();
          failures += (i % kFramesPerRound % 4 == 3) != (frames[i].output == nullptr);
        }
      }
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
  EXPECT_EQ(taven_sim::DecoderCount(), 0u);
  EXPECT_EQ(taven_sim::Streams().size(), streams);
}

}  // namespace
