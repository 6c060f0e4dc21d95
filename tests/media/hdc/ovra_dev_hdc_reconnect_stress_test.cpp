// Waits across a disconnect followed at once by a connect of the same device
// (the last system exit and the next system initialisation within one wait
// slice): every poster, getter, collector and sender that waited under the
// dropped connection ends, and nothing of that connection reaches the posts of the
// new one. Also built and run under ThreadSanitizer. A wait that would not
// end fails its test within seconds: the device is then disconnected for
// good, which ends it.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "hdc/ovra_hdc_msg_buffer.h"
#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc/venc_chan_mgr_hdc.h"
#include "hdc/vpc_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"

namespace ovra_test {
namespace {

using ovra::OVRA_MODE_VDEC;

constexpr auto kEndsWithin = std::chrono::seconds(3);

// A writer that waits for the test to open its gate: when asked to write
// (its poster then holds a slice of a send batch) or, `atLength`, when
// first asked for its length (its poster has registered its wait and not yet
// looked at the device).
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }
  bool Entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  ovra::PayloadWriter Writer(uint32_t chnl, bool atLength = false) {
    return [this, chnl, atLength](uint8_t* payload) -> uint32_t {
      if ((payload == nullptr) == atLength) {
        std::unique_lock<std::mutex> lock(mutex_);
        entered_ = true;
        // Bounded: a test that never opens the gate still ends.
        (void)cond_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
      }
      if (payload != nullptr) std::memcpy(payload, &chnl, sizeof(chnl));
      return static_cast<uint32_t>(sizeof(chnl));
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool entered_ = false;
  bool open_ = false;
};

class HdcReconnectTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_TRUE(hdc_->Connect(0));
  }
  // The last exit and the next initialisation, back to back: usually well
  // inside one wait slice, so that a wait looking only at the alive flag
  // would never see it clear.
  void Reconnect() {
    hdc_->Disconnect(0);
    ASSERT_TRUE(hdc_->Connect(0));
  }
  // Expects the wait behind `result` to end by itself with `code`; one that
  // does not end in time is ended by a disconnect for good.
  void ExpectEnds(std::future<uint32_t>& result, uint32_t code) {
    const bool ended = result.wait_for(kEndsWithin) == std::future_status::ready;
    if (!ended) hdc_->Disconnect(0);
    EXPECT_TRUE(ended) << "a wait did not end";
    EXPECT_EQ(result.get(), code);
  }
  uint32_t PostOn(int32_t chnl, ovra::PayloadWriter writer, ovra::ReplyParser parser = SkipParser()) {
    ovra::OvraWrapperHdcBase base;
    return base.PostMessage(OVRA_MODE_VDEC, 0, chnl, kVdecType, std::move(writer), std::move(parser), -1);
  }
};

