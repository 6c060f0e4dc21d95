// The encode proxy over the host-device channel, on chip type 2 in host run
// mode (the C API reaches it there): channel creation and its output
// buffer, destruction, the status merge, the parameter catalogue, frame
// sends with host flow control, streams through the output queue and their
// release under the device's pack pointer, codes and reports.
#include "proxies/venc_wrapper_hdc.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "descriptor_queries.h"
#include "hdc/venc_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "hdc_wire.h"
#include "ko_mpi_venc.h"

namespace ovra_test {
namespace {

using ovra::koVENC_CHN_ATTR_S;
using ovra::koVENC_PACK_S;
using ovra::koVENC_STREAM_S;
using ovra::VencWrapperHdc;

// Runs the encode proxy against a simulated device agent and checks both ends of an operation: the
// code, log line and report the caller gets, and the bytes of the request that went out. The
// fixture connects device 0 and offers helpers to create a channel, send a frame and fetch a
// stream. A sent frame comes back as a stream that arrives on the host's queue asynchronously, so
// tests wait for it before they fetch, and release it after the fetch. Agent replies are scripted
// before the call that is to receive them, to bring about refusals, short answers and late
// answers.
constexpr uint32_t kInvalidChn = 0xA0088002u;
constexpr uint32_t kIllegal = 0xA0088003u;
constexpr uint32_t kExist = 0xA0088004u;
constexpr uint32_t kUnexist = 0xA0088005u;
constexpr uint32_t kNullPtr = 0xA0088006u;
constexpr uint32_t kNotSupport = 0xA0088008u;
constexpr uint32_t kNoMem = 0xA008800Cu;
constexpr uint32_t kBufFull = 0xA008800Du;
constexpr uint32_t kBufEmpty = 0xA008800Eu;
constexpr uint32_t kNotParsed = 0xA0088011u;
constexpr uint32_t kSysError = 0xA0088015u;

// Copies count bytes starting at at. Nothing is bounds checked, so a test first asserts the size
// of a request's payload and slices it afterwards.
WireBytes Slice(const WireBytes& bytes, size_t at, size_t count) {
  return WireBytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
}

// Fields that are not set here keep a byte pattern, so a comparison of the whole record notices a
// byte that was lost or moved on its way into the request.
koVENC_CHN_ATTR_S Attr(uint32_t type, uint32_t bufSize, uint32_t width = 0, uint32_t rcMode = 1) {
  koVENC_CHN_ATTR_S attr = Patterned<koVENC_CHN_ATTR_S>(3);
  attr.stVencAttr.enType = static_cast<ovra::PAYLOAD_TYPE_E>(type);
  attr.stVencAttr.u32BufSize = bufSize;
  attr.stVencAttr.u32MaxPicWidth = width;
  attr.enRcMode = static_cast<ovra::koVENC_RC_MODE_E>(rcMode);
  return attr;
}

class VencProxyTest : public HdcTest {
 protected:
  // The connection is made before the clearing, so whatever connecting logs or calls does not
  // count in a test.
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_TRUE(hdc_->Connect(0));
    taven_sim::ResetCaptures();
    taven_sim::ClearCalls();
  }

  // Creates `chn` through the proxy; captures and calls are cleared after.
  void Create(int32_t chn, uint32_t type, uint32_t bufSize = 1000) {
    const koVENC_CHN_ATTR_S attr = Attr(type, bufSize);
    // A failed ASSERT in a helper returns from the helper alone; the test that called it goes on,
    // marked as failed.
    ASSERT_EQ(proxy_.KO_MPI_VENC_CreateChn(chn, &attr), 0);
    // Neither call empties the log of requests sent to the agent. Tests therefore note the number
    // of requests before a step and compare it afterwards, instead of expecting an empty log.
    taven_sim::ResetCaptures();
    taven_sim::ClearCalls();
  }
  // The queue belongs to the process-wide channel manager, not to proxy_, and is looked up on
  // device 0. The pointer is dereferenced unchecked, so the channel has to be created first.
  ovra::VencChanContext& Queue(int32_t chn) { return *ovra::VencChanMgr::GetInstance().GetVencChan(0, chn); }
  // Polls each millisecond until at least count streams are queued, and gives up after 5 seconds
  // so that a stream that never arrives fails the test instead of hanging it.
  bool WaitQueued(int32_t chn, size_t count) {
    const auto start = std::chrono::steady_clock::now();
    while (Queue(chn).QueuedForTest() < count) {
      if (MsSince(start) > 5000) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Sends a frame and waits for its stream.
  void Encode(int32_t chn) {
    // The count is taken before the send and compared with one more, so calls in a row can pile up
    // streams on one channel. It holds as long as nothing fetches from the channel meanwhile.
    const size_t before = Queue(chn).QueuedForTest();
    ASSERT_EQ(proxy_.KO_MPI_VENC_SendFrame(chn, &frame_, -1), 0);
    ASSERT_TRUE(WaitQueued(chn, before + 1));
  }
  // A fetch into the caller's array `packs` with room for `room` packs.
  int32_t Fetch(int32_t chn, koVENC_STREAM_S* stream, koVENC_PACK_S* packs, uint32_t room, int32_t ms = 0) {
    *stream = Patterned<koVENC_STREAM_S>(0x70);
    // The pack pointer and the room are set after the whole record was filled with the pattern,
    // which would otherwise overwrite them. With the default time of 0 a fetch from an empty queue
    // returns at once.
    stream->pstPack = packs;
    stream->u32PackCount = room;
    return proxy_.KO_MPI_VENC_GetStream(chn, stream, ms);
  }

  VencWrapperHdc proxy_;
  ovra::koVIDEO_FRAME_INFO_S frame_ = Patterned<ovra::koVIDEO_FRAME_INFO_S>(0x90);
  ovra::koIMAGE_STREAM_S output_ = Patterned<ovra::koIMAGE_STREAM_S>(0x30);
};

// ---------------------------------------------------------------------------
// Channel numbers, code mapping.

TEST_F(VencProxyTest, ChannelsOutside0To255AreRefusedBeforeAnythingIsSent) {
  const koVENC_CHN_ATTR_S attr = Attr(96, 0);
  const ovra::koVENC_RECV_PIC_PARAM_S recv{};
  ovra::koVENC_CHN_STATUS_S status{};
  koVENC_PACK_S packs[2] = {};
  koVENC_STREAM_S stream{};
  // A valid pack array keeps a null pointer from being a possible reason for refusal; the channel
  // number is the one thing wrong with these calls.
  stream.pstPack = packs;
  // Large enough for the largest record passed through it, so it can be cast to each of the types
  // below.
  uint8_t record[640] = {};
  using Call = std::function<int32_t(int32_t)>;
  const std::vector<std::pair<const char*, Call>> calls = {
      {"CreateChn", [&](int32_t c) { return proxy_.KO_MPI_VENC_CreateChn(c, &attr); }},
      {"DestroyChn", [&](int32_t c) { return proxy_.KO_MPI_VENC_DestroyChn(c); }},
      {"StartRecvFrame", [&](int32_t c) { return proxy_.KO_MPI_VENC_StartRecvFrame(c, &recv); }},
      {"StopRecvFrame", [&](int32_t c) { return proxy_.KO_MPI_VENC_StopRecvFrame(c); }},
      {"QueryStatus", [&](int32_t c) { return proxy_.KO_MPI_VENC_QueryStatus(c, &status); }},
      {"RequestIDR", [&](int32_t c) { return proxy_.KO_MPI_VENC_RequestIDR(c, ovra::KO_TRUE); }},
      {"SendFrame", [&](int32_t c) { return proxy_.KO_MPI_VENC_SendFrame(c, &frame_, 0); }},
      {"SendJpegeFrame", [&](int32_t c) { return proxy_.KO_MPI_VENC_SendJpegeFrame(c, &frame_, &output_, 0); }},
      {"GetStream", [&](int32_t c) { return proxy_.KO_MPI_VENC_GetStream(c, &stream, 0); }},
      {"ReleaseStream", [&](int32_t c) { return proxy_.KO_MPI_VENC_ReleaseStream(c, &stream); }},
      {"CompactJpegTables", [&](int32_t c) { return proxy_.KO_MPI_VENC_CompactJpegTables(c, 0, ovra::KO_TRUE); }},
      {"GetFd", [&](int32_t c) { return proxy_.KO_MPI_VENC_GetFd(c); }},
      {"CloseFd", [&](int32_t c) { return proxy_.KO_MPI_VENC_CloseFd(c); }},
      {"SetSceneMode",
       [&](int32_t c) { return proxy_.KO_MPI_VENC_SetSceneMode(c, static_cast<ovra::koVENC_SCENE_MODE_E>(1)); }},
      {"GetRcParam",
       [&](int32_t c) { return proxy_.KO_MPI_VENC_GetRcParam(c, reinterpret_cast<ovra::koVENC_RC_PARAM_S*>(record)); }},
      {"get_roi_attr",
       [&](int32_t c) { return proxy_.ko_mpi_venc_get_roi_attr(c, 0, reinterpret_cast<ko_venc_roi_attr*>(record)); }},
      {"set_chn_attr",
       [&](int32_t c) { return proxy_.ko_mpi_venc_set_chn_attr(c, reinterpret_cast<ko_venc_chn_attr*>(record)); }},
  };
  for (const auto& call : calls) {
    // The nearest numbers outside both ends of the range; -1 would pass a check of the upper bound
    // alone if compared as signed.
    for (int32_t chn : {256, -1}) {
      SCOPED_TRACE(std::string(call.first) + " " + std::to_string(chn));
      taven_sim::ResetCaptures();
      EXPECT_EQ(static_cast<uint32_t>(call.second(chn)), kInvalidChn);
      EXPECT_EQ(KeyValues(OnlyReport()), (std::vector<std::string>{"channel=" + std::to_string(chn),
                                                                   "reason=invalid channel id, must be [0, 255]"}));
    }
  }
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

TEST_F(VencProxyTest, TransportAndDeviceCodesBecomeTheModulesCodes) {
  struct Mapping {
    int code;
    uint32_t result;
  };
  // Codes 1 to 62 are put into the low bits of 0xA0088000: 16 is 0x10 and gives 0xA0088010, 62 is
  // 0x3E and gives 0xA008803E. 63 is the first that stays as it is, and so does a code that is
  // already complete, such as 0xA0088003, and 0 for success.
  for (const Mapping& m : {Mapping{0, 0}, Mapping{1, 0xA0088001u}, Mapping{2, kInvalidChn}, Mapping{16, 0xA0088010u},
                           Mapping{17, kNotParsed}, Mapping{21, kSysError}, Mapping{62, 0xA008803Eu}, Mapping{63, 63},
                           Mapping{static_cast<int>(kIllegal), kIllegal}}) {
    EXPECT_EQ(proxy_.WrapperError(m.code), m.result) << m.code;
  }
  struct Compat {
    int32_t chn;
    int32_t raw;
    int32_t code;
  };
  // Code 21 is rewritten to the invalid channel code from channel 128 upwards, the boundary being
  // tested from both sides with 127 and 128. Another code on a high channel, 17 on 200, is left
  // alone.
  for (const Compat& c :
       {Compat{200, 21, static_cast<int32_t>(kInvalidChn)}, Compat{128, 21, static_cast<int32_t>(kInvalidChn)},
        Compat{127, 21, 21}, Compat{200, 17, 17}}) {
    int32_t code = c.raw;
    proxy_.ProcessCompatibility(c.chn, code);
    EXPECT_EQ(code, c.code) << c.chn << " " << c.raw;
  }
}

// ---------------------------------------------------------------------------
// Creation and destruction.

TEST_F(VencProxyTest, AZeroCopyJpegChannelAllocatesNothing) {
  // A JPEG channel (type 26) with a buffer size of 0 is the zero copy kind: its output goes into
  // the buffer the caller names with each frame. The width of 1920 must not lead to an allocation
  // either.
  const koVENC_CHN_ATTR_S attr = Attr(26, 0, 1920);
  ASSERT_EQ(proxy_.KO_MPI_VENC_CreateChn(4, &attr), 0);
  EXPECT_TRUE(taven_sim::Calls("halMemAlloc").empty());
  const auto creates = RequestsOf(2001);
  ASSERT_EQ(creates.size(), 1u);
  const WireBytes& p = creates[0].payload;
  // 144 bytes are 4 for the channel, 116 for the attributes, 8 for the tag and 16 for the output
  // buffer, whose address is at 128 and size at 136. The buffer part is zero here because nothing
  // was allocated.
  ASSERT_EQ(p.size(), 144u);
  EXPECT_EQ(ReadAt<uint32_t>(p, 0), 4u);
  EXPECT_EQ(Slice(p, 4, 116), BytesOf(attr));
  EXPECT_EQ(Slice(p, 120, 8), (WireBytes{'H', 'O', 'S', 'T', 'M', 'P', 'I', 0}));
  EXPECT_EQ(Slice(p, 128, 16), WireBytes(16, 0));
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(4), 26);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(4), 1);

  // Destroyed, then created with a buffer: its frames are no longer zero copy.
  ASSERT_EQ(proxy_.KO_MPI_VENC_DestroyChn(4), 0);
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(4), 2001);
  Create(4, 26, 1000);
  ASSERT_EQ(proxy_.KO_MPI_VENC_SendFrame(4, &frame_, 0), 0);
  const auto sends = RequestsOf(2018);
  ASSERT_EQ(sends.size(), 1u);
  ASSERT_EQ(sends[0].payload.size(), 361u);
  // The byte after the 360 common bytes of a JPEG send is the zero copy flag. It must follow the
  // new creation; a flag left over from the channel's earlier life would be 1.
  EXPECT_EQ(sends[0].payload[360], 0u);
}

TEST_F(VencProxyTest, TheOutputBufferSizeIsSentAndAskedOfTheDriver) {
  struct Case {
    uint32_t type;
    uint32_t bufSize;
    uint32_t width;
    uint32_t size;
  };
  // The sizes agree with twice the buffer size, raised to at least 10024, plus 2097152: 5012 gives
  // 10024 + 2097152 = 2107176 and 5013 gives 2107178. Five times the square of the width takes
  // over where it is larger: 1920 * 1920 * 5 = 18432000, whereas a width of 100 gives just 50000.
  const Case cases[] = {
      {96, 0, 1920, 18432000}, {96, 2097152, 1920, 18432000}, {96, 4000, 100, 2107176}, {265, 5012, 0, 2107176},
      {265, 5013, 0, 2107178}, {26, 1000, 0, 2107176},  // a JPEG channel with its own buffer
  };
  int32_t chn = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.bufSize) + " " + std::to_string(c.width));
    taven_sim::ClearCalls();
    const koVENC_CHN_ATTR_S attr = Attr(c.type, c.bufSize, c.width);
    ASSERT_EQ(proxy_.KO_MPI_VENC_CreateChn(chn, &attr), 0);
    const auto allocs = taven_sim::Calls("halMemAlloc");
    ASSERT_EQ(allocs.size(), 1u);
    // The driver is asked for the size rounded up to a multiple of 32 plus another 32 bytes, while
    // the request carries the plain size. For 2107176 that is 2107200 + 32 = 2107232.
    EXPECT_EQ(allocs[0].args.at(0), static_cast<int64_t>((c.size + 31) / 32 * 32 + 32));
    const WireBytes p = RequestsOf(2001).back().payload;
    EXPECT_EQ(ReadAt<uint32_t>(p, 136), c.size);
    const auto kept = taven_sim::VencAgentChannelOf(0, static_cast<uint32_t>(chn));
    ASSERT_TRUE(kept.has_value());
    // The agent must hold the address from the request itself, since the packs it later describes
    // point into this buffer.
    EXPECT_EQ(kept->buffer, ReadAt<uint64_t>(p, 128));
    EXPECT_NE(kept->buffer, 0u);
    EXPECT_EQ(kept->size, c.size);
    ++chn;
  }
  // 32-bit wrapping, as the device computes it.
  EXPECT_EQ(ovra::VencOutputBufferSize(0x80000000u, 0), 2107176u);
  // 65536 squared is 2 to the power of 32 and wraps to 0, so the width counts for nothing and the
  // smallest size remains. In the line above, doubling 0x80000000 wraps to 0 in the same way.
  EXPECT_EQ(ovra::VencOutputBufferSize(0, 65536), 2107176u);
  // Doubled, this is 0xFFFFFFFE, and adding 0x200000 wraps to 0x1FFFFE. The lower limit applies
  // before the addition, so a result below 2107176 is possible and expected.
  EXPECT_EQ(ovra::VencOutputBufferSize(0x7FFFFFFFu, 0), 0x1FFFFEu);
}

