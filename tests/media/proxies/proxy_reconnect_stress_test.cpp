// The module proxies across the end of their connection, through the C API
// on chip type 2 in host run mode and the simulated agent: a sender waiting
// for room on a full channel ends with the connection it began under (the
// device lost, the last system exit, or the exit, the next initialisation
// and a create of the channel inside one wait slice) and sends nothing on a
// later connection; a channel created again after a loss, an exit and an
// initialisation starts clean; a destroy whose connection ended after its
// answer lets nothing of the channel created again go; of two creations of
// one channel, the first refused, neither touches the other's buffer; a
// system-picked creation whose claim meets a lost device leaves the device
// alone. Also built and run under ThreadSanitizer. A wait that does not end
// fails its case within seconds: the test then makes room, which ends it on
// any code.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/ovra_wrapper_manager.h"
#include "device_fixture.h"
#include "hang_guard.h"
#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc/venc_chan_mgr_hdc.h"
#include "hdc/vpc_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "ko_mpi_pngd.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_venc.h"
#include "ko_mpi_vpc.h"
#include "proxies/venc_wrapper_hdc.h"
#include "proxies/vpc_wrapper_hdc.h"

namespace ovra_test {
namespace {

// One wait slice and plenty to spare.
constexpr auto kEndsWithin = std::chrono::milliseconds(1000);
constexpr uint32_t kVpcLimit = 10;  // the smallest limit a vision channel takes
constexpr size_t kQueueLimit = 8;   // queued records that hold senders back

const char kNotConnected[] =
    "device not connected, please check whether system has been inited or device process is alive";

ko_vpc_chn_attr VpcAttr() { return ko_vpc_chn_attr{{kVpcLimit, 4096, 4096}}; }

ko_venc_chn_attr VencAttr(ko_payload_type type, uint32_t bufSize) {
  ko_venc_chn_attr attr{};
  attr.venc_attr.type = type;
  attr.venc_attr.buf_size = bufSize;
  return attr;
}

// A sender of one module on one of its channels.
struct SenderCase {
  const char* name;
  uint32_t sendType;  // the request a send posts
  uint32_t lostCode;  // the module's errno 16
  std::function<int32_t(int32_t chn)> create;
  std::function<int32_t(int32_t chn)> destroy;
  // Fills the channel until the next send must wait; false when it could not.
  std::function<bool(int32_t chn)> fill;
  std::function<int32_t(int32_t chn, int32_t milliSec)> send;
  std::function<uint32_t(int32_t chn)> waitingSenders;
  // Makes room without the proxy (what ends a wait that did not end).
  std::function<void(int32_t chn)> makeRoom;
  // The channel created again on the same connection while a sender waits:
  // vision's destroy (its clear wakes the sender) and create; the other
  // queues' start by a create with no destroy's end first (the sender then
  // wakes only after both).
  std::function<void(int32_t chn)> createAgain;
  uint32_t endedCode;  // a send's answer on a channel created again meanwhile
  // What the channel has booked of its sends: slots in use, or inputs not
  // yet answered plus records queued.
  std::function<uint64_t(int32_t chn)> booked;
};

// The queue's start by a create on the current connection.
template <typename Queue>
void StartAgain(Queue& queue) {
  ASSERT_TRUE(queue.StartFor(ovra::OvraDevHdc::GetHdcDevice()->Generation(0)));
}

ovra::VpcChanContext& VpcChan(int32_t chn) { return *ovra::VpcChanMgr::GetInstance().GetVpcChan(0, chn); }
ovra::VdecChanContext& VdecQueue(int32_t chn) { return *ovra::VdecChanMgr::GetInstance().GetVdecChan(0, chn); }
ovra::VencChanContext& VencQueue(int32_t chn) { return *ovra::VencChanMgr::GetInstance().GetVencChan(0, chn); }
ovra::PngdChanContext& PngdQueue(int32_t chn) { return *ovra::PngdChanMgr::GetInstance().GetPngdChan(0, chn); }

int32_t Resize(int32_t chn, int32_t milliSec, uint32_t* taskId = nullptr) {
  static const ko_vpc_pic_info src = Patterned<ko_vpc_pic_info>(0x10);
  ko_vpc_pic_info dst = Patterned<ko_vpc_pic_info>(0x40);
  uint32_t scratch = 0;
  return ko_mpi_vpc_resize(chn, &src, &dst, 0.5, 0.5, 1, taskId != nullptr ? taskId : &scratch, milliSec);
}

int32_t SendVdecStream(int32_t chn, int32_t milliSec) {
  ko_vdec_stream stream{};
  stream.len = 64;
  stream.addr = 0x10000;
  const ko_vdec_pic_info pic{};
  return ko_mpi_vdec_send_stream(chn, &stream, &pic, milliSec);
}

int32_t SendVencFrame(int32_t chn, int32_t milliSec) {
  const ko_video_frame_info frame = Patterned<ko_video_frame_info>(0x90);
  return ko_mpi_venc_send_frame(chn, &frame, milliSec);
}

int32_t SendPngdStream(int32_t chn, int32_t milliSec) {
  ko_img_stream stream{};
  stream.addr = 0x20000;
  stream.len = 64;
  ko_pic_info pic{};
  pic.picture_address = 0x30000;
  return ko_mpi_pngd_send_stream(chn, &stream, &pic, milliSec);
}

// Sends until `queued` says the queue holds what holds senders back.
bool FillQueue(int32_t chn, const std::function<int32_t(int32_t, int32_t)>& send,
               const std::function<size_t()>& queued) {
  for (size_t i = 0; i < kQueueLimit; ++i) {
    if (send(chn, 0) != 0) return false;
    if (!Eventually([&] { return queued() == i + 1; })) return false;
  }
  return true;
}

std::vector<SenderCase> SenderCases() {
  return {
      {"vision", 4003, 0xA0078010u,
       [](int32_t chn) {
         const ko_vpc_chn_attr attr = VpcAttr();
         return ko_mpi_vpc_create_chn(chn, &attr);
       },
       [](int32_t chn) { return ko_mpi_vpc_destroy_chn(chn); },
       [](int32_t chn) {
         for (uint32_t i = 0; i < kVpcLimit; ++i) {
           if (Resize(chn, 0) != 0) return false;
         }
         return static_cast<uint32_t>(Resize(chn, 0)) == 0xA007800Fu;
       },
       [](int32_t chn, int32_t milliSec) { return Resize(chn, milliSec); },
       [](int32_t chn) { return VpcChan(chn).WaitSendCntForTest(); },
       [](int32_t chn) { VpcChan(chn).ClearAll(); },
       [](int32_t chn) {
         ASSERT_EQ(ko_mpi_vpc_destroy_chn(chn), 0);
         const ko_vpc_chn_attr attr = VpcAttr();
         ASSERT_EQ(ko_mpi_vpc_create_chn(chn, &attr), 0);
       },
       0xA007800Fu, [](int32_t chn) { return static_cast<uint64_t>(VpcChan(chn).TaskCntForTest()); }},
      {"decode", 15, 0xA0058010u,
       [](int32_t chn) {
         const ko_vdec_chn_attr attr{};
         return ko_mpi_vdec_create_chn(chn, &attr);
       },
       [](int32_t chn) { return ko_mpi_vdec_destroy_chn(chn); },
       [](int32_t chn) { return FillQueue(chn, SendVdecStream, [chn] { return VdecQueue(chn).QueuedForTest(); }); },
       SendVdecStream, [](int32_t chn) { return VdecQueue(chn).SendWaitersForTest(); },
       [](int32_t chn) { VdecQueue(chn).Reset(); }, [](int32_t chn) { StartAgain(VdecQueue(chn)); }, 0xA0058005u,
       [](int32_t chn) { return VdecQueue(chn).GetRemaining(); }},
      {"encode", 2006, 0xA0088010u,
       [](int32_t chn) {
         const ko_venc_chn_attr attr = VencAttr(KO_PT_H264, 1000);
         return ko_mpi_venc_create_chn(chn, &attr);
       },
       [](int32_t chn) { return ko_mpi_venc_destroy_chn(chn); },
       [](int32_t chn) { return FillQueue(chn, SendVencFrame, [chn] { return VencQueue(chn).QueuedForTest(); }); },
       SendVencFrame, [](int32_t chn) { return VencQueue(chn).SendWaitersForTest(); },
       [](int32_t chn) { VencQueue(chn).Reset(); }, [](int32_t chn) { StartAgain(VencQueue(chn)); }, 0xA0088005u,
       [](int32_t chn) { return VencQueue(chn).GetRemaining(); }},
      {"png", 6003, 0xA0408010u,
       [](int32_t chn) {
         const ovra::koPNGD_CHN_ATTR_S attr{};
         return ko_mpi_pngd_create_chn(chn, reinterpret_cast<const ko_pngd_chn_attr*>(&attr));
       },
       [](int32_t chn) { return ko_mpi_pngd_destroy_chn(chn); },
       [](int32_t chn) { return FillQueue(chn, SendPngdStream, [chn] { return PngdQueue(chn).QueuedForTest(); }); },
       SendPngdStream, [](int32_t chn) { return PngdQueue(chn).SendWaitersForTest(); },
       [](int32_t chn) { PngdQueue(chn).Reset(); }, [](int32_t chn) { StartAgain(PngdQueue(chn)); }, 0xA0408005u,
       [](int32_t chn) { return PngdQueue(chn).GetRemaining(); }},
  };
}

// How the connection a sender waits under ends.
enum class Ending { kDeviceLost, kExit, kExitInitCreate };

// Runs `release` when its scope is left while `pending` has not ended: a
// case that stops early still lets its thread go.
class ReleaseOnExit {
 public:
  ReleaseOnExit(std::future<int32_t>& pending, std::function<void()> release)
      : pending_(pending), release_(std::move(release)) {}
  ~ReleaseOnExit() {
    if (pending_.valid() && pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) release_();
  }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

