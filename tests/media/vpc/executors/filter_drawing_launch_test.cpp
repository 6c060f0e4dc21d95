// The filter and drawing executors launched through the vision processor on
// the simulated device of chip type 7: one task each, its nodes (one per
// pass) as the command-list driver walked them and the block each node
// carries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "executor_test_support.h"
#include "processor_fixture.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/BlurExecutor.h"
#include "vpc/executors/CoverExecutor.h"
#include "vpc/executors/MosaicExecutor.h"
#include "vpc/executors/OsdExecutor.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace {

using namespace processor_test;

// Element types of a vision node.
constexpr uint16_t kMosaicElement = 25;
constexpr uint16_t kCoverElement = 26;
constexpr uint16_t kOsdElement = 27;
constexpr uint16_t kFilterElement = 32;

class FilterDrawingLaunchTest : public ProcessorTest {
 protected:
  void SetUp() override {
    // A failed base SetUp must end this one too, or the pictures below would be allocated without
    // a working device.
    ASSERT_NO_FATAL_FAILURE(ProcessorTest::SetUp());
    (void)Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
    src_ = pictures_->Pic(1, 128, 64);
    dst_ = pictures_->Pic(1, 128, 64);
  }
  void TearDown() override {
    // The pictures go first because their destructor frees device memory and expects success; left
    // to the fixture's own destructor, that would run only after the base's TearDown.
    pictures_.reset();
    ProcessorTest::TearDown();
  }

  // Launches `executor` on a new channel, waits for it and answers the list
  // the command-list driver was given.
  ListView Launch(Ovra::Vpc::OperatorExecutor& executor) {
    const int32_t chn = NewChannel();
    uint32_t taskId = 0;
    EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
    EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
    const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
    EXPECT_FALSE(requests.empty());
    // The failed expectation above does not return, so this guards the back() calls below.
    if (requests.empty()) return {};
    EXPECT_EQ(requests.back().answer, 0);
    // The view gives offsets into these bytes, so they are kept for the ReadAt calls that follow;
    // a second launch would replace them.
    tlv_ = requests.back().tlv;
    return ReadList(tlv_);
  }

  // Every node of `view` carries `element`.
  void ExpectEveryNode(const ListView& view, uint16_t element, size_t nodes) {
    EXPECT_EQ(view.batches, 1u);
    // A fatal failure leaves only this helper. The tests wrap the call in ASSERT_NO_FATAL_FAILURE
    // so that a wrong node count stops them before they look up a node by index.
    ASSERT_EQ(view.nodeElements.size(), nodes);
    for (size_t n = 0; n < nodes; ++n) EXPECT_NE(view.Find(n, element), nullptr) << "node " << n;
  }

  std::unique_ptr<executor_test::DevicePictures> pictures_ = std::make_unique<executor_test::DevicePictures>();
  ko_vpc_pic_info src_{};
  ko_vpc_pic_info dst_{};
  std::vector<uint8_t> tlv_;
};

TEST_F(FilterDrawingLaunchTest, AnErodeOfThreeIterationsIsOneTaskOfThreeFilterNodes) {
  ko_blur_param erode{};
  erode.src = src_;
  erode.dst = dst_;
  erode.kernel_width = 3;
  erode.kernel_height = 3;
  erode.anchor_x = -1;
  erode.anchor_y = -1;
  erode.iterations = 3;
  erode.border_type = KO_VPC_BORD_REPLICATE;
  Ovra::Vpc::BlurExecutor executor(src_, dst_);
  ASSERT_TRUE(executor.SetErodeParam(erode));
  const ListView view = Launch(executor);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryNode(view, kFilterElement, 3));
  // Node 2 is the last of the three iterations, and it still carries a full filter block: a kernel
  // 3 wide has radius (3 - 1) / 2 = 1.
  const auto filter = ReadAt<Ovra::Vpc::Filter>(tlv_, view.Find(2, kFilterElement)->offset);
  EXPECT_EQ(filter.enable, 1u);
  EXPECT_EQ(filter.rankType, 1u);
  EXPECT_EQ(filter.radiusX, 1u);
}

