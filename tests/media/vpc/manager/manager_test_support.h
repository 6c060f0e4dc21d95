// Helpers of the vision manager tests: a manager over a fresh processor on an
// initialised device 0 of the chip the process runs, device pictures freed
// after each test, channels made through the manager and destroyed at the
// end, and readers of what a call left in the captures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/PlatformInfo.h"
#include "executor_test_support.h"
#include "processor_fixture.h"
#include "taven/alog.h"
#include "taven/runtime.h"
#include "taven_sim/drivers.h"
#include "tlv_list_reader.h"
#include "vpc/config/VpcCfgPayload.h"
#include "vpc/manager/VpcManager.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace manager_test {

using executor_test::Crop;
using executor_test::CropResize;
using executor_test::Paste;

constexpr int32_t kInvalidChn = static_cast<int32_t>(0xA0078002u);
constexpr int32_t kIllegal = static_cast<int32_t>(0xA0078003u);
constexpr int32_t kUnexist = static_cast<int32_t>(0xA0078005u);
constexpr int32_t kNullPtr = static_cast<int32_t>(0xA0078006u);
constexpr int32_t kNotSupport = static_cast<int32_t>(0xA0078008u);
constexpr int32_t kBadAddr = static_cast<int32_t>(0xA0078011u);
constexpr int32_t kSysError = static_cast<int32_t>(0xA0078015u);

// Highest channel id of the chip the process runs.
inline int32_t MaxChn() { return ovra::PlatformInfo::Instance().GetChipType() == ovra::kChipTarnV2 ? 255 : 127; }

// Error messages (after the prefix) captured so far.
inline std::vector<std::string> Errors() { return ovra_test::LogMessages(DLOG_ERROR); }
inline bool Logged(const std::string& message) {
  for (const std::string& m : ovra_test::LogMessages()) {
    if (m == message) return true;
  }
  return false;
}
// Codes of the reports captured so far, in order.
inline std::vector<std::string> ReportCodes() {
  std::vector<std::string> codes;
  for (const taven_sim::Report& r : taven_sim::Reports()) codes.push_back(r.code);
  return codes;
}
// Every "key=value" of the "EN0001"/"EN0003" reports captured so far.
inline std::vector<std::string> ReportValues(const std::string& code) {
  std::vector<std::string> values;
  for (const taven_sim::Report& r : taven_sim::FindReports(code)) {
    for (const std::string& kv : ovra_test::KeyValues(r)) values.push_back(kv);
  }
  return values;
}
inline std::string InnerReportText() {
  const std::vector<taven_sim::Report> reports = taven_sim::FindReports("EN9999");
  return reports.empty() ? std::string() : reports.front().text;
}

inline uint32_t Chip() { return ovra::PlatformInfo::Instance().GetChipType(); }

// The kernel format of node 0 of the last list the command-list driver
// received (0 without one).
inline uint32_t LastKernel() {
  constexpr uint16_t kPipeTopElement = 6;
  const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
  if (requests.empty()) return 0;
  const std::vector<uint8_t>& tlv = requests.back().tlv;
  const ovra_test::ListView view = ovra_test::ReadList(tlv);
  const ovra_test::ListView::Element* top = view.Find(0, kPipeTopElement);
  return top == nullptr ? 0 : ovra_test::ReadAt<Ovra::Vpc::PipeTop>(tlv, top->offset).kernelFmt;
}

// A warp configuration with every fill value `fill`.
inline ko_transform_config TransformConfig(uint32_t interpolation = 0, uint32_t border = 0, double fill = 0) {
  ko_transform_config config{};
  config.interpolation = interpolation;
  config.border_type = border;
  for (double& value : config.scalar_value) value = fill;
  return config;
}

inline ko_transform_matrix IdentityMatrix() {
  ko_transform_matrix m{};
  m.matrix[0][0] = 1.0F;
  m.matrix[1][1] = 1.0F;
  return m;
}

inline ko_vpc_chn_attr Attr() {
  ko_vpc_chn_attr attr{};
  attr.attr_word[1] = 4096;
  attr.attr_word[2] = 4096;
  return attr;
}

class ManagerTest : public processor_test::ProcessorTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProcessorTest::SetUp());
    manager = std::make_unique<ovra::VpcManager>(processor);
    (void)Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
  }
  void TearDown() override {
    pictures_.reset();
    manager.reset();
    ProcessorTest::TearDown();
    // After the channels bound to them were destroyed.
    for (void* stream : streams_) (void)rtStreamDestroy(stream);
  }

  ko_vpc_pic_info Pic(uint32_t format, uint32_t width, uint32_t height) {
    return pictures_->Pic(format, width, height);
  }
  // `size` bytes of device memory, freed after the test.
  void* DeviceBlock(uint64_t size) { return reinterpret_cast<void*>(static_cast<uintptr_t>(pictures_->Block(size))); }
  // A channel with a stream of its own.
  int32_t Channel() {
    int32_t chn = -1;
    const ko_vpc_chn_attr attr = Attr();
    EXPECT_EQ(manager->ko_mpi_vpc_sys_create_chn(&chn, &attr), 0);
    Track(chn);
    return chn;
  }
  // A runtime stream of the caller's, destroyed after the test.
  void* CallerStream() {
    void* stream = nullptr;
    EXPECT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
    streams_.push_back(stream);
    return stream;
  }
  // A channel of the descriptor media API (no stream of its own).
  int32_t TvlChannel() {
    int32_t chn = -1;
    const ko_vpc_chn_attr attr = Attr();
    EXPECT_EQ(manager->ko_mpi_vpc_create_chn_for_tvl(&chn, &attr), 0);
    Track(chn);
    return chn;
  }
  // The streams of the launches since the last reset.
  static std::vector<void*> LaunchStreams() {
    std::vector<void*> streams;
    for (const taven_sim::Launch& launch : taven_sim::Launches()) streams.push_back(launch.stream);
    return streams;
  }
  static size_t CmdlistCount() { return taven_sim::CmdlistRequests().size(); }
  // The last command-list request (its walked list: batches, nodes).
  static taven_sim::CmdlistRequest LastRequest() {
    const std::vector<taven_sim::CmdlistRequest> requests = taven_sim::CmdlistRequests();
    EXPECT_FALSE(requests.empty());
    return requests.empty() ? taven_sim::CmdlistRequest{} : requests.back();
  }

  std::unique_ptr<ovra::VpcManager> manager;

 private:
  std::unique_ptr<executor_test::DevicePictures> pictures_ = std::make_unique<executor_test::DevicePictures>();
  std::vector<void*> streams_;
};

// A test with a channel of its own stream (chn), a descriptor-API channel
// (tvl) and a caller's stream.
class ChannelsTest : public ManagerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ManagerTest::SetUp());
    chn = Channel();
    tvl = TvlChannel();
    stream = CallerStream();
  }

  int32_t chn = -1;
  int32_t tvl = -1;
  void* stream = nullptr;
  uint32_t taskId = 0;
};

}  // namespace manager_test