 private:
  std::future<int32_t>& pending_;
  std::function<void()> release_;
};

// A sender of one case waiting without limit on its full channel: Start
// creates and fills the channel, then starts the sender and returns once it
// waits. A case that stops early still lets its thread go (the case's
// makeRoom).
class HeldSender {
 public:
  HeldSender(const SenderCase& c, int32_t chn) : c_(c), chn_(chn), release_(result_, [this] { c_.makeRoom(chn_); }) {}
  // The requests of the case's kind sent before the held one into *sent.
  void Start(size_t* sent) {
    ASSERT_EQ(c_.create(chn_), 0);
    ASSERT_TRUE(c_.fill(chn_));
    *sent = RequestsOf(c_.sendType).size();
    const SenderCase& c = c_;
    const int32_t chn = chn_;
    result_ = std::async(std::launch::async, [&c, chn] { return c.send(chn, -1); });
    ASSERT_TRUE(Eventually([this] { return c_.waitingSenders(chn_) == 1; }));
  }
  std::future<int32_t>& Result() { return result_; }

 private:
  const SenderCase& c_;
  const int32_t chn_;
  std::future<int32_t> result_;
  const ReleaseOnExit release_;
};

class ProxyReconnectTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_EQ(ko_mpi_sys_init(), 0);
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    ClearHdcReplies();
    (void)ko_mpi_sys_exit();
    HdcTest::TearDown();
  }
  static void ClearHdcReplies() {
    taven_sim::ClearHdcScripts();
    taven_sim::SetVpcAgentResults(taven_sim::VpcAgentResults());
    taven_sim::SetVpcAgentSysChannel(-1);
  }
  // The last exit and the next initialisation.
  static void ExitAndInit() {
    ASSERT_EQ(ko_mpi_sys_exit(), 0);
    ASSERT_EQ(ko_mpi_sys_init(), 0);
  }
  // The device's agent stops: the session closes, the channel is lost.
  void LoseTheDevice() {
    taven_sim::StopHdcAgent(0);
    ASSERT_TRUE(Eventually([this] { return !hdc_->IsAlive(0); }));
  }
  // The device is lost with the channel created, its destroy fails with
  // `refused` (0: not looked at), and the last exit and the next
  // initialisation make a new connection; captures and calls cleared after.
  void LoseAndComeBack(const std::function<int32_t()>& destroy, uint32_t refused) {
    LoseTheDevice();
    const uint32_t code = static_cast<uint32_t>(destroy());
    if (refused != 0) EXPECT_EQ(code, refused);
    ExitAndInit();
    taven_sim::ResetCaptures();
    taven_sim::ClearCalls();
  }
  static ovra::VpcWrapperHdc& VpcProxy() {
    return *dynamic_cast<ovra::VpcWrapperHdc*>(ovra::OvraWrapperManager::GetInstance().GetVpcWrapper());
  }
  static ovra::VencWrapperHdc& VencProxy() {
    return *dynamic_cast<ovra::VencWrapperHdc*>(ovra::OvraWrapperManager::GetInstance().GetVencWrapper());
  }
  // Addresses given back to the driver since the calls were last cleared.
  static std::vector<int64_t> Freed() {
    std::vector<int64_t> freed;
    for (const taven_sim::Call& call : taven_sim::Calls("halMemFree")) freed.push_back(call.args.at(0));
    return freed;
  }
};

