// The PNG output queue: lookups of its manager, pushes with the output
// message's code, pops that return that code (and report a failed picture),
// device loss, reset, the channel's descriptor and its event poll, and the
// transport's type-6004 delivery.
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/ovra_epoll.h"
#include "base/ovra_files.h"
#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "hdc_wire.h"
#include "log_site.h"
#include "output_queue_fixture.h"

namespace ovra_test {
namespace {

using ovra::PngdChanContext;
using ovra::PngdChanMgr;

// PopFrame writes kBufEmpty when the queue has nothing while the device is connected, and
// kNotReady once the connection is gone and no picture is left to hand out.
constexpr uint32_t kBufEmpty = 0xA040800Eu;
constexpr uint32_t kNotReady = 0xA0408010u;
constexpr size_t kPayloadBytes = 72;

// The 72 bytes a pop hands out (picture, then stream), the code in *code.
WireBytes Popped(PngdChanContext& chan, uint32_t* code, int32_t timeoutMs = 0) {
  // Value-initialised so that a byte the pop leaves unwritten reads as zero. Reading the struct as
  // raw bytes relies on picture and stream lying back to back, in the order of the message's
  // payload, with no padding in between.
  ovra::PngdOutputPayload out{};
  *code = chan.PopFrame(&out.pic, &out.stream, timeoutMs);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&out);
  return WireBytes(raw, raw + sizeof(out));
}

class PngdQueueTest : public OutputQueueTest<PngdChanContext> {
 protected:
  // Channel 5 of device 0 is repeated as a literal in the expected log texts, the slot claims and
  // the simulated messages below, so a change here has to be made in all of them.
  PngdChanContext* LookUp() override { return PngdChanMgr::GetInstance().GetPngdChan(0, 5); }
};

TEST_F(PngdQueueTest, LookupsHandOutChannels0To127Only) {
  // 127 and device 1123 are the highest numbers accepted, and neither lookup may leave a report
  // behind.
  PngdChanContext* last = PngdChanMgr::GetInstance().GetPngdChan(0, 127);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->Chnl(), 127);
  EXPECT_NE(PngdChanMgr::GetInstance().GetPngdChan(1123, 0), nullptr);
  EXPECT_TRUE(taven_sim::Reports().empty());

  // 128 is the first number past the range, 255 is one the transport's slots still take, and -1
  // shows that the lower end is checked too. Captures are reset each round because OnlyReport
  // expects a single report.
  for (int32_t chnl : {128, 255, -1}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(PngdChanMgr::GetInstance().GetPngdChan(0, chnl), nullptr);
    const std::string reason = "invalid channel id, must be [0, 127]";
    EXPECT_EQ(LogMessages(taven_sim::kError),
              std::vector<std::string>{"An error occurred on channel resource " + std::to_string(chnl) +
                                       ". Reason: " + reason});
    const taven_sim::Report report = OnlyReport();
    EXPECT_EQ(report.code, "EN0005");
    EXPECT_EQ(KeyValues(report), (std::vector<std::string>{"channel=" + std::to_string(chnl), "reason=" + reason}));
  }
  taven_sim::ResetCaptures();
  // A bad device takes another path than a bad channel: the plain error line and the internal
  // report EN9999 instead of EN0005 with its key values.
  EXPECT_EQ(PngdChanMgr::GetInstance().GetPngdChan(1124, 0), nullptr);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"invalid device, devId: 1124"});
  EXPECT_EQ(OnlyReport().code, "EN9999");
}

TEST_F(PngdQueueTest, APushNeeds72BytesAndKeepsTheMessagesCode) {
  const WireBytes shorter = PatternBytes(71, 1);
  // One byte short of a whole payload. The refusal must leave no trace in the queue, so Poll still
  // shows nothing to read.
  EXPECT_FALSE(chan_->PushFrame(0, shorter.data(), 71));
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"data size is invalid, size: 71"});
  EXPECT_EQ(chan_->QueuedForTest(), 0u);
  EXPECT_EQ(chan_->Poll(), 0u);

  const WireBytes exact = PatternBytes(72, 2);
  const WireBytes longer = PatternBytes(100, 3);
  ASSERT_TRUE(chan_->PushFrame(0, exact.data(), 72));
  // A message longer than the payload is accepted and cut: of these 100 bytes the first 72 are
  // queued and the last 28 dropped. Its nonzero code does not make the push fail, since the code
  // belongs to the picture and is handed on by the pop.
  ASSERT_TRUE(chan_->PushFrame(0xA0408009u, longer.data(), 100));
  EXPECT_EQ(chan_->Poll(), ovra::kOvraPollIn);
  // Starts at 1 so that the 0 expected below can only come from the pop itself.
  uint32_t code = 1;
  EXPECT_EQ(Popped(*chan_, &code), exact);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Popped(*chan_, &code), WireBytes(longer.begin(), longer.begin() + kPayloadBytes));
  EXPECT_EQ(code, 0xA0408009u);
}

