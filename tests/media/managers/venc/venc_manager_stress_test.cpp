// Racing creates on one router: many threads creating one channel number
// (exactly one wins each round), bridge creates taking distinct numbers,
// and deletes and queries alongside; a late destroy against a second
// destroy and a create of its number; also run under ThreadSanitizer.
#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "hang_guard.h"
#include "venc_manager_support.h"

namespace venc_test {
namespace {

class VencManagerStressTest : public VencTest {};

TEST_F(VencManagerStressTest, RacingCreatesOfOneNumber) {
  Chip(5);
  Router r;
  ASSERT_EQ(r.manager->InitVenc(0), 0);
  taven_sim::SetLogCapacity(1000);
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> wins{0};
    std::atomic<int> inUse{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        taven_sim::SetCurrentDevice(0);
        const ko_venc_chn_attr attr = Attr(t % 2 == 0 ? 26u : 96u);
        while (!go.load()) std::this_thread::yield();
        const uint32_t ret = U(r.manager->ko_mpi_venc_create_chn(round % 256, &attr, nullptr));
        if (ret == 0) ++wins;
        if (ret == kExist) ++inUse;
      });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    ASSERT_EQ(wins.load(), 1) << "round " << round;
    ASSERT_EQ(inUse.load(), kThreads - 1);
  }
}

TEST_F(VencManagerStressTest, ConcurrentBridgeCreatesTakeDistinctNumbers) {
  Chip(7);
  Router r;
  ASSERT_EQ(r.manager->InitVenc(0), 0);
  taven_sim::SetLogCapacity(1000);
  constexpr int kThreads = 8;
  constexpr int kEach = 20;  // 160 asks for 128 numbers
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::atomic<int> full{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      taven_sim::SetCurrentDevice(0);
      const ko_venc_chn_attr attr = Attr(26);
      for (int i = 0; i < kEach; ++i) {
        int32_t chn = -1;
        const uint32_t ret = U(r.manager->ko_mpi_jpege_create_chn_for_tvl(&chn, &attr));
        if (ret == 0) taken[t].push_back(chn);
        if (ret == kUnexist) ++full;
        int32_t type = 0;
        (void)r.manager->GetChnlType(i, type);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int32_t> all;
  size_t count = 0;
  for (const auto& list : taken) {
    all.insert(list.begin(), list.end());
    count += list.size();
  }
  EXPECT_EQ(count, 128u);
  EXPECT_EQ(all.size(), 128u) << "no number handed out twice";
  EXPECT_EQ(full.load(), kThreads * kEach - 128);

  // Deleting from several threads frees each number once.
  std::atomic<int> freed{0};
  threads.clear();
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      taven_sim::SetCurrentDevice(0);
      for (int32_t chn = 0; chn < 128; ++chn) {
        if (r.manager->DelChnl(chn) == 0) ++freed;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(freed.load(), 128);
}

// A destroy whose thread routed it through the channel's claim and reached
// the engine late: a second destroy meanwhile is refused without reaching
// the engine, and the number stays taken until the late destroy ends, so
// that the late one cannot destroy the channel of a later create.
TEST_F(VencManagerStressTest, ALateDestroyNeverReachesTheChannelOfALaterCreate) {
  Chip(5);
  for (const uint32_t type : {96u, 26u}) {
    SCOPED_TRACE(type);
    DoorRouter doorRouter;
    ovra_test::DestroyDoor& door = doorRouter.door;
    ovra::VencManager& router = *doorRouter.manager;
    ASSERT_EQ(router.InitVenc(0), 0);
    const ko_venc_chn_attr attr = Attr(type);
    ASSERT_EQ(router.ko_mpi_venc_create_chn(4, &attr, nullptr), 0);
    uint32_t late = 1;
    uint32_t second = 1;
    uint32_t create = 1;
    {
      ovra_test::HangGuard guard(std::chrono::seconds(10), "the late destroy");
      // Joined below, once the door is open.
      std::thread slow([&] {
        taven_sim::SetCurrentDevice(0);
        late = U(router.ko_mpi_venc_destroy_chn(4));
      });
      door.AwaitWaiting();
      second = U(router.ko_mpi_venc_destroy_chn(4));
      create = U(router.ko_mpi_venc_create_chn(4, &attr, nullptr));
      door.Open();
      slow.join();
    }
    EXPECT_EQ(second, kUnexist) << "the channel is being destroyed";
    EXPECT_EQ(create, kExist) << "its number is not free before the destroy ends";
    EXPECT_EQ(late, 0u);
    EXPECT_FALSE(door.Holds(4));
    // Router and engine agree: the number is free on both, and a channel
    // made of it stays until its own destroy.
    ASSERT_EQ(router.ko_mpi_venc_create_chn(4, &attr, nullptr), 0);
    EXPECT_TRUE(door.Holds(4));
    EXPECT_EQ(router.ko_mpi_venc_destroy_chn(4), 0);
    EXPECT_FALSE(door.Holds(4));
  }
}

}  // namespace
}  // namespace venc_test
