// The vision manager's batch operations: source and region counts, null
// checks, task groups by edition, the synchronous paste's refusal of the YUV
// scaler, and the YUV-scaler paste's intermediate memory.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "manager_test_support.h"
#include "vpc/config/YuvScalerConfigurator.h"

namespace {

using namespace manager_test;

// Fixture of the batch tests. The manager, the channels chn and tvl, the stream and taskId come
// from the base; this class adds one source and one destination picture, and helpers that repeat
// them into lists of the length a test needs.
class BatchTest : public ChannelsTest {
 protected:
  // A fatal failure in the base set-up returns from here, so the pictures are not made on a
  // half-built fixture.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ChannelsTest::SetUp());
    src = Pic(1, 640, 480);
    dst = Pic(1, 64, 32);
  }

  // `n` valid paste regions of one source into the shared destination.
  std::vector<ko_vpc_crop_resize_paste_region> Pastes(uint32_t n, uint32_t interpolation = 0) const {
    // The entries are copies of one region, and each holds its own dst record, so a test can spoil
    // one region without touching the others or the fixture. The 128 x 64 crop is halved to 64 x
    // 32, which fills dst.
    return std::vector<ko_vpc_crop_resize_paste_region>(n,
                                                        Paste(dst, Crop(0, 0, 128, 64), 64, 32, 0, 0, interpolation));
  }
  // The n pointers all lead to the fixture's src, so a list of 257 sources still needs one
  // picture.
  std::vector<const ko_vpc_pic_info*> Sources(uint32_t n) const { return std::vector<const ko_vpc_pic_info*>(n, &src); }

  ko_vpc_pic_info src{};
  ko_vpc_pic_info dst{};
};

// The table stands on both sides of the limit of 256: 200 + 56 = 256 regions pass and 200 + 57 =
// 257 are refused, and the same is done for the number of sources.
TEST_F(BatchTest, SourceAndRegionCounts) {
  // Two of the refused cases count 257 regions, one more than this list holds, so their refusal
  // has to come before the regions are walked to the end.
  std::vector<ko_vpc_crop_resize_paste_region> regions = Pastes(256);
  std::vector<const ko_vpc_pic_info*> sources = Sources(257);
  std::vector<uint32_t> ones(257, 1);
  const struct {
    const char* name;
    std::vector<uint32_t> counts;
    int32_t expected;
    std::vector<std::string> report;  // EN0001 values; empty: none
  } cases[] = {
      {"no source", {}, kIllegal, {"value=0", "param=source pic count", "reason=should be in [1, 256]"}},
      {"257 sources", ones, kIllegal, {"value=257", "param=source pic count", "reason=should be in [1, 256]"}},
      {"257 regions in all",
       {200, 57},
       kIllegal,
       {"value=257", "param=total region_count", "reason=total_region_count cannot be greater than 256."}},
      {"no region of the third source",
       {3, 4, 0},
       kIllegal,
       {"value=0", "param=region count", "reason=source_pic[2] 's region count[0] should be in [1, 256]."}},
      {"256 sources of one region", std::vector<uint32_t>(256, 1), 0, {}},
      {"256 regions in all", {200, 56}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy, because the next lines may add an entry. picCount is taken before that, so the first
    // case still passes 0 sources while counts.data() points at real memory; an empty vector could
    // hand over a null pointer and draw the null check instead of the count check.
    std::vector<uint32_t> counts = c.counts;
    const uint32_t picCount = static_cast<uint32_t>(counts.size());
    if (counts.empty()) counts.push_back(1);
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste(chn, sources.data(), picCount, regions.data(), counts.data(),
                                                          &taskId, -1),
              c.expected);
    // With 257 sources of one region the region total is 257 as well, and the report names the
    // source count: that check comes first.
    EXPECT_EQ(ReportValues("EN0001"), c.report);
    if (c.expected == 0) EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  }
}

