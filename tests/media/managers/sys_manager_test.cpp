// The system manager through the system C API, over a fake family put
// behind the exports: a recording system delegate, recording module
// initialisations and a recording engine (the journal shows their order).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "api/ovra_export_frame.h"
#include "base/ovra_err_code.h"
#include "ko_mpi_for_tvl.h"
#include "ko_mpi_sys.h"
#include "log_site.h"
#include "manager_fakes.h"
#include "managers/SysManager.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace {

using ovra_test::Made;
using ovra_test::TheJournal;
using Entries = std::vector<std::string>;

// Codes of the system module. A module whose initialisation fails answers with its own code
// instead, so those values are written out in the tests that expect them.
constexpr int32_t kNotReady = static_cast<int32_t>(0xA0028010u);
constexpr int32_t kSysNull = static_cast<int32_t>(0xA0028006u);
constexpr int32_t kSysIllegal = static_cast<int32_t>(0xA0028003u);

// Keeps one fake family behind the C exports: a ko_mpi_sys call reaches manager_ for as long as
// scope_ lives. A test that needs a different family calls Install again.
class SysManagerTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(5));
    TheJournal().Clear();
    // The default options give the complete family, with all module interfaces and a working
    // delegate.
    Install({});
  }
  void TearDown() override {
    // The scope refers to the manager, so it has to end first; the other order would leave the
    // exports pointing at a destroyed object.
    scope_.reset();
    manager_.reset();
    taven_sim::SetCurrentDevice(0);
    TheJournal().Clear();
    SimTest::TearDown();
  }
  void Install(ovra_test::FakeFamilyOptions options) {
    // The assignment below destroys the previous manager, so the scope that refers to it is ended
    // beforehand.
    scope_.reset();
    manager_ = ovra_test::MakeFakeFamilyManager(std::move(options));
    scope_ = std::make_unique<ovra::ScopedExportManager>(*manager_);
  }
  static Entries Journal() { return TheJournal().Entries(); }

  // Declared before scope_, so that default destruction, which runs in reverse order, also ends
  // the scope first.
  std::unique_ptr<ovra::OvraWrapperManager> manager_;
  std::unique_ptr<ovra::ScopedExportManager> scope_;
};

