// The encode channel router over the encode proxy in host run mode: an
// H.264 channel created through the router reaches the agent over the
// host-device channel and its destroy frees the entry; a refused create
// leaves the entry free.
#include <cstdint>

#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "ko_mpi_for_tvl.h"
#include "ko_mpi_venc.h"
#include "managers/VencManager.h"
#include "taven_sim/hdc.h"

namespace ovra_test {
namespace {

class VencRouterProxyTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_TRUE(hdc_->Connect(0));
    taven_sim::ResetCaptures();
  }
};

TEST_F(VencRouterProxyTest, VideoCreateReachesTheProxy) {
  ovra::VencManager router;  // the proxy of host run mode
  ASSERT_EQ(router.InitVenc(0), 0);
  ko_venc_chn_attr attr{};
  attr.venc_attr.type = KO_PT_H264;
  attr.venc_attr.max_pic_width = 1920;
  attr.venc_attr.max_pic_height = 1080;
  attr.venc_attr.pic_width = 1920;
  attr.venc_attr.pic_height = 1080;
  attr.venc_attr.buf_size = 1024 * 1024;
  attr.rc_mode = 1;
  ASSERT_EQ(router.ko_mpi_venc_create_chn(5, &attr, nullptr), 0);
  EXPECT_EQ(taven_sim::CountLogs("start to create chan"), 1u);
  EXPECT_TRUE(taven_sim::VencAgentChannelOf(0, 5).has_value()) << "the agent keeps the channel";
  const std::vector<taven_sim::HdcRequest> requests = taven_sim::HdcRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().chnl, 5u);
  int32_t type = 0;
  ASSERT_EQ(router.GetChnlType(5, type), 0);
  EXPECT_EQ(type, 96);

  // A refusal of the proxy frees the entry.
  taven_sim::FailCalls("rtMalloc", 1, 207001);
  EXPECT_EQ(static_cast<uint32_t>(router.ko_mpi_venc_create_chn(6, &attr, nullptr)), 0xA008800Cu);
  ASSERT_EQ(router.GetChnlType(6, type), 0);
  EXPECT_EQ(type, 2001);
  // The destroy reaches the agent and frees the entry.
  EXPECT_EQ(router.ko_mpi_venc_destroy_chn(5), 0);
  EXPECT_FALSE(taven_sim::VencAgentChannelOf(0, 5).has_value());
  ASSERT_EQ(router.GetChnlType(5, type), 0);
  EXPECT_EQ(type, 2001);
}

// The device destroys the channel but the first destroy's answer is lost to
// the host (21, as after its 30 s wait): the router keeps the channel and
// the proxy its slot and buffer, so that the destroy can be repeated. The
// repeat meets a device that holds no such channel: the proxy lets its side
// go too and the router frees the number, so that it can be created again
// (not "channel exist"), and each buffer goes back once.
TEST_F(VencRouterProxyTest, ADestroyRepeatedAfterALostAnswerFreesTheNumberOnEveryLayer) {
  ovra::VencManager router;
  ASSERT_EQ(router.InitVenc(0), 0);
  ko_venc_chn_attr attr{};
  attr.venc_attr.type = KO_PT_H264;
  attr.venc_attr.max_pic_width = 1920;
  attr.venc_attr.buf_size = 1024 * 1024;
  ASSERT_EQ(router.ko_mpi_venc_create_chn(5, &attr, nullptr), 0);
  const uint64_t first = taven_sim::VencAgentChannelOf(0, 5)->buffer;

  taven_sim::ScriptHdcReply(Reply(2002, 21));
  EXPECT_EQ(static_cast<uint32_t>(router.ko_mpi_venc_destroy_chn(5)), 0xA0088015u);
  EXPECT_FALSE(taven_sim::VencAgentChannelOf(0, 5).has_value()) << "the device let it go";
  int32_t type = 0;
  ASSERT_EQ(router.GetChnlType(5, type), 0);
  EXPECT_EQ(type, 96);

  // The repeat: the device holds no channel 5 and says so.
  taven_sim::ClearCalls();
  taven_sim::ScriptHdcReply(Reply(2002, 0xA0088005u));
  EXPECT_EQ(router.ko_mpi_venc_destroy_chn(5), 0);
  ASSERT_EQ(router.GetChnlType(5, type), 0);
  EXPECT_EQ(type, 2001);
  const std::vector<taven_sim::Call> freed = taven_sim::Calls("rtFree");
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(static_cast<uint64_t>(freed[0].args.at(0)), first);

  ASSERT_EQ(router.ko_mpi_venc_create_chn(5, &attr, nullptr), 0);
  const uint64_t second = taven_sim::VencAgentChannelOf(0, 5)->buffer;
  taven_sim::ClearCalls();
  EXPECT_EQ(router.ko_mpi_venc_destroy_chn(5), 0);
  ASSERT_EQ(taven_sim::Calls("rtFree").size(), 1u);
  EXPECT_EQ(static_cast<uint64_t>(taven_sim::Calls("rtFree")[0].args.at(0)), second);
}

// The bridge prediction through its export and the library's own router,
// with no system start: no channel, no device table.
TEST_F(VencRouterProxyTest, BridgePredictionThroughItsExport) {
  ko_video_frame_info frame{};
  frame.v_frame.width = 1024;
  frame.v_frame.height = 1024;
  frame.v_frame.pixel_format = KO_PIXEL_FORMAT_YUYV_PACKED_422;
  ko_venc_jpeg_param param{};
  param.qfactor = 60;
  uint32_t size = 0;
  EXPECT_EQ(ko_mpi_venc_get_jpege_predicted_size_for_tvl(&frame, &param, &size), 0);
  EXPECT_EQ(size, 4194304u);
  EXPECT_TRUE(taven_sim::Reports().empty());
}

}  // namespace
}  // namespace ovra_test
