// The managers the library installs itself, through the public C API on the
// simulated machine: the media service start and stop through the system
// proxy (host) or adapter wrapper (device), an H.264 channel through the
// decode proxy or wrapper, a JPEG channel's descriptor pair, the size
// queries and a PNG channel through the PNG proxy or adapter wrapper; the
// encode router: a pooled JPEG channel through the JPEG encode
// manager and processor, an H.264 channel through the encode proxy and the
// simulated agent (host) or the adapter wrapper (device), and a bridge JPEG
// channel destroyed through its export. Registered per chip type (5, 7, 8 on the host; 7 on the device
// with the complete adapter test library).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/ErrorCodeConversion.h"
#include "base/PlatformInfo.h"
#include "base/ovra_legacy_types.h"
#include "device_fixture.h"
#include "ko_mpi_for_tvl.h"
#include "ko_mpi_pngd.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "ko_mpi_venc.h"
#include "picture_maker.h"
#include "taven/runtime.h"
#include "taven_sim/hdc.h"

namespace {

constexpr int32_t C(uint32_t code) { return static_cast<int32_t>(code); }

// Kinds of the runtime's copy.
constexpr uint32_t kHostToDevice = 1;
constexpr uint32_t kDeviceToHost = 2;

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

// ---------------------------------------------------------------------------
// Encode.

ko_venc_chn_attr EncodeAttr(ko_payload_type type, uint32_t bufSize) {
  ko_venc_chn_attr attr{};
  attr.venc_attr.type = type;
  attr.venc_attr.max_pic_width = 64;
  attr.venc_attr.max_pic_height = 48;
  attr.venc_attr.pic_width = 64;
  attr.venc_attr.pic_height = 48;
  attr.venc_attr.buf_size = bufSize;
  attr.rc_mode = 1;  // H.264 CBR
  return attr;
}

// A 64 x 48 4:2:0 picture in media memory.
struct MediaPicture {
  MediaPicture() {
    EXPECT_EQ(ko_mpi_ovra_malloc(0, &mem, 64 * 48 * 3 / 2), 0);
    std::vector<uint8_t> grey(64 * 48 * 3 / 2, 0x80);
    EXPECT_EQ(rtMemcpy(mem, grey.size(), grey.data(), grey.size(), kHostToDevice), RT_ERROR_NONE);
  }
  ~MediaPicture() { EXPECT_EQ(ko_mpi_ovra_free(mem), 0); }
  ko_video_frame_info Info() const {
    ko_video_frame_info info{};
    ko_video_frame& f = info.v_frame;
    f.width = 64;
    f.height = 48;
    f.pixel_format = KO_PIXEL_FORMAT_YUV_SEMIPLANAR_420;
    f.width_stride[0] = 64;
    f.width_stride[1] = 64;
    f.virt_addr[0] = reinterpret_cast<uintptr_t>(mem);
    f.virt_addr[1] = f.virt_addr[0] + 64 * 48;
    return info;
  }
  void* mem = nullptr;
};

TEST_F(ManagersCapiTest, APooledJpegChannelEncodesThroughTheJpegManager) {
  const ko_venc_chn_attr attr = EncodeAttr(KO_PT_JPEG, 1);
  if (Chip8()) {
    EXPECT_EQ(ko_mpi_venc_create_chn(3, &attr), C(0xA0088008u));
    EXPECT_EQ(ko_mpi_venc_stop_chn(3), C(0xA0088005u)) << "the number stayed free";
    return;
  }
  ASSERT_EQ(ko_mpi_venc_create_chn(3, &attr), 0);
  EXPECT_EQ(ko_mpi_venc_create_chn(3, &attr), C(0xA0088004u));
  EXPECT_EQ(ko_mpi_venc_request_idr(3, KO_TRUE), C(0xA0088008u)) << "no IDR on a JPEG channel";
  const MediaPicture picture;
  const ko_video_frame_info frame = picture.Info();
  ASSERT_EQ(ko_mpi_venc_send_frame(3, &frame, -1), 0);
  ko_venc_pack pack{};
  ko_venc_stream stream{};
  stream.pack = &pack;
  ASSERT_EQ(ko_mpi_venc_get_stream(3, &stream, 5000), 0);
  ASSERT_EQ(stream.pack_cnt, 1u);
  // The 352-byte header, then the encoder's 74 bytes of a 64 x 48 4:2:0
  // picture, up to its end marker.
  ASSERT_EQ(pack.len, 352u + 74u);
  uint8_t head[2] = {};
  uint8_t tail[2] = {};
  ASSERT_EQ(rtMemcpy(head, sizeof(head), reinterpret_cast<void*>(static_cast<uintptr_t>(pack.addr)), sizeof(head),
                     kDeviceToHost),
            RT_ERROR_NONE);
  ASSERT_EQ(rtMemcpy(tail, sizeof(tail), reinterpret_cast<void*>(static_cast<uintptr_t>(pack.addr + pack.len - 2)),
                     sizeof(tail), kDeviceToHost),
            RT_ERROR_NONE);
  EXPECT_EQ(head[0], 0xFF);
  EXPECT_EQ(head[1], 0xD8);
  EXPECT_EQ(tail[0], 0xFF);
  EXPECT_EQ(tail[1], 0xD9);
  EXPECT_EQ(ko_mpi_venc_release_stream(3, &stream), 0);
  EXPECT_EQ(ko_mpi_venc_destroy_chn(3), 0);
  EXPECT_EQ(ko_mpi_venc_destroy_chn(3), C(0xA0088005u));
}

TEST_F(ManagersCapiTest, AnH264ChannelGoesThroughTheEncodeEngine) {
  const ko_venc_chn_attr attr = EncodeAttr(KO_PT_H264, 1024 * 1024);
  ASSERT_EQ(ko_mpi_venc_create_chn(4, &attr), 0);
  EXPECT_EQ(ko_mpi_venc_set_jpeg_param(4, nullptr), C(0xA0088006u)) << "the export refuses the null record first";
  ko_venc_jpeg_param quality{};
  quality.qfactor = 50;
  EXPECT_EQ(ko_mpi_venc_set_jpeg_param(4, &quality), C(0xA0088008u));
  ko_venc_rc_param rc{};
  rc.mode_param[0] = 7;
  EXPECT_EQ(ko_mpi_venc_set_rc_param(4, &rc), 0);
  const MediaPicture picture;
  const ko_video_frame_info frame = picture.Info();
  if (OnDevice()) {
    // The adapter's functions, with the legacy records.
    EXPECT_EQ(ko_mpi_venc_send_frame(4, &frame, 0), 0);
    ASSERT_EQ(taven_sim::Calls("KoMpiVencCreateChn").size(), 1u);
    EXPECT_EQ(taven_sim::Calls("KoMpiVencCreateChn").front().args.at(0), 4);
    EXPECT_EQ(taven_sim::Calls("KoMpiVencSetRcParam").size(), 1u);
    EXPECT_EQ(taven_sim::Calls("KoMpiVencSendFrame").size(), 1u);
  } else {
    // The agent keeps the channel and answers a frame with one stream.
    ASSERT_TRUE(taven_sim::VencAgentChannelOf(0, 4).has_value());
    ASSERT_EQ(ko_mpi_venc_send_frame(4, &frame, 0), 0);
    ko_venc_pack pack{};
    ko_venc_stream stream{};
    stream.pack = &pack;
    stream.pack_cnt = 1;
    ASSERT_EQ(ko_mpi_venc_get_stream(4, &stream, 5000), 0);
    EXPECT_EQ(stream.pack_cnt, 1u);
    EXPECT_EQ(pack.len, 1024u);
    EXPECT_EQ(taven_sim::VencAgentChannelOf(0, 4)->outstanding, 1u);
    EXPECT_EQ(ko_mpi_venc_release_stream(4, &stream), 0);
    EXPECT_EQ(taven_sim::VencAgentChannelOf(0, 4)->outstanding, 0u);
  }
  EXPECT_EQ(ko_mpi_venc_destroy_chn(4), 0);
  if (!OnDevice()) EXPECT_FALSE(taven_sim::VencAgentChannelOf(0, 4).has_value());
  EXPECT_EQ(ko_mpi_venc_send_frame(4, &frame, 0), C(0xA0088005u));
}

// A destroy that meets a channel whose create still runs in its engine (the
// video proxy, held here in its device query after the router recorded the
// channel) is refused as not created, reaches no engine and leaves the
// router's entry to the create. The channel the create then makes stays
// reachable, and its own destroy succeeds.
TEST_F(ManagersCapiTest, ADestroyMeetingACreateStillInItsEngineLeavesTheChannelToTheCreate) {
  if (OnDevice()) GTEST_SKIP() << "the engines of host run mode";
  const ko_vdec_chn_attr decode = Attr(KO_PT_H264);
  const ko_venc_chn_attr encode = EncodeAttr(KO_PT_H264, 1024 * 1024);
  const struct {
    const char* name;
    std::function<int32_t()> create;
    std::function<int32_t()> destroy;
    uint32_t destroyType;  // the proxy's request
    int32_t unexist;
  } cases[] = {
      {"decode", [&] { return ko_mpi_vdec_create_chn(6, &decode); }, [] { return ko_mpi_vdec_destroy_chn(6); }, 4,
       C(0xA0058005u)},
      {"encode", [&] { return ko_mpi_venc_create_chn(6, &encode); }, [] { return ko_mpi_venc_destroy_chn(6); }, 2002,
       C(0xA0088005u)},
  };
  const auto destroysSent = [](uint32_t type) {
    size_t sent = 0;
    for (const taven_sim::HdcRequest& request : taven_sim::HdcRequests()) sent += request.type == type ? 1 : 0;
    return sent;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t queries = taven_sim::CallCount("tvlrtGetDevice");
    taven_sim::BlockCalls("tvlrtGetDevice");
    std::future<int32_t> creating = std::async(std::launch::async, c.create);
    ovra_test::WaitForCallAfter("tvlrtGetDevice", queries);
    const size_t sent = destroysSent(c.destroyType);
    const int32_t refused = c.destroy();
    taven_sim::Release("tvlrtGetDevice");
    EXPECT_EQ(refused, c.unexist);
    EXPECT_EQ(destroysSent(c.destroyType), sent) << "the destroy reached no engine";
    ASSERT_EQ(creating.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(creating.get(), 0);
    EXPECT_EQ(c.destroy(), 0) << "the created channel is reachable";
    EXPECT_EQ(c.destroy(), c.unexist);
  }
}

TEST_F(ManagersCapiTest, ABridgeJpegChannelIsDestroyedThroughItsExport) {
  const ko_venc_chn_attr attr = EncodeAttr(KO_PT_JPEG, 0);
  int32_t chn = -1;
  if (Chip8()) {
    // The bridge answers in the descriptor library's codes.
    EXPECT_EQ(ko_mpi_jpege_create_chn_for_tvl(&chn, &attr), ovra::KoMpiToTvlErrCode(0xA0088008u));
    return;
  }
  ASSERT_EQ(ko_mpi_jpege_create_chn_for_tvl(&chn, &attr), 0);
  ASSERT_GE(chn, 0);
  EXPECT_EQ(ko_mpi_jpege_destroy_chn_for_tvl(chn), 0);
  int32_t again = -1;
  ASSERT_EQ(ko_mpi_jpege_create_chn_for_tvl(&again, &attr), 0);
  EXPECT_EQ(again, chn) << "its number is free again";
  EXPECT_EQ(ko_mpi_jpege_destroy_chn_for_tvl(again), 0);
}

TEST_F(ManagersCapiTest, ModuleParametersByModuleType) {
  ko_venc_mod_param param{};
  param.mod_type = 4;
  EXPECT_EQ(ko_mpi_venc_set_mod_param(&param), Chip8() ? C(0xA0088008u) : 0);
  param.mod_type = 5;
  EXPECT_EQ(ko_mpi_venc_get_mod_param(&param), C(0xA0088008u));
  param.mod_type = 1;
  EXPECT_EQ(ko_mpi_venc_set_mod_param(&param), 0) << "the video engine's";
}

}  // namespace
