// The encode output queue: what differs from the decode queue's shared
// mechanism: the manager's texts, the stream record and its packs, the
// refusals of streams that do not fit, the copy into the caller's pack
// array, the status counters, and the transport's type-2007 delivery.
#include "hdc/venc_chan_mgr_hdc.h"

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hdc_post_fixture.h"
#include "hdc_wire.h"
#include "log_site.h"

namespace ovra_test {
namespace {

using ovra::koVENC_PACK_S;
using ovra::koVENC_STREAM_S;
using ovra::VencChanContext;
using ovra::VencChanMgr;

// kIllegal answers a caller whose pack array is too small; the other two tell an empty queue from
// a lost device.
constexpr uint32_t kIllegal = 0xA0088003u;
constexpr uint32_t kBufEmpty = 0xA008800Eu;
constexpr uint32_t kNotReady = 0xA0088010u;

// A 2007 payload: the stream record (byte i = i + seed, the pack pointer
// 0xD0 << 32 | seed, the pack count `count`), then one pack per length
// (data address 0x1000 * (i + 1) + seed), cut or padded to `size` bytes when
// it is given.
WireBytes StreamPayload(const std::vector<uint32_t>& lengths, uint32_t seed = 0, int64_t count = -1,
                        int64_t size = -1) {
  // The record takes 384 bytes and each pack 144, so a payload with one pack has 528 bytes and one
  // with two has 672.
  WireBytes bytes(384);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + seed);
  // The pointer is a made-up device address that is never followed here; its low part carries the
  // seed so that two streams can be told apart.
  const uint64_t packArray = 0xD000000000ull | seed;
  std::memcpy(bytes.data(), &packArray, 8);
  // A negative count means the true number of packs. The parameter is 64 bits wide so that
  // 0xFFFFFFFF can be announced without being taken for negative.
  const uint32_t n = count < 0 ? static_cast<uint32_t>(lengths.size()) : static_cast<uint32_t>(count);
  std::memcpy(bytes.data() + 8, &n, 4);
  for (size_t i = 0; i < lengths.size(); ++i) {
    // Each pack has its own fill byte, 0x40 for the first and 0x41 for the next, so swapped or
    // missing packs show in a comparison. The address at offset 8 and the length at offset 16 are
    // then written over the fill.
    WireBytes pack(144, static_cast<uint8_t>(0x40 + i));
    const uint64_t addr = 0x1000 * (i + 1) + seed;
    std::memcpy(pack.data() + 8, &addr, 8);
    std::memcpy(pack.data() + 16, &lengths[i], 4);
    bytes.insert(bytes.end(), pack.begin(), pack.end());
  }
  if (size >= 0) bytes.resize(static_cast<size_t>(size), 0);
  return bytes;
}

struct Status {
  uint32_t curPacks;
  uint32_t frames;
  uint32_t bytes;
  // Lets the tests compare all three counters in one expectation; the stream operator below makes
  // a failure print their values.
  bool operator==(const Status& other) const {
    return curPacks == other.curPacks && frames == other.frames && bytes == other.bytes;
  }
};
std::ostream& operator<<(std::ostream& out, const Status& s) {
  return out << "{" << s.curPacks << ", " << s.frames << ", " << s.bytes << "}";
}

// The manager's channel outlives a single test, so the fixture resets it before and after. The
// logs are cleared after the first reset because dropping leftover streams would write a warning
// into the test's captures.
class VencQueueTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    chan_ = VencChanMgr::GetInstance().GetVencChan(0, 9);
    ASSERT_NE(chan_, nullptr);
    chan_->Reset();
    taven_sim::ClearLogs();
  }
  void TearDown() override {
    chan_->Reset();
    HdcTest::TearDown();
  }
  bool Push(const WireBytes& payload) {
    return chan_->PushStream(payload.data(), static_cast<uint32_t>(payload.size()));
  }
  Status GetStatus() {
    Status s{};
    chan_->GetStatus(s.curPacks, s.frames, s.bytes);
    return s;
  }
  // Fetches into a caller's record with room for `room` packs.
  uint32_t Pop(uint32_t room, koVENC_STREAM_S* stream, std::vector<koVENC_PACK_S>* packs, int32_t timeoutMs = 0) {
    // The array has 9 packs whatever `room` says, one more than the 8 a record can hold. They are
    // zeroed, so a write past the stream's own packs can be seen without leaving the array.
    packs->assign(9, koVENC_PACK_S{});
    std::memset(stream, 0, sizeof(*stream));
    stream->pstPack = packs->data();
    // On input this is the room in the caller's array; a successful pop replaces it with the
    // number of packs delivered.
    stream->u32PackCount = room;
    return chan_->PopStream(stream, packs->data(), timeoutMs);
  }

  VencChanContext* chan_ = nullptr;
};

