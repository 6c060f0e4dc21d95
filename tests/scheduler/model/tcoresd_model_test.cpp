// The model manager and state machine, load with its rollbacks, release,
// destroy and exit, packed descriptions, return codes and the order of a
// whole-model operation against a stream run that still holds the model.
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "taven_sim/esched.h"
#include "tcore_model_builder.h"

namespace {

using TcoreSchedule::TcoreModel;
using tcore_test::AddrOf;
using tcore_test::kHeadFlag;
using tcore_test::ModelDesc;
using tcore_test::Packed;

// Fixture for the tests below. They work on the inherited manager and its model slots, and these
// helpers ask the stream registry who holds a stream, or build the bytes a queue setting should
// carry.
class ModelManagerTest : public tcore_test::ModelTest {
 protected:
  // The lookup returns 0 when the stream is found. A miss also logs an error, so a test that
  // compares the complete error list has to count these calls in.
  bool Registered(uint32_t streamId) {
    uint32_t owner = 0;
    return TcoreSchedule::ModelStreamManager::GetInstance().GetStreamModelId(streamId, owner) == 0;
  }
  // The model a stream is registered to; kInvalidId when none.
  uint32_t Owner(uint32_t streamId) {
    uint32_t owner = TcoreSchedule::kInvalidId;
    // The return code decides, not the value left in owner, so a failed lookup gives kInvalidId
    // whatever the call wrote there.
    if (TcoreSchedule::ModelStreamManager::GetInstance().GetStreamModelId(streamId, owner) != 0) {
      return TcoreSchedule::kInvalidId;
    }
    return owner;
  }
  // Builds the eight bytes expected in a captured halQueueSet call: the queue id in the first
  // four, the value in the last four, both in host byte order.
  std::vector<uint8_t> Pair(uint32_t queue, uint32_t value) {
    std::vector<uint8_t> bytes(8);
    std::memcpy(bytes.data(), &queue, 4);
    std::memcpy(bytes.data() + 4, &value, 4);
    return bytes;
  }
};

// Walks all 42 pairs of six statuses and seven operations, first with the plain check and then
// with the check that also moves the status. The string index is the operation number, so row 3,
// "..XXXXX", refuses LOAD and EXECUTE and allows the rest.
TEST_F(ModelManagerTest, PermissionTable) {
  // Per status, in operation order LOAD EXECUTE ABORT TASK_REPORT END_GRAPH
  // RUN_TASK DESTROY: allowed ('X') or not.
  const char* allowed[] = {"X.....X", ".X..XXX", ".X....X", "..XXXXX", ".XX...X", ".X....X"};
  // Status after each allowed operation (6 = unchanged).
  const uint32_t next[] = {2, 3, 5, 4, 1, 6, 0};
  TcoreModel& model = manager.models[900];
  model.modelId = 900;
  for (uint32_t status = 0; status < 6; ++status) {
    for (uint32_t op = 0; op < 7; ++op) {
      SCOPED_TRACE(std::to_string(status) + "/" + std::to_string(op));
      // Set afresh for each pair, because the updating check of the previous pair may have moved
      // the status.
      model.status = status;
      const bool ok = allowed[status][op] == 'X';
      EXPECT_EQ(model.CheckOperate(op), ok ? 0u : 21103u);
      // CheckOperate only answers. The status has to be the same afterwards, even for an allowed
      // operation.
      EXPECT_EQ(model.status.load(), status);
      EXPECT_EQ(model.CheckOperateAndUpdateStatus(op), ok ? 0u : 21103u);
      // A refused operation leaves the status alone, and so does RUN_TASK, whose entry is 6. For
      // example, status 3 with operation 2 (ABORT) is allowed and ends in 5, while status 0 with
      // operation 1 (EXECUTE) is refused and stays 0.
      EXPECT_EQ(model.status.load(), !ok || next[op] == 6 ? status : next[op]);
    }
  }
  taven_sim::ClearLogs();
  model.status = 2;
  // Operation 4 is refused in status 2 and logs the refusal. The status is still 2, so operation 1
  // then succeeds and logs the change to 3. A refusal and a change each give exactly one line.
  EXPECT_EQ(model.CheckOperateAndUpdateStatus(4), 21103u);
  EXPECT_EQ(model.CheckOperateAndUpdateStatus(1), 0u);
  EXPECT_EQ(ovra_test::LogMessages(), (std::vector<std::string>{
                                          "Model[900] status[LOADING] is not allow operate[END_GRAPH].",
                                          "Model[900] status change from [LOADING] to [RUNNING] as operate[EXECUTE].",
                                      }));
  // Puts the slot back in status 0, the one from which a load is allowed.
  model.status = 0;
}

// Looks models up by id, stream and queue, first with an id no model can have, then around a load
// and a destroy.
TEST_F(ModelManagerTest, LookUps) {
  // An invalid id gets 4 rather than an error code. A loaded model also has status 4 after a task
  // report, so this value alone does not tell the two apart.
  EXPECT_EQ(manager.GetModelStatus(1024), 4u);
  EXPECT_EQ(manager.GetModel(1024), nullptr);
  EXPECT_EQ(manager.GetExtModelId(1024), 0xFFFFFFFFu);
  EXPECT_FALSE(manager.AbnormalEnabled(1024));
  ModelDesc desc(3);
  desc.queues = {{40, 0}, {41, 1}};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  EXPECT_EQ(manager.GetModel(3), &manager.models[3]);
  // The descriptions in these tests give model n the head stream 2n, hence stream 6 for model 3.
  EXPECT_EQ(Owner(6), 3u);
  EXPECT_EQ(manager.GetModelByQueueId(40), &manager.models[3]);
  EXPECT_EQ(manager.GetModelByQueueId(41), nullptr);  // output queues are not searched
  ASSERT_EQ(manager.models[3].ModelDestroy(), 0u);
  taven_sim::ClearLogs();
  EXPECT_EQ(manager.GetModel(3), nullptr);
  EXPECT_EQ(Owner(6), TcoreSchedule::kInvalidId);
  EXPECT_EQ(manager.GetModelByQueueId(40), nullptr);
  // The model and stream lookups each log their miss. The lookup by queue returns null without an
  // error, so the list has two entries for three misses.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Get model failed, as model[3] is invalid.",
                                      "GetStreamModelId failed as stream[6] not found."}));
}

