// The decode channel router over a fake JPEG manager and a fake video
// engine: channel limits, the tables' numbering, the routes by recorded and
// by given payload type, and the answers for wrong kinds and free entries.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "base/ovra_err_code.h"
#include "log_site.h"
#include "manager_fakes.h"
#include "managers/VdecManager.h"
#include "sim_fixture.h"
#include "use_chip.h"

namespace {

using ovra_test::Made;
using ovra_test::TheJournal;
using Entries = std::vector<std::string>;
using Strings = std::vector<std::string>;

// The codes have their top bit set, so as unsigned values they do not fit int32_t; the cast gives
// the negative number that the int32_t operations answer. 0xA0058005u, for example, becomes a
// negative kUnexist. The size queries return uint32_t, so their tests compare with the unsigned
// literals instead.
constexpr int32_t C(uint32_t code) { return static_cast<int32_t>(code); }
constexpr int32_t kInvalidChn = C(0xA0058002u);
constexpr int32_t kIllegal = C(0xA0058003u);
constexpr int32_t kExist = C(0xA0058004u);
constexpr int32_t kUnexist = C(0xA0058005u);
constexpr int32_t kNull = C(0xA0058006u);
constexpr int32_t kNotSupport = C(0xA0058008u);
constexpr int32_t kNotPerm = C(0xA0058009u);
constexpr int32_t kSysError = C(0xA0058015u);

// The record is value-initialised, so everything but the type is zero. The cast lets a test pass a
// raw payload number, including one the router refuses, such as 27.
ko_vdec_chn_attr Attr(int32_t type) {
  ko_vdec_chn_attr attr{};
  attr.type = static_cast<ko_payload_type>(type);
  return attr;
}

// The journal is reached through a global accessor and the current device belongs to the
// simulator, so both outlive a test. The fixture therefore resets them around every test, while
// each router and its channel tables live and die with the test that made them.
class VdecManagerTest : public ovra_test::SimTest {
 protected:
  // The simulator is set up first; the journal is cleared after it, so that a test starts with no
  // entries from an earlier one.
  void SetUp() override {
    SimTest::SetUp();
    TheJournal().Clear();
  }
  // Some tests switch to device 1, and a failing ASSERT can leave them before they switch back.
  // Device 0 is restored here, before the base class tears the simulator down.
  void TearDown() override {
    taven_sim::SetCurrentDevice(0);
    TheJournal().Clear();
    SimTest::TearDown();
  }
  // A router of `chip` over the fakes with device 0 initialised.
  std::unique_ptr<ovra::VdecManager> Router(uint32_t chip, Made jpeg = Made::kFake, Made video = Made::kFake) {
    // The chip is chosen before the router is constructed, so construction and the following
    // InitVdec both run under it.
    ovra_test::UseChip(chip);
    auto router = std::make_unique<ovra::VdecManager>(ovra_test::FakeVdecSeams(jpeg, video));
    // Without its JPEG manager the device gets its table but refuses the
    // JPEG share of the initialisation.
    EXPECT_EQ(router->InitVdec(0), jpeg == Made::kFake || chip == 8 ? 0 : kNull);
    // Drops what the start itself journalled and logged, such as jpeg.init(0). Tests can then
    // compare the whole journal and count lines from zero; a jpeg.init(0) found later belongs to a
    // start made by the test.
    TheJournal().Clear();
    taven_sim::ResetCaptures();
    return router;
  }
  // The attributes are a local of this helper, so the pointer handed to the router is valid only
  // until the call returns.
  static int32_t Create(ovra::VdecManager& router, int32_t chn, int32_t type) {
    const ko_vdec_chn_attr attr = Attr(type);
    return router.ko_mpi_vdec_create_chn(chn, &attr);
  }
  // Returns the entries by value, so a comparison works on a snapshot that later calls do not
  // change.
  static Entries Journal() { return TheJournal().Entries(); }
  // Forgets the recorded calls, logs and reports but keeps the router and its channels.
  // Table-driven tests call it before each step, so that a count of one refers to that step alone.
  static void Restart() {
    TheJournal().Clear();
    taven_sim::ResetCaptures();
  }
};

TEST_F(VdecManagerTest, ChannelLimitsFollowTheChipType) {
  struct Case {
    uint32_t chip;
    int32_t chn;
    int32_t limit;  // the last valid number
  };
  // Chip 5 has 256 channels, chips 7 and 8 have 128. The cases take the first number past the end,
  // one further out and negative ones. For {7, 200, 127} the router must report 128 channels and
  // give the reason "dev[0] chn[200], chn should be [0, 127]".
  const Case cases[] = {{5, 256, 255}, {5, -1, 255}, {7, 128, 127}, {7, 200, 127}, {8, 128, 127}, {8, -5, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " chn " << c.chn);
    // A new router for each case also clears the captures, which the exact count and the single
    // report below depend on.
    auto router = Router(c.chip);
    EXPECT_EQ(router->MaxChnlNum(), c.limit + 1);
    EXPECT_EQ(Create(*router, c.chn, 96), kInvalidChn);
    // An empty journal shows that the range is checked before the engine is asked.
    EXPECT_TRUE(Journal().empty());
    const std::string reason = "dev[0] chn[" + std::to_string(c.chn) + "], chn should be [0, " +
                               std::to_string(c.limit) + "]";
    EXPECT_EQ(taven_sim::CountLogs("value [" + std::to_string(c.chn) + "] for [chan] is invalid. " + reason), 1u);
    // The log line and the report must carry the same reason text, so it is built once and
    // compared in both.
    EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()),
              (Strings{"value=" + std::to_string(c.chn), "param=chan", "reason=" + reason}));
    // The last valid number is taken.
    EXPECT_EQ(Create(*router, c.limit, 96), 0);
  }
}

// Channel tables belong to a device and are made by InitVdec. The helper started device 0 only, so
// with device 1 current there is no table to record a channel in.
TEST_F(VdecManagerTest, ADeviceWithoutATableRefusesItsChannels) {
  auto router = Router(5);
  taven_sim::SetDeviceCount(2);
  taven_sim::SetCurrentDevice(1);
  EXPECT_EQ(Create(*router, 2, 96), kSysError);
  EXPECT_EQ(taven_sim::CountLogs("dev[1] vdec has not been initialized"), 1u);
  // Checked before the bridge create below, which fails for the same reason and could add a report
  // of its own.
  ASSERT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  int32_t chn = 0;
  // The bridge create is given no number and has to search the table for one, so it meets the
  // missing table in a different step than the plain create. It must answer the same code.
  EXPECT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), kSysError);
  EXPECT_TRUE(Journal().empty());
  // The same number works on the initialised device.
  taven_sim::SetCurrentDevice(0);
  EXPECT_EQ(Create(*router, 2, 96), 0);
}

