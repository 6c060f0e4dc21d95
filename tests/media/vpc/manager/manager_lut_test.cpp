// The vision manager's remap lookup tables: the table calls need no
// processor and leave the table memory alone when they refuse, their null
// orders and texts, the run mode deciding how a table reaches the device, and
// the remap of a picture through a table after the channel's workspaces were
// handed over. The chip-type-8 source and fill rule is shown on both warp
// operations.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "manager_test_support.h"
#include "use_chip.h"

namespace {

using namespace manager_test;

// Byte pattern written over each new table so that a later scan can tell whether a refused call
// wrote anything.
constexpr uint8_t kFill = 0xAB;

// Source and destination points are equal, so the transform they define is the identity. The first
// three points are not on one line, which is what an affine needs, and all four are the corners of
// a square for the perspective. Count must stay at 4 or below, the length of the local array.
ko_point_pair_info Pairs(uint32_t count) {
  const float points[4][2] = {{0, 0}, {10, 0}, {0, 10}, {10, 10}};
  ko_point_pair_info pairs{};
  for (uint32_t i = 0; i < count; ++i) {
    pairs.src_points[i] = {points[i][0], points[i][1]};
    pairs.dest_points[i] = pairs.src_points[i];
  }
  pairs.src_point_count = count;
  pairs.dest_point_count = count;
  return pairs;
}

// A request whose two pictures are width x height.
ko_vpc_workspace_param Request(uint32_t func, uint32_t width, uint32_t height) {
  return processor_test::WorkspaceRequest(func, width, height, width, height);
}

// Fixture for two kinds of call: the table builders run on a manager without a processor, while
// remaps run on the inherited manager and channel. Tables made here belong to the fixture, so a
// test never frees them itself.
class LutManagerTest : public ChannelsTest {
 protected:
  // Frees through the recorded pointers and not through the table records, because tests overwrite
  // the address in a record (with 0, or with a host buffer) and the block behind it still has to
  // be released.
  void TearDown() override {
    for (void* block : tables_) EXPECT_EQ(Ovra::Runtime::FreeDevMem(block), 0);
    ChannelsTest::TearDown();
  }
  // A table record over device memory of its size, filled with kFill.
  ko_remap_lut Table(uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH) {
    // Each destination pixel takes 8 bytes, two 32-bit words, so a 16 x 8 table is 1024 bytes. The
    // source size plays no part.
    const uint32_t bytes = dstW * dstH * 8;
    void* block = nullptr;
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&block, bytes), 0);
    // Host code fills and later reads the block directly, so the fixture relies on simulated
    // device memory being addressable from the test process.
    std::memset(block, kFill, bytes);
    tables_.push_back(block);
    ko_remap_lut lut{};
    lut.src_pic_width = srcW;
    lut.src_pic_height = srcH;
    lut.dest_pic_width = dstW;
    lut.dest_pic_height = dstH;
    lut.lut = reinterpret_cast<uintptr_t>(block);
    lut.lut_size = bytes;
    return lut;
  }
  // Takes the length from the destination size and not from lut_size, so a record whose lut_size
  // was lowered to 1023 still has its full 1024 bytes examined. The record's destination size must
  // therefore not exceed the block behind its address.
  static bool Untouched(const ko_remap_lut& lut) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(lut.lut));
    for (uint32_t i = 0; i < lut.dest_pic_width * lut.dest_pic_height * 8; ++i) {
      if (bytes[i] != kFill) return false;
    }
    return true;
  }
  // The two words of destination pixel (x, y).
  static std::vector<int32_t> Entry(const ko_remap_lut& lut, uint32_t x, uint32_t y) {
    int32_t words[2] = {};
    // Rows follow each other without padding: in a table 16 wide, pixel (3, 5) starts at byte (5 *
    // 16 + 3) * 8 = 664.
    std::memcpy(words,
                reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(lut.lut)) + (y * lut.dest_pic_width + x) * 8,
                sizeof(words));
    return {words[0], words[1]};
  }
  // Taken by value so that a call can pass a braced list, whose storage lives until the manager
  // returns.
  int32_t SetWorkspace(std::vector<ko_vpc_workspace_param> requests) {
    return manager->ko_mpi_vpc_set_chn_workspace(chn, requests.data(), static_cast<uint32_t>(requests.size()));
  }

  // Built on a null processor: a table call that succeeds through it shows that it needs none.
  ovra::VpcManager bare{nullptr};

 private:
  std::vector<void*> tables_;
};

