// The vision task results and flow control: the manager's lookups, slot
// costs and limits, reservations with their lines and wake-ups, results by
// task id, collection with time-out and device loss, clearing, and the
// transport's type-4013 delivery.
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hdc/vpc_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_wire.h"
#include "log_site.h"
#include "use_chip.h"

namespace ovra_test {
namespace {

using ovra::HistogramAddr;
using ovra::VpcChanContext;
using ovra::VpcChanMgr;

// PopFrame's answers as the tests below see them: kIllegal for a task id that is not registered,
// kBufEmpty when the wait ends without a result, kNotReady when the device connection is gone.
constexpr uint32_t kIllegal = 0xA0078003u;
constexpr uint32_t kBufEmpty = 0xA007800Eu;
constexpr uint32_t kNotReady = 0xA0078010u;
// The limit is part of the text, so this matches only while the channel's threshold is 32, which
// SetUp sets.
const char kSingleFull[] =
    "the number of tasks has reached max value(32), please use GetProcessResult before sending new task!";

// A result payload of `size` bytes for `taskId`: byte i of the body is
// (i + seed) & 0xFF.
WireBytes Result(uint32_t taskId, uint32_t seed, size_t size = VpcChanContext::kResultPayloadBytes) {
  // The index counts from the start of the payload, not of the body: with seed 3 the first byte
  // after the four id bytes is 4 + 3 = 7. `size` must be at least 4 to hold the id.
  WireBytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i + seed);
  // Written after the fill, which would otherwise overwrite the id that PushFrame files the result
  // under.
  std::memcpy(bytes.data(), &taskId, sizeof(taskId));
  return bytes;
}

// Returns whether PushFrame took the result. The payload is gone when this returns, so tests that
// collect later also show that the channel keeps its own copy. The return code travels beside the
// payload, not in it.
bool Push(VpcChanContext& chan, uint32_t taskId, uint32_t retCode = 0, uint32_t seed = 0) {
  const WireBytes payload = Result(taskId, seed);
  return chan.PushFrame(retCode, payload.data(), static_cast<uint32_t>(payload.size()));
}

// Gives each test channel 9 of device 0, connected, empty and limited to 32 slots. Tests take
// slots with Send, store results with Push and take them back with Collect. WaitSenders lets a
// test be sure that another thread is blocked before it does what should wake it.
class VpcQueueTest : public HdcTest {
 public:
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_TRUE(hdc_->Connect(0));
    chan_ = VpcChanMgr::GetInstance().GetVpcChan(0, 9);
    ASSERT_NE(chan_, nullptr);
    // The context comes from the singleton manager and outlives a test, so tasks, results or slots
    // left by another test on this channel must go first.
    chan_->ClearAll();
    chan_->SetChnQueueThreshold(32);
    // Last, so that lines logged by the setup itself, such as the one for the new threshold, do
    // not enter a test's counts.
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    chan_->ClearAll();
    HdcTest::TearDown();
  }
  // Reserves and registers tasks first to first + count - 1.
  void Send(uint32_t first, uint32_t count) {
    // Time-out 0 makes a full channel fail here instead of blocking. A failed ASSERT leaves only
    // this helper: the calling test runs on with fewer tasks than it asked for.
    for (uint32_t id = first; id < first + count; ++id) {
      ASSERT_TRUE(chan_->WaitForSend(0));
      chan_->InsertTaskID(id);
    }
  }
  // Returns PopFrame's own answer, 0 on success. The code that came with the result goes to
  // `retCode`, so a successful collection can still deliver a non-zero code. Left-out outputs are
  // replaced by locals, so PopFrame is never handed null.
  uint32_t Collect(uint32_t taskId, int32_t timeoutMs = 0, uint32_t* retCode = nullptr,
                   HistogramAddr* body = nullptr) {
    uint32_t code = 0;
    HistogramAddr scratch{};
    const uint32_t ret = chan_->PopFrame(taskId, retCode != nullptr ? retCode : &code,
                                         body != nullptr ? body : &scratch, timeoutMs);
    return ret;
  }
  // Waits until `count` senders are blocked in a reservation.
  bool WaitSenders(uint32_t count) {
    const auto start = std::chrono::steady_clock::now();
    while (chan_->WaitSendCntForTest() != count) {
      // Bounded, so a sender that never blocks, or has already returned, fails the test instead of
      // hanging it.
      if (MsSince(start) > 5000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // Owned by the manager; the fixture only borrows it.
  VpcChanContext* chan_ = nullptr;
};

// ---------------------------------------------------------------------------
// Manager.

TEST_F(VpcQueueTest, LookupsRefuseDevicesAbove1123AndChannelsAbove255WithTheirTexts) {
  // 1123 and 255 are the highest values accepted, and a repeated lookup yields the same context
  // rather than a new one.
  EXPECT_EQ(VpcChanMgr::GetInstance().GetVpcChan(1123, 255), VpcChanMgr::GetInstance().GetVpcChan(1123, 255));
  EXPECT_EQ(VpcChanMgr::GetInstance().GetVpcChan(0, 9)->Chnl(), 9);
  EXPECT_TRUE(taven_sim::Reports().empty());

  EXPECT_EQ(VpcChanMgr::GetInstance().GetVpcChan(1124, 0), nullptr);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"invalid device, devId: 1124. It should be [0, 1123]"});
  EXPECT_EQ(OnlyReport().code, "EN9999");

  // Drops the report of the refused device, since the check below expects a single one.
  taven_sim::ResetCaptures();
  EXPECT_EQ(VpcChanMgr::GetInstance().GetVpcChan(0, 256), nullptr);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            std::vector<std::string>{"An error occurred on channel resource 256. Reason: invalid channel 256, it should be [0, 255]"});
  const taven_sim::Report report = OnlyReport();
  EXPECT_EQ(report.code, "EN0005");
  EXPECT_EQ(KeyValues(report),
            (std::vector<std::string>{"channel=256", "reason=invalid channel 256, it should be [0, 255]"}));
}

