// The task engine on the simulated runtime: lazy initialisation, launches and
// their records, completion on either side of the record, bounded early
// lists, stopping with tasks in flight.
#include "engine/WexaEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "device_fixture.h"
#include "engine/DeferredRelease.h"
#include "engine/Runtime.h"
#include "engine/SqeTranslate.h"
#include "engine/WexaDev.h"
#include "alloc_fault.h"
#include "engine_fixture.h"
#include "log_site.h"

namespace {

using engine_test::CurrentContext;
using engine_test::MakeSqe;
using Ovra::Sqe;
using ovra_test::Script;
using Ovra::StreamType;
using Ovra::WexaEngine;
using taven_sim::ReportMode;

class WexaEngineTest : public engine_test::EngineTest {
 protected:
  void SetUp() override {
    engine_test::EngineTest::SetUp();
    ASSERT_TRUE(taven_sim::Contexts().empty());
    recorder_.RegisterAll();
  }
  void TearDown() override {
    taven_sim::SetCurrentDevice(0);
    engine_->Start(0);
    // Handles made before a stop went with their engine.
    for (void* handle : handles_) {
      EXPECT_TRUE(engine_->ReleaseStoppedStream(handle) == 0 || engine_->FreeStream(handle) == 0);
    }
    engine_->Stop(0);
    engine_test::Recorder::UnregisterAll();
    EXPECT_TRUE(taven_sim::Contexts().empty());
    EXPECT_TRUE(taven_sim::Groups().empty());
    EXPECT_EQ(CurrentContext(), nullptr);
    engine_test::EngineTest::TearDown();
  }

  void* Alloc(StreamType type) {
    void* handle = nullptr;
    EXPECT_EQ(engine_->AllocStream(type, &handle), 0);
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
  }
  // The pooled stream of device 0 with the lowest id, and the task id it hands out next.
  static taven_sim::StreamInfo FirstStream() {
    auto streams = taven_sim::Streams();
    EXPECT_FALSE(streams.empty());
    return streams.empty() ? taven_sim::StreamInfo{} : streams.front();
  }
  static tagOvraGrpRptInfo Report(uint32_t streamId, uint32_t taskId, uint8_t sqeType, uint8_t error = 0) {
    tagOvraGrpRptInfo report{};
    report.devId = 0;
    report.streamId = streamId;
    report.taskId = taskId;
    report.sqeType = sqeType;
    report.errCode = error;
    return report;
  }
  static size_t Count(const std::string& message, int level = -1) {
    std::vector<std::string> messages = ovra_test::LogMessages(level);
    return static_cast<size_t>(std::count(messages.begin(), messages.end(), message));
  }
  // Tasks 31 and 33 of stream type 0 and 32 of type 2, their reports held.
  void LaunchThreeTasksInFlight() {
    void* vision = Alloc(Ovra::STREAM_VPC);
    void* decode = Alloc(Ovra::STREAM_JPEGD);
    taven_sim::ScriptReports(Script(ReportMode::kHeld, 3));
    ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), vision, 31), 0);
    ASSERT_EQ(engine_->LaunchTask(MakeSqe(14), decode, 32), 0);
    ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), vision, 33), 0);
  }
  static std::string Ids(uint32_t streamId, uint32_t taskId) {
    return "streamId:" + std::to_string(streamId) + ", taskId:" + std::to_string(taskId);
  }

  WexaEngine* engine_ = WexaEngine::Instance();
  engine_test::Recorder recorder_;
  std::vector<void*> handles_;
};

TEST(SqeTranslateTest, EntryTypesMapToTheirBooks) {
  const std::pair<uint32_t, StreamType> table[] = {
      {12, Ovra::STREAM_VPC},    {13, Ovra::STREAM_JPEGE},  {1, Ovra::STREAM_JPEGD},  {14, Ovra::STREAM_JPEGD},
      {255, Ovra::STREAM_JPEGD}, {2, Ovra::STREAM_OTHER},   {0, Ovra::STREAM_OTHER},  {11, Ovra::STREAM_OTHER},
      {15, Ovra::STREAM_OTHER},  {254, Ovra::STREAM_OTHER},
  };
  for (const auto& entry : table) {
    EXPECT_EQ(Ovra::SqeTranslate(static_cast<Ovra::SQE_TYPE>(entry.first)), entry.second) << entry.first;
  }
}

TEST_F(WexaEngineTest, StartMakesNothingUntilFirstUse) {
  ASSERT_TRUE(engine_->Start(0));
  ASSERT_TRUE(engine_->Start(0));
  EXPECT_TRUE(taven_sim::Contexts().empty());
  EXPECT_TRUE(taven_sim::Groups().empty());
  EXPECT_EQ(taven_sim::CallCount("rtOvraWaitGroupReport"), 0u);

  void* handle = Alloc(Ovra::STREAM_VPC);
  ASSERT_NE(handle, nullptr);
  auto contexts = taven_sim::Contexts();
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts[0].device, 0);
  EXPECT_EQ(taven_sim::Groups().size(), 1u);
  EXPECT_EQ(CurrentContext(), nullptr);  // the engine's context is not left current
  for (int i = 0; i < 200 && taven_sim::CallCount("rtOvraWaitGroupReport") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_GT(taven_sim::CallCount("rtOvraWaitGroupReport"), 0u);

  // A restarted device is made again by the next use, here a launch that
  // finds the new vision pool empty.
  engine_->Stop(0);
  EXPECT_TRUE(taven_sim::Contexts().empty());
  ASSERT_TRUE(engine_->Start(0));
  EXPECT_TRUE(taven_sim::Contexts().empty());
  taven_sim::ResetCaptures();
  EXPECT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), -1);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Get one stream failed, stream vector is empty."}));
  EXPECT_EQ(taven_sim::Contexts().size(), 1u);
  EXPECT_EQ(taven_sim::CallCount("rtGeneralCtrl"), 0u);
}

