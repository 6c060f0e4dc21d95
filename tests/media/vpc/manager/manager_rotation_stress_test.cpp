// Rotation entries built by many JPEG decode callers at once, each on a
// short-lived vision manager of its own over the one processor, as the
// decoder makes them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "manager_test_support.h"
#include "rotation_entry_support.h"

namespace {

using namespace manager_test;

constexpr int kThreads = 8;
constexpr int kEntriesPerThread = 16;

using RotationStressTest = ManagerTest;

TEST_F(RotationStressTest, EightThreadsBuildEntriesAtOnce) {
  struct Work {
    ko_vpc_pic_info src;
    ko_vpc_pic_info dst;
    std::unique_ptr<IntermediateBuffers> buffers;
  };
  std::vector<Work> work;
  for (int t = 0; t < kThreads; ++t) {
    work.push_back(Work{Pic(1, 320, 240), Pic(1, 240, 320), std::make_unique<IntermediateBuffers>(320, 240)});
  }
  std::atomic<int> built{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each ends after its entries; joined below.
    threads.emplace_back([&, t] {
      Work& mine = work[static_cast<size_t>(t)];
      for (int i = 0; i < kEntriesPerThread; ++i) {
        ovra::VpcManager decoderManager(processor);
        uint32_t words[Ovra::Sqe::kWordCount] = {};
        uint64_t tlvBuf = 0;
        const uint32_t orientation = static_cast<uint32_t>(5 + (t + i) % 4);
        if (decoderManager.GetRotationSqe(mine.src, mine.dst, orientation, words, tlvBuf, mine.buffers->addresses) !=
            0) {
          continue;
        }
        ReleaseEntry(words, tlvBuf);
        built.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(built.load(), kThreads * kEntriesPerThread);
}

}  // namespace
