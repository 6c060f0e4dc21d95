// Concurrent use of one JPEG decode channel (run under ThreadSanitizer too):
// launches and fetches on several threads while the engine's completion
// thread delivers, status queries and polls beside them, and the channel
// destroyed while fetchers still ask for results.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "epoll_test_support.h"
#include "jpegd_processor_fixture.h"

namespace {

using namespace jpegd_test;

using ProcessorStressTest = ProcessorTest;

constexpr int kLaunchers = 3;
constexpr int kLaunchesEach = 60;

TEST_F(ProcessorStressTest, LaunchesFetchesCompletionsAndADestroyOnOneChannel) {
  const int32_t chn = NewChannel(0);
  taven_sim::ReportScript delayed = Script(taven_sim::ReportMode::kDelayed, -1);
  delayed.delay_ms = 1;
  taven_sim::ScriptReports(delayed);

  std::atomic<int> failures{0};
  std::atomic<int> fetched{0};
  std::atomic<int> launchersLeft{kLaunchers};
  std::atomic<bool> gone{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kLaunchers; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLaunchesEach; ++i) {
        // Waits for a record a fetch gives back.
        if (Launch(chn, 0x300000000ull, -1) == nullptr) ++failures;
      }
      --launchersLeft;
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!gone.load()) {
        ko_video_frame_info frame{};
        const uint32_t ret = processor->GetResult(chn, &frame, nullptr, 10);
        if (ret == 0) {
          ++fetched;
          if (frame.v_frame.result != 0 || frame.v_frame.width != 641) ++failures;
        } else if (ret == kErrUnexist) {
          gone = true;
        } else if (ret != kErrBufEmpty) {
          ++failures;
        }
        // Leaves the destroy a moment without a reference held.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    });
  }
  threads.emplace_back([&] {
    while (!gone.load()) {
      ko_vdec_chn_status status{};
      processor->QueryStatus(chn, status);
      if (status.status[1] > 64) ++failures;
      std::shared_ptr<JpegdChnlContext> ctx = Ctx(chn);
      if (ctx) (void)ctx->Poll();
      std::this_thread::yield();
    }
  });
  // On the host an event poll waits on the channel throughout: its wake-ups
  // and the channel's Poll meet the completions' locks.
  const int epfd = DeviceRunMode() ? -1 : ovra_test::CreatePoll();
  if (epfd >= 0) {
    ASSERT_EQ(ovra_test::CtlPoll(epfd, ovra::OVRA_EPOLL_CTL_ADD, processor->GetFd(chn)), 0u);
    threads.emplace_back([&, epfd] {
      const ovra_test::PollRef poll = ovra_test::GetPoll(epfd);
      ovra::koOVRA_EPOLL_EVENT_S event{};
      while (!gone.load()) (void)poll.poll->Wait(&event, 1, 5);
    });
  }
  while (launchersLeft.load() > 0 && fetched.load() < kLaunchers * kLaunchesEach / 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int i = 0; i < kLaunchers; ++i) threads[i].join();
  // Whatever the fetchers did not take, the destroy drains.
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  Forget(chn);
  // The fetchers and the prober end on the destroyed channel.
  for (size_t i = kLaunchers; i < threads.size(); ++i) threads[i].join();
  if (epfd >= 0) EXPECT_TRUE(ovra::OvraFileRepo::Instance().Close(epfd));
  EXPECT_EQ(failures.load(), 0);
  EXPECT_LE(fetched.load(), kLaunchers * kLaunchesEach);
  taven_sim::ClearReportScripts();
  EXPECT_TRUE(taven_sim::WaitReportsDelivered(5000));
  EXPECT_EQ(Reported("EN9999"), 0u) << "no report was lost or stray";
}

}  // namespace
