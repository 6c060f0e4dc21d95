// Helpers of the JPEG decode processor tests: a fixture with a fresh
// processor of the run mode on an initialised device 0 (the device nodes
// routed to the simulated drivers), streams in simulated device memory, and
// tasks completed by a bare decode entry that the task engine launches on
// the channel's stream under a mapped record's uid. The executable runs once
// per run mode: host-only cases carry "HostMode" in their names, device-only
// ones "DeviceMode".
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/PlatformInfo.h"
#include "engine/Runtime.h"
#include "engine/Sqe.h"
#include "engine/WexaEngine.h"
#include "jpeg/JpegdProcessor.h"
#include "jpeg_processor_fixture.h"
#include "jpeg_test_support.h"
#include "taven_sim/device.h"

namespace jpegd_test {

using Ovra::Jpegd::JpegdChnlContext;
using Ovra::Jpegd::JpegdProcessor;
using Ovra::Jpegd::TaskInfo;
using ovra_test::Bytes;
using ovra_test::LogMessages;
using ovra_test::ReadAt;
using ovra_test::Script;
using jpeg_processor_test::LiveBlocks;
using jpeg_processor_test::Reported;

constexpr uint32_t kErrInvalidChn = 0xA0058002;
constexpr uint32_t kErrIllegalParam = 0xA0058003;
constexpr uint32_t kErrExist = 0xA0058004;
constexpr uint32_t kErrUnexist = 0xA0058005;
constexpr uint32_t kErrNotSupport = 0xA0058008;
constexpr uint32_t kErrNotPerm = 0xA0058009;
constexpr uint32_t kErrNoMem = 0xA005800C;
constexpr uint32_t kErrBufEmpty = 0xA005800E;
constexpr uint32_t kErrSysError = 0xA0058015;

inline bool DeviceRunMode() { return ovra::PlatformInfo::Instance().GetRunMode() == ovra::kRunModeDevice; }

// A copy of `bytes` in simulated device memory, freed with the object.
class DeviceStream {
 public:
  explicit DeviceStream(const Bytes& bytes) {
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&mem_, bytes.size()), 0);
    std::memcpy(mem_, bytes.data(), bytes.size());
    record.len = static_cast<uint32_t>(bytes.size());
    record.addr = reinterpret_cast<uintptr_t>(mem_);
  }
  ~DeviceStream() { (void)Ovra::Runtime::FreeDevMem(mem_); }
  DeviceStream(const DeviceStream&) = delete;
  DeviceStream& operator=(const DeviceStream&) = delete;

  ko_vdec_stream record{};

 private:
  void* mem_ = nullptr;
};

class ProcessorTest : public jpeg_processor_test::ProcessorFixture<JpegdProcessor, JpegdChnlContext,
                                                                    &JpegdProcessor::CreateJpegdProcessor> {
 protected:
  void TearDown() override {
    DestroyChannels();
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kDevice), 0u) << "device memory left behind";
    EXPECT_EQ(LiveBlocks(taven_sim::MemoryKind::kHost), 0u) << "host memory left behind";
    processor.reset();
    channel_test::ChannelTest::TearDown();
  }

  // A channel with a stream of its own (or none), destroyed at the end.
  int32_t NewChannel(int32_t chn, bool forTvl = false) {
    EXPECT_EQ(processor->CreateChn(chn, forTvl), 0u);
    return Keep(chn);
  }

  // Takes a record, fills it as a launch would and launches a bare decode
  // entry for it on the channel's stream; the record, or null when none.
  TaskInfo* Launch(int32_t chn, uint64_t outAddr = 0x300000000ull, int32_t timeoutMs = 0) {
    std::shared_ptr<JpegdChnlContext> ctx = Ctx(chn);
    TaskInfo* task = ctx ? ctx->AllocTask(timeoutMs) : nullptr;
    if (task == nullptr) return nullptr;
    const uint64_t uid = processor->NextTaskUid(0, chn);
    task->stream.len = 100 + static_cast<uint32_t>(uid & 0xFF);
    task->stream.addr = 0xABC00000ull + uid;
    task->outPicInfo.picInfo.width = 641;
    task->outPicInfo.picInfo.height = 481;
    Ovra::Jpegd::SetPixelFormatBits(task->outPicInfo.picInfo, 2);
    task->outPicInfo.picInfo.vir_addr = outAddr;
    task->widthStride = 704;
    task->uvWidthStride = 704;
    task->heightStride = 496;
    ctx->MapTask(uid, task);
    Ovra::Sqe sqe{};
    sqe.word[Ovra::Sqe::kWordHeader] = Ovra::SQE_TYPE_JPEGD;
    if (Ovra::WexaEngine::Instance()->LaunchTask(sqe, ctx->ChnlStream(), uid) != 0) {
      ADD_FAILURE() << "launch refused";
      (void)ctx->UnmapTask(uid);
      ctx->FreeTask(task);
      return nullptr;
    }
    return task;
  }
};

}  // namespace jpegd_test
