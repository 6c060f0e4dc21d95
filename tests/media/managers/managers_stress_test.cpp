// Concurrency of the router and the system manager over fakes (also run
// under ThreadSanitizer): creators racing for one number, concurrent bridge
// creates, a late destroy against a second destroy and a create of its
// number, channel calls racing a device's first initialisation, and
// starts and exits of several devices from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "destroy_door.h"
#include "hang_guard.h"
#include "manager_fakes.h"
#include "managers/SysManager.h"
#include "managers/VdecManager.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace {

using ovra_test::TheJournal;

constexpr int32_t kExist = static_cast<int32_t>(0xA0058004u);
constexpr int32_t kSysError = static_cast<int32_t>(0xA0058015u);
constexpr int32_t kUnexist = static_cast<int32_t>(0xA0058005u);
constexpr int kRounds = 200;

class ManagersStressTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(5));
    taven_sim::SetLogLevelEnabled(taven_sim::kDebug, false);
    taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
    TheJournal().Clear();
  }
  void TearDown() override {
    TheJournal().Clear();
    SimTest::TearDown();
  }
};

TEST_F(ManagersStressTest, TwoCreatorsOfOneNumberOneWins) {
  ovra::VdecManager router(ovra_test::FakeVdecSeams());
  ASSERT_EQ(router.InitVdec(0), 0);
  for (int round = 0; round < kRounds; ++round) {
    const int32_t chn = round % 200;
    std::atomic<int> go{0};
    int32_t results[2] = {-1, -1};
    std::vector<std::thread> creators;
    for (int t = 0; t < 2; ++t) {
      creators.emplace_back([&, t] {
        go.fetch_add(1);
        while (go.load() < 2) {
        }
        const ko_vdec_chn_attr attr{t == 0 ? KO_PT_H264 : KO_PT_JPEG, {}};
        results[t] = router.ko_mpi_vdec_create_chn(chn, &attr);
      });
    }
    for (std::thread& t : creators) t.join();
    std::sort(results, results + 2);
    ASSERT_EQ(results[0], kExist) << "round " << round;
    ASSERT_EQ(results[1], 0) << "round " << round;
    ASSERT_EQ(router.ko_mpi_vdec_destroy_chn(chn), 0);
  }
}

TEST_F(ManagersStressTest, ConcurrentBridgeCreatesTakeDistinctNumbers) {
  ovra::VdecManager router(ovra_test::FakeVdecSeams());
  ASSERT_EQ(router.InitVdec(0), 0);
  constexpr int kThreads = 4;
  constexpr int kEach = 50;
  std::vector<std::vector<int32_t>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        int32_t chn = -1;
        if (router.ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr) == 0) taken[t].push_back(chn);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int32_t> all;
  size_t count = 0;
  for (const auto& numbers : taken) {
    count += numbers.size();
    all.insert(numbers.begin(), numbers.end());
  }
  EXPECT_EQ(count, static_cast<size_t>(kThreads * kEach)) << "chip type 5 has 256 numbers";
  EXPECT_EQ(all.size(), count) << "no number given twice";
  EXPECT_EQ(*all.begin(), 0);
  EXPECT_EQ(*all.rbegin(), kThreads * kEach - 1) << "the lowest free numbers";
}

// A video engine and a JPEG manager whose channels are those of one door.
class DoorVideo : public ovra::IVdecWrapper {
 public:
  explicit DoorVideo(ovra_test::DestroyDoor& door) : door_(door) {}
  int32_t KO_MPI_VDEC_CreateChn(int32_t chn, const ovra::koVDEC_CHN_ATTR_S*) override { return door_.Create(chn); }
  int32_t KO_MPI_VDEC_DestroyChn(int32_t chn) override { return door_.Destroy(chn); }

 private:
  ovra_test::DestroyDoor& door_;
};

class DoorJpeg : public ovra::JpegdManager {
 public:
  explicit DoorJpeg(ovra_test::DestroyDoor& door) : ovra::JpegdManager(ProcessorMaker{}), door_(door) {}
  int32_t InitJpegd(int32_t) override { return 0; }
  int32_t ko_mpi_vdec_create_chn(int32_t chn, const ko_vdec_chn_attr*) override { return door_.Create(chn); }
  int32_t ko_mpi_vdec_destroy_chn(int32_t chn) override { return door_.Destroy(chn); }
  int32_t ko_mpi_jpegd_create_chn_for_tvl(int32_t* chn, const ko_vdec_chn_attr*) override {
    return door_.Create(*chn);
  }
  int32_t ko_mpi_jpegd_destroy_chn_for_tvl(int32_t chn) override { return door_.Destroy(chn); }

 private:
  ovra_test::DestroyDoor& door_;
};

