// The queue kernels over the simulated driver's queues: parking on empty and
// full queues, the queue events that resume them, guards, batches.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <shared_mutex>
#include <thread>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_event_process.h"
#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "tcore_kernel_fixture.h"

namespace tcore_test {
namespace {

using TcoreSchedule::BatchDequeueInfo;
using TcoreSchedule::BufEnQueueInfo;
using TcoreSchedule::GatherDequeParam;
using TcoreSchedule::MbufHeadMsg;
using TcoreSchedule::RunContext;
using TcoreSchedule::TcoreScheduleKernel;
namespace esched = taven_sim::esched;

// A buffer with a head whose start and end times are `ts`.
Mbuf* Stamped(uint64_t ts, uint64_t end = ~0ull) {
  MbufHeadMsg head{};
  head.startTime = ts;
  head.endTime = end == ~0ull ? ts : end;
  return WithHead(head);
}

// A buffer of a gather group.
Mbuf* Routed(uint64_t transId, uint32_t routeLabel) {
  MbufHeadMsg head{};
  head.transId = transId;
  head.routeLabel = routeLabel;
  return WithHead(head, std::vector<uint8_t>(16, 2));
}

using QueueKernelTest = KernelTest;

// A kernel runs inside a run: the model's status allows "RUN_TASK".
void Running(TcoreSchedule::TcoreModel& model) {
  ASSERT_EQ(model.CheckOperateAndUpdateStatus(TcoreSchedule::TCORE_MODEL_OPERATE_EXECUTE), 0u);
}

TEST_F(QueueKernelTest, EmptyQueueParksAndTheNotEmptyEventNamesTheQueue) {
  Load(1, {40});
  ASSERT_EQ(halQueueSubscribe(0, 40, 3, 0), 0);
  Mbuf* slot = nullptr;
  const BufEnQueueInfo info{40, {}, AddrOf(&slot)};
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelDequeue", &info, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  EXPECT_EQ(slot, nullptr);
  Mbuf* mbuf = Stamped(1);
  ASSERT_TRUE(esched::PushQueue(40, mbuf));
  const auto events = esched::TakeQueuedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, EVENT_QUEUE_E2NE);
  EXPECT_EQ(events[0].subevent_id, 40u);
  EXPECT_EQ(events[0].grp_id, 3u);
  // The event marks the queue: the rerun finds it without parking.
  bool waiting = false;
  uint32_t stream = 0;
  TcoreSchedule::EventWaitManager::QueueNotEmptyWaitManager(8192).Event(40, waiting, stream);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(stream, 2u);
  RunContext again = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelDequeue", &info, again), 0u);
  EXPECT_FALSE(again.pending);
  EXPECT_EQ(slot, mbuf);
}

TEST_F(QueueKernelTest, RefusalsLeaveSlotsAndQueues) {
  Load(1, {41});
  const uint64_t live = esched::LiveMbufCount();
  // A guard refused (a model id past the guard lists): the code, the slot
  // untouched, the buffer freed.
  ASSERT_TRUE(esched::PushQueue(41, Stamped(1)));
  Mbuf* slot = nullptr;
  const BufEnQueueInfo info{41, {}, AddrOf(&slot)};
  EXPECT_EQ(TcoreScheduleKernel::ModelDequeueTaskKernel(info, KernelCtx(2000, 2)), 21008u);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(esched::LiveMbufCount(), live);
  // A queue no event could resume refuses to park.
  const BufEnQueueInfo far{9000, {}, AddrOf(&slot)};
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(TcoreScheduleKernel::ModelDequeueTaskKernel(far, ctx), 21001u);
  EXPECT_FALSE(ctx.pending);
  // A failed model without abnormal enqueue leaves the queue alone.
  manager.models[1].retCode.store(7);
  Mbuf* out = Stamped(1);
  const BufEnQueueInfo put{42, {}, AddrOf(&out)};
  EXPECT_EQ(RunKernel("modelEnqueue", &put, KernelCtx(1, 2)), 0u);
  EXPECT_EQ(esched::QueueSize(42), 0u);
  halMbufFree(out);
}

TEST_F(QueueKernelTest, FullQueueParksUntilItsNotFullEventResumesTheStream) {
  esched::SetQueueDepth(44, 1);
  ASSERT_TRUE(esched::PushQueue(44, Stamped(1)));
  Mbuf* out = Stamped(2);
  const BufEnQueueInfo put{44, {}, AddrOf(&out)};
  TcoreSchedule::TcoreModel& model = Load(1, {43}, {ModelDesc::Task(1, 2, "modelEnqueue", AddrOf(&put))}, {44});
  esched::TakeQueuedEvents();
  EXPECT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 0u);
  Mbuf* first = esched::PopQueue(44);
  const auto events = esched::TakeQueuedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, EVENT_QUEUE_F2NF);
  EXPECT_EQ(events[0].subevent_id, 44u);
  EXPECT_EQ(TcoreSchedule::TcoreEventProcess::GetInstance().ProcessQueueNotFullEvent(events[0].subevent_id), 0u);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 1u);
  EXPECT_EQ(esched::PopQueue(44), out);
  halMbufFree(first);
  halMbufFree(out);
}

