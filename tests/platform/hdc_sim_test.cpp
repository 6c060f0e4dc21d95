// The simulated host-device channel driver and the media agent behind it, as
// a host transport sees them through the driver calls.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hdc_wire.h"
#include "sim_fixture.h"
#include "taven/hal.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/hdc.h"

namespace {

using Bytes = ovra_test::WireBytes;
using Clock = std::chrono::steady_clock;
// Drives the simulated channel through the driver calls a host makes, and steers its device side
// through taven_sim. Host owns the handles of one connection; Listen gathers what arrives until
// the channel stays quiet or closes; the tests compare those buffers byte for byte with messages
// built by Request and Msg. The agent must run before a host can open a session, so Connect starts
// it first. The fixture resets the channel around each test and checks that no handle is left
// open.
constexpr int32_t kRecvBytes = 524224;
constexpr char kKernelLib[] = "libmpi_ovra_kernels.so";

using ovra_test::Cat;
using ovra_test::Words;

Bytes Request(uint32_t type, uint32_t sequence, const Bytes& payload, uint8_t reserved = 0) {
  return ovra_test::HdcRequestBytes(type, sequence, payload, reserved);
}

// The default size of -1 leaves the size field to the helper. It is 64 bits wide so that a field
// of 0xFFFFFFFF, as in the oversize case, stays distinct from -1.
Bytes Msg(uint32_t chnl, uint32_t type, uint32_t sequence, uint32_t retCode, const Bytes& payload = {},
          int64_t size = -1) {
  return ovra_test::HdcMsgBytes(chnl, type, sequence, retCode, payload, size);
}

// Needs n to be no more than the length of bytes; a larger n would run past the end.
Bytes Prefix(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// The host side of one device, opened as the channel transport opens it.
struct Host {
  HDC_CLIENT client = nullptr;
  HDC_SESSION session = nullptr;
  drvHdcMsg* send = nullptr;
  drvHdcMsg* recv = nullptr;
  HDC_EPOLL epoll = nullptr;

  // Each step runs only if those before it succeeded, and the first error is returned. Handles
  // already obtained stay in the members, so Close is needed after a failed Open too: without an
  // agent the client exists and the session is still null.
  drvError_t Open(int32_t device) {
    drvError_t ret = drvHdcClientCreate(&client, 8, 15, 0);
    if (ret == DRV_ERROR_NONE) ret = drvHdcSessionConnect(0, device, client, &session);
    if (ret == DRV_ERROR_NONE) ret = drvHdcSetSessionReference(session);
    if (ret == DRV_ERROR_NONE) ret = drvHdcAllocMsg(session, &send, 1);
    if (ret == DRV_ERROR_NONE) ret = drvHdcAllocMsg(session, &recv, 1);
    if (ret == DRV_ERROR_NONE) ret = drvHdcEpollCreate(10, &epoll);
    // The session pointer travels as event data and comes back with each event; Listen checks it
    // there.
    drvHdcEvent event = {10, 0, reinterpret_cast<uintptr_t>(session)};
    if (ret == DRV_ERROR_NONE) ret = drvHdcEpollCtl(epoll, 0, session, &event);
    return ret;
  }

  // Releases in the reverse order of Open and skips what was never opened. The members are null
  // afterwards, so a second Close does nothing and the Host can be opened again.
  void Close() {
    if (epoll != nullptr) EXPECT_EQ(drvHdcEpollClose(epoll), DRV_ERROR_NONE);
    if (recv != nullptr) EXPECT_EQ(drvHdcFreeMsg(recv), DRV_ERROR_NONE);
    if (send != nullptr) EXPECT_EQ(drvHdcFreeMsg(send), DRV_ERROR_NONE);
    if (session != nullptr) EXPECT_EQ(drvHdcSessionClose(session), DRV_ERROR_NONE);
    if (client != nullptr) EXPECT_EQ(drvHdcClientDestroy(client), DRV_ERROR_NONE);
    *this = Host();
  }

  drvError_t Send(const Bytes& batch) {
    // The driver call takes a non-const char pointer, hence the casts. The batch has to outlive
    // the send, which it does as the caller's object.
    drvError_t ret = drvHdcAddMsgBuffer(send, reinterpret_cast<char*>(const_cast<uint8_t*>(batch.data())),
                                        static_cast<int32_t>(batch.size()));
    if (ret == DRV_ERROR_NONE) ret = halHdcSend(session, send, 0, 0);
    // Done after a failure as well, since a message takes one entry and the next Send would
    // otherwise be refused.
    EXPECT_EQ(drvHdcReuseMsg(send), DRV_ERROR_NONE);
    return ret;
  }

  // Returns the events of one wait, or an empty vector when the timeout passes.
  std::vector<drvHdcEvent> Wait(int timeout_ms) {
    drvHdcEvent events[10] = {};
    // Starts at -1 so that a count the driver did not write is not taken for a number of events;
    // the clamp below then makes the range empty.
    int32_t count = -1;
    EXPECT_EQ(drvHdcEpollWait(epoll, events, 10, timeout_ms, &count), DRV_ERROR_NONE);
    return std::vector<drvHdcEvent>(events, events + std::max(count, 0));
  }

  // One receive into `out`; the buffer is copied before the message is reused.
  drvError_t Receive(Bytes* out, int32_t length = kRecvBytes) {
    int32_t count = 0;
    // On an error the status goes back to the caller, with out untouched and the message not
    // reused.
    drvError_t ret = halHdcRecv(session, recv, length, 0, &count, 0);
    if (ret == DRV_ERROR_NONE) {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(recv->count, 1);
      const drvHdcMsgBuf& entry = recv->bufList[0];
      // The copy has to come before drvHdcReuseMsg, which empties the message.
      out->assign(entry.pBuf, entry.pBuf + entry.len);
      EXPECT_EQ(drvHdcReuseMsg(recv), DRV_ERROR_NONE);
    }
    return ret;
  }
};

// What the host gets until nothing more comes for `quiet_ms` or the session
// is seen closed.
enum class Closed { kNo, kByEvent, kByReceive };
// The closed field keeps apart the two ways a host can learn of the end: the epoll event or the
// status of a receive.
struct Received {
  std::vector<Bytes> buffers;
  Closed closed = Closed::kNo;
  int64_t first_ms = -1;  // from the start of the listening to the first buffer
};

// The quiet time starts anew with each buffer: with 100 ms, a buffer at 80 ms keeps the listening
// going until 180 ms. A closed session ends it at once, and buffers gathered before that are kept.
Received Listen(Host& host, int quiet_ms = 100) {
  Received got;
  const Clock::time_point start = Clock::now();
  Clock::time_point last = start;
  while (Clock::now() - last < std::chrono::milliseconds(quiet_ms)) {
    // Short waits, so that the quiet time is looked at about every 10 ms even when nothing comes.
    for (const drvHdcEvent& event : host.Wait(10)) {
      EXPECT_EQ(event.data, reinterpret_cast<uintptr_t>(host.session));
      // Checked before any receive, so a closure reported by event is never counted as one found
      // by the receive.
      if (event.events & HDC_EPOLL_SESSION_CLOSE) {
        got.closed = Closed::kByEvent;
        return got;
      }
      EXPECT_EQ(event.events, static_cast<uint32_t>(HDC_EPOLL_DATA_IN));
      Bytes bytes;
      const drvError_t ret = host.Receive(&bytes);
      // The other signal of closure: the event announces data, but the receive finds the session
      // closed.
      if (ret == DRV_ERROR_HDC_SESSION_CLOSED) {
        got.closed = Closed::kByReceive;
        return got;
      }
      EXPECT_EQ(ret, DRV_ERROR_NONE);
      // Set for the first buffer alone; later ones leave it, so the delay case measures the first
      // reply.
      if (got.first_ms < 0) {
        got.first_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      }
      got.buffers.push_back(bytes);
      last = Clock::now();
    }
  }
  return got;
}

// Launches an agent kernel on `device` as the system proxy does; the result
// of the stream's synchronisation.
rtError_t LaunchAgentKernel(const char* kernel, int32_t device) {
  // Set before the stream is created, so that the stream and the launch belong to the device asked
  // for.
  taven_sim::SetCurrentDevice(device);
  rtStream_t stream = nullptr;
  EXPECT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  const uint32_t zero = 0;
  EXPECT_EQ(rtCpuKernelLaunch(kKernelLib, kernel, 1, &zero, 4, nullptr, stream), RT_ERROR_NONE);
  // The launch itself is expected to succeed even for a kernel that fails; the failure comes out
  // here.
  const rtError_t synced = rtStreamSynchronize(stream);
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
  // Back to device 0, so that what the test does next does not run on the launch device.
  taven_sim::SetCurrentDevice(0);
  return synced;
}

// Gives each test a channel without agents, scripts or records, two devices and an unopened Host.
class HdcSimTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    taven_sim::ResetDeviceCaptures();
    taven_sim::ResetHdc();
    // With two devices, device 1 is valid but has no agent unless a test starts one, and device 2
    // is the first invalid one.
    taven_sim::SetDeviceCount(2);
  }
  void TearDown() override {
    // Closing comes before the count, so that a handle still open is one the test itself obtained
    // and did not release. The reset cannot do this job, as it leaves the host's handles open.
    host_.Close();
    EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), 0u);
    taven_sim::ResetHdc();
    taven_sim::ResetDeviceCaptures();
    taven_sim::SetDeviceCount(1);
    ovra_test::SimTest::TearDown();
  }
  // The agent is started first because drvHdcSessionConnect answers DRV_ERROR_NO_AGENT without
  // one.
  void Connect(int32_t device = 0) {
    ASSERT_TRUE(taven_sim::StartHdcAgent(device));
    ASSERT_EQ(host_.Open(device), DRV_ERROR_NONE);
  }
  Host host_;
};