TEST_F(VdecManagerTest, AChannelTableThatCannotBeMadeFailsTheStart) {
  // The test depends on making an allocation fail, which not every build supports; elsewhere it is
  // skipped instead of passing without a check.
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  auto router = Router(5);
  taven_sim::SetDeviceCount(2);
  taven_sim::SetCurrentDevice(1);
  ovra_test::ExpectSites({{"table that cannot be made",
                           [&] {
                             // The fault is armed directly before InitVdec and disarmed directly
                             // after it, so that no allocation of the test itself uses it up or
                             // runs into it.
                             ovra_test::FailNthAllocation(0);
                             EXPECT_EQ(router->InitVdec(1), C(0xA005800Cu));
                             EXPECT_TRUE(ovra_test::DisarmAllocationFault());
                           },
                           taven_sim::kError, "dev[1] init vdec attr fail", {"InitVdec", "VdecManager.cpp"}, true}});
  // The complete list in order: the failed shared allocation is logged first, then the start's own
  // line. A further error line, for instance from a JPEG start, would break the comparison.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Make shared failed", "dev[1] init vdec attr fail"}));
  ASSERT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  EXPECT_TRUE(Journal().empty()) << "the JPEG share is not started";
  // Device 1 is still current. The failed start must not leave a half-made table behind, so the
  // create is refused just as on a device that was never started.
  EXPECT_EQ(Create(*router, 2, 96), kSysError) << "no table";
  // A later start makes it.
  EXPECT_EQ(router->InitVdec(1), 0);
  EXPECT_EQ(Create(*router, 2, 96), 0);
}

