// The preparation kernels over the simulated driver's queues and buffers:
// the prepare block's checks, chains and slots, parks and resumes of the
// prepare and postpare steps, the output kernels and their descriptors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "tcore_kernel_fixture.h"

namespace tcore_test {
namespace {

using TcoreSchedule::MbufHeadMsg;
using TcoreSchedule::ProcessOutputInfo;
using TcoreSchedule::RunContext;
using TcoreSchedule::RuntimeTensorDesc;
using TcoreSchedule::TcorePrepareInfo;
namespace esched = taven_sim::esched;

// Queues and buffers of the simulated driver are filled here, the preparation kernels run over
// them, and the results are read back through driver calls. A prepare step dequeues the inputs,
// writes their data addresses into the task's slots and allocates outputs that carry an input's
// head; the postpare step enqueues those outputs from the same block. A step that meets an empty
// or full queue parks and later resumes from a position kept in the model. The output kernels
// instead make one buffer each from a source, with or without a tensor descriptor in front of the
// data.
std::vector<uint8_t> PrivOf(Mbuf* mbuf) {
  void* priv = nullptr;
  uint32_t size = 0;
  EXPECT_EQ(halMbufGetPrivInfo(mbuf, &priv, &size), 0);
  const uint8_t* bytes = static_cast<const uint8_t*>(priv);
  return std::vector<uint8_t>(bytes, bytes + size);
}

// Returned as an integer, so it compares directly with the 64-bit slots that the kernels fill.
uint64_t DataOf(Mbuf* mbuf) {
  void* data = nullptr;
  EXPECT_EQ(halMbufGetBuffAddr(mbuf, &data), 0);
  return AddrOf(data);
}

uint64_t SizeOf(Mbuf* mbuf) {
  uint64_t size = 0;
  EXPECT_EQ(halMbufGetBuffSize(mbuf, &size), 0);
  return size;
}

// Index 0 is the head itself. A failed lookup is recorded and gives whatever the driver left in
// element, null at first.
Mbuf* ChainAt(Mbuf* head, uint32_t index) {
  Mbuf* element = nullptr;
  EXPECT_EQ(halMbufChainGetMbuf(head, index, &element), 0);
  return element;
}

// The kernel's own error line (the operator error record follows it).
std::string FirstError() {
  // Reads the whole log so far, so a test clears the logs before it runs the kernel. With no error
  // the result is an empty string, which fails the comparison without touching front() of an empty
  // list.
  const auto errors = ovra_test::LogMessages(taven_sim::kError);
  return errors.empty() ? std::string() : errors.front();
}

MbufHeadMsg Head(uint64_t transId) {
  // The remaining fields are zero, so buffers made with different ids can be told apart by their
  // private areas.
  MbufHeadMsg head{};
  head.transId = transId;
  return head;
}

// A prepare block of `inputs` input queues (one slot each, in order) and
// `outputs` output buffers of 8, 16, 24, ... bytes with one slot each.
struct Prepare {
  // Info holds raw addresses of this object's own vectors. A copy would still point into the
  // original, and a test that replaces or resizes a vector must store its address in info again.
  Prepare(std::vector<uint32_t> inQueues, uint32_t outputs, uint32_t outQueueCount) : inQueueIds(inQueues) {
    const uint32_t inputs = static_cast<uint32_t>(inQueueIds.size());
    // Sized in full before any slot's address is taken, since later growth could move the
    // elements.
    inSlots.assign(inputs, 0);
    outSlots.assign(outputs, 0);
    for (uint32_t i = 0; i < inputs; ++i) {
      inIndex.push_back(i);
      inSlotAddrs.push_back(AddrOf(&inSlots[i]));
    }
    for (uint32_t i = 0; i < outputs; ++i) {
      outIndex.push_back(i);
      outSlotAddrs.push_back(AddrOf(&outSlots[i]));
      // Different sizes, 8, 16 and 24 for three outputs, so that a swapped or repeated buffer
      // shows up in its size.
      sizes.push_back(8 * (i + 1));
    }
    outQueueIds.assign(outQueueCount, 90);
    for (uint32_t i = 0; i < outQueueCount; ++i) outQueueIds[i] = 90 + i;
    // At least one entry, so that the list has an address even in a block without output queues.
    mbufs.assign(outQueueCount == 0 ? 1 : outQueueCount, 0);
    info = TcorePrepareInfo{};
    // The kernels compare this word with their own block size, 112, before they look at the rest.
    info.tcorePareInfoSize = sizeof(TcorePrepareInfo);
    info.inputAddrNum = inputs;
    info.inputAddrList = AddrOf(inSlotAddrs.data());
    info.inputIndexList = AddrOf(inIndex.data());
    info.outputAddrNum = outputs;
    info.outputAddrList = AddrOf(outSlotAddrs.data());
    info.outputIndexList = AddrOf(outIndex.data());
    info.outputMbufNum = outputs;
    info.outDataSizeList = AddrOf(sizes.data());
    info.inQueueNum = inputs;
    info.inQueueIdList = AddrOf(inQueueIds.data());
    info.outQueueNum = outQueueCount;
    info.outQueueIdList = AddrOf(outQueueIds.data());
    info.mbufPtrlist = AddrOf(mbufs.data());
  }
  // Valid after a successful prepare, which stores the buffers here: one per output queue, or just
  // the chain's head when there is a single queue.
  Mbuf* Out(uint32_t i) const { return reinterpret_cast<Mbuf*>(static_cast<uintptr_t>(mbufs[i])); }

