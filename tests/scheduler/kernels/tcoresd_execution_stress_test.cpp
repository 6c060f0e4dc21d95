// Streams of one model resumed on several threads while another thread
// aborts the model; a gather that keeps collecting ended by an abort;
// failure records from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "hang_guard.h"
#include "model/tcoresd_model_err_process.h"
#include "tcore_kernel_fixture.h"

namespace tcore_test {
namespace {

class ExecutionStressTest : public ModelTest {};

TEST_F(ExecutionStressTest, ResumedStreamsLeaveWhenTheModelIsAborted) {
  constexpr uint32_t kStreams = 4;
  ModelDesc desc(50);
  static uint32_t blocks[kStreams][2];
  desc.streams.clear();
  desc.tasks.clear();
  for (uint32_t i = 0; i < kStreams; ++i) {
    const uint32_t stream = 100 + i;
    blocks[i][0] = 50;
    blocks[i][1] = stream;
    desc.streams.push_back({stream, i == 0 ? kHeadFlag : TCORE_STREAM_FLAG_TCORE});
    desc.tasks.push_back(LibTask(2 * i, stream, "opA"));
    desc.tasks.push_back(ModelDesc::Task(2 * i + 1, stream, "streamRepeat", AddrOf(blocks[i])));
  }
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[50];
  taven_sim::SetCallRecording(false);
  // A stream's line at its jump back: it runs its loop.
  const auto looping = [](uint32_t i) {
    return taven_sim::WaitForLog("Model[50] stream[" + std::to_string(100 + i) + "] goto 0th task, taskId[" +
                                     std::to_string(2 * i + 1) + "].",
                                 5000);
  };
  for (int round = 0; round < 10; ++round) {
    taven_sim::ClearLogs();
    std::atomic<uint32_t> executed{0};
    std::thread executor([&] { executed = model.ModelExecute(); });  // loops until the abort
    // The head stream loops: the execute's status check stored "RUNNING"
    // while it held operateMutex, which the abort only tries, and let go of
    // it before the run began.
    EXPECT_TRUE(looping(0));
    std::vector<std::thread> resumers;
    std::atomic<uint32_t> refused{0};
    for (uint32_t i = 1; i < kStreams; ++i) {
      resumers.emplace_back([&, i] {
        if (model.RecoverStream(100 + i) == 21103u) ++refused;
      });
    }
    for (uint32_t i = 1; i < kStreams; ++i) EXPECT_TRUE(looping(i));
    EXPECT_EQ(model.ModelAbort(), 0u);
    executor.join();
    for (std::thread& t : resumers) t.join();
    EXPECT_EQ(executed.load(), 21103u);
    EXPECT_EQ(refused.load(), kStreams - 1);
    EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ABORT);
  }
  taven_sim::SetCallRecording(true);
}

// A gather fed by a queue that always holds another transaction while its
// other queue stays empty keeps collecting; an abort in the meantime ends it
// at its next pass, as the status check ends a run before a task: 21103, the
// queue's remaining buffers left alone, nothing reported, no repeat.
TEST_F(ExecutionStressTest, AGatherWhoseQueueKeepsFeedingItEndsAtAnAbort) {
  ovra_test::HangGuard guard(std::chrono::seconds(30), "a gather against an abort");
  constexpr uint32_t kId = 51;
  static uint32_t queues[2] = {70, 71};
  static Mbuf* slots[2] = {};
  static uint64_t slotAddrs[2] = {AddrOf(&slots[0]), AddrOf(&slots[1])};
  static const TcoreSchedule::GatherDequeParam param{2, {}, AddrOf(queues), AddrOf(slotAddrs)};
  ModelDesc desc(kId);
  desc.tasks = {ModelDesc::Task(1, 2 * kId, "gatherDeque", AddrOf(&param))};
  desc.queues = {{70, TCORE_QUEUE_INPUT}, {71, TCORE_QUEUE_INPUT}};
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  TcoreSchedule::TcoreModel& model = manager.models[kId];
  for (uint64_t t = 1; t <= 30; ++t) {
    TcoreSchedule::MbufHeadMsg head{};
    head.transId = t;
    ASSERT_TRUE(taven_sim::esched::PushQueue(70, WithHead(head)));
  }
  taven_sim::esched::ClearSubmittedEvents();
  taven_sim::ResetCallCounts();
  // The first pass waits in its dequeue of the empty queue.
  const RunAndAbort ended =
      AbortAtHeldDequeue(model, 2, [] { TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent(); });
  EXPECT_EQ(ended.executed, 21103u);
  EXPECT_EQ(ended.aborted, 0u);
  EXPECT_EQ(taven_sim::CallCount("halQueueDeQueue"), 2u);
  EXPECT_EQ(taven_sim::esched::QueueSize(70), 29u);
  EXPECT_TRUE(SubmittedSubEvents().empty());
  EXPECT_EQ(taven_sim::CountLogs("taskReport failed"), 0u);
  EXPECT_EQ(model.status.load(), TcoreSchedule::TCORE_MODEL_STATUS_ABORT);
  ASSERT_EQ(model.ModelDestroy(), 0u);
  while (Mbuf* left = taven_sim::esched::PopQueue(70)) halMbufFree(left);
}

TEST_F(ExecutionStressTest, FailureRecordsNeverShareAUnit) {
  alignas(8) static uint8_t buffer[4096];
  std::memset(buffer, 0, sizeof(buffer));
  TcoreSchedule::TcoreModelErrProc& proc = TcoreSchedule::TcoreModelErrProc::GetInstance();
  proc.SetLogBuffAddr(0, AddrOf(buffer), 0);
  // One record each (the lock is a busy loop: more rounds only spin): 16
  // units for 64 writers, so 48 find the buffer full.
  constexpr uint32_t kThreads = 64;
  std::vector<uint32_t> offsets(kThreads, 0);
  std::vector<uint32_t> results(kThreads, 0);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      tcore::McoreErrMsgInfo record{};
      record.type = 1;
      record.errorCode = t;
      results[t] = proc.AddErrLog(record, 0, offsets[t]);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  std::set<uint32_t> units;
  uint32_t full = 0;
  for (uint32_t t = 0; t < kThreads; ++t) {
    if (results[t] != 0) {
      EXPECT_EQ(results[t], 21008u);
      EXPECT_EQ(offsets[t], 0xFFFFFFFFu);
      ++full;
      continue;
    }
    EXPECT_TRUE(units.insert(offsets[t]).second) << offsets[t];
    uint32_t writer = 0;
    std::memcpy(&writer, buffer + offsets[t] + 4, sizeof(writer));
    EXPECT_EQ(writer, t);
  }
  EXPECT_EQ(units.size(), 16u);
  EXPECT_EQ(full, kThreads - 16);
  for (uint32_t offset : units) proc.SetUnitLogEmpy(0, offset);
  EXPECT_EQ(proc.GetEmptLogOffset(0), 0u);
  proc.SetLogBuffInvalid(0);
}

}  // namespace
}  // namespace tcore_test
