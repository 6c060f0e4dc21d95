// The vision manager's volume operations, as one table: the null checks in
// order (the task id before any volume address), the volume limits each
// operation's executor applies, its failure text, and the operations' own
// rules (the flattened height, the mask's size and the caller's record, the
// input range).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "manager_test_support.h"
#include "vpc/config/FormatConfig.h"

namespace {

using namespace manager_test;

// The default format of the test volumes, and the only one that the warp operations accept.
constexpr uint32_t kFloatFormat = 138;

// The volumes for one call. `mask` is always filled by the helpers, but only the mask operation
// passes it on.
struct Volumes {
  ko_vpc_3d_pic_info source;
  ko_vpc_3d_pic_info dest;
  ko_vpc_3d_pic_info mask;
};

// One operation: its block's name, whether it carries a mask, whether it is
// of the warp family, its setter's failure text, and the call over the given
// volumes (null: a null block).
struct VolumeOp {
  const char* block;
  bool hasMask;
  bool warp;
  const char* failText;
  std::function<int32_t(ovra::VpcManager&, int32_t, const Volumes*, uint32_t*)> call;
};

// Fills the two members that every operation's block has and returns its address, or returns null
// so that the caller passes a null block to the manager. The address belongs to the caller's local
// variable and is valid only during that call.
template <typename Param>
Param* Block(Param& param, const Volumes* volumes) {
  if (volumes == nullptr) return nullptr;
  param.source = volumes->source;
  param.dest = volumes->dest;
  return &param;
}

// Built once, on the first call. Tests loop over this table, so a new operation added here comes
// under all the shared checks. The block name is also the prefix of the parameter names expected
// in null reports, so it has to match them exactly.
const std::vector<VolumeOp>& Ops() {
  static const std::vector<VolumeOp> ops = {
      {"threshold_intensity_3d_param", false, false, "set 3d threshold intensity user para fail, please check.",
       [](ovra::VpcManager& m, int32_t chn, const Volumes* v, uint32_t* task) {
         ko_threshold_intensity_3d_param p{};
         p.threshold_intensity_config = {0.5F, 0, 1.0F};
         return m.ko_mpi_vpc_threshold_intensity_3d(chn, Block(p, v), task, -1);
       }},
      {"mask_intensity_3d_param", true, false, "set 3d mask intensity user para fail, please check.",
       [](ovra::VpcManager& m, int32_t chn, const Volumes* v, uint32_t* task) {
         ko_mask_intensity_3d_param p{};
         // Block() does not know the mask, so it is copied here, with its own null check because
         // `v` would otherwise be dereferenced before Block() tests it.
         if (v != nullptr) p.mask_data = v->mask;
         return m.ko_mpi_vpc_mask_intensity_3d(chn, Block(p, v), task, -1);
       }},
      {"scale_intensity_range_3d_param", false, false, "set 3d scale intensity range user para fail, please check.",
       [](ovra::VpcManager& m, int32_t chn, const Volumes* v, uint32_t* task) {
         ko_scale_intensity_range_3d_param p{};
         p.scale_intensity_range_config = {0.0F, 1.0F, 0.0F, 255.0F, 1};
         return m.ko_mpi_vpc_scale_intensity_range_3d(chn, Block(p, v), task, -1);
       }},
      {"spacing_3d_param", false, true, "set 3d spacing user para fail, please check.",
       [](ovra::VpcManager& m, int32_t chn, const Volumes* v, uint32_t* task) {
         ko_spacing_3d_param p{};
         // All three sizes are set because a voxel size of 0 is refused, and zero is what the
         // initialiser leaves.
         p.spacing_3d_config.pix_dim[0] = 1.0F;
         p.spacing_3d_config.pix_dim[1] = 0.5F;
         p.spacing_3d_config.pix_dim[2] = 2.0F;
         return m.ko_mpi_vpc_spacing_3d(chn, Block(p, v), task, -1);
       }},
      {"warp_affine_3d_param", false, true, "set 3d affine user para fail, please check.",
       [](ovra::VpcManager& m, int32_t chn, const Volumes* v, uint32_t* task) {
         ko_warp_affine_3d_param p{};
         for (uint32_t i = 3; i < 6; ++i) p.affine_3d_config.coef[i] = 1.0F;
         return m.ko_mpi_vpc_warp_affine_3d(chn, Block(p, v), task, -1);
       }},
      {"orientation_3d_param", false, true, "set 3d orientation user para fail, please check.",
       [](ovra::VpcManager& m, int32_t chn, const Volumes* v, uint32_t* task) {
         ko_orientation_3d_param p{};
         p.orientation_3d_config = {1, 0, 1};
         return m.ko_mpi_vpc_orientation_3d(chn, Block(p, v), task, -1);
       }},
  };
  return ops;
}

class VolumeManagerTest : public ChannelsTest {
 protected:
  // Returns the volumes' memory before the base class takes down its own state. The tests fetch
  // the result of each task they launch successfully, so no such task still needs the blocks here.
  void TearDown() override {
    for (void* block : blocks_) EXPECT_EQ(Ovra::Runtime::FreeDevMem(block), 0);
    ChannelsTest::TearDown();
  }
  // A volume with the buffer its sizes need, in device memory.
  ko_vpc_3d_pic_info Vol(uint32_t width, uint32_t height, uint32_t depth, uint32_t format = kFloatFormat) {
    const uint32_t stride = Ovra::Vpc::FormatConfig::GetInstance().CalcWidthStride(width, format);
    // The cast makes the whole product 64-bit. The record's size field has only 32 bits, so
    // volumes made here have to stay below 4 GiB.
    const uint64_t bytes = static_cast<uint64_t>(stride) * height * depth;
    void* block = nullptr;
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&block, bytes), 0);
    // TearDown frees from this list and not from the records, so a test may overwrite a volume's
    // address without losing the block.
    blocks_.push_back(block);
    ko_vpc_3d_pic_info volume{};
    volume.pic_address = reinterpret_cast<uintptr_t>(block);
    volume.pic_buffer_size = static_cast<uint32_t>(bytes);
    volume.pic_width = width;
    volume.pic_height = height;
    volume.pic_depth = depth;
    volume.pic_format = static_cast<ko_pixel_format>(format);
    return volume;
  }
  // Three separate blocks of equal size, so source, destination and mask never share memory.
  Volumes Same(uint32_t width, uint32_t height, uint32_t depth) {
    return Volumes{Vol(width, height, depth), Vol(width, height, depth), Vol(width, height, depth)};
  }
  // Launches and fetches; false when either fails.
  bool Runs(const VolumeOp& op, const Volumes& volumes) {
    // `taskId` is meaningful only after a successful launch, so a failed call returns before the
    // fetch.
    if (op.call(*manager, chn, &volumes, &taskId) != 0) return false;
    return manager->ko_mpi_vpc_get_process_result(chn, taskId, -1) == 0;
  }

 private:
  std::vector<void*> blocks_;
};

