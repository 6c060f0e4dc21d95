// Helpers of the JPEG encode processor tests: a fresh processor of the run
// mode on an initialised device 0 (device nodes routed to the simulated
// drivers), channel attributes, encode requests over output buffers in
// simulated device memory, and the hardware's length word, which a test
// may script in place of the simulated encoder's own. Host-only cases carry "HostMode" in their names, device-only
// ones "DeviceMode".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "jpeg/JpegeProcessor.h"
#include "jpeg_processor_fixture.h"
#include "taven_sim/device.h"

namespace jpege_test {

using Ovra::Jpege::JpegeChnlContext;
using Ovra::Jpege::JpegeProcessor;
using Ovra::Jpege::TaskInfo;
using ovra_test::LogMessages;
using ovra_test::ReadAt;
using ovra_test::Script;
using jpeg_processor_test::LiveBlocks;
using jpeg_processor_test::Reported;

constexpr uint32_t kErrInvalidChn = 0xA0088002;
constexpr uint32_t kErrIllegalParam = 0xA0088003;
constexpr uint32_t kErrExist = 0xA0088004;
constexpr uint32_t kErrUnexist = 0xA0088005;
constexpr uint32_t kErrNullPtr = 0xA0088006;
constexpr uint32_t kErrNoMem = 0xA008800C;
constexpr uint32_t kErrBufEmpty = 0xA008800E;
constexpr uint32_t kErrBufFull = 0xA008800F;
constexpr uint32_t kErrNotReady = 0xA0088010;
constexpr uint32_t kErrSysError = 0xA0088015;

inline std::vector<uint64_t> LiveSizes(taven_sim::MemoryKind kind) {
  std::vector<uint64_t> sizes;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    if (block.kind == kind) sizes.push_back(block.size);
  }
  return sizes;
}
inline std::string LastError() {
  const std::vector<std::string> errors = LogMessages(taven_sim::kError);
  return errors.empty() ? std::string() : errors.back();
}

inline ko_venc_chn_attr Attr(uint32_t width, uint32_t height, uint32_t bufSize) {
  ko_venc_chn_attr attr{};
  attr.venc_attr.pic_width = width;
  attr.venc_attr.pic_height = height;
  attr.venc_attr.buf_size = bufSize;
  return attr;
}

// Device memory freed with the object.
class DeviceBuffer {
 public:
  explicit DeviceBuffer(uint64_t size) {
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&mem_, size), 0);
    std::memset(mem_, 0, size);
  }
  ~DeviceBuffer() { (void)Ovra::Runtime::FreeDevMem(mem_); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  uint64_t Addr() const { return reinterpret_cast<uintptr_t>(mem_); }
  const uint8_t* Bytes() const { return static_cast<const uint8_t*>(mem_); }

 private:
  void* mem_ = nullptr;
};

inline ko_jpege_frame_info Request(uint64_t outAddr = 0, uint32_t outSize = 0, uint32_t format = 1) {
  ko_jpege_frame_info frame{};
  frame.v_frame.width = 64;
  frame.v_frame.height = 48;
  std::memcpy(&frame.v_frame.pixel_format, &format, sizeof(format));
  frame.v_frame.width_stride[0] = 64;
  frame.v_frame.virt_addr[0] = 0x7000000ull;
  frame.v_frame.virt_addr[1] = 0x7100000ull;
  frame.out_buf_addr = outAddr;
  frame.out_buf_size = outSize;
  return frame;
}

class JpegeTest : public jpeg_processor_test::ProcessorFixture<JpegeProcessor, JpegeChnlContext,
                                                                &JpegeProcessor::CreateJpegeProcessor> {
 protected:
  void TearDown() override {
    DestroyChannels();
    processor.reset();
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "device memory left behind";
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), 0u) << "host memory left behind";
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kReadOnly), 0u) << "command lists left behind";
    channel_test::ChannelTest::TearDown();
  }

  int32_t NewChannel(int32_t chn, const ko_venc_chn_attr& attr = Attr(64, 48, 0), bool ownStream = true) {
    EXPECT_EQ(processor->CreateChn(chn, attr, nullptr, ownStream), 0u);
    return Keep(chn);
  }

  // The hardware's length word: the encoder's answer for later launches and,
  // for tasks already run, in every result area of the channel.
  void WriteLengths(int32_t chn, uint32_t length) {
    taven_sim::ScriptJpegeLengthWord(length);
    std::shared_ptr<JpegeChnlContext> ctx = Ctx(chn);
    for (uint32_t k = 0; k < 64; ++k) {
      std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(ctx->Record(k)->resultAddr)), &length,
                  sizeof(length));
    }
  }
};

}  // namespace jpege_test
