// Task-scheduler events: kernel events and their acknowledgements, control
// messages and model operations answered in the acknowledgement, the logic
// kernels, the replies to time-out, dump and task-report commands, queue
// events and subscriptions, and custom kernel libraries.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_worker.h"
#include "managers/tcoresd_cust_so_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "model/tcoresd_model_err_process.h"
#include "linear_cost.h"
#include "tcore_exec_support.h"

// The operator names set by the engine path, recorded (replaces the stub).
namespace tcore {
int32_t SetOpname(const std::string& name) {
  // The name travels in `strings`, so a test reads it back with Calls("SetOpname"); the
  // logic-kernel test compares that entry with "null". Answering 0 lets the engine path carry on
  // as after a successful set.
  taven_sim::Call call;
  call.function = "SetOpname";
  call.strings = {name};
  taven_sim::RecordCall(call);
  return 0;
}
}  // namespace tcore

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreEventManager;
using TcoreSchedule::TcoreEventProcess;
using TcoreSchedule::LoadOpFromBufArgs;

// Occupies bits 48 to 63, above the 48 bits in which the tests expect an address. KernelEvent ORs
// it into its pointers, and the engine must still receive the plain addresses.
constexpr uint64_t kHighBits = 0xABCDull << 48;

// Reads through memcpy because several fields sit at unaligned offsets, such as the 64-bit address
// at byte 20 of the service block. The range is not checked: offset + sizeof(T) must lie within
// `bytes`, which is why tests assert the size of a recorded message before they look into it.
template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

// Counterpart of At for building blocks. It overwrites in place and never grows the vector, so the
// block must already have its full size, and a kernel that holds the address of the block's data
// sees the new value.
template <typename T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

// The message must equal `line` in full. CountLogs, used elsewhere in these tests, also counts a
// message that merely contains the text, as the "Model[14] drops " check shows.
bool Logged(int level, const std::string& line) {
  const auto lines = ovra_test::LogMessages(level);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A kernel event (event 3) as the driver hands it over.
struct KernelEvent {
  uint8_t type = 0;
  const void* name = nullptr;
  const void* so = nullptr;
  const void* param = nullptr;
  uint32_t subEvent = 0;
  uint64_t taskId = 0;
  // ORed into the three addresses by Make. Zero leaves them as they are.
  uint64_t highBits = 0;
  // Lays out the 80-byte message by hand: mailbox at 0, serial number at 8, kernel type at 20,
  // stream at 22, the name, library and parameter addresses at 24, 32 and 40, and the task id at
  // 72. The event is zeroed first, so the gaps are 0. Only addresses are stored, so name, library
  // and parameter block must outlive the handling of the event.
  event_info Make() const {
    event_info event{};
    event.event_id = 3;
    event.subevent_id = subEvent;
    event.msg_len = 80;
    char* m = event.msg;
    // Mailbox and serial number are fixed values that the acknowledgement must give back at its
    // offsets 4 and 8; the stream number 9 reaches the monitor's task information.
    const uint32_t mailbox = 17;
    const uint64_t serial = 0x1122334455ull;
    const uint16_t stream = 9;
    std::memcpy(m + 0, &mailbox, 4);
    std::memcpy(m + 8, &serial, 8);
    m[20] = static_cast<char>(type);
    std::memcpy(m + 22, &stream, 2);
    const uint64_t addrs[3] = {AddrOf(name) | highBits, AddrOf(so) | highBits, AddrOf(param) | highBits};
    // A null pointer is skipped so that its field stays 0. Written with `highBits` set, it would
    // become a non-zero address and no longer read as absent.
    if (name != nullptr) std::memcpy(m + 24, &addrs[0], 8);
    if (so != nullptr) std::memcpy(m + 32, &addrs[1], 8);
    if (param != nullptr) std::memcpy(m + 40, &addrs[2], 8);
    std::memcpy(m + 72, &taskId, 8);
    return event;
  }
};

// Wraps a command as event 5. The sub-event id comes back in the arguments of the acknowledgement,
// so a test that passes 6 can tell that the answer went to its own event.
event_info ControlEvent(const tag_ts_tcore_sqe& sqe, uint32_t subEvent = 0) {
  event_info event{};
  event.event_id = 5;
  event.subevent_id = subEvent;
  event.msg_len = sizeof(sqe);
  std::memcpy(event.msg, &sqe, sizeof(sqe));
  return event;
}

// The vf id 3, tid 5 and TS id 1 are distinct so that a test can see each one echoed at its own
// place in an answer. `len` must fit the command's payload union. Without a payload the union
// stays zeroed, which a handler reads as a command with every field 0.
tag_ts_tcore_sqe Sqe(uint8_t cmd, const void* payload = nullptr, size_t len = 0) {
  tag_ts_tcore_sqe sqe{};
  sqe.cmd_type = cmd;
  sqe.vf_id = 3;
  sqe.tid = 5;
  sqe.ts_id = 1;
  if (payload != nullptr) std::memcpy(sqe.u.raw, payload, len);
  return sqe;
}

// Builds command 1. In these tests sub-command 1 loads, 2 executes, 3 destroys and 4 aborts; 9
// stands for an unknown one. A load takes `addr` as the address of the model description, the
// others leave it 0. The ids 44 and 55 are there to be found again in the answer.
tag_ts_tcore_sqe ModelOperate(uint8_t sub, uint16_t modelId, uint64_t addr = 0) {
  tag_ts_tcore_model_operate op{};
  op.model_info_addr = addr;
  op.sq_id = 44;
  op.task_id = 55;
  op.model_id = modelId;
  op.sub_cmd_type = sub;
  return Sqe(1, &op, sizeof(op));
}

// Keeps addresses, not copies: the name, the library name and the parameter block must live until
// the kernel has run. A null `param` or `so` leaves its address null, which the refusal cases
// depend on.
tcore::TqskTsKernel Kernel(uint32_t type, const char* name, const void* param = nullptr, const char* so = nullptr) {
  tcore::TqskTsKernel kernel{};
  kernel.kernelType = type;
  kernel.kernelName = AddrOf(name);
  kernel.kernelSo = AddrOf(so);
  kernel.paramBase = AddrOf(param);
  return kernel;
}

// Fixture for the event tests. The event manager and the event process are singletons, so call
// mode, run mode and the queue flag outlive a single test; SetUp puts the first two back, while
// the queue flag stays set once a test has set it.
class TsEventTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Hands over sub-events that are still pending, so that none of them turns up among the events
    // this test posts. It has to precede the ClearCalls below, which drops the calls made here.
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    // The first argument is call mode. It is off here because acknowledgements are expected by
    // default; tests of call mode switch it on themselves.
    events.InitEventMgr(false, true, 0);
    (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_OFFLINE);
    taven_sim::ClearCalls();
  }
  TcoreEventManager& events = TcoreEventManager::GetInstance();
  TcoreEventProcess& process = TcoreEventProcess::GetInstance();
  event_ack ack{};
};

// --- kernel events -------------------------------------------------------------

TEST_F(TsEventTest, KernelEventsAreAcknowledgedWithTheirResult) {
  // `engine` is what the engine answers, `handlerRet` what the event manager returns, and `result`
  // and `status` are what the acknowledgement carries. The two returns are separate: with engine
  // answer 6 the handler still returns 0, and the acknowledgement holds result 6 with status 1.
  struct Case {
    uint8_t type;
    int32_t engine;
    int32_t handlerRet;
    size_t acks;
    uint32_t result;
    uint32_t status;
  };
  // Types 0, 2 and 4 reach a kernel and are acknowledged. Types 3 and 5 are refused with 21206 and
  // get no acknowledgement at all, so their last two columns are not looked at.
  const Case cases[] = {
      {2, 0, 0, 1, 0, 0},         {2, 6, 0, 1, 6, 1},   {0, 0, 0, 1, 0, 0}, {4, 0, 0, 1, 0, 0},
      {3, 0, 21206, 0, 0, 0},     {5, 0, 21206, 0, 0, 0},
      // Results up to 21200 are acknowledged as they are; 21201 and above
      // (negative ones too) as 21008.
      {2, 21200, 0, 1, 21200, 1}, {2, 21201, 0, 1, 21008, 1}, {2, 21205, 0, 1, 21008, 1},
      {2, 21300, 0, 1, 21008, 1}, {2, -1, 0, 1, 21008, 1},
  };
  static const char kName[] = "userKernel";
  static const char kSo[] = "libuser.so";
  for (const Case& c : cases) {
    taven_sim::ClearCalls();
    SetEngineResult(c.engine);
    KernelEvent k;
    k.type = c.type;
    k.name = kName;
    k.so = kSo;
    const event_info event = k.Make();
    EXPECT_EQ(events.ExecuteProcessSyc(&event, &ack), c.handlerRet) << int(c.type);
    const auto acks = taven_sim::Calls("halEschedAckEvent");
    ASSERT_EQ(acks.size(), c.acks) << int(c.type);
    if (c.acks == 0) {
      EXPECT_TRUE(Logged(taven_sim::kError, "Don't support kernel_type[" + std::to_string(c.type) + "]."));
      continue;
    }
    // The arguments include the event id 3, the sub-event id 0 and the length 48. In the bytes,
    // word 0 is the mapped result, word 4 the mailbox, bytes 8 to 15 the serial number and word 16
    // the status, which is 1 whenever the result is not 0.
    EXPECT_EQ(acks[0].args, (std::vector<int64_t>{0, 3, 0, 48}));
    ASSERT_EQ(acks[0].bytes.size(), 48u);
    EXPECT_EQ(At<uint32_t>(acks[0].bytes, 0), c.result) << int(c.type);
    EXPECT_EQ(At<uint32_t>(acks[0].bytes, 4), 17u);
    EXPECT_EQ(At<uint64_t>(acks[0].bytes, 8), 0x1122334455ull);
    EXPECT_EQ(At<uint32_t>(acks[0].bytes, 16), c.status) << int(c.type);
  }
}