TEST_F(HdcReconnectTest, ExitAndInitInsideOneSliceEndEveryWaitWithoutLimit) {
  taven_sim::HdcReplyScript none;
  none.type = kVdecType;
  none.drop = true;
  none.count = -1;
  taven_sim::ScriptHdcReply(none);
  ovra::VdecChanContext* frames = ovra::VdecChanMgr::GetInstance().GetVdecChan(0, 9);
  ovra::VpcChanContext* tasks = ovra::VpcChanMgr::GetInstance().GetVpcChan(0, 9);
  // Full channels whose senders wait.
  ovra::VdecChanContext* fullFrames = ovra::VdecChanMgr::GetInstance().GetVdecChan(0, 8);
  ovra::VpcChanContext* fullTasks = ovra::VpcChanMgr::GetInstance().GetVpcChan(0, 8);
  ASSERT_NE(frames, nullptr);
  ASSERT_NE(tasks, nullptr);
  ASSERT_NE(fullFrames, nullptr);
  ASSERT_NE(fullTasks, nullptr);
  const std::vector<uint8_t> record(sizeof(ovra::VdecOutputRecord), 0x5A);
  const auto lost = static_cast<uint32_t>(ovra::SendTicket::Result::kLost);
  constexpr int kRounds = 3;
  constexpr int kPosters = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    frames->Reset();
    tasks->ClearAll();
    tasks->InsertTaskID(1);
    fullFrames->Reset();
    for (size_t i = 0; i <= ovra::VdecChanContext::kMaxQueued; ++i) {
      ASSERT_TRUE(fullFrames->PushFrame(record.data(), static_cast<uint32_t>(record.size())));
    }
    fullTasks->ClearAll();
    fullTasks->SetChnQueueThreshold(ovra::VpcChanContext::kMinThreshold);
    for (uint32_t i = 0; i < ovra::VpcChanContext::kMinThreshold; ++i) ASSERT_TRUE(fullTasks->WaitForSend(0));
    const size_t sent = taven_sim::HdcRequests().size();
    std::vector<std::future<uint32_t>> posts;
    // Two posters share slot 0.
    for (int p = 0; p < kPosters; ++p) {
      const int32_t chnl = p == 0 ? 0 : p - 1;
      posts.push_back(std::async(std::launch::async,
                                 [this, chnl] { return PostOn(chnl, ChnlWriter(static_cast<uint32_t>(chnl))); }));
    }
    std::future<uint32_t> frame = std::async(std::launch::async, [frames] {
      ovra::koVIDEO_FRAME_INFO_S info{};
      ovra::koVDEC_STREAM_S stream{};
      return frames->PopFrame(&info, &stream, -1);
    });
    std::future<uint32_t> result = std::async(std::launch::async, [tasks] {
      uint32_t retCode = 0;
      ovra::HistogramAddr body{};
      return tasks->PopFrame(1, &retCode, &body, -1);
    });
    std::vector<std::future<uint32_t>> senders;
    senders.push_back(std::async(std::launch::async, [fullFrames] {
      int32_t waited = 0;
      return static_cast<uint32_t>(fullFrames->WaitForSend(-1, waited).result);
    }));
    senders.push_back(std::async(std::launch::async, [fullTasks] {
      return static_cast<uint32_t>(fullTasks->BatchWaitForSend(3, -1).result);
    }));
    ASSERT_TRUE(taven_sim::WaitHdcRequests(sent + kPosters, 5000));
    ASSERT_TRUE(Eventually([&] {
      return frames->PopWaitersForTest() == 1 && tasks->WaitingCollectorsForTest() == 1 &&
             fullFrames->SendWaitersForTest() == 1 && fullTasks->WaitSendCntForTest() == 1;
    }));
    Reconnect();
    for (std::future<uint32_t>& sender : senders) {
      const bool ended = sender.wait_for(kEndsWithin) == std::future_status::ready;
      // Room ends them in any case.
      if (!ended) {
        fullFrames->Reset();
        fullTasks->ClearAll();
      }
      EXPECT_TRUE(ended) << "a sender did not end";
      EXPECT_EQ(sender.get(), lost);
    }
    for (std::future<uint32_t>& post : posts) {
      ExpectEnds(post, 21u);
    }
    ExpectEnds(frame, 0xA0058010u);
    ExpectEnds(result, 0xA0078010u);
    // The new connection serves at once.
    taven_sim::ClearHdcScripts();
    EXPECT_EQ(Post(0, 0), 0u);
    taven_sim::ScriptHdcReply(none);
  }
}

// A post of the dropped connection is still writing its slice when the
// device comes back: its batch, with another waiting post of the old
// connection in it, is refused by the new session (or, where the send is
// failed, lost), and neither the refusal nor the loss may end the post of the
// new connection that got the same slot and sequence number. The stale
// requests never reach the device.
TEST_F(HdcReconnectTest, ABatchOfTheDroppedConnectionEndsNoPostOfTheNewOne) {
  for (const bool failTheSend : {false, true}) {
    SCOPED_TRACE(failTheSend ? "send failed" : "send not failed");
    taven_sim::ClearHdcScripts();
    taven_sim::ClearFaults();
    if (!hdc_->IsAlive(0)) ASSERT_TRUE(hdc_->Connect(0));
    hdc_->Disconnect(0);
    ASSERT_TRUE(hdc_->Connect(0));
    const size_t sent = taven_sim::HdcRequests().size();
    const std::vector<std::shared_ptr<ovra::OvraHdcMsgBuffer>> batches =
        ovra::OvraHdcMsgBufferManager::GetInstance().BuffersOf(0);
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[0]->MsgCount(), 0u);

    // The writer still writing holds the batch; the waiter has finished its
    // slice and waits for a reply (slot 3, sequence 1).
    Gate gate;
    std::future<uint32_t> writing = std::async(std::launch::async, [&] { return PostOn(4, gate.Writer(4)); });
    ASSERT_TRUE(Eventually([&] { return gate.Entered(); }));
    std::future<uint32_t> waiting = std::async(std::launch::async, [&] { return PostOn(3, ChnlWriter(3)); });
    ASSERT_TRUE(Eventually([&] { return batches[0]->MsgCount() == 2 && batches[0]->PendingWriters() == 1; }));

    Reconnect();
    // The new connection's first post on slot 3 carries sequence 1 too.
    std::vector<uint8_t> answer;
    taven_sim::HdcReplyScript mine;
    mine.type = kVdecType;
    mine.channel = 3;
    mine.answer = std::vector<uint8_t>{0x5A};
    // Still waiting when the old batch goes.
    mine.delay_ms = 300;
    taven_sim::ScriptHdcReply(mine);
    std::future<uint32_t> fresh =
        std::async(std::launch::async, [&] { return PostOn(3, ChnlWriter(3), CopyParser(&answer)); });
    ASSERT_TRUE(Eventually([&] { return taven_sim::HdcRequests().size() > sent || batches[0]->MsgCount() == 3; }));
    if (failTheSend) taven_sim::FailCalls("halHdcSend", 1, 7);
    gate.Open();

    ExpectEnds(writing, 16u);
    ExpectEnds(waiting, 21u);
    ExpectEnds(fresh, 0u);
    EXPECT_EQ(answer, std::vector<uint8_t>{0x5A});
    const std::vector<taven_sim::HdcRequest> requests = taven_sim::HdcRequests();
    ASSERT_EQ(requests.size(), sent + 1);
    EXPECT_EQ(requests.back().chnl, 3u);
    EXPECT_EQ(requests.back().sequence, 1u);
  }
}