// Follows one model through load, destroy and a second load, checking the fields, stream
// registrations, queue subscriptions and buffers that a load sets up and a destroy gives back.
TEST_F(ModelManagerTest, LoadAndDestroy) {
  // These settings live in the manager under the model id, and the load copies them into the
  // model. The enqueue setting is left alone, so the load must leave abnormalEnqueue false.
  manager.abnormalBreaks[4] = 1;
  manager.abnormalEnables[4] = 1;
  manager.extModelIds[4] = 44;
  ModelDesc desc(4);
  desc.streams.push_back({9, TCORE_STREAM_FLAG_TCORE});  // another control-CPU stream
  desc.streams.push_back({10, TCORE_STREAM_FLAG_HEAD});  // bit 5 without bit 3: the report stream
  // The first waitNotify task has the address of this variable as its parameter block. The load
  // reads the id from there, so the variable has to be alive when ModelLoad runs.
  uint32_t notifyId = 77;
  desc.tasks.push_back(desc.Task(2, 9, "waitNotify", tcore_test::AddrOf(&notifyId)));
  desc.tasks.push_back(desc.Task(3, 9, "waitNotify"));  // no parameter block: a warning
  desc.queues = {{100, 0}, {101, 1}};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreModel& model = manager.models[4];
  EXPECT_EQ(model.status.load(), 2u);
  EXPECT_EQ(model.tsId, 7u);
  EXPECT_EQ(model.s0StreamId, 8u);
  EXPECT_EQ(model.reportStreamId, 10u);
  EXPECT_EQ(model.otherStreamIds, std::vector<uint32_t>{9});
  EXPECT_EQ(model.streams.at(9).tasks.size(), 2u);
  EXPECT_EQ(model.notifyIds.count(77), 1u);
  EXPECT_TRUE(model.abnormalBreak && model.abnormalEnabled && !model.abnormalEnqueue);
  EXPECT_EQ(model.extModelId, 44);
  EXPECT_TRUE(Registered(8) && Registered(9) && Registered(10));
  // An input queue (flag 0) is subscribed for becoming not empty, an output queue (flag 1) for
  // becoming not full. Each direction has its own call and its own unsubscribe, so a release must
  // treat them separately.
  EXPECT_TRUE(taven_sim::esched::Subscription(100).not_empty);
  EXPECT_TRUE(taven_sim::esched::Subscription(101).not_full);
  EXPECT_EQ(model.inputDequeued.size(), 1u);
  // The second attach names queue 101, so the queues are attached in the order of the description.
  EXPECT_EQ(taven_sim::Calls("halQueueAttach").at(1).args, (std::vector<int64_t>{0, 101, 0}));
  EXPECT_EQ(taven_sim::CountLogs("Stream[9] taskId[3] is waitNotify, but paraBase is null.", taven_sim::kWarn), 1u);
  EXPECT_EQ(taven_sim::CountLogs("Load model, model[4], output queue[101].", taven_sim::kEvent), 1u);

  // The second argument ties the buffer to model 4. Nothing here frees it by hand, so the live
  // count can only return to 0 through the destroy.
  Mbuf* guarded = TcoreSchedule::BufManager::GetInstance().MallocAndGuardBuf(64, 4);
  ASSERT_NE(guarded, nullptr);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 1u);
  ASSERT_EQ(model.ModelDestroy(), 0u);
  EXPECT_EQ(model.status.load(), 0u);
  EXPECT_FALSE(model.isValid.load());
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  EXPECT_FALSE(Registered(8) || Registered(9) || Registered(10));
  EXPECT_FALSE(taven_sim::esched::Subscription(100).not_empty);
  EXPECT_FALSE(taven_sim::esched::Subscription(101).not_full);
  const auto sets = taven_sim::Calls("halQueueSet");
  // Destroy makes two settings on the input queue, value 2 and then value 1, in that order. The
  // output queue gets none.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].bytes, Pair(100, 2));
  EXPECT_EQ(sets[1].bytes, Pair(100, 1));
  EXPECT_TRUE(model.streams.at(9).tasks.empty());  // the objects stay, emptied
  EXPECT_EQ(taven_sim::CountLogs("Stream[8] is finished", taven_sim::kEvent), 0u);
  // The stream was loaded but never run, so destroy reports the task it stands at, index 0, and
  // not that it finished.
  EXPECT_EQ(taven_sim::CountLogs("Stream[8] is at 0 task[endGraph] now.", taven_sim::kEvent), 1u);
  // A destroyed slot loads again.
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
}