// Each call has several things wrong or exactly one, and the one reported shows the order of the
// checks: block, task id, source, destination, mask.
TEST_F(VolumeManagerTest, TheBlockAndTheTaskIdAreCheckedBeforeTheVolumeAddresses) {
  for (const VolumeOp& op : Ops()) {
    SCOPED_TRACE(op.block);
    const std::string block = op.block;
    const Volumes good = Same(16, 16, 16);
    Volumes noSource = good;
    noSource.source.pic_address = 0;
    Volumes noDest = good;
    noDest.dest.pic_address = 0;
    Volumes noMask = good;
    noMask.mask.pic_address = 0;
    // All addresses are zero here, yet the null task id is the one reported, so it is checked
    // before any volume.
    const Volumes none{};
    const struct {
      const Volumes* volumes;
      uint32_t* task;
      std::string name;
    } cases[] = {
        {nullptr, nullptr, block},
        {&none, nullptr, "task_id"},
        {&noSource, &taskId, block + "->source.pic_address"},
        {&noDest, &taskId, block + "->dest.pic_address"},
        {&noMask, &taskId, op.hasMask ? block + "->mask_data.pic_address" : ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      taven_sim::ResetCaptures();
      const int32_t ret = op.call(*manager, chn, c.volumes, c.task);
      if (c.name.empty()) {
        EXPECT_EQ(ret, 0) << "only the mask block carries a mask";
        EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
        continue;
      }
      EXPECT_EQ(ret, kNullPtr);
      EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=" + c.name});
    }
    // Block and task id are null as well, but the channel id beyond the range is refused first.
    // The next line uses the highest legal id, which was never created, and gets a different code.
    EXPECT_EQ(op.call(*manager, MaxChn() + 1, nullptr, nullptr), kInvalidChn);
    EXPECT_EQ(op.call(*manager, MaxChn(), &good, &taskId), kUnexist);
  }
}

// Each refused case takes one dimension just outside the range, 15 or 513, and keeps the others at
// 16. A height of 513 gives only 513 * 16 = 8208 flattened rows, so it is the dimension limit that
// refuses it and not the row limit.
TEST_F(VolumeManagerTest, EachVolumeTakes16To512InEveryDimension) {
  const struct {
    uint32_t width, height, depth;
    bool accepted;
  } cases[] = {
      {16, 16, 16, true},   {15, 16, 16, false},  {16, 15, 16, false},  {16, 16, 15, false},
      {513, 16, 16, false}, {16, 513, 16, false}, {16, 16, 513, false},
  };
  for (const VolumeOp& op : Ops()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(op.block) + " " + std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                   std::to_string(c.depth));
      taven_sim::ResetCaptures();
      taven_sim::ResetDeviceCaptures();
      const Volumes volumes = Same(c.width, c.height, c.depth);
      if (c.accepted) {
        EXPECT_TRUE(Runs(op, volumes));
        continue;
      }
      EXPECT_EQ(op.call(*manager, chn, &volumes, &taskId), kIllegal);
      EXPECT_TRUE(Logged(op.failText));
      EXPECT_EQ(ReportCodes().back(), "EN9999");
      EXPECT_EQ(CmdlistCount(), 0u);
    }
  }
}

