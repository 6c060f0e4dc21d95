// The crop, resize, paste and border executor launched through the vision
// processor on the simulated device of the chip the process runs: the nodes
// the command-list driver walked, the batches of a batch task and a refused
// request that launches nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/VpcCfgPayload.h"
#include "executor_test_support.h"
#include "processor_fixture.h"
#include "vpc/CropResizePaddingPasteExecutor.h"
#include "vpc/VpcTaskParaChecker.h"

namespace {

using namespace processor_test;
using Ovra::Vpc::CropResizePaddingPasteExecutor;
using executor_test::Crop;

// Element types of a vision node.
constexpr uint16_t kPreCropElement = 11;
constexpr uint16_t kResize0Element = 13;
// The code has its top bit set and does not fit a positive int32_t, so it is cast to compare equal
// to the signed value the checker returns.
constexpr int32_t kBadAddress = static_cast<int32_t>(0xA0078011u);

class ExecutorLaunchTest : public ProcessorTest {
 protected:
  // The checker's code outlives a test. Reading it also clears it, so the refusal test cannot see
  // a code left by an earlier one.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcessorTest::SetUp());
    (void)Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
  }
  // The pictures are released before the base fixture is torn down. Left to the destructor, they
  // would go only afterwards, since gtest destroys the fixture after TearDown.
  void TearDown() override {
    pictures_.reset();
    ProcessorTest::TearDown();
  }

  ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height) {
    return pictures_->Pic(format, width, height);
  }

  // The list of the last command-list request, which must have succeeded.
  ListView LastList() {
    const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
    // EXPECT with an early return is used because gtest's ASSERT macros work only in functions
    // returning void. With no request the caller gets an empty view and its own checks fail.
    EXPECT_FALSE(requests.empty());
    if (requests.empty()) return {};
    EXPECT_EQ(requests.back().answer, 0);
    // The bytes are kept in the fixture because the view holds offsets into them, which tests
    // resolve later with ReadAt.
    lastTlv_ = requests.back().tlv;
    return ReadList(lastTlv_);
  }

  std::vector<uint8_t> lastTlv_;

 private:
  std::unique_ptr<executor_test::DevicePictures> pictures_ = std::make_unique<executor_test::DevicePictures>();
};

TEST_F(ExecutorLaunchTest, ACropResizeOfThreeRegionsIsOneBatchOfThreeNodes) {
  const int32_t chn = NewChannel();
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  // The three regions cover different cases: the first is halved from 200 x 100 to 100 x 50, the
  // second is halved from an inner window, and the third is enlarged from 64 x 64 to 128 x 128.
  const ko_vpc_crop_region crops[] = {Crop(0, 0, 200, 100), Crop(100, 50, 320, 240), Crop(300, 200, 64, 64)};
  const uint32_t sizes[][2] = {{100, 50}, {160, 120}, {128, 128}};
  std::vector<ko_vpc_crop_resize_region> regions(3);
  for (uint32_t i = 0; i < 3; ++i) {
    regions[i].dest_pic_info = Pic(12, sizes[i][0], sizes[i][1]);
    regions[i].crop_region = crops[i];
    regions[i].resize_info = {sizes[i][0], sizes[i][1], 0};
  }
  CropResizePaddingPasteExecutor executor(src);
  ASSERT_TRUE(executor.SetCropResizePara(regions.data(), 3));
  uint32_t taskId = 0;
  // The launch fills in taskId, and GetResult needs that number on the same channel.
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);

  const ListView view = LastList();
  EXPECT_EQ(view.batches, 1u);
  EXPECT_EQ(view.batchNodes, (std::vector<uint16_t>{3}));
  ASSERT_EQ(view.nodeElements.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const ListView::Element* crop = view.Find(i, kPreCropElement);
    const ListView::Element* resize = view.Find(i, kResize0Element);
    ASSERT_NE(crop, nullptr);
    ASSERT_NE(resize, nullptr);
    // First and last column are both inside the window, hence the + 1: a crop 64 wide that starts
    // at column 300 ends at 363.
    const auto window = ReadAt<Ovra::Vpc::Crop>(lastTlv_, crop->offset);
    EXPECT_EQ(window.lastCol - window.firstCol + 1, crops[i].crop_width);
    EXPECT_EQ(window.lastRow - window.firstRow + 1, crops[i].crop_height);
    // The scaler's input must be the size of the crop, not of the 640 x 480 source, since it works
    // on what the crop lets through.
    const auto scaler = ReadAt<Ovra::Vpc::Resize>(lastTlv_, resize->offset);
    EXPECT_EQ(scaler.inWidth, crops[i].crop_width);
    EXPECT_EQ(scaler.inHeight, crops[i].crop_height);
    EXPECT_EQ(scaler.outWidth, sizes[i][0]);
    EXPECT_EQ(scaler.outHeight, sizes[i][1]);
  }
}