  std::vector<uint32_t> inQueueIds;
  std::vector<uint64_t> inSlots, outSlots, inSlotAddrs, outSlotAddrs, mbufs;
  std::vector<uint32_t> inIndex, outIndex, sizes, outQueueIds;
  TcorePrepareInfo info{};
};

using PrepareKernelTest = KernelTest;

TEST_F(PrepareKernelTest, PrepareBlockRefusals) {
  Load(1, {70});
  struct Case {
    const char* text;
    std::function<void(Prepare&)> change;
    // Model 1 is the loaded one; the last row names model 4, which is not.
    uint32_t model = 1;
  };
  const Case cases[] = {
      {"Failed check TcorePrepareInfo size. msgInfo.tcorePareInfoSize is [104], calc TcorePrepareInfo is [112].",
       [](Prepare& p) {
         // With everything else zero the later checks would fail as well, so the size message
         // proves that the size is checked first.
         p.info = TcorePrepareInfo{};  // nothing else is looked at
         p.info.tcorePareInfoSize = 104;
       }},
      {"inputAddrNum is zero!", [](Prepare& p) { p.info.inputAddrNum = 0; }},
      {"outputMbufNum is zero!", [](Prepare& p) { p.info.outputMbufNum = 0; }},
      {"outDataSizeList pointers is nullptr!", [](Prepare& p) { p.info.outDataSizeList = 0; }},
      {"mbufPtrlist pointers is nullptr!", [](Prepare& p) { p.info.mbufPtrlist = 0; }},
      {"outputAddrNum:[129] out of max size:[128]!", [](Prepare& p) { p.info.outputAddrNum = 129; }},
      {"outQueueNum:[129] out of max size:[128]!", [](Prepare& p) { p.info.outQueueNum = 129; }},
      {"inputAddrList has null pointers!", [](Prepare& p) { p.inSlotAddrs[0] = 0; }},
      {"outputAddrList has null pointers!", [](Prepare& p) { p.outSlotAddrs[2] = 0; }},
      {"Failed check TcorePrepareInfo, inQueueNum[2] is bigger then inputAddrNum[1].",
       [](Prepare& p) { p.info.inQueueNum = 2; }},
      {"Failed check TcorePrepareInfo, outQueueNum[2] is not 1 or equal with outputMbufNum[3].",
       [](Prepare& p) { p.info.outQueueNum = 2; }},
      {"cannot get model by modelId:[4]!", [](Prepare&) {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A block that would pass, with one input, three outputs and one output queue, built anew for
    // each row so that one change cannot reach the next. Two output queues are refused because the
    // count must be 1 or match the 3 buffers.
    Prepare p({70}, 3, 1);
    c.change(p);
    taven_sim::ClearLogs();
    taven_sim::ResetCallCounts();
    EXPECT_EQ(RunKernel("modelPrepare", &p.info, KernelCtx(c.model, 2)), 21001u);
    EXPECT_EQ(FirstError(), c.text);
    // The refusal must come before the first dequeue; otherwise an input would be taken from its
    // queue for a run that cannot go on.
    EXPECT_EQ(taven_sim::CallCount("halQueueDeQueue"), 0u);
  }
}

TEST_F(PrepareKernelTest, OneOutputQueueChainsEveryOutputWithTheInputHead) {
  Load(1, {70});
  Mbuf* in = WithHead(Head(77));
  ASSERT_TRUE(esched::PushQueue(70, in));
  Prepare p({70}, 3, 1);
  RunContext ctx = KernelCtx(1, 2);
  ASSERT_EQ(RunKernel("modelPrepare", &p.info, ctx), 0u);
  EXPECT_FALSE(ctx.pending);
  EXPECT_EQ(p.inSlots[0], DataOf(in));
  Mbuf* head = p.Out(0);
  uint32_t num = 0;
  ASSERT_EQ(halMbufChainGetMbufNum(head, &num), 0);
  // The single output queue takes one buffer, so the three outputs are linked behind the head that
  // is stored in the pointer list.
  ASSERT_EQ(num, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    Mbuf* element = ChainAt(head, i);
    // Every element gets a copy of the input's private area, not just the head of the chain.
    EXPECT_EQ(PrivOf(element), PrivOf(in)) << i;
    EXPECT_EQ(p.outSlots[i], DataOf(element)) << i;
    EXPECT_EQ(SizeOf(element), 8u * (i + 1)) << i;
  }
  // An input index at the number of dequeued addresses is refused.
  manager.models[1].prepareData = {};
  ASSERT_TRUE(esched::PushQueue(70, WithHead(Head(78))));
  p.inIndex[0] = 2;  // the list holds the addresses of two runs now
  taven_sim::ClearLogs();
  EXPECT_EQ(RunKernel("modelPrepare", &p.info, KernelCtx(1, 2)), 21001u);
  EXPECT_TRUE(Logged(taven_sim::kError,
                     "Prepare dequeue mbuf index out of range, index:[0], inputIndexList[addrIndex]:[2], number of mbuf "
                     "is:[2]."));
}

TEST_F(PrepareKernelTest, OneOutputBufferPerQueueAndAChainedInput) {
  Load(1, {70});
  Mbuf* in = WithHead(Head(5));
  Mbuf* second = esched::MakeMbuf({9, 9}, 256);
  // One dequeue now yields two data addresses, so two input slots can be served by a single input
  // queue.
  ASSERT_EQ(halMbufChainAppend(in, second), 0);
  ASSERT_TRUE(esched::PushQueue(70, in));
  Prepare p({70}, 2, 2);
  p.info.inputAddrNum = 2;
  // The list maps slots to dequeued buffers: slot 0 takes buffer 1 of the chain and slot 1 takes
  // buffer 0.
  p.inIndex = {1, 0};
  p.inSlots.assign(2, 0);
  // The constructor made one slot for the one queue. The slots were just reallocated, so their
  // addresses and those of the lists are taken again.
  p.inSlotAddrs = {AddrOf(&p.inSlots[0]), AddrOf(&p.inSlots[1])};
  p.info.inputAddrList = AddrOf(p.inSlotAddrs.data());
  p.info.inputIndexList = AddrOf(p.inIndex.data());
  ASSERT_EQ(RunKernel("modelPrepare", &p.info, KernelCtx(1, 2)), 0u);
  EXPECT_EQ(p.inSlots[0], DataOf(second));
  EXPECT_EQ(p.inSlots[1], DataOf(in));
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t num = 0;
    ASSERT_EQ(halMbufChainGetMbufNum(p.Out(i), &num), 0);
    // With as many queues as outputs the buffers stay separate, each a chain of length 1.
    EXPECT_EQ(num, 1u);
    EXPECT_EQ(p.outSlots[i], DataOf(p.Out(i)));
  }
}

TEST_F(PrepareKernelTest, PrepareParksAtAnEmptyInputQueueAndResumesThere) {
  Load(1, {70, 71, 72});
  Mbuf* first = WithHead(Head(1));
  ASSERT_TRUE(esched::PushQueue(70, first));
  ASSERT_TRUE(esched::PushQueue(70, WithHead(Head(9))));  // taken by a second dequeue of queue 70
  Prepare p({70, 71, 72}, 1, 1);
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelPrepare", &p.info, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  // Queue 70 is done and 71 was empty, so the position stays at 1 for the resumed run.
  EXPECT_EQ(manager.models[1].prepareData.inputQueueIndex, 1u);
  Mbuf* b = WithHead(Head(2));
  Mbuf* c = WithHead(Head(3));
  ASSERT_TRUE(esched::PushQueue(71, b));
  ASSERT_TRUE(esched::PushQueue(72, c));
  // Clears the first run's calls, so the list below shows just what the resumed run dequeues.
  taven_sim::ClearCalls();
  RunContext again = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelPrepare", &p.info, again), 0u);
  EXPECT_FALSE(again.pending);
  std::vector<int64_t> dequeued;
  // The second argument of the dequeue call is the queue id. A resume that started over would list
  // 70 first and take the extra buffer there.
  for (const auto& call : taven_sim::Calls("halQueueDeQueue")) dequeued.push_back(call.args[1]);
  EXPECT_EQ(dequeued, (std::vector<int64_t>{71, 72}));
  // The first slot still belongs to the buffer from before the park, so its address was kept
  // across the two runs.
  EXPECT_EQ(p.inSlots, (std::vector<uint64_t>{DataOf(first), DataOf(b), DataOf(c)}));
  // The outputs carry the head of the last input dequeued.
  EXPECT_EQ(PrivOf(p.Out(0)), PrivOf(c));
}

TEST_F(PrepareKernelTest, AnOutputChainLongerThanTheSlotArraysIsRefused) {
  Load(1, {70});
  // Counted before any buffer of this test exists, to be compared once the model is destroyed.
  const uint64_t live = esched::LiveMbufCount();
  ASSERT_TRUE(esched::PushQueue(70, WithHead(Head(1))));
  Prepare p({70}, 2, 1);
  // The head of the input is read (second private-area read) after the
  // outputs were chained: the chain grows past 128 meanwhile.
  taven_sim::ResetCallCounts();
  taven_sim::ClearCalls();
  taven_sim::BlockCalls("halMbufGetPrivInfo", 1, 1);
  uint32_t ret = 0;
  // The kernel runs on its own thread because it is held inside a driver call while this thread
  // changes the chain.
  std::thread kernel([&] { ret = RunKernel("modelPrepare", &p.info, KernelCtx(1, 2)); });
  ASSERT_TRUE(Arrived("halMbufGetPrivInfo", 2));
  const auto appends = taven_sim::Calls("halMbufChainAppend");
  ASSERT_EQ(appends.size(), 1u);
  // The first argument of the append is the chain's head. It is taken from the recorded call
  // because the kernel has not finished with the block yet.
  Mbuf* head = reinterpret_cast<Mbuf*>(static_cast<uintptr_t>(appends[0].args[0]));
  // Two outputs plus 127 more make 129, one over the limit of 128.
  for (int i = 0; i < 127; ++i) ASSERT_EQ(halMbufChainAppend(head, esched::MakeMbuf({0}, 256)), 0);
  // Must come before join, which would otherwise wait for a kernel that is still held.
  taven_sim::Release("halMbufGetPrivInfo");
  kernel.join();
  EXPECT_EQ(ret, 21001u);
  EXPECT_TRUE(Logged(taven_sim::kError, "Output mbuf chain number:[129] out of max size:[128]!"));
  // What was dequeued and allocated stays the model's and goes with it.
  EXPECT_EQ(manager.models[1].ModelDestroy(), 0u);
  // The 127 extra buffers hang on the output chain, so they are freed together with it.
  EXPECT_EQ(esched::LiveMbufCount(), live);
}

// Model memory at odd addresses: lists and slots of a block at any byte.
struct OddArena {
  alignas(8) uint8_t bytes[1024] = {};
  // Offset of the next free byte. Nothing compares it with the size of the array, so the lists and
  // the gaps between them must fit in 1024 bytes.
  size_t next = 1;
  template <typename T>
  uint64_t Put(const std::vector<T>& values) {
    const uint64_t at = AddrOf(bytes + next);
    // Copied byte by byte because the target need not be aligned for T.
    std::memcpy(bytes + next, values.data(), values.size() * sizeof(T));
    next += values.size() * sizeof(T) + 3;  // keeps the next list odd too
    return at;
  }
  // Reads through memcpy, as the address may lie at any byte and a plain 64-bit load needs
  // alignment.
  static uint64_t Word(uint64_t addr) {
    uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uintptr_t>(addr)), sizeof(value));
    return value;
  }
};

TEST_F(PrepareKernelTest, ListsAndSlotsAtOddAddressesArePreparedAndEnqueued) {
  Load(1, {70});
  Mbuf* in = WithHead(Head(3));
  ASSERT_TRUE(esched::PushQueue(70, in));
  OddArena arena;
  const uint64_t inSlot = arena.Put(std::vector<uint64_t>{0});
  const uint64_t outSlots = arena.Put(std::vector<uint64_t>{0, 0});
  Prepare p({70}, 2, 2);
  p.info.inputAddrList = arena.Put(std::vector<uint64_t>{inSlot});
  p.info.inputIndexList = arena.Put(std::vector<uint32_t>{0});
  // The slots lie next to each other in one list, so the second one's address is the first plus 8
  // bytes.
  p.info.outputAddrList = arena.Put(std::vector<uint64_t>{outSlots, outSlots + 8});
  // Crossed on purpose: slot 0 gets the data of buffer 1 and slot 1 that of buffer 0, as checked
  // below.
  p.info.outputIndexList = arena.Put(std::vector<uint32_t>{1, 0});
  p.info.outDataSizeList = arena.Put(std::vector<uint32_t>{8, 16});
  p.info.inQueueIdList = arena.Put(std::vector<uint32_t>{70});
  p.info.outQueueIdList = arena.Put(std::vector<uint32_t>{90, 91});
  p.info.mbufPtrlist = arena.Put(std::vector<uint64_t>{0, 0});
  ASSERT_EQ(RunKernel("modelPrepare", &p.info, KernelCtx(1, 2)), 0u);
  EXPECT_EQ(OddArena::Word(inSlot), DataOf(in));
  Mbuf* outs[2];
  for (uint32_t i = 0; i < 2; ++i) {
    outs[i] = reinterpret_cast<Mbuf*>(static_cast<uintptr_t>(OddArena::Word(p.info.mbufPtrlist + 8 * i)));
    ASSERT_NE(outs[i], nullptr) << i;
    EXPECT_EQ(SizeOf(outs[i]), 8u * (i + 1)) << i;
  }
  EXPECT_EQ(OddArena::Word(outSlots), DataOf(outs[1]));
  EXPECT_EQ(OddArena::Word(outSlots + 8), DataOf(outs[0]));
  RunContext ctx = KernelCtx(1, 2);
  // Postpare takes the same block and finds the buffers in the pointer list that prepare has just
  // filled.
  EXPECT_EQ(RunKernel("modelPostpare", &p.info, ctx), 0u);
  EXPECT_FALSE(ctx.pending);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(esched::PopQueue(90 + i), outs[i]) << i;
    // A popped buffer belongs to the test and has to be freed by it.
    halMbufFree(outs[i]);
  }
}