// ---------------------------------------------------------------------------
// Costs and limits.

TEST_F(VpcQueueTest, ABatchCostsItsLargestEvenGroupOfAtMostTen) {
  // The batch is split into the fewest groups of at most ten, and the cost is the largest group
  // when they are as even as possible. 11 makes 2 groups, the larger of 6; 21 makes 3 groups of 7;
  // 256 makes 26 groups, the largest of 10. The last case covers overflow: adding 9 to it in 32
  // bits to round up would wrap to 8 and give no group at all.
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {{1, 1},   {9, 9},   {10, 10}, {11, 6},         {19, 10},
                                                            {20, 10}, {21, 7},  {100, 10}, {256, 10},      {0xFFFFFFFFu, 10}};
  for (const auto& c : cases) EXPECT_EQ(VpcChanContext::CalcTaskCost(c.first), c.second) << c.first;
}

TEST_F(VpcQueueTest, TheLimitIsClampedAndANewContextStartsByChipType) {
  // Values outside 10 to 350 move to the nearer bound, except 0, which gives 32 here.
  const std::vector<std::pair<uint32_t, uint32_t>> cases = {{0, 32}, {5, 10}, {10, 10}, {350, 350}, {351, 350}};
  for (const auto& c : cases) {
    // Needed in each round: 5 and 10 both log a threshold of 10, so the second would otherwise
    // count two lines.
    taven_sim::ClearLogs();
    chan_->SetChnQueueThreshold(c.first);
    EXPECT_EQ(chan_->QueueThresholdForTest(), c.second) << c.first;
    EXPECT_EQ(CountLogs("queue threadshold is " + std::to_string(c.second), taven_sim::kInfo), 1u);
  }
  for (const auto& chip : std::vector<std::pair<uint32_t, uint32_t>>{{4, 32}, {2, 350}}) {
    UseChip(chip.first);
    // Built after the chip is chosen, because the starting limit is picked on construction. The
    // manager's context would show the limit set by SetUp instead.
    VpcChanContext fresh;
    EXPECT_EQ(fresh.QueueThresholdForTest(), chip.second) << chip.first;
  }
}

// ---------------------------------------------------------------------------
// Reservations.

