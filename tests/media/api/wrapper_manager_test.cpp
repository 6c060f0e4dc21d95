// The wrapper manager over a recording factory: which family each chip type
// and run mode gets, the retry rule, families that fail part-way, the unload
// order and concurrent first calls. Each test builds a manager of its own;
// the process-wide one (built at load) is not touched.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/ovra_wrapper_manager.h"
#include "base/PlatformInfo.h"
#include "not_supported_wrappers.h"
#include "sim_fixture.h"

namespace {

using ovra_test::LogMessages;
using Names = std::vector<std::string>;

// What the fake family did, in order.
struct Journal {
  // Fakes take this lock in their constructors and destructors, which can run on several threads;
  // the tests read the lists without it, so they must do so only when no caller is still running.
  std::mutex mutex;
  Names built;
  Names destroyed;
  std::string throwAt;  // the class whose constructor throws
  int delayMs = 0;      // how long each constructor takes
};

// Adds recording to a concrete wrapper class. One Base serves several families, so the name handed
// in, not the type, tells the journal which class was made.
template <typename Base>
class Fake : public Base {
 public:
  Fake(Journal& journal, const char* name) : journal_(journal), name_(name) {
    // The sleep comes before the lock, so constructors on different threads overlap instead of
    // queueing for the journal.
    if (journal.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(journal.delayMs));
    std::lock_guard<std::mutex> lock(journal.mutex);
    // Throwing before the push keeps the failing class out of built, and since the destructor of
    // an object whose constructor threw never runs, it stays out of destroyed as well.
    if (journal.throwAt == name_) throw std::runtime_error("construction failed");
    journal.built.push_back(name_);
  }
  ~Fake() override {
    std::lock_guard<std::mutex> lock(journal_.mutex);
    journal_.destroyed.push_back(name_);
  }

 private:
  Journal& journal_;
  std::string name_;
};

struct BareVdec : ovra::IVdecWrapper {};
struct BareVenc : ovra::IVencWrapper {};
struct BareRegion : ovra::IRegionWrapper {
  int32_t ko_mpi_rgn_create(uint32_t, const ko_rgn_attr*) override { return 0; }
  int32_t ko_mpi_rgn_destroy(uint32_t) override { return 0; }
  int32_t ko_mpi_rgn_attach_to_chn(uint32_t, const ko_mpp_chn*, const ko_rgn_chn_attr*) override { return 0; }
  int32_t ko_mpi_rgn_detach_from_chn(uint32_t, const ko_mpp_chn*) override { return 0; }
  int32_t ko_mpi_rgn_set_display_attr(uint32_t, const ko_mpp_chn*, const ko_rgn_chn_attr*) override { return 0; }
  int32_t ko_mpi_rgn_get_display_attr(uint32_t, const ko_mpp_chn*, ko_rgn_chn_attr*) override { return 0; }
  int32_t ko_mpi_rgn_get_canvas_info(uint32_t, ko_rgn_canvas_info*) override { return 0; }
  int32_t ko_mpi_rgn_update_canvas(uint32_t) override { return 0; }
};

// Hands out recording fakes in place of the real wrapper classes. It and the fakes hold only a
// reference to the journal, which therefore has to outlive them; as a fixture member it outlives
// the managers, which are locals of the test bodies.
class FakeFactory : public ovra::WrapperFactory {
 public:
  explicit FakeFactory(Journal& journal) : journal_(journal) {}

// #Name turns the argument into the recorded string, so VdecManager yields MakeVdecManager()
// recording "VdecManager". Because of override, a name that matches no factory method fails to
// compile.
#define OVRA_FAKE_MAKER(Interface, Base, Name) \
  std::shared_ptr<ovra::Interface> Make##Name() const override { return std::make_shared<Fake<Base>>(journal_, #Name); }
  OVRA_FAKE_MAKER(IVdecWrapper, BareVdec, VdecManager)
  OVRA_FAKE_MAKER(IVencWrapper, BareVenc, VencManager)
  OVRA_FAKE_MAKER(IVpcWrapper, ovra_test::NotSupportedVpcWrapper, VpcManager)
  OVRA_FAKE_MAKER(IPngdWrapper, ovra_test::NotSupportedPngdWrapper, PngdManager)
  OVRA_FAKE_MAKER(ISysWrapper, ovra_test::NotSupportedSysWrapper, SysManager)
  OVRA_FAKE_MAKER(IVdecWrapper, BareVdec, VdecWrapperHdc)
  OVRA_FAKE_MAKER(IVencWrapper, BareVenc, VencWrapperHdc)
  OVRA_FAKE_MAKER(IVpcWrapper, ovra_test::NotSupportedVpcWrapper, VpcWrapperHdc)
  OVRA_FAKE_MAKER(IPngdWrapper, ovra_test::NotSupportedPngdWrapper, PngdWrapperHdc)
  OVRA_FAKE_MAKER(ISysWrapper, ovra_test::NotSupportedSysWrapper, SysWrapperHdc)
  OVRA_FAKE_MAKER(IVdecWrapper, BareVdec, VdecWrapperDev)
  OVRA_FAKE_MAKER(IVencWrapper, BareVenc, VencWrapperDev)
  OVRA_FAKE_MAKER(IVpcWrapper, ovra_test::NotSupportedVpcWrapper, VpcWrapperDev)
  OVRA_FAKE_MAKER(IPngdWrapper, ovra_test::NotSupportedPngdWrapper, PngdWrapperDev)
  OVRA_FAKE_MAKER(ISysWrapper, ovra_test::NotSupportedSysWrapper, SysWrapperDev)
  OVRA_FAKE_MAKER(IRegionWrapper, BareRegion, RegionWrapperDev)
#undef OVRA_FAKE_MAKER

