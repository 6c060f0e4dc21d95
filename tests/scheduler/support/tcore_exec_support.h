// Execution helpers of the scheduler's tests: a worker's turn over the
// sub-events queued in the simulated driver, library and built-in tasks,
// and a kernel that jumps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "events/tcoresd_event_process.h"
#include "kernels/tcoresd_operator_kernel.h"
#include "managers/tcoresd_msg_send.h"
#include "taven_sim/esched.h"
#include "tcore_model_builder.h"

namespace tcore_test {

struct DeliveredEvent {
  uint32_t subEventId = 0;
  TcoreSchedule::TCORESubEventInfo info{};
  int32_t ret = 0;
};

// What a worker does after each handled event, until nothing is queued:
// flushes the calling thread's deferred slot, then hands every queued event 4
// of group 0 to ProcessTCOREEvent (events of other groups are dropped).
inline std::vector<DeliveredEvent> DeliverSubEvents(size_t limit = 64) {
  std::vector<DeliveredEvent> out;
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  for (std::vector<event_info> queued = taven_sim::esched::TakeQueuedEvents(); !queued.empty() && out.size() < limit;
       queued = taven_sim::esched::TakeQueuedEvents()) {
    for (const event_info& event : queued) {
      if (event.event_id != EVENT_TCORE_SUB || event.grp_id != 0) continue;
      DeliveredEvent delivered;
      delivered.subEventId = event.subevent_id;
      std::memcpy(&delivered.info, event.msg, sizeof(delivered.info));
      delivered.ret = TcoreSchedule::TcoreEventProcess::GetInstance().ProcessTCOREEvent(event);
      TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
      out.push_back(delivered);
    }
  }
  return out;
}

// Waits until `done` holds, for at most 5 s; whether it holds.
inline bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// A task that the kernel engine runs (`so` and `name` literals).
inline tagTcoreTaskInfo LibTask(uint32_t taskId, uint32_t streamId, const char* name, uint32_t type = 2,
                                const char* so = "libtest_ops.so") {
  tagTcoreTaskInfo task = ModelDesc::Task(taskId, streamId, name);
  task.kernelType = type;
  task.kernelSo = AddrOf(so);
  return task;
}

// The test kernel "testGoto": continues at the i32 index of its block.
inline uint32_t TestGotoKernel(const tagTcoreTaskInfo& task, const TcoreSchedule::RunContext& ctx) {
  int32_t index = 0;
  std::memcpy(&index, reinterpret_cast<const void*>(static_cast<uintptr_t>(task.paraBase)), sizeof(index));
  ctx.nextIndex = index;
  return 0;
}

inline void AddTestKernels() { TcoreSchedule::TcoreScheduleKernel::taskKernelFuncMap_["testGoto"] = &TestGotoKernel; }

// A run context of a model's stream, as a stream run passes it.
inline TcoreSchedule::RunContext KernelCtx(uint32_t model, uint32_t stream) {
  TcoreSchedule::RunContext ctx;
  ctx.modelId = model;
  ctx.streamId = stream;
  return ctx;
}

// Runs the built-in kernel `name` through the dispatcher as task 9 of the
// context's stream, with `block` as its parameter block.
inline uint32_t RunKernel(const char* name, const void* block, const TcoreSchedule::RunContext& ctx) {
  return TcoreSchedule::TcoreScheduleKernel::ExecuteTask(ModelDesc::Task(9, ctx.streamId, name, AddrOf(block)), ctx);
}

// Answers the lookup request in `keys` with four values from `values`
// through "setLookupResp", which starts a memory-release thread.
inline uint32_t RunLookupResponse(Mbuf* keys, Mbuf* values, const TcoreSchedule::RunContext& ctx) {
  void* data = nullptr;
  (void)halMbufGetBuffAddr(values, &data);
  auto* tensor = static_cast<TcoreSchedule::RuntimeTensorDesc*>(data);
  tensor->dtype = 0;
  tensor->shape[0] = 1;
  tensor->shape[1] = 4;
  TcoreSchedule::LookupResponseInfo info{};
  const uint64_t inputs[1] = {AddrOf(&keys)};
  const uint64_t outputs[1] = {AddrOf(&values)};
  info.inputMbufAddrList = AddrOf(inputs);
  info.outputMbufAddrList = AddrOf(outputs);
  return RunKernel("setLookupResp", &info, ctx);
}

// Copies of the first `Length` bytes of parameter blocks (a block's listed
// length), each at an odd address and at the very end of an allocation of
// its own: a read past them is a heap overflow under the address sanitiser.
// The copies live as long as this object.
class EdgeCopies {
 public:
  template <size_t Length, typename T>
  uint8_t* Of(const T& block) {
    static_assert(Length <= sizeof(T), "a block's listed bytes lie within its record");
    return Of(block, Length);
  }
  // The same for a block whose length its contents give.
  template <typename T>
  uint8_t* Of(const T& block, size_t length) {
    EXPECT_LE(length, sizeof(T)) << "a block's listed bytes lie within its record";
    if (length > sizeof(T)) length = sizeof(T);
    memory_.emplace_back(new uint8_t[1 + length]);  // from operator new: byte 1 is odd
    std::memcpy(memory_.back().get() + 1, &block, length);
    return memory_.back().get() + 1;
  }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> memory_;
};

// The sub-events submitted to the driver so far, as {id, model, arg}.
inline std::vector<std::vector<uint32_t>> SubmittedSubEvents() {
  std::vector<std::vector<uint32_t>> out;
  for (const auto& event : taven_sim::esched::SubmittedEvents()) {
    uint32_t words[2] = {};
    std::memcpy(words, event.info.msg, sizeof(words));
    out.push_back({event.summary.subevent_id, words[0], words[1]});
  }
  return out;
}

}  // namespace tcore_test
