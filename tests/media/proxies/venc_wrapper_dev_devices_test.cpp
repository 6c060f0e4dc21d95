// The on-device encode wrapper's channel records through the encode C API, in
// a process that drives several devices, over the complete adapter build: on
// chip type 4 the wrapper is the encode family itself, on chip type 5 the
// delegate of the encode manager. Each device's channel is served by its own
// payload type and rate-control mode; where no manager orders creates and
// destroys (chip type 4), a destroy racing a create leaves the record as the
// adapter's last answer left the channel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "api/ovra_wrapper_manager.h"
#include "hang_guard.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_venc.h"
#include "sim_fixture.h"

namespace {

constexpr uint32_t kUntouched = 0xEEEEEEEEu;
constexpr uint32_t kH264 = KO_PT_H264;
constexpr uint32_t kH265 = KO_PT_H265;
constexpr uint32_t kH264Cbr = 1;
constexpr uint32_t kH264Vbr = 2;
constexpr uint32_t kH265Vbr = 12;
// Mode words that get_rc_param writes for each recorded mode.
constexpr size_t kCbrWords = 8;
constexpr size_t kVbrWords = 9;

uint32_t Chip() {
  const char* chip = std::getenv("TAVEN_SIM_CHIP_TYPE");
  return chip == nullptr ? 0 : static_cast<uint32_t>(std::atoi(chip));
}

ko_venc_chn_attr Attr(uint32_t payloadType, uint32_t rcMode) {
  ko_venc_chn_attr attr;
  std::memset(&attr, 0, sizeof(attr));
  attr.venc_attr.type = static_cast<ko_payload_type>(payloadType);
  attr.venc_attr.max_pic_width = 1920;
  attr.venc_attr.max_pic_height = 1080;
  attr.venc_attr.buf_size = 0x100000;
  attr.rc_mode = rcMode;
  return attr;
}

class VencDevicesTest : public ovra_test::SimTest {
 protected:
  static void SetUpTestSuite() {
    // The media service of both devices (on chip type 5 it initialises the
    // encode manager of each; on chip type 4 the adapter's).
    for (int32_t device : {0, 1}) {
      taven_sim::SetCurrentDevice(device);
      ASSERT_EQ(ko_mpi_sys_init(), 0) << "device " << device;
    }
    taven_sim::SetCurrentDevice(0);
  }
  void TearDown() override {
    taven_sim::SetCurrentDevice(0);
    SimTest::TearDown();
  }