TEST_F(VencQueueTest, LookupsRefuseWithTheEncodeTexts) {
  EXPECT_NE(VencChanMgr::GetInstance().GetVencChan(1123, 255), nullptr);
  EXPECT_EQ(VencChanMgr::GetInstance().GetVencChan(1124, 0), nullptr);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"invalid device id 1124"});
  EXPECT_EQ(OnlyReport().code, "EN9999");
  taven_sim::ResetCaptures();
  EXPECT_EQ(VencChanMgr::GetInstance().GetVencChan(0, 256), nullptr);
  EXPECT_EQ(KeyValues(OnlyReport()),
            (std::vector<std::string>{"channel=256", "reason=invalid channel id, must be [0, 255]"}));
}

TEST_F(VencQueueTest, StreamsThatDoNotFitTheirPayloadOrRecordAreRefused) {
  struct Case {
    const char* name;
    WireBytes payload;
    bool queued;
  };
  // A payload must hold the record and all the packs it announces, and no more than 8. So 527 is
  // one byte short of 384 + 144; 9 packs arrive complete but are too many; 3 announced with 2 sent
  // needs 816 bytes and has 672. The huge count matters because 384 + 0xFFFFFFFF * 144 cut to 32
  // bits is only 240, which would seem to fit.
  const Case cases[] = {
      {"527 bytes", StreamPayload({64}, 0, -1, 527), false},
      {"528 bytes, one pack", StreamPayload({64}), true},
      {"8 packs", StreamPayload({1, 2, 3, 4, 5, 6, 7, 8}), true},
      {"9 packs", StreamPayload({1, 2, 3, 4, 5, 6, 7, 8, 9}), false},
      {"9 packs announced, one sent", StreamPayload({64}, 0, 9), false},
      {"3 packs announced, 2 sent", StreamPayload({10, 20}, 0, 3), false},
      {"huge count", StreamPayload({64}, 0, 0xFFFFFFFF), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the queue after an accepted case, so that each case is judged by its own push.
    chan_->Reset();
    taven_sim::ClearLogs();
    EXPECT_EQ(Push(c.payload), c.queued);
    EXPECT_EQ(chan_->QueuedForTest(), c.queued ? 1u : 0u);
    if (!c.queued) {
      EXPECT_EQ(LogMessages(taven_sim::kError),
                std::vector<std::string>{"data size [" + std::to_string(c.payload.size()) + "] is invalid"});
      // A refused stream must not touch the counters, which are otherwise moved by the push.
      EXPECT_EQ(GetStatus(), (Status{0, 0, 0}));
    }
  }
  chan_->Reset();
  ASSERT_TRUE(Push(StreamPayload({77})));
  EXPECT_EQ(GetStatus(), (Status{1, 1, 77}));
}

TEST_F(VencQueueTest, CountersFollowPushesAndGivenBackStreams) {
  ASSERT_TRUE(hdc_->Connect(0));
  ASSERT_TRUE(Push(StreamPayload({100, 50}, 1)));
  ASSERT_TRUE(Push(StreamPayload({10, 20, 30}, 2)));
  // The first number is the pack count of the latest push, 3, and not the sum of 5. Two streams
  // are held, with 150 + 60 = 210 bytes.
  EXPECT_EQ(GetStatus(), (Status{3, 2, 210}));

  koVENC_STREAM_S stream;
  std::vector<koVENC_PACK_S> packs;
  EXPECT_EQ(Pop(2, &stream, &packs), 0u);
  // The stored record, the device's pack pointer included, and both packs.
  const WireBytes sent = StreamPayload({100, 50}, 1);
  EXPECT_EQ(0, std::memcmp(&stream, sent.data(), 384));
  EXPECT_EQ(0, std::memcmp(packs.data(), sent.data() + 384, 2 * 144));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(stream.pstPack), 0xD000000001ull);
  EXPECT_EQ(GetStatus(), (Status{3, 2, 210}));  // until the stream is given back
  // The pop has overwritten the caller's pointer with the device's, so it must point to the local
  // packs again before the stream is given back.
  stream.pstPack = packs.data();
  chan_->UpdatePopStatus(&stream);
  // Giving back the first stream takes off one frame and its 100 + 50 bytes, leaving 60. The pack
  // count stays with the latest push.
  EXPECT_EQ(GetStatus(), (Status{3, 1, 60}));

  // A reset in between leaves nothing to give back.
  EXPECT_EQ(Pop(3, &stream, &packs), 0u);
  chan_->Reset();
  // The only stream had already been fetched, so the reset finds an empty queue and has nothing to
  // warn about.
  EXPECT_EQ(LogTexts(taven_sim::kWarn).size(), 0u);
  stream.pstPack = packs.data();
  chan_->UpdatePopStatus(&stream);
  // The counters stay at 0; subtracting this stream from the cleared values would wrap the
  // unsigned numbers.
  EXPECT_EQ(GetStatus(), (Status{0, 0, 0}));

  // Nor a create's reset followed by the new create's stream: the counters
  // are the new create's, and so is the step that files a fetched stream.
  ASSERT_TRUE(Push(StreamPayload({100, 50}, 1)));
  // The pop stores here a mark of the reset state it ran under. Handing the mark back later lets
  // the channel see whether a reset has come between.
  uint64_t fetchedAt = 0;
  packs.assign(9, koVENC_PACK_S{});
  stream.pstPack = packs.data();
  stream.u32PackCount = 2;
  EXPECT_EQ(chan_->PopStream(&stream, packs.data(), 0, &fetchedAt), 0u);
  EXPECT_TRUE(chan_->UnlessResetSince(fetchedAt, [] {}));
  // A start counts as a reset for marks taken before it.
  ASSERT_TRUE(chan_->StartFor(hdc_->Generation(0)));
  ASSERT_TRUE(Push(StreamPayload({7}, 2)));
  stream.pstPack = packs.data();
  // The mark is older than the start, so nothing is subtracted. Without it, the old stream's 150
  // bytes would be taken from the 7 of the new one.
  chan_->UpdatePopStatus(&stream, fetchedAt);
  EXPECT_EQ(GetStatus(), (Status{1, 1, 7}));
  bool ran = false;
  // The step is skipped, not just answered with false, so a stream of the earlier life is never
  // filed under the new one.
  EXPECT_FALSE(chan_->UnlessResetSince(fetchedAt, [&ran] { ran = true; }));
  EXPECT_FALSE(ran);
}