// The router keeps its own record of channels beside the engine's. The steps check that the two
// agree after refusals: a refused create is not recorded, a refused destroy stays recorded, and a
// destroy answered with kUnexist counts as done.
TEST_F(VdecManagerTest, CreateAndDestroyRecordOnlyWhatAnEngineHolds) {
  auto router = Router(5);
  ko_vdec_chn_status status{};
  struct Step {
    const char* name;
    std::function<int32_t()> call;
    int32_t code;
    Entries journal;
    const char* line;  // an error line, or null
  };
  // The steps share one router and build on each other, so their order matters: each starts from
  // the channels the previous ones left. An empty journal means that the router refused by itself
  // without calling an engine.
  const std::vector<Step> steps = {
      {"create 3 as H.264", [&] { return Create(*router, 3, 96); }, 0, {"video.create(3,96)"}, nullptr},
      {"create 3 again", [&] { return Create(*router, 3, 265); }, kExist, {},
       "An error occurred on channel resource 3. Reason: dev[0] chn[3] has been created"},
      {"create 4, refused by the engine",
       [&] {
         // The engine's refusal must release number 4 again. The next step proves it: the same
         // create has to reach the engine, where a leftover record would give kExist and an empty
         // journal.
         TheJournal().Answer("video.create", kSysError);
         return Create(*router, 4, 265);
       },
       kSysError, {"video.create(4,265)"}, nullptr},
      {"create 4 reaches the engine again",
       [&] {
         TheJournal().Answer("video.create", 0);
         return Create(*router, 4, 265);
       },
       0, {"video.create(4,265)"}, nullptr},
      {"destroy 3, refused by the engine",
       [&] {
         // The engine still holds the channel after this refusal, so the record has to stay. If it
         // were dropped, the channel could no longer be reached or destroyed through the router;
         // the status query in the next step shows that it can.
         TheJournal().Answer("video.destroy", kSysError);
         return router->ko_mpi_vdec_destroy_chn(3);
       },
       kSysError, {"video.destroy(3)"}, nullptr},
      {"3 is still recorded", [&] { return router->ko_mpi_vdec_query_status(3, &status); }, 0,
       {"video.query_status(3)"}, nullptr},
      // The first destroy reached the engine but its answer was lost: the
      // repeated one finds no channel there, and the number is freed.
      {"destroy 3, which the engine no longer holds",
       [&] {
         // Here kUnexist from the engine is turned into 0, since the wanted state is already
         // reached. Passing it on without freeing the entry would block number 3 for good: a
         // create would answer kExist and a destroy kUnexist.
         TheJournal().Answer("video.destroy", kUnexist);
         return router->ko_mpi_vdec_destroy_chn(3);
       },
       0, {"video.destroy(3)"}, nullptr},
      {"3 can be created again",
       [&] {
         TheJournal().Answer("video.destroy", 0);
         return Create(*router, 3, 96);
       },
       0, {"video.create(3,96)"}, nullptr},
      {"destroy 3",
       [&] {
         TheJournal().Answer("video.destroy", 0);
         return router->ko_mpi_vdec_destroy_chn(3);
       },
       0, {"video.destroy(3)"}, nullptr},
      {"destroy 3 again", [&] { return router->ko_mpi_vdec_destroy_chn(3); }, kUnexist, {},
       "An error occurred on channel resource 3. Reason: channel[3] has not been created\n"},
      {"create 5 as JPEG", [&] { return Create(*router, 5, 26); }, 0, {"jpeg.create(5)"}, nullptr},
      {"the bridge's destroy of 5, which the JPEG manager no longer holds",
       [&] {
         // The same rule for the other destroy route: the bridge also takes kUnexist from the JPEG
         // manager as done and frees number 5, which the next step creates again.
         TheJournal().Answer("jpeg.destroy", kUnexist);
         return router->ko_mpi_jpegd_destroy_chn_for_tvl(5);
       },
       0, {"jpeg.destroy(5)"}, nullptr},
      {"5 can be created again",
       [&] {
         TheJournal().Answer("jpeg.destroy", 0);
         return Create(*router, 5, 26);
       },
       0, {"jpeg.create(5)"}, nullptr},
      {"create 6 as payload 27", [&] { return Create(*router, 6, 27); }, kNotSupport, {},
       "The operation not supported. Reason: dev[0] chn[6], input para type[27] error, supported type : 26 or 96 or "
       "265"},
      {"create without attributes", [&] { return router->ko_mpi_vdec_create_chn(6, nullptr); }, kNull, {},
       "param[attr] is nullptr"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Cleared before the step runs, because the steps' lambdas set the fake's answers themselves
    // as part of the call.
    Restart();
    EXPECT_EQ(s.call(), s.code);
    EXPECT_EQ(Journal(), s.journal);
    if (s.line != nullptr) EXPECT_EQ(taven_sim::CountLogs(s.line, taven_sim::kError), 1u) << s.line;
  }
}

// Each device look-up of a destroy failing in turn: a destroy that answers
// 0 has freed the number at once; one that fails leaves it recorded for a
// repeated destroy, which frees it. Either way the number can be taken again.
TEST_F(VdecManagerTest, ADestroyWhoseDeviceLookUpFailsLeavesTheNumberToTakeAgain) {
  auto router = Router(5);
  struct Route {
    const char* name;
    int32_t type;
    const char* engineDestroy;
    std::function<int32_t()> destroy;
  };
  // A JPEG channel can be destroyed by the general call or by the bridge call. Both are run, as
  // each has to keep the record right when a look-up fails.
  const Route routes[] = {
      {"video destroy", 96, "video.destroy", [&] { return router->ko_mpi_vdec_destroy_chn(3); }},
      {"JPEG destroy", 26, "jpeg.destroy", [&] { return router->ko_mpi_vdec_destroy_chn(3); }},
      {"bridge destroy", 26, "jpeg.destroy", [&] { return router->ko_mpi_jpegd_destroy_chn_for_tvl(3); }},
  };
  for (const Route& route : routes) {
    // With skip 2, two look-ups succeed and the third one fails. If a route makes fewer look-ups
    // than that, the fault never strikes and the destroy simply answers 0, which the checks below
    // accept as well.
    for (int skip = 0; skip < 4; ++skip) {
      SCOPED_TRACE(testing::Message() << route.name << ", look-up " << skip << " fails");
      ASSERT_EQ(Create(*router, 3, route.type), 0);
      TheJournal().Answer(route.engineDestroy, 0);
      taven_sim::FailCalls("rtGetDevice", 1, 107001, skip);
      const int32_t first = route.destroy();
      // A fault that was not reached would otherwise strike one of the following calls, which have
      // to run undisturbed.
      taven_sim::ClearFaults();
      // Both outcomes are allowed, but each has its duty: after 0 the number is free already,
      // after a failure a second destroy must succeed. A failure that had dropped the record would
      // make that second destroy answer kUnexist.
      if (first != 0) {
        EXPECT_EQ(first, kSysError);
        // The engine holds the channel no longer, or never lost it.
        EXPECT_EQ(route.destroy(), 0);
      }
      EXPECT_EQ(Create(*router, 3, route.type), 0) << "the number is free";
      // Frees number 3 again, which the create at the top of the next round needs.
      EXPECT_EQ(route.destroy(), 0);
    }
  }
}

// Each device look-up of a create failing in turn: a create that answers 0
// made a channel that its operations and its destroy reach; one that fails
// leaves the number free.
TEST_F(VdecManagerTest, ACreateWhoseDeviceLookUpFailsLeavesAChannelOrAFreeNumber) {
  auto router = Router(5);
  ko_vdec_chn_status status{};
  struct Route {
    const char* name;
    std::function<int32_t(int32_t*)> create;  // the number it took into its argument
    std::function<int32_t(int32_t)> destroy;
  };
  // The plain creates are told their number, the bridge create chooses one. Each lambda therefore
  // leaves the number in its argument, so that the checks below can treat the three routes alike.
  const Route routes[] = {
      {"video create",
       [&](int32_t* chn) {
         *chn = 3;
         return Create(*router, 3, 96);
       },
       [&](int32_t chn) { return router->ko_mpi_vdec_destroy_chn(chn); }},
      {"JPEG create",
       [&](int32_t* chn) {
         *chn = 3;
         return Create(*router, 3, 26);
       },
       [&](int32_t chn) { return router->ko_mpi_vdec_destroy_chn(chn); }},
      {"bridge create", [&](int32_t* chn) { return router->ko_mpi_jpegd_create_chn_for_tvl(chn, nullptr); },
       [&](int32_t chn) { return router->ko_mpi_jpegd_destroy_chn_for_tvl(chn); }},
  };
  for (const Route& route : routes) {
    // The same scheme as for the destroys: one look-up fails after `skip` good ones, and a skip
    // beyond the route's last look-up leaves an ordinary create.
    for (int skip = 0; skip < 3; ++skip) {
      SCOPED_TRACE(testing::Message() << route.name << ", look-up " << skip << " fails");
      int32_t chn = 0;
      taven_sim::FailCalls("rtGetDevice", 1, 107001, skip);
      const int32_t created = route.create(&chn);
      taven_sim::ClearFaults();
      if (created == 0) {
        // An answer of 0 alone would not show that the channel was recorded. The status query
        // finds its route through the recorded type, so it fails if the create lost the entry on
        // the way.
        EXPECT_EQ(router->ko_mpi_vdec_query_status(chn, &status), 0) << "the channel is recorded";
        EXPECT_EQ(route.destroy(chn), 0);
      } else {
        EXPECT_EQ(created, kSysError);
      }
      // Reached after either branch with nothing recorded. An entry left behind by a failed create
      // would turn up here as kExist for the plain routes.
      ASSERT_EQ(route.create(&chn), 0) << "the number is free";
      EXPECT_EQ(route.destroy(chn), 0);
    }
  }
}

// An engine's create that ends by an exception (its host memory running
// out) lets the exception go on and leaves the number free: a create of it
// reaches the engine and answers 0, and its destroy answers 0.
TEST_F(VdecManagerTest, ACreateEndedByAnExceptionLeavesTheNumberFree) {
  auto router = Router(5);
  struct Route {
    const char* name;
    const char* engineCreate;  // the engine's call, and what it journals
    const char* journal;
    std::function<int32_t(int32_t*)> create;  // the number it took into its argument
    std::function<int32_t(int32_t)> destroy;
  };
  // The bridge route expects number 0 in its journal entry, so numbers taken by the routes before
  // it must not disturb it; they use 3 and destroy it at the end of their round.
  const Route routes[] = {
      {"video create", "video.create", "video.create(3,96)",
       [&](int32_t* chn) {
         *chn = 3;
         return Create(*router, 3, 96);
       },
       [&](int32_t chn) { return router->ko_mpi_vdec_destroy_chn(chn); }},
      {"JPEG create", "jpeg.create", "jpeg.create(3)",
       [&](int32_t* chn) {
         *chn = 3;
         return Create(*router, 3, 26);
       },
       [&](int32_t chn) { return router->ko_mpi_vdec_destroy_chn(chn); }},
      {"bridge create", "jpeg.create_for_tvl", "jpeg.create_for_tvl(0)",
       [&](int32_t* chn) { return router->ko_mpi_jpegd_create_chn_for_tvl(chn, nullptr); },
       [&](int32_t chn) { return router->ko_mpi_jpegd_destroy_chn_for_tvl(chn); }},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    Restart();
    int32_t chn = -1;
    // The fake journals the call and then throws, so the entry checked below proves that the
    // exception came from the engine and not from an earlier step of the router.
    TheJournal().ThrowAtNext(route.engineCreate);
    // The exception has to arrive at the caller as it is; the router may only undo its own
    // reservation while it passes through.
    EXPECT_THROW(route.create(&chn), std::bad_alloc);
    EXPECT_EQ(Journal(), Entries{route.journal});
    ASSERT_EQ(route.create(&chn), 0) << "the number is free";
    // Two equal entries mean that the second attempt used the same number. For the bridge this is
    // the real check: had number 0 stayed reserved, its second entry would read
    // jpeg.create_for_tvl(1).
    EXPECT_EQ(Journal(), (Entries{route.journal, route.journal}));
    EXPECT_EQ(route.destroy(chn), 0);
  }
}

TEST_F(VdecManagerTest, ChipType8HasNoJpegDecode) {
  // The fakes still supply a JPEG manager here, so the refusals below come from the chip type and
  // not from a missing manager.
  auto router = Router(8);
  EXPECT_FALSE(router->JpegdEnabled());
  EXPECT_EQ(Create(*router, 1, 26), kNotSupport);
  EXPECT_EQ(taven_sim::CountLogs(
                "][JPEGD] [ko_mpi_vdec_create_chn:"),
            1u);
  EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()),
            (Strings{"reason=The interface ko_mpi_vdec_create_chn is not supported"}));
  // The refused JPEG create must not have kept number 1, which a video channel now takes.
  EXPECT_EQ(Create(*router, 1, 96), 0);
  int32_t chn = 0;
  EXPECT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), kNotSupport);
  EXPECT_EQ(taven_sim::CountLogs("the interface ko_mpi_jpegd_create_chn_for_tvl is not supported! \n"), 1u);
  ko_vdec_stream stream{};
  ko_img_info info{};
  ko_pic_info pic{};
  EXPECT_EQ(router->ko_mpi_ovra_get_image_info_for_tvl(KO_PT_JPEG, &stream, &info, nullptr), kNotSupport);
  EXPECT_EQ(router->ko_mpi_ovra_get_pic_buf_size_for_tvl(KO_PT_JPEG, &stream, &pic), kNotSupport);
  EXPECT_EQ(router->ko_mpi_ovra_get_image_info(KO_PT_JPEG, &stream, &info), kNotSupport);
  // One entry for the whole test so far: the video create. The refused JPEG create and the four
  // refused bridge and image calls reached neither engine.
  EXPECT_EQ(Journal(), (Entries{"video.create(1,96)"}));
  // The device initialisation has no JPEG share here.
  EXPECT_EQ(router->InitVdec(0), 0);
  EXPECT_EQ(TheJournal().Count("jpeg.init(0)"), 0u);
}

