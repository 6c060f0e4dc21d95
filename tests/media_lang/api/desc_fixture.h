// Set-up of the descriptor tests: the processor manager is ready before a
// test starts, and every test ends with no block of the simulated device
// left that it allocated.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "ovra_manager.h"
#include "taven/runtime.h"
#include "taven_sim/device.h"
#include "tvl_test_support.h"

namespace tvl_test {

inline std::set<void*> LiveAddresses() {
  std::set<void*> live;
  for (const auto& block : taven_sim::LiveMemory()) live.insert(block.address);
  return live;
}

// The live block that starts at `address` (size 0 when none does).
inline taven_sim::MemoryBlock LiveBlock(const void* address) {
  for (const auto& block : taven_sim::LiveMemory()) {
    if (block.address == address) return block;
  }
  return {};
}

inline bool HostRunMode() { return taven_sim::GetConfig().run_mode == 1; }

// The control-CPU argument blocks launched so far for `kernel`.
inline std::vector<std::vector<uint8_t>> Blocks(const std::string& kernel) {
  std::vector<std::vector<uint8_t>> found;
  for (const auto& launch : taven_sim::Launches()) {
    for (const auto& task : launch.tasks) {
      if (task.kernel_name == kernel) found.push_back(task.args);
    }
  }
  return found;
}

// The T at `offset` of a recorded block.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

inline void* AsPointer(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }
inline uint64_t AsAddress(const void* pointer) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer)); }

// Argument lists of the calls recorded for `function`.
inline std::vector<std::vector<int64_t>> CallArgs(const std::string& function) {
  std::vector<std::vector<int64_t>> args;
  for (const auto& call : taven_sim::Calls(function)) args.push_back(call.args);
  return args;
}

// Runs `call` with the n-th allocation of `blockSize` bytes failing, which
// must be the argument block of one of its kernels: the fault fires and the
// "args" refusal is written once. Answers the call's result.
inline tvlovraError WithoutArgumentBlock(int n, size_t blockSize, const std::function<tvlovraError()>& call) {
  taven_sim::ResetCaptures();
  ovra_test::FailNthAllocationOfSize(n, blockSize);
  const tvlovraError ret = call();
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(taven_sim::CountLogs("[Check][args]param must not be null."), 1u);
  return ret;
}

class DescTest : public TvlTest {
 protected:
  void SetUp() override {
    TvlTest::SetUp();
    tvl::ovra::OvraManager::GetInstance();
    before_ = LiveAddresses();
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    if (stream_ != nullptr) {
      EXPECT_EQ(rtStreamSynchronize(stream_), RT_ERROR_NONE);
      EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
    }
    for (void* address : LiveAddresses()) {
      EXPECT_EQ(before_.count(address), 1u) << "a block left on the device: " << LiveBlock(address).size << " bytes";
    }
    TvlTest::TearDown();
  }
  // A stream of the test, synchronised and destroyed at its end.
  void* Stream() {
    if (stream_ == nullptr) EXPECT_EQ(rtStreamCreate(&stream_, 0), RT_ERROR_NONE);
    return stream_;
  }

 private:
  std::set<void*> before_;
  rtStream_t stream_ = nullptr;
};

}  // namespace tvl_test