// The order of the checks shows in which null is reported when several are passed. The first call
// has nulls throughout and reports the regions; the second supplies the regions and reports the
// counts; the third supplies both and reports the task id, though the source list is null too.
TEST_F(BatchTest, NullChecksInOrder) {
  std::vector<ko_vpc_crop_resize_paste_region> regions = Pastes(2);
  ko_vpc_crop_resize_border_region border{};
  uint32_t counts[] = {1, 1};
  // The first entry is good and the second null, so the check has to look past the start of the
  // list. The report's "[i]" is literal text, not the index.
  const ko_vpc_pic_info* missing[] = {&src, nullptr};
  const ko_vpc_pic_info* sources[] = {&src, &src};
  const struct {
    const char* param;
    std::function<int32_t()> call;
  } cases[] = {
      {"crop_resize_paste_info",
       [&] { return manager->ko_mpi_vpc_batch_crop_resize_paste(chn, nullptr, 0, nullptr, nullptr, nullptr, -1); }},
      {"count",
       [&] {
         return manager->ko_mpi_vpc_batch_crop_resize_paste(chn, nullptr, 0, regions.data(), nullptr, nullptr, -1);
       }},
      {"task_id",
       [&] {
         return manager->ko_mpi_vpc_batch_crop_resize_make_border(chn, nullptr, 0, &border, counts, nullptr, -1);
       }},
      {"stream",
       [&] {
         return manager->ko_mpi_vpc_batch_crop_resize_paste_for_tvl(tvl, nullptr, 0, regions.data(), counts, nullptr);
       }},
      {"source_pic",
       [&] {
         // The source count is 0 beside the null list, yet the null code is expected: the pointer
         // is checked before the range of the count.
         return manager->ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(tvl, nullptr, 0, &border, counts, stream);
       }},
      {"source_pic[i]",
       [&] {
         return manager->ko_mpi_vpc_batch_crop_resize_paste(chn, missing, 2, regions.data(), counts, &taskId, -1);
       }},
      {"cropPara[i].dest_pic_info.picture_address",
       [&] {
         // The regions are captured by reference and the zero address stays in them, so this case
         // has to remain the last one that uses them.
         regions[1].dest_pic_info.picture_address = 0;
         return manager->ko_mpi_vpc_batch_crop_resize_paste(chn, sources, 2, regions.data(), counts, &taskId, -1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), kNullPtr);
    EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{std::string("param=") + c.param});
  }
  EXPECT_EQ(CmdlistCount(), 0u);
}

// 23 regions are more than the 10 or 2 groups expected, so the number of groups is set by the
// edition and not by the number of regions.
TEST_F(BatchTest, TheLaunchedListCarriesTheEditionsTaskGroups) {
  const uint16_t groups = ovra::PlatformInfo::Instance().GetChipType() == ovra::kChipTarnV2 ? 10 : 2;
  std::vector<ko_vpc_crop_resize_paste_region> regions = Pastes(23);
  std::vector<const ko_vpc_pic_info*> sources = Sources(2);
  uint32_t counts[] = {13, 10};
  ASSERT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste(chn, sources.data(), 2, regions.data(), counts, &taskId, -1),
            0);
  EXPECT_EQ(LastRequest().batches, groups);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);

  // A 32 x 16 picture with 8 rows above and below and 16 columns at either side makes 64 x 32, the
  // size of dst.
  std::vector<ko_vpc_crop_resize_border_region> borders(
      23, executor_test::BorderRegion(dst, Crop(0, 0, 128, 64), 32, 16, 8, 16));
  // Drops the launch of the paste above; otherwise the stream comparison below would see two
  // launches.
  taven_sim::ResetDeviceCaptures();
  ASSERT_EQ(
      manager->ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(tvl, sources.data(), 2, borders.data(), counts, stream),
      0);
  EXPECT_EQ(LastRequest().batches, groups);
  EXPECT_EQ(LaunchStreams(), std::vector<void*>{stream});

  // The bridge's border batch does not take the YUV scaler.
  borders.back().resize_info.interpolation = 5;
  taven_sim::ResetCaptures();
  // Only the last of the 23 regions was changed, so the refusal shows that the check covers the
  // list to its end.
  EXPECT_EQ(
      manager->ko_mpi_vpc_batch_crop_resize_make_border_for_tvl(tvl, sources.data(), 2, borders.data(), counts, stream),
      kIllegal);
  EXPECT_TRUE(Logged("batch_crop_resize_make_border not support yuvscaler."));
  EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN9999"});
}

