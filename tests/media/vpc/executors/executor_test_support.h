// Helpers of the executor tests: pictures in simulated device memory, a
// fixture on device 0 of a chosen chip, and a drive that walks an executor's
// steps as the vision TLV list does, over a real edition builder, keeping the
// builder's record after every step.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "checker_test_support.h"
#include "device_fixture.h"
#include "engine/Runtime.h"
#include "use_chip.h"
#include "vpc/config/FormatConfig.h"
#include "vpc/config/VpcCfgBuilder.h"
#include "vpc/config/VpcTlvlist.h"
#include "vpc/executors/CropResizePaddingPasteExecutor.h"
#include "vpc/executors/OperatorExecutor.h"

namespace executor_test {

using Ovra::Vpc::CropResizePaddingPasteExecutor;
using Ovra::Vpc::OperatorExecutor;
using Ovra::Vpc::VpcCfgPayloads;
using ovra_test::Captured;
using ovra_test::Fmt;
using ovra_test::InvalidValue;
using ovra_test::Refusal;
using ovra_test::RunCheck;

// One case of a table of checks: the check and its refusal (empty: accepted).
struct CheckCase {
  const char* what;
  std::function<bool()> check;
  Refusal expected;
};

// Runs each check on fresh captures and compares what it answered and
// refused.
inline void RunCases(const std::vector<CheckCase>& cases) {
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    Refusal seen;
    EXPECT_EQ(RunCheck(c.check, &seen), c.expected.message.empty());
    EXPECT_EQ(seen, c.expected);
  }
}

// One configured step: its indices and the builder's record after it.
struct Step {
  uint32_t src;
  uint32_t dst;
  std::shared_ptr<VpcCfgPayloads> cfg;
  uint32_t stripe = 0;
};

// The steps of `executor` in the order VpcTlvlist asks for them: a single
// task source-major, a batch task group by group with the source of each
// output from the executor's map, every stripe of an output through
// GenDrvCfgHighRes when `highRes` (the wide-picture graph path), else
// through GenCfg. One builder of the executor's chip serves every step, as
// in a list.
inline std::vector<Step> Drive(OperatorExecutor& executor, bool highRes = false) {
  std::shared_ptr<Ovra::Vpc::VpcCfgBuilder> builder =
      Ovra::Vpc::VpcCfgBuilder::CreateVpcCfgBuilder(static_cast<ovra::ChipType>(executor.ChipType()));
  std::vector<Step> steps;
  EXPECT_TRUE(builder) << "no builder for chip " << executor.ChipType();
  if (!builder) return steps;
  auto run = [&](uint32_t src, uint32_t dst) {
    executor.GenCfg(builder, src, dst);
    steps.push_back(Step{src, dst, std::make_shared<VpcCfgPayloads>(builder->Payloads())});
  };
  auto runStripe = [&](uint32_t src, uint32_t dst, uint32_t stripe) {
    executor.GenDrvCfgHighRes(builder, src, dst, stripe);
    steps.push_back(Step{src, dst, std::make_shared<VpcCfgPayloads>(builder->Payloads()), stripe});
  };
  if (executor.TaskGroupNum() == 0) {
    for (uint32_t s = 0; s < executor.SrcPicNum(); ++s) {
      for (uint32_t d = 0; d < executor.GetDstPicNum(); ++d) run(s, d);
    }
    return steps;
  }
  uint32_t sizes[Ovra::Vpc::VpcTlvlist::kMaxTaskGroups] = {};
  executor.BuildTaskGroup(sizes);
  const uint32_t groups = std::min(executor.TaskGroupNum(), executor.DstPicNum());
  uint32_t output = 0;
  for (uint32_t g = 0; g < groups; ++g) {
    for (uint32_t i = 0; i < sizes[g]; ++i, ++output) {
      uint32_t src = 0;
      uint32_t stripes = 0;
      EXPECT_TRUE(executor.PipelineSrc(output, src) && executor.StripeNum(output, stripes)) << "output " << output;
      for (uint32_t s = 0; s < stripes; ++s) {
        if (highRes) {
          runStripe(src, output, s);
        } else {
          run(src, output);
        }
      }
    }
  }
  return steps;
}