TEST_F(LutManagerTest, TheTableSizeNeedsNoProcessorAndIsZeroWhenRefused) {
  // The accepted rows sit on the limits that the refused ones cross: width 4096 against 4097,
  // height 6 against 5. The largest gives 4096 * 8192 * 8 = 268435456 bytes.
  const struct {
    uint32_t width, height;
    int32_t ret;
    uint32_t size;
  } cases[] = {{4096, 8192, 0, 268435456u}, {10, 6, 0, 480u}, {4097, 6, kIllegal, 0u}, {10, 5, kIllegal, 0u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Starts at a value that no row expects, so the 0 of a refusal has to be written by the call
    // and cannot be left over.
    uint32_t size = 123;
    taven_sim::ResetCaptures();
    EXPECT_EQ(bare.ko_mpi_vpc_get_lut_mem_size(c.width, c.height, &size), c.ret);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(Logged("get lut size fail, please check."), c.ret != 0);
  }
  taven_sim::ResetCaptures();
  EXPECT_EQ(bare.ko_mpi_vpc_get_lut_mem_size(10, 6, nullptr), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=lut_size"});
}

TEST_F(LutManagerTest, RefusedTablesLeaveTheTableMemoryUnwritten) {
  using Build = std::function<int32_t(ko_point_pair_info*, uint32_t, ko_remap_lut*)>;
  // One row per builder, so both go through the same refusals. The point count is the number of
  // pairs the transform needs, three for the affine and four for the perspective.
  const struct {
    const char* name;
    Build build;
    uint32_t points;
    const char* failText;
  } ops[] = {
      {"affine",
       [&](ko_point_pair_info* p, uint32_t i, ko_remap_lut* t) { return bare.ko_mpi_vpc_get_affine_lut(p, i, t); }, 3,
       "get warp affine lut fail, please check."},
      {"perspective",
       [&](ko_point_pair_info* p, uint32_t i, ko_remap_lut* t) { return bare.ko_mpi_vpc_get_perspective_lut(p, i, t); },
       4, "get perspective lut fail, please check."},
  };
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    ko_point_pair_info pairs = Pairs(op.points);
    ko_remap_lut shortTable = Table(16, 8, 16, 8);
    // 1023 bytes declared where 16 x 8 x 8 = 1024 are needed, while the block itself stays whole.
    shortTable.lut_size -= 1;
    ko_remap_lut reserved = Table(16, 8, 16, 8);
    reserved.reserved = 1;
    ko_remap_lut good = Table(16, 8, 16, 8);
    ko_point_pair_info wrongCount = Pairs(op.points);
    // Gives the other builder's count, 4 for the affine and 3 for the perspective, on the
    // destination side alone, so the two sides also disagree.
    wrongCount.dest_point_count = 7 - op.points;
    // Each row spoils one thing and keeps the rest valid, so the refusal can be put down to it.
    // Two rows share the good table, which must come through unwritten for the success at the end
    // of the loop.
    const struct {
      const char* what;
      ko_point_pair_info* pairs;
      uint32_t interpolation;
      ko_remap_lut* table;
    } refused[] = {
        {"one byte short", &pairs, 0, &shortTable},
        {"interpolation 2", &pairs, 2, &good},
        {"reserved", &pairs, 0, &reserved},
        {"point count", &wrongCount, 0, &good},
    };
    for (const auto& c : refused) {
      SCOPED_TRACE(c.what);
      taven_sim::ResetCaptures();
      EXPECT_EQ(op.build(c.pairs, c.interpolation, c.table), kIllegal);
      EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
      EXPECT_TRUE(Logged(op.failText));
      EXPECT_TRUE(Untouched(*c.table));
    }
    // The null checks in order.
    ko_remap_lut noAddress = good;
    noAddress.lut = 0;
    // The first row passes two nulls and expects the point pairs to be named, which fixes their
    // check ahead of the table's. The last row has a record but a zero address in it.
    const struct {
      ko_point_pair_info* pairs;
      ko_remap_lut* table;
      const char* name;
    } nulls[] = {
        {nullptr, nullptr, "point_pair_info"}, {&pairs, nullptr, "remap_lut"}, {&pairs, &noAddress, "remap_lut->lut"}};
    for (const auto& c : nulls) {
      taven_sim::ResetCaptures();
      EXPECT_EQ(op.build(c.pairs, 0, c.table), kNullPtr);
      EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{std::string("param=") + c.name});
    }
    // The identity with whole pixels: (x, y) samples (x, y).
    ASSERT_EQ(op.build(&pairs, 1, &good), 0);
    EXPECT_EQ(Entry(good, 3, 5), (std::vector<int32_t>{3 * 256, 5 * 256}));
  }
}

