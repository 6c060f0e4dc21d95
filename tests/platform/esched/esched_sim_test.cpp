// The simulated driver's event scheduling, queue subscriptions, groups and
// message buffers (taven/hal_esched.h, taven_sim/esched.h).
#include <unistd.h>

#include <cstring>
#include <vector>

#include "sim_fixture.h"
#include "taven/hal.h"
#include "taven/hal_esched.h"
#include "taven_sim/esched.h"

// Optional driver functions the stand-in leaves out: weak references read null.
extern "C" __attribute__((weak)) int halBindCgroup(int type);
extern "C" __attribute__((weak)) int halGetVdevNum(uint32_t* num);

namespace {

// Gives each test a freshly reset event scheduler and two devices, so ids 0 and 1 are valid and 2
// is the first one out of range. TearDown puts the count back to one because the simulator's state
// outlasts the fixture.
class EschedSimTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    taven_sim::esched::Reset();
    taven_sim::SetDeviceCount(2);
  }
  void TearDown() override {
    taven_sim::esched::Reset();
    taven_sim::SetDeviceCount(1);
    ovra_test::SimTest::TearDown();
  }
};

TEST_F(EschedSimTest, AttachGroupsAndPriorities) {
  EXPECT_EQ(halEschedAttachDevice(0), 0);
  EXPECT_EQ(halEschedAttachDevice(0), DRV_ERROR_ESCHED_ALREADY_ATTACHED);
  EXPECT_NE(halEschedAttachDevice(2), 0);  // beyond the device count
  EXPECT_NE(halEschedCreateGrp(1, 0, 2), 0);  // not attached
  // Accepted only because device 0 was attached above; the same call for device 1 was refused.
  EXPECT_EQ(halEschedCreateGrp(0, 0, 2), 0);
  EXPECT_EQ(halEschedSetEventPriority(0, 5, 1), 0);
  // Unlike group creation, this is accepted for a device that is not attached.
  EXPECT_EQ(halEschedSetPidPriority(1, 3), 0);
  EXPECT_EQ(taven_sim::esched::EventPriorities(0), (std::map<uint32_t, int32_t>{{5, 1}}));
  EXPECT_EQ(taven_sim::esched::PidPriority(1), 3);
  // -1 stands for a device whose priority was not set.
  EXPECT_EQ(taven_sim::esched::PidPriority(0), -1);
  EXPECT_EQ(halEschedDettachDevice(0), 0);
  EXPECT_NE(halEschedDettachDevice(0), 0);
  taven_sim::FailCalls("halEschedAttachDevice", 1, 12);
  EXPECT_EQ(halEschedAttachDevice(1), 12);
  // Device 0 was detached above, and the faulted attach must not leave device 1 listed.
  EXPECT_TRUE(taven_sim::esched::AttachedDevices().empty());
}

TEST_F(EschedSimTest, GroupQueryAndBareTgid) {
  uint32_t pid = 42;
  uint8_t out[72] = {};
  // Goes in as the room in out and comes back as the reply's length: 72 in, 36 back.
  uint32_t len = sizeof(out);
  const std::vector<uint8_t> entry = taven_sim::esched::GroupQueryEntry("g", 5);
  taven_sim::esched::SetGroupQueryReply(entry);
  ASSERT_EQ(halGrpQuery(1, &pid, sizeof(pid), out, &len), 0);
  EXPECT_EQ(len, 36u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 36), entry);
  // The first argument selects the query, and 2 is refused even though there is room for the
  // reply.
  EXPECT_NE(halGrpQuery(2, &pid, sizeof(pid), out, &len), 0);
  len = 10;  // no room for the reply
  EXPECT_NE(halGrpQuery(1, &pid, sizeof(pid), out, &len), 0);

  // The process's own id is the answer until a test sets another.
  EXPECT_EQ(drvDeviceGetBareTgid(), getpid());
  taven_sim::esched::SetBareTgid(777);
  EXPECT_EQ(drvDeviceGetBareTgid(), 777);
  // An unresolved weak function has a null address, which lets a caller test for it before
  // calling.
  EXPECT_EQ(halBindCgroup, nullptr);
  EXPECT_EQ(halGetVdevNum, nullptr);
}