TEST_F(VencQueueTest, AStreamLargerThanTheCallersPackArrayStaysFirst) {
  ASSERT_TRUE(hdc_->Connect(0));
  ASSERT_TRUE(Push(StreamPayload({10, 20, 30}, 3)));
  koVENC_STREAM_S stream;
  std::vector<koVENC_PACK_S> packs;
  // Three packs do not fit into two. The pop refuses before it copies or removes anything, so the
  // caller can come back with a larger array.
  EXPECT_EQ(Pop(2, &stream, &packs), kIllegal);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            std::vector<std::string>{
                "value [2] for [stream->pack_cnt] is invalid. input pack cnt is not enough, out pack count:3"});
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError,
                                   "value [2] for [stream->pack_cnt] is invalid. input pack cnt is not enough, out "
                                   "pack count:3"),
            (std::vector<ovra_test::Site>{{"PopStream", "venc_chan_mgr_hdc.cpp"}}));
  EXPECT_EQ(KeyValues(OnlyReport()),
            (std::vector<std::string>{"value=2", "param=stream->pack_cnt",
                                      "reason=input pack cnt is not enough, out pack count:3"}));
  EXPECT_EQ(packs[0].u64Addr, 0u);  // nothing copied
  // The same stream is delivered once there is room for it, which shows that the refusal left it
  // at the head of the queue.
  EXPECT_EQ(Pop(3, &stream, &packs), 0u);
  EXPECT_EQ(stream.u32PackCount, 3u);
  EXPECT_EQ(packs[2].u32Len, 30u);
  EXPECT_EQ(packs[3].u64Addr, 0u);  // only the stream's packs are written
}

