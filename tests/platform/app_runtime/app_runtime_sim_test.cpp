// The application runtime stand-in (stages, reports, counters, code
// conversion, run mode), the device capability and the built-in
// "OvraGetVersion" kernel of the simulated device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "sim_fixture.h"
#include "taven/runtime.h"
#include "taven/tavencl.h"
#include "taven_sim/device.h"

namespace {

class AppRuntimeSimTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    taven_sim::ResetDeviceCaptures();
  }
};

TEST_F(AppRuntimeSimTest, StagesNestPerThreadAndAreRecorded) {
  EXPECT_EQ(tvl::TvlErrorLogManager::GetStagesHeader(), "");
  {
    tvl::TvlErrorLogManager outer("CREATE", "DEFAULT");
    {
      tvl::TvlErrorLogManager inner("OVRA", "SUB");
      EXPECT_EQ(tvl::TvlErrorLogManager::GetStagesHeader(), "[OVRA][SUB]");
      std::string other = "unset";
      // The temporary thread is joined in the same statement, so `other` is written before it is
      // read. The "unset" start value shows that the empty header really came from the new thread.
      std::thread([&] { other = tvl::TvlErrorLogManager::GetStagesHeader(); }).join();
      EXPECT_EQ(other, "");
    }
    EXPECT_EQ(tvl::TvlErrorLogManager::GetStagesHeader(), "[CREATE][DEFAULT]");
  }
  EXPECT_EQ(tvl::TvlErrorLogManager::GetStagesHeader(), "");
  const auto calls = taven_sim::Calls("TvlErrorLogManager");
  // Two objects give four records, one for each construction and one for each destruction. Scopes
  // close inside out, so index 2 is the inner object's end. The argument is 1 when a stage is
  // entered and 0 when it is left.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].strings, (std::vector<std::string>{"CREATE", "DEFAULT"}));
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{1}));
  EXPECT_EQ(calls[2].strings, (std::vector<std::string>{"OVRA", "SUB"}));
  EXPECT_EQ(calls[2].args, (std::vector<int64_t>{0}));
}

TEST_F(AppRuntimeSimTest, ReportsOfTheThreeKindsReachTheCapture) {
  const char* const keys[] = {"param", "value", "reason"};
  const char* const values[] = {"width", "0", "must be positive"};
  // The last argument is the number of key and value pairs, so it has to match the length of both
  // arrays.
  tvl::TvlErrorLogManager::ReportInputErrorWithChar("EH0001", keys, values, 3);
  tvl::TvlErrorLogManager::ReportInnerError("inner %d", 1);
  tvl::TvlErrorLogManager::ReportCallError("call %s", "failed");
  EXPECT_EQ(tvl::TvlErrorLogManager::FormatStr("%s=%u", "size", 4u), "size=4");
  const auto reports = taven_sim::Reports();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(ovra_test::KeyValues(reports[0]),
            (std::vector<std::string>{"param=width", "value=0", "reason=must be positive"}));
  EXPECT_EQ(reports[1].code, tvl::kInnerErrorReportCode);
  EXPECT_EQ(reports[1].text, "inner 1");
  EXPECT_TRUE(reports[1].free_text);
  EXPECT_EQ(reports[2].code, tvl::kCallErrorReportCode);
  EXPECT_EQ(reports[2].text, "call failed");
  // Wrapping one side in std::string makes this compare the text; two plain char pointers would
  // compare addresses.
  EXPECT_NE(std::string(tvl::kInnerErrorReportCode), tvl::kCallErrorReportCode);
}

