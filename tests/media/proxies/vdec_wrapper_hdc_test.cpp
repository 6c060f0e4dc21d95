// The decode proxy over the host-device channel, on chip type 2 in host run
// mode (the C API reaches it there): channel life, the catalogue's requests
// and replies, stream sends with host flow control, frames through the
// output queue, codes and reports, buffer sizes and image information.
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "descriptor_queries.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "hdc_wire.h"
#include "ko_mpi_vdec.h"
#include "log_site.h"
#include "picture_maker.h"
#include "proxies/vdec_wrapper_hdc.h"

namespace ovra_test {
namespace {

using ovra::VdecWrapperHdc;

// The module's codes are 0xA0058000 plus a small number: 16 is 0x10, which gives this one. The
// mapping test near the end of the codes section checks the same pair through WrapperError.
constexpr uint32_t kNotReady = 0xA0058010u;
const char kNotConnected[] =
    "device not connected, please check whether system has been inited or device process is alive";

// The record starts as a byte pattern rather than zeros, so a test that compares a sent payload
// with it byte for byte also notices fields other than the length and the address being dropped or
// moved.
ovra::koVDEC_STREAM_S Stream(uint32_t len, uint64_t addr) {
  ovra::koVDEC_STREAM_S stream = Patterned<ovra::koVDEC_STREAM_S>(0x40);
  stream.u32Len = len;
  stream.u64Addr = addr;
  return stream;
}

// Tests that need a connected device 0 derive from this fixture, while a test of the state before
// that uses HdcTest itself. Both the proxy object and the C API are driven here, and they see the
// same channels.
class VdecProxyTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_TRUE(hdc_->Connect(0));
    // Reset last, so that whatever the connection logs or reports does not count in a test's exact
    // expectations.
    taven_sim::ResetCaptures();
  }

  // Creates `chn` through the proxy; the captures are cleared afterwards.
  void Create(int32_t chn) {
    // A failed ASSERT in a helper leaves the helper and not the test, so a test that goes on after
    // a failed create reports follow-up failures too. The reset drops log lines and reports but
    // keeps the list of requests: the stream test below creates a channel here and still counts
    // that create among its three requests.
    const ovra::koVDEC_CHN_ATTR_S attr = Patterned<ovra::koVDEC_CHN_ATTR_S>(1);
    ASSERT_EQ(proxy_.KO_MPI_VDEC_CreateChn(chn, &attr), 0);
    taven_sim::ResetCaptures();
  }
  // The pointer is dereferenced unchecked, so call this once device 0's queues exist, which a
  // successful create ensures. It reaches the queue directly, past the proxy's own checks.
  ovra::VdecChanContext& Queue(int32_t chn) { return *ovra::VdecChanMgr::GetInstance().GetVdecChan(0, chn); }
  // Waits until the channel's queue holds `count` records.
  bool WaitQueued(int32_t chn, size_t count) {
    // Frames reach the queue some time after the send has returned, so the count is polled every
    // millisecond. The 5000 ms bound turns a lost frame into a failed assertion instead of a hang.
    const auto start = std::chrono::steady_clock::now();
    while (Queue(chn).QueuedForTest() < count) {
      if (MsSince(start) > 5000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Pushes records straight into the host queue without any stream sent or device involved. Eight
  // of them make a queue full, which the send tests rely on; one is enough to satisfy a waiting
  // getter.
  void FillQueue(int32_t chn, size_t count) {
    const WireBytes payload(392, 0x5A);
    for (size_t i = 0; i < count; ++i) ASSERT_TRUE(Queue(chn).PushFrame(payload.data(), 392));
  }

  // Channels created through the C API show in this object's CheckChannelIsExist, so a test may
  // create by one route and look or destroy by the other.
  VdecWrapperHdc proxy_;
  ovra::koVDEC_PIC_INFO_S pic_ = Patterned<ovra::koVDEC_PIC_INFO_S>(0x90);
};

// ---------------------------------------------------------------------------
// Channel life through the C API.

TEST_F(HdcTest, ACreateBeforeTheSystemIsInitialisedSendsNothing) {
  // The plain HdcTest fixture has not called Connect, and that is the state under test: the create
  // has to end on the host with the not-ready code and one log line.
  const ko_vdec_chn_attr attr{};
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_create_chn(3, &attr)), kNotReady);
  EXPECT_EQ(CountLogs(kNotConnected), 1u);
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

TEST_F(VdecProxyTest, TheSlotIsTakenByACreateAndFreedByARefusalOrADestroy) {
  const ko_vdec_chn_attr attr{};
  ASSERT_EQ(ko_mpi_vdec_create_chn(3, &attr), 0);
  // The second create of a taken slot is answered on the host. The request count two lines on
  // stays at 1, which shows that the device was not asked again.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_create_chn(3, &attr)), 0xA0058004u);
  EXPECT_TRUE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VDEC, 0, 3));
  EXPECT_EQ(RequestsOf(3).size(), 1u);

