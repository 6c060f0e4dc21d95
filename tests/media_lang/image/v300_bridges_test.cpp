// A version-300 channel through the real bridges of the two shared
// libraries on the simulated machine (chip type 7): create, resize and
// destroy reach the media library's own managers.
#include <gtest/gtest.h>

#include <cstdint>

#include "sim_fixture.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_ovra.h"
#include "tvl_ovra_descriptors.h"

namespace {

// The calls go through the public C interface only, so a failure here may lie in any layer between
// it and the managers.
class V300Bridges : public ovra_test::SimTest {};

TEST_F(V300Bridges, CreateResizeDestroy) {
  // An application works on a device it has set.
  taven_sim::SetCurrentDevice(0);
  tvlovraChannelDesc* channel = tvlovraCreateChannelDesc();
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(tvlovraSetChannelDescMode(channel, 1), 0);
  const tvlovraError created = tvlovraCreateChannel(channel);
  // The error type is signed and this code has its top bit set, so it is compared as unsigned.
  // GTEST_SKIP leaves the test body at once, so the descriptor has to be destroyed before it.
  if (static_cast<uint32_t>(created) == 0xA0028008u) {
    EXPECT_EQ(tvlovraDestroyChannelDesc(channel), 0);
    GTEST_SKIP() << "the system manager does not start the media system for the descriptor library yet";
  }
  ASSERT_EQ(created, 0);
  void* in = nullptr;
  void* out = nullptr;
  // A 4:2:0 picture takes one and a half bytes per pixel: 64 x 64 x 3 / 2 = 6144 bytes for the
  // input and 32 x 32 x 3 / 2 = 1536 for the output.
  ASSERT_EQ(tvlovraMalloc(&in, 64 * 64 * 3 / 2), 0);
  ASSERT_EQ(tvlovraMalloc(&out, 32 * 32 * 3 / 2), 0);
  tvlovraPicDesc* input = tvlovraCreatePicDesc();
  tvlovraPicDesc* output = tvlovraCreatePicDesc();
  ASSERT_NE(input, nullptr);
  ASSERT_NE(output, nullptr);
  struct Side {
    tvlovraPicDesc* pic;
    void* data;
    uint32_t side;
  };
  // Both pictures are square with strides equal to their sides, so the resize halves each
  // direction and the data sizes match the two allocations exactly.
  for (const Side& s : {Side{input, in, 64}, Side{output, out, 32}}) {
    EXPECT_EQ(tvlovraSetPicDescData(s.pic, s.data), 0);
    EXPECT_EQ(tvlovraSetPicDescSize(s.pic, s.side * s.side * 3 / 2), 0);
    EXPECT_EQ(tvlovraSetPicDescFormat(s.pic, PIXEL_FORMAT_YUV_SEMIPLANAR_420), 0);
    EXPECT_EQ(tvlovraSetPicDescWidth(s.pic, s.side), 0);
    EXPECT_EQ(tvlovraSetPicDescHeight(s.pic, s.side), 0);
    EXPECT_EQ(tvlovraSetPicDescWidthStride(s.pic, s.side), 0);
    EXPECT_EQ(tvlovraSetPicDescHeightStride(s.pic, s.side), 0);
  }
  tvlovraResizeConfig* resize = tvlovraCreateResizeConfig();
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  // The call only queues the work on the stream. The buffers, picture descriptors and resize
  // configuration must stay alive until the synchronize below has returned, which is why they are
  // released after it.
  EXPECT_EQ(tvlovraVpcResizeAsync(channel, input, output, resize, stream), 0);
  EXPECT_EQ(rtStreamSynchronize(stream), RT_ERROR_NONE);
  EXPECT_EQ(tvlovraDestroyChannel(channel), 0);
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
  tvlovraDestroyResizeConfig(resize);
  tvlovraDestroyPicDesc(input);
  tvlovraDestroyPicDesc(output);
  tvlovraFree(in);
  tvlovraFree(out);
  // The channel descriptor goes last, since tvlovraDestroyChannel above still needs it.
  EXPECT_EQ(tvlovraDestroyChannelDesc(channel), 0);
}

}  // namespace