TEST_F(WexaEngineTest, FailedInitialisationCleansUpAndTheNextCallRetries) {
  void* handle = nullptr;
  taven_sim::FailCalls("rtOvraGroupCreate", 1, 5);
  EXPECT_EQ(engine_->AllocStream(Ovra::STREAM_VPC, &handle), -1);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(Count("Call rtOvraGroupCreate failed, result = 5.", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::CallCount("rtCtxCreate"), 1u);
  EXPECT_TRUE(taven_sim::Contexts().empty());

  taven_sim::FailCalls("rtCtxCreate", 1, 6);
  EXPECT_EQ(engine_->AllocStream(Ovra::STREAM_VPC, &handle), -1);
  EXPECT_EQ(Count("Call rtCtxCreate failed, result = 6.", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 2u);
  EXPECT_EQ(CurrentContext(), nullptr);

  EXPECT_NE(Alloc(Ovra::STREAM_VPC), nullptr);
  EXPECT_EQ(taven_sim::Contexts().size(), 1u);
}

TEST_F(WexaEngineTest, AReportAfterTheRecordCompletesOnTheCompletionThread) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  taven_sim::ScriptReports(Script(ReportMode::kHeld));
  const uint64_t uid = 0x500000007ull;
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, uid), 0);
  EXPECT_EQ(CurrentContext(), nullptr);
  const taven_sim::Launch launch = taven_sim::Launches().back();
  const uint32_t taskId = launch.tasks[0].task_id;
  const std::string inserted = "insert task info, uid:21474836487, " + Ids(launch.stream_id, taskId) + ", flipNum:0.";
  EXPECT_EQ(Count(inserted, taven_sim::kInfo), 1u);
  const ovra_test::Site launchSite{"LaunchTask", "WexaDev.cpp"};
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kInfo, inserted), std::vector<ovra_test::Site>{launchSite});
  EXPECT_TRUE(recorder_.Seen().empty());

  ASSERT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  ASSERT_TRUE(recorder_.WaitFor(1));
  auto seen = recorder_.Seen();
  EXPECT_EQ(seen[0].uid, uid);
  EXPECT_EQ(seen[0].type, 0u);
  EXPECT_EQ(seen[0].result.result, 0u);
  EXPECT_EQ(seen[0].result.devId, 0u);
  EXPECT_NE(seen[0].thread, std::this_thread::get_id());
  EXPECT_EQ(Count("cq callback is returned normal, uid:21474836487, " + Ids(launch.stream_id, taskId) + ", type:0.",
                  taven_sim::kDebug),
            1u);
  EXPECT_TRUE(taven_sim::FindReports("EN9999").empty());
}

TEST_F(WexaEngineTest, ErrorBytesReachTheCallbackWidenedAfterTheAbnormalLine) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  const uint8_t errors[] = {5, 0x91, 0xFF};
  for (size_t i = 0; i < 3; ++i) {
    taven_sim::ResetCaptures();
    taven_sim::ScriptReports(Script(ReportMode::kHeld, 1, errors[i]));
    const uint64_t uid = 100 + i;
    ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, uid), 0);
    const taven_sim::Launch launch = taven_sim::Launches().back();
    taven_sim::ReleaseHeldReports();
    ASSERT_TRUE(recorder_.WaitFor(i + 1));
    const auto completion = recorder_.Seen()[i];
    EXPECT_EQ(completion.uid, uid);
    EXPECT_EQ(completion.result.result, static_cast<uint32_t>(errors[i]));
    EXPECT_EQ(completion.result.devId, 0u);
    const std::string message = "cq callback is returned abnormal, errcode: " + std::to_string(errors[i]) +
                                ", uid: " + std::to_string(uid) + ", streamId: " + std::to_string(launch.stream_id) +
                                ", taskId: " + std::to_string(launch.tasks[0].task_id) + ", type: 0.";
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), (std::vector<std::string>{message}));
    auto reports = taven_sim::FindReports("EN9999");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text.rfind(message, 0), 0u);
  }
}

TEST_F(WexaEngineTest, AnEarlyReportIsTakenByTheLaunchOnTheLaunchingThread) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  const rtContext_t deviceContext = taven_sim::Contexts()[0].context;
  rtContext_t contextInCallback = nullptr;
  std::vector<std::pair<uint64_t, Ovra::CQ_RESULT>> seen;
  std::thread::id callbackThread;
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(Ovra::STREAM_VPC, [&](uint64_t uid, Ovra::CQ_RESULT* result) {
    contextInCallback = CurrentContext();
    callbackThread = std::this_thread::get_id();
    seen.emplace_back(uid, *result);
  });
  taven_sim::ScriptReports(Script(ReportMode::kBeforeTaskIdQuery, 1, 5));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 11), 0);
  ASSERT_EQ(seen.size(), 1u);  // before LaunchTask returned
  EXPECT_EQ(seen[0].first, 11u);
  EXPECT_EQ(seen[0].second.result, 5u);
  EXPECT_EQ(seen[0].second.devId, 0u);
  EXPECT_EQ(callbackThread, std::this_thread::get_id());
  EXPECT_EQ(contextInCallback, deviceContext);
  EXPECT_EQ(CurrentContext(), nullptr);

  const taven_sim::Launch launch = taven_sim::Launches().back();
  const uint32_t taskId = launch.tasks[0].task_id;
  const uint64_t key = static_cast<uint64_t>(launch.stream_id) << 32 | taskId;
  EXPECT_EQ(Count("cq callback is returned early, key:" + std::to_string(key) + ", " + Ids(launch.stream_id, taskId) +
                      ", type:0.",
                  taven_sim::kDebug),
            1u);
  EXPECT_EQ(Count("task result is returned early, uid:11, " + Ids(launch.stream_id, taskId) + ", flipNum:0.",
                  taven_sim::kDebug),
            1u);
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());  // no abnormal line on this path
  EXPECT_TRUE(taven_sim::FindReports("EN9999").empty());
  EXPECT_EQ(taven_sim::CountLogs("insert task info"), 0u);
}