TEST_F(VdecManagerTest, TheBridgeTakesTheLowestFreeNumber) {
  // Chip 7 has 128 numbers, which is why the loop further down fills the table up to 127.
  auto router = Router(7);
  // A value that could never be a channel number, so that the 0 read back must have been written
  // by the router.
  int32_t chn = -7;
  ASSERT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), 0);
  EXPECT_EQ(chn, 0);
  ASSERT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), 0);
  EXPECT_EQ(chn, 1);
  // Opens a gap below the taken number 1. The next create has to return 0; a search that went on
  // from the last number would return 2.
  EXPECT_EQ(router->ko_mpi_jpegd_destroy_chn_for_tvl(0), 0);
  ASSERT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), 0);
  EXPECT_EQ(chn, 0);
  EXPECT_EQ(Journal(), (Entries{"jpeg.create_for_tvl(0)", "jpeg.create_for_tvl(1)", "jpeg.destroy(0)",
                                "jpeg.create_for_tvl(0)"}));
  // A refused bridge create frees its number again.
  Restart();
  TheJournal().Answer("jpeg.create_for_tvl", kSysError);
  EXPECT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), kSysError);
  TheJournal().Answer("jpeg.create_for_tvl", 0);
  ASSERT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), 0);
  // Numbers 0 and 1 are taken, so both attempts must ask for 2. A number kept after the refusal
  // would make the second one ask for 3.
  EXPECT_EQ(Journal(), (Entries{"jpeg.create_for_tvl(2)", "jpeg.create_for_tvl(2)"}));
  // Every number taken: refused without reaching the JPEG manager.
  for (int32_t i = 3; i < 128; ++i) ASSERT_EQ(Create(*router, i, 96), 0);
  // Drops the 125 entries of the creates for 3 to 127. Together with the bridge's channels 0, 1
  // and 2 they fill the table, as video and JPEG channels share one range of numbers.
  Restart();
  // No number can be assigned, so the refusal names the value the caller's variable held on entry;
  // the 9 is set to recognise it in the line below.
  chn = 9;
  EXPECT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), kNotPerm);
  EXPECT_TRUE(Journal().empty());
  EXPECT_EQ(taven_sim::CountLogs("An error occurred on channel resource 9. Reason: dev[0] all channels are being used"),
            1u);
  // The table is still full, yet the answer is kNull and not kNotPerm: the pointer is checked
  // before a number is searched.
  EXPECT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(nullptr, nullptr), kNull);
}

