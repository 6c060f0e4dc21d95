// Submission-entry words and the vision and JPEG encode TLV lists, written
// into host buffers and read back byte by byte (the JPEG decode list, which
// runs the marker parser, is tested with it in tests/media/jpeg).
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "processor_fixture.h"
#include "vpc/config/VpcTlvlist.h"

namespace {

using Ovra::Sqe;
using processor_test::ReadAt;
using processor_test::ReadList;
using processor_test::ScriptedExecutor;
using Step = ScriptedExecutor::Step;

class TlvlistTest : public ovra_test::SimTest {
 protected:
  // The base set-up runs first. The fill value 0xEE marks bytes that no list has written, which
  // lets a test see where a list ends.
  void SetUp() override {
    ovra_test::SimTest::SetUp();
    buf.assign(1 << 20, 0xEE);
  }
  std::vector<uint8_t> buf;
};

// ---- submission entries ---------------------------------------------------------

TEST_F(TlvlistTest, CommonWordsThenTypeSetterOnZeroedEntry) {
  // The flag has opposite senses for the two setters. Bit 15 of word 0 survives when a vision
  // entry is not a graph entry, but when a JPEG decode entry is to be kept. In word 3 the node
  // count starts at bit 6 and the short-list mark is bit 15, so 256 nodes give 0x4000, just below
  // that mark.
  struct Case {
    const char* name;
    bool jpegd;
    bool flag;  // SetVpcSqe: graph; SetJpegdSqe: keep
    bool shortList;
    uint16_t nodes;
    uint32_t word0;
    uint32_t word3;
  };
  const Case cases[] = {
      {"vision own launch", false, false, true, 1, 0x800C, 0x00FF0000 | 1 << 6 | 1 << 15},
      {"vision graph entry", false, true, false, 1, 0x000C, 0x00FF0000 | 1 << 6},
      {"jpeg decode kept", true, true, false, 2, 0x800E, 0x00FF0000 | 2 << 6},
      {"jpeg decode graph", true, false, true, 2, 0x000E, 0x00FF0000 | 2 << 6 | 1 << 15},
      {"256 nodes", false, false, false, 256, 0x800C, 0x00FF0000 | 256 << 6},
  };
  Ovra::Vpc::VpcTlvlist vpc(buf.data(), 64, ovra::kChipTarnV2);
  Ovra::Jpegd::JpegdTlvlist jpegd(buf.data(), 64);
  uint8_t cmd[16];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh zeroed entry is needed for each case, because the common step ORs into words 0 and 2
    // and bits from the case before would stay set.
    Sqe sqe{};
    // The order matters: the common step sets bit 15 of word 0 and restarts word 3, then the type
    // setter adds its type bits and node count and may clear bit 15 again.
    vpc.GetCommonSqe(buf.data(), 777, cmd, 8192, sqe);
    if (c.jpegd) {
      jpegd.SetJpegdSqe(sqe, c.shortList, c.nodes, c.flag);
    } else {
      vpc.SetVpcSqe(sqe, c.shortList, c.nodes, c.flag);
    }
    // This call fills the address at word 14; the common step alone puts the command buffer only
    // at word 4.
    vpc.SetSqeCmdbuf(cmd, sqe);
    EXPECT_EQ(sqe.word[0], c.word0);
    EXPECT_EQ(sqe.word[2], 8192u);
    EXPECT_EQ(sqe.word[3], c.word3);
    EXPECT_EQ(sqe.Addr(4), reinterpret_cast<uintptr_t>(cmd));
    EXPECT_EQ(sqe.Addr(6), reinterpret_cast<uintptr_t>(buf.data()));
    EXPECT_EQ(sqe.word[8], 777u);
    EXPECT_EQ(sqe.Addr(14), reinterpret_cast<uintptr_t>(cmd));
    for (size_t w : {1, 9, 10, 11, 12, 13}) EXPECT_EQ(sqe.word[w], 0u) << "word " << w;
  }
}

