// Eight encode channels at once, each with a sending thread of its own and a
// report thread of its own: pictures, then the end of stream and the
// destruction, several rounds. Every picture's stream comes back once, in
// send order, on its channel's report thread; no callback record and nothing
// on the device is left. Also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "desc_fixture.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"
#include "vdec_fixture.h"
#include "venc_steps.h"

namespace {

constexpr int kChannels = 8;
constexpr int kRounds = 6;
constexpr int kFramesPerRound = 10;
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
// For 64 x 32 this is 3072 bytes, the smallest picture that version 100 takes for these
// dimensions.
constexpr uint32_t kPictureSize = kWidth * kHeight * 3 / 2;

// What one channel's callback received, in order.
struct Received {
  // The report thread appends while the sender's thread later reads, so both hold this lock.
  std::mutex mu;
  std::vector<void*> userData;
  std::vector<std::thread::id> threads;
};

// The user data must point to a live slot, since it is dereferenced before anything is checked. A
// missing output or one that is not 1024 bytes is recorded as null, which matches no slot address
// and so fails the sender's comparison.
void OnStream(tvlovraPicDesc*, tvlovraStreamDesc* output, void* userData) {
  auto* slot = static_cast<std::pair<Received*, int>*>(userData);
  const bool filled = output != nullptr && tvlovraGetStreamDescSize(output) == 1024;
  std::lock_guard<std::mutex> lock(slot->first->mu);
  slot->first->userData.push_back(filled ? userData : nullptr);
  slot->first->threads.push_back(std::this_thread::get_id());
}

class VencStress : public tvl_test::DescTest {};

TEST_F(VencStress, ChannelsWithTheirOwnSendersAndReportThreads) {
  // Baseline for the leak check at the end, which compares with this count rather than with zero.
  const size_t streams = taven_sim::Streams().size();
  // Shared by the senders as both the tally and a stop flag: one channel's failure keeps the
  // others from starting another round.
  std::atomic<int> failures{0};
  std::vector<std::thread> senders;
  for (int c = 0; c < kChannels; ++c) {
    // Joined below; each ends after its last round.
    senders.emplace_back([&, c] {
      // Ids 2000 to 2007, one per channel, keep each subscription on its own report thread.
      const uint64_t threadId = 2000 + static_cast<uint64_t>(c);
      tvl_test::ReportThread reports(threadId);
      Received received;
      std::vector<std::pair<Received*, int>> slots;
      // Slot addresses travel as user data, so the vector must not reallocate: 6 rounds of 10
      // frames need 60 places.
      slots.reserve(kRounds * kFramesPerRound);
      tvlvencChannelDesc* desc = tvlvencCreateChannelDesc();
      tvlovraPicDesc* input = tvlovraCreatePicDesc();
      tvlvencFrameConfig* config = tvlvencCreateFrameConfig();
      tvlvencFrameConfig* eos = tvlvencCreateFrameConfig();
      void* picture = nullptr;
      if (desc == nullptr || input == nullptr || config == nullptr || eos == nullptr ||
          tvlovraMalloc(&picture, kPictureSize) != 0 || tvlovraSetPicDescData(input, picture) != 0 ||
          tvlovraSetPicDescSize(input, kPictureSize) != 0 || tvlvencSetFrameConfigEos(eos, 1) != 0 ||
          tvlvencSetChannelDescThreadId(desc, threadId) != 0 || tvlvencSetChannelDescCallback(desc, OnStream) != 0 ||
          tvlvencSetChannelDescPicWidth(desc, kWidth) != 0 || tvlvencSetChannelDescPicHeight(desc, kHeight) != 0) {
        ++failures;
      }
      for (int round = 0; round < kRounds && failures.load() == 0; ++round) {
        if (tvlvencCreateChannel(desc) != 0) {
          ++failures;
          break;
        }
        for (int f = 0; f < kFramesPerRound; ++f) {
          // The slot is filled before the send because the callback may run before the send
          // returns.
          slots.emplace_back(&received, round * kFramesPerRound + f);
          failures += tvlvencSendFrame(desc, input, nullptr, config, &slots.back()) != 0;
        }
        // The end of stream has no slot; OnStream would dereference its null user data, so it must
        // cause no callback.
        failures += tvlvencSendFrame(desc, nullptr, nullptr, eos, nullptr) != 0;
        failures += tvlvencDestroyChannel(desc) != 0;
      }
      {
        std::lock_guard<std::mutex> lock(received.mu);
        // The count is compared with the slots really used, not with 60, because a failure can end
        // the rounds early.
        failures += received.userData.size() != slots.size();
        for (size_t i = 0; i < received.userData.size() && i < slots.size(); ++i) {
          // Order holds across rounds: frame 3 of round 2 must arrive as entry 23.
          failures += received.userData[i] != &slots[i];
          failures += received.threads[i] != reports.thread();
        }
      }
      // A descriptor whose channel still exists refuses destruction, so this follows the last
      // round's channel destruction.
      failures += tvlvencDestroyChannelDesc(desc) != 0;
      failures += tvlovraDestroyPicDesc(input) != 0;
      failures += tvlvencDestroyFrameConfig(config) != 0;
      failures += tvlvencDestroyFrameConfig(eos) != 0;
      if (picture != nullptr) failures += tvlovraFree(picture) != 0;
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(tvl::ovra::venc::CallbackInfoManager::Instance().Size(), 0u);
  EXPECT_EQ(taven_sim::SubscriptionCount(), 0u);
  EXPECT_EQ(taven_sim::EncoderCount(), 0u);
  EXPECT_EQ(taven_sim::Streams().size(), streams);
}

}  // namespace