// ---------------------------------------------------------------------------
// Senders.

TEST_F(ProxyReconnectTest, ASenderWaitingWithoutLimitEndsWithItsConnectionAndSendsNothingAfterIt) {
  const HangGuard guard(std::chrono::seconds(60), "the senders' cases");
  constexpr int32_t kChn = 6;
  const std::vector<std::pair<const char*, Ending>> endings = {
      {"device lost", Ending::kDeviceLost},
      {"last exit", Ending::kExit},
      {"exit, init and create inside one slice", Ending::kExitInitCreate},
  };
  for (const SenderCase& c : SenderCases()) {
    for (const auto& ending : endings) {
      SCOPED_TRACE(std::string(c.name) + ", " + ending.first);
      HeldSender held(c, kChn);
      size_t sent = 0;
      ASSERT_NO_FATAL_FAILURE(held.Start(&sent));
      std::future<int32_t>& sender = held.Result();
      taven_sim::ResetCaptures();

      const auto start = std::chrono::steady_clock::now();
      switch (ending.second) {
        case Ending::kDeviceLost:
          LoseTheDevice();
          break;
        case Ending::kExit:
          ASSERT_EQ(ko_mpi_sys_exit(), 0);
          break;
        case Ending::kExitInitCreate:
          ExitAndInit();
          ASSERT_EQ(c.create(kChn), 0);
          break;
      }
      const bool ended = sender.wait_for(kEndsWithin) == std::future_status::ready;
      const int64_t took = MsSince(start);
      if (!ended) c.makeRoom(kChn);
      EXPECT_TRUE(ended) << "the sender did not end";
      ASSERT_EQ(sender.wait_for(std::chrono::seconds(5)), std::future_status::ready);
      EXPECT_EQ(static_cast<uint32_t>(sender.get()), c.lostCode);
      EXPECT_LT(took, 1000);
      EXPECT_GE(CountLogs(kNotConnected), 1u);
      // Nothing of it reached the device, on this connection or a later one.
      EXPECT_EQ(RequestsOf(c.sendType).size(), sent);

      // Back to a connection without the channel.
      switch (ending.second) {
        case Ending::kDeviceLost:
        case Ending::kExit:
          if (ending.second == Ending::kDeviceLost) ASSERT_EQ(ko_mpi_sys_exit(), 0);
          ASSERT_EQ(ko_mpi_sys_init(), 0);
          break;
        case Ending::kExitInitCreate:
          EXPECT_EQ(c.destroy(kChn), 0);
          break;
      }
    }
  }
}

// A sender held back on a full channel while the channel is created again
// on the same connection sends nothing into the new channel: it answers as
// a send on a destroyed channel does (vision: as when no slot came within
// its wait), no request leaves, and the new channel books nothing of it.
TEST_F(ProxyReconnectTest, ASenderWaitingWhileItsChannelIsCreatedAgainSendsNothingIntoTheNewOne) {
  const HangGuard guard(std::chrono::seconds(60), "the senders of channels created again");
  constexpr int32_t kChn = 7;
  for (const SenderCase& c : SenderCases()) {
    SCOPED_TRACE(c.name);
    HeldSender held(c, kChn);
    size_t sent = 0;
    ASSERT_NO_FATAL_FAILURE(held.Start(&sent));
    std::future<int32_t>& sender = held.Result();
    ASSERT_NO_FATAL_FAILURE(c.createAgain(kChn));
    const bool ended = sender.wait_for(kEndsWithin) == std::future_status::ready;
    if (!ended) c.makeRoom(kChn);
    ASSERT_TRUE(ended) << "the sender did not end";
    EXPECT_EQ(static_cast<uint32_t>(sender.get()), c.endedCode);
    EXPECT_EQ(RequestsOf(c.sendType).size(), sent) << "the sender's request left";
    EXPECT_EQ(c.booked(kChn), 0u) << "the new channel booked the old sender's send";
    EXPECT_EQ(c.destroy(kChn), 0);
  }
}

// ---------------------------------------------------------------------------
// Channels created again.