TEST_F(TsEventTest, KernelEventFieldsReachTheEngine) {
  static const char kName[] = "userKernel";
  static const char kSo[] = "libuser.so";
  const uint32_t block = 0;
  // The sub-event id decides which task id the monitor is given: with 23 it is 0, with 7 it is the
  // id from byte 72 of the message. The engine's view is the same in both rounds.
  for (uint32_t subEvent : {23u, 7u}) {
    taven_sim::ClearCalls();
    KernelEvent k{2, kName, kSo, &block, subEvent, 0x99887766ull, kHighBits};
    ASSERT_EQ(events.ProcessTQSKKernelEvent(k.Make(), 4), 0);
    const auto monitor = taven_sim::Calls("TcoreMonitor::SetTaskInfo");
    ASSERT_EQ(monitor.size(), 1u);
    // In order: the thread index 4 given to the handler, the serial number, the task id chosen by
    // the sub-event, and the stream 9 from the message. The closing 1 is the same for both
    // sub-events.
    EXPECT_EQ(monitor[0].args, (std::vector<int64_t>{4, 0x1122334455ll, subEvent == 23 ? 0 : 0x99887766ll, 9, 1}));
    const auto engine = taven_sim::Calls("aeCallInterface");
    ASSERT_EQ(engine.size(), 1u);
    EXPECT_EQ(At<uint32_t>(engine[0].bytes, 0), 2u);
    EXPECT_EQ(At<uint64_t>(engine[0].bytes, 8), AddrOf(kName));  // low 48 bits only
    EXPECT_EQ(At<uint64_t>(engine[0].bytes, 16), AddrOf(kSo));
    EXPECT_EQ(At<uint64_t>(engine[0].bytes, 24), AddrOf(&block));
  }
}

TEST_F(TsEventTest, EndGraphEndsTheCallModeLoopWithoutAnAcknowledgement) {
  static const char kName[] = "endGraph";
  const uint32_t modelId = 1000;  // no such model: the kernel fails with 21101
  KernelEvent k{0, kName, nullptr, &modelId};
  // The same event is handled twice, first with call mode on and then with it off. Both times the
  // handler returns 0 although the kernel fails; only the second time does the failure show, as
  // result 21101 in the acknowledgement.
  events.InitEventMgr(true, true, 0);
  EXPECT_EQ(events.ProcessTQSKKernelEvent(k.Make(), 0), 0);
  EXPECT_TRUE(taven_sim::Calls("halEschedAckEvent").empty());
  events.InitEventMgr(false, true, 0);
  EXPECT_EQ(events.ProcessTQSKKernelEvent(k.Make(), 0), 0);
  const auto acks = taven_sim::Calls("halEschedAckEvent");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(At<uint32_t>(acks[0].bytes, 0), 21101u);
  EXPECT_EQ(At<uint32_t>(acks[0].bytes, 16), 1u);
  // A refused acknowledgement.
  taven_sim::FailCalls("halEschedAckEvent", 1, 9);
  // The return value speaks of the acknowledgement, not of the kernel: the event that was just
  // answered with 0 now gives 21008 because the driver refused the acknowledgement.
  EXPECT_EQ(events.ProcessTQSKKernelEvent(k.Make(), 0), 21008);
}

TEST_F(TsEventTest, ServiceEventsRunTheirNamedKernels) {
  struct Case {
    uint32_t eventId;
    const char* name;
    const char* so;
  };
  // Each event id is tied to a fixed kernel and library name. Events 1 and 2 hand the kernel a
  // 28-byte block that points to the event, while event 21 hands over the event itself.
  const Case cases[] = {{1, "OvraHandleEvent", "libovra_kernels.so"},
                        {2, "SrchEventKernel", "libsrch_kernels.so"},
                        {21, "ProcessOvraMpiEvent", "libmpi_ovra_kernels.so"}};
  for (const Case& c : cases) {
    taven_sim::ClearCalls();
    event_info event{};
    event.event_id = c.eventId;
    SetEngineResult(7);
    // The 28-byte block lives only during the call.
    std::vector<uint8_t> block;
    // The observer runs inside the engine call and copies the block while it still exists. It
    // takes the parameter address from byte 24 of the 32-byte kernel record. For event 21 that
    // address is the event, so the 28 copied bytes are its beginning.
    SetEngineObserver([&](const void* record) {
      const uint64_t param = At<uint64_t>(
          std::vector<uint8_t>(static_cast<const uint8_t*>(record), static_cast<const uint8_t*>(record) + 32), 24);
      const uint8_t* raw = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(param));
      block.assign(raw, raw + 28);
    });
    // A service event returns the engine's 7 unchanged. A kernel event instead returns 0 and puts
    // the kernel's code in its acknowledgement.
    EXPECT_EQ(events.ProcessEvent(event, 2), 7);
    // The observer refers to `block`, which ends with this round of the loop, so it must be
    // removed before then.
    SetEngineObserver(nullptr);
    ASSERT_EQ(block.size(), 28u);
    if (c.eventId != 21) {
      // The block starts with its own length, 28, followed by 16 zero bytes and the event's
      // address at byte 20, which is 4 + 16 + 8 = 28 bytes in all.
      EXPECT_EQ(At<uint32_t>(block, 0), 28u);
      EXPECT_EQ(std::vector<uint8_t>(block.begin() + 4, block.begin() + 20), std::vector<uint8_t>(16, 0));
      EXPECT_EQ(At<uint64_t>(block, 20), AddrOf(&event));
    }
    const auto engine = taven_sim::Calls("aeCallInterface");
    ASSERT_EQ(engine.size(), 1u);
    EXPECT_EQ(At<uint32_t>(engine[0].bytes, 0), 2u);
    EXPECT_STREQ(reinterpret_cast<const char*>(At<uint64_t>(engine[0].bytes, 8)), c.name);
    EXPECT_STREQ(reinterpret_cast<const char*>(At<uint64_t>(engine[0].bytes, 16)), c.so);
    if (c.eventId == 21) EXPECT_EQ(At<uint64_t>(engine[0].bytes, 24), AddrOf(&event));
    EXPECT_EQ(taven_sim::Calls("TcoreMonitor::SetTaskStartTime")[0].args, (std::vector<int64_t>{2}));
  }
}

// --- control messages ------------------------------------------------------------

TEST_F(TsEventTest, ControlCommandsWithoutAnswer) {
  // Command 5 is accepted without effect on the answer channels: it returns 0, whereas the unknown
  // command 99 below returns 21202.
  const event_info ignored = ControlEvent(Sqe(5));
  EXPECT_EQ(events.ExecuteProcessSyc(&ignored, &ack), 0);
  // A task report for a model that does not exist.
  tag_ts_to_tcore_task_report report{999, 1, 2, 9};
  const event_info reported = ControlEvent(Sqe(3, &report, sizeof(report)));
  EXPECT_EQ(events.ExecuteProcessSyc(&reported, &ack), 21101);
  EXPECT_TRUE(Logged(taven_sim::kError, "Failed to execute task report from ts."));
  const event_info unknown = ControlEvent(Sqe(99));
  EXPECT_EQ(events.ExecuteProcessSyc(&unknown, &ack), 21202);
  EXPECT_TRUE(Logged(taven_sim::kError, "The event is not found, cmd type[99]"));
  // Checked once for the three commands together, since nothing clears the recorded calls between
  // them: neither an acknowledgement nor a message to the task scheduler was sent.
  EXPECT_TRUE(taven_sim::CallsOf({"halEschedAckEvent", "tsDevSendMsgAsync"}).empty());
}

