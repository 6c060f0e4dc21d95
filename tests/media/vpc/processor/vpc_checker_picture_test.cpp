// The base vision checker's picture side: the edition map, size, stride,
// buffer and volume checks, the operator and YUV-scaler limits, the composite
// picture checks and the check-result word.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "checker_test_support.h"
#include "engine/Runtime.h"
#include "vpc/processor/VpcTaskParaCheckerPellV2.h"
#include "vpc/processor/VpcTaskParaCheckerTarnV2.h"

namespace {

using Ovra::Vpc::VpcTaskParaChecker;
using Ovra::Vpc::VpcTaskParaCheckerPellV2;
using Ovra::Vpc::VpcTaskParaCheckerTarnV2;
using ovra_test::InvalidValue;
using ovra_test::NullAddress;
using ovra_test::Pic;
using ovra_test::Refusal;
using ovra_test::RunCheck;
using ovra_test::Volume;

// The code does not fit a positive int32_t, so it is written unsigned and cast: the value compared
// is -1610121199, in the signed type that GetAndResetCheckRet is read into.
constexpr int32_t kBadAddress = static_cast<int32_t>(0xA0078011u);
// An address the simulated machine never hands out.
constexpr uint64_t kForeignAddress = 0x123456789ABCull;

// Adds device memory to the common checker fixture. Buffers come from DeviceBuffer, which records
// each block, and TearDown gives them back, so a test can hand out addresses without freeing them
// itself.
class CheckerPictureTest : public ovra_test::CheckerTest {
 protected:
  void TearDown() override {
    // The blocks go back before the base fixture tears down, while what it set up still stands.
    for (void* block : blocks_) Ovra::Runtime::FreeDevMem(block);
    CheckerTest::TearDown();
  }

  // Device memory of the current device, freed after the test.
  uint64_t DeviceBuffer(uint64_t size) {
    // An EXPECT is used because ASSERT macros return without a value and cannot stand in a
    // function that returns one. After a failed allocation the test therefore goes on, with the
    // failure already recorded.
    void* block = nullptr;
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&block, size), 0);
    blocks_.push_back(block);
    return reinterpret_cast<uintptr_t>(block);
  }

  // Owns the blocks handed out by DeviceBuffer until TearDown; tests only see their addresses as
  // integers.
  std::vector<void*> blocks_;
};

// Chips 7 and 8 share one checker, chip 5 has another, and 2, 4 and 9 get a null pointer, which a
// caller of GetChecker must be ready for. The expected pointers are the editions' own instances,
// so identity is tested and not just the kind.
TEST_F(CheckerPictureTest, GetCheckerAnswersTheEditionOfTheChipOfTheMoment) {
  VpcTaskParaChecker* const tarn = VpcTaskParaCheckerTarnV2::GetInstance();
  VpcTaskParaChecker* const pell = VpcTaskParaCheckerPellV2::GetInstance();
  const struct {
    uint32_t chip;
    VpcTaskParaChecker* expected;
  } cases[] = {{2, nullptr}, {4, nullptr}, {9, nullptr}, {5, tarn}, {7, pell}, {8, pell},
               // The chips without a checker leave the map as it was.
               {9, nullptr}, {5, tarn}, {7, pell}, {8, pell}};
  // The chip changes between calls within one process, so an answer kept from an earlier call
  // would fail the next row. The last four rows ask 5, 7 and 8 again after a null answer.
  for (const auto& c : cases) {
    ovra_test::UseChip(c.chip);
    EXPECT_EQ(VpcTaskParaChecker::GetChecker(), c.expected) << "chip " << c.chip;
  }
}

// Both ends of each range are accepted: 10 and 32768 pass as widths, 9 and 32769 do not. The graph
// form shares the upper limit but starts at 4x2 instead of 10x6, and its reasons say "width" where
// the plain form says "pic width".
TEST_F(CheckerPictureTest, ResolutionLimitsOfBothForms) {
  const struct {
    bool graph;
    uint32_t width, height;
    Refusal expected;  // empty: accepted
  } cases[] = {
      {false, 10, 6, {}},
      {false, 32768, 32768, {}},
      {false, 9, 6, InvalidValue("9", "pic width", "pic width should be in [10, 32768]")},
      {false, 32769, 6, InvalidValue("32769", "pic width", "pic width should be in [10, 32768]")},
      {false, 10, 5, InvalidValue("5", "pic height", "pic height should be in [6, 32768]")},
      // The width is refused before the height is looked at.
      {false, 9, 5, InvalidValue("9", "pic width", "pic width should be in [10, 32768]")},
      {true, 4, 2, {}},
      {true, 3, 2, InvalidValue("3", "pic width", "width should be in [4, 32768]")},
      {true, 4, 1, InvalidValue("1", "pic height", "height should be in [2, 32768]")},
      {true, 4, 32769, InvalidValue("32769", "pic height", "height should be in [2, 32768]")},
  };
  for (const auto& c : cases) {
    Refusal seen;
    // One table serves both forms, so the flag picks the method inside the call whose log is
    // captured.
    const bool accepted = RunCheck(
        [&] {
          return c.graph ? checker_->CheckResolutionLimitForGraph(c.width, c.height)
                         : checker_->CheckResolutionLimit(c.width, c.height);
        },
        &seen);
    EXPECT_EQ(accepted, c.expected.message.empty()) << c.width << "x" << c.height << " graph " << c.graph;
    EXPECT_EQ(seen, c.expected) << c.width << "x" << c.height << " graph " << c.graph;
  }
}