// Prepare blocks at odd bytes at the very end of their allocations: a block
// of 112 bytes is prepared and enqueued; a block that declares 104 bytes is
// refused from its size word, without a read past its own 104 bytes.
TEST_F(PrepareKernelTest, BlocksAtTheEndOfTheirAllocation) {
  Load(1, {70});
  Mbuf* in = WithHead(Head(4));
  ASSERT_TRUE(esched::PushQueue(70, in));
  Prepare p({70}, 1, 1);
  EdgeCopies edge;
  // Just the block is copied. Its list addresses still point into p, so the results can be read
  // from p afterwards.
  ASSERT_EQ(RunKernel("modelPrepare", edge.Of<112>(p.info), KernelCtx(1, 2)), 0u);
  EXPECT_EQ(p.inSlots[0], DataOf(in));
  Mbuf* made = p.Out(0);
  ASSERT_NE(made, nullptr);
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelPostpare", edge.Of<112>(p.info), ctx), 0u);
  EXPECT_FALSE(ctx.pending);
  EXPECT_EQ(esched::PopQueue(90), made);
  halMbufFree(made);

  // Apart from the size word the block is zero; both kernels have to stop at that word, each with
  // its own text.
  TcorePrepareInfo short104{};
  short104.tcorePareInfoSize = 104;
  const struct {
    const char* kernel;
    const char* text;
  } cases[] = {
      {"modelPrepare",
       "Failed check TcorePrepareInfo size. msgInfo.tcorePareInfoSize is [104], calc TcorePrepareInfo is [112]."},
      {"modelPostpare",
       "Failed check TcorePostpareInfo size. msgInfo.tcorePareInfoSize is [104], calc TcorePostpareInfo is [112]."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kernel);
    taven_sim::ClearLogs();
    EXPECT_EQ(RunKernel(c.kernel, edge.Of<104>(short104), KernelCtx(1, 2)), 21001u);
    EXPECT_EQ(FirstError(), c.text);
  }
}

