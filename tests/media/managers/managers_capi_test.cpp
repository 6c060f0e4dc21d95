// The managers the library installs itself, through the public C API on the
// simulated machine: the media service start and stop through the system
// proxy (host) or adapter wrapper (device), an H.264 channel through the
// decode proxy or wrapper, a JPEG channel's descriptor pair, and the size
// queries. Registered per chip type (5, 7, 8 on the host; 7 on the device
// with the complete adapter test library).
#include <gtest/gtest.h>

#include <string>

#include "api/PlatformInfo.h"
#include "device_fixture.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "taven/runtime.h"

namespace {

constexpr int32_t C(uint32_t code) { return static_cast<int32_t>(code); }

bool Chip8() { return ovra::PlatformInfo::Instance().GetChipType() == 8; }
bool OnDevice() { return ovra::PlatformInfo::Instance().GetRunMode() == ovra::kRunModeDevice; }

// Lines of the system manager's own (the system proxy logs alike).
size_t ManagerLines(const std::string& needle) {
  size_t count = 0;
  for (const taven_sim::LogLine& line : taven_sim::FindLogs(needle)) {
    count += line.text.find("[SysManager.cpp:") != std::string::npos ? 1 : 0;
  }
  return count;
}

ko_vdec_chn_attr Attr(ko_payload_type type) {
  ko_vdec_chn_attr attr{};
  attr.type = type;
  return attr;
}

class ManagersCapiTest : public ovra_test::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DeviceTest::SetUp());
    ASSERT_EQ(ko_mpi_sys_init(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(ko_mpi_sys_exit(), 0);
    DeviceTest::TearDown();
  }
};

TEST_F(ManagersCapiTest, TheServiceStartIsCountedAndStopsTheEngineLast) {
  EXPECT_EQ(ManagerLines("sys init success."), 1u);
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  EXPECT_EQ(ManagerLines("sys already inited, devid = 0 count = 2"), 1u);
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(ManagerLines("sys exit, devid = 0"), 0u);
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(ManagerLines("sys exit, devid = 0"), 1u);
  // An exit without a start stops nothing; the tear-down's exit is one.
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(ManagerLines("sys exit, devid = 0"), 1u);
  taven_sim::ResetCaptures();
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  EXPECT_EQ(ManagerLines("sys init, devid = 0."), 1u) << "a start after the last exit initialises again";
}

TEST_F(ManagersCapiTest, AnH264ChannelGoesThroughTheVideoEngine) {
  const ko_vdec_chn_attr attr = Attr(KO_PT_H264);
  ASSERT_EQ(ko_mpi_vdec_create_chn(1, &attr), 0);
  EXPECT_EQ(ko_mpi_vdec_create_chn(1, &attr), C(0xA0058004u));
  EXPECT_EQ(ko_mpi_vdec_set_jpegd_precision_mode(1, KO_JPEGD_PRECISION_MODE_1), C(0xA0058008u));
  ASSERT_EQ(ko_mpi_vdec_destroy_chn(1), 0);
  EXPECT_EQ(ko_mpi_vdec_destroy_chn(1), C(0xA0058005u));
}

TEST_F(ManagersCapiTest, AJpegChannelsDescriptorPairReachesTheJpegManager) {
  const ko_vdec_chn_attr attr = Attr(KO_PT_JPEG);
  if (Chip8()) {
    EXPECT_EQ(ko_mpi_vdec_create_chn(2, &attr), C(0xA0058008u));
    // The number stayed free.
    const ko_vdec_chn_attr video = Attr(KO_PT_H265);
    ASSERT_EQ(ko_mpi_vdec_create_chn(2, &video), 0);
    EXPECT_EQ(ko_mpi_vdec_destroy_chn(2), 0);
    return;
  }
  ASSERT_EQ(ko_mpi_vdec_create_chn(2, &attr), 0);
  const int32_t fd = ko_mpi_vdec_get_fd(2);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ko_mpi_vdec_close_fd(2), 0);
  // JPEG channels have no channel attributes to set: nothing is done.
  EXPECT_EQ(ko_mpi_vdec_set_chn_attr(2, &attr), 0);
  EXPECT_EQ(ko_mpi_vdec_destroy_chn(2), 0);
}

TEST_F(ManagersCapiTest, SizeQueriesThroughTheRouter) {
  EXPECT_EQ(ko_vdec_get_pic_buf_size(KO_PT_JPEG, nullptr), 0u);
  taven_sim::ResetCaptures();
  ko_pic_buf_attr attr{};
  attr.width = 64;
  attr.height = 32;
  attr.pixel_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
  EXPECT_EQ(ko_vdec_get_pic_buf_size(static_cast<ko_payload_type>(100), &attr), 0u);
  ASSERT_EQ(taven_sim::FindReports("EN0004").size(), 1u);
  EXPECT_EQ(ko_vdec_get_pic_buf_size(KO_PT_JPEG, &attr), Chip8() ? 0xA0058008u : 64u * 32u * 3u / 2u);
  EXPECT_EQ(ko_vdec_get_tmv_buf_size(KO_PT_JPEG, 64, 32), Chip8() ? 0xA0058008u : 0u);
  if (!OnDevice()) {
    // The decode proxy computes video sizes on the host.
    const uint32_t video = ko_vdec_get_pic_buf_size(KO_PT_H264, &attr);
    EXPECT_GT(video, 0u);
    EXPECT_LT(video, 0xA0000000u);
  }
}

}  // namespace
