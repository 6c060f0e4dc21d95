// Round-view stitching runs and set-ups on one channel while another thread
// destroys and re-creates it: every call ends with a code, none touches the
// workspace's freed buffers or lock, and every task is drained.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "manager_test_support.h"
#include "stitching_test_support.h"

namespace {

using namespace manager_test;

constexpr int32_t kNotPerm = static_cast<int32_t>(0xA0078009u);
constexpr int kRunners = 2;
constexpr int kRunsPerRunner = 40;
constexpr int kRecycles = 20;
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 20;

using StitchStressTest = ManagerTest;

TEST_F(StitchStressTest, RunsAndSetUpsAgainstDestroyAndRecreate) {
  const std::vector<ko_stiching_ipm_table> table = stitching_test::Covering(kWidth, kHeight);
  ko_roundview_stitching_param param{};
  param.ipm_conf = stitching_test::Ipm(320, 240, kWidth, kHeight, &table);
  ko_vpc_pic_info cams[4] = {Pic(1, 320, 240), Pic(1, 320, 240), Pic(1, 320, 240), Pic(1, 320, 240)};
  std::vector<ko_vpc_pic_info> dests;
  for (int t = 0; t < kRunners; ++t) dests.push_back(Pic(12, kWidth, kHeight));
  const int32_t chn = 3;
  const ko_vpc_chn_attr attr = Attr();
  ASSERT_EQ(manager->ko_mpi_vpc_create_chn(chn, &attr), 0);
  ASSERT_EQ(manager->ko_mpi_vpc_set_roundview_stitching_param(chn, &param), 0);
  Track(chn);

  std::atomic<int> stitched{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> runners;
  for (int t = 0; t < kRunners; ++t) {
    // Each ends after its runs; joined below.
    runners.emplace_back([&, t] {
      ko_roundview_stitching_pic_param frames{&dests[static_cast<size_t>(t)], 4, cams};
      for (int i = 0; i < kRunsPerRunner; ++i) {
        if (i % 8 == 0) (void)manager->ko_mpi_vpc_set_roundview_stitching_param(chn, &param);
        uint32_t taskId = 0;
        if (manager->ko_mpi_vpc_roundview_stitching(chn, &frames, &taskId, -1) != 0) continue;
        stitched.fetch_add(1);
        // Bounded: the channel may have been re-created under another task.
        (void)manager->ko_mpi_vpc_get_process_result(chn, taskId, 1000);
      }
    });
  }
  // Ends after its cycles; joined below.
  std::thread recycler([&] {
    for (int i = 0; i < kRecycles && !done.load(); ++i) {
      EXPECT_EQ(manager->ko_mpi_vpc_destroy_chn(chn), 0);
      EXPECT_EQ(manager->ko_mpi_vpc_create_chn(chn, &attr), 0);
      // A runner's set-up may come first.
      const int32_t setUp = manager->ko_mpi_vpc_set_roundview_stitching_param(chn, &param);
      EXPECT_TRUE(setUp == 0 || setUp == kNotPerm) << std::hex << setUp;
      std::this_thread::yield();
    }
  });
  for (std::thread& runner : runners) runner.join();
  done = true;
  recycler.join();
  EXPECT_GT(stitched.load(), 0);
}

}  // namespace