// Breaks one load at a time, by a bad description or a failing queue call, and checks that the
// model is back in status 0 with no stream registered and no queue subscribed.
TEST_F(ModelManagerTest, LoadFailures) {
  struct Case {
    const char* name;
    std::function<void(ModelDesc&)> shape;
    const char* fault;  // armed before the load
    int faultStatus;
    uint32_t expected;
    const char* error;
  };
  // All cases load model 5, whose head stream is 10. A case that left the model loaded would make
  // the next one fail with 21103 instead of its own code. The injected status 3 comes back as
  // 21003, while faults in the description give 21001.
  const Case cases[] = {
      {"two s0 streams", [](ModelDesc& d) { d.streams.push_back({11, kHeadFlag}); }, nullptr, 0, 21001,
       "load model[5] failed as stream[10] and stream[11] are both s0 stream."},
      {"no s0 stream", [](ModelDesc& d) { d.streams[0].streamFlag = TCORE_STREAM_FLAG_TCORE; }, nullptr, 0, 21001,
       "load model[5] failed as no s0 stream found."},
      {"no streams", [](ModelDesc& d) { d.streams.clear(); }, nullptr, 0, 21001,
       "Load model[5] failed as stream num is 0."},
      {"no tasks", [](ModelDesc& d) { d.tasks.clear(); }, nullptr, 0, 21001,
       "load model[5] failed as tcoreTaskNum is 0."},
      {"unknown queue flag", [](ModelDesc& d) { d.queues = {{100, 0}, {101, 1}, {102, 2}}; }, nullptr, 0, 21001,
       "queue[102] flag[2] is unknown."},
      {"queue id past the wait managers", [](ModelDesc& d) { d.queues = {{100, 0}, {8192, 1}}; }, nullptr, 0,
       21001, "queue[8192] id is out of range [8192]."},
      {"queue init", [](ModelDesc& d) { d.queues = {{100, 0}}; }, "halQueueInit", 3, 21003,
       "halQueueInit error, deviceId[0], ret[3]"},
      {"queue attach", [](ModelDesc& d) { d.queues = {{100, 0}}; }, "halQueueAttach", 3, 21003,
       "Tcoresd attached queue[100] failed ret[3]"},
      {"subscription", [](ModelDesc& d) { d.queues = {{100, 0}, {101, 1}}; }, "halQueueSubF2NFEvent", 3, 21003,
       "Failed to subscribe the event of queue, ret[21003]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The captured logs must be dropped between cases, since each case expects its error exactly
    // once and several cases run in one test.
    taven_sim::ResetCaptures();
    ModelDesc desc(5);
    c.shape(desc);
    // Only one call of the named function is made to fail. In the subscription case queue 100 is
    // already subscribed when queue 101 fails, so the rollback has real work to do.
    if (c.fault != nullptr) taven_sim::FailCalls(c.fault, 1, c.faultStatus);
    EXPECT_EQ(manager.ModelLoad(desc.Get(), nullptr), c.expected);
    EXPECT_EQ(taven_sim::CountLogs(c.error, taven_sim::kError), 1u);
    EXPECT_EQ(manager.models[5].status.load(), 0u);
    EXPECT_EQ(manager.GetModel(5), nullptr);
    for (uint32_t stream : {10u, 11u}) EXPECT_FALSE(Registered(stream));
    // Queue 102 is never accepted, but 100 and 101 may have been subscribed before the fault, and
    // either one left behind would show here.
    for (uint32_t queue : {100u, 101u, 102u}) {
      EXPECT_FALSE(taven_sim::esched::Subscription(queue).not_empty);
      EXPECT_FALSE(taven_sim::esched::Subscription(queue).not_full);
    }
  }
  // The queues before the unknown flag were attached and subscribed; the
  // rollback gave them up.
  taven_sim::ResetCaptures();
  ModelDesc desc(5);
  desc.queues = {{100, 0}, {101, 1}, {102, 2}};
  EXPECT_EQ(manager.ModelLoad(desc.Get(), nullptr), 21001u);
  EXPECT_EQ(taven_sim::CallCount("halQueueSubscribe"), 1u);
  EXPECT_EQ(taven_sim::CallCount("halQueueSubF2NFEvent"), 1u);
  // One unsubscribe for each subscribe: queue 100 through the plain pair of calls, queue 101
  // through the F2NF pair. Queue 102 was refused before it was subscribed.
  EXPECT_EQ(taven_sim::CallCount("halQueueUnsubscribe"), 1u);
  EXPECT_EQ(taven_sim::CallCount("halQueueUnsubF2NFEvent"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("Model[5] load queue info failed and rollback end.", taven_sim::kInfo), 1u);
  // A queue service that was initialised before answers 10: a success.
  taven_sim::FailCalls("halQueueInit", 1, 10);
  // If the answer 10 counted as a failure, the load would stop at the queue service with 21003.
  // Getting 21001 shows that it went on as far as queue 102.
  EXPECT_EQ(manager.ModelLoad(desc.Get(), nullptr), 21001u);  // still the unknown flag
  desc.queues.pop_back();
  taven_sim::FailCalls("halQueueInit", 1, 10);
  EXPECT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
}

// A load that names a stream another model holds is refused, and changes
// nothing of that model: its stream keeps its registration (and so its
// wakes), also after the refused load's rollback.
TEST_F(ModelManagerTest, ALoadNamingAnotherModelsStreamIsRefused) {
  ModelDesc owner(6);  // head stream 12
  ASSERT_EQ(manager.ModelLoad(owner.Get(), nullptr), 0u);
  ModelDesc intruder(7);  // head stream 14
  // The intruder's own stream 14 is free and only the added stream 12 is taken, so the refused
  // load mixes a stream it may register with one it may not.
  intruder.streams.push_back({12, TCORE_STREAM_FLAG_TCORE});
  taven_sim::ClearLogs();
  EXPECT_EQ(manager.ModelLoad(intruder.Get(), nullptr), 21102u);
  EXPECT_EQ(taven_sim::CountLogs("Reg stream[12] for model[7] failed, as it belongs to model[6].", taven_sim::kError),
            1u);
  // The rollback may drop only registrations that belong to model 7. Unregistering every stream in
  // the refused description would take stream 12 away from model 6.
  EXPECT_EQ(Owner(12), 6u);
  EXPECT_FALSE(Registered(14));
  EXPECT_EQ(manager.models[7].status.load(), 0u);
  // Once the owner is gone the stream id is free for the other load.
  ASSERT_EQ(manager.models[6].ModelDestroy(), 0u);
  EXPECT_EQ(manager.ModelLoad(intruder.Get(), nullptr), 0u);
  EXPECT_EQ(Owner(12), 7u);
}

// Covers loads turned away before they change anything: null input, an id out of range, a model
// that is already loaded and a model held by another operation.
TEST_F(ModelManagerTest, LoadRefusals) {
  EXPECT_EQ(manager.ModelLoad(nullptr, nullptr), 21001u);
  ModelDesc big(1024);
  EXPECT_EQ(manager.ModelLoad(big.Get(), nullptr), 21001u);
  EXPECT_EQ(manager.models[0].ModelLoad(nullptr, nullptr), 21001u);
  ModelDesc desc(6);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  ModelDesc again(6);
  // The second description differs from the first in this field, so a refused load that still
  // copied its input would show as tsId 1 instead of 7.
  again.info.tsId = 1;
  EXPECT_EQ(manager.ModelLoad(again.Get(), nullptr), 21103u);
  // The loaded model is untouched, its task scheduler too.
  EXPECT_EQ(manager.models[6].status.load(), 2u);
  EXPECT_EQ(manager.models[6].tsId, 7u);
  ASSERT_EQ(manager.models[6].ModelDestroy(), 0u);
  // Another whole-model operation holds the model.
  std::unique_lock<std::mutex> held(manager.models[6].operateMutex);
  uint32_t ret = 0;
  std::thread([&] { ret = manager.ModelLoad(desc.Get(), nullptr); }).join();
  EXPECT_EQ(ret, 21100u);
  std::thread([&] { ret = manager.models[6].ModelDestroy(); }).join();
  EXPECT_EQ(ret, 21100u);
  held.unlock();
  EXPECT_EQ(taven_sim::CountLogs("Model[6] load failed, as get lock failed.", taven_sim::kError), 1u);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).front(), "ModelLoad failed, as param is null.");
}