// The floors come before the rules that depend on the picture. A height stride of 5 under a height
// of 6 breaks both the floor of 6 and the height rule, and the floor is reported. Format 12 needs
// 3 bytes a pixel, so a width of 100 needs a stride of 300 and 299 is refused. The alignment rows
// use 1081, which already covers the height of 1080, so only the step of 2 can refuse it.
TEST_F(CheckerPictureTest, StrideRefusalsInTheirOrder) {
  const struct {
    const char* what;
    bool graph;
    ko_vpc_pic_info pic;
    Refusal expected;
  } cases[] = {
      {"width stride 9 under the floor, though the format needs only 6", false, Pic(0, 6, 6, 9, 6),
       InvalidValue("9", "pic width stride", "pic width stride is smaller than min width stride 10")},
      {"height stride under the floor", false, Pic(0, 10, 6, 10, 5),
       InvalidValue("5", "pic height stride", "pic height stride is smaller than min height stride 6")},
      {"width stride under the format's least", false, Pic(12, 100, 6, 299, 6),
       InvalidValue("299", "picture width stride",
                    "width stride must be grater than or equal to 300, width stride is 299")},
      {"height stride under the height", false, Pic(0, 1920, 1080, 1920, 1079),
       InvalidValue("1079", "picture height stride",
                    "height stride must be grater than or equal to 1080, height stride is 1079")},
      {"odd height stride of a height step 2", false, Pic(1, 1920, 1080, 1920, 1081),
       InvalidValue("1081", "picture height stride", "format(1) height stride should 2 align")},
      {"even height stride", false, Pic(1, 1920, 1080, 1920, 1082), {}},
      {"height stride equal to the height", false, Pic(1, 1920, 1080, 1920, 1080), {}},
      {"odd height stride of a height step 1", false, Pic(0, 1920, 1080, 1920, 1081), {}},
      {"graph: width stride under its floor", true, Pic(0, 4, 2, 3, 2),
       InvalidValue("3", "picture width stride", "width stride should not be smaller than min width stride 4")},
      {"graph: height stride under its floor", true, Pic(0, 4, 2, 4, 1),
       InvalidValue("1", "picture height stride",
                    "height stride should not be smaller than min height stride 2")},
      {"graph: smallest picture", true, Pic(0, 4, 2, 4, 2), {}},
      {"graph: width stride under the format's least", true, Pic(12, 100, 6, 299, 6),
       InvalidValue("299", "picture width stride", "width stride must be grater than or equal to 300")},
      {"graph: height stride under the height", true, Pic(0, 1920, 1080, 1920, 1079),
       InvalidValue("1079", "picture height stride", "height stride must be grater than or equal to 1080")},
      {"graph: odd height stride", true, Pic(1, 1920, 1080, 1920, 1081),
       InvalidValue("1081", "picture height stride", "format (1) height stride should 2 align")},
  };
  for (const auto& c : cases) {
    Refusal seen;
    // CheckStride does not judge the picture's own size: the 6x6 picture is refused for its
    // stride, although 6 is under the least width of the resolution check.
    const bool accepted =
        RunCheck([&] { return c.graph ? checker_->CheckStrideForGraph(c.pic) : checker_->CheckStride(c.pic); }, &seen);
    EXPECT_EQ(accepted, c.expected.message.empty()) << c.what;
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

TEST_F(CheckerPictureTest, RefusalLineNamesTheTagAndTheRefusingCheck) {
  // Called without RunCheck, because this test needs the raw log line with its prefix and not just
  // the message taken out of it.
  EXPECT_FALSE(checker_->CheckStride(Pic(0, 6, 6, 9, 6)));
  const std::vector<std::string> lines = ovra_test::LogTexts(DLOG_ERROR);
  // An ASSERT, since the lines below index the first entry and an empty vector has none.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[VpcTaskParaChecker.cpp:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("][VPC] [CheckStride:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("] [tid:"), std::string::npos) << lines[0];
}

// The log line and the report are separate: the report needs its reason formatted first and is
// dropped when that fails, while the refusal itself and its log line do not depend on it.
TEST_F(CheckerPictureTest, ReportIsSentOnlyWhenTheReasonFormats) {
  Refusal seen;
  EXPECT_FALSE(RunCheck(
      [&] {
        // Set inside the lambda, so that the failure meets the formatting done by the check and
        // not anything that runs before it.
        taven_sim::FailCalls("sprintf_s", 1, -1);
        return checker_->CheckResolutionLimit(9, 6);
      },
      &seen));
  // The message is complete even though sprintf_s was made to return -1, so the log text does not
  // come from that call.
  EXPECT_EQ(seen.message, "value [9] for [pic width] is invalid. pic width should be in [10, 32768]");
  EXPECT_TRUE(seen.report.empty());
}

// The need is width stride times height stride times a factor of the format family. 1920 x 1080 is
// 2073600, which gives 3110400, 4147200 and 6220800 for the first three rows. For format 12 the
// stride of 5760 already counts 3 bytes a pixel, so 5760 x 1080 is taken as it is.
TEST_F(CheckerPictureTest, BufferNeedFollowsTheFormatFamily) {
  const struct {
    uint32_t format, widthStride, heightStride;
    uint32_t need;
  } cases[] = {
      {1, 1920, 1080, 3110400},   // 1.5 times
      {3, 1920, 1080, 4147200},   // 2 times
      {5, 1920, 1080, 6220800},   // 3 times
      {12, 5760, 1080, 6220800},  // no family
  };
  for (const auto& c : cases) {
    // The block is exactly as large as the need, so acceptance also shows that the last byte asked
    // about is the last one of the block and not the one after it.
    const uint64_t address = DeviceBuffer(c.need);
    Refusal seen;
    EXPECT_TRUE(RunCheck(
        [&] { return checker_->CheckBuffer(Pic(c.format, 1920, 1080, c.widthStride, c.heightStride, address, c.need)); },
        &seen))
        << "format " << c.format;
    EXPECT_EQ(seen, Refusal{}) << "format " << c.format;

    // Only the stated size drops by one; the address is still that of a block large enough. The
    // refusal must therefore come from comparing sizes, and its reason quotes both numbers and the
    // format.
    const std::string small = std::to_string(c.need - 1);
    const std::string reason = "Pic buffer size [" + small + "] shouldn't be smaller than need buffer size [" +
                               std::to_string(c.need) + "], when format is [" + std::to_string(c.format) + "]";
    EXPECT_FALSE(RunCheck(
        [&] {
          return checker_->CheckBuffer(Pic(c.format, 1920, 1080, c.widthStride, c.heightStride, address, c.need - 1));
        },
        &seen));
    EXPECT_EQ(seen, InvalidValue(small, "Pic buffer size", reason)) << "format " << c.format;
  }
  // Neither the accepted buffers nor the size refusals of the loop leave a code behind.
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), 0);
}

