// Stream pools of one device: creation inside the report group, the users of
// Alloc, the round-robin of Get, and the limits of each chip edition.
#include "engine/StreamAllocator.h"

#include <gtest/gtest.h>

#include <map>
#include <new>

#include "alloc_fault.h"
#include "engine/SteamRepo.h"
#include "engine_fixture.h"
#include "log_site.h"

namespace {

using Ovra::SteamRepo;

// A report group and a context of device 0, as a device engine owns them.
class StreamPoolTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    engine_test::EngineTest::SetUp();
    ASSERT_EQ(rtCtxCreate(&ctx_, 0, 0), RT_ERROR_NONE);
    ASSERT_EQ(rtCtxSetCurrent(nullptr), RT_ERROR_NONE);
    ASSERT_EQ(rtOvraGroupCreate(&group_, 0), RT_ERROR_NONE);
  }
  void TearDown() override {
    EXPECT_EQ(rtOvraGroupDestory(group_), RT_ERROR_NONE);
    EXPECT_EQ(rtCtxDestroy(ctx_), RT_ERROR_NONE);
    engine_test::EngineTest::TearDown();
  }
  static size_t StreamCount() { return taven_sim::Streams().size(); }

  rtContext_t ctx_ = nullptr;
  rtOvraGroup_t group_ = nullptr;
};

TEST_F(StreamPoolTest, StreamsAreMadeInTheGroupAndContextAndDestroyedWithThePool) {
  {
    SteamRepo pool;
    pool.Init(group_, ctx_, 2);
    rtStream_t stream = pool.Alloc();
    ASSERT_NE(stream, nullptr);
    auto streams = taven_sim::Streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].stream, stream);
    EXPECT_EQ(streams[0].group, group_);
    EXPECT_EQ(streams[0].context, ctx_);
    rtContext_t current = ctx_;
    ASSERT_EQ(rtCtxGetCurrent(&current), RT_ERROR_NONE);
    EXPECT_EQ(current, nullptr);  // the caller's context is back
    EXPECT_NE(pool.Alloc(), stream);
    EXPECT_EQ(StreamCount(), 2u);
  }
  EXPECT_EQ(StreamCount(), 0u);
}

// A pool that cannot grow for lack of host memory makes no stream (it would
// be lost without its place in the pool) and answers: null with its line
// when it has none, its least-used stream otherwise.
TEST_F(StreamPoolTest, APoolThatCannotGrowMakesNoStreamAndAnswers) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  {
    SteamRepo pool;
    pool.Init(group_, ctx_, 2);
    ovra_test::FailNthAllocation(0);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_TRUE(ovra_test::DisarmAllocationFault());
    EXPECT_EQ(StreamCount(), 0u) << "a stream without its place in the pool would be lost";
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"Catch oom exception."});
    EXPECT_EQ(ovra_test::ReportsOf("Catch oom exception."), (std::vector<ovra_test::Site>{{"Alloc", "SteamRepo.cpp"}}));
    rtStream_t first = pool.Alloc();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(StreamCount(), 1u);
    taven_sim::ResetCaptures();
    ovra_test::FailNthAllocation(0);
    EXPECT_EQ(pool.Alloc(), first) << "shared while the pool cannot grow";
    EXPECT_TRUE(ovra_test::DisarmAllocationFault());
    EXPECT_EQ(StreamCount(), 1u);
    EXPECT_TRUE(taven_sim::Logs().empty());
  }
  EXPECT_EQ(StreamCount(), 0u);
}