// Unpacks a packed description into a model record and the caller's vectors, then loads the
// result.
TEST_F(ModelManagerTest, TransModelInfo) {
  Packed packed(12);
  tagTcoreModelInfo info{};
  std::vector<tagTcoreTaskInfo> tasks;
  std::vector<tagModelStreamInfo> streams;
  std::vector<tagModelQueueInfo> queues;
  // A wrong check value through the packed load is ignored.
  ASSERT_EQ(manager.TransModelInfo(packed.Addr(0), info, tasks, streams, queues, nullptr), 0u);
  EXPECT_EQ(taven_sim::CountLogs("[TcoreModelEschedPriority] the msg checkcode is error [a5c4]", taven_sim::kInfo),
            1u);
  EXPECT_EQ(info.modelId, 12u);
  EXPECT_EQ(info.tsId, 0u);
  EXPECT_EQ(info.streamInfoNum, 2u);
  EXPECT_EQ(info.tcoreTaskNum, 2u);
  EXPECT_EQ(info.queueSize, 0u);
  EXPECT_EQ(info.queueInfoPtr, 0u);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[1].streamID, 25u);
  // The kernel name is not copied: the task holds an address inside the packed bytes. The packed
  // object therefore has to outlive the loaded model, which is why the destroy comes before the
  // end of the test.
  EXPECT_EQ(tasks[1].kernelName, packed.Addr(270));
  EXPECT_EQ(tasks[0].paraBase, packed.Addr(300));
  for (const tagTcoreTaskInfo& task : tasks) {
    EXPECT_EQ(task.kernelType, 0u);
    EXPECT_EQ(task.kernelSo, 0u);
    EXPECT_EQ(task.taskFlag, 0u);
  }
  // Translating already stores the three settings in the manager under id 12. The load that
  // follows picks them up, so the two calls have to come in this order.
  EXPECT_TRUE(manager.AbnormalBreak(12) && manager.AbnormalEnqueue(12) && manager.AbnormalEnabled(12));
  ASSERT_EQ(manager.ModelLoad(&info, nullptr), 0u);
  EXPECT_TRUE(manager.models[12].abnormalEnabled);
  EXPECT_EQ(manager.models[12].streams.at(25).tasks.size(), 1u);
  EXPECT_EQ(manager.models[12].ModelDestroy(), 0u);  // before the names go
}

