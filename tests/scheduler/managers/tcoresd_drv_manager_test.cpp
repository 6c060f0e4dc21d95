// The driver manager: CPU and device information, vf ids, event-scheduling
// set-up, host-pid binding, group queries and queue subscriptions.
#include "managers/tcoresd_drv_manager.h"

#include <cstring>
#include <string>
#include <vector>

#include "managers/tcoresd_event_wait_manager.h"
#include "tcore_fixture.h"

namespace {

using TcoreSchedule::TcoreDrvManager;

// The numbers 0 to count - 1, the core list expected when no cores are missing: Range(4) is {0, 1,
// 2, 3}.
std::vector<uint32_t> Range(uint32_t count) {
  std::vector<uint32_t> list;
  for (uint32_t i = 0; i < count; ++i) list.push_back(i);
  return list;
}

// Info types asked of halGetDeviceInfo, as (module, info) pairs.
std::vector<std::pair<int64_t, int64_t>> QueriedPairs() {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (const taven_sim::Call& call : taven_sim::Calls("halGetDeviceInfo")) {
    pairs.emplace_back(call.args[1], call.args[2]);
  }
  return pairs;
}

// The manager is shared and its fields are read directly. Init may run several times in one test,
// as the case loops do; each run works out the core list and vf id anew, so set the simulated
// device information before calling it.
class DrvManagerTest : public tcore_test::TcoreTest {
 protected:
  TcoreDrvManager& mgr = TcoreDrvManager::GetInstance();

  int32_t Init(std::vector<uint32_t> devices, uint32_t vfId = 0,
               tcore::TcoreRunMode mode = tcore::TCORE_RUN_MODE_OFFLINE) {
    // The pid 1234 and the name "proc" are fixed here; HostDefaults and BindHostPid check for them
    // further on.
    return mgr.InitDrvMgr(devices, 1234, vfId, false, mode, "proc");
  }
};

TEST_F(DrvManagerTest, HostDefaults) {
  ASSERT_EQ(Init({0}), 0);
  EXPECT_EQ(mgr.tcoreNum, 64u);
  EXPECT_EQ(mgr.tcorePhysIndexes, Range(64));
  EXPECT_EQ(mgr.cpuNumPerDevice, 0u);
  EXPECT_EQ(mgr.GetTcoreNum(), 64u);
  // The arguments are the logical core index and the device. With cpuNumPerDevice at 0 and an
  // unbroken list, index 5 stays 5.
  EXPECT_EQ(mgr.GetTcorePhysIndex(5, 0), 5u);
  EXPECT_FALSE(mgr.isVlx);
  EXPECT_TRUE(mgr.hostPidSet);
  EXPECT_EQ(mgr.hostPid, 1234);
  EXPECT_EQ(mgr.HostProcName(), "proc");
  EXPECT_EQ(taven_sim::CountLogs("host pid[1234], host proc name[proc], vf id[0], first tcore index[0], "
                                 "tcore num[64], dcpu base index[0], dcpu num[0]",
                                 taven_sim::kEvent),
            1u);
}

TEST_F(DrvManagerTest, RefusesDevicesAboveSixtyThreeAfterFillingTheLists) {
  tcore_test::SetDeviceInfo(2, 8, {0x3});
  // Device 63 is the last valid id. The check comes after the core lists are filled, so a failed
  // init leaves them behind; callers must go by the return code, not by whether the lists are
  // empty.
  EXPECT_EQ(Init({0, 64}), 21205);
  EXPECT_EQ(mgr.tcorePhysIndexes.size(), 64u);
  EXPECT_FALSE(mgr.ccpuIndexes.empty());
  EXPECT_EQ(taven_sim::CountLogs("invalid device id[64]", taven_sim::kError), 1u);
  EXPECT_EQ(Init({}), 21205);
  EXPECT_EQ(taven_sim::CountLogs("deviceList is empty, deviceNum[0]", taven_sim::kError), 1u);
}

TEST_F(DrvManagerTest, DevicesAboveThirtyOneUseTheExtendedInfoTypes) {
  // For device 40 the core count is asked as info 20 in place of 3, and the bitmap as 21 in place
  // of 8. A count of 4 with bitmap 0xF gives cores 0 to 3.
  tcore_test::SetDeviceInfo(1, 20, {4});
  tcore_test::SetDeviceInfo(1, 21, {0xF});
  ASSERT_EQ(Init({40}, 5, tcore::TCORE_RUN_MODE_VLX), 0);
  EXPECT_EQ(mgr.tcoreNum, 4u);
  EXPECT_EQ(mgr.tcorePhysIndexes, Range(4));
  // The vf id passed in was 5, but for this device the unique id is the device number itself.
  EXPECT_EQ(mgr.uniqueVfId, 40u);
  const auto pairs = QueriedPairs();
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair<int64_t, int64_t>(1, 20)), pairs.end());
  EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::make_pair<int64_t, int64_t>(1, 21)), pairs.end());
  EXPECT_EQ(std::find(pairs.begin(), pairs.end(), std::make_pair<int64_t, int64_t>(1, 3)), pairs.end());
}

