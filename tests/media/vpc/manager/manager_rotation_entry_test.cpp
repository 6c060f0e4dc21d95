// The JPEG decoder's rotation entry: a whole, unlaunched vision entry for
// every Exif orientation, the caller's outputs untouched on every failure,
// the wider pictures of the decode path, and nothing left allocated when the
// list cannot be built (the host TLV buffer of a failed list is left to the
// leak checker).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "manager_test_support.h"
#include "rotation_entry_support.h"

namespace {

using namespace manager_test;

// Builds rotation entries through the manager and inspects them without launching them. A
// successful call fills the fixture's words and TLV buffer address, and the test then owns what
// they refer to until it releases the entry. Failures are checked against marker values placed in
// those outputs beforehand, so the outputs must be reset between a success and a later check that
// nothing was written.
constexpr int32_t kNoMem = static_cast<int32_t>(0xA007800Cu);
// Nonzero markers, so a failing call that cleared the outputs would be noticed as well.
constexpr uint32_t kUntouched = 0x5A5A5A5Au;
constexpr uint64_t kUntouchedBuf = 0x1234;

class RotationEntryTest : public ManagerTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base set-up leaves just that function; the wrapper stops this one
    // too.
    ASSERT_NO_FATAL_FAILURE(ManagerTest::SetUp());
    ResetOutputs();
  }
  void ResetOutputs() {
    for (uint32_t& word : words) word = kUntouched;
    tlvBuf = kUntouchedBuf;
  }
  // Compares every word, so a partly written entry counts as touched.
  bool Untouched() const {
    for (uint32_t word : words) {
      if (word != kUntouched) return false;
    }
    return tlvBuf == kUntouchedBuf;
  }
  // Compared before and after a call, so blocks that were already live do not matter.
  size_t Live(taven_sim::MemoryKind kind) const {
    size_t count = 0;
    for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) count += block.kind == kind ? 1 : 0;
    return count;
  }

  uint32_t words[Ovra::Sqe::kWordCount] = {};
  uint64_t tlvBuf = kUntouchedBuf;
};

TEST_F(RotationEntryTest, EveryExifOrientationBuildsAWholeEntryThatStaysTheCallers) {
  IntermediateBuffers buffers(640, 480);
  for (uint32_t orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // Orientations 5 to 8 include a quarter turn, so the destination swaps its sides: 640x480
    // becomes 480x640.
    const bool turned = orientation >= 5;
    ko_vpc_pic_info src = Pic(1, 640, 480);
    ko_vpc_pic_info dst = turned ? Pic(1, 480, 640) : Pic(1, 640, 480);
    taven_sim::ResetDeviceCaptures();
    const size_t readOnly = Live(taven_sim::MemoryKind::kReadOnly);
    ASSERT_EQ(manager->GetRotationSqe(src, dst, orientation, words, tlvBuf, buffers.addresses), 0);
    Ovra::Sqe sqe{};
    std::memcpy(sqe.word, words, sizeof(words));
    EXPECT_EQ(sqe.Type(), static_cast<uint32_t>(Ovra::SQE_TYPE_VPC));
    EXPECT_NE(sqe.Addr(Ovra::Sqe::kWordCmdListAddr), 0u);
    EXPECT_NE(tlvBuf, kUntouchedBuf);
    EXPECT_TRUE(taven_sim::Launches().empty()) << "the entry is not launched";
    EXPECT_EQ(Live(taven_sim::MemoryKind::kReadOnly), readOnly + 1) << "the command list stays allocated";
    // Release has to come before the reset, which overwrites the words and address it works from.
    ReleaseEntry(words, tlvBuf);
    ResetOutputs();
  }
}

TEST_F(RotationEntryTest, ARefusedOrientationLeavesTheOutputsAsTheyWere) {
  IntermediateBuffers buffers(640, 480);
  // The neighbours of the valid range 1 to 8.
  for (uint32_t orientation : {0u, 9u}) {
    SCOPED_TRACE(orientation);
    ko_vpc_pic_info src = Pic(1, 640, 480);
    ko_vpc_pic_info dst = Pic(1, 640, 480);
    taven_sim::ResetCaptures();
    EXPECT_EQ(manager->GetRotationSqe(src, dst, orientation, words, tlvBuf, buffers.addresses), kIllegal);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(ReportCodes(), (std::vector<std::string>{"EN0001", "EN9999"}));
    EXPECT_EQ(ReportValues("EN0001")[2],
              "reason=orientationValue = " + std::to_string(orientation) + ", its value should be [1, 8]");
    EXPECT_TRUE(Logged("get jpegd rotation matrix failed, please check."));
  }
  // Without a processor nothing is looked at.
  ovra::VpcManager bare(nullptr);
  // The pictures are blank but the orientation is valid, so the null-pointer code comes from the
  // missing processor.
  ko_vpc_pic_info pic{};
  EXPECT_EQ(bare.GetRotationSqe(pic, pic, 1, words, tlvBuf, buffers.addresses), kNullPtr);
  EXPECT_TRUE(Untouched());
}

TEST_F(RotationEntryTest, TheDecodePathTakesPicturesUpTo8192Wide) {
  IntermediateBuffers buffers(8192, 16);
  ko_vpc_pic_info src = Pic(1, 8192, 16);
  ko_vpc_pic_info dst = Pic(1, 8192, 16);
  ASSERT_EQ(manager->GetRotationSqe(src, dst, 3, words, tlvBuf, buffers.addresses), 0);
  ReleaseEntry(words, tlvBuf);
  // Without this the first entry's words would still be there and the last check below would fail.
  ResetOutputs();
  // The next even width above the limit; the refusal must come from the source, since the
  // destination is still 8192 wide.
  ko_vpc_pic_info wider = Pic(1, 8194, 16);
  taven_sim::ResetCaptures();
  EXPECT_EQ(manager->GetRotationSqe(wider, dst, 1, words, tlvBuf, buffers.addresses), kIllegal);
  EXPECT_TRUE(Logged("set affine user para failed, please check."));
  EXPECT_TRUE(Untouched());
}

TEST_F(RotationEntryTest, AFailedReadOnlyAllocationLeavesNothingBehind) {
  IntermediateBuffers buffers(640, 480);
  ko_vpc_pic_info src = Pic(1, 640, 480);
  ko_vpc_pic_info dst = Pic(1, 640, 480);
  const size_t readOnly = Live(taven_sim::MemoryKind::kReadOnly);
  taven_sim::ResetCaptures();
  // Armed after the buffers and pictures exist, so the failure falls on the call under test and
  // not on its preparation.
  taven_sim::FailCalls("halMemAlloc", 1, 1);
  EXPECT_EQ(manager->GetRotationSqe(src, dst, 6, words, tlvBuf, buffers.addresses), kNoMem);
  EXPECT_TRUE(Untouched());
  EXPECT_TRUE(Logged("vpc create tlv list failed, please check."));
  EXPECT_EQ(ReportCodes().back(), "EN9999");
  // Back to the count taken before the call, whereas a successful build would leave one block
  // more.
  EXPECT_EQ(Live(taven_sim::MemoryKind::kReadOnly), readOnly);
}

}  // namespace