TEST_F(LutManagerTest, TheRemapTableChecksItsRecordBeforeTheMaps) {
  ko_remap_lut lut = Table(16, 8, 10, 6);
  // One map value for each of the 10 x 6 destination pixels. Pixel (1, 1) is index 11 and gets x =
  // 1.5, y = 1.
  std::vector<float> xs(60), ys(60);
  for (uint32_t i = 0; i < 60; ++i) {
    xs[i] = static_cast<float>(i % 10) + 0.5F;
    ys[i] = static_cast<float>(i / 10);
  }
  ko_map_param maps{};
  maps.map1 = reinterpret_cast<uintptr_t>(xs.data());
  maps.map2 = reinterpret_cast<uintptr_t>(ys.data());
  maps.src_pic_width = 16;
  maps.src_pic_height = 8;
  maps.dest_pic_width = 10;
  // One row more than the table has. The maps hold 60 floats where 10 x 7 would need 70, so the
  // refusal has to come before they are read.
  maps.dest_pic_height = 7;
  taven_sim::ResetCaptures();
  // Both arguments are null and the table is the one named, so it is checked ahead of the maps.
  EXPECT_EQ(bare.ko_mpi_vpc_get_remap_lut(nullptr, nullptr), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=remap_lut"});
  // Differing only in the destination height.
  taven_sim::ResetCaptures();
  EXPECT_EQ(bare.ko_mpi_vpc_get_remap_lut(&maps, &lut), kIllegal);
  EXPECT_EQ(ReportValues("EN0001"),
            (std::vector<std::string>{"value=7", "param=warpMapPara dest_pic_height",
                                      "reason=map_param dest_pic_height(7) should be equal to remap_lut "
                                      "dest_pic_height(6)"}));
  EXPECT_TRUE(Logged("get remap lut fail, please check."));
  EXPECT_TRUE(Untouched(lut));
  maps.dest_pic_height = 6;
  ASSERT_EQ(bare.ko_mpi_vpc_get_remap_lut(&maps, &lut), 0);
  // x 32, half to even: 1.5 -> 48, the whole part at bit 8, the fraction at bit 3.
  EXPECT_EQ(Entry(lut, 1, 1), (std::vector<int32_t>{1 * 256 + 16 * 8, 1 * 256}));
}

// Run mode 1 expects one host allocation and one copy per table, run mode 0 neither, so the mode's
// own number serves as the expected call count. The entries must come out the same either way.
TEST_F(LutManagerTest, TheRunModeDecidesHowATableReachesTheDevice) {
  const uint32_t chip = Chip();
  for (uint32_t runMode : {1u, 0u}) {
    SCOPED_TRACE(runMode);
    ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(chip, runMode));
    ko_point_pair_info pairs = Pairs(3);
    ko_remap_lut lut = Table(16, 8, 16, 8);
    // Reset after the table was made, so that the fixture's own allocation cannot enter the
    // counts.
    taven_sim::ResetCallCounts();
    ASSERT_EQ(bare.ko_mpi_vpc_get_affine_lut(&pairs, 0, &lut), 0);
    EXPECT_EQ(taven_sim::CallCount("rtMallocHost"), runMode);
    EXPECT_EQ(taven_sim::CallCount("rtMemcpy"), runMode);
    // The last entry of the 16 x 8 table, which a copy cut short would leave at the fill pattern.
    EXPECT_EQ(Entry(lut, 15, 7), (std::vector<int32_t>{15 * 256, 7 * 256}));
  }
  // The loop ends in run mode 0, so mode 1 is put back for whatever runs next.
  ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(chip, 1));
}