  // The device refuses: the slot is free again and the next create is sent.
  taven_sim::ScriptHdcReply(Reply(3, 0xA0058009u, 4));
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_create_chn(4, &attr)), 0xA0058009u);
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VDEC, 0, 4));
  EXPECT_EQ(ko_mpi_vdec_create_chn(4, &attr), 0);
  // Type 3 is the create request. Three were sent by now: channel 3, the refused channel 4 and its
  // repeat. The duplicate create of channel 3 is not among them.
  EXPECT_EQ(RequestsOf(3).size(), 3u);

  // A destroy that ends with the time-out's code frees the slot all the same.
  taven_sim::ScriptHdcReply(Reply(4, 21));
  // The scripted reply's 21 is 0x15, hence 0xA0058015. The host gives up the slot even though the
  // destroy reports an error; otherwise the id could not be created again.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_destroy_chn(3)), 0xA0058015u);
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VDEC, 0, 3));
  EXPECT_EQ(ko_mpi_vdec_create_chn(3, &attr), 0);
  EXPECT_EQ(RequestsOf(3).size(), 4u);
}

TEST_F(VdecProxyTest, ACreateEndedByHostMemoryRunningOutLeavesTheSlotFree) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  const ko_vdec_chn_attr attr{};
  // This first round makes the allocations that happen once per device, so the loop below fails
  // those of the create itself.
  ASSERT_EQ(ko_mpi_vdec_create_chn(6, &attr), 0);  // the device's queues are made
  ASSERT_EQ(ko_mpi_vdec_destroy_chn(6), 0);
  // Each allocation of the create fails in turn: a create that fails has
  // sent nothing and left the slot free for the next one.
  for (int n = 0;; ++n) {
    // Round n fails allocation n, counting from 0. The number of allocations need not be known:
    // the loop ends with the first round whose fault did not fire, because the create then made no
    // more than n of them.
    SCOPED_TRACE("allocation " + std::to_string(n));
    const size_t creates = RequestsOf(3).size();
    FailNthAllocation(n);
    const int32_t created = ko_mpi_vdec_create_chn(6, &attr);
    // Disarmed directly after the create, before the checks, since those allocate too and could
    // otherwise take the fault themselves. For the same reason the requests are counted before it
    // is armed.
    const bool fired = DisarmAllocationFault();
    if (created != 0) {
      EXPECT_EQ(RequestsOf(3).size(), creates);
      EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VDEC, 0, 6));
      // The repeat proves that the slot is free, and it also leaves a channel in place, so the
      // destroy below has one to end whichever way the first create went.
      EXPECT_EQ(ko_mpi_vdec_create_chn(6, &attr), 0);
    }
    EXPECT_EQ(ko_mpi_vdec_destroy_chn(6), 0);
    if (!fired) break;
  }
}

TEST_F(VdecProxyTest, WithoutACurrentDeviceTheProxyWorksOnDevice0) {
  // The current device is set to 1 before the query for it is made to fail. A request on device 0
  // therefore comes from the fallback and not from a current device that happened to be 0.
  taven_sim::SetCurrentDevice(1);
  taven_sim::FailCalls("tvlrtGetDevice", -1, 1);
  const ovra::koVDEC_CHN_ATTR_S attr{};
  EXPECT_EQ(proxy_.KO_MPI_VDEC_CreateChn(7, &attr), 0);
  taven_sim::ClearFaults();
  const auto creates = RequestsOf(3);
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].device, 0);
  EXPECT_TRUE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VDEC, 0, 7));
}

// ---------------------------------------------------------------------------
// The catalogue: every request's payload and the records its reply fills.

