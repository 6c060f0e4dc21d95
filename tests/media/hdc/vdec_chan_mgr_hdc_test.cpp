// The decode output queue: lookups of the manager, the queue's push, sender
// flow control, pop with time-out and device loss, counters, the channel's
// descriptor and its event poll, and the transport's type-16 delivery.
#include <algorithm>
#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/ovra_epoll.h"
#include "base/ovra_files.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "hdc_wire.h"
#include "log_site.h"
#include "output_queue_fixture.h"

namespace ovra_test {
namespace {

using ovra::VdecChanContext;
using ovra::VdecChanMgr;

constexpr uint32_t kBufEmpty = 0xA005800Eu;
constexpr uint32_t kNotReady = 0xA0058010u;
// The size of one record, frame and stream together; a push needs at least this much and keeps no
// more.
constexpr size_t kRecordBytes = 392;

// The 392 bytes a pop hands out, frame then stream.
WireBytes Popped(VdecChanContext& chan, uint32_t* code, int32_t timeoutMs = 0) {
  ovra::VdecOutputRecord record{};
  *code = chan.PopFrame(&record.frame, &record.stream, timeoutMs);
  // The record is compared as raw bytes, so a field moved or padded differently from the payload
  // shows up as a mismatch.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&record);
  return WireBytes(raw, raw + sizeof(record));
}

class VdecQueueTest : public OutputQueueTest<VdecChanContext> {
 protected:
  // Channel 9 of device 0 also stands as a literal in the expected texts, the slot claims and the
  // simulated frames below.
  VdecChanContext* LookUp() override { return VdecChanMgr::GetInstance().GetVdecChan(0, 9); }
  // Record i is filled from seed i, and the seed starts again at 0 with each call. That is why
  // tests can expect PatternBytes(kRecordBytes, 0) after a Fill(1). The assertion inside ends only
  // this helper, not the calling test.
  void Fill(size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const WireBytes payload = PatternBytes(kRecordBytes, static_cast<uint32_t>(i));
      ASSERT_TRUE(chan_->PushFrame(payload.data(), static_cast<uint32_t>(payload.size())));
    }
  }
};

TEST_F(VdecQueueTest, LookupsAcceptDevices0To1123AndChannels0To255) {
  EXPECT_NE(VdecChanMgr::GetInstance().GetVdecChan(1123, 255), nullptr);
  // Repeated lookups must give the same object, since callers keep the pointer and share the queue
  // behind it.
  EXPECT_EQ(VdecChanMgr::GetInstance().GetVdecChan(1123, 255), VdecChanMgr::GetInstance().GetVdecChan(1123, 255));
  EXPECT_TRUE(taven_sim::Reports().empty());

  // 1124 is the first number past the range and -1 the first below it. The full stop that ends the
  // message is part of the expected text.
  for (int32_t dev : {1124, -1}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(VdecChanMgr::GetInstance().GetVdecChan(dev, 0), nullptr);
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"invalid device, devId: " + std::to_string(dev) + "."});
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN9999");
    EXPECT_NE(report.text.find("invalid device, devId: " + std::to_string(dev) + "."), std::string::npos);
  }
  for (int32_t chnl : {256, -1}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(VdecChanMgr::GetInstance().GetVdecChan(0, chnl), nullptr);
    const std::string reason = "invalid vdec channel id, must be [0, 255]";
    EXPECT_EQ(LogMessages(taven_sim::kError),
              std::vector<std::string>{"An error occurred on channel resource " + std::to_string(chnl) +
                                       ". Reason: " + reason});
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN0005");
    EXPECT_EQ(KeyValues(report), (std::vector<std::string>{"channel=" + std::to_string(chnl), "reason=" + reason}));
  }
}

