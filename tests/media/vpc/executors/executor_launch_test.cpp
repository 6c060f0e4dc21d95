// The crop, resize, paste and border executor and the resize-split executor
// launched through the vision processor on the simulated device of the chip
// the process runs: the nodes the command-list driver walked, the batches of
// a batch task, the stripes of wide outputs (also on the graph path, in the
// caller's buffer) and a refused request that launches nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/Sqe.h"
#include "executor_test_support.h"
#include "processor_fixture.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/executors/ResizeSplitExecutor.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace {

using namespace processor_test;
using Ovra::Vpc::CropResizePaddingPasteExecutor;
using executor_test::Crop;

// Element types of a vision node.
constexpr uint16_t kPreCropElement = 11;
constexpr uint16_t kResize0Element = 13;
// The code is above INT32_MAX, so it is written as an unsigned literal and cast to the signed type
// it is compared in.
constexpr int32_t kBadAddress = static_cast<int32_t>(0xA0078011u);

// The base clears the checker's recorded status in SetUp, so a code read in a test was left by
// that test's own requests.
class ExecutorLaunchTest : public executor_test::PicturesTest<ProcessorTest> {
 protected:
  // The list of the last command-list request, which must have succeeded.
  ListView LastList() {
    const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
    EXPECT_FALSE(requests.empty());
    // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a value, so
    // the empty case has to leave before back() is called.
    if (requests.empty()) return {};
    EXPECT_EQ(requests.back().answer, 0);
    // The bytes are kept in the fixture because the view's elements are located by offset: the
    // tests pass lastTlv_ with an element's offset to ReadAt. The next call replaces them, so
    // payloads must be read before another list is fetched.
    lastTlv_ = requests.back().tlv;
    return ReadList(lastTlv_);
  }

  // The split fields of every node's scaler 0 in the list `bytes`.
  static std::vector<Ovra::Vpc::SplitPara> Stripes(const ListView& view, const std::vector<uint8_t>& bytes) {
    std::vector<Ovra::Vpc::SplitPara> stripes;
    for (size_t i = 0; i < view.nodeElements.size(); ++i) {
      const ListView::Element* resize = view.Find(i, kResize0Element);
      EXPECT_NE(resize, nullptr) << "node " << i;
      // A node without scaler 0 is skipped after its failure is recorded, so the result then has
      // fewer entries than the list has nodes.
      if (resize == nullptr) continue;
      const auto scaler = ReadAt<Ovra::Vpc::Resize>(bytes, resize->offset);
      EXPECT_EQ(scaler.splitEn, 1u) << "node " << i;
      stripes.push_back(scaler.split);
    }
    return stripes;
  }

  std::vector<uint8_t> lastTlv_;
};

TEST_F(ExecutorLaunchTest, ACropResizeOfThreeRegionsIsOneBatchOfThreeNodes) {
  const int32_t chn = NewChannel();
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_crop_region crops[] = {Crop(0, 0, 200, 100), Crop(100, 50, 320, 240), Crop(300, 200, 64, 64)};
  const uint32_t sizes[][2] = {{100, 50}, {160, 120}, {128, 128}};
  // The vector value-initialises its regions, so the fields not set below are zero.
  std::vector<ko_vpc_crop_resize_region> regions(3);
  for (uint32_t i = 0; i < 3; ++i) {
    regions[i].dest_pic_info = Pic(12, sizes[i][0], sizes[i][1]);
    regions[i].crop_region = crops[i];
    regions[i].resize_info = {sizes[i][0], sizes[i][1], 0};
  }
  CropResizePaddingPasteExecutor executor(src);
  ASSERT_TRUE(executor.SetCropResizePara(regions.data(), 3));
  uint32_t taskId = 0;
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
    const auto window = ReadAt<Ovra::Vpc::Crop>(lastTlv_, crop->offset);
    // The last column and row belong to the window, hence the + 1: columns 100 to 419 are 419 -
    // 100 + 1 = 320 wide.
    EXPECT_EQ(window.lastCol - window.firstCol + 1, crops[i].crop_width);
    EXPECT_EQ(window.lastRow - window.firstRow + 1, crops[i].crop_height);
    const auto scaler = ReadAt<Ovra::Vpc::Resize>(lastTlv_, resize->offset);
    // The scaler takes in exactly what the crop of the same node lets through, not the size of the
    // source picture.
    EXPECT_EQ(scaler.inWidth, crops[i].crop_width);
    EXPECT_EQ(scaler.inHeight, crops[i].crop_height);
    EXPECT_EQ(scaler.outWidth, sizes[i][0]);
    EXPECT_EQ(scaler.outHeight, sizes[i][1]);
  }
}

