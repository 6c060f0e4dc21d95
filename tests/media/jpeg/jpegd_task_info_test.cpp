// The JPEG decode task record and the two companion entries that name it.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "device_fixture.h"
#include "jpeg/JpegdProcessorHost.h"
#include "jpeg/JpegdTaskInfo.h"

namespace {

using Ovra::Sqe;
using Ovra::Jpegd::JpegdInfo;
using Ovra::Jpegd::JpegdProcessorHost;
using Ovra::Jpegd::TaskInfo;
using ovra_test::ReadAt;

TEST(JpegdTaskInfoTest, FreshRecordsAreZeroButTheRawFormat) {
  // Built over dirty memory, so that only what the value initialisation
  // writes is seen.
  alignas(TaskInfo) unsigned char raw[sizeof(TaskInfo)];
  std::memset(raw, 0xA5, sizeof(raw));
  const TaskInfo* task = new (raw) TaskInfo{};
  // The loop covers padding too, so a stray default or an unwritten byte outside 176 to 179 fails
  // here. It also pins rawFormat to that range, since its 100 would break the check anywhere else.
  for (size_t i = 0; i < sizeof(TaskInfo); ++i) {
    if (i >= 176 && i < 180) continue;
    ASSERT_EQ(raw[i], 0u) << "byte " << i;
  }
  EXPECT_EQ(ReadAt<uint32_t>(raw, 176), 100u);
  EXPECT_EQ(task->outPicInfo.rawFormat, 100u);

  alignas(JpegdInfo) unsigned char info[sizeof(JpegdInfo)];
  std::memset(info, 0xA5, sizeof(info));
  new (info) JpegdInfo{};
  for (size_t i = 0; i < sizeof(JpegdInfo); ++i) {
    if (i >= 48 && i < 52) continue;
    ASSERT_EQ(info[i], 0u) << "byte " << i;
  }
  EXPECT_EQ(ReadAt<uint32_t>(info, 48), 100u);
}

TEST(JpegdTaskInfoTest, WorkspaceListCopiesWithTheRecord) {
  TaskInfo task{};
  auto& list = task.outPicInfo.rotateInfo.workspaces;
  EXPECT_TRUE(list.push_back(0x1111));
  EXPECT_TRUE(list.push_back(0x2222));
  EXPECT_FALSE(list.push_back(0x3333)) << "two workspaces at most";
  const TaskInfo copy = task;
  // Cleared after the copy is taken, so a copy that shared storage with the original would lose
  // its entries.
  list.clear();
  ASSERT_EQ(copy.outPicInfo.rotateInfo.workspaces.size(), 2u);
  EXPECT_EQ(copy.outPicInfo.rotateInfo.workspaces[1], 0x2222u);
  // The list lies inside the record itself: first address at byte 120, count at byte 136, and the
  // 16 bytes between them hold exactly two u64 entries.
  EXPECT_EQ(ReadAt<uint64_t>(&copy, 96 + 24), 0x1111u);
  EXPECT_EQ(ReadAt<uint32_t>(&copy, 96 + 40), 2u);
  EXPECT_TRUE(task.outPicInfo.rotateInfo.workspaces.empty());
}

// Words of both companion entries over a record at a given address.
void ExpectCompanionEntries(const TaskInfo& task) {
  const uint64_t addr = reinterpret_cast<uintptr_t>(&task);
  const JpegdProcessorHost processor;
  const Sqe soft = processor.SoftDecodeOperator(task);
  const Sqe rotate = processor.SoftRotateOperator(task);
  EXPECT_EQ(soft.word[0], 1u);
  EXPECT_EQ(rotate.word[0], 2u);
  for (const Sqe* sqe : {&soft, &rotate}) {
    // The address goes in low word first: 0x7A0000000000 gives word 1 = 0 and word 2 = 0x7A00. The
    // u64 read below agrees with this only on a little-endian machine.
    EXPECT_EQ(sqe->word[1], static_cast<uint32_t>(addr));
    EXPECT_EQ(sqe->word[2], static_cast<uint32_t>(addr >> 32));
    EXPECT_EQ(ReadAt<uint64_t>(sqe, 4), addr) << "read as one u64 at byte 4";
    for (size_t w = 4; w < 16; ++w) EXPECT_EQ(sqe->word[w], 0u) << "word " << w;
  }
  // The flag goes in inverted: needSoftDecode 0 puts 1 in word 3, and 1 puts 0. The rotation entry
  // keeps 0 there in both cases.
  EXPECT_EQ(soft.word[3], task.needSoftDecode == 0 ? 1u : 0u);
  EXPECT_EQ(rotate.word[3], 0u);
}

TEST(JpegdTaskInfoTest, CompanionEntriesNameTheRecord) {
  // A record above 4 GiB: its address needs both words.
  void* high = mmap(reinterpret_cast<void*>(0x7A0000000000ull), 4096, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(high, MAP_FAILED);
  // Without MAP_FIXED the address is only a hint and the kernel may pick another, so the high word
  // has to be checked.
  ASSERT_GT(reinterpret_cast<uintptr_t>(high) >> 32, 0u);
  TaskInfo* task = new (high) TaskInfo{};
  for (uint8_t need : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(need));
    task->needSoftDecode = need;
    task->vpcRotate = task->cpuRotate = 1;  // nothing else of the record shows
    task->result = 0xFFFFFFFF;
    ExpectCompanionEntries(*task);
  }
  munmap(high, 4096);
}

TEST(JpegdTaskInfoTest, ImageTypeOfEachOutputFormat) {
  // Several formats share a type: 1 and 2 give 2, 3 and 4 give 1, 1000 and 1001 give 3. Type 0
  // covers 5, 6, 7 and 10000, so it does not identify a format.
  const struct {
    uint32_t format;
    uint32_t type;
  } cases[] = {{0, 4}, {1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 0}, {6, 0}, {7, 0}, {1000, 3}, {1001, 3}, {10000, 0}};
  for (const auto& c : cases) EXPECT_EQ(Ovra::Jpegd::ImageTypeOf(c.format), c.type) << c.format;
}

}  // namespace