TEST_F(SysManagerTest, CountedStartsAndExitsReachTheirTargetsInOrder) {
  // Device 3 is used in place of 0 so that a start falling back to the default device would show
  // in the journal.
  taven_sim::SetDeviceCount(4);
  taven_sim::SetCurrentDevice(3);
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  // The delegate starts first, then the three modules, and the engine last, once everything before
  // it has succeeded.
  EXPECT_EQ(Journal(), (Entries{"proxy.init()", "venc.init(3)", "vdec.init(3)", "vpc.init(3)", "engine.start(3)"}));
  EXPECT_EQ(taven_sim::CountLogs("sys init, devid = 3."), 1u);

  // The second start runs only the delegate's; the bridge start only the
  // manager's count.
  TheJournal().Clear();
  // This start raises the count of device 3 from 1 to 2 and the bridge start raises it to 3. Both
  // add to one count, but only this one calls the delegate, hence the single journal entry.
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  ASSERT_EQ(ko_mpi_sys_init_for_tvl(), 0);
  EXPECT_EQ(Journal(), (Entries{"proxy.init()"}));
  EXPECT_EQ(taven_sim::CountLogs("sys already inited, devid = 3 count = 2"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("sys already inited, devid = 3 count = 3"), 1u);

  // Every exit runs the delegate's; the one reaching 0 stops the engine first.
  TheJournal().Clear();
  // These two exits take the count from 3 to 1, so the engine keeps running. An exit also pays
  // back the bridge start, although that start never called the delegate.
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(Journal(), (Entries{"proxy.exit()", "proxy.exit()"}));
  EXPECT_EQ(taven_sim::CountLogs("sys exit, devid"), 0u);
  // Takes the count from 1 to 0. The journal was not cleared in between, so the expected list
  // still begins with the two earlier exits.
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(Journal(), (Entries{"proxy.exit()", "proxy.exit()", "engine.stop(3)", "proxy.exit()"}));
  EXPECT_EQ(taven_sim::CountLogs("sys exit, devid = 3"), 1u);

  // At 0 an exit stops nothing and answers the delegate's result.
  TheJournal().Clear();
  TheJournal().Answer("proxy.exit", 7);
  EXPECT_EQ(ko_mpi_sys_exit(), 7);
  EXPECT_EQ(Journal(), (Entries{"proxy.exit()"}));
}

TEST_F(SysManagerTest, ADeviceAboveTheRangeChangesNoCount) {
  // The simulated current device is set directly, so the manager's own range check is what has to
  // refuse it.
  taven_sim::SetCurrentDevice(1124);
  EXPECT_EQ(ko_mpi_sys_init(), kNotReady);
  // The delegate's start is undone.
  EXPECT_EQ(Journal(), (Entries{"proxy.init()", "proxy.exit()"}));
  EXPECT_EQ(taven_sim::CountLogs("deviceId out range :1124"), 1u);
  // The bridge start and the exit are refused before they reach the delegate, so the journal below
  // still holds only the two entries of the first call.
  EXPECT_EQ(ko_mpi_sys_init_for_tvl(), kNotReady);
  EXPECT_EQ(ko_mpi_sys_exit(), kNotReady);
  EXPECT_EQ(Journal(), (Entries{"proxy.init()", "proxy.exit()"}));
  // Device 0 is untouched: its first start still initialises it.
  taven_sim::SetCurrentDevice(0);
  TheJournal().Clear();
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  EXPECT_EQ(TheJournal().Count("engine.start(0)"), 1u);
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
}

// Each row makes one step fail, checks that the steps after it did not run and that a started
// delegate was exited, and then starts once more without the failure.
TEST_F(SysManagerTest, AFailedFirstStartIsUndoneAndRunsAgainInFull) {
  struct Case {
    const char* failing;
    int32_t answer;
    int32_t code;
    std::vector<const char*> lines;
    Entries journal;
  };
  // Read a journal as the steps up to the failing one, followed by the delegate's exit. A module's
  // answer of 9 is not passed on: venc gives 0xA0088015, vdec 0xA0058015 and vpc 0xA0078015, while
  // a refused engine start gives the not-ready code.
  const std::vector<Case> cases = {
      {"venc.init", 9, static_cast<int32_t>(0xA0088015u), {"venc init fail.", "device 0 sys init for venc fail.", "sys init fail."},
       {"proxy.init()", "venc.init(0)", "proxy.exit()"}},
      {"vdec.init", 9, static_cast<int32_t>(0xA0058015u), {"vdec init fail.\n", "device 0 sys init for vdec fail."},
       {"proxy.init()", "venc.init(0)", "vdec.init(0)", "proxy.exit()"}},
      {"vpc.init", 9, static_cast<int32_t>(0xA0078015u), {"vpc init fail.", "device 0 sys init for vpc fail."},
       {"proxy.init()", "venc.init(0)", "vdec.init(0)", "vpc.init(0)", "proxy.exit()"}},
      {"engine.start", 1, kNotReady, {"WexaEngine start device[0] failed."},
       {"proxy.init()", "venc.init(0)", "vdec.init(0)", "vpc.init(0)", "engine.start(0)", "proxy.exit()"}},
      // The delegate's own start failing: nothing else runs, nothing undone.
      {"proxy.init", static_cast<int32_t>(0xA0028010u), kNotReady, {"KO MPI SYS Init fail."}, {"proxy.init()"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    TheJournal().Clear();
    taven_sim::ResetCaptures();
    TheJournal().Answer(c.failing, c.answer);
    EXPECT_EQ(ko_mpi_sys_init(), c.code);
    EXPECT_EQ(Journal(), c.journal);
    for (const char* line : c.lines) EXPECT_EQ(taven_sim::CountLogs(line, taven_sim::kError), 1u) << line;
    // The start's own step lines name the start.
    if (std::string(c.lines.back()).rfind("device 0 sys init for", 0) == 0) {
      EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, c.lines.back()),
                (std::vector<ovra_test::Site>{{"SysInit", "SysManager.cpp"}}));
    }
    // The count stayed 0: the next start initialises everything again.
    TheJournal().Clear();
    ASSERT_EQ(ko_mpi_sys_init(), 0);
    EXPECT_EQ(Journal(), (Entries{"proxy.init()", "venc.init(0)", "vdec.init(0)", "vpc.init(0)", "engine.start(0)"}));
    // Brings the count back to 0, so that the next row begins with a first start again.
    EXPECT_EQ(ko_mpi_sys_exit(), 0);
  }
}

TEST_F(SysManagerTest, AMissingModuleInterfaceFailsItsStep) {
  // Replaces the family from SetUp with one that has no vision interface.
  Install({nullptr, nullptr, /*noVpc=*/true});
  // The missing interface gives the same code as a vision initialisation that fails, and the
  // engine, which comes after it, is not started.
  EXPECT_EQ(ko_mpi_sys_init(), static_cast<int32_t>(0xA0078015u));
  EXPECT_EQ(taven_sim::CountLogs("vpc wrapper is null", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::CountLogs("device 0 sys init for vpc fail."), 1u);
  EXPECT_EQ(TheJournal().Count("engine.start(0)"), 0u);
  // The colour matrix of a vision channel has no interface to go to.
  ko_csc_coefficient coefficients{};
  ko_csc_matrix matrix = KO_CSC_MATRIX_BT601_WIDE;
  taven_sim::ResetCaptures();
  // Module, channel 2 and matrix are all valid, so the refusal can only come from the missing
  // interface. Its code is the vision module's null code, not the 0xA0078015 of the failed start.
  EXPECT_EQ(ko_mpi_sys_set_chn_csc_matrix(KO_ID_VPC, 2, KO_CSC_MATRIX_BT709_WIDE, &coefficients),
            static_cast<int32_t>(0xA0078006u));
  EXPECT_EQ(ko_mpi_sys_get_chn_csc_matrix(KO_ID_VPC, 2, &matrix, &coefficients), static_cast<int32_t>(0xA0078006u));
  // One line from the set and one from the get; the line of the failed start was dropped by the
  // reset above.
  EXPECT_EQ(taven_sim::CountLogs("vpc wrapper is null", taven_sim::kError), 2u);
  EXPECT_EQ(TheJournal().Count("vpc.set_csc(2,2,1)"), 0u);
}

TEST_F(SysManagerTest, AFailedDeviceQueryMeansDeviceZero) {
  taven_sim::SetDeviceCount(4);
  taven_sim::SetCurrentDevice(3);
  // Only one device query fails. The start that consumes it is counted for device 0, and the next
  // query answers 3 again.
  taven_sim::FailCalls("rtGetDevice", 1, 107001);
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  EXPECT_EQ(Journal(), (Entries{"proxy.init()", "venc.init(0)", "vdec.init(0)", "vpc.init(0)", "engine.start(0)"}));
  EXPECT_EQ(taven_sim::CountLogs("sys init, devid = 0."), 1u);
  // Device 3 is untouched: its first start still initialises it.
  TheJournal().Clear();
  ASSERT_EQ(ko_mpi_sys_init(), 0);
  EXPECT_EQ(TheJournal().Count("engine.start(3)"), 1u);
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  // The exit asks for the device anew, so its query has to fail too; otherwise it would be taken
  // from device 3 and the engine of device 0 would keep running.
  taven_sim::FailCalls("rtGetDevice", 1, 107001);
  EXPECT_EQ(ko_mpi_sys_exit(), 0);
  EXPECT_EQ(TheJournal().Count("engine.stop(0)"), 1u);
  taven_sim::SetCurrentDevice(0);
}

TEST_F(SysManagerTest, WithoutADelegateOnlyTheBridgeStartWorks) {
  // A maker that returns null and one that throws must leave the manager in the same state, so
  // both go through the same checks.
  for (Made made : {Made::kNone, Made::kThrow}) {
    ovra::SysManagerSeams seams = ovra_test::FakeSysSeams();
    // Only the delegate's maker is replaced; the module and engine seams stay fakes, so their
    // steps still reach the journal.
    seams.makeSysWrapper = [made]() -> std::shared_ptr<ovra::ISysWrapper> {
      if (made == Made::kThrow) throw std::runtime_error("no delegate");
      return nullptr;
    };
    Install({nullptr, std::make_shared<ovra::SysManager>(seams)});
    TheJournal().Clear();
    taven_sim::ResetCaptures();
    // Refused before anything is counted, which is why the bridge start below is still the first
    // one and runs all four steps.
    EXPECT_EQ(ko_mpi_sys_init(), kSysNull);
    EXPECT_TRUE(Journal().empty());
    const auto lines = taven_sim::FindLogs("[Check][sysWrapper_]param must not be null.");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("[VPC] [KO_MPI_SYS_Init:"), std::string::npos) << lines[0].text;
    EXPECT_NE(lines[0].text.find("[T2] "), std::string::npos) << lines[0].text;
    // Works without a delegate because it never calls one: it only raises the count and, from 0,
    // runs the initialisations.
    EXPECT_EQ(ko_mpi_sys_init_for_tvl(), 0);
    EXPECT_EQ(Journal(), (Entries{"venc.init(0)", "vdec.init(0)", "vpc.init(0)", "engine.start(0)"}));
    // The exit lowers the count and stops the engine before it refuses.
    EXPECT_EQ(ko_mpi_sys_exit(), kSysNull);
    EXPECT_EQ(TheJournal().Count("engine.stop(0)"), 1u);
  }
}

// ---- memory, matrices and forwards -------------------------------------------------------

TEST_F(SysManagerTest, DeviceMemoryRefusalsAndRuntimeFailures) {
  // Shared by all rows and checked after each one: a refused or failed allocation must leave it
  // null.
  void* block = nullptr;
  struct Case {
    const char* name;
    void** out;
    uint64_t size;
    const char* fail;  // the runtime function made to fail, or null
    int32_t code;
    std::vector<std::string> report;  // "k=v" of the one report, empty for none of the manager's
    const char* line;
  };
  // The first row breaks two rules at once, a null out-pointer and size 0, and expects the
  // pointer's code, which fixes the order of the checks. The last row has valid arguments, so only
  // the runtime can fail.
  const std::vector<Case> cases = {
      {"null out-pointer first", nullptr, 0, nullptr, kSysNull, {"param=devPtr"}, "][OVRA] [ko_mpi_ovra_malloc:"},
      {"size 0", &block, 0, nullptr, kSysIllegal,
       {"value=0", "param=size", "reason=size must be greater than 0"}, "][OVRA] [ko_mpi_ovra_malloc:"},
      {"runtime refuses", &block, 64, "rtMalloc", static_cast<int32_t>(0xA002800Cu), {},
       "malloc ovra device 3 mem failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // The runtime's own 7 is not handed on; the caller gets 0xA002800C.
    if (c.fail != nullptr) taven_sim::FailCalls(c.fail, 1, 7);
    EXPECT_EQ(ko_mpi_ovra_malloc(3, c.out, c.size), c.code);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(taven_sim::CountLogs(c.line, taven_sim::kError), 1u) << c.line;
    if (!c.report.empty()) EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), c.report);
  }
  // Device id 3 names only the failure line: the block is the current
  // device's, and freeing it leaves the caller's pointer alone.
  taven_sim::ResetCaptures();
  ASSERT_EQ(ko_mpi_ovra_malloc(3, &block, 64), 0);
  ASSERT_NE(block, nullptr);
  // Counts from the reset above, so this one allocation made exactly one runtime call.
  EXPECT_EQ(taven_sim::Calls("rtMalloc").size(), 1u);
  void* const kept = block;
  // The first free fails and the block stays allocated, so the second call on the same pointer is
  // the one that releases it.
  taven_sim::FailCalls("rtFree", 1, 7);
  EXPECT_EQ(ko_mpi_ovra_free(block), kSysIllegal);
  EXPECT_EQ(taven_sim::CountLogs("ovra free failed."), 1u);
  EXPECT_EQ(ko_mpi_ovra_free(block), 0);
  EXPECT_EQ(block, kept);
  taven_sim::ResetCaptures();
  EXPECT_EQ(ko_mpi_ovra_free(nullptr), kSysNull);
  EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), (std::vector<std::string>{"param=devPtr"}));
}

