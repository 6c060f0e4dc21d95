// The colour, enhancement, blend, intensity, histogram and lookup-table
// executors launched as tasks on the simulated device of the chip the
// process runs: the nodes the command-list driver walked and the blocks each
// node carries on this edition; the three-pass saturation through the graph
// path.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/PlatformInfo.h"
#include "executor_test_support.h"
#include "processor_fixture.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/executors/AdjustSaturationExecutor.h"
#include "vpc/executors/BlendExecutor.h"
#include "vpc/executors/ConvertColorExecutor.h"
#include "vpc/executors/HistogramExecutor.h"
#include "vpc/executors/HsvExecutor.h"
#include "vpc/executors/IntensityExecutor.h"
#include "vpc/executors/LutExecutor.h"
#include "vpc/executors/PixAugExecutor.h"
#include "vpc/executors/RgbToGrayscaleExecutor.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace {

using namespace processor_test;
using Ovra::Vpc::OperatorExecutor;

// Element types of a vision node.
constexpr uint16_t kPipeTopElement = 6;
constexpr uint16_t kHistogramElement = 19;
constexpr uint16_t kLutElement = 30;
constexpr uint16_t kBlendElement = 33;
constexpr uint16_t kDataAugElement = 34;
constexpr uint16_t kHsvElement = 35;

// Launch runs an executor and keeps the raw command list in tlv_; Kernel and the block reads then
// use offsets from the returned view into those bytes. A view is therefore good only until the
// next Launch.
class ColourLaunchTest : public ProcessorTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcessorTest::SetUp());
    (void)Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
    chip_ = ovra::PlatformInfo::Instance().GetChipType();
  }
  void TearDown() override {
    // Released by hand, before the base class takes its set-up down; left to the destructor, the
    // pictures would outlive that.
    pictures_.reset();
    ProcessorTest::TearDown();
  }

  ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height) {
    return pictures_->Pic(format, width, height);
  }
  // A volume of format 138 over a picture's memory.
  ko_vpc_3d_pic_info Vol(uint32_t width, uint32_t height, uint32_t depth) {
    // The slices lie one below the other in a single picture: 32 x 16 x 20 is allocated as 32 x
    // 320, and the volume's byte size is the stride times 320.
    const ko_vpc_pic_info pic = Pic(138, width, height * depth);
    return ovra_test::Volume(138, width, height, depth, pic.picture_address, pic.picture_width_stride * height * depth);
  }

  // Launches `executor` on a new channel and reads the list the driver kept.
  ListView Launch(OperatorExecutor& executor) {
    // Each launch gets a channel of its own, and GetResult is called before the driver's requests
    // are read.
    const int32_t chn = NewChannel();
    uint32_t taskId = 0;
    EXPECT_EQ(processor->LaunchTask(chn, executor, taskId, -1), 0u);
    EXPECT_EQ(processor->GetResult(chn, taskId, -1), 0u);
    const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
    EXPECT_FALSE(requests.empty());
    // With no request the view is empty, so callers must check the number of nodes before they use
    // one.
    if (requests.empty()) return {};
    EXPECT_EQ(requests.back().answer, 0);
    // back() is the latest request, the one this launch made. Its bytes are copied to the member
    // because the view holds offsets and not the data.
    tlv_ = requests.back().tlv;
    return ReadList(tlv_);
  }

  // Reads tlv_, so the view must come from the latest Launch. A node without the element fails the
  // expectation and yields 0 instead of following a null pointer.
  uint32_t Kernel(const ListView& view, size_t node) const {
    const ListView::Element* top = view.Find(node, kPipeTopElement);
    EXPECT_NE(top, nullptr);
    return top == nullptr ? 0 : ReadAt<Ovra::Vpc::PipeTop>(tlv_, top->offset).kernelFmt;
  }

  uint32_t chip_ = 0;
  std::vector<uint8_t> tlv_;

 private:
  std::unique_ptr<executor_test::DevicePictures> pictures_ = std::make_unique<executor_test::DevicePictures>();
};