TEST_F(AppRuntimeSimTest, RuntimeCodesConvertOnceAndConvertedCodesStay) {
  const auto& factory = tvl::ErrorCodeFactory::Instance();
  for (int32_t code :
       {RT_ERROR_INVALID_VALUE, RT_ERROR_INVALID_HANDLE, RT_ERROR_CONTEXT_MISMATCH, RT_ERROR_NO_LAUNCH,
        RT_ERROR_MEMORY_ALLOCATION, RT_ERROR_MEMORY_FREED, RT_ERROR_WAIT_TIMEOUT, RT_ERROR_KERNEL_FAILED}) {
    SCOPED_TRACE(code);
    const int32_t status = factory.GetErrorCode(2, code);
    EXPECT_NE(status, code);
    // Converting a status again must give the same status, so a code that passes through two
    // layers is not turned into the unknown one.
    EXPECT_EQ(factory.GetErrorCode(2, status), status);
  }
  EXPECT_NE(factory.GetErrorCode(2, RT_ERROR_INVALID_VALUE), factory.GetErrorCode(2, RT_ERROR_INVALID_HANDLE));
  // 12345 is a code the table does not know. The next check passes a known code with 3 instead of
  // 2 as first argument, and it ends in the same unknown status.
  EXPECT_EQ(factory.GetErrorCode(2, 12345), tvl::ErrorCodeFactory::kUnknownRuntimeStatus);
  EXPECT_EQ(factory.GetErrorCode(3, RT_ERROR_INVALID_VALUE), tvl::ErrorCodeFactory::kUnknownRuntimeStatus);
}

TEST_F(AppRuntimeSimTest, ResourceCountersKeepFourCountsPerType) {
  auto& statistics = tvl::ResourceStatistics::GetInstance();
  // The statistics object is shared by the whole process and may already hold counts, so the
  // checks use differences from this snapshot.
  const tvl::ResourceCounts before = statistics.GetCounts(26);
  statistics.AddApplyTotalCount(26);
  statistics.AddApplyTotalCount(26);
  statistics.AddApplySuccCount(26);
  statistics.AddReleaseTotalCount(26);
  statistics.AddReleaseSuccCount(27);
  statistics.AddApplyTotalCount(64);  // ignored
  const tvl::ResourceCounts after = statistics.GetCounts(26);
  EXPECT_EQ(after.applyTotal - before.applyTotal, 2u);
  EXPECT_EQ(after.applySucc - before.applySucc, 1u);
  EXPECT_EQ(after.releaseTotal - before.releaseTotal, 1u);
  // The only successful release was counted for type 27, so type 26 keeps its old value. This
  // would catch counts leaking between types.
  EXPECT_EQ(after.releaseSucc, before.releaseSucc);
  EXPECT_EQ(statistics.GetCounts(64).applyTotal, 0u);
}

TEST_F(AppRuntimeSimTest, RunModeFollowsTheMachineAndCanFail) {
  const uint32_t configured = taven_sim::GetConfig().run_mode;
  tvlrtRunMode mode = TVL_HOST;
  taven_sim::SetRunMode(0);
  EXPECT_EQ(tvlrtGetRunMode(&mode), 0);
  EXPECT_EQ(mode, TVL_DEVICE);
  taven_sim::SetRunMode(2);
  EXPECT_EQ(tvlrtGetRunMode(&mode), 0);
  // 2 is passed through as it is, neither refused nor mapped to a named mode, hence the cast for
  // the comparison.
  EXPECT_EQ(static_cast<int32_t>(mode), 2);
  taven_sim::FailCalls("tvlrtGetRunMode", 1, 9);
  EXPECT_EQ(tvlrtGetRunMode(&mode), 9);
  // The forced failure answers 9 and leaves the output alone, so the 2 from the call before is
  // still there.
  EXPECT_EQ(static_cast<int32_t>(mode), 2);
  EXPECT_NE(tvlrtGetRunMode(nullptr), 0);
  taven_sim::SetRunMode(configured);
}