TEST_F(VdecQueueTest, TwoFirstLookupsOfADeviceGetOneTable) {
  // No other test in this file looks up these devices, so the two threads race for the first
  // lookup in each round.
  for (int32_t dev : {700, 701, 702}) {
    // Both threads spin on this flag so that their lookups begin as close together as possible.
    std::atomic<bool> go{false};
    auto lookup = [&] {
      while (!go.load()) std::this_thread::yield();
      return VdecChanMgr::GetInstance().GetVdecChan(dev, 17);
    };
    // The async policy is needed: a deferred task would run only inside get(), and the two lookups
    // would follow one another instead of racing.
    std::future<VdecChanContext*> a = std::async(std::launch::async, lookup);
    std::future<VdecChanContext*> b = std::async(std::launch::async, lookup);
    go.store(true);
    VdecChanContext* first = a.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, b.get());
    // Both callers must also see a finished object, with its channel and device numbers set, and
    // not one still being built by the other thread.
    EXPECT_EQ(first->Chnl(), 17);
    EXPECT_EQ(first->DevId(), dev);
  }
}

TEST_F(VdecQueueTest, PushTakesTheFirst392BytesAndPopsInArrivalOrder) {
  const WireBytes shorter = PatternBytes(391, 1);
  // One byte short. Beyond the refusal, the counters must not move either, so that GetRemaining
  // stays at 0.
  EXPECT_FALSE(chan_->PushFrame(shorter.data(), 391));
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"data size is invalid, size: 391"});
  EXPECT_EQ(chan_->QueuedForTest(), 0u);
  EXPECT_EQ(chan_->GetRemaining(), 0u);

  const WireBytes exact = PatternBytes(392, 2);
  const WireBytes longer = PatternBytes(500, 3);
  ASSERT_TRUE(chan_->PushFrame(exact.data(), 392));
  // Of the 500 bytes the first 392 are queued and the remaining 108 dropped.
  ASSERT_TRUE(chan_->PushFrame(longer.data(), 500));
  uint32_t code = 1;
  EXPECT_EQ(Popped(*chan_, &code), exact);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Popped(*chan_, &code), WireBytes(longer.begin(), longer.begin() + 392));
  EXPECT_EQ(code, 0u);
}