struct Batch {
  uint32_t offsets[3] = {0, 0, 0};
  uint32_t queues[3] = {50, 51, 52};
  Mbuf* slots[3] = {};
  uint64_t slotAddrs[3] = {AddrOf(&slots[0]), AddrOf(&slots[1]), AddrOf(&slots[2])};
  BatchDequeueInfo Info(uint32_t window) {
    return BatchDequeueInfo{3, window, AddrOf(offsets), AddrOf(queues), AddrOf(slotAddrs)};
  }
};

// A destroy makes the slot invalid, then waits for the runs to leave: an
// enqueue that the driver took meanwhile hands its buffer to the queue, so
// that the model's release does not free it too.
TEST_F(QueueKernelTest, AnEnqueueThatADestroyWaitsForLeavesItsBufferToTheQueue) {
  TcoreSchedule::TcoreModel& model = Load(1, {40}, {}, {42});
  Mbuf* out = Stamped(2);
  ASSERT_EQ(TcoreSchedule::BufManager::GetInstance().GuardBuf(out, 1), 0u);
  const BufEnQueueInfo put{42, {}, AddrOf(&out)};
  const uint64_t live = esched::LiveMbufCount();
  taven_sim::ResetCallCounts();
  taven_sim::BlockCalls("halQueueEnQueue", 1);
  uint32_t ret = 1;
  std::thread run([&] {
    // As a run does: the model's read lock for the task.
    std::shared_lock<std::shared_mutex> read(model.rwLock);
    ret = RunKernel("modelEnqueue", &put, KernelCtx(1, 2));
  });
  ASSERT_TRUE(Arrived("halQueueEnQueue", 1));
  uint32_t destroyed = 1;
  std::thread destroy([&] { destroyed = model.ModelDestroy(); });
  ASSERT_TRUE(WaitUntil([&] { return !model.isValid.load(); }));
  taven_sim::Release("halQueueEnQueue");
  run.join();
  destroy.join();
  EXPECT_EQ(destroyed, 0u);
  EXPECT_EQ(ret, 21001u);  // the model is gone, but the queue has the buffer
  ASSERT_EQ(esched::QueueSize(42), 1u);
  EXPECT_EQ(esched::LiveMbufCount(), live);  // the queue's buffer is alive
  Mbuf* queued = esched::PopQueue(42);
  EXPECT_EQ(queued, out);
  EXPECT_EQ(halMbufFree(queued), 0);
}

TEST_F(QueueKernelTest, BatchResumesAtTheQueueItParkedOn) {
  Load(1, {50, 51, 52});
  Batch batch;
  const BatchDequeueInfo info = batch.Info(10);
  Mbuf* a = Stamped(100);
  ASSERT_TRUE(esched::PushQueue(50, a));
  ASSERT_TRUE(esched::PushQueue(50, Stamped(100)));  // would be taken by a second dequeue of queue 1
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelBatchDequeue", &info, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  EXPECT_EQ(batch.slots[0], a);
  ASSERT_TRUE(esched::PushQueue(51, Stamped(101)));
  ASSERT_TRUE(esched::PushQueue(52, Stamped(102)));
  RunContext again = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelBatchDequeue", &info, again), 0u);
  EXPECT_FALSE(again.pending);
  EXPECT_EQ(batch.slots[0], a);
  EXPECT_EQ(esched::QueueSize(50), 1u);
  EXPECT_EQ(esched::QueueSize(51), 0u);
  EXPECT_EQ(esched::QueueSize(52), 0u);
}

