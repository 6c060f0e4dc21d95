// The buffer manager: allocation through the simulated driver, guarded lists
// per model, chains and failures part-way through a list.
#include "managers/tcoresd_buf_manager.h"

#include <cstring>
#include <vector>

#include "host/tcore_context.h"
#include "model/tcoresd_model.h"
#include "tcore_fixture.h"

namespace {

using TcoreSchedule::BufManager;

// The manager comes from GetInstance(), so buffers that one test leaves guarded would still be
// listed for the next. TearDown therefore frees them all before the base fixture's own teardown.
class BufManagerTest : public tcore_test::TcoreTest {
 protected:
  void TearDown() override {
    BufManager::GetInstance().FreeAllBuf();
    tcore_test::TcoreTest::TearDown();
  }
  BufManager& buf = BufManager::GetInstance();
};

TEST_F(BufManagerTest, MallocBufInitialisesTheServiceEveryTime) {
  tcore::tcoreContext_t ctx{3, 0, 0, 0};
  tcore::tcoreSetContext(&ctx);
  Mbuf* first = buf.MallocBuf(100);
  Mbuf* second = buf.MallocBuf(200);  // halBuffInit answers 10 now: accepted
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Two allocations give two init calls: nothing remembers that the service is already up, so a
  // repeated init has to count as success.
  const auto inits = taven_sim::Calls("halBuffInit");
  ASSERT_EQ(inits.size(), 2u);
  EXPECT_EQ(inits[1].bytes, std::vector<uint8_t>(sizeof(BuffCfg), 0));
  const auto allocs = taven_sim::Calls("halMbufAllocEx");
  ASSERT_EQ(allocs.size(), 2u);
  // The upper 32 bits of the third argument carry the context's first field: 3 << 32 | 1 is
  // 12884901889.
  EXPECT_EQ(allocs[1].args, (std::vector<int64_t>{200, 64, (int64_t{3} << 32) | 1, 0}));
  uint64_t len = 0;
  ASSERT_EQ(halMbufGetDataLen(second, &len), 0);
  EXPECT_EQ(len, 200u);
  EXPECT_EQ(halMbufFree(first), 0);
  EXPECT_EQ(halMbufFree(second), 0);
  // The context set above would otherwise stay in force after the test and put its 3 into later
  // allocations.
  tcore::tcoreContext_t zero{};
  tcore::tcoreSetContext(&zero);
}

TEST_F(BufManagerTest, MallocBufFailures) {
  struct Case {
    const char* function;
    const char* message;
  };
  const Case cases[] = {
      {"halBuffInit", "halBuffInit execute failed. ret[3]"},
      {"halMbufAllocEx", "Failed to alloc mbuf, size[64], ret[3]."},
      {"halMbufSetDataLen", "Failed to set mbuf data len, ret[3]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ClearLogs();
    // One call of the named function fails with 3, the code each message repeats. The logs were
    // cleared first, so a count of 1 belongs to this row.
    taven_sim::FailCalls(c.function, 1, 3);
    EXPECT_EQ(buf.MallocBuf(64), nullptr);
    EXPECT_EQ(taven_sim::CountLogs(c.message, taven_sim::kError), 1u);
    // This matters most for halMbufSetDataLen: by then the buffer exists, so MallocBuf has to give
    // it back before returning null.
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  }
  // Here the clean-up free fails as well: the caller still gets null, and the driver's 5 appears
  // only in the log.
  taven_sim::FailCalls("halMbufSetDataLen", 1, 3);
  taven_sim::FailCalls("halMbufFree", 1, 5);
  EXPECT_EQ(buf.MallocBuf(64), nullptr);
  EXPECT_EQ(taven_sim::CountLogs("UnGuard Mbuf success but free by driver failed, ret[5].", taven_sim::kError), 1u);
}

TEST_F(BufManagerTest, GuardAndUnGuard) {
  Mbuf* mbuf = buf.MallocBuf(32);
  ASSERT_NE(mbuf, nullptr);
  // A null buffer gives 21001, a model id out of range 21008. The limit is exclusive: 1024 itself
  // is refused.
  EXPECT_EQ(buf.GuardBuf(nullptr, 1), 21001u);
  EXPECT_EQ(buf.GuardBuf(mbuf, 1024), 21008u);
  EXPECT_EQ(buf.UnGuardBuf(1, nullptr), 21001u);
  EXPECT_EQ(buf.UnGuardBuf(1024, mbuf), 21008u);
  EXPECT_EQ(buf.UnGuardBuf(1, mbuf), 0u);  // not in the list
  // The list is exact, so un-guarding a buffer that is not listed logs no error.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Guard buf failed as mbuf is null, modelId[1].", "modelId[1024] over limit [1024].",
                                      "UnGuard buf failed as mbuf is null.", "modelId[1024] over limit [1024]."}));

  TcoreSchedule::TcoreModel model;
  model.modelId = 1;
  // Guarding the same buffer twice makes two entries. The model's un-guard removes one, and
  // FreeBuf then frees the buffer through the other, which is why exactly one halMbufFree is
  // expected.
  ASSERT_EQ(buf.GuardBuf(mbuf, 1), 0u);
  ASSERT_EQ(buf.GuardBuf(mbuf, 1), 0u);
  EXPECT_EQ(model.UnGardModelBuf(mbuf), 0u);  // the first entry only
  taven_sim::ClearCalls();
  buf.FreeBuf(1);
  EXPECT_EQ(taven_sim::Calls("halMbufFree").size(), 1u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
}

