/*
 * Covers how a resize is planned as a chain of scaler passes, then the per-mode settings of the
 * scaler. A resize that one pass can do is a single stage; a larger ratio is split, and the stages
 * are stacked so that the top one takes the source size and the bottom one gives the final size.
 * The tests go from the one-pass check to the stack, the refusal of too many splits, the stage
 * count and the arithmetic of a single split. A refused plan shows up three ways: a count of 0, an
 * error log line and a report with code EN0001.
 */
#include "vpc/config/YuvScalerConfigurator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"
#include "vpc/config/ResizeConfig.h"

namespace {

using Ovra::Vpc::ResizeConfig;
using Ovra::Vpc::ResizeMode;
using Ovra::Vpc::ResizeUnit;
using Ovra::Vpc::YuvScalerConfigurator;

class YuvScalerConfiguratorTest : public ovra_test::SimTest {
 protected:
  // The tests share one planner instance, so what a case plans has to be visible in the stack or
  // return value it gets back, not in the planner.
  const YuvScalerConfigurator& planner = YuvScalerConfigurator::GetInstance();
};

// {input width, output width, input height, output height}, top first.
std::vector<std::vector<uint32_t>> Drain(std::stack<ResizeUnit>& stack) {
  // Empties the caller's stack, so a size has to be checked before this call. The reference to the
  // top stays valid because the pop runs only after the loop body has copied its four numbers.
  std::vector<std::vector<uint32_t>> units;
  for (; !stack.empty(); stack.pop()) {
    const ResizeUnit& u = stack.top();
    units.push_back({u.inWidth, u.outWidth, u.inHeight, u.outHeight});
  }
  return units;
}

TEST_F(YuvScalerConfiguratorTest, OnePassAfterAtMostThreeHalvings) {
  // Each row is {in width, out width, in height, out height}. A pass shrinks up to four times
  // after its halvings: 1920 to 240 is eight times, so one halving to 960 leaves exactly four.
  // 1920 to 120 takes two halvings, to 480, and 1080 to 68 then has 270 left, just under 4 * 68 =
  // 272. In the last row 4 * 0x40000000 is 2^32, which is 0 in 32 bits, so the comparison needs
  // wider arithmetic.
  const struct {
    ResizeUnit unit;
    bool expected;
    const char* why;
  } cases[] = {
      {{1920, 480, 1080, 270}, true, "a quarter: no halving"},
      {{1920, 240, 1080, 135}, true, "one halving: 960 x 540 to 240 x 135"},
      {{1920, 120, 1080, 68}, true, "two halvings"},
      {{4096, 128, 4096, 128}, true, "three halvings reach 512"},
      {{4096, 64, 4096, 64}, false, "three halvings reach 512, still beyond four times 64"},
      {{19, 4, 100, 100}, false, "the first halving leaves width 8"},
      {{20, 4, 100, 100}, true, "the first halving leaves width 10"},
      {{100, 100, 11, 2}, false, "the first halving leaves height 4"},
      {{100, 400, 100, 400}, true, "four times larger"},
      {{100, 401, 100, 100}, false, "beyond four times larger: halving does not help"},
      {{0x40000000, 0x40000000, 8, 8}, true, "an unchanged size whose 32-bit products would wrap"},
  };
  for (const auto& c : cases) EXPECT_EQ(planner.CanPipeLineProcess(c.unit), c.expected) << c.why;
}

TEST_F(YuvScalerConfiguratorTest, StackHoldsStagesTopFirst) {
  // Neighbouring stages must join: the output of one is the input of the next. Enlarging 64 to
  // 1024 is sixteen times, hence two stages of four. For 4096 to 64 the top two stages are what
  // {4096, 256, 4096, 64} splits into, which is the first row of the split test below.
  const struct {
    ResizeUnit unit;
    std::vector<std::vector<uint32_t>> stages;
  } cases[] = {
      {{1920, 1280, 1080, 720}, {{1920, 1280, 1080, 720}}},
      {{64, 1024, 64, 1024}, {{64, 256, 64, 256}, {256, 1024, 256, 1024}}},
      {{4096, 64, 4096, 64}, {{4096, 256, 4096, 256}, {256, 256, 256, 64}, {256, 64, 64, 64}}},
  };
  for (const auto& c : cases) {
    std::stack<ResizeUnit> stack;
    // The count is compared before Drain, which leaves the stack empty.
    EXPECT_EQ(planner.BuildResizeParaStack(c.unit, stack), c.stages.size());
    EXPECT_EQ(Drain(stack), c.stages) << c.unit.inWidth << " x " << c.unit.inHeight;
  }
  // A plan that succeeds, even with three stages, writes no log line and no report.
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(YuvScalerConfiguratorTest, ThirdSplitIsRefusedAndReported) {
  std::stack<ResizeUnit> stack;
  // 4096 to 16 shrinks 256 times, four times more than the longest accepted plan above. The result
  // 0 marks the failure, so a caller has to go by it and not by the stack, which is not empty.
  EXPECT_EQ(planner.BuildResizeParaStack({4096, 16, 4096, 16}, stack), 0u);
  // The stages pushed before the refusal stay on the stack.
  EXPECT_EQ(stack.size(), 3u);

  const std::string reason = "Resize paramter stack size(3) should not be larger than 2!";
  EXPECT_EQ(ovra_test::LogMessages(DLOG_ERROR),
            std::vector<std::string>{"value [3] for [Resize stack size] is invalid. " + reason});
  const taven_sim::Report report = ovra_test::OnlyReport();
  EXPECT_EQ(report.code, "EN0001");
  EXPECT_EQ(ovra_test::KeyValues(report),
            (std::vector<std::string>{"value=3", "param=Resize stack size", "reason=" + reason}));
}

TEST_F(YuvScalerConfiguratorTest, LevelNumberIsTheStageCount) {
  // The arguments go input width, input height, output width, output height, unlike ResizeUnit,
  // which pairs the input and output of one direction.
  EXPECT_EQ(planner.GetYuvScalerLevelNum(1920, 1080, 1280, 720), 1u);
  EXPECT_EQ(planner.GetYuvScalerLevelNum(4096, 4096, 64, 64), 3u);
  // Checked before the refused call, so that the single EN0001 found afterwards must come from
  // that call.
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_EQ(planner.GetYuvScalerLevelNum(4096, 4096, 16, 16), 0u);
  EXPECT_EQ(taven_sim::FindReports("EN0001").size(), 1u);
}

TEST_F(YuvScalerConfiguratorTest, SplitChoosesTheIntermediateSize) {
  // The first unit is both input and output: it enters as the whole resize and returns as the
  // first stage, while the second receives the rest. Enlarging 10 to 100 is beyond four times, so
  // the middle width is 100 / 4 = 25, made even as 26. The other pair then goes by its own ratio:
  // 500 to 60 stops at 4 * 60 = 240, but 200 to 60 is within four times and goes straight to 60.
  const struct {
    bool horizontal;
    ResizeUnit first;
    std::vector<uint32_t> firstAfter, second;
  } cases[] = {
      // Dominant pair within four times: keep its smaller size, the other
      // pair goes to four times its output.
      {true, {4096, 256, 4096, 64}, {4096, 256, 4096, 256}, {256, 256, 256, 64}},
      // Dominant pair beyond four times larger: a quarter of its output,
      // rounded to even; the other pair by its own ratio.
      {true, {10, 100, 50, 500}, {10, 26, 50, 126}, {26, 100, 126, 500}},
      {true, {10, 100, 50, 60}, {10, 26, 50, 50}, {26, 100, 50, 60}},
      {true, {10, 100, 500, 60}, {10, 26, 500, 240}, {26, 100, 240, 60}},
      {true, {10, 100, 200, 60}, {10, 26, 200, 60}, {26, 100, 60, 60}},
      // The roles exchanged.
      {false, {50, 500, 10, 100}, {50, 126, 10, 26}, {126, 500, 26, 100}},
  };
  for (const auto& c : cases) {
    ResizeUnit first = c.first;
    ResizeUnit second{};
    if (c.horizontal) {
      planner.SplitHorResizeLargerThanVer(first, second);
    } else {
      planner.SplitVerResizeLargerThanHor(first, second);
    }
    const std::vector<uint32_t> firstAfter = {first.inWidth, first.outWidth, first.inHeight, first.outHeight};
    const std::vector<uint32_t> secondGot = {second.inWidth, second.outWidth, second.inHeight, second.outHeight};
    EXPECT_EQ(firstAfter, c.firstAfter);
    EXPECT_EQ(secondGot, c.second);
  }
}

TEST(ResizeConfigTest, MethodsPerMode) {
  const ResizeConfig cfg;
  // Modes 4, 102 and 0xFFFFFFFF get 0 from all three methods, so an unexpected number gives a
  // usable setting and not an error.
  const struct {
    uint32_t mode, funcType, alignMode, rndCtrl;
  } cases[] = {
      {0, 0, 0, 2}, {1, 1, 1, 2}, {2, 2, 0, 2},   {3, 3, 1, 2},   {5, 0, 0, 0},
      {100, 0, 0, 1}, {101, 1, 0, 1}, {4, 0, 0, 0}, {102, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ResizeMode mode = static_cast<ResizeMode>(c.mode);
    EXPECT_EQ(cfg.FuncType(mode), c.funcType) << "mode " << c.mode;
    EXPECT_EQ(cfg.AlignMode(mode), c.alignMode) << "mode " << c.mode;
    EXPECT_EQ(cfg.RndCtrl(mode), c.rndCtrl) << "mode " << c.mode;
  }
}

}  // namespace