TEST_F(QueueKernelTest, BatchAlignsByDequeuingTheSmallestAgain) {
  Running(Load(1, {50, 51, 52}));  // the realignment checks the status
  Batch batch;
  const BatchDequeueInfo info = batch.Info(10);
  for (uint64_t ts : {100, 120, 125}) ASSERT_TRUE(esched::PushQueue(50, Stamped(ts)));
  ASSERT_TRUE(esched::PushQueue(51, Stamped(105)));
  ASSERT_TRUE(esched::PushQueue(52, Stamped(130)));
  // 100,105,130 -> queue 50 again (120) -> queue 51 smallest (105): empty, parks.
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelBatchDequeue", &info, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  EXPECT_EQ(esched::QueueSize(50), 1u);
  ASSERT_TRUE(esched::PushQueue(51, Stamped(128)));
  RunContext again = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelBatchDequeue", &info, again), 0u);
  EXPECT_FALSE(again.pending);  // 120, 128, 130 fit the window
  EXPECT_EQ(esched::QueueSize(51), 0u);

  // Differing start and end times fail the batch.
  halMbufFree(esched::PopQueue(50));
  ASSERT_TRUE(esched::PushQueue(50, Stamped(1, 2)));
  for (uint32_t q : {51u, 52u}) ASSERT_TRUE(esched::PushQueue(q, Stamped(1)));
  EXPECT_EQ(RunKernel("modelBatchDequeue", &info, KernelCtx(1, 2)), 21001u);
}

TEST_F(QueueKernelTest, AFailedRealignEndsTheBatchSoTheNextRunDequeuesEveryQueue) {
  Running(Load(1, {50, 51, 52}));  // the realignment checks the status
  Batch batch;
  ASSERT_TRUE(esched::PushQueue(50, Stamped(100)));
  ASSERT_TRUE(esched::PushQueue(51, Stamped(105)));
  ASSERT_TRUE(esched::PushQueue(52, Stamped(130)));
  // The three first dequeues pass; the realigning one of queue 50 fails.
  taven_sim::FailCalls("halQueueDeQueue", 1, 5, 3);
  const BatchDequeueInfo narrow = batch.Info(10);
  EXPECT_EQ(RunKernel("modelBatchDequeue", &narrow, KernelCtx(1, 2)), 21003u);
  // The next run takes one fresh buffer from every queue (a window the old
  // buffers would already fit).
  Mbuf* fresh[3] = {Stamped(200), Stamped(201), Stamped(202)};
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(esched::PushQueue(50 + i, fresh[i]));
  const BatchDequeueInfo wide = batch.Info(30);
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelBatchDequeue", &wide, ctx), 0u);
  EXPECT_FALSE(ctx.pending);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(batch.slots[i], fresh[i]) << i;
    EXPECT_EQ(esched::QueueSize(50 + i), 0u) << i;
  }
}

// A buffer a realignment replaces is too old for any batch: it is given
// back at once (not held guarded until the model's next release), and the
// release then frees only what the model still holds.
TEST_F(QueueKernelTest, ARealignGivesBackTheBufferItReplaces) {
  Running(Load(1, {50, 51, 52}));  // the realignment checks the status
  const uint64_t live = esched::LiveMbufCount();
  Batch batch;
  const BatchDequeueInfo info = batch.Info(10);
  Mbuf* kept[2] = {Stamped(120), Stamped(130)};
  for (Mbuf* m : {Stamped(100), kept[0], Stamped(125)}) ASSERT_TRUE(esched::PushQueue(50, m));
  ASSERT_TRUE(esched::PushQueue(51, Stamped(105)));
  ASSERT_TRUE(esched::PushQueue(52, kept[1]));
  // 100,105,130 -> 100 replaced by 120 -> 105 replaced, queue 51 empty: parks.
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelBatchDequeue", &info, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  EXPECT_EQ(esched::LiveMbufCount(), live + 3);  // 120 and 130 held, 125 queued
  EXPECT_EQ(batch.slots[0], kept[0]);
  EXPECT_EQ(batch.slots[1], nullptr);
  EXPECT_EQ(batch.slots[2], kept[1]);
  EXPECT_EQ(manager.models[1].ModelDestroy(), 0u);
  EXPECT_EQ(esched::LiveMbufCount(), live + 1);
  EXPECT_EQ(taven_sim::CountLogs("by driver failed"), 0u);  // nothing freed twice
  halMbufFree(esched::PopQueue(50));
}

// Two queues whose timestamps interleave wider than the window never align:
// each realignment takes the queue that is now the oldest. The loop looks at
// the model's status before every realigning dequeue, so that an abort does
// not wait for the queues to run dry.
TEST_F(QueueKernelTest, ARealignThatNeverFitsEndsAtAnAbort) {
  Batch batch;
  BatchDequeueInfo info{2, 5, AddrOf(batch.offsets), AddrOf(batch.queues), AddrOf(batch.slotAddrs)};
  TcoreSchedule::TcoreModel& model = Load(1, {50, 51}, {ModelDesc::Task(1, 2, "modelBatchDequeue", AddrOf(&info))});
  for (uint64_t t = 0; t < 30; ++t) {
    ASSERT_TRUE(esched::PushQueue(50, Stamped(20 * t)));
    ASSERT_TRUE(esched::PushQueue(51, Stamped(20 * t + 10)));
  }
  taven_sim::ResetCallCounts();
  // The two first dequeues and two realigning ones pass; the fifth is held
  // until the abort has changed the status.
  const RunAndAbort ended = AbortAtHeldDequeue(model, 5);
  EXPECT_EQ(ended.executed, 21103u);
  EXPECT_EQ(ended.aborted, 0u);
  EXPECT_EQ(taven_sim::CallCount("halQueueDeQueue"), 5u);
  EXPECT_EQ(esched::QueueSize(50) + esched::QueueSize(51), 55u);
  ASSERT_EQ(model.ModelDestroy(), 0u);
  for (uint32_t q : {50u, 51u}) {
    while (Mbuf* left = esched::PopQueue(q)) halMbufFree(left);
  }
}

