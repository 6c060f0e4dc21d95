// The encode channel router over recording engines: construction by chip
// type, per-device initialisation, the channel table and its four
// bookkeeping operations, both creates, the bridge prediction, the legacy
// create record and the routing rule of the per-channel operations.
//
// No operation clears a table, so every test builds its own router.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "log_site.h"
#include "venc_manager_support.h"

namespace venc_test {
namespace {

using ovra::VencManager;

// Builds the routers the tests below drive and hides their start-up output. A test picks a chip
// type first, then a router is made over recording engines or over a door that tracks which
// channel numbers an engine holds, then device 0 is initialised, and only then are channels
// created, routed or destroyed. What a test checks is split between the router's table, read with
// GetChnlType, and the fake engines, read through their recorded calls or the door. The start's
// own chip type comes back in the base fixture's TearDown.
class VencManagerTest : public VencTest {
 protected:
  // A router of chip type `chip` with device 0's table made (without a JPEG
  // manager the initialisation refuses after making it).
  std::unique_ptr<Router> Ready(uint32_t chip, bool withJpege = true, bool withVideo = true) {
    // The chip type has to be switched before the router is built, because construction reads it
    // to set the channel limit and to decide whether there is a JPEG manager.
    Chip(chip);
    auto router = std::make_unique<Router>(withJpege, withVideo);
    // The condition groups as (withJpege || chip == 8). Chip type 8 starts without a JPEG manager
    // and answers 0, while on the other types a missing one gives kNullPtr, though the table
    // exists by then.
    EXPECT_EQ(U(router->manager->InitVenc(0)), withJpege || chip == 8 ? 0u : kNullPtr);
    // Tests compare whole lists of log lines and reports, so whatever construction and
    // initialisation wrote must be gone before the router is handed over.
    taven_sim::ResetCaptures();
    return router;
  }
  // A create of a router, with the number it took into its argument.
  struct CreateRoute {
    const char* name;
    // Leaves the channel number in the argument even when the create fails or throws, which lets a
    // caller check that very number afterwards.
    std::function<int32_t(int32_t*)> create;
  };
  // The three creates of `router`: video and JPEG of number 3, and the
  // bridge's of the number it finds.
  static std::vector<CreateRoute> Creates(VencManager& router) {
    // The attributes are static because the returned functions use them after this method has
    // ended. They hold the router by reference, so it must outlive them.
    static const ko_venc_chn_attr h264 = Attr(96);
    static const ko_venc_chn_attr jpeg = Attr(26);
    return {
        {"video create",
         [&router](int32_t* chn) {
           *chn = 3;
           return router.ko_mpi_venc_create_chn(3, &h264, nullptr);
         }},
        {"JPEG create",
         [&router](int32_t* chn) {
           *chn = 3;
           return router.ko_mpi_venc_create_chn(3, &jpeg, nullptr);
         }},
        // A door's JPEG manager takes the number the router found.
        {"bridge create", [&router](int32_t* chn) { return router.ko_mpi_jpege_create_chn_for_tvl(chn, &jpeg); }},
    };
  }
  // A router of chip type 5 over a door that lets destroys through, with
  // device 0 initialised.
  std::unique_ptr<DoorRouter> ReadyDoor() {
    // The chip type comes first, as in Ready. The door is opened before a channel exists, so a
    // destroy in a test is not held up by it.
    Chip(5);
    auto doorRouter = std::make_unique<DoorRouter>();
    doorRouter->door.Open();
    EXPECT_EQ(doorRouter->manager->InitVenc(0), 0);
    return doorRouter;
  }
};

// The table's steps and the routes write their lines for the operation
// that runs them, also from inside a route.
TEST_F(VencManagerTest, LinesNameTheOperationThatRunsTheStep) {
  // Builds the expected origin of a line: the function named as its writer, with the router's
  // source file.
  const auto site = [](const char* func) { return ovra_test::Site{func, "VencManager.cpp"}; };
  const ko_venc_chn_attr h264 = Attr(96);
  const ko_venc_chn_attr jpeg = Attr(26);
  {
    // This router is never initialised, so both creates stop at the missing table. The plain
    // create meets that in AddChnl, the bridge in its search for a free number, and the lines have
    // to name those steps.
    Chip(5);
    Router bare;
    int32_t chn = 0;
    ovra_test::ExpectSites({
        {"create on a device without a table",
         [&] { EXPECT_EQ(U(bare.manager->ko_mpi_venc_create_chn(1, &h264, nullptr)), kSysError); }, taven_sim::kError,
         "dev[0] venc has not been initialized", site("AddChnl"), true},
        {"lowest free number on a device without a table",
         [&] { EXPECT_EQ(U(bare.manager->ko_mpi_jpege_create_chn_for_tvl(&chn, &jpeg)), kSysError); },
         taven_sim::kError, "dev[0] venc has not been initialized", site("FindFreeChn"), true},
    });
  }
  std::unique_ptr<Router> r = Ready(5);
  VencManager& m = *r->manager;
  // Channel 2 is made here so that the second create below collides with it, while entry 7 stays
  // free for the failing delete.
  ASSERT_EQ(m.ko_mpi_venc_create_chn(2, &h264, nullptr), 0);
  ovra_test::ExpectSites({
      {"second create", [&] { EXPECT_EQ(U(m.ko_mpi_venc_create_chn(2, &h264, nullptr)), kExist); },
       taven_sim::kError, "An error occurred on channel resource 2. Reason: dev[0] channel[2] has been created",
       site("AddChnl"), false},
      {"delete of a free entry", [&] { EXPECT_EQ(U(m.DelChnl(7)), kUnexist); }, taven_sim::kError,
       "An error occurred on channel resource 7. Reason: dev[0] channel[7] has not been created", site("DelChnl"),
       false},
      {"set rate control without a record", [&] { EXPECT_EQ(U(m.ko_mpi_venc_set_rc_param(2, nullptr)), kNullPtr); },
       taven_sim::kError, "param[rc_param] is nullptr", site("ko_mpi_venc_set_rc_param"), false},
      {"get rate control without a record", [&] { EXPECT_EQ(U(m.ko_mpi_venc_get_rc_param(2, nullptr)), kNullPtr); },
       taven_sim::kError, "param[rc_param] is nullptr", site("ko_mpi_venc_get_rc_param"), false},
  });
}

// Checks both sides of the limit for each chip type. On type 5 the limit is 256, so 255 is created
// and 256 is refused with the range [0, 255] in the text.
TEST_F(VencManagerTest, LimitsAndMembersByChipType) {
  const struct {
    uint32_t chip;
    int32_t limit;
    bool jpege;
  } cases[] = {{5, 256, true}, {7, 128, true}, {8, 128, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chip " << c.chip);
    std::unique_ptr<Router> r = Ready(c.chip);
    EXPECT_EQ(r->manager->MaxChnNum(), c.limit);
    EXPECT_EQ(r->manager->JpegeSupported(), c.jpege);
    const ko_venc_chn_attr h264 = Attr(96);
    EXPECT_EQ(r->manager->ko_mpi_venc_create_chn(c.limit - 1, &h264, nullptr), 0);
    EXPECT_EQ(U(r->manager->ko_mpi_venc_create_chn(c.limit, &h264, nullptr)), kInvalidChn);
    const std::string reason = "dev[0] Chn[" + std::to_string(c.limit) + "], chn should be [0, " +
                               std::to_string(c.limit - 1) + "]";
    // A refused create writes more than one line: the first comes from the range test of the table
    // and the last from the create itself, which adds the payload type and the code.
    EXPECT_EQ(Errors().front(), "value [" + std::to_string(c.limit) + "] for [chan] is invalid. " + reason);
    EXPECT_EQ(KeyValues(taven_sim::FindReports("EN0001").at(0)),
              (Names{"value=" + std::to_string(c.limit), "param=chan", "reason=" + reason}));
    EXPECT_EQ(Errors().back(), "create chn id " + std::to_string(c.limit) + " fail, chn type = 96, ret = 0xa0088002!\n");
    EXPECT_EQ(TagOf(LastErrorLine()), "OVRA");
  }
}

// Device 0 has no table here, which would give kSysError. Getting kNotSupport instead shows that
// the JPEG refusal of chip type 8 comes before the table is looked at.
TEST_F(VencManagerTest, ChipType8RefusesJpegBeforeTheTable) {
  Chip(8);
  Router r;  // device 0 not initialised
  const ko_venc_chn_attr jpeg = Attr(26);
  EXPECT_EQ(U(r.manager->ko_mpi_venc_create_chn(3, &jpeg, nullptr)), kNotSupport);
  EXPECT_EQ(Errors(), Names{"The operation not supported. Reason: The interface ko_mpi_venc_create_chn is not "
                            "supported"});
  EXPECT_EQ(TagOf(LastErrorLine()), "JPEGE");
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()),
            Names{"reason=The interface ko_mpi_venc_create_chn is not supported"});