TEST_F(VdecProxyTest, EveryRequestCarriesItsChannelAndRecordAndEveryReplyFillsItsRecord) {
  // Each input record has its own pattern, so a record sent with the wrong request shows. The
  // output records start non-zero because the agent answers zeros, and a getter that left its
  // record alone would otherwise pass.
  const auto attr = Patterned<ovra::koVDEC_CHN_ATTR_S>(3);
  const auto prtcl = Patterned<ovra::koVDEC_PRTCL_PARAM_S>(5);
  const auto param = Patterned<ovra::koVDEC_CHN_PARAM_S>(7);
  ovra::koVDEC_CHN_ATTR_S attrOut = Patterned<ovra::koVDEC_CHN_ATTR_S>(0x11);
  ovra::koVDEC_PRTCL_PARAM_S prtclOut = Patterned<ovra::koVDEC_PRTCL_PARAM_S>(0x11);
  ovra::koVDEC_CHN_PARAM_S paramOut = Patterned<ovra::koVDEC_CHN_PARAM_S>(0x11);
  ovra::koVIDEO_DISPLAY_MODE_E mode = static_cast<ovra::koVIDEO_DISPLAY_MODE_E>(0x55);
  struct Case {
    uint32_t type;
    std::function<int32_t()> call;
    WireBytes body;  // after the channel
  };
  const int32_t chn = 12;
  // The order matters, as all calls use channel 12: the create comes first and the destroy last.
  // Types 11 and 15, the status query and the stream send, carry host-side state and have tests of
  // their own below.
  const Case cases[] = {
      {3, [&] { return proxy_.KO_MPI_VDEC_CreateChn(chn, &attr); }, BytesOf(attr)},
      {5, [&] { return proxy_.KO_MPI_VDEC_SetChnAttr(chn, &attr); }, BytesOf(attr)},
      {6, [&] { return proxy_.KO_MPI_VDEC_GetChnAttr(chn, &attrOut); }, {}},
      {7, [&] { return proxy_.KO_MPI_VDEC_SetProtocolParam(chn, &prtcl); }, BytesOf(prtcl)},
      {8, [&] { return proxy_.KO_MPI_VDEC_GetProtocolParam(chn, &prtclOut); }, {}},
      {9, [&] { return proxy_.KO_MPI_VDEC_StartRecvStream(chn); }, {}},
      {10, [&] { return proxy_.KO_MPI_VDEC_StopRecvStream(chn); }, {}},
      {12, [&] { return proxy_.KO_MPI_VDEC_ResetChn(chn); }, {}},
      {13, [&] { return proxy_.KO_MPI_VDEC_SetChnParam(chn, &param); }, BytesOf(param)},
      {14, [&] { return proxy_.KO_MPI_VDEC_GetChnParam(chn, &paramOut); }, {}},
      {21, [&] { return proxy_.ko_mpi_vdec_set_jpegd_precision_mode(chn, static_cast<ko_jpegd_precision_mode>(2)); },
       Words({2})},
      {22, [&] { return proxy_.KO_MPI_VDEC_SetDisplayMode(chn, static_cast<ovra::koVIDEO_DISPLAY_MODE_E>(9)); },
       Words({9})},
      {23, [&] { return proxy_.KO_MPI_VDEC_GetDisplayMode(chn, &mode); }, {}},
      {4, [&] { return proxy_.KO_MPI_VDEC_DestroyChn(chn); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Compared as a difference, so each call is held to exactly one request whatever was sent
    // before it.
    const size_t before = taven_sim::HdcRequests().size();
    EXPECT_EQ(c.call(), 0);
    const auto sent = taven_sim::HdcRequests();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().type, c.type);
    EXPECT_EQ(sent.back().payload, Cat({Words({static_cast<uint32_t>(chn)}), c.body}));
  }
  // The agent answers zeros: every record was filled from its reply.
  EXPECT_EQ(BytesOf(attrOut), WireBytes(40, 0));
  // With the attributes' 40 bytes, the 20 and 28 here also pin the sizes of the records the
  // replies fill.
  EXPECT_EQ(BytesOf(prtclOut), WireBytes(20, 0));
  EXPECT_EQ(BytesOf(paramOut), WireBytes(28, 0));
  EXPECT_EQ(static_cast<uint32_t>(mode), 0u);
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(VdecProxyTest, RefusedRecordPointersSendNothingAndAreNotReported) {
  struct Case {
    std::function<int32_t()> call;
    const char* line;
  };
  const ovra::koVDEC_STREAM_S stream = Stream(8, 0x1000);
  // Channel 1 is not created in this test. A send or a fetch would answer 0xA0058005 for that, so
  // getting 0xA0058006 shows that the pointers are checked ahead of the channel.
  const Case cases[] = {
      {[&] { return proxy_.KO_MPI_VDEC_CreateChn(1, nullptr); }, "pstAttr is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_SetChnAttr(1, nullptr); }, "pstAttr is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_GetChnAttr(1, nullptr); }, "pstAttr is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_SetProtocolParam(1, nullptr); },
       "in KO_MPI_VDEC_SetProtocolParam, pstParam is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_GetProtocolParam(1, nullptr); },
       "in KO_MPI_VDEC_GetProtocolParam, pstParam is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_QueryStatus(1, nullptr); }, "pstStatus is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_SetChnParam(1, nullptr); }, "pstParam is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_GetChnParam(1, nullptr); }, "pstParam is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_SendStream(1, &stream, nullptr, 0); },
       "pstStream or pstVdecPicInfo is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_GetDisplayMode(1, nullptr); }, "penDisplayMode is null ptr"},
      {[&] { return proxy_.KO_MPI_VDEC_GetFrame(1, nullptr, nullptr, 0); }, "pstFrameInfo or pstStream is null ptr"},
  };
  for (const Case& c : cases) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(c.call()), 0xA0058006u) << c.line;
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{c.line});
    EXPECT_TRUE(taven_sim::Reports().empty()) << c.line;
  }
  // Checked once after the loop: the resets inside it do not clear the request list, so this
  // covers all the cases.
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

// ---------------------------------------------------------------------------
// Streams and frames.