// A destroy whose thread routed it through the channel's claim and reached
// the engine late: a second destroy of the channel meanwhile is refused
// without reaching the engine, and the number stays taken until the late
// destroy ends, so that the late one cannot destroy the channel of a create
// that took the number after the second destroy freed it.
TEST_F(ManagersStressTest, ALateDestroyNeverReachesTheChannelOfALaterCreate) {
  struct Case {
    const char* name;
    ko_payload_type type;
    bool bridge;  // the JPEG bridge pair in place of create_chn and destroy_chn
  };
  const Case cases[] = {{"video", KO_PT_H264, false}, {"jpeg", KO_PT_JPEG, false}, {"jpeg bridge", KO_PT_JPEG, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovra_test::DestroyDoor door(kExist, kUnexist);
    ovra::VdecManagerSeams seams;
    seams.makeJpegdManager = [&door] { return std::make_shared<DoorJpeg>(door); };
    seams.makeVdecWrapper = [&door] { return std::make_shared<DoorVideo>(door); };
    ovra::VdecManager router(seams);
    ASSERT_EQ(router.InitVdec(0), 0);
    const ko_vdec_chn_attr attr{c.type, {}};
    int32_t chn = 0;
    ASSERT_EQ(c.bridge ? router.ko_mpi_jpegd_create_chn_for_tvl(&chn, &attr) : router.ko_mpi_vdec_create_chn(0, &attr),
              0);
    ASSERT_EQ(chn, 0);
    const auto destroy = [&] {
      return c.bridge ? router.ko_mpi_jpegd_destroy_chn_for_tvl(0) : router.ko_mpi_vdec_destroy_chn(0);
    };
    int32_t late = -1;
    int32_t second = -1;
    int32_t create = -1;
    {
      ovra_test::HangGuard guard(std::chrono::seconds(10), "the late destroy");
      // Joined below, once the door is open.
      std::thread slow([&] { late = destroy(); });
      door.AwaitWaiting();
      second = destroy();
      create = router.ko_mpi_vdec_create_chn(0, &attr);
      door.Open();
      slow.join();
    }
    EXPECT_EQ(second, kUnexist) << "the channel is being destroyed";
    EXPECT_EQ(create, kExist) << "its number is not free before the destroy ends";
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(door.Holds(0));
    // Router and engine agree: the number is free on both, and a channel
    // made of it stays until its own destroy.
    ASSERT_EQ(router.ko_mpi_vdec_create_chn(0, &attr), 0);
    EXPECT_TRUE(door.Holds(0));
    EXPECT_EQ(destroy(), 0);
    EXPECT_FALSE(door.Holds(0));
  }
}

TEST_F(ManagersStressTest, ChannelCallsRaceTheFirstInitialisation) {
  // Each caller sees the channel pass through its three states in order:
  // not initialised, a free entry, then the created channel whose status
  // the video engine fills; never another answer, never a step back.
  const int32_t answers[] = {kSysError, kUnexist, 0};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ovra::VdecManager router(ovra_test::FakeVdecSeams());
    std::atomic<bool> stop{false};
    std::atomic<int> created{0};
    constexpr int kCallers = 3;
    std::vector<std::vector<int32_t>> seen(kCallers);
    std::vector<uint32_t> firstWord(kCallers, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
      callers.emplace_back([&, t] {
        bool counted = false;
        while (!stop.load()) {
          ko_vdec_chn_status status{};
          const int32_t ret = router.ko_mpi_vdec_query_status(7, &status);
          if (seen[t].empty() || seen[t].back() != ret) seen[t].push_back(ret);
          if (ret == 0 && !counted) {
            firstWord[t] = status.status[0];
            counted = true;
            created.fetch_add(1);
          }
        }
      });
    }
    ASSERT_EQ(router.InitVdec(0), 0);
    const ko_vdec_chn_attr attr{KO_PT_H265, {}};
    ASSERT_EQ(router.ko_mpi_vdec_create_chn(7, &attr), 0);
    // Bounded: each caller reaches the created channel at its next call.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (created.load() < kCallers && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    stop.store(true);
    for (std::thread& t : callers) t.join();
    for (int t = 0; t < kCallers; ++t) {
      SCOPED_TRACE(t);
      ASSERT_FALSE(seen[t].empty());
      EXPECT_EQ(seen[t].back(), 0) << "the created channel is reached";
      EXPECT_NE(firstWord[t], 0u) << "its status comes from the video engine";
      size_t next = 0;
      for (const int32_t ret : seen[t]) {
        while (next < std::size(answers) && answers[next] != ret) ++next;
        EXPECT_LT(next, std::size(answers)) << "answer " << std::hex << ret << " out of order or unknown";
      }
    }
  }
}

TEST_F(ManagersStressTest, StartsAndExitsOfSeveralDevicesFromSeveralThreads) {
  taven_sim::SetDeviceCount(4);
  auto manager = ovra_test::MakeFakeFamilyManager();
  ovra::ScopedExportManager scope(*manager);
  ovra::ISysWrapper* sys = manager->GetSysWrapper();
  ASSERT_NE(sys, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([sys, t] {
      taven_sim::SetCurrentDevice(t % 2);
      for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(sys->KO_MPI_SYS_Init(), 0);
        EXPECT_EQ(sys->ko_mpi_sys_init_for_tvl(), 0);
        EXPECT_EQ(sys->KO_MPI_SYS_Exit(), 0);
        EXPECT_EQ(sys->KO_MPI_SYS_Exit(), 0);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Every start of a device from 0 stopped its engine again.
  for (int dev = 0; dev < 2; ++dev) {
    const std::string tag = "(" + std::to_string(dev) + ")";
    EXPECT_EQ(TheJournal().Count("engine.start" + tag), TheJournal().Count("engine.stop" + tag));
    EXPECT_GE(TheJournal().Count("engine.start" + tag), 1u);
  }
  EXPECT_EQ(TheJournal().Count("proxy.init()"), 200u);
  EXPECT_EQ(TheJournal().Count("proxy.exit()"), 400u);
}

}  // namespace
