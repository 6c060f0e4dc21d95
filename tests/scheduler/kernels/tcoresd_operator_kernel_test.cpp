// The dispatcher, the data-size rule, the head transfers and the
// stream-control kernels.
#include <gtest/gtest.h>

#include <cstring>

#include "managers/tcoresd_event_wait_manager.h"
#include "model/tcoresd_model_err_process.h"
#include "tcore_exec_support.h"

namespace tcore_test {
namespace {

using TcoreSchedule::RunContext;
using TcoreSchedule::TcoreScheduleKernel;

// Kernels run here through the dispatcher, from hand-built tasks and run contexts, and are judged
// by their return code, log lines, engine calls and the events they submit to the simulated
// scheduler. Most messages wait in the TcoreMsgSend singleton until SendEvent flushes them, so a
// test calls SendEvent before it reads the submitted events. The wait managers and the error log
// buffer are singletons too and outlive a test, which is why tests reset the ids they touch.
class KernelTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Flushes messages an earlier test left parked, and does so before the simulator is reset;
    // flushed later they would be counted as this test's events.
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    taven_sim::esched::Reset();
    taven_sim::ClearCalls();
  }
  void TearDown() override {
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    // The error processor outlives the test, so a log buffer that a test configured is invalidated
    // here and no later failure is recorded into it.
    TcoreSchedule::TcoreModelErrProc::GetInstance().SetLogBuffInvalid(0);
    ModelTest::TearDown();
  }
  // A loaded model `id` on TS 0 with head stream 2 * id and the streams given.
  TcoreSchedule::TcoreModel& Load(uint32_t id, std::vector<tagModelStreamInfo> more = {}) {
    // Replaces the descriptor of the previous Load, which is destroyed at this point. A test that
    // needs two models alive with their descriptors keeps the second one in a local ModelDesc.
    desc_.reset(new ModelDesc(id));
    desc_->info.tsId = 0;
    for (const auto& s : more) desc_->streams.push_back(s);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed
    // load the test goes on with the model's slot as it is.
    EXPECT_EQ(manager.ModelLoad(desc_->Get(), nullptr), 0u);
    return manager.models[id];
  }
  // Does not check that the model is loaded, so tests also use it for models that do not exist,
  // such as 1000. The load generation keeps its default unless the test sets it.
  static RunContext Ctx(uint32_t model, uint32_t stream, bool here = false) {
    RunContext ctx;
    ctx.modelId = model;
    ctx.modelTsId = 0;
    ctx.streamId = stream;
    ctx.runActivatedHere = here;
    return ctx;
  }
  std::unique_ptr<ModelDesc> desc_;
};

