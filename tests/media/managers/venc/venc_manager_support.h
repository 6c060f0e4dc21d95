// Helpers of the encode manager tests: a fixture that routes the device
// nodes to the simulated drivers and switches the chip type while keeping
// the run mode the process started with (restored after each test), the
// codes, public records, and recording fakes of the JPEG manager and of the
// video engine.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/PlatformInfo.h"
#include "channel_fixture.h"
#include "destroy_door.h"
#include "engine/Runtime.h"
#include "jpege_processor_fixture.h"
#include "managers/JpegeManager.h"
#include "managers/VencManager.h"
#include "taven_sim/device.h"
#include "use_chip.h"

namespace venc_test {

using ovra_test::KeyValues;
using ovra_test::LogMessages;
using Names = std::vector<std::string>;

constexpr uint32_t kInvalidChn = 0xA0088002u;
constexpr uint32_t kIllegal = 0xA0088003u;
constexpr uint32_t kExist = 0xA0088004u;
constexpr uint32_t kUnexist = 0xA0088005u;
constexpr uint32_t kNullPtr = 0xA0088006u;
constexpr uint32_t kNotSupport = 0xA0088008u;
constexpr uint32_t kBadAddr = 0xA0088011u;
constexpr uint32_t kSysError = 0xA0088015u;

inline uint32_t U(int32_t code) { return static_cast<uint32_t>(code); }

inline Names Errors() { return LogMessages(taven_sim::kError); }
inline std::string LastError() {
  const Names errors = Errors();
  return errors.empty() ? std::string() : errors.back();
}
inline Names ReportCodes() {
  Names codes;
  for (const taven_sim::Report& r : taven_sim::Reports()) codes.push_back(r.code);
  return codes;
}
// The lines' module tags: the third bracketed field of the prefix.
inline std::string TagOf(const std::string& line) {
  size_t at = line.find("][");
  if (at == std::string::npos) return {};
  at += 2;
  return line.substr(at, line.find(']', at) - at);
}
inline std::string LastErrorLine() {
  std::string last;
  for (const taven_sim::LogLine& line : taven_sim::Logs()) {
    if (line.level == taven_sim::kError) last = line.text;
  }
  return last;
}

template <typename Enum>
void SetRaw(Enum& field, uint32_t value) {
  static_assert(sizeof(Enum) == sizeof(value), "32-bit field");
  std::memcpy(&field, &value, sizeof(value));
}

inline ko_venc_chn_attr Attr(uint32_t type, uint32_t width = 64, uint32_t height = 48, uint32_t bufSize = 0) {
  ko_venc_chn_attr attr{};
  SetRaw(attr.venc_attr.type, type);
  attr.venc_attr.max_pic_width = width;
  attr.venc_attr.max_pic_height = height;
  attr.venc_attr.pic_width = width;
  attr.venc_attr.pic_height = height;
  attr.venc_attr.buf_size = bufSize;
  return attr;
}

// A frame whose rows are those the encoder reads: one stride for both
// planes, the bytes of a row (two a pixel for packed 4:2:2).
inline ko_video_frame Frame(uint32_t width, uint32_t height, uint32_t format, uint64_t plane0 = 0x1000,
                            uint64_t plane1 = 0x2000) {
  ko_video_frame f{};
  f.width = width;
  f.height = height;
  SetRaw(f.pixel_format, format);
  const bool packed422 = format >= KO_PIXEL_FORMAT_YUYV_PACKED_422 && format <= KO_PIXEL_FORMAT_VYUY_PACKED_422;
  f.width_stride[0] = packed422 ? 2 * width : width;
  f.width_stride[1] = f.width_stride[0];
  f.virt_addr[0] = plane0;
  f.virt_addr[1] = plane1;
  return f;
}

using jpege_test::DeviceBuffer;

class VencTest : public channel_test::ChannelTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(channel_test::ChannelTest::SetUp());
    static const uint32_t chip = ovra::PlatformInfo::Instance().GetChipType();
    static const uint32_t runMode = ovra::PlatformInfo::Instance().GetRunMode();
    startChip_ = chip;
    startRunMode_ = runMode;
  }
  void TearDown() override {
    taven_sim::ClearFaults();
    if (ovra::PlatformInfo::Instance().GetChipType() != startChip_) ovra_test::UseChip(startChip_, startRunMode_);
    taven_sim::SetCurrentDevice(0);
    channel_test::ChannelTest::TearDown();
  }
  // The chip type for this test, in the process's run mode; captures cleared.
  void Chip(uint32_t chip) { ovra_test::UseChip(chip, startRunMode_); }
  bool HostMode() const { return startRunMode_ == ovra::kRunModeHost; }

  uint32_t startChip_ = 0;
  uint32_t startRunMode_ = 0;
};

