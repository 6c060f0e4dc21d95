// Set-up of the operation tests: a created image channel, an input and an
// output picture (format 1, valid on every version), a crop area and a resize
// configuration, all released at the end; readers of the launched blocks and
// of the steps queued on the caller's stream.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "desc_fixture.h"
#include "ovra_channel_descs.h"
#include "ovra_descs.h"
#include "ovra_manager.h"
#include "taven_sim/device.h"
#include "taven_sim/sim.h"
#include "tvl_ovra.h"

namespace tvl_test {

template <typename T>
T ReadBlock(const std::vector<uint8_t>& block, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= block.size()) std::memcpy(&value, block.data() + offset, sizeof(T));
  return value;
}

inline int32_t Engine() { return tvl::ovra::OvraManager::GetInstance().GetOvraVersion(); }
inline bool EventChannels() { return Engine() != 100; }

// Error lines of `function` under the operations' stage header.
inline size_t ErrorLines(const std::string& function, const std::string& message) {
  return LinesOf(function, Header("OVRA") + message);
}

// The argument block of the last launch of `kernel` (empty when none).
inline std::vector<uint8_t> LastBlock(const std::string& kernel) {
  std::vector<uint8_t> block;
  for (const auto& launch : taven_sim::Launches()) {
    for (const auto& task : launch.tasks) {
      if (task.kernel_name == kernel) block = task.args;
    }
  }
  return block;
}

// The runtime steps queued since the calls were cleared: copies with their
// kind, kernel launches, waits and resets.
inline std::vector<std::string> QueuedSteps() {
  std::vector<std::string> steps;
  for (const auto& call : taven_sim::CallsOf({"rtMemcpyAsync", "tvlrtMemcpyAsync", "rtCpuKernelLaunch",
                                              "rtNotifyWait", "rtStreamWaitEvent", "rtEventReset"})) {
    if (call.function == "rtMemcpyAsync" || call.function == "tvlrtMemcpyAsync") {
      steps.push_back(call.function + ":" + std::to_string(call.args[2]));
    } else {
      steps.push_back(call.function);
    }
  }
  return steps;
}

class OpsTest : public DescTest {
 protected:
  void SetUp() override {
    DescTest::SetUp();
    taven_sim::SetOvraOperationRetCode(0);
    taven_sim::SetOvraEncodedSize(0);
    channel_ = tvlovraCreateChannelDesc();
    ASSERT_NE(channel_, nullptr);
    ASSERT_EQ(tvlovraCreateChannel(channel_), 0);
    in_ = NewPicture(1);
    out_ = NewPicture(1);
    crop_ = tvlovraCreateRoiConfig(1, 2, 3, 4);
    resize_ = tvlovraCreateResizeConfig();
    ASSERT_NE(resize_, nullptr);
    resize_->ovraResizeConfig.interpolation = 1;
  }
  void TearDown() override {
    if (channel_ != nullptr) {
      EXPECT_EQ(rtStreamSynchronize(Stream()), RT_ERROR_NONE);
      EXPECT_EQ(tvlovraDestroyChannel(channel_), 0);
      EXPECT_EQ(tvlovraDestroyChannelDesc(channel_), 0);
    }
    for (tvlovraPicDesc* pic : pictures_) EXPECT_EQ(tvlovraDestroyPicDesc(pic), 0);
    tvlovraDestroyRoiConfig(crop_);
    tvlovraDestroyResizeConfig(resize_);
    taven_sim::SetOvraOperationRetCode(0);
    taven_sim::SetOvraEncodedSize(0);
    taven_sim::SetOvraBatchCountAnswer(-1);
    taven_sim::SetOvraHistScript(std::nullopt);
    DescTest::TearDown();
  }

  tvlovraPicDesc* NewPicture(uint32_t format) {
    tvlovraPicDesc* pic = tvlovraCreatePicDesc();
    EXPECT_NE(pic, nullptr);
    if (pic == nullptr) return nullptr;
    EXPECT_EQ(tvlovraSetPicDescFormat(pic, static_cast<tvlovraPixelFormat>(format)), 0);
    pictures_.push_back(pic);
    return pic;
  }

  // A source and a destination batch, every picture of format 1; the stream
  // is synchronised before they go.
  struct Batches {
    Batches(void* stream, uint32_t srcSize, uint32_t dstSize)
        : src(tvlovraCreateBatchPicDesc(srcSize)), dst(tvlovraCreateBatchPicDesc(dstSize)), stream_(stream) {
      for (uint32_t i = 0; i < srcSize; ++i) tvlovraSetPicDescFormat(tvlovraGetPicDesc(src, i), PIXEL_FORMAT_YUV_SEMIPLANAR_420);
      for (uint32_t i = 0; i < dstSize; ++i) tvlovraSetPicDescFormat(tvlovraGetPicDesc(dst, i), PIXEL_FORMAT_YUV_SEMIPLANAR_420);
    }
    ~Batches() {
      EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
      tvlovraDestroyBatchPicDesc(src);
      tvlovraDestroyBatchPicDesc(dst);
    }
    tvlovraBatchPicDesc* src;
    tvlovraBatchPicDesc* dst;
    void* stream_;
  };

  tvlovraChannelDesc* channel_ = nullptr;
  tvlovraPicDesc* in_ = nullptr;
  tvlovraPicDesc* out_ = nullptr;
  tvlovraRoiConfig* crop_ = nullptr;
  tvlovraResizeConfig* resize_ = nullptr;

 private:
  std::vector<tvlovraPicDesc*> pictures_;
};

}  // namespace tvl_test