TEST_F(SysManagerTest, TheLegacyMemoryOperationsDoNothing) {
  // Called on the object itself because these operations are methods of the class, and a local
  // manager with fake seams is enough.
  ovra::SysManager manager(ovra_test::FakeSysSeams());
  // Any recognisable non-null address will do. Because it belongs to a local object, the
  // allocations must not overwrite it and the free must not release it.
  void* untouched = &manager;
  EXPECT_EQ(manager.KO_MPI_OvraMalloc(0, &untouched, 64), 0);
  EXPECT_EQ(manager.KO_MPI_OvraMalloc_With_Flag(0, &untouched, 64, 1), 0);
  EXPECT_EQ(manager.KO_MPI_OvraFree(untouched), 0);
  EXPECT_EQ(untouched, &manager);
  // The three legacy matrix and chip operations keep their defaults.
  EXPECT_EQ(manager.KO_MPI_SYS_SetChnCscMatrix(ovra::koMOD_ID_E{}, 0, ovra::koCSC_MATRIX_E{}, nullptr),
            static_cast<int32_t>(0xA0028008u));
  EXPECT_EQ(manager.KO_MPI_SYS_GetChnCscMatrix(ovra::koMOD_ID_E{}, 0, nullptr, nullptr),
            static_cast<int32_t>(0xA0028008u));
  EXPECT_EQ(manager.KO_MPI_SYS_GetChipType(nullptr), static_cast<int32_t>(0xA0028008u));
}