 private:
  Journal& journal_;
};

// The lists are compared with the journal element by element, so their order is the expected
// construction order. The region wrapper comes last in the family that has one.
const Names kManagers = {"VdecManager", "VencManager", "VpcManager", "PngdManager", "SysManager"};
const Names kManagersWithRegion = {"VdecManager", "VencManager", "VpcManager",
                                   "PngdManager", "SysManager",  "RegionWrapperDev"};
const Names kProxies = {"VdecWrapperHdc", "VencWrapperHdc", "VpcWrapperHdc", "PngdWrapperHdc", "SysWrapperHdc"};
const Names kAdapters = {"VdecWrapperDev", "VencWrapperDev", "VpcWrapperDev", "PngdWrapperDev", "SysWrapperDev"};

class WrapperManagerTest : public ovra_test::SimTest {
 protected:
  void TearDown() override {
    // Leave the process-wide platform facts as the process started.
    taven_sim::ClearFaults();
    // The faults are cleared first so that InitPara cannot fail on a leftover one. Chip type 5
    // with run mode 1 is also what the tests that set neither count on to get kManagers.
    taven_sim::SetChipType(5);
    taven_sim::SetRunMode(1);
    (void)ovra::PlatformInfo::Instance().InitPara();
    SimTest::TearDown();
  }

  std::unique_ptr<ovra::OvraWrapperManager> NewManager() {
    return std::make_unique<ovra::OvraWrapperManager>(std::make_shared<FakeFactory>(journal_));
  }

  // Each comparison adds 0 or 1, so 5 means a full set and 1 to 4 a half-installed one. The region
  // wrapper is left out because only some families have it; tests check it separately.
  static size_t ModulesInstalled(const ovra::OvraWrapperManager& m) {
    return (m.GetVdecWrapper() != nullptr) + (m.GetVencWrapper() != nullptr) + (m.GetVpcWrapper() != nullptr) +
           (m.GetPngdWrapper() != nullptr) + (m.GetSysWrapper() != nullptr);
  }