TEST_F(TlvlistTest, CommonWordsAreOredIntoWordsZeroAndTwoAndWrittenElsewhere) {
  // Bit 30 in each word tells the two kinds of write apart: it survives an OR and disappears when
  // a word is assigned.
  constexpr uint32_t kSet = 0x40000000;  // bits no common word sets
  Ovra::Vpc::VpcTlvlist vpc(buf.data(), 64, ovra::kChipTarnV2);
  uint8_t cmd[16];
  Sqe sqe{};
  for (uint32_t& word : sqe.word) word = kSet;
  vpc.GetCommonSqe(buf.data(), 777, cmd, 8192, sqe);
  // No type setter has run, so bit 15 is the only addition. The type bits, such as 0xC for vision,
  // are still absent.
  EXPECT_EQ(sqe.word[0], kSet | 1u << 15);
  EXPECT_EQ(sqe.word[2], kSet | 8192u);
  EXPECT_EQ(sqe.word[3], 0x00FF0000u) << "the TLV information word starts afresh";
  EXPECT_EQ(sqe.Addr(4), reinterpret_cast<uintptr_t>(cmd));
  EXPECT_EQ(sqe.Addr(6), reinterpret_cast<uintptr_t>(buf.data()));
  EXPECT_EQ(sqe.word[8], 777u);
  // Words 14 and 15 keep the preset bit here because SetSqeCmdbuf is not called.
  for (size_t w : {1, 9, 10, 11, 12, 13, 14, 15}) EXPECT_EQ(sqe.word[w], kSet) << "word " << w;
}

TEST(SoftwareEntryTest, TypeAddressAndDecodeFlag) {
  struct Case {
    Ovra::SQE_TYPE type;
    bool needSoftDecode;
    uint32_t word3;
  };
  // Word 3 is 1 only for the soft decode type with needSoftDecode false, so the stored flag is the
  // inverse of the argument. The rotate entry leaves it 0 for the same argument.
  const Case cases[] = {
      {Ovra::SQE_TYPE_JPEGD_SOFT, false, 1},
      {Ovra::SQE_TYPE_JPEGD_SOFT, true, 0},
      {Ovra::SQE_TYPE_JPEGD_ROTATE, false, 0},
  };
  for (const Case& c : cases) {
    Sqe sqe = Sqe::SoftwareEntry(c.type, 0x123456789ABCull, c.needSoftDecode);
    EXPECT_EQ(sqe.word[0], static_cast<uint32_t>(c.type));
    EXPECT_EQ(sqe.Addr(1), 0x123456789ABCull);
    EXPECT_EQ(sqe.word[3], c.word3);
    for (size_t w = 4; w < Sqe::kWordCount; ++w) EXPECT_EQ(sqe.word[w], 0u);
  }
}

// ---- vision lists ------------------------------------------------------------------

TEST_F(TlvlistTest, OneTaskListIsOneBatchOfSourceMajorSteps) {
  // Three sources with two outputs each give 3 * 2 = 6 nodes, and the buffer allows 8192 bytes for
  // each of them.
  ScriptedExecutor executor(3, 2);
  Ovra::Vpc::VpcTlvlist list(buf.data(), 6 * 8192, ovra::kChipTarnV2);
  uint32_t size = 0;
  ASSERT_TRUE(list.BuildTlvlist(executor, size));
  processor_test::ListView view = ReadList(buf.data(), size);
  EXPECT_EQ(view.kind, 0u);
  EXPECT_EQ(view.batches, 1u);
  EXPECT_EQ(view.nodes, 6u);
  EXPECT_EQ(view.batchNodes, std::vector<uint16_t>{6});
  EXPECT_EQ(view.nodeElements.size(), 6u);
  EXPECT_EQ(list.GetTlvNodeNum(), 6u);
  EXPECT_EQ(executor.steps, (std::vector<Step>{{0, 0, 0, false},
                                               {0, 1, 0, false},
                                               {1, 0, 0, false},
                                               {1, 1, 0, false},
                                               {2, 0, 0, false},
                                               {2, 1, 0, false}}));
  // The last counted byte still holds the fill value from SetUp, so the final written byte is at
  // size - 2.
  EXPECT_EQ(buf[size - 1], 0xEE) << "size is the bytes written plus one";
}

