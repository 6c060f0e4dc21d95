// Request posting and reply waits: codes of a post, sequence numbers,
// matching replies to their posters and the peer's faults.
#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "hdc/ovra_hdc_msg_buffer.h"
#include "hdc/ovra_wrapper_util.h"
#include "hdc_post_fixture.h"
#include "log_site.h"

namespace ovra_test {
namespace {

using ovra::OVRA_MODE_VDEC;

taven_sim::HdcReplyScript Reply(uint32_t retCode = 0, std::vector<uint8_t> answer = {}) {
  taven_sim::HdcReplyScript script;
  script.type = kVdecType;
  script.ret_code = retCode;
  script.answer = std::move(answer);
  return script;
}

class HdcPostTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_TRUE(hdc_->Connect(0));
  }
};

TEST_F(HdcPostTest, NumbersAreCheckedBeforeAnythingIsSent) {
  struct Case {
    int32_t dev;
    int32_t chnl;
    uint32_t code;
    const char* line;
  };
  const Case cases[] = {
      {0, 257, 2, "invalid parameter, chnl: 257"}, {0, -1, 2, "invalid parameter, chnl: -1"},
      {1124, 0, 1, "invalid parameter, devId: 1124"}, {-1, 0, 1, "invalid parameter, devId: -1"},
      {0, 256, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dev) + "/" + std::to_string(c.chnl));
    taven_sim::ClearLogs();
    EXPECT_EQ(Post(c.dev, c.chnl), c.code);
    if (c.line != nullptr) EXPECT_EQ(CountLogs(c.line), 1u);
  }
  EXPECT_EQ(taven_sim::HdcRequests().size(), 1u);
}

TEST_F(HdcPostTest, ANeverConnectedDeviceHasNoSlot) {
  EXPECT_EQ(Post(5, 3), 16u);
  EXPECT_EQ(CountLogs("ovraChnlCtx_[0][5][3] is nullptr, please check whether system has been initialized"), 1u);
}

TEST_F(HdcPostTest, TimeOutZeroWithoutAnAnswerGives21) {
  taven_sim::HdcReplyScript script = Reply();
  script.drop = true;
  taven_sim::ScriptHdcReply(script);
  EXPECT_EQ(Post(0, 3, 0), 21u);
  EXPECT_EQ(taven_sim::HdcRequests().size(), 1u);
}

TEST_F(HdcPostTest, SequenceNumbersStartAtOneAndWrap) {
  EXPECT_EQ(Post(0, 3), 0u);
  ASSERT_TRUE(hdc_->SetChnlSequenceForTest(OVRA_MODE_VDEC, 0, 3, 4294967294u));
  EXPECT_EQ(Post(0, 3), 0u);
  EXPECT_EQ(Post(0, 3), 0u);
  EXPECT_EQ(Post(0, 4), 0u);
  const auto requests = taven_sim::HdcRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].sequence, 1u);
  EXPECT_EQ(requests[1].sequence, 4294967295u);
  EXPECT_EQ(requests[2].sequence, 0u);
  EXPECT_EQ(requests[3].sequence, 1u);
}

TEST_F(HdcPostTest, ReplyCodesAndParsers) {
  std::vector<uint8_t> got;
  taven_sim::ScriptHdcReply(Reply(0, {1, 2, 3, 4}));
  EXPECT_EQ(Post(0, 3, 2000, CopyParser(&got)), 0u);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4}));

  taven_sim::ScriptHdcReply(Reply(16));
  EXPECT_EQ(Post(0, 3), 16u);

  bool parsed = false;
  taven_sim::ScriptHdcReply(Reply(0xA0058008u, {9, 9}));
  EXPECT_EQ(Post(0, 3, 2000,
                 [&](const uint8_t*, uint32_t) {
                   parsed = true;
                   return 0;
                 }),
            0xA0058008u);
  EXPECT_FALSE(parsed);

  taven_sim::ScriptHdcReply(Reply(0, {1}));
  EXPECT_EQ(Post(0, 3, 2000, [](const uint8_t*, uint32_t) { return -1; }), 17u);
  EXPECT_EQ(CountLogs("parse device msg fail, chnl: 3, sequence: 4, type: 10"), 1u);
}

