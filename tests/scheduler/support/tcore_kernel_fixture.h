// Shared set-up of the built-in kernel tests over the simulated driver's
// queues and buffers: a model with input queues and optional head-stream
// tasks, buffers with a head, captured log lines and a bounded wait for a
// blocked call (run contexts and a task run through the dispatcher come
// from the execution helpers: KernelCtx, RunKernel).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tcore_exec_support.h"

namespace tcore_test {

// A buffer whose private area (256 bytes unless given) ends with `head`.
inline Mbuf* WithHead(const TcoreSchedule::MbufHeadMsg& head, std::vector<uint8_t> data = std::vector<uint8_t>(16, 1),
                      uint32_t privSize = 256) {
  std::vector<uint8_t> bytes(sizeof(head));
  std::memcpy(bytes.data(), &head, sizeof(head));
  return taven_sim::esched::MakeMbuf(data, privSize, bytes);
}

inline bool Logged(int level, const std::string& text) {
  for (const std::string& line : ovra_test::LogMessages(level)) {
    if (line == text) return true;
  }
  return false;
}

// Waits (bounded) until `function` was entered `calls` times.
inline bool Arrived(const std::string& function, uint64_t calls) {
  for (int i = 0; i < 5000 && taven_sim::CallCount(function) < calls; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return taven_sim::CallCount(function) >= calls;
}

// What a run of `model` and an abort of it answered, the abort made while
// the run's dequeue number `held` waits in the driver (the dequeues before it
// pass); `afterRun` runs on the run's thread once the run has returned.
struct RunAndAbort {
  uint32_t executed;
  uint32_t aborted;
};
inline RunAndAbort AbortAtHeldDequeue(TcoreSchedule::TcoreModel& model, uint64_t held,
                                      const std::function<void()>& afterRun = [] {}) {
  taven_sim::BlockCalls("halQueueDeQueue", 1, held - 1);
  std::atomic<uint32_t> executed{1};
  std::thread run([&] {
    executed = model.ModelExecute();
    afterRun();
  });
  EXPECT_TRUE(Arrived("halQueueDeQueue", held));
  std::atomic<uint32_t> aborted{1};
  std::thread abort([&] { aborted = model.ModelAbort(); });
  EXPECT_TRUE(WaitUntil([&] { return model.status.load() == TcoreSchedule::TCORE_MODEL_STATUS_ABORT; }));
  // Disarmed as well as released: a run that has not reached the blocked
  // dequeue yet (a check above failed) must not block there afterwards.
  taven_sim::ClearFault("halQueueDeQueue");
  run.join();
  abort.join();
  return {executed.load(), aborted.load()};
}

class KernelTest : public ModelTest {
 protected:
  void TearDown() override {
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    ModelTest::TearDown();
  }
  // A model with these input and output queues; its head stream (2 * id)
  // runs `tasks` when given.
  TcoreSchedule::TcoreModel& Load(uint32_t id, std::vector<uint32_t> inputs, std::vector<tagTcoreTaskInfo> tasks = {},
                                  std::vector<uint32_t> outputs = {}) {
    desc_.reset(new ModelDesc(id));
    desc_->info.tsId = 0;
    if (!tasks.empty()) desc_->tasks = tasks;
    for (uint32_t q : inputs) desc_->queues.push_back({q, TCORE_QUEUE_INPUT});
    for (uint32_t q : outputs) desc_->queues.push_back({q, TCORE_QUEUE_OUTPUT});
    EXPECT_EQ(manager.ModelLoad(desc_->Get(), nullptr), 0u);
    return manager.models[id];
  }
  std::unique_ptr<ModelDesc> desc_;
};

}  // namespace tcore_test
