// The version-200 vision kernels on the simulated device in both run modes:
// their blocks, the histogram's data copy, their own checks and the batch
// border operation's; on version 100 they stay unsupported.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desc_fixture.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"
#include "vision_fixture.h"

namespace {

using tvl_test::CallArgs;
using tvl_test::ErrorLines;
using tvl_test::EventChannels;
using tvl_test::HostRunMode;
using tvl_test::InnerReports;
using tvl_test::LastBlock;
using tvl_test::OpsTest;
using tvl_test::QueuedSteps;
using tvl_test::ReadBlock;

// Checks the version-200 vision operations by what they leave on the simulated device: the
// argument block of the launched kernel, the steps queued on the stream, and the log lines and
// reports of a refusal. Tests call an operation through its export, then read back the last block
// of the named kernel or the recorded calls, so captures are cleared before a part that counts
// them. A refused call must queue nothing. Tests that read device-written results synchronise the
// stream first, because in host run mode those results arrive by queued copies.
class V200Ops : public OpsTest {
 protected:
  // The base set-up runs before the skip, so the fixture is complete when its TearDown runs, which
  // GoogleTest does for a skipped test too.
  void SetUp() override {
    OpsTest::SetUp();
    if (!EventChannels()) GTEST_SKIP() << "version-200 kernels";
  }
  // Whether a report of `code` carries `value` among its values.
  static bool Reported(const char* code, const std::string& value) {
    // Compares whole values and ignores their keys and positions: "reserve" matches a value that
    // is exactly "reserve", not a text that contains it.
    for (const auto& report : tvl_test::ReportsOf(code)) {
      for (const auto& v : report.values) {
        if (v == value) return true;
      }
    }
    return false;
  }
};

// A plain TEST without the fixture, since no channel is needed: with every argument null the
// answer is still 200006, not a parameter error, so the version decides before the arguments are
// looked at.
TEST(V100Ops, VersionTwoHundredKernelsStayUnsupported) {
  if (tvl_test::Engine() != 100) GTEST_SKIP() << "version 100 only";
  EXPECT_EQ(tvlovraVpcConvertColorAsync(nullptr, nullptr, nullptr, nullptr), 200006);
  EXPECT_EQ(tvlovraVpcCalcHistAsync(nullptr, nullptr, nullptr, nullptr, nullptr), 200006);
}

TEST_F(V200Ops, Blocks) {
  tvlovraLutMap* lut = tvlovraCreateLutMap();
  tvlovraBorderConfig* border = tvlovraCreateBorderConfig();
  tvlovraHist* hist = tvlovraCreateHist();
  ASSERT_NE(lut, nullptr);
  ASSERT_NE(border, nullptr);
  ASSERT_NE(hist, nullptr);
  auto* tables = static_cast<uint8_t*>(tvl_test::AsPointer(lut->ovraLutMap.map));
  // The cast keeps the low byte, so the pattern wraps: entry 36 is 252 and entry 37 is 259 - 256 =
  // 3. A shifted copy of the tables would therefore not compare equal.
  for (int i = 0; i < 768; ++i) tables[i] = static_cast<uint8_t>(i * 7);
  border->ovraBorderConfig.borderType = 7;  // the single operation passes it on
  tvlovraPicDesc* pyrIn = NewPicture(0);
  tvlovraPicDesc* pyrOut = NewPicture(0);
  in_->ovraPicDesc.width = in_->ovraPicDesc.height = 4;
  in_->ovraPicDesc.widthStride = in_->ovraPicDesc.heightStride = 16;
  out_->ovraPicDesc = in_->ovraPicDesc;
  out_->ovraPicDesc.retCode = 0;

  ASSERT_EQ(tvlovraVpcConvertColorAsync(channel_, in_, out_, Stream()), 0);
  // The addresses start at byte 20, the channel's first. Three of 8 bytes end the block at 20 + 24
  // = 44.
  EXPECT_EQ(LastBlock("OvraConvertColor").size(), 44u);
  ASSERT_EQ(tvlovraVpcPyrDownAsync(channel_, pyrIn, pyrOut, nullptr, Stream()), 0);
  EXPECT_EQ(LastBlock("OvraPyrDown").size(), 44u);
  ASSERT_EQ(tvlovraVpcEqualizeHistAsync(channel_, in_, out_, lut, Stream()), 0);
  const auto equalize = LastBlock("OvraEqualizeHist");
  // 44 bytes of header and addresses, 21 bytes taken from the start of the map descriptor and the
  // 768 table bytes: 44 + 21 + 768 = 833. The tables therefore start at byte 65.
  ASSERT_EQ(equalize.size(), 833u);
  EXPECT_EQ(std::memcmp(equalize.data() + 44, lut, 21), 0);
  EXPECT_EQ(std::memcmp(equalize.data() + 65, tables, 768), 0);
  ASSERT_EQ(tvlovraVpcMakeBorderAsync(channel_, in_, out_, border, Stream()), 0);
  const auto made = LastBlock("OvraMakeBorder");
  // The 48-byte border configuration follows the 44 common bytes, and its first word is the border
  // type read below.
  ASSERT_EQ(made.size(), 92u);
  EXPECT_EQ(ReadBlock<uint32_t>(made, 44), 7u);
  for (const char* kernel : {"OvraConvertColor", "OvraPyrDown", "OvraEqualizeHist", "OvraMakeBorder"}) {
    EXPECT_EQ(ReadBlock<uint64_t>(LastBlock(kernel), 20), channel_->dataBuffer.data) << kernel;
  }
  EXPECT_TRUE(LastBlock("OvraMakeBorderV2").empty());

  // Drops the steps of the four operations above, so that QueuedSteps holds the histogram's alone.
  taven_sim::ClearCalls();
  ASSERT_EQ(tvlovraVpcCalcHistAsync(channel_, in_, hist, nullptr, Stream()), 0);
  const auto histBlock = LastBlock("OvraCalcHist");
  // This kernel takes four addresses, the count found at byte 4: 20 + 4 * 8 = 52. The histogram
  // fills the last two, its data at 36 and its share buffer at 44.
  ASSERT_EQ(histBlock.size(), 52u);
  EXPECT_EQ(ReadBlock<uint32_t>(histBlock, 4), 4u);
  EXPECT_EQ(ReadBlock<uint64_t>(histBlock, 36), hist->dataBuffer.data);
  EXPECT_EQ(ReadBlock<uint64_t>(histBlock, 44), hist->shareBuffer.data);
  std::vector<std::string> expected;
  // In host run mode copies surround the kernel: the histogram goes to the device before the
  // launch, and two copies bring results back after the wait and its reset. In device run mode
  // only the three middle steps remain.
  if (HostRunMode()) expected = {"rtMemcpyAsync:1", "tvlrtMemcpyAsync:1"};
  for (const char* step : {"rtCpuKernelLaunch", "rtStreamWaitEvent", "rtEventReset"}) expected.push_back(step);
  if (HostRunMode()) {
    expected.push_back("tvlrtMemcpyAsync:2");
    expected.push_back("tvlrtMemcpyAsync:2");
    // The last copy is the bins: 3 dimensions of 256 four-byte entries, 3 * 256 * 4 = 3072 bytes.
    EXPECT_EQ(CallArgs("tvlrtMemcpyAsync").back()[1], 3072);
  }
  EXPECT_EQ(QueuedSteps(), expected);
  // The queued copies still write into the histogram, so the stream must be empty before the
  // histogram is destroyed.
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);