// Feeds descriptions with one fault each and checks the code, the error and what happens to the
// stored settings.
TEST_F(ModelManagerTest, TransModelInfoRefusals) {
  struct Case {
    const char* name;
    std::function<void(Packed&)> shape;
    uint32_t expected;
    const char* error;
  };
  // Each shape edits the packed bytes in place. The stream descriptions begin at byte 64, and the
  // eight bytes cleared at 64 + 10 are the first stream's task array address.
  const Case cases[] = {
      {"model id 1024", [](Packed& p) { p.Desc().modelId = 1024; }, 21001,
       "TransModelInfo failed, as modelId[1024] is invalid."},
      {"no streams", [](Packed& p) { p.Desc().streams = 0; }, 21001, "Streams of model info is nullptr."},
      {"no task array", [](Packed& p) { std::memset(&p.bytes[64 + 10], 0, 8); }, 21001,
       "Tasks of stream info is nullptr."},
      {"no tasks", [](Packed& p) { p.Desc().streamNum = 0; }, 21314, "one of tasks[0], streams[0] is zero."},
      {"priority request", [](Packed& p) { p.Desc().priority.checkCode = TCORE_PRI_CHECK_CODE; }, 21315,
       "set priority error ret[21206]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ClearLogs();
    Packed packed(13, c.expected == 21314 ? 0 : 1);
    c.shape(packed);
    const std::vector<uint32_t> before(std::begin(manager.abnormalBreaks), std::end(manager.abnormalBreaks));
    tagTcoreModelInfo info{};
    std::vector<tagTcoreTaskInfo> tasks;
    std::vector<tagModelStreamInfo> streams;
    std::vector<tagModelQueueInfo> queues;
    EXPECT_EQ(manager.TransModelInfo(packed.Addr(0), info, tasks, streams, queues, nullptr), c.expected);
    EXPECT_EQ(taven_sim::CountLogs(c.error, taven_sim::kError), 1u);
    // The settings must be unchanged after every refusal except the one for the priority request.
    // That one comes only after the description has been collected, so no such promise is checked
    // for it.
    if (c.expected != 21315) {
      EXPECT_EQ(std::vector<uint32_t>(std::begin(manager.abnormalBreaks), std::end(manager.abnormalBreaks)), before);
    }
  }
}

// Tries the task limit from both sides: 35,000 + 30,535 = 65,535 tasks fit, 35,000 + 35,000 =
// 70,000 do not. In a 16-bit count 70,000 would wrap to 4,464, so the sum has to be checked before
// it is stored.
TEST_F(ModelManagerTest, TransModelInfoRefusesMoreTasksThanTheRecordCounts) {
  // Two streams share one array of 35,000 tasks; the second stream takes
  // all of them or all but 4,465, for 70,000 or 65,535 tasks in the model.
  constexpr uint16_t kShared = 35000;
  static const char kName[] = "endGraph";
  // Both streams point at this one array, so the total is reached without 70,000 separate entries.
  // The array and the name have to stay alive until TransModelInfo returns.
  std::vector<PackedTaskDesc> shared(kShared);
  for (uint16_t t = 0; t < kShared; ++t) shared[t] = {t, AddrOf(kName), 0};
  for (const uint16_t second : {kShared, static_cast<uint16_t>(65535 - kShared)}) {
    // The sum is kept in 32 bits, because the larger total does not fit the 16-bit type of its two
    // parts.
    const uint32_t total = kShared + second;
    SCOPED_TRACE(total);
    taven_sim::ClearLogs();
    Packed packed(13);
    const PackedStreamDesc streams[2] = {{26, kHeadFlag, kShared, AddrOf(shared.data())},
                                         {27, TCORE_STREAM_FLAG_TCORE, second, AddrOf(shared.data())}};
    std::memcpy(&packed.bytes[64], streams, sizeof(streams));
    // The code returned shows which check came first. The total that fits gets as far as the
    // priority request and gives 21315, the one that does not fit has to stop earlier with 21001.
    packed.Desc().priority.checkCode = TCORE_PRI_CHECK_CODE;  // a request the call would refuse
    const std::vector<uint32_t> before(std::begin(manager.abnormalBreaks), std::end(manager.abnormalBreaks));
    tagTcoreModelInfo info{};
    std::vector<tagTcoreTaskInfo> tasks;
    std::vector<tagModelStreamInfo> streamList;
    std::vector<tagModelQueueInfo> queues;
    const uint32_t ret = manager.TransModelInfo(packed.Addr(0), info, tasks, streamList, queues, nullptr);
    if (total <= 65535) {
      EXPECT_EQ(ret, 21315u);  // collected whole, then the priority request
      EXPECT_EQ(info.tcoreTaskNum, 65535u);
      EXPECT_EQ(tasks.size(), 65535u);
      continue;
    }
    EXPECT_EQ(ret, 21001u);
    EXPECT_EQ(taven_sim::CountLogs("TransModelInfo failed, as model[13] has 70000 tasks, more than the 65535 a model "
                                   "record holds.",
                                   taven_sim::kError),
              1u);
    EXPECT_EQ(taven_sim::CountLogs("set priority error", taven_sim::kError), 0u);
    // A refusal for too many tasks leaves the outputs empty, so the caller never sees a partly
    // filled record.
    EXPECT_TRUE(tasks.empty());
    EXPECT_TRUE(streamList.empty());
    EXPECT_EQ(info.tcoreTaskNum, 0u);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(manager.abnormalBreaks), std::end(manager.abnormalBreaks)), before);
  }
}