TEST_F(VdecProxyTest, AStreamComesBackAsItsFrameThroughTheQueue) {
  Create(5);
  const ovra::koVDEC_STREAM_S first = Stream(100, 0x7000);
  const ovra::koVDEC_STREAM_S second = Stream(200, 0x8000);
  ASSERT_EQ(proxy_.KO_MPI_VDEC_SendStream(5, &first, &pic_, -1), 0);
  ASSERT_EQ(proxy_.KO_MPI_VDEC_SendStream(5, &second, &pic_, -1), 0);
  const auto sends = RequestsOf(15);
  ASSERT_EQ(sends.size(), 2u);
  // The payload is the channel, the stream record, the picture record and the time-out. A time-out
  // of -1 goes out as it is, as 0xFFFFFFFF, because there is no remaining time to work out.
  EXPECT_EQ(sends[0].payload, Cat({Words({5}), BytesOf(first), BytesOf(pic_), Words({0xFFFFFFFFu})}));
  // Both frames must be queued before the fetch below, which uses a time-out of 0 and would end
  // with 0xA005800E on an empty queue.
  ASSERT_TRUE(WaitQueued(5, 2));

  // On the proxy: the agent's records byte for byte.
  ovra::koVIDEO_FRAME_INFO_S frame{};
  ovra::koVDEC_STREAM_S stream{};
  ASSERT_EQ(proxy_.KO_MPI_VDEC_GetFrame(5, &frame, &stream, 0), 0);
  // The simulated agent derives a frame from the request it received, so the expected bytes can be
  // computed again from the captured send. The first fetch gives the first stream's frame: the
  // queue keeps the order of the sends.
  EXPECT_EQ(BytesOf(frame), taven_sim::VdecFrameBytes(sends[0], 0));
  EXPECT_EQ(BytesOf(stream), BytesOf(first));

  // Through the C API: as the interface converts the agent's records.
  ko_video_frame_info frameInfo{};
  ko_vdec_stream publicStream{};
  ASSERT_EQ(ko_mpi_vdec_get_frame(5, &frameInfo, nullptr, &publicStream, 1000), 0);
  ovra::koVIDEO_FRAME_INFO_S agentFrame{};
  const WireBytes agentBytes = taven_sim::VdecFrameBytes(sends[1], 0);
  std::memcpy(&agentFrame, agentBytes.data(), sizeof(agentFrame));
  ko_video_frame_info expectedFrame{};
  ko_vdec_stream expectedStream{};
  // The expected public records are built by the proxy's own conversion. This shows that the C API
  // delivers the second stream's records through that conversion; it does not test the conversion
  // field by field.
  proxy_.ko_mpi_vdec_get_frame_postprocess(&expectedStream, &expectedFrame, nullptr, second, agentFrame);
  EXPECT_EQ(BytesOf(frameInfo), BytesOf(expectedFrame));
  EXPECT_EQ(BytesOf(publicStream), BytesOf(expectedStream));
  EXPECT_EQ(proxy_.KO_MPI_VDEC_ReleaseFrame(5, &frame), 0);
  EXPECT_EQ(taven_sim::HdcRequests().size(), 3u);  // the create and the sends: fetches and releases send nothing
}

