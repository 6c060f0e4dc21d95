// Per-model settings and the process's event priorities.
#include <vector>

#include "taven/hal_esched.h"
#include "taven_sim/esched.h"
#include "tcore_model_builder.h"

namespace {

// Checks how the model manager turns priority and settings messages into driver calls and stored
// values. A priority request goes to the devices in the order of the driver manager's list, here 1
// then 0, and is recorded only if no device fails. A smaller number is the higher priority; a
// number larger than the recorded one is ignored with answer 0, and -1 stands for unset in
// requests and records alike. Settings are kept by model id even while nothing is loaded there,
// and a load passes them to the model.
class PriorityTest : public tcore_test::ModelTest {
 protected:
  void SetUp() override {
    tcore_test::ModelTest::SetUp();
    taven_sim::SetDeviceCount(2);
    ASSERT_EQ(halEschedAttachDevice(0), 0);
    ASSERT_EQ(halEschedAttachDevice(1), 0);
    TcoreSchedule::TcoreDrvManager::GetInstance().deviceVec = {1, 0};
    // Comes last, so that the exact comparisons of calls and log lines leave out what the setup
    // did.
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    taven_sim::SetDeviceCount(1);
    tcore_test::ModelTest::TearDown();
  }
  static TcorePriInfo Pri(int32_t pid, int32_t event, uint16_t check = TCORE_PRI_CHECK_CODE) {
    TcorePriInfo pri{};
    pri.checkCode = check;
    pri.pidPriority = pid;
    pri.eventPriority = event;
    return pri;
  }
  std::vector<std::vector<int64_t>> Args(const char* function) {
    std::vector<std::vector<int64_t>> out;
    for (const taven_sim::Call& call : taven_sim::Calls(function)) out.push_back(call.args);
    return out;
  }
};

TEST_F(PriorityTest, PidPriorityOnlyRises) {
  // Event priority -1 is skipped while the pid priority of the request applies.
  EXPECT_EQ(manager.ProcessModelPriorityMsg(Pri(5, -1), true), 0u);
  EXPECT_EQ(taven_sim::esched::PidPriority(0), 5);
  EXPECT_TRUE(taven_sim::esched::EventPriorities(0).empty());
  EXPECT_EQ(taven_sim::CallCount("halEschedSetEventPriority"), 0u);
  // 7 is a larger number than the recorded 5 and so a lower priority: one info line, no driver
  // call, and still answer 0.
  EXPECT_EQ(manager.ProcessModelPriorityMsg(Pri(7, -1), true), 0u);
  EXPECT_EQ(taven_sim::CountLogs("[TcoreModelEschedPriority] the new pid priority[7] is lower than the current[5]",
                                 taven_sim::kInfo),
            1u);
  EXPECT_EQ(manager.ProcessModelPriorityMsg(Pri(5, -1), true), 0u);  // equal: nothing on the devices
  EXPECT_EQ(manager.ProcessModelPriorityMsg(Pri(3, -1), true), 0u);
  EXPECT_EQ(Args("halEschedSetPidPriority"),
            (std::vector<std::vector<int64_t>>{{1, 5}, {0, 5}, {1, 3}, {0, 3}}));
  EXPECT_EQ(manager.pidPriority, 3);
}

TEST_F(PriorityTest, EventPriorityOnBothQueueEvents) {
  EXPECT_EQ(manager.ProcessModelPriorityMsg(Pri(-1, 4), true), 0u);
  EXPECT_EQ(manager.ProcessModelPriorityMsg(Pri(-1, 4), true), 0u);  // equal: applied again
  EXPECT_EQ(manager.ProcessModelPriorityMsg(Pri(-1, 6), true), 0u);
  // A row is device, event, priority. Two applied requests on two devices with two events each
  // make eight rows; the 6 adds none, being lower than 4.
  EXPECT_EQ(Args("halEschedSetEventPriority"),
            (std::vector<std::vector<int64_t>>{{1, 8, 4}, {1, 7, 4}, {0, 8, 4}, {0, 7, 4},
                                               {1, 8, 4}, {1, 7, 4}, {0, 8, 4}, {0, 7, 4}}));
  EXPECT_EQ(taven_sim::CallCount("halEschedSetPidPriority"), 0u);
}

TEST_F(PriorityTest, Refusals) {
  struct Case {
    const char* name;
    TcorePriInfo pri;
    const char* fault;
    int skip;
    uint32_t expected;
    std::vector<std::string> errors;
  };
  // A skip of 1 lets the first driver call pass. For the pid priority that is device 1, so the
  // error names device 0; for the event priority it is event 8 on device 1, so event 7 on the same
  // device fails.
  const Case cases[] = {
      {"check value", Pri(2, 2, 0x1234), nullptr, 0, 21001,
       {"[TcoreModelEschedPriority] the msg checkcode is error [1234]"}},
      {"pid priority", Pri(2, 2), "halEschedSetPidPriority", 1, 21206,
       {"[TcoreModelEschedPriority]Failed to set priority [2], deviceid[0], result[9].",
        "[TcoreModelEschedPriority] set pid priority error ret[21206]"}},
      {"event priority", Pri(-1, 2), "halEschedSetEventPriority", 1, 21206,
       {"[TcoreModelEschedPriority] failed set EVENT_QUEUE_FULL_TO_NOT_FULL ret[9].",
        "[TcoreModelEschedPriority] set event priority error ret[21206]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    if (c.fault != nullptr) taven_sim::FailCalls(c.fault, 1, 9, c.skip);
    EXPECT_EQ(manager.ProcessModelPriorityMsg(c.pri, true), c.expected);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), c.errors);
  }
  // A failed device leaves the recorded priority as it was.
  EXPECT_EQ(manager.pidPriority, -1);
  // The pid case asked for event priority 2 as well, so -1 here shows that a failed pid step ends
  // the request before the event priority is recorded.
  EXPECT_EQ(manager.eventPriority, -1);
  // With no device left to set, a request fails instead of passing as done.
  TcoreSchedule::TcoreDrvManager::GetInstance().deviceVec.clear();
  EXPECT_EQ(manager.ProcessModelPriorityMsg(Pri(2, 2), false), 21206u);
}

TEST_F(PriorityTest, ModelSettings) {
  // 70 is the external id given to model 15; the closing 1 and 0 read back as abnormal handling
  // enabled, with break and without enqueue.
  TcoreSchedule::TcoreModelConfig cfg{1, 70, 15, 1, 0};
  EXPECT_EQ(manager.ProcessModelConfigMsg(cfg), 0u);
  EXPECT_EQ(manager.GetExtModelId(15), 70u);
  EXPECT_TRUE(manager.AbnormalEnabled(15));
  EXPECT_TRUE(manager.AbnormalBreak(15));
  EXPECT_FALSE(manager.AbnormalEnqueue(15));
  cfg.model_id = 1024;
  EXPECT_EQ(manager.ProcessModelConfigMsg(cfg), 21001u);
  tcore::TcoreExtendInfo ext{0, 1, {0, 0}, 16, 80};
  EXPECT_EQ(manager.ProcessExtInfoCfgMsg(ext), 0u);
  EXPECT_EQ(manager.GetExtModelId(16), 80u);
  ext.msgType = 1;
  EXPECT_EQ(manager.ProcessExtInfoCfgMsg(ext), 21001u);
  // Back to the accepted type, so that the next refusal can come from the model id alone.
  ext.msgType = 0;
  ext.model_id = 1024;
  EXPECT_EQ(manager.ProcessExtInfoCfgMsg(ext), 21001u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Invalid model id[1024] of model config, must < [1024].",
                                      "Invalid msgType of ProcessExtInfoCfgMsg, msgType[1].",
                                      "Invalid model id of ProcessExtInfoCfgMsg, model id[1024]."}));
  // The settings reach the model at its next load.
  tcore_test::ModelDesc desc(15);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  EXPECT_TRUE(manager.models[15].abnormalEnabled);
  EXPECT_EQ(manager.models[15].extModelId, 70);
}

}  // namespace
