// The PNG decode proxy over the host-device channel, on chip type 2 in host
// run mode (the C API reaches it there): channel life, stream sends with
// host flow control, pictures through the output queue with the device's
// code, argument refusals and their reports, and image information.
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "hdc_wire.h"
#include "ko_mpi_pngd.h"
#include "picture_maker.h"
#include "proxies/pngd_wrapper_hdc.h"

namespace ovra_test {
namespace {

using ovra::PngdWrapperHdc;

// Sets just the length and the address and leaves the other fields to Patterned, so the byte
// comparisons of a sent and a returned stream cover the whole record. Most tests pass a made-up
// address; the image information test needs a real one, since its data is read on the host.
ovra::koIMAGE_STREAM_S Stream(uint32_t len, uint64_t addr) {
  ovra::koIMAGE_STREAM_S stream = Patterned<ovra::koIMAGE_STREAM_S>(0x40);
  stream.u32Len = len;
  stream.u64Addr = addr;
  return stream;
}

// The C API's view of the internal records.
const ko_pngd_chn_attr* Public(const ovra::koPNGD_CHN_ATTR_S* attr) {
  // The cast converts nothing: it relies on both records having the same layout, so a field
  // changed in one must be changed in the other. The pointer still names the caller's object,
  // which is how results written through the C API land in the internal records.
  return reinterpret_cast<const ko_pngd_chn_attr*>(attr);
}
ko_img_stream* Public(ovra::koIMAGE_STREAM_S* stream) { return reinterpret_cast<ko_img_stream*>(stream); }
ko_pic_info* Public(ovra::koPIC_INFO_S* pic) { return reinterpret_cast<ko_pic_info*>(pic); }

// Connects device 0 for each test and destroys the channels listed in created_ at the end. A test
// that creates a channel through the C API has to add the number itself; Create does it for the
// proxy.
class PngdProxyTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_TRUE(hdc_->Connect(0));
    // Comes last so that logs and reports of the connection do not count in a test that expects
    // exactly one, or none.
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    // Runs before the base class ends the connection. The result is ignored because a test may
    // have destroyed the channel or dropped the connection already, and a number can be listed
    // twice, as 12 is after its second Create.
    for (int32_t chn : created_) (void)proxy_.KO_MPI_PNGD_DestroyChn(chn);
    HdcTest::TearDown();
  }

  // Creates `chn` through the proxy; the captures are cleared afterwards.
  void Create(int32_t chn) {
    // A fatal assertion here leaves Create, not the test that called it. The number is recorded
    // after the check, so a refused create adds nothing to the clean-up.
    ASSERT_EQ(proxy_.KO_MPI_PNGD_CreateChn(chn, &attr_), 0u);
    created_.push_back(chn);
    taven_sim::ResetCaptures();
  }
  // Dereferences the manager's answer without a check, so the number must be one that has a
  // context, 0 to 127.
  ovra::PngdChanContext& Queue(int32_t chn) { return *ovra::PngdChanMgr::GetInstance().GetPngdChan(0, chn); }
  void FillQueue(int32_t chn, size_t count) {
    const WireBytes payload(72, 0x5A);
    // Pushes straight into the host's queue, so no send is posted to the device. The first
    // argument is the code a getter later returns. The 72 bytes are the size of the stream and
    // picture records together: in a send they lie between the channel word at +0 and the time-out
    // at +76.
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(Queue(chn).PushFrame(0, payload.data(), 72));
  }
  // The time-out word at +76 of the last stream send.
  int32_t SentTimeout() {
    const auto sends = RequestsOf(6003);
    // -100 stands for "no send recorded". It differs from the time-outs compared by equality (0,
    // -1 and 100), so a missing send fails the check instead of passing as a time-out of 0.
    return sends.empty() ? -100 : ReadAt<int32_t>(sends.back().payload, 76);
  }

  PngdWrapperHdc proxy_;
  ovra::koPNGD_CHN_ATTR_S attr_ = Patterned<ovra::koPNGD_CHN_ATTR_S>(1);
  ovra::koPIC_INFO_S pic_ = Patterned<ovra::koPIC_INFO_S>(0x90);
  std::vector<int32_t> created_;
};

// ---------------------------------------------------------------------------
// Channel life through the C API.