TEST_F(PrepareKernelTest, PostpareParksAtAFullQueueResumesThereThenAsksForTheNextIteration) {
  Load(1, {70});
  // A depth of 1 with one buffer already inside makes queue 91 full, while 90 still has room.
  esched::SetQueueDepth(91, 1);
  ASSERT_TRUE(esched::PushQueue(91, WithHead(Head(0))));
  Prepare p({70}, 2, 2);
  Mbuf* outs[2] = {WithHead(Head(1)), WithHead(Head(2))};
  // The buffers are put into the block by hand, as if prepare had made them.
  p.mbufs = {AddrOf(outs[0]), AddrOf(outs[1])};
  p.info.mbufPtrlist = AddrOf(p.mbufs.data());
  RunContext ctx = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelPostpare", &p.info, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  EXPECT_TRUE(Logged(taven_sim::kInfo, "pending is true, wait for event."));
  // The first buffer went out before the park. The same count after the resume shows that it is
  // not enqueued a second time.
  EXPECT_EQ(esched::QueueSize(90), 1u);
  halMbufFree(esched::PopQueue(91));
  // Flushes what was parked so far and then drops it, so that the event seen below comes from the
  // finished postpare.
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  esched::ClearSubmittedEvents();
  RunContext again = KernelCtx(1, 2);
  EXPECT_EQ(RunKernel("modelPostpare", &p.info, again), 0u);
  EXPECT_FALSE(again.pending);
  EXPECT_EQ(esched::QueueSize(90), 1u);
  EXPECT_EQ(esched::PopQueue(91), outs[1]);
  TcoreSchedule::TcoreMsgSend::GetInstance().SendEvent();
  // Sub-event 2 for model 1 is the same request that the modelRepeat kernel makes; it follows once
  // the last queue has taken its buffer.
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{2, 1, 0}}));
  halMbufFree(outs[1]);
  halMbufFree(esched::PopQueue(90));

  // Refusals of the block.
  struct Case {
    const char* text;
    std::function<void(Prepare&)> change;
  };
  const Case cases[] = {
      {"Failed check TcorePostpareInfo size. msgInfo.tcorePareInfoSize is [104], calc TcorePostpareInfo is [112].",
       [](Prepare& q) { q.info.tcorePareInfoSize = 104; }},
      {"outQueueNum is zero!", [](Prepare& q) { q.info.outQueueNum = 0; }},
      {"outQueueIdList pointers is nullptr!", [](Prepare& q) { q.info.outQueueIdList = 0; }},
      {"mbufPtrlist has null pointers!", [](Prepare& q) { q.mbufs[1] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Prepare q({70}, 2, 2);
    // Both buffers were freed above, so their addresses serve as nonzero values only. Each row has
    // to be refused before a buffer is used.
    q.mbufs = {AddrOf(outs[0]), AddrOf(outs[1])};
    q.info.mbufPtrlist = AddrOf(q.mbufs.data());
    c.change(q);
    taven_sim::ClearLogs();
    EXPECT_EQ(RunKernel("modelPostpare", &q.info, KernelCtx(1, 2)), 21001u);
    EXPECT_EQ(FirstError(), c.text);
  }
}

// An output block with its descriptor behind it, as the task names it.
struct OutputBlock {
  ProcessOutputInfo info{};
  RuntimeTensorDesc desc{};
};
// The kernels with a descriptor get no pointer to it; they read it right after the 32-byte block,
// so padding between the two members would shift it.
static_assert(offsetof(OutputBlock, desc) == 32, "the descriptor follows the block");

// Loads model 1 and gives each test an input buffer, 100 source bytes and a block that names them.
// The block holds the addresses of the members in and out, not of the buffers, so the kernel sees
// whatever in points to when it runs and stores its result in out.
class OutputKernelTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    Load(1, {70});
    in = WithHead(Head(33));
    src.resize(100);
    // Bytes 1 to 100, none of them zero, so copied data cannot be mistaken for an untouched
    // buffer.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(i + 1);
    block.info.dataSize = 100;
    block.info.srcPtr = AddrOf(src.data());
    block.info.inMBuf = AddrOf(&in);
    block.info.outMBuf = AddrOf(&out);
  }
  void TearDown() override {
    // Frees the buffer that in points to at this moment; a test that replaces it frees the old one
    // itself.
    halMbufFree(in);
    KernelTest::TearDown();
  }
  // Needs a buffer in out with at least from + count data bytes; neither is checked here.
  std::vector<uint8_t> DataBytes(size_t from, size_t count) const {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(DataOf(out)));
    return std::vector<uint8_t>(data + from, data + from + count);
  }
  Mbuf* in = nullptr;
  Mbuf* out = nullptr;
  std::vector<uint8_t> src;
  OutputBlock block;
};