TEST_F(WexaEngineTest, OfTwoIdenticalEarlyReportsTheOlderIsTakenFirst) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  const taven_sim::StreamInfo stream = FirstStream();
  const uint32_t taskId = stream.next_task_id;
  ASSERT_TRUE(taven_sim::PostReport(Report(stream.id, taskId & 0xFFFF, 12, 5)));
  ASSERT_TRUE(taven_sim::PostReport(Report(stream.id, taskId & 0xFFFF, 12, 6)));
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  taven_sim::ScriptReports(Script(ReportMode::kDropped, 2));

  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), 0);
  ASSERT_TRUE(taven_sim::SetNextTaskId(0, stream.id, taskId));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 2), 0);
  auto seen = recorder_.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].uid, 1u);
  EXPECT_EQ(seen[0].result.result, 5u);
  EXPECT_EQ(seen[1].uid, 2u);
  EXPECT_EQ(seen[1].result.result, 6u);
}

TEST_F(WexaEngineTest, TheFlipNumberIsLoggedAndMaskedOffTheRecord) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  const taven_sim::StreamInfo stream = FirstStream();
  ASSERT_TRUE(taven_sim::SetNextTaskId(0, stream.id, 0x00012345));
  taven_sim::ScriptReports(Script(ReportMode::kHeld));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 7), 0);
  EXPECT_EQ(taven_sim::Launches().back().tasks[0].task_id, 0x00012345u);
  EXPECT_EQ(Count("insert task info, uid:7, " + Ids(stream.id, 0x2345) + ", flipNum:1.", taven_sim::kInfo), 1u);
  taven_sim::ReleaseHeldReports();  // the device reports task id 0x2345
  ASSERT_TRUE(recorder_.WaitFor(1));
  EXPECT_EQ(recorder_.Seen()[0].uid, 7u);
  EXPECT_EQ(recorder_.Seen()[0].result.result, 0u);
}

TEST_F(WexaEngineTest, LaunchOrTaskIdFailuresGiveMinusTwoAndRecordNothing) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  taven_sim::FailCalls("rtGeneralCtrl", 1, 7);
  EXPECT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), -2);
  EXPECT_EQ(Count("Call LaunchWexa failed, result = -1.", taven_sim::kError), 1u);

  taven_sim::ScriptReports(Script(ReportMode::kHeld));
  taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
  EXPECT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 2), -2);
  EXPECT_EQ(Count("Call rtGetTaskIdAndStreamID failed, runtime result = 8.", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::CountLogs("insert task info"), 0u);
  // Named after the launch, not the helper that both entry forms share.
  const ovra_test::Site launch{"LaunchTask", "WexaDev.cpp"};
  for (const char* line :
       {"Call LaunchWexa failed, result = -1.", "Call rtGetTaskIdAndStreamID failed, runtime result = 8."}) {
    EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, line), std::vector<ovra_test::Site>{launch}) << line;
    EXPECT_EQ(ovra_test::ReportsOf(line), std::vector<ovra_test::Site>{launch}) << line;
  }

  // The device did run the second launch: its report finds no record.
  ASSERT_EQ(taven_sim::ReleaseHeldReports(), 1u);
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  engine_->Stop(0);
  EXPECT_TRUE(recorder_.Seen().empty());
}

TEST_F(WexaEngineTest, HandlesAndDevicesAreChecked) {
  EXPECT_EQ(engine_->FreeStream(nullptr), -1);
  EXPECT_EQ(engine_->LaunchTask(MakeSqe(12), nullptr, 1), -1);
  EXPECT_EQ(engine_->LaunchTask(std::vector<Sqe>{MakeSqe(12)}, nullptr, 1), -1);

  void* handle = Alloc(Ovra::STREAM_VPC);
  engine_->Stop(0);
  EXPECT_EQ(engine_->FreeStream(handle), -1);  // kept: freed again by the fixture
  EXPECT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), -1);

  void* untouched = &handle;
  for (int32_t device : {1124, 5000}) {
    taven_sim::ResetCaptures();
    taven_sim::SetCurrentDevice(device);
    EXPECT_EQ(engine_->AllocStream(Ovra::STREAM_VPC, &untouched), -1);
    // The device query names the device; the engine then sees its -1.
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
              (std::vector<std::string>{"tvlrtGetDevice failed, deviceId " + std::to_string(device) +
                                            " out range: [0, 1124).",
                                        "tvlrtGetDevice failed, deviceId -1 out range: [0, 1124)."}));
  }
  taven_sim::SetCurrentDevice(0);
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("rtGetDevice", 1, 3);
  EXPECT_EQ(engine_->AllocStream(Ovra::STREAM_VPC, &untouched), -1);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"rtGetDevice failed, runtime result = 3",
                                      "tvlrtGetDevice failed, deviceId -1 out range: [0, 1124)."}));
  EXPECT_EQ(untouched, &handle);
  EXPECT_EQ(engine_->AllocStream(Ovra::STREAM_OTHER, &untouched), -1);  // no pool of type 3
}