TEST_F(VencProxyTest, AFailedCreationLeavesTheChannelFree) {
  // The agent refuses: buffer freed, slot free, getters at their free values.
  taven_sim::ScriptHdcReply(Reply(2001, 0xA0088009u));
  const koVENC_CHN_ATTR_S attr = Attr(96, 0, 64, 2);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_CreateChn(5, &attr)), 0xA0088009u);
  // One allocation and one free show that the buffer was made before the request went and was
  // given back after the refusal.
  ASSERT_EQ(taven_sim::Calls("halMemAlloc").size(), 1u);
  EXPECT_EQ(taven_sim::Calls("halMemFree").size(), 1u);
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, 5));
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(5), 2001);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(5), 18);
  EXPECT_EQ(taven_sim::Reports().size(), 1u);

  // The agent refuses with 21: an invalid channel above 127. A refusal by
  // the device's reply, whatever its code, frees the buffer at once (the
  // buffers of creates that got no reply: ProxyReconnectTest).
  for (const auto& c : {std::make_pair(200, kInvalidChn), std::make_pair(100, kSysError)}) {
    taven_sim::ClearCalls();
    taven_sim::ResetCaptures();
    // A scripted reply without a count serves one request, so it is set again for each channel.
    // The same code 21 ends as an invalid channel on 200 and as a system error on 100.
    taven_sim::ScriptHdcReply(Reply(2001, 21));
    EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_CreateChn(c.first, &attr)), c.second) << c.first;
    EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, c.first));
    EXPECT_EQ(taven_sim::Calls("halMemFree").size(), 1u) << c.first;
    EXPECT_EQ(CountLogs("venc channel buffer kept"), 0u);
    EXPECT_EQ(proxy_.VencWrapperGetPayloadType(c.first), 2001);
  }

  // The tag cannot be copied: nothing allocated or sent.
  const size_t sent = taven_sim::HdcRequests().size();
  taven_sim::ClearCalls();
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("memcpy_s", 1, 34);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_CreateChn(6, &attr)), kSysError);
  taven_sim::ClearFaults();
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"memcpy failed, ret:34"});
  EXPECT_EQ(OnlyReport().code, "EN9999");
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, 6));
  EXPECT_TRUE(taven_sim::Calls("halMemAlloc").empty());

  // No device memory.
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("halMemAlloc", 1, 4);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_CreateChn(6, &attr)), kNoMem);
  taven_sim::ClearFaults();
  // The logged code is the one of the memory call, 0xA002800C, whereas the caller gets the
  // encoder's own out-of-memory code, 0xA008800C.
  EXPECT_EQ(CountLogs("ko_mpi_ovra_malloc ret:" + std::to_string(static_cast<int32_t>(0xA002800Cu))), 1u);
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, 6));
  EXPECT_EQ(taven_sim::HdcRequests().size(), sent);

  // A second creation of a created channel.
  Create(7, 96);
  const size_t creates = RequestsOf(2001).size();
  // The refusal has to leave the existing channel untouched: no second request goes out, and the
  // payload type is still the 96 of the first creation.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_CreateChn(7, &attr)), kExist);
  EXPECT_EQ(CountLogs("add channel fail for chan 7, devId 0"), 1u);
  EXPECT_EQ(RequestsOf(2001).size(), creates);
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(7), 96);
}