// A post whose wait was registered under the dropped connection and that
// looks at the device only after the reconnect sends nothing: its sequence
// number belongs to the old table.
TEST_F(HdcReconnectTest, APostOfTheDroppedConnectionSendsNothingOnTheNewOne) {
  const size_t sent = taven_sim::HdcRequests().size();
  Gate gate;
  std::future<uint32_t> late = std::async(std::launch::async, [&] { return PostOn(3, gate.Writer(3, true)); });
  ASSERT_TRUE(Eventually([&] { return gate.Entered(); }));
  Reconnect();
  taven_sim::ClearLogs();
  gate.Open();
  ExpectEnds(late, 16u);
  EXPECT_EQ(CountLogs("check device alive fail, devId: 0"), 1u);
  EXPECT_EQ(taven_sim::HdcRequests().size(), sent);
  EXPECT_EQ(Post(0, 3), 0u);
}

// One channel of the decode, encode or PNG output queue, as a getter and a
// create see it.
struct QueueUnderTest {
  const char* name;
  std::function<bool(uint64_t)> start;  // the create's start
  std::function<void()> push;           // a record of the new create arrives
  std::function<uint32_t()> pop;        // a getter waiting without limit
  std::function<size_t()> queued;
  std::function<uint32_t()> popWaiters;
  uint32_t bufEmpty;
  uint32_t notReady;
  std::function<ovra::SendTicket()> waitForSend;  // a sender waiting without limit
  std::function<uint32_t()> sendWaiters;
};

std::vector<QueueUnderTest> OutputQueues() {
  ovra::VdecChanContext* frames = ovra::VdecChanMgr::GetInstance().GetVdecChan(0, 10);
  ovra::VencChanContext* streams = ovra::VencChanMgr::GetInstance().GetVencChan(0, 10);
  ovra::PngdChanContext* pictures = ovra::PngdChanMgr::GetInstance().GetPngdChan(0, 10);
  return {
      {"decode", [frames](uint64_t g) { return frames->StartFor(g); },
       [frames] {
         const std::vector<uint8_t> record(sizeof(ovra::VdecOutputRecord), 0x5A);
         ASSERT_TRUE(frames->PushFrame(record.data(), static_cast<uint32_t>(record.size())));
       },
       [frames] {
         ovra::koVIDEO_FRAME_INFO_S info{};
         ovra::koVDEC_STREAM_S stream{};
         return frames->PopFrame(&info, &stream, -1);
       },
       [frames] { return frames->QueuedForTest(); }, [frames] { return frames->PopWaitersForTest(); }, 0xA005800Eu,
       0xA0058010u,
       [frames] {
         int32_t waited = 0;
         return frames->WaitForSend(-1, waited);
       },
       [frames] { return frames->SendWaitersForTest(); }},
      {"encode", [streams](uint64_t g) { return streams->StartFor(g); },
       [streams] {
         std::vector<uint8_t> payload(ovra::VencStreamPayloadBytes(1), 0);
         const uint32_t packs = 1;
         std::memcpy(payload.data() + offsetof(ovra::koVENC_STREAM_S, u32PackCount), &packs, sizeof(packs));
         ASSERT_TRUE(streams->PushStream(payload.data(), static_cast<uint32_t>(payload.size())));
       },
       [streams] {
         ovra::koVENC_PACK_S packs[ovra::VencOutputRecord::kMaxPacks]{};
         ovra::koVENC_STREAM_S stream{};
         stream.u32PackCount = ovra::VencOutputRecord::kMaxPacks;
         return streams->PopStream(&stream, packs, -1);
       },
       [streams] { return streams->QueuedForTest(); }, [streams] { return streams->PopWaitersForTest(); },
       0xA008800Eu, 0xA0088010u,
       [streams] {
         int32_t waited = 0;
         return streams->WaitForSend(-1, waited);
       },
       [streams] { return streams->SendWaitersForTest(); }},
      {"png", [pictures](uint64_t g) { return pictures->StartFor(g); },
       [pictures] {
         const std::vector<uint8_t> payload(sizeof(ovra::PngdOutputPayload), 0x5A);
         ASSERT_TRUE(pictures->PushFrame(0, payload.data(), static_cast<uint32_t>(payload.size())));
       },
       [pictures] {
         ovra::koPIC_INFO_S pic{};
         ovra::koIMAGE_STREAM_S stream{};
         return pictures->PopFrame(&pic, &stream, -1);
       },
       [pictures] { return pictures->QueuedForTest(); }, [pictures] { return pictures->PopWaitersForTest(); },
       0xA040800Eu, 0xA0408010u,
       [pictures] {
         int32_t waited = 0;
         return pictures->WaitForSend(-1, waited);
       },
       [pictures] { return pictures->SendWaitersForTest(); }},
  };
}

