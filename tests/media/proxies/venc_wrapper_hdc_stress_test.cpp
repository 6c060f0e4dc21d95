// Encoded streams racing through one channel: a sender held back by the
// flow control, a fetcher and a releaser on their own threads sharing the
// channel's pack bookkeeping, and a status reader, while the receive thread
// pushes the agent's streams; creations racing to make a device's tables
// while readers ask for their entries; also built and run under
// ThreadSanitizer.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "hdc/venc_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "proxies/venc_wrapper_hdc.h"

namespace ovra_test {
namespace {

// A fetched stream with the pack array its record points at.
struct Fetched {
  ovra::koVENC_STREAM_S stream{};
  ovra::koVENC_PACK_S packs[2] = {};
};

TEST_F(HdcTest, FetchAndReleaseOfOneChannelOnTwoThreads) {
  ASSERT_TRUE(hdc_->Connect(0));
  constexpr int32_t kChn = 50;
  constexpr int kFrames = 150;
  ovra::VencWrapperHdc proxy;
  ovra::koVENC_CHN_ATTR_S attr{};
  attr.stVencAttr.enType = ovra::PT_H264;
  ASSERT_EQ(proxy.KO_MPI_VENC_CreateChn(kChn, &attr), 0);
  taven_sim::SetVencAgentStreams({{16, 16}});
  const ovra::koVIDEO_FRAME_INFO_S frame{};

  std::atomic<int> failures{0};
  std::mutex mutex;
  std::condition_variable handed;
  std::deque<std::unique_ptr<Fetched>> fetched;  // guarded by mutex
  bool fetching = true;                          // guarded by mutex

  std::thread sender([&] {
    for (int i = 0; i < kFrames; ++i) {
      if (proxy.KO_MPI_VENC_SendFrame(kChn, &frame, -1) != 0) ++failures;
    }
  });
  std::thread fetcher([&] {
    for (int i = 0; i < kFrames; ++i) {
      std::unique_ptr<Fetched> next(new Fetched());
      next->stream.pstPack = next->packs;
      next->stream.u32PackCount = 2;
      if (proxy.KO_MPI_VENC_GetStream(kChn, &next->stream, 5000) != 0 || next->stream.pstPack != next->packs) {
        ++failures;
        break;
      }
      std::lock_guard<std::mutex> lock(mutex);
      fetched.push_back(std::move(next));
      handed.notify_one();
    }
    std::lock_guard<std::mutex> lock(mutex);
    fetching = false;
    handed.notify_one();
  });
  std::thread releaser([&] {
    for (;;) {
      std::unique_ptr<Fetched> one;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // Ended by the fetcher's last hand-over.
        handed.wait(lock, [&] { return !fetched.empty() || !fetching; });
        if (fetched.empty()) return;
        one = std::move(fetched.front());
        fetched.pop_front();
      }
      if (proxy.KO_MPI_VENC_ReleaseStream(kChn, &one->stream) != 0) ++failures;
    }
  });
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      ovra::koVENC_CHN_STATUS_S status{};
      if (proxy.KO_MPI_VENC_QueryStatus(kChn, &status) != 0) ++failures;
      if (proxy.VencWrapperGetPayloadType(kChn) != static_cast<int32_t>(ovra::PT_H264)) ++failures;
    }
  });
  sender.join();
  fetcher.join();
  releaser.join();
  done.store(true);
  reader.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(proxy.PendingStreamsForTest(0, kChn), 0u);
  EXPECT_EQ(taven_sim::VencAgentChannelOf(0, kChn)->outstanding, 0u);
  uint32_t cur = 0, frames = 1, bytes = 1;
  ovra::VencChanMgr::GetInstance().GetVencChan(0, kChn)->GetStatus(cur, frames, bytes);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(proxy.KO_MPI_VENC_DestroyChn(kChn), 0);
}

TEST_F(HdcTest, FirstCreationsOnOneDeviceRaceToMakeItsTables) {
  ASSERT_TRUE(hdc_->Connect(0));
  constexpr int32_t kThreads = 8;
  ovra::VencWrapperHdc proxy;
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::atomic<bool> done{false};
  // Ends when the creators are done.
  std::thread reader([&] {
    while (!done.load()) {
      for (int32_t chn = 0; chn < kThreads; ++chn) {
        const int32_t type = proxy.VencWrapperGetPayloadType(chn);
        if (type != 2001 && type != 96 + chn) ++failures;
      }
    }
  });
  std::vector<std::thread> creators;
  for (int32_t chn = 0; chn < kThreads; ++chn) {
    creators.emplace_back([&, chn] {
      ovra::koVENC_CHN_ATTR_S attr{};
      attr.stVencAttr.enType = static_cast<ovra::PAYLOAD_TYPE_E>(96 + chn);
      attr.stVencAttr.u32BufSize = 1000;
      while (!go.load()) std::this_thread::yield();
      if (proxy.KO_MPI_VENC_CreateChn(chn, &attr) != 0) ++failures;
    });
  }
  go.store(true);
  for (std::thread& creator : creators) creator.join();
  done.store(true);
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  for (int32_t chn = 0; chn < kThreads; ++chn) {
    EXPECT_EQ(proxy.VencWrapperGetPayloadType(chn), 96 + chn);
    EXPECT_EQ(proxy.KO_MPI_VENC_DestroyChn(chn), 0);
  }
}

}  // namespace
}  // namespace ovra_test
