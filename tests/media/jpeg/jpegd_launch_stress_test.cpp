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

// Caller-stream decodes of two sizes on one channel from two streams, so that
// the workspaces are replaced again and again while earlier decodes hold
// them, with the device's progress toggled by a third thread; then the
// destroy waits for what is still held. Every workspace, command list and
// event comes back.
TEST_F(LaunchTest, CallerStreamDecodesReplaceSharedWorkspacesSideBySide) {
  const int32_t chn = Receiving(22, true);
  const Bytes small = ExifJpeg(64, 32, 6);
  const Bytes large = ExifJpeg(256, 128, 6);
  DeviceBuffer out(1u << 18);
  const MemoryCounts before = MemoryCounts::Now();
  std::atomic<int> failures{0};
  std::atomic<int> running{2};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      void* caller = NewStream();
      for (int i = 0; i < kCallerLaunches; ++i) {
        ko_vdec_pic_info pic{};
        const bool big = (i + t) % 2 == 0;
        if (DecodeOnStream(chn, big ? large : small, out, caller, pic) != 0 || pic.width != (big ? 128u : 32u)) {
          ++failures;
        }
      }
      (void)Ovra::Runtime::DestroyStream(caller);
      --running;
    });
  }
  // Ended when both decoders are done.
  threads.emplace_back([&] {
    while (running.load() > 0) {
      taven_sim::HoldEvents(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      taven_sim::HoldEvents(false);
      (void)taven_sim::ReleaseHeldEvents();
      std::this_thread::yield();
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  taven_sim::HoldEvents(true);
  ko_vdec_pic_info pic{};
  void* last = NewStream();
  ASSERT_EQ(DecodeOnStream(chn, large, out, last, pic), 0u);
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    taven_sim::HoldEvents(false);
    (void)taven_sim::ReleaseHeldEvents();
  });
  Forget(chn);
  EXPECT_EQ(processor->DestroyChn(chn), 0u);
  releaser.join();
  EXPECT_EQ(Ovra::Runtime::DestroyStream(last), 0);
  // The processor's command lists of the last decodes go with the next
  // caller-stream launch or the processor.
  processor.reset();
  EXPECT_EQ(MemoryCounts::Now(), before);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  processor = StandInProcessor(&vision);
  ASSERT_EQ(processor->Init(0), 0u);
}

}  // namespace
}  // namespace jpegd_test