TEST_F(PngdProxyTest, CreateChecksTheChannelTakesTheSlotAndSendsTheAttributes) {
  // 128 is the first number past the range and 127, used below, the last one inside it. The
  // refusal happens on the host: no request may have left.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_pngd_create_chn(128, Public(&attr_))), 0xA0408002u);
  EXPECT_EQ(CountLogs("invalid parameter, chnl: 128"), 1u);
  EXPECT_EQ(OnlyReport().code, "EN0005");
  EXPECT_TRUE(taven_sim::HdcRequests().empty());

  taven_sim::ResetCaptures();
  ASSERT_EQ(ko_mpi_pngd_create_chn(127, Public(&attr_)), 0);
  created_.push_back(127);
  const auto creates = RequestsOf(6001);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].chnl, 127u);
  EXPECT_EQ(creates[0].payload, Cat({Words({127}), BytesOf(attr_)}));
  // The channel was made through the C API and is looked up through the fixture's own proxy: both
  // must see the same channel table.
  EXPECT_TRUE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_PNGD, 0, 127));
  EXPECT_TRUE(taven_sim::Reports().empty());

  // A second create of a channel in use is refused on the host, so the count of create requests
  // stays at one and the first channel is not disturbed.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_pngd_create_chn(127, Public(&attr_))), 0xA0408004u);
  EXPECT_EQ(CountLogs("add pngd channel fail, chnl: 127, devId: 0"), 1u);
  EXPECT_EQ(OnlyReport().code, "EN0005");
  EXPECT_EQ(RequestsOf(6001).size(), 1u);
}

TEST_F(PngdProxyTest, ANullAttributeIsRefusedByTheCApiFirst) {
  // The C API and the proxy each check the attribute and answer the same code, but with different
  // log lines. Only the C API's refusal makes a report.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_pngd_create_chn(3, nullptr)), 0xA0408006u);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"param[attr] is nullptr."});
  const taven_sim::Report report = OnlyReport();
  EXPECT_EQ(report.code, "EN0003");
  EXPECT_EQ(KeyValues(report), std::vector<std::string>{"param=attr"});

  // The proxy's own refusal is only logged.
  taven_sim::ResetCaptures();
  EXPECT_EQ(proxy_.KO_MPI_PNGD_CreateChn(3, nullptr), 0xA0408006u);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"pstAttr is null ptr"});
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

TEST_F(PngdProxyTest, ARefusedCreateLeavesTheSlotFreeAndADestroyAlwaysFreesIt) {
  // The device's full code must reach the caller unchanged, and the slot taken before the request
  // must be given back, or the retry below would answer that the channel exists.
  taven_sim::ScriptHdcReply(Reply(6001, 0xA0408009u, 4));
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_pngd_create_chn(4, Public(&attr_))), 0xA0408009u);
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_PNGD, 0, 4));
  EXPECT_EQ(OnlyReport().code, "EN9999");
  ASSERT_EQ(ko_mpi_pngd_create_chn(4, Public(&attr_)), 0);

  // The device answers the destroy with the time-out's code: freed anyway.
  taven_sim::ResetCaptures();
  // A bare 21 from the device comes back as the module's code: 0xA0408000 plus 0x15 is 0xA0408015.
  taven_sim::ScriptHdcReply(Reply(6002, 21));
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_pngd_destroy_chn(4)), 0xA0408015u);
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_PNGD, 0, 4));
  EXPECT_EQ(RequestsOf(6002).at(0).payload, Words({4}));
  EXPECT_EQ(ko_mpi_pngd_create_chn(4, Public(&attr_)), 0);
  created_.push_back(4);
  // The refused create, the accepted one and the one after the destroy. Resetting the captures
  // does not empty the list of requests, which is why other tests compare against a count taken
  // beforehand.
  EXPECT_EQ(RequestsOf(6001).size(), 3u);
}