TEST_F(HdcSimTest, EachRequestOfABatchIsAnsweredOnItsChannelInOneReceive) {
  Connect();
  Bytes csc = Words({5, 4, 100});  // module id, channel, matrix
  // Two words of 4 bytes and a matrix of 196 bytes make 204; the third word is the start of the
  // matrix.
  csc.resize(204, 0x11);
  // The channel is the first payload word for types 15 and 2003, giving 2 and 256, but the second
  // for type 5001, after the module id, giving 4.
  const Bytes batch = Cat({Request(15, 1, Words({2, 77})), Request(2003, 7, Words({256})), Request(5001, 9, csc)});
  ASSERT_EQ(host_.Send(batch), DRV_ERROR_NONE);
  const Received got = Listen(host_);
  // A single expected buffer: the three replies come packed together, in request order, each with
  // its request's type and sequence.
  EXPECT_EQ(got.buffers, (std::vector<Bytes>{Cat({Msg(2, 15, 1, 0), Msg(256, 2003, 7, 0), Msg(4, 5001, 9, 0)})}));

  const std::vector<taven_sim::HdcBatch> batches = taven_sim::HdcBatches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].bytes, batch);
  EXPECT_EQ(batches[0].requests, 3u);
  EXPECT_FALSE(batches[0].malformed);
  const std::vector<taven_sim::HdcRequest> requests = taven_sim::HdcRequests();
  ASSERT_EQ(requests.size(), 3u);
  // The records are checked one by one, channel included, since the agent reads it from a
  // different place depending on the type.
  const struct {
    uint32_t type, sequence, chnl;
    Bytes payload;
  } expected[] = {{15, 1, 2, Words({2, 77})}, {2003, 7, 256, Words({256})}, {5001, 9, 4, csc}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(requests[i].device, 0);
    EXPECT_EQ(requests[i].type, expected[i].type);
    EXPECT_EQ(requests[i].sequence, expected[i].sequence);
    EXPECT_EQ(requests[i].chnl, expected[i].chnl);
    EXPECT_EQ(requests[i].payload, expected[i].payload);
  }

  // The matrix query also names its channel after the module id; the other
  // system messages at +0. Reserved bytes are not read.
  ASSERT_EQ(host_.Send(Cat({Request(5002, 3, Words({7, 9}), 0xAB), Request(5003, 4, Words({11}))})), DRV_ERROR_NONE);
  // 5002 answers the system module's default matrix record (196 zero bytes).
  EXPECT_EQ(Listen(host_).buffers,
            (std::vector<Bytes>{Cat({Msg(9, 5002, 3, 0, Bytes(196, 0)), Msg(11, 5003, 4, 0)})}));
  // Three requests and then two make five, so this wait is already met; the wait for a sixth has
  // to run out after its 10 ms.
  EXPECT_TRUE(taven_sim::WaitHdcRequests(5, 0));
  EXPECT_FALSE(taven_sim::WaitHdcRequests(6, 10));
}