TEST_F(LutManagerTest, ARemapTakesTheWorkspacesFirstAndLaunchesWhenTheTableFitsThePictures) {
  ko_remap_lut lut = Table(640, 480, 640, 480);
  ko_warp_transform_param param{Pic(1, 640, 480), Pic(1, 640, 480), TransformConfig()};
  // The channel number is out of range and the pointers are null, yet the channel is what gets
  // reported.
  EXPECT_EQ(manager->ko_mpi_vpc_lut_remap(MaxChn() + 1, nullptr, nullptr, nullptr, -1), kInvalidChn);
  // Never created: the hand-over answers before the table is looked at.
  ko_remap_lut badRecord = lut;
  badRecord.reserved = 3;
  taven_sim::ResetCaptures();
  // MaxChn() itself is still a valid number, hence a different code from the one for MaxChn() + 1.
  // The spoiled record draws no EN0001 report, which shows that it was not reached.
  EXPECT_EQ(manager->ko_mpi_vpc_lut_remap(MaxChn(), &param, &badRecord, &taskId, -1), kUnexist);
  EXPECT_TRUE(ReportValues("EN0001").empty());
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_lut_remap(chn, &param, &lut, nullptr, -1), kNullPtr);
  EXPECT_EQ(ReportValues("EN0003"), std::vector<std::string>{"param=task_id"});

  // The warp's workspace only: the remap's use is empty.
  ASSERT_EQ(SetWorkspace({Request(1, 640, 480)}), 0);
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_lut_remap(chn, &param, &lut, &taskId, -1), kIllegal);
  // Index 2 is the reason, which follows the value and param entries of the same report.
  EXPECT_EQ(ReportValues("EN0001")[2],
            "reason=when input format = 1 and output format = 1, func = 0 in ko_mpi_vpc_set_chn_workspaceinterface "
            "needs to be set.");
  EXPECT_TRUE(Logged("set remap user para fail, please check."));
  // ResetCaptures does not clear this count, so the zero covers the earlier calls of the test as
  // well.
  EXPECT_EQ(CmdlistCount(), 0u);
}

// The device reads the whole table (and the table calls write it there):
// in host run mode the table is measured by the driver over its lut_size.
// A host buffer, or a device block shorter than the table, is refused: by
// the remap with 0xA0078011 (nothing launched), by a table call from point
// pairs with its one code, 0xA0078003 (the memory left unwritten).
TEST_F(LutManagerTest, ATableIsDeviceMemoryOfItsWholeSize) {
  // The remap's workspace, func 0, is in place, so the refusals below come from the table and not
  // from a missing workspace.
  ASSERT_EQ(SetWorkspace({Request(0, 640, 480)}), 0);
  ko_warp_transform_param param{Pic(1, 640, 480), Pic(1, 640, 480), TransformConfig()};
  const uint32_t bytes = 640 * 480 * 8;
  std::vector<uint8_t> host(bytes, kFill);
  // The block holds 479 rows, 2452480 bytes. The record is then changed to claim 480 rows, 2457600
  // bytes, which makes it consistent in itself but 5120 bytes longer than its memory.
  ko_remap_lut shortTable = Table(640, 479, 640, 479);
  shortTable.dest_pic_height = 480;
  shortTable.lut_size = bytes;
  ko_remap_lut hostTable = Table(640, 480, 640, 480);
  hostTable.lut = reinterpret_cast<uintptr_t>(host.data());
  for (ko_remap_lut* lut : {&hostTable, &shortTable}) {
    SCOPED_TRACE(lut == &hostTable ? "host memory" : "a device block one row short");
    // Matters for the short table, which was made with source height 479: without this it would
    // differ from the 480-row picture as well, and the refusal could have another cause.
    lut->src_pic_height = 480;
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    EXPECT_EQ(manager->ko_mpi_vpc_lut_remap(chn, &param, lut, &taskId, -1), kBadAddr);
    EXPECT_TRUE(Logged("set remap user para fail, please check."));
    EXPECT_EQ(CmdlistCount(), 0u);
    ko_point_pair_info pairs = Pairs(3);
    EXPECT_EQ(bare.ko_mpi_vpc_get_affine_lut(&pairs, 0, lut), kIllegal);
  }
  EXPECT_EQ(host, std::vector<uint8_t>(bytes, kFill));
}