TEST_F(BufManagerTest, ListsWithAndWithoutChain) {
  const uint32_t sizes[] = {16, 32, 48};
  Mbuf* out[3] = {};
  ASSERT_EQ(buf.MallocAndGuardBufList(sizes, 3, 7, false, out), 0u);
  for (Mbuf* mbuf : out) ASSERT_NE(mbuf, nullptr);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 3u);
  taven_sim::ClearCalls();
  buf.FreeBuf(7);
  // Without a chain each buffer has its own entry, hence three frees.
  EXPECT_EQ(taven_sim::Calls("halMbufFree").size(), 3u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);

  Mbuf* chain[3] = {};
  ASSERT_EQ(buf.MallocAndGuardBufList(sizes, 3, 7, true, chain), 0u);
  uint32_t num = 0;
  ASSERT_EQ(halMbufChainGetMbufNum(chain[0], &num), 0);
  EXPECT_EQ(num, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    Mbuf* member = nullptr;
    ASSERT_EQ(halMbufChainGetMbuf(chain[0], i, &member), 0);
    EXPECT_EQ(member, chain[i]);
  }
  // Only the head is guarded: un-guarding it leaves the model nothing to free.
  EXPECT_EQ(buf.UnGuardBuf(7, chain[0]), 0u);
  taven_sim::ClearCalls();
  buf.FreeBuf(7);
  EXPECT_TRUE(taven_sim::Calls("halMbufFree").empty());
  // Freeing the head releases the whole chain: one call takes the live count from 3 to 0.
  ASSERT_EQ(halMbufFree(chain[0]), 0);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);

  // A null size list is an error, but a count of zero is not, even in chain mode.
  EXPECT_EQ(buf.MallocAndGuardBufList(nullptr, 3, 7, false, out), 21008u);
  EXPECT_EQ(buf.MallocAndGuardBufList(sizes, 0, 7, true, out), 0u);
}

TEST_F(BufManagerTest, FailurePartWayKeepsTheEarlierBuffersGuarded) {
  const uint32_t sizes[] = {16, 32, 48};
  struct Case {
    bool chain;
    const char* function;
    // Number of calls that still succeed before the failing one.
    int skip;
    uint32_t result;
    uint64_t liveAfter;  // buffers still allocated, all guarded by the model
    const char* message;
  };
  // Row one: the 16-byte buffer is made, the 32-byte one fails, so 1 stays live. Row two: the
  // third allocation fails, so 2 stay. Row three: all three are allocated and the second append
  // fails; the buffer that could not be joined is freed, which leaves 2 again.
  const Case cases[] = {
      {false, "halMbufAllocEx", 1, 21003, 1, "Failed to alloc mbuf, dataSize[32], modelId[9]."},
      {true, "halMbufAllocEx", 2, 21003, 2, "Failed to alloc mbuf for model[9], size[48]."},
      {true, "halMbufChainAppend", 1, 21003, 2, "halMbufChainAppend mbuf error.ret:6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, 6, c.skip);
    Mbuf* out[3] = {};
    EXPECT_EQ(buf.MallocAndGuardBufList(sizes, 3, 9, c.chain, out), c.result);
    EXPECT_EQ(taven_sim::CountLogs(c.message, taven_sim::kError), 1u);
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), c.liveAfter);
    EXPECT_EQ(out[2], nullptr);
    if (c.chain) EXPECT_EQ(taven_sim::Calls("TcoreMonitor::SendKillMsgToHvd").size(), 1u);
    // FreeBuf reaches what is listed for model 9, so a live count of 0 afterwards proves that the
    // survivors were guarded.
    buf.FreeBuf(9);
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  }
}

TEST_F(BufManagerTest, GuardFailureFreesTheNewBuffer) {
  // The allocation succeeds and the guard then refuses model 1024. The new buffer is on no list,
  // so the function that made it must free it.
  EXPECT_EQ(buf.MallocAndGuardBuf(16, 1024), nullptr);
  EXPECT_EQ(taven_sim::CountLogs("Failed to guard mbuf for model[1024], size[16], ret[21008].", taven_sim::kError),
            1u);
  const uint32_t sizes[] = {16};
  Mbuf* current = nullptr;
  Mbuf* head = nullptr;
  // A refused guard leaves current and head null, so the caller holds no pointer to the freed
  // buffer.
  EXPECT_EQ(buf.MallocAndAppend(sizes, 0, 1024, current, head), 21008u);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(head, nullptr);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
}

TEST_F(BufManagerTest, FreeBufFailureIsAWarning) {
  ASSERT_NE(buf.MallocAndGuardBuf(16, 2), nullptr);
  ASSERT_NE(buf.MallocAndGuardBuf(16, 2), nullptr);
  // Only the first of the two frees fails. One warning and one success show that the loop goes on
  // after a failure.
  taven_sim::FailCalls("halMbufFree", 1, 8);
  buf.FreeBuf(2);
  EXPECT_EQ(taven_sim::CountLogs("Free Mbuf for model[2] by driver failed, ret[8].", taven_sim::kWarn), 1u);
  EXPECT_EQ(taven_sim::CountLogs("Free Mbuf for model[2] success.", taven_sim::kInfo), 1u);
  EXPECT_EQ(taven_sim::CountLogs("Free Mbuf for model[2] end.", taven_sim::kInfo), 1u);
  buf.FreeBuf(1024);
  EXPECT_EQ(taven_sim::CountLogs("modelId[1024] over limit [1024].", taven_sim::kError), 1u);
  // The buffer whose free failed is the driver's to reclaim now.
  taven_sim::esched::Reset();
}

}  // namespace