// Height times depth counts here: 256 * 128 = 32768 is accepted and 257 * 128 = 32896 is refused.
// Each dimension alone is within 16 to 512, so no other size rule gets in the way.
TEST_F(VolumeManagerTest, TheIntensityFamilyTakesAtMost32768FlattenedRows) {
  for (const VolumeOp& op : Ops()) {
    SCOPED_TRACE(op.block);
    if (op.warp) {
      EXPECT_TRUE(Runs(op, Same(64, 257, 128))) << "no such limit in the warp family";
      continue;
    }
    EXPECT_TRUE(Runs(op, Same(64, 256, 128)));
    taven_sim::ResetCaptures();
    const Volumes tall = Same(64, 257, 128);
    EXPECT_EQ(op.call(*manager, chn, &tall, &taskId), kIllegal);
    EXPECT_EQ(ReportValues("EN0001")[2],
              "reason=Input 3d Pic pic_height * pic_depth = 32896, its value should less than maxValue = 32768");
  }
}

TEST_F(VolumeManagerTest, TheMaskMatchesTheSourceAndTheCallersRecordStaysAsItWas) {
  // The mask is one slice short, 19 instead of 20, and equal otherwise.
  ko_mask_intensity_3d_param param{Vol(32, 16, 20), Vol(32, 16, 20), Vol(32, 16, 19)};
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_mask_intensity_3d(chn, &param, &taskId, -1), kIllegal);
  EXPECT_EQ(ReportValues("EN0001")[2],
            "reason=mask data size should be equal to input size 32 * 16 * 20, check parameter failed");
  param.mask_data = Vol(32, 16, 20);
  // The same record is used twice. If the flattened height, 16 * 20 = 320, were written back into
  // it, the second round would start from wrong sizes and the height checks below would fail.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(manager->ko_mpi_vpc_mask_intensity_3d(chn, &param, &taskId, -1), 0);
    EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
    EXPECT_EQ(param.mask_data.pic_height, 16u);
    EXPECT_EQ(param.source.pic_height, 16u);
  }
}