TEST_F(VdecProxyTest, SendRefusalsAndTheTimeOutLeftForTheDevice) {
  Create(6);
  const ovra::koVDEC_STREAM_S stream = Stream(64, 0x9000);
  // The bad time-out is refused before the queue is looked at: the queue has room here, and the
  // answer is still the parameter code, with both a log line and a report.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_SendStream(6, &stream, &pic_, -2)), 0xA0058003u);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            std::vector<std::string>{"value [-2] for [milli_sec] is invalid. can only be -1, 0 or positive number"});
  EXPECT_EQ(KeyValues(OnlyReport()),
            (std::vector<std::string>{"value=-2", "param=milli_sec", "reason=can only be -1, 0 or positive number"}));

  // A full queue and no time to wait.
  FillQueue(6, 8);
  taven_sim::ResetCaptures();
  // With a time-out of 0 the send does not wait for room. It ends with 0xA005800F and a report,
  // and no stream request leaves the host.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_SendStream(6, &stream, &pic_, 0)), 0xA005800Fu);
  EXPECT_EQ(OnlyReport().code, "EN0007");
  EXPECT_TRUE(RequestsOf(15).empty());

  // Room 30 ms after the send began to wait, of a second that leaves room
  // for a loaded machine: the device gets what is left.
  std::thread popper([this] {
    for (int i = 0; i < 5000 && Queue(6).SendWaitersForTest() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ovra::koVIDEO_FRAME_INFO_S frame{};
    ovra::koVDEC_STREAM_S popped{};
    (void)Queue(6).PopFrame(&frame, &popped, 0);
  });
  EXPECT_EQ(proxy_.KO_MPI_VDEC_SendStream(6, &stream, &pic_, 1000), 0);
  popper.join();
  const auto sends = RequestsOf(15);
  ASSERT_EQ(sends.size(), 1u);
  // The time-out follows the channel's 4 bytes and the two records' 88, hence offset 92. At least
  // 30 ms of the 1000 were spent waiting, so at most 970 may be passed on; a slow machine lowers
  // the value, but it must not go negative, as -1 would mean no limit.
  const int32_t left = ReadAt<int32_t>(sends[0].payload, 92);
  EXPECT_LE(left, 970);
  EXPECT_GE(left, 0);
}

TEST_F(VdecProxyTest, TheStatusCarriesTheHostCountOnlyWhenTheQueryWorked) {
  Create(8);
  taven_sim::SetVdecAgentFrames({1, 0, true});  // frames held: the stream stays pending
  const ovra::koVDEC_STREAM_S stream = Stream(64, 0x9000);
  ASSERT_EQ(proxy_.KO_MPI_VDEC_SendStream(8, &stream, &pic_, -1), 0);
  // A stream of length 0 marks the end of the input. It is sent to the device like the other, but
  // it yields no held frame and does not raise the count of pending streams.
  const ovra::koVDEC_STREAM_S endOfStream = Stream(0, 0);
  ASSERT_EQ(proxy_.KO_MPI_VDEC_SendStream(8, &endOfStream, &pic_, -1), 0);
  EXPECT_EQ(taven_sim::HeldVdecFrames(), 1u);
  EXPECT_EQ(Queue(8).GetRemaining(), 1u);  // the end-of-stream marker is not counted

  // A made-up status: bytes 12 and 13 read as 0xDEAD in little-endian order, and byte 20 as 0x77.
  // The proxy replaces the field at offset 12 with its own count, here 1, and passes the one at
  // offset 20 through.
  WireBytes answer(72, 0);
  answer[12] = 0xAD;
  answer[13] = 0xDE;
  answer[20] = 0x77;
  taven_sim::HdcReplyScript ok = Reply(11, 0);
  ok.answer = answer;
  taven_sim::ScriptHdcReply(ok);
  ovra::koVDEC_CHN_STATUS_S status{};
  ASSERT_EQ(proxy_.KO_MPI_VDEC_QueryStatus(8, &status), 0);
  EXPECT_EQ(ReadAt<uint32_t>(&status, 12), 1u);
  EXPECT_EQ(ReadAt<uint32_t>(&status, 20), 0x77u);

  ASSERT_EQ(taven_sim::ReleaseVdecFrames(0), 1u);
  ASSERT_TRUE(WaitQueued(8, 1));
  // The count moves from pending to queued without changing: a stream remains counted until its
  // frame is fetched from the host queue.
  EXPECT_EQ(Queue(8).GetRemaining(), 1u);  // answered, not fetched

  taven_sim::HdcReplyScript refused = Reply(11, 9);
  refused.answer = answer;
  taven_sim::ScriptHdcReply(refused);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_QueryStatus(8, &status)), 0xA0058009u);
  // A refused query still copies the device's record, but the host count is not put in. The field
  // therefore shows the device's 0xDEAD, although one frame is waiting.
  EXPECT_EQ(ReadAt<uint32_t>(&status, 12), 0xDEADu);
}

// ---------------------------------------------------------------------------
// Codes and reports.

TEST_F(VdecProxyTest, RepliesAndDeviceCodesBecomeTheModulesCodes) {
  // Channel 2 is not created, and these calls still reach the device and take the scripted
  // replies: the host does not check the channel for them. The answer here has 20 bytes where the
  // record needs 40, so the getter ends with 0xA0058011.
  taven_sim::HdcReplyScript shortAttr = Reply(6, 0);
  shortAttr.answer = WireBytes(20, 0);
  taven_sim::ScriptHdcReply(shortAttr);
  ovra::koVDEC_CHN_ATTR_S attr{};
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_GetChnAttr(2, &attr)), 0xA0058011u);

  // A small device code is mapped, 14 being 0x0E, and this one ends without a report. The full
  // code scripted next comes back unchanged and is reported once.
  taven_sim::ScriptHdcReply(Reply(10, 14));
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_StopRecvStream(2)), 0xA005800Eu);
  EXPECT_TRUE(taven_sim::Reports().empty());

  taven_sim::ScriptHdcReply(Reply(10, 0xA0058009u));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_StopRecvStream(2)), 0xA0058009u);
  EXPECT_EQ(taven_sim::Reports().size(), 1u);

  struct Mapping {
    int code;
    uint32_t result;
  };
  // The samples mark the edges of the mapping: 0 stays success, 1 and 62 (0x3E) are added to the
  // module's base, and 63 and a negative code come back as they went in.
  for (const Mapping& m : {Mapping{0, 0}, Mapping{1, 0xA0058001u}, Mapping{16, kNotReady}, Mapping{62, 0xA005803Eu},
                           Mapping{63, 63}, Mapping{-5, static_cast<uint32_t>(-5)}}) {
    EXPECT_EQ(proxy_.WrapperError(m.code), m.result) << m.code;
  }
}