// Tasks in flight, results stored, a histogram task among them, when the
// device goes; the destroy fails. On the next connection the channel starts
// with every slot free and no task of the old one: the new agent numbers its
// tasks afresh, and no result of the old connection is handed out, nor
// written to the old task's record.
TEST_F(ProxyReconnectTest, AVisionChannelCreatedAgainAfterALossStartsClean) {
  constexpr int32_t kChn = 2;
  const ko_vpc_chn_attr attr = VpcAttr();
  ASSERT_EQ(ko_mpi_vpc_create_chn(kChn, &attr), 0);
  ko_vpc_histogram_config record;
  std::memset(&record, 0xCC, sizeof(record));
  const ko_vpc_pic_info src = Patterned<ko_vpc_pic_info>(0x10);
  uint32_t taskId = 0;
  for (uint32_t i = 1; i <= kVpcLimit; ++i) {
    if (i == 3) {
      ASSERT_EQ(ko_mpi_vpc_calc_hist(kChn, &src, &record, &taskId, 0), 0);
    } else {
      ASSERT_EQ(Resize(kChn, 0, &taskId), 0);
    }
    ASSERT_EQ(taskId, i);
  }
  ASSERT_TRUE(Eventually([] { return VpcChan(kChn).StoredForTest() == kVpcLimit; }));
  const uint64_t oldBuffer = VpcProxy().ChnBufferForTest(0, kChn);
  ASSERT_NE(oldBuffer, 0u);
  LoseAndComeBack([] { return ko_mpi_vpc_destroy_chn(kChn); }, 0xA0078010u);
  ASSERT_EQ(ko_mpi_vpc_create_chn(kChn, &attr), 0);
  // The old connection's device ended: nothing can write the old buffer
  // any more, and it goes back.
  EXPECT_EQ(CountLogs("vpc channel buffer kept"), 0u);
  EXPECT_EQ(Freed(), std::vector<int64_t>{static_cast<int64_t>(oldBuffer)});
  EXPECT_NE(VpcProxy().ChnBufferForTest(0, kChn), 0u);
  // Every slot is free again.
  for (uint32_t i = 1; i <= kVpcLimit; ++i) {
    ASSERT_EQ(Resize(kChn, 0, &taskId), 0) << i;
    EXPECT_EQ(taskId, i);
  }
  EXPECT_EQ(static_cast<uint32_t>(Resize(kChn, 0)), 0xA007800Fu);
  // Task 3 is now a resize: its own result, and the old record untouched.
  ASSERT_EQ(ko_mpi_vpc_get_process_result(kChn, 3, 2000), 0);
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&record);
  EXPECT_EQ(WireBytes(raw, raw + sizeof(record)), WireBytes(sizeof(record), 0xCC));
  for (uint32_t id = 1; id <= kVpcLimit; ++id) {
    if (id != 3) EXPECT_EQ(ko_mpi_vpc_get_process_result(kChn, id, 2000), 0) << id;
  }
  EXPECT_EQ(VpcChan(kChn).TaskCntForTest(), 0u);
  EXPECT_EQ(ko_mpi_vpc_destroy_chn(kChn), 0);
}

// A zero-copy JPEG channel lost and created again with a buffer of its own
// takes frames into that buffer; an encode channel with its own buffer lost
// and created again gives the old buffer back (its device ended) and gets a
// new one.
TEST_F(ProxyReconnectTest, AnEncodeChannelCreatedAgainAfterALossStartsClean) {
  constexpr int32_t kChn = 4;
  const ko_video_frame_info frame = Patterned<ko_video_frame_info>(0x90);
  ko_img_stream output{};
  output.addr = 0x40000;
  output.len = 4096;

  const ko_venc_chn_attr zeroCopy = VencAttr(KO_PT_JPEG, 0);
  const auto destroy = [] { return ko_mpi_venc_destroy_chn(kChn); };
  ASSERT_EQ(ko_mpi_venc_create_chn(kChn, &zeroCopy), 0);
  LoseAndComeBack(destroy, 0xA0088010u);
  const ko_venc_chn_attr ownBuffer = VencAttr(KO_PT_JPEG, 4096);
  ASSERT_EQ(ko_mpi_venc_create_chn(kChn, &ownBuffer), 0);
  EXPECT_EQ(ko_mpi_venc_send_frame(kChn, &frame, 0), 0);
  ASSERT_EQ(RequestsOf(2018).size(), 1u);
  EXPECT_EQ(RequestsOf(2018)[0].payload.size(), 361u);
  EXPECT_EQ(RequestsOf(2018)[0].payload[360], 0u);
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_venc_send_jpege_frame(kChn, &frame, &output, 0)), 0xA0088008u);
  EXPECT_EQ(RequestsOf(2018).size(), 1u);
  ASSERT_EQ(ko_mpi_venc_destroy_chn(kChn), 0);

  const ko_venc_chn_attr h264 = VencAttr(KO_PT_H264, 1000);
  ASSERT_EQ(ko_mpi_venc_create_chn(kChn, &h264), 0);
  const uint64_t oldBuffer = taven_sim::VencAgentChannelOf(0, kChn)->buffer;
  LoseAndComeBack(destroy, 0xA0088010u);
  ASSERT_EQ(ko_mpi_venc_create_chn(kChn, &h264), 0);
  EXPECT_EQ(CountLogs("venc channel buffer kept"), 0u);
  // The old buffer went back before the new one was made (which may take
  // its place).
  const uint64_t newBuffer = taven_sim::VencAgentChannelOf(0, kChn)->buffer;
  ASSERT_EQ(Freed(), std::vector<int64_t>{static_cast<int64_t>(oldBuffer)});
  ASSERT_EQ(ko_mpi_venc_destroy_chn(kChn), 0);
  // Each buffer goes back once.
  EXPECT_EQ(Freed(), (std::vector<int64_t>{static_cast<int64_t>(oldBuffer), static_cast<int64_t>(newBuffer)}));
}

// Frames of the lost connection are not handed out, and the channel takes
// sends up to its limit again.
TEST_F(ProxyReconnectTest, ADecodeChannelCreatedAgainAfterALossStartsClean) {
  constexpr int32_t kChn = 5;
  const ko_vdec_chn_attr attr{};
  ASSERT_EQ(ko_mpi_vdec_create_chn(kChn, &attr), 0);
  ASSERT_TRUE(FillQueue(kChn, SendVdecStream, [] { return VdecQueue(kChn).QueuedForTest(); }));
  LoseAndComeBack([] { return ko_mpi_vdec_destroy_chn(kChn); }, 0xA0058010u);
  ASSERT_EQ(ko_mpi_vdec_create_chn(kChn, &attr), 0);
  ko_video_frame_info frame{};
  ko_vdec_stream stream{};
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_vdec_get_frame(kChn, &frame, nullptr, &stream, 0)), 0xA005800Eu);
  EXPECT_TRUE(FillQueue(kChn, SendVdecStream, [] { return VdecQueue(kChn).QueuedForTest(); }));
  EXPECT_EQ(ko_mpi_vdec_destroy_chn(kChn), 0);
}

