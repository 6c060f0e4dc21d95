// Send batches: the limits of one batch, how the manager hands out slices of
// a device's two batches, and the last writer's send.
#include "hdc/ovra_hdc_msg_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "sim_fixture.h"

namespace {

using ovra::OvraHdcMsgBuffer;
using ovra::OvraHdcMsgBufferManager;

// The request count at the time of the refusal follows this prefix, whichever of the two limits
// refused.
constexpr char kFullLine[] = "ReservedBufferSpace msg num reach to max, num: ";

class HdcBatchTest : public ovra_test::SimTest {};

TEST_F(HdcBatchTest, ABatchTakesEightRequestsAndOneByteLessThanItsBuffer) {
  OvraHdcMsgBuffer batch;
  // Slices are packed back to back without padding: request i starts at byte 20 * i, and the
  // eighth ends at 160.
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(batch.Reserve(20), batch.Data() + 20 * i);
  EXPECT_EQ(batch.Reserve(20), nullptr);  // bytes remain, but not a ninth request
  EXPECT_EQ(batch.MsgCount(), 8u);
  EXPECT_EQ(batch.UsedBytes(), 160u);
  EXPECT_EQ(batch.PendingWriters(), 8u);

  OvraHdcMsgBuffer whole;
  EXPECT_EQ(whole.Reserve(OvraHdcMsgBuffer::kMaxUsedBytes), whole.Data());  // 262,111 bytes
  EXPECT_EQ(whole.Reserve(1), nullptr);

  // The sum of used and requested bytes must stay below the buffer size: 262,000 + 112 = 262,112
  // is refused, 262,000 + 111 = 262,111 is taken. The refusal in between changes nothing, so the
  // next slice still starts at 262,000.
  OvraHdcMsgBuffer nearlyFull;
  ASSERT_NE(nearlyFull.Reserve(262000), nullptr);
  EXPECT_EQ(nearlyFull.Reserve(112), nullptr);  // would reach 262,112
  EXPECT_EQ(nearlyFull.Reserve(111), nearlyFull.Data() + 262000);

  // Being empty does not help a request as large as the whole buffer. It is the fourth refusal of
  // this test, logged with count 0 after those with 8, 1 and 1.
  OvraHdcMsgBuffer empty;
  EXPECT_EQ(empty.Reserve(OvraHdcMsgBuffer::kBufferBytes), nullptr);
  // Both limits log the same debug line with the request count.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kDebug),
            (std::vector<std::string>{std::string(kFullLine) + "8", std::string(kFullLine) + "1",
                                      std::string(kFullLine) + "1", std::string(kFullLine) + "0"}));
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::ClearLogs();
  EXPECT_EQ(empty.Reserve(OvraHdcMsgBuffer::kBufferBytes), nullptr);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

// Emptying a batch resets its counters but leaves its bytes. A writer has to fill its whole slice,
// or what an earlier request left there, such as the 0x77 in byte 23, goes out with the new one.
TEST_F(HdcBatchTest, ABatchStartsZeroFilledAndIsNotClearedWhenEmptied) {
  OvraHdcMsgBuffer batch;
  const uint8_t* data = batch.Data();
  size_t nonZero = 0;
  for (uint32_t i = 0; i < OvraHdcMsgBuffer::kBufferBytes; ++i) nonZero += data[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  uint8_t* slice = batch.Reserve(24);
  slice[23] = 0x77;
  EXPECT_TRUE(batch.FinishSlice([](const uint8_t*, uint32_t) { return true; }));
  EXPECT_EQ(batch.UsedBytes(), 0u);
  EXPECT_EQ(batch.Reserve(24), data);
  EXPECT_EQ(data[23], 0x77);
}

TEST_F(HdcBatchTest, TheLastWriterSendsTheBatchAndEmptiesIt) {
  const struct {
    const char* name;
    bool sendResult;
  } cases[] = {{"send succeeds", true}, {"send fails", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OvraHdcMsgBuffer batch;
    uint8_t* first = batch.Reserve(30);
    uint8_t* second = batch.Reserve(50);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    // Records pointer and length only, which is enough to show that one send covers both slices
    // from the start of the buffer: 30 + 50 = 80 bytes.
    std::vector<std::pair<const uint8_t*, uint32_t>> sends;
    auto send = [&](const uint8_t* data, uint32_t length) {
      EXPECT_TRUE(batch.IsSending());
      sends.emplace_back(data, length);
      return c.sendResult;
    };
    // Pending writers drop from 2 to 1, so send is not called. The result is true even in the
    // failing case: to an earlier writer it says nothing about whether its bytes were sent.
    EXPECT_TRUE(batch.FinishSlice(send));  // a later writer sends
    EXPECT_TRUE(sends.empty());
    // The count reaches 0, so this call runs send and passes its result on. The batch is emptied
    // either way; after a failure the requests are gone from it and are not kept for a retry.
    EXPECT_EQ(batch.FinishSlice(send), c.sendResult);
    EXPECT_EQ(sends, (std::vector<std::pair<const uint8_t*, uint32_t>>{{batch.Data(), 80}}));
    EXPECT_FALSE(batch.IsSending());
    EXPECT_EQ(batch.UsedBytes(), 0u);
    EXPECT_EQ(batch.MsgCount(), 0u);
    EXPECT_EQ(batch.PendingWriters(), 0u);
    EXPECT_EQ(batch.Reserve(8), batch.Data());  // usable again after a failed send too
  }
}

TEST_F(HdcBatchTest, FirstAllocationMakesTheDevicesTwoBatchesLaterOnesKeepThem) {
  // Looking up a device's batches does not create them; the first allocation does. Device 1123 is
  // the highest index accepted, as the next test shows by having 1124 refused.
  OvraHdcMsgBufferManager manager;
  EXPECT_TRUE(manager.BuffersOf(1123).empty());
  auto first = manager.AllocHdcMsgBuffer(1123, 40);
  const auto made = manager.BuffersOf(1123);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_NE(made[0], made[1]);
  EXPECT_EQ(first.second, made[0]);
  EXPECT_EQ(first.first, made[0]->Data());
  manager.CheckAndCreateHdcMsgBuffer(1123);
  auto second = manager.AllocHdcMsgBuffer(1123, 40);
  // Compares shared pointers, so it proves that the same two objects are still in place. Replacing
  // them would cut the manager off from slices already handed out.
  EXPECT_EQ(manager.BuffersOf(1123), made);
  EXPECT_EQ(second.first, made[0]->Data() + 40);
  EXPECT_TRUE(manager.BuffersOf(0).empty());  // other devices untouched
}

TEST_F(HdcBatchTest, RequestsNoBatchCanTakeGetTheEmptyPairAtOnce) {
  OvraHdcMsgBufferManager manager;
  // Two lengths that even an empty batch refuses, so waiting for a send to free space could not
  // help, and the device indexes just outside 0 to 1123.
  const struct {
    int32_t device;
    uint32_t n;
  } cases[] = {{0, OvraHdcMsgBuffer::kBufferBytes}, {0, 0xFFFFFFFF}, {-1, 20}, {1124, 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    SCOPED_TRACE(c.n);
    // A spinning allocator would never return: bound the wait.
    auto pending = std::async(std::launch::async, [&] { return manager.AllocHdcMsgBuffer(c.device, c.n); });
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto pair = pending.get();
    EXPECT_EQ(pair.first, nullptr);
    EXPECT_EQ(pair.second, nullptr);
  }
  EXPECT_TRUE(manager.BuffersOf(-1).empty());
  EXPECT_TRUE(manager.BuffersOf(1124).empty());
  auto largest = manager.AllocHdcMsgBuffer(0, OvraHdcMsgBuffer::kMaxUsedBytes);
  EXPECT_NE(largest.first, nullptr);
}

// Batches are tried in order, from the first one each time. After 262,000 bytes a request for 112
// spills into the second batch at offset 0, yet the later one for 111 goes back to the first and
// fills it to 262,111.
TEST_F(HdcBatchTest, ASliceThatDoesNotFitOneBatchGoesToTheOther) {
  OvraHdcMsgBufferManager manager;
  auto big = manager.AllocHdcMsgBuffer(2, 262000);
  auto next = manager.AllocHdcMsgBuffer(2, 112);
  const auto batches = manager.BuffersOf(2);
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(big.second, batches[0]);
  EXPECT_EQ(next.second, batches[1]);
  EXPECT_EQ(next.first, batches[1]->Data());
  auto small = manager.AllocHdcMsgBuffer(2, 111);  // still fits the first
  EXPECT_EQ(small.second, batches[0]);
  EXPECT_EQ(small.first, batches[0]->Data() + 262000);
}

TEST_F(HdcBatchTest, ABatchBeingSentIsSkipped) {
  OvraHdcMsgBufferManager manager;
  auto mine = manager.AllocHdcMsgBuffer(5, 20);
  // Lives outside the callback so that the slice taken during the send can be checked afterwards.
  std::pair<uint8_t*, std::shared_ptr<OvraHdcMsgBuffer>> during;
  // While the last writer sends the first batch (holding its mutex), a
  // poster is served by the other batch.
  EXPECT_TRUE(mine.second->FinishSlice([&](const uint8_t*, uint32_t) {
    // Runs inside the send, on the sending thread. Waiting here for the first batch could not end,
    // because the send returns only after this allocation does.
    during = manager.AllocHdcMsgBuffer(5, 20);
    return true;
  }));
  const auto batches = manager.BuffersOf(5);
  EXPECT_EQ(during.second, batches[1]);
  EXPECT_EQ(during.first, batches[1]->Data());
}

TEST_F(HdcBatchTest, ExhaustedMemoryWhileMakingBatchesKeepsNoneAndLogsHowManyWereMade) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "allocation faults need the replaced operator new";
  OvraHdcMsgBufferManager manager;
  std::set<std::string> lines;
  // Fails allocation 0, then 1, and so on, until a run gets through before the armed fault is
  // reached. Each failed run must leave the device without batches, so the next one starts from
  // scratch.
  for (int n = 0;; ++n) {
    taven_sim::ClearLogs();
    ovra_test::FailNthAllocation(n);
    auto pair = manager.AllocHdcMsgBuffer(7, 20);
    if (!ovra_test::DisarmAllocationFault()) {
      EXPECT_NE(pair.first, nullptr);  // every allocation passed: both made
      break;
    }
    EXPECT_EQ(pair.first, nullptr);
    EXPECT_TRUE(manager.BuffersOf(7).empty());
    for (const std::string& line : ovra_test::LogMessages(taven_sim::kError)) lines.insert(line);
  }
  // The number tells how many batches existed when memory ran out. With 1 the first batch had been
  // made and was dropped again, so a device has two batches or none. The set merges runs that log
  // the same line.
  EXPECT_EQ(lines, (std::set<std::string>{"Make shared failed, buffer_num = 0", "Make shared failed, buffer_num = 1"}));
  EXPECT_EQ(manager.BuffersOf(7).size(), 2u);
}

}  // namespace