TEST_F(KernelTest, LibraryTaskReachesTheEngineWithItsRecord) {
  static const char kSo[] = "libops.so";
  tagTcoreTaskInfo task = LibTask(4, 0, "opA", 2, kSo);
  static uint32_t para = 1;
  task.paraBase = AddrOf(&para);
  // Model 3 was not loaded: a library task is handed to the engine without needing one.
  EXPECT_EQ(TcoreScheduleKernel::ExecuteTask(task, Ctx(3, 0)), 0u);
  const auto calls = taven_sim::Calls("aeCallInterface");
  ASSERT_EQ(calls.size(), 1u);
  // The engine gets a 56-byte record: kernel type in byte 0, then the addresses of the name at 8,
  // the library at 16 and the parameters at 24. Comparing whole vectors also proves that the other
  // bytes are zero.
  std::vector<uint8_t> expected(56, 0);
  expected[0] = 2;
  std::memcpy(&expected[8], &task.kernelName, 8);
  std::memcpy(&expected[16], &task.kernelSo, 8);
  std::memcpy(&expected[24], &task.paraBase, 8);
  EXPECT_EQ(calls[0].bytes, expected);
  EXPECT_EQ(taven_sim::Calls("TcoreMonitor::SetTcoreStreamTaskStartTime").size(), 1u);
  EXPECT_EQ(taven_sim::Calls("TcoreMonitor::SetTcoreStreamTaskEndTime").size(), 1u);

  // Type 1 carries only the block; type 3 is refused; the engine's code
  // comes back; a failed dump still succeeds.
  tagTcoreTaskInfo typeOne = task;
  typeOne.kernelType = 1;
  EXPECT_EQ(TcoreScheduleKernel::ExecuteTask(typeOne, Ctx(3, 0)), 0u);
  std::vector<uint8_t> one(56, 0);
  one[0] = 1;
  // For type 1 the parameter address sits at offset 8, where type 2 has the name.
  std::memcpy(&one[8], &task.paraBase, 8);
  // Index 1, because the call list still holds the type 2 call from above.
  EXPECT_EQ(taven_sim::Calls("aeCallInterface").at(1).bytes, one);
  tagTcoreTaskInfo three = task;
  three.kernelType = 3;
  taven_sim::ClearLogs();
  EXPECT_EQ(TcoreScheduleKernel::ExecuteTask(three, Ctx(3, 0)), 21001u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"task[4] kernelType[3] is invalid."}));
  SetEngineResult(21300);
  EXPECT_EQ(TcoreScheduleKernel::ExecuteTask(task, Ctx(3, 0)), 21300u);
  // Back to success, so that the dump case below can fail through nothing but the dump.
  SetEngineResult(0);
  tagTcoreTaskInfo dumped = task;
  dumped.taskFlag = 1;
  taven_sim::FailCalls("OpDumpTaskManager::DumpOpInfo", 1, 9);
  taven_sim::ClearLogs();
  EXPECT_EQ(TcoreScheduleKernel::ExecuteTask(dumped, Ctx(3, 5)), 0u);
  // The model and stream in the warning come from the run context, the task id from the task.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn),
            (std::vector<std::string>{"dump op info failed, modelId[3], streamId[5], taskID[4]."}));
}

TEST_F(KernelTest, BuiltInNamesAndTheirErrorRecords) {
  Load(20);
  // Static because the error processor keeps writing to this address until TearDown invalidates
  // it.
  alignas(8) static uint8_t buffer[4096];
  std::memset(buffer, 0, sizeof(buffer));
  tcore::TcoreConfigMsg cfg{};
  cfg.msgType = 2;
  cfg.addr = AddrOf(buffer);
  cfg.tsId = 0;
  TcoreSchedule::TcoreModelErrProc::GetInstance().ProcessLogBuffCfgMsg(cfg);

  tagTcoreTaskInfo noName = ModelDesc::Task(1, 40, "x");
  // A missing name is refused with 21001 before any lookup, unlike an unknown name, which gives
  // 21005 and leaves a record.
  noName.kernelName = 0;
  EXPECT_EQ(TcoreScheduleKernel::ExecuteTask(noName, Ctx(20, 40)), 21001u);
  EXPECT_EQ(buffer[0], 0);  // no error record
  EXPECT_EQ(RunKernel("noSuchKernel", nullptr, Ctx(20, 40)), 21005u);
  // The record starts with a nonzero byte, has the return code at offset 4 and the kernel's name
  // as a terminated string at offset 24.
  EXPECT_EQ(buffer[0], 2);
  uint32_t code = 0;
  std::memcpy(&code, buffer + 4, 4);
  EXPECT_EQ(code, 21005u);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 24), "noSuchKernel");
  const auto sent = taven_sim::Calls("tsDevSendMsgAsync");
  // One message for two failures: the task without a name reported nothing. The message went out
  // without a SendEvent call.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes[4], 16);
  // A kernel's failure is recorded too, a success is not.
  EXPECT_EQ(RunKernel("waitNotify", nullptr, Ctx(20, 40)), 21001u);
  // The second record begins 256 bytes after the first, so byte 512 below is the start of a third
  // one, which the successful kernel must leave untouched.
  EXPECT_EQ(buffer[256], 2);
  static const uint32_t id = 4;
  EXPECT_EQ(RunKernel("recordNotify", &id, Ctx(20, 40)), 0u);
  EXPECT_EQ(buffer[512], 0);
  // Nobody waited for id 4, so the signal is still stored in the shared manager and would let a
  // later test's wait pass at once.
  TcoreSchedule::EventWaitManager::NotifyWaitManager(1024).ResetEventState(4);
}