TEST_F(WexaEngineTest, LaunchesGoToThePoolsNextStreamWhateverTheHandleHolds) {
  Alloc(Ovra::STREAM_JPEGE);
  void* second = Alloc(Ovra::STREAM_JPEGE);
  auto streams = taven_sim::Streams();
  ASSERT_EQ(streams.size(), 2u);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(engine_->LaunchTask(MakeSqe(13), second, 40 + i), 0);
  std::vector<uint32_t> used;
  for (const auto& launch : taven_sim::Launches()) used.push_back(launch.stream_id);
  EXPECT_EQ(used, (std::vector<uint32_t>{streams[0].id, streams[1].id, streams[0].id}));
  ASSERT_TRUE(recorder_.WaitFor(3));
}

TEST_F(WexaEngineTest, ARecordIsMatchedOnlyByReportsOfItsOwnStreamType) {
  static std::array<uint8_t, 272> taskInfo{};
  void* vision = Alloc(Ovra::STREAM_VPC);
  void* decode = Alloc(Ovra::STREAM_JPEGD);
  taven_sim::ScriptReports(Script(ReportMode::kHeld, 2));
  Sqe soft{};
  soft.word[0] = 1;
  soft.SetAddr(Sqe::kWordSoftTaskAddr, reinterpret_cast<uintptr_t>(taskInfo.data()));
  ASSERT_EQ(engine_->LaunchTask(std::vector<Sqe>{MakeSqe(14), soft}, decode, 21), 0);
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(13), vision, 22), 0);  // reports as JPEG encode
  ASSERT_EQ(taven_sim::ReleaseHeldReports(), 2u);
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  auto seen = recorder_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].uid, 21u);
  EXPECT_EQ(seen[0].type, 2u);

  // A report of software rotation has no book to go to.
  const auto stream = FirstStream();
  taven_sim::ClearLogs();
  ASSERT_TRUE(taven_sim::PostReport(Report(stream.id, 77, 2)));
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  EXPECT_EQ(Count("cq report is dropped, no task of its type, " + Ids(stream.id, 77) + ", sqeType:2.",
                  taven_sim::kDebug),
            1u);
  EXPECT_EQ(taven_sim::CountLogs("cq callback is returned early"), 0u);
}

TEST_F(WexaEngineTest, TheEarlyListKeepsTheNewest4096Reports) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  const taven_sim::StreamInfo stream = FirstStream();
  const uint32_t first = stream.next_task_id;
  for (uint32_t i = 0; i <= Ovra::WexaDev::kEarlyReportLimit; ++i) {
    ASSERT_TRUE(taven_sim::PostReport(Report(stream.id, (first + i) & 0xFFFF, 12)));
  }
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(20000));
  EXPECT_EQ(Count("early report list is full, drop the oldest, " + Ids(stream.id, first) + ", type:0.",
                  taven_sim::kWarn),
            1u);
  EXPECT_EQ(taven_sim::CountLogs("early report list is full"), 1u);

  taven_sim::ScriptReports(Script(ReportMode::kDropped, 2));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), 0);  // its report was dropped: recorded
  EXPECT_EQ(taven_sim::CountLogs("insert task info, uid:1,"), 1u);
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 2), 0);  // its report is kept: completed
  auto seen = recorder_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].uid, 2u);
}

TEST_F(WexaEngineTest, AnEarlyReportAWholeTaskIdPeriodOldIsDroppedNotClaimed) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  const taven_sim::StreamInfo stream = FirstStream();
  const uint32_t base = stream.next_task_id;
  taven_sim::ScriptReports(Script(ReportMode::kDropped, 3));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), 0);

  // A report nobody claims, then the stream's task id moves on by a period.
  ASSERT_TRUE(taven_sim::PostReport(Report(stream.id, (base + 2) & 0xFFFF, 12, 5)));
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  const uint32_t wrapped = base + 2 + Ovra::WexaDev::kTaskIdPeriod;
  ASSERT_TRUE(taven_sim::SetNextTaskId(0, stream.id, wrapped));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 2), 0);
  EXPECT_EQ(Count("drop stale early report, " + Ids(stream.id, (base + 2) & 0xFFFF) + ", type:0.", taven_sim::kWarn),
            1u);
  EXPECT_EQ(taven_sim::CountLogs("insert task info, uid:2,"), 1u);
  EXPECT_TRUE(recorder_.Seen().empty());

  // A report that came within the period is still claimed.
  ASSERT_TRUE(taven_sim::PostReport(Report(stream.id, (wrapped + 1) & 0xFFFF, 12, 5)));
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 3), 0);
  auto seen = recorder_.Seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].uid, 3u);
  EXPECT_EQ(seen[0].result.result, 5u);
}