// Pictures of the least strides of their format in device memory of the
// current device, room enough for any format; freed with the set.
class DevicePictures {
 public:
  DevicePictures() = default;
  DevicePictures(const DevicePictures&) = delete;
  DevicePictures& operator=(const DevicePictures&) = delete;
  ~DevicePictures() {
    for (void* block : blocks_) EXPECT_EQ(Ovra::Runtime::FreeDevMem(block), 0);
  }

  ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height) {
    const Ovra::Vpc::FormatConfig& formats = Ovra::Vpc::FormatConfig::GetInstance();
    const uint32_t widthStride = formats.CalcWidthStride(width, format);
    const uint32_t heightStride = formats.CalcHeightStride(height, format);
    const uint64_t size = static_cast<uint64_t>(widthStride) * heightStride * 3;
    void* block = nullptr;
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&block, size), 0);
    blocks_.push_back(block);
    return ovra_test::Pic(format, width, height, widthStride, heightStride, reinterpret_cast<uintptr_t>(block),
                          static_cast<uint32_t>(size));
  }
  // The address of `size` bytes of device memory (volumes, overlays,
  // tables: in host run mode the driver is asked about them).
  uint64_t Block(uint64_t size) {
    void* block = nullptr;
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&block, size), 0);
    blocks_.push_back(block);
    return reinterpret_cast<uintptr_t>(block);
  }

 private:
  std::vector<void*> blocks_;
};

// A fixture of `Base` (a processor or device test) with device pictures,
// freed before Base's TearDown, starting with no recorded checker status.
template <typename Base>
class PicturesTest : public Base {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Base::SetUp());
    (void)Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
  }
  void TearDown() override {
    pictures_.reset();
    Base::TearDown();
  }
  ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height) {
    return pictures_->Pic(format, width, height);
  }

 private:
  std::unique_ptr<DevicePictures> pictures_ = std::make_unique<DevicePictures>();
};

// A test on device 0 of chip type 5 in host run mode (Chip switches it; an
// executor keeps the chip it was built on), with device pictures freed after
// the test.
class ExecutorTest : public ovra_test::DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ovra_test::DeviceTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(5));
    (void)Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
  }
  void TearDown() override {
    pictures_.reset();
    ovra_test::UseChip(5);
    ovra_test::DeviceTest::TearDown();
  }

  void Chip(uint32_t chipType) { ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(chipType)); }
  ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height) {
    return pictures_->Pic(format, width, height);
  }
  uint64_t DeviceBlock(uint64_t size) { return pictures_->Block(size); }

 private:
  std::unique_ptr<DevicePictures> pictures_ = std::make_unique<DevicePictures>();
};

inline ko_vpc_crop_region Crop(uint32_t left, uint32_t top, uint32_t width, uint32_t height) {
  ko_vpc_crop_region crop{};
  crop.top_offset = top;
  crop.left_offset = left;
  crop.crop_width = width;
  crop.crop_height = height;
  return crop;
}

inline ko_vpc_make_border_info Border(uint32_t top, uint32_t bottom, uint32_t left, uint32_t right,
                                      uint32_t type = 0) {
  ko_vpc_make_border_info border{};
  border.top = top;
  border.bottom = bottom;
  border.left = left;
  border.right = right;
  border.border_type = static_cast<ko_vpc_bord_type>(type);
  return border;
}

// The regions of each request kind.
inline ko_vpc_crop_resize_region CropResize(const ko_vpc_pic_info& dst, const ko_vpc_crop_region& crop,
                                            uint32_t width, uint32_t height, uint32_t interpolation = 0) {
  ko_vpc_crop_resize_region region{};
  region.dest_pic_info = dst;
  region.crop_region = crop;
  region.resize_info = {width, height, interpolation};
  return region;
}

inline ko_vpc_crop_resize_paste_region Paste(const ko_vpc_pic_info& dst, const ko_vpc_crop_region& crop,
                                             uint32_t width, uint32_t height, uint32_t top, uint32_t left,
                                             uint32_t interpolation = 0) {
  ko_vpc_crop_resize_paste_region region{};
  region.dest_pic_info = dst;
  region.crop_region = crop;
  region.resize_info = {width, height, interpolation};
  region.dest_top_offset = top;
  region.dest_left_offset = left;
  return region;
}