  // The bridge operations refuse with a log line alone, whereas the plain create above also files
  // a report. Clearing the captures first is what lets the empty report list below prove it.
  taven_sim::ResetCaptures();
  int32_t chn = 0;
  EXPECT_EQ(U(r.manager->ko_mpi_jpege_create_chn_for_tvl(&chn, &jpeg)), kNotSupport);
  EXPECT_EQ(Errors(), Names{"the interface ko_mpi_jpege_create_chn_for_tvl is not supported! \n"});
  ko_video_frame_info frame{};
  ko_venc_jpeg_param param{};
  uint32_t size = 0;
  EXPECT_EQ(U(r.manager->ko_mpi_venc_get_jpege_predicted_size_for_tvl(&frame, &param, &size)), kNotSupport);
  EXPECT_EQ(Errors().back(), "the interface ko_mpi_venc_get_jpege_predicted_size_for_tvl is not supported! \n");
  EXPECT_TRUE(taven_sim::Reports().empty());
  EXPECT_TRUE(r.jpege->Calls().empty());

  // Initialisation succeeds although no JPEG manager is started, and a video channel works as
  // usual. The fake handed to the seams records nothing at all on this chip type.
  ASSERT_EQ(r.manager->InitVenc(0), 0);
  EXPECT_TRUE(r.jpege->Calls().empty()) << "no JPEG manager on chip type 8";
  const ko_venc_chn_attr h264 = Attr(96);
  EXPECT_EQ(r.manager->ko_mpi_venc_create_chn(3, &h264, nullptr), 0);
  EXPECT_EQ(r.video->Chns(), std::vector<int32_t>{3});
}

TEST_F(VencManagerTest, UninitialisedDevice) {
  Chip(5);
  Router r;
  const ko_venc_chn_attr attr = Attr(26);
  EXPECT_EQ(U(r.manager->ko_mpi_venc_create_chn(1, &attr, nullptr)), kSysError);
  EXPECT_EQ(Errors().front(), "dev[0] venc has not been initialized");
  EXPECT_EQ(ReportCodes(), Names{"EN9999"});
  int32_t chn = 4;
  EXPECT_EQ(U(r.manager->ko_mpi_jpege_create_chn_for_tvl(&chn, &attr)), kSysError);
  // The search fails before a number is found, so the caller's value is left as it was.
  EXPECT_EQ(chn, 4);
  // Another device's start does not make this one's table.
  ASSERT_EQ(r.manager->InitVenc(1), 0);
  // Tables are kept per device and the current device is still 0, so a table for device 1 does not
  // help this create.
  EXPECT_EQ(U(r.manager->ko_mpi_venc_create_chn(1, &attr, nullptr)), kSysError);
  // The refused creates never got as far as the JPEG manager; the one call it saw is the start of
  // device 1.
  EXPECT_EQ(r.jpege->Calls(), Names{"init 1"});
}

TEST_F(VencManagerTest, InitVencRows) {
  Chip(5);
  {
    Router r;
    taven_sim::ResetCaptures();
    // 1124 is the first number past the range [0, 1123] and -1 the last one before it. Both are
    // refused before the JPEG manager is asked to start.
    EXPECT_EQ(U(r.manager->InitVenc(1124)), kSysError);
    EXPECT_EQ(Errors(), Names{"value [1124] for [devId] is invalid. devId[1124] should be [0, 1123]"});
    EXPECT_EQ(U(r.manager->InitVenc(-1)), kSysError);
    EXPECT_TRUE(r.jpege->Calls().empty());

    taven_sim::ResetCaptures();
    // The code of a failing JPEG start is passed on unchanged, and the router adds a line and a
    // report of its own.
    r.jpege->initAnswer = static_cast<int32_t>(0xA008800Cu);
    EXPECT_EQ(U(r.manager->InitVenc(2)), 0xA008800Cu);
    EXPECT_EQ(Errors(), Names{"dev[2] init jpege fail"});
    EXPECT_EQ(TagOf(LastErrorLine()), "WRAP");
    EXPECT_EQ(ReportCodes(), Names{"EN9999"});

    // The channel table cannot be made: the start refuses before the JPEG
    // share, and a later start makes the table.
    if (ovra_test::AllocationFaultsAvailable()) {
      r.jpege->initAnswer = 0;
      taven_sim::ResetCaptures();
      // Arm the fault directly before the call, since an allocation made in between would use it
      // up. Index 0 stands for the next allocation, here the one for the channel table.
      ovra_test::FailNthAllocation(0);
      EXPECT_EQ(U(r.manager->InitVenc(3)), 0xA008800Cu);
      EXPECT_TRUE(ovra_test::DisarmAllocationFault());
      EXPECT_EQ(Errors(), (Names{"Make shared failed", "dev[3] init venc attr fail"}));
      EXPECT_EQ(ReportCodes(), Names{"EN9999"});
      // Only the earlier start of device 2 is recorded: when the table cannot be made, the start
      // of device 3 ends before it reaches the JPEG manager.
      EXPECT_EQ(r.jpege->Calls(), (Names{"init 2"}));
      // The failed attempt leaves nothing behind that blocks the device, so the same call now
      // makes the table and starts the JPEG manager.
      EXPECT_EQ(U(r.manager->InitVenc(3)), 0u);
    }
  }
  {
    // Without a JPEG manager the start writes one line and returns kNullPtr but files no report,
    // unlike a JPEG start that fails.
    Router r(false);
    taven_sim::ResetCaptures();
    EXPECT_EQ(U(r.manager->InitVenc(0)), kNullPtr);
    EXPECT_EQ(Errors(), Names{"[Check][jpegeManager_]param must not be null."});
    EXPECT_NE(LastErrorLine().find("[T2] "), std::string::npos);
    EXPECT_TRUE(taven_sim::Reports().empty());
  }
}

// An exception from the first factory is caught inside the constructor and logged. The second
// factory is then not run, so the router lives on with neither engine.
TEST_F(VencManagerTest, FailedMakingLeavesMembersEmpty) {
  Chip(7);
  ovra::VencManagerSeams seams;
  seams.makeJpegeManager = []() -> std::shared_ptr<ovra::JpegeManager> { throw std::runtime_error("no memory"); };
  bool videoMade = false;
  seams.makeVencWrapper = [&]() -> std::shared_ptr<ovra::IVencWrapper> {
    videoMade = true;
    return std::make_shared<FakeVideo>();
  };
  VencManager m(seams);
  EXPECT_EQ(Errors(), Names{"Make shared failed"});
  EXPECT_FALSE(videoMade) << "the guard ends Init";
  // Support and limit follow from the chip type alone, so they hold even though no engine was
  // made.
  EXPECT_TRUE(m.JpegeSupported());
  EXPECT_EQ(m.MaxChnNum(), 128);
  EXPECT_EQ(U(m.InitVenc(0)), kNullPtr);
  // The table was made before the missing manager was found.
  taven_sim::ResetCaptures();
  const ko_venc_chn_attr h264 = Attr(265);
  // The create takes entry 0 in the table, finds no video engine and gives the entry back. A
  // missing table would have answered kSysError instead.
  EXPECT_EQ(U(m.ko_mpi_venc_create_chn(0, &h264, nullptr)), kNullPtr);
  EXPECT_EQ(Errors(), Names{"[Check][vencWrapper_]param must not be null."});
  int32_t type = 0;
  // The query answers 0 for a free entry as well and reports type 2001 for it, so the type, not
  // the return code, tells whether a channel is recorded.
  EXPECT_EQ(m.GetChnlType(0, type), 0);
  EXPECT_EQ(type, 2001) << "the entry is free again";
}

TEST_F(VencManagerTest, CreatesRecordAndFreeTheirEntries) {
  std::unique_ptr<Router> r = Ready(5);
  VencManager& m = *r->manager;
  const ko_venc_chn_attr jpeg = Attr(26);
  const ko_venc_chn_attr h264 = Attr(96);
  ASSERT_EQ(m.ko_mpi_venc_create_chn(5, &h264, nullptr), 0);
  // The order shows that the entry is recorded in the table before the engine's create begins.
  // That is why a failing engine has to release it again.
  EXPECT_EQ(LogMessages(taven_sim::kInfo), (Names{"dev 0 Chn id = 5, type = 96, add!\n", "start to create chan\n"}));
  // The number is what collides, not the payload type: a JPEG create of 5 is refused because a
  // video channel has it.
  EXPECT_EQ(U(m.ko_mpi_venc_create_chn(5, &jpeg, nullptr)), kExist);
  EXPECT_EQ(Errors().front(),
            "An error occurred on channel resource 5. Reason: dev[0] channel[5] has been created");
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), (Names{"channel=5", "reason=dev[0] channel[5] has been created"}));
  // The refused JPEG create stopped at the table, so the manager has seen nothing but its start.
  EXPECT_EQ(r->jpege->Calls(), Names{"init 0"});
  int32_t type = 0;
  ASSERT_EQ(m.GetChnlType(5, type), 0);
  EXPECT_EQ(type, 96) << "the first channel stays";

  // A failing engine frees the entry: the number can be taken again at once.
  r->jpege->answer = static_cast<int32_t>(0xA008800Cu);
  // The engine's own code reaches the caller, and the entry taken for the call is free again
  // afterwards, as type 2001 shows.
  EXPECT_EQ(U(m.ko_mpi_venc_create_chn(6, &jpeg, nullptr)), 0xA008800Cu);
  ASSERT_EQ(m.GetChnlType(6, type), 0);
  EXPECT_EQ(type, 2001);
  r->jpege->answer = 0;
  int stream = 0;
  void* streamPtr = &stream;
  EXPECT_EQ(m.ko_mpi_venc_create_chn(6, &jpeg, &streamPtr), 0);
  // The failed create is on the list too, since the fake records before it answers. The last entry
  // proves that the stream pointer was handed on and not dropped.
  EXPECT_EQ(r->jpege->Calls(), (Names{"init 0", "create 6", "create 6 stream"}));

  // Deleting frees a number for the next create.
  ASSERT_EQ(m.DelChnl(5), 0);
  EXPECT_EQ(U(m.DelChnl(5)), kUnexist);
  EXPECT_EQ(Errors().back(), "An error occurred on channel resource 5. Reason: dev[0] channel[5] has not been created");
  // A deleted number carries nothing over from its earlier life: 5 was a video channel and can now
  // become a JPEG one.
  EXPECT_EQ(m.ko_mpi_venc_create_chn(5, &jpeg, nullptr), 0);

  // A type outside the three.
  taven_sim::ResetCaptures();
  const ko_venc_chn_attr other = Attr(1);
  EXPECT_EQ(U(m.ko_mpi_venc_create_chn(9, &other, nullptr)), kNotSupport);
  EXPECT_EQ(Errors().front(), "The operation not supported. Reason: dev[0] Chn[9], input para type[1] error, "
                              "supported type : 26 or 96 or 265");
  EXPECT_EQ(ReportCodes(), Names{"EN0004"});
}