// A batch parked half-way ends with its run: after a release (which freed
// the buffers its slots held) the next run dequeues every queue again
// instead of aligning freed buffers.
TEST_F(QueueKernelTest, ABatchParkedHalfWayStartsOverAfterARelease) {
  Batch batch;
  const BatchDequeueInfo info = batch.Info(10);
  TcoreSchedule::TcoreModel& model =
      Load(1, {50, 51, 52}, {ModelDesc::Task(1, 2, "modelBatchDequeue", AddrOf(&info))});
  ASSERT_TRUE(esched::PushQueue(50, Stamped(100)));
  EXPECT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 0u);  // parked on queue 51
  ASSERT_EQ(model.ModelAbort(), 0u);
  Mbuf* fresh[3] = {Stamped(200), Stamped(201), Stamped(202)};
  for (uint32_t i = 0; i < 3; ++i) ASSERT_TRUE(esched::PushQueue(50 + i, fresh[i]));
  EXPECT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 1u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(batch.slots[i], fresh[i]) << i;
    EXPECT_EQ(esched::QueueSize(50 + i), 0u) << i;
  }
}

TEST_F(QueueKernelTest, DequeueAndEnqueueBlocksAtOddAddresses) {
  Load(1, {40}, {}, {42});
  // The slot at an odd byte of model memory; both blocks at odd bytes at the
  // end of allocations that hold their 16 bytes only.
  alignas(8) uint8_t memory[64] = {};
  const uint64_t slot = AddrOf(memory + 41);
  EdgeCopies edge;
  const uint8_t* take = edge.Of<16>(BufEnQueueInfo{40, {}, slot});
  const uint8_t* put = edge.Of<16>(BufEnQueueInfo{42, {}, slot});
  Mbuf* mbuf = Stamped(1);
  ASSERT_TRUE(esched::PushQueue(40, mbuf));
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelDequeue", take, ctx), 0u);
  EXPECT_FALSE(ctx.pending);
  Mbuf* got = nullptr;
  std::memcpy(&got, memory + 41, sizeof(got));
  EXPECT_EQ(got, mbuf);
  EXPECT_EQ(RunKernel("modelEnqueue", put, KernelCtx(1, 2)), 0u);
  EXPECT_EQ(esched::QueueSize(42), 1u);
}

