// A JPEG decode processor of the run mode whose vision rotation entry comes
// from a stand-in of the vision manager: a type 12 entry naming read-only
// command-list memory of its own (words 4-5 and 14-15) and a host TLV
// buffer, both the caller's afterwards, as the vision manager hands them.
// For tests and benchmarks; no test framework inside.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/PlatformInfo.h"
#include "engine/Runtime.h"
#include "engine/Sqe.h"
#include "jpeg/JpegdProcessorDevice.h"
#include "jpeg/JpegdProcessorHost.h"

namespace jpegd_test {

constexpr uint32_t kVisionCmdListSize = 4096;

// What the stand-in saw and answers (the last call's, under the mutex when
// launches run side by side).
struct VisionStandIn {
  std::mutex mutex;
  uint32_t refusal = 0;  // answered instead of an entry when not 0
  int calls = 0;
  ko_vpc_pic_info src{};
  ko_vpc_pic_info dst{};
  uint32_t orientation = 0;
  std::vector<uint64_t> buffers;
  void* cmdList = nullptr;  // of the last entry made
};

template <typename Variant>
class StandInVisionProcessor : public Variant {
 public:
  explicit StandInVisionProcessor(VisionStandIn* vision) : vision_(vision) {}

 protected:
  uint32_t VisionRotationSqe(const ovra::log::CallSite&, ko_vpc_pic_info& src, ko_vpc_pic_info& dst,
                             uint32_t orientation, uint32_t* sqe, uint64_t& tlvBuf,
                             std::vector<uint64_t>& buffers) override {
    std::lock_guard<std::mutex> lock(vision_->mutex);
    ++vision_->calls;
    vision_->src = src;
    vision_->dst = dst;
    vision_->orientation = orientation;
    vision_->buffers = buffers;
    if (vision_->refusal != 0) return vision_->refusal;
    void* tlv = nullptr;
    void* cmd = nullptr;
    if (Ovra::Runtime::MallocMem(&tlv, 256) != 0) return 0xA0058015;
    if (Ovra::Runtime::MallocReadOnlyMem(&cmd, kVisionCmdListSize, 0) != 0) {
      Ovra::Runtime::FreeMem(tlv);
      return 0xA0058015;
    }
    Ovra::Sqe entry{};
    entry.word[Ovra::Sqe::kWordHeader] = Ovra::SQE_TYPE_VPC | Ovra::Sqe::kHardwareFlag;
    entry.word[Ovra::Sqe::kWordCmdBufSize] = kVisionCmdListSize;
    entry.SetAddr(Ovra::Sqe::kWordCmdBufAddr, reinterpret_cast<uintptr_t>(cmd));
    entry.SetAddr(Ovra::Sqe::kWordCmdListAddr, reinterpret_cast<uintptr_t>(cmd));
    std::memcpy(sqe, entry.word, sizeof(entry.word));
    tlvBuf = reinterpret_cast<uintptr_t>(tlv);
    vision_->cmdList = cmd;
    return 0;
  }

 private:
  VisionStandIn* vision_;
};

inline std::shared_ptr<Ovra::Jpegd::JpegdProcessor> StandInProcessor(VisionStandIn* vision) {
  if (ovra::PlatformInfo::Instance().GetRunMode() == ovra::kRunModeDevice) {
    return std::make_shared<StandInVisionProcessor<Ovra::Jpegd::JpegdProcessorDevice>>(vision);
  }
  return std::make_shared<StandInVisionProcessor<Ovra::Jpegd::JpegdProcessorHost>>(vision);
}

}  // namespace jpegd_test