TEST_F(DrvManagerTest, UniqueVfIdFromTheVfMaximum) {
  struct Case {
    uint32_t device;
    uint32_t vf;
    uint32_t vfMax;
    uint32_t expected;
    bool error;
  };
  // The unique id is device * maximum + vf: 2 * 4 + 3 = 11, and for device 0 just 3. A maximum of
  // 17 is refused, so the plain vf id 3 is kept. With vf 0 the formula is skipped: the result is
  // 0, not 2 * 4 = 8.
  const Case cases[] = {{2, 3, 4, 11, false}, {2, 3, 17, 3, true}, {0, 3, 4, 3, false}, {2, 0, 4, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "device " << c.device << " vf " << c.vf << " max " << c.vfMax);
    taven_sim::ClearLogs();
    tcore_test::SetVfMax(c.vfMax);
    // Init succeeds even in the row with the bad maximum; the fallback is visible only in the id
    // and the log.
    ASSERT_EQ(Init({c.device}, c.vf, tcore::TCORE_RUN_MODE_VLX), 0);
    EXPECT_EQ(mgr.uniqueVfId, c.expected);
    EXPECT_EQ(taven_sim::CountLogs("Failed to get device cat vf number, result[0], max num[17].", taven_sim::kError),
              c.error ? 1u : 0u);
    EXPECT_EQ(taven_sim::CountLogs("InitDrvMgr uniqueVfId_:", taven_sim::kEvent), c.error ? 0u : 1u);
  }
}

TEST_F(DrvManagerTest, TcoreListPerDeployContext) {
  struct Case {
    TcoreSchedule::DeployContext ctx;
    int64_t bitmap;
    int64_t count;
    int32_t result;
    std::vector<uint32_t> list;
  };
  // 0x25 is binary 100101, so cores 0, 2 and 5. On a device the count must equal the number of
  // bits found: 4 against three bits fails, though the list stays filled. On the host the bitmap
  // is not used, and a count of 3 gives 0, 1, 2.
  const std::vector<Case> cases = {
      {TcoreSchedule::DEPLOY_CONTEXT_DEVICE, 0x25, 3, 0, {0, 2, 5}},
      {TcoreSchedule::DEPLOY_CONTEXT_DEVICE, 0x10025, 3, 0, {0, 2, 5}},  // bits above 15 ignored
      {TcoreSchedule::DEPLOY_CONTEXT_DEVICE, 0x25, 4, 21205, {0, 2, 5}},
      {TcoreSchedule::DEPLOY_CONTEXT_HOST, 0x25, 3, 0, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "context " << c.ctx << " bitmap " << c.bitmap << " count " << c.count);
    tcore_test::SetDeployContext(c.ctx);
    tcore_test::SetDeviceInfo(1, 3, {c.count});
    tcore_test::SetDeviceInfo(1, 8, {c.bitmap});
    EXPECT_EQ(Init({0}), c.result);
    EXPECT_EQ(mgr.tcorePhysIndexes, c.list);
  }
}