TEST_F(QueueKernelTest, BatchAndGatherListsAndSlotsAtOddAddresses) {
  Load(1, {50, 51});
  // Offsets (2 u32), queue ids (2 u32), slot addresses (2 u64) and the two
  // slots, each at an odd byte of model memory; the blocks at odd bytes at
  // the end of allocations that hold their 32 and 24 bytes only.
  alignas(8) uint8_t memory[96] = {};
  const uint32_t offsets[2] = {0, 5};
  const uint32_t queues[2] = {50, 51};
  const uint64_t slotAddrs[2] = {AddrOf(memory + 65), AddrOf(memory + 75)};
  std::memcpy(memory + 1, offsets, sizeof(offsets));
  std::memcpy(memory + 13, queues, sizeof(queues));
  std::memcpy(memory + 25, slotAddrs, sizeof(slotAddrs));
  const BatchDequeueInfo batch{2, 0, AddrOf(memory + 1), AddrOf(memory + 13), AddrOf(memory + 25)};
  const GatherDequeParam gather{2, {}, AddrOf(memory + 13), AddrOf(memory + 25)};
  EdgeCopies edge;
  const struct {
    const char* kernel;
    const void* block;
    Mbuf* queued[2];
  } cases[] = {
      {"modelBatchDequeue", edge.Of<32>(batch), {Stamped(100), Stamped(105)}},
      {"gatherDeque", edge.Of<24>(gather), {Routed(7, 1), Routed(7, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel);
    for (uint32_t i = 0; i < 2; ++i) ASSERT_TRUE(esched::PushQueue(50 + i, c.queued[i]));
    RunContext ctx = KernelCtx(1, 2);
    EXPECT_EQ(RunKernel(c.kernel, c.block, ctx), 0u);
    EXPECT_FALSE(ctx.pending);
    for (uint32_t i = 0; i < 2; ++i) {
      Mbuf* got = nullptr;
      std::memcpy(&got, reinterpret_cast<const void*>(static_cast<uintptr_t>(slotAddrs[i])), sizeof(got));
      EXPECT_EQ(got, c.queued[i]) << i;
    }
  }
}

TEST_F(QueueKernelTest, ANotEmptyEventBeforeTheRegistrationDequeuesAgainAtOnce) {
  Load(1, {45});
  Mbuf* mbuf = Stamped(1);
  ASSERT_TRUE(esched::PushQueue(45, mbuf));
  // The driver answers empty and holds its answer until the event arrived.
  taven_sim::ResetCallCounts();
  taven_sim::Fault empty;
  empty.status = DRV_ERROR_QUEUE_EMPTY;
  empty.block = true;
  taven_sim::InjectFault("halQueueDeQueue", empty);
  Mbuf* slot = nullptr;
  const BufEnQueueInfo info{45, {}, AddrOf(&slot)};
  const RunContext ctx = KernelCtx(1, 2);
  uint32_t ret = 1;
  std::thread kernel([&] { ret = TcoreScheduleKernel::ModelDequeueTaskKernel(info, ctx); });
  EXPECT_TRUE(Arrived("halQueueDeQueue", 1));
  EXPECT_EQ(TcoreSchedule::TcoreEventProcess::GetInstance().ProcessQueueNotEmptyEvent(45), 0u);
  taven_sim::Release("halQueueDeQueue");
  kernel.join();
  EXPECT_EQ(ret, 0u);
  EXPECT_FALSE(ctx.pending);
  EXPECT_EQ(slot, mbuf);
  EXPECT_EQ(taven_sim::CallCount("halQueueDeQueue"), 2u);
}

struct Gather {
  uint32_t queues[2] = {60, 61};
  Mbuf* slots[2] = {};
  uint64_t slotAddrs[2] = {AddrOf(&slots[0]), AddrOf(&slots[1])};
  GatherDequeParam param{2, {}, AddrOf(queues), AddrOf(slotAddrs)};
  // One run of the kernel on stream 2 of model 1, which answers 0: whether
  // the run parked.
  bool RunParks() {
    RunContext ctx = KernelCtx(1, 2);
    EXPECT_EQ(RunKernel("gatherDeque", &param, ctx), 0u);
    return ctx.pending;
  }
};

TEST_F(QueueKernelTest, GatherRefusals) {
  Load(1, {60, 61});
  Gather gather;
  GatherDequeParam noQueues = gather.param;
  noQueues.inputNums = 0;
  GatherDequeParam noSlots = gather.param;
  noSlots.mbufAddrsAddr = 0;
  GatherDequeParam three = gather.param;
  three.inputNums = 3;
  struct Case {
    const void* block;
    uint32_t model;
    uint32_t code;
    const char* text;
  };
  const Case cases[] = {
      {nullptr, 1, 21001, "kernelTaskInfo.paraBase is null"},
      {&noQueues, 1, 21001, "inputNums or queueIdsAddr or mbufAddrsAddr is invalid"},
      {&noSlots, 1, 21001, "inputNums or queueIdsAddr or mbufAddrsAddr is invalid"},
      {&gather.param, 3, 21008, "Cannot get model by modelId:[3], streamId[2], taskId[9]."},
      {&three, 1, 21001,
       "KernelTaskInfo inputNums[3] is not equal model input queue size[2],modelId[1], streamId[2], taskId[9]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    taven_sim::ClearLogs();
    EXPECT_EQ(RunKernel("gatherDeque", c.block, KernelCtx(c.model, 2)), c.code);
    EXPECT_TRUE(Logged(taven_sim::kError, c.text));
  }
}

TEST_F(QueueKernelTest, GatherGroupsByTransactionAndFreesWhatItCannotStore) {
  Running(Load(1, {60, 61}));
  const uint64_t live = esched::LiveMbufCount();
  Gather gather;
  Mbuf* a = Routed(1, 0);
  Mbuf* b = Routed(2, 0);
  Mbuf* e = Routed(2, 0);
  for (Mbuf* m : {a, b, Routed(1, 0) /* a's slot taken: refused */, esched::MakeMbuf({1}, 32) /* no head */}) {
    ASSERT_TRUE(esched::PushQueue(60, m));
  }
  ASSERT_TRUE(esched::PushQueue(61, e));
  // Pass one stores a (1, 0) and e (2, 0); pass two b completes (2, 0).
  EXPECT_FALSE(gather.RunParks());
  EXPECT_EQ(gather.slots[0], b);
  EXPECT_EQ(gather.slots[1], e);
  EXPECT_EQ(esched::QueueSize(60), 2u);
  // The next passes find a's slot taken (the copy is freed) and a buffer
  // without a head (freed too), then nothing: the run parks with a still
  // stored.
  taven_sim::ClearLogs();
  EXPECT_TRUE(gather.RunParks());
  EXPECT_EQ(esched::QueueSize(60), 0u);
  EXPECT_EQ(esched::LiveMbufCount(), live + 3);
  EXPECT_TRUE(Logged(taven_sim::kError, "Failed to get head info in input information, ret[0]."));
  EXPECT_TRUE(Logged(taven_sim::kWarn, "Failed to deque from queue[61], ret[0]."));
  EXPECT_TRUE(Logged(taven_sim::kInfo, "all queue are empty, then break."));
  // A later arrival completes a's group.
  Mbuf* f = Routed(1, 0);
  ASSERT_TRUE(esched::PushQueue(61, f));
  EXPECT_FALSE(gather.RunParks());
  EXPECT_EQ(gather.slots[0], a);
  EXPECT_EQ(gather.slots[1], f);
  EXPECT_EQ(esched::LiveMbufCount(), live + 4);
  // What was handed out is the model's and goes with it.
  EXPECT_EQ(manager.models[1].ModelDestroy(), 0u);
  EXPECT_EQ(esched::LiveMbufCount(), live);
}

// A pass whose only buffer was freed (refused by the stores, or without a
// readable head) still took it from a queue, which may hold more: such a
// queue raises no not-empty event, so the gather collects on instead of
// parking, and the group completed by what lies behind is handed out.
TEST_F(QueueKernelTest, GatherCollectsOnPastABufferItFreed) {
  const struct {
    const char* name;
    Mbuf* (*freed)();
  } cases[] = {
      {"refused by the stores", [] { return Routed(1, 0); }},
      {"without a head", [] { return esched::MakeMbuf({1}, 32); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Running(Load(1, {60, 61}));
    const uint64_t live = esched::LiveMbufCount();
    Gather gather;
    Mbuf* x0 = Routed(2, 0);
    Mbuf* x1 = Routed(2, 0);
    // Pass one stores (1, 0) from queue 60 and x1; pass two frees what it
    // takes from queue 60, queue 61 is empty; x0 is still in queue 60.
    for (Mbuf* m : {Routed(1, 0), c.freed(), x0}) ASSERT_TRUE(esched::PushQueue(60, m));
    ASSERT_TRUE(esched::PushQueue(61, x1));
    EXPECT_FALSE(gather.RunParks());
    EXPECT_EQ(gather.slots[0], x0);
    EXPECT_EQ(gather.slots[1], x1);
    EXPECT_EQ(esched::QueueSize(60), 0u);
    EXPECT_EQ(esched::LiveMbufCount(), live + 3);  // (1, 0) stored, x0 and x1 handed out
    EXPECT_EQ(manager.models[1].ModelDestroy(), 0u);
    EXPECT_EQ(esched::LiveMbufCount(), live);
    // What a failed case left in the queues does not reach the next one.
    for (uint32_t q : gather.queues) {
      while (Mbuf* left = esched::PopQueue(q)) halMbufFree(left);
    }
  }
}

// A slot list that names one slot for both queues: the slot keeps the last
// buffer of the group, and every buffer of the group is the model's, once,
// so that its destroy frees each of them once.
TEST_F(QueueKernelTest, GatherGuardsEachBufferOfTheGroupOnceWhenItsListNamesASlotTwice) {
  Running(Load(1, {60, 61}));
  const uint64_t live = esched::LiveMbufCount();
  Gather gather;
  gather.slotAddrs[1] = gather.slotAddrs[0];
  Mbuf* first = Routed(1, 0);
  Mbuf* second = Routed(1, 0);
  ASSERT_TRUE(esched::PushQueue(60, first));
  ASSERT_TRUE(esched::PushQueue(61, second));
  EXPECT_FALSE(gather.RunParks());
  EXPECT_EQ(gather.slots[0], second);
  taven_sim::ResetCallCounts();
  EXPECT_EQ(manager.models[1].ModelDestroy(), 0u);
  EXPECT_EQ(esched::LiveMbufCount(), live);
  EXPECT_EQ(taven_sim::CallCount("halMbufFree"), 2u);  // each buffer once
}

// Queues that stay non-empty raise no event, so the gather does not park on
// one; but ten passes are all one run of the task makes: the stream is then
// posted to itself (no error line, a fast feed is no fault) and goes on at
// its next turn.
TEST_F(QueueKernelTest, GatherPostsItsStreamToItselfAfterTenPassesAndGoesOnThere) {
  Gather gather;
  TcoreSchedule::TcoreModel& model =
      Load(1, {60, 61}, {ModelDesc::Task(1, 2, "gatherDeque", AddrOf(&gather.param))});
  for (uint64_t t = 1; t <= 10; ++t) {
    ASSERT_TRUE(esched::PushQueue(60, Routed(t, 0)));
    ASSERT_TRUE(esched::PushQueue(61, Routed(100 + t, 0)));
  }
  Mbuf* last[2] = {Routed(50, 0), Routed(50, 0)};
  for (uint32_t i = 0; i < 2; ++i) ASSERT_TRUE(esched::PushQueue(60 + i, last[i]));
  esched::ClearSubmittedEvents();
  taven_sim::ResetCallCounts();
  EXPECT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(taven_sim::CallCount("halQueueDeQueue"), 20u);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 0u);
  EXPECT_EQ(esched::QueueSize(60), 1u);
  EXPECT_FALSE(Logged(taven_sim::kInfo, "ModelGatherDeque pending, modelId[1], streamId[2], taskId[1]."));
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
  const auto delivered = DeliverSubEvents();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].subEventId, static_cast<uint32_t>(TcoreSchedule::TCORE_SUB_EVENT_RECOVERY_STREAM));
  EXPECT_EQ(delivered[0].info.streamId, 2u);
  EXPECT_EQ(delivered[0].info.reserved, model.loadGeneration.load());
  EXPECT_EQ(delivered[0].ret, 0);
  EXPECT_EQ(gather.slots[0], last[0]);
  EXPECT_EQ(gather.slots[1], last[1]);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 1u);
}

// The same bound holds where the queues run empty but a not-empty event of
// the model arrived meanwhile each time (collect again instead of parking).
TEST_F(QueueKernelTest, GatherCountsThePassesThatANotEmptyEventStartsToo) {
  Gather gather;
  TcoreSchedule::TcoreModel& model =
      Load(1, {60, 61}, {ModelDesc::Task(1, 2, "gatherDeque", AddrOf(&gather.param))});
  esched::ClearSubmittedEvents();
  taven_sim::ResetCallCounts();
  // Every dequeue waits until the test let it go; while the first queue's
  // is held, a not-empty event of the model arrives.
  taven_sim::BlockCalls("halQueueDeQueue", -1);
  std::atomic<bool> returned{false};
  std::thread run([&] {
    EXPECT_EQ(model.ModelExecute(), 0u);
    TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
    returned = true;
  });
  TcoreSchedule::EventWaitManager& anyNotEmpty = TcoreSchedule::EventWaitManager::AnyQueNotEmptyWaitManager(1024);
  uint64_t call = 0;
  while (!returned.load() && call < 100) {
    if (!WaitUntil([&] { return returned.load() || taven_sim::CallCount("halQueueDeQueue") > call; })) break;
    if (returned.load()) break;
    ++call;
    if (call % 2 == 1) {
      bool waiting = false;
      uint32_t stream = 0;
      anyNotEmpty.Event(1, waiting, stream);
    }
    taven_sim::Release("halQueueDeQueue");
  }
  taven_sim::ClearFault("halQueueDeQueue");
  run.join();
  EXPECT_EQ(taven_sim::CallCount("halQueueDeQueue"), 20u);
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{
                                      {TcoreSchedule::TCORE_SUB_EVENT_RECOVERY_STREAM, 1, 2}}));
  EXPECT_FALSE(Logged(taven_sim::kInfo, "ModelGatherDeque pending, modelId[1], streamId[2], taskId[1]."));
  (void)esched::TakeQueuedEvents();
}