TEST_F(SysManagerTest, MatrixChecksAndRoutes) {
  ko_csc_coefficient coefficients{};
  ko_csc_matrix matrix = KO_CSC_MATRIX_BT601_WIDE;
  // Module and matrix are plain numbers cast to the enums, so that rows can pass values with no
  // enumerator, such as module 6 or matrix 6.
  const auto set = [&](uint32_t mod, int32_t chn, uint32_t m, bool withCoefficients) {
    return ko_mpi_sys_set_chn_csc_matrix(static_cast<ko_mod_id>(mod), chn, static_cast<ko_csc_matrix>(m),
                                         withCoefficients ? &coefficients : nullptr);
  };
  const auto get = [&](uint32_t mod, int32_t chn, bool withMatrix, bool withCoefficients) {
    return ko_mpi_sys_get_chn_csc_matrix(static_cast<ko_mod_id>(mod), chn, withMatrix ? &matrix : nullptr,
                                         withCoefficients ? &coefficients : nullptr);
  };
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t code;
    const char* line;   // an error line, or null
    const char* route;  // the journal entry, or null
  };
  // Module 5 goes to the delegate with its module number, module 7 to the vision interface without
  // it. So set(5, 1, 3, false) is recorded as proxy.set_csc(5,1,3,0) and set(7, 2, 100, true) as
  // vpc.set_csc(2,100,1), where the last digit says whether coefficients were given. Only user
  // matrix 100 needs them for a set, but a get needs both out-pointers.
  const std::vector<Case> cases = {
      {"set module 6", [&] { return set(6, 0, 0, true); }, kSysIllegal, "set mode = 6 failed, it should be 7 or 5.", nullptr},
      {"set matrix 6", [&] { return set(5, 0, 6, true); }, kSysIllegal,
       "csc matrix only support [0, 5] and 100, now csc matrix is 6", nullptr},
      {"set user matrix without coefficients", [&] { return set(5, 0, 100, false); }, kSysNull,
       "when use user csc matrix, user_csc_coefficient should not be null!", nullptr},
      {"set preset without coefficients", [&] { return set(5, 1, 3, false); }, 0, nullptr, "proxy.set_csc(5,1,3,0)"},
      {"set user matrix, vision", [&] { return set(7, 2, 100, true); }, 0, nullptr, "vpc.set_csc(2,100,1)"},
      {"set decode 128", [&] { return set(5, 128, 0, true); }, kSysIllegal, "chn[128] is invalid, it shoule be in [0, 127]!", nullptr},
      {"set vision -1", [&] { return set(7, -1, 0, true); }, kSysIllegal, "chn[-1] is invalid, it shoule be in [0, 255]!", nullptr},
      {"set vision 200 on chip type 5", [&] { return set(7, 200, 0, true); }, 0, nullptr, "vpc.set_csc(200,0,1)"},
      {"get module 8", [&] { return get(8, 0, true, true); }, kSysIllegal, "set mode = 8 failed, it should be 7 or 5.", nullptr},
      {"get null matrix", [&] { return get(5, 0, false, true); }, kSysNull, "csc matrix should not be null!", nullptr},
      {"get null coefficients", [&] { return get(7, 0, true, false); }, kSysNull, "csc coefficient should not be null!", nullptr},
      {"get decode", [&] { return get(5, 4, true, true); }, 0, nullptr, "proxy.get_csc(5,4)"},
      {"get vision", [&] { return get(7, 5, true, true); }, 0, nullptr, "vpc.get_csc(5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TheJournal().Clear();
    taven_sim::ResetCaptures();
    EXPECT_EQ(c.call(), c.code);
    if (c.line != nullptr) EXPECT_EQ(taven_sim::CountLogs(c.line, taven_sim::kError), 1u) << c.line;
    // A refused call must leave the journal empty: the checks run before either target is reached.
    EXPECT_EQ(Journal(), c.route == nullptr ? Entries{} : Entries{c.route});
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
  // The delegate's answer lands in the caller's matrix, all 32 bits.
  uint32_t bits = 0;
  // All rows share this variable, so it holds what the successful get calls left there. Its top
  // bit is set, so the raw bits are copied out and compared as unsigned, without converting the
  // enum value.
  std::memcpy(&bits, &matrix, sizeof(bits));
  EXPECT_EQ(bits, 0x80000004u);
}

TEST_F(SysManagerTest, ChannelRangesFollowTheChipType) {
  // Vision channel 200 passes on chip type 5 only; decode 128 and -1 never.
  struct Case {
    uint32_t chip;
    uint32_t mod;
    int32_t chn;
    int32_t code;
  };
  // The vision pairs mark the edges: on type 5, 255 passes and 256 is refused; on type 7, 127
  // passes and 200 is refused. For module 5 the limit is 127 whatever the chip, as 128 on type 5
  // and 127 on type 8 show.
  const Case cases[] = {
      {5, 7, 200, 0},  {5, 7, 255, 0},          {5, 7, 256, kSysIllegal}, {7, 7, 200, kSysIllegal},
      {8, 7, 200, kSysIllegal}, {7, 7, 127, 0}, {5, 5, 128, kSysIllegal}, {7, 5, 128, kSysIllegal},
      {8, 5, 127, 0},  {8, 5, -1, kSysIllegal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " module " << c.mod << " chn " << c.chn);
    ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(c.chip));
    // Built after the chip type is set, one per row, and asked directly, so no matrix check or
    // route affects the answer.
    ovra::SysManager manager(ovra_test::FakeSysSeams());
    EXPECT_EQ(manager.CheckValidChnId(static_cast<ko_mod_id>(c.mod), c.chn), c.code);
  }
}