// With no video engine, the create records the entry first and notices the gap afterwards, so it
// must undo the record before it returns kNullPtr.
TEST_F(VencManagerTest, MissingEnginesFreeTheEntry) {
  std::unique_ptr<Router> r = Ready(5, true, false);
  const ko_venc_chn_attr h265 = Attr(265);
  EXPECT_EQ(U(r->manager->ko_mpi_venc_create_chn(2, &h265, nullptr)), kNullPtr);
  EXPECT_EQ(Errors().back(), "[Check][vencWrapper_]param must not be null.");
  int32_t type = 0;
  ASSERT_EQ(r->manager->GetChnlType(2, type), 0);
  EXPECT_EQ(type, 2001);
}

// Whatever 32-bit payload type a caller writes, only 26, 96 and 265 are
// recorded: every other value is refused before an engine is asked, and the
// number stays free for a channel of a known type.
TEST_F(VencManagerTest, CreatesRefuseEveryOtherPayloadValue) {
  std::unique_ptr<Router> r = Ready(5);
  VencManager& m = *r->manager;
  const ko_venc_chn_attr h264 = Attr(96);
  // The values sit around and far from the known ones. 2001 matters most: it is what a free entry
  // reports, so a channel recorded with it could not be told from no channel.
  for (const uint32_t raw : {0u, 1u, 27u, 2001u, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(raw);
    taven_sim::ResetCaptures();
    const ko_venc_chn_attr other = Attr(raw);
    EXPECT_EQ(U(m.ko_mpi_venc_create_chn(9, &other, nullptr)), kNotSupport);
    const Names errors = Errors();
    ASSERT_FALSE(errors.empty());
    // The text shows the type as a signed number, so 0xFFFFFFFE appears as -2 and 0xFFFFFFFF as
    // -1.
    EXPECT_EQ(errors.front(), "The operation not supported. Reason: dev[0] Chn[9], input para type[" +
                                  std::to_string(static_cast<int32_t>(raw)) + "] error, supported type : 26 or 96 or 265");
    EXPECT_EQ(ReportCodes(), Names{"EN0004"});
    // The table operation refuses the value by itself, so a caller that skips the create gets the
    // same protection.
    EXPECT_EQ(U(m.AddChnl(9, static_cast<int32_t>(raw))), kNotSupport);
    int32_t type = 0;
    ASSERT_EQ(m.GetChnlType(9, type), 0);
    EXPECT_EQ(type, 2001) << "nothing recorded";
  }
  EXPECT_TRUE(r->video->Chns().empty()) << "no engine was asked";
  EXPECT_EQ(r->jpege->Calls(), Names{"init 0"});
  EXPECT_EQ(m.ko_mpi_venc_create_chn(9, &h264, nullptr), 0) << "the number stayed free";
}

// Each call passes arguments that would fail several tests at once, so the code that comes back
// names the test that runs first. The faults are then removed one by one, from the device look-up
// down to the missing table.
TEST_F(VencManagerTest, AddChnlTestsDeviceRangeTypeAndTableInThatOrder) {
  Chip(7);
  Router r;  // no table yet
  VencManager& m = *r.manager;
  taven_sim::FailCalls("rtGetDevice", 1, 1);
  // Both the number 500 and the type 1 are wrong as well, yet the failed device look-up decides
  // the answer.
  EXPECT_EQ(U(m.AddChnl(500, 1)), kSysError) << "no current device";
  taven_sim::ResetCaptures();
  // With the device known, 500 is outside [0, 127] and wins over the bad type. In the next call 3
  // is in range, so the type is refused, and after that only the missing table is left.
  EXPECT_EQ(U(m.AddChnl(500, 1)), kInvalidChn);
  EXPECT_EQ(U(m.AddChnl(3, 1)), kNotSupport);
  EXPECT_EQ(U(m.AddChnl(3, 26)), kSysError);
  EXPECT_EQ(ReportCodes(), (Names{"EN0001", "EN0004", "EN9999"}));
  ASSERT_EQ(m.InitVenc(0), 0);
  EXPECT_EQ(m.AddChnl(3, 26), 0);
  // The delete and the query test no type.
  taven_sim::ResetCaptures();
  int32_t type = 0;
  // 128 is the first number past the range of chip type 7. The query and the delete share the
  // range test with the add.
  EXPECT_EQ(U(m.GetChnlType(128, type)), kInvalidChn);
  EXPECT_EQ(U(m.DelChnl(-1)), kInvalidChn);
  EXPECT_EQ(m.GetChnlType(3, type), 0);
  EXPECT_EQ(type, 26);
}

TEST_F(VencManagerTest, BridgeCreateTakesTheLowestFreeNumber) {
  std::unique_ptr<Router> r = Ready(7);
  VencManager& m = *r->manager;
  const ko_venc_chn_attr h264 = Attr(96);
  const ko_venc_chn_attr jpeg = Attr(26);
  // Taking 0 and 2 leaves a gap at 1, which tells a search for the lowest free number from one
  // that continues after the highest.
  ASSERT_EQ(m.ko_mpi_venc_create_chn(0, &h264, nullptr), 0);
  ASSERT_EQ(m.ko_mpi_venc_create_chn(2, &jpeg, nullptr), 0);
  taven_sim::ResetCaptures();
  // The value going in is not a request: -5 is ignored and overwritten with the number found.
  int32_t chn = -5;
  ASSERT_EQ(m.ko_mpi_jpege_create_chn_for_tvl(&chn, &jpeg), 0);
  EXPECT_EQ(chn, 1);
  EXPECT_EQ(LogMessages(taven_sim::kInfo), Names{"dev 0 find chn id 1 !\n"});
  EXPECT_EQ(r->jpege->Calls().back(), "bridge create 1");

  // A failed engine create frees the number it took.
  r->jpege->answer = static_cast<int32_t>(0xA0088010u);
  chn = 0;
  // Numbers 0, 1 and 2 are in use, so this create takes 3, the engine refuses, and 3 is released
  // again.
  EXPECT_EQ(U(m.ko_mpi_jpege_create_chn_for_tvl(&chn, &jpeg)), 0xA0088010u);
  EXPECT_EQ(Errors().back(), "create chn 3 fail.\n");
  int32_t type = 0;
  ASSERT_EQ(m.GetChnlType(3, type), 0);
  EXPECT_EQ(type, 2001);
  r->jpege->answer = 0;

  // Fills 3 to 127, which together with 0, 1 and 2 makes all 128 entries. The first step would
  // fail if the refused create above had kept number 3.
  for (int32_t i = 3; i < 128; ++i) ASSERT_EQ(m.AddChnl(i, 265), 0);
  taven_sim::ResetCaptures();
  chn = 77;
  // A full table answers kUnexist, and the text quotes the value the caller passed in, 77, because
  // no number was found to put there.
  EXPECT_EQ(U(m.ko_mpi_jpege_create_chn_for_tvl(&chn, &jpeg)), kUnexist);
  EXPECT_EQ(chn, 77) << "untouched";
  EXPECT_EQ(Errors(), Names{"An error occurred on channel resource 77. Reason: dev[0] all channels are being used"});
  EXPECT_EQ(KeyValues(ovra_test::OnlyReport()), (Names{"channel=77", "reason=dev[0] all channels are being used"}));
}

TEST_F(VencManagerTest, BridgeCreateRefusals) {
  std::unique_ptr<Router> r = Ready(5);
  VencManager& m = *r->manager;
  int32_t chn = 0;
  const ko_venc_chn_attr h264 = Attr(96);
  // The bridge makes JPEG channels only, so a video payload is refused as an illegal parameter,
  // with a line but no report.
  EXPECT_EQ(U(m.ko_mpi_jpege_create_chn_for_tvl(&chn, &h264)), kIllegal);
  EXPECT_EQ(Errors(), Names{"payload type can not support 96"});
  EXPECT_TRUE(taven_sim::Reports().empty());

  taven_sim::ResetCaptures();
  // Both pointers are null, so the one named in the line is the one tested first.
  EXPECT_EQ(U(m.ko_mpi_jpege_create_chn_for_tvl(nullptr, nullptr)), kNullPtr);
  EXPECT_EQ(Errors(), Names{"param[attr] is nullptr"}) << "the router names attr first, the JPEG manager chn";
  EXPECT_EQ(TagOf(LastErrorLine()), "VENC");

  // Without a JPEG manager the number it took is given back.
  std::unique_ptr<Router> bare = Ready(5, false);
  taven_sim::ResetCaptures();
  const ko_venc_chn_attr jpeg = Attr(26);
  // This router has an empty table, so the bridge takes number 0 before it misses the JPEG
  // manager. Reading entry 0 afterwards shows that it was released.
  EXPECT_EQ(U(bare->manager->ko_mpi_jpege_create_chn_for_tvl(&chn, &jpeg)), kNullPtr);
  EXPECT_EQ(Errors(), Names{"[Check][jpegeManager_]param must not be null."});
  int32_t type = 0;
  ASSERT_EQ(bare->manager->GetChnlType(0, type), 0);
  EXPECT_EQ(type, 2001);
}

// Each device look-up of a destroy failing in turn: a destroy that answers
// 0 has freed the number at once; one that fails leaves it recorded for a
// repeated destroy, which frees it. Either way the number can be taken again.
TEST_F(VencManagerTest, ADestroyWhoseDeviceLookUpFailsLeavesTheNumberToTakeAgain) {
  Chip(5);
  // Type 96 goes to the door's video engine and 26 to its JPEG manager, so both destroy paths run
  // through the same four positions of the fault.
  for (const uint32_t payload : {96u, 26u}) {
    DoorRouter doorRouter;
    ovra_test::DestroyDoor& door = doorRouter.door;
    VencManager& router = *doorRouter.manager;
    door.Open();
    ASSERT_EQ(router.InitVenc(0), 0);
    const ko_venc_chn_attr attr = Attr(payload);
    for (int skip = 0; skip < 4; ++skip) {
      SCOPED_TRACE(testing::Message() << "payload " << payload << ", look-up " << skip << " fails");
      ASSERT_EQ(router.ko_mpi_venc_create_chn(3, &attr, nullptr), 0);
      // The fault lets `skip` look-ups pass and then fails a single one. It is armed after the
      // create so that only look-ups of the destroy count.
      taven_sim::FailCalls("rtGetDevice", 1, 107001, skip);
      const uint32_t first = U(router.ko_mpi_venc_destroy_chn(3));
      // If the destroy made fewer look-ups than `skip`, the fault is still waiting and would hit
      // the calls that follow.
      taven_sim::ClearFaults();
      if (first != 0) {
        EXPECT_EQ(first, kSysError);
        EXPECT_EQ(router.ko_mpi_venc_destroy_chn(3), 0);
      }
      // Table and engine must agree: the door has let go of the channel, and the create that
      // follows shows that the table has too.
      EXPECT_FALSE(door.Holds(3));
      EXPECT_EQ(router.ko_mpi_venc_create_chn(3, &attr, nullptr), 0) << "the number is free";
      EXPECT_EQ(router.ko_mpi_venc_destroy_chn(3), 0);
    }
  }
}

// Each device look-up of a create failing in turn: a create that answers 0
// made a channel that its destroy reaches; one that fails leaves the number
// free and the engine without a channel.
TEST_F(VencManagerTest, ACreateWhoseDeviceLookUpFailsLeavesAChannelOrAFreeNumber) {
  const std::unique_ptr<DoorRouter> doorRouter = ReadyDoor();
  ovra_test::DestroyDoor& door = doorRouter->door;
  VencManager& router = *doorRouter->manager;
  for (const CreateRoute& route : Creates(router)) {
    for (int skip = 0; skip < 3; ++skip) {
      SCOPED_TRACE(testing::Message() << route.name << ", look-up " << skip << " fails");
      // A bridge create whose search never ran leaves this 0, and the checks below then look at
      // number 0, which is free in each round.
      int32_t chn = 0;
      taven_sim::FailCalls("rtGetDevice", 1, 107001, skip);
      const uint32_t created = U(route.create(&chn));
      taven_sim::ClearFaults();
      if (created == 0) {
        // A create may answer 0 although a look-up failed. The channel must then be in the table,
        // since the destroy finds its engine through it.
        EXPECT_EQ(router.ko_mpi_venc_destroy_chn(chn), 0) << "the channel is recorded";
      } else {
        EXPECT_EQ(created, kSysError);
      }
      EXPECT_FALSE(door.Holds(chn));
      ASSERT_EQ(route.create(&chn), 0) << "the number is free";
      EXPECT_EQ(router.ko_mpi_venc_destroy_chn(chn), 0);
    }
  }
}

// An engine's create that ends by an exception (its host memory running
// out) lets the exception go on and leaves the number free: a create of it
// reaches the engine and answers 0, and its destroy answers 0.
TEST_F(VencManagerTest, ACreateEndedByAnExceptionLeavesTheNumberFree) {
  const std::unique_ptr<DoorRouter> doorRouter = ReadyDoor();
  ovra_test::DestroyDoor& door = doorRouter->door;
  VencManager& router = *doorRouter->manager;
  for (const CreateRoute& route : Creates(router)) {
    SCOPED_TRACE(route.name);
    int32_t chn = -1;
    door.FailNextCreate();
    EXPECT_THROW(route.create(&chn), std::bad_alloc);
    // Starting from -1, this shows that the number was written before the engine threw, so the
    // checks below look at the right one.
    ASSERT_GE(chn, 0);
    EXPECT_FALSE(door.Holds(chn));
    const int32_t taken = chn;
    ASSERT_EQ(route.create(&chn), 0) << "the number is free";
    // For the bridge this is the real test: if entry 0 had stayed taken, the second create would
    // still answer 0 but bring back number 1. The other two routes would be refused with kExist
    // instead.
    EXPECT_EQ(chn, taken);
    EXPECT_TRUE(door.Holds(chn));
    EXPECT_EQ(router.ko_mpi_venc_destroy_chn(chn), 0);
    EXPECT_FALSE(door.Holds(chn));
  }
}

// Each host allocation of a JPEG channel's create failing in turn, through
// the router's create and through the bridge, over the JPEG manager and its
// processor: the create answers a code or ends by the exception, and either
// way the number is free again: a create of the same number answers 0, and
// its destroy 0. The bridge passes its attribute to the processor unchecked:
// one whose size gives no output buffer is refused there with a line whose
// text needs host memory, and a create then ends by the exception.
TEST_F(VencManagerTest, EachAllocationOfAJpegCreateFailingInTurnLeavesTheNumberFree) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  // The processor is made before any fault is armed and shared by the functions below, so the
  // sweep covers the allocations of a create and not those of setting up.
  std::shared_ptr<Ovra::Jpege::JpegeProcessor> processor = Ovra::Jpege::JpegeProcessor::CreateJpegeProcessor();
  ASSERT_TRUE(processor);
  ovra::VencManagerSeams seams;
  seams.makeJpegeManager = [processor] {
    return std::make_shared<ovra::JpegeManager>([processor] { return processor; });
  };
  seams.makeVencWrapper = [] { return std::make_shared<FakeVideo>(); };
  VencManager router(seams);
  ASSERT_EQ(router.InitVenc(0), 0);
  // The buffer size is 2 * 64 * 48 * 3 / 2 = 9216 bytes, twice the 4608 bytes that a 64 by 48
  // picture takes at one and a half bytes a pixel.
  const ko_venc_chn_attr pooled = Attr(26, 64, 48, 2 * 64 * 48 * 3 / 2);
  // A picture of 0 by 0 with a buffer size of 4096 passes the bridge and is turned down by the
  // processor, which opens the path where writing the refusal itself allocates.
  const ko_venc_chn_attr noFrame = Attr(26, 0, 0, 4096);
  const struct {
    const char* name;
    const ko_venc_chn_attr* attr;  // of the swept create; the next one takes `pooled`
    bool refused;                  // the swept create is refused when no allocation fails
    std::function<int32_t(int32_t*, const ko_venc_chn_attr&)> create;  // the number it took into its argument
  } routes[] = {
      {"create", &pooled, false,
       [&](int32_t* chn, const ko_venc_chn_attr& attr) {
         *chn = 7;
         return router.ko_mpi_venc_create_chn(7, &attr, nullptr);
       }},
      {"bridge create", &pooled, false,
       [&](int32_t* chn, const ko_venc_chn_attr& attr) { return router.ko_mpi_jpege_create_chn_for_tvl(chn, &attr); }},
      {"bridge create refused by the processor", &noFrame, true,
       [&](int32_t* chn, const ko_venc_chn_attr& attr) { return router.ko_mpi_jpege_create_chn_for_tvl(chn, &attr); }},
  };
  int thrown = 0;
  for (const auto& route : routes) {
    // Moves the failing allocation one further each round. The loop normally ends at the break
    // below, once a create finishes before the fault is reached; 300 is only an upper bound.
    for (int n = 0; n < 300; ++n) {
      SCOPED_TRACE(testing::Message() << route.name << ", allocation " << n << " fails");
      int32_t chn = -1;
      int32_t ret = 0;
      bool threw = false;
      // The trace message above allocates too, so the fault is armed after it and taken off right
      // after the create, before the checks allocate.
      ovra_test::FailNthAllocation(n);
      try {
        ret = route.create(&chn, *route.attr);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      const bool fired = ovra_test::DisarmAllocationFault();
      ASSERT_GE(chn, 0);
      // An allocation may fail inside a create that still answers 0. Such a channel is a full one
      // and has to be destroyed, or the next round would find the number taken.
      if (!threw && ret == 0) {
        ASSERT_EQ(router.ko_mpi_venc_destroy_chn(chn), 0);
      } else {
        if (threw) ++thrown;
        const int32_t taken = chn;
        // The retry uses `pooled` even on the refused route, because `noFrame` would be turned
        // down again and say nothing about the number.
        ASSERT_EQ(route.create(&chn, pooled), 0) << "the number is free";
        EXPECT_EQ(chn, taken);
        ASSERT_EQ(router.ko_mpi_venc_destroy_chn(chn), 0);
      }
      // An unfired fault means the create ran undisturbed, so its answer must be the route's
      // normal one: 0 for the first two and a refusal for the third.
      if (!fired) {
        EXPECT_EQ(ret != 0, route.refused);
        break;
      }
    }
  }
  // Guards the test itself: if each failure had been turned into a code, the exception path would
  // not have been exercised.
  EXPECT_GT(thrown, 0) << "no create ended by the exception";
}

// Starting a device again keeps its existing table, so number 9 stays taken. The JPEG manager is
// nevertheless started a second time.
TEST_F(VencManagerTest, RecordsSurviveANewStart) {
  std::unique_ptr<Router> r = Ready(5);
  const ko_venc_chn_attr jpeg = Attr(26);
  ASSERT_EQ(r->manager->ko_mpi_venc_create_chn(9, &jpeg, nullptr), 0);
  ASSERT_EQ(r->manager->InitVenc(0), 0);
  EXPECT_EQ(U(r->manager->ko_mpi_venc_create_chn(9, &jpeg, nullptr)), kExist);
  EXPECT_EQ(r->jpege->Calls(), (Names{"init 0", "create 9", "init 0"}));
}

TEST_F(VencManagerTest, LegacyCreateRecord) {
  std::unique_ptr<Router> r = Ready(5);
  for (uint32_t type : {96u, 265u}) {
    SCOPED_TRACE(type);
    ko_venc_chn_attr attr{};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&attr);
    // Each byte gets a value from its position, so a field copied to the wrong offset shows up in
    // the comparison. The type is written afterwards because the fill would leave an unsupported
    // payload there.
    for (size_t i = 0; i < sizeof(attr); ++i) bytes[i] = static_cast<uint8_t>(i + 1);
    SetRaw(attr.venc_attr.type, type);
    // Channel 10 is still recorded in the second round, so the other type needs a number of its
    // own.
    const int32_t chn = type == 96 ? 10 : 11;
    ASSERT_EQ(r->manager->ko_mpi_venc_create_chn(chn, &attr, nullptr), 0);
    const std::vector<uint8_t> record = r->video->Records().back();
    ASSERT_EQ(record.size(), 116u);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 40), std::vector<uint8_t>(bytes, bytes + 40));
    // The record is 116 bytes long: 0 to 39 and 60 to 115 match the attribute at the same offsets,
    // and 40 to 59 are zero. The fill put 41 to 60 into that stretch of the source, so zeros there
    // cannot have been copied.
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 40, record.begin() + 60), std::vector<uint8_t>(20, 0));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 60, record.end()), std::vector<uint8_t>(bytes + 60, bytes + 116));
  }
}