TEST_F(VpcQueueTest, AFullChannelFailsAtOnceAtZeroAfterTheTimeOutOrAsSoonAsAResultIsCollected) {
  Send(1, 32);
  EXPECT_EQ(chan_->TaskCntForTest(), 32u);
  // The lines name the reservation asked for.
  const std::vector<Site> waitForSend{{"WaitForSend", "vpc_chan_mgr_hdc.cpp"}};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(chan_->WaitForSend(0).result, ovra::SendTicket::Result::kFull);
  EXPECT_LT(MsSince(start), 50);
  // Refusing at once logs an error; giving up after a wait logs the same text as a warning, as
  // checked further down.
  EXPECT_EQ(LineSitesOf(taven_sim::kError, kSingleFull), waitForSend);

  start = std::chrono::steady_clock::now();
  EXPECT_EQ(chan_->WaitForSend(100).result, ovra::SendTicket::Result::kFull);
  // A few milliseconds below the time-out, to leave slack for the clock.
  EXPECT_GE(MsSince(start), 95);
  EXPECT_EQ(LineSitesOf(taven_sim::kWarn, kSingleFull), waitForSend);
  EXPECT_EQ(chan_->WaitSendCntForTest(), 0u);

  auto sender = std::async(std::launch::async, [this] { return chan_->WaitForSend(5000); });
  ASSERT_TRUE(WaitSenders(1));
  // Storing a result frees no slot. The sender gets its room only from the collection below.
  ASSERT_TRUE(Push(*chan_, 4));
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(Collect(4), 0u);
  EXPECT_TRUE(sender.get());
  EXPECT_LT(MsSince(start), 1000);
  // One slot came back and the woken sender took it: 32 - 1 + 1.
  EXPECT_EQ(chan_->TaskCntForTest(), 32u);
}

TEST_F(VpcQueueTest, BatchReservationsWarnWithTheirOwnLinesAndTakeTheBatchCost) {
  const std::string base = "the number of tasks has reached max value(32), please use GetProcessResult";
  const std::vector<Site> batchWaitForSend{{"BatchWaitForSend", "vpc_chan_mgr_hdc.cpp"}};
  Send(1, 25);
  // Seven slots are free, but a batch is never given part of its cost: 25 + 10 is above 32.
  EXPECT_FALSE(chan_->BatchWaitForSend(20, 0));  // needs 10
  EXPECT_EQ(LineSitesOf(taven_sim::kWarn, "In batch interface, " + base + "!"), batchWaitForSend);
  EXPECT_FALSE(chan_->BatchWaitForSend(20, 30));
  EXPECT_EQ(LogMessages(taven_sim::kWarn).back(), base + "!");
  EXPECT_EQ(LineSitesOf(taven_sim::kWarn, base + "!"), batchWaitForSend);

  // Without limit: one warning before the wait, woken by the collection of
  // three tasks.
  taven_sim::ClearLogs();
  auto sender = std::async(std::launch::async, [this] { return chan_->BatchWaitForSend(20, -1); });
  ASSERT_TRUE(WaitSenders(1));
  EXPECT_EQ(LogMessages(taven_sim::kWarn), std::vector<std::string>{base});
  EXPECT_EQ(LineSitesOf(taven_sim::kWarn, base), batchWaitForSend);
  // It takes all three: after two collections 23 + 10 = 33 is still too many, after the third 22 +
  // 10 = 32 just fits.
  for (uint32_t id : {1u, 2u, 3u}) {
    ASSERT_TRUE(Push(*chan_, id));
    ASSERT_EQ(Collect(id), 0u);
  }
  EXPECT_TRUE(sender.get());
  EXPECT_EQ(chan_->TaskCntForTest(), 32u);
}

