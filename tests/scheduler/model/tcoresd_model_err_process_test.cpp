// Operator error logs: buffers per TS id, units, records and reports.
#include <gtest/gtest.h>

#include "model/tcoresd_model_err_process.h"
#include "tcore_exec_support.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreModelErrProc;

// Feeds the process-wide error log processor configuration messages and failures, then reads the
// result back as raw bytes. Message type 2 hands it a buffer for one TS, a failure fills the
// lowest free 256-byte unit and reports that unit's offset, type 1 frees a unit and type 0
// withdraws the buffer. A unit's first byte is its state: 0 free, 2 an operator record, 1 a
// compute core record. The processor outlives each test but the buffer is a fixture member, so
// teardown withdraws it for both TS ids.
class ErrLogTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    std::memset(buffer, 0, sizeof(buffer));
    taven_sim::ClearCalls();
  }
  void TearDown() override {
    Cfg(0, 0, 0);
    Cfg(0, 1, 0);
    ModelTest::TearDown();
  }
  void Cfg(uint8_t type, uint32_t tsId, uint32_t offset, uint64_t addr = 0) {
    tcore::TcoreConfigMsg msg{};
    msg.msgType = type;
    msg.tsId = tsId;
    msg.offset = offset;
    msg.addr = addr;
    proc.ProcessLogBuffCfgMsg(msg);
  }
  // A failing kernel of model 30 on TS `tsId` named `name`.
  void Fail(uint32_t tsId, const char* name = "noSuchKernel") {
    // Only the first call of a test loads the model, so a later call with another `tsId` would
    // still log to the first one's buffer.
    if (manager.models[30].status.load() == 0) {
      desc.info.tsId = tsId;
      ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
    }
    TcoreSchedule::RunContext ctx;
    ctx.modelId = 30;
    ctx.streamId = 60;
    proc.RecordTcoreOpErrLog(ctx, ModelDesc::Task(3, 60, name), 21005);
  }
  alignas(8) uint8_t buffer[4096];
  ModelDesc desc{30};
  TcoreModelErrProc& proc = TcoreModelErrProc::GetInstance();
};

TEST_F(ErrLogTest, NoBufferConfigured) {
  EXPECT_EQ(proc.GetEmptLogOffset(1), 0xFFFFFFFFu);
  Fail(1);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn),
            (std::vector<std::string>{"Failed to add TcoreModelErrProc, offset[4294967295], ret[21008]."}));
  EXPECT_TRUE(taven_sim::Calls("tsDevSendMsgAsync").empty());
}

TEST_F(ErrLogTest, UnitsAreTakenInOrderAndFreedByTheTs) {
  Cfg(2, 1, 0, AddrOf(buffer));
  Fail(1);
  Fail(1);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(buffer[256], 2);
  Cfg(1, 1, 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(buffer[256], 2);
  // Unit 0 is free again while 256 is still taken, so this failure must go back to offset 0 and
  // not on to 512.
  Fail(1);
  EXPECT_EQ(buffer[0], 2);
  const auto sent = taven_sim::Calls("tsDevSendMsgAsync");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].args, (std::vector<int64_t>{0, 1, 24, 30}));
  uint16_t offsets[3] = {};
  for (int i = 0; i < 3; ++i) std::memcpy(&offsets[i], sent[i].bytes.data() + 16, 2);
  EXPECT_EQ(offsets[1], 256);
  EXPECT_EQ(offsets[2], 0);
  // The report: command 16, TS 1, code, the model's report stream (none:
  // all ones, low 16 bits), task 3.
  const std::vector<uint8_t>& m = sent[0].bytes;
  EXPECT_EQ(m[4], 16);
  EXPECT_EQ(m[7], 1);
  uint32_t code = 0;
  std::memcpy(&code, m.data() + 8, 4);
  EXPECT_EQ(code, 21005u);
  EXPECT_EQ(m[12], 0xFF);
  EXPECT_EQ(m[14], 3);
  // The record: the run context's model and stream, the name, the text.
  uint32_t words[3] = {};
  std::memcpy(words, buffer + 4, sizeof(words));
  EXPECT_EQ(words[1], 30u);
  EXPECT_EQ(words[2], 60u);
  // The name field starts at byte 24 and takes 64 bytes with its terminator, so the text begins at
  // 24 + 64 = 88.
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 88), "TCORE Stream Ops ERROR");

  // Withdrawn: a free message changes nothing, nothing is written.
  Cfg(0, 1, 0);
  Cfg(1, 1, 256);
  EXPECT_EQ(buffer[256], 2);
}

