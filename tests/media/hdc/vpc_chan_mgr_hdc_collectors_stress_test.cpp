// Several collectors of one vision task, waiting without limit: the result
// wakes them all, one takes it and every other answers as for an unknown
// task id. Also built and run under ThreadSanitizer. A collector that would
// wait on fails the test within seconds: the channel is then cleared, which
// ends it.
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hdc/vpc_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"

namespace ovra_test {
namespace {

using ovra::HistogramAddr;
using ovra::VpcChanContext;

constexpr uint32_t kIllegal = 0xA0078003u;

TEST_F(HdcTest, EveryCollectorOfOneTaskEndsWhenItsResultComes) {
  ASSERT_TRUE(hdc_->Connect(0));
  VpcChanContext* chan = ovra::VpcChanMgr::GetInstance().GetVpcChan(0, 6);
  ASSERT_NE(chan, nullptr);
  chan->ClearAll();
  constexpr uint32_t kRounds = 20;
  for (uint32_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const uint32_t collectors = 2 + round % 3;
    const uint32_t taskId = 100 + round;
    ASSERT_TRUE(chan->WaitForSend(0));
    chan->InsertTaskID(taskId);
    struct Got {
      uint32_t code;
      uint32_t retCode;
      uint8_t firstByte;
    };
    std::vector<std::future<Got>> waits;
    for (uint32_t c = 0; c < collectors; ++c) {
      waits.push_back(std::async(std::launch::async, [chan, taskId] {
        uint32_t retCode = 0;
        HistogramAddr body{};
        const uint32_t code = chan->PopFrame(taskId, &retCode, &body, -1);
        return Got{code, retCode, body.hist[0]};
      }));
    }
    const auto start = std::chrono::steady_clock::now();
    // Bounded: where collectors are not counted each, the count stops short.
    while (chan->WaitingCollectorsForTest() < collectors && MsSince(start) < 1000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<uint8_t> payload(VpcChanContext::kResultPayloadBytes, 0);
    std::memcpy(payload.data(), &taskId, sizeof(taskId));
    payload[4 + 16] = 0x77;
    taven_sim::ClearLogs();
    ASSERT_TRUE(chan->PushFrame(round, payload.data(), static_cast<uint32_t>(payload.size())));

    uint32_t taken = 0;
    uint32_t refused = 0;
    bool hung = false;
    for (std::future<Got>& wait : waits) {
      if (wait.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
        hung = true;
        chan->ClearAll();
      }
      const Got got = wait.get();
      if (got.code == 0) {
        ++taken;
        EXPECT_EQ(got.retCode, round);
        EXPECT_EQ(got.firstByte, 0x77);
      } else {
        EXPECT_EQ(got.code, kIllegal);
        ++refused;
      }
    }
    ASSERT_FALSE(hung) << "a collector of the task waited on after its result was taken";
    EXPECT_EQ(taken, 1u);
    EXPECT_EQ(refused, collectors - 1);
    EXPECT_EQ(CountLogs("channel id 6 doesn't have this task id"), refused);
    EXPECT_EQ(chan->WaitingCollectorsForTest(), 0u);
    EXPECT_EQ(chan->RegisteredForTest(), 0u);
    EXPECT_EQ(chan->TaskCntForTest(), 0u);
  }
}

}  // namespace
}  // namespace ovra_test
