// Entry points whose allocations fail: a build or size query whose
// descriptor cannot be made, launches and a free that run out of memory.
// This executable replaces the global allocation functions so that a test
// can make the next allocation of its thread fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "engine/Sqe.h"
#include "graph_kernel_support.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"

namespace {

// One-shot and per thread: operator new clears the flag before it throws, so a single allocation
// fails. A flag found cleared after a call shows that the call did allocate on this thread.
thread_local bool t_failNextAllocation = false;

}  // namespace

void* operator new(std::size_t size) {
  if (t_failNextAllocation) {
    t_failNextAllocation = false;
    throw std::bad_alloc();
  }
  // A zero-byte request must still give a non-null pointer, while malloc(0) may return null, which
  // the next line would turn into bad_alloc.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Memory from the operator new above comes from malloc, so both the plain and the sized delete
// must hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Strings = std::vector<std::string>;

class DescAllocTest : public ovra_test::ScriptedKernelTest {};

TEST_F(DescAllocTest, DescriptorThatCannotBeMadeRefusesTheCall) {
  taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
  taven_sim::GraphOp op(ovra_test::kScriptedType);
  gxrt::OvraContext* context = op.Context();
  std::vector<uint8_t> entries = ovra_test::EntryArea(0xEE);
  std::vector<uint8_t> args(64);
  OvraSqeInfo info = ovra_test::SqeInfoOver(entries, args);
  const std::vector<void*> none;

  // The failure hits whichever allocation comes first, so the context, the vectors and info are
  // made before the flag is set.
  t_failNextAllocation = true;
  EXPECT_EQ(Ovra::BuildOvraCmdlistV2(context, none, info), -1);
  EXPECT_FALSE(t_failNextAllocation) << "the descriptor's allocation failed";
  EXPECT_EQ(ovra_test::ErrorMessages(), Strings{"Make OvraOpsDescPtr fail \n"});
  EXPECT_EQ(ovra_test::Scripted().argsCalls, 0);
  // The 0xEE filling is intact and the scripted argument step did not run, so the refusal comes
  // before the entries are written.
  EXPECT_EQ(entries, ovra_test::EntryArea(0xEE));

  taven_sim::ResetCaptures();
  uint64_t size = 77;
  t_failNextAllocation = true;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(context, size), -1);
  EXPECT_EQ(ovra_test::ErrorMessages(), Strings{"Make OvraOpsDescPtr fail \n"});
  EXPECT_EQ(size, 77u);
}

TEST_F(DescAllocTest, AllocationFailuresOfTheLaunchesStayInside) {
  rtStream_t stream = nullptr;
  ASSERT_EQ(rtStreamCreate(&stream, 0), RT_ERROR_NONE);
  std::vector<uint8_t> area = ovra_test::EntryArea(0);
  // Marks the first byte of two 64-byte entries, at offsets 0 and 64.
  for (uint32_t i = 0; i < 2; ++i) area[64 * i] = Ovra::SQE_TYPE_VPC;
  const std::pair<const char*, int32_t (*)(void*, uint32_t, void*)> launches[] = {
      {"WexaBatchTaskLaunch", Ovra::WexaBatchTaskLaunch}, {"WexaMultipleTaskLaunch", Ovra::WexaMultipleTaskLaunch}};
  for (const auto& [name, launch] : launches) {
    SCOPED_TRACE(name);
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
    t_failNextAllocation = true;
    EXPECT_EQ(launch(area.data(), 2, stream), -1);
    EXPECT_FALSE(t_failNextAllocation) << "an allocation of the launch failed";
    // EXPECT does not stop the test. A flag that the launch did not use up would make the
    // comparisons below throw instead.
    t_failNextAllocation = false;
    EXPECT_EQ(ovra_test::ErrorMessages(), Strings{std::string(name) + " caught exception: std::bad_alloc."});
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
    EXPECT_TRUE(taven_sim::Launches().empty());
    // The same area and stream work again, so the failed launch left neither of them unusable.
    EXPECT_EQ(launch(area.data(), 2, stream), 0) << "the next launch is not affected";
  }
  EXPECT_EQ(rtStreamDestroy(stream), RT_ERROR_NONE);
}

TEST_F(DescAllocTest, AnAllocationFailureOfTheFreeStaysInside) {
  std::vector<uint8_t> area = ovra_test::EntryArea(0);
  void* memory = nullptr;
  ASSERT_EQ(Ovra::Runtime::MallocReadOnlyMem(&memory, 64, 0), 0);
  Ovra::Sqe sqe{};
  sqe.word[0] = Ovra::SQE_TYPE_VPC;
  sqe.SetAddr(Ovra::Sqe::kWordCmdListAddr, reinterpret_cast<uintptr_t>(memory));
  std::memcpy(area.data(), &sqe, sizeof(sqe));
  const auto liveReadOnly = [] {
    size_t n = 0;
    for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) n += b.kind == taven_sim::MemoryKind::kReadOnly;
    return n;
  };
  // Blocks are compared with this count, so read-only memory that lives for other reasons does not
  // matter.
  const size_t before = liveReadOnly();
  taven_sim::ResetCaptures();
  t_failNextAllocation = true;
  Ovra::FreeSqeReadOnlyMem(area.data());  // nothing leaves the call
  EXPECT_FALSE(t_failNextAllocation) << "an allocation of the free failed";
  t_failNextAllocation = false;
  EXPECT_EQ(ovra_test::ErrorMessages(), Strings{"FreeSqeReadOnlyMem caught exception: std::bad_alloc."});
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  // A later free finds what is left to free.
  Ovra::FreeSqeReadOnlyMem(area.data());
  // Checked after the second call, so it holds whether or not the failing call had already
  // released the block. Across both calls exactly one block goes.
  EXPECT_EQ(liveReadOnly(), before - 1);
  EXPECT_EQ(ovra_test::ReadAt<uint64_t>(area.data(), 56), 0u);
}

}  // namespace