TEST_F(VencProxyTest, ACreationEndedByHostMemoryRunningOutLeavesTheChannelFree) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  Create(9, 96);  // the device's tables and the channel's queue are made
  ASSERT_EQ(proxy_.KO_MPI_VENC_DestroyChn(9), 0);
  const koVENC_CHN_ATTR_S attr = Attr(96, 1000);
  // Each allocation of the creation fails in turn. One that ends it before
  // its request went leaves nothing behind: the channel is free, its buffer
  // freed, and it can be created and destroyed again.
  for (int n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    // The baseline for leaks: after a failed creation, and again after the destruction, the number
    // of live device allocations must be back at this value.
    const size_t live = taven_sim::LiveMemory().size();
    const size_t creates = RequestsOf(2001).size();
    int32_t created = -1;
    FailNthAllocation(n);
    try {
      created = proxy_.KO_MPI_VENC_CreateChn(9, &attr);
    } catch (const std::bad_alloc&) {
    }
    // Tells whether the armed fault was met. Once n exceeds the number of allocations a creation
    // makes, it is not, and the loop ends after that undisturbed round.
    const bool fired = DisarmAllocationFault();
    // created is still -1 when an exception ended the call, so this covers both the exception and
    // an error code. A round in which the allocation failed but the creation succeeded all the
    // same goes straight on to the destruction.
    if (created != 0) {
      EXPECT_EQ(RequestsOf(2001).size(), creates) << "ended before its request went";
      EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, 9));
      EXPECT_EQ(taven_sim::LiveMemory().size(), live);
      // The retry proves that the failed attempt did not leave the channel claimed, and gives the
      // destruction below a channel to destroy in every round.
      EXPECT_EQ(proxy_.KO_MPI_VENC_CreateChn(9, &attr), 0);
    }
    EXPECT_EQ(proxy_.KO_MPI_VENC_DestroyChn(9), 0);
    EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, 9));
    EXPECT_EQ(taven_sim::LiveMemory().size(), live);
    if (!fired) break;
  }
}

TEST_F(VencProxyTest, OnlyAnAcceptedDestructionFreesTheChannel) {
  Create(8, 265);
  taven_sim::ScriptHdcReply(Reply(2002, 0xA0088009u));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_DestroyChn(8)), 0xA0088009u);
  // After a refusal the device may still write into the buffer, so it must not have been freed,
  // and the channel with its payload type has to remain.
  EXPECT_TRUE(taven_sim::Calls("halMemFree").empty());
  EXPECT_TRUE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, 8));
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(8), 265);
  EXPECT_EQ(RequestsOf(2002).at(0).payload, Words({8}));

  EXPECT_EQ(proxy_.KO_MPI_VENC_DestroyChn(8), 0);
  EXPECT_EQ(taven_sim::Calls("halMemFree").size(), 1u);
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, 8));
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(8), 2001);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(8), 18);
}

// Getters waiting on a channel end with its accepted destruction, as a
// getter of a channel not created does; a refused one leaves them waiting.
TEST_F(VencProxyTest, AnAcceptedDestructionEndsTheGettersWaitingOnTheChannel) {
  Create(10, 96);
  auto getters = StartWaiters(2, [this] {
    koVENC_PACK_S packs[1];
    koVENC_STREAM_S stream;
    return Fetch(10, &stream, packs, 1, -1);
  });
  // Both getters must already be blocked in the queue. Otherwise the destruction could come first
  // and they would be turned away on entry, without the wake-up being tested.
  ASSERT_TRUE(Eventually([this] { return Queue(10).PopWaitersForTest() == 2; }));
  taven_sim::ScriptHdcReply(Reply(2002, 0xA0088009u));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_DestroyChn(10)), 0xA0088009u);
  // The refused destruction must not have woken either of them.
  EXPECT_EQ(Queue(10).PopWaitersForTest(), 2u);

  EXPECT_EQ(proxy_.KO_MPI_VENC_DestroyChn(10), 0);
  // Or they end with their connection.
  ASSERT_TRUE(EveryWaiterEnded(getters, [this] { hdc_->Disconnect(0); })) << "the getters did not end with their channel";
  // Both are woken and get the code that a fetch from a channel never created gets, with one log
  // line each.
  for (auto& getter : getters) EXPECT_EQ(static_cast<uint32_t>(getter.get()), 0xA0088005u);
  EXPECT_EQ(CountLogs("An error occurred on channel resource 10. Reason: venc channel unexist, create first"), 2u);

  Create(10, 96);
  koVENC_PACK_S packs[1];
  koVENC_STREAM_S stream;
  // A getter on the new channel waits its 20 ms and finds the queue empty. Were the end of the
  // earlier channel still in force, it would get the code for a missing channel instead.
  EXPECT_EQ(static_cast<uint32_t>(Fetch(10, &stream, packs, 1, 20)), 0xA008800Eu);
  ASSERT_EQ(proxy_.KO_MPI_VENC_DestroyChn(10), 0);
}

// A sender held back by a full queue when its channel's destruction is
// accepted ends then without sending, as a send on a channel not created.
TEST_F(VencProxyTest, AnAcceptedDestructionEndsTheSendersWaitingOnTheChannel) {
  Create(11, 96);
  // Eight queued streams are the limit of the flow control, so the next send with a time of -1 has
  // to wait.
  for (int i = 0; i < 8; ++i) Encode(11);
  taven_sim::ResetCaptures();
  // Noted while the queue is full; the waiting sender must end without adding a request to this
  // number.
  const size_t sent = RequestsOf(2006).size();
  auto senders = StartWaiters(1, [this] { return proxy_.KO_MPI_VENC_SendFrame(11, &frame_, -1); });
  // The destruction may start only when the sender is really waiting, for the same reason as with
  // the getters.
  ASSERT_TRUE(Eventually([this] { return Queue(11).SendWaitersForTest() == 1; }));
  EXPECT_EQ(proxy_.KO_MPI_VENC_DestroyChn(11), 0);
  // Or it ends with its connection.
  ASSERT_TRUE(EveryWaiterEnded(senders, [this] { hdc_->Disconnect(0); })) << "the sender did not end with its channel";
  EXPECT_EQ(static_cast<uint32_t>(senders[0].get()), 0xA0088005u);
  EXPECT_EQ(CountLogs("An error occurred on channel resource 11. Reason: venc chnl not created"), 1u);
  EXPECT_EQ(RequestsOf(2006).size(), sent);
}

TEST_F(VencProxyTest, TheGettersAnswerFreeValuesForWhatTheyCannotIndex) {
  Create(9, 96);
  taven_sim::ResetCaptures();
  // A channel number out of range gives the free value silently. A device number out of range
  // gives it too, but with one error line for each query, as the two lines expected below show.
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(300), 2001);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(-1), 18);
  EXPECT_TRUE(LogTexts().empty());
  taven_sim::SetCurrentDevice(2000);
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(9), 2001);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(9), 18);
  taven_sim::SetCurrentDevice(0);
  EXPECT_EQ(LogMessages(taven_sim::kError),
            (std::vector<std::string>{"invalid device id 2000", "invalid device id 2000"}));
  // Back on device 0 the record is still there; the failed queries changed nothing.
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(9), 96);
}

// ---------------------------------------------------------------------------
// Per-device tables.

TEST_F(VencProxyTest, ADeviceNeverUsedAnswersTheFreeValuesAndDevicesKeepTheirOwn) {
  taven_sim::SetDeviceCount(2);
  // Resets the device count when the test is left, also when an ASSERT returns early, so that
  // later tests do not run with two devices.
  struct OneDeviceAgain {
    ~OneDeviceAgain() { taven_sim::SetDeviceCount(1); }
  } restore;
  ASSERT_TRUE(taven_sim::StartHdcAgent(1));
  ASSERT_TRUE(hdc_->Connect(1));
  Create(5, 96);
  taven_sim::SetCurrentDevice(1);
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(5), 2001);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(5), 18);
  // Device 1 has no tables yet at this point. Each of these calls has to cope with that and answer
  // as for a channel that does not exist, although channel 5 exists on device 0.
  EXPECT_EQ(proxy_.PendingStreamsForTest(1, 5), 0u);
  koVENC_STREAM_S stream{};
  koVENC_PACK_S packs[1] = {};
  stream.pstPack = packs;
  stream.u32PackCount = 1;
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_ReleaseStream(5, &stream)), kUnexist);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_SendFrame(5, &frame_, 0)), kUnexist);

  // Type and mode both differ from those of channel 5 on device 0 (265 and 3 against 96 and 1), so
  // a mix-up of the two devices' tables would show in either getter.
  const koVENC_CHN_ATTR_S attr = Attr(265, 1000, 0, 3);
  ASSERT_EQ(proxy_.KO_MPI_VENC_CreateChn(5, &attr), 0);
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(5), 265);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(5), 3);
  EXPECT_EQ(proxy_.KO_MPI_VENC_DestroyChn(5), 0);
  taven_sim::SetCurrentDevice(0);
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(5), 96);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(5), 1);
}

TEST_F(VencProxyTest, ADevicesTablesAreMadeByItsFirstCreationAndTheirLackRefusesIt) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  // The size of the tables serves to pick out their allocation: just an allocation of exactly this
  // many bytes is made to fail, and others go through.
  const size_t bytes = VencWrapperHdc::DeviceTablesBytesForTest();
  FailNthAllocationOfSize(0, bytes);
  VencWrapperHdc fresh;
  // The fault is still unmet after the constructor has run, so the proxy did not allocate the
  // tables in advance.
  EXPECT_FALSE(DisarmAllocationFault()) << "nothing of that size made with the proxy";

  const size_t sent = taven_sim::HdcRequests().size();
  // Armed a second time because the check above disarmed it; now the creation has to meet it.
  FailNthAllocationOfSize(0, bytes);
  const koVENC_CHN_ATTR_S attr = Attr(96, 1000);
  EXPECT_EQ(static_cast<uint32_t>(fresh.KO_MPI_VENC_CreateChn(4, &attr)), kNoMem);
  EXPECT_TRUE(DisarmAllocationFault());
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"malloc venc channel tables failed, devId 0"});
  EXPECT_FALSE(fresh.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, 4));
  // The tables come first: without them neither device memory nor a request may follow, and the
  // channel must not stay claimed.
  EXPECT_TRUE(taven_sim::Calls("halMemAlloc").empty());
  EXPECT_EQ(taven_sim::HdcRequests().size(), sent);
  EXPECT_EQ(fresh.VencWrapperGetPayloadType(4), 2001);

  ASSERT_EQ(fresh.KO_MPI_VENC_CreateChn(4, &attr), 0) << "the next creation tries again";
  EXPECT_EQ(fresh.VencWrapperGetPayloadType(4), 96);
  EXPECT_EQ(fresh.KO_MPI_VENC_DestroyChn(4), 0);
}

