// Posters on several slots of two devices while the agent answers in
// shuffled order, then a disconnect overlapping posts; also built and run
// under ThreadSanitizer.
#include <atomic>
#include <random>
#include <thread>

#include "hdc_post_fixture.h"

namespace ovra_test {
namespace {

TEST_F(HdcTest, PostersOnTwoDevicesAndADisconnectOverlappingPosts) {
  taven_sim::SetDeviceCount(2);
  ASSERT_TRUE(taven_sim::StartHdcAgent(1));
  ASSERT_TRUE(hdc_->Connect(0));
  ASSERT_TRUE(hdc_->Connect(1));
  // Replies due after shuffled delays: later requests often overtake earlier
  // ones.
  std::mt19937 random(7);
  for (int i = 0; i < 600; ++i) {
    taven_sim::HdcReplyScript script;
    script.type = kVdecType;
    script.answer = std::vector<uint8_t>{static_cast<uint8_t>(i)};
    script.delay_ms = static_cast<int>(random() % 4);
    taven_sim::ScriptHdcReply(script);
  }
  constexpr int kPostersPerDevice = 4;
  constexpr int kPosts = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> posters;
  for (int32_t dev = 0; dev < 2; ++dev) {
    for (int p = 0; p < kPostersPerDevice; ++p) {
      // Two posters share slot 0 of each device.
      const int32_t chnl = p == 0 ? 0 : p - 1;
      posters.emplace_back([&, dev, chnl] {
        ovra::OvraWrapperHdcBase base;
        for (int i = 0; i < kPosts; ++i) {
          std::vector<uint8_t> got;
          const uint32_t code = base.PostMessage(ovra::OVRA_MODE_VDEC, dev, chnl, kVdecType,
                                                 ChnlWriter(static_cast<uint32_t>(chnl)), CopyParser(&got), 5000);
          if (code != 0 || got.size() > 1) ++failures;
        }
      });
    }
  }
  for (std::thread& poster : posters) poster.join();
  EXPECT_EQ(failures.load(), 0);

  // Posts racing with the device's disconnect end cleanly with 0, 16 or 21.
  std::atomic<bool> stop{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> racers;
  for (int p = 0; p < 3; ++p) {
    racers.emplace_back([&, p] {
      ovra::OvraWrapperHdcBase base;
      while (!stop.load()) {
        const uint32_t code =
            base.PostMessage(ovra::OVRA_MODE_VDEC, 1, p, kVdecType, ChnlWriter(static_cast<uint32_t>(p)), SkipParser(), 500);
        if (code != 0 && code != 16 && code != 21) ++unexpected;
      }
    });
  }
  ASSERT_TRUE(taven_sim::WaitHdcRequests(taven_sim::HdcRequests().size() + 20, 5000));
  hdc_->Disconnect(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  stop.store(true);
  for (std::thread& racer : racers) racer.join();
  EXPECT_EQ(unexpected.load(), 0);
  EXPECT_FALSE(hdc_->IsAlive(1));
  EXPECT_TRUE(hdc_->IsAlive(0));
  taven_sim::SetDeviceCount(1);
}

}  // namespace
}  // namespace ovra_test