TEST_F(PngdQueueTest, AFailedPictureIsDeliveredAndReportedUnlessItsBufferWasEmpty) {
  struct Case {
    uint32_t retCode;
    size_t reports;
  };
  // 0xA0408015 ends in 0x15, which is 21, and gives one report. The two codes ending in 0x0E
  // differ in their module part and are both passed on quietly, as is 0. In all four cases the
  // picture itself is delivered and leaves the queue.
  const Case cases[] = {{0xA0408015u, 1}, {0xA040800Eu, 0}, {0xA005800Eu, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retCode);
    taven_sim::ResetCaptures();
    const WireBytes payload = PatternBytes(kPayloadBytes, c.retCode & 0xFF);
    ASSERT_TRUE(chan_->PushFrame(c.retCode, payload.data(), kPayloadBytes));
    uint32_t code = 1;
    EXPECT_EQ(Popped(*chan_, &code), payload);
    EXPECT_EQ(code, c.retCode);
    EXPECT_EQ(chan_->QueuedForTest(), 0u);
    const std::vector<taven_sim::Report> reports = taven_sim::Reports();
    // An assertion rather than an expectation, because reports[0] is read next and must exist.
    ASSERT_EQ(reports.size(), c.reports);
    if (c.reports == 1) {
      // Errno 21 goes out as an internal report naming the fetch.
      EXPECT_EQ(reports[0].code, "EN9999");
      EXPECT_NE(reports[0].text.find("[ko_mpi_pngd_get_image_data]"), std::string::npos);
    }
  }
}

TEST_F(PngdQueueTest, PopTellsAnEmptyQueueFromALostDevice) {
  // Without a connection an empty queue would answer kNotReady. The lines logged by connecting are
  // cleared so that the silence checked below is the pops' own.
  ASSERT_TRUE(hdc_->Connect(0));
  taven_sim::ClearLogs();
  uint32_t code = 0;
  (void)Popped(*chan_, &code, 0);
  EXPECT_EQ(code, kBufEmpty);
  (void)Popped(*chan_, &code, 20);
  EXPECT_EQ(code, kBufEmpty);
  // Running empty is an ordinary answer, with or without a wait, so it leaves neither a log line
  // nor a report.
  EXPECT_TRUE(LogTexts().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());

  hdc_->Disconnect(0);
  (void)Popped(*chan_, &code, 0);
  EXPECT_EQ(code, kNotReady);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"system not ready, check hdc alive fail"});
  EXPECT_EQ(OnlyReport().code, "EN9999");
  // A picture queued before the loss is still delivered.
  const WireBytes payload = PatternBytes(kPayloadBytes, 9);
  ASSERT_TRUE(chan_->PushFrame(0, payload.data(), kPayloadBytes));
  // The wait has no limit, yet it returns at once: a queued picture is taken before the state of
  // the device matters.
  EXPECT_EQ(Popped(*chan_, &code, -1), payload);
  EXPECT_EQ(code, 0u);
}

TEST_F(PngdQueueTest, ResetDropsPicturesWithItsWarning) {
  const WireBytes payload = PatternBytes(kPayloadBytes, 0);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(chan_->PushFrame(0, payload.data(), kPayloadBytes));
  // Counts an input as well, so that the zero from GetRemaining shows the reset clearing the
  // counters along with the two queued pictures.
  chan_->IncreaseInput();
  chan_->Reset();
  EXPECT_EQ(LogMessages(taven_sim::kWarn), std::vector<std::string>{"pngd output queue is not empty, chnl: 5 size: 2"});
  EXPECT_EQ(LineSitesOf(taven_sim::kWarn, "pngd output queue is not empty, chnl: 5 size: 2").at(0).func, "Reset");
  EXPECT_EQ(chan_->GetRemaining(), 0u);
  taven_sim::ClearLogs();
  chan_->Reset();  // nothing to drop: no line
  EXPECT_TRUE(LogTexts(taven_sim::kWarn).empty());
}