// An early report's own 32-bit task id is the one nearest its stream's
// latest noted id (or, with none noted yet, the next launch's): a report
// behind that id (an orphan, whose launch failed after its entry was queued)
// goes stale exactly one period later, before the launch of the same 16-bit
// id could claim it; one genuinely ahead is claimed by its own launch. Each
// row runs on a fresh engine with one stream.
TEST_F(WexaEngineTest, AnEarlyReportIsAgedFromItsOwnTaskIdNearestItsStreamsLatest) {
  struct Row {
    const char* name;
    bool noted;          // a launch was noted before the report came
    uint32_t latest;     // its id, or the id of the first launch after the report
    uint32_t reportId;   // the report's own 32-bit id (its low 16 bits are posted)
    bool genuine;        // its launch comes: claimed at reportId
  };
  const Row rows[] = {
      {"one behind", true, 0x100, 0x0FF, false},
      {"behind across a 16-bit wrap", true, 0x20001, 0x1FFFF, false},
      {"behind before any id is noted", false, 0x100, 0x0FE, false},
      {"genuinely ahead", true, 0x100, 0x103, true},
      {"ahead across a 16-bit wrap", true, 0x1FFFE, 0x20001, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine_->Stop(0);
    taven_sim::ResetCaptures();
    recorder_.Clear();
    void* handle = Alloc(Ovra::STREAM_VPC);
    const taven_sim::StreamInfo stream = FirstStream();
    // No launch of the row completes by the device's own report.
    taven_sim::ScriptReports(Script(ReportMode::kDropped, 3));
    if (row.noted) {
      ASSERT_TRUE(taven_sim::SetNextTaskId(0, stream.id, row.latest));
      ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), 0);
    }
    ASSERT_TRUE(taven_sim::PostReport(Report(stream.id, row.reportId & 0xFFFF, 12, 5)));
    ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
    if (!row.noted) {
      ASSERT_TRUE(taven_sim::SetNextTaskId(0, stream.id, row.latest));
      ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), 0);
      EXPECT_EQ(taven_sim::CountLogs("insert task info, uid:1,"), 1u) << "not its launch";
    }
    // The launch with the report's 16-bit id: its own one, or one a whole
    // period after an orphan's.
    const uint32_t probe = row.genuine ? row.reportId : row.reportId + Ovra::WexaDev::kTaskIdPeriod;
    ASSERT_TRUE(taven_sim::SetNextTaskId(0, stream.id, probe));
    ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 2), 0);
    const std::string stale = "drop stale early report, " + Ids(stream.id, row.reportId & 0xFFFF) + ", type:0.";
    if (row.genuine) {
      const auto seen = recorder_.Seen();
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].uid, 2u);
      EXPECT_EQ(seen[0].result.result, 5u);
      EXPECT_EQ(Count(stale, taven_sim::kWarn), 0u);
    } else {
      EXPECT_TRUE(recorder_.Seen().empty()) << "a task completed before it ran";
      EXPECT_EQ(Count(stale, taven_sim::kWarn), 1u);
      EXPECT_EQ(taven_sim::CountLogs("insert task info, uid:2,"), 1u);
    }
  }
  taven_sim::ClearReportScripts();
}

// A launch of a stream the engine noted already allocates only its own
// record: memory that runs short after that one allocation does not turn the
// launch into -2.
TEST_F(WexaEngineTest, ALaunchOfANotedStreamAllocatesOnlyItsRecord) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  void* handle = Alloc(Ovra::STREAM_VPC);
  taven_sim::ScriptReports(Script(ReportMode::kDropped, 3));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), 0);  // notes the stream
  for (uint64_t uid : {2, 3}) {
    ovra_test::FailAllocationsFrom(1);
    const int32_t ret = engine_->LaunchTask(MakeSqe(12), handle, uid);
    const bool fired = ovra_test::DisarmAllocationFault();
    EXPECT_EQ(ret, 0) << uid;
    EXPECT_FALSE(fired) << "a second allocation";
  }
  EXPECT_EQ(taven_sim::CountLogs("insert task info"), 3u);
  taven_sim::ClearReportScripts();
}

// -2 after the entries were queued (a failed task-id query, a failed filing)
// hands back an event recorded behind them on the launch stream, which
// completes once they ran; a refused runtime launch queued nothing and gets
// none; an event that cannot be made leaves none.
TEST_F(WexaEngineTest, ARefusalAfterTheEntriesWereQueuedHandsBackAnEventBehindThem) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  const taven_sim::StreamInfo stream = FirstStream();
  struct Row {
    const char* name;
    const char* fault;  // a platform call that fails, or null for the filing
    bool queued;
    bool event;
  };
  const Row rows[] = {
      {"runtime refusal", "rtGeneralCtrl", false, false},
      {"task-id query", "rtGetTaskIdAndStreamID", true, true},
      {"filing out of memory", nullptr, true, true},
      {"no event after the query", "rtEventCreateWithFlag", true, false},
  };
  uint64_t uid = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.fault == nullptr && !ovra_test::AllocationFaultsAvailable()) continue;
    taven_sim::ResetCaptures();
    taven_sim::ScriptReports(Script(ReportMode::kRunsLater));
    Ovra::LaunchRefusal refusal;
    refusal.queued = !row.queued;
    int32_t ret = 0;
    if (row.fault == nullptr) {
      // The launch's first allocation: noting its stream.
      ovra_test::FailNthAllocation(0);
      ret = engine_->LaunchTask(MakeSqe(12), handle, ++uid, &refusal);
      EXPECT_TRUE(ovra_test::DisarmAllocationFault());
    } else {
      if (std::string(row.fault) == "rtEventCreateWithFlag") taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
      taven_sim::FailCalls(row.fault, 1, 8);
      ret = engine_->LaunchTask(MakeSqe(12), handle, ++uid, &refusal);
    }
    taven_sim::ClearFaults();
    EXPECT_EQ(ret, -2);
    EXPECT_EQ(refusal.queued, row.queued);
    EXPECT_EQ(refusal.ranEvent != nullptr, row.event);
    if (refusal.ranEvent != nullptr) {
      const std::vector<taven_sim::Call> records = taven_sim::Calls("rtEventRecord");
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].args[1], static_cast<int64_t>(reinterpret_cast<uintptr_t>(stream.stream)))
          << "on the launch stream";
      EXPECT_EQ(Ovra::Runtime::QueryEvent(refusal.ranEvent), 1) << "the entry has not run";
      EXPECT_EQ(taven_sim::ReleaseHeldReports(), 1u);
      EXPECT_EQ(Ovra::Runtime::QueryEvent(refusal.ranEvent), 0) << "it ran";
      EXPECT_EQ(Ovra::Runtime::DestroyEvent(refusal.ranEvent), 0);
    } else {
      (void)taven_sim::ReleaseHeldReports();
    }
    ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
    EXPECT_TRUE(recorder_.Seen().empty()) << "nothing was filed";
  }
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u);
  taven_sim::ClearReportScripts();
}