TEST_F(ExecutorLaunchTest, ABatchPasteOfTwentyThreeRegionsIsSplitIntoItsTaskGroups) {
  // The regions are shared out evenly and the remainder goes one each to the leading groups: 23
  // over 10 is 2 with 3 left, so three groups get 3 nodes, and 23 over 2 is 12 and 11.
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
  // The counts must add up to the number of regions, 13 + 10 = 23. With two groups the expected
  // split is 12 and 11 rather than 13 and 10, so groups are cut by node count and not by source.
  const uint32_t counts[] = {13, 10};
  std::vector<ko_vpc_crop_resize_paste_region> regions(23);
  for (uint32_t i = 0; i < 23; ++i) {
    regions[i].dest_pic_info = Pic(1, 64, 64);
    // The last window, at i = 22, covers columns 44 to 143 and so fits the 320-wide second source
    // as well as the first.
    regions[i].crop_region = Crop(2 * i, 0, 100, 100);
    regions[i].resize_info = {32, 32, 0};
    // The pasted picture ends at 16 + 32 = 48, inside the 64 x 64 destination.
    regions[i].dest_top_offset = 16;
    regions[i].dest_left_offset = 16;
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.groups);
    // Each case has its own executor, so nothing configured for the previous group number carries
    // over; the channel is shared, and LastList picks the newest request.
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

// Inputs and outputs of the stripes, left and right.
std::vector<std::vector<uint32_t>> Columns(const std::vector<Ovra::Vpc::SplitPara>& stripes) {
  std::vector<std::vector<uint32_t>> columns;
  for (const Ovra::Vpc::SplitPara& s : stripes) columns.push_back({s.inLeft, s.inRight, s.outLeft, s.outRight});
  return columns;
}

TEST_F(ExecutorLaunchTest, AWideGraphCropResizeIsThreeStripeNodesInTheCallersBuffer) {
  const ko_vpc_pic_info src = Pic(1, 1000, 500);
  ko_vpc_crop_resize_region region{};
  region.dest_pic_info = Pic(1, 8000, 600);
  region.crop_region = Crop(0, 0, 1000, 500);
  region.resize_info = {8000, 600, 0};
  CropResizePaddingPasteExecutor executor(src);
  // Ten groups are asked for, but the one region still makes a single batch, and its three stripes
  // stay together in it.
  executor.SetTaskGroupNum(10);
  // It starts as false so that the assertion below shows that the setter raised it; the same flag
  // is then handed on when the list is built.
  bool split = false;
  ASSERT_TRUE(executor.SetBatchCropResizeParaForGraph(&region, 1, split));
  ASSERT_TRUE(split);
  std::vector<uint8_t> buffer(3 * 8192);
  uint32_t words[Ovra::Sqe::kWordCount] = {};
  ASSERT_EQ(processor->CreateTlvListForOpKernel(executor, words, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                                split),
            0u);
  // The list's length comes from the words the call filled in, since the buffer may be larger than
  // the list written to it.
  const ListView view = ReadList(buffer.data(), words[Ovra::Sqe::kWordTlvSize]);
  EXPECT_EQ(view.nodes, 3u);
  EXPECT_EQ(view.batchNodes, (std::vector<uint16_t>{3}));
  // The outputs join without gap or overlap: 2666, 2666 and 2668 columns make 8000. The inputs
  // overlap at each seam, by columns 324 to 343 and 658 to 675, around the places the seams map
  // to: output column 2666 is 2666 / 8, about 333, in the source.
  EXPECT_EQ(Columns(Stripes(view, buffer)),
            (std::vector<std::vector<uint32_t>>{{0, 343, 0, 2665}, {324, 675, 2666, 5331}, {658, 999, 5332, 7999}}));
  // The address is split over two words, low half first. The high word is widened before the
  // shift, because shifting a 32-bit value by 32 is undefined: low 0x1000 and high 0x2 give
  // 0x200001000. The test has to free this block itself.
  void* readOnly = reinterpret_cast<void*>(static_cast<uintptr_t>(
      words[Ovra::Sqe::kWordCmdListAddr] | static_cast<uint64_t>(words[Ovra::Sqe::kWordCmdListAddr + 1]) << 32));
  EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(readOnly), 0);
}

