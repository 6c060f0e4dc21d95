// The vision manager's one-source region operations and copy-make-border:
// region counts, destination addresses, null checks, interpolation checks
// by interface, the YUV-scaler diversion and the launches they make.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager_test_support.h"

namespace {

using namespace manager_test;

// Drives the manager's region calls against the simulated device and judges each by its return
// code, the reports and log lines it leaves, and what it launches. The synchronous calls hand back
// a task id, which a successful test passes on to the result fetch, while the `_for_tvl` calls
// take a stream and give no id. Captured reports and logs are shared state, so a test clears them
// before each call whose messages it reads; otherwise a message from an earlier call could satisfy
// the check.
class RegionTest : public ManagerTest {
 protected:
  // `n` crop-resize regions of the source into one shared destination.
  std::vector<ko_vpc_crop_resize_region> Regions(uint32_t n, const ko_vpc_pic_info& dst) {
    // All `n` entries overlap in the same destination, which is harmless because the tests using
    // them expect a refusal.
    return std::vector<ko_vpc_crop_resize_region>(n, CropResize(dst, Crop(0, 0, 128, 64), 64, 32));
  }
};

TEST_F(RegionTest, ACropResizeOfThreeRegionsLaunchesThreeNodesAndIsFetched) {
  const int32_t chn = Channel();
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  // Each region has its own destination and lies inside the 640x480 source: the first two halve
  // their crop (200x100 to 100x50), the third doubles it (64x64 to 128x128) and ends at 364, 264.
  std::vector<ko_vpc_crop_resize_region> regions = {
      CropResize(Pic(1, 100, 50), Crop(0, 0, 200, 100), 100, 50),
      CropResize(Pic(1, 160, 120), Crop(100, 50, 320, 240), 160, 120),
      CropResize(Pic(1, 128, 128), Crop(300, 200, 64, 64), 128, 128),
  };
  uint32_t taskId = 0;
  ASSERT_EQ(manager->ko_mpi_vpc_crop_resize(chn, &src, regions.data(), 3, &taskId, -1), 0);
  EXPECT_NE(taskId, 0u);
  // The three regions travel in one request, one node for each.
  EXPECT_EQ(LastRequest().nodes, 3u);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
}

TEST_F(RegionTest, RegionCountsAndDestinationAddresses) {
  const int32_t chn = Channel();
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_pic_info dst = Pic(1, 64, 32);
  uint32_t taskId = 0;
  // The two values just outside the accepted range of 1 to 256.
  for (uint32_t count : {0u, 257u}) {
    SCOPED_TRACE(count);
    // The array holds 257 entries for either count, so even a call that wrongly accepted 257 would
    // read inside it.
    std::vector<ko_vpc_crop_resize_region> regions = Regions(257, dst);
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_crop_resize(chn, &src, regions.data(), count, &taskId, -1), kIllegal);
    EXPECT_EQ(ReportValues("EN0001"),
              (std::vector<std::string>{"value=" + std::to_string(count), "param=VPC Crop Count",
                                        "reason=should be in [1, 256]"}));
  }
  // 256 regions reach the executor, whose crop check refuses them here.
  std::vector<ko_vpc_crop_resize_region> many = Regions(256, dst);
  // 600 + 128 = 728 runs past the source width of 640, so each region is bad while the count is at
  // its upper limit.
  for (auto& region : many) region.crop_region = Crop(600, 0, 128, 64);
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize(chn, &src, many.data(), 256, &taskId, -1), kIllegal);
  // The return code is the same as for a bad count; this log line is what shows that 256 got past
  // the count check.
  EXPECT_TRUE(Logged("set crop resize user para fail, please check."));

  // A null array is a null argument before the count is looked at.
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize(chn, &src, nullptr, 0, &taskId, -1), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=crop_resize_info"});

  // The third destination without an address: nothing is launched.
  std::vector<ko_vpc_crop_resize_paste_region> pastes(4, Paste(dst, Crop(0, 0, 128, 64), 64, 32, 0, 0));
  // The two regions before it are valid, so the address check has to go beyond the first entry to
  // find this one. The report text carries a literal `[i]`, not the index.
  pastes[2].dest_pic_info.picture_address = 0;
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize_paste(chn, &src, pastes.data(), 4, &taskId, -1), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=cropPara[i].dest_pic_info.picture_address"});
  EXPECT_EQ(CmdlistCount(), 0u);
}