// The events the engine hands back after refusals live in its context. Its
// stop destroys its streams, which ends every entry queued on them, and then
// the context, which takes the events with it. A holder takes the stop as
// the proof that the entries ran: what they name is released without a
// query, a wait or a destroy of an event whose handle names nothing any
// more, and nothing is kept for good.
TEST_F(WexaEngineTest, AfterTheStopARefusalsEventIsTakenAsRunWithoutBeingTouched) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  Ovra::LaunchRefusal refusals[2];
  for (uint64_t i = 0; i < 2; ++i) {
    taven_sim::ScriptReports(Script(ReportMode::kRunsLater));
    taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
    ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 300 + i, &refusals[i]), -2);
    ASSERT_NE(refusals[i].ranEvent, nullptr);
  }
  const auto entryNaming = [](void*& block) {
    EXPECT_EQ(Ovra::Runtime::MallocReadOnlyMem(&block, 64, 0), 0);
    Ovra::DeferredRelease::Entry entry;
    EXPECT_TRUE(entry.Add(block, &Ovra::Runtime::FreeReadOnlyMem));
    return entry;
  };
  void* blocks[2] = {};
  Ovra::DeferredRelease list;
  EXPECT_TRUE(list.Adopt(refusals[0], entryNaming(blocks[0])));
  Ovra::DeferredRelease::Entry waited = entryNaming(blocks[1]);
  waited.event = refusals[1].ranEvent;
  waited.engine = refusals[1].engine;
  EXPECT_EQ(list.ReleaseCompleted(), 0u) << "the entries have not run";
  taven_sim::ResetCaptures();
  engine_->Stop(0);
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u) << "the events went with the engine's context";
  EXPECT_EQ(list.ReleaseCompleted(), 1u);
  EXPECT_TRUE(Ovra::DeferredRelease::WaitAndReleaseOne(waited, Ovra::DeferredRelease::EngineWaitDeadline()));
  for (const char* call : {"rtEventQuery", "rtEventSynchronize", "rtEventDestroy"}) {
    EXPECT_EQ(taven_sim::CallCount(call), 0u) << call << " on a handle that names nothing";
  }
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    EXPECT_TRUE(block.address != blocks[0] && block.address != blocks[1]) << "kept after the stop";
  }
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u);
}

// The final wait gives the engine's events of all its entries one bound
// together: of three refused entries, two that the device never runs and
// one that ran, the wait ends after one bound, not one per entry, keeps the
// two for good (a line each) and still releases the one that ran, though
// the bound had passed when its turn came.
TEST_F(WexaEngineTest, TheFinalWaitGivesAllItsEntriesOneBound) {
  constexpr std::chrono::milliseconds kBound{500};
  void* handle = Alloc(Ovra::STREAM_VPC);
  std::vector<Ovra::DeferredRelease::Entry> entries;
  void* blocks[3] = {};
  // The one that runs is launched first (an event behind entries that have
  // not run does not complete) and waited for last.
  for (uint64_t i = 0; i < 3; ++i) {
    const bool runs = i == 0;
    if (!runs) taven_sim::ScriptReports(Script(ReportMode::kRunsLater));
    taven_sim::FailCalls("rtGetTaskIdAndStreamID", 1, 8);
    Ovra::LaunchRefusal refusal;
    ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 400 + i, &refusal), -2);
    taven_sim::ClearReportScripts();
    ASSERT_NE(refusal.ranEvent, nullptr);
    ASSERT_EQ(Ovra::Runtime::MallocReadOnlyMem(&blocks[i], 64, 0), 0);
    Ovra::DeferredRelease::Entry entry;
    ASSERT_TRUE(entry.Add(blocks[i], &Ovra::Runtime::FreeReadOnlyMem));
    entry.event = refusal.ranEvent;
    entry.engine = refusal.engine;
    entries.push_back(std::move(entry));
  }
  std::rotate(entries.begin(), entries.begin() + 1, entries.end());
  taven_sim::ResetCaptures();
  Ovra::DeferredRelease::SetEngineEventWaitForTest(kBound);
  const auto start = std::chrono::steady_clock::now();
  Ovra::DeferredRelease::WaitAndRelease(std::move(entries));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  Ovra::DeferredRelease::SetEngineEventWaitForTest(std::chrono::milliseconds(0));
  EXPECT_GE(took.count(), kBound.count()) << "the wait did not wait for the entries";
  EXPECT_LT(took.count(), 2 * kBound.count()) << "a bound per entry";
  EXPECT_EQ(taven_sim::CountLogs("deferred release: keep memory"), 2u);
  std::vector<void*> left;
  for (const taven_sim::MemoryBlock& block : taven_sim::LiveMemory()) {
    if (block.kind == taven_sim::MemoryKind::kReadOnly) left.push_back(block.address);
  }
  std::sort(left.begin(), left.end());
  std::vector<void*> kept{blocks[1], blocks[2]};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(left, kept) << "the entry that ran is released, the others kept";
  EXPECT_EQ(taven_sim::LiveEventCount(), 0u) << "every event destroyed";
  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 2u);
  ASSERT_TRUE(taven_sim::WaitReportsDelivered(5000));
  EXPECT_EQ(taven_sim::FreedMemoryNamedCount(), 0u);
  // Freed here only so that the test leaves nothing behind.
  for (void* block : left) EXPECT_EQ(Ovra::Runtime::FreeReadOnlyMem(block), 0);
}