  EXPECT_EQ(tvlovraDestroyHist(hist), 0);
  EXPECT_EQ(tvlovraDestroyBorderConfig(border), 0);
  EXPECT_EQ(tvlovraDestroyLutMap(lut), 0);
}

TEST_F(V200Ops, OwnChecks) {
  tvlovraLutMap* lut = tvlovraCreateLutMap();
  tvlovraHist* hist = tvlovraCreateHist();
  // Only its address matters: a non-null reserve pointer is refused whatever it points to.
  int reserve = 0;
  // The output keeps its size of 0 x 0, which is why the width case below reports dstHeight = 0.
  in_->ovraPicDesc.width = in_->ovraPicDesc.height = 4;
  in_->ovraPicDesc.widthStride = in_->ovraPicDesc.heightStride = 16;
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<tvlovraError()> run;
    tvlovraError code;
    const char* function;
    const char* line;
  };
  // The lambdas capture by reference and see what prepare changed. Cases with an empty prepare
  // rely on the fixture's defaults, such as the input format 1 that the pyramid refuses.
  const std::vector<Case> cases = {
      {"pyramid reserve", [] {}, [&] { return tvlovraVpcPyrDownAsync(channel_, in_, out_, &reserve, Stream()); },
       100000, "tvlovraVpcPyrDownAsync", "[Check][Reserve]paramete reserve must be null."},
      {"pyramid format 1", [] {}, [&] { return tvlovraVpcPyrDownAsync(channel_, in_, out_, nullptr, Stream()); },
       100027, "tvlovraVpcPyrDownAsync", "[Check][PyrDownFormat]input tvlovraPicDesc format verify failed"},
      {"convert width 5 for 4", [&] { out_->ovraPicDesc.width = 5; },
       [&] { return tvlovraVpcConvertColorAsync(channel_, in_, out_, Stream()); }, 100000, "ValidConvertColorParam",
       "[Validate][PicParam]convert color dst pic width or height must match src pic or be 0, srcWidth = 4, "
       "srcHeight = 4, dstWidth = 5, dstHeight = 0"},
      {"convert stride 0", [&] { in_->ovraPicDesc.widthStride = 0; },
       [&] { return tvlovraVpcConvertColorAsync(channel_, in_, out_, Stream()); }, 100000, "ValidConvertColorParam",
       "[Verify][PicParam]verify src picture width and height failed, 0 is invalid value, width = 4, height = 4, "
       "widthStride = 0, heightStride = 16"},
      {"equalize formats differ", [&] { out_->ovraPicDesc.format = 2; },
       [&] { return tvlovraVpcEqualizeHistAsync(channel_, in_, out_, lut, Stream()); }, 100000,
       "ValidEqualizeHistParam",
       "[Check][Format]output format must match input format, but got input format = 1, output format = 2."},
      {"histogram share length", [&] { hist->shareBuffer.length = 3000; },
       [&] { return tvlovraVpcCalcHistAsync(channel_, in_, hist, nullptr, Stream()); }, 100000,
       "tvlovraVpcCalcHistAsync",
       "[Check][HistLen]the length of shareBuffer[3000] must be equal to hist data size[3072]"},
      {"event before image", [] {},
       [&] {
         tvlovraChannelDesc bare;
         // The bare channel lacks its data address as well as its notify; the expected line names
         // the notify, so that check comes first.
         bare.dataBuffer.data = 0;
         return tvlovraVpcConvertColorAsync(&bare, in_, out_, Stream());
       },
       100000, "tvlovraVpcConvertColorAsync", "[Check][channelDesc->notify]param must not be null."},
  };
  // Each case damages the shared descriptors, so they are put back after it; otherwise a later
  // case could be refused for an earlier case's fault.
  const tcore::ovra::OvraPicDesc savedIn = in_->ovraPicDesc;
  const tcore::ovra::OvraPicDesc savedOut = out_->ovraPicDesc;
  const uint64_t shareLength = hist->shareBuffer.length;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case makes the exact count of one error line, and the empty step list, speak
    // for this call alone.
    taven_sim::ResetCaptures();
    taven_sim::ClearCalls();
    c.prepare();
    EXPECT_EQ(c.run(), c.code);
    EXPECT_EQ(ErrorLines(c.function, c.line), 1u);
    EXPECT_TRUE(QueuedSteps().empty());
    in_->ovraPicDesc = savedIn;
    out_->ovraPicDesc = savedOut;
    hist->shareBuffer.length = shareLength;
  }
  // The loop cleared the captures of its first case, so the refused call is made again to look at
  // its report.
  EXPECT_EQ(tvlovraVpcPyrDownAsync(channel_, in_, out_, &reserve, Stream()), 100000);
  EXPECT_TRUE(Reported("EH0002", "reserve"));
  // An output of 0 x 0 takes the input's size.
  EXPECT_EQ(tvlovraVpcConvertColorAsync(channel_, in_, out_, Stream()), 0);
  EXPECT_EQ(tvlovraDestroyHist(hist), 0);
  EXPECT_EQ(tvlovraDestroyLutMap(lut), 0);
}