// A claimed channel whose device never had its queues made, when no memory
// is left for them: the descriptor query answers the channel-id code, and
// its line names the query.
TEST_F(VencProxyTest, ADescriptorQueryWithoutItsQueueNamesTheQuery) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  // Each entry gives the operation's name, the log line expected and the call. The lines name
  // channel 5 on device 2, so the shared check has to use that pair.
  ExpectQueriesWithoutTheirQueueNameThemselves(
      proxy_, ovra::OVRA_MODE_VENC, "venc_wrapper_hdc.cpp", kInvalidChn,
      {{"KO_MPI_VENC_GetFd", "in GetFd, invalid device or channel, chnl: 5 devId: 2",
        [this](int32_t chn) { return proxy_.KO_MPI_VENC_GetFd(chn); }},
       {"KO_MPI_VENC_CloseFd", "in CloseFd, invalid device or channel, chnl: 5 devId: 2",
        [this](int32_t chn) { return proxy_.KO_MPI_VENC_CloseFd(chn); }}});
}

// ---------------------------------------------------------------------------
// Status.

TEST_F(VencProxyTest, TheStatusAddsTheStreamsWaitingOnTheHost) {
  Create(11, 96);
  // The numbers sit at the offsets of the reply's fields, and byte 40 stands for the rest of the
  // record, which has to pass through unchanged.
  WireBytes answer(88, 0);
  answer[4] = 5;   // bytes left on the device
  answer[8] = 7;   // frames left
  answer[12] = 9;  // current packs
  answer[40] = 0x55;
  taven_sim::HdcReplyScript script = Reply(2005, 0);
  script.answer = answer;
  // Lets the script answer two queries, the one right after creation and the one with streams
  // waiting, so that both start from the same device numbers.
  script.count = 2;
  taven_sim::ScriptHdcReply(script);

  // Right after creation nothing is added and +12 is 0.
  ovra::koVENC_CHN_STATUS_S status = Patterned<ovra::koVENC_CHN_STATUS_S>(1);
  // The request carries the caller's record as it was before the call, so a copy is needed before
  // the reply overwrites it.
  const WireBytes before = BytesOf(status);
  ASSERT_EQ(proxy_.KO_MPI_VENC_QueryStatus(11, &status), 0);
  EXPECT_EQ(RequestsOf(2005).at(0).payload, Cat({Words({11}), before}));
  WireBytes expected = answer;
  // The device's 9 current packs are replaced by the host's own figure, which is 0 while no stream
  // waits; bytes and frames keep the device's 5 and 7.
  expected[12] = 0;
  EXPECT_EQ(BytesOf(status), expected);

  // Three streams of 2 packs, 1000 bytes in all, wait on the host.
  for (const std::vector<uint32_t>& lengths : {std::vector<uint32_t>{100, 200}, {300, 100}, {250, 50}}) {
    taven_sim::SetVencAgentStreams({lengths});
    Encode(11);
  }
  ASSERT_EQ(proxy_.KO_MPI_VENC_QueryStatus(11, &status), 0);
  // Bytes and frames are sums of both sides, 5 + 1000 and 7 + 3. The current packs are not a sum:
  // the host's 2 replaces the device's 9.
  EXPECT_EQ(status.u32LeftStreamBytes, 1005u);
  EXPECT_EQ(status.u32LeftStreamFrames, 10u);
  EXPECT_EQ(status.u32CurPacks, 2u);

  // A short reply: the record stays, and nothing is reported.
  taven_sim::HdcReplyScript shortReply = Reply(2005, 0);
  // One byte short of the 88 the record needs, the closest case that must be refused.
  shortReply.answer = WireBytes(87, 0xAB);
  taven_sim::ScriptHdcReply(shortReply);
  taven_sim::ResetCaptures();
  const WireBytes kept = BytesOf(status);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_QueryStatus(11, &status)), kNotParsed);
  EXPECT_EQ(BytesOf(status), kept);
  EXPECT_TRUE(taven_sim::Reports().empty());
}

// ---------------------------------------------------------------------------
// The catalogue of parameters.

TEST_F(VencProxyTest, EveryParameterRequestCarriesItsRecordAndEveryGetterFillsOnlyItsOwn) {
  struct Case {
    uint32_t type;
    std::function<int32_t(void*)> call;
    uint32_t record;  // bytes sent after the channel (and index)
    uint32_t reply;   // bytes a getter copies back
  };
  const int32_t chn = 12;
  using ovra::koVENC_SCENE_MODE_E;
  // The scene mode is passed by value, so it is read from the first 4 bytes of the record; the
  // request can then be compared with those bytes like the others.
  auto scene = [](void* r) { return static_cast<koVENC_SCENE_MODE_E>(*static_cast<uint32_t*>(r)); };
  const Case cases[] = {
      {2014, [&](void* r) { return proxy_.KO_MPI_VENC_SetChnParam(chn, static_cast<ovra::koVENC_CHN_PARAM_S*>(r)); },
       44, 0},
      {2015, [&](void* r) { return proxy_.KO_MPI_VENC_SetJpegParam(chn, static_cast<ovra::koVENC_JPEG_PARAM_S*>(r)); },
       200, 0},
      {2016, [&](void* r) { return proxy_.KO_MPI_VENC_GetJpegParam(chn, static_cast<ovra::koVENC_JPEG_PARAM_S*>(r)); },
       200, 200},
      {2017, [&](void* r) { return proxy_.KO_MPI_VENC_SetSceneMode(chn, scene(r)); }, 4, 0},
      {2019, [&](void* r) { return proxy_.KO_MPI_VENC_SetRcParam(chn, static_cast<ovra::koVENC_RC_PARAM_S*>(r)); }, 272,
       0},
      {2020, [&](void* r) { return proxy_.KO_MPI_VENC_GetRcParam(chn, static_cast<ovra::koVENC_RC_PARAM_S*>(r)); }, 272,
       272},
      {2021,
       [&](void* r) {
         return proxy_.KO_MPI_VENC_SetJpegHuffmanParam(chn, static_cast<ovra::koVENC_JPEG_HUFFMAN_PARAM_S*>(r));
       },
       628, 0},
      {2022,
       [&](void* r) {
         return proxy_.KO_MPI_VENC_GetJpegHuffmanParam(chn, static_cast<ovra::koVENC_JPEG_HUFFMAN_PARAM_S*>(r));
       },
       628, 628},
      {2024, [&](void* r) { return proxy_.ko_mpi_venc_set_roi_attr(chn, static_cast<ko_venc_roi_attr*>(r)); }, 32, 0},
      {2026, [&](void* r) { return proxy_.ko_mpi_venc_set_ref_param(chn, static_cast<ko_venc_ref_param*>(r)); }, 12, 0},
      {2027, [&](void* r) { return proxy_.ko_mpi_venc_get_ref_param(chn, static_cast<ko_venc_ref_param*>(r)); }, 12,
       12},
      {2028, [&](void* r) { return proxy_.ko_mpi_venc_get_scene_mode(chn, static_cast<ko_venc_scene_mode*>(r)); }, 4,
       4},
      {2029, [&](void* r) { return proxy_.ko_mpi_venc_set_h264_vui(chn, static_cast<ko_venc_h264_vui*>(r)); }, 28, 0},
      {2030, [&](void* r) { return proxy_.ko_mpi_venc_get_h264_vui(chn, static_cast<ko_venc_h264_vui*>(r)); }, 28, 28},
      {2031, [&](void* r) { return proxy_.ko_mpi_venc_set_h265_vui(chn, static_cast<ko_venc_h265_vui*>(r)); }, 32, 0},
      {2032, [&](void* r) { return proxy_.ko_mpi_venc_get_h265_vui(chn, static_cast<ko_venc_h265_vui*>(r)); }, 32, 32},
      {2033, [&](void* r) { return proxy_.ko_mpi_venc_set_cu_pred(chn, static_cast<ko_venc_cu_prediction*>(r)); }, 36,
       0},
      {2034, [&](void* r) { return proxy_.ko_mpi_venc_get_cu_pred(chn, static_cast<ko_venc_cu_prediction*>(r)); }, 36,
       36},
      {2035, [&](void* r) { return proxy_.ko_mpi_venc_set_intra_refresh(chn, static_cast<ko_venc_intra_refresh*>(r)); },
       16, 0},
      {2036, [&](void* r) { return proxy_.ko_mpi_venc_get_intra_refresh(chn, static_cast<ko_venc_intra_refresh*>(r)); },
       16, 16},
      {2037, [&](void* r) { return proxy_.ko_mpi_venc_set_chn_attr(chn, static_cast<ko_venc_chn_attr*>(r)); }, 116, 0},
      {2038, [&](void* r) { return proxy_.ko_mpi_venc_get_chn_attr(chn, static_cast<ko_venc_chn_attr*>(r)); }, 116,
       116},
      {2041, [&](void* r) { return proxy_.ko_mpi_venc_get_chn_param(chn, static_cast<ko_venc_chn_param*>(r)); }, 44,
       44},
      {2003,
       [&](void* r) { return proxy_.KO_MPI_VENC_StartRecvFrame(chn, static_cast<ovra::koVENC_RECV_PIC_PARAM_S*>(r)); },
       4, 0},
      {2011,
       [&](void* r) {
         return proxy_.KO_MPI_VENC_RequestIDR(chn, static_cast<ovra::KO_BOOL>(*static_cast<uint32_t*>(r)));
       },
       4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Larger than the largest record of 628 bytes, which leaves room behind each record to notice
    // a write beyond its end.
    WireBytes record(640);
    // The pattern depends on the request's type, so each request has contents of its own. Values
    // passed as booleans or modes are therefore out of their usual range, and must still arrive
    // unchanged.
    for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i * 7 + c.type);
    const WireBytes original = record;
    const size_t before = taven_sim::HdcRequests().size();
    EXPECT_EQ(c.call(record.data()), 0);
    const auto sent = taven_sim::HdcRequests();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().type, c.type);
    EXPECT_EQ(sent.back().chnl, static_cast<uint32_t>(chn));
    // Getters also send the caller's record, as it was before the call; the comparison uses the
    // copy because the record itself has been overwritten by now.
    EXPECT_EQ(sent.back().payload, Cat({Words({static_cast<uint32_t>(chn)}), Slice(original, 0, c.record)}));
    // The agent answers zeros: a getter's record only, a setter nothing.
    EXPECT_EQ(Slice(record, 0, c.reply), WireBytes(c.reply, 0));
    // For a setter reply is 0, which makes this a check that the whole record is untouched.
    EXPECT_EQ(Slice(record, c.reply, 640 - c.reply), Slice(original, c.reply, 640 - c.reply));
  }
  EXPECT_TRUE(taven_sim::Reports().empty());
  // Requests for a channel never created reach the agent (2017 above); the
  // region of interest carries its index before the record.
  uint8_t roi[32];
  std::memset(roi, 0x3C, sizeof(roi));
  ASSERT_EQ(proxy_.ko_mpi_venc_get_roi_attr(5, 3, reinterpret_cast<ko_venc_roi_attr*>(roi)), 0);
  EXPECT_EQ(RequestsOf(2025).at(0).payload, Cat({Words({5, 3}), WireBytes(32, 0x3C)}));
}