TEST_F(ExecutorLaunchTest, ABatchPasteOfTwentyThreeRegionsIsSplitIntoItsTaskGroups) {
  // The remainder goes to the first groups, one region each: 23 over 10 groups is 2 each with 3
  // left over, so three groups of 3 and seven of 2. Over 2 groups it is 12 and 11, which shows
  // that the groups do not follow the 13 and 10 regions of the two sources.
  const struct {
    uint32_t groups;
    std::vector<uint16_t> batchNodes;
  } cases[] = {
      {10, {3, 3, 3, 2, 2, 2, 2, 2, 2, 2}},
      {2, {12, 11}},
  };
  const int32_t chn = NewChannel();
  const ko_vpc_pic_info first = Pic(1, 640, 480);
  const ko_vpc_pic_info second = Pic(1, 320, 240);
  const ko_vpc_pic_info* sources[] = {&first, &second};
  const uint32_t counts[] = {13, 10};
  // One flat array serves both sources: the first 13 regions belong to the first picture and the
  // other 10 to the second, as counts says.
  std::vector<ko_vpc_crop_resize_paste_region> regions(23);
  for (uint32_t i = 0; i < 23; ++i) {
    regions[i].dest_pic_info = Pic(1, 64, 64);
    // The last crop starts at column 44 and ends before 144, so each of them fits in the smaller
    // 320 x 240 source as well.
    regions[i].crop_region = Crop(2 * i, 0, 100, 100);
    regions[i].resize_info = {32, 32, 0};
    // A 32 x 32 result at offset 16 in a 64 x 64 picture leaves a border of 16 on all sides.
    regions[i].dest_top_offset = 16;
    regions[i].dest_left_offset = 16;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.groups);
    // Each case builds its own executor, so that the group count and the regions of one do not
    // carry over to the next.
    CropResizePaddingPasteExecutor executor(sources, 2, counts);
    executor.SetTaskGroupNum(c.groups);
    ASSERT_TRUE(executor.SetBatchCropResizePastePara(regions.data(), counts, 2));
    uint32_t taskId = 0;
    ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
    EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
    const ListView view = LastList();
    EXPECT_EQ(view.batchNodes, c.batchNodes);
    EXPECT_EQ(view.nodes, 23u);
  }
}

TEST_F(ExecutorLaunchTest, ARefusedRequestLaunchesNothingAndLeavesTheCheckersCode) {
  const int32_t chn = NewChannel();
  (void)chn;
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_crop_resize_region region{};
  region.dest_pic_info = Pic(12, 100, 50);
  // The region is otherwise a valid one, so the refusal can only come from the address.
  region.dest_pic_info.picture_address = 0x123456789ABCull;  // not device memory of this machine
  region.crop_region = Crop(0, 0, 200, 100);
  region.resize_info = {100, 50, 0};
  CropResizePaddingPasteExecutor executor(src);
  // The refusal comes while the parameters are set, before any launch is tried. The caller gets
  // only false here; the reason is the code kept by the checker.
  EXPECT_FALSE(executor.SetCropResizePara(&region, 1));
  EXPECT_EQ(Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet(), kBadAddress);
  // Neither the command-list path nor the ordinary launch path may have been used.
  EXPECT_TRUE(taven_sim::CmdlistRequests().empty());
  EXPECT_TRUE(taven_sim::Launches().empty());
}

}  // namespace
