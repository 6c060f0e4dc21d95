// The vision manager's resize operations: a destination sized from the
// factors (and the factors that cannot size it), the size limits of each
// form and the executor each picture width takes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "manager_test_support.h"

namespace {

using namespace manager_test;

class ResizeTest : public ChannelsTest {
 protected:
  // A picture of the given size at a device address that no check reads
  // (the size limits come first).
  static ko_vpc_pic_info Sized(uint32_t width, uint32_t height) {
    return ovra_test::Pic(1, width, height, width, height, 0x1000, width * height * 3 / 2);
  }
};

TEST_F(ResizeTest, AnEmptyDestinationIsSizedFromTheFactors) {
  const ko_vpc_pic_info src = Pic(1, 1920, 1080);
  ko_vpc_pic_info dst = Pic(1, 960, 540);
  dst.picture_width = 0;
  dst.picture_height = 0;
  ASSERT_EQ(manager->ko_mpi_vpc_resize(chn, &src, &dst, 0.5, 0.5, 0, &taskId, -1), 0);
  EXPECT_EQ(dst.picture_width, 960u);
  EXPECT_EQ(dst.picture_height, 540u);
  EXPECT_TRUE(Logged("dest_pic width or height is 0. They will be configured by fx and fy"));
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);

  // Written even when a later step refuses; a height of 100 is overwritten.
  dst.picture_width = 0;
  dst.picture_height = 100;
  EXPECT_EQ(manager->ko_mpi_vpc_resize(chn, &src, &dst, 0.25, 0.5, 7, &taskId, -1), kIllegal);
  EXPECT_EQ(dst.picture_width, 480u);
  EXPECT_EQ(dst.picture_height, 540u);

  // The low 32 bits of a size beyond 32 bits are kept.
  ko_vpc_pic_info narrow = Sized(1024, 64);
  ko_vpc_pic_info out = Sized(0, 0);
  (void)manager->ko_mpi_vpc_resize_for_tvl(tvl, &narrow, &out, 4194304.5, 1.0, 0, stream);
  EXPECT_EQ(out.picture_width, 512u);
  EXPECT_EQ(out.picture_height, 64u);
}

TEST_F(ResizeTest, FactorsThatCannotSizeTheDestinationAreRefusedBeforeEitherSideIsWritten) {
  const ko_vpc_pic_info src = Sized(1920, 1080);
  const double factors[] = {std::nan(""), std::numeric_limits<double>::infinity(), -0.5, 1e300};
  for (double f : factors) {
    SCOPED_TRACE(f);
    for (bool onWidth : {true, false}) {
      ko_vpc_pic_info dst = Sized(0, 7);
      taven_sim::ResetCaptures();
      const double fx = onWidth ? f : 0.5;
      const double fy = onWidth ? 0.5 : f;
      EXPECT_EQ(manager->ko_mpi_vpc_resize(chn, &src, &dst, fx, fy, 0, &taskId, -1), kIllegal);
      EXPECT_EQ(dst.picture_width, 0u);
      EXPECT_EQ(dst.picture_height, 7u);
      ASSERT_EQ(taven_sim::FindReports("EN0001").size(), 1u);
      EXPECT_EQ(ReportValues("EN0001").at(1), onWidth ? "param=fx" : "param=fy");
      EXPECT_EQ(manager->ko_mpi_vpc_resize_for_tvl(tvl, &src, &dst, fx, fy, 0, stream), kIllegal);
      EXPECT_EQ(dst.picture_width, 0u);
    }
  }
}