TEST_F(DrvManagerTest, MarkVlxReadsTheHardwareVersionOffTheHost) {
  tcore_test::SetDeployContext(TcoreSchedule::DEPLOY_CONTEXT_DEVICE);
  // The version is taken from the second byte: 0x0205 >> 8 is 2, the number in the log line below.
  tcore_test::SetDeviceInfo(0, 1, {0x0205});
  mgr.MarkVlx(0);
  EXPECT_TRUE(mgr.isVlx);
  EXPECT_EQ(taven_sim::CountLogs("Get hardware version[2] success.", taven_sim::kEvent), 1u);
  taven_sim::FailCalls("halGetDeviceInfo", 1, 4);
  mgr.MarkVlx(0);
  // A failed query clears the flag instead of keeping the earlier true.
  EXPECT_FALSE(mgr.isVlx);
  EXPECT_EQ(taven_sim::CountLogs("get device[0] cpu info failed, ret[4].", taven_sim::kError), 1u);
  tcore_test::SetDeployContext(TcoreSchedule::DEPLOY_CONTEXT_HOST);
  // Cleared so that the empty list below proves that the host path decides without asking the
  // driver.
  taven_sim::ClearCalls();
  mgr.MarkVlx(0);
  EXPECT_FALSE(mgr.isVlx);
  EXPECT_TRUE(taven_sim::Calls("halGetDeviceInfo").empty());
}