TEST_F(OutputKernelTest, KernelsCopyDataDescriptorAndHeadAsTheirModeSays) {
  struct Case {
    const char* kernel;
    uint64_t size;
    size_t dataAt;  // where the data goes; 1024: behind the descriptor
    bool copies;
  };
  // With a descriptor the buffer has 1024 + 100 = 1124 bytes and the data starts at 1024. The two
  // buffer kernels allocate the same sizes but leave the data area for someone else to fill.
  const Case cases[] = {
      {"modelPrepareOutput", 100, 0, true},
      {"bufferPrepareOutput", 100, 0, false},
      {"modelPrepareOutputWithTensorDesc", 1124, 1024, true},
      {"bufferPrepareOutputWithTensorDesc", 1124, 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    // Cleared for each kernel, so that a pointer from the previous one cannot pass as its result.
    out = nullptr;
    block.desc = RuntimeTensorDesc{};
    block.desc.dtype = 3;
    ASSERT_EQ(RunKernel(c.kernel, &block, KernelCtx(1, 2)), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SizeOf(out), c.size);
    EXPECT_EQ(PrivOf(out), PrivOf(in));
    EXPECT_EQ(DataBytes(c.dataAt, 100), c.copies ? src : std::vector<uint8_t>(100, 0));
    if (c.dataAt != 0) {
      // The data address is written twice: into the task's own descriptor and into the copy at the
      // start of the buffer.
      EXPECT_EQ(block.desc.dataAddr, DataOf(out) + 1024);
      RuntimeTensorDesc written;
      std::memcpy(&written, reinterpret_cast<const void*>(static_cast<uintptr_t>(DataOf(out))), sizeof(written));
      EXPECT_EQ(written.dataAddr, DataOf(out) + 1024);
      EXPECT_EQ(written.dtype, 3);
    }
  }
}

TEST_F(OutputKernelTest, BlocksAndTheirDescriptorsAtOddAddresses) {
  // The block, and the descriptor behind it, at an odd byte of model memory
  // at the end of an allocation: 32 bytes, or 32 and 1024.
  EdgeCopies edge;
  for (const char* kernel : {"modelPrepareOutput", "modelPrepareOutputWithTensorDesc"}) {
    SCOPED_TRACE(kernel);
    const bool withDesc = std::strstr(kernel, "TensorDesc") != nullptr;
    out = nullptr;
    block.desc = RuntimeTensorDesc{};
    block.desc.dtype = 3;
    // The kernel without a descriptor gets 32 bytes only, so a read of the descriptor it does not
    // have would run past the allocation.
    uint8_t* const at = withDesc ? edge.Of<32 + 1024>(block) : edge.Of<32>(block);
    ASSERT_EQ(RunKernel(kernel, at, KernelCtx(1, 2)), 0u);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(DataBytes(withDesc ? 1024 : 0, 100), src);
    if (!withDesc) continue;
    // The descriptor behind the block names the data behind its copy.
    RuntimeTensorDesc after;
    // Read from the copy the kernel was given, since block itself was not passed and stays
    // unchanged.
    std::memcpy(&after, at + 32, sizeof(after));
    EXPECT_EQ(after.dataAddr, DataOf(out) + 1024);
    EXPECT_EQ(after.dtype, 3);
  }
  // The dynamic kernel's block, and the descriptor its source names, each at
  // the end of an allocation of its own: 32 and 1024 bytes.
  RuntimeTensorDesc desc{};
  desc.dtype = 2;  // 1 byte
  desc.shape[0] = 1;
  desc.shape[1] = 100;
  desc.dataAddr = AddrOf(src.data());
  ProcessOutputInfo info = block.info;
  // For the dynamic kernel the source address names a descriptor, and the descriptor's dataAddr
  // names the data.
  info.srcPtr = AddrOf(edge.Of<1024>(desc));
  out = nullptr;
  ASSERT_EQ(RunKernel("dynOutputPostProcess", edge.Of<32>(info), KernelCtx(1, 2)), 0u);
  ASSERT_NE(out, nullptr);
  // The descriptor gives 100 elements of 1 byte, and 1024 more bytes hold the descriptor itself.
  EXPECT_EQ(SizeOf(out), 1124u);
  EXPECT_EQ(DataBytes(1024, 100), src);
}

TEST_F(OutputKernelTest, Refusals) {
  ProcessOutputInfo noInput = block.info;
  noInput.inMBuf = 0;
  char outSlot[32];
  // The message prints the address of the out slot in hex, which is known at run time only, so the
  // expected text is built here. noInputText has to live as long as the table, which keeps its
  // c_str().
  std::snprintf(outSlot, sizeof(outSlot), "%llx", static_cast<unsigned long long>(block.info.outMBuf));
  const std::string noInputText =
      std::string("PrepareOutput param inMBuf or outMBuf is null, inMBuf[0], outMbuf[") + outSlot + "].";
  struct Case {
    const char* kernel;
    const void* block;
    uint32_t dataSize;
    uint32_t code;
    const char* text;
  };
  // The two large sizes lie on either side of the limit: 4294966272 + 1024 is 2^32 and no longer
  // fits 32 bits, while 4294966271 + 1024 is 2^32 - 1, passes the check and gets as far as the
  // allocation.
  const Case cases[] = {
      {"modelPrepareOutput", nullptr, 100, 21001,
       "ModelPrepareOut kernelTaskInfo paramBase is null, modelId[1], streamId[2], taskId[9]"},
      {"bufferPrepareOutputWithTensorDesc", nullptr, 100, 21001,
       "TcoreTaskInfo.paramBase is null, modelId[1], streamId[2], taskId[9]"},
      {"bufferPrepareOutput", &noInput, 100, 21001, noInputText.c_str()},
      {"modelPrepareOutputWithTensorDesc", &block, 4294966272u, 21001,
       "PrepareOutput param is invalid, output data size[4294966272] + sizeof(RuntimeTensorDesc)[1024]                 "
       "will overflow."},
      {"modelPrepareOutputWithTensorDesc", &block, 4294966271u, 21003,
       "Failed to alloc mbuf, dataSize[4294966271], modelId[1]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Reaches the rows that use block; noInput is a copy with its own size of 100.
    block.info.dataSize = c.dataSize;
    taven_sim::ClearLogs();
    taven_sim::ClearCalls();
    out = nullptr;
    // The allocation of the last case is refused by the driver.
    if (c.code == 21003) taven_sim::FailCalls("halMbufAllocEx", 1, 5);
    EXPECT_EQ(RunKernel(c.kernel, c.block, KernelCtx(1, 2)), c.code);
    EXPECT_TRUE(Logged(taven_sim::kError, c.text)) << ovra_test::LogMessages(taven_sim::kError).front();
    EXPECT_EQ(out, nullptr);
    // A kill message is sent for the failed allocation alone, not for a refused parameter.
    EXPECT_EQ(taven_sim::Calls("TcoreMonitor::SendKillMsgToHvd").size(), c.code == 21003 ? 1u : 0u);
  }
  // Private areas of other sizes.
  block.info.dataSize = 100;
  // Applies to buffers made from now on: the output gets 128 bytes while the input made in SetUp
  // keeps its 256, so the head cannot be copied.
  esched::SetDefaultPrivSize(128);
  taven_sim::ClearLogs();
  EXPECT_EQ(RunKernel("modelPrepareOutput", &block, KernelCtx(1, 2)), 21207u);
  EXPECT_TRUE(Logged(taven_sim::kError, "the src head size[256] is not equal to the dest size[128]."));
  // An input without a private area.
  halMbufFree(in);
  in = esched::MakeMbuf({1}, 0);
  // The block needs no update for the new input, because it holds the address of the variable in.
  EXPECT_EQ(RunKernel("modelPrepareOutput", &block, KernelCtx(1, 2)), 21008u);
  EXPECT_TRUE(Logged(taven_sim::kError, "malloc srcHeaderBuf is nullptr."));
}

TEST_F(OutputKernelTest, DynamicOutputTakesItsSizeFromTheDescriptor) {
  RuntimeTensorDesc desc{};
  // 5 * 5 elements of 4 bytes give the 100 bytes of src, so the buffer has 1024 + 100 bytes.
  desc.dtype = 0;  // 4 bytes
  desc.shape[0] = 2;
  desc.shape[1] = 5;
  desc.shape[2] = 5;
  desc.dataAddr = AddrOf(src.data());
  block.info.srcPtr = AddrOf(&desc);
  ASSERT_EQ(RunKernel("dynOutputPostProcess", &block.info, KernelCtx(1, 2)), 0u);
  EXPECT_EQ(SizeOf(out), 1124u);
  EXPECT_EQ(PrivOf(out), PrivOf(in));
  EXPECT_EQ(DataBytes(1024, 100), src);
  RuntimeTensorDesc written;
  std::memcpy(&written, reinterpret_cast<const void*>(static_cast<uintptr_t>(DataOf(out))), sizeof(written));
  // Unlike the other descriptor kernels, this one copies the descriptor as it is, so it still
  // names the source and not the data behind it.
  EXPECT_EQ(written.dataAddr, AddrOf(src.data()));  // unchanged

  // At end of sequence only the descriptor is written.
  manager.models[1].endOfSequence.store(true);
  // With no source address the kernel can succeed only if it leaves the data alone.
  desc.dataAddr = 0;
  out = nullptr;
  ASSERT_EQ(RunKernel("dynOutputPostProcess", &block.info, KernelCtx(1, 2)), 0u);
  EXPECT_EQ(SizeOf(out), 1024u);
  EXPECT_EQ(DataBytes(0, 1024), std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(&desc),
                                                     reinterpret_cast<const uint8_t*>(&desc) + 1024));
  manager.models[1].endOfSequence.store(false);

  // A descriptor the data-size rule refuses: the failure, or an empty
  // buffer when the model enqueues abnormal results.
  desc.dtype = 5;
  out = nullptr;
  EXPECT_EQ(RunKernel("dynOutputPostProcess", &block.info, KernelCtx(1, 2)), 21001u);
  EXPECT_TRUE(Logged(taven_sim::kError, "Model[1] prepare dynamic output task failed, ret[21001]"));
  EXPECT_EQ(out, nullptr);
  manager.models[1].abnormalEnqueue = true;
  EXPECT_EQ(RunKernel("dynOutputPostProcess", &block.info, KernelCtx(1, 2)), 0u);
  // Room for the descriptor and no data, so the model still has a buffer to enqueue.
  EXPECT_EQ(SizeOf(out), 1024u);
  // A size without room for the descriptor in the 32-bit buffer size.
  manager.models[1].abnormalEnqueue = false;
  desc.dtype = 2;  // 1 byte
  desc.shape[0] = 1;
  // The size fits 32 bits and passes the data-size rule, but with the 1024 bytes of the descriptor
  // it comes to 4294968024, more than 2^32 - 1.
  desc.shape[1] = 4294967000;
  taven_sim::ClearLogs();
  EXPECT_EQ(RunKernel("dynOutputPostProcess", &block.info, KernelCtx(1, 2)), 21001u);
  EXPECT_TRUE(Logged(taven_sim::kError,
                     "PrepareOutput param is invalid, output data size[4294967000] + sizeof(RuntimeTensorDesc)[1024]  "
                     "               will overflow."));
  // A missing model.
  EXPECT_EQ(RunKernel("dynOutputPostProcess", &block.info, KernelCtx(5, 2)), 21001u);
  EXPECT_TRUE(Logged(taven_sim::kError, "Model[5] prepare dynamic output task failed, no model found."));
}

TEST_F(OutputKernelTest, InputAndOutputSlotsAtOddAddresses) {
  alignas(8) uint8_t memory[32] = {};
  // The slot at byte 3 holds the input pointer and the one at byte 13 receives the output; with 8
  // bytes each they do not overlap.
  std::memcpy(memory + 3, &in, sizeof(in));
  RuntimeTensorDesc desc{};
  desc.dtype = 2;  // 1 byte
  desc.shape[0] = 1;
  desc.shape[1] = 100;
  desc.dataAddr = AddrOf(src.data());
  for (const char* kernel : {"modelPrepareOutput", "dynOutputPostProcess"}) {
    SCOPED_TRACE(kernel);
    ProcessOutputInfo info = block.info;
    // The source is raw data for the first kernel and a descriptor for the dynamic one.
    if (std::strcmp(kernel, "dynOutputPostProcess") == 0) info.srcPtr = AddrOf(&desc);
    info.inMBuf = AddrOf(memory + 3);
    info.outMBuf = AddrOf(memory + 13);
    ASSERT_EQ(RunKernel(kernel, &info, KernelCtx(1, 2)), 0u);
    // The result is copied out of its slot into the member, because PrivOf, SizeOf and DataBytes
    // work on out.
    std::memcpy(&out, memory + 13, sizeof(out));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(PrivOf(out), PrivOf(in));
    // The data is the last 100 bytes in both layouts: from 0 in a buffer of 100 and from 1024 in
    // one of 1124.
    EXPECT_EQ(DataBytes(SizeOf(out) - 100, 100), src);
  }
}

}  // namespace
}  // namespace tcore_test