// ---------------------------------------------------------------------------
// Destroys across the end of their connection.

// A destroy that got its answer on one connection, held at its result line
// before it lets the channel's host side go, while the last exit, the next
// initialisation and a create of the same number complete: what the tables
// hold now is the later create's, and the older destroy lets none of it go.
// The new channel keeps its buffer (neither kept for good nor freed) and its
// registered task; its own destroy gives that buffer back.
TEST_F(ProxyReconnectTest, ADestroyOfAnEndedConnectionLeavesTheChannelCreatedAgainAlone) {
  const HangGuard guard(std::chrono::seconds(30), "the held destroys");
  constexpr int32_t kChn = 9;
  constexpr char kResultLine[] = "destroy chn result: 0";
  struct Case {
    const char* name;
    std::function<int32_t()> create;
    std::function<uint64_t()> buffer;  // the channel's buffer on the host
    std::function<void()> before;      // on the new channel, before the old destroy goes on
    std::function<void()> after;       // what the new channel still has then
    std::function<int32_t()> destroy;
  };
  uint32_t taskId = 0;
  const std::vector<Case> cases = {
      {"vision",
       [] {
         const ko_vpc_chn_attr attr = VpcAttr();
         return ko_mpi_vpc_create_chn(kChn, &attr);
       },
       [] { return VpcProxy().ChnBufferForTest(0, kChn); },
       [&taskId] { ASSERT_EQ(Resize(kChn, 0, &taskId), 0); },
       [&taskId] {
         EXPECT_EQ(VpcChan(kChn).TaskCntForTest(), 1u);
         EXPECT_EQ(ko_mpi_vpc_get_process_result(kChn, taskId, 2000), 0);
       },
       [] { return ko_mpi_vpc_destroy_chn(kChn); }},
      {"encode",
       [] {
         const ko_venc_chn_attr attr = VencAttr(KO_PT_H265, 1000);
         return ko_mpi_venc_create_chn(kChn, &attr);
       },
       [] { return taven_sim::VencAgentChannelOf(0, kChn)->buffer; }, [] {},
       [] { EXPECT_EQ(VencProxy().VencWrapperGetPayloadType(kChn), KO_PT_H265); },
       [] { return ko_mpi_venc_destroy_chn(kChn); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.create(), 0);
    taven_sim::ClearLogs();
    taven_sim::HoldAtLog(kResultLine);
    std::future<int32_t> older = std::async(std::launch::async, c.destroy);
    const ReleaseOnExit release(older, [] { taven_sim::ReleaseLogHold(); });
    ASSERT_TRUE(taven_sim::WaitForLog(kResultLine, 5000));
    ExitAndInit();
    ASSERT_EQ(c.create(), 0);
    const uint64_t buffer = c.buffer();
    ASSERT_NE(buffer, 0u);
    c.before();
    taven_sim::ClearLogs();
    taven_sim::ClearCalls();

    taven_sim::ReleaseLogHold();
    ASSERT_EQ(older.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(older.get(), 0);
    EXPECT_EQ(CountLogs("channel buffer kept"), 0u);
    EXPECT_TRUE(Freed().empty());
    EXPECT_EQ(c.buffer(), buffer);
    c.after();
    EXPECT_EQ(c.destroy(), 0);
    EXPECT_EQ(Freed(), std::vector<int64_t>{static_cast<int64_t>(buffer)});
  }
}

// ---------------------------------------------------------------------------
// Creates across the end of their connection.

// A create held between its claim and its post (in its buffer's driver
// allocation) while the last exit and the next initialisation run belongs to
// the connection it claimed on, which is gone: it sends nothing to the next
// connection's device, answers errno 16, gives its buffer back (no device
// saw it) and leaves the channel free. A create on the new connection then
// takes the channel, whose results are delivered.
TEST_F(ProxyReconnectTest, ACreateHeldAcrossAnExitAndInitMakesNoChannelOnTheNextConnection) {
  const HangGuard guard(std::chrono::seconds(30), "the held creates");
  constexpr int32_t kChn = 5;
  struct Case {
    const char* name;
    uint32_t createType;
    ovra::OvraModeType mode;
    uint32_t lostCode;
    std::function<int32_t()> create;
    std::function<void()> works;  // on the created channel
    std::function<int32_t()> destroy;
  };
  const std::vector<Case> cases = {
      {"vision", 4001, ovra::OVRA_MODE_VPC, 0xA0078010u,
       [] {
         const ko_vpc_chn_attr attr = VpcAttr();
         return ko_mpi_vpc_create_chn(kChn, &attr);
       },
       [] {
         uint32_t taskId = 0;
         ASSERT_EQ(Resize(kChn, 0, &taskId), 0);
         EXPECT_EQ(ko_mpi_vpc_get_process_result(kChn, taskId, 2000), 0);
       },
       [] { return ko_mpi_vpc_destroy_chn(kChn); }},
      {"encode", 2001, ovra::OVRA_MODE_VENC, 0xA0088010u,
       [] {
         const ko_venc_chn_attr attr = VencAttr(KO_PT_H264, 1000);
         return ko_mpi_venc_create_chn(kChn, &attr);
       },
       [] {
         ASSERT_EQ(SendVencFrame(kChn, 0), 0);
         ko_venc_pack pack{};
         ko_venc_stream stream{};
         stream.pack = &pack;
         stream.pack_cnt = 1;
         ASSERT_EQ(ko_mpi_venc_get_stream(kChn, &stream, 2000), 0);
         EXPECT_EQ(ko_mpi_venc_release_stream(kChn, &stream), 0);
       },
       [] { return ko_mpi_venc_destroy_chn(kChn); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t creates = RequestsOf(c.createType).size();
    const uint64_t allocations = taven_sim::CallCount("halMemAlloc");
    taven_sim::BlockCalls("halMemAlloc");
    std::future<int32_t> held = std::async(std::launch::async, c.create);
    const ReleaseOnExit release(held, [] { taven_sim::Release("halMemAlloc"); });
    ovra_test::WaitForCallAfter("halMemAlloc", allocations);
    ExitAndInit();
    // Cleared with the create still held: ResetCaptures would clear the
    // block too and let the create go, which could give its buffer back
    // before the recorded calls were cleared.
    taven_sim::ClearCaptures();
    taven_sim::Release("halMemAlloc");
    ASSERT_EQ(held.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(static_cast<uint32_t>(held.get()), c.lostCode);
    EXPECT_EQ(RequestsOf(c.createType).size(), creates) << "no device got the create";
    EXPECT_EQ(Freed().size(), 1u) << "its buffer went back";
    EXPECT_EQ(CountLogs("channel buffer kept"), 0u);
    EXPECT_FALSE(VpcProxy().CheckChannelIsExist(c.mode, 0, kChn));

    ASSERT_EQ(c.create(), 0);
    c.works();
    EXPECT_EQ(c.destroy(), 0);
  }
}

// A create whose connection ends after it published its buffer and before
// its request left (the proxy's hook runs the last exit and the next
// initialisation there), while a create of the same number on the next
// connection takes the channel over: no device ever saw the first create's
// buffer, which goes back to that create and is freed, not kept for good by
// the takeover. The second create's channel keeps its own buffer, which its
// destroy gives back.
TEST_F(ProxyReconnectTest, ACreateTakenOverBeforeItsRequestLeftFreesItsBuffer) {
  const HangGuard guard(std::chrono::seconds(30), "the taken-over creates");
  constexpr int32_t kChn = 11;
  struct Case {
    const char* name;
    uint32_t createType;
    uint32_t lostCode;
    std::function<void(void (*)(void*), void*)> setHook;
    std::function<int32_t()> create;  // through the proxy, as the router's own create would reach it
    std::function<uint64_t()> buffer;  // the channel's buffer on the host
    std::function<int32_t()> destroy;
  };
  const std::vector<Case> cases = {
      {"vision", 4001, 0xA0078010u,
       [](void (*hook)(void*), void* context) { VpcProxy().SetAfterPublishForTest(hook, context); },
       [] {
         const ko_vpc_chn_attr attr = VpcAttr();
         return VpcProxy().KO_MPI_VPC_CreateChn(kChn, reinterpret_cast<const ovra::koVPC_CHN_ATTR_S*>(&attr));
       },
       [] { return VpcProxy().ChnBufferForTest(0, kChn); }, [] { return VpcProxy().KO_MPI_VPC_DestroyChn(kChn); }},
      {"encode", 2001, 0xA0088010u,
       [](void (*hook)(void*), void* context) { VencProxy().SetAfterPublishForTest(hook, context); },
       [] {
         ovra::koVENC_CHN_ATTR_S attr{};
         attr.stVencAttr.enType = ovra::PT_H264;
         attr.stVencAttr.u32BufSize = 1000;
         return VencProxy().KO_MPI_VENC_CreateChn(kChn, &attr);
       },
       [] { return taven_sim::VencAgentChannelOf(0, kChn)->buffer; },
       [] { return VencProxy().KO_MPI_VENC_DestroyChn(kChn); }},
  };
  // What the hook does, once: the connection ends and the next one's
  // create takes the channel.
  struct Takeover {
    const Case* c = nullptr;
    bool ran = false;
    int32_t created = -1;
  };
  const auto takeOver = [](void* context) {
    Takeover& t = *static_cast<Takeover*>(context);
    if (t.ran) return;
    t.ran = true;
    ExitAndInit();
    t.created = t.c->create();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearCalls();
    taven_sim::ClearLogs();
    const size_t creates = RequestsOf(c.createType).size();
    Takeover takeover;
    takeover.c = &c;
    c.setHook(takeOver, &takeover);
    const uint32_t first = static_cast<uint32_t>(c.create());
    c.setHook(nullptr, nullptr);
    ASSERT_TRUE(takeover.ran);
    ASSERT_EQ(takeover.created, 0);
    EXPECT_EQ(first, c.lostCode);
    EXPECT_EQ(RequestsOf(c.createType).size(), creates + 1) << "only the second create reached a device";
    const uint64_t buffer = c.buffer();
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(CountLogs("channel buffer kept"), 0u);
    const std::vector<int64_t> freed = Freed();
    ASSERT_EQ(freed.size(), 1u) << "the first create's buffer went back";
    EXPECT_NE(freed[0], static_cast<int64_t>(buffer));
    EXPECT_EQ(c.destroy(), 0);
    EXPECT_EQ(Freed(), (std::vector<int64_t>{freed[0], static_cast<int64_t>(buffer)}));
  }
}

// What a create hands the device is kept for good only while the device may
// still use it. A refusal by the device's reply, 21 included, frees the
// buffer at once; so does a create whose reply never came from a device that
// then ended (the driver closed the session). A create whose reply never
// came because the host's last exit ended its wait keeps its buffer, with
// one line: the device may have taken it.
TEST_F(ProxyReconnectTest, ACreatesBufferIsKeptOnlyWhileTheDeviceMayUseIt) {
  const HangGuard guard(std::chrono::seconds(60), "the creates' endings");
  struct Create {
    const char* name;
    uint32_t type;
    uint32_t sysError;  // the module's errno 21
    const char* keptLine;
    std::function<int32_t()> call;
  };
  const std::vector<Create> creates = {
      {"vision", 4001, 0xA0078015u, "vpc channel buffer kept, the device may still use it, chnl: 3, devId: 0",
       [] {
         const ko_vpc_chn_attr attr = VpcAttr();
         return ko_mpi_vpc_create_chn(3, &attr);
       }},
      {"vision, system-picked", 4014, 0xA0078015u,
       "vpc channel buffer kept, the device may still use it, chnl: 256, devId: 0",
       [] {
         const ko_vpc_chn_attr attr = VpcAttr();
         int32_t chn = -1;
         return ko_mpi_vpc_sys_create_chn(&chn, &attr);
       }},
      {"encode", 2001, 0xA0088015u, "venc channel buffer kept, the device may still use it, chnl: 3, devId: 0",
       [] {
         const ko_venc_chn_attr attr = VencAttr(KO_PT_H264, 1000);
         return ko_mpi_venc_create_chn(3, &attr);
       }},
  };
  enum class Ending { kRefused21, kLostDevice, kLastExit };
  const std::vector<std::pair<const char*, Ending>> endings = {
      {"refused with 21", Ending::kRefused21},
      {"no reply, the device lost", Ending::kLostDevice},
      {"no reply, the last exit", Ending::kLastExit},
  };
  for (const Create& c : creates) {
    for (const auto& ending : endings) {
      SCOPED_TRACE(std::string(c.name) + ", " + ending.first);
      taven_sim::ResetCaptures();
      taven_sim::ClearCalls();
      taven_sim::HdcReplyScript script = Reply(c.type, 21);
      if (ending.second != Ending::kRefused21) script.drop = true;
      if (ending.second == Ending::kLostDevice) script.close = taven_sim::HdcClose::kAfterReply;
      taven_sim::ScriptHdcReply(script);
      const size_t sent = RequestsOf(c.type).size();
      std::future<int32_t> create = std::async(std::launch::async, c.call);
      if (ending.second == Ending::kLastExit) {
        ASSERT_TRUE(Eventually([&] { return RequestsOf(c.type).size() == sent + 1; }));
        ASSERT_EQ(ko_mpi_sys_exit(), 0);
      }
      const bool ended = create.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
      if (!ended) (void)ko_mpi_sys_exit();
      ASSERT_TRUE(ended);
      EXPECT_EQ(static_cast<uint32_t>(create.get()), c.sysError);
      const bool kept = ending.second == Ending::kLastExit;
      EXPECT_EQ(CountLogs(c.keptLine), kept ? 1u : 0u);
      EXPECT_EQ(Freed().size(), kept ? 0u : 1u);
      // Back to a live connection.
      if (ending.second == Ending::kLostDevice) ASSERT_EQ(ko_mpi_sys_exit(), 0);
      if (ending.second != Ending::kRefused21) ASSERT_EQ(ko_mpi_sys_init(), 0);
      taven_sim::ClearHdcScripts();
    }
  }
}

// Failure sweep of the creates that hand the device a buffer: each platform
// call a create makes on the host fails in turn (the receive thread's calls
// are left out: a lost reply leaves a vision create waiting for its device
// without limit, as the request's wait is meant to). Each round answers 0
// or a code of its module; a created channel is destroyed within its bound;
// every buffer the round allocated is given back or kept for good with its
// line, and a buffer the device holds for a channel is never given back
// while it does; the next create works.
TEST_F(ProxyReconnectTest, EachPlatformCallOfACreateFailingInTurnLeavesNothingBehind) {
  const HangGuard guard(std::chrono::seconds(120), "the creates' sweep");
  constexpr int32_t kChn = 8;
  const auto picked = std::make_shared<int32_t>(-1);  // the channel the device last picked
  struct Create {
    const char* name;
    uint32_t module;  // the code base of its module
    const char* keptLine;
    std::function<int32_t()> create;
    std::function<int32_t()> destroy;
    std::function<uint64_t()> deviceHeld;  // the buffer the device holds for the channel, 0 when none
  };
  const std::vector<Create> creates = {
      {"vision", 0xA0070000u, "vpc channel buffer kept",
       [] {
         const ko_vpc_chn_attr attr = VpcAttr();
         return ko_mpi_vpc_create_chn(kChn, &attr);
       },
       [] { return ko_mpi_vpc_destroy_chn(kChn); }, [] { return uint64_t{0}; }},
      // The device picks the channel: its destroy acts on the picked number,
      // and the device holds the buffer of the round's last 4014 while no
      // 4002 reached it after.
      {"vision, system-picked", 0xA0070000u, "vpc channel buffer kept",
       [picked] {
         const ko_vpc_chn_attr attr = VpcAttr();
         int32_t chn = -1;
         const int32_t code = ko_mpi_vpc_sys_create_chn(&chn, &attr);
         if (code == 0) *picked = chn;
         return code;
       },
       [picked] { return ko_mpi_vpc_destroy_chn(*picked); },
       [] {
         uint64_t held = 0;
         for (const taven_sim::HdcRequest& request : taven_sim::HdcRequests()) {
           if (request.type == 4002) held = 0;
           constexpr size_t kBufferAt = sizeof(uint32_t) + sizeof(ko_vpc_chn_attr);
           if (request.type == 4014 && request.payload.size() >= kBufferAt + sizeof(held)) {
             std::memcpy(&held, request.payload.data() + kBufferAt, sizeof(held));
           }
         }
         return held;
       }},
      {"encode", 0xA0080000u, "venc channel buffer kept",
       [] {
         const ko_venc_chn_attr attr = VencAttr(KO_PT_H264, 1000);
         return ko_mpi_venc_create_chn(kChn, &attr);
       },
       [] { return ko_mpi_venc_destroy_chn(kChn); },
       [] {
         const auto held = taven_sim::VencAgentChannelOf(0, kChn);
         return held.has_value() ? held->buffer : uint64_t{0};
       }},
  };
  const std::vector<std::pair<std::string, int>> functions = {
      {"tvlrtGetDevice", 1}, {"halMemAlloc", 3},   {"memcpy_s", 34},
      {"drvHdcAddMsgBuffer", 3}, {"halHdcSend", 3}, {"drvHdcReuseMsg", 3},
  };
  const auto live = [] {
    std::vector<void*> blocks;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) blocks.push_back(block.address);
    return blocks;
  };
  for (const Create& c : creates) {
    // The calls one create makes.
    std::vector<std::pair<std::string, int>> calls;
    std::vector<uint64_t> before;
    for (const auto& f : functions) before.push_back(taven_sim::CallCount(f.first));
    ASSERT_EQ(c.create(), 0) << c.name;
    for (size_t i = 0; i < functions.size(); ++i) {
      const uint64_t made = taven_sim::CallCount(functions[i].first) - before[i];
      for (uint64_t k = 0; k < made; ++k) calls.emplace_back(functions[i].first, static_cast<int>(k));
    }
    ASSERT_EQ(c.destroy(), 0) << c.name;
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(c.name) + ", " + call.first + " #" + std::to_string(call.second));
      int status = 0;
      for (const auto& f : functions) status = f.first == call.first ? f.second : status;
      const std::vector<void*> kept = live();
      taven_sim::ResetCaptures();
      taven_sim::FailCalls(call.first, 1, status, call.second);
      const uint32_t code = static_cast<uint32_t>(c.create());
      taven_sim::ClearFaults();
      EXPECT_TRUE(code == 0 || (code & 0xFFFF0000u) == c.module) << std::hex << code;
      const uint64_t held = c.deviceHeld();
      if (code == 0) EXPECT_EQ(c.destroy(), 0);
      // What the round left: kept blocks with their lines, and while the
      // device holds a buffer, that buffer.
      std::vector<void*> left;
      for (void* block : live()) {
        if (std::find(kept.begin(), kept.end(), block) == kept.end()) left.push_back(block);
      }
      const size_t keptLines = CountLogs(c.keptLine);
      EXPECT_EQ(left.size(), keptLines);
      if (code != 0 && held != 0) {
        EXPECT_NE(std::find(left.begin(), left.end(), reinterpret_cast<void*>(static_cast<uintptr_t>(held))),
                  left.end())
            << "the device's buffer was given back";
      }
      // The next create works (on a new connection when the device is gone).
      if (!hdc_->IsAlive(0)) ExitAndInit();
      ASSERT_EQ(c.create(), 0);
      ASSERT_EQ(c.destroy(), 0);
    }
  }
}

// ---------------------------------------------------------------------------
// Two creations of one channel.

// The first creation is refused by the device and its buffer's free is held
// in the driver: the channel stays the first creation's until its undo is
// over, so a second creation meanwhile finds it in use and touches nothing.
// Once the first has returned, a creation takes the channel with a buffer of
// its own, which its destroy gives back.
TEST_F(ProxyReconnectTest, ACreationRacingARefusedOneNeverLosesItsBuffer) {
  struct Case {
    const char* name;
    uint32_t createType;
    uint32_t exist;
    std::function<int32_t()> create;
    std::function<int32_t()> destroy;
    std::function<uint64_t()> buffer;  // the created channel's, as the host or the agent records it
  };
  constexpr int32_t kChn = 7;
  const std::vector<Case> cases = {
      {"encode", 2001, 0xA0088004u,
       [] {
         const ko_venc_chn_attr attr = VencAttr(KO_PT_H264, 1000);
         return ko_mpi_venc_create_chn(kChn, &attr);
       },
       [] { return ko_mpi_venc_destroy_chn(kChn); }, [] { return taven_sim::VencAgentChannelOf(0, kChn)->buffer; }},
      {"vision", 4001, 0xA0078004u,
       [] {
         const ko_vpc_chn_attr attr = VpcAttr();
         return ko_mpi_vpc_create_chn(kChn, &attr);
       },
       [] { return ko_mpi_vpc_destroy_chn(kChn); }, [] { return VpcProxy().ChnBufferForTest(0, kChn); }},
  };
  const HangGuard guard(std::chrono::seconds(30), "the creations' race");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearCalls();
    taven_sim::ResetCallCounts();
    taven_sim::ScriptHdcReply(Reply(c.createType, 0xA0088009u));
    taven_sim::BlockCalls("halMemFree");
    std::future<int32_t> refused = std::async(std::launch::async, c.create);
    const ReleaseOnExit release(refused, [] { taven_sim::Release("halMemFree"); });
    ASSERT_TRUE(Eventually([] { return taven_sim::CallCount("halMemFree") == 1; }));
    // The first creation is inside its free.
    EXPECT_EQ(static_cast<uint32_t>(c.create()), c.exist);
    EXPECT_EQ(taven_sim::Calls("halMemAlloc").size(), 1u);
    taven_sim::Release("halMemFree");
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(static_cast<uint32_t>(refused.get()), 0xA0088009u);

    taven_sim::ClearFaults();
    taven_sim::ClearCalls();
    ASSERT_EQ(c.create(), 0);
    const uint64_t buffer = c.buffer();
    EXPECT_NE(buffer, 0u);
    ASSERT_EQ(c.destroy(), 0);
    EXPECT_EQ(Freed(), std::vector<int64_t>{static_cast<int64_t>(buffer)});
  }
}

// ---------------------------------------------------------------------------
// A channel picked by the device.

// The device picks a channel the host still holds; while the creation waits
// for it, the device is lost. The wait ends with the device, and nothing is
// sent to destroy the device's channel: a later connection may have a
// channel of that number. The device ended: its buffer goes back.
TEST_F(ProxyReconnectTest, ASystemPickedCreationWhoseClaimMeetsALostDeviceLeavesTheDeviceAlone) {
  constexpr int32_t kChn = 9;
  const ko_vpc_chn_attr attr = VpcAttr();
  ASSERT_EQ(ko_mpi_vpc_create_chn(kChn, &attr), 0);
  taven_sim::SetVpcAgentSysChannel(kChn);
  taven_sim::ClearCalls();
  std::future<int32_t> picked = std::async(std::launch::async, [&attr] {
    int32_t chn = -1;
    return ko_mpi_vpc_sys_create_chn(&chn, &attr);
  });
  // The old way out: the last exit ends the claim.
  const ReleaseOnExit release(picked, [] { (void)ko_mpi_sys_exit(); });
  ASSERT_TRUE(Eventually([] { return RequestsOf(4014).size() == 1; }));
  // Waiting for channel 9 to be free.
  EXPECT_EQ(picked.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
  taven_sim::ResetCaptures();
  const auto start = std::chrono::steady_clock::now();
  LoseTheDevice();
  const bool ended = picked.wait_for(kEndsWithin) == std::future_status::ready;
  if (!ended) ASSERT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_TRUE(ended) << "the claim did not end with the device";
  ASSERT_EQ(picked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(static_cast<uint32_t>(picked.get()), 0xA0078010u);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_TRUE(RequestsOf(4002).empty());
  EXPECT_EQ(CountLogs("vpc channel buffer kept"), 0u);
  EXPECT_EQ(Freed().size(), 1u);
}

}  // namespace
}  // namespace ovra_test