// The stop hands every task in flight its stopped result without needing
// memory: the books are swapped out, not copied.
TEST_F(WexaEngineTest, StopCompletesTasksInFlightWithoutAllocating) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  std::array<uint64_t, 8> seen{};
  size_t count = 0;
  for (uint32_t type = 0; type < 3; ++type) {
    Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(static_cast<StreamType>(type),
                                                      [&](uint64_t uid, Ovra::CQ_RESULT* result) {
                                                        if (result->result == WexaEngine::kStoppedResult &&
                                                            count < seen.size()) {
                                                          seen[count++] = uid;
                                                        }
                                                      });
  }
  ASSERT_NO_FATAL_FAILURE(LaunchThreeTasksInFlight());
  ovra_test::FailAllocationsFrom(0);
  engine_->Stop(0);
  (void)ovra_test::DisarmAllocationFault();
  ASSERT_EQ(count, 3u) << "a completion was lost";
  std::sort(seen.begin(), seen.begin() + count);
  EXPECT_EQ(std::vector<uint64_t>(seen.begin(), seen.begin() + count), (std::vector<uint64_t>{31, 32, 33}));
  (void)taven_sim::ReleaseHeldReports();
  recorder_.RegisterAll();
}

TEST_F(WexaEngineTest, StopCompletesTasksInFlightOnTheStoppingThread) {
  ASSERT_NO_FATAL_FAILURE(LaunchThreeTasksInFlight());

  const auto start = std::chrono::steady_clock::now();
  engine_->Stop(0);  // the completion thread is inside a 100 ms wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_TRUE(taven_sim::Streams().empty());
  EXPECT_TRUE(taven_sim::Groups().empty());

  std::set<std::pair<uint64_t, uint32_t>> completed;
  for (const auto& seen : recorder_.Seen()) {
    completed.emplace(seen.uid, seen.type);
    EXPECT_EQ(seen.result.result, WexaEngine::kStoppedResult);
    EXPECT_EQ(seen.result.devId, 0u);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
  }
  EXPECT_EQ(completed, (std::set<std::pair<uint64_t, uint32_t>>{{31, 0}, {32, 2}, {33, 0}}));
  EXPECT_EQ(Count("device 0 stopped with 3 tasks in flight, complete them with result 0x100.", taven_sim::kWarn), 1u);

  EXPECT_EQ(taven_sim::ReleaseHeldReports(), 3u);  // their group is gone
  EXPECT_EQ(recorder_.Seen().size(), 3u);
}

TEST_F(WexaEngineTest, RegisteringAgainReplacesTheCallback) {
  void* handle = Alloc(Ovra::STREAM_VPC);
  int first = 0;
  int second = 0;
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(Ovra::STREAM_VPC, [&](uint64_t, Ovra::CQ_RESULT*) { ++first; });
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(Ovra::STREAM_VPC, [&](uint64_t, Ovra::CQ_RESULT*) { ++second; });
  taven_sim::ScriptReports(Script(ReportMode::kBeforeTaskIdQuery));
  ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 1), 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(WexaEngineTest, AHandleMadeBeforeAStopAndRestartIsRefusedByFreeAndReleasedAsStopped) {
  void* stale = nullptr;
  ASSERT_EQ(engine_->AllocStream(Ovra::STREAM_VPC, &stale), 0);
  engine_->Stop(0);
  ASSERT_TRUE(engine_->Start(0));
  void* fresh = Alloc(Ovra::STREAM_VPC);
  taven_sim::ResetCaptures();
  EXPECT_EQ(engine_->FreeStream(stale), -1);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"dev 0 stream handle was made before its engine was stopped, free it refused."});
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  EXPECT_EQ(engine_->ReleaseStoppedStream(fresh), -1) << "the running engine's handle is FreeStream's";
  EXPECT_EQ(engine_->ReleaseStoppedStream(stale), 0);
}

// A channel's handle goes in one step, without a line, whether the engine
// that made its stream still runs, was stopped, or was stopped and started
// again.
TEST_F(WexaEngineTest, AHandleIsGivenBackInOneStepWhicheverEngineMadeIt) {
  EXPECT_EQ(engine_->GiveBackStream(nullptr), -1);
  void* stopped = nullptr;
  void* stale = nullptr;
  ASSERT_EQ(engine_->AllocStream(Ovra::STREAM_VPC, &stopped), 0);
  ASSERT_EQ(engine_->AllocStream(Ovra::STREAM_VPC, &stale), 0);
  engine_->Stop(0);
  taven_sim::ResetCaptures();
  EXPECT_EQ(engine_->GiveBackStream(stopped), 0) << "its engine stopped";
  ASSERT_TRUE(engine_->Start(0));
  void* fresh = nullptr;
  ASSERT_EQ(engine_->AllocStream(Ovra::STREAM_VPC, &fresh), 0);
  EXPECT_EQ(engine_->GiveBackStream(stale), 0) << "another engine runs";
  EXPECT_EQ(engine_->GiveBackStream(fresh), 0) << "its engine runs";
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
  EXPECT_TRUE(taven_sim::FindReports("EN9999").empty());
  EXPECT_NE(Alloc(Ovra::STREAM_VPC), nullptr) << "the running engine's pool still serves";
}