TEST_F(V200Ops, BatchCropResizeMakeBorder) {
  Batches batches(Stream(), 2, 4);
  // The counts sum to 4, one region, border and destination picture for each: three cut from the
  // first source picture and one from the second.
  uint32_t roiNums[] = {3, 1};
  tvlovraRoiConfig* areas[4] = {crop_, crop_, crop_, crop_};
  tvlovraBorderConfig* borders[4];
  for (auto& border : borders) border = tvlovraCreateBorderConfig();
  // Makes the last border differ from the others, so that the comparison at its place in the block
  // detects a wrong order or a repeated first entry.
  borders[3]->ovraBorderConfig.top = 9;
  // Reads batches.dst and borders at the time of the call, so the swaps made by the cases below
  // take effect.
  const auto run = [&] {
    return tvlovraVpcBatchCropResizeMakeBorderAsync(channel_, batches.src, roiNums, 2, batches.dst, areas, borders,
                                                   resize_, Stream());
  };
  taven_sim::ClearCalls();
  ASSERT_EQ(run(), 0);
  const auto block = LastBlock("OvraBatchCropResizeAndMakeBorder");
  // Two 2-byte region counts at 76, the 8-byte resize configuration at 80 and four 48-byte borders
  // from 88: 88 + 4 * 48 = 280. The last border starts at 88 + 144 = 232.
  ASSERT_EQ(block.size(), 280u);
  EXPECT_EQ(ReadBlock<uint16_t>(block, 76), 3u);
  EXPECT_EQ(ReadBlock<uint16_t>(block, 78), 1u);
  EXPECT_EQ(std::memcmp(block.data() + 80, resize_, 8), 0);
  EXPECT_EQ(std::memcmp(block.data() + 88 + 48 * 3, borders[3], 48), 0);
  EXPECT_EQ(CallArgs("rtMemcpyAsync").size(), HostRunMode() ? 3u : 0u);
  EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);

  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> undo;
    const char* code;
    const char* value;
  };
  Batches tall(Stream(), 2, 5);
  // Swapping with this null pointer parks the real border here, and the same swap undoes it, so
  // the loop at the end still destroys all four.
  tvlovraBorderConfig* spare = nullptr;
  const std::vector<Case> cases = {
      {"border type 7", [&] { borders[2]->ovraBorderConfig.borderType = 7; },
       [&] { borders[2]->ovraBorderConfig.borderType = 0; }, "EH0001", "borderType"},
      {"null border", [&] { std::swap(borders[3], spare); }, [&] { std::swap(borders[3], spare); }, "EH0002",
       "borderCfgs[i]"},
      {"tall picture beyond the regions", [&] {
         // Region counts sum to 4; the fifth destination picture is checked all the same.
         std::swap(batches.dst, tall.dst);
         tvlovraGetPicDesc(batches.dst, 4)->ovraPicDesc.height = 4097;
       },
       [&] { std::swap(batches.dst, tall.dst); }, "EH0001", "dstBatchPicDescs height"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    taven_sim::ClearCalls();
    c.prepare();
    EXPECT_EQ(run(), 100000);
    EXPECT_TRUE(Reported(c.code, c.value));
    EXPECT_TRUE(QueuedSteps().empty());
    c.undo();
  }
  for (auto* border : borders) tvlovraDestroyBorderConfig(border);
}