TEST_F(VdecProxyTest, HostSideOperationsCheckTheChannel) {
  // Channel ids run from 0 to 255, so 256 is the first invalid one. An id in range without a
  // created channel gets a different code, 0xA0058005, as the calls on channel 20 show.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_fd(256)), 0xA0058002u);
  EXPECT_EQ(KeyValues(OnlyReport()),
            (std::vector<std::string>{"channel=256", "reason=invalid channel id, must be [0, 255]"}));
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_fd(20)), 0xA0058005u);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_close_fd(20)), 0xA0058005u);

  taven_sim::ResetCaptures();
  ovra::koVIDEO_FRAME_INFO_S frame{};
  ovra::koVDEC_STREAM_S stream{};
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_GetFrame(20, &frame, &stream, 0)), 0xA0058005u);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            std::vector<std::string>{"An error occurred on channel resource 20. Reason: vdec channel not created"});
  EXPECT_EQ(KeyValues(OnlyReport()), (std::vector<std::string>{"channel=20", "reason=vdec channel not created"}));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_ReleaseFrame(20, &frame)), 0xA0058005u);

  Create(20);
  const size_t sent = taven_sim::HdcRequests().size();
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_GetFrame(20, &frame, &stream, 0)), 0xA005800Eu);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_GetFrame(20, &frame, &stream, -2)), 0xA0058003u);
  // The fetch with -2 just above may have left lines or a report. After the reset, the repeated
  // fetch shows that an empty queue is an ordinary answer, neither logged as an error nor
  // reported.
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_GetFrame(20, &frame, &stream, 0)), 0xA005800Eu);
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_TRUE(LogTexts(taven_sim::kError).empty());
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_ReleaseFrame(20, nullptr)), 0xA0058006u);
  EXPECT_EQ(proxy_.KO_MPI_VDEC_ReleaseFrame(20, &frame), 0);
  const int32_t fd = ko_mpi_vdec_get_fd(20);
  EXPECT_GE(fd, 0);
  // Asking again returns the same descriptor, so repeated queries do not open new ones for the
  // channel.
  EXPECT_EQ(ko_mpi_vdec_get_fd(20), fd);
  EXPECT_EQ(ko_mpi_vdec_close_fd(20), 0);
  EXPECT_EQ(taven_sim::HdcRequests().size(), sent);
}

// Getters waiting on a channel when it is destroyed end then, as a getter of
// a channel not created does; created again, the channel's getters wait for
// its frames.
TEST_F(VdecProxyTest, ADestroyEndsTheGettersWaitingOnItsChannel) {
  Create(21);
  auto getters = StartWaiters(2, [this] {
    ovra::koVIDEO_FRAME_INFO_S frame{};
    ovra::koVDEC_STREAM_S stream{};
    return static_cast<uint32_t>(proxy_.KO_MPI_VDEC_GetFrame(21, &frame, &stream, -1));
  });
  // Both getters must be inside their wait before the destroy. One arriving later would get the
  // same code from the check for a missing channel, and the wake-up would go untested.
  ASSERT_TRUE(Eventually([this] { return Queue(21).PopWaitersForTest() == 2; }));
  EXPECT_EQ(proxy_.KO_MPI_VDEC_DestroyChn(21), 0);
  // Or they end with their connection.
  ASSERT_TRUE(EveryWaiterEnded(getters, [this] { hdc_->Disconnect(0); })) << "the getters did not end with their channel";
  for (auto& getter : getters) EXPECT_EQ(getter.get(), 0xA0058005u);
  EXPECT_EQ(CountLogs("An error occurred on channel resource 21. Reason: vdec channel not created"), 2u);

  Create(21);
  ovra::koVIDEO_FRAME_INFO_S frame{};
  ovra::koVDEC_STREAM_S stream{};
  // A time-out answer, 0xA005800E, and not 0xA0058005: the new channel's getters must not be ended
  // by the destroy of the channel that had this id before.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VDEC_GetFrame(21, &frame, &stream, 20)), 0xA005800Eu);
  FillQueue(21, 1);
  EXPECT_EQ(proxy_.KO_MPI_VDEC_GetFrame(21, &frame, &stream, -1), 0);
  EXPECT_EQ(proxy_.KO_MPI_VDEC_DestroyChn(21), 0);
}

// A sender held back by a full queue when its channel is destroyed ends
// then without sending, with the answer of a send to a channel not created.
TEST_F(VdecProxyTest, ADestroyEndsTheSendersWaitingOnItsChannel) {
  Create(22);
  FillQueue(22, 8);
  // Taken before the sender starts, so the later comparison shows that the woken sender did not
  // put its stream on the wire after all.
  const size_t sent = RequestsOf(15).size();
  auto senders = StartWaiters(1, [this] {
    const ovra::koVDEC_STREAM_S stream = Stream(64, 0x9000);
    return static_cast<uint32_t>(proxy_.KO_MPI_VDEC_SendStream(22, &stream, &pic_, -1));
  });
  ASSERT_TRUE(Eventually([this] { return Queue(22).SendWaitersForTest() == 1; }));
  EXPECT_EQ(proxy_.KO_MPI_VDEC_DestroyChn(22), 0);
  // Or it ends with its connection.
  ASSERT_TRUE(EveryWaiterEnded(senders, [this] { hdc_->Disconnect(0); })) << "the sender did not end with its channel";
  EXPECT_EQ(senders[0].get(), 0xA0058005u);
  EXPECT_EQ(RequestsOf(15).size(), sent);
  EXPECT_EQ(OnlyReport().code, "EN0005");
}

