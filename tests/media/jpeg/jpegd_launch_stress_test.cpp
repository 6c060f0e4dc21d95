// Decode launches side by side (run under ThreadSanitizer too): hardware
// decodes with a vision turn on one channel from several threads while
// others fetch, and caller-stream decodes with a turn on a second channel;
// every command list, workspace and record comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "jpegd_launch_fixture.h"

namespace jpegd_test {
namespace {

constexpr int kLaunchers = 3;
constexpr int kLaunchesEach = 30;
constexpr int kCallerLaunches = 30;

TEST_F(LaunchTest, LaunchesWithTurnsFetchesAndCallerStreamsSideBySide) {
  const int32_t chn = Receiving(20);
  const int32_t tvl = Receiving(21, true);
  taven_sim::ReportScript delayed = Script(taven_sim::ReportMode::kDelayed, -1);
  delayed.delay_ms = 1;
  taven_sim::ScriptReports(delayed);
  const Bytes jpeg = ExifJpeg(64, 32, 6);
  DeviceBuffer out(1u << 16);
  DeviceBuffer tvlOut(1u << 16);
  const MemoryCounts before = MemoryCounts::Now();

  std::atomic<int> failures{0};
  std::atomic<int> fetched{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kLaunchers; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kLaunchesEach; ++i) {
        DeviceStream stream(jpeg);
        JpegdInfo info{};
        if (processor->ParseStream(stream.record, info) != 0) ++failures;
        ko_vdec_pic_info pic = Output(out.Addr(), 2, 1u << 16);
        // Waits for a record a fetch gives back.
        if (processor->LaunchTask(chn, &stream.record, &pic, info, -1) != 0) ++failures;
        processor->FreeStreamBufMem(info.hostStreamBuf);
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (fetched.load() < kLaunchers * kLaunchesEach) {
        ko_video_frame_info frame{};
        const uint32_t ret = processor->GetResult(chn, &frame, nullptr, 10);
        if (ret == 0) {
          ++fetched;
          if (frame.v_frame.width != 32 || frame.v_frame.virt_addr[0] != out.Addr()) ++failures;
        } else if (ret != kErrBufEmpty) {
          ++failures;
        }
      }
    });
  }
  threads.emplace_back([&] {
    void* caller = NewStream();
    for (int i = 0; i < kCallerLaunches; ++i) {
      DeviceStream stream(jpeg);
      ko_img_stream_enhance img = ImgStreamOf(stream.record);
      JpegdInfo info{};
      if (processor->ParseStream(stream.record, info) != 0) ++failures;
      ko_vdec_pic_info pic = Output(tvlOut.Addr(), 2, 1u << 16);
      if (processor->LaunchTaskForTvl(tvl, &img, &pic, info, caller) != 0 || pic.width != 32) ++failures;
      processor->FreeStreamBufMem(info.hostStreamBuf);
    }
    (void)Ovra::Runtime::DestroyStream(caller);
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(fetched.load(), kLaunchers * kLaunchesEach);
  EXPECT_EQ(Ctx(chn)->GetLeftTaskSize(), 0);
  Forget(tvl);
  EXPECT_EQ(processor->DestroyChn(tvl), 0u);
  EXPECT_EQ(MemoryCounts::Now(), before);
}

}  // namespace
}  // namespace jpegd_test

namespace jpegd_test {
namespace {

// Larger workspaces replace the channel's only after the caller's stream ran,
// and that wait holds no channel mutex: another thread's channel call goes
// through meanwhile (the caller's stream may wait on work that call queues).
TEST_F(LaunchTest, CallerStreamSynchronisesWithoutTheChannelMutex) {
  const int32_t chn = Receiving(22, true);
  DeviceBuffer out(1u << 18);
  void* caller = NewStream();
  auto launch = [&](uint32_t width, uint32_t height) {
    ko_vdec_pic_info pic{};
    return DecodeOnStream(chn, ExifJpeg(width, height, 6), out, caller, pic);
  };
  ASSERT_EQ(launch(64, 32), 0u);
  const uint64_t syncs = taven_sim::CallCount("rtStreamSynchronize");
  taven_sim::BlockCalls("rtStreamSynchronize");
  uint32_t second = 1;
  std::thread larger([&] { second = launch(256, 128); });
  while (taven_sim::CallCount("rtStreamSynchronize") == syncs) std::this_thread::yield();
  std::atomic<bool> through{false};
  std::thread other([&] {
    EXPECT_EQ(processor->StopRecvStream(chn), 0u);
    through = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!through && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_TRUE(through) << "the channel mutex is free during the wait";
  taven_sim::Release("rtStreamSynchronize");
  larger.join();
  other.join();
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(Ovra::Runtime::DestroyStream(caller), 0);
}

}  // namespace
}  // namespace jpegd_test