TEST_F(KernelTest, DataSizeRule) {
  struct Case {
    int64_t dims;
    int64_t dim;  // every dimension
    int64_t dtype;
    uint32_t expected;
    uint32_t size;
  };
  // Size is the element count times the type's bytes: two dimensions of 3 with type 9 give 9 * 8 =
  // 72, and no dimensions count as one element, 16 bytes for type 17. Two dimensions of 65536 with
  // the 4-byte type 0 give 2^34 bytes, too many for the 32-bit size. More than 32 dimensions, a
  // negative dimension and types 5, 40 and -1 are refused.
  const Case cases[] = {
      {33, 1, 0, 21001, 0}, {2, -1, 0, 21001, 0}, {1, 10, 5, 21001, 0},  {1, 10, 40, 21001, 0},
      {1, 10, -1, 21001, 0}, {1, 10, 29, 0, 10040}, {0, 0, 17, 0, 16},    {2, 65536, 0, 21001, 0},
      {2, 3, 9, 0, 72},
  };
  for (const Case& c : cases) {
    TcoreSchedule::RuntimeTensorDesc desc{};
    desc.dtype = c.dtype;
    // shape[0] holds the number of dimensions and the dimensions follow from shape[1].
    desc.shape[0] = c.dims;
    for (int64_t i = 1; i <= 32; ++i) desc.shape[i] = c.dim;
    uint32_t size = 0;
    EXPECT_EQ(TcoreScheduleKernel::ParseTensorDescAndCalcDataSize(&desc, size), c.expected) << c.dims << " " << c.dtype;
    EXPECT_EQ(size, c.size);
  }
}

TEST_F(KernelTest, HeadTransfers) {
  TcoreSchedule::TcoreModel& model = Load(21);
  alignas(8) uint8_t area[129];
  // The head message is the last 64 bytes of a private area: for 128 bytes it starts at byte 64.
  auto head = [&](uint32_t size) { return reinterpret_cast<TcoreSchedule::MbufHeadMsg*>(area + size - 64); };
  // 128 bytes: the marker byte is outside the area; 129 bytes: inside.
  model.endOfSequence.store(true);
  std::memset(area, 0, sizeof(area));
  TcoreScheduleKernel::SetMbufEndOfSequence(21, area, 128);
  EXPECT_EQ(area[128], 0);
  TcoreScheduleKernel::SetMbufEndOfSequence(21, area, 129);
  EXPECT_EQ(area[128], 0x5A);
  model.endOfSequence.store(false);
  // The byte at 128 still holds 0x5A from above, so the flag stays false just because a 128-byte
  // area ends before it.
  TcoreScheduleKernel::SetModelEndOfSequence(21, area, 128);
  EXPECT_FALSE(model.endOfSequence.load());
  TcoreScheduleKernel::SetModelEndOfSequence(21, area, 129);
  EXPECT_TRUE(model.endOfSequence.load());

  // Abnormal handling off: both sides stay.
  head(128)->retCode = 7;
  // The two sides hold different codes, 7 and 3, so a copy in either direction would show.
  model.retCode.store(3);
  TcoreScheduleKernel::SetModelRetCode(21, area, 128);
  EXPECT_EQ(model.retCode.load(), 3);
  TcoreScheduleKernel::SetMbufRetCode(21, area, 128);
  EXPECT_EQ(head(128)->retCode, 7);
  model.abnormalEnabled = true;
  TcoreScheduleKernel::SetModelRetCode(21, area, 128);
  EXPECT_EQ(model.retCode.load(), 7);
  model.retCode.store(11);
  TcoreScheduleKernel::SetMbufRetCode(21, area, 128);
  EXPECT_EQ(head(128)->retCode, 11);
  TcoreScheduleKernel::SetMbufRetCode(1000, area, 128);  // no model: cleared
  EXPECT_EQ(head(128)->retCode, 0);
  head(128)->dataFlag = 1;
  // 63 bytes cannot hold the 64-byte head, so the flag set in the buffer must not be read.
  TcoreScheduleKernel::SetModelNullData(21, area, 63);
  EXPECT_FALSE(model.nullData.load());
  TcoreScheduleKernel::SetModelNullData(21, area, 128);
  EXPECT_TRUE(model.nullData.load());
}