// Getters waiting on a channel when it is destroyed end then, as a getter of
// a channel not created does, whatever the device answered the destroy.
TEST_F(PngdProxyTest, ADestroyEndsTheGettersWaitingOnItsChannel) {
  Create(12);
  auto getters = StartWaiters(2, [this] {
    // Each getter has records of its own, since two threads run this body at once.
    ovra::koPIC_INFO_S pic{};
    ovra::koIMAGE_STREAM_S stream{};
    return proxy_.KO_MPI_PNGD_GetImageData(12, &pic, &stream, -1);
  });
  // Both getters must be waiting before the destroy. One arriving later would find the channel
  // gone and answer the same 0xA0408005, and the test would pass without showing that a waiter is
  // woken.
  ASSERT_TRUE(Eventually([this] { return Queue(12).PopWaitersForTest() == 2; }));
  taven_sim::ScriptHdcReply(Reply(6002, 21));
  EXPECT_EQ(proxy_.KO_MPI_PNGD_DestroyChn(12), 0xA0408015u);
  // Or they end with their connection.
  ASSERT_TRUE(EveryWaiterEnded(getters, [this] { hdc_->Disconnect(0); })) << "the getters did not end with their channel";
  for (auto& getter : getters) EXPECT_EQ(getter.get(), 0xA0408005u);
  EXPECT_EQ(CountLogs("An error occurred on channel resource 12. Reason: channel unexist, create first"), 2u);

  Create(12);
  ovra::koPIC_INFO_S pic{};
  ovra::koIMAGE_STREAM_S stream{};
  // The earlier destroy must not cling to the new channel: an empty queue now runs out its 20 ms
  // and answers errno 14, not errno 5, and a queued picture is handed out again.
  EXPECT_EQ(proxy_.KO_MPI_PNGD_GetImageData(12, &pic, &stream, 20), 0xA040800Eu);
  FillQueue(12, 1);
  EXPECT_EQ(proxy_.KO_MPI_PNGD_GetImageData(12, &pic, &stream, -1), 0u);
}

// A sender held back by a full queue when its channel is destroyed ends
// then without sending, with the answer of a send to a channel not created.
TEST_F(PngdProxyTest, ADestroyEndsTheSendersWaitingOnItsChannel) {
  Create(13);
  // Eight queued pictures are what holds a sender back. They are pushed directly, so they add no
  // send requests to the count taken next.
  FillQueue(13, 8);
  const size_t sent = RequestsOf(6003).size();
  auto senders = StartWaiters(1, [this] {
    const ovra::koIMAGE_STREAM_S stream = Stream(64, 0x9000);
    // A copy for the sender's thread, as the proxy takes the picture record through a non-const
    // pointer.
    ovra::koPIC_INFO_S pic = pic_;
    return proxy_.KO_MPI_PNGD_SendStream(13, &stream, &pic, -1);
  });
  ASSERT_TRUE(Eventually([this] { return Queue(13).SendWaitersForTest() == 1; }));
  EXPECT_EQ(proxy_.KO_MPI_PNGD_DestroyChn(13), 0u);
  // Or it ends with its connection.
  ASSERT_TRUE(EveryWaiterEnded(senders, [this] { hdc_->Disconnect(0); })) << "the sender did not end with its channel";
  EXPECT_EQ(senders[0].get(), 0xA0408005u);
  EXPECT_EQ(RequestsOf(6003).size(), sent);
}