// Checks that queues and the settings block of a packed description reach the caller complete.
TEST_F(ModelManagerTest, PackedQueuesAndSettings) {
  Packed packed(14);
  const tagModelQueueInfo queue[2] = {{200, 0}, {201, 1}};
  packed.Desc().queueNum = 2;
  packed.Desc().queues = tcore_test::AddrOf(queue);
  ModelCfgInfo cfg = tcore_test::Cfg(0);
  // Marks a reserved byte, so that a copy made field by field without the reserved bytes would
  // fail the comparison below.
  cfg.reserved2[107] = 0x5A;
  packed.Desc().cfg = tcore_test::AddrOf(&cfg);
  tagTcoreModelInfo info{};
  std::vector<tagTcoreTaskInfo> tasks;
  std::vector<tagModelStreamInfo> streams;
  std::vector<tagModelQueueInfo> queues;
  std::vector<ModelCfgInfo> cfgs;
  ASSERT_EQ(manager.TransModelInfo(packed.Addr(0), info, tasks, streams, queues, &cfgs), 0u);
  EXPECT_EQ(info.queueSize, 2u);
  // The record points into the caller's vector, not at the packed array. The vector must stay
  // alive and must not be resized until the model is loaded from the record.
  EXPECT_EQ(info.queueInfoPtr, tcore_test::AddrOf(queues.data()));
  ASSERT_EQ(cfgs.size(), 1u);
  EXPECT_EQ(std::memcmp(&cfgs[0], &cfg, sizeof(cfg)), 0);  // all 188 bytes
}

