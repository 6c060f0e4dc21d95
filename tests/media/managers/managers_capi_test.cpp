// The managers the library installs itself, through the public C API on the
// simulated machine: the media service start and stop through the system
// proxy (host) or adapter wrapper (device), an H.264 channel through the
// decode proxy or wrapper, a JPEG channel's descriptor pair, the size
// queries, and a PNG channel through the PNG proxy or adapter wrapper. Registered per chip type (5, 7, 8 on the host; 7 on the device
// with the complete adapter test library).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/PlatformInfo.h"
#include "api/ovra_legacy_types.h"
#include "device_fixture.h"
#include "ko_mpi_pngd.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "picture_maker.h"
#include "taven/runtime.h"
#include "taven_sim/hdc.h"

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

// ---- PNG decode ------------------------------------------------------------------

// The public channel attributes are opaque: the C API hands the internal
// record through.
const ko_pngd_chn_attr* PngAttr(const ovra::koPNGD_CHN_ATTR_S& attr) {
  return reinterpret_cast<const ko_pngd_chn_attr*>(&attr);
}

ko_img_stream PngStream(const std::vector<uint8_t>& png) {
  ko_img_stream stream{};
  stream.type = KO_PT_PNG;
  stream.addr = reinterpret_cast<uintptr_t>(png.data());
  stream.len = static_cast<uint32_t>(png.size());
  return stream;
}

ko_pic_info PngPicture() {
  ko_pic_info pic{};
  pic.picture_address = 0x7F0000;
  pic.picture_buffer_size = 64 * 48 * 3;
  pic.picture_width = 64;
  pic.picture_height = 48;
  pic.picture_width_stride = 64 * 3;
  pic.picture_height_stride = 48;
  pic.picture_format = KO_PIXEL_FORMAT_RGB_888;
  return pic;
}

std::vector<uint32_t> HdcTypes() {
  std::vector<uint32_t> types;
  for (const taven_sim::HdcRequest& request : taven_sim::HdcRequests()) types.push_back(request.type);
  return types;
}

TEST_F(ManagersCapiTest, APngChannelDecodesThroughThePngDelegate) {
  const std::vector<uint8_t> png = ovra_test::MakePngHeader(64, 48, 2);
  const ko_img_stream stream = PngStream(png);
  const ko_pic_info sent = PngPicture();
  ko_pic_info pic = sent;
  const ovra::koPNGD_CHN_ATTR_S attr{};
  taven_sim::ResetCaptures();
  if (Chip8()) {
    ko_img_info info{};
    ko_img_stream back{};
    const int32_t refused = C(0xA0408008u);
    EXPECT_EQ(ko_mpi_png_get_image_info(&stream, &info), refused);
    EXPECT_EQ(ko_mpi_pngd_create_chn(5, PngAttr(attr)), refused);
    EXPECT_EQ(ko_mpi_pngd_send_stream(5, &stream, &pic, -1), refused);
    EXPECT_EQ(ko_mpi_pngd_get_image_data(5, &pic, &back, 0), refused);
    EXPECT_EQ(ko_mpi_pngd_destroy_chn(5), refused);
    EXPECT_EQ(taven_sim::FindReports("EN0004").size(), 5u);
    EXPECT_TRUE(taven_sim::HdcRequests().empty());
    return;
  }
  if (OnDevice()) {
    // The adapter library answers; its codes come back unchanged.
    taven_sim::ClearCalls();
    taven_sim::FailCalls("KoMpiPngdSendStream", 1, static_cast<int>(0xA040800Fu));
    ASSERT_EQ(ko_mpi_pngd_create_chn(5, PngAttr(attr)), 0);
    EXPECT_EQ(ko_mpi_pngd_send_stream(5, &stream, &pic, 40), C(0xA040800Fu));
    EXPECT_EQ(ko_mpi_pngd_send_stream(5, &stream, &pic, 40), 0);
    ko_img_stream back{};
    EXPECT_EQ(ko_mpi_pngd_get_image_data(5, &pic, &back, 30), 0);
    EXPECT_EQ(ko_mpi_pngd_destroy_chn(5), 0);
    const auto calls = taven_sim::CallsOf(
        {"KoMpiPngdCreateChn", "KoMpiPngdSendStream", "KoMpiPngdGetImageData", "KoMpiPngdDestroyChn"});
    std::vector<std::string> names;
    for (const taven_sim::Call& call : calls) names.push_back(call.function);
    EXPECT_EQ(names, (std::vector<std::string>{"KoMpiPngdCreateChn", "KoMpiPngdSendStream", "KoMpiPngdSendStream",
                                               "KoMpiPngdGetImageData", "KoMpiPngdDestroyChn"}));
    ASSERT_EQ(calls.size(), 5u);
    const auto at = [](const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); };
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{5, at(&attr)}));
    EXPECT_EQ(calls[1].args, (std::vector<int64_t>{5, at(&stream), at(&pic), 40}));
    EXPECT_EQ(calls[3].args, (std::vector<int64_t>{5, at(&pic), at(&back), 30}));
    return;
  }
  // Host: the header is read on the host, the channel lives on the agent.
  ko_img_info info{};
  ASSERT_EQ(ko_mpi_png_get_image_info(&stream, &info), 0);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(info.height, 48u);
  ASSERT_EQ(ko_mpi_pngd_create_chn(5, PngAttr(attr)), 0);
  EXPECT_EQ(ko_mpi_pngd_create_chn(5, PngAttr(attr)), C(0xA0408004u));
  ASSERT_EQ(ko_mpi_pngd_send_stream(5, &stream, &pic, -1), 0);
  ko_pic_info decoded{};
  ko_img_stream back{};
  ASSERT_EQ(ko_mpi_pngd_get_image_data(5, &decoded, &back, 2000), 0);
  EXPECT_EQ(std::memcmp(&decoded, &sent, sizeof(sent)), 0);
  EXPECT_EQ(back.addr, stream.addr);
  EXPECT_EQ(back.len, stream.len);
  ASSERT_EQ(ko_mpi_pngd_destroy_chn(5), 0);
  EXPECT_EQ(HdcTypes(), (std::vector<uint32_t>{6001, 6003, 6002}));
  for (const taven_sim::HdcRequest& request : taven_sim::HdcRequests()) EXPECT_EQ(request.chnl, 5u);
  ASSERT_EQ(taven_sim::Reports().size(), 1u) << "only the second create was refused";
  EXPECT_EQ(taven_sim::Reports()[0].code, "EN0005");
}

}  // namespace