TEST_F(HdcPostTest, TwoPostersOnOneSlotGetTheirOwnRepliesInEitherOrder) {
  for (const bool firstIsLate : {true, false}) {
    SCOPED_TRACE(firstIsLate ? "first reply late" : "second reply late");
    taven_sim::ResetHdc();
    ASSERT_TRUE(taven_sim::StartHdcAgent(0));
    hdc_->Disconnect(0);
    ASSERT_TRUE(hdc_->Connect(0));
    taven_sim::HdcReplyScript first = Reply(0, {1});
    taven_sim::HdcReplyScript second = Reply(0, {2});
    (firstIsLate ? first : second).delay_ms = 80;
    taven_sim::ScriptHdcReply(first);
    taven_sim::ScriptHdcReply(second);
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    std::future<uint32_t> postA = std::async(std::launch::async, [&] { return Post(0, 3, 2000, CopyParser(&a)); });
    ASSERT_TRUE(taven_sim::WaitHdcRequests(1, 2000));
    std::future<uint32_t> postB = std::async(std::launch::async, [&] { return Post(0, 3, 2000, CopyParser(&b)); });
    EXPECT_EQ(postA.get(), 0u);
    EXPECT_EQ(postB.get(), 0u);
    EXPECT_EQ(a, std::vector<uint8_t>{1});
    EXPECT_EQ(b, std::vector<uint8_t>{2});
  }
}

TEST_F(HdcPostTest, ALateReplyIsLoggedOnce) {
  taven_sim::HdcReplyScript script = Reply();
  script.delay_ms = 150;
  taven_sim::ScriptHdcReply(script);
  EXPECT_EQ(Post(0, 3, 20), 21u);
  ASSERT_TRUE(taven_sim::WaitForLog("msg has no waitting ctx", 2000));
  EXPECT_EQ(CountLogs("msg has no waitting ctx, chnl: 3, sequence: 1, type: 10"), 1u);
  EXPECT_EQ(Post(0, 3), 0u);
}

TEST_F(HdcPostTest, AWrongSequenceIsDroppedWhileItsPosterGetsTheRightOne) {
  taven_sim::HdcReplyScript script = Reply(0, {7});
  script.sequence_delta = 5;
  taven_sim::HdcOutput right;
  right.chnl = 3;
  right.type = kVdecType;
  right.sequence = 1;
  right.payload = {8};
  script.outputs = {right};
  taven_sim::ScriptHdcReply(script);
  std::vector<uint8_t> got;
  EXPECT_EQ(Post(0, 3, 2000, CopyParser(&got)), 0u);
  EXPECT_EQ(got, std::vector<uint8_t>{8});
  EXPECT_EQ(CountLogs("msg has no waitting ctx, chnl: 3, sequence: 6, type: 10"), 1u);
}

TEST_F(HdcPostTest, AnOversizeSizeFieldIsLoggedAndTheNextBuffersRepliesArrive) {
  taven_sim::HdcReplyScript script = Reply(0, {1, 2});
  script.size_field = 0xFFFFFFF0u;
  taven_sim::ScriptHdcReply(script);
  EXPECT_EQ(Post(0, 3, 100), 21u);
  // The walk of the buffer writes it for the processing of the received buffer.
  EXPECT_EQ(LineSitesOf(taven_sim::kError, "invalid return Msg, devId: 0, chnl: 3", false),
            (std::vector<Site>{{"ProcessRecvMsg", "ovra_dev_hdc.cpp"}}));
  EXPECT_EQ(Post(0, 3), 0u);
}

