// The one measurement behind the half turns' walk (MeasuredHalfTurnWalks),
// made by the first half turn of a picture of kMeasuredWalkBytes or more.
// Each test needs a process in which no half turn has run yet: the
// executable is registered once per test (rotation_tests.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "jpeg/JpegdRotateHandler.h"
#include "jpeg/JpegdRotatePlanes.h"
#include "sim_fixture.h"
#include "taven_sim/sim.h"

namespace {

using Ovra::Jpegd::HalfTurnWalk;
using Ovra::Jpegd::JpegdRotateHandler;
using Ovra::Jpegd::RowWrite;

// A grey picture of exactly kMeasuredWalkBytes (its rows at a pitch of its
// width, a page), turned half round: the smallest whose half turn measures.
constexpr uint32_t kWidth = 4096;
constexpr uint32_t kHeight = static_cast<uint32_t>(Ovra::Jpegd::kMeasuredWalkBytes / kWidth);
constexpr uint32_t kGrey = 4;

struct HalfTurnJob {
  std::vector<uint8_t> src;
  std::vector<uint8_t> dst;
  explicit HalfTurnJob(uint32_t seed) : src(size_t{kWidth} * kHeight), dst(src.size(), 0xEE) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 37 + seed * 11) % 251);
  }
  JpegdRotateHandler Handler() {
    JpegdRotateHandler h;
    h.orientation = 3;
    h.source = src.data();
    h.destination = dst.data();
    h.srcWidth = h.dstWidth = kWidth;
    h.srcHeight = h.dstHeight = kHeight;
    h.srcWidthStride = h.dstWidthStride = kWidth;
    h.srcHeightStride = h.dstHeightStride = kHeight;
    h.copySize = static_cast<uint32_t>(src.size());
    h.imageFormat = kGrey;
    return h;
  }
  // Destination row r is source row H-1-r reversed; the first wrong byte,
  // or the picture's size.
  size_t FirstWrongByte() const {
    for (uint32_t r = 0; r < kHeight; ++r) {
      const uint8_t* from = src.data() + size_t{kHeight - 1 - r} * kWidth;
      const uint8_t* to = dst.data() + size_t{r} * kWidth;
      for (uint32_t c = 0; c < kWidth; ++c) {
        if (to[c] != from[kWidth - 1 - c]) return size_t{r} * kWidth + c;
      }
    }
    return dst.size();
  }
};

class RotateWalkTest : public ovra_test::SimTest {};

// Two threads' first half turns at once: one of them measures while the
// other waits for the walks it finds (ThreadSanitizer sees the measurement
// and every read of its result); both pictures come out turned.
TEST_F(RotateWalkTest, TwoFirstRotationsAtOnceShareOneMeasurement) {
  HalfTurnJob jobs[2] = {HalfTurnJob(1), HalfTurnJob(2)};
  const Ovra::Jpegd::HalfTurnWalkMeasurement* seen[2] = {nullptr, nullptr};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    // Joined below, before the test ends.
    threads.emplace_back([&, t] {
      const JpegdRotateHandler handler = jobs[t].Handler();
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      (void)handler.RotateImage();
      seen[t] = &Ovra::Jpegd::MeasuredHalfTurnWalks();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 2; ++t) EXPECT_EQ(jobs[t].FirstWrongByte(), jobs[t].dst.size()) << "thread " << t;
  ASSERT_EQ(seen[0], seen[1]);
  const Ovra::Jpegd::HalfTurnWalkMeasurement& found = *seen[0];
  EXPECT_TRUE(found.measured);
  EXPECT_GT(found.cachedTwoOverOne, 0.0);
  EXPECT_GT(found.streamingTwoOverOne, 0.0);
  EXPECT_EQ(found.cached, found.cachedTwoOverOne > 1.0 ? HalfTurnWalk::kOneEnded : HalfTurnWalk::kTwoEnded);
  EXPECT_EQ(found.streaming, found.streamingTwoOverOne > 1.0 ? HalfTurnWalk::kOneEnded : HalfTurnWalk::kTwoEnded);
  EXPECT_EQ(Ovra::Jpegd::HalfTurnWalkFor(Ovra::Jpegd::kMeasuredWalkBytes, RowWrite::kCached), found.cached);
  EXPECT_EQ(Ovra::Jpegd::HalfTurnWalkFor(Ovra::Jpegd::kMeasuredWalkBytes, RowWrite::kStreaming), found.streaming);
}

// Without memory for its strip's destination (the source's block had) the
// measurement gives the source back and gives up without a word: the half
// turn runs two-ended and its picture comes out turned, with only the
// handler's own lines; the process keeps the two-ended walk and does not
// try again.
TEST_F(RotateWalkTest, WithoutMemoryForTheStripTheHalfTurnsStayTwoEnded) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  HalfTurnJob job(3);
  const JpegdRotateHandler handler = job.Handler();
  ovra_test::FailNthAllocationOfSize(1, Ovra::Jpegd::kWalkStripBytes);
  EXPECT_EQ(handler.RotateImage(), 0);
  EXPECT_TRUE(ovra_test::DisarmAllocationFault()) << "the measurement asked for both blocks of its strip";
  EXPECT_EQ(job.FirstWrongByte(), job.dst.size());
  EXPECT_EQ(ovra_test::LogMessages(),
            (std::vector<std::string>{"start rotate orientation 3", "end rotate orientation 3"}));

  const Ovra::Jpegd::HalfTurnWalkMeasurement& found = Ovra::Jpegd::MeasuredHalfTurnWalks();
  EXPECT_FALSE(found.measured);
  EXPECT_EQ(found.cached, HalfTurnWalk::kTwoEnded);
  EXPECT_EQ(found.streaming, HalfTurnWalk::kTwoEnded);
  for (RowWrite write : {RowWrite::kCached, RowWrite::kStreaming}) {
    EXPECT_EQ(Ovra::Jpegd::HalfTurnWalkFor(Ovra::Jpegd::kMeasuredWalkBytes, write), HalfTurnWalk::kTwoEnded);
  }

  HalfTurnJob again(4);
  ovra_test::FailNthAllocationOfSize(0, Ovra::Jpegd::kWalkStripBytes);
  EXPECT_EQ(again.Handler().RotateImage(), 0);
  EXPECT_FALSE(ovra_test::DisarmAllocationFault()) << "measured once, not again";
  EXPECT_EQ(again.FirstWrongByte(), again.dst.size());
}

}  // namespace