// A sender waiting for a slot takes the one a collection or a give-back
// frees. A clear (the channel's destroy, or a create's start) ends it
// without a slot: the slots it frees are the next life's, and the sender's
// task would go to a channel created again.
TEST_F(VpcQueueTest, AWaitingSenderIsWokenByACollectionOrAGiveBackAndEndedByAClear) {
  // `room` tells whether the sender ends with a slot. The slot counts include the one it then
  // takes: a batch give-back of 3 leaves 32 - 3 + 1 = 30, while after a clear the sender takes
  // nothing and 0 remain.
  const struct {
    const char* name;
    std::function<void(VpcQueueTest&)> wake;
    bool room;
    uint32_t slots;  // in use afterwards
  } wakers[] = {
      {"collection", [](VpcQueueTest& t) { ASSERT_TRUE(Push(*t.chan_, 1)); ASSERT_EQ(t.Collect(1), 0u); }, true, 32},
      {"give-back", [](VpcQueueTest& t) { t.chan_->SubtractTask(); }, true, 32},
      {"batch give-back", [](VpcQueueTest& t) { t.chan_->SubtractBatchTask(3); }, true, 30},
      {"clear", [](VpcQueueTest& t) { t.chan_->ClearAll(); }, false, 0},
      {"create's start",
       [](VpcQueueTest& t) { ASSERT_TRUE(t.chan_->StartFor(ovra::OvraDevHdc::GetHdcDevice()->Generation(0))); },
       false, 0},
  };
  for (const auto& waker : wakers) {
    SCOPED_TRACE(waker.name);
    // Each waker leaves the channel in a different state, so every round starts from an empty one
    // and fills it again.
    chan_->ClearAll();
    Send(1, 32);
    taven_sim::ClearLogs();
    auto sender = std::async(std::launch::async, [this] { return chan_->WaitForSend(-1); });
    ASSERT_TRUE(WaitSenders(1));
    waker.wake(*this);
    EXPECT_EQ(sender.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const ovra::SendTicket ticket = sender.get();
    EXPECT_EQ(static_cast<bool>(ticket), waker.room);
    // Ended() sets a clear apart from the other ways to get no slot, such as a full channel or a
    // lost connection.
    EXPECT_EQ(ticket.Ended(), !waker.room);
    EXPECT_EQ(chan_->WaitSendCntForTest(), 0u);
    EXPECT_EQ(chan_->TaskCntForTest(), waker.slots);
    EXPECT_EQ(CountLogs("vpc channel cleared while a task waited for its slots, chnl: 9", taven_sim::kWarn),
              waker.room ? 0u : 1u);
  }
}

// Senders waiting without limit on a full channel end with the connection
// they began under, lost or dropped, within about one wait slice, and take
// no slot.
TEST_F(VpcQueueTest, AWaitingSenderEndsWithItsConnection) {
  const std::vector<std::pair<std::string, std::function<void()>>> ends = {
      {"device lost", [] { ASSERT_TRUE(taven_sim::CloseHdcSessions(0)); }},
      {"disconnected", [this] { hdc_->Disconnect(0); }},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.first);
    // The first case leaves the device dead, so the old connection is dropped and the agent
    // started again before the next case can connect.
    if (!hdc_->IsAlive(0)) {
      hdc_->Disconnect(0);
      ASSERT_TRUE(taven_sim::StartHdcAgent(0));
      ASSERT_TRUE(hdc_->Connect(0));
    }
    chan_->ClearAll();
    Send(1, 32);
    // Read before the connection ends: the ticket must name the connection the sender began under.
    const uint64_t generation = hdc_->Generation(0);
    auto single = std::async(std::launch::async, [this] { return chan_->WaitForSend(-1); });
    auto batch = std::async(std::launch::async, [this] { return chan_->BatchWaitForSend(3, -1); });
    EXPECT_TRUE(WaitSenders(2));
    const auto start = std::chrono::steady_clock::now();
    end.second();
    for (auto* sender : {&single, &batch}) {
      const bool ended = sender->wait_for(std::chrono::seconds(3)) == std::future_status::ready;
      // Without this a sender that missed the loss would block get() below for good, as it waits
      // without limit.
      if (!ended) chan_->ClearAll();  // room ends it in any case
      EXPECT_TRUE(ended) << "a sender did not end with its connection";
      const ovra::SendTicket ticket = sender->get();
      EXPECT_EQ(ticket.result, ovra::SendTicket::Result::kLost);
      EXPECT_EQ(ticket.generation, generation);
    }
    EXPECT_LT(MsSince(start), 1000);
    // Losing the connection gives no slots back; the 32 tasks keep theirs until they are collected
    // or cleared.
    EXPECT_EQ(chan_->TaskCntForTest(), 32u);
    EXPECT_EQ(chan_->WaitSendCntForTest(), 0u);
  }
}