TEST_F(QueueKernelTest, GatherParksAfterOnePassAndAQueueEventOfTheModelResumesIt) {
  Gather gather;
  TcoreSchedule::TcoreModel& model =
      Load(1, {60, 61}, {ModelDesc::Task(1, 2, "gatherDeque", AddrOf(&gather.param))});
  taven_sim::ResetCallCounts();
  EXPECT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(taven_sim::CallCount("halQueueDeQueue"), 2u);
  EXPECT_TRUE(Logged(taven_sim::kInfo, "all queue are empty, then break."));
  EXPECT_TRUE(Logged(taven_sim::kInfo, "ModelGatherDeque pending, modelId[1], streamId[2], taskId[1]."));
  auto& events = TcoreSchedule::TcoreEventProcess::GetInstance();
  // Half a group: the resumed run stores it and parks again.
  ASSERT_TRUE(esched::PushQueue(61, Routed(4, 9)));
  EXPECT_EQ(events.ProcessQueueNotEmptyEvent(61), 0u);
  EXPECT_EQ(esched::QueueSize(61), 0u);
  EXPECT_EQ(gather.slots[1], nullptr);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 0u);
  // The other half completes it and the stream goes on.
  Mbuf* first = Routed(4, 9);
  ASSERT_TRUE(esched::PushQueue(60, first));
  EXPECT_EQ(events.ProcessQueueNotEmptyEvent(60), 0u);
  EXPECT_EQ(gather.slots[0], first);
  EXPECT_NE(gather.slots[1], nullptr);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 1u);
}