// The prediction reads no table, so it works on a router whose devices were never initialised. The
// fake passes the call on to the real JPEG manager, which makes the size checked here a computed
// one.
TEST_F(VencManagerTest, PredictionNeedsNoChannelOrStart) {
  Chip(5);
  ovra::VencManagerSeams seams;
  seams.makeJpegeManager = [] { return std::make_shared<FakeJpege>(); };
  seams.makeVencWrapper = [] { return std::make_shared<FakeVideo>(); };
  VencManager m(seams);  // no device initialised
  ko_video_frame_info frame{};
  frame.v_frame = Frame(1920, 1080, 1);
  ko_venc_jpeg_param param{};
  param.qfactor = 100;
  uint32_t size = 0;
  EXPECT_EQ(m.ko_mpi_venc_get_jpege_predicted_size_for_tvl(&frame, &param, &size), 0);
  EXPECT_EQ(size, 4194304u);
  ovra::IVencTvlWrapper& bridge = m;
  // Cleared so that the second result cannot be left over from the first call, as both expect the
  // same value.
  size = 0;
  EXPECT_EQ(bridge.ko_mpi_venc_get_jpege_predicted_size_for_tvl(&frame, &param, &size), 0);
  EXPECT_EQ(size, 4194304u);
  EXPECT_TRUE(Errors().empty());

  const struct {
    const ko_video_frame_info* frame;
    const ko_venc_jpeg_param* param;
    uint32_t* size;
    const char* name;
  } nulls[] = {{nullptr, &param, nullptr, "frame"}, {&frame, nullptr, nullptr, "jpegeParam"}, {&frame, &param, nullptr, "size"}};
  for (const auto& c : nulls) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(U(bridge.ko_mpi_venc_get_jpege_predicted_size_for_tvl(c.frame, c.param, c.size)), kNullPtr);
    EXPECT_EQ(Errors(), Names{"param[" + std::string(c.name) + "] is nullptr"});
    EXPECT_EQ(TagOf(LastErrorLine()), "VENC");
  }
  // The bridge create is reachable through the second base too.
  ASSERT_EQ(m.InitVenc(0), 0);
  int32_t chn = 0;
  const ko_venc_chn_attr jpeg = Attr(26);
  EXPECT_EQ(bridge.ko_mpi_jpege_create_chn_for_tvl(&chn, &jpeg), 0);
  // The router overrides the bridge's create but not its destroy, so this call gets the
  // interface's own refusal and the channel stays recorded.
  EXPECT_EQ(bridge.ko_mpi_jpege_destroy_chn_for_tvl(chn), static_cast<int32_t>(kNotSupport)) << "kept default";
}

