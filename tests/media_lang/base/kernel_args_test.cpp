// The argument block of the library's control-CPU kernels: the head, the
// device addresses behind it and where the operation's own bytes start.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel_args.h"
#include "tvl_test_support.h"

namespace {

class KernelArgs : public tvl_test::TvlTest {};

TEST_F(KernelArgs, ArgumentBlockHead) {
  const std::vector<uint8_t> block = tvl::ovra::MakeKernelArgs({0x1122334455667788ull, 0x99}, 4);
  ASSERT_EQ(block.size(), 20u + 16u + 4u);
  const uint8_t expected[] = {40,   0,    0,    0,    2,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x99, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(block.data(), expected, sizeof(expected)), 0);
  EXPECT_EQ(tvl::ovra::KernelArgsOperationOffset(2), 36u);
  EXPECT_EQ(tvl::ovra::MakeKernelArgs({}, 0).size(), 20u);
}

}  // namespace