// The queue kernels may wait on queues outside the model's queue list: the
// model's release clears those waits too (only its own waiter, the queue's
// arrived mark stays), so that a later event of the queue wakes nobody of a
// destroyed load.
TEST_F(QueueKernelTest, AReleaseClearsTheWaitsOnQueuesOutsideTheModelsList) {
  Mbuf* in = nullptr;
  const BufEnQueueInfo get{48, {}, AddrOf(&in)};
  esched::SetQueueDepth(49, 1);
  ASSERT_TRUE(esched::PushQueue(49, Stamped(1)));
  Mbuf* out = Stamped(2);
  const BufEnQueueInfo put{49, {}, AddrOf(&out)};
  TcoreSchedule::TcoreModel& model = Load(1, {40});
  RunContext dequeue = KernelCtx(1, 2);
  RunContext enqueue = KernelCtx(1, 3);
  ASSERT_EQ(RunKernel("modelDequeue", &get, dequeue), 0u);
  ASSERT_EQ(RunKernel("modelEnqueue", &put, enqueue), 0u);
  ASSERT_TRUE(dequeue.pending && enqueue.pending);
  // Another model's stream waits on queue 48 as well once the model is gone.
  ASSERT_EQ(model.ModelDestroy(), 0u);
  bool waiting = true;
  uint32_t stream = 0;
  TcoreSchedule::EventWaitManager& notEmpty = TcoreSchedule::EventWaitManager::QueueNotEmptyWaitManager(8192);
  TcoreSchedule::EventWaitManager& notFull = TcoreSchedule::EventWaitManager::QueueNotFullWaitManager(8192);
  notEmpty.Event(48, waiting, stream);
  EXPECT_FALSE(waiting);
  notFull.Event(49, waiting, stream);
  EXPECT_FALSE(waiting);
  // The arrived marks those events left stay: a stream that waits next on
  // the queue passes at once.
  bool mustWait = true;
  notEmpty.WaitEvent(48, 7, mustWait);
  EXPECT_FALSE(mustWait);
  halMbufFree(esched::PopQueue(49));
  halMbufFree(out);
}