TEST_F(HdcSimTest, ScriptsShowInWhatTheHostReceives) {
  // The plain answer to the request each case sends, type 15 with sequence 5 on channel 2. Cases
  // in which the script does not alter the reply expect just this.
  const Bytes reply = Msg(2, 15, 5, 0);
  const Bytes output = Msg(2, 16, 0, 0, {1, 2, 3, 4, 5});
  // Starts from a default script for type 15 and lets the case change the fields it is about.
  auto script = [](std::function<void(taven_sim::HdcReplyScript&)> edit) {
    taven_sim::HdcReplyScript s;
    s.type = 15;
    edit(s);
    return s;
  };
  taven_sim::HdcOutput frame;
  frame.chnl = 2;
  frame.type = 16;
  frame.payload = {1, 2, 3, 4, 5};
  // The answer byte is followed by the two costs as 8-byte little-endian values, so the payload is
  // 1 + 8 + 8 = 17 bytes.
  Bytes costed = {9};
  ovra_test::AppendLe(costed, 1000, 8);
  ovra_test::AppendLe(costed, 20, 8);
  // The quiet time has to be longer than the scripted delay, or the listening would end before the
  // reply: the delay of 150 ms is given 300.
  const struct {
    const char* name;
    taven_sim::HdcReplyScript script;
    std::vector<Bytes> buffers;
    Closed closed;
    int quiet_ms;
  } cases[] = {
      {"return code", script([](auto& s) { s.ret_code = 0xA0058008; }), {Msg(2, 15, 5, 0xA0058008)}, Closed::kNo, 100},
      {"answer bytes",
       script([](auto& s) {
         s.answer = Bytes{1, 2, 3};
       }),
       {Msg(2, 15, 5, 0, {1, 2, 3})},
       Closed::kNo,
       100},
      {"device costs",
       script([](auto& s) {
         s.answer = Bytes{9};
         s.device_cost = 1000;
         s.tcore_sche_cost = 20;
       }),
       {Msg(2, 15, 5, 0, costed)},
       Closed::kNo,
       100},
      {"delay", script([](auto& s) { s.delay_ms = 150; }), {reply}, Closed::kNo, 300},
      {"drop", script([](auto& s) { s.drop = true; }), {}, Closed::kNo, 100},
      {"duplicate", script([](auto& s) { s.duplicate = true; }), {Cat({reply, reply})}, Closed::kNo, 100},
      {"wrong sequence", script([](auto& s) { s.sequence_delta = 1; }), {Msg(2, 15, 6, 0)}, Closed::kNo, 100},
      {"oversize size field",
       script([](auto& s) { s.size_field = 0xFFFFFFFF; }),
       {Msg(2, 15, 5, 0, {}, 0xFFFFFFFF)},
       Closed::kNo,
       100},
      {"cut after 10 bytes, then an output",
       script([&](auto& s) {
         // The cut reply arrives as a buffer of its own and the output starts a new one. Packed
         // together, the output's bytes would be taken for the rest of the reply.
         s.cut_after = 10;
         s.outputs = {frame};
       }),
       {Prefix(reply, 10), output},
       Closed::kNo,
       100},
      {"output messages follow",
       script([&](auto& s) {
         // Outputs follow the reply in the same receive, in the order of the list.
         s.outputs = {frame, frame};
       }),
       {Cat({reply, output, output})},
       Closed::kNo,
       100},
      {"dropped reply, output still sent",
       script([&](auto& s) {
         // Dropping takes away the reply alone; the outputs of the script are still sent.
         s.drop = true;
         s.outputs = {frame};
       }),
       {output},
       Closed::kNo,
       100},
      {"script of another channel",
       script([](auto& s) {
         // The request names channel 2, so this script does not match and its return code must not
         // show up.
         s.channel = 3;
         s.ret_code = 7;
       }),
       {reply},
       Closed::kNo,
       100},
      {"close before the reply",
       script([](auto& s) { s.close = taven_sim::HdcClose::kBeforeReply; }),
       {},
       Closed::kByEvent,
       100},
      {"close after the reply",
       script([](auto& s) { s.close = taven_sim::HdcClose::kAfterReply; }),
       {reply},
       Closed::kByEvent,
       100},
      {"close inside the reply",
       script([](auto& s) { s.close = taven_sim::HdcClose::kInsideReply; }),
       {Prefix(reply, 10)},
       Closed::kByEvent,
       100},
      {"close after, seen by the receive",
       script([](auto& s) {
         // Same closure as two cases above, but signalled by the receive status and not by an
         // epoll event.
         s.close = taven_sim::HdcClose::kAfterReply;
         s.close_signal = taven_sim::HdcCloseSignal::kReceive;
       }),
       {reply},
       Closed::kByReceive,
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the script and the agent of the case before, so that a script left unused, such as
    // the one for channel 3, cannot reach the next case.
    taven_sim::ResetHdc();
    Connect();
    taven_sim::ScriptHdcReply(c.script);
    ASSERT_EQ(host_.Send(Request(15, 5, Words({2}))), DRV_ERROR_NONE);
    const Received got = Listen(host_, c.quiet_ms);
    EXPECT_EQ(got.buffers, c.buffers);
    EXPECT_EQ(got.closed, c.closed);
    // The clock in Listen starts after the send returned, when part of the delay may have passed;
    // 10 ms are allowed for that.
    if (c.script.delay_ms > 0) EXPECT_GE(got.first_ms, c.script.delay_ms - 10);
    if (c.closed != Closed::kNo) {
      // Once the closure has been seen, sending and receiving both report it, whichever signal
      // announced it.
      EXPECT_EQ(host_.Send(Request(15, 6, Words({2}))), DRV_ERROR_HDC_SESSION_CLOSED);
      Bytes none;
      EXPECT_EQ(host_.Receive(&none), DRV_ERROR_HDC_SESSION_CLOSED);
    }
    // Needed before the next Connect, which would overwrite the open handles.
    host_.Close();
  }
}

TEST_F(HdcSimTest, ScriptsAreTakenInOrderForAsManyRequestsAsTheyCount) {
  Connect();
  taven_sim::HdcReplyScript twice;
  twice.type = 2003;
  // No channel is set, so the script matches type 2003 on whichever channel; it is used up after
  // two requests.
  twice.count = 2;
  twice.ret_code = 1;
  taven_sim::HdcReplyScript onChannel3;
  onChannel3.type = 2003;
  onChannel3.channel = 3;
  // A count of -1 is never used up.
  onChannel3.count = -1;
  onChannel3.ret_code = 3;
  taven_sim::ScriptHdcReply(twice);
  taven_sim::ScriptHdcReply(onChannel3);
  Bytes batch;
  for (uint32_t seq = 1; seq <= 4; ++seq) batch = Cat({batch, Request(2003, seq, Words({3}))});
  batch = Cat({batch, Request(2003, 5, Words({4}))});
  ASSERT_EQ(host_.Send(batch), DRV_ERROR_NONE);
  // Sequences 1 and 2 take the first script and get 1; 3 and 4 fall to the script of channel 3 and
  // get 3; 5 is on channel 4, which no remaining script matches, and gets 0.
  EXPECT_EQ(Listen(host_).buffers, (std::vector<Bytes>{Cat({Msg(3, 2003, 1, 1), Msg(3, 2003, 2, 1), Msg(3, 2003, 3, 3),
                                                            Msg(3, 2003, 4, 3), Msg(4, 2003, 5, 0)})}));
  // The script without an end would still apply to channel 3; the 0 in the next reply shows that
  // it is gone.
  taven_sim::ClearHdcScripts();
  ASSERT_EQ(host_.Send(Request(2003, 6, Words({3}))), DRV_ERROR_NONE);
  EXPECT_EQ(Listen(host_).buffers, (std::vector<Bytes>{Msg(3, 2003, 6, 0)}));
}

TEST_F(HdcSimTest, MalformedBatchesAreRecordedAndNotAnswered) {
  Connect();
  Bytes nine;
  for (uint32_t seq = 0; seq < 9; ++seq) nine = Cat({nine, Request(15, seq, Words({0}))});
  Bytes shortTotal = Request(15, 1, Words({0}));
  // The whole request is 20 + 4 = 24 bytes long, and its first byte is the low byte of the total
  // length. 19 is one below the header size, and the 25 used next is one more than the batch
  // holds.
  shortTotal[0] = 19;
  Bytes longTotal = Request(15, 1, Words({0}));
  longTotal[0] = 25;
  Bytes huge = Request(15, 1, Bytes(262092, 0));  // 262,112 bytes
  const struct {
    const char* name;
    Bytes batch;
    const char* error;
  } cases[] = {
      {"total length below 20", shortTotal, "request 0: total length 19"},
      {"total length beyond the batch", longTotal, "request 0: total length 25"},
      {"type of no module", Request(3500, 1, Words({0})), "request 0: type 3500"},
      {"output type", Request(16, 1, Words({0})), "request 0: type 16"},
      {"payload without channel", Request(15, 1, {}), "request 0: payload holds no channel"},
      {"matrix message without channel", Request(5001, 1, Words({5})), "request 0: payload holds no channel"},
      {"channel above 256", Request(15, 1, Words({257})), "request 0: channel 257"},
      {"nine requests", nine, "more than 8 requests"},
      {"bytes left over", Cat({Request(15, 1, Words({0})), Bytes(19, 0)}), "bytes left over after request 1"},
      {"longer than a batch", huge, "batch longer than 262111 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetHdc();
    host_.Close();
    Connect();
    // The send succeeds even for a malformed batch: the fault shows in the record and not in the
    // driver's status.
    ASSERT_EQ(host_.Send(c.batch), DRV_ERROR_NONE);
    const std::vector<taven_sim::HdcBatch> batches = taven_sim::HdcBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(batches[0].malformed);
    EXPECT_EQ(batches[0].protocol_error, c.error);
    // A batch is taken whole or not at all. In the case with bytes left over the first request is
    // well formed, and it is still neither counted nor recorded.
    EXPECT_EQ(batches[0].requests, 0u);
    EXPECT_EQ(batches[0].bytes, c.batch);
    EXPECT_TRUE(taven_sim::HdcRequests().empty());
    EXPECT_TRUE(host_.Wait(20).empty());
  }
  // Eight requests and 262,111 bytes are within the limits.
  Bytes eight;
  // Seven requests of 24 bytes take 168, so the eighth gets a payload of 262111 - 168 - 20 =
  // 261923 bytes. Its first word is zero, which names channel 0.
  for (uint32_t seq = 0; seq < 7; ++seq) eight = Cat({eight, Request(15, seq, Words({0}))});
  eight = Cat({eight, Request(15, 7, Bytes(262111 - eight.size() - 20, 0))});
  ASSERT_EQ(eight.size(), 262111u);
  ASSERT_EQ(host_.Send(eight), DRV_ERROR_NONE);
  // The last malformed batch left no requests behind, so the eight are those of this batch.
  EXPECT_EQ(taven_sim::HdcRequests().size(), 8u);
}

TEST_F(HdcSimTest, WhatTheDeviceSendsOnItsOwn) {
  Connect();
  // A raw buffer comes alone and unchanged, even longer than a receive takes.
  Bytes raw(kRecvBytes + 1, 0x3C);
  ASSERT_TRUE(taven_sim::PushHdcRaw(0, raw));
  taven_sim::HdcOutput stream;
  stream.chnl = 9;
  stream.type = 2007;
  stream.ret_code = 4;
  stream.payload = {7, 7};
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, stream));
  // The raw buffer is not joined with the message queued behind it, which comes in a second
  // receive.
  EXPECT_EQ(Listen(host_).buffers, (std::vector<Bytes>{raw, Msg(9, 2007, 0, 4, {7, 7})}));

  // Events with data foreign to the session.
  ASSERT_TRUE(taven_sim::PushHdcForeignEvent(0, 0xDEAD));
  // Wait is used in place of Listen, which would reject event data that is not the session.
  const std::vector<drvHdcEvent> events = host_.Wait(1000);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].events, static_cast<uint32_t>(HDC_EPOLL_DATA_IN));
  EXPECT_EQ(events[0].data, 0xDEADu);
  // The event is handed out once and leaves nothing queued.
  EXPECT_TRUE(host_.Wait(0).empty());

  // Packing limits: messages per receive and the receive length.
  taven_sim::SetHdcMessagesPerReceive(2);
  ASSERT_EQ(host_.Send(Cat({Request(15, 1, Words({1})), Request(15, 2, Words({1})), Request(15, 3, Words({1}))})),
            DRV_ERROR_NONE);
  // With two messages per receive, three replies come as one buffer of two and one of one.
  EXPECT_EQ(Listen(host_).buffers, (std::vector<Bytes>{Cat({Msg(1, 15, 1, 0), Msg(1, 15, 2, 0)}), Msg(1, 15, 3, 0)}));
  // Zero lifts the limit again, so that the receive length alone decides the packing below.
  taven_sim::SetHdcMessagesPerReceive(0);
  ASSERT_EQ(host_.Send(Cat({Request(15, 4, Words({1})), Request(15, 5, Words({1}))})), DRV_ERROR_NONE);
  ASSERT_EQ(host_.Wait(1000).size(), 1u);
  Bytes first;
  Bytes second;
  // An empty reply is 20 bytes, so two would need 40; a length of 39 lets one through and leaves
  // the other for the next receive. One wait is enough for both.
  ASSERT_EQ(host_.Receive(&first, 39), DRV_ERROR_NONE);
  ASSERT_EQ(host_.Receive(&second, 39), DRV_ERROR_NONE);
  EXPECT_EQ(first, Msg(1, 15, 4, 0));
  EXPECT_EQ(second, Msg(1, 15, 5, 0));

  // The device closes the session; without a session nothing can be pushed.
  ASSERT_TRUE(taven_sim::CloseHdcSessions(0, taven_sim::HdcCloseSignal::kReceive));
  EXPECT_EQ(Listen(host_).closed, Closed::kByReceive);
  // Device 0 has just lost its session and device 1 never had one, so both pushes and the second
  // close report false.
  EXPECT_FALSE(taven_sim::PushHdcRaw(0, raw));
  EXPECT_FALSE(taven_sim::PushHdcMessage(1, stream));
  EXPECT_FALSE(taven_sim::CloseHdcSessions(1));
}