// A paste region's fields, then the border type.
inline ko_vpc_crop_resize_border_region BorderRegion(const ko_vpc_pic_info& dst, const ko_vpc_crop_region& crop,
                                                     uint32_t width, uint32_t height, uint32_t top, uint32_t left,
                                                     uint32_t type = 0) {
  const ko_vpc_crop_resize_paste_region paste = Paste(dst, crop, width, height, top, left);
  ko_vpc_crop_resize_border_region region{};
  std::memcpy(&region, &paste, sizeof(paste));
  region.border_type = static_cast<ko_vpc_bord_type>(type);
  return region;
}

// The uv stages of a step, for comparing with a step built by hand.
inline std::vector<uint8_t> UvStages(const VpcCfgPayloads& cfg) {
  std::vector<uint8_t> bytes(sizeof(cfg.in0UvDown) + 1 + sizeof(cfg.out[0].uvDown));
  std::memcpy(bytes.data(), &cfg.in0UvDown, sizeof(cfg.in0UvDown));
  bytes[sizeof(cfg.in0UvDown)] = cfg.in0UvUp;
  std::memcpy(bytes.data() + sizeof(cfg.in0UvDown) + 1, &cfg.out[0].uvDown, sizeof(cfg.out[0].uvDown));
  return bytes;
}

// The opening of a step of the whole source, built by hand on a new builder
// of `chip`.
inline VpcCfgPayloads Opening(const ko_vpc_pic_info& src, const ko_vpc_pic_info& dst, uint32_t kernel,
                              uint32_t chip = 5) {
  auto builder = Ovra::Vpc::VpcCfgBuilder::CreateVpcCfgBuilder(ovra::ChipType(chip));
  builder->SetDefaultVal();
  builder->SetKernelFmt(static_cast<Ovra::Vpc::VpcPictureFormat>(kernel));
  builder->SetPicInfo(src, dst, nullptr, 0);
  builder->SetPipeProcess();
  return builder->Payloads();
}

// Input chroma down-sampling passed through (a YUV source outside 4:4:4),
// input up-sampling off and output 0's second down-sampling enable cleared.
inline void ExpectPassThroughChroma(const VpcCfgPayloads& cfg, bool subsampledSrc = true) {
  if (subsampledSrc) {
    EXPECT_EQ(std::vector<uint32_t>(cfg.in0UvDown.coeff, cfg.in0UvDown.coeff + 6),
              (std::vector<uint32_t>{0, 0, 256, 0, 0, 0}));
  }
  EXPECT_EQ(cfg.in0UvUp, 0u);
  EXPECT_EQ(cfg.out[0].uvDown.enable, 1u);
  EXPECT_EQ(cfg.out[0].uvDown.outFlag[0], 0u);
}

// The last error line is `message` and the last report its "EN9999".
inline void ExpectInternalError(const std::string& message) {
  const std::vector<std::string> lines = ovra_test::LogMessages(DLOG_ERROR);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), message);
  const std::vector<taven_sim::Report> reports = taven_sim::Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().code, "EN9999");
  EXPECT_EQ(reports.back().text.rfind(message + "[FUNC:", 0), 0u) << reports.back().text;
}

// The bit pattern of a float, as the blocks carry it.
inline uint32_t Bits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// What `step` (a call without a result, such as a refused pass) left
// behind, on fresh captures.
template <typename Step>
Refusal Leaves(Step&& step) {
  taven_sim::ResetCaptures();
  step();
  return Captured();
}

// Whether two records hold the same bytes.
template <typename T>
bool SameBytes(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The param of the first refusal captured since the last reset (empty: none).
inline std::string RefusedParam() {
  for (const taven_sim::Report& report : taven_sim::Reports()) {
    for (const std::string& kv : ovra_test::KeyValues(report)) {
      if (kv.rfind("param=", 0) == 0) return kv.substr(6);
    }
  }
  return {};
}

}  // namespace executor_test