TEST_F(VpcQueueTest, GiveBacksNeverTakeTheCountBelowZero) {
  // Models give-backs that arrive after a clear has already set the count to 0. Going below that
  // in an unsigned count would wrap to a huge number, and the reservation at the end would find
  // the channel full.
  Send(1, 2);
  chan_->ClearAll();
  chan_->SubtractTask();
  chan_->SubtractBatchTask(20);
  EXPECT_EQ(chan_->TaskCntForTest(), 0u);
  EXPECT_TRUE(chan_->WaitForSend(0));
  EXPECT_EQ(chan_->TaskCntForTest(), 1u);
}

// ---------------------------------------------------------------------------
// Results.

TEST_F(VpcQueueTest, AResultIsCollectedByItsTaskIdWithItsCodeAndBody) {
  // Pushed before its registration: waits in the table.
  ASSERT_TRUE(Push(*chan_, 5, 0x77, 3));
  // Registering after the result has come is fine: results are stored by id whether or not the id
  // is known yet.
  Send(5, 1);
  uint32_t retCode = 0;
  HistogramAddr body{};
  EXPECT_EQ(Collect(5, 0, &retCode, &body), 0u);
  EXPECT_EQ(retCode, 0x77u);
  const WireBytes expected = Result(5, 3);
  // Skips the four id bytes, which are not part of the body handed out.
  EXPECT_EQ(std::memcmp(&body, expected.data() + 4, sizeof(body)), 0);
  EXPECT_EQ(chan_->TaskCntForTest(), 0u);

  // Time-out 0 before the result, then again after it.
  Send(6, 1);
  // An early attempt keeps the task registered and its slot taken, which is why the same id can be
  // collected below.
  EXPECT_EQ(Collect(6), kBufEmpty);
  EXPECT_TRUE(taven_sim::Reports().empty());
  ASSERT_TRUE(Push(*chan_, 6, 9));
  EXPECT_EQ(Collect(6, 0, &retCode), 0u);
  EXPECT_EQ(retCode, 9u);

  // A collector waiting without limit gets its result as soon as it comes.
  Send(7, 1);
  auto collector = std::async(std::launch::async, [this, &retCode] { return Collect(7, -1, &retCode); });
  const auto start = std::chrono::steady_clock::now();
  // Makes sure the collector is already blocked, so that the push has to wake it and is not merely
  // found on entry.
  while (chan_->WaitingCollectorsForTest() != 1) {
    ASSERT_LT(MsSince(start), 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(Push(*chan_, 7, 4));
  EXPECT_EQ(collector.get(), 0u);
  // The collector's thread writes retCode, so it may be read only after get() has returned.
  EXPECT_EQ(retCode, 4u);
}

TEST_F(VpcQueueTest, CollectingAnUnregisteredTaskIsRefusedAndChangesNothing) {
  // Registers 8 but stores a result for 7: a stored result alone does not make an id collectable.
  Send(8, 1);
  ASSERT_TRUE(Push(*chan_, 7));
  EXPECT_EQ(Collect(7), kIllegal);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            std::vector<std::string>{"value [7] for [task_id] is invalid. channel id 9 doesn't have this task id"});
  const taven_sim::Report report = OnlyReport();
  EXPECT_EQ(report.code, "EN0001");
  EXPECT_EQ(KeyValues(report), (std::vector<std::string>{"value=7", "param=task_id",
                                                         "reason=channel id 9 doesn't have this task id"}));
  // The slot still counted belongs to task 8, and the result of 7 stays in the table.
  EXPECT_EQ(chan_->TaskCntForTest(), 1u);
  EXPECT_EQ(chan_->StoredForTest(), 1u);
}

TEST_F(VpcQueueTest, ABatchGivesBackItsCostAndASingleTaskOneSlot) {
  ASSERT_TRUE(chan_->BatchWaitForSend(20, 0));
  chan_->InsertTaskID(1);
  // Takes the number of items, not the cost. It ties the batch to id 1, so that collecting it
  // returns 10 slots; without it the task would count as a single one.
  chan_->SaveBatchTaskCount(20, 1);
  Send(2, 1);
  EXPECT_EQ(chan_->TaskCntForTest(), 11u);
  ASSERT_TRUE(Push(*chan_, 1));
  ASSERT_TRUE(Push(*chan_, 2));
  EXPECT_EQ(Collect(1), 0u);
  EXPECT_EQ(chan_->TaskCntForTest(), 1u);
  EXPECT_EQ(Collect(2), 0u);
  EXPECT_EQ(chan_->TaskCntForTest(), 0u);
}

TEST_F(VpcQueueTest, TheFirstOfTwoResultsIsKeptAndALateOneStaysUntilTheClear) {
  Send(3, 1);
  ASSERT_TRUE(Push(*chan_, 3, 1));
  // The second result is accepted without an error, yet the first stays in place.
  ASSERT_TRUE(Push(*chan_, 3, 2));
  uint32_t retCode = 0;
  EXPECT_EQ(Collect(3, 0, &retCode), 0u);
  EXPECT_EQ(retCode, 1u);
  ASSERT_TRUE(Push(*chan_, 3, 5));  // after its collection
  EXPECT_EQ(chan_->StoredForTest(), 1u);
  // Two tasks without results, so the clear has registrations and slots to drop as well as the
  // late result.
  Send(4, 2);
  chan_->ClearAll();
  EXPECT_EQ(CountLogs("vpc output queue is not empty, chnl: 9", taven_sim::kWarn), 1u);
  EXPECT_EQ(chan_->StoredForTest(), 0u);
  EXPECT_EQ(chan_->RegisteredForTest(), 0u);
  EXPECT_EQ(chan_->TaskCntForTest(), 0u);
  EXPECT_EQ(Collect(4), kIllegal);
}

TEST_F(VpcQueueTest, ClearAllEndsAWaitingCollectorAndAWaitingSender) {
  Send(1, 32);
  auto collector = std::async(std::launch::async, [this] { return Collect(1, -1); });
  auto sender = std::async(std::launch::async, [this] { return chan_->BatchWaitForSend(5, 10000); });
  ASSERT_TRUE(WaitSenders(1));
  const auto start = std::chrono::steady_clock::now();
  while (chan_->WaitingCollectorsForTest() != 1) {
    ASSERT_LT(MsSince(start), 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  chan_->ClearAll();
  EXPECT_EQ(collector.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A collector caught waiting by the clear answers as after a time-out. One that starts after the
  // clear gets kIllegal instead, since its id is no longer registered.
  EXPECT_EQ(collector.get(), kBufEmpty);
  EXPECT_TRUE(sender.get().Ended());
  EXPECT_EQ(chan_->WaitSendCntForTest(), 0u);
  EXPECT_EQ(chan_->TaskCntForTest(), 0u);
}

// What a sender books after its post belongs to the context it took its
// room in: once the context was cleared since (a create of the same or a
// later connection, a destroy), that sender's give-back, task id and batch
// cost are dropped, and the new channel's count and tasks stay its own.
TEST_F(VpcQueueTest, ASendersBookkeepingAfterAClearIsDropped) {
  // A ticket's `clears` marks the life of the context in which its room was taken. Passing it to
  // the bookkeeping calls lets the context recognise calls from before a clear.
  const ovra::SendTicket stale = chan_->WaitForSend(0);
  ASSERT_TRUE(stale);
  chan_->ClearAll();
  const ovra::SendTicket fresh = chan_->WaitForSend(0);
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.clears, stale.clears);
  chan_->SubtractTask(stale.clears);
  chan_->SubtractBatchTask(20, stale.clears);
  chan_->InsertTaskID(7, 0, stale.clears);
  chan_->SaveBatchTaskCount(20, 8, stale.clears);
  // If the stale give-backs counted, the slot of `fresh` would be gone and this would be 0.
  EXPECT_EQ(chan_->TaskCntForTest(), 1u);
  EXPECT_EQ(chan_->RegisteredForTest(), 0u);
  chan_->InsertTaskID(9, 0, fresh.clears);
  EXPECT_EQ(chan_->RegisteredForTest(), 1u);
  // With the current mark the same kind of call takes effect, so the drops above come from the
  // mark alone.
  chan_->SubtractTask(fresh.clears);
  EXPECT_EQ(chan_->TaskCntForTest(), 0u);
}

// A create starts the context for its connection: a start for an earlier
// connection than the last one's clears nothing and is refused.
TEST_F(VpcQueueTest, ACreatesStartIsRefusedForAnEarlierConnection) {
  const uint64_t now = hdc_->Generation(0);
  ASSERT_TRUE(chan_->StartFor(now));
  ASSERT_TRUE(chan_->WaitForSend(0));
  chan_->InsertTaskID(3);
  ASSERT_TRUE(Push(*chan_, 3));
  // Refused before anything is touched: the stored result and the registered task survive it.
  EXPECT_FALSE(chan_->StartFor(now - 1));
  EXPECT_EQ(chan_->StoredForTest(), 1u);
  EXPECT_EQ(chan_->RegisteredForTest(), 1u);
  // A start for the same connection is accepted again and clears, so only an earlier generation is
  // turned away.
  EXPECT_TRUE(chan_->StartFor(now));
  EXPECT_EQ(chan_->StoredForTest(), 0u);
  EXPECT_EQ(chan_->TaskCntForTest(), 0u);
}

TEST_F(VpcQueueTest, APayloadShorterThan3092BytesIsRefused) {
  const WireBytes shortPayload = Result(1, 0, 3091);
  EXPECT_FALSE(chan_->PushFrame(0, shortPayload.data(), 3091));
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"data size [3091] is invalid"});
  const WireBytes longPayload = Result(1, 0, 4000);
  // The size is only a lower bound: a longer payload is stored as well.
  EXPECT_TRUE(chan_->PushFrame(0, longPayload.data(), 4000));
  EXPECT_EQ(chan_->StoredForTest(), 1u);
}

TEST_F(VpcQueueTest, ACollectionOnALostDeviceAnswersNotReady) {
  Send(1, 1);
  hdc_->Disconnect(0);
  // After the disconnect, so that only what the collection itself logs and reports is counted.
  taven_sim::ResetCaptures();
  EXPECT_EQ(Collect(1, 150), kNotReady);
  EXPECT_EQ(CountLogs("device hdc connect status error", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  const std::vector<Site> popFrame{{"PopFrame", "vpc_chan_mgr_hdc.cpp"}};
  EXPECT_EQ(LineSitesOf(taven_sim::kError, "device hdc connect status error"), popFrame);
  EXPECT_EQ(ReportsOf("device hdc connect status error"), popFrame);
  // The failed collection consumes nothing: the task stays registered and keeps its slot.
  EXPECT_EQ(chan_->RegisteredForTest(), 1u);
  EXPECT_EQ(chan_->TaskCntForTest(), 1u);
}

// ---------------------------------------------------------------------------
// Delivery by the transport.

TEST_F(VpcQueueTest, TheTransportStoresResultsInTheirChannelAndLogsARefusedOne) {
  // A local, so the claim is held while both messages below are delivered.
  const SlotClaim claim(ovra::OVRA_MODE_VPC, 9);
  Send(11, 1);
  taven_sim::HdcOutput result;
  result.chnl = 9;
  result.type = 4013;
  result.ret_code = 0x33;
  result.payload = Result(11, 1);
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, result));
  uint32_t retCode = 0;
  // Delivery runs apart from the push, so the collection needs a real time-out here instead of 0.
  EXPECT_EQ(Collect(11, 2000, &retCode), 0u);
  EXPECT_EQ(retCode, 0x33u);

  result.payload.resize(3091);
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, result));
  // This line follows from PushFrame's refusal, so once it is there the size error counted below
  // has been logged too.
  ASSERT_TRUE(taven_sim::WaitForLog("vpc push stream failed, chnl: 9, size: 3091", 2000));
  EXPECT_EQ(LineSitesOf(taven_sim::kError, "vpc push stream failed, chnl: 9, size: 3091"),
            (std::vector<Site>{{"DispatchOutputMsg", "ovra_dev_hdc.cpp"}}));
  EXPECT_EQ(CountLogs("data size [3091] is invalid"), 1u);
  EXPECT_EQ(chan_->StoredForTest(), 0u);
}

}  // namespace
}  // namespace ovra_test