TEST_F(BatchTest, TheSynchronousPasteRefusesTheYuvScalerBeforeItsSetter) {
  std::vector<ko_vpc_crop_resize_paste_region> regions = Pastes(3);
  std::vector<const ko_vpc_pic_info*> sources = Sources(1);
  uint32_t counts[] = {3};
  // The middle region of three, so a check of the first region alone would miss it.
  regions[1].resize_info.interpolation = 5;
  EXPECT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste(chn, sources.data(), 1, regions.data(), counts, &taskId, -1),
            kIllegal);
  // The comparison is with the full list of error lines: a setter that had run and refused would
  // have added a line of its own.
  EXPECT_EQ(Errors(), std::vector<std::string>{"set batch crop resize paste user para fail, please check."});
  EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN9999"});
  EXPECT_EQ(CmdlistCount(), 0u);
  // Another value reaches the setter, whose edition check decides (chip
  // type 5 takes 2).
  regions[1].resize_info.interpolation = 2;
  taven_sim::ResetCaptures();
  const int32_t ret =
      manager->ko_mpi_vpc_batch_crop_resize_paste(chn, sources.data(), 1, regions.data(), counts, &taskId, -1);
  if (ovra::PlatformInfo::Instance().GetChipType() == ovra::kChipTarnV2) {
    EXPECT_EQ(ret, 0);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
  } else {
    EXPECT_EQ(ret, kIllegal);
    // Here both codes appear, the setter's parameter report and then the operation's inner one.
    // The refusal of the scaler above gave EN9999 alone, because the setter was not reached.
    EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
  }
  // The bridge's paste checks the interpolation itself.
  taven_sim::ResetCaptures();
  // regions[1] still asks for interpolation 2, which the synchronous paste takes on chip type 5;
  // the bridge refuses it on that chip too.
  EXPECT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste_for_tvl(tvl, sources.data(), 1, regions.data(), counts, stream),
            kIllegal);
  EXPECT_TRUE(Logged("set crop resize paste interpolation para fail, please check."));
}

// Sizes of the channel memory asked for since the captures were cleared.
std::vector<int64_t> DeviceAllocations() {
  std::vector<int64_t> sizes;
  // The size is the first recorded argument of the call. The tests clear the calls first, so that
  // memory taken for pictures or channels is not counted.
  for (const taven_sim::Call& call : taven_sim::Calls("rtMalloc")) sizes.push_back(call.args.at(0));
  return sizes;
}

