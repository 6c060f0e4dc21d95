// One worker whose event handlers fail to allocate: every other kernel event,
// a model operation and a sub-event throw std::bad_alloc from inside the
// kernel engine. Each failure is logged with the handler's name, the events
// that expect an answer are answered with 21008, and the same worker serves
// every event that follows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "events/tcoresd_interface_process.h"
#include "hang_guard.h"
#include "tcore_exec_support.h"
#include "tcore_scheduler.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreEventManager;

constexpr uint32_t kModel = 30;
constexpr int kKernelEvents = 200;
const char kThrowingOp[] = "throwingOp";
const char kPlainOp[] = "plainOp";
const char kOpSo[] = "libtest_ops.so";

template <typename T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

// Whether there are lines with `message` and each names `func` in its prefix.
bool AllNamedBy(const std::string& message, const std::string& func) {
  const std::vector<taven_sim::LogLine> lines = taven_sim::FindLogs(message, taven_sim::kError);
  for (const taven_sim::LogLine& line : lines) {
    if (line.text.find("][" + func + "][tid:") == std::string::npos) return false;
  }
  return !lines.empty();
}

// Submits event `eventId` with `msg` to group 0, as the task scheduler does.
void Submit(uint32_t eventId, uint32_t subEventId, const void* msg, uint32_t len) {
  event_summary summary{};
  summary.event_id = eventId;
  summary.subevent_id = subEventId;
  summary.msg = const_cast<char*>(static_cast<const char*>(msg));
  summary.msg_len = len;
  ASSERT_EQ(halEschedSubmitEvent(0, &summary), 0);
}

// A kernel event (event 3) for the kernel engine: type 2, `name` in `kOpSo`.
void SubmitKernelEvent(uint32_t subEventId, const char* name) {
  char msg[80] = {};
  const uint64_t serial = subEventId;
  const uint64_t addrs[2] = {AddrOf(name), AddrOf(kOpSo)};
  std::memcpy(msg + 8, &serial, sizeof(serial));
  msg[20] = 2;
  std::memcpy(msg + 24, addrs, sizeof(addrs));
  Submit(3, subEventId, msg, sizeof(msg));
}

// A model operation (event 5, command 1) on kModel.
void SubmitModelOperate(uint32_t subEventId, uint8_t operation) {
  tag_ts_tcore_sqe sqe{};
  sqe.cmd_type = 1;
  tag_ts_tcore_model_operate operate{};
  operate.model_id = kModel;
  operate.sub_cmd_type = operation;
  std::memcpy(sqe.u.raw, &operate, sizeof(operate));
  Submit(5, subEventId, &sqe, sizeof(sqe));
}

// The acknowledgements of event `eventId` so far, by sub-event id.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> Acks(uint32_t eventId) {
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> out;
  for (const taven_sim::Call& call : taven_sim::Calls("halEschedAckEvent")) {
    if (call.args[1] == eventId) out.emplace_back(static_cast<uint32_t>(call.args[2]), call.bytes);
  }
  return out;
}