TEST_F(TsEventTest, ModelOperationsAreAnsweredInTheAcknowledgement) {
  ModelDesc desc(12);
  struct Case {
    tag_ts_tcore_sqe sqe;
    uint32_t result;
  };
  // The order matters, as the cases share the manager. The first loads model 12 and the last
  // destroys it, which the check after the loop confirms. Model 13 is never loaded, so its execute
  // gives 21101. As with kernel events, a failed operation still lets the handler return 0.
  const Case cases[] = {
      {ModelOperate(1, 12, AddrOf(desc.Get())), 0},
      {ModelOperate(2, 13), 21101},
      {ModelOperate(9, 12), 21008},  // 21201 is reported as 21008
      {ModelOperate(3, 12), 0},
  };
  for (const Case& c : cases) {
    taven_sim::ClearCalls();
    EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(c.sqe, 6)), 0);
    const auto acks = taven_sim::Calls("halEschedAckEvent");
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].args, (std::vector<int64_t>{0, 5, 6, 48}));
    const std::vector<uint8_t>& b = acks[0].bytes;
    // An acknowledgement of 48 bytes with a 24-byte answer behind it makes 72. The word at byte 40
    // gives the length of that answer, and the answer itself starts at byte 48.
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(At<uint32_t>(b, 0), c.result);
    EXPECT_EQ(At<uint32_t>(b, 16), c.result != 0 ? 1u : 0u);
    EXPECT_EQ(At<uint32_t>(b, 40), 24u);
    // The answer: command 2, the request's vf id, tid and TS id, then the
    // operation.
    EXPECT_EQ(b[48 + 4], 2);
    EXPECT_EQ(b[48 + 5], 3);
    EXPECT_EQ(b[48 + 6], 5);
    EXPECT_EQ(b[48 + 7], 1);
    EXPECT_EQ(b[48 + 8], 1);
    // Byte 14 of the request's payload is the sub-command and bytes 12 and 13 are the model id;
    // both come back in the answer next to the task id 55 and the queue id 44. The answer also
    // repeats the result in 16 bits at its offset 14, where it must agree with the result word of
    // the acknowledgement.
    EXPECT_EQ(b[48 + 9], c.sqe.u.raw[14]);
    EXPECT_EQ(At<uint16_t>(b, 48 + 10), At<uint16_t>(std::vector<uint8_t>(c.sqe.u.raw, c.sqe.u.raw + 16), 12));
    EXPECT_EQ(At<uint16_t>(b, 48 + 12), 55u);
    EXPECT_EQ(At<uint16_t>(b, 48 + 14), c.result);
    EXPECT_EQ(At<uint16_t>(b, 48 + 16), 44u);
  }
  EXPECT_EQ(manager.GetModel(12), nullptr);
  // A refused answer.
  taven_sim::FailCalls("halEschedAckEvent", 1, 9);
  // A failure to send the answer hides the result of the operation: the execute of the absent
  // model 13 would be answered with 21101, but the handler returns 21008.
  EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(ModelOperate(2, 13))), 21008);
  EXPECT_TRUE(Logged(taven_sim::kError, "Failed to response info, ret[9]"));
}

// Outside input: a load event naming a description of the most tasks a model
// holds, a stream each, is loaded, answered and destroyed in time
// proportional to its size.
TEST_F(TsEventTest, LoadEventOfTheLargestDescriptionIsAnsweredInLinearTime) {
  constexpr uint32_t kMostTasks = 65535;
  ovra_test::ProductionLogLevels();
  ModelDesc desc(12);
  desc.streams.clear();
  desc.tasks.clear();
  // One task on each stream, with stream and task numbers running together from 0 to 65534. Stream
  // 0 alone is the head stream; the others carry just the flag that marks them as run by this
  // scheduler.
  for (uint32_t s = 0; s < kMostTasks; ++s) {
    desc.streams.push_back({s, s == 0 ? kHeadFlag : static_cast<uint32_t>(TCORE_STREAM_FLAG_TCORE)});
    desc.tasks.push_back(ModelDesc::Task(s, s, "endGraph"));
  }
  // The description is put together here, outside the measured part, so that the cost judged below
  // is that of handling the events.
  const tag_ts_tcore_sqe load = ModelOperate(1, 12, AddrOf(desc.Get()));
  ovra_test::ExpectLinearCost("load event", [&] {
    EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(load, 6)), 0);
    ASSERT_NE(manager.GetModel(12), nullptr);
    EXPECT_EQ(manager.models[12].streams.size(), kMostTasks);
    // The destroy belongs to the measured part, so that taking down 65535 streams is held to the
    // same bound as loading them, and the slot is free again afterwards.
    EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(ModelOperate(3, 12), 6)), 0);
  });
  const auto acks = taven_sim::Calls("halEschedAckEvent");
  // One acknowledgement for the load and one for the destroy. Result 0 in both shows that the size
  // itself was not refused.
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(At<uint32_t>(acks[0].bytes, 0), 0u);
  EXPECT_EQ(At<uint32_t>(acks[1].bytes, 0), 0u);
  EXPECT_EQ(manager.GetModel(12), nullptr);
}

// A failed execute is answered with the kernel's code as a kernel event
// answers it: up to 21200 as it is, every other code as 21008, also one
// whose low 16 bits are 0 (65536, -65536) or name another code (86536).
TEST_F(TsEventTest, ExecuteFailuresAreAnsweredAsTheKernelEventAnswersThem) {
  ModelDesc desc(15);
  desc.tasks = {LibTask(1, 30, "userKernel")};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  const struct {
    int32_t kernel;
    uint32_t result;
  } cases[] = {{21200, 21200}, {21201, 21008}, {65536, 21008}, {86536, 21008},
               {-1, 21008},    {-65536, 21008}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel);
    // Each case starts from an idle model, whatever status the execute before it left behind;
    // otherwise a refusal by the model's state could take the place of the kernel's code.
    manager.models[15].status.store(TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
    SetEngineResult(c.kernel);
    taven_sim::ClearCalls();
    EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(ModelOperate(2, 15), 6)), 0);
    const auto acks = taven_sim::Calls("halEschedAckEvent");
    ASSERT_EQ(acks.size(), 1u);
    const std::vector<uint8_t>& b = acks[0].bytes;
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(At<uint32_t>(b, 0), c.result);
    EXPECT_EQ(At<uint32_t>(b, 16), c.result != 0 ? 1u : 0u);
    // The answer has just 16 bits for the result, so the code must be mapped before it is
    // narrowed. Cut down directly, 65536 would read as 0, a success, and 86536 as 86536 - 65536 =
    // 21000, a code that belongs to another failure.
    EXPECT_EQ(At<uint16_t>(b, 48 + 14), c.result);
  }
  // The engine's answer and the model's status are put back before the direct destroy, which
  // expects to succeed with 0.
  SetEngineResult(0);
  manager.models[15].status.store(TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
  ASSERT_EQ(manager.models[15].ModelDestroy(), 0u);
}

TEST_F(TsEventTest, DestroyOfARunningModelAbortsItFirst) {
  ModelDesc desc(14);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[14];
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  // Held by this same thread, so the abort must give up when it finds the mutex taken. An abort
  // that waited for it would block the test for good.
  model.operateMutex.lock();  // the abort finds the model busy
  EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(ModelOperate(3, 14))), 0);
  model.operateMutex.unlock();
  // A failed abort stops the destroy: the model stays loaded and the acknowledgement carries the
  // abort's 21100.
  ASSERT_NE(manager.GetModel(14), nullptr);
  EXPECT_EQ(At<uint32_t>(taven_sim::Calls("halEschedAckEvent")[0].bytes, 0), 21100u);
  EXPECT_TRUE(Logged(taven_sim::kError, "Failed to abort modelId[14] ret[21100]"));
  taven_sim::ClearCalls();
  // The same command again, now with the operate mutex free: the abort succeeds, and the destroy
  // that follows it removes the model.
  EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(ModelOperate(3, 14))), 0);
  EXPECT_EQ(manager.GetModel(14), nullptr);
  EXPECT_EQ(At<uint32_t>(taven_sim::Calls("halEschedAckEvent")[0].bytes, 0), 0u);
  EXPECT_TRUE(Logged(taven_sim::kInfo, "End to process abort task for modelId[14] from ts, ret[0]."));
  // An abort in call mode is not answered.
  events.InitEventMgr(true, true, 0);
  taven_sim::ClearCalls();
  // Sub-command 4 names model 15, which this test does not load. The handler still returns 0, and
  // in call mode no acknowledgement follows.
  EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(ModelOperate(4, 15))), 0);
  EXPECT_TRUE(taven_sim::Calls("halEschedAckEvent").empty());
}