// A claimed channel whose device never had its queues made, when no memory
// is left for them: the descriptor query answers the channel-id code, and
// its line names the query.
TEST_F(VdecProxyTest, ADescriptorQueryWithoutItsQueueNamesTheQuery) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  ExpectQueriesWithoutTheirQueueNameThemselves(
      proxy_, ovra::OVRA_MODE_VDEC, "vdec_wrapper_hdc.cpp", 0xA0058002u,
      {{"KO_MPI_VDEC_GetFd", "invalid device or channel, chnl: 5 devId: 2",
        [this](int32_t chn) { return proxy_.KO_MPI_VDEC_GetFd(chn); }},
       {"KO_MPI_VDEC_CloseFd", "invalid device or channel, chnl: 5 devId: 2",
        [this](int32_t chn) { return proxy_.KO_MPI_VDEC_CloseFd(chn); }}});
}

// ---------------------------------------------------------------------------
// Buffer sizes and image information.

TEST_F(VdecProxyTest, PictureAndMotionVectorBufferSizes) {
  using ovra::PAYLOAD_TYPE_E;
  // A null warning means that the case must log no warning at all; a refused size is 0 together
  // with the given line.
  struct Case {
    uint32_t type;
    uint32_t width;
    uint32_t height;
    uint32_t format;
    uint32_t bits;
    uint32_t size;
    const char* warning;
  };
  // The JPEG rows follow from rounding the width up to 64 and the height to 16: 100 x 50 becomes
  // 128 x 64, or 8192, times 1.5, 2 or 3 by format. Formats 12 to 15 round the row's bytes to 16
  // instead: 300 becomes 304 and 304 x 64 is 19456, while 400 x 64 is 25600. For type 96 the first
  // row is 1920 x 1088 x 1.5 plus 34816.
  const Case cases[] = {
      {96, 1920, 1080, 0, 0, 3168256, nullptr},
      {96, 1920, 1080, 13, 1, 3168256, nullptr},
      {265, 1920, 1080, 0, 0, 3168256, nullptr},
      {265, 1920, 1080, 0, 1, 4212736, nullptr},
      {265, 1920, 1080, 0, 2, 0, " enBitWidth(2) is not support!\n"},
      {265, 1920, 1080, 18, 0, 6220800, nullptr},
      {265, 1920, 1080, 18, 1, 6220800, nullptr},
      {26, 1920, 1080, 2, 0, 3133440, nullptr},
      {26, 100, 50, 0, 0, 8192, nullptr},
      {26, 100, 50, 1, 0, 12288, nullptr},
      {26, 100, 50, 2, 0, 12288, nullptr},
      {26, 100, 50, 3, 0, 16384, nullptr},
      {26, 100, 50, 4, 0, 16384, nullptr},
      {26, 100, 50, 1000, 0, 16384, nullptr},
      {26, 100, 50, 1001, 0, 16384, nullptr},
      {26, 100, 50, 5, 0, 24576, nullptr},
      {26, 100, 50, 6, 0, 24576, nullptr},
      {26, 100, 50, 12, 0, 19456, nullptr},
      {26, 100, 50, 13, 0, 19456, nullptr},
      {26, 100, 50, 14, 0, 25600, nullptr},
      {26, 100, 50, 15, 0, 25600, nullptr},
      {26, 100, 50, 10000, 0, 0, " can't calculate unknown pic buffer size!\n"},
      {26, 100000, 16, 0, 0, 1600512, nullptr},
      {96, 100001, 16, 0, 0, 0, "limit exceeded, resolution: (100001 x 16), limit: [100000 x 100000]"},
      {26, 16, 100001, 0, 0, 0, "limit exceeded, resolution: (16 x 100001), limit: [100000 x 100000]"},
      {27, 1920, 1080, 0, 0, 0, " enType(27) is not support!\n"},
      // Sizes from 0xA0000000 on would be read as codes, and soon wrap.
      {26, 40960, 16368, 15, 0, 2681733120u, nullptr},
      {26, 40960, 16384, 15, 0, 0, "buffer size overflow, resolution: (40960 x 16384)"},
      {26, 100000, 100000, 15, 0, 0, "buffer size overflow, resolution: (100000 x 100000)"},
      {265, 100000, 100000, 0, 1, 0, "buffer size overflow, resolution: (100000 x 100000)"},
  };
  for (const Case& c : cases) {
    taven_sim::ResetCaptures();
    // The last argument is 77 throughout and leaves no trace in the sizes: 8192, for one, is not a
    // multiple of it.
    EXPECT_EQ(proxy_.VDEC_GetPicBufferSize(static_cast<PAYLOAD_TYPE_E>(c.type), c.width, c.height,
                                           static_cast<ovra::koPIXEL_FORMAT_E>(c.format),
                                           static_cast<ovra::koDATA_BITWIDTH_E>(c.bits), 77),
              c.size)
        << c.type << " " << c.width << "x" << c.height << " format " << c.format << " bits " << c.bits;
    EXPECT_EQ(LogMessages(taven_sim::kWarn),
              c.warning == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
    // The size query's refusal, also of its shared bound (the JPEG sizes are
    // another query's).
    if (c.warning != nullptr && std::string(c.warning).rfind("buffer size overflow", 0) == 0) {
      const std::vector<LineSite> lines = LinesOf(taven_sim::kWarn, c.warning);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].site.func, c.type == 26 ? "GetPicBufferSizeJpeg" : "VDEC_GetPicBufferSize");
    }
  }

  struct Tmv {
    uint32_t type;
    uint32_t width;
    uint32_t height;
    uint32_t size;
  };
  taven_sim::ResetCaptures();
  // The sizes fit blocks of 16 x 16: 120 x 68 of them at 64 bytes give 522240, and at 16 bytes
  // 130560. For 100 x 100, 7 x 7 x 64 is 3136, which comes out rounded up to 3200.
  for (const Tmv& t : {Tmv{96, 1920, 1080, 522240}, Tmv{265, 1920, 1080, 130560}, Tmv{96, 100, 100, 3200},
                       Tmv{96, 100001, 100, 0}, Tmv{26, 1920, 1080, 0}}) {
    EXPECT_EQ(proxy_.VDEC_GetTmvBufferSize(static_cast<PAYLOAD_TYPE_E>(t.type), t.width, t.height), t.size)
        << t.type << " " << t.width;
  }
  // Unlike the picture sizes, a refused motion vector size is 0 without any log line, for the
  // oversized width as well as for type 26.
  EXPECT_TRUE(LogTexts().empty());
  // Through the C API on this chip.
  ko_pic_buf_attr attr{1920, 1080, 0, 0, static_cast<ko_pixel_format>(0)};
  EXPECT_EQ(ko_vdec_get_pic_buf_size(static_cast<ko_payload_type>(96), &attr), 3168256u);
  EXPECT_EQ(ko_vdec_get_tmv_buf_size(static_cast<ko_payload_type>(96), 1920, 1080), 522240u);
}