TEST_F(EschedSimTest, BuffersAndChains) {
  BuffCfg cfg{};
  cfg.cfg[1].blk_size = 9;
  EXPECT_EQ(halBuffInit(&cfg), 0);
  // A repeated init is refused but still recorded, hence two captured calls.
  EXPECT_EQ(halBuffInit(&cfg), DRV_ERROR_BUFF_REPEAT_INIT);
  const auto inits = taven_sim::Calls("halBuffInit");
  ASSERT_EQ(inits.size(), 2u);
  ASSERT_EQ(inits[0].bytes.size(), 5632u);
  // Entry 1 starts at byte 88 and blk_size lies 16 bytes into it, so the 9 set above is at byte
  // 104.
  EXPECT_EQ(inits[0].bytes[88 + 16], 9);

  // Must precede the allocations, whose private area takes this size.
  taven_sim::esched::SetDefaultPrivSize(512);
  Mbuf* head = nullptr;
  Mbuf* next = nullptr;
  ASSERT_EQ(halMbufAllocEx(100, 64, 1, 0, &head), 0);
  ASSERT_EQ(halMbufAllocEx(50, 64, 1, 0, &next), 0);
  // A refused allocation leaves its output alone: next is still the 50-byte buffer in the checks
  // below.
  EXPECT_NE(halMbufAllocEx(0, 64, 1, 0, &next), 0);
  void* priv = nullptr;
  uint32_t privSize = 0;
  ASSERT_EQ(halMbufGetPrivInfo(head, &priv, &privSize), 0);
  EXPECT_EQ(privSize, 512u);
  uint64_t size = 0;
  ASSERT_EQ(halMbufGetBuffSize(next, &size), 0);
  EXPECT_EQ(size, 50u);
  // The data length may not exceed the buffer: 51 is refused for 50 bytes.
  EXPECT_NE(halMbufSetDataLen(next, 51), 0);
  ASSERT_EQ(halMbufSetDataLen(next, 20), 0);

  // From here the head owns next, and freeing the head frees both.
  ASSERT_EQ(halMbufChainAppend(head, next), 0);
  EXPECT_NE(halMbufChainAppend(head, next), 0);  // already in a chain
  uint32_t num = 0;
  ASSERT_EQ(halMbufChainGetMbufNum(head, &num), 0);
  EXPECT_EQ(num, 2u);
  Mbuf* second = nullptr;
  // Positions count from 0 with the head first, so 1 is next and 2 is past the end.
  ASSERT_EQ(halMbufChainGetMbuf(head, 1, &second), 0);
  EXPECT_EQ(second, next);
  EXPECT_NE(halMbufChainGetMbuf(head, 2, &second), 0);
  EXPECT_NE(halMbufFree(next), 0);  // goes with its head
  // Still two, so the refused free released nothing.
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 2u);
  EXPECT_EQ(halMbufFree(head), 0);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  EXPECT_NE(halMbufFree(head), 0);  // no longer live
  void* addr = nullptr;
  EXPECT_NE(halMbufGetBuffAddr(head, &addr), 0);
}

// A pool hands its most recently freed block out again only when reuse is
// on, and then cleared; a full pool is refused either way.
TEST_F(EschedSimTest, PoolBlocksAreReusedWhenAsked) {
  BuffPoolAttr attr{};
  attr.blkSize = 32;
  // Two blocks, so a third allocation finds the pool full.
  attr.blkNum = 2;
  BuffPool* pool = nullptr;
  ASSERT_EQ(halBuffCreatePool(&attr, &pool), 0);
  Mbuf* first = nullptr;
  Mbuf* second = nullptr;
  ASSERT_EQ(halMbufAllocByPool(pool, &first), 0);
  ASSERT_EQ(halMbufFree(first), 0);
  ASSERT_EQ(halMbufAllocByPool(pool, &second), 0);
  EXPECT_NE(second, first);  // off by default: a new buffer
  ASSERT_EQ(halMbufFree(second), 0);

  taven_sim::esched::SetPoolBlockReuse(true);
  Mbuf* a = nullptr;
  Mbuf* b = nullptr;
  ASSERT_EQ(halMbufAllocByPool(pool, &a), 0);
  ASSERT_EQ(halMbufAllocByPool(pool, &b), 0);
  Mbuf* full = nullptr;
  EXPECT_EQ(halMbufAllocByPool(pool, &full), DRV_ERROR_OUT_OF_MEMORY);
  void* data = nullptr;
  ASSERT_EQ(halMbufGetBuffAddr(a, &data), 0);
  // Dirties the contents and the data length, so that the clearing on reuse can be seen.
  static_cast<uint8_t*>(data)[3] = 7;
  ASSERT_EQ(halMbufSetDataLen(a, 5), 0);
  // The order matters: b goes back first and a last, so a comes out first and b second.
  ASSERT_EQ(halMbufFree(b), 0);
  ASSERT_EQ(halMbufFree(a), 0);
  // The refused second free must not queue the block twice, or the next two allocations would both
  // return a.
  EXPECT_NE(halMbufFree(a), 0);  // freed: no longer live until handed out again
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  Mbuf* again = nullptr;
  ASSERT_EQ(halMbufAllocByPool(pool, &again), 0);
  EXPECT_EQ(again, a);  // the most recently freed block
  // Not zero beforehand, so the 0 read below must come from the call.
  uint64_t len = 1;
  ASSERT_EQ(halMbufGetDataLen(again, &len), 0);
  EXPECT_EQ(len, 0u);
  ASSERT_EQ(halMbufGetBuffAddr(again, &data), 0);
  EXPECT_EQ(static_cast<uint8_t*>(data)[3], 0);
  ASSERT_EQ(halMbufAllocByPool(pool, &again), 0);
  EXPECT_EQ(again, b);
  EXPECT_EQ(halMbufAllocByPool(pool, &full), DRV_ERROR_OUT_OF_MEMORY);
  // Both blocks are live again under their old pointers, and they go back before the pool is
  // deleted.
  ASSERT_EQ(halMbufFree(a), 0);
  ASSERT_EQ(halMbufFree(b), 0);
  EXPECT_EQ(halBuffDeletePool(pool), 0);
}

}  // namespace