  Journal journal_;
};

TEST_F(WrapperManagerTest, FamilyFollowsChipTypeAndRunMode) {
  const struct {
    uint32_t chipByte;
    uint32_t subType;
    uint32_t runMode;
    const Names* family;
  } cases[] = {
      {5, 0, 1, &kManagers},
      {5, 0, 0, &kManagers},  // chip type 5 in any run mode
      {7, 0, 1, &kManagers},
      {8, 0, 1, &kManagers},
      {7, 0, 0, &kManagersWithRegion},
      {8, 0, 0, &kManagersWithRegion},
      {2, 5, 0, &kManagersWithRegion},  // the raw chip byte 2 with sub-type 5 is chip type 8
      {8, 0, 2, &kManagersWithRegion},  // "device" is any run mode but 1
      {2, 0, 1, &kProxies},
      {4, 0, 1, &kProxies},
      {2, 0, 0, &kAdapters},
      {4, 0, 0, &kAdapters},
  };
  // A manager keeps its first family, so each case needs a new one, and the shared journal must be
  // emptied to hold that case's constructions only.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chipByte << "/" << c.subType << " run mode " << c.runMode);
    taven_sim::SetChipType(c.chipByte, c.subType);
    taven_sim::SetRunMode(c.runMode);
    journal_.built.clear();
    auto manager = NewManager();
    EXPECT_EQ(ModulesInstalled(*manager), 0u);  // nothing before the first initialisation
    manager->InitOvraWrapper();
    EXPECT_EQ(journal_.built, *c.family);
    EXPECT_EQ(ModulesInstalled(*manager), 5u);
    EXPECT_EQ(manager->GetRegionWrapper() != nullptr, c.family == &kManagersWithRegion);
  }
}

TEST_F(WrapperManagerTest, InstalledFamilyIsNeverBuiltOrReadAgain) {
  auto manager = NewManager();
  manager->InitOvraWrapper();
  ovra::ISysWrapper* sys = manager->GetSysWrapper();
  // Taken after the first initialisation. Chip type 2 in run mode 1 would select kProxies, so a
  // second read would show in the call count and a second build in the journal.
  const uint64_t reads = taven_sim::CallCount("halGetDeviceInfo");
  taven_sim::SetChipType(2);
  manager->InitOvraWrapper();
  EXPECT_EQ(taven_sim::CallCount("halGetDeviceInfo"), reads);
  EXPECT_EQ(manager->GetSysWrapper(), sys);
  EXPECT_EQ(journal_.built, kManagers);
}