TEST_F(TlvlistTest, TheNodeCountStopsAtItsSixteenBitLimit) {
  // One output of 65536 steps: the 65536th node would wrap the header's
  // 16-bit count to 0.
  constexpr uint32_t kLimit = 65535;
  // One group with one output puts all 65536 steps into a single list, so only the node count can
  // end the build.
  auto executor = ScriptedExecutor::Batch(1, 1, kLimit + 1);
  // At 1408 bytes a node, with eight nodes to spare, the buffer is about 92 MB. Room must not run
  // out first, or the build would fail with a different message.
  std::vector<uint8_t> big(static_cast<size_t>(kLimit + 8) * 1408);
  Ovra::Vpc::VpcTlvlist list(big.data(), static_cast<uint32_t>(big.size()), ovra::kChipTarnV2);
  uint32_t size = 0;
  EXPECT_FALSE(list.BuildBatchTlvList(*executor, size, false));
  EXPECT_EQ(list.GetTlvNodeNum(), kLimit);
  // The limit is tested before the executor is asked for another step, so the refused 65536th node
  // leaves no trace in the steps.
  EXPECT_EQ(executor->steps.size(), kLimit);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"tlv node num reaches 65535, build tlv node fail."});
}

TEST_F(TlvlistTest, BatchGroupsSplitOutputsLargerFirst) {
  struct Case {
    uint32_t groups;
    uint32_t outputs;
    std::vector<uint16_t> batchNodes;
  };
  // 25 outputs over 10 groups are 2 each with 5 left over, so the first five batches take 3.
  // Groups that would be empty get no batch: 4 outputs in 10 groups make four batches, and no
  // outputs make a valid list with none.
  const Case cases[] = {
      {10, 25, {3, 3, 3, 3, 3, 2, 2, 2, 2, 2}},
      {10, 4, {1, 1, 1, 1}},
      {2, 20, {10, 10}},
      {10, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.groups << " groups, " << c.outputs << " outputs");
    auto executor = ScriptedExecutor::Batch(c.groups, c.outputs, 1, 3);
    Ovra::Vpc::VpcTlvlist list(buf.data(), 1 << 20, ovra::kChipPellV2A);
    uint32_t size = 0;
    ASSERT_TRUE(list.BuildBatchTlvList(*executor, size, false));
    processor_test::ListView view = ReadList(buf.data(), size);
    EXPECT_EQ(view.batchNodes, c.batchNodes);
    EXPECT_EQ(view.nodes, c.outputs);
    ASSERT_EQ(executor->steps.size(), c.outputs);
    // Splitting into batches does not reorder the work: outputs are configured in index order,
    // here with the scripted sources cycling through 0, 1 and 2.
    for (uint32_t t = 0; t < c.outputs; ++t) EXPECT_EQ(executor->steps[t], (Step{t % 3, t, 0, false}));
  }
}

TEST_F(TlvlistTest, SplitBatchConfiguresEveryStripeThroughHighRes) {
  auto executor = ScriptedExecutor::Batch(2, 3, 2);
  // Output 2 drops to one stripe while outputs 0 and 1 keep two, which makes the stripe counts
  // uneven.
  executor->SetStripes(2, 1);
  Ovra::Vpc::VpcTlvlist list(buf.data(), 1 << 20, ovra::kChipTarnV2);
  uint32_t size = 0;
  ASSERT_TRUE(list.BuildBatchTlvList(*executor, size, true));
  // Groups are split by output but batches count nodes. The first group takes outputs 0 and 1, so
  // 2 + 2 = 4 nodes, and the second takes output 2 with its single node.
  EXPECT_EQ(ReadList(buf.data(), size).batchNodes, (std::vector<uint16_t>{4, 1}));
  EXPECT_EQ(executor->steps,
            (std::vector<Step>{{0, 0, 0, true}, {0, 0, 1, true}, {0, 1, 0, true}, {0, 1, 1, true}, {0, 2, 0, true}}));
}