TEST_F(QueueKernelTest, AModelParkedOnAnEmptyQueueIsResumedByTheQueueEventThroughTheEventLoop) {
  // The model moves one buffer from queue 46 to queue 47.
  Mbuf* slot = nullptr;
  const BufEnQueueInfo from{46, {}, AddrOf(&slot)};
  const BufEnQueueInfo to{47, {}, AddrOf(&slot)};
  TcoreSchedule::TcoreModel& model = Load(1, {46},
                                          {ModelDesc::Task(1, 2, "modelDequeue", AddrOf(&from)),
                                           ModelDesc::Task(2, 2, "modelEnqueue", AddrOf(&to))},
                                          {47});
  TcoreSchedule::TcoreEventManager& events = TcoreSchedule::TcoreEventManager::GetInstance();
  events.InitEventMgr(false, true, 0);
  ASSERT_EQ(halEschedAttachDevice(0), 0);
  ASSERT_EQ(halEschedSubscribeEvent(0, 0, 0, TcoreSchedule::kWorkerEventBitmap), 0);
  EXPECT_EQ(model.ModelExecute(), 0u);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 0u);
  // Nothing to wait for yet: the loop turns without an event.
  EXPECT_NE(events.DoOnce(0, 0, 10), 0u);
  Mbuf* mbuf = Stamped(3);
  ASSERT_TRUE(esched::PushQueue(46, mbuf));
  EXPECT_EQ(events.DoOnce(0, 0, 1000), 0u);
  EXPECT_EQ(events.Processed(0, TcoreSchedule::TCORE_EVENT_QUEUE_EMPTY_TO_NOT_EMPTY), 1u);
  EXPECT_EQ(model.streams[2].nextTaskIndex, 2u);
  EXPECT_EQ(esched::QueueSize(46), 0u);
  EXPECT_EQ(esched::PopQueue(47), mbuf);
  halMbufFree(mbuf);
}

}  // namespace
}  // namespace tcore_test