TEST_F(KernelTest, NotifyPairs) {
  static const uint32_t id = 6;
  // The notify manager is shared by the whole process; a signal or waiter left on this id would
  // change the first wait.
  TcoreSchedule::EventWaitManager::NotifyWaitManager(1024).ResetEventState(id);
  Load(22);  // stream 44 is its head stream: the waiter's model
  // Signal first: the wait passes and consumes it; the next wait parks.
  const RunContext ctx = Ctx(22, 44);
  EXPECT_EQ(RunKernel("recordNotify", &id, ctx), 0u);
  EXPECT_EQ(RunKernel("waitNotify", &id, ctx), 0u);
  EXPECT_FALSE(ctx.pending);
  // Parking is not an error: the kernel returns 0 and reports the wait through ctx.pending, so
  // both have to be checked.
  EXPECT_EQ(RunKernel("waitNotify", &id, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  // The signal names the parked stream.
  EXPECT_EQ(RunKernel("recordNotify", &id, Ctx(22, 45)), 0u);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  // Sub-event 3 carries the model and the stream to resume. It names stream 44, which parked, not
  // 45, which recorded.
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{3, 22, 44}}));
  TcoreSchedule::EventWaitManager::NotifyWaitManager(1024).ResetEventState(id);
  // 5000 lies beyond the 1024 ids of the managers; both wait kernels refuse it.
  static const uint32_t outside = 5000;
  EXPECT_EQ(RunKernel("waitNotify", &outside, ctx), 21001u);
  EXPECT_EQ(RunKernel("modelWaitEndGraph", &outside, ctx), 21001u);
}

// The notify ids are shared by every model: a record signals the stream of
// another model that waits on the id, whose recovery goes to that model and
// its load, not to the recording run's.
TEST_F(KernelTest, ARecordRecoversTheWaitersModelAndLoad) {
  static const uint32_t id = 7;
  TcoreSchedule::EventWaitManager::NotifyWaitManager(1024).ResetEventState(id);
  TcoreSchedule::TcoreModel& waiter = Load(22);  // head stream 44
  // A local descriptor, since a second Load would destroy the one behind the waiting model.
  ModelDesc recorder(30);
  recorder.info.tsId = 0;
  ASSERT_EQ(manager.ModelLoad(recorder.Get(), nullptr), 0u);
  RunContext waitCtx = Ctx(22, 44);
  // The wait has to know which load it belongs to, because the recovery event must carry that
  // generation.
  waitCtx.generation = waiter.loadGeneration.load();
  EXPECT_EQ(RunKernel("waitNotify", &id, waitCtx), 0u);
  ASSERT_TRUE(waitCtx.pending);
  RunContext recordCtx = Ctx(30, 60);
  recordCtx.generation = manager.models[30].loadGeneration.load();
  EXPECT_EQ(RunKernel("recordNotify", &id, recordCtx), 0u);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  const auto submitted = taven_sim::esched::SubmittedEvents();
  ASSERT_EQ(submitted.size(), 1u);
  // The raw message is read because SubmittedSubEvents shows just the sub-event, model and stream.
  // The words are model, stream and load generation.
  uint32_t words[3] = {};
  std::memcpy(words, submitted[0].info.msg, sizeof(words));
  EXPECT_EQ(submitted[0].summary.subevent_id, 3u);
  EXPECT_EQ(words[0], 22u);
  EXPECT_EQ(words[1], 44u);
  EXPECT_EQ(words[2], waiter.loadGeneration.load());
  TcoreSchedule::EventWaitManager::NotifyWaitManager(1024).ResetEventState(id);
}