// A caller's count far beyond its source batch is refused by the batch
// check without sizing any allocation by it.
TEST_F(V200Ops, AHugeBatchSizeIsRefusedBeforeAnyAllocation) {
  Batches batches(Stream(), 2, 4);
  // Only two counts exist, so code that walked the claimed size before checking it would read past
  // this array.
  uint32_t roiNums[] = {1, 1};
  tvlovraRoiConfig* areas[4] = {crop_, crop_, crop_, crop_};
  tvlovraBorderConfig* borders[4];
  for (auto& border : borders) border = tvlovraCreateBorderConfig();
  // No allocation is sized by it: one of 2^32 - 1 counts would fail.
  const bool faults = ovra_test::AllocationFaultsAvailable();
  // Arms a failure for exactly 4294967295 * 2 = 8589934590 bytes, the size a copy of the counts
  // would ask for.
  if (faults) ovra_test::FailAllocationsOfSize(std::size_t{0xffffffffu} * sizeof(uint16_t));
  taven_sim::ClearCalls();
  EXPECT_EQ(tvlovraVpcBatchCropResizeMakeBorderAsync(channel_, batches.src, roiNums, 0xffffffffu, batches.dst, areas,
                                                     borders, resize_, Stream()),
            100000);
  EXPECT_EQ(taven_sim::CountLogs("srcBatchPicDescs batchSize less than roiNums size or size = 0, batch size = 2, "
                                 "size = 4294967295."),
            1u);
  // False means that the armed fault never fired, so no allocation of that size was tried. Where
  // faults are unavailable, the log line and the missing launch still show the refusal.
  if (faults) EXPECT_FALSE(ovra_test::DisarmAllocationFault());
  EXPECT_TRUE(CallArgs("rtCpuKernelLaunch").empty());
  for (auto* border : borders) EXPECT_EQ(tvlovraDestroyBorderConfig(border), 0);
}