TEST_F(ColourLaunchTest, EachExecutorRunsAsOneTaskWithTheBlocksOfItsEdition) {
  // Chip 5 is the edition on which saturation and brightness carry blocks of their own; elsewhere
  // the same cases expect those blocks to be absent.
  const bool tarn = chip_ == 5;
  const ko_vpc_pic_info nv12 = Pic(1, 640, 480);
  const ko_vpc_pic_info rgb = Pic(12, 640, 480);
  const ko_vpc_pic_info rgbOut = Pic(12, 640, 480);
  const ko_vpc_pic_info grayBuffer = Pic(12, 640, 480);
  const ko_vpc_pic_info layer = Pic(12, 320, 240);
  const ko_vpc_pic_info nv12Out = Pic(1, 640, 480);
  const ko_vpc_pic_info stats = Pic(0, 3072, 6);
  const ko_vpc_3d_pic_info volume = Vol(32, 16, 20);
  const ko_vpc_3d_pic_info volumeOut = Vol(32, 16, 20);
  const ko_vpc_3d_pic_info mask = Vol(32, 16, 20);
  // The executor is built by a function so that this happens inside the loop, under the trace with
  // the case's name. The functions capture the pictures by reference and must run before the test
  // returns.
  struct Case {
    const char* name;
    std::function<std::unique_ptr<OperatorExecutor>()> make;
    std::vector<uint32_t> kernels;  // one per node
    std::vector<uint16_t> present;  // in the last node
    std::vector<uint16_t> absent;   // from the last node
  };
  // Only grey in three channels takes two nodes. The kernels are 64 except for mask intensity with
  // 82 and the lookup table with 48. Present and absent blocks are looked up in the last node
  // alone.
  const std::vector<Case> cases = {
      {"colour conversion",
       [&] {
         ko_vpc_pic_info dst = rgbOut;
         auto e = std::make_unique<Ovra::Vpc::ConvertColorExecutor>(nv12, dst);
         e->SetUserPara(false, dst, nullptr);
         // The checks in these functions are EXPECTs, because ASSERT cannot be used where a value
         // is returned; the launch goes on after a failure.
         EXPECT_TRUE(e->CheckUserPara());
         return e;
       },
       {64},
       {},
       {kBlendElement}},
      {"grey in three channels",
       [&] {
         auto e = std::make_unique<Ovra::Vpc::RgbToGrayscaleExecutor>(rgb, rgbOut);
         // The buffer has the size and format of the output. Its address is passed as a pointer,
         // hence the cast by way of uintptr_t.
         e->SetRgbToGrayscaleParams(3, reinterpret_cast<void*>(static_cast<uintptr_t>(grayBuffer.picture_address)));
         return e;
       },
       {64, 64},
       {},
       {}},
      {"saturation",
       [&] {
         auto e = std::make_unique<Ovra::Vpc::HsvExecutor>(rgb, rgbOut);
         EXPECT_TRUE(e->CheckUserPic());
         e->SetSatPara(ko_saturation_config{1.5});
         return e;
       },
       {64},
       tarn ? std::vector<uint16_t>{kHsvElement, kDataAugElement} : std::vector<uint16_t>{},
       tarn ? std::vector<uint16_t>{} : std::vector<uint16_t>{kHsvElement, kDataAugElement}},
      {"blend",
       [&] {
         auto e = std::make_unique<Ovra::Vpc::BlendExecutor>(rgb, rgbOut);
         ko_vpc_blending_config config{};
         config.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
         // The layer is 320 wide, so it ends at column 336, inside the 640 of the background.
         config.left_offset = 16;
         config.add_weight = {0.5F, 0.5F, 0.0F};
         EXPECT_TRUE(e->SetUserPara(layer, config, false));
         return e;
       },
       {64},
       {kBlendElement},
       {}},
      {"brightness",
       [&] {
         auto e = std::make_unique<Ovra::Vpc::PixAugExecutor>(rgb, rgbOut);
         EXPECT_TRUE(e->CheckCommonPara());
         EXPECT_TRUE(e->CheckSupportedPicFmt(rgb.picture_format, rgbOut.picture_format));
         e->SetBrightnessParam(ko_brightness_config{1.0, 10.0});
         return e;
       },
       {64},
       tarn ? std::vector<uint16_t>{kDataAugElement} : std::vector<uint16_t>{},
       tarn ? std::vector<uint16_t>{} : std::vector<uint16_t>{kDataAugElement}},
      {"mask intensity",
       [&] {
         auto e = std::make_unique<Ovra::Vpc::IntensityExecutor>(volume, volumeOut);
         EXPECT_TRUE(e->SetMaskIntensityPara(mask));
         return e;
       },
       {82},
       {kBlendElement},
       {kDataAugElement}},
      {"lookup table",
       [&] {
         auto e = std::make_unique<Ovra::Vpc::LutExecutor>(nv12, nv12Out);
         // The table is left at zero, since this case looks only for the presence of the block and
         // not at its contents.
         ko_vpc_lut_remap lut{};
         EXPECT_TRUE(e->SetUserPara(lut));
         return e;
       },
       {48},
       {kLutElement},
       {kHistogramElement}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<OperatorExecutor> executor = c.make();
    const ListView view = Launch(*executor);
    // Fatal, because the loops below index the nodes by the expected count.
    ASSERT_EQ(view.nodeElements.size(), c.kernels.size());
    EXPECT_EQ(view.nodes, c.kernels.size());
    for (size_t n = 0; n < c.kernels.size(); ++n) EXPECT_EQ(Kernel(view, n), c.kernels[n]) << "node " << n;
    const size_t last = c.kernels.size() - 1;
    for (uint16_t type : c.present) EXPECT_NE(view.Find(last, type), nullptr) << "element " << type;
    for (uint16_t type : c.absent) EXPECT_EQ(view.Find(last, type), nullptr) << "element " << type;
  }
  // The statistics reach the histogram block at the caller's address.
  Ovra::Vpc::HistogramExecutor histogram(nv12);
  alignas(8) static const uint8_t raw[64] = {};
  ASSERT_TRUE(
      histogram.SetHistogramPara(*reinterpret_cast<const ko_vpc_histogram_config*>(raw), stats.picture_address));
  // Launched outside the table because the contents of its block are read as well. This replaces
  // the bytes in tlv_, so views from the loop are no longer usable.
  const ListView view = Launch(histogram);
  ASSERT_EQ(view.nodeElements.size(), 1u);
  EXPECT_EQ(Kernel(view, 0), 48u);
  const ListView::Element* element = view.Find(0, kHistogramElement);
  ASSERT_NE(element, nullptr);
  const auto block = ReadAt<Ovra::Vpc::Histogram>(tlv_, element->offset);
  EXPECT_EQ(block.size, 3072u);
  EXPECT_EQ(block.addr, stats.picture_address);
  EXPECT_EQ(view.Find(0, kLutElement), nullptr);
}

TEST_F(ColourLaunchTest, TheThreeSaturationPassesAreOneGraphList) {
  const ko_vpc_pic_info src = Pic(12, 640, 480);
  const ko_vpc_pic_info dst = Pic(12, 640, 480);
  const ko_vpc_pic_info gray = Pic(0, 640, 480);
  const ko_vpc_pic_info gray3 = Pic(12, 640, 480);
  ko_vpc_blending_config config{};
  config.blending_type = KO_VPC_BLENDING_ADD_WEIGHT;
  config.add_weight = {0.75F, 0.25F, 0.0F};
  Ovra::Vpc::AdjustSaturationExecutor executor(src, dst);
  // The two grey pictures hold the results between the passes: one in format 0 and one in format
  // 12 like the source.
  executor.SetUserPara(gray, gray3, config);
  ASSERT_TRUE(executor.CheckUserPicForGraph());
  // The list goes into this buffer of the test and not through Launch, so tlv_ stays empty and
  // Kernel cannot be used on the view.
  std::vector<uint8_t> tlv(81920);
  uint32_t words[16] = {};
  ASSERT_EQ(processor->CreateTlvListForOpKernel(executor, words, tlv.data(), static_cast<uint32_t>(tlv.size()), false),
            0u);
  const ListView view = ReadList(tlv.data(), 8192);
  ASSERT_EQ(view.nodeElements.size(), 3u);
  EXPECT_EQ(view.nodes, 3u);
  // Only the last pass blends, so the two nodes before it must carry no blend block.
  EXPECT_EQ(view.Find(0, kBlendElement), nullptr);
  EXPECT_EQ(view.Find(1, kBlendElement), nullptr);
  const ListView::Element* blend = view.Find(2, kBlendElement);
  ASSERT_NE(blend, nullptr);
  const auto block = ReadAt<Ovra::Vpc::Blend>(tlv, blend->offset);
  EXPECT_EQ(block.type, 7u);
  // Width and height are stored less one, the width in the upper 16 bits: 640 x 480 becomes 639
  // and 479.
  EXPECT_EQ(block.layerSize, 639u << 16 | 479u);
  // Words 14 and 15 hold the low and high half of an address that the test has to free. The high
  // half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  void* readOnly = reinterpret_cast<void*>(static_cast<uintptr_t>(words[14] | static_cast<uint64_t>(words[15]) << 32));
  EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(readOnly), 0);
}

}  // namespace
