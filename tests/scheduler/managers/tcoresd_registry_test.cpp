// The event-wait managers, the stream registry and the scope guard.
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/tcoresd_scope_guard.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "tcore_fixture.h"

namespace {

using TcoreSchedule::EventWaitManager;
using TcoreSchedule::ModelStreamManager;

// One operation on a wait manager of 8 ids and what it must answer. Outputs
// start at the sentinels below, so that "nothing written" shows.
struct Step {
  enum Op { kEvent, kWait, kReset, kClear } op;
  size_t id;                // the wait id (kClear: unused)
  uint32_t stream;          // kWait: the waiting stream
  bool flag;                // kEvent: stream waiting; kWait: must wait
  uint32_t streamOut;       // kEvent: the stream reported
  std::set<size_t> batch;   // kClear
  uint32_t status;          // kClear
};
// The sentinel is true, so a row that expects false proves that the call wrote it. The rows with
// ids out of range expect true, the value left as it was.
constexpr bool kUnset = true;
// No scenario uses this number as a stream, so finding it after an event means that no waiter was
// reported.
constexpr uint32_t kNoStream = 0xABCD;

// The steps run in order on one new manager. The warnings are the complete list over all steps, in
// order, so an empty list also says that no step warned.
struct Scenario {
  const char* what;
  std::vector<Step> steps;
  std::vector<std::string> warnings;
};

// Runs one operation and compares its outputs. The index goes into the trace because a scenario
// often repeats the same operation with different answers.
void RunStep(EventWaitManager& mgr, const Step& step, size_t index) {
  SCOPED_TRACE(testing::Message() << "step " << index);
  bool flag = kUnset;
  uint32_t stream = kNoStream;
  switch (step.op) {
    case Step::kEvent:
      mgr.Event(step.id, flag, stream);
      EXPECT_EQ(flag, step.flag);
      EXPECT_EQ(stream, step.streamOut);
      break;
    case Step::kWait:
      mgr.WaitEvent(step.id, step.stream, flag);
      EXPECT_EQ(flag, step.flag);
      break;
    // A reset has no output to check; its effect shows only in the answer to a later wait.
    case Step::kReset:
      mgr.ResetEventState(step.id);
      break;
    case Step::kClear:
      EXPECT_EQ(mgr.ClearBatch(step.batch), step.status);
      break;
  }
}

class WaitManagerTest : public tcore_test::TcoreTest {};

TEST_F(WaitManagerTest, Scenarios) {
  // In the batch {1, 6, 8} the set is walked in ascending order, so 1 and 6 are cleared before 8
  // ends the call with 21001: afterwards a wait on 1 parks and an event on 6 finds no waiter. The
  // nine-id batch is different: it is turned down by its count before anything is cleared, answers
  // 0, and the mark on 1 still lets the next wait pass.
  const std::vector<Scenario> scenarios = {
      {"event then wait passes once, the next wait parks",
       {{Step::kEvent, 2, 0, false, kNoStream, {}, 0},
        {Step::kWait, 2, 5, false, 0, {}, 0},
        {Step::kWait, 2, 5, true, 0, {}, 0}},
       {}},
      {"wait then event reports the waiter; the repeated wait passes",
       {{Step::kWait, 3, 6, true, 0, {}, 0},
        {Step::kEvent, 3, 0, true, 6, {}, 0},
        {Step::kWait, 3, 6, false, 0, {}, 0},
        {Step::kEvent, 3, 0, false, kNoStream, {}, 0}},
       {}},
      {"a second waiter replaces the first",
       {{Step::kWait, 4, 1, true, 0, {}, 0},
        {Step::kWait, 4, 2, true, 0, {}, 0},
        {Step::kEvent, 4, 0, true, 2, {}, 0},
        {Step::kEvent, 4, 0, false, kNoStream, {}, 0}},
       {}},
      {"a reset drops the arrived mark",
       {{Step::kEvent, 1, 0, false, kNoStream, {}, 0},
        {Step::kReset, 1, 0, false, 0, {}, 0},
        {Step::kWait, 1, 3, true, 0, {}, 0}},
       {}},
      {"a batch with the size as id clears the ids before it, then 21001",
       {{Step::kEvent, 1, 0, false, kNoStream, {}, 0},
        {Step::kWait, 6, 9, true, 0, {}, 0},
        {Step::kClear, 0, 0, false, 0, {1, 6, 8}, 21001},
        {Step::kWait, 1, 3, true, 0, {}, 0},
        {Step::kEvent, 6, 0, false, kNoStream, {}, 0}},
       {}},
      {"a batch larger than the manager clears nothing and passes",
       {{Step::kEvent, 1, 0, false, kNoStream, {}, 0},
        {Step::kClear, 0, 0, false, 0, {0, 1, 2, 3, 4, 5, 6, 7, 9}, 0},
        {Step::kWait, 1, 3, false, 0, {}, 0}},
       {"eventState_ check failed, size[8], input value[8]."}},
      {"out-of-range ids change nothing",
       {{Step::kEvent, 8, 0, kUnset, kNoStream, {}, 0},
        {Step::kWait, 9, 1, kUnset, 0, {}, 0},
        {Step::kReset, 8, 0, false, 0, {}, 0}},
       {"eventState_ check failed, size[8], input value[8].", "eventState_ check failed, size[8], input value[9].",
        "eventState_ check failed, size[8], input value[8]."}},
  };
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.what);
    // The warnings are compared as a whole list, so lines from the scenario before must not
    // remain.
    taven_sim::ClearLogs();
    // A new manager for each scenario, since arrived marks and parked waiters would otherwise
    // carry over.
    EventWaitManager mgr("Notify", 8);
    for (size_t i = 0; i < scenario.steps.size(); ++i) RunStep(mgr, scenario.steps[i], i);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn), scenario.warnings);
  }
}