TEST_F(VdecManagerTest, TheJpegBridgesRefuseOtherKindsWithoutAReport) {
  auto router = Router(5);
  // Sets up the three situations of the cases: 5 is a video channel, 7 a JPEG channel, and 6 stays
  // free.
  ASSERT_EQ(Create(*router, 5, 96), 0);
  ASSERT_EQ(Create(*router, 7, 26), 0);
  ko_img_stream_enhance stream{};
  ko_pic_info pic{};
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    int32_t code;
    const char* line;
    Entries journal;
  };
  const std::vector<Case> cases = {
      {"decode on H.264", [&] { return router->ko_mpi_jpegd_decode_for_tvl(5, &stream, &pic, nullptr); }, kIllegal,
       "Chn = 5, type = 96, not jpegd channel!\n", {}},
      {"decode on a free entry", [&] { return router->ko_mpi_jpegd_decode_for_tvl(6, &stream, &pic, nullptr); },
       kUnexist, "Chn id 6 not exist or type 2001 error!\n", {}},
      {"destroy on H.264", [&] { return router->ko_mpi_jpegd_destroy_chn_for_tvl(5); }, kIllegal,
       "Chn = 5, type = 96, not jpegd channel!\n", {}},
      {"destroy on a free entry", [&] { return router->ko_mpi_jpegd_destroy_chn_for_tvl(6); }, kUnexist,
       "Chn id 6 not exist or type 2001 error!\n", {}},
      {"decode on JPEG", [&] { return router->ko_mpi_jpegd_decode_for_tvl(7, &stream, &pic, nullptr); }, 0, nullptr,
       {"jpeg.decode_for_tvl(7)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    EXPECT_EQ(c.call(), c.code);
    if (c.line != nullptr) {
      const auto lines = taven_sim::FindLogs(c.line, taven_sim::kError);
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].text.find("][OVRA] ["), std::string::npos) << lines[0].text;
      EXPECT_NE(lines[0].text.find("[T2] "), std::string::npos) << lines[0].text;
    }
    // These refusals are only logged. The general operations answer a free entry with a report as
    // well, so the two paths must not be merged without care.
    EXPECT_TRUE(taven_sim::Reports().empty());
    EXPECT_EQ(Journal(), c.journal);
  }
  // The bridge destroy asks for the JPEG manager before it looks at the kind.
  auto noJpeg = Router(5, Made::kNone);
  // The missing JPEG manager makes the start answer kNull, but the table exists, so a video
  // channel can still be created.
  ASSERT_EQ(Create(*noJpeg, 5, 96), 0);
  EXPECT_EQ(noJpeg->ko_mpi_jpegd_destroy_chn_for_tvl(5), kNull);
  EXPECT_EQ(taven_sim::CountLogs("[Check][jpegdManager_]param must not be null."), 1u);
  // Decode keeps the opposite order to destroy: it looks at the recorded kind first, so on a video
  // channel the missing manager is not noticed and the answer is kIllegal.
  EXPECT_EQ(noJpeg->ko_mpi_jpegd_decode_for_tvl(5, &stream, &pic, nullptr), kIllegal);
}

TEST_F(VdecManagerTest, OperationsRouteByTheRecordedType) {
  auto router = Router(5);
  // Channel 1 is JPEG and channel 2 is video; the loop below relies on these two numbers. Number 9
  // is left free for the refusal check.
  ASSERT_EQ(Create(*router, 1, 26), 0);
  ASSERT_EQ(Create(*router, 2, 265), 0);
  ovra::koVDEC_CHN_ATTR_S attr{};
  ovra::koVDEC_PRTCL_PARAM_S protocol{};
  ovra::koVDEC_CHN_PARAM_S param{};
  ovra::koVIDEO_FRAME_INFO_S frame{};
  ovra::koVIDEO_DISPLAY_MODE_E mode{};
  ovra::VdecManager& r = *router;
  struct Case {
    const char* name;
    std::function<int32_t(int32_t)> call;
    const char* jpeg;   // the JPEG route's journal entry, or null for "0, nothing"
    const char* video;  // the video route's
  };
  // The entries name the fake's call without the channel, since the same string serves as the key
  // for the answer and, with the number added, as the expected journal entry: "jpeg.get_fd"
  // becomes "jpeg.get_fd(1)".
  const std::vector<Case> cases = {
      {"SetChnAttr", [&](int32_t c) { return r.KO_MPI_VDEC_SetChnAttr(c, &attr); }, nullptr, "video.set_chn_attr"},
      {"GetChnAttr", [&](int32_t c) { return r.KO_MPI_VDEC_GetChnAttr(c, &attr); }, nullptr, "video.get_chn_attr"},
      {"SetProtocolParam", [&](int32_t c) { return r.KO_MPI_VDEC_SetProtocolParam(c, &protocol); }, nullptr,
       "video.set_protocol_param"},
      {"GetProtocolParam", [&](int32_t c) { return r.KO_MPI_VDEC_GetProtocolParam(c, &protocol); }, nullptr,
       "video.get_protocol_param"},
      {"StartRecvStream", [&](int32_t c) { return r.KO_MPI_VDEC_StartRecvStream(c); }, "jpeg.start_recv",
       "video.start_recv"},
      {"StopRecvStream", [&](int32_t c) { return r.KO_MPI_VDEC_StopRecvStream(c); }, "jpeg.stop_recv",
       "video.stop_recv"},
      {"ResetChn", [&](int32_t c) { return r.KO_MPI_VDEC_ResetChn(c); }, nullptr, "video.reset"},
      {"SetChnParam", [&](int32_t c) { return r.KO_MPI_VDEC_SetChnParam(c, &param); }, nullptr, "video.set_chn_param"},
      {"GetChnParam", [&](int32_t c) { return r.KO_MPI_VDEC_GetChnParam(c, &param); }, nullptr, "video.get_chn_param"},
      {"ReleaseFrame", [&](int32_t c) { return r.KO_MPI_VDEC_ReleaseFrame(c, &frame); }, nullptr,
       "video.release_frame"},
      {"GetFd", [&](int32_t c) { return r.KO_MPI_VDEC_GetFd(c); }, "jpeg.get_fd", "video.get_fd"},
      {"CloseFd", [&](int32_t c) { return r.KO_MPI_VDEC_CloseFd(c); }, "jpeg.close_fd", "video.close_fd"},
      {"SetDisplayMode", [&](int32_t c) { return r.KO_MPI_VDEC_SetDisplayMode(c, mode); }, nullptr,
       "video.set_display_mode"},
      {"GetDisplayMode", [&](int32_t c) { return r.KO_MPI_VDEC_GetDisplayMode(c, &mode); }, nullptr,
       "video.get_display_mode"},
      {"precision mode",
       [&](int32_t c) { return r.ko_mpi_vdec_set_jpegd_precision_mode(c, KO_JPEGD_PRECISION_MODE_1); },
       "jpeg.precision_mode", nullptr},
      {"perf interval", [&](int32_t c) { return r.ko_mpi_vdec_set_perf_interval(c, 5); }, "jpeg.perf_interval",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The engines' answers come back unchanged.
    for (const auto& [chn, entry] : {std::make_pair(1, c.jpeg), std::make_pair(2, c.video)}) {
      Restart();
      // 0x33 is neither 0 nor one of the error codes above, so finding it in the result shows that
      // the router hands on the engine's answer without mapping it.
      if (entry != nullptr) TheJournal().Answer(entry, 0x33);
      const int32_t ret = c.call(chn);
      if (entry == nullptr && chn == 1) {
        // For a JPEG channel these operations have nothing to do: they succeed without calling the
        // manager, so a caller can run the same sequence on both kinds.
        EXPECT_EQ(ret, 0);
        EXPECT_TRUE(Journal().empty());
      } else if (entry == nullptr) {
        // JPEG-only operations on a video channel.
        EXPECT_EQ(ret, kNotSupport);
        EXPECT_EQ(ovra_test::OnlyReport().code, "EN0004");
      } else {
        EXPECT_EQ(ret, 0x33);
        EXPECT_EQ(Journal(), (Entries{std::string(entry) + "(" + std::to_string(chn) + ")"}));
      }
    }
    // A free entry.
    Restart();
    // The recorded type selects the route, so without a record none can be chosen, and every
    // operation in the table has to refuse in the same way.
    EXPECT_EQ(c.call(9), kUnexist);
    EXPECT_EQ(taven_sim::CountLogs("An error occurred on channel resource 9. Reason: channel[9] has not been created"),
              1u);
    EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()),
              (Strings{"channel=9", "reason=channel[9] has not been created"}));
  }
  Restart();
  EXPECT_EQ(r.ko_mpi_vdec_set_jpegd_precision_mode(2, KO_JPEGD_PRECISION_MODE_1), kNotSupport);
  EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()),
            (Strings{"reason=chn[2] is vdec channel, The interface ko_mpi_vdec_set_jpegd_precision_mode is not "
                     "supported"}));
}