TEST_F(KernelTest, EndGraphPair) {
  // The block names model 23 while the waiting run belongs to model 24, so the two sources of the
  // id can be told apart.
  static const uint32_t other = 23;
  TcoreSchedule::EventWaitManager::EndGraphWaitManager(1024).ResetEventState(other);
  const RunContext ctx = Ctx(24, 48);
  taven_sim::ClearLogs();
  EXPECT_EQ(RunKernel("modelWaitEndGraph", &other, ctx), 0u);
  EXPECT_TRUE(ctx.pending);  // the block's model is used
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn),
            (std::vector<std::string>{"ModelWaitEndGraph kernelTaskInfo modelId[23] is diff with context, modelId[24], "
                                      "streamId[48], taskId[9]"}));
  EXPECT_EQ(RunKernel("endGraph", &other, Ctx(23, 46)), 0u);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  // The event resumes stream 48, which parked, and not 46, where the graph ended; its model word
  // is 23, the id waited on.
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{3, 23, 48}}));
  TcoreSchedule::EventWaitManager::EndGraphWaitManager(1024).ResetEventState(other);
  EXPECT_EQ(RunKernel("endGraph", nullptr, ctx), 21001u);
}

TEST_F(KernelTest, RepeatKernels) {
  TcoreSchedule::TcoreModel& model = Load(25);
  const RunContext ctx = Ctx(25, 50);
  static const uint32_t same[2] = {25, 50};
  static const uint32_t otherStream[2] = {25, 51};
  // nextIndex can be written through a const context because it is a mutable member. The -1 shows
  // whether the kernel touched it: a successful streamRepeat sets it to 0, the first task.
  ctx.nextIndex = -1;
  EXPECT_EQ(RunKernel("streamRepeat", otherStream, ctx), 21001u);
  EXPECT_EQ(ctx.nextIndex, -1);
  EXPECT_EQ(RunKernel("streamRepeat", nullptr, ctx), 21001u);
  struct Case {
    int32_t retCode;
    bool abnormalBreak;
    uint32_t expected;
  };
  // An error code stops the repeat only together with abnormalBreak: code 5 alone still repeats,
  // and so does the break flag with code 0.
  for (const Case c : {Case{0, true, 0}, Case{5, false, 0}, Case{5, true, 21006}}) {
    model.retCode.store(c.retCode);
    model.abnormalBreak = c.abnormalBreak;
    ctx.nextIndex = -1;
    EXPECT_EQ(RunKernel("streamRepeat", same, ctx), c.expected);
    EXPECT_EQ(ctx.nextIndex, c.expected == 0 ? 0 : -1);
    // Drops earlier events, so the count below belongs to modelRepeat alone.
    taven_sim::esched::Reset();
    EXPECT_EQ(RunKernel("modelRepeat", same, ctx), c.expected);
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    EXPECT_EQ(SubmittedSubEvents().size(), c.expected == 0 ? 1u : 0u);
  }
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{}));
  // The last case left abnormalBreak set; with the code back at 0 the repeat is asked for again,
  // as sub-event 2 for the model.
  model.retCode.store(0);
  taven_sim::esched::Reset();
  EXPECT_EQ(RunKernel("modelRepeat", same, ctx), 0u);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{2, 25, 0}}));
}

TEST_F(KernelTest, ActiveEntryStream) {
  TcoreSchedule::TcoreModel& model = Load(26, {{53, TCORE_STREAM_FLAG_TCORE}, {54, 0}});
  static const uint32_t cpuStream = 53;
  static const uint32_t tsStream = 54;
  static const uint32_t unknown = 3000;
  EXPECT_EQ(RunKernel("activeEntryStream", &unknown, Ctx(26, 52)), 21102u);

  // A failed model with abnormal handling, or null data: end graph instead.
  model.retCode.store(4);
  model.abnormalEnabled = true;
  EXPECT_EQ(RunKernel("activeEntryStream", &cpuStream, Ctx(26, 52)), 0u);
  // With the code cleared, the second end-graph event can come from the null-data flag alone. The
  // kernel also clears that flag, so it works once.
  model.retCode.store(0);
  model.nullData.store(true);
  EXPECT_EQ(RunKernel("activeEntryStream", &cpuStream, Ctx(26, 52)), 0u);
  EXPECT_FALSE(model.nullData.load());
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{6, 26, 0}, {6, 26, 0}}));

  // A control-CPU stream: switched to here, or handed to another worker.
  const RunContext here = Ctx(26, 52, true);
  EXPECT_EQ(RunKernel("activeEntryStream", &cpuStream, here), 0u);
  EXPECT_EQ(here.streamId, 53u);
  taven_sim::esched::Reset();
  EXPECT_EQ(RunKernel("activeEntryStream", &cpuStream, Ctx(26, 52)), 0u);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{0, 26, 53}}));

  // A TS stream: a command-4 message for the TS, parked.
  taven_sim::esched::SetBareTgid(0x0102);
  EXPECT_EQ(RunKernel("activeEntryStream", &tsStream, Ctx(26, 52)), 0u);
  EXPECT_TRUE(taven_sim::Calls("tsDevSendMsgAsync").empty());
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  const auto sent = taven_sim::Calls("tsDevSendMsgAsync");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].args, (std::vector<int64_t>{0, 0, 24, 26}));
  // Byte 4 is the command and byte 8 the stream to activate, 54.
  const std::vector<uint8_t> head = {0x02, 0x01, 0, 0, 4, 0, 0, 0, 54, 0};
  EXPECT_EQ(std::vector<uint8_t>(sent[0].bytes.begin(), sent[0].bytes.begin() + 10), head);
}

