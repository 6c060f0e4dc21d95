// PNG pictures racing through one channel's output queue while the system
// proxy's event-poll calls watch it: senders held back by the flow control,
// getters that check each picture's code, a waiter on the channel's
// descriptor, and polls created, watched and closed under waits still
// running on other threads; also built and run under ThreadSanitizer.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "proxies/pngd_wrapper_hdc.h"
#include "proxies/sys_wrapper_hdc.h"

namespace ovra_test {
namespace {

TEST_F(HdcTest, PngSendersGettersAndPollCallsShareOneChannel) {
  ASSERT_TRUE(hdc_->Connect(0));
  constexpr int32_t kChn = 40;
  constexpr int kSenders = 3;
  constexpr int kStreams = 50;
  constexpr int kGetters = 2;
  constexpr uint32_t kPictureCode = 0xA040800Eu;  // errno 14: delivered, never reported
  taven_sim::SetPngdAgentRetCode(kPictureCode);
  ovra::PngdWrapperHdc proxy;
  ovra::SysWrapperHdc sys;
  const ovra::koPNGD_CHN_ATTR_S attr{};
  ASSERT_EQ(proxy.KO_MPI_PNGD_CreateChn(kChn, &attr), 0u);
  ovra::PngdChanContext* queue = ovra::PngdChanMgr::GetInstance().GetPngdChan(0, kChn);
  ASSERT_NE(queue, nullptr);
  const int32_t chanFd = queue->GetFd();
  ASSERT_GE(chanFd, 0);
  int32_t poll = -1;
  ASSERT_EQ(sys.KO_MPI_SYS_CreateEpoll(1, &poll), 0);
  ovra::koOVRA_EPOLL_EVENT_S interest{ovra::kOvraPollIn, 40};
  ASSERT_EQ(sys.KO_MPI_SYS_CtlEpoll(poll, 1, chanFd, &interest), 0);

  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::atomic<int> wakeups{0};
  // The channel's waiter.
  std::thread waiter([&] {
    while (!done.load()) {
      ovra::koOVRA_EPOLL_EVENT_S event{};
      int32_t count = 0;
      if (sys.KO_MPI_SYS_WaitEpoll(poll, &event, 1, 10, &count) != 0) ++failures;
      if (count == 1 && event.data == 40) ++wakeups;
    }
  });
  // Polls of their own that watch the channel and are closed while a wait
  // on them still runs.
  std::thread churn([&] {
    while (!done.load()) {
      int32_t own = -1;
      if (sys.KO_MPI_SYS_CreateEpoll(1, &own) != 0) {
        ++failures;
        return;
      }
      ovra::koOVRA_EPOLL_EVENT_S mine{ovra::kOvraPollIn, 41};
      if (sys.KO_MPI_SYS_CtlEpoll(own, 1, chanFd, &mine) != 0) ++failures;
      std::thread lateWaiter([&sys, own] {
        ovra::koOVRA_EPOLL_EVENT_S event{};
        int32_t count = 0;
        (void)sys.KO_MPI_SYS_WaitEpoll(own, &event, 1, 5, &count);
      });
      if (sys.KO_MPI_SYS_CloseEpoll(own) != 0) ++failures;
      lateWaiter.join();
    }
  });
  const ChannelTraffic traffic = RunChannelTraffic(
      kSenders, kStreams, kGetters,
      [&](uint64_t address) {
        ovra::koPIC_INFO_S pic{};
        ovra::koIMAGE_STREAM_S stream{};
        stream.u32Len = 1;
        stream.u64Addr = address;
        return proxy.KO_MPI_PNGD_SendStream(kChn, &stream, &pic, -1) == 0;
      },
      [&](uint64_t* address) {
        ovra::koPIC_INFO_S pic{};
        ovra::koIMAGE_STREAM_S stream{};
        // Every picture carries the agent's code; an empty queue answers
        // the same code with no stream.
        if (proxy.KO_MPI_PNGD_GetImageData(kChn, &pic, &stream, 20) != kPictureCode) return -1;
        *address = stream.u64Addr;
        return stream.u64Addr != 0 ? 1 : 0;
      });
  done.store(true);
  waiter.join();
  churn.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(traffic.failures, 0);
  EXPECT_EQ(traffic.fetched, kSenders * kStreams);
  EXPECT_EQ(traffic.addresses.size(), static_cast<size_t>(kSenders * kStreams));
  EXPECT_GT(wakeups.load(), 0);
  EXPECT_EQ(queue->GetRemaining(), 0u);
  // The only refusals: late waits that came after their poll's close.
  for (const taven_sim::Report& report : taven_sim::Reports()) {
    EXPECT_EQ(report.code, "EN0001");
    EXPECT_EQ(report.values.back(), "epoll fd is invalid or closed");
  }
  EXPECT_EQ(sys.KO_MPI_SYS_CloseEpoll(poll), 0);
  queue->CloseFd();
  EXPECT_EQ(proxy.KO_MPI_PNGD_DestroyChn(kChn), 0u);
}

}  // namespace
}  // namespace ovra_test