TEST_F(VdecManagerTest, VideoRecordsAreConvertedAroundTheEngine) {
  auto router = Router(5);
  ASSERT_EQ(Create(*router, 2, 96), 0);
  ASSERT_EQ(Create(*router, 3, 26), 0);
  Restart();
  ko_vdec_stream stream{};
  // A recognisable length: it must appear as the second argument in video.send(2,123,0,40), which
  // shows that the stream record was carried over to the engine's side.
  stream.len = 123;
  EXPECT_EQ(router->ko_mpi_vdec_send_stream(2, &stream, nullptr, 40), 0);
  ko_video_frame_info frame{};
  ko_vdec_stream back{};
  ko_vdec_supplement_info supplement{};
  EXPECT_EQ(router->ko_mpi_vdec_get_frame(2, &frame, &supplement, &back, 50), 0);
  // The test never sets 77 or 2001. They come from the fake, so finding them in the caller's
  // records shows that the results were copied back after the call.
  EXPECT_EQ(back.len, 77u);
  EXPECT_EQ(supplement.supplement_type, 2001u);
  ko_vdec_chn_status status{};
  EXPECT_EQ(router->ko_mpi_vdec_query_status(2, &status), 0);
  EXPECT_EQ(status.reserved, 0u);
  EXPECT_NE(status.status[0], 0u);
  EXPECT_EQ(Journal(), (Entries{"video.send(2,123,0,40)", "video.get_frame(2,50)", "video.query_status(2)"}));
  // Null records: refused by the route that reads them.
  struct Case {
    const char* name;
    std::function<int32_t()> call;
    const char* param;
  };
  // The first case uses channel 9, which was never created, and still gets kNull: the stream is
  // checked before the recorded type is looked up. The other cases use existing channels, as their
  // checks belong to the video or the JPEG route.
  const std::vector<Case> cases = {
      {"send without stream", [&] { return router->ko_mpi_vdec_send_stream(9, nullptr, nullptr, 0); }, "stream"},
      {"JPEG send without output", [&] { return router->ko_mpi_vdec_send_stream(3, &stream, nullptr, 0); },
       "vdec_pic_info"},
      {"video fetch without frame", [&] { return router->ko_mpi_vdec_get_frame(2, nullptr, nullptr, &back, 0); },
       "frame_info"},
      {"video fetch without stream", [&] { return router->ko_mpi_vdec_get_frame(2, &frame, nullptr, nullptr, 0); },
       "stream"},
      {"video status without record", [&] { return router->ko_mpi_vdec_query_status(2, nullptr); }, "status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    EXPECT_EQ(c.call(), kNull);
    EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()), (Strings{std::string("param=") + c.param}));
    // A null record has to be refused before the engine is called, so nothing may be journalled.
    EXPECT_TRUE(Journal().empty());
  }
  // The end of a JPEG stream still needs an output record here.
  stream.end_of_stream = 1;
  EXPECT_EQ(router->ko_mpi_vdec_send_stream(3, &stream, nullptr, 0), kNull);
  // The JPEG fetch passes its records on unchecked.
  Restart();
  EXPECT_EQ(router->ko_mpi_vdec_get_frame(3, nullptr, nullptr, nullptr, 5), 0);
  EXPECT_EQ(Journal(), (Entries{"jpeg.get_frame(3,5)"}));
}