// A JPEG manager without a processor whose routed operations are recorded
// and answer `answer`.
class FakeJpege : public ovra::JpegeManager {
 public:
  FakeJpege() : ovra::JpegeManager(ProcessorMaker()) {}

  int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr*, void** stream) override {
    Record("create " + std::to_string(chn) + (stream == nullptr ? "" : " stream"));
    return answer;
  }
  int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr*) override {
    Record("bridge create " + std::to_string(*chn));
    return answer;
  }
  int32_t InitJpege(int32_t devId) override {
    Record("init " + std::to_string(devId));
    return initAnswer;
  }
  int32_t ko_mpi_venc_get_jpege_predicted_size_for_tvl(const ko_video_frame_info* frame,
                                                       const ko_venc_jpeg_param* param, uint32_t* size) override {
    Record("predict");
    return ovra::JpegeManager::ko_mpi_venc_get_jpege_predicted_size_for_tvl(frame, param, size);
  }
  int32_t ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status*) override {
    Record("query " + std::to_string(chn));
    return answer;
  }

  Names Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  std::atomic<int32_t> answer{0};
  std::atomic<int32_t> initAnswer{0};

 private:
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  mutable std::mutex mutex_;
  Names calls_;
};

// A video engine that records the legacy create records it is handed.
class FakeVideo : public ovra::IVencWrapper {
 public:
  int32_t KO_MPI_VENC_CreateChn(int32_t chn, const ovra::koVENC_CHN_ATTR_S* attr) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(attr);
    records_.emplace_back(bytes, bytes + sizeof(*attr));
    chns_.push_back(chn);
    return answer;
  }
  int32_t ko_mpi_venc_query_status(int32_t chn, ko_venc_chn_status*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    chns_.push_back(1000 + chn);
    return answer;
  }
  std::vector<std::vector<uint8_t>> Records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::vector<int32_t> Chns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chns_;
  }

  std::atomic<int32_t> answer{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<uint8_t>> records_;
  std::vector<int32_t> chns_;
};

// A router over the two fakes (either may be left out).
struct Router {
  explicit Router(bool withJpege = true, bool withVideo = true)
      : jpege(std::make_shared<FakeJpege>()), video(std::make_shared<FakeVideo>()) {
    ovra::VencManagerSeams seams;
    std::shared_ptr<FakeJpege> j = withJpege ? jpege : nullptr;
    std::shared_ptr<FakeVideo> v = withVideo ? video : nullptr;
    seams.makeJpegeManager = [j] { return j; };
    seams.makeVencWrapper = [v] { return v; };
    manager = std::make_unique<ovra::VencManager>(seams);
  }
  std::shared_ptr<FakeJpege> jpege;
  std::shared_ptr<FakeVideo> video;
  std::unique_ptr<ovra::VencManager> manager;
};

// A video engine and a JPEG manager whose channels are those of one door.
class DoorVideo : public ovra::IVencWrapper {
 public:
  explicit DoorVideo(ovra_test::DestroyDoor& door) : door_(door) {}
  int32_t KO_MPI_VENC_CreateChn(int32_t chn, const ovra::koVENC_CHN_ATTR_S*) override { return door_.Create(chn); }
  int32_t KO_MPI_VENC_DestroyChn(int32_t chn) override { return door_.Destroy(chn); }

 private:
  ovra_test::DestroyDoor& door_;
};

class DoorJpege : public ovra::JpegeManager {
 public:
  explicit DoorJpege(ovra_test::DestroyDoor& door) : ovra::JpegeManager(ProcessorMaker()), door_(door) {}
  int32_t InitJpege(int32_t) override { return 0; }
  int32_t ko_mpi_venc_create_chn(int32_t chn, const ko_venc_chn_attr*, void**) override { return door_.Create(chn); }
  int32_t ko_mpi_venc_destroy_chn(int32_t chn) override { return door_.Destroy(chn); }
  int32_t ko_mpi_jpege_create_chn_for_tvl(int32_t* chn, const ko_venc_chn_attr*) override {
    return door_.Create(*chn);
  }

 private:
  ovra_test::DestroyDoor& door_;
};

// A router whose engines are those of one door (device 0 not initialised).
struct DoorRouter {
  DoorRouter() : door(static_cast<int32_t>(kExist), static_cast<int32_t>(kUnexist)) {
    ovra::VencManagerSeams seams;
    seams.makeJpegeManager = [this] { return std::make_shared<DoorJpege>(door); };
    seams.makeVencWrapper = [this] { return std::make_shared<DoorVideo>(door); };
    manager = std::make_unique<ovra::VencManager>(seams);
  }
  ovra_test::DestroyDoor door;
  std::unique_ptr<ovra::VencManager> manager;
};

}  // namespace venc_test