TEST_F(VencQueueTest, AnEmptyQueueOfALiveDeviceIsToldFromALostOne) {
  koVENC_STREAM_S stream;
  std::vector<koVENC_PACK_S> packs;
  // Device 0 is not connected.
  EXPECT_EQ(Pop(8, &stream, &packs), kNotReady);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            std::vector<std::string>{"system not ready, device hdc connect is not alive"});
  EXPECT_EQ(OnlyReport().code, "EN9999");

  // Connecting is the only change: the same empty queue now gives a warning and no report, where
  // the lost device gave an error and a report.
  ASSERT_TRUE(hdc_->Connect(0));
  taven_sim::ResetCaptures();
  EXPECT_EQ(Pop(8, &stream, &packs), kBufEmpty);
  EXPECT_EQ(LogMessages(taven_sim::kWarn), std::vector<std::string>{"chan 9 outputQueue is empty! "});
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(VencQueueTest, TheFetchThatLeaves7WakesTheSender) {
  ASSERT_TRUE(hdc_->Connect(0));
  // Eight streams are one more than a sender may find and still go ahead, so a single fetch is
  // enough to release it.
  for (uint32_t i = 0; i < 8; ++i) ASSERT_TRUE(Push(StreamPayload({8}, i)));
  std::future<bool> sender = std::async(std::launch::async, [this] {
    int32_t waited = 0;
    return static_cast<bool>(chan_->WaitForSend(-1, waited));
  });
  // Waits up to about five seconds for the sender to block, since the wake-up line is expected
  // only when a sender is waiting at the time of the fetch.
  for (int i = 0; i < 5000 && chan_->SendWaitersForTest() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(chan_->SendWaitersForTest(), 1u);
  taven_sim::ClearLogs();
  koVENC_STREAM_S stream;
  std::vector<koVENC_PACK_S> packs;
  ASSERT_EQ(Pop(1, &stream, &packs), 0u);
  ASSERT_EQ(sender.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(sender.get());
  // The wake-up is logged at error level although nothing has failed, so the check has to look
  // there.
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"chan 9 wakeup send"});
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "chan 9 wakeup send"),
            (std::vector<ovra_test::Site>{{"PopStream", "venc_chan_mgr_hdc.cpp"}}));
  // Without a waiting sender nothing is logged.
  taven_sim::ClearLogs();
  // Seven streams were left, so this fetch succeeds as well, but no sender waits any more.
  ASSERT_EQ(Pop(1, &stream, &packs), 0u);
  EXPECT_TRUE(LogTexts(taven_sim::kError).empty());
}

TEST_F(VencQueueTest, ResetDropsStreamsWithAWarning) {
  ASSERT_TRUE(Push(StreamPayload({5}, 1)));
  ASSERT_TRUE(Push(StreamPayload({6}, 2)));
  chan_->Reset();
  EXPECT_EQ(LogMessages(taven_sim::kWarn), std::vector<std::string>{"venc output queue is not empty, chnl: 9 size: 2"});
  EXPECT_EQ(LineSitesOf(taven_sim::kWarn, "venc output queue is not empty, chnl: 9 size: 2").at(0).func, "Reset");
  // Dropping the streams clears the pack, frame and byte counters too, although the streams were
  // never given back.
  EXPECT_EQ(GetStatus(), (Status{0, 0, 0}));
  EXPECT_EQ(chan_->QueuedForTest(), 0u);
}

TEST_F(VencQueueTest, TheTransportDeliversType2007IntoTheChannel) {
  ASSERT_TRUE(hdc_->Connect(0));
  const SlotClaim claim(ovra::OVRA_MODE_VENC, 9);
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, {9, 2007, 0, 0, StreamPayload({40, 2})}));
  // Cut to 500 bytes, 28 short of the record and its one pack, so channel 9 takes the first
  // message and refuses this one.
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, {9, 2007, 0, 0, StreamPayload({40}, 0, -1, 500)}));
  // Slot 256 is never claimed, nor is channel 10 here: no queue sees them;
  // they go with the encode module's line of output no queue takes, its
  // trailing blank included.
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, {256, 2007, 0, 0, StreamPayload({40})}));
  // Sent last on purpose: its line in the log is the last one waited for, so the earlier messages
  // have been dealt with by the time the queues are checked.
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, {10, 2007, 0, 0, StreamPayload({40})}));
  const char kPushFailed[] = "venc push stream failed, chnl: 9, size: 500";
  ASSERT_TRUE(taven_sim::WaitForLog(kPushFailed, 5000));
  ASSERT_TRUE(taven_sim::WaitForLog("invalid channel or device, devId: 0, chnl: 10 ", 5000));
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, kPushFailed),
            (std::vector<ovra_test::Site>{{"DispatchOutputMsg", "ovra_dev_hdc.cpp"}}));
  for (const char* dropped :
       {"invalid channel or device, devId: 0, chnl: 256 ", "invalid channel or device, devId: 0, chnl: 10 "}) {
    EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, dropped),
              (std::vector<ovra_test::Site>{{"ProcessRecvMsg", "ovra_dev_hdc.cpp"}}));
  }
  // The manager holds a queue for channel 10 even though its slot is unclaimed, and the stream
  // must not have reached it.
  EXPECT_EQ(ovra::VencChanMgr::GetInstance().GetVencChan(0, 10)->QueuedForTest(), 0u);
  EXPECT_EQ(chan_->QueuedForTest(), 1u);
  // Only the first message counts: 2 packs, 1 frame and 40 + 2 = 42 bytes.
  EXPECT_EQ(GetStatus(), (Status{2, 1, 42}));
  const int32_t fd = chan_->GetFd();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(chan_->Poll(), ovra::kOvraPollIn);
  // Closes the descriptor so that the channel, which later tests use too, does not keep it open.
  chan_->CloseFd();
}

}  // namespace
}  // namespace ovra_test