TEST_F(VencProxyTest, TheModuleParametersGoToTheWholeEncoder) {
  // The null check comes before anything is sent, and here it both logs and reports.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_SetModParam(nullptr)), kNullPtr);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"param[mod_param] is nullptr"});
  EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{"param=mod_param"});
  EXPECT_EQ(OnlyReport().code, "EN0003");
  EXPECT_TRUE(taven_sim::HdcRequests().empty());

  ovra::koVENC_MODPARAM_S mod = Patterned<ovra::koVENC_MODPARAM_S>(9);
  ASSERT_EQ(proxy_.KO_MPI_VENC_SetModParam(&mod), 0);
  ASSERT_EQ(proxy_.KO_MPI_VENC_GetModParam(&mod), 0);
  const auto sets = RequestsOf(2009);
  ASSERT_EQ(sets.size(), 1u);
  // Module parameters have no channel. 256, one past the last valid number, is sent in its place,
  // both in the header and at the start of the payload.
  EXPECT_EQ(sets[0].chnl, 256u);
  // The pattern is built again for the comparison, because the get above has already replaced the
  // contents of mod with the agent's zeros.
  EXPECT_EQ(sets[0].payload, Cat({Words({256}), BytesOf(Patterned<ovra::koVENC_MODPARAM_S>(9))}));
  EXPECT_EQ(BytesOf(mod), WireBytes(28, 0));

  // Failures are reported for the whole encoder: channel 256, and the name.
  taven_sim::ResetCaptures();
  taven_sim::ScriptHdcReply(Reply(2009, 2));
  // The refusal of a module request passes through the same code mapping, so 2 becomes the invalid
  // channel code and the report names channel 256.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_SetModParam(&mod)), kInvalidChn);
  EXPECT_EQ(KeyValues(OnlyReport()).at(0), "channel=256");
  taven_sim::ResetCaptures();
  taven_sim::ScriptHdcReply(Reply(2009, 9));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_SetModParam(&mod)), 0xA0088009u);
  EXPECT_NE(OnlyReport().text.find("ko_mpi_venc_set_mod_param"), std::string::npos);
}

TEST_F(VencProxyTest, NullRecordsAreRefusedWithTheirLines) {
  struct Case {
    std::function<int32_t()> call;
    const char* line;
    const char* reported;  // EN0003 param, or none
    const char* op;        // the operation the line names
  };
  // Channel 1 is never created in this test. Calls such as SendFrame and GetStream, which refuse a
  // missing channel, must therefore look at the pointer first to give the null code.
  const Case cases[] = {
      {[&] { return proxy_.KO_MPI_VENC_CreateChn(1, nullptr); }, "null ptr", nullptr, "KO_MPI_VENC_CreateChn"},
      {[&] { return proxy_.KO_MPI_VENC_StartRecvFrame(1, nullptr); }, "param[recv_param] is nullptr", "recv_param",
       "KO_MPI_VENC_StartRecvFrame"},
      {[&] { return proxy_.KO_MPI_VENC_GetModParam(nullptr); }, "param[mod_param] is nullptr", "mod_param",
       "KO_MPI_VENC_GetModParam"},
      {[&] { return proxy_.KO_MPI_VENC_SetChnParam(1, nullptr); }, "param[chn_param] is nullptr", "chn_param",
       "KO_MPI_VENC_SetChnParam"},
      {[&] { return proxy_.KO_MPI_VENC_GetJpegHuffmanParam(1, nullptr); }, "param[jpeg_huffman_data] is nullptr",
       "jpeg_huffman_data", "KO_MPI_VENC_GetJpegHuffmanParam"},
      {[&] { return proxy_.ko_mpi_venc_get_chn_param(1, nullptr); }, "param[chn_param] is nullptr", "chn_param",
       "ko_mpi_venc_get_chn_param"},
      {[&] { return proxy_.KO_MPI_VENC_SetJpegParam(1, nullptr); }, "jpegParam null ptr", nullptr,
       "KO_MPI_VENC_SetJpegParam"},
      {[&] { return proxy_.KO_MPI_VENC_GetRcParam(1, nullptr); }, "pstRcParam null ptr", nullptr,
       "KO_MPI_VENC_GetRcParam"},
      {[&] { return proxy_.ko_mpi_venc_get_roi_attr(1, 0, nullptr); }, "roi_attr null ptr", nullptr,
       "ko_mpi_venc_get_roi_attr"},
      {[&] { return proxy_.ko_mpi_venc_get_scene_mode(1, nullptr); }, "scene_mode null ptr", nullptr,
       "ko_mpi_venc_get_scene_mode"},
      {[&] { return proxy_.ko_mpi_venc_set_h264_vui(1, nullptr); }, "h264_vui null ptr", nullptr,
       "ko_mpi_venc_set_h264_vui"},
      {[&] { return proxy_.ko_mpi_venc_get_cu_pred(1, nullptr); }, "cu_pred null ptr", nullptr,
       "ko_mpi_venc_get_cu_pred"},
      {[&] { return proxy_.ko_mpi_venc_get_chn_attr(1, nullptr); }, "chn_attr null ptr", nullptr,
       "ko_mpi_venc_get_chn_attr"},
      {[&] { return proxy_.KO_MPI_VENC_SendFrame(1, nullptr, 0); }, "null ptr", nullptr, "KO_MPI_VENC_SendFrame"},
      {[&] { return proxy_.KO_MPI_VENC_SendJpegeFrame(1, &frame_, nullptr, 0); }, "null ptr", nullptr,
       "KO_MPI_VENC_SendJpegeFrame"},
      {[&] { return proxy_.KO_MPI_VENC_GetStream(1, nullptr, 0); }, "null ptr", nullptr, "KO_MPI_VENC_GetStream"},
  };
  for (const Case& c : cases) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(c.call()), kNullPtr) << c.line;
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{c.line});
    const std::vector<LineSite> lines = LinesOf(taven_sim::kError, c.line);
    ASSERT_EQ(lines.size(), 1u) << c.line;
    // The log line has to carry the name of the public operation and not that of a shared helper,
    // or a reader of the log could not tell which call was refused.
    EXPECT_EQ(lines[0].site.func, c.op) << "the request's shared steps write for the operation";
    // Two styles exist side by side: lines of the form param[name] come with a report, and the
    // others are just logged. The table fixes which operation uses which.
    if (c.reported == nullptr) {
      EXPECT_TRUE(taven_sim::Reports().empty()) << c.line;
    } else {
      EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{std::string("param=") + c.reported});
    }
  }
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
}

TEST_F(VencProxyTest, RepliesShorterThanTheRecordAndDeviceCodes) {
  uint8_t vui[32];
  std::memset(vui, 0x66, sizeof(vui));
  taven_sim::HdcReplyScript shortReply = Reply(2032, 0);
  // 20 of the 32 bytes needed; the record must stay as it was rather than be filled in part.
  shortReply.answer = WireBytes(20, 1);
  taven_sim::ScriptHdcReply(shortReply);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.ko_mpi_venc_get_h265_vui(3, reinterpret_cast<ko_venc_h265_vui*>(vui))),
            kNotParsed);
  EXPECT_EQ(WireBytes(vui, vui + 32), WireBytes(32, 0x66));

  // 48 bytes: the record, then the device's cost trailer.
  taven_sim::HdcReplyScript withCosts = Reply(2032, 0);
  withCosts.answer = WireBytes(32, 2);
  withCosts.device_cost = 11;
  withCosts.tcore_sche_cost = 12;
  taven_sim::ScriptHdcReply(withCosts);
  EXPECT_EQ(proxy_.ko_mpi_venc_get_h265_vui(3, reinterpret_cast<ko_venc_h265_vui*>(vui)), 0);
  EXPECT_EQ(WireBytes(vui, vui + 32), WireBytes(32, 2));
  const WireBytes reply(48, 4);
  // Called directly, the parser returns the number of bytes it left over: 48 received less 32 for
  // the record are 16, the trailer with the costs.
  EXPECT_EQ(ovra::VencReplyParser(ovra::VencMsgOf(ovra::kVencGetH265Vui), vui)(reply.data(), 48), 16);

  // A complete code from the agent comes back unchanged and is reported.
  taven_sim::ResetCaptures();
  taven_sim::ScriptHdcReply(Reply(2017, kIllegal));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_SetSceneMode(3, static_cast<ovra::koVENC_SCENE_MODE_E>(2))),
            kIllegal);
  EXPECT_EQ(OnlyReport().code, "EN0002");
}

// ---------------------------------------------------------------------------
// Frames.