// Every allocation of a launch fails in turn while the device completes the
// entry inside the launch (its report is filed early, on the launching
// thread, and claimed by the launch), and while a report that no launch has
// claimed comes in: no completion is lost, nothing escapes, and a launch the
// engine could not file after the runtime took its entry answers -2.
TEST_F(WexaEngineTest, CompletionsAreNeverLostToMemoryAndAnUnfiledLaunchAnswersMinusTwo) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is the sanitizer's";
  void* handle = Alloc(Ovra::STREAM_VPC);
  // Room made before the faults: recording a completion allocates nothing.
  std::array<uint64_t, 1024> seen{};
  size_t count = 0;
  Ovra::WexaDevNotifyMgr::Instance().RegisterNotify(Ovra::STREAM_VPC, [&](uint64_t uid, Ovra::CQ_RESULT*) {
    if (count < seen.size()) seen[count++] = uid;
  });
  WexaEngine* engine = engine_;
  taven_sim::DeliverReportsOnLaunch([engine](tagOvraGrpRptInfo* report) { engine->DeliverReport(0, report); });
  int unfiled = 0;
  bool fired = true;
  for (int n = 0; fired; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_LT(n, 200);
    taven_sim::ResetCaptures();
    const uint64_t uid = 1000 + static_cast<uint64_t>(n);
    const size_t before = count;
    ovra_test::FailNthAllocation(n);
    const int32_t ret = engine_->LaunchTask(MakeSqe(12), handle, uid);
    fired = ovra_test::DisarmAllocationFault();
    if (ret == 0) {
      ASSERT_EQ(count, before + 1) << "the completion was lost";
      EXPECT_EQ(seen[before], uid);
    } else {
      ++unfiled;
      EXPECT_EQ(ret, -2);
      EXPECT_EQ(Count("Catch oom exception.", taven_sim::kError), 1u);
      EXPECT_EQ(count, before);
    }
  }
  taven_sim::DeliverReportsOnLaunch(nullptr);
  EXPECT_GT(unfiled, 0) << "some allocation came after the runtime took the entry";

  // A report before its launch, handed over with memory short: kept, and
  // claimed by the launch.
  const taven_sim::StreamInfo stream = FirstStream();
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE("early report, allocation " + std::to_string(n));
    const uint32_t taskId = taven_sim::Streams().front().next_task_id;
    tagOvraGrpRptInfo report = Report(stream.id, taskId & 0xFFFF, 12);
    ovra_test::FailNthAllocation(n);
    engine_->DeliverReport(0, &report);
    (void)ovra_test::DisarmAllocationFault();
    const size_t before = count;
    // The device's own report of the launch is not needed: the early one
    // completes it.
    taven_sim::ScriptReports(Script(ReportMode::kDropped));
    ASSERT_EQ(engine_->LaunchTask(MakeSqe(12), handle, 5000 + n), 0);
    ASSERT_EQ(count, before + 1) << "the early report was lost";
    EXPECT_EQ(seen[before], 5000u + n);
  }
  taven_sim::ClearReportScripts();
}

TEST_F(WexaEngineTest, OutOfMemoryAtStartAndAtTheFirstUseLeavesNothing) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "operator new belongs to the sanitizer";
  constexpr int32_t kDev = 1;
  taven_sim::SetDeviceCount(2);
  // The device engine itself cannot be made.
  ovra_test::FailNthAllocation(0);
  EXPECT_FALSE(engine_->Start(kDev));
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"catch oom exception."});
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  ASSERT_TRUE(engine_->Start(kDev));
  engine_->Stop(kDev);

  // Every allocation of the first use fails in turn. Those of the engine's
  // receiver and pools answer -1 after "Catch oom exception." and take back
  // the context and report group; the pool that cannot grow answers -1 after
  // its own "Catch oom exception." with nothing made; others are answered by
  // -1 of their own (the handle record), and one inside a platform call
  // escapes from it (a real platform does not throw) and is caught here.
  taven_sim::SetCurrentDevice(kDev);
  int caught = 0;
  int poolCaught = 0;
  bool fired = true;
  for (int n = 0; fired; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    ASSERT_LT(n, 5000);
    taven_sim::ResetCaptures();
    ASSERT_TRUE(engine_->Start(kDev));
    void* handle = nullptr;
    int32_t ret = 0;
    ovra_test::FailNthAllocation(n);
    try {
      ret = engine_->AllocStream(Ovra::STREAM_VPC, &handle);
    } catch (const std::bad_alloc&) {
      ret = 1;
    }
    fired = ovra_test::DisarmAllocationFault();
    const std::vector<ovra_test::Site> oom = ovra_test::ReportsOf("Catch oom exception.");
    if (oom == std::vector<ovra_test::Site>{{"Alloc", "SteamRepo.cpp"}}) {
      ++poolCaught;
      EXPECT_EQ(ret, -1) << "AllocStream answers -1, it does not throw";
      EXPECT_EQ(handle, nullptr);
      for (const taven_sim::StreamInfo& stream : taven_sim::Streams()) EXPECT_NE(stream.device, kDev);
    } else if (Count("Catch oom exception.", taven_sim::kError) == 1) {
      ++caught;
      EXPECT_EQ(ret, -1);
      EXPECT_EQ(handle, nullptr);
      for (const taven_sim::ContextInfo& ctx : taven_sim::Contexts()) EXPECT_NE(ctx.device, kDev);
      for (const taven_sim::StreamInfo& stream : taven_sim::Streams()) EXPECT_NE(stream.device, kDev);
      EXPECT_TRUE(taven_sim::Groups().empty());
    } else if (ret == 0) {
      EXPECT_EQ(engine_->FreeStream(handle), 0);
    }
    engine_->Stop(kDev);
    EXPECT_EQ(CurrentContext(), nullptr);
  }
  EXPECT_GT(caught, 0);
  EXPECT_GT(poolCaught, 0);
  EXPECT_TRUE(taven_sim::Contexts().empty());
  taven_sim::SetCurrentDevice(0);
  taven_sim::SetDeviceCount(1);
}

}  // namespace