TEST_F(HdcPostTest, APeerClosingInsideAReplyDeliversWhatCameBeforeIt) {
  taven_sim::HdcReplyScript cut = Reply(0, {2, 2, 2, 2, 2, 2, 2, 2});
  cut.channel = 4;
  cut.close = taven_sim::HdcClose::kInsideReply;
  cut.cut_after = 24;  // the header and half the payload
  taven_sim::ScriptHdcReply(Reply(0, {1}));
  taven_sim::ScriptHdcReply(cut);
  // Both replies wait for one receive: the whole one, then the cut one.
  taven_sim::BlockCalls("drvHdcEpollWait");
  const uint64_t waitsBefore = taven_sim::CallCount("drvHdcEpollWait");
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  std::future<uint32_t> postA = std::async(std::launch::async, [&] { return Post(0, 3, -1, CopyParser(&a)); });
  ASSERT_TRUE(taven_sim::WaitHdcRequests(1, 2000));
  std::future<uint32_t> postB = std::async(std::launch::async, [&] { return Post(0, 4, -1, CopyParser(&b)); });
  ASSERT_TRUE(taven_sim::WaitHdcRequests(2, 2000));
  // Released only once the receive thread has reached the blocked wait (a
  // release before it would leave that wait blocked for good).
  for (int i = 0; i < 2000 && taven_sim::CallCount("drvHdcEpollWait") == waitsBefore; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(taven_sim::CallCount("drvHdcEpollWait"), waitsBefore);
  const auto start = std::chrono::steady_clock::now();
  taven_sim::Release("drvHdcEpollWait");
  EXPECT_EQ(postA.get(), 0u);
  EXPECT_EQ(a, std::vector<uint8_t>{1});
  ASSERT_EQ(postB.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(postB.get(), 21u);
  EXPECT_LT(MsSince(start), 400);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(CountLogs("invalid return Msg, devId: 0, chnl: 4"), 1u);
}

TEST_F(HdcPostTest, AFailedReceiveOrReuseIsLoggedAndTheThreadGoesOn) {
  taven_sim::FailCalls(ReceiveCall(), 1, 9);
  EXPECT_EQ(Post(0, 3), 0u);
  EXPECT_EQ(CountLogs("halHdcRecv failed, devId: 0, ret: 9"), 1u);
  // A message the device sends on its own: only the receive reuses.
  taven_sim::FailCalls("drvHdcReuseMsg", 1, 8);
  taven_sim::HdcOutput stray;
  stray.chnl = 3;
  stray.type = kVdecType;
  stray.sequence = 999;
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, stray));
  // The two lines come from the receive thread in either order.
  ASSERT_TRUE(taven_sim::WaitForLog("drvHdcReuseMsg failed, ret: 8", 2000));
  ASSERT_TRUE(taven_sim::WaitForLog("msg has no waitting ctx, chnl: 3, sequence: 999", 2000));
  EXPECT_EQ(CountLogs("msg has no waitting ctx, chnl: 3, sequence: 999"), 1u);
  EXPECT_EQ(Post(0, 3), 0u);
  EXPECT_TRUE(hdc_->IsAlive(0));
}

// A writer that throws leaves the post by its exception: the post's wait is
// unregistered on the way out (its reply finds nobody) and its slice is
// finished, so the batch is not held for ever and the next post goes.
TEST_F(HdcPostTest, APostLeftByAnExceptionUnregistersItsWaitAndFinishesItsSlice) {
  const ovra::PayloadWriter throwing = [](uint8_t* payload) -> uint32_t {
    if (payload != nullptr) {
      const uint32_t chnl = 3;
      std::memcpy(payload, &chnl, sizeof(chnl));
      throw std::runtime_error("writer failed");
    }
    return 8;
  };
  // The reply is held in the receive until the post has been left, so that
  // it finds the wait already unregistered (a reply read before the unwind
  // reached the unregistration would still find it).
  const char* recv = ReceiveCall();
  taven_sim::BlockCalls(recv);
  EXPECT_THROW(base_.PostMessage(OVRA_MODE_VDEC, 0, 3, kVdecType, throwing, SkipParser(), 2000),
               std::runtime_error);
  taven_sim::ClearFault(recv);
  // Its request went with its batch; the reply has no waiting post.
  ASSERT_TRUE(taven_sim::WaitForLog("msg has no waitting ctx, chnl: 3, sequence: 1", 2000));
  for (const auto& batch : ovra::OvraHdcMsgBufferManager::GetInstance().BuffersOf(0)) {
    EXPECT_EQ(batch->PendingWriters(), 0u);
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Post(0, 3), 0u);
  EXPECT_LT(MsSince(start), 1000);
}