// The histogram kernel writes the image back: its dims, lengths and retCode
// come to the host, its view of the data address does not (the host's array
// is what the destruction releases), and a length reaching beyond the
// 3072-byte data is refused by the getter.
TEST_F(V200Ops, DeviceWrittenHistogramImage) {
  tvlovraHist* hist = tvlovraCreateHist();
  ASSERT_NE(hist, nullptr);
  // Kept from before the launch, to show that the image written back leaves the host's address
  // alone.
  const uint64_t data = hist->ovraHistDesc.hist;
  taven_sim::SetOvraHistScript(taven_sim::OvraHistScript{});
  taven_sim::SetOvraOperationRetCode(9);
  ASSERT_EQ(tvlovraVpcCalcHistAsync(channel_, in_, hist, nullptr, Stream()), 0);
  ASSERT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  EXPECT_EQ(hist->ovraHistDesc.hist, data);
  EXPECT_EQ(tvlovraGetHistRetCode(hist), 9u);
  uint32_t* bins = nullptr;
  uint16_t length = 0;
  ASSERT_EQ(tvlovraGetHistData(hist, 1, &bins, &length), 0);
  // Dimension 1 starts behind the 256 entries of dimension 0, so its pointer is the data plus 256
  // entries, or 1024 bytes.
  EXPECT_EQ(bins, static_cast<uint32_t*>(tvl_test::AsPointer(data)) + 256);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(bins[0], 256u) << "the device's bins reached the data";

  taven_sim::OvraHistScript wide;
  // Dimension 2 starts at entry 512, so this length would end at entry 2512, while 3072 bytes hold
  // 768 entries.
  wide.lens[2] = 2000;
  taven_sim::SetOvraHistScript(wide);
  ASSERT_EQ(tvlovraVpcCalcHistAsync(channel_, in_, hist, nullptr, Stream()), 0);
  ASSERT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  // The oversized length does reach the host image; it is the getter that refuses it, and it
  // leaves the caller's pointer null.
  EXPECT_EQ(hist->ovraHistDesc.lens[2], 2000u);
  taven_sim::ResetCaptures();
  bins = nullptr;
  EXPECT_EQ(tvlovraGetHistData(hist, 2, &bins, &length), 100000);
  EXPECT_EQ(bins, nullptr);
  EXPECT_EQ(InnerReports("[Check][Len]dim[2] at entry 512 with len 2000 lies beyond the hist data of 3072 bytes."),
            1u);
  // The refusal concerns the one dimension: dimension 1 can still be read from the same image.
  ASSERT_EQ(tvlovraGetHistData(hist, 1, &bins, &length), 0);
  EXPECT_EQ(length, 256u);
  EXPECT_EQ(tvlovraDestroyHist(hist), 0);
}

// A destination count the device wrote bounds the border operation's size
// checks by the batch's own two pictures.
TEST_F(V200Ops, DeviceWrittenCountInTheBorderChecks) {
  if (!HostRunMode()) GTEST_SKIP() << "the device's count stays on the device";
  Batches batches(Stream(), 1, 2);
  uint32_t roiNums[] = {2};
  tvlovraRoiConfig* areas[2] = {crop_, crop_};
  tvlovraBorderConfig* borders[2] = {tvlovraCreateBorderConfig(), tvlovraCreateBorderConfig()};
  // The crop below makes the device write 1000 into the destination batch's count, and the copy
  // back brings it to the host descriptor.
  taven_sim::SetOvraBatchCountAnswer(1000);
  ASSERT_EQ(tvlovraVpcBatchCropAsync(channel_, batches.src, roiNums, 1, batches.dst, areas, Stream()), 0);
  ASSERT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
  taven_sim::SetOvraBatchCountAnswer(-1);
  ASSERT_EQ(batches.dst->ovraBatchPicDesc.batchSize, 1000u);
  // The batch, the regions and the borders have two entries each, so a check that trusted the
  // count of 1000 would run past them. The call must succeed on the two real pictures.
  EXPECT_EQ(tvlovraVpcBatchCropResizeMakeBorderAsync(channel_, batches.src, roiNums, 1, batches.dst, areas, borders,
                                                     resize_, Stream()),
            0);
  for (auto* border : borders) tvlovraDestroyBorderConfig(border);
}

}  // namespace