TEST_F(CheckerPictureTest, ZeroAddressIsRefusedBeforeTheSize) {
  Refusal seen;
  // The size of 1 is also far under the need of 3110400, so the address line seen below proves the
  // order of the two steps.
  EXPECT_FALSE(RunCheck([&] { return checker_->CheckBuffer(Pic(1, 1920, 1080, 1920, 1080, 0, 1)); }, &seen));
  EXPECT_EQ(seen, NullAddress("pic.picture_address"));
  // A zero address ends the check before the driver is asked, and so no code is stored either.
  EXPECT_EQ(taven_sim::CallCount("halMemGetInfo"), 0u);
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), 0);
}

TEST_F(CheckerPictureTest, DriverRefusalIsLoggedAndLeftInTheCheckResultWord) {
  // The need of format 1 at strides 1920 and 1080: 1920 x 1080 x 1.5. The stated size is equal to
  // it, so the size step passes and the driver decides.
  const uint32_t need = 3110400;
  EXPECT_FALSE(checker_->CheckBuffer(Pic(1, 1920, 1080, 1920, 1080, kForeignAddress, need)));

  // The request: device 0, type 5, the first and the last byte, 2 and 10,
  // and nothing else in the 264-byte block.
  const std::vector<taven_sim::Call> calls = taven_sim::Calls("halMemGetInfo");
  ASSERT_EQ(calls.size(), 1u);
  // The range is given by its two ends, both included, hence the need less one: a range of 3110400
  // bytes ends 3110399 after its start.
  EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0, 5, 2, 10, static_cast<int64_t>(kForeignAddress),
                                                 static_cast<int64_t>(kForeignAddress + need - 1)}));
  ASSERT_EQ(calls[0].bytes.size(), 264u);
  // The bytes from 16 on, 264 - 16 = 248 of them, must be zero, so a request block that was not
  // cleared before use is noticed here.
  EXPECT_EQ(std::vector<uint8_t>(calls[0].bytes.begin() + 16, calls[0].bytes.end()), std::vector<uint8_t>(248, 0));

  const std::vector<std::string> lines = ovra_test::LogTexts(DLOG_ERROR);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("][OVRA] [CheckMemUsable:"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("] [T2] "), std::string::npos) << lines[0];
  // The address is printed with parts of it hidden. Split into groups of four hex digits,
  // 0x123456789ABC is 0000 1234 5678 9abc; the first and third groups become stars and the other
  // two stay.
  EXPECT_EQ(ovra_test::MessageOf(lines[0]),
            "addr:0x****1234****9abc check failed ret 0xd, please check: 1. use ko_mpi_ovra_malloc or tvlOvraMalloc "
            "to alloc ovra memory; 2. make sure mem actual size should be:3110400\n");
  // Unlike the refusals for size or address, a driver refusal is logged without a report; the
  // caller learns the cause from the check-result word.
  EXPECT_TRUE(taven_sim::Reports().empty());

  // Reading the word also clears it, so a second read gives 0. A caller that needs the code twice
  // must keep it.
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), kBadAddress);
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), 0);
}

