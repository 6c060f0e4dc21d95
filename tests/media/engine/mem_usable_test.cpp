// The shared device-memory check: the range's two ends go to the driver,
// and a range that passes the end of the address space is refused without
// asking it.
#include "engine/MemUsable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "engine_fixture.h"

namespace {

class MemUsableTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    engine_test::EngineTest::SetUp();
    ASSERT_EQ(Ovra::Runtime::MallocDevMem(&mem_, kSize), 0);
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    (void)Ovra::Runtime::FreeDevMem(mem_);
    engine_test::EngineTest::TearDown();
  }
  uint64_t Addr() const { return reinterpret_cast<uintptr_t>(mem_); }
  static constexpr uint64_t kSize = 64;
  void* mem_ = nullptr;
};

TEST_F(MemUsableTest, ARangeWhoseEndWrapsIsRefusedWithoutAskingTheDriver) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* name;
    uint64_t address;
    uint64_t size;
    bool usable;
    size_t asked;  // driver queries
  };
  const Case cases[] = {
      {"inside", Addr(), kSize, true, 1},
      // From byte 8 "up to" byte 0 of the same buffer: the ends the driver
      // would see both lie in it.
      {"wraps back into the buffer", Addr() + 8, kMax - 6, false, 0},
      {"last byte at the top", kMax - 9, 10, false, 1},
      {"one byte past the top", kMax - 9, 11, false, 0},
      {"whole address space", 0, kMax, false, 1},
      {"size 0 goes to the driver as before", Addr(), 0, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(Ovra::CheckMemUsable(c.address, c.size), c.usable);
    EXPECT_EQ(taven_sim::Calls("halMemGetInfo").size(), c.asked);
    if (c.asked != 0) continue;
    const std::vector<taven_sim::LogLine> lines = taven_sim::FindLogs("passes the end of the address space");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, taven_sim::kError);
    EXPECT_NE(lines[0].text.find("][OVRA] [CheckMemUsable:"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find(" with size:" + std::to_string(c.size) + " "), std::string::npos) << lines[0].text;
  }
}

}  // namespace