// The table steps and the routes write their lines for the operation that
// runs them, also from inside a route.
TEST_F(VdecManagerTest, LinesNameTheOperationThatRunsTheStep) {
  auto router = Router(5);
  ASSERT_EQ(Create(*router, 2, 96), 0);
  ASSERT_EQ(Create(*router, 3, 26), 0);
  taven_sim::SetDeviceCount(2);
  ko_vdec_stream stream{};
  ko_video_frame_info frame{};
  ko_img_stream_enhance enhance{};
  ko_pic_info pic{};
  const auto site = [](const char* func) { return ovra_test::Site{func, "VdecManager.cpp"}; };
  // Runs a call with device 1 current and switches back, so that the other cases keep working on
  // device 0. Channel 2 exists on device 0 only and does not help a call made this way.
  const auto onDevice1 = [](const std::function<void()>& call) {
    taven_sim::SetCurrentDevice(1);
    call();
    taven_sim::SetCurrentDevice(0);
  };
  // Two kinds of place are expected. Checks made inside a route name the public operation that was
  // called, while failures of a table step name that step: AddChnl, GetType or FindUnusedChnl.
  // Moving a check into a shared helper can therefore change the name in its line.
  ovra_test::ExpectSites({
      {"JPEG send without output", [&] { EXPECT_EQ(router->ko_mpi_vdec_send_stream(3, &stream, nullptr, 0), kNull); },
       taven_sim::kError, "param[vdec_pic_info] is nullptr", site("ko_mpi_vdec_send_stream"), false},
      {"video fetch without frame",
       [&] { EXPECT_EQ(router->ko_mpi_vdec_get_frame(2, nullptr, nullptr, &stream, 0), kNull); }, taven_sim::kError,
       "param[frame_info] is nullptr", site("ko_mpi_vdec_get_frame"), false},
      {"video fetch without stream",
       [&] { EXPECT_EQ(router->ko_mpi_vdec_get_frame(2, &frame, nullptr, nullptr, 0), kNull); }, taven_sim::kError,
       "param[stream] is nullptr", site("ko_mpi_vdec_get_frame"), false},
      {"video status without record", [&] { EXPECT_EQ(router->ko_mpi_vdec_query_status(2, nullptr), kNull); },
       taven_sim::kError, "param[status] is nullptr", site("ko_mpi_vdec_query_status"), false},
      {"precision mode on video",
       [&] { EXPECT_EQ(router->ko_mpi_vdec_set_jpegd_precision_mode(2, KO_JPEGD_PRECISION_MODE_1), kNotSupport); },
       taven_sim::kError,
       "The operation not supported. Reason: chn[2] is vdec channel, The interface "
       "ko_mpi_vdec_set_jpegd_precision_mode is not supported",
       site("ko_mpi_vdec_set_jpegd_precision_mode"), false},
      {"perf interval on video", [&] { EXPECT_EQ(router->ko_mpi_vdec_set_perf_interval(2, 5), kNotSupport); },
       taven_sim::kError,
       "The operation not supported. Reason: chn[2] is vdec channel, The interface ko_mpi_vdec_set_perf_interval is "
       "not supported",
       site("ko_mpi_vdec_set_perf_interval"), false},
      {"bridge decode on video",
       [&] { EXPECT_EQ(router->ko_mpi_jpegd_decode_for_tvl(2, &enhance, &pic, nullptr), kIllegal); },
       taven_sim::kError, "Chn = 2, type = 96, not jpegd channel!\n", site("ko_mpi_jpegd_decode_for_tvl"), false},
      {"bridge destroy on a free entry", [&] { EXPECT_EQ(router->ko_mpi_jpegd_destroy_chn_for_tvl(6), kUnexist); },
       taven_sim::kError, "Chn id 6 not exist or type 2001 error!\n", site("ko_mpi_jpegd_destroy_chn_for_tvl"),
       false},
      {"create on a device without a table", [&] { onDevice1([&] { EXPECT_EQ(Create(*router, 2, 96), kSysError); }); },
       taven_sim::kError, "dev[1] vdec has not been initialized", site("AddChnl"), true},
      {"type of a channel of a device without a table",
       [&] { onDevice1([&] { EXPECT_EQ(router->ko_mpi_vdec_destroy_chn(2), kSysError); }); }, taven_sim::kError,
       "dev[1] vdec has not been initialized", site("GetType"), true},
      {"free number on a device without a table",
       [&] {
         int32_t chn = 0;
         onDevice1([&] { EXPECT_EQ(router->ko_mpi_jpegd_create_chn_for_tvl(&chn, nullptr), kSysError); });
       },
       taven_sim::kError, "dev[1] vdec has not been initialized", site("FindUnusedChnl"), true},
      {"channel number out of range", [&] { EXPECT_EQ(Create(*router, 256, 96), kInvalidChn); }, taven_sim::kError,
       "value [256] for [chan] is invalid. dev[0] chn[256], chn should be [0, 255]", site("AddChnl"), false},
      // Last: the start makes device 1's table.
      {"start whose JPEG share fails",
       [&] {
         // The answer is set for this one start and put back to 0 afterwards, so that the failure
         // stays within the case.
         TheJournal().Answer("jpeg.init", C(0xA005800Cu));
         EXPECT_EQ(router->InitVdec(1), C(0xA005800Cu));
         TheJournal().Answer("jpeg.init", 0);
       },
       taven_sim::kError, "dev[1] init jpegd fail", site("InitVdec"), true},
  });
}