TEST_F(CheckerPictureTest, TheDriverIsAskedAboutTheCurrentDevicesMemory) {
  // The device is chosen before the allocation, so the block belongs to device 3 and the first
  // check finds it there.
  taven_sim::SetCurrentDevice(3);
  const uint64_t onThree = DeviceBuffer(3110400);
  EXPECT_TRUE(checker_->CheckBuffer(Pic(1, 1920, 1080, 1920, 1080, onThree, 3110400)));
  const std::vector<taven_sim::Call> calls = taven_sim::Calls("halMemGetInfo");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args[0], 3) << "the request names the current device";
  // Memory of device 3 is no memory of device 0.
  taven_sim::SetCurrentDevice(0);
  // The same address and size are now refused, and only the current device has changed: the check
  // asks for the device current at the call, not for the one that owns the block.
  EXPECT_FALSE(checker_->CheckBuffer(Pic(1, 1920, 1080, 1920, 1080, onThree, 3110400)));
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), kBadAddress);
}

TEST_F(CheckerPictureTest, AnEmptyPictureAsksTheDriverNothing) {
  // Strides of 0 need no byte: there is no last byte to ask about.
  Refusal seen;
  // A width stride of 0 makes the need 0, which the stated size of 0 meets. The end of the range
  // would be the address less one, before its start. The foreign address shows that no question is
  // asked, since the driver would refuse it.
  EXPECT_TRUE(RunCheck([&] { return checker_->CheckBuffer(Pic(1, 1920, 1080, 0, 1080, kForeignAddress, 0)); }, &seen));
  EXPECT_EQ(seen, Refusal{});
  EXPECT_EQ(taven_sim::CallCount("halMemGetInfo"), 0u);
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), 0);
}

TEST_F(CheckerPictureTest, BufferPastTheEndOfItsDeviceBlockIsRefusedByTheDriver) {
  // One byte short of the need of 3110400. The picture still states the full size, so the size
  // step passes and only the driver can see that the last byte lies outside the block.
  const uint64_t address = DeviceBuffer(3110399);
  EXPECT_FALSE(checker_->CheckBuffer(Pic(1, 1920, 1080, 1920, 1080, address, 3110400)));
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), kBadAddress);
}

TEST_F(CheckerPictureTest, DeviceRunModeAsksNoDriver) {
  // The second argument puts the chip in device run mode. The foreign address refused by the
  // driver in host run mode is accepted here, because the check then rests on the address not
  // being zero and on the stated size.
  ovra_test::UseChip(5, 0);
  Refusal seen;
  EXPECT_TRUE(RunCheck([&] { return checker_->CheckBuffer(Pic(1, 1920, 1080, 1920, 1080, kForeignAddress, 3110400)); },
                       &seen));
  EXPECT_EQ(seen, Refusal{});
  EXPECT_EQ(taven_sim::CallCount("halMemGetInfo"), 0u);
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), 0);
}