TEST_F(StreamPoolTest, AllocSharesTheLeastUsedStreamOnceTheLimitIsReached) {
  SteamRepo pool;
  pool.Init(group_, ctx_, 3);
  rtStream_t s1 = pool.Alloc();
  rtStream_t s2 = pool.Alloc();
  rtStream_t s3 = pool.Alloc();
  EXPECT_EQ(pool.Alloc(), s1);  // all had one user: the earliest wins
  pool.Free(s2);
  EXPECT_EQ(pool.Alloc(), s2);  // now the only one with no user
  EXPECT_EQ(pool.Alloc(), s2);  // s2 and s3 have one user each, s2 is earlier
  EXPECT_EQ(pool.Alloc(), s3);

  // Streams the pool never made change nothing.
  rtStream_t foreign = nullptr;
  ASSERT_EQ(rtStreamCreate(&foreign, 0), RT_ERROR_NONE);
  pool.Free(foreign);
  pool.Free(nullptr);
  EXPECT_EQ(pool.Alloc(), s1);
  EXPECT_EQ(StreamCount(), 4u);
  EXPECT_EQ(rtStreamDestroy(foreign), RT_ERROR_NONE);
}

TEST_F(StreamPoolTest, GetGoesRoundRobinWhateverTheUsers) {
  SteamRepo pool;
  pool.Init(group_, ctx_, 3);
  std::vector<rtStream_t> made = {pool.Alloc(), pool.Alloc(), pool.Alloc()};
  for (int i = 0; i < 4; ++i) pool.Alloc();  // users differ now
  pool.Free(made[0]);
  std::vector<rtStream_t> got;
  for (int i = 0; i < 7; ++i) got.push_back(pool.Get());
  EXPECT_EQ(got, (std::vector<rtStream_t>{made[0], made[1], made[2], made[0], made[1], made[2], made[0]}));
}

TEST_F(StreamPoolTest, ALimitOfZeroBehavesAsOne) {
  SteamRepo pool;
  pool.Init(group_, ctx_, 0);
  rtStream_t first = pool.Alloc();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(pool.Alloc(), first);
  EXPECT_EQ(StreamCount(), 1u);
}

TEST_F(StreamPoolTest, EmptyPoolFailuresAreReported) {
  SteamRepo pool;
  pool.Init(group_, ctx_, 2);
  EXPECT_EQ(pool.Get(), nullptr);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Get one stream failed, stream vector is empty."}));

  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtStreamCreateByGrp", 1, 5);
  EXPECT_EQ(pool.Alloc(), nullptr);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Call rtStreamCreateByGrp failed, runtime result = 5."}));
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);

  // With a stream in the pool a failed creation falls back to it silently.
  rtStream_t first = pool.Alloc();
  ASSERT_NE(first, nullptr);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtStreamCreateByGrp", 1, 5);
  EXPECT_EQ(pool.Alloc(), first);
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
}

// Registered once per chip type (TAVEN_SIM_CHIP_TYPE), filtered to this test.
TEST_F(StreamPoolTest, ChipEditionLimitsEachPool) {
  const std::map<uint32_t, std::vector<uint32_t>> limits = {{5, {10, 4, 28}}, {7, {2, 1, 2}}, {8, {2, 1, 2}}};
  const uint32_t chip = ovra::PlatformInfo::Instance().GetChipType();
  auto expected = limits.find(chip);
  ASSERT_NE(expected, limits.end()) << "chip type " << chip;

  Ovra::StreamAllocator allocator(group_, ctx_);
  EXPECT_EQ(allocator.GetStmLimit(Ovra::STREAM_OTHER), 1u);
  EXPECT_EQ(allocator.Alloc(Ovra::STREAM_OTHER), nullptr);
  for (uint32_t type = 0; type < 3; ++type) {
    const auto streamType = static_cast<Ovra::StreamType>(type);
    const uint32_t limit = expected->second[type];
    EXPECT_EQ(allocator.GetStmLimit(streamType), limit);
    size_t before = StreamCount();
    rtStream_t first = allocator.Alloc(streamType);
    for (uint32_t i = 1; i < limit; ++i) allocator.Alloc(streamType);
    EXPECT_EQ(StreamCount() - before, limit) << "type " << type;
    // One more channel than streams shares the first stream.
    EXPECT_EQ(allocator.Alloc(streamType), first) << "type " << type;
    EXPECT_EQ(StreamCount() - before, limit);
  }
}

}  // namespace