TEST_F(FilterDrawingLaunchTest, NineCoversAreOneTaskOfTwoCoverNodes) {
  std::vector<ko_cover> covers(9);
  for (uint32_t k = 0; k < 9; ++k) {
    // The left edge, 2 * k, differs for each cover, so a region found in a node can be traced back
    // to its index.
    covers[k].rect = {static_cast<int32_t>(2 * k), 0, 4, 4};
    covers[k].color = 0x00FF00;
  }
  Ovra::Vpc::CoverExecutor executor(src_, dst_);
  ASSERT_TRUE(executor.SetCoverPara(covers.data(), 9));
  const ListView view = Launch(executor);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryNode(view, kCoverElement, 2));
  const auto second = ReadAt<Ovra::Vpc::Cover>(tlv_, view.Find(1, kCoverElement)->offset);
  EXPECT_EQ(second.rgn[0].enable, 1u);
  // An x of 16 is cover 8, the ninth, so the first node took eight covers and the second starts
  // again at region 0 with the one left over; its region 1 stays disabled.
  EXPECT_EQ(second.rgn[0].point[0].x, 16);
  EXPECT_EQ(second.rgn[1].enable, 0u);
}

TEST_F(FilterDrawingLaunchTest, FiveMosaicsAreOneTaskOfTwoMosaicNodes) {
  std::vector<ko_mosaic> mosaics(5);
  for (ko_mosaic& m : mosaics) {
    m.blk_size = KO_BLK_SIZE_16;
    // The rectangle starts left of the picture on purpose: it spans columns -4 to 11, and the part
    // outside is cut off, which leaves 0 to 11 in the node.
    m.rect = {-4, 8, 16, 16};
  }
  Ovra::Vpc::MosaicExecutor executor(src_, dst_);
  ASSERT_TRUE(executor.SetUserPara(mosaics.data(), 5));
  const ListView view = Launch(executor);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryNode(view, kMosaicElement, 2));
  const auto first = ReadAt<Ovra::Vpc::Mosaic>(tlv_, view.Find(0, kMosaicElement)->offset);
  EXPECT_EQ(first.blkSizeM1, 1u);
  // Region 3 of the first node is in use, so four mosaics go there and the fifth needs the second
  // node.
  EXPECT_EQ(first.rgn[3].firstCol, 0u);
  EXPECT_EQ(first.rgn[3].lastCol, 11u);
}

TEST_F(FilterDrawingLaunchTest, TenOverlaysAreOneTaskOfTwoOsdNodes) {
  std::vector<ko_osd> overlays(10);
  for (ko_osd& o : overlays) {
    o.width = 16;
    o.height = 8;
    o.picture_format = static_cast<ko_pixel_format>(14);
    // The overlays borrow the source picture's device memory instead of a block of their own; 8
    // rows of stride 64 take 512 bytes, well within it.
    o.picture_address = src_.picture_address;
    o.stride = 64;
  }
  // Only entry 0 is set, to 7, and the rest are zero. Finding 7 in the second node shows that the
  // colour table is carried there too, not just in the first.
  const uint32_t table[16] = {7};
  Ovra::Vpc::OsdExecutor executor(src_, dst_);
  ASSERT_TRUE(executor.SetOsdPara(overlays.data(), table, 10));
  const ListView view = Launch(executor);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryNode(view, kOsdElement, 2));
  const auto second = ReadAt<Ovra::Vpc::Osd>(tlv_, view.Find(1, kOsdElement)->offset);
  EXPECT_EQ(second.colour[0], 7u);
  // Ten overlays leave two for the second node after eight in the first, so its regions 0 and 1
  // are used and region 2 is off.
  EXPECT_EQ(second.rgn[1].enable, 1u);
  EXPECT_EQ(second.rgn[1].cscEn, 1u);
  EXPECT_EQ(second.rgn[2].enable, 0u);
}

}  // namespace