TEST_F(VdecProxyTest, ImageInformationOfAJpegStream) {
  JpegRecipe recipe;
  // One pixel past 1920 x 1080, so that the rounding shows: 1921 goes up to 1984 and 1081 to 1088,
  // and 1984 x 1088 x 1.5 is the expected 3237888.
  recipe.width = 1921;
  recipe.height = 1081;
  Bytes jpeg = MakeJpeg(recipe);
  // The record holds the plain address of the buffer, so the JPEG bytes must stay alive and
  // unmoved while the stream is used.
  ovra::koVDEC_STREAM_S stream = Stream(static_cast<uint32_t>(jpeg.size()), reinterpret_cast<uintptr_t>(jpeg.data()));
  ovra::koIMG_INFO_S info{};
  ASSERT_EQ(proxy_.KO_MPI_OvraGetImageInfo(ovra::PT_JPEG, &stream, &info), 0);
  EXPECT_EQ(BytesOf(info), Words({1921, 1081, 1984, 1088, 3237888, 2}));

  taven_sim::ResetCaptures();
  // The wrong type is refused with a code from another base, 0xA0028000, whereas the null pointers
  // below get this module's 0xA0058006.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_OvraGetImageInfo(ovra::PT_H264, &stream, &info)), 0xA0028003u);
  EXPECT_EQ(KeyValues(OnlyReport()),
            (std::vector<std::string>{"value=96", "param=img_type", "reason=img_type can only be PT_JPEG."}));

  taven_sim::ResetCaptures();
  const ovra::koVDEC_STREAM_S noData = Stream(16, 0);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_OvraGetImageInfo(ovra::PT_JPEG, &noData, &info)), 0xA0058006u);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"pstStream or pstStream->pu8Addr is null ptr"});
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_OvraGetImageInfo(ovra::PT_JPEG, &stream, nullptr)), 0xA0058006u);
  // The proxy logs a null pointer but does not report it. The C API call below does report the
  // missing address, so the report comes from the layer above the proxy.
  EXPECT_TRUE(taven_sim::Reports().empty());

  // Through the C API, the frame refuses the missing data address itself.
  ko_vdec_stream publicStream{};
  // The length is set and the address left at zero, so that the address is what the refusal names.
  publicStream.len = 16;
  ko_img_info publicInfo{};
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_ovra_get_image_info(static_cast<ko_payload_type>(26), &publicStream,
                                                             &publicInfo)),
            0xA0058006u);
  EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{"param=stream->addr"});

  // A header that does not parse.
  Bytes broken(64, 0x11);
  const ovra::koVDEC_STREAM_S garbage = Stream(64, reinterpret_cast<uintptr_t>(broken.data()));
  const ovra::koIMG_INFO_S untouched = Patterned<ovra::koIMG_INFO_S>(3);
  // Filled with a pattern first, so the comparison at the end can show that a failed parse writes
  // nothing to the caller's record.
  info = untouched;
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_OvraGetImageInfo(ovra::PT_JPEG, &garbage, &info)), 0xA0058008u);
  EXPECT_EQ(BytesOf(info), BytesOf(untouched));
}

}  // namespace
}  // namespace ovra_test