TEST_F(VencManagerTest, RoutingRule) {
  std::unique_ptr<Router> r = Ready(5);
  VencManager& m = *r->manager;
  const ko_venc_chn_attr jpeg = Attr(26);
  const ko_venc_chn_attr h264 = Attr(96);
  ASSERT_EQ(m.ko_mpi_venc_create_chn(1, &jpeg, nullptr), 0);
  ASSERT_EQ(m.ko_mpi_venc_create_chn(2, &h264, nullptr), 0);
  // The two flags say whether the operation exists for JPEG channels and for video channels, in
  // that order. The name is used in the text of a refusal.
  const VencManager::Route both{"ko_mpi_venc_query_status", true, true};
  const VencManager::Route jpegOnly{"ko_mpi_venc_set_jpeg_param", true, false};
  const VencManager::Route videoOnly{"ko_mpi_venc_set_chn_param", false, true};
  // Each case makes the same engine call whatever the route is named, so the answers differ only
  // by the entry's type and the route's flags.
  const auto route = [&](VencManager& mgr, int32_t chn, const VencManager::Route& rt) {
    ko_venc_chn_status status{};
    return mgr.RouteByChannel(
        OVRA_CALL_SITE, chn, rt, [&](ovra::JpegeManager& j) { return j.ko_mpi_venc_query_status(chn, &status); },
        [&](ovra::IVencWrapper& v) { return v.ko_mpi_venc_query_status(chn, &status); });
  };
  const struct {
    const char* name;
    int32_t chn;
    const VencManager::Route* route;
    uint32_t ret;
    const char* error;
    const char* tag;
  } cases[] = {
      {"jpeg", 1, &both, 0, nullptr, nullptr},
      {"video", 2, &both, 0, nullptr, nullptr},
      {"jpeg channel, video operation", 1, &videoOnly, kNotSupport,
       "The operation not supported. Reason: chn[1] is jpege channel, The interface ko_mpi_venc_set_chn_param is not "
       "supported",
       "JPEGE"},
      {"video channel, jpeg operation", 2, &jpegOnly, kNotSupport,
       "The operation not supported. Reason: chn[2] is venc channel, The interface ko_mpi_venc_set_jpeg_param is not "
       "supported",
       "VENC"},
      {"free entry", 3, &both, kUnexist,
       "An error occurred on channel resource 3. Reason: channel[3] has not been created\n", "VENC"},
      {"outside the range", 256, &both, kInvalidChn, nullptr, "VENC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(U(route(m, c.chn, *c.route)), c.ret);
    if (c.error != nullptr) EXPECT_EQ(Errors(), Names{c.error});
    if (c.tag != nullptr) EXPECT_EQ(TagOf(LastErrorLine()), c.tag);
  }
  // The two successful cases ran first, so these being the last recorded calls shows that none of
  // the refused ones reached an engine. The video fake stores a query as 1000 plus the number,
  // hence 1002 for channel 2.
  EXPECT_EQ(r->jpege->Calls().back(), "query 1");
  EXPECT_EQ(r->video->Chns().back(), 1002);

  // Missing engines.
  std::unique_ptr<Router> bare = Ready(5, true, false);
  // The entry is put into the table directly, because a create would release it again on finding
  // no video engine. Routing then meets a recorded channel whose engine is missing.
  ASSERT_EQ(bare->manager->AddChnl(4, 265), 0);
  taven_sim::ResetCaptures();
  EXPECT_EQ(U(route(*bare->manager, 4, both)), kNullPtr);
  EXPECT_EQ(Errors(), Names{"[Check][vencWrapper_]param must not be null."});
}

}  // namespace
}  // namespace venc_test