TEST_F(RegionTest, NullChecksOfTheRegionOperationsInOrder) {
  const int32_t chn = Channel();
  ko_vpc_pic_info src = Pic(1, 640, 480);
  // A picture that is present but has no address, to tell that check apart from the one for a null
  // picture pointer.
  ko_vpc_pic_info noAddress = src;
  noAddress.picture_address = 0;
  ko_vpc_crop_region_info crop{};
  ko_vpc_crop_resize_paste_region paste{};
  ko_vpc_make_border_info makeBorder{};
  uint32_t taskId = 0;
  // Most rows break more than the argument they name, and the name reported shows which check
  // comes first. The first row also passes a null region and task id, yet `source_pic` is
  // reported; the fourth has a count of 0, yet the missing address wins. In the `dest_pic` row the
  // source has no address either, so the null destination is found before it.
  const struct {
    const char* param;
    std::function<int32_t()> call;
  } cases[] = {
      {"source_pic", [&] { return manager->ko_mpi_vpc_crop(chn, nullptr, nullptr, 1, nullptr, -1); }},
      {"crop_info", [&] { return manager->ko_mpi_vpc_crop(chn, &src, nullptr, 1, nullptr, -1); }},
      {"task_id", [&] { return manager->ko_mpi_vpc_crop(chn, &src, &crop, 1, nullptr, -1); }},
      {"source_pic->picture_address", [&] { return manager->ko_mpi_vpc_crop(chn, &noAddress, &crop, 0, &taskId, -1); }},
      {"crop_resize_make_border_info",
       [&] { return manager->ko_mpi_vpc_crop_resize_make_border(chn, &src, nullptr, 1, &taskId, -1); }},
      {"stream", [&] { return manager->ko_mpi_vpc_crop_resize_paste_for_tvl(chn, &src, &paste, 1, nullptr); }},
      {"dest_pic",
       [&] { return manager->ko_mpi_vpc_copy_make_border(chn, &noAddress, nullptr, makeBorder, &taskId, -1); }},
      {"dest_pic->picture_address",
       [&] { return manager->ko_mpi_vpc_copy_make_border_for_tvl(chn, &src, &noAddress, makeBorder, &src); }},
  };
  // The calls capture the locals above by reference, so they have to run while this test's scope
  // is alive.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), kNullPtr);
    EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{std::string("param=") + c.param});
  }
}

TEST_F(RegionTest, InterpolationByInterfaceAndTheYuvScalerRoad) {
  const int32_t chn = Channel();
  const int32_t tvl = TvlChannel();
  void* stream = CallerStream();
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_pic_info dst = Pic(1, 64, 32);
  uint32_t taskId = 0;

  // The synchronous paste takes 0 and 1 only.
  ko_vpc_crop_resize_paste_region paste = Paste(dst, Crop(0, 0, 128, 64), 64, 32, 0, 0, 5);
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize_paste(chn, &src, &paste, 1, &taskId, -1), kIllegal);
  // Comparing the whole list fixes both the number of reports and their order.
  EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
  EXPECT_TRUE(Logged("set crop resize paste interpolation para fail, please check."));

  // The bridge refuses 2 with 0xA0078003 whatever code is recorded.
  paste.resize_info.interpolation = 2;
  // A different code is planted first: had the call returned the recorded one, the result would be
  // kBadAddr instead of kIllegal.
  Ovra::Vpc::VpcTaskParaChecker::SetCheckRet(kBadAddr);
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize_paste_for_tvl(tvl, &src, &paste, 1, stream), kIllegal);
  EXPECT_TRUE(Logged("set crop resize paste interpolation para fail, please check."));

  // 5 in every region: the YUV scaler, on the caller's stream.
  std::vector<ko_vpc_crop_resize_paste_region> scaled(2, Paste(dst, Crop(0, 0, 128, 64), 64, 32, 0, 0, 5));
  taven_sim::ResetCaptures();
  taven_sim::ResetDeviceCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize_paste_for_tvl(tvl, &src, scaled.data(), 2, stream), 0);
  // One entry for two regions: they share a single launch.
  EXPECT_EQ(LaunchStreams(), std::vector<void*>{stream});
  // 5 in some regions only.
  scaled[1].resize_info.interpolation = 0;
  // Region 0 still asks for 5 and region 1 now asks for 0, so the mixture is what gets refused.
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize_paste_for_tvl(tvl, &src, scaled.data(), 2, stream), kIllegal);
  EXPECT_TRUE(Logged("if use yuvscaler, every interpolation must be yuvscaler."));
}

TEST_F(RegionTest, EachRegionOperationLaunchesItsExecutor) {
  const int32_t chn = Channel();
  const ko_vpc_pic_info src = Pic(1, 640, 480);
  const ko_vpc_pic_info dst = Pic(1, 64, 32);
  // Shared by the three operations below, so each result is fetched before the next call
  // overwrites the id.
  uint32_t taskId = 0;
  ko_vpc_crop_region_info crop{};
  crop.dest_pic_info = dst;
  // The crop is 64x32, exactly the destination's size, as this operation does no scaling.
  crop.crop_region = Crop(0, 0, 64, 32);
  EXPECT_EQ(manager->ko_mpi_vpc_crop(chn, &src, &crop, 1, &taskId, -1), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  ko_vpc_crop_resize_border_region border = executor_test::BorderRegion(dst, Crop(0, 0, 128, 64), 32, 16, 8, 16);
  EXPECT_EQ(manager->ko_mpi_vpc_crop_resize_make_border(chn, &src, &border, 1, &taskId, -1), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  // Copy-make-border: the destination must be the source plus the borders.
  ko_vpc_pic_info small = Pic(1, 64, 32);
  // With the borders passed below, 64 + 16 + 16 = 96 wide and 32 + 8 + 8 = 48 high.
  ko_vpc_pic_info framed = Pic(1, 96, 48);
  EXPECT_EQ(
      manager->ko_mpi_vpc_copy_make_border(chn, &small, &framed, executor_test::Border(8, 8, 16, 16), &taskId, -1), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  taven_sim::ResetCaptures();
  // One border grows from 16 to 18, so the width needed is 64 + 16 + 18 = 98 and the 96 wide
  // destination no longer matches.
  EXPECT_EQ(
      manager->ko_mpi_vpc_copy_make_border(chn, &small, &framed, executor_test::Border(8, 8, 16, 18), &taskId, -1),
      kIllegal);
  EXPECT_TRUE(Logged("set make border user para fail, please check."));
}

}  // namespace