// Takes one id through park, wake and pass, each of which writes its own line. The event is not
// told any stream, so the 7 in its line comes from the waiter recorded by the first wait.
TEST_F(WaitManagerTest, LogsNameTheManagerAndTheWaiter) {
  EventWaitManager mgr("QueueNotEmpty", 4);
  bool flag = false;
  uint32_t stream = 0;
  mgr.WaitEvent(2, 7, flag);
  mgr.Event(2, flag, stream);
  mgr.WaitEvent(2, 7, flag);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kInfo),
            (std::vector<std::string>{"[QueueNotEmpty] waitId[2] is not come, stream[7] need wait.",
                                      "[QueueNotEmpty] waitId[2] is come, stream[7] is waiting.",
                                      "[QueueNotEmpty] WaitId[2] is come, stream[7] no need wait."}));
  // Id 1 is valid and 4 equals the size, the first value outside the half-open range that the
  // message names.
  EXPECT_EQ(mgr.ClearBatch({1, 4}), 21001u);
  EXPECT_EQ(taven_sim::CountLogs("[QueueNotEmpty] waitId[4] invalid, should be in[0, 4).", taven_sim::kError), 1u);
}

class StreamRegistryTest : public tcore_test::TcoreTest {
 protected:
  // The registry is a single shared instance; the test below removes streams 10 and 11 again at
  // its end.
  ModelStreamManager& reg = ModelStreamManager::GetInstance();
};

TEST_F(StreamRegistryTest, RegisterLookUpAndRemove) {
  // An arbitrary start value: the three failing look-ups must leave the output alone, so 77 is
  // still there afterwards.
  uint32_t value = 77;
  EXPECT_EQ(reg.GetStreamModelId(10, value), 21102u);
  EXPECT_EQ(reg.GetStreamFlag(10, value), 21102u);
  // 3072 is the first id above the valid range. The result is the same 21102 as for an unknown
  // stream, so only the log line tells the two cases apart.
  EXPECT_EQ(reg.GetStreamModelId(3072, value), 21102u);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"GetStreamModelId failed as stream[10] not found.",
                                      "GetStreamFlag failed as stream[10] not found.",
                                      "Check streamId failed, streamId[3072] must be less than [3072]."}));

  // The out-of-range id 3072 sits in the middle of the list on purpose: it does not fail the call,
  // and stream 11 after it is still registered, as the later refusal for model 5 shows.
  EXPECT_EQ(reg.Reg(4, {{10, 0x28}, {3072, 0x8}, {11, 0x8}}), 0u);
  ASSERT_EQ(reg.GetStreamModelId(10, value), 0u);
  EXPECT_EQ(value, 4u);
  ASSERT_EQ(reg.GetStreamFlag(10, value), 0u);
  EXPECT_EQ(value, 0x28u);
  EXPECT_EQ(reg.Reg(4, {{10, 0x8}}), 0u);  // the model's own entry takes the new flag
  ASSERT_EQ(reg.GetStreamFlag(10, value), 0u);
  EXPECT_EQ(value, 0x8u);

  // Another model's entry refuses the whole list: nothing of it registered.
  taven_sim::ClearLogs();
  // Stream 12 is free and stands before 11, which belongs to model 4. That 12 is unknown
  // afterwards shows that a conflict later in the list leaves no earlier entry behind.
  EXPECT_EQ(reg.Reg(5, {{12, 0x20}, {11, 0x20}}), 21102u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"Reg stream[11] for model[5] failed, as it belongs to model[4]."});
  EXPECT_EQ(reg.GetStreamModelId(12, value), 21102u);
  ASSERT_EQ(reg.GetStreamModelId(11, value), 0u);
  EXPECT_EQ(value, 4u);
  // An entry of another model is kept by a removal.
  taven_sim::ClearLogs();
  // The error line is how the refusal is seen here; the entry of stream 11 itself must survive for
  // the removal by its owner that follows.
  reg.UnReg(5, {{11, 0}});
  EXPECT_EQ(taven_sim::CountLogs("UnReg stream[11] failed, as param modelId[5] but stream modelId[4].",
                                 taven_sim::kError),
            1u);
  // The list gives flag 0 although both streams were registered with 0x8: a removal goes by stream
  // and model and does not compare flags.
  reg.UnReg(4, {{10, 0}, {11, 0}});
  EXPECT_EQ(reg.GetStreamModelId(10, value), 21102u);
  EXPECT_EQ(reg.GetStreamFlag(11, value), 21102u);
}

class ScopeGuardTest : public tcore_test::TcoreTest {};

// The guard runs its function from its destructor, so the closing brace of each inner block is the
// moment that counts.
TEST_F(ScopeGuardTest, RunsOnceAndLetsNothingEscape) {
  int runs = 0;
  { TcoreSchedule::ScopeGuard guard([&runs] { ++runs; }); }
  EXPECT_EQ(runs, 1);
  // An exception leaving a destructor would normally end the process, so the guard has to catch it
  // itself. A standard exception is logged with its text, anything else, such as the int thrown
  // next, as unknown.
  EXPECT_NO_THROW({ TcoreSchedule::ScopeGuard guard([] { throw std::runtime_error("boom"); }); });
  EXPECT_NO_THROW({ TcoreSchedule::ScopeGuard guard([] { throw 42; }); });
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"ScopeGuard Destruct Failed, boom",
                                      "ScopeGuard Destruct Failed, unknown exception"}));
}

}  // namespace