TEST_F(PngdQueueTest, AnEventPollOnTheDescriptorWakesWhenTheAgentSendsAPicture) {
  ASSERT_TRUE(hdc_->Connect(0));
  ovra::OvraEventPoll poll;
  const int32_t fd = chan_->GetFd();
  ASSERT_GE(fd, 0);
  // A second call returns the descriptor already open and opens no other one.
  EXPECT_EQ(chan_->GetFd(), fd);
  const ovra::koOVRA_EPOLL_EVENT_S interest{ovra::kOvraPollIn, 0x6004};
  ASSERT_EQ(poll.Control(ovra::OVRA_EPOLL_CTL_ADD, fd, &interest), 0u);
  // The future is declared after the poll, so its destructor, which waits for the task, runs while
  // the poll the task refers to still exists.
  std::future<std::pair<int, ovra::koOVRA_EPOLL_EVENT_S>> waiter = std::async(std::launch::async, [&poll] {
    ovra::koOVRA_EPOLL_EVENT_S event{};
    const int count = poll.Wait(&event, 1, -1);
    return std::make_pair(count, event);
  });
  // Still waiting after 30 ms: an empty queue must not wake the poll, or the wake-up below would
  // prove nothing.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  // The receive thread hands output only to a channel whose slot is claimed, so the claim has to
  // stand before the message is sent.
  const SlotClaim claim(ovra::OVRA_MODE_PNGD, 5);
  taven_sim::HdcOutput picture;
  picture.chnl = 5;
  picture.type = 6004;
  picture.ret_code = 0xA0408008u;
  picture.payload = PatternBytes(kPayloadBytes, 4);
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, picture));
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto woken = waiter.get();
  EXPECT_EQ(woken.first, 1);
  // The poll returns the value registered with the descriptor, which is how a caller waiting on
  // several of them tells them apart.
  EXPECT_EQ(woken.second.data, 0x6004u);
  uint32_t code = 0;
  EXPECT_EQ(Popped(*chan_, &code), picture.payload);
  EXPECT_EQ(code, 0xA0408008u);
  // Taken out of the poll before the close, so that the poll does not hold on to the file and put
  // off its close callback.
  ASSERT_EQ(poll.Control(ovra::OVRA_EPOLL_CTL_DEL, fd, nullptr), 0u);

  // The close callback runs once the table lets the file go.
  taven_sim::ClearLogs();
  chan_->CloseFd();
  EXPECT_EQ(ovra::OvraFileRepo::Instance().GetFile(fd), nullptr);
  // The escaped bytes are the UTF-8 form of a full-width colon. The literal is split after them
  // because a hex escape takes every hex digit that follows, and the C of ChanContext is one.
  char expected[128];
  (void)snprintf(expected, sizeof(expected), "Close Pngd Chan File\xEF\xBC\x9A" "ChanContext: %p, chnl:5",
                 static_cast<const void*>(chan_));
  EXPECT_EQ(CountLogs(expected, taven_sim::kInfo), 1u);
}

TEST_F(PngdQueueTest, TheReceiveThreadDropsPicturesNoQueueTakes) {
  ASSERT_TRUE(hdc_->Connect(0));
  // The slots take channels up to 255, the queues up to 127.
  const SlotClaim claim5(ovra::OVRA_MODE_PNGD, 5);
  // With slot 200 claimed, the message gets past the transport's slot check and it is the queue's
  // manager that refuses the channel.
  const SlotClaim claim200(ovra::OVRA_MODE_PNGD, 200);
  // A row gives the channel, the payload size, the error lines expected and the report code, or
  // nullptr for none. The 71 bytes reach channel 5 and fail in its push; channel 200 fails in the
  // lookup, which adds its own line and report to the transport's.
  ExpectOutputsDropped(
      6004, {{5, 71, {"data size is invalid, size: 71", "pngd push stream failed, chnl: 5, size: 71"}, nullptr},
             {200,
              kPayloadBytes,
              {"An error occurred on channel resource 200. Reason: invalid channel id, must be [0, 127]",
               "invalid channel or device, devId: 0, chnl: 200"},
              "EN0005"}});
  EXPECT_EQ(chan_->QueuedForTest(), 0u);
}

}  // namespace
}  // namespace ovra_test
