// The simulated machine's own contract, on which every other test relies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "sim_fixture.h"
#include "taven/error_manager.h"
#include "taven/hal.h"
#include "taven/runtime.h"
#include "taven/secstr.h"
#include "taven/tavencl.h"

namespace {

// Pins down the simulator controls that tests steer by: injected faults, blocked calls, the
// current device, the chip type and captured error reports. Each test sets a control, calls the
// platform function it governs and compares the answer or the recorded calls. The bounded string
// functions are checked as well, without the fixture.
class SimMachineTest : public ovra_test::SimTest {};

TEST_F(SimMachineTest, FaultsSkipThenFailCountTimesThenPass) {
  // The arguments after the name are count 2, status 77 and skip 1, so four calls give 0, 77, 77,
  // 0. Failed calls are counted too.
  taven_sim::FailCalls("halGetAPIVersion", 2, 77, 1);
  int32_t version = 0;
  std::vector<int> results;
  for (int i = 0; i < 4; ++i) results.push_back(halGetAPIVersion(&version));
  EXPECT_EQ(results, (std::vector<int>{0, 77, 77, 0}));
  EXPECT_EQ(taven_sim::CallCount("halGetAPIVersion"), 4u);
  EXPECT_EQ(version, 0x5060B);
}

TEST_F(SimMachineTest, BlockedCallWaitsForRelease) {
  taven_sim::BlockCalls("drvGetPlatformInfo");
  std::atomic<bool> done{false};
  std::thread caller([&] {
    uint32_t mode = 9;
    EXPECT_EQ(drvGetPlatformInfo(&mode), 0);
    EXPECT_EQ(mode, 1u);
    done = true;
  });
  while (taven_sim::CallCount("drvGetPlatformInfo") == 0) std::this_thread::yield();
  // The call is counted before it blocks, so the loop above ends with the caller already inside
  // it. Without that loop, done could be false merely because the thread had not started.
  EXPECT_FALSE(done.load());
  taven_sim::Release("drvGetPlatformInfo");
  caller.join();
  EXPECT_TRUE(done.load());
}

TEST_F(SimMachineTest, CurrentDeviceIsPerThreadAndUnchecked) {
  taven_sim::SetCurrentDevice(1124);
  int32_t dev = 0;
  EXPECT_EQ(tvlrtGetDevice(&dev), 0);
  EXPECT_EQ(dev, 1124);
  EXPECT_EQ(rtGetDevice(&dev), 0);
  EXPECT_EQ(dev, 1124);
  std::thread([] {
    int32_t other = -1;
    EXPECT_EQ(rtGetDevice(&other), 0);
    EXPECT_EQ(other, 0);
  }).join();
  // The value belongs to this thread, which may go on to run other tests.
  taven_sim::SetCurrentDevice(0);
}

TEST_F(SimMachineTest, DeviceInfoEncodesChipAndSubType) {
  taven_sim::SetChipType(2, 5);
  int64_t value = 0;
  EXPECT_EQ(halGetDeviceInfo(0, 0, 1, &value), 0);
  // Chip type 2 sits above the low byte and subtype 5 in it: 2 * 256 + 5 = 0x0205.
  EXPECT_EQ(value, 0x0205);
  taven_sim::SetChipType(5);
}

TEST(SecStr, CopiesAndFormatting) {
  char dest[8];
  std::memset(dest, 'x', sizeof(dest));
  EXPECT_EQ(memcpy_s(dest, sizeof(dest), "abcdef", 7), 0);
  EXPECT_STREQ(dest, "abcdef");
  EXPECT_NE(memcpy_s(dest, sizeof(dest), "0123456789", 10), 0);  // count above the size
  EXPECT_EQ(std::string(dest, sizeof(dest)), std::string(sizeof(dest), '\0'));
  EXPECT_NE(memcpy_s(nullptr, 8, "a", 1), 0);
  EXPECT_NE(memset_s(dest, 4, 0, 5), 0);
  EXPECT_EQ(memset_s(dest, sizeof(dest), 'z', 3), 0);
  // Seven characters and the NUL fill the 8 bytes exactly; one more character is refused and
  // leaves an empty string.
  EXPECT_EQ(strcpy_s(dest, sizeof(dest), "1234567"), 0);
  EXPECT_NE(strcpy_s(dest, sizeof(dest), "12345678"), 0);
  EXPECT_STREQ(dest, "");

  EXPECT_EQ(sprintf_s(dest, sizeof(dest), "%d", 1234), 4);
  EXPECT_STREQ(dest, "1234");
  EXPECT_EQ(sprintf_s(dest, sizeof(dest), "%s", "12345678"), -1);  // truncation
  EXPECT_STREQ(dest, "");
  EXPECT_EQ(snprintf_s(dest, sizeof(dest), 3, "%s", "12"), 2);
  // The count of 3 is the limit here: four characters fail although dest has room for them.
  EXPECT_EQ(snprintf_s(dest, sizeof(dest), 3, "%s", "1234"), -1);
  int a = 0;
  unsigned b = 0;
  EXPECT_EQ(sscanf_s("12 0x1f", "%d %x", &a, &b), 2);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 0x1Fu);
}

TEST_F(SimMachineTest, FormatterAndReportsCaptured) {
  char buf[16];
  EXPECT_EQ(error_message::FormatErrorMessage(buf, sizeof(buf), "%s-%d", "a", 1), 3);
  EXPECT_EQ(error_message::FormatErrorMessage(buf, 4, "%s", "toolong"), -1);
  // An injected status of 0 replaces the length 1 that formatting "x" would give.
  taven_sim::FailCalls("FormatErrorMessage", 1, 0);
  EXPECT_EQ(error_message::FormatErrorMessage(buf, sizeof(buf), "x"), 0);
  ErrorManager::GetInstance().QmtReportErrMessage("EN0003", {"param"}, {"p"});
  ErrorManager::GetInstance().ReportInterErrMessage("EN9999", "text");
  const auto reports = taven_sim::Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(ovra_test::KeyValues(reports[0]), std::vector<std::string>{"param=p"});
  EXPECT_TRUE(reports[1].free_text);
  EXPECT_EQ(reports[1].text, "text");
}

}  // namespace