TEST_F(DrvManagerTest, VfDeployContextReadsTheWideBitmap) {
  tcore_test::SetDeployContext(TcoreSchedule::DEPLOY_CONTEXT_VF);
  tcore_test::SetDeviceInfo(8, 3, {0});
  ASSERT_EQ(Init({0}), 0);
  // Zero cores is a valid answer here: init succeeds with an empty list, and a lookup past its end
  // gives 0xFFFF. Callers have to test for that value before using it as a core number.
  EXPECT_TRUE(mgr.tcorePhysIndexes.empty());
  EXPECT_EQ(mgr.GetTcorePhysIndex(0, 0), 0xFFFFu);

  tcore_test::SetDeviceInfo(8, 3, {3});
  // The bitmap spans eight 64-bit words. Word 0 holds 0x5, so cores 0 and 2; bit 0 of word 1 is
  // core 1 * 64 + 0 = 64.
  tcore_test::SetDeviceInfo(8, 8, {0x5, 0x1, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(Init({0}), 0);
  EXPECT_EQ(mgr.tcorePhysIndexes, (std::vector<uint32_t>{0, 2, 64}));
  // Asking for device 1 adds no offset here, unlike the thread path in the next test.
  EXPECT_EQ(mgr.GetTcorePhysIndex(2, 1), 64u);
  EXPECT_EQ(mgr.GetTcoreNum(), 3u);
}

TEST_F(DrvManagerTest, CpuCountsOfTheThreadVfPath) {
  // Run mode 2 with a vf id reads the eight values one by one.
  const int64_t values[8] = {4, 1, 2, 1, 3, 1, 1, 1};
  // Module and info type for each entry of values, matched by position. Info 3 carries the counts:
  // 4, 2, 3 and 1, which add up to 10 CPUs per device.
  const std::pair<int32_t, int32_t> pairs[8] = {{1, 3}, {1, 5}, {2, 3}, {2, 5}, {3, 3}, {3, 5}, {5, 3}, {5, 5}};
  for (int i = 0; i < 8; ++i) tcore_test::SetDeviceInfo(pairs[i].first, pairs[i].second, {values[i]});
  tcore_test::SetDeviceInfo(1, 8, {0xF});
  ASSERT_EQ(Init({1}, 2, tcore::TCORE_RUN_MODE_OFFLINE), 0);
  EXPECT_EQ(mgr.cpuNumPerDevice, 4u + 2u + 3u + 1u);
  // Device 1 starts at CPU 10, so its dcpu cores begin at 10 + 2 = 12. Core lookups use the same
  // offset: index 1 on device 1 is 11.
  EXPECT_EQ(mgr.dcpuBaseIndex, 1u * 10u + 2u);
  EXPECT_EQ(mgr.dcpuNum, 3u);
  EXPECT_EQ(mgr.GetTcorePhysIndex(1, 1), 10u + 1u);

  // The first four queries pass and the next two fail, yet the error is logged once and init
  // returns its own code, not the driver's 7.
  taven_sim::FailCalls("halGetDeviceInfo", 2, 7, 4);  // two of the eight queries
  EXPECT_EQ(Init({1}, 2, tcore::TCORE_RUN_MODE_OFFLINE), 21205);
  EXPECT_EQ(taven_sim::CountLogs("TcoreGetDeviceInfo failed, ret[7]", taven_sim::kError), 1u);
}

// These tests attach up to four devices, so the simulated count is raised for them and put back to
// 1 afterwards, before the base teardown.
class DrvSchedModuleTest : public DrvManagerTest {
 protected:
  void SetUp() override {
    DrvManagerTest::SetUp();
    taven_sim::SetDeviceCount(4);
  }
  void TearDown() override {
    taven_sim::SetDeviceCount(1);
    DrvManagerTest::TearDown();
  }
};

TEST_F(DrvSchedModuleTest, AttachesGroupsAndPrioritiesInEventOrder) {
  ASSERT_EQ(Init({0, 1}), 0);
  ASSERT_EQ(halEschedAttachDevice(0), 0);  // already attached: 71 counts as success
  taven_sim::ClearCalls();
  // Written out of order on purpose: std::map iterates by key, so the driver sees events 3, 5, 7
  // whatever the order here.
  const std::map<event_id, schedule_priority> priorities = {{7, 2}, {3, 1}, {5, 0}};
  ASSERT_EQ(mgr.InitDrvSchedModule(0, priorities), 0);
  EXPECT_EQ(taven_sim::esched::AttachedDevices(), (std::vector<uint32_t>{0, 1}));
  const auto groups = taven_sim::esched::Groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].device, 1u);
  EXPECT_EQ(groups[1].type, 2u);
  std::vector<int64_t> events;
  for (const taven_sim::Call& call : taven_sim::Calls("halEschedSetEventPriority")) events.push_back(call.args[1]);
  // A full pass over the events for device 0, then another for device 1.
  EXPECT_EQ(events, (std::vector<int64_t>{3, 5, 7, 3, 5, 7}));
  EXPECT_EQ(taven_sim::esched::EventPriorities(1), (std::map<uint32_t, int32_t>{{3, 1}, {5, 0}, {7, 2}}));
}