// A getter that began waiting before its channel was created again (after a
// reconnect inside one wait slice, or on the same connection) takes nothing
// of the new create: the record that arrives for it stays queued for the new
// create's getters, and the old getter ends as its channel did.
TEST_F(HdcReconnectTest, AGetterOfAChannelCreatedAgainTakesNothingOfTheNewCreate) {
  for (const QueueUnderTest& queue : OutputQueues()) {
    for (const bool reconnect : {true, false}) {
      SCOPED_TRACE(std::string(queue.name) + (reconnect ? ", reconnected" : ", same connection"));
      ASSERT_TRUE(queue.start(hdc_->Generation(0)));
      std::future<uint32_t> getter = std::async(std::launch::async, queue.pop);
      ASSERT_TRUE(Eventually([&] { return queue.popWaiters() == 1; }));
      if (reconnect) Reconnect();
      ASSERT_TRUE(queue.start(hdc_->Generation(0)));
      queue.push();
      const bool ended = getter.wait_for(kEndsWithin) == std::future_status::ready;
      if (!ended) queue.push();  // a record ends it in any case
      ASSERT_TRUE(ended) << "the getter did not end";
      EXPECT_EQ(getter.get(), reconnect ? queue.notReady : queue.bufEmpty);
      EXPECT_EQ(queue.queued(), 1u) << "the new create's record was taken by the old getter";
    }
  }
}

// A sender held back by a full queue when its channel is created again
// (after a reconnect inside one wait slice, or on the same connection with
// no destroy's end first) takes none of the room the new create's start
// leaves: it ends as its connection did, or as on a destroyed channel.
TEST_F(HdcReconnectTest, ASenderOfAChannelCreatedAgainTakesNoRoomOfTheNewCreate) {
  for (const QueueUnderTest& queue : OutputQueues()) {
    for (const bool reconnect : {true, false}) {
      SCOPED_TRACE(std::string(queue.name) + (reconnect ? ", reconnected" : ", same connection"));
      ASSERT_TRUE(queue.start(hdc_->Generation(0)));
      for (size_t i = 0; i < 8; ++i) queue.push();
      std::future<ovra::SendTicket> sender = std::async(std::launch::async, queue.waitForSend);
      ASSERT_TRUE(Eventually([&] { return queue.sendWaiters() == 1; }));
      if (reconnect) Reconnect();
      ASSERT_TRUE(queue.start(hdc_->Generation(0)));
      const bool ended = sender.wait_for(kEndsWithin) == std::future_status::ready;
      if (!ended) hdc_->Disconnect(0);  // ends it in any case
      ASSERT_TRUE(ended) << "the sender did not end";
      const ovra::SendTicket ticket = sender.get();
      EXPECT_EQ(ticket.result, reconnect ? ovra::SendTicket::Result::kLost : ovra::SendTicket::Result::kEnded);
    }
  }
}

}  // namespace
}  // namespace ovra_test