// Waits (bounded) until `count` acknowledgements of `eventId` were sent.
bool WaitForAcks(uint32_t eventId, size_t count) {
  for (int i = 0; i < 5000 && Acks(eventId).size() < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return Acks(eventId).size() >= count;
}

uint64_t Processed(uint32_t eventId) { return TcoreEventManager::GetInstance().Processed(0, eventId); }

class WorkerExceptionStress : public ModelTest {};

TEST_F(WorkerExceptionStress, AFailedAllocationInAHandlerIsAnsweredAndTheWorkerServesOn) {
  ovra_test::HangGuard guard(std::chrono::seconds(30), "the worker exception test");
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::esched::SetWaitCapMs(10);
  SetDeviceInfo(1, 3, {1});  // one control CPU: one worker serves everything
  // The kernel engine fails to allocate for the throwing kernel.
  SetEngineObserver([](const void* record) {
    tcore::TqskTsKernel kernel{};
    std::memcpy(&kernel, record, sizeof(kernel));
    const char* name = reinterpret_cast<const char*>(static_cast<uintptr_t>(kernel.kernelName));
    if (std::strcmp(name, kThrowingOp) == 0) throw std::bad_alloc();
  });
  TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  TcoreSchedule::TcoreScheduleInterface& facade = TcoreSchedule::TcoreScheduleInterface::GetInstance();
  ASSERT_EQ(facade.InitTCOREScheduler({0}, 99, "", 0, 0, true, ""), 0u);
  ASSERT_EQ(taven_sim::esched::EventSubscriptions(0, 0).size(), 1u);

  // Kernel events, every other one throwing, all queued at once.
  for (int i = 0; i < kKernelEvents; ++i) SubmitKernelEvent(static_cast<uint32_t>(i), i % 2 == 0 ? kThrowingOp : kPlainOp);
  ASSERT_TRUE(WaitForAcks(3, kKernelEvents));
  for (const auto& ack : Acks(3)) {
    SCOPED_TRACE(ack.first);
    const bool threw = ack.first % 2 == 0;
    EXPECT_EQ(At<uint32_t>(ack.second, 0), threw ? 21008u : 0u);
    EXPECT_EQ(At<uint64_t>(ack.second, 8), ack.first);  // the serial number
    EXPECT_EQ(At<uint32_t>(ack.second, 16), threw ? 1u : 0u);
  }
  EXPECT_EQ(taven_sim::CountLogs("ProcessTQSKKernelEvent failed with exception std::bad_alloc.", taven_sim::kError),
            static_cast<size_t>(kKernelEvents / 2));
  EXPECT_TRUE(AllNamedBy("ProcessTQSKKernelEvent failed with exception std::bad_alloc.", "ProcessTQSKKernelEvent"));

  // A model whose only task throws: its execute is answered with 21008, a
  // sub-event that runs it is logged with its handler's name, and the
  // destroy after both is served and answered.
  ModelDesc desc(kModel);
  desc.tasks = {LibTask(1, 2 * kModel, kThrowingOp, 2, kOpSo)};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  SubmitModelOperate(1, 2);
  ASSERT_TRUE(WaitForAcks(5, 1));
  EXPECT_EQ(At<uint32_t>(Acks(5)[0].second, 0), 21008u);
  EXPECT_EQ(At<uint16_t>(Acks(5)[0].second, 48 + 14), 21008u);  // the answer's result code
  EXPECT_EQ(taven_sim::CountLogs("ProcessModelEvent failed with exception std::bad_alloc.", taven_sim::kError), 1u);
  EXPECT_TRUE(AllNamedBy("ProcessModelEvent failed with exception std::bad_alloc.", "ProcessModelEvent"));

  // The run that threw left the model running; aborted, it may run again.
  ASSERT_EQ(manager.models[kModel].ModelAbort(), 0u);
  const uint64_t subEventsBefore = Processed(EVENT_TCORE_SUB);
  const TcoreSchedule::TCORESubEventInfo info{kModel, 0, 0, 0};
  Submit(EVENT_TCORE_SUB, TcoreSchedule::TCORE_SUB_EVENT_EXECUTE_MODEL, &info, sizeof(info));
  for (int i = 0; i < 5000 && Processed(EVENT_TCORE_SUB) == subEventsBefore; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(Processed(EVENT_TCORE_SUB), subEventsBefore + 1);
  EXPECT_EQ(taven_sim::CountLogs("ProcTcoreMsgEvent failed with exception std::bad_alloc.", taven_sim::kError), 1u);
  EXPECT_TRUE(AllNamedBy("ProcTcoreMsgEvent failed with exception std::bad_alloc.", "ProcessEvent"));
  SubmitModelOperate(2, 3);
  ASSERT_TRUE(WaitForAcks(5, 2));
  EXPECT_EQ(At<uint32_t>(Acks(5)[1].second, 0), 0u);
  EXPECT_EQ(manager.GetModel(kModel), nullptr);

  EXPECT_EQ(facade.StopTCOREScheduler({0}, 99), 0u);
  EXPECT_TRUE(TcoreIsStoped());
  SetEngineObserver(nullptr);
}

}  // namespace
}  // namespace tcore_test
