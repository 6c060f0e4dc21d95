// The encode channel router over the encode proxy in host run mode: an
// H.264 channel created through the router reaches the agent over the
// host-device channel; a refused create leaves the entry free.
#include <cstdint>

#include "hdc_post_fixture.h"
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
  // The proxy's create first asks the system module for the channel's
  // output buffer; until the system manager serves device memory on this
  // chip type it answers 0xA008800C, which the router passes on after
  // freeing the entry.
  const uint32_t ret = static_cast<uint32_t>(router.ko_mpi_venc_create_chn(5, &attr, nullptr));
  EXPECT_EQ(taven_sim::CountLogs("start to create chan"), 1u);
  int32_t type = 0;
  ASSERT_EQ(router.GetChnlType(5, type), 0);
  if (ret == 0) {
    EXPECT_TRUE(taven_sim::VencAgentChannelOf(0, 5).has_value()) << "the agent keeps the channel";
    const std::vector<taven_sim::HdcRequest> requests = taven_sim::HdcRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().chnl, 5u);
    EXPECT_EQ(type, 96);
  } else {
    EXPECT_EQ(ret, 0xA008800Cu);
    EXPECT_EQ(taven_sim::CountLogs("ko_mpi_ovra_malloc ret:"), 1u) << "the proxy's own refusal";
    EXPECT_EQ(type, 2001);
  }
  // The router's destroy keeps its default for now.
  EXPECT_EQ(static_cast<uint32_t>(router.ko_mpi_venc_destroy_chn(5)), 0xA0088008u);
}

}  // namespace
}  // namespace ovra_test
