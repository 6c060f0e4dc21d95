// A build whose descriptor cannot be made: this executable replaces the
// global allocation functions so that a test can make the next allocation of
// its thread fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "graph_kernel_support.h"

namespace {

thread_local bool t_failNextAllocation = false;

}  // namespace

void* operator new(std::size_t size) {
  if (t_failNextAllocation) {
    t_failNextAllocation = false;
    throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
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

  t_failNextAllocation = true;
  EXPECT_EQ(Ovra::BuildOvraCmdlistV2(context, none, info), -1);
  EXPECT_FALSE(t_failNextAllocation) << "the descriptor's allocation failed";
  EXPECT_EQ(ovra_test::ErrorMessages(), Strings{"Make OvraOpsDescPtr fail \n"});
  EXPECT_EQ(ovra_test::Scripted().argsCalls, 0);
  EXPECT_EQ(entries, ovra_test::EntryArea(0xEE));

  taven_sim::ResetCaptures();
  uint64_t size = 77;
  t_failNextAllocation = true;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(context, size), -1);
  EXPECT_EQ(ovra_test::ErrorMessages(), Strings{"Make OvraOpsDescPtr fail \n"});
  EXPECT_EQ(size, 77u);
}

}  // namespace