TEST_F(HdcSimTest, AnEpollWaitReturnsAsSoonAsSomethingIsQueued) {
  Connect();
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(host_.Wait(30).empty());
  // The wait must last for its timeout when nothing comes; the bound is 5 ms lower to leave room
  // for timer rounding.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(25));

  std::thread pusher([] {
    // The pause makes it likely that the main thread is already waiting when the message is
    // pushed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    taven_sim::HdcOutput picture;
    picture.type = 6004;
    taven_sim::PushHdcMessage(0, picture);
  });
  const Clock::time_point waited = Clock::now();
  EXPECT_EQ(host_.Wait(10000).size(), 1u);
  // Far below the 10 s timeout, so passing means the push woke the wait; far above the 50 ms
  // pause, so a slow machine does not fail it.
  EXPECT_LT(Clock::now() - waited, std::chrono::seconds(5));
  pusher.join();
}

TEST_F(HdcSimTest, TheAgentRunsFromItsStartKernelToItsExitKernel) {
  HDC_CLIENT client = nullptr;
  HDC_SESSION session = nullptr;
  ASSERT_EQ(drvHdcClientCreate(&client, 8, 15, 0), DRV_ERROR_NONE);
  // No agent runs yet, so the connect is refused. The client was created all the same and has to
  // be destroyed.
  EXPECT_EQ(drvHdcSessionConnect(0, 0, client, &session), DRV_ERROR_NO_AGENT);
  EXPECT_EQ(drvHdcClientDestroy(client), DRV_ERROR_NONE);

  ASSERT_EQ(LaunchAgentKernel("OvraAgentInit", 0), RT_ERROR_NONE);
  EXPECT_TRUE(taven_sim::HdcAgentRunning(0));
  ASSERT_EQ(host_.Open(0), DRV_ERROR_NONE);
  // Stopping the agent also closes the session the host still holds, which the next lines see as
  // an event and as a refused send.
  ASSERT_EQ(LaunchAgentKernel("OvraAgentExit", 0), RT_ERROR_NONE);
  EXPECT_FALSE(taven_sim::HdcAgentRunning(0));
  EXPECT_EQ(Listen(host_).closed, Closed::kByEvent);
  EXPECT_EQ(host_.Send(Request(5003, 1, Words({0}))), DRV_ERROR_HDC_SESSION_CLOSED);
  host_.Close();
  EXPECT_EQ(host_.Open(0), DRV_ERROR_NO_AGENT);
  // The failed Open stopped at the connect but had created a client, which would otherwise be
  // counted as open in TearDown.
  host_.Close();

  // Only devices below the device count have an agent.
  EXPECT_EQ(LaunchAgentKernel("OvraAgentInit", 2), RT_ERROR_KERNEL_FAILED);
  EXPECT_FALSE(taven_sim::StartHdcAgent(2));
  EXPECT_FALSE(taven_sim::StartHdcAgent(-1));
  EXPECT_EQ(host_.Open(2), DRV_ERROR_NO_AGENT);
  host_.Close();
  // With 1124 devices the highest valid one is 1123, which shows that large device numbers reach
  // the connect call unchanged. TearDown sets the count back.
  taven_sim::SetDeviceCount(1124);
  ASSERT_EQ(LaunchAgentKernel("OvraAgentInit", 1123), RT_ERROR_NONE);
  EXPECT_EQ(host_.Open(1123), DRV_ERROR_NONE);
  const std::vector<taven_sim::Call> connects = taven_sim::Calls("drvHdcSessionConnect");
  ASSERT_FALSE(connects.empty());
  EXPECT_EQ(connects.back().args[0], 0);
  EXPECT_EQ(connects.back().args[1], 1123);
}