TEST_F(VdecManagerTest, SizeQueriesByPayloadType) {
  ko_pic_buf_attr attr{};
  // Distinct values, so that a swapped argument shows in the journal:
  // video.pic_buf_size(96,64,32,0,1,3) has the type, width, height, a zero the test did not set,
  // bit_width and buf_param.
  attr.width = 64;
  attr.height = 32;
  attr.buf_param = 3;
  attr.bit_width = 1;
  struct Case {
    uint32_t chip;
    int32_t type;
    bool withAttr;
    uint32_t size;
    Entries journal;
    const char* report;  // the one report's code, or null
  };
  // The result is a uint32_t that carries either a size or a refusal, and refusals differ: null
  // attributes and an unknown type give 0, JPEG on chip 8 gives the error code itself. The sizes
  // 2000 and 1000 are the fakes' answers and tell which engine was asked.
  const std::vector<Case> cases = {
      {5, 26, true, 2000, {"jpeg.pic_buf_size(26)"}, nullptr},
      {5, 96, true, 1000, {"video.pic_buf_size(96,64,32,0,1,3)"}, nullptr},
      {5, 26, false, 0, {}, "EN0003"},
      {7, 100, true, 0, {}, "EN0004"},
      {8, 26, true, 0xA0058008u, {}, "EN0004"},
      {8, 265, true, 1000, {"video.pic_buf_size(265,64,32,0,1,3)"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip << " type " << c.type);
    auto router = Router(c.chip);
    EXPECT_EQ(router->ko_vdec_get_pic_buf_size(static_cast<ko_payload_type>(c.type), c.withAttr ? &attr : nullptr),
              c.size);
    EXPECT_EQ(Journal(), c.journal);
    if (c.report != nullptr) {
      EXPECT_EQ(ovra_test::OnlyReport().code, c.report);
    } else {
      EXPECT_TRUE(taven_sim::Reports().empty());
    }
  }
  // The motion-vector buffer: JPEG needs none where it is offered.
  struct Tmv {
    uint32_t chip;
    uint32_t type;
    uint32_t size;
  };
  // For JPEG, 0 is a valid answer on chips 5 and 7, not a failure. Chip 8 and the unsupported type
  // 27 give the error code as the size instead, and 1000 comes from the video fake.
  const Tmv tmvs[] = {{5, 26, 0}, {7, 26, 0}, {8, 26, 0xA0058008u}, {7, 96, 1000}, {5, 27, 0xA0058008u}};
  for (const Tmv& t : tmvs) {
    SCOPED_TRACE(testing::Message() << "tmv chip " << t.chip << " type " << t.type);
    auto router = Router(t.chip);
    EXPECT_EQ(router->VDEC_GetTmvBufferSize(static_cast<ovra::PAYLOAD_TYPE_E>(t.type), 64, 32), t.size);
  }
}

TEST_F(VdecManagerTest, MissingEnginesAreRefusedAndLeaveNumbersFree) {
  // A video engine that is absent and one whose making throws must look the same to callers: the
  // router exists, and each video operation answers kNull.
  for (Made video : {Made::kNone, Made::kThrow}) {
    auto router = Router(5, Made::kFake, video);
    EXPECT_EQ(Create(*router, 3, 96), kNull);
    // Counted straight after the create, before the size queries below run into the same missing
    // engine.
    EXPECT_EQ(taven_sim::CountLogs("[Check][vdecWrapper_]param must not be null."), 1u);
    ko_pic_buf_attr attr{};
    EXPECT_EQ(router->ko_vdec_get_pic_buf_size(KO_PT_H264, &attr), 0xA0058006u);
    EXPECT_EQ(router->VDEC_GetTmvBufferSize(static_cast<ovra::PAYLOAD_TYPE_E>(265), 1, 1), 0xA0058006u);
    // The number stayed free: a JPEG channel takes it.
    EXPECT_EQ(Create(*router, 3, 26), 0);
  }
  // A JPEG manager that threw leaves no video engine either.
  auto router = Router(5, Made::kThrow, Made::kFake);
  EXPECT_EQ(Create(*router, 3, 96), kNull);
}

TEST_F(VdecManagerTest, DeviceInitialisation) {
  auto router = Router(5);
  ASSERT_EQ(Create(*router, 4, 96), 0);
  // A second initialisation keeps the recorded channels.
  EXPECT_EQ(router->InitVdec(0), 0);
  EXPECT_EQ(Create(*router, 4, 96), kExist);
  // The helper cleared the entry of the first start, so this one belongs to the second: starting
  // again keeps the channel table but does pass the call on to the JPEG manager.
  EXPECT_EQ(TheJournal().Count("jpeg.init(0)"), 1u);
  // The two values lie directly outside the valid range of 0 to 1123, one on each side.
  for (int32_t devId : {1124, -1}) {
    SCOPED_TRACE(devId);
    Restart();
    EXPECT_EQ(router->InitVdec(devId), kSysError);
    const std::string reason = "devId[" + std::to_string(devId) + "] should be [0, 1123]";
    EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()),
              (Strings{"value=" + std::to_string(devId), "param=devId", "reason=" + reason}));
  }
  // A failing JPEG initialisation is passed on after its line.
  Restart();
  TheJournal().Answer("jpeg.init", C(0xA005800Cu));
  EXPECT_EQ(router->InitVdec(1), C(0xA005800Cu));
  EXPECT_EQ(taven_sim::CountLogs("dev[1] init jpegd fail"), 1u);
  // JPEG decode offered without its manager: refused as a missing engine.
  auto noJpeg = Router(7, Made::kNone);
  // The helper has already started device 0 and cleared the captures, so the single line counted
  // below comes from this repeated start.
  EXPECT_EQ(noJpeg->InitVdec(0), kNull);
  EXPECT_EQ(taven_sim::CountLogs("[Check][jpegdManager_]param must not be null."), 1u);
}

TEST_F(VdecManagerTest, ImageInformationByPayloadType) {
  // No channel is created in this test: these queries choose their engine by the payload type
  // given in the call, not by a recorded one.
  auto router = Router(5);
  ko_vdec_stream stream{};
  ko_img_info info{};
  ko_pic_info pic{};
  EXPECT_EQ(router->ko_mpi_ovra_get_image_info(KO_PT_JPEG, &stream, &info), 0);
  EXPECT_EQ(router->ko_mpi_ovra_get_image_info(KO_PT_H265, &stream, &info), 0);
  // Neither this call nor the two with a null record appears in the journal below, so the type and
  // the pointers are checked before an engine is called.
  EXPECT_EQ(router->ko_mpi_ovra_get_image_info(static_cast<ko_payload_type>(268), &stream, &info), kNotSupport);
  EXPECT_EQ(router->ko_mpi_ovra_get_image_info(KO_PT_JPEG, nullptr, &info), kNull);
  EXPECT_EQ(router->ko_mpi_ovra_get_image_info(KO_PT_JPEG, &stream, nullptr), kNull);
  // The bridge queries always go to the JPEG manager.
  EXPECT_EQ(router->ko_mpi_ovra_get_image_info_for_tvl(KO_PT_H264, &stream, &info, nullptr), 0);
  EXPECT_EQ(router->ko_mpi_ovra_get_pic_buf_size_for_tvl(KO_PT_H265, &stream, &pic), 0);
  // The bridge entries show the given types 96 and 265 under the JPEG manager: the type is handed
  // over but has no influence on the route.
  EXPECT_EQ(Journal(), (Entries{"jpeg.image_info(26)", "video.image_info(265)", "jpeg.image_info_for_tvl(96)",
                                "jpeg.pic_buf_size_for_tvl(265)"}));
}

}  // namespace