TEST_F(AppRuntimeSimTest, DeviceCapabilitiesAreKeptPerDevice) {
  taven_sim::SetDeviceCount(2);
  taven_sim::SetDeviceCapability(1, 1, 0, 1);
  int32_t value = -1;
  EXPECT_EQ(rtGetDeviceCapability(0, 1, 0, &value), RT_ERROR_NONE);
  // `value` started at -1, so the 0 was written by the call: setting device 1 did not touch device
  // 0.
  EXPECT_EQ(value, 0);
  EXPECT_EQ(rtGetDeviceCapability(1, 1, 0, &value), RT_ERROR_NONE);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(rtGetDeviceCapability(1, 1, 0, nullptr), RT_ERROR_INVALID_VALUE);
  taven_sim::FailCalls("rtGetDeviceCapability", 1, RT_ERROR_INVALID_HANDLE);
  EXPECT_EQ(rtGetDeviceCapability(1, 1, 0, &value), RT_ERROR_INVALID_HANDLE);
  taven_sim::SetDeviceCapability(1, 1, 0, 0);
  taven_sim::SetDeviceCount(1);
}

// Launches "OvraGetVersion" with a block of `size` bytes naming `result`;
// answers the stream's synchronisation.
rtError_t LaunchGetVersion(void* result, size_t size) {
  std::vector<uint8_t> block(size, 0);
  const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(result));
  // The result address takes bytes 20 to 27 of the block, so 28 is the smallest size that can
  // carry it. A shorter block stays all zero and names no result.
  if (size >= 28) std::memcpy(block.data() + 20, &address, sizeof(address));
  rtStream_t stream = nullptr;
  if (rtStreamCreate(&stream, 0) != RT_ERROR_NONE) return -1;
  rtError_t ret = rtCpuKernelLaunch("libovra_kernels.so", "OvraGetVersion", 1, block.data(),
                                    static_cast<uint32_t>(block.size()), nullptr, stream);
  // Only an accepted launch is synchronised, because that is where a kernel's failure can show.
  // The stream is destroyed on both paths, and -1 is kept for a stream that could not be made.
  if (ret == RT_ERROR_NONE) ret = rtStreamSynchronize(stream);
  rtStreamDestroy(stream);
  return ret;
}

TEST_F(AppRuntimeSimTest, TheBuiltInVersionKernelWritesTheConfiguredAnswer) {
  const uint32_t configured = taven_sim::OvraVersionAnswer();
  void* buffer = nullptr;
  ASSERT_EQ(rtMalloc(&buffer, 4, 4096, 48), RT_ERROR_NONE);
  taven_sim::SetOvraVersionAnswer(200003);
  EXPECT_EQ(LaunchGetVersion(buffer, 28), RT_ERROR_NONE);
  uint32_t answer = 0;
  std::memcpy(&answer, buffer, sizeof(answer));
  EXPECT_EQ(answer, 200003u);

  // A short block or an address outside device memory fails the kernel.
  EXPECT_EQ(LaunchGetVersion(buffer, 20), RT_ERROR_KERNEL_FAILED);
  uint32_t host = 0;
  EXPECT_EQ(LaunchGetVersion(&host, 28), RT_ERROR_KERNEL_FAILED);
  // The refused kernel must also have written nothing to the host variable.
  EXPECT_EQ(host, 0u);

  // A test's handler stands in for the built-in one until cleared.
  taven_sim::RegisterKernelHandler("libovra_kernels.so", "OvraGetVersion",
                                   [](const taven_sim::KernelCall&) { return 0; });
  // The buffer still holds 200003 from the first launch. Without clearing it, the check below
  // could not tell a handler that writes nothing from the built-in kernel.
  std::memset(buffer, 0, 4);
  EXPECT_EQ(LaunchGetVersion(buffer, 28), RT_ERROR_NONE);
  std::memcpy(&answer, buffer, sizeof(answer));
  EXPECT_EQ(answer, 0u);
  taven_sim::ClearKernelHandlers();
  EXPECT_EQ(LaunchGetVersion(buffer, 28), RT_ERROR_NONE);
  std::memcpy(&answer, buffer, sizeof(answer));
  EXPECT_EQ(answer, 200003u);

  EXPECT_EQ(rtFree(buffer), RT_ERROR_NONE);
  taven_sim::SetOvraVersionAnswer(configured);
}

}  // namespace