TEST_F(CheckerPictureTest, HugeStridesCannotWrapTheNeedIntoASmallOne) {
  // 2147549185 x 4294836226 x 2 is 2^64 + 4: wrapped, 4 bytes would do.
  const ko_vpc_pic_info pic = Pic(3, 1920, 1080, 2147549185u, 4294836226u, DeviceBuffer(64), 64);
  Refusal seen;
  // The strides alone multiply to 2^63 + 2, which still fits in 64 bits; it is the doubling for
  // format 3 that passes the end. A test of the first product alone would miss it.
  EXPECT_FALSE(RunCheck([&] { return checker_->CheckBuffer(pic); }, &seen));
  // The need stops at 2^64 - 1, the largest 64-bit number, instead of starting again from 0, so
  // the 64 bytes are too few and the reason prints that limit.
  EXPECT_EQ(seen, InvalidValue("64", "Pic buffer size",
                               "Pic buffer size [64] shouldn't be smaller than need buffer size "
                               "[18446744073709551615], when format is [3]"));
  // The size step ends the check, so no range built from the limited need reaches the driver.
  EXPECT_EQ(taven_sim::CallCount("halMemGetInfo"), 0u);
}

// The word is kept per thread and not per checker object: a code does not cross threads, but both
// editions read and clear the same one.
TEST_F(CheckerPictureTest, CheckResultWordBelongsToTheThreadAndIsSharedByTheEditions) {
  // Another thread's failed buffer check is not this thread's code.
  std::thread other([] {
    // The failing check runs to its end before the join returns, so the 0 read afterwards is not a
    // matter of timing.
    VpcTaskParaCheckerTarnV2::GetInstance()->CheckBuffer(Pic(1, 1920, 1080, 1920, 1080, kForeignAddress, 3110400));
  });
  other.join();
  EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), 0);

  // On one thread the code stored through one edition is read through the other.
  EXPECT_FALSE(
      VpcTaskParaCheckerTarnV2::GetInstance()->CheckBuffer(Pic(1, 1920, 1080, 1920, 1080, kForeignAddress, 3110400)));
  // Starts at -1 so that the 0 expected below can only come from the reader thread's own call.
  int32_t seenByOtherThread = -1;
  std::thread reader([&] { seenByOtherThread = VpcTaskParaChecker::GetAndResetCheckRet(); });
  reader.join();
  EXPECT_EQ(seenByOtherThread, 0);
  // The reader thread's call returned 0 without clearing this thread's word, so the code is still
  // here. Reading it through one edition empties it for the other as well.
  EXPECT_EQ(VpcTaskParaCheckerPellV2::GetInstance()->GetAndResetCheckRet(), kBadAddress);
  EXPECT_EQ(VpcTaskParaCheckerTarnV2::GetInstance()->GetAndResetCheckRet(), 0);
}