TEST_F(VdecQueueTest, WaitForSendHoldsSendersBackAtMoreThan7Records) {
  ASSERT_TRUE(hdc_->Connect(0));
  int32_t waited = -1;
  // Seven records are the most that still leave room; the eighth, added below, makes the queue
  // full for senders. Pushes are not held to this limit, as both fills succeed.
  Fill(7);
  const ovra::SendTicket room = chan_->WaitForSend(0, waited);
  EXPECT_EQ(room.result, ovra::SendTicket::Result::kRoom);
  // The ticket names the connection under which the room was given.
  EXPECT_EQ(room.generation, hdc_->Generation(0));
  EXPECT_EQ(waited, 0);
  Fill(1);
  waited = -1;
  EXPECT_EQ(chan_->WaitForSend(0, waited).result, ovra::SendTicket::Result::kFull);
  // With a limit of 0 the call answers at once, and it still overwrites the -1 to say that it
  // waited 0 ms.
  EXPECT_EQ(waited, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(chan_->WaitForSend(50, waited).result, ovra::SendTicket::Result::kFull);
  EXPECT_GE(MsSince(start), 50);
  // The time reported may fall one millisecond short of the 50 asked for; the upper bound only
  // catches a value that is not a plausible wait.
  EXPECT_GE(waited, 49);
  EXPECT_LT(waited, 1000);
}

// A sender waiting on a full queue ends with the connection it began under,
// with or without a limit, within about one wait slice.
TEST_F(VdecQueueTest, AWaitingSenderEndsWithItsConnection) {
  for (const int32_t timeoutMs : {-1, 10000}) {
    SCOPED_TRACE(timeoutMs);
    // The first round ends by closing the sessions, so the second has to drop the dead connection
    // and start the agent again before it can connect.
    if (!hdc_->IsAlive(0)) {
      hdc_->Disconnect(0);
      ASSERT_TRUE(taven_sim::StartHdcAgent(0));
    }
    ASSERT_TRUE(hdc_->Connect(0));
    // Clears the 8 records left by the round before and puts the queue back to a known state under
    // the new connection.
    chan_->Reset();
    Fill(8);
    // Read before the sender starts, because the lost ticket must carry the connection the wait
    // began under.
    const uint64_t generation = hdc_->Generation(0);
    std::future<ovra::SendTicket> sender = std::async(std::launch::async, [this, timeoutMs] {
      int32_t waited = 0;
      return chan_->WaitForSend(timeoutMs, waited);
    });
    // Waits up to about five seconds until the sender is really blocked. If the sessions closed
    // earlier, the sender would not be ended out of a wait, which is the case under test.
    for (int i = 0; i < 5000 && chan_->SendWaitersForTest() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(chan_->SendWaitersForTest(), 1u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(taven_sim::CloseHdcSessions(0));
    const bool ended = sender.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // Without this, get() below would block for good on a sender that has no limit, and the
    // failure would turn into a hang.
    if (!ended) chan_->Reset();  // room ends it in any case
    EXPECT_TRUE(ended) << "the sender did not end with its connection";
    const ovra::SendTicket ticket = sender.get();
    EXPECT_EQ(ticket.result, ovra::SendTicket::Result::kLost);
    EXPECT_EQ(ticket.generation, generation);
    EXPECT_LT(MsSince(start), 1000);
  }
}

TEST_F(VdecQueueTest, EverySenderWaitingWithoutLimitIsReleasedByAPop) {
  ASSERT_TRUE(hdc_->Connect(0));
  // Nine records need two pops before there is room: the first leaves 8, still too many, and the
  // second leaves 7.
  Fill(9);
  std::vector<std::future<bool>> senders;
  for (int i = 0; i < 3; ++i) {
    senders.push_back(std::async(std::launch::async, [this] {
      int32_t waited = 0;
      return static_cast<bool>(chan_->WaitForSend(-1, waited));
    }));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  uint32_t code = 1;
  (void)Popped(*chan_, &code);  // 8 left: all still wait
  // Also gives a wrongly woken sender 20 ms to show itself.
  for (auto& sender : senders) EXPECT_EQ(sender.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  (void)Popped(*chan_, &code);  // 7 left: all go
  // One pop releases all three: WaitForSend only reports room and does not reserve it, so the
  // queue stays at 7 and each waiter finds the condition met. Waking a single waiter would leave
  // the other two blocked.
  for (auto& sender : senders) {
    ASSERT_EQ(sender.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(sender.get());
  }
}

TEST_F(VdecQueueTest, PopWaitsForARecordAndTellsAnEmptyQueueFromALostDevice) {
  ASSERT_TRUE(hdc_->Connect(0));
  // Drops the lines of the connect so that the check for silence covers the two empty pops alone.
  taven_sim::ClearLogs();
  uint32_t code = 0;
  (void)Popped(*chan_, &code, 0);
  EXPECT_EQ(code, kBufEmpty);
  (void)Popped(*chan_, &code, 30);
  EXPECT_EQ(code, kBufEmpty);
  EXPECT_TRUE(LogTexts().empty());

  // A record pushed during the wait is the one returned.
  std::thread pusher([this] {
    // The delay lets the pop below begin its wait on an empty queue first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Fill(1);
  });
  // Fill(1) uses seed 0, so the bytes show that the pushed record was returned and not a zeroed
  // one left by a time-out.
  EXPECT_EQ(Popped(*chan_, &code, 2000), PatternBytes(kRecordBytes, 0));
  EXPECT_EQ(code, 0u);
  pusher.join();

  // The device goes during a wait without limit.
  std::future<uint32_t> lost = std::async(std::launch::async, [this] {
    uint32_t result = 0;
    (void)Popped(*chan_, &result, -1);
    return result;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(taven_sim::CloseHdcSessions(0));
  ASSERT_EQ(lost.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(lost.get(), kNotReady);
  // The wait has no limit, so it must notice the loss by itself, and soon.
  EXPECT_LT(MsSince(start), 400);
  // However often the waiting pop looks at the device, the loss is logged and reported once per
  // call.
  EXPECT_EQ(CountLogs("check dev hdc alice failed."), 1u);
  ASSERT_EQ(taven_sim::FindReports("EN9999").size(), 1u);

  // Records queued before the loss are still delivered.
  Fill(1);
  // Returns at once although the device is gone and the wait has no limit; only the next pop, on
  // the empty queue, is told of the loss.
  EXPECT_EQ(Popped(*chan_, &code, -1), PatternBytes(kRecordBytes, 0));
  EXPECT_EQ(code, 0u);
  (void)Popped(*chan_, &code, 0);
  EXPECT_EQ(code, kNotReady);
}

TEST_F(VdecQueueTest, RemainingCountsSentStreamsAndUnfetchedFrames) {
  for (int i = 0; i < 3; ++i) chan_->IncreaseInput();
  Fill(1);
  // The count is the streams sent but not yet decoded plus the frames still queued. With 3 inputs
  // and 1 frame that is 2 + 1 = 3; fetching the frame leaves 2.
  EXPECT_EQ(chan_->GetRemaining(), 3u);
  uint32_t code = 1;
  (void)Popped(*chan_, &code);
  EXPECT_EQ(chan_->GetRemaining(), 2u);
  EXPECT_EQ(CountLogs("totalOutput more than totalInput"), 0u);

  chan_->Reset();
  Fill(1);
  // After the reset one frame stands against no input. The difference is taken as 0 instead of
  // going below it, so only the queued frame counts, and the mismatch is logged.
  EXPECT_EQ(chan_->GetRemaining(), 1u);
  EXPECT_EQ(LogMessages(taven_sim::kWarn),
            std::vector<std::string>{"totalOutput more than totalInput, chnl: 9, totalOutput_: 1, totalInput_: 0"});

  taven_sim::ClearLogs();
  // These two join the frame left from above, hence the size of 3 in the warning.
  Fill(2);
  chan_->Reset();
  EXPECT_EQ(LogMessages(taven_sim::kWarn), std::vector<std::string>{"vdec output queue is not empty, chnl: 9 size: 3"});
  EXPECT_EQ(LineSitesOf(taven_sim::kWarn, "vdec output queue is not empty, chnl: 9 size: 3").at(0).func, "Reset");
  EXPECT_EQ(chan_->GetRemaining(), 0u);
  EXPECT_EQ(chan_->Poll(), 0u);
}

// A sender's input is counted only on the queue it took its room in: after a
// reset since (a create of the same or a later connection) it is dropped. A
// create's start for an earlier connection than the last one's changes
// nothing.
TEST_F(VdecQueueTest, AnInputAfterAResetAndAStartOfAnEarlierConnectionChangeNothing) {
  int32_t waited = 0;
  // The ticket's clears value marks the state of the queue when the room was given; a later reset
  // makes it stale.
  const ovra::SendTicket stale = chan_->WaitForSend(0, waited);
  ASSERT_TRUE(stale);
  chan_->Reset();
  // The stale mark keeps this input out of the new count. Otherwise a stream sent before the reset
  // would remain counted with no frame ever to match it.
  chan_->IncreaseInput(stale.clears);
  EXPECT_EQ(chan_->GetRemaining(), 0u);
  const ovra::SendTicket fresh = chan_->WaitForSend(0, waited);
  chan_->IncreaseInput(fresh.clears);
  EXPECT_EQ(chan_->GetRemaining(), 1u);

  ASSERT_TRUE(hdc_->Connect(0));
  const uint64_t now = hdc_->Generation(0);
  ASSERT_TRUE(chan_->StartFor(now));
  Fill(2);
  // The answer is false and both records survive, so a late start from an older connection cannot
  // empty a queue that a newer one is using.
  EXPECT_FALSE(chan_->StartFor(now - 1));
  EXPECT_EQ(chan_->QueuedForTest(), 2u);
  // The same connection may start the channel again, as when it is created anew, and that empties
  // the queue.
  EXPECT_TRUE(chan_->StartFor(now));
  EXPECT_EQ(chan_->QueuedForTest(), 0u);
}

// A destroy ends the channel's life: its waiting getters end, and so does a
// later getter that finds the queue empty or sender that finds no room,
// while records queued are still delivered; a destroy of an earlier connection than the last create's ends
// nothing. A create's start makes getters wait again, and a getter of the
// earlier life still waiting when the channel starts again leaves with
// nothing.
TEST_F(VdecQueueTest, ADestroyEndsTheGettersUntilTheChannelStartsAgain) {
  constexpr uint32_t kUnexist = 0xA0058005u;
  ASSERT_TRUE(hdc_->Connect(0));
  const uint64_t now = hdc_->Generation(0);
  ASSERT_TRUE(chan_->StartFor(now));
  const auto waitingGetter = [this] {
    return std::async(std::launch::async, [this] {
      uint32_t code = 0;
      (void)Popped(*chan_, &code, -1);
      return code;
    });
  };
  // Ends the getter as a record would, if it did not end by itself.
  const auto ended = [this](std::future<uint32_t>& getter) {
    // Three seconds are ample for a getter that ends by itself. Past them a record releases it, so
    // that a failure is reported instead of blocking the later get().
    if (getter.wait_for(std::chrono::seconds(3)) == std::future_status::ready) return true;
    Fill(1);
    return false;
  };
  std::future<uint32_t> getter = waitingGetter();
  // The getter has to be inside its wait before the channel ends; otherwise the test would take
  // the path of a later getter, which is checked separately below.
  ASSERT_TRUE(Eventually([this] { return chan_->PopWaitersForTest() == 1; }));
  // An end for the earlier connection is refused, and the 20 ms below show that the getter was not
  // disturbed.
  EXPECT_FALSE(chan_->EndFor(now - 1));
  EXPECT_EQ(getter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_TRUE(chan_->EndFor(now));
  EXPECT_TRUE(ended(getter)) << "the getter did not end with its channel";
  EXPECT_EQ(getter.get(), kUnexist);

  uint32_t code = 0;
  // An ended channel answers the same with no limit and with none of the wait allowed: the pop
  // neither blocks nor reports the queue as merely empty.
  for (const int32_t timeoutMs : {-1, 0}) {
    (void)Popped(*chan_, &code, timeoutMs);
    EXPECT_EQ(code, kUnexist);
  }
  Fill(1);
  EXPECT_EQ(Popped(*chan_, &code, -1), PatternBytes(kRecordBytes, 0));
  EXPECT_EQ(code, 0u);
  const char kRefusal[] = "An error occurred on channel resource 9. Reason: vdec channel not created";
  // Three refusals were made: the getter ended while waiting and the two later pops. The pop that
  // was given a record adds none.
  EXPECT_EQ(CountLogs(kRefusal), 3u);
  EXPECT_EQ(LineSitesOf(taven_sim::kError, kRefusal).at(0).func, "PopFrame");
  EXPECT_EQ(taven_sim::FindReports("EN0005").size(), 3u);
  // A sender that finds room takes it; one that finds none ends.
  int32_t waited = 0;
  // The queue is empty again here, and room is looked for before the end of the channel is, so the
  // sender still gets kRoom.
  EXPECT_EQ(chan_->WaitForSend(-1, waited).result, ovra::SendTicket::Result::kRoom);
  // Eight records take the room away. The ended channel then answers kEnded even with a limit of
  // 0, where a live one would say kFull.
  Fill(8);
  for (const int32_t timeoutMs : {-1, 0}) {
    EXPECT_EQ(chan_->WaitForSend(timeoutMs, waited).result, ovra::SendTicket::Result::kEnded);
  }

  ASSERT_TRUE(chan_->StartFor(now));
  getter = waitingGetter();
  ASSERT_TRUE(Eventually([this] { return chan_->PopWaitersForTest() == 1; }));
  // The second start leaves the queue empty and the channel alive, so the getter can leave only by
  // noticing that a new life has begun. It gets kBufEmpty, not kUnexist, although its wait had no
  // limit.
  ASSERT_TRUE(chan_->StartFor(now));
  EXPECT_TRUE(ended(getter)) << "the getter did not leave at the new start";
  EXPECT_EQ(getter.get(), kBufEmpty);
}

TEST_F(VdecQueueTest, TheDescriptorIsOpenedOnceUntilClosed) {
  chan_->CloseFd();  // nothing open: nothing happens
  const int32_t fd = chan_->GetFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(chan_->GetFd(), fd);
  // This reference keeps the file alive past CloseFd, which separates two steps: the descriptor
  // leaves the table at once, while the close callback waits for the last holder.
  std::shared_ptr<ovra::OvraFile> file = ovra::OvraFileRepo::Instance().GetFile(fd);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Type(), ovra::OVRA_FILE_TYPE_CHAN);
  // The owner is compared as the base-class pointer, whose address need not equal that of the
  // whole object.
  EXPECT_EQ(file->Owner(), static_cast<ovra::OvraChanFile*>(chan_));
  chan_->CloseFd();
  EXPECT_EQ(ovra::OvraFileRepo::Instance().GetFile(fd), nullptr);
  EXPECT_EQ(CountLogs("Close Vdec Chan File: ChanContext: "), 0u);  // still referenced here
  const int32_t again = chan_->GetFd();
  EXPECT_GE(again, 0);
  // The file objects are compared, not the numbers, since a closed descriptor's number may be
  // given out again. Holding the old file also keeps its address from being reused.
  EXPECT_NE(ovra::OvraFileRepo::Instance().GetFile(again), file);
  // The close callback runs when the last reference goes.
  taven_sim::ClearLogs();
  file.reset();
  char expected[96];
  (void)snprintf(expected, sizeof(expected), "Close Vdec Chan File: ChanContext: %p, chnl:9",
                 static_cast<const void*>(chan_));
  EXPECT_EQ(LogMessages(taven_sim::kInfo).back(), expected);
}

TEST_F(VdecQueueTest, AnEventPollWaitingOnTheDescriptorWakesWhenTheAgentSendsAFrame) {
  ASSERT_TRUE(hdc_->Connect(0));
  ovra::OvraEventPoll poll;
  const int32_t fd = chan_->GetFd();
  ASSERT_GE(fd, 0);
  ovra::koOVRA_EPOLL_EVENT_S interest{ovra::kOvraPollIn, 0x1234};
  ASSERT_EQ(poll.Control(ovra::OVRA_EPOLL_CTL_ADD, fd, &interest), 0u);
  std::future<std::pair<int, ovra::koOVRA_EPOLL_EVENT_S>> waiter = std::async(std::launch::async, [&poll] {
    ovra::koOVRA_EPOLL_EVENT_S event{};
    const int count = poll.Wait(&event, 1, -1);
    return std::make_pair(count, event);
  });
  // Nothing is queued yet, so the poll must still be waiting; this rules out a wake-up caused by
  // the registration alone.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  // Without a claimed slot the receive thread would drop the frame and the poll would never wake.
  const SlotClaim claim(ovra::OVRA_MODE_VDEC, 9);
  taven_sim::HdcOutput frame;
  frame.chnl = 9;
  frame.type = 16;
  frame.payload = PatternBytes(kRecordBytes, 5);
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, frame));
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto woken = waiter.get();
  EXPECT_EQ(woken.first, 1);
  EXPECT_EQ(woken.second.events, ovra::kOvraPollIn);
  EXPECT_EQ(woken.second.data, 0x1234u);
  uint32_t code = 1;
  EXPECT_EQ(Popped(*chan_, &code), frame.payload);
  ASSERT_EQ(poll.Control(ovra::OVRA_EPOLL_CTL_DEL, fd, nullptr), 0u);
}

TEST_F(VdecQueueTest, TheReceiveThreadDropsFramesNoQueueTakes) {
  ASSERT_TRUE(hdc_->Connect(0));
  // Only channel 9 is claimed, so the short frame alone gets as far as a queue, where the push
  // refuses its 3 bytes.
  const SlotClaim claim(ovra::OVRA_MODE_VDEC, 9);
  // Slot 256 is never claimed, nor is channel 10 here: no queue sees them,
  // however many a faulty device sends, and they go with the line of output
  // no queue takes.
  ExpectOutputsDropped(
      16, {{9, 3, {"data size is invalid, size: 3", "vdec push frame failed, chnl: 9, size: 3"}, nullptr},
           {256,
            kRecordBytes,
            {"invalid channel or device, devId: 0, chnl: 256"},
            nullptr,
            "ProcessRecvMsg"},
           {10,
            kRecordBytes,
            {"invalid channel or device, devId: 0, chnl: 10"},
            nullptr,
            "ProcessRecvMsg"}});
  EXPECT_EQ(chan_->QueuedForTest(), 0u);
  // The manager has a queue for channel 10 whether or not its slot is claimed, so this checks that
  // the frame was stopped before reaching it.
  EXPECT_EQ(VdecChanMgr::GetInstance().GetVdecChan(0, 10)->QueuedForTest(), 0u);
}

}  // namespace
}  // namespace ovra_test