TEST_F(TlvlistTest, RefusedBuildsFailWithOneInternalReport) {
  struct Case {
    const char* name;
    ovra::ChipType chip;
    uint32_t capacity;
    std::unique_ptr<ScriptedExecutor> executor;
    const char* message;
  };
  // The cases are pushed one at a time because each owns its executor through a unique_ptr, which
  // can be moved but not copied out of an initializer list.
  std::vector<Case> cases;
  cases.push_back({"17 task groups", ovra::kChipTarnV2, 1 << 20, ScriptedExecutor::Batch(17, 20),
                   "task group num 17 should be in [1, 16]."});
  cases.push_back({"no task groups", ovra::kChipTarnV2, 1 << 20, ScriptedExecutor::Batch(0, 20),
                   "task group num 0 should be in [1, 16]."});
  auto unmapped = ScriptedExecutor::Batch(2, 4);
  unmapped->DropSource(3);
  cases.push_back({"output without source", ovra::kChipTarnV2, 1 << 20, std::move(unmapped),
                   "task 3 has no source or stripe count, build tlv node fail."});
  // With 257 outputs the last index is 256, the first one that has no stripe count.
  cases.push_back({"beyond the stripe counts", ovra::kChipTarnV2, 1 << 20, ScriptedExecutor::Batch(1, 257),
                   "task 256 has no source or stripe count, build tlv node fail."});
  cases.push_back({"no builder for the chip", ovra::kChipPellV1A, 1 << 20, ScriptedExecutor::Batch(1, 1),
                   "vpc config builder of chip type 2 is null."});
  cases.push_back({"no room for the header", ovra::kChipTarnV2, 40, ScriptedExecutor::Batch(1, 1),
                   "init tlv buf fail."});
  // 1000 bytes get past the header but cannot hold a node, so the failure comes from a later step
  // than with 40 bytes.
  cases.push_back({"no room for a node", ovra::kChipTarnV2, 1000, ScriptedExecutor::Batch(1, 1),
                   "build tlv node fail."});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures are cleared for each case, so the last error and the reports below belong to this
    // build alone.
    taven_sim::ResetCaptures();
    Ovra::Vpc::VpcTlvlist list(buf.data(), c.capacity, c.chip);
    // The odd starting value shows that a refused build leaves the caller's size untouched.
    uint32_t size = 12345;
    EXPECT_FALSE(list.BuildBatchTlvList(*c.executor, size, false));
    EXPECT_EQ(size, 12345u);
    std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
    ASSERT_FALSE(errors.empty());
    // Only the last error is compared, so a build may log more detailed errors before it.
    EXPECT_EQ(errors.back(), c.message);
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), taven_sim::Reports().size());
  }
  // The single-task build refuses a missing builder the same way.
  ScriptedExecutor single;
  Ovra::Vpc::VpcTlvlist list(buf.data(), 8192, ovra::kChipUnknown);
  uint32_t size = 0;
  EXPECT_FALSE(list.BuildTlvlist(single, size));
  // The missing builder is noticed before the executor is asked for any step.
  EXPECT_TRUE(single.steps.empty());
}

// ---- JPEG lists ---------------------------------------------------------------------

TEST_F(TlvlistTest, JpegEncodeListIsOneNodeOfTheEncoderConfiguration) {
  Ovra::Jpege::TaskInfo task{};
  // The width is stored minus one, which is why 1920 is read back as 1919 at offset 12 of the
  // element.
  task.frame.v_frame.width = 1920;
  task.resultAddr = 0x5A5A5A5A5A5A5A5Aull;
  // This marks the end of the Huffman values. It lands at byte 667, and the zero word at 668 then
  // completes the 672-byte element.
  task.param.huffman.ac[1].val[161] = 0x5A;
  Ovra::Jpege::JpegeTlvList list(buf.data(), 8192);
  ASSERT_TRUE(list.BuildTlvlist(task));
  // The sum is 735, where the final 1 follows the same convention as the vision lists: the size is
  // the bytes written plus one.
  processor_test::ListView view = ReadList(buf.data(), 52 + 4 + 672 + 6 + 1);
  EXPECT_EQ(view.kind, 2u);
  EXPECT_EQ(view.batchNodes, std::vector<uint16_t>{1});
  ASSERT_EQ(view.nodeElements.size(), 1u);
  EXPECT_EQ(view.nodeElements[0][0].type, 3u);
  EXPECT_EQ(view.nodeElements[0][0].len, 672u);
  EXPECT_EQ(ReadAt<uint32_t>(buf.data(), view.nodeElements[0][0].offset + 12), 1919u);
  EXPECT_EQ(ReadAt<uint64_t>(buf.data(), view.nodeElements[0][0].offset + 248), task.resultAddr);
  EXPECT_EQ(buf[view.nodeElements[0][0].offset + 667], 0x5A);
  EXPECT_EQ(ReadAt<uint32_t>(buf.data(), view.nodeElements[0][0].offset + 668), 0u);

  // 700 bytes are fewer than the 734 the list needs, so the header fits and the node is what
  // fails.
  Ovra::Jpege::JpegeTlvList small(buf.data(), 700);
  EXPECT_FALSE(small.BuildTlvlist(task));
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "build tlv node fail.");
}

}  // namespace