// The steps run in the order of edition format, format size rule, picture size, stride and buffer.
// A 9x5 picture of format 1 is both odd and too small and is refused as odd; at 8x4 it passes the
// even rule and meets the size limit. The graph forms take 8x4, whose need is 8 x 4 x 1.5 = 48
// bytes.
TEST_F(CheckerPictureTest, PictureChecksStopAtTheFirstRefusal) {
  // One block serves all rows that reach the driver. It fits the 1920x1080 need exactly and has
  // room for the 48 bytes of the small graph pictures.
  const uint64_t device = DeviceBuffer(3110400);
  // Each picture fails its step and every later one; the step is the one seen.
  const struct {
    const char* what;
    int form;  // 0 source, 1 destination, 2 source for graph, 3 destination for graph
    ko_vpc_pic_info pic;
    Refusal expected;
  } cases[] = {
      {"edition source format", 0, Pic(1003, 9, 5, 0, 0),
       InvalidValue("1003", "Input pic format", "input don't support format 1003\n")},
      {"edition destination format", 1, Pic(5, 9, 5, 0, 0),
       InvalidValue("5", "Output pic format", "output don't support format 5\n")},
      {"format size rule", 0, Pic(1, 9, 5, 0, 0),
       InvalidValue("9", "pic width", "Format is yuv420, width should be even number.")},
      {"picture size", 0, Pic(1, 8, 4, 0, 0), InvalidValue("8", "pic width", "pic width should be in [10, 32768]")},
      {"graph picture size", 2, Pic(1, 2, 4, 0, 0), InvalidValue("2", "pic width", "width should be in [4, 32768]")},
      {"stride", 1, Pic(1, 1920, 1080, 9, 0),
       InvalidValue("9", "pic width stride", "pic width stride is smaller than min width stride 10")},
      {"graph stride", 3, Pic(1, 8, 4, 3, 0),
       InvalidValue("3", "picture width stride", "width stride should not be smaller than min width stride 4")},
      {"buffer address", 0, Pic(1, 1920, 1080, 1920, 1080, 0, 0), NullAddress("pic.picture_address")},
      {"buffer size", 3, Pic(1, 1920, 1080, 1920, 1080, device, 1),
       InvalidValue("1", "Pic buffer size",
                    "Pic buffer size [1] shouldn't be smaller than need buffer size [3110400], when format is [1]")},
      {"accepted source", 0, Pic(1, 1920, 1080, 1920, 1080, device, 3110400), {}},
      {"accepted destination", 1, Pic(1, 1920, 1080, 1920, 1080, device, 3110400), {}},
      {"accepted graph source of 8 x 4", 2, Pic(1, 8, 4, 8, 4, device, 48), {}},
      {"accepted graph destination", 3, Pic(1, 8, 4, 8, 4, device, 48), {}},
  };
  for (const auto& c : cases) {
    Refusal seen;
    const bool accepted = RunCheck(
        [&] {
          // The form numbers are those listed beside the field; 3 is handled by default, so that
          // the lambda returns on every path.
          switch (c.form) {
            case 0:
              return checker_->CheckSrcPicPara(c.pic);
            case 1:
              return checker_->CheckDstPicPara(c.pic);
            case 2:
              return checker_->CheckSrcPicParaForGraph(c.pic);
            default:
              return checker_->CheckDstPicParaForGraph(c.pic);
          }
        },
        &seen);
    EXPECT_EQ(accepted, c.expected.message.empty()) << c.what;
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

// A volume goes through format, width, height, depth, address and size in turn, and a row that
// breaks several rules gets the first. The stated size must equal the need: for format 138 at 16 x
// 16 x 16 that is 4096 x 4 = 16384, and 16385 is refused just as 16383 is.
TEST_F(CheckerPictureTest, VolumeChecksInTheirOrder) {
  // 512 x 512 x 512 samples of one byte come to 134217728.
  const uint64_t a = DeviceBuffer(134217728);  // room for the largest
  // Format 138 has 4 bytes a sample, format 0 one.
  const struct {
    const char* what;
    ko_vpc_3d_pic_info pic;
    Refusal expected;
  } cases[] = {
      {"smallest", Volume(138, 16, 16, 16, a, 16384), {}},
      {"largest", Volume(0, 512, 512, 512, a, 134217728), {}},
      {"format before size", Volume(139, 15, 16, 16, 0, 0),
       InvalidValue("139", "pic format", "set format = 139 failed, its value should be 0, 138, 137 or 140")},
      {"width", Volume(138, 15, 513, 16, 0, 0),
       InvalidValue("15", "userSize", "set width = 15 failed, its value should be [16, 512]")},
      {"height", Volume(138, 16, 513, 15, 0, 0),
       InvalidValue("513", "userSize", "set height = 513 failed, its value should be [16, 512]")},
      {"depth", Volume(138, 16, 16, 513, 0, 0),
       InvalidValue("513", "userSize", "set depth = 513 failed, its value should be [16, 512]")},
      {"address", Volume(137, 16, 16, 16, 0, 0), NullAddress("pic.pic_address")},
      {"one byte more", Volume(138, 16, 16, 16, a, 16385),
       InvalidValue("16385", "pic buffer size", "set pic_buffer_size = 16385 failed, its value should be 16384")},
      {"one byte less", Volume(138, 16, 16, 16, a, 16383),
       InvalidValue("16383", "pic buffer size", "set pic_buffer_size = 16383 failed, its value should be 16384")},
  };
  for (const auto& c : cases) {
    Refusal seen;
    EXPECT_EQ(RunCheck([&] { return checker_->Check3dPicPara(c.pic); }, &seen), c.expected.message.empty())
        << c.what;
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

// The device reads or writes the whole volume: in host run mode its need is
// asked of the driver as a picture's is, and memory the driver does not know
// for it (a host buffer, a device block one slice short) is refused with
// 0xA0078011; the device itself asks nothing.
TEST_F(CheckerPictureTest, AVolumeIsMeasuredByTheDriver) {
  // Just as long as the volume needs, so it is refused for being host memory and not for being too
  // short.
  std::vector<uint8_t> host(16384);
  const struct {
    const char* what;
    uint64_t address;
    bool accepted;
  } cases[] = {
      {"device memory", DeviceBuffer(16384), true},
      {"host memory", reinterpret_cast<uintptr_t>(host.data()), false},
      {"a device block one slice short", DeviceBuffer(16384 - 1024), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Check3dPicPara is called directly here, so the captures are cleared by hand; otherwise the
    // driver calls of earlier rows would be counted in this one.
    taven_sim::ResetCaptures();
    EXPECT_EQ(checker_->Check3dPicPara(Volume(138, 16, 16, 16, c.address, 16384)), c.accepted);
    const std::vector<taven_sim::Call> calls = taven_sim::Calls("halMemGetInfo");
    ASSERT_EQ(calls.size(), 1u);
    // The request is the same for accepted and refused rows: it covers the 16384 bytes of the
    // volume, from its address to 16383 after it. A slice is 16 x 16 x 4 = 1024 bytes, so the
    // short block ends before that last byte.
    EXPECT_EQ(calls[0].args, (std::vector<int64_t>{0, 5, 2, 10, static_cast<int64_t>(c.address),
                                                   static_cast<int64_t>(c.address + 16383)}));
    // The read also clears the word, so a code from this row cannot show up in the next one.
    EXPECT_EQ(VpcTaskParaChecker::GetAndResetCheckRet(), c.accepted ? 0 : kBadAddress);
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
  // The driver is left out in device run mode for volumes too, so even the foreign address is
  // accepted with a matching size.
  ovra_test::UseChip(5, 0);
  taven_sim::ResetCaptures();
  EXPECT_TRUE(checker_->Check3dPicPara(Volume(138, 16, 16, 16, kForeignAddress, 16384)));
  EXPECT_EQ(taven_sim::CallCount("halMemGetInfo"), 0u);
}

// The plain limits are 10 to 4096 by 6 to 8192, and the graph limits 6 to 4096 by 4 to 8192. The
// input is checked before the output, and the common checks apply the limits before they compare
// sizes: with input 10x4 and output 11x4 the height of 4 is reported and not the unequal widths.
// Strides and addresses are 0, since these checks do not look at them.
TEST_F(CheckerPictureTest, OperatorLimitsAndEqualSizes) {
  // Picks the method for a row; the last value falls to the default branch of the switch below.
  enum Op { kLimit, kLimitGraph, kSameSize, kCommon, kCommonGraph };
  const struct {
    const char* what;
    Op op;
    ko_vpc_pic_info in, out;
    Refusal expected;
  } cases[] = {
      {"input width 4096", kLimit, Pic(0, 4096, 6, 0, 0), Pic(0, 10, 8192, 0, 0), {}},
      {"input width 4097", kLimit, Pic(0, 4097, 6, 0, 0), Pic(0, 10, 6, 0, 0),
       InvalidValue("4097", "input pic width", "input pic width should be in [10, 4096]")},
      {"graph input width 4097", kLimitGraph, Pic(0, 4097, 6, 0, 0), Pic(0, 10, 6, 0, 0),
       InvalidValue("4097", "input pic width", "input pic width should be in [6, 4096], width is 4097")},
      {"plain input height 4", kLimit, Pic(0, 10, 4, 0, 0), Pic(0, 10, 6, 0, 0),
       InvalidValue("4", "input pic height", "input pic height should be in [6, 8192]")},
      {"graph input height 4", kLimitGraph, Pic(0, 6, 4, 0, 0), Pic(0, 6, 4, 0, 0), {}},
      {"graph input height 3", kLimitGraph, Pic(0, 6, 3, 0, 0), Pic(0, 6, 4, 0, 0),
       InvalidValue("3", "input pic height", "src pic height should be in [4, 8192], height is 3")},
      {"output width", kLimit, Pic(0, 10, 6, 0, 0), Pic(0, 9, 6, 0, 0),
       InvalidValue("9", "output pic width", "output pic width should be in [10, 4096]")},
      {"output height", kLimit, Pic(0, 10, 6, 0, 0), Pic(0, 10, 8193, 0, 0),
       InvalidValue("8193", "output pic height", "output pic height should be in [6, 8192]")},
      {"graph output width", kLimitGraph, Pic(0, 6, 4, 0, 0), Pic(0, 5, 4, 0, 0),
       InvalidValue("5", "output pic width", "output pic width should be in [6, 4096], width is 5")},
      {"graph output height", kLimitGraph, Pic(0, 6, 4, 0, 0), Pic(0, 6, 3, 0, 0),
       InvalidValue("3", "output pic height", "output pic height should be in [4, 8192], height is 3")},
      {"equal sizes", kSameSize, Pic(0, 100, 100, 0, 0), Pic(7, 100, 100, 0, 0), {}},
      {"widths differ", kSameSize, Pic(0, 100, 100, 0, 0), Pic(0, 101, 99, 0, 0),
       InvalidValue("101", "output pic width", "input width 100 should be equal to output width 101.")},
      {"heights differ by one", kSameSize, Pic(0, 100, 100, 0, 0), Pic(0, 100, 101, 0, 0),
       InvalidValue("101", "output pic height", "input height 100 should be equal to output height 101.")},
      {"common: limits first", kCommon, Pic(0, 10, 4, 0, 0), Pic(0, 11, 4, 0, 0),
       InvalidValue("4", "input pic height", "input pic height should be in [6, 8192]")},
      {"common: then sizes", kCommon, Pic(0, 10, 6, 0, 0), Pic(0, 11, 6, 0, 0),
       InvalidValue("11", "output pic width", "input width 10 should be equal to output width 11.")},
      {"common graph: small and equal", kCommonGraph, Pic(0, 6, 4, 0, 0), Pic(0, 6, 4, 0, 0), {}},
      {"common graph: then sizes", kCommonGraph, Pic(0, 6, 4, 0, 0), Pic(0, 6, 5, 0, 0),
       InvalidValue("5", "output pic height", "input height 4 should be equal to output height 5.")},
  };
  for (const auto& c : cases) {
    Refusal seen;
    const bool accepted = RunCheck(
        [&] {
          // The equal-size check alone has no limits to apply and ignores the formats, as the
          // accepted row with formats 0 and 7 shows.
          switch (c.op) {
            case kLimit:
              return checker_->CheckOpResolutionLimit(c.in, c.out);
            case kLimitGraph:
              return checker_->CheckOpResolutionLimitForGraph(c.in, c.out);
            case kSameSize:
              return checker_->CheckOpHeightAndWidth(c.in, c.out);
            case kCommon:
              return checker_->CheckOpCommonPara(c.in, c.out);
            default:
              return checker_->CheckOpCommonParaForGraph(c.in, c.out);
          }
        },
        &seen);
    EXPECT_EQ(accepted, c.expected.message.empty()) << c.what;
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

TEST_F(CheckerPictureTest, YuvScaleRatiosInSinglePrecision) {
  const struct {
    uint32_t inW, inH, outW, outH;
    // Also serves as the verdict of the row: the check must return true exactly where this is
    // null, and the reason is then unused.
    const char* value;   // nullptr: accepted
    const char* reason;
  } cases[] = {
      {1920, 1080, 60, 34, nullptr, nullptr},
      {100, 100, 1600, 1600, nullptr, nullptr},
      {1920, 1080, 59, 1080, "0.030729",
       "when using yuv scale, ratioH(out_w[59]/in_w[1920]) 0.03072917 / rationV(out_h[1080]/in_h[1080]) 1.00000000 "
       "= 0.03072917should be in [0.03125, 16]\n"},
      {1920, 1080, 60, 33, "1.022727",
       "when using yuv scale, ratioH(out_w[60]/in_w[1920]) 0.03125000 / rationV(out_h[33]/in_h[1080]) 0.03055556 "
       "= 1.02272725should be in [0.03125, 16]\n"},
      {100, 100, 1601, 1600, "1.000625",
       "when using yuv scale, ratioH(out_w[1601]/in_w[100]) 16.01000023 / rationV(out_h[1600]/in_h[100]) "
       "16.00000000 = 1.00062501should be in [0.03125, 16]\n"},
      {100, 100, 1600, 1601, "0.999375",
       "when using yuv scale, ratioH(out_w[1600]/in_w[100]) 16.00000000 / rationV(out_h[1601]/in_h[100]) "
       "16.01000023 = 0.99937540should be in [0.03125, 16]\n"},
      {4096, 64, 127, 2048, "0.000969",
       "when using yuv scale, ratioH(out_w[127]/in_w[4096]) 0.03100586 / rationV(out_h[2048]/in_h[64]) 32.00000000 "
       "= 0.00096893should be in [0.03125, 16]\n"},
      // A zero size is refused before any division (no inf or nan in the reason).
      {0, 1080, 60, 34, "0", "when using yuv scale, in_w[0], in_h[1080], out_w[60], out_h[34] should not be 0"},
      {1920, 0, 60, 34, "0", "when using yuv scale, in_w[1920], in_h[0], out_w[60], out_h[34] should not be 0"},
      {1920, 1080, 0, 34, "0", "when using yuv scale, in_w[1920], in_h[1080], out_w[0], out_h[34] should not be 0"},
      {1920, 1080, 60, 0, "0", "when using yuv scale, in_w[1920], in_h[1080], out_w[60], out_h[0] should not be 0"},
  };
  for (const auto& c : cases) {
    // The trace carries the sizes of the row, so a failure in any expectation below names its
    // case.
    SCOPED_TRACE(std::to_string(c.inW) + "x" + std::to_string(c.inH) + " to " + std::to_string(c.outW) + "x" +
                 std::to_string(c.outH));
    Refusal seen;
    EXPECT_EQ(RunCheck([&] { return checker_->CheckYuvScaleResolution(c.inW, c.inH, c.outW, c.outH); }, &seen),
              c.value == nullptr);
    // With a zero size there is no ratio to report, so the refusal has another name, gives 0 as
    // its value and lists all four sizes in its reason.
    const bool zero = c.inW == 0 || c.inH == 0 || c.outW == 0 || c.outH == 0;
    EXPECT_EQ(seen, c.value == nullptr ? Refusal{}
                                       : InvalidValue(c.value, zero ? "yuv scale size" : "ratioH/ratioV", c.reason));
  }
}

}  // namespace