TEST_F(VencProxyTest, EachChannelKindTakesItsOwnFrameSend) {
  Create(20, 26, 0);     // zero copy
  Create(21, 26, 1000);  // JPEG with its own buffer
  Create(22, 96);        // H.264
  struct Case {
    int32_t chn;
    bool jpege;  // SendJpegeFrame, else SendFrame
    uint32_t code;
    const char* reason;  // of the refusal
    uint32_t type;
    size_t bytes;
  };
  // The payload sizes add up as 4 for the channel, 352 for the frame and 4 for the time, which
  // makes 360. Both JPEG forms add a flag byte, 361, and zero copy adds the 40 bytes of the output
  // record, 401.
  const Case cases[] = {
      {20, false, kNotSupport, "zero copy for jpege is not supported by ko_mpi_venc_send_frame", 0, 0},
      {20, true, 0, nullptr, 2018, 401},
      {21, false, 0, nullptr, 2018, 361},
      {21, true, kNotSupport, "ko_mpi_venc_send_jpege_frame only support zero copy", 0, 0},
      {22, false, 0, nullptr, 2006, 360},
      {22, true, kNotSupport, "ko_mpi_venc_send_jpege_frame only support type JPEG", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chn) + (c.jpege ? " jpege" : " frame"));
    taven_sim::ResetCaptures();
    const size_t before = taven_sim::HdcRequests().size();
    const int32_t code = c.jpege ? proxy_.KO_MPI_VENC_SendJpegeFrame(c.chn, &frame_, &output_, 40)
                                 : proxy_.KO_MPI_VENC_SendFrame(c.chn, &frame_, 40);
    EXPECT_EQ(static_cast<uint32_t>(code), c.code);
    const auto sent = taven_sim::HdcRequests();
    if (c.reason != nullptr) {
      // The kind of channel is checked on the host, so a refused send must not reach the agent.
      EXPECT_EQ(sent.size(), before);
      EXPECT_EQ(LogMessages(taven_sim::kError),
                std::vector<std::string>{std::string("The operation not supported. Reason: ") + c.reason});
      EXPECT_EQ(KeyValues(OnlyReport()), std::vector<std::string>{std::string("reason=") + c.reason});
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1);
    const WireBytes& p = sent.back().payload;
    EXPECT_EQ(sent.back().type, c.type);
    ASSERT_EQ(p.size(), c.bytes);
    EXPECT_EQ(ReadAt<uint32_t>(p, 0), static_cast<uint32_t>(c.chn));
    EXPECT_EQ(Slice(p, 4, 352), BytesOf(frame_));
    EXPECT_EQ(ReadAt<int32_t>(p, 356), 40);
    // An H.264 send ends at byte 359 and has no flag, so the size is checked before the flag is
    // read. The flag is 1 for the zero copy send and 0 for the JPEG channel with its own buffer.
    if (c.bytes > 360) EXPECT_EQ(p[360], c.bytes == 401 ? 1 : 0);
    if (c.bytes == 401) EXPECT_EQ(Slice(p, 361, 40), BytesOf(output_));
  }
}

TEST_F(VencProxyTest, FrameSendRefusalsAndTheTimeOutLeftForTheDevice) {
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_SendFrame(23, &frame_, 0)), kUnexist);
  EXPECT_EQ(KeyValues(OnlyReport()), (std::vector<std::string>{"channel=23", "reason=venc chnl not created"}));
  Create(23, 96);
  // -1 waits without limit and 0 not at all; -2 is the first value with no meaning and is refused
  // with the code for an illegal parameter.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_SendFrame(23, &frame_, -2)), kIllegal);
  EXPECT_EQ(KeyValues(OnlyReport()),
            (std::vector<std::string>{"value=-2", "param=milli_sec", "reason=must be -1, 0 or positive number"}));

  struct Left {
    int32_t ms;
    int32_t waited;
    int32_t left;
  };
  // What was waited is taken off, 100 - 30 = 70, and the result stops at 0: with 150 waited, a
  // plain difference would be negative. A time of -1 stays -1 however long the wait was, since it
  // sets no limit.
  for (const Left& l : {Left{100, 30, 70}, Left{100, 100, 0}, Left{100, 150, 0}, Left{100, 0, 100}, Left{0, 0, 0},
                        Left{-1, 0, -1}, Left{-1, 20, -1}}) {
    EXPECT_EQ(ovra::VencTimeLeft(l.ms, l.waited), l.left) << l.ms << " " << l.waited;
  }

  // A full queue and no time to wait: refused and reported.
  taven_sim::SetVencAgentStreams({{8}});
  // Brings the queue to its limit of eight, which the refusal here and the waiting send further
  // down both need.
  for (int i = 0; i < 8; ++i) Encode(23);
  taven_sim::ResetCaptures();
  const size_t sent = RequestsOf(2006).size();
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_SendFrame(23, &frame_, 0)), kBufFull);
  EXPECT_EQ(LogMessages(taven_sim::kWarn), std::vector<std::string>{"chnl 23 WaitForSend failed!"});
  EXPECT_EQ(OnlyReport().code, "EN0007");
  EXPECT_EQ(RequestsOf(2006).size(), sent);

  // Room 30 ms after the send began to wait, of a second that leaves room
  // for a loaded machine: the device gets what is left.
  std::thread fetcher([this] {
    // The 30 ms may start only once the sender is waiting, otherwise the fetch could make room
    // before the send and nothing would be taken off its time. The loop is bounded so that a send
    // that never waits cannot hang the thread.
    for (int i = 0; i < 5000 && Queue(23).SendWaitersForTest() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    koVENC_PACK_S packs[1];
    koVENC_STREAM_S stream;
    (void)Fetch(23, &stream, packs, 1);
  });
  EXPECT_EQ(proxy_.KO_MPI_VENC_SendFrame(23, &frame_, 1000), 0);
  fetcher.join();
  const int32_t left = ReadAt<int32_t>(RequestsOf(2006).back().payload, 356);
  // The send waited at least 30 of its 1000 ms, so at most 970 may be left. There is no tighter
  // lower limit, as a slow machine may take longer.
  EXPECT_LE(left, 970);
  EXPECT_GE(left, 0);
}

// ---------------------------------------------------------------------------
// Streams.

TEST_F(VencProxyTest, AFetchedStreamShowsTheCallersPacksAndIsReleasedUnderTheDevicesPointer) {
  Create(30, 96, 100000);
  taven_sim::SetVencAgentStreams({{100, 50}});
  Encode(30);
  // The agent's view of the buffer gives the address against which the packs are checked.
  const auto kept = taven_sim::VencAgentChannelOf(0, 30);
  ASSERT_TRUE(kept.has_value());
  koVENC_PACK_S packs[4] = {};
  koVENC_STREAM_S stream;
  ASSERT_EQ(Fetch(30, &stream, packs, 4), 0);
  EXPECT_EQ(stream.pstPack, packs);
  EXPECT_EQ(stream.u32PackCount, 2u);
  EXPECT_EQ(packs[0].u64Addr, kept->buffer);
  EXPECT_EQ(packs[0].u32Len, 100u);
  // The packs lie one after the other in the channel's buffer: the first takes 100 bytes, so the
  // second starts at offset 100.
  EXPECT_EQ(packs[1].u64Addr, kept->buffer + 100);
  EXPECT_EQ(packs[1].u32Len, 50u);
  // The stream has two packs, so the rest of an array with room for four has to stay untouched.
  EXPECT_EQ(packs[2].u64Addr, 0u);
  EXPECT_EQ(ReadAt<uint8_t>(&stream, 20), taven_sim::VencStreamBytes(RequestsOf(2006).at(0), 2)[20]);
  // The fetched stream stays on the proxy's books until its release, because the device's pack
  // pointer is needed then and the caller never sees it.
  EXPECT_EQ(proxy_.PendingStreamsForTest(0, 30), 1u);
  // Starting from 9 makes sure that the zeros below were written by the call. The counters drop
  // with the fetch, not with the release.
  uint32_t cur = 0, frames = 9, bytes = 9;
  Queue(30).GetStatus(cur, frames, bytes);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(bytes, 0u);

  ASSERT_EQ(proxy_.KO_MPI_VENC_ReleaseStream(30, &stream), 0);
  const auto releases = RequestsOf(2008);
  ASSERT_EQ(releases.size(), 1u);
  ASSERT_EQ(releases[0].payload.size(), 388u);
  // The release carries the device's pack pointer where the caller's record has its own.
  // Everything after the pointer's 8 bytes is sent as it is, and the caller's record keeps its
  // pointer: 4 + 8 + 376 = 388 bytes.
  EXPECT_EQ(ReadAt<uint64_t>(releases[0].payload, 4), 0xD000000000ull);
  EXPECT_EQ(Slice(releases[0].payload, 12, 376), Slice(BytesOf(stream), 8, 376));
  EXPECT_EQ(stream.pstPack, packs);
  EXPECT_EQ(taven_sim::VencAgentChannelOf(0, 30)->outstanding, 0u);

  // A second release finds nothing and sends nothing.
  taven_sim::ResetCaptures();
  // The first release took the stream off the books, so the pack's address is no longer found and
  // the device is not asked a second time.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_ReleaseStream(30, &stream)), kIllegal);
  EXPECT_EQ(
      LogMessages(taven_sim::kError),
      std::vector<std::string>{"ko_mpi_venc_release_stream param stream->pack->addr is invalid, can't find the pack"});
  EXPECT_EQ(OnlyReport().code, "EN9999");
  EXPECT_EQ(RequestsOf(2008).size(), 1u);
}

TEST_F(VencProxyTest, ARefusedReleaseStillForgetsTheStream) {
  Create(31, 96);
  Encode(31);
  koVENC_PACK_S packs[1];
  koVENC_STREAM_S stream;
  ASSERT_EQ(Fetch(31, &stream, packs, 1), 0);
  taven_sim::ScriptHdcReply(Reply(2008, 0xA0088009u));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_ReleaseStream(31, &stream)), 0xA0088009u);
  EXPECT_EQ(taven_sim::Reports().size(), 1u);
  // The entry is removed even though the device refused, so a repeated release fails on the host
  // with the illegal parameter code and sends nothing.
  EXPECT_EQ(proxy_.PendingStreamsForTest(0, 31), 0u);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_ReleaseStream(31, &stream)), kIllegal);
  EXPECT_EQ(RequestsOf(2008).size(), 1u);
  // A channel that was never created is told apart from a stream that is unknown on an existing
  // one: the code is the one for a missing channel.
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_ReleaseStream(40, &stream)), kUnexist);
}