// A destroy command acts on the load the slot held when it arrived: held
// after its abort of that load has left the operate mutex while the slot is
// destroyed and loaded again, it leaves the new load in place (one warning,
// 21101 answered).
TEST_F(TsEventTest, ADestroyCommandLeavesALoadThatReplacedTheOneItAborted) {
  ModelDesc first(14);
  ASSERT_EQ(manager.ModelLoad(first.Get(), nullptr), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[14];
  // Every load of a slot has its own generation number. It is noted here because the slot's model
  // id, 14, is the same for both loads and cannot tell them apart.
  const uint32_t aborted = model.loadGeneration.load();
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  const std::string abortEnd = "End to process abort task for modelId[14] from ts, ret[0].";
  // The hold is set before the thread starts, so the thread cannot run past this message unseen.
  // It stops between the abort and the destroy of one command.
  taven_sim::HoldAtLog(abortEnd);
  std::atomic<int32_t> handled{1};
  std::thread destroy([&] { handled = events.ProcessTQSKControlEvent(ControlEvent(ModelOperate(3, 14), 6)); });
  ASSERT_TRUE(taven_sim::WaitForLog(abortEnd, 5000));
  // Succeeds while the command's thread is held, which requires that the thread has let go of the
  // operate mutex after its abort. The slot is then loaded again under the same id.
  ASSERT_EQ(model.ModelDestroy(), 0u);
  ModelDesc second(14);
  ASSERT_EQ(manager.ModelLoad(second.Get(), nullptr), 0u);
  const uint32_t reloaded = model.loadGeneration.load();
  const uint32_t status = model.status.load();
  // The test says something only if the two loads differ in generation; with equal numbers the
  // late destroy could not know that its load is gone.
  ASSERT_NE(reloaded, aborted);
  taven_sim::ReleaseLogHold();
  destroy.join();
  EXPECT_EQ(handled.load(), 0);
  const auto acks = taven_sim::Calls("halEschedAckEvent");
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(At<uint32_t>(acks[0].bytes, 0), 21101u);
  ASSERT_NE(manager.GetModel(14), nullptr);
  // Generation and status are both compared with the values noted before the release, so a new
  // load that had been aborted but not destroyed would be noticed too.
  EXPECT_EQ(model.loadGeneration.load(), reloaded);
  EXPECT_EQ(model.status.load(), status);
  EXPECT_EQ(taven_sim::CountLogs("Model[14] drops a destroy of load[" + std::to_string(aborted) +
                                     "], the slot holds load[" + std::to_string(reloaded) + "].",
                                 taven_sim::kWarn),
            1u);
  // The first count looks for the exact warning, this one for its beginning. Both being 1 rules
  // out a second warning with other numbers, for instance from a repeated attempt.
  EXPECT_EQ(taven_sim::CountLogs("Model[14] drops ", taven_sim::kWarn), 1u);
}

// An entry-stream activation that meets its model while a destroy drains it
// (the slot invalid, its streams still registered) names the destroyed
// load: the slot's next load, running by the time the event is handled,
// drops it with one warning and runs no stream for it.
TEST_F(TsEventTest, AnEntryStreamActivationDuringADestroyIsDroppedByTheNextLoad) {
  ModelDesc first(14);
  ASSERT_EQ(manager.ModelLoad(first.Get(), nullptr), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[14];
  const uint32_t destroyed = model.loadGeneration.load();
  const std::string clearing = "Model[14] clear load info begin.";
  // Stops the destroy at the start of its clean-up, the moment at which the stream can still be
  // found although its model is already invalid.
  taven_sim::HoldAtLog(clearing);
  std::atomic<uint32_t> destroyRet{1};
  std::thread destroy([&] { destroyRet = model.ModelDestroy(); });
  ASSERT_TRUE(taven_sim::WaitForLog(clearing, 5000));
  const uint32_t stream = 28;  // the head stream of model 14
  tcore::TqskTsKernel active = Kernel(0, "activeEntryStream", &stream);
  // Run on the test's thread while the destroy is held. It returns 0 because the activation is
  // merely posted as a sub-event, whose fate is decided when DeliverSubEvents handles it below.
  const int32_t activated = process.ExecuteTsKernelTask(active, 0, 0, 0, 0, 0);
  taven_sim::ReleaseLogHold();
  destroy.join();
  EXPECT_EQ(activated, 0);
  ASSERT_EQ(destroyRet.load(), 0u);
  ModelDesc second(14);
  // The new load has a library task on the very stream the old event names. If the event were
  // accepted, the engine would be called, and the call count of 0 below would fail.
  second.tasks = {LibTask(1, 28, "opNew")};
  ASSERT_EQ(manager.ModelLoad(second.Get(), nullptr), 0u);
  const uint32_t reloaded = model.loadGeneration.load();
  // With the model running, its status gives no reason to ignore the event, so what drops it must
  // be the difference in generation.
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
  taven_sim::ClearCalls();
  const auto delivered = DeliverSubEvents();
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].info.streamId, 28u);
  // The event carries the generation of the load it was posted for in `reserved`. This is what the
  // handler compares with the slot's present generation.
  EXPECT_EQ(delivered[0].info.reserved, destroyed);
  EXPECT_EQ(taven_sim::CallCount("aeCallInterface"), 0u);
  EXPECT_EQ(taven_sim::CountLogs("Model[14] drops an active stream event of load[" + std::to_string(destroyed) +
                                     "], the slot holds load[" + std::to_string(reloaded) + "].",
                                 taven_sim::kWarn),
            1u);
}

// --- logic kernels ---------------------------------------------------------------

TEST_F(TsEventTest, LogicKernelChoicesAndRefusals) {
  const uint32_t notifyId = 5000;  // outside the notify manager: no waiter
  const std::string longName(31, 'e');
  struct Case {
    tcore::TqskTsKernel kernel;
    uint32_t runMode;
    int32_t engine;
    int32_t expected;
    uint64_t engineCalls;
    const char* line;
  };
  // The kernel type decides the path before the name does: "endGraph" with type 2 goes to the
  // engine, not to the logic kernel of that name. Engine results are returned unchanged, but the
  // log tells them apart: 0, 6 and 101 are logged as success, 7 as failure. The custom type 4 is
  // refused with 21008 in run mode 0, without an engine call, and runs in mode 2.
  const Case cases[] = {
      {Kernel(2, "endGraph", nullptr, "libx.so"), 2, 0, 0, 1, "Tcore engine process success, result[0]."},
      {Kernel(0, "recordNotify"), 2, 0, 21001, 0, "ModelRecord taskInfo paramBase is null, kernelType[0]."},
      {Kernel(0, "recordNotify", &notifyId), 2, 0, 0, 0,
       "End to process ts notify[5000] event, but no stream is waiting"},
      {Kernel(0, longName.c_str()), 2, 0, 21005, 0, "can't find Logical kernel name[eeeeeeeeeeeeeeeeeeeeeeeeeeeeee]."},
      {Kernel(0, nullptr), 2, 0, 21001, 0, "ExecuteLogicKernel failed as the name of kernel is null."},
      {Kernel(1, "any", nullptr, "liby.so"), 2, 6, 6, 1, "Tcore engine process success, result[6]."},
      {Kernel(2, "op", nullptr, "liby.so"), 2, 101, 101, 1, "Tcore engine process success, result[101]."},
      {Kernel(2, "op", nullptr, "liby.so"), 2, 7, 7, 1, "Tcore engine process failed, result[7], opName[]."},
      {Kernel(4, "cust", nullptr, "libc.so"), 0, 0, 21008, 0,
       "Only with thread mode, cust tcore kernel can run in tcore-sd."},
      {Kernel(4, "cust", nullptr, "libc.so"), 2, 0, 0, 1, "Tcore engine process success, result[0]."},
  };
  for (const Case& c : cases) {
    taven_sim::ClearCalls();
    taven_sim::ClearLogs();
    // Recorded calls and call counters are kept apart, so both are cleared: the engine is checked
    // by its counter, the operator names by the records.
    taven_sim::ResetCallCounts();
    SetEngineResult(c.engine);
    (void)tcore::SetTcoreRunMode(c.runMode);
    tcore::TqskTsKernel kernel = c.kernel;
    EXPECT_EQ(process.ExecuteTsKernelTask(kernel, 1, 0, 0, 0xFFFF, 0xFFFF), c.expected) << c.line;
    EXPECT_EQ(taven_sim::CallCount("aeCallInterface"), c.engineCalls) << c.line;
    EXPECT_TRUE(Logged(-1, c.line)) << c.line;
    // Every engine kernel resets the operator name.
    const auto names = taven_sim::Calls("SetOpname");
    // Ties the two together: as many name resets as engine calls, hence none for the logic kernels
    // and the refusals.
    EXPECT_EQ(names.size(), c.engineCalls);
    if (!names.empty()) EXPECT_EQ(names[0].strings, std::vector<std::string>{"null"});
  }
  (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_OFFLINE);
}