// The first nonzero code wins and is stored with 500000 added: after 0, 21005 and 21008 the model
// holds 521005. With abnormalEnabled off, nothing is stored.
TEST_F(ModelManagerTest, ReturnCode) {
  struct Case {
    bool enabled;
    std::vector<int32_t> codes;
    int32_t expected;
  };
  const Case cases[] = {
      {true, {0, 21005, 21008}, 521005},
      {true, {0}, 0},
      {false, {21005}, 0},
  };
  TcoreModel& model = manager.models[901];
  for (const Case& c : cases) {
    model.abnormalEnabled = c.enabled;
    model.retCode = 0;
    for (int32_t code : c.codes) model.UpdateModelRetCode(code);
    EXPECT_EQ(model.retCode.load(), c.expected);
  }
  // Counted over all three cases. Only the update to 21005 logs, while the zero codes, the later
  // 21008 and the disabled model do not.
  EXPECT_EQ(taven_sim::CountLogs("Update Model[", taven_sim::kEvent), 1u);
  model.abnormalEnabled = false;
  model.retCode = 0;
}

TEST_F(ModelManagerTest, ExitReleasesEveryModelAndAllowsANewLoad) {
  ModelDesc first(20);
  ModelDesc second(21);
  ModelDesc third(22);
  ASSERT_EQ(manager.ModelLoad(first.Get(), nullptr), 0u);
  ASSERT_EQ(manager.ModelLoad(second.Get(), nullptr), 0u);
  ASSERT_EQ(manager.ModelLoad(third.Get(), nullptr), 0u);
  // A queue id past the wait managers (a load refuses it) makes the release
  // of the second model fail.
  manager.models[21].inputQueueIds.insert(9000);
  // The buffer belongs to model 22, not to the model whose release fails. The live count of 0
  // further down shows that Exit still released the other models.
  ASSERT_NE(TcoreSchedule::BufManager::GetInstance().MallocAndGuardBuf(32, 22), nullptr);
  // Exit reports the failure with its own code, 21104, and puts the 21001 of the release only in
  // the log.
  EXPECT_EQ(manager.Exit(), 21104u);
  EXPECT_EQ(taven_sim::CountLogs("Model[21] Exit failed, as ReleaseModelResource failed ret[21001].",
                                 taven_sim::kError),
            1u);
  // Model 21 is reset like the others although its release failed, so a failure does not leave a
  // slot stuck in a loaded status.
  for (uint32_t id : {20u, 21u, 22u}) {
    EXPECT_EQ(manager.GetModelStatus(id), 0u);
    EXPECT_FALSE(manager.models[id].isValid.load());
    EXPECT_FALSE(Registered(2 * id));
  }
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  // After a stop and a new start the same ids load again.
  ASSERT_EQ(manager.ModelLoad(first.Get(), nullptr), 0u);
  ASSERT_EQ(manager.ModelLoad(third.Get(), nullptr), 0u);
  // The result is 0 this time, so the earlier failure of model 21 is not carried into a later
  // Exit.
  EXPECT_EQ(manager.Exit(), 0u);
}