TEST_F(HdcSimTest, ATestHandlerReplacesTheBuiltInAgentKernelUntilRemoved) {
  int calls = 0;
  // Stands in for the agent's start kernel. Returning 1 makes the stream's synchronisation fail,
  // and the counter tells whether this handler or the built-in kernel ran.
  auto failing = [&](const taven_sim::KernelCall& call) {
    ++calls;
    // These are the four zero bytes that LaunchAgentKernel passes as arguments.
    EXPECT_EQ(call.args, Bytes(4, 0));
    return 1;
  };
  // Three ways to remove a handler; after each of them the built-in kernel must be back.
  const struct {
    const char* name;
    std::function<void()> restore;
  } cases[] = {
      {"empty handler", [] { taven_sim::RegisterKernelHandler(kKernelLib, "OvraAgentInit", nullptr); }},
      {"ClearKernelHandlers", [] { taven_sim::ClearKernelHandlers(); }},
      {"ResetDeviceCaptures", [] { taven_sim::ResetDeviceCaptures(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Stops the agent that the case before left running; otherwise the check that the failing
    // handler started none would be wrong.
    taven_sim::ResetHdc();
    taven_sim::RegisterKernelHandler(kKernelLib, "OvraAgentInit", failing);
    calls = 0;
    EXPECT_EQ(LaunchAgentKernel("OvraAgentInit", 0), RT_ERROR_KERNEL_FAILED);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(taven_sim::HdcAgentRunning(0));
    c.restore();
    EXPECT_EQ(LaunchAgentKernel("OvraAgentInit", 0), RT_ERROR_NONE);
    // Still one call: the second launch went to the built-in kernel, which did start the agent.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(taven_sim::HdcAgentRunning(0));
  }
  // The exit kernel is replaced the same way: the agent then keeps running.
  taven_sim::RegisterKernelHandler(kKernelLib, "OvraAgentExit", [](const taven_sim::KernelCall&) { return 0; });
  EXPECT_EQ(LaunchAgentKernel("OvraAgentExit", 0), RT_ERROR_NONE);
  EXPECT_TRUE(taven_sim::HdcAgentRunning(0));
}

TEST_F(HdcSimTest, EveryDriverCallFailsWhenFaultedByName) {
  // The calls below get real handles, so the 77 they return comes from the fault and not from a
  // refused argument.
  Connect();
  Bytes bytes;
  char byte = 0;
  int32_t count = 0;
  drvHdcEvent events[10];
  halHdcRecvConfig config = {};
  const struct {
    const char* name;
    std::function<drvError_t()> call;
  } cases[] = {
      {"drvHdcClientCreate",
       [] {
         HDC_CLIENT c = nullptr;
         return drvHdcClientCreate(&c, 8, 15, 0);
       }},
      {"drvHdcClientDestroy", [&] { return drvHdcClientDestroy(host_.client); }},
      {"drvHdcSessionConnect",
       [&] {
         HDC_SESSION s = nullptr;
         return drvHdcSessionConnect(0, 0, host_.client, &s);
       }},
      {"drvHdcSetSessionReference", [&] { return drvHdcSetSessionReference(host_.session); }},
      {"drvHdcSessionClose", [&] { return drvHdcSessionClose(host_.session); }},
      {"drvHdcAllocMsg",
       [&] {
         drvHdcMsg* m = nullptr;
         return drvHdcAllocMsg(host_.session, &m, 1);
       }},
      {"drvHdcFreeMsg", [&] { return drvHdcFreeMsg(host_.send); }},
      {"drvHdcAddMsgBuffer", [&] { return drvHdcAddMsgBuffer(host_.send, &byte, 1); }},
      {"drvHdcReuseMsg", [&] { return drvHdcReuseMsg(host_.send); }},
      {"drvHdcEpollCreate",
       [] {
         HDC_EPOLL e = nullptr;
         return drvHdcEpollCreate(10, &e);
       }},
      {"drvHdcEpollCtl",
       [&] {
         drvHdcEvent e = {10, 0, 0};
         return drvHdcEpollCtl(host_.epoll, 0, host_.session, &e);
       }},
      {"drvHdcEpollWait", [&] { return drvHdcEpollWait(host_.epoll, events, 10, 10, &count); }},
      {"drvHdcEpollClose", [&] { return drvHdcEpollClose(host_.epoll); }},
      {"halHdcSend", [&] { return halHdcSend(host_.session, host_.send, 0, 0); }},
      {"halHdcRecv", [&] { return halHdcRecv(host_.session, host_.recv, kRecvBytes, 0, &count, 0); }},
      {"halHdcRecvEx", [&] { return halHdcRecvEx(host_.session, host_.recv, kRecvBytes, &count, &config); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count and the records start empty for each name, as Connect has already made many of
    // these calls.
    taven_sim::ResetCallCounts();
    taven_sim::ClearCalls();
    taven_sim::FailCalls(c.name, 1, 77);
    EXPECT_EQ(c.call(), 77);
    // A faulted call is counted but not recorded, so the two checks differ on purpose.
    EXPECT_EQ(taven_sim::CallCount(c.name), 1u);
    EXPECT_TRUE(taven_sim::Calls(c.name).empty());  // a faulted call does no work
  }
  // One client, one session, two messages and one epoll: the faulted closes and frees released
  // nothing and the faulted creates added nothing, which leaves the handles for TearDown to close.
  EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), 5u);
}

TEST_F(HdcSimTest, CallsAreRecordedWithTheirArgumentsAndHandlesCounted) {
  Connect();
  const taven_sim::HdcHandleCounts open = taven_sim::OpenHdcHandles();
  EXPECT_EQ(open.clients, 1u);
  EXPECT_EQ(open.sessions, 1u);
  // Host allocates one message for sending and one for receiving.
  EXPECT_EQ(open.messages, 2u);
  EXPECT_EQ(open.epolls, 1u);
  const int64_t session = static_cast<int64_t>(reinterpret_cast<uintptr_t>(host_.session));
  const int64_t epoll = static_cast<int64_t>(reinterpret_cast<uintptr_t>(host_.epoll));
  EXPECT_EQ(taven_sim::Calls("drvHdcClientCreate").at(0).args, (std::vector<int64_t>{8, 15, 0}));
  EXPECT_EQ(taven_sim::Calls("drvHdcAllocMsg").at(1).args, (std::vector<int64_t>{session, 1}));
  // The event structure is recorded field by field after the epoll, the operation and the session,
  // so the session appears a second time as the event's data.
  EXPECT_EQ(taven_sim::Calls("drvHdcEpollCtl").at(0).args, (std::vector<int64_t>{epoll, 0, session, 10, 0, session}));

  // The optional receive is offered here; it records its configuration.
  ASSERT_NE(reinterpret_cast<void*>(&halHdcRecvEx), nullptr);
  ASSERT_TRUE(taven_sim::PushHdcRaw(0, {1, 2, 3}));
  halHdcRecvConfig config = {};
  // The rest of the structure is zero, so this 1 stands out in the recorded arguments.
  config.mode = 1;
  int32_t count = 0;
  ASSERT_EQ(halHdcRecvEx(host_.session, host_.recv, kRecvBytes, &count, &config), DRV_ERROR_NONE);
  EXPECT_EQ(Bytes(host_.recv->bufList[0].pBuf, host_.recv->bufList[0].pBuf + host_.recv->bufList[0].len),
            (Bytes{1, 2, 3}));
  EXPECT_EQ(drvHdcReuseMsg(host_.recv), DRV_ERROR_NONE);
  // Reuse empties the message, so no entry of the last receive is left to be read.
  EXPECT_EQ(host_.recv->count, 0);
  EXPECT_EQ(taven_sim::Calls("halHdcRecvEx").at(0).args,
            (std::vector<int64_t>{session, static_cast<int64_t>(reinterpret_cast<uintptr_t>(host_.recv)), kRecvBytes, 0,
                                  0, 0, 1, 0, 0, 0, 0}));
  // Nothing queued: the receive answers at once.
  EXPECT_EQ(halHdcRecvEx(host_.session, host_.recv, kRecvBytes, &count, &config), DRV_ERROR_HDC_NO_DATA);

  // Handles the driver does not know are refused.
  drvHdcMsg* spare = nullptr;
  ASSERT_EQ(drvHdcAllocMsg(host_.session, &spare, 1), DRV_ERROR_NONE);
  EXPECT_EQ(drvHdcFreeMsg(spare), DRV_ERROR_NONE);
  // The second free of the same message is refused with an error, as the driver no longer knows
  // the handle.
  EXPECT_EQ(drvHdcFreeMsg(spare), DRV_ERROR_INVALID_VALUE);
  // The address of a local variable serves as an unknown client. The refused call must leave
  // host_.session as it was, since TearDown still closes it.
  EXPECT_EQ(drvHdcSessionConnect(0, 0, &count, &host_.session), DRV_ERROR_INVALID_VALUE);
  char byte = 0;
  EXPECT_EQ(drvHdcAddMsgBuffer(host_.send, &byte, 1), DRV_ERROR_NONE);
  EXPECT_EQ(drvHdcAddMsgBuffer(host_.send, &byte, 1), DRV_ERROR_INVALID_VALUE);  // one entry only
  // Takes the entry out again, so that the message no longer refers to the local byte.
  EXPECT_EQ(drvHdcReuseMsg(host_.send), DRV_ERROR_NONE);
}

TEST_F(HdcSimTest, ResetStopsAgentsClosesSessionsAndClearsTheChannel) {
  Connect();
  taven_sim::HdcReplyScript script;
  script.type = 15;
  script.ret_code = 9;
  // The script has no end and would still change replies after the reset if it were kept.
  script.count = -1;
  taven_sim::ScriptHdcReply(script);
  taven_sim::SetHdcMessagesPerReceive(1);
  ASSERT_EQ(host_.Send(Request(15, 1, Words({0}))), DRV_ERROR_NONE);
  taven_sim::ResetCaptures();  // leaves the channel alone
  EXPECT_TRUE(taven_sim::HdcAgentRunning(0));
  EXPECT_EQ(taven_sim::HdcRequests().size(), 1u);
  taven_sim::ResetHdc();
  EXPECT_FALSE(taven_sim::HdcAgentRunning(0));
  EXPECT_TRUE(taven_sim::HdcBatches().empty());
  EXPECT_TRUE(taven_sim::HdcRequests().empty());
  EXPECT_EQ(Listen(host_).closed, Closed::kByEvent);   // the queued reply is gone
  EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), 5u);  // the host's handles stay its own
  // The old handles are given back before Connect starts a new agent and opens new ones.
  host_.Close();
  Connect();
  ASSERT_EQ(host_.Send(Cat({Request(15, 2, Words({0})), Request(15, 3, Words({0}))})), DRV_ERROR_NONE);
  // Return codes of 0 show that the script is gone, and both replies in one buffer show that the
  // limit of one message per receive is gone too.
  EXPECT_EQ(Listen(host_).buffers, (std::vector<Bytes>{Cat({Msg(0, 15, 2, 0), Msg(0, 15, 3, 0)})}));
}

}  // namespace