TEST_F(BatchTest, TheYuvScalerPasteSizesItsIntermediatePicturesByTheLargestRegion) {
  const Ovra::Vpc::YuvScalerConfigurator& scaler = Ovra::Vpc::YuvScalerConfigurator::GetInstance();
  // The expected sizes below rest on these pass counts: enlarging 16 times or 8 times takes two
  // passes, halving takes one. If the planner changes, the test stops here instead of failing on a
  // puzzling size.
  ASSERT_EQ(scaler.GetYuvScalerLevelNum(16, 16, 256, 256), 2u);
  ASSERT_EQ(scaler.GetYuvScalerLevelNum(12, 12, 96, 96), 2u);
  ASSERT_EQ(scaler.GetYuvScalerLevelNum(128, 64, 64, 32), 1u);
  const ko_vpc_pic_info large = Pic(1, 256, 256);
  const ko_vpc_pic_info small = Pic(1, 96, 96);
  std::vector<const ko_vpc_pic_info*> sources = Sources(1);

  // One pass each: no memory.
  std::vector<ko_vpc_crop_resize_paste_region> onePass = Pastes(2, 5);
  uint32_t two[] = {2};
  taven_sim::ClearCalls();
  EXPECT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste_for_tvl(tvl, sources.data(), 1, onePass.data(), two, stream),
            0);
  EXPECT_TRUE(DeviceAllocations().empty());

  // Two passes each, the large region first: 3 x its larger side.
  std::vector<ko_vpc_crop_resize_paste_region> twoPass = {Paste(large, Crop(0, 0, 16, 16), 256, 256, 0, 0, 5),
                                                          Paste(small, Crop(0, 0, 12, 12), 96, 96, 0, 0, 5)};
  taven_sim::ClearCalls();
  EXPECT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste_for_tvl(tvl, sources.data(), 1, twoPass.data(), two, stream),
            0);
  // One block of 196608 bytes serves both regions. The smaller one would need 3 x 96 x 96 = 27648,
  // and as it comes second, a size taken from the last region would show here.
  EXPECT_EQ(DeviceAllocations(), std::vector<int64_t>{3 * 256 * 256});

  // The channel's memory cannot be had (a larger request on a new channel).
  const int32_t fresh = TvlChannel();
  taven_sim::ResetCaptures();
  // Armed after the channel is made, so that the creation cannot use up the failure meant for the
  // paste.
  taven_sim::FailCalls("rtMalloc", 1, 1);
  EXPECT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste_for_tvl(fresh, sources.data(), 1, twoPass.data(), two, stream),
            kSysError);
  EXPECT_TRUE(Logged("Get Mem From Chnl Fail, please check."));

  // A region that needs more passes than the scaler plans: only the
  // planner's refusal.
  std::vector<ko_vpc_crop_resize_paste_region> tooMany = {Paste(large, Crop(0, 0, 6, 6), 6, 512, 0, 0, 5)};
  uint32_t one[] = {1};
  taven_sim::ResetCaptures();
  // The width stays at 6 while the height grows from 6 to 512, about 85 times, so the height alone
  // asks for too many passes.
  EXPECT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste_for_tvl(tvl, sources.data(), 1, tooMany.data(), one, stream),
            kIllegal);
  // Fatal, because the next line reads the first entry.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Resize paramter stack size"), std::string::npos) << Errors()[0];
  EXPECT_EQ(ReportCodes(), std::vector<std::string>{"EN0001"});

  // A region the setter refuses whose sizes would ask for three passes
  // over 3 x 37000 x 37000-byte pictures: refused before any memory is
  // asked for (a failing allocation stands ready, so that nothing as large
  // is ever made).
  ASSERT_EQ(scaler.GetYuvScalerLevelNum(2000, 2000, 37000, 37000), 3u);
  // Only the record grows; the address is still that of the 64 x 32 picture. That is enough for a
  // region that is refused before its pixels are used.
  ko_vpc_pic_info huge = dst;
  huge.picture_width = 4096;
  huge.picture_height = 4096;
  std::vector<ko_vpc_crop_resize_paste_region> outsideSource = {
      Paste(huge, Crop(0, 0, 2000, 2000), 37000, 37000, 0, 0, 5)};
  const int32_t uncovered = TvlChannel();
  taven_sim::ResetCaptures();
  taven_sim::ResetDeviceCaptures();
  taven_sim::FailCalls("rtMalloc", 1, 1);
  EXPECT_EQ(
      manager->ko_mpi_vpc_batch_crop_resize_paste_for_tvl(uncovered, sources.data(), 1, outsideSource.data(), one,
                                                          stream),
      kIllegal);
  // The failure was not used up, since no memory was asked for. Left armed, it would strike the
  // next allocation.
  taven_sim::ClearFaults();
  EXPECT_TRUE(DeviceAllocations().empty());
  EXPECT_FALSE(Logged("Get Mem From Chnl Fail, please check."));
  const std::vector<std::string> refused = ReportValues("EN0001");
  ASSERT_GE(refused.size(), 2u);
  // The crop is 2000 wide and the source 640. The values come as value, parameter, reason, so
  // index 1 is the parameter.
  EXPECT_EQ(refused[1], "param=cropWidth");
  EXPECT_TRUE(Logged("set crop yuvscaler paste user para fail, please check."));
  EXPECT_EQ(CmdlistCount(), 0u);

  // Some regions only: refused by the scaler paste.
  twoPass[0].resize_info.interpolation = 1;
  taven_sim::ResetCaptures();
  // The first region now has interpolation 1 and the second still 5; such a mixture is refused as
  // a whole.
  EXPECT_EQ(manager->ko_mpi_vpc_batch_crop_resize_paste_for_tvl(tvl, sources.data(), 1, twoPass.data(), two, stream),
            kIllegal);
  EXPECT_TRUE(Logged("if use yuvscaler, every interpolation must be yuvscaler."));
}

}  // namespace
