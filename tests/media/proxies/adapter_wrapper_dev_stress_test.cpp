// Forwarding from many threads at once through one set of on-device wrappers
// over the complete adapter build: the wrappers take no lock, so every call
// must reach the adapter with its own arguments and the device-id hook must
// run once per hooked call. Also built and run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "proxies/pngd_wrapper_dev.h"
#include "proxies/vdec_wrapper_dev.h"
#include "proxies/venc_wrapper_dev.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace {

class AdapterWrapperDevStressTest : public ovra_test::SimTest {};

TEST_F(AdapterWrapperDevStressTest, ConcurrentForwarding) {
  ovra_test::UseChip(4, 0);
  ovra::VdecWrapperDev vdec;
  ovra::PngdWrapperDev pngd;
  ovra::VencWrapperDev venc;
  taven_sim::ResetCaptures();
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  // Joined below, before the wrappers go.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      taven_sim::SetCurrentDevice(t);
      ovra::koVENC_CHN_ATTR_S attr{};
      attr.stVencAttr.enType = ovra::PAYLOAD_TYPE_E(96);
      for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(vdec.KO_MPI_VDEC_ResetChn(t), 0);
        EXPECT_EQ(pngd.KO_MPI_PNGD_DestroyChn(t), 0u);
        EXPECT_EQ(venc.KO_MPI_VENC_CreateChn(t, &attr), 0);
        EXPECT_EQ(venc.VencWrapperGetPayloadType(t), 96);
        EXPECT_EQ(venc.KO_MPI_VENC_DestroyChn(t), 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const char* symbol : {"KoMpiVdecResetChn", "KoMpiPngdDestroyChn", "KoMpiVencCreateChn"}) {
    const std::vector<taven_sim::Call> calls = taven_sim::Calls(symbol);
    ASSERT_EQ(calls.size(), static_cast<size_t>(kThreads * kRounds)) << symbol;
    std::vector<int> perChannel(kThreads, 0);
    for (const taven_sim::Call& call : calls) ++perChannel.at(static_cast<size_t>(call.args.at(0)));
    EXPECT_EQ(perChannel, std::vector<int>(kThreads, kRounds)) << symbol;
  }
  // Each thread told the adapter its own device before each of its calls.
  const std::vector<taven_sim::Call> told = taven_sim::Calls("KoMpiSysSetDeviceId");
  ASSERT_EQ(told.size(), static_cast<size_t>(kThreads * kRounds * 4));
  std::vector<int> perDevice(kThreads, 0);
  for (const taven_sim::Call& call : told) ++perDevice.at(static_cast<size_t>(call.args.at(0)));
  EXPECT_EQ(perDevice, std::vector<int>(kThreads, kRounds * 4));
  EXPECT_EQ(venc.VencWrapperGetPayloadType(0), 2001);
}

// The encode manager's getters read the payload types and rate-control modes
// of channels 0 to 7 on other threads while one thread creates and destroys
// the channels: each value read is that of a free or of a created channel.
TEST_F(AdapterWrapperDevStressTest, CreateAndDestroyRacingTheEncodeGetters) {
  ovra_test::UseChip(4, 0);
  ovra::VencWrapperDev venc;
  constexpr int32_t kChannels = 8;
  constexpr int kRounds = 250;
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::atomic<int> reading{0};
  std::vector<std::thread> readers;
  // Joined below, before the wrapper goes.
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      // A lock of the reader's own between reads, as a caller of the getters
      // may hold: it orders nothing with the creating thread, but lets the
      // race detector check every read, not only the first.
      std::mutex own;
      reading.fetch_add(1, std::memory_order_relaxed);
      while (!done.load(std::memory_order_relaxed)) {
        { std::lock_guard<std::mutex> lock(own); }
        for (int32_t chn = 0; chn < kChannels; ++chn) {
          const int32_t payloadType = venc.VencWrapperGetPayloadType(chn);
          const int32_t rcMode = venc.VencWrapperGetRcMode(chn);
          if ((payloadType != 2001 && payloadType != 96) || (rcMode != 18 && rcMode != 1)) ++mixed;
        }
      }
    });
  }
  ovra::koVENC_CHN_ATTR_S attr{};
  attr.stVencAttr.enType = ovra::PAYLOAD_TYPE_E(96);
  attr.enRcMode = ovra::VENC_RC_MODE_H264_CBR;
  // The getters run all through the creates and destroys.
  while (reading.load(std::memory_order_relaxed) != 2) std::this_thread::yield();
  for (int i = 0; i < kRounds; ++i) {
    for (int32_t chn = 0; chn < kChannels; ++chn) {
      EXPECT_EQ(venc.KO_MPI_VENC_CreateChn(chn, &attr), 0);
      EXPECT_EQ(venc.KO_MPI_VENC_DestroyChn(chn), 0);
    }
  }
  done.store(true, std::memory_order_relaxed);
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mixed.load(), 0);
  for (int32_t chn = 0; chn < kChannels; ++chn) {
    EXPECT_EQ(venc.VencWrapperGetPayloadType(chn), 2001);
    EXPECT_EQ(venc.VencWrapperGetRcMode(chn), 18);
  }
}

}  // namespace
