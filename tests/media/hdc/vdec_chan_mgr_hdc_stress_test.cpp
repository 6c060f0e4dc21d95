// Decoded frames racing through one channel's output queue: senders held
// back by the flow control (waiting without limit), getters, and an event
// poll waiting on the channel's descriptor, while the receive thread pushes
// the agent's frames; and the same waiting without limit across destroys of
// the channel. Also built and run under ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "base/ovra_epoll.h"
#include "hang_guard.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "proxies/vdec_wrapper_hdc.h"

namespace ovra_test {
namespace {

TEST_F(HdcTest, SendersGettersAndAnEventPollShareOneChannel) {
  ASSERT_TRUE(hdc_->Connect(0));
  constexpr int32_t kChn = 30;
  constexpr int kSenders = 3;
  constexpr int kStreams = 60;
  constexpr int kGetters = 2;
  ovra::VdecWrapperHdc proxy;
  const ovra::koVDEC_CHN_ATTR_S attr{};
  ASSERT_EQ(proxy.KO_MPI_VDEC_CreateChn(kChn, &attr), 0);
  ovra::VdecChanContext* queue = ovra::VdecChanMgr::GetInstance().GetVdecChan(0, kChn);
  ASSERT_NE(queue, nullptr);

  ovra::OvraEventPoll poll;
  const int32_t fd = proxy.KO_MPI_VDEC_GetFd(kChn);
  ASSERT_GE(fd, 0);
  ovra::koOVRA_EPOLL_EVENT_S interest{ovra::kOvraPollIn, 1};
  ASSERT_EQ(poll.Control(ovra::OVRA_EPOLL_CTL_ADD, fd, &interest), 0u);

  std::atomic<bool> done{false};
  std::atomic<int> wakeups{0};
  std::thread poller([&] {
    while (!done.load()) {
      ovra::koOVRA_EPOLL_EVENT_S event{};
      if (poll.Wait(&event, 1, 10) == 1) ++wakeups;
      (void)queue->Poll();
    }
  });
  const ChannelTraffic traffic = RunChannelTraffic(
      kSenders, kStreams, kGetters,
      [&](uint64_t address) {
        const ovra::koVDEC_PIC_INFO_S pic{};
        ovra::koVDEC_STREAM_S stream{};
        stream.u32Len = 1;
        stream.u64Addr = address;
        return proxy.KO_MPI_VDEC_SendStream(kChn, &stream, &pic, -1) == 0;
      },
      [&](uint64_t* address) {
        ovra::koVIDEO_FRAME_INFO_S frame{};
        ovra::koVDEC_STREAM_S stream{};
        const int32_t code = proxy.KO_MPI_VDEC_GetFrame(kChn, &frame, &stream, 20);
        *address = stream.u64Addr;
        return code == 0 ? 1 : static_cast<uint32_t>(code) == 0xA005800Eu ? 0 : -1;
      });
  done.store(true);
  poller.join();

  EXPECT_EQ(traffic.failures, 0);
  EXPECT_EQ(traffic.fetched, kSenders * kStreams);
  EXPECT_EQ(traffic.addresses.size(), static_cast<size_t>(kSenders * kStreams));
  EXPECT_GT(wakeups.load(), 0);
  EXPECT_EQ(queue->GetRemaining(), 0u);
  ASSERT_EQ(poll.Control(ovra::OVRA_EPOLL_CTL_DEL, fd, nullptr), 0u);
  EXPECT_EQ(proxy.KO_MPI_VDEC_CloseFd(kChn), 0);
  EXPECT_EQ(proxy.KO_MPI_VDEC_DestroyChn(kChn), 0);
}

// Getters and senders waiting without limit on a channel that is destroyed
// under them, round after round: each ends, with a frame, the end of the
// channel, or (a getter woken by the next create's start) nothing.
TEST_F(HdcTest, WaitsWithoutLimitEndWithEachDestroyOfTheirChannel) {
  ASSERT_TRUE(hdc_->Connect(0));
  constexpr int32_t kChn = 31;
  constexpr int kRounds = 20;
  ovra::VdecWrapperHdc proxy;
  const ovra::koVDEC_CHN_ATTR_S attr{};
  std::atomic<int> unexpected{0};
  const HangGuard guard(std::chrono::seconds(60), "the waits across destroys");
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(proxy.KO_MPI_VDEC_CreateChn(kChn, &attr), 0);
    std::atomic<bool> destroyed{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
      threads.emplace_back([&] {
        for (;;) {
          ovra::koVIDEO_FRAME_INFO_S frame{};
          ovra::koVDEC_STREAM_S stream{};
          const auto code = static_cast<uint32_t>(proxy.KO_MPI_VDEC_GetFrame(kChn, &frame, &stream, -1));
          if (code == 0) continue;
          if (code != 0xA0058005u && code != 0xA005800Eu) ++unexpected;
          return;
        }
      });
      threads.emplace_back([&] {
        while (!destroyed.load()) {
          const ovra::koVDEC_PIC_INFO_S pic{};
          ovra::koVDEC_STREAM_S stream{};
          stream.u32Len = 1;
          stream.u64Addr = 0x1000;
          const auto code = static_cast<uint32_t>(proxy.KO_MPI_VDEC_SendStream(kChn, &stream, &pic, -1));
          if (code == 0) continue;
          if (code != 0xA0058005u) ++unexpected;
          return;
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(round % 5));
    destroyed.store(true);
    EXPECT_EQ(proxy.KO_MPI_VDEC_DestroyChn(kChn), 0);
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace ovra_test