TEST_F(VencProxyTest, ANewerStreamInTheSameBufferReplacesAnOlderOneAndDestructionForgetsBoth) {
  Create(32, 26, 0);
  // Both frames name the same output buffer, so both streams come back with the same pack address,
  // by which the proxy finds a stream at its release.
  output_.u64Addr = 0x5500;
  ASSERT_EQ(proxy_.KO_MPI_VENC_SendJpegeFrame(32, &frame_, &output_, -1), 0);
  ASSERT_EQ(proxy_.KO_MPI_VENC_SendJpegeFrame(32, &frame_, &output_, -1), 0);
  ASSERT_TRUE(WaitQueued(32, 2));
  koVENC_PACK_S packs[1];
  koVENC_STREAM_S first;
  koVENC_STREAM_S second;
  ASSERT_EQ(Fetch(32, &first, packs, 1), 0);
  EXPECT_EQ(packs[0].u64Addr, 0x5500u);  // the caller's buffer
  ASSERT_EQ(Fetch(32, &second, packs, 1), 0);
  // Two fetches leave one entry: the second stream has taken the place of the first under the
  // shared address.
  EXPECT_EQ(proxy_.PendingStreamsForTest(0, 32), 1u);
  ASSERT_EQ(proxy_.KO_MPI_VENC_ReleaseStream(32, &second), 0);
  // The pointer of the second stream was sent, which shows that the newer entry was kept and not
  // the older.
  EXPECT_EQ(ReadAt<uint64_t>(RequestsOf(2008).at(0).payload, 4), 0xD000001000ull);

  ASSERT_EQ(proxy_.KO_MPI_VENC_SendJpegeFrame(32, &frame_, &output_, -1), 0);
  ASSERT_TRUE(WaitQueued(32, 1));
  ASSERT_EQ(Fetch(32, &first, packs, 1), 0);
  EXPECT_EQ(proxy_.PendingStreamsForTest(0, 32), 1u);
  // Destroyed with a stream still unreleased; the entry must go, or a later channel of the same
  // number would find it.
  ASSERT_EQ(proxy_.KO_MPI_VENC_DestroyChn(32), 0);
  EXPECT_EQ(proxy_.PendingStreamsForTest(0, 32), 0u);
}

// What a create of the channel does to its output queue (the reset), then
// the new create's first stream: run at the given moment of a fetch.
struct CreatedAgain {
  // Borrowed from the channel manager; the hook acts on it while the fetch is still under way.
  ovra::VencChanContext* queue;
  uint64_t generation;
  WireBytes payload;  // one pack of 7 bytes
  // The result of the restart, kept here so that the test can check it after the fetch has
  // returned.
  bool started;
};

// A fetch that took a stream of the channel's earlier life, when the channel
// is created again and its first stream arrives before the fetch filed its
// stream and gave it back: the stream goes to the caller but is not filed
// for a release to the later channel, and the later channel's counters keep
// its own stream.
TEST_F(VencProxyTest, AStreamFetchedBeforeTheChannelWasCreatedAgainStaysOutOfTheNewChannelsBooks) {
  Create(34, 96, 100000);
  taven_sim::SetVencAgentStreams({{100, 50}});
  Encode(34);
  // The payload is one stream record of 384 bytes followed by one pack of 144. The pack count goes
  // to offset 8 of the record and the length to offset 16 of the pack.
  CreatedAgain window{&Queue(34), hdc_->Generation(0), WireBytes(384 + 144, 0), false};
  const uint32_t one = 1;
  const uint32_t seven = 7;
  std::memcpy(window.payload.data() + 8, &one, sizeof(one));
  std::memcpy(window.payload.data() + 384 + 16, &seven, sizeof(seven));
  // Once the stream was taken, before the fetch files it.
  Queue(34).SetAfterPopForTest(
      [](void* context) {
        auto* created = static_cast<CreatedAgain*>(context);
        // The hook takes itself out first, so it runs once and the second fetch of the test is not
        // disturbed by it.
        created->queue->SetAfterPopForTest(nullptr, nullptr);
        created->started = created->queue->StartFor(created->generation);
        (void)created->queue->PushStream(created->payload.data(), static_cast<uint32_t>(created->payload.size()));
      },
      &window);
  koVENC_PACK_S packs[4] = {};
  koVENC_STREAM_S stream;
  const int32_t fetched = Fetch(34, &stream, packs, 4);
  // Removed again in case the hook never ran, since it points at a local variable. This comes
  // before the ASSERT, which could leave the test with the hook still set.
  Queue(34).SetAfterPopForTest(nullptr, nullptr);
  ASSERT_EQ(fetched, 0);
  ASSERT_TRUE(window.started);
  EXPECT_EQ(packs[0].u32Len, 100u);
  // The old stream reached the caller with its 100 bytes but has no entry, so it cannot be
  // released to the new channel by mistake.
  EXPECT_EQ(proxy_.PendingStreamsForTest(0, 34), 0u);
  uint32_t cur = 0, frames = 0, bytes = 0;
  Queue(34).GetStatus(cur, frames, bytes);
  // The new channel's one frame of 7 bytes is still counted. Had the old fetch subtracted its own
  // 150 bytes, these numbers would be wrong.
  EXPECT_EQ(frames, 1u);
  EXPECT_EQ(bytes, 7u);

  // The later channel's own stream is filed and given back as usual.
  ASSERT_EQ(Fetch(34, &stream, packs, 4), 0);
  EXPECT_EQ(packs[0].u32Len, 7u);
  EXPECT_EQ(proxy_.PendingStreamsForTest(0, 34), 1u);
  Queue(34).GetStatus(cur, frames, bytes);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(bytes, 0u);
}

// Each allocation of a fetch fails in turn: a fetch that ends so (by the
// exception or a code) leaves its stream queued, and the next fetch gets it
// and files it for its release.
TEST_F(VencProxyTest, AFetchEndedByHostMemoryRunningOutLeavesItsStreamQueued) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  Create(35, 96, 100000);
  taven_sim::SetVencAgentStreams({{100, 50}});
  koVENC_PACK_S packs[4] = {};
  koVENC_STREAM_S stream;
  for (int n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    // The stream is sent and has arrived before the fault is armed, so the fault meets the fetch
    // and not the arrival.
    Encode(35);
    int32_t fetched = -1;
    FailNthAllocation(n);
    try {
      fetched = Fetch(35, &stream, packs, 4);
    } catch (const std::bad_alloc&) {
    }
    const bool fired = DisarmAllocationFault();
    if (fetched != 0) {
      // A failed fetch must not have taken the stream out, or it would be lost to the caller and
      // never be released.
      EXPECT_EQ(Queue(35).QueuedForTest(), 1u);
      ASSERT_EQ(Fetch(35, &stream, packs, 4), 0);
    }
    EXPECT_EQ(Queue(35).QueuedForTest(), 0u);
    EXPECT_EQ(proxy_.PendingStreamsForTest(0, 35), 1u);
    ASSERT_EQ(proxy_.KO_MPI_VENC_ReleaseStream(35, &stream), 0);
    EXPECT_EQ(proxy_.PendingStreamsForTest(0, 35), 0u);
    // The round in which the fault was not met is complete, including its release; there are no
    // further allocations to try.
    if (!fired) break;
  }
}

TEST_F(VencProxyTest, FetchRefusalsRecordNothing) {
  koVENC_PACK_S packs[2];
  koVENC_STREAM_S stream;
  EXPECT_EQ(static_cast<uint32_t>(Fetch(33, &stream, packs, 2)), kUnexist);
  EXPECT_EQ(KeyValues(OnlyReport()),
            (std::vector<std::string>{"channel=33", "reason=venc channel unexist, create first"}));
  Create(33, 96);
  // An empty queue is an ordinary outcome: it gives a code of its own and a warning, but no
  // report.
  EXPECT_EQ(static_cast<uint32_t>(Fetch(33, &stream, packs, 2)), kBufEmpty);
  EXPECT_EQ(LogMessages(taven_sim::kWarn), std::vector<std::string>{"chan 33 outputQueue is empty! "});
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(static_cast<uint32_t>(Fetch(33, &stream, packs, 2, -2)), kIllegal);
  EXPECT_EQ(KeyValues(OnlyReport()),
            (std::vector<std::string>{"value=-2", "param=milli_sec", "reason=must only be -1, 0 or positive number"}));
  // The record itself is valid here; just the pack array inside it is missing, and that is refused
  // with the null code as well.
  stream.pstPack = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_GetStream(33, &stream, 0)), kNullPtr);

  // A pack array too small: the queue's code, unreported, nothing recorded.
  taven_sim::SetVencAgentStreams({{1, 2, 3}});
  Encode(33);
  taven_sim::ResetCaptures();
  EXPECT_EQ(static_cast<uint32_t>(Fetch(33, &stream, packs, 2)), kIllegal);
  EXPECT_EQ(OnlyReport().code, "EN0001");
  EXPECT_EQ(proxy_.PendingStreamsForTest(0, 33), 0u);
}

TEST_F(VencProxyTest, CompactTablesAndDescriptors) {
  struct Case {
    uint32_t type;
    uint32_t enable;
    const char* line;
  };
  for (const Case& c : {Case{1, 0, "value [1] for [table_type] is invalid. must be 0"},
                        Case{0, 2, "value [2] for [enable] is invalid. only support 0 or 1"}}) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(
        static_cast<uint32_t>(proxy_.KO_MPI_VENC_CompactJpegTables(34, c.type, static_cast<ovra::KO_BOOL>(c.enable))),
        kIllegal);
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{c.line});
    EXPECT_EQ(OnlyReport().code, "EN0001");
  }
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
  // On a channel never created the request is sent.
  EXPECT_EQ(proxy_.KO_MPI_VENC_CompactJpegTables(34, 0, ovra::KO_TRUE), 0);
  // The payload is the channel, the table type and the switch, 4 bytes each.
  EXPECT_EQ(RequestsOf(2023).at(0).payload, Words({34, 0, 1}));

  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_GetFd(34)), kUnexist);
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_CloseFd(34)), kUnexist);
  Create(34, 96);
  const int32_t fd = proxy_.KO_MPI_VENC_GetFd(34);
  EXPECT_GE(fd, 0);
  // Asking again gives the same descriptor and does not open another.
  EXPECT_EQ(proxy_.KO_MPI_VENC_GetFd(34), fd);
  EXPECT_EQ(proxy_.KO_MPI_VENC_CloseFd(34), 0);
  // Closing twice is allowed and returns 0 both times, but the log line appears once, so just the
  // first call closed something.
  EXPECT_EQ(proxy_.KO_MPI_VENC_CloseFd(34), 0);
  EXPECT_EQ(CountLogs("Close Venc Chan File: ChanContext: "), 1u);
}