TEST_F(ResizeTest, SizeLimitsOfEachForm) {
  const struct {
    uint32_t srcW, srcH, dstW, dstH;
    const char* param;        // refused by the synchronous form; null: passes the limits
    const char* bridgeParam;  // refused by the bridge
  } cases[] = {
      {16384, 64, 4096, 64, nullptr, nullptr},
      {16385, 64, 4096, 64, "Input pic width", "input pic width"},
      {4096, 64, 16385, 64, "Output pic width", "output pic width"},
      {4096, 16385, 4096, 64, "Input pic height", nullptr},
      {4096, 64, 4096, 16385, "Output pic height", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcW) + "x" + std::to_string(c.srcH) + " to " + std::to_string(c.dstW) + "x" +
                 std::to_string(c.dstH));
    const ko_vpc_pic_info src = Sized(c.srcW, c.srcH);
    ko_vpc_pic_info dst = Sized(c.dstW, c.dstH);
    taven_sim::ResetCaptures();
    (void)manager->ko_mpi_vpc_resize(chn, &src, &dst, 0, 0, 0, &taskId, -1);
    if (c.param != nullptr) {
      EXPECT_EQ(ReportValues("EN0001"),
                (std::vector<std::string>{"value=" + std::to_string(std::max({c.srcW, c.srcH, c.dstW, c.dstH})),
                                          std::string("param=") + c.param,
                                          "reason=resize does not support larger than 16K picture"}));
    } else {
      EXPECT_FALSE(
          Logged("value [16384] for [Input pic width] is invalid. resize does not support larger than 16K "
                 "picture"));
    }
    taven_sim::ResetCaptures();
    (void)manager->ko_mpi_vpc_resize_for_tvl(tvl, &src, &dst, 0, 0, 0, stream);
    const std::vector<std::string> values = ReportValues("EN0001");
    if (c.bridgeParam != nullptr) {
      ASSERT_FALSE(values.empty());
      EXPECT_EQ(values.at(1), std::string("param=") + c.bridgeParam);
      EXPECT_EQ(values.at(2), std::string("reason=resize ") + (c.bridgeParam[0] == 'i' ? "input" : "output") +
                                  " pic width should not be larger than 16384");
    } else {
      for (const std::string& v : values) EXPECT_EQ(v.find("should not be larger than 16384"), std::string::npos);
    }
  }
}

TEST_F(ResizeTest, WidePicturesTakeTheSplitExecutor) {
  // Interpolation 7 makes each path refuse with its own text.
  const struct {
    uint32_t srcW, dstW;
    bool split;
  } cases[] = {{8192, 4096, false}, {8193, 4096, true}, {4096, 4097, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.srcW) + " to " + std::to_string(c.dstW));
    const ko_vpc_pic_info src = Pic(1, c.srcW, 64);
    ko_vpc_pic_info dst = Pic(1, c.dstW, 64);
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_resize(chn, &src, &dst, 0, 0, 7, &taskId, -1), kIllegal);
    EXPECT_TRUE(Logged(c.split ? "set resize split user para fail, please check."
                               : "set resize user para fail, please check."));
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_resize_for_tvl(tvl, &src, &dst, 0, 0, 7, stream), kIllegal);
    EXPECT_TRUE(Logged(c.split ? "Set resize split user para fail, please check."
                               : "Set resize user para fail, please check."));
    // Interpolation 5 in the bridge: the split executor comes before the
    // YUV scaler and refuses it for a wide picture; a narrow picture takes
    // the scaler (kernel format 48).
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    const int32_t ret = manager->ko_mpi_vpc_resize_for_tvl(tvl, &src, &dst, 0, 0, 5, stream);
    const bool splitRefused = Logged("Set resize split user para fail, please check.");
    EXPECT_EQ(splitRefused, c.split);
    if (c.split) {
      EXPECT_EQ(ret, kIllegal);
      const std::vector<std::string> values = ReportValues("EN0001");
      ASSERT_GE(values.size(), 2u);
      EXPECT_EQ(values[0], "value=5");
      EXPECT_EQ(values[1], "param=resizePara interpolation");
      EXPECT_TRUE(LaunchStreams().empty());
    } else {
      EXPECT_EQ(ret, 0);
      EXPECT_EQ(LastKernel(), 48u) << "the YUV scaler";
    }
  }
  // The plain resize and the scaler both launch on the bridge, each on its
  // own road: the resize kernel of a YUV pair (49), or the YUV scaler (48).
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info dst = Pic(1, 320, 240);
  const std::pair<uint32_t, uint32_t> roads[] = {{0u, 49u}, {5u, 48u}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.first);
    taven_sim::ResetDeviceCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_resize_for_tvl(tvl, &src, &dst, 0, 0, road.first, stream), 0);
    EXPECT_EQ(LaunchStreams(), std::vector<void*>{stream});
    EXPECT_EQ(LastKernel(), road.second);
  }
  // The synchronous form takes 0 and 1 only.
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_resize(chn, &src, &dst, 0, 0, 5, &taskId, -1), kIllegal);
  EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
}

}  // namespace
