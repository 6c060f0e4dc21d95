// The vision manager's flip, rotation and blending: the checks each flip
// step makes, the executor a rotation takes by angle and chip type, the one
// refusal text of every rotation, and which source the blend takes for its
// base.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "manager_test_support.h"

namespace {

using namespace manager_test;

class FlipBlendTest : public ChannelsTest {
 protected:
  static ko_rotation Angle(uint32_t value) { return static_cast<ko_rotation>(value); }
  static ko_flip_mode Mode(uint32_t value) { return static_cast<ko_flip_mode>(value); }
  static uint32_t Chip() { return ovra::PlatformInfo::Instance().GetChipType(); }
  // The "param=" of the first "EN0001" report.
  static std::string RefusedParam() {
    const std::vector<std::string> values = ReportValues("EN0001");
    return values.size() < 2 ? std::string() : values[1];
  }
};

TEST_F(FlipBlendTest, AFlipChecksFormatsThenPicturesThenTheMode) {
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  for (uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    ko_flip_param flip{src, Pic(1, 640, 480), Mode(mode)};
    ASSERT_EQ(manager->ko_mpi_vpc_flip(chn, &flip, &taskId, -1), 0);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  }
  // Formats: the executor's own refusal, no line of the manager's.
  ko_flip_param otherFormat{src, Pic(2, 640, 480), KO_FLIP_HORIZONTAL};
  taven_sim::ResetCaptures();
  taven_sim::ResetDeviceCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_flip(chn, &otherFormat, &taskId, -1), kIllegal);
  EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN0001"});
  EXPECT_EQ(Errors().size(), 1u);
  // Pictures of differing sizes.
  ko_flip_param otherSize{src, Pic(1, 320, 480), KO_FLIP_HORIZONTAL};
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_flip(chn, &otherSize, &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("Check flip user para fail, please check."));
  // Mode 3 passes the picture checks.
  ko_flip_param mode3{src, Pic(1, 640, 480), Mode(3)};
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_flip(chn, &mode3, &taskId, -1), kIllegal);
  EXPECT_FALSE(Logged("Check flip user para fail, please check."));
  EXPECT_TRUE(Logged("set flip user para fail, please check."));
  EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
  EXPECT_EQ(CmdlistCount(), 0u);
}

TEST_F(FlipBlendTest, TheAngleAndTheChipTypeChooseTheRotationsExecutor) {
  const bool rotationUnit = Chip() != ovra::kChipTarnV2;
  // Format 3 neither the flip, nor the rotation unit, nor the warp takes:
  // each refuses it in its own words.
  const std::string quarterTurnReason = rotationUnit ? "reason=src pic format[3] not supported."
                                                     : "reason=input pic format [3] not supported.";
  const struct {
    uint32_t angle;
    bool turned;  // a destination of the transposed size
    std::vector<std::string> refusal;
  } cases[] = {
      {1, false, {"value=3", "param=srcPic_ picture_format"}},
      {0, true, {"value=3", "param=srcPic picture_format", quarterTurnReason}},
      {2, true, {"value=3", "param=srcPic picture_format", quarterTurnReason}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.angle);
    const ko_vpc_pic_info src = Pic(3, 64, 32);
    ko_rotate_param rotate{src, c.turned ? Pic(3, 32, 64) : Pic(3, 64, 32), Angle(c.angle)};
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_rotate(chn, &rotate, &taskId, -1), kIllegal);
    std::vector<std::string> refusal = ReportValues("EN0001");
    refusal.resize(std::min(refusal.size(), c.refusal.size()));
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_TRUE(Logged("set rotate para fail, angle:" + std::to_string(c.angle) + ", please check."));
  }
  // Launched: the half turn everywhere, the quarter turns on the rotation
  // unit or, on chip type 5, through the warp (a format of its single-pass
  // pairs).
  const uint32_t format = rotationUnit ? 1 : 12;
  const uint32_t halfTurnFormat = rotationUnit ? 1 : 1012;
  ko_rotate_param half{Pic(halfTurnFormat, 640, 480), Pic(halfTurnFormat, 640, 480), KO_ROTATION_180};
  ASSERT_EQ(manager->ko_mpi_vpc_rotate(chn, &half, &taskId, -1), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  for (ko_rotation angle : {KO_ROTATION_90, KO_ROTATION_270}) {
    SCOPED_TRACE(angle);
    ko_rotate_param quarter{Pic(format, 640, 480), Pic(format, 480, 640), angle};
    taven_sim::ResetCaptures();
    ASSERT_EQ(manager->ko_mpi_vpc_rotate(chn, &quarter, &taskId, -1), 0);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
    EXPECT_EQ(LastRequest().nodes, 1u);
    EXPECT_TRUE(Errors().empty());
  }
  // Angle 3 reaches the rotation unit or the warp, which refuses it.
  ko_rotate_param angle3{Pic(format, 640, 480), Pic(format, 480, 640), Angle(3)};
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_rotate(chn, &angle3, &taskId, -1), kIllegal);
  EXPECT_EQ(
      ReportValues("EN0001"),
      (std::vector<std::string>{"value=3", "param=angle", "reason=not support rotate angle 3, should be 0, 1, or 2."}));
  EXPECT_TRUE(Logged("set rotate para fail, angle:3, please check."));
  const std::string text = InnerReportText();
  EXPECT_EQ(
      text.rfind("set rotate para fail, angle:3, please check.[FUNC:ko_mpi_vpc_rotate][FILE:VpcManagerFlip.cpp]", 0),
      0u)
      << text;
  if (rotationUnit) return;
  // A warp the rotation checks pass but the warp refuses: its own internal
  // error line, then the manager's.
  ko_rotate_param tooWide{Pic(12, 4100, 16), Pic(12, 16, 4100), KO_ROTATION_90};
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_rotate(chn, &tooWide, &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("set warp affine param failed."));
  EXPECT_TRUE(Logged("set rotate para fail, angle:0, please check."));
}

TEST_F(FlipBlendTest, ElementZeroIsTheBlendsBaseWhateverTheSizes) {
  const ko_vpc_pic_info base = Pic(12, 640, 480);
  const ko_vpc_pic_info layer = Pic(12, 320, 240);
  ko_vpc_pic_info dst = Pic(12, 640, 480);
  ko_vpc_blending_config config{};
  config.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
  config.left_offset = 16;
  config.add_weight = {0.5F, 0.5F, 0.0F};
  const ko_vpc_pic_info* sources[] = {&base, &layer};
  ASSERT_EQ(manager->ko_mpi_vpc_blending(chn, sources, 2, &config, &dst, &taskId, -1), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  // Swapped: the small picture is the base, which the destination's size
  // does not match.
  const ko_vpc_pic_info* swapped[] = {&layer, &base};
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_blending(chn, swapped, 2, &config, &dst, &taskId, -1), kIllegal);
  EXPECT_TRUE(Logged("set blend user para fail, please check."));
  EXPECT_EQ(CmdlistCount(), 1u);
}

}  // namespace