TEST_F(LutManagerTest, ATableOfAnotherSourceWidthIsRefusedAfterThePictureChecks) {
  ASSERT_EQ(SetWorkspace({Request(0, 640, 480)}), 0);
  ko_warp_transform_param param{Pic(1, 640, 480), Pic(1, 640, 480), TransformConfig()};
  // The destination size matches the picture and the memory is complete, leaving the source width
  // as the one difference.
  ko_remap_lut other = Table(320, 480, 640, 480);
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->ko_mpi_vpc_lut_remap(chn, &param, &other, &taskId, -1), kIllegal);
  EXPECT_EQ(ReportValues("EN0001")[2],
            "reason=remap_lut.src_pic_width (320) should be equal to src picture_width (640)");
  EXPECT_EQ(CmdlistCount(), 0u);
  ko_remap_lut lut = Table(640, 480, 640, 480);
  ASSERT_EQ(manager->ko_mpi_vpc_lut_remap(chn, &param, &lut, &taskId, -1), 0);
  EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
}

TEST_F(LutManagerTest, OnChipType8BothWarpsCheckTheSourceAndTheFillFirst) {
  if (Chip() != ovra::kChipPellV2B) GTEST_SKIP() << "the fill rule of chip type 8";
  // Both uses are handed over because the loop runs both operations: func 0 serves the remap and
  // func 1 the affine warp.
  ASSERT_EQ(SetWorkspace({Request(0, 640, 480), Request(1, 640, 480)}), 0);
  ko_remap_lut lut = Table(640, 480, 640, 480);
  ko_transform_matrix identity = IdentityMatrix();
  using Warp = std::function<int32_t(ko_warp_transform_param&)>;
  const struct {
    const char* name;
    Warp warp;
  } ops[] = {
      {"warp affine",
       [&](ko_warp_transform_param& p) { return manager->ko_mpi_vpc_warp_affine(chn, &identity, &p, &taskId, -1); }},
      {"lut remap",
       [&](ko_warp_transform_param& p) { return manager->ko_mpi_vpc_lut_remap(chn, &p, &lut, &taskId, -1); }},
  };
  // The format 0 row has a fill of 0, and the fill rows use format 1, so each refusal has a single
  // cause. A fill of 0.5 is launched although 1.0 is refused. The reason is compared exactly,
  // including the newline that ends the fill text.
  const struct {
    const char* what;
    uint32_t format;
    double fill;
    const char* reason;  // null: launched
  } cases[] = {
      {"format 0", 0, 0, "reason=input pic format 0 should be [1, 2]."},
      {"fill 1.0", 1, 1.0, "reason=value [1.000000] of transform_config.scalar_value [0] should be 0\n"},
      {"fill 0.5", 1, 0.5, nullptr},
  };
  for (const auto& op : ops) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(op.name) + ", " + c.what);
      ko_warp_transform_param param{Pic(c.format, 640, 480), Pic(c.format, 640, 480), TransformConfig(0, 0, c.fill)};
      taven_sim::ResetCaptures();
      const int32_t ret = op.warp(param);
      if (c.reason == nullptr) {
        ASSERT_EQ(ret, 0);
        // Fetches the finished task before the next case reuses the channel and taskId.
        EXPECT_EQ(manager->ko_mpi_vpc_get_process_result(chn, taskId, -1), 0);
        continue;
      }
      EXPECT_EQ(ret, kIllegal);
      EXPECT_EQ(ReportValues("EN0001")[2], c.reason);
    }
  }
}

}  // namespace
