// The system wrapper's two allocations: the new-style pair does nothing, and
// every flag of the flagged legacy allocation leads to the same adapter call.
#include "proxies/sys_wrapper_dev.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adapter_variant.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace {

// Judges the wrapper by what the simulator captures: SetUp picks the chip once the base fixture is
// up, and the tests then compare adapter calls, logs and results.
class SysWrapperDevTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ovra_test::UseChip(2, 0);
  }
};

TEST_F(SysWrapperDevTest, NewStyleAllocationDoesNothing) {
  ovra::SysWrapperDev sys;
  taven_sim::ResetCaptures();
  // Starts as a known non-null address, so a write of null or of a new block would both show.
  void* address = &sys;
  EXPECT_EQ(sys.ko_mpi_ovra_malloc(0, &address, 4096), 0);
  EXPECT_EQ(address, static_cast<void*>(&sys));  // not written
  EXPECT_EQ(sys.ko_mpi_ovra_free(address), 0);
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_EQ(taven_sim::CallCount("KoMpiOvraMalloc"), 0u);
  EXPECT_EQ(taven_sim::CallCount("KoMpiOvraFree"), 0u);
  EXPECT_EQ(taven_sim::CallCount("KoMpiSysSetDeviceId"), 0u);
}

TEST_F(SysWrapperDevTest, AnyFlagLeadsToTheSameAllocation) {
  if (!ovra_test::AdapterSetsDevice()) GTEST_SKIP() << "needs the adapter's allocation and set-device";
  ovra::SysWrapperDev sys;
  void* address = nullptr;
  // Zero, the lowest bit, bit 32 alone and all bits set: none of them may show in the adapter's
  // arguments.
  const uint64_t flags[] = {0, 1, 0x100000000ull, ~0ull};
  for (uint64_t flag : flags) EXPECT_EQ(sys.KO_MPI_OvraMalloc_With_Flag(1, &address, 512, flag), 0);
  EXPECT_EQ(sys.KO_MPI_OvraMalloc(1, &address, 512), 0);
  const std::vector<taven_sim::Call> calls = taven_sim::Calls("KoMpiOvraMalloc");
  ASSERT_EQ(calls.size(), 5u);
  // The adapter gets the address of the caller's own pointer, not of a local copy, so it can fill
  // the pointer directly.
  const std::vector<int64_t> expected = {1, static_cast<int64_t>(reinterpret_cast<intptr_t>(&address)), 512};
  for (const taven_sim::Call& call : calls) EXPECT_EQ(call.args, expected);
}

}  // namespace