// Takes one model through the statuses 2, 3, 4, 5, 3 and 1, after three operations that are
// refused while it is still in status 2.
TEST_F(ModelManagerTest, AbortTaskReportEndGraph) {
  ModelDesc desc(30);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreModel& model = manager.models[30];
  const auto endGraph = [&model] {
    TcoreSchedule::WokenStream woken;
    return model.EndGraph(TcoreSchedule::kAnyLoad, TcoreSchedule::kAnyRun, woken);
  };
  EXPECT_EQ(endGraph(), 21103u);  // "LOADING" refuses end graph
  EXPECT_EQ(model.ModelAbort(), 21103u);
  EXPECT_EQ(model.TaskReport(), 21103u);
  ASSERT_EQ(model.CheckOperateAndUpdateStatus(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE), 0u);
  EXPECT_EQ(model.TaskReport(), 0u);
  EXPECT_EQ(model.status.load(), 4u);
  // Set by hand so that the abort has a code to clear. Without it, the check for 0 below would
  // hold even if abort left retCode alone.
  model.retCode = 500001;
  ASSERT_NE(TcoreSchedule::BufManager::GetInstance().MallocAndGuardBuf(32, 30), nullptr);
  EXPECT_EQ(model.ModelAbort(), 0u);
  EXPECT_EQ(model.status.load(), 5u);
  EXPECT_EQ(model.retCode.load(), 0);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  EXPECT_TRUE(model.isValid.load());  // abort keeps the load
  // An aborted model can be executed again without a new load, and end graph is then allowed from
  // status 3.
  ASSERT_EQ(model.CheckOperateAndUpdateStatus(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE), 0u);
  EXPECT_EQ(endGraph(), 0u);
  EXPECT_EQ(model.status.load(), 1u);
  // Each refusal logs two errors, first from the status check and then from the operation that
  // asked. The operations that succeed add none.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{
                "Model[30] status[LOADING] is not allow operate[END_GRAPH].",
                "Model[30] end graph failed, as CheckOperateAndUpdateStatus failed ret[21103].",
                "Model[30] status[LOADING] is not allow operate[ABORT].",
                "Model[30] abort failed, as CheckOperateAndUpdateStatus failed ret[21103].",
                "Model[30] status[LOADING] is not allow operate[TASK_REPORT].",
                "Model[30] taskReport failed, as CheckOperateAndUpdateStatus failed ret[21103].",
            }));
}

// A stream run holds the model's read lock; abort and destroy change the
// status at once but free the buffers only after the run has left.
TEST_F(ModelManagerTest, ARunKeepsItsBuffersUntilItLeaves) {
  const std::function<uint32_t(TcoreModel&)> operations[] = {
      [](TcoreModel& m) { return m.ModelAbort(); },
      [](TcoreModel& m) { return m.ModelDestroy(); },
  };
  for (const auto& operation : operations) {
    ModelDesc desc(31);
    ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
    TcoreModel& model = manager.models[31];
    ASSERT_EQ(model.CheckOperateAndUpdateStatus(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE), 0u);
    ASSERT_NE(TcoreSchedule::BufManager::GetInstance().MallocAndGuardBuf(32, 31), nullptr);
    // This thread plays the stream run by holding the shared lock. The operation needs a thread of
    // its own, since it cannot return until this lock is given up.
    std::shared_lock<std::shared_mutex> run(model.rwLock);
    uint32_t ret = 1;
    std::thread other([&] { ret = operation(model); });
    // The run's next task check is refused, yet its buffer is still there.
    while (model.CheckOperate(TcoreSchedule::TCORE_MODEL_OPERATE_RUN_TASK) == 0) std::this_thread::yield();
    // Gives the operation time to go on to the buffers. If it did not wait for the lock, the
    // buffer would most likely be gone by the check below.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 1u);
    // Must come before the join: the operation waits for this lock, and joining first would block
    // both threads for good.
    run.unlock();
    other.join();
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
    // After the abort the model is still loaded, in status 5, and the next round could not load id
    // 31 again. After the destroy there is nothing left to do.
    if (model.status.load() != 0) ASSERT_EQ(model.ModelDestroy(), 0u);
  }
}

// Calls the exception handling on a slot that was not loaded here, with its fields set by hand,
// under three answers for the run mode.
TEST_F(ModelManagerTest, ExceptionRepeatsOnlyInVlxMode) {
  TcoreModel& model = manager.models[902];
  model.abnormalBreak = true;
  tcore::SetTcoreRunMode(1);
  model.ProcessModelException(902);
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
  model.abnormalBreak = false;
  // One mode query answers 7, a value the handling does not know. It logs an error and returns
  // instead of taking 7 for one of the known modes.
  taven_sim::FailCalls("GetTcoreRunMode", 1, 7);
  model.ProcessModelException(902);
  EXPECT_EQ(taven_sim::CountLogs("GetTcoreRunMode returned [7]", taven_sim::kError), 1u);
  tcore::SetTcoreRunMode(2);
  model.ProcessModelException(902);
  // The log is not cleared in between, so a total of 1 means that mode 2 added no error to the one
  // from the unknown mode.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError).size(), 1u);
}

}  // namespace