// ---------------------------------------------------------------------------
// Through the C API.

TEST_F(VencProxyTest, TheCApiReachesTheProxyWithHuffmanTablesWithinThePublicRecordAndStreams) {
  ko_venc_chn_attr attr{};
  attr.venc_attr.type = static_cast<ko_payload_type>(26);
  attr.venc_attr.buf_size = 0;
  ASSERT_EQ(ko_mpi_venc_create_chn(40, &attr), 0);

  uint8_t tables[640];
  for (size_t i = 0; i < sizeof(tables); ++i) tables[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(ko_mpi_venc_set_jpeg_huffman_param(40, reinterpret_cast<ko_venc_jpeg_huffman_param*>(tables)), 0);
  const WireBytes sent = RequestsOf(2021).at(0).payload;
  // The request carries the internal record of 628 bytes after the channel, although the public
  // one has 618. The last 10 bytes must be zeros and not bytes read from behind the caller's
  // record.
  ASSERT_EQ(sent.size(), 632u);
  EXPECT_EQ(Slice(sent, 4, 618), WireBytes(tables, tables + 618));
  EXPECT_EQ(Slice(sent, 622, 10), WireBytes(10, 0));

  // The agent answers 628 bytes: only 618 reach the caller.
  std::memset(tables, 0xEE, sizeof(tables));
  ASSERT_EQ(ko_mpi_venc_get_jpeg_huffman_param(40, reinterpret_cast<ko_venc_jpeg_huffman_param*>(tables)), 0);
  EXPECT_EQ(WireBytes(tables, tables + 618), WireBytes(618, 0));
  // tables is longer than the public record on purpose: the 22 bytes behind it show that the 10
  // extra bytes of the answer were not copied.
  EXPECT_EQ(WireBytes(tables + 618, tables + 640), WireBytes(22, 0xEE));
  EXPECT_EQ(ko_mpi_venc_destroy_chn(40), 0);

  // A stream through the C API: fetched into the caller's packs, released.
  attr.venc_attr.type = static_cast<ko_payload_type>(96);
  attr.venc_attr.buf_size = 4096;
  ASSERT_EQ(ko_mpi_venc_create_chn(41, &attr), 0);
  taven_sim::SetVencAgentStreams({{70, 30}});
  const ko_video_frame_info frame{};
  ASSERT_EQ(ko_mpi_venc_send_frame(41, &frame, -1), 0);
  ko_venc_pack packs[3] = {};
  ko_venc_stream stream{};
  stream.pack = packs;
  stream.pack_cnt = 3;
  ASSERT_EQ(ko_mpi_venc_get_stream(41, &stream, 5000), 0);
  EXPECT_EQ(stream.pack, packs);
  EXPECT_EQ(stream.pack_cnt, 2u);
  EXPECT_EQ(packs[0].len, 70u);
  // The second pack follows the first one's 70 bytes in the channel's buffer, the same layout as
  // through the proxy directly.
  EXPECT_EQ(packs[1].addr, packs[0].addr + 70);
  ASSERT_EQ(ko_mpi_venc_release_stream(41, &stream), 0);
  EXPECT_EQ(ReadAt<uint64_t>(RequestsOf(2008).at(0).payload, 4), 0xD000000000ull);
  // The stream was given back above, so the second release finds nothing, as it does when the
  // proxy is called directly.
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_release_stream(41, &stream)), kIllegal);
  EXPECT_EQ(ko_mpi_venc_destroy_chn(41), 0);
}

// A channel attribute set that the device accepts records the channel's new
// rate-control mode, by which later rate-control records are converted; a
// refused one records nothing.
TEST_F(VencProxyTest, AnAcceptedAttributeSetRecordsTheNewMode) {
  Create(42, 96);
  ASSERT_EQ(proxy_.VencWrapperGetRcMode(42), 1);
  ko_venc_chn_attr attr = Patterned<ko_venc_chn_attr>(5);
  attr.rc_mode = 2;
  taven_sim::ScriptHdcReply(Reply(2037, kIllegal));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.ko_mpi_venc_set_chn_attr(42, &attr)), kIllegal);
  // The refusal leaves the mode of the creation, 1; the same call accepted then makes it 2, while
  // the payload type stays as created.
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(42), 1);
  EXPECT_EQ(proxy_.ko_mpi_venc_set_chn_attr(42, &attr), 0);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(42), 2);
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(42), 96);
  EXPECT_EQ(proxy_.KO_MPI_VENC_DestroyChn(42), 0);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(42), 18);
}

// The mode a set records is the channel's that the set went to: when the
// channel is destroyed and created again while the set waits for its reply
// (held here until then), the new channel keeps the mode of its own create.
TEST_F(VencProxyTest, AnAttributeSetRecordsNothingOnAChannelCreatedAgainMeanwhile) {
  Create(43, 96);
  ko_venc_chn_attr attr = Patterned<ko_venc_chn_attr>(5);
  attr.rc_mode = 2;
  taven_sim::HdcReplyScript held = Reply(2037, 0);
  // The agent takes the request but sends no reply, so the set stays waiting until the test pushes
  // one itself.
  held.drop = true;
  taven_sim::ScriptHdcReply(held);
  std::future<int32_t> set = std::async(std::launch::async, [&] { return proxy_.ko_mpi_venc_set_chn_attr(43, &attr); });
  // The request must have gone out before the channel is destroyed; otherwise the set could reach
  // the new channel and rightly record its mode.
  ASSERT_TRUE(Eventually([] { return RequestsOf(2037).size() == 1; }));
  ASSERT_EQ(proxy_.KO_MPI_VENC_DestroyChn(43), 0);
  // Mode 3 differs from the first creation's 1 and the set's 2, so the final check tells which of
  // the three was recorded last.
  const koVENC_CHN_ATTR_S again = Attr(96, 1000, 0, 3);
  ASSERT_EQ(proxy_.KO_MPI_VENC_CreateChn(43, &again), 0);
  // The set's reply comes now.
  const taven_sim::HdcRequest request = RequestsOf(2037).at(0);
  taven_sim::HdcOutput reply;
  reply.chnl = request.chnl;
  reply.type = request.type;
  // The late reply repeats the channel, type and sequence number of the request, by which it is
  // matched to the call still waiting.
  reply.sequence = request.sequence;
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, reply));
  ASSERT_EQ(set.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The set itself succeeds, since the device accepted it; just the recording is left out because
  // the channel it was meant for is gone.
  EXPECT_EQ(set.get(), 0);
  EXPECT_EQ(proxy_.VencWrapperGetRcMode(43), 3);
  EXPECT_EQ(proxy_.KO_MPI_VENC_DestroyChn(43), 0);
}

// A destroy that the device answers "no such channel" while a create of the
// number still waits for its reply (held here until then) says only that
// the create has not reached the device yet: the create's buffer, which the
// device is handed with it, is not freed and its slot stays claimed. The
// create then succeeds on its own channel, and its destroy frees that buffer
// once.
TEST_F(VencProxyTest, ANoSuchChannelAnswerLeavesACreateStillWaitingItsBufferAndSlot) {
  constexpr int32_t kChn = 44;
  taven_sim::HdcReplyScript held = Reply(2001, 0);
  held.drop = true;
  taven_sim::ScriptHdcReply(held);
  const koVENC_CHN_ATTR_S attr = Attr(96, 1000);
  std::future<int32_t> create =
      std::async(std::launch::async, [&] { return proxy_.KO_MPI_VENC_CreateChn(kChn, &attr); });
  // From here the create has claimed its slot and handed its buffer to the device, but has no
  // answer yet, which is the state the destruction is to meet.
  ASSERT_TRUE(Eventually([] { return RequestsOf(2001).size() == 1; }));
  const taven_sim::HdcRequest request = RequestsOf(2001).at(0);
  // Kept to compare with the address freed at the end.
  const uint64_t buffer = ReadAt<uint64_t>(request.payload, 128);
  ASSERT_NE(buffer, 0u);

  taven_sim::ScriptHdcReply(Reply(2002, kUnexist));
  EXPECT_EQ(static_cast<uint32_t>(proxy_.KO_MPI_VENC_DestroyChn(kChn)), kUnexist);
  // The device could still take up the create and write into the buffer, so freeing it now would
  // leave the new channel with memory it no longer owns.
  EXPECT_TRUE(taven_sim::Calls("halMemFree").empty());
  EXPECT_TRUE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, kChn));
  // The create's reply comes now.
  taven_sim::HdcOutput reply;
  reply.chnl = request.chnl;
  reply.type = request.type;
  reply.sequence = request.sequence;
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, reply));
  ASSERT_EQ(create.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(create.get(), 0);
  EXPECT_EQ(proxy_.VencWrapperGetPayloadType(kChn), 96);
  // Still no free: the create kept the buffer it had sent, and did not replace it on the way.
  EXPECT_TRUE(taven_sim::Calls("halMemFree").empty());

  EXPECT_EQ(proxy_.KO_MPI_VENC_DestroyChn(kChn), 0);
  const std::vector<taven_sim::Call> freed = taven_sim::Calls("halMemFree");
  ASSERT_EQ(freed.size(), 1u);
  // A single free, of the very address from the create's request, shows that the buffer was
  // neither leaked nor freed twice.
  EXPECT_EQ(static_cast<uint64_t>(freed[0].args.at(0)), buffer);
  EXPECT_FALSE(proxy_.CheckChannelIsExist(ovra::OVRA_MODE_VENC, 0, kChn));
}

}  // namespace
}  // namespace ovra_test