TEST_F(WrapperManagerTest, FailedDriverReadIsRetriedAtTheNextCall) {
  const struct {
    const char* function;
    const char* line;
  } cases[] = {
      {"halGetDeviceInfo", "get device info fail. ret = 87"},
      {"drvGetPlatformInfo", "get run mode fail. ret = 87"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    journal_.built.clear();
    auto manager = NewManager();
    // Only one call fails, with status 87, which the first expected line repeats. The first
    // initialisation therefore stops before any constructor, and the second, on the same manager,
    // reads successfully and installs the family.
    taven_sim::FailCalls(c.function, 1, 87);
    manager->InitOvraWrapper();
    EXPECT_EQ(LogMessages(DLOG_ERROR), (Names{c.line, "Init Platform Info fail."}));
    EXPECT_TRUE(journal_.built.empty());
    EXPECT_EQ(ModulesInstalled(*manager), 0u);
    manager->InitOvraWrapper();
    EXPECT_EQ(journal_.built, kManagers);
    EXPECT_EQ(ModulesInstalled(*manager), 5u);
  }
}

TEST_F(WrapperManagerTest, UnknownChipTypeInstallsNothingAndWarnsOnEveryCall) {
  for (uint32_t chip : {3u, 9u}) {
    SCOPED_TRACE(chip);
    taven_sim::ResetCaptures();
    // The previous round ended with warnings switched off, so they have to be enabled again before
    // this one counts them.
    taven_sim::EnableAllLogLevels();
    taven_sim::SetChipType(chip);
    auto manager = NewManager();
    manager->InitOvraWrapper();
    manager->InitOvraWrapper();
    const std::string warning = "can not init environment by chip type " + std::to_string(chip) + ".";
    EXPECT_EQ(LogMessages(DLOG_WARN), (Names{warning, warning}));
    // Two calls make two driver reads: an unknown type is not remembered as a final answer.
    EXPECT_EQ(taven_sim::CallCount("halGetDeviceInfo"), 2u);
    EXPECT_TRUE(journal_.built.empty());
    EXPECT_EQ(ModulesInstalled(*manager), 0u);
    EXPECT_EQ(manager->GetRegionWrapper(), nullptr);

    taven_sim::ClearLogs();
    taven_sim::SetLogLevelEnabled(DLOG_WARN, false);
    manager->InitOvraWrapper();
    EXPECT_TRUE(LogMessages(DLOG_WARN).empty());
  }
}

// A family whose construction throws part-way is not installed: what was
// built is released at once, the getters stay null, and the next call builds
// the whole family anew.
TEST_F(WrapperManagerTest, FamilyFailingPartWayIsNotInstalled) {
  // Chip type 7 in run mode 0 selects the six-class family, so the loop can make the region
  // wrapper fail too.
  taven_sim::SetChipType(7);
  taven_sim::SetRunMode(0);
  for (size_t failing = 0; failing < kManagersWithRegion.size(); ++failing) {
    SCOPED_TRACE(kManagersWithRegion[failing]);
    journal_.built.clear();
    // The manager of the previous round released its complete family when it went out of scope,
    // and those names must not count here.
    journal_.destroyed.clear();
    journal_.throwAt = kManagersWithRegion[failing];
    auto manager = NewManager();
    manager->InitOvraWrapper();
    // The classes before the failing one, in order. For failing = 2 VpcManager throws: built is
    // VdecManager, VencManager and destroyed is VencManager, VdecManager; for failing = 0 both are
    // empty.
    const Names builtFirst(kManagersWithRegion.begin(), kManagersWithRegion.begin() + failing);
    EXPECT_EQ(journal_.built, builtFirst);
    EXPECT_EQ(journal_.destroyed, Names(builtFirst.rbegin(), builtFirst.rend()));
    EXPECT_EQ(ModulesInstalled(*manager), 0u);
    EXPECT_EQ(manager->GetRegionWrapper(), nullptr);

    journal_.throwAt.clear();
    journal_.built.clear();
    manager->InitOvraWrapper();
    EXPECT_EQ(journal_.built, kManagersWithRegion);
    EXPECT_EQ(ModulesInstalled(*manager), 5u);
    EXPECT_NE(manager->GetRegionWrapper(), nullptr);
  }
}

TEST_F(WrapperManagerTest, UnloadReleasesRegionSysPngdVpcVencVdec) {
  taven_sim::SetChipType(8);
  taven_sim::SetRunMode(0);
  auto manager = NewManager();
  manager->InitOvraWrapper();
  ASSERT_EQ(journal_.built, kManagersWithRegion);
  // The manager has to go before the journal is read; the expected release order is the
  // construction order reversed.
  manager.reset();
  EXPECT_EQ(journal_.destroyed,
            (Names{"RegionWrapperDev", "SysManager", "PngdManager", "VpcManager", "VencManager", "VdecManager"}));
}

// First calls from many threads build one family; every caller sees it once
// its own call returns.
TEST_F(WrapperManagerTest, ConcurrentFirstCallsBuildOneFamily) {
  // Five constructors at 2 ms each keep the first build going for at least 10 ms, which gives the
  // other threads time to call while it is unfinished.
  journal_.delayMs = 2;
  auto manager = NewManager();
  std::vector<std::thread> callers;
  // Sized up front, with one slot per thread, so the threads write without a lock and no element
  // moves.
  std::vector<size_t> seen(8, 0);
  for (size_t i = 0; i < seen.size(); ++i) {
    // Joined below.
    callers.emplace_back([&, i] {
      manager->InitOvraWrapper();
      seen[i] = ModulesInstalled(*manager);
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(journal_.built, kManagers);
  EXPECT_EQ(seen, std::vector<size_t>(seen.size(), 5u));
}

}  // namespace