// How a post ended, as a create reads it: a reply (with the device's own
// code), no reply (a time-out, the host's disconnect), no reply from a
// device that ended (the driver closed the session), or nothing sent (the
// post of a connection that is gone).
TEST_F(HdcPostTest, APostSaysHowItEnded) {
  using Ending = ovra::PostOutcome::Ending;
  taven_sim::HdcReplyScript drop = Reply();
  drop.drop = true;
  struct Case {
    const char* name;
    std::function<void()> script;  // before the post
    std::function<void()> meanwhile;  // once its request reached the agent
    int32_t timeoutMs;
    uint32_t code;
    Ending ending;
    uint32_t deviceCode;
    bool mayUse;
  };
  // The post reads a 4-byte record from its reply.
  const std::vector<Case> cases = {
      {"a reply of 21", [] { taven_sim::ScriptHdcReply(Reply(21, {1, 2, 3, 4})); }, nullptr, 2000, 21,
       Ending::kReplied, 21, false},
      {"a reply of 0", [] { taven_sim::ScriptHdcReply(Reply(0, {1, 2, 3, 4})); }, nullptr, 2000, 0, Ending::kReplied,
       0, true},
      {"an accepting reply too short for its record", [] { taven_sim::ScriptHdcReply(Reply(0, {1, 2})); }, nullptr,
       2000, 17, Ending::kReplied, 0, true},
      {"no reply in time", [&] { taven_sim::ScriptHdcReply(drop); }, nullptr, 50, 21, Ending::kNoReply, 0, true},
      {"no reply, then the host's disconnect", [&] { taven_sim::ScriptHdcReply(drop); },
       [this] { hdc_->Disconnect(0); }, -1, 21, Ending::kNoReply, 0, true},
      {"no reply, then the session closed", [&] { taven_sim::ScriptHdcReply(drop); },
       [] { ASSERT_TRUE(taven_sim::CloseHdcSessions(0, taven_sim::HdcCloseSignal::kReceive)); }, -1, 21,
       Ending::kDeviceEnded, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetHdc();
    ASSERT_TRUE(taven_sim::StartHdcAgent(0));
    hdc_->Disconnect(0);
    ASSERT_TRUE(hdc_->Connect(0));
    c.script();
    uint32_t answer = 0;
    ovra::PostOutcome outcome;
    std::future<uint32_t> post = std::async(std::launch::async, [&] {
      return base_.PostMessage(OVRA_MODE_VDEC, 0, 3, kVdecType, ChnlWriter(3), ovra::RecordReplyParser(4, &answer),
                               c.timeoutMs, ovra::OvraWrapperHdcBase::kSlotConnection, &outcome);
    });
    ASSERT_TRUE(taven_sim::WaitHdcRequests(1, 2000));
    if (c.meanwhile) c.meanwhile();
    ASSERT_EQ(post.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(post.get(), c.code);
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_EQ(outcome.deviceCode, c.deviceCode);
    EXPECT_EQ(outcome.DeviceMayUse(), c.mayUse);
  }

  // The post of a connection that is gone sends nothing and says so.
  taven_sim::ResetHdc();
  ASSERT_TRUE(taven_sim::StartHdcAgent(0));
  hdc_->Disconnect(0);
  ASSERT_TRUE(hdc_->Connect(0));
  const uint64_t gone = hdc_->Generation(0);
  hdc_->Disconnect(0);
  ASSERT_TRUE(hdc_->Connect(0));
  ovra::PostOutcome outcome;
  outcome.ending = Ending::kReplied;
  EXPECT_EQ(base_.PostMessage(OVRA_MODE_VDEC, 0, 3, kVdecType, ChnlWriter(3), SkipParser(), 2000, gone, &outcome), 16u);
  EXPECT_EQ(outcome.ending, Ending::kNotSent);
  EXPECT_FALSE(outcome.DeviceMayUse());
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

TEST_F(HdcPostTest, ADeviceCostTrailerIsReadAfterTheParsedPart) {
  taven_sim::HdcReplyScript script = Reply(0, {1, 2, 3, 4});
  script.device_cost = 7;
  script.tcore_sche_cost = 9;
  taven_sim::ScriptHdcReply(script);
  std::vector<uint8_t> got;
  EXPECT_EQ(Post(0, 3, 2000,
                 [&](const uint8_t* payload, uint32_t size) {
                   got.assign(payload, payload + 4);
                   return static_cast<int32_t>(size) - 4;
                 }),
            0u);
  EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(HdcPostTest, RoundTripsFeedTheStatisticsOfTheirModuleAndDevice) {
  // Only a poster that had to wait keeps its sample (a reply handled
  // before the wait began is not timed): the replies come 1 ms late, so
  // every post waits; post until a window of 1000 is full (earlier tests of
  // this process may have begun it).
  taven_sim::HdcReplyScript late = Reply();
  late.count = -1;
  late.delay_ms = 1;
  taven_sim::ScriptHdcReply(late);
  int posts = 0;
  while (CountLogs("[Performance DFX]") == 0 && posts < 1100) {
    ASSERT_EQ(Post(0, 3), 0u);
    ++posts;
  }
  taven_sim::ClearHdcScripts();
  EXPECT_EQ(CountLogs("[Performance DFX] [dev 0 Type 0] aveTaskCostTime = "), 1u);
}

// The slot itself, without the channel: a second reply of a sequence whose
// wait is over is dropped without a line, and unregistration makes the next
// one "no waiting ctx".
TEST(OvraChnlContextTest, ADuplicateReplyIsDroppedSilently) {
  ovra::OvraChnlContext slot;
  int parsed = 0;
  const ovra::ReplyParser parser = [&](const uint8_t*, uint32_t size) {
    ++parsed;
    return static_cast<int32_t>(size);
  };
  ovra::OvraHdcTimeRecord record(OVRA_MODE_VDEC, 0);
  ovra::OvraWaitCtx ctx(&parser, &record);
  slot.AddWaitCtx(&ctx);
  ASSERT_EQ(ctx.sequence, 1u);
  taven_sim::ClearLogs();
  const ovra::RecvMsg reply = {3, kVdecType, 0, 1, 5};
  slot.PushAndWakeup(reply, nullptr);
  slot.PushAndWakeup(ovra::RecvMsg{3, kVdecType, 0, 1, 6}, nullptr);
  EXPECT_EQ(ctx.retCode, 5);
  EXPECT_EQ(parsed, 1);
  EXPECT_EQ(taven_sim::Logs().size(), 0u);
  slot.RemoveWaitCtx(&ctx);
  slot.PushAndWakeup(reply, nullptr);
  EXPECT_EQ(CountLogs("msg has no waitting ctx, chnl: 3, sequence: 1, type: 10"), 1u);
}

TEST_F(HdcTest, ASlicedWaitEndsByItsPredicateItsTimeOrTheDevice) {
  std::mutex mutex;
  std::condition_variable cond;
  std::unique_lock<std::mutex> lock(mutex);
  bool ready = false;
  // The wait belongs to the device's connection when it starts.
  auto wait = [&](int32_t timeoutMs) {
    return ovra::WrapperUtil::CondWaitOnDevAlive(0, cond, lock, [&] { return ready; }, timeoutMs,
                                                 hdc_->Generation(0));
  };
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait(0));
  EXPECT_LT(MsSince(start), 50);
  // Never connected: the first slice ends it.
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait(-1));
  EXPECT_LT(MsSince(start), 400);
  EXPECT_EQ(CountLogs("device not inited or lost, quit wait, devId: 0"), 1u);
  // Alive: the time-out ends it after two slices.
  ASSERT_TRUE(hdc_->Connect(0));
  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait(150));
  EXPECT_GE(MsSince(start), 150);
  ready = true;
  EXPECT_TRUE(wait(0));
}

}  // namespace
}  // namespace ovra_test