TEST_F(VolumeManagerTest, TheInputRangeMustSpanAMillionth) {
  const struct {
    float width;
    int32_t ret;
  } cases[] = {{0.0F, kIllegal}, {0.0000005F, kIllegal}, {0.00001F, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // The range starts at 0.25, where neighbouring floats are about 0.00000003 apart, so a width
    // of 0.0000005 survives the addition. From a much larger start it would be rounded away and
    // the case would repeat the zero width.
    ko_scale_intensity_range_3d_param param{Vol(16, 16, 16), Vol(16, 16, 16), {0.25F, 0.25F + c.width, 0, 1, 0}};
    taven_sim::ResetCaptures();
    ASSERT_EQ(manager->ko_mpi_vpc_scale_intensity_range_3d(chn, &param, &taskId, -1), c.ret);
    if (c.ret == 0) {
      EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
    } else {
      EXPECT_EQ(ReportValues("EN0001")[1], "param=para from_range max_value");
    }
  }
}

TEST_F(VolumeManagerTest, TheWarpFamilyTakesFormat138Only) {
  for (const VolumeOp& op : Ops()) {
    SCOPED_TRACE(op.block);
    // All three volumes use format 0 with buffers computed for it, so only the format itself can
    // be the reason for a refusal.
    const Volumes bytes{Vol(16, 16, 16, 0), Vol(16, 16, 16, 0), Vol(16, 16, 16, 0)};
    taven_sim::ResetCaptures();
    const int32_t ret = op.call(*manager, chn, &bytes, &taskId);
    if (!op.warp) {
      EXPECT_EQ(ret, 0) << "format 0 passes the volume checks";
      EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
      continue;
    }
    EXPECT_EQ(ret, kIllegal);
    EXPECT_EQ(ReportValues("EN0001")[2], "reason=set input format = 0 failed, its value should be 138");
    EXPECT_TRUE(Logged(op.failText));
  }
}

TEST_F(VolumeManagerTest, SpacingNeedsPositiveVoxelSizesAndOrientationWithoutFlipsCopies) {
  ko_spacing_3d_param spacing{Vol(16, 16, 16), Vol(16, 16, 16), {}};
  // pix_dim[1] stays 0 from the empty initialiser while its neighbours are valid, so the report
  // has to name index 1.
  spacing.spacing_3d_config.pix_dim[0] = 1.0F;
  spacing.spacing_3d_config.pix_dim[2] = 1.0F;
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_spacing_3d(chn, &spacing, &taskId, -1), kIllegal);
  EXPECT_EQ(ReportValues("EN0001")[2], "reason=set pix_dim[1] = 0.000000 failed, its value should be larger than 0");
  // With all three flips off the operation is still accepted and runs to its end. The contents of
  // the destination are not compared here.
  ko_orientation_3d_param copy{Vol(16, 16, 16), Vol(16, 16, 16), {0, 0, 0}};
  ASSERT_EQ(manager->ko_mpi_vpc_orientation_3d(chn, &copy, &taskId, -1), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
}

// The device reads and writes whole volumes: in host run mode each volume of
// each operation (source, destination, mask) is measured by the driver over
// its declared need, as a picture is. A host buffer, or a device block one
// slice short of the need the record declares, is refused with 0xA0078011
// and nothing is launched.
TEST_F(VolumeManagerTest, EveryVolumeIsDeviceMemoryOfItsWholeNeed) {
  constexpr uint32_t kSide = 16;
  const uint32_t bytes = Ovra::Vpc::FormatConfig::GetInstance().CalcWidthStride(kSide, kFloatFormat) * kSide * kSide;
  std::vector<uint8_t> host(bytes);
  void* short_block = nullptr;
  // One slice is bytes / 16, so this block holds 15 of the 16 slices.
  ASSERT_EQ(Ovra::Runtime::MallocDevMem(&short_block, bytes - bytes / kSide), 0);
  const uint64_t places[] = {reinterpret_cast<uintptr_t>(host.data()), reinterpret_cast<uintptr_t>(short_block)};
  for (const VolumeOp& op : Ops()) {
    // Index 2 is the mask, which is tried only for the operation that has one.
    for (int which = 0; which < (op.hasMask ? 3 : 2); ++which) {
      for (const uint64_t place : places) {
        SCOPED_TRACE(std::string(op.block) + ", volume " + std::to_string(which) +
                     (place == places[0] ? ", host memory" : ", one slice short"));
        Volumes volumes = Same(kSide, kSide, kSide);
        ko_vpc_3d_pic_info* const target[] = {&volumes.source, &volumes.dest, &volumes.mask};
        // Only the address is replaced. The record still declares the full size, so the memory
        // behind the address is what falls short, and the block made for this volume is still
        // freed by TearDown.
        target[which]->pic_address = place;
        taven_sim::ResetCaptures();
        taven_sim::ResetDeviceCaptures();
        EXPECT_EQ(op.call(*manager, chn, &volumes, &taskId), kBadAddr);
        EXPECT_TRUE(Logged(op.failText));
        EXPECT_EQ(CmdlistCount(), 0u);
      }
    }
  }
  // This block was allocated outside Vol(), so TearDown does not know it.
  EXPECT_EQ(Ovra::Runtime::FreeDevMem(short_block), 0);
}

}  // namespace