TEST_F(SysManagerTest, ForwardsPassArgumentsAndResultsAndNameFailures) {
  // Out-parameters for the calls below. The fake records only the plain numbers, so their
  // addresses do not appear in the expected entries.
  int32_t fd = 0;
  int32_t count = 0;
  ko_epoll_event event{};
  // The channel records are opaque here: any address is passed on.
  const auto* src = reinterpret_cast<const ko_mpp_chn*>(&fd);
  struct Case {
    const char* op;
    std::function<int32_t()> call;
    const char* entry;
    const char* failLine;
  };
  // The numbers within a call differ, so a swapped argument would change the entry: waiting on 4
  // for 2 events with 30 is recorded as proxy.wait_epoll(4,2,30).
  const std::vector<Case> cases = {
      {"proxy.bind", [&] { return ko_mpi_sys_bind(src, src); }, "proxy.bind()", "sys bind fail"},
      {"proxy.unbind", [&] { return ko_mpi_sys_unbind(src, src); }, "proxy.unbind()", "sys unbind fail"},
      {"proxy.create_epoll", [&] { return ko_mpi_sys_create_epoll(9, &fd); }, "proxy.create_epoll(9)",
       "KO MPI SYS CreateEpoll fail.\n"},
      {"proxy.ctl_epoll", [&] { return ko_mpi_sys_ctl_epoll(4, 1, 6, &event); }, "proxy.ctl_epoll(4,1,6)",
       "KO MPI SYS CtlEpoll fail.\n"},
      {"proxy.wait_epoll", [&] { return ko_mpi_sys_wait_epoll(4, &event, 2, 30, &count); }, "proxy.wait_epoll(4,2,30)",
       "KO MPI SYS WaitEpoll fail.\n"},
      {"proxy.close_epoll", [&] { return ko_mpi_sys_close_epoll(4); }, "proxy.close_epoll(4)",
       "KO MPI SYS CloseEpoll fail.\n"},
  };
  ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(7));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // 0 must come back without an error line. The arbitrary non-zero 0x5A must come back
    // unchanged, with exactly one line naming the failed operation.
    for (int32_t answer : {0, 0x5A}) {
      TheJournal().Clear();
      taven_sim::ResetCaptures();
      TheJournal().Answer(c.op, answer);
      EXPECT_EQ(c.call(), answer);
      EXPECT_EQ(Journal(), (Entries{c.entry}));
      EXPECT_EQ(taven_sim::CountLogs(c.failLine, taven_sim::kError), answer == 0 ? 0u : 1u);
    }
  }
}

TEST_F(SysManagerTest, TheHostProxyKeepsTheBindingDefaults) {
  ASSERT_NO_FATAL_FAILURE(ovra_test::UseChip(7));
  ovra::SysManager manager;  // the real system proxy of the host
  // Any non-null address serves as a channel record, since the host proxy refuses the operation
  // whatever it is given.
  const auto* chn = reinterpret_cast<const ko_mpp_chn*>(&manager);
  EXPECT_EQ(manager.ko_mpi_sys_bind(chn, chn), static_cast<int32_t>(0xA0028008u));
  EXPECT_EQ(manager.ko_mpi_sys_unbind(chn, chn), static_cast<int32_t>(0xA0028008u));
  // A refused bind leaves two lines: one saying that the interface is not supported, and the
  // manager's own failure line, the same one it logs for any non-zero answer to a bind.
  EXPECT_EQ(taven_sim::CountLogs("the interface ko_mpi_sys_bind is not supported"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("sys bind fail"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("sys unbind fail"), 1u);
}

}  // namespace