// Uses the plain fixture because PngdProxyTest connects in its SetUp, and this case needs a device
// that is not connected. The failed create must also leave the slot free.
TEST_F(HdcTest, APngCreateBeforeTheSystemIsInitialisedSendsNothing) {
  ovra::PngdWrapperHdc proxy;
  const ovra::koPNGD_CHN_ATTR_S attr{};
  EXPECT_EQ(proxy.KO_MPI_PNGD_CreateChn(3, &attr), 0xA0408010u);
  EXPECT_EQ(
      CountLogs("device not connected, please check whether system has been inited or device process is alive"), 1u);
  EXPECT_FALSE(proxy.CheckChannelIsExist(ovra::OVRA_MODE_PNGD, 0, 3));
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

TEST_F(PngdProxyTest, AStreamComesBackAsTheAgentsPictureWithItsCode) {
  ASSERT_EQ(ko_mpi_pngd_create_chn(6, Public(&attr_)), 0);
  created_.push_back(6);
  struct Case {
    uint32_t agentCode;
    size_t reports;
  };
  for (const Case& c : {Case{0, 0}, Case{0xA0408015u, 1}}) {
    SCOPED_TRACE(c.agentCode);
    taven_sim::ResetCaptures();
    taven_sim::SetPngdAgentRetCode(c.agentCode);
    // The address differs per round, 0x12345678 and then 0xB274D68D, so a picture left over from
    // the first round cannot pass for the second one's.
    ovra::koIMAGE_STREAM_S stream = Stream(4096, 0x12345678 + c.agentCode);
    const size_t before = RequestsOf(6003).size();
    ASSERT_EQ(ko_mpi_pngd_send_stream(6, Public(&stream), Public(&pic_), -1), 0);
    const auto sends = RequestsOf(6003);
    ASSERT_EQ(sends.size(), before + 1);
    // The request is the channel word, the two records and the time-out, 4 + 72 + 4 = 80 bytes. A
    // time-out of -1 travels as 0xFFFFFFFF.
    EXPECT_EQ(sends.back().payload, Cat({Words({6}), BytesOf(stream), BytesOf(pic_), Words({0xFFFFFFFFu})}));

    ovra::koPIC_INFO_S pic{};
    ovra::koIMAGE_STREAM_S back{};
    // The agent's code becomes the getter's return value, and even with an error code the picture
    // and stream are still filled in. The picture arrives after the send has returned, hence the
    // time-out of 2000.
    EXPECT_EQ(static_cast<uint32_t>(ko_mpi_pngd_get_image_data(6, Public(&pic), Public(&back), 2000)), c.agentCode);
    EXPECT_EQ(BytesOf(pic), BytesOf(pic_));
    EXPECT_EQ(BytesOf(back), BytesOf(stream));
    EXPECT_EQ(taven_sim::Reports().size(), c.reports);
  }
}

// ---------------------------------------------------------------------------
// Stream sends.

TEST_F(PngdProxyTest, SendTimeOutsAreCheckedAndWhatIsLeftGoesToTheDevice) {
  Create(8);
  ovra::koIMAGE_STREAM_S stream = Stream(64, 0x1000);
  // -2 is the first value below the permitted -1. It is refused on the host, before a request is
  // built.
  EXPECT_EQ(proxy_.KO_MPI_PNGD_SendStream(8, &stream, &pic_, -2), 0xA0408003u);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            std::vector<std::string>{"value [-2] for [milli_sec] is invalid. must only be -1, 0 or positive number"});
  EXPECT_EQ(KeyValues(OnlyReport()), (std::vector<std::string>{"value=-2", "param=milli_sec",
                                                               "reason=must only be -1, 0 or positive number"}));
  EXPECT_TRUE(RequestsOf(6003).empty());

  for (int32_t timeout : {0, -1, 100}) {
    SCOPED_TRACE(timeout);
    // Empties the queue of the picture the round before left in it, so the check for exactly one
    // queued picture holds in each round.
    Queue(8).Reset();
    ASSERT_EQ(proxy_.KO_MPI_PNGD_SendStream(8, &stream, &pic_, timeout), 0u);
    // With room in the queue nothing is waited for, so the device gets the caller's value
    // unchanged, -1 included.
    EXPECT_EQ(SentTimeout(), timeout);
    // The agent's picture follows its answer: it must have arrived before the
    // queue is reset again, or it could land in the full queue below.
    for (int i = 0; i < 2000 && Queue(8).QueuedForTest() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(Queue(8).QueuedForTest(), 1u);
  }

  // Eight pictures queued: the send waits until one is taken.
  Queue(8).Reset();
  FillQueue(8, 8);
  // The picture is taken 30 ms after the send began to wait.
  std::thread taker([this] {
    // The 30 ms start once the sender is counted as waiting. Counting from the thread's start
    // could free a place before the send began, and then no time would be taken off.
    for (int i = 0; i < 5000 && Queue(8).SendWaitersForTest() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ovra::koPIC_INFO_S pic{};
    ovra::koIMAGE_STREAM_S back{};
    (void)Queue(8).PopFrame(&pic, &back, 0);
  });
  // A second of time-out leaves room for a loaded machine; the send gets
  // what remained of it after the wait.
  const auto start = std::chrono::steady_clock::now();
  const uint32_t sent = proxy_.KO_MPI_PNGD_SendStream(8, &stream, &pic_, 1000);
  // Taken before the join, so the time spent on the taker's end is not counted.
  const int64_t elapsed = MsSince(start);
  // Joined before the assertion on the result: a fatal failure would otherwise leave the test with
  // a joinable thread, which terminates the program.
  taker.join();
  ASSERT_EQ(sent, 0u);
  // At least 30 of the 1000 ms went by in the wait, and no more than the whole call took. With a
  // call of 45 ms the device must have been given between 955 and 970.
  EXPECT_LE(SentTimeout(), 970);
  EXPECT_GE(SentTimeout(), 1000 - elapsed);
}

TEST_F(PngdProxyTest, AFullQueueWithoutATimeOutIsRefusedAndReported) {
  Create(9);
  FillQueue(9, 8);
  ovra::koIMAGE_STREAM_S stream = Stream(64, 0x1000);
  // A time-out of 0 does not wait for room: the answer is errno 15 at once, and no request leaves.
  EXPECT_EQ(proxy_.KO_MPI_PNGD_SendStream(9, &stream, &pic_, 0), 0xA040800Fu);
  EXPECT_EQ(OnlyReport().code, "EN0007");
  EXPECT_TRUE(RequestsOf(6003).empty());
}

TEST_F(PngdProxyTest, AStreamWithoutDataIsSentButNotCounted) {
  Create(10);
  struct Case {
    uint32_t len;
    uint64_t addr;
    uint64_t remaining;
  };
  // The send is booked when both the length and the address are non-zero. A stream lacking either
  // is still posted to the device but must leave the count at 0.
  for (const Case& c : {Case{0, 0x1000, 0}, Case{64, 0, 0}, Case{64, 0x1000, 1}}) {
    Queue(10).Reset();
    const size_t before = RequestsOf(6003).size();
    ovra::koIMAGE_STREAM_S stream = Stream(c.len, c.addr);
    taven_sim::HdcReplyScript reply = Reply(6003, 0, 10);  // no picture follows
    // The scripted answer replaces the agent's usual one, so the count read below shows the
    // booking of the send alone, with no picture arriving in between.
    taven_sim::ScriptHdcReply(reply);
    ASSERT_EQ(proxy_.KO_MPI_PNGD_SendStream(10, &stream, &pic_, 0), 0u);
    EXPECT_EQ(RequestsOf(6003).size(), before + 1);
    EXPECT_EQ(Queue(10).GetRemaining(), c.remaining);
  }
}

TEST_F(PngdProxyTest, RefusalsOfChannelsAndArgumentsSendNothing) {
  ovra::koIMAGE_STREAM_S stream = Stream(64, 0x1000);
  ovra::koPIC_INFO_S pic{};
  struct Case {
    std::function<uint32_t()> call;
    uint32_t code;
    std::vector<std::string> errors;
    std::vector<std::string> report;  // code, then key=value pairs
  };
  // Channels 1 and 11 do not exist here, yet the null-pointer cases expect errno 6, not errno 5:
  // the pointers are checked before the channel's existence. A number out of range logs two lines
  // but makes one report.
  const Case cases[] = {
      {[&] { return proxy_.KO_MPI_PNGD_SendStream(200, &stream, &pic_, 0); },
       0xA0408002u,
       {"An error occurred on channel resource 200. Reason: invalid channel id, must be [0, 127]",
        "invalid device or channel, chnl: 200, devId: 0"},
       {"EN0005", "channel=200", "reason=invalid channel id, must be [0, 127]"}},
      {[&] { return proxy_.KO_MPI_PNGD_SendStream(1, nullptr, &pic_, 0); },
       0xA0408006u,
       {"param[stream] is nullptr"},
       {"EN0003", "param=stream"}},
      {[&] { return proxy_.KO_MPI_PNGD_SendStream(1, &stream, nullptr, 0); },
       0xA0408006u,
       {"param[png_pic_info] is nullptr"},
       {"EN0003", "param=png_pic_info"}},
      {[&] { return proxy_.KO_MPI_PNGD_GetImageData(11, &pic, &stream, 0); },
       0xA0408005u,
       {"An error occurred on channel resource 11. Reason: channel unexist, create first"},
       {"EN0005", "channel=11", "reason=channel unexist, create first"}},
      {[&] { return proxy_.KO_MPI_PNGD_GetImageData(200, &pic, &stream, 0); },
       0xA0408002u,
       {"An error occurred on channel resource 200. Reason: invalid channel id, must be [0, 127]",
        "invalid device or channel, chnl: 200 devId: 0"},
       {"EN0005", "channel=200", "reason=invalid channel id, must be [0, 127]"}},
      {[&] { return proxy_.KO_MPI_PNGD_GetImageData(11, nullptr, &stream, 0); },
       0xA0408006u,
       {"param[png_pic_info] is nullptr"},
       {"EN0003", "param=png_pic_info"}},
      {[&] { return proxy_.KO_MPI_PNGD_GetImageData(11, &pic, nullptr, 0); },
       0xA0408006u,
       {"param[stream] is nullptr"},
       {"EN0003", "param=stream"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors.front());
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), c.code);
    EXPECT_EQ(LogMessages(taven_sim::kError), c.errors);
    const taven_sim::Report report = OnlyReport();
    std::vector<std::string> seen = KeyValues(report);
    // Puts the report's code in front of its key=value pairs, so one comparison covers both, as in
    // "EN0005", "channel=200" and the reason.
    seen.insert(seen.begin(), report.code);
    EXPECT_EQ(seen, c.report);
  }
  // Covers all the cases above at once, because the request list is kept across the resets inside
  // the loop.
  EXPECT_TRUE(taven_sim::HdcRequests().empty());

  // A fetch's time-out is checked after the channel.
  Create(11);
  EXPECT_EQ(proxy_.KO_MPI_PNGD_GetImageData(11, &pic, &stream, -2), 0xA0408003u);
  EXPECT_EQ(OnlyReport().code, "EN0001");
  // The same call answered errno 5 before the channel was created. Now the channel exists and its
  // queue is empty, so a time-out of 0 gives errno 14.
  EXPECT_EQ(proxy_.KO_MPI_PNGD_GetImageData(11, &pic, &stream, 0), 0xA040800Eu);
}

// ---------------------------------------------------------------------------
// Image information, read on the host.

TEST_F(PngdProxyTest, ImageInformationMapsTheParsersResult) {
  const Bytes png = MakePngHeader(64, 48, 2);
  // The address points into png on this host, so png has to outlive the calls that read it.
  ovra::koIMAGE_STREAM_S stream = Stream(static_cast<uint32_t>(png.size()), reinterpret_cast<uintptr_t>(png.data()));
  ovra::koIMG_INFO_S info{};
  ASSERT_EQ(proxy_.KO_MPI_PNG_GetImageInfo(&stream, &info), 0u);
  EXPECT_EQ(info.u32Width, 64u);
  EXPECT_EQ(info.u32Height, 48u);

  const Bytes notPng(64, 0x11);
  ovra::koIMAGE_STREAM_S other = Stream(64, reinterpret_cast<uintptr_t>(notPng.data()));
  // 64 bytes of 0x11 do not begin with the PNG signature. Data that is no PNG answers errno 8,
  // while a failing copy on good data, forced below, answers errno 21.
  EXPECT_EQ(proxy_.KO_MPI_PNG_GetImageInfo(&other, &info), 0xA0408008u);
  taven_sim::FailCalls("memcpy_s", 1, 34);
  EXPECT_EQ(proxy_.KO_MPI_PNG_GetImageInfo(&stream, &info), 0xA0408015u);
  // Removes the forced failure so that it cannot reach the argument cases that follow.
  taven_sim::ClearFaults();

  // The record itself is valid and only its data address is null. That is reported under its own
  // name, "png_stream->addr", apart from a null record.
  ovra::koIMAGE_STREAM_S noData = Stream(64, 0);
  struct Case {
    const ovra::koIMAGE_STREAM_S* stream;
    ovra::koIMG_INFO_S* info;
    const char* param;
  };
  for (const Case& c : {Case{nullptr, &info, "png_stream"}, Case{&noData, &info, "png_stream->addr"},
                        Case{&stream, nullptr, "img_info"}}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(proxy_.KO_MPI_PNG_GetImageInfo(c.stream, c.info), 0xA0408006u);
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{std::string("param[") + c.param + "] is nullptr"});
    EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{std::string("param=") + c.param});
  }
}

}  // namespace
}  // namespace ovra_test