TEST_F(ExecutorLaunchTest, AWideResizeRunsAsOneTaskOfFourStripes) {
  const int32_t chn = NewChannel();
  const ko_vpc_pic_info src = Pic(1, 10000, 100);
  Ovra::Vpc::ResizeSplitExecutor executor(src, Pic(1, 5000, 50));
  ASSERT_TRUE(executor.SetUserPara(0));
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
  const ListView view = LastList();
  EXPECT_EQ(view.batchNodes, (std::vector<uint16_t>{4}));
  // Each stripe writes 1250 of the 5000 output columns. At a scale of two the first seam, output
  // column 1250, maps to input column 2500, and both neighbours read past it: the first stripe to
  // 2509, the second from 2492.
  EXPECT_EQ(Columns(Stripes(view, lastTlv_)),
            (std::vector<std::vector<uint32_t>>{
                {0, 2509, 0, 1249}, {2492, 5009, 1250, 2499}, {4992, 7509, 2500, 3749}, {7492, 9999, 3750, 4999}}));
}

// Two regions of two scaler steps each through one intermediate picture.
TEST_F(ExecutorLaunchTest, AYuvScalerBatchRunsEveryScalerStepAsANodeOfOneTask) {
  const int32_t chn = NewChannel();
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_pic_info tmp = Pic(1, 80, 80);
  const ko_vpc_pic_info* sources[] = {&src};
  const uint32_t counts[] = {2};
  std::vector<ko_vpc_crop_resize_paste_region> regions(2);
  for (uint32_t i = 0; i < 2; ++i) {
    regions[i].dest_pic_info = Pic(1, 640, 640);
    regions[i].crop_region = Crop(100 * i, 0, 20, 20);
    // Going from 20 to 320 enlarges 16 times; the 80 x 80 intermediate picture lies between the
    // two, as 20 x 4 = 80 and 80 x 4 = 320.
    regions[i].resize_info = {320, 320, 5};
  }
  CropResizePaddingPasteExecutor executor(sources, 1, counts);
  executor.SetTmpPicAddr(tmp.picture_address, tmp.picture_buffer_size, 1);
  ASSERT_TRUE(executor.SetBatchCropResizePastePara(regions.data(), counts, 1));
  uint32_t taskId = 0;
  ASSERT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
  EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
  const ListView view = LastList();
  // Two regions of two steps give four nodes, and with no group number set they form one batch.
  EXPECT_EQ(view.batchNodes, (std::vector<uint16_t>{4}));
}

TEST_F(ExecutorLaunchTest, ARefusedRequestLaunchesNothingAndLeavesTheCheckersCode) {
  const int32_t chn = NewChannel();
  (void)chn;
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_crop_resize_region region{};
  region.dest_pic_info = Pic(12, 100, 50);
  region.dest_pic_info.picture_address = 0x123456789ABCull;  // not device memory of this machine
  region.crop_region = Crop(0, 0, 200, 100);
  region.resize_info = {100, 50, 0};
  CropResizePaddingPasteExecutor executor(src);
  EXPECT_FALSE(executor.SetCropResizePara(&region, 1));
  // Reading the code also clears it, so it can be checked only once.
  EXPECT_EQ(Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet(), kBadAddress);
  // Both captures are empty although a channel was created, so neither that nor the refused setter
  // submits work to the device.
  EXPECT_TRUE(taven_sim::CmdlistRequests().empty());
  EXPECT_TRUE(taven_sim::Launches().empty());
}

}  // namespace