TEST_F(TsEventTest, LogicKernelBlocksAreChecked) {
  // A block with its length word.
  auto head = [](uint32_t len) {
    // At least 40 bytes are allocated whatever the length word says. A block with length word 35
    // therefore really has 40 bytes, and its refusal can come only from the word, not from the
    // size of the allocation.
    std::vector<uint8_t> block(std::max<uint32_t>(len, 40), 0);
    Put<uint32_t>(block, 0, len);
    return block;
  };
  const std::vector<uint8_t> none;
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    const char* line;
  };
  // An empty block stands for a null parameter address. The other cases give a wrong length word,
  // apart from the one of length 36, which has the right length but a null address inside. All of
  // them end in 21001, so the logged line is what shows which check refused.
  const Case cases[] = {
      {"endGraph", none, "ModelEndGraph taskInfo paramBase is null, kernelType[0]."},
      {"activeEntryStream", none, "ModelActiveEntryStream taskInfo paramBase is null, kernelType[0]."},
      {"DumpDataInfo", none, "paramHead for DumpDataKernel is nullptr"},
      {"DumpDataInfo", head(35), "data dump param length[35] shoulf be [36]"},
      {"DumpDataInfo", head(36), "data dump proto length address is null"},
      {"CfgLogAddr", none, "param base for cfg logaddr is null."},
      {"TcoreCfgExtInfo", none, "param base for config extension message is null."},
      {"TcoreModelConfig", none, "ParamHead for ModelConfig is nullptr"},
      {"TcoreModelConfig", head(83), "ModelConfig param length[83] should be [84]"},
      {"TcoreModelEschedPriority", none, "ParamHead for TcoreModelEschedPriority is nullptr"},
      {"TcoreModelEschedPriority", head(31), "TcoreModelEschedPriority param length[31] should be [30]"},
      {"CreateQueue", none, "ParamHead for create queue is nullptr"},
      {"CreateQueue", head(159), "Create queue param length[159] should be [160]"},
      {"DestroyQueue", none, "ParamHead for destroy queue is nullptr"},
      {"batchLoadsoFrombuf", none, "param base for batch load op from buffer is null."},
      {"deleteCustOp", none, "param base for delete cust op is null."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    taven_sim::ClearCalls();
    taven_sim::ClearLogs();
    tcore::TqskTsKernel kernel = Kernel(0, c.name, c.block.empty() ? nullptr : c.block.data());
    EXPECT_EQ(process.ExecuteTsKernelTask(kernel, 0, 0, 0, 0, 0), 21001);
    EXPECT_TRUE(Logged(taven_sim::kError, c.line));
    // A refused block must have no effect: no engine call, and no group or queue created or
    // destroyed before the check.
    EXPECT_TRUE(taven_sim::CallsOf({"aeCallInterface", "halGrpCreate", "halQueueCreate", "halQueueDestroy"}).empty());
  }
  // A configuration message is read up to its TS id, the end of its last
  // field: at the end of an allocation of 20 bytes, it sets the error-log
  // buffer and withdraws it again.
  TcoreSchedule::TcoreModelErrProc& errors = TcoreSchedule::TcoreModelErrProc::GetInstance();
  alignas(8) uint8_t logBuffer[TcoreSchedule::kErrLogBuffSize] = {};
  tcore::TcoreConfigMsg cfg{};
  // Message type 2 sets the buffer, after which the offset for TS 1 is 0. Type 0 withdraws it,
  // after which the same query gives kErrLogNoOffset.
  cfg.msgType = 2;
  cfg.addr = AddrOf(logBuffer);
  cfg.tsId = 1;
  EdgeCopies edge;
  tcore::TqskTsKernel set = Kernel(0, "CfgLogAddr", edge.Of<20>(cfg));
  EXPECT_EQ(process.ExecuteTsKernelTask(set, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(errors.GetEmptLogOffset(1), 0u);
  // The withdrawal is also needed for clean-up, because the error process is a singleton and
  // `logBuffer` is a local array that ends with this test.
  cfg.msgType = 0;
  tcore::TqskTsKernel withdraw = Kernel(0, "CfgLogAddr", edge.Of<20>(cfg));
  EXPECT_EQ(process.ExecuteTsKernelTask(withdraw, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(errors.GetEmptLogOffset(1), TcoreSchedule::kErrLogNoOffset);
  // The external-id message is read at its 12 bytes, the model configuration
  // at bytes 20 to 40 of its 84-byte block, each block at the end of its
  // allocation.
  TcoreSchedule::TcoreModelManager& models = TcoreSchedule::TcoreModelManager::GetInstance();
  // Model id 17 is to be given the external id 81. No model needs to be loaded for it, as the
  // setting is kept per id.
  const tcore::TcoreExtendInfo ext{0, 1, {0, 0}, 17, 81};
  tcore::TqskTsKernel extension = Kernel(0, "TcoreCfgExtInfo", edge.Of<12>(ext));
  EXPECT_EQ(process.ExecuteTsKernelTask(extension, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(models.GetExtModelId(17), 81u);
  std::array<uint8_t, 84> config{};
  const uint32_t configLen = 84;
  // External id 82 for model 18. With 1 and 0 as its last two words, AbnormalBreak and
  // AbnormalEnabled are both expected to answer true, so neither word may be dropped when this
  // block is changed.
  const TcoreSchedule::TcoreModelConfig modelCfg{1, 82, 18, 1, 0};
  std::memcpy(config.data(), &configLen, sizeof(configLen));
  std::memcpy(config.data() + 20, &modelCfg, sizeof(modelCfg));
  tcore::TqskTsKernel configure = Kernel(0, "TcoreModelConfig", edge.Of<84>(config));
  EXPECT_EQ(process.ExecuteTsKernelTask(configure, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(models.GetExtModelId(18), 82u);
  EXPECT_TRUE(models.AbnormalBreak(18));
  EXPECT_TRUE(models.AbnormalEnabled(18));
  // These settings belong to the ids in the manager, not to a loaded model, so no destroy takes
  // them back. They are reset by hand so that later tests find ids 17 and 18 without settings.
  for (uint32_t id : {17u, 18u}) {
    models.extModelIds[id] = TcoreSchedule::kInvalidId;
    models.abnormalBreaks[id] = 0;
    models.abnormalEnables[id] = 0;
  }

  // A stream that is not registered is not activated.
  const uint32_t stream = 5000;
  tcore::TqskTsKernel active = Kernel(0, "activeEntryStream", &stream);
  EXPECT_NE(process.ExecuteTsKernelTask(active, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(Logged(taven_sim::kError, "ActiveEntryStream need active stream[5000] but find modelId failed."));
}

TEST_F(TsEventTest, ProfilingRecordOfAnEngineKernel) {
  SetProfOpen(true);
  SetTickFreq(1000);
  tcore::TqskTsKernel kernel = Kernel(2, "op", nullptr, "liby.so");
  // The last two arguments are wider than their fields in the record, which keep the low 16 bits:
  // 0x10005 is stored as 5 and 0x20006 as 6. The thread index 3 appears at byte 64 and the 22 at
  // byte 80.
  EXPECT_EQ(process.ExecuteTsKernelTask(kernel, 3, 0, 22, 0x10005, 0x20006), 0);
  const auto message = LastProfMessage();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->Tag(), "TCORE");
  const std::vector<uint8_t> data(message->Data(), message->Data() + 128);
  EXPECT_EQ(At<uint16_t>(data, 0), 0x5A5Au);
  EXPECT_EQ(At<uint16_t>(data, 2), 60u);
  EXPECT_EQ(At<uint16_t>(data, 4), 5u);
  EXPECT_EQ(At<uint16_t>(data, 6), 6u);
  EXPECT_EQ(At<uint32_t>(data, 64), 3u);
  EXPECT_EQ(At<uint64_t>(data, 80), 22u);
  EXPECT_EQ(At<uint32_t>(data, 104), 2u);
  EXPECT_EQ(At<uint32_t>(data, 108), 0u);  // the host's ticks are all 0
  // The handle is set, then cleared.
  const auto handles = taven_sim::Calls("SetProfHandle");
  // Exactly two calls, first a non-zero and then a zero handle, so that no handle stays in place
  // after the kernel has ended.
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles[0].args[0], 1);
  EXPECT_EQ(handles[1].args[0], 0);
}

TEST_F(TsEventTest, CreateQueueJoinsAGroupCreatesAndSubscribes) {
  // The block holds its length at byte 0, the address for the new queue's id at byte 20, the name
  // from byte 28 and the depth at byte 156. The depth takes the last 4 of the 160 bytes.
  std::vector<uint8_t> block(160, 0);
  uint32_t queueId = 0;
  Put<uint32_t>(block, 0, 160);
  Put<uint64_t>(block, 20, 0);
  std::memcpy(block.data() + 28, "inQueue", 7);
  Put<uint32_t>(block, 156, 64);
  tcore::TqskTsKernel kernel = Kernel(0, "CreateQueue", block.data());
  // No address for the new id: nothing is made.
  EXPECT_EQ(process.ExecuteTsKernelTask(kernel, 0, 0, 0, 0, 0), 21001);
  EXPECT_TRUE(taven_sim::CallsOf({"halGrpCreate", "halQueueCreate", "halGrpQuery"}).empty());
  // The kernel record holds the address of the block, so filling in this field is enough and the
  // same record can be run again.
  Put<uint64_t>(block, 20, AddrOf(&queueId));
  // A process without a group makes one first.
  EXPECT_EQ(process.ExecuteTsKernelTask(kernel, 0, 0, 0, 0, 0), 0);
  const auto made = taven_sim::CallsOf({"halGrpCreate", "halGrpAddProc", "halGrpAttach", "halBuffInit"});
  // CallsOf lists the calls in the order in which they were made: the group is created, the
  // process added to it and attached, and only then is the buffer set up.
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[0].strings[0].rfind("Tcoresd", 0), 0u);
  ASSERT_EQ(made[0].bytes.size(), 136u);
  EXPECT_NE(At<uint32_t>(made[0].bytes, 12), 0u);
  EXPECT_EQ(made[1].args[1], 15);
  EXPECT_EQ(made[2].args, (std::vector<int64_t>{0}));
  const auto created = taven_sim::Calls("halQueueCreate");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(created[0].bytes.data())), "inQueue");
  EXPECT_EQ(At<uint32_t>(created[0].bytes, 128), 64u);
  EXPECT_EQ(At<uint32_t>(created[0].bytes, 132), 2u);
  EXPECT_EQ(queueId, 1u);
  EXPECT_TRUE(taven_sim::esched::Subscription(1).not_empty);
  EXPECT_TRUE(taven_sim::esched::Subscription(1).not_full);
  // A process in a group creates none; a failed subscription destroys the
  // new queue.
  taven_sim::ClearCalls();
  // The reply names a group this process is already in, so no halGrpCreate may follow. The fault
  // below makes the subscription of the second queue fail.
  taven_sim::esched::SetGroupQueryReply(taven_sim::esched::GroupQueryEntry("g1", 1));
  taven_sim::FailCalls("halQueueSubscribe", 1, 5);
  EXPECT_EQ(process.ExecuteTsKernelTask(kernel, 0, 0, 0, 0, 0), 21206);
  EXPECT_TRUE(taven_sim::Calls("halGrpCreate").empty());
  EXPECT_EQ(taven_sim::Calls("halQueueDestroy").size(), 1u);
  // The first queue, id 1, is the one left: the clean-up after the failed subscription removed
  // just the queue made in the same call.
  EXPECT_EQ(taven_sim::esched::LiveQueues(), std::vector<uint32_t>{1});
  // Destroy: unsubscriptions answering 11 are fine.
  std::vector<uint8_t> destroy(24, 0);
  // A destroy block is 24 bytes long, with its length at byte 0 and the queue id at byte 20.
  // Setting the length to 25 further down is enough to have it refused.
  Put<uint32_t>(destroy, 0, 24);
  Put<uint32_t>(destroy, 20, 1);
  tcore::TqskTsKernel destroyKernel = Kernel(0, "DestroyQueue", destroy.data());
  taven_sim::FailCalls("halQueueUnsubscribe", 1, 11);
  taven_sim::FailCalls("halQueueUnsubF2NFEvent", 1, 11);
  EXPECT_EQ(process.ExecuteTsKernelTask(destroyKernel, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(taven_sim::esched::LiveQueues().empty());
  Put<uint32_t>(destroy, 0, 25);
  EXPECT_EQ(process.ExecuteTsKernelTask(destroyKernel, 0, 0, 0, 0, 0), 21001);
  EXPECT_TRUE(Logged(taven_sim::kError, "Destroy queue param length[25] should be [24]"));
}

// --- replies -------------------------------------------------------------------------

std::vector<taven_sim::Call> Replies() { return taven_sim::Calls("tsDevSendMsgAsync"); }

TEST_F(TsEventTest, TimeoutReplies) {
  struct Case {
    uint8_t flags;
    uint32_t value;
    uint64_t freq;
    uint32_t result;
    size_t opTimeouts;
  };
  // Flag bit 0 concerns the time-out flag, bit 1 the operator time-out value. Neither bit set is
  // refused, and so is bit 1 with value 0. The value must also survive multiplication by the tick
  // frequency: 0xFFFFFFFF times 2^33 exceeds 64 bits and gives 21001, while 2 times 2^62 = 2^63
  // fits and is accepted.
  const Case cases[] = {
      {0x1, 0, 0, 0, 0},           {0x2, 0, 0, 21001, 0},          {0x0, 5, 0, 21001, 0},
      {0x2, 7, 0, 0, 1},           {0x3, 0xFFFFFFFF, 1ull << 33, 21001, 0}, {0x2, 2, 1ull << 62, 0, 1},
  };
  for (const Case& c : cases) {
    taven_sim::ClearCalls();
    SetTickFreq(c.freq);
    tag_ts_tcore_timeout_cfg cfg{};
    cfg.flags = c.flags;
    cfg.op_timeout = c.value;
    // Returns 0 even where the reply reports 21001, since the reply itself was sent. The refused
    // send after the loop is what makes it return 21008.
    EXPECT_EQ(process.ProcessSetTimeoutEvent(Sqe(13, &cfg, sizeof(cfg))), 0u);
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].args, (std::vector<int64_t>{0, 1, 24, 0}));
    EXPECT_EQ(replies[0].bytes[4], 14);
    EXPECT_EQ(replies[0].bytes[6], 5);
    EXPECT_EQ(At<uint32_t>(replies[0].bytes, 8), c.result) << int(c.flags) << " " << c.value;
    EXPECT_EQ(taven_sim::Calls("TcoreMonitor::SetOpExecuteTimeOut").size(), c.opTimeouts);
    // Counted by bit 0 alone, so in the overflow case the flag is still passed on although the
    // value next to it is refused.
    EXPECT_EQ(taven_sim::Calls("TcoreMonitor::SetOpTimeoutFlag").size(), (c.flags & 1) != 0 ? 1u : 0u);
  }
  taven_sim::FailCalls("tsDevSendMsgAsync", 1, 3);
  EXPECT_EQ(process.ProcessSetTimeoutEvent(Sqe(13)), 21008u);
}

TEST_F(TsEventTest, DumpReplies) {
  struct Case {
    uint8_t cmd;
    tag_ts_tcore_dump_info dump;
    std::vector<std::vector<int64_t>> dumps;
    uint16_t replyStream;
    uint16_t replyTask;
    uint16_t result;
  };
  // Marks an id as not valid. A pair counts only if both of its ids are valid, and with no valid
  // pair the reply carries 21002.
  const uint16_t n = 0xFFFF;
  // Command 6 always replies with the acknowledgement ids 30 and 31. Command 17 passes its ids, 70
  // and 71, on to the dump and replies with the pair it dumped last. With (1, 2) and (8, 9) both
  // valid, two dumps are made and the reply names stream 8 and task 9.
  const Case cases[] = {
      // The first pair (0xFFFF, 5) is not valid: only the second is dumped.
      {6, {2, n, 5, 8, 9, 30, 31, 4, 0}, {{8, 9, n, n, n, n, n, n}}, 30, 31, 0},
      {6, {2, 1, 2, 8, 9, 30, 31, 4, 0}, {{1, 2, n, n, 8, 9, n, n}, {8, 9, n, n, n, n, n, n}}, 30, 31, 0},
      {6, {n, n, n, n, n, 30, 31, 4, 0}, {}, 30, 31, 21002},
      // ZephPlus with both pairs: the reply names the second.
      {17, {2, 1, 2, 8, 9, 70, 71, 4, 0}, {{1, 2, n, n, 8, 9, 70, 71}, {8, 9, 70, 71, 8, 9, 70, 71}}, 8, 9, 0},
      {17, {n, 1, 2, n, n, 70, 71, 4, 0}, {{1, 2, 70, 71, n, n, 70, 71}}, 1, 2, 0},
      {17, {n, n, n, n, n, 70, 71, 4, 0}, {}, n, n, 21002},
  };
  for (const Case& c : cases) {
    taven_sim::ClearCalls();
    const tag_ts_tcore_sqe sqe = Sqe(c.cmd, &c.dump, sizeof(c.dump));
    // The handler returns 0 in every case, also when nothing could be dumped; the 21002 is found
    // only in the reply.
    EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(sqe)), 0);
    std::vector<std::vector<int64_t>> dumps;
    for (const auto& call : taven_sim::Calls("OpDumpTaskManager::DumpOpInfo")) dumps.push_back(call.args);
    EXPECT_EQ(dumps, c.dumps);
    const auto replies = Replies();
    ASSERT_EQ(replies.size(), 1u);
    const int64_t modelId = c.dump.model_id;
    EXPECT_EQ(replies[0].args[3], modelId);
    const std::vector<uint8_t>& b = replies[0].bytes;
    EXPECT_EQ(b[4], 8);
    EXPECT_EQ(At<uint16_t>(b, 8), c.replyTask);
    EXPECT_EQ(At<uint16_t>(b, 10), c.result);
    EXPECT_EQ(At<uint16_t>(b, 12), c.replyStream);
    // Byte 14 of the reply is 6 for both commands, so the dump commands 6 and 17 cannot be told
    // apart by it.
    EXPECT_EQ(b[14], 6);
    EXPECT_EQ(b[15], 4);
  }
}

TEST_F(TsEventTest, OperatorMappingLoadReply) {
  static const char kRecord[] = "mapping";
  tag_ts_tcore_load_op_mapping load{AddrOf(kRecord), 7, 3, 4};
  taven_sim::FailCalls("OpDumpTaskManager::LoadOpMappingInfo", 1, 12);
  // The loader's failure, 12, does not become the handler's return value. It travels unchanged in
  // the reply at byte 10, between the task id 4 and the stream id 3 of the request.
  EXPECT_EQ(events.ProcessTQSKControlEvent(ControlEvent(Sqe(7, &load, sizeof(load)))), 0);
  const auto replies = Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(At<uint16_t>(replies[0].bytes, 8), 4u);
  EXPECT_EQ(At<uint16_t>(replies[0].bytes, 10), 12u);
  EXPECT_EQ(At<uint16_t>(replies[0].bytes, 12), 3u);
  EXPECT_EQ(replies[0].bytes[14], 7);
}

TEST_F(TsEventTest, TaskReportKeepsTheCodeAtEndOfSequence) {
  ModelDesc desc(20);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[20];
  for (bool endOfSequence : {true, false}) {
    model.retCode.store(7);
    model.endOfSequence.store(endOfSequence);
    const tag_ts_to_tcore_task_report report{20, 1, 2, 9};
    (void)process.ProcessTaskReportEvent(report);
    // The report brings code 9 to a model that holds 7. At the end of a sequence the 7 is kept;
    // otherwise the reported 9 replaces it.
    EXPECT_EQ(model.retCode.load(), endOfSequence ? 7 : 9);
  }
  const tag_ts_to_tcore_task_report missing{30, 1, 2, 9};
  EXPECT_EQ(process.ProcessTaskReportEvent(missing), 21101u);
}

// With the queue flag set (it stays set in the process: these cases run in a
// registration of their own) a task report never makes the model "ERROR",
// which only the model's TaskReport does: the end of a sequence or abnormal
// handling ends the graph, anything else aborts the model and posts its
// repeat (sub-event 2).
TEST_F(TsEventTest, QueueModeTaskReportsEndTheGraphOrRepeatTheModel) {
  process.InitQueueFlag();
  ModelDesc desc(22);
  uint32_t generation = 0;
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr, &generation), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[22];
  // The repeat names the load the report was about.
  ASSERT_NE(generation, 0u);
  // Sends what is pending and then reads the submitted events. Each becomes a row of sub-event id,
  // message length and the first four words of the message, so that it can be compared with the
  // expected rows in one step.
  const auto subEvents = [] {
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    std::vector<std::vector<uint32_t>> out;
    for (const auto& event : taven_sim::esched::SubmittedEvents()) {
      uint32_t words[4] = {};
      std::memcpy(words, event.info.msg, sizeof(words));
      out.push_back({event.summary.subevent_id, event.info.msg_len, words[0], words[1], words[2], words[3]});
    }
    return out;
  };
  struct Case {
    const char* name;
    bool endOfSequence;
    bool abnormal;
    uint32_t status;
    int32_t retCode;
    const char* line;
    std::vector<std::vector<uint32_t>> posted;
  };
  // At the end of a sequence the code 7 stays, under abnormal handling the reported 9 is kept, and
  // both post nothing. The last case posts one event: sub-event 2 with 16 bytes, holding model 22,
  // a 0, the load's generation and another 0.
  const Case cases[] = {
      {"end of sequence", true, false, TcoreSchedule::TCORE_MODEL_STATUS_IDLE, 7, "Begin to execute endgraph.", {}},
      {"abnormal handling", false, true, TcoreSchedule::TCORE_MODEL_STATUS_IDLE, 9, "Begin to execute endgraph.", {}},
      // The abort releases the model's resources, its return code too.
      {"otherwise", false, false, TcoreSchedule::TCORE_MODEL_STATUS_ABORT, 0,
       "begin to execute ModelRepeat. modelId[22].", {{2, 16, 22, 0, generation, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, because the abort of the last case is possible from the running
    // status but refused from idle, as the check after the loop shows.
    model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_RUNNING);
    model.retCode.store(7);
    model.endOfSequence.store(c.endOfSequence);
    model.abnormalEnabled = c.abnormal;
    taven_sim::ClearLogs();
    taven_sim::esched::ClearSubmittedEvents();
    const tag_ts_to_tcore_task_report report{22, 1, 2, 9};
    EXPECT_EQ(process.ProcessTaskReportEvent(report), 0u);
    EXPECT_EQ(model.status.load(), c.status);
    EXPECT_EQ(model.retCode.load(), c.retCode);
    EXPECT_EQ(taven_sim::CountLogs(c.line), 1u);
    EXPECT_EQ(subEvents(), c.posted);
  }
  // An abort the model's state refuses: its status, nothing posted.
  model.status.store(TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
  model.endOfSequence.store(false);
  model.abnormalEnabled = false;
  taven_sim::esched::ClearSubmittedEvents();
  const tag_ts_to_tcore_task_report report{22, 1, 2, 9};
  // An idle model cannot be aborted, so the report returns the abort's 21103 and the repeat, which
  // follows a successful abort, is not posted.
  EXPECT_EQ(process.ProcessTaskReportEvent(report), 21103u);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_IDLE);
  EXPECT_TRUE(subEvents().empty());
}

// --- queue events ----------------------------------------------------------------------

TEST_F(TsEventTest, QueueEvents) {
  // Not-empty for a queue nobody waits on wakes the stream waiting on its
  // model's any-queue wait.
  ModelDesc desc(21);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  {
    // Queue 77 is entered as an input queue of model 21 directly, under the mutex that goes with
    // the set. That entry is how the event finds the model; no such queue has to exist.
    std::lock_guard<std::mutex> lock(manager.models[21].queueMutex);
    manager.models[21].inputQueueIds.insert(77);
  }
  bool mustWait = false;
  // Stream 42 waits under the model's id, 21, not under a queue id. `mustWait` comes back true
  // because no event has arrived for this model yet, so there is something for the event below to
  // wake.
  TcoreSchedule::EventWaitManager::AnyQueNotEmptyWaitManager(1024).WaitEvent(21, 42, mustWait);
  ASSERT_TRUE(mustWait);
  (void)events.ProcessEvent([] {
    event_info e{};
    e.event_id = 8;
    e.subevent_id = 77;
    return e;
  }(), 0);
  EXPECT_TRUE(Logged(taven_sim::kInfo, "GetModelByQueueId for 77 is model 21"));
  EXPECT_TRUE(Logged(taven_sim::kInfo, "Begin to recover execute stream[42]."));
  EXPECT_EQ(process.ProcessQueueNotFullEvent(78), 0u);
  EXPECT_TRUE(Logged(taven_sim::kInfo, "Queue[78] not full event don't need to recover execute stream."));
  // An enqueue event without the callback.
  event_info enqueue{};
  enqueue.event_id = 6;
  EXPECT_EQ(events.ProcessEvent(enqueue, 0), 21008);
  EXPECT_TRUE(Logged(taven_sim::kInfo, "Can not find DoEventCallback symbol, skip event process"));
}

TEST_F(TsEventTest, QueueEventsWithAndWithoutAWaitingStream) {
  struct Case {
    uint32_t eventId;
    uint32_t queueId;
    const char* what;
    // A reference to the shared wait manager that the event path itself uses, so a wait registered
    // here is seen when the event is processed.
    TcoreSchedule::EventWaitManager& waits;
  };
  const Case cases[] = {
      {7, 90, "not full", TcoreSchedule::EventWaitManager::QueueNotFullWaitManager(8192)},
      {8, 91, "non-empty", TcoreSchedule::EventWaitManager::QueueNotEmptyWaitManager(8192)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    event_info event{};
    event.event_id = c.eventId;
    event.subevent_id = c.queueId;
    const std::string queue = "Queue[" + std::to_string(c.queueId) + "] " + c.what + " event ";
    taven_sim::ClearLogs();
    // With nobody waiting, the event is no error. It leaves a mark that it arrived, and a wait
    // started after it would not have to wait.
    EXPECT_EQ(events.ProcessEvent(event, 0), 0);
    EXPECT_TRUE(Logged(taven_sim::kInfo, queue + "don't need to recover execute stream."));
    // A waiting stream that no model owns (the arrived mark cleared first).
    c.waits.ResetEventState(c.queueId);
    bool mustWait = false;
    c.waits.WaitEvent(c.queueId, 4000, mustWait);
    ASSERT_TRUE(mustWait);
    // Stream 4000 is found waiting but belongs to no model, so the event fails with 21102 instead
    // of being ignored as in the first call.
    EXPECT_EQ(events.ProcessEvent(event, 0), 21102);
    EXPECT_TRUE(Logged(taven_sim::kError, queue + "recover execute stream[4000] failed, as find modelId failed."));
  }
}

TEST_F(TsEventTest, SubscriptionsAnswering41AreRenewed) {
  taven_sim::ResetCallCounts();
  taven_sim::FailCalls("halQueueSubscribe", 1, 41);
  taven_sim::FailCalls("halQueueSubF2NFEvent", 1, 41);
  taven_sim::FailCalls("halQueueUnsubscribe", 1, 11);
  EXPECT_EQ(process.SubscribeEvent(0, 5), 0u);
  std::vector<std::string> order;
  for (const auto& call : taven_sim::CallsOf({"halQueueSubscribe", "halQueueUnsubscribe", "halQueueSubF2NFEvent",
                                               "halQueueUnsubF2NFEvent"})) {
    order.push_back(call.function);
  }
  // Faulted calls are counted, not recorded.
  EXPECT_EQ(order, (std::vector<std::string>{"halQueueSubscribe", "halQueueUnsubF2NFEvent", "halQueueSubF2NFEvent"}));
  EXPECT_EQ(taven_sim::CallCount("halQueueSubscribe"), 2u);
  EXPECT_EQ(taven_sim::CallCount("halQueueUnsubscribe"), 1u);
  EXPECT_EQ(taven_sim::CallCount("halQueueSubF2NFEvent"), 2u);
  taven_sim::FailCalls("halQueueSubscribe", 1, 41);
  // An unsubscription that answers 11 is passed over, as above. Any such leniency ends with 4: the
  // renewal is given up and the whole call returns 21206.
  taven_sim::FailCalls("halQueueUnsubscribe", 1, 4);
  EXPECT_EQ(process.SubscribeEvent(0, 5), 21206u);
  EXPECT_TRUE(Logged(taven_sim::kError, "Resubscribe queue[5] failed."));
}

// --- custom kernel libraries -----------------------------------------------------------

class CustKernelTest : public TsEventTest {
 protected:
  void SetUp() override {
    TsEventTest::SetUp();
    char dir[] = "/tmp/tcore_custk_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    base = dir;
    // Must be set before InitTcoreCustSoManager below, which has to place the cache under this
    // directory and not under a default one.
    setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", dir, 1);
    TcoreSchedule::TcoreDrvManager& drv = TcoreSchedule::TcoreDrvManager::GetInstance();
    drv.uniqueVfId = 0;
    drv.hostPidSet = true;
    // The host process 321 and vf id 2 are recognised later in the request for a custom process,
    // whose arguments repeat them.
    drv.hostPid = 321;
    drv.vfId = 2;
    ASSERT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE), 0u);
    // Keeps the strings in place while the loop adds to them. The records store the address of
    // each name's characters; a short string may hold these inside the object itself, so a
    // reallocation would leave the earlier records pointing to freed memory.
    names.reserve(3);
    for (int i = 0; i < 3; ++i) {
      names.push_back("libcust" + std::to_string(i) + ".so");
      LoadOpFromBufArgs args{};
      args.soBuf = AddrOf(image.data());
      args.soBufLen = static_cast<uint32_t>(image.size());
      args.soName = AddrOf(names.back().data());
      args.soNameLen = static_cast<uint32_t>(names.back().size());
      records.push_back(args);
    }
  }
  void TearDown() override {
    (void)TcoreSchedule::ThreadPool::ExecuteCmd("rm -rf " + base);
    unsetenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH");
    (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_OFFLINE);
    TsEventTest::TearDown();
  }
  // Looks at the file system rather than at the manager's bookkeeping, so it tells whether the
  // library file really is in the cache directory.
  bool Cached(size_t i) const {
    struct stat st {};
    return stat((cache.CustSoDirName() + names[i]).c_str(), &st) == 0;
  }
  // A batch block: count, then the array address (unaligned).
  std::vector<uint8_t> Batch(uint32_t count) {
    // Byte 0 holds the count and byte 4 the address of `records`. As the array is not copied, a
    // change to a record after the block is built takes effect the next time a kernel reads it.
    // The count is not held to the three records there are.
    std::vector<uint8_t> block(12, 0);
    Put<uint32_t>(block, 0, count);
    Put<uint64_t>(block, 4, AddrOf(records.data()));
    return block;
  }
  TcoreSchedule::TcoreCustSoManager& cache = TcoreSchedule::TcoreCustSoManager::GetInstance();
  std::string base;
  // The literal is split because a hexadecimal escape takes every hex digit that follows it, and
  // the E of "ELF" would be read as part of the escape.
  std::string image = "\x7f" "ELF-image";
  std::vector<std::string> names;
  std::vector<LoadOpFromBufArgs> records;
};

TEST_F(CustKernelTest, BatchCountsOutsideTheRangeTouchNothing) {
  // The values just below 1 and just above 1024. The array has three records, so the count must be
  // refused before any record is read.
  for (uint32_t count : {0u, 1025u}) {
    std::vector<uint8_t> block = Batch(count);
    for (const char* name : {"batchLoadsoFrombuf", "deleteCustOp"}) {
      tcore::TqskTsKernel kernel = Kernel(0, name, block.data());
      EXPECT_EQ(process.ExecuteTsKernelTask(kernel, 0, 0, 0, 0, 0), 21001) << name << count;
    }
  }
  EXPECT_FALSE(Cached(0));
  EXPECT_TRUE(Logged(taven_sim::kError, "BatchLoadOpFromBuf kernel input param soNum is invalid. soNum value is 1025."));
}

TEST_F(CustKernelTest, LoadsCacheAndAskForTheCustomProcessOutsideThreadMode) {
  // Two of the three records are loaded here; the third is kept for the second half of the test,
  // where its caching can be seen separately.
  std::vector<uint8_t> block = Batch(2);
  tcore::TqskTsKernel batch = Kernel(0, "batchLoadsoFrombuf", block.data());
  EXPECT_EQ(process.ExecuteTsKernelTask(batch, 0, 0, 0, 0, 0), 0);
  EXPECT_TRUE(Cached(0) && Cached(1));
  EXPECT_TRUE(taven_sim::Calls("CreateOrFindCustPid").empty());
  // Run mode 0 with the host's answer (0, pid -1): 21008 after caching; no
  // group with bit 0 gives an empty list.
  (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_ONLINE);
  SetCustPidAnswer(0, -1, true);
  // Attribute 0xE has every one of its low four bits except bit 0. The group is therefore left
  // out, and the last string of the request is empty.
  taven_sim::esched::SetGroupQueryReply(taven_sim::esched::GroupQueryEntry("g1", 0xE));
  tcore::TqskTsKernel one = Kernel(0, "loadOpFromBuf", &records[2]);
  EXPECT_EQ(process.ExecuteTsKernelTask(one, 0, 0, 0, 0, 0), 21008);
  // The library was cached although the kernel returned 21008: writing the file comes before the
  // request for a process, and a failed request does not remove it.
  EXPECT_TRUE(Cached(2));
  const auto asked = taven_sim::Calls("CreateOrFindCustPid");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].args, (std::vector<int64_t>{0, 1, 321, 2, 0}));
  EXPECT_EQ(asked[0].strings, (std::vector<std::string>{"libcust2.so", ""}));
}

TEST_F(CustKernelTest, AFreshCustomProcessJoinsTheGroupsAndIsToldToContinue) {
  (void)tcore::SetTcoreRunMode(tcore::TCORE_RUN_MODE_ONLINE);
  // The groups are given as "gb" and then "ga", both with bit 0 set in their attributes (1 and 3).
  // The request must name them as "ga,gb", so the list is sorted and not taken in the order of the
  // reply.
  std::vector<uint8_t> groups = taven_sim::esched::GroupQueryEntry("gb", 1);
  const std::vector<uint8_t> other = taven_sim::esched::GroupQueryEntry("ga", 3);
  groups.insert(groups.end(), other.begin(), other.end());
  taven_sim::esched::SetGroupQueryReply(groups);
  for (auto deploy : {TcoreSchedule::DEPLOY_CONTEXT_HOST, TcoreSchedule::DEPLOY_CONTEXT_DEVICE}) {
    taven_sim::ClearCalls();
    taven_sim::esched::ClearSubmittedEvents();
    SetDeployContext(deploy);
    SetCustPidAnswer(0, 4321, true);
    taven_sim::FailCalls("halEschedSubmitEvent", 1, 5);  // still 0
    tcore::TqskTsKernel one = Kernel(0, "loadOpFromBuf", &records[0]);
    EXPECT_EQ(process.ExecuteTsKernelTask(one, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(taven_sim::Calls("CreateOrFindCustPid")[0].strings.back(), "ga,gb");
    const auto added = taven_sim::Calls("halGrpAddProc");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0].strings[0], "ga");
    EXPECT_EQ(added[0].args, (std::vector<int64_t>{4321, 15}));
    taven_sim::ClearCalls();
    // Sent directly because the submission made by the kernel was the one that failed and left no
    // event to look at. It shows where such a message goes: to process 4321, with a destination
    // engine that depends on the deploy context, 3 for the host and 2 for the device.
    ASSERT_EQ(process.SendCtrlCpuMsg(4321, 38, nullptr, 0), 0u);
    const auto sent = taven_sim::esched::SubmittedEvents();
    ASSERT_EQ(sent.size(), 1u);
    const event_summary& s = sent[0].summary;
    EXPECT_EQ(s.pid, 4321);
    EXPECT_EQ(s.grp_id, 30u);
    EXPECT_EQ(s.event_id, 19u);
    EXPECT_EQ(s.subevent_id, 38u);
    EXPECT_EQ(s.msg_len, 0u);
    EXPECT_EQ(s.dst_engine, deploy == TcoreSchedule::DEPLOY_CONTEXT_HOST ? 3u : 2u);
  }
  (void)taven_sim::esched::TakeQueuedEvents();
}

TEST_F(CustKernelTest, ADeleteStopsAtTheFirstFailingRecord) {
  std::vector<uint8_t> block = Batch(3);
  tcore::TqskTsKernel batch = Kernel(0, "batchLoadsoFrombuf", block.data());
  ASSERT_EQ(process.ExecuteTsKernelTask(batch, 0, 0, 0, 0, 0), 0);
  // Changed after the load, which needs valid names. The block points to the array, so the delete
  // reads the new length 0 and fails at this record: file 0 is already gone and file 2 is never
  // reached.
  records[1].soNameLen = 0;
  tcore::TqskTsKernel del = Kernel(0, "deleteCustOp", block.data());
  EXPECT_EQ(process.ExecuteTsKernelTask(del, 0, 0, 0, 0, 0), 21001);
  EXPECT_FALSE(Cached(0));
  EXPECT_TRUE(Cached(2));
}

}  // namespace
}  // namespace tcore_test