TEST_F(KernelTest, ActiveModelGoesToGroupTenAtOnce) {
  static const uint32_t target = 88;
  EXPECT_EQ(RunKernel("activeModel", &target, Ctx(27, 54)), 0u);
  // Read without SendEvent, which proves that this event is not parked like the others.
  const auto events = taven_sim::esched::SubmittedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].summary.grp_id, 10u);
  EXPECT_EQ(events[0].summary.subevent_id, 7u);
  // The message holds 27, the model of the running context, and not the 88 from the block.
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{7, 27, 0}}));
  EXPECT_EQ(RunKernel("activeModel", nullptr, Ctx(27, 54)), 21001u);
}

TEST_F(KernelTest, MarkStep) {
  TcoreSchedule::TcoreModel& model = Load(28);
  struct Case {
    uint64_t iteration;
    uint32_t total;
    uint32_t group;
    uint64_t reserved;
    uint32_t expected;
    uint64_t step;
  };
  // The step is iteration * total + group - 1, with group 0 standing for the last one: 5 * 4 + 0 =
  // 20 for group 1, 22 for group 3 and 23 for group 0. A total of 0 or a nonzero reserved word
  // gives 21001. 2^63 * 2 overflows and gives 21011; the last row is refused too, although its
  // product, 2^64 - 2, still fits.
  const Case cases[] = {
      {5, 4, 1, 0, 0, 20},     {5, 4, 3, 0, 0, 22}, {5, 4, 0, 0, 0, 23},
      {5, 0, 1, 0, 21001, 0},  {5, 4, 1, 1, 21001, 0}, {1ull << 63, 2, 1, 0, 21011, 0},
      {UINT64_MAX / 2, 2, 0, 0, 21011, 0},
  };
  // Each block at an aligned byte of model memory, and at an odd one at the
  // end of an allocation that holds its 280 listed bytes only.
  alignas(8) uint8_t memory[sizeof(TcoreSchedule::MarkStepInfo)];
  EdgeCopies edge;
  for (const Case& c : cases) {
    model.iteratorCount = c.iteration;
    TcoreSchedule::MarkStepInfo info{};
    uint64_t step = 0;
    info.totalCnt = c.total;
    info.groupIndex = c.group;
    info.stepIdAddr = AddrOf(&step);
    info.reserved1 = c.reserved;
    std::memcpy(memory, &info, sizeof(info));
    for (const uint8_t* at : {static_cast<uint8_t*>(memory), edge.Of<280>(info)}) {
      // Cleared for each placement, so the second run cannot pass on the first one's result. A
      // refused block must leave it at 0.
      step = 0;
      EXPECT_EQ(RunKernel("markStep", at, Ctx(28, 56)), c.expected)
          << c.iteration << " " << c.group << (at == memory ? " aligned" : " at the edge");
      EXPECT_EQ(step, c.step);
    }
  }
  TcoreSchedule::MarkStepInfo info{};
  info.totalCnt = 1;
  // Address 8 is not writable memory, so the missing model has to be noticed before the step is
  // stored.
  info.stepIdAddr = 8;
  EXPECT_EQ(RunKernel("markStep", &info, Ctx(1000, 56)), 21001u);  // no model
}

}  // namespace
}  // namespace tcore_test