  static int32_t Create(int32_t device, int32_t chn, uint32_t payloadType, uint32_t rcMode) {
    taven_sim::SetCurrentDevice(device);
    const ko_venc_chn_attr attr = Attr(payloadType, rcMode);
    return ko_mpi_venc_create_chn(chn, &attr);
  }
  static int32_t Destroy(int32_t device, int32_t chn) {
    taven_sim::SetCurrentDevice(device);
    return ko_mpi_venc_destroy_chn(chn);
  }
  // How many leading mode words get_rc_param writes on (device, chn): the
  // adapter writes nothing into the zeroed record, so the words the recorded
  // mode selects come back 0 and the rest as the caller had them.
  static size_t RcModeWordsWritten(int32_t device, int32_t chn) {
    taven_sim::SetCurrentDevice(device);
    ko_venc_rc_param rc;
    std::memset(&rc, 0xEE, sizeof(rc));
    EXPECT_EQ(ko_mpi_venc_get_rc_param(chn, &rc), 0);
    size_t written = 0;
    while (written < 15 && rc.mode_param[written] == 0) ++written;
    for (size_t i = written; i < 15; ++i) EXPECT_EQ(rc.mode_param[i], kUntouched) << "mode word " << i;
    return written;
  }
  // The payload type that get_stream converted the stream information by:
  // H.265 writes the words that H.264 leaves, a free channel writes neither.
  static uint32_t StreamPayload(int32_t device, int32_t chn) {
    taven_sim::SetCurrentDevice(device);
    ko_venc_pack packs[2];
    ko_venc_stream stream;
    std::memset(&stream, 0xEE, sizeof(stream));
    stream.pack = packs;
    stream.pack_cnt = 2;
    EXPECT_EQ(ko_mpi_venc_get_stream(chn, &stream, 0), 0);
    if (stream.info_common_word == kUntouched) return 2001;
    return stream.info_h265[0] == 0 ? kH265 : kH264;
  }
  // The wrapper's own record of (device, chn) (chip type 4: the family).
  static int32_t RecordedPayload(int32_t device, int32_t chn) {
    taven_sim::SetCurrentDevice(device);
    return ovra::OvraWrapperManager::GetInstance().GetVencWrapper()->VencWrapperGetPayloadType(chn);
  }
};

TEST_F(VencDevicesTest, EachDeviceServesItsOwnChannel) {
  ASSERT_EQ(Create(0, 3, kH264, kH264Cbr), 0);
  ASSERT_EQ(Create(1, 3, kH265, kH265Vbr), 0);
  EXPECT_EQ(RcModeWordsWritten(0, 3), kCbrWords);
  EXPECT_EQ(RcModeWordsWritten(1, 3), kVbrWords);
  EXPECT_EQ(StreamPayload(0, 3), kH264);
  EXPECT_EQ(StreamPayload(1, 3), kH265);

  // One device's destroy leaves the other's channel as it was.
  EXPECT_EQ(Destroy(1, 3), 0);
  EXPECT_EQ(RcModeWordsWritten(0, 3), kCbrWords);
  EXPECT_EQ(StreamPayload(0, 3), kH264);
  EXPECT_EQ(Destroy(0, 3), 0);
}

// A successful attribute set records the channel's new rate-control mode.
TEST_F(VencDevicesTest, AttributeSetRecordsTheNewMode) {
  ASSERT_EQ(Create(0, 5, kH264, kH264Cbr), 0);
  ASSERT_EQ(Create(1, 5, kH264, kH264Cbr), 0);
  const ko_venc_chn_attr vbr = Attr(kH264, kH264Vbr);
  taven_sim::FailCalls("KoMpiVencSetChnAttr", 1, 0x77);
  EXPECT_EQ(ko_mpi_venc_set_chn_attr(5, &vbr), 0x77);  // refused: nothing recorded
  EXPECT_EQ(RcModeWordsWritten(1, 5), kCbrWords);
  EXPECT_EQ(ko_mpi_venc_set_chn_attr(5, &vbr), 0);
  EXPECT_EQ(RcModeWordsWritten(1, 5), kVbrWords);
  EXPECT_EQ(RcModeWordsWritten(0, 5), kCbrWords);
  EXPECT_EQ(Destroy(0, 5), 0);
  EXPECT_EQ(Destroy(1, 5), 0);
}

// The device is the one the hook tells: above the records' range it is
// forwarded but not recorded, and a failed device query is device 0.
TEST_F(VencDevicesTest, DeviceOutsideTheRecordsAndAFailedQuery) {
  if (Chip() != 4) GTEST_SKIP() << "chip type 4 (on chip type 5 the encode manager refuses such devices itself)";
  taven_sim::ClearCalls();
  EXPECT_EQ(Create(1124, 7, kH264, kH264Cbr), 0);
  EXPECT_EQ(taven_sim::Calls("KoMpiVencCreateChn").size(), 1u);
  EXPECT_EQ(taven_sim::Calls("KoMpiSysSetDeviceId").back().args, std::vector<int64_t>{1124});
  EXPECT_EQ(RecordedPayload(1124, 7), 2001);
  EXPECT_EQ(RcModeWordsWritten(1124, 7), 0u);
  EXPECT_EQ(Destroy(1124, 7), 0);

  taven_sim::SetCurrentDevice(3);
  taven_sim::FailCalls("tvlrtGetDevice", 1, 1);
  const ko_venc_chn_attr attr = Attr(kH265, kH265Vbr);
  EXPECT_EQ(ko_mpi_venc_create_chn(9, &attr), 0);
  EXPECT_EQ(taven_sim::Calls("KoMpiSysSetDeviceId").back().args, std::vector<int64_t>{0});
  EXPECT_EQ(RecordedPayload(0, 9), static_cast<int32_t>(kH265));
  EXPECT_EQ(RecordedPayload(3, 9), 2001);
  EXPECT_EQ(Destroy(0, 9), 0);
}

// A destroy and a create of one channel on one device, the first held inside
// the adapter while the second is made: the second reaches the adapter only
// once the first has recorded its answer, so the record ends as the
// adapter's last answer left the channel.
TEST_F(VencDevicesTest, DestroyRacingCreateLeavesTheLastAnswer) {
  if (Chip() != 4) GTEST_SKIP() << "chip type 4 (on chip type 5 the encode manager orders them)";
  const struct {
    const char* name;
    const char* held;  // the adapter function of the first call
    bool liveBefore;
    std::function<int32_t()> first;
    std::function<int32_t()> second;
    int32_t payloadAfter;
  } cases[] = {
      {"destroy held, create racing", "KoMpiVencDestroyChn", true, [] { return Destroy(0, 3); },
       [] { return Create(0, 3, kH265, kH265Vbr); }, static_cast<int32_t>(kH265)},
      {"create held, destroy racing", "KoMpiVencCreateChn", false, [] { return Create(0, 3, kH265, kH265Vbr); },
       [] { return Destroy(0, 3); }, 2001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ovra_test::HangGuard guard(std::chrono::seconds(20), c.name);
    if (c.liveBefore) ASSERT_EQ(Create(0, 3, kH264, kH264Cbr), 0);
    taven_sim::ResetCallCounts();
    taven_sim::BlockCalls(c.held);
    auto first = std::async(std::launch::async, c.first);
    for (int i = 0; i < 5000 && taven_sim::CallCount(c.held) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(taven_sim::CallCount(c.held), 1u);
    auto second = std::async(std::launch::async, c.second);
    // Room for the second call to overtake the first, were it not held back.
    (void)second.wait_for(std::chrono::milliseconds(200));
    taven_sim::Release(c.held);
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(second.get(), 0);
    EXPECT_EQ(RecordedPayload(0, 3), c.payloadAfter);
    EXPECT_EQ(RcModeWordsWritten(0, 3), c.payloadAfter == 2001 ? 0u : kVbrWords);
    taven_sim::ClearFault(c.held);
    if (c.payloadAfter != 2001) EXPECT_EQ(Destroy(0, 3), 0);
  }
}

}  // namespace