TEST_F(ErrLogTest, ConfigurationRefusals) {
  Cfg(2, 1, 0, AddrOf(buffer));
  // Marks unit 0 as taken by hand, so that a refused message which freed it all the same would
  // show as a 0.
  buffer[0] = 1;
  struct Case {
    uint8_t type;
    uint32_t tsId;
    uint32_t offset;
    uint64_t addr;
    const char* line;
  };
  // Offset 100 is no multiple of 256; 4096 is one (16 * 256) but lies just past the buffer.
  const Case cases[] = {
      {1, 1, 100, 0, "Invalid input offset, offset[100]."},
      {1, 1, 4096, 0, "Invalid input offset, offset[4096]."},
      {1, 2, 0, 0, "Invalid input tsId, tsId[2]."},
      {7, 1, 0, 0, "Invalid msgType of ProcessLogBuffCfgMsg, msgType[7]."},
      {2, 1, 0, 0, "Invalid log buffer address 0 for tsId[1]."},
  };
  for (const Case& c : cases) {
    taven_sim::ClearLogs();
    Cfg(c.type, c.tsId, c.offset, c.addr);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), (std::vector<std::string>{c.line}));
    EXPECT_EQ(buffer[0], 1);
  }
  EXPECT_EQ(proc.GetEmptLogOffset(1), 256u);  // the address of 0 replaced nothing
}

TEST_F(ErrLogTest, LongNamesAreCutAndFailedReportsFreeTheUnit) {
  Cfg(2, 0, 0, AddrOf(buffer));
  static const std::string name(100, 'k');
  Fail(0, name.c_str());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer + 24)), name.substr(0, 63));
  EXPECT_EQ(buffer[24 + 63], 0);
  // The first record holds unit 0, so the next goes to 256. Its one send fails with 3, and a unit
  // the TS was never told about would otherwise stay taken.
  taven_sim::FailCalls("tsDevSendMsgAsync", 1, 3);
  taven_sim::ClearLogs();
  Fail(0);
  EXPECT_EQ(buffer[256], 0);  // written, then freed again
  const auto errors = ovra_test::LogMessages(taven_sim::kError);
  EXPECT_NE(std::find(errors.begin(), errors.end(), "Failed to report TcoreErrLog, offset[256]."), errors.end());
}

TEST_F(ErrLogTest, ComputeCoreFailures) {
  // The model's TS id selects the buffer, so it has to match the one configured below.
  desc.info.tsId = 0;
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  Cfg(2, 0, 0, AddrOf(buffer));
  proc.RecordMcoreOpErrLog({30, 5, 6, 0});  // success: nothing
  EXPECT_EQ(buffer[0], 0);
  proc.RecordMcoreOpErrLog({30, 5, 6, 77});
  EXPECT_EQ(buffer[0], 1);
  uint32_t words[4] = {};
  std::memcpy(words, buffer + 4, sizeof(words));
  EXPECT_EQ(words[0], 77u);
  EXPECT_EQ(words[1], 30u);
  // The record holds the argument's two middle values in reverse order, 6 before 5.
  EXPECT_EQ(words[2], 6u);
  EXPECT_EQ(words[3], 5u);
  const auto sent = taven_sim::Calls("tsDevSendMsgAsync");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes[12], 5);  // the report's stream id
  taven_sim::ClearLogs();
  // The mask leaves 1000 as it is; no model is loaded under that id, so the look-up fails.
  proc.RecordMcoreOpErrLog({1000 & 0xFFFF, 5, 6, 77});
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).back(), "Model[1000] is not found.");
}

}  // namespace
}  // namespace tcore_test