TEST_F(DrvSchedModuleTest, PriorityFailureDetachesTheDevicesSoFar) {
  ASSERT_EQ(Init({0, 1, 2, 3}), 0);
  // With two events per device, the four calls let through cover devices 0 and 1; the fifth is
  // event 3 on device 2.
  taven_sim::FailCalls("halEschedSetEventPriority", 1, 9, 4);  // the third device's first event
  EXPECT_EQ(mgr.InitDrvSchedModule(0, {{3, 1}, {5, 0}}), 21205);
  std::vector<int64_t> detached;
  for (const taven_sim::Call& call : taven_sim::Calls("halEschedDettachDevice")) detached.push_back(call.args[0]);
  // Device 2 was attached before its priority failed, so it is detached too. Device 3 is absent
  // because devices are set up one at a time; attaching them all first would have left it
  // attached.
  EXPECT_EQ(detached, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_TRUE(taven_sim::esched::AttachedDevices().empty());
  EXPECT_EQ(taven_sim::CountLogs("Failed to set event[3] priority, result[9].", taven_sim::kError), 1u);
}

TEST_F(DrvSchedModuleTest, AttachAndGroupFailures) {
  ASSERT_EQ(Init({0, 1}), 0);
  taven_sim::FailCalls("halEschedAttachDevice", 1, 5, 1);
  EXPECT_EQ(mgr.InitDrvSchedModule(0, {}), 21205);
  // A failed attach does not roll back the devices before it, whereas a failed priority does.
  // Device 0 therefore stays attached and is cleared by the Reset below.
  EXPECT_EQ(taven_sim::esched::AttachedDevices(), (std::vector<uint32_t>{0}));  // kept attached
  EXPECT_TRUE(taven_sim::Calls("halEschedDettachDevice").empty());

  taven_sim::esched::Reset();
  taven_sim::FailCalls("halEschedCreateGrp", 1, 4);
  EXPECT_EQ(mgr.InitDrvSchedModule(0, {}), 21205);
  EXPECT_EQ(taven_sim::CountLogs("Failed to attach device in drv, result[4].", taven_sim::kError), 1u);
  // When creating the group fails, no device is left attached.
  EXPECT_TRUE(taven_sim::esched::AttachedDevices().empty());

  taven_sim::esched::Reset();
  taven_sim::FailCalls("GetTcoreDeployContext", 1, 33);
  // The error of the deploy context query is passed on unchanged, not turned into 21205.
  EXPECT_EQ(mgr.InitDrvSchedModule(0, {}), 33);
}

TEST_F(DrvSchedModuleTest, ZoneSetUpCreatesTheManagers) {
  ASSERT_EQ(Init({0}), 0);
  ASSERT_EQ(mgr.InitDrvSchedModule(0, {}), 0);
  using TcoreSchedule::EventWaitManager;
  // The accessors are called with 1, but the sizes found are the ones from the set-up: the
  // argument does not resize a manager that already exists.
  const EventWaitManager* managers[] = {
      &EventWaitManager::NotifyWaitManager(1),     &EventWaitManager::EndGraphWaitManager(1),
      &EventWaitManager::QueueNotEmptyWaitManager(1), &EventWaitManager::QueueNotFullWaitManager(1),
      &EventWaitManager::PrepareMemWaitManager(1), &EventWaitManager::AnyQueNotEmptyWaitManager(1)};
  // Same order as managers, since the loop pairs them by index. The two queue managers have 8192
  // slots, the other four 1024.
  const std::pair<const char*, uint32_t> expected[] = {{"Notify", 1024},       {"EndGraph", 1024},
                                                       {"QueueNotEmpty", 8192}, {"QueueNotFull", 8192},
                                                       {"PrepareMem", 1024},   {"AnyQueNotEmpty", 1024}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(managers[i]->Name(), expected[i].first);
    EXPECT_EQ(managers[i]->Size(), expected[i].second);
  }
  // No zone file configured: the buffer manager keeps the zero table.
  EXPECT_EQ(taven_sim::CountLogs("The pointer of BLOCK_CFG_PATH is nullptr", taven_sim::kEvent), 1u);
  // Without a configuration file the step still reports success, so this line does not show that a
  // file was read.
  EXPECT_EQ(taven_sim::CountLogs("Tcore schedule SetBuffCfg successed!", taven_sim::kEvent), 1u);
}

TEST_F(DrvManagerTest, BindHostPid) {
  ASSERT_EQ(Init({0, 1}), 0);
  // Mode 2 and process type 5 are out of range, while 1 and 4 are accepted below. Bad arguments
  // are refused before any device is bound.
  EXPECT_EQ(mgr.BindHostPid("sign", 2, 0, 0), 21001);
  EXPECT_EQ(mgr.BindHostPid("sign", 1, 0, 5), 21001);
  EXPECT_TRUE(taven_sim::Calls("drvBindHostPid").empty());
  // The sign may have 48 characters at most. The record's signLen of 49 for a full one counts the
  // terminating NUL.
  EXPECT_EQ(mgr.BindHostPid(std::string(49, 's'), 0, 0, 0), 21008);
  EXPECT_TRUE(taven_sim::Calls("drvBindHostPid").empty());

  const std::string sign(48, 'k');
  ASSERT_EQ(mgr.BindHostPid(sign, 1, 3, 4), 0);
  const auto calls = taven_sim::Calls("drvBindHostPid");
  // One bind for each device given to Init; the second record is the one for device 1.
  ASSERT_EQ(calls.size(), 2u);
  HostPidBindRecord record;
  ASSERT_EQ(calls[1].bytes.size(), sizeof(record));
  // Copied out because the captured bytes are a plain byte vector with no promise of the record's
  // alignment.
  std::memcpy(&record, calls[1].bytes.data(), sizeof(record));
  EXPECT_EQ(record.hostPid, 1234);
  EXPECT_EQ(record.vfId, 3u);
  EXPECT_EQ(record.devId, 1u);
  EXPECT_EQ(record.mode, 1);
  EXPECT_EQ(record.processType, 4);
  EXPECT_EQ(record.signLen, 49u);
  EXPECT_EQ(std::string(record.sign), sign);

  taven_sim::FailCalls("drvBindHostPid", 1, 8);
  // The driver's 8 is replaced by the manager's own 21206.
  EXPECT_EQ(mgr.BindHostPid(sign, 1, 3, 4), 21206);
}

TEST_F(DrvManagerTest, QueryProcBuffInfo) {
  using taven_sim::esched::GroupQueryEntry;
  std::map<std::string, GroupShareAttr> groups;
  // A stale entry that shows what happens to the caller's map: an empty reply clears it.
  groups["old"] = GroupShareAttr{};
  taven_sim::esched::SetGroupQueryReply({});
  ASSERT_EQ(mgr.QueryProcBuffInfo(7, groups), 0);
  EXPECT_TRUE(groups.empty());

  groups["old"] = GroupShareAttr{};
  std::vector<uint8_t> reply = GroupQueryEntry("grp_a", 0x3);
  const std::vector<uint8_t> second = GroupQueryEntry(std::string(32, 'b'), 0x9);
  reply.insert(reply.end(), second.begin(), second.end());
  taven_sim::esched::SetGroupQueryReply(reply);
  ASSERT_EQ(mgr.QueryProcBuffInfo(7, groups), 0);
  // The stale entry plus the two from the reply: a filled reply adds to the map without clearing
  // it first, so a caller who wants only current groups must pass an empty map.
  ASSERT_EQ(groups.size(), 3u);
  // 0x3 sets admin and read; 0x9 sets alloc and leaves write clear. The 32-character name must
  // also come back whole.
  EXPECT_EQ(groups["grp_a"].admin, 1u);
  EXPECT_EQ(groups["grp_a"].read, 1u);
  EXPECT_EQ(groups[std::string(32, 'b')].write, 0u);
  EXPECT_EQ(groups[std::string(32, 'b')].alloc, 1u);
  EXPECT_EQ(taven_sim::Calls("halGrpQuery").back().args[1], 7);

  // A reply of 40 bytes is refused for its size alone, although the driver call itself succeeded.
  taven_sim::esched::SetGroupQueryReply(std::vector<uint8_t>(40, 0));
  EXPECT_EQ(mgr.QueryProcBuffInfo(7, groups), 21206);
  EXPECT_EQ(taven_sim::CountLogs("Output buffer size[40] in halGrpQuery is invalid", taven_sim::kError), 1u);
  taven_sim::FailCalls("halGrpQuery", 1, 3);
  EXPECT_EQ(mgr.QueryProcBuffInfo(7, groups), 21206);
}

TEST_F(DrvManagerTest, QueueSubscriptionsOnTheContextDevice) {
  taven_sim::SetDeviceCount(2);
  // The subscription calls take no device; they use the first field of the current context. Device
  // 1 exists only because the count was raised to 2.
  tcore::tcoreContext_t ctx{1, 0, 0, 0};
  tcore::tcoreSetContext(&ctx);
  EXPECT_EQ(mgr.SubscribeQueueNotEmptyEvent(9), 0);
  EXPECT_EQ(mgr.SubscribeQueueNotFullEvent(9), 0);
  auto sub = taven_sim::esched::Subscription(9);
  EXPECT_TRUE(sub.not_empty);
  EXPECT_EQ(sub.not_empty_type, 2);
  EXPECT_TRUE(sub.not_full);
  // Device 1 from the context, then queue 9; the closing 2 is the type that the subscription
  // record shows above.
  EXPECT_EQ(taven_sim::Calls("halQueueSubscribe").at(0).args, (std::vector<int64_t>{1, 9, 0, 2}));
  EXPECT_EQ(mgr.UnSubscribeQueueNotEmptyEvent(9), 0);
  EXPECT_EQ(mgr.UnSubscribeQueueNotFullEvent(9), 0);
  // sub is a copy taken earlier, so it has to be fetched again to see the unsubscribe.
  sub = taven_sim::esched::Subscription(9);
  EXPECT_FALSE(sub.not_empty || sub.not_full);

  struct Failure {
    const char* function;
    std::function<int32_t()> call;
    const char* message;
    int level;
  };
  // All four failures return 21003 and differ only in the log: a failed subscribe is an error, a
  // failed unsubscribe a warning. The driver's 41 appears in the message alone.
  const Failure failures[] = {
      {"halQueueSubscribe", [&] { return mgr.SubscribeQueueNotEmptyEvent(9); },
       "Failed to subscribe event for queue[9], ret[41].", taven_sim::kError},
      {"halQueueUnsubscribe", [&] { return mgr.UnSubscribeQueueNotEmptyEvent(9); },
       "Failed to unsubscribe event for queue[9], ret[41].", taven_sim::kWarn},
      {"halQueueSubF2NFEvent", [&] { return mgr.SubscribeQueueNotFullEvent(9); },
       "Failed to subscribe the event of output queue[9], ret[41].", taven_sim::kError},
      {"halQueueUnsubF2NFEvent", [&] { return mgr.UnSubscribeQueueNotFullEvent(9); },
       "Failed to unsubscribe not full event for queue[9], ret[41].", taven_sim::kWarn},
  };
  for (const Failure& f : failures) {
    taven_sim::FailCalls(f.function, 1, 41);
    EXPECT_EQ(f.call(), 21003) << f.function;
    EXPECT_EQ(taven_sim::CountLogs(f.message, f.level), 1u) << f.function;
  }
  // Context and device count go back to their defaults, because both would otherwise reach the
  // tests that follow.
  tcore::tcoreContext_t zero{};
  tcore::tcoreSetContext(&zero);
  taven_sim::SetDeviceCount(1);
}

TEST_F(DrvManagerTest, DeviceInfoNullOutputAndFailure) {
  // A null output pointer gives -1, written here as 0xFFFFFFFF.
  EXPECT_EQ(mgr.TcoreGetDeviceInfo(0, TcoreSchedule::MODULE_TYPE_TCORE, TcoreSchedule::INFO_TYPE_CORE_NUM, nullptr),
            static_cast<int32_t>(0xFFFFFFFF));
  int64_t value = 0;
  taven_sim::FailCalls("halGetDeviceInfo", 1, 6);
  // This method hands back the driver's code as it is. Init turns the same failure into 21205,
  // which is also the number in its log line.
  EXPECT_EQ(mgr.TcoreGetDeviceInfo(0, TcoreSchedule::MODULE_TYPE_TCORE, TcoreSchedule::INFO_TYPE_CORE_NUM, &value),
            6);
  taven_sim::FailCalls("halGetDeviceInfo", 1, 6);
  EXPECT_EQ(Init({0}), 21205);
  EXPECT_EQ(taven_sim::CountLogs("GetNormalTcoreInfo error, ret[21205]", taven_sim::kError), 1u);
}

}  // namespace
