// The lookup, update, memory and collective kernels of an embedding model
// over the complete test build of the collective libraries: what the
// receives write into key and value buffers, what the responses send, the
// release thread and the destroy that waits for it, prepareMem parking on
// an empty pool, batches and broadcasts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "host/tcore_context.h"
#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_xcomm_api.h"
#include "taven_sim/xcomm.h"
#include "tcore_exec_support.h"

namespace tcore_test {
namespace {

using namespace TcoreSchedule;
namespace xcomm = taven_sim::xcomm;

constexpr uint32_t kModel = 3;
constexpr uint32_t kStream = 6;
constexpr uint64_t kBlock = 1024 + 64;  // a descriptor and 8 keys or 16 values
constexpr int64_t kComm = 0x1000;
constexpr uint64_t kRequest = 0x2101;
constexpr uint64_t kSend = 0x3101;

uint8_t* DataOf(Mbuf* mbuf) {
  void* data = nullptr;
  EXPECT_EQ(halMbufGetBuffAddr(mbuf, &data), 0);
  return static_cast<uint8_t*>(data);
}

RuntimeTensorDesc& DescOf(Mbuf* mbuf) { return *reinterpret_cast<RuntimeTensorDesc*>(DataOf(mbuf)); }

std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

uint8_t* PrivOf(Mbuf* mbuf, uint32_t& size) {
  void* priv = nullptr;
  EXPECT_EQ(halMbufGetPrivInfo(mbuf, &priv, &size), 0);
  return static_cast<uint8_t*>(priv);
}

MbufHeadMsg& HeadOf(Mbuf* mbuf) {
  uint32_t size = 0;
  uint8_t* priv = PrivOf(mbuf, size);
  return *reinterpret_cast<MbufHeadMsg*>(priv + size - sizeof(MbufHeadMsg));
}

uint64_t HandleOf(Mbuf* mbuf) {
  uint32_t size = 0;
  uint64_t handle = 0;
  std::memcpy(&handle, PrivOf(mbuf, size), sizeof(handle));
  return handle;
}

void SetHandle(Mbuf* mbuf, uint64_t handle) {
  uint32_t size = 0;
  std::memcpy(PrivOf(mbuf, size), &handle, sizeof(handle));
}

// A value descriptor of `dtype` with these dimensions.
void SetShape(Mbuf* mbuf, int64_t dtype, std::vector<int64_t> dims) {
  RuntimeTensorDesc& desc = DescOf(mbuf);
  desc.dtype = dtype;
  desc.shape[0] = static_cast<int64_t>(dims.size());
  for (size_t i = 0; i < dims.size() && i < kMaxTensorDims; ++i) desc.shape[i + 1] = dims[i];
}

int64_t Addr(const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

// A kernel and the library call it makes.
struct KernelCall {
  const char* kernel;
  const char* call;
};

// The block of a lookup response over a key and a value buffer.
struct ResponseBlock {
  ResponseBlock(Mbuf* keys, Mbuf* values) : keySlot(keys), valueSlot(values) {
    info.inputMbufAddrList = AddrOf(inputs);
    info.outputMbufAddrList = AddrOf(outputs);
  }
  Mbuf* keySlot;
  Mbuf* valueSlot;
  const uint64_t inputs[1] = {AddrOf(&keySlot)};
  const uint64_t outputs[1] = {AddrOf(&valueSlot)};
  LookupResponseInfo info{};
  ResponseBlock(const ResponseBlock&) = delete;
  ResponseBlock& operator=(const ResponseBlock&) = delete;
};

class LookupKernelTest : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    xcomm::Reset();
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([this] { return manager.models[kModel].releaseThreadCount.load() == 0; }));
    TcoreMsgSend::GetInstance().SendEvent();
    if (manager.models[kModel].status.load() != 0) Destroy();
    XcommSoManager::GetInstance().UnloadSo();
    ModelTest::TearDown();
  }
  // An embedding model with pools of `inBlocks` and `outBlocks` buffers.
  TcoreModel& Load(uint16_t inBlocks = 4, uint16_t outBlocks = 4) {
    desc_.reset(new ModelDesc(kModel));
    const ModelCfgInfo cfg = Cfg(0, inBlocks, kBlock, outBlocks, kBlock);
    EXPECT_EQ(manager.ModelLoad(desc_->Get(), &cfg), 0u);
    taven_sim::ResetCaptures();
    return manager.models[kModel];
  }
  // The facade's destroy: the collective reference goes back after it.
  void Destroy() {
    ASSERT_EQ(manager.models[kModel].ModelDestroy(), 0u);
    manager.GuardXcomm(XCOMM_INIT_EMBEDDING);
  }
  static RunContext Ctx(uint32_t model = kModel) { return KernelCtx(model, kStream); }
  Mbuf* FromPool(MBufferPool& pool) {
    Mbuf* mbuf = nullptr;
    EXPECT_EQ(pool.Allocate(&mbuf), 0);
    return mbuf;
  }
  // A lookup response over a key and a value buffer of the model's pools:
  // 4 values answering kRequest.
  std::unique_ptr<ResponseBlock> PoolResponse(TcoreModel& model) {
    Mbuf* values = FromPool(model.outputBufPool);
    SetHandle(values, kRequest);
    SetShape(values, 0, {4});
    return std::unique_ptr<ResponseBlock>(new ResponseBlock(FromPool(model.inputBufPool), values));
  }
  std::unique_ptr<ModelDesc> desc_;
};

// --- lookup -------------------------------------------------------------------------------

TEST_F(LookupKernelTest, LookupRequestWritesTheKeyDescriptorAndTheHandle) {
  for (const KernelCall& c : {KernelCall{"getLookupReq", "XcommGetLookupRequest"},
                              KernelCall{"collRecvLookupReq", "XsvcCollRecvLookupRequest"}}) {
    SCOPED_TRACE(c.kernel);
    TcoreModel& model = Load();
    Mbuf* keys = FromPool(model.inputBufPool);
    Mbuf* slot = keys;
    const uint64_t list[1] = {AddrOf(&slot)};
    LookupRequestInfo info{};
    info.mbufAddrList = AddrOf(list);
    DescOf(keys).dataSize = 77;
    HeadOf(keys).retCode = 5;
    HeadOf(keys).flags = 3;
    HeadOf(keys).dataFlag = 1;
    HeadOf(keys).transId = 11;
    const std::vector<uint8_t> before = Bytes(&DescOf(keys), sizeof(RuntimeTensorDesc));

    // Interrupted: parked, nothing written.
    taven_sim::FailCalls(c.call, 1, 20);
    RunContext parked = Ctx();
    EXPECT_EQ(RunKernel(c.kernel, &info, parked), 0u);
    EXPECT_TRUE(parked.pending);
    EXPECT_EQ(Bytes(&DescOf(keys), sizeof(RuntimeTensorDesc)), before);
    EXPECT_EQ(HandleOf(keys), 0u);
    EXPECT_EQ(HeadOf(keys).retCode, 5);
    EXPECT_EQ(taven_sim::CountLogs("XcommGetLookupRequest was breaked, tag[9], model[3], ret is 20", taven_sim::kEvent),
              1u);
    // Failed: 21500.
    taven_sim::FailCalls(c.call, 1, 7);
    EXPECT_EQ(RunKernel(c.kernel, &info, Ctx()), 21500u);
    EXPECT_EQ(taven_sim::CountLogs("XcommGetLookupRequest fail, tag[9], model[3], ret is 7", taven_sim::kError), 1u);

    xcomm::SetRecvStatusCounts({5});
    xcomm::SetNextRequestHandles({kRequest});
    RunContext ctx = Ctx();
    EXPECT_EQ(RunKernel(c.kernel, &info, ctx), 0u);
    EXPECT_FALSE(ctx.pending);
    const auto calls = taven_sim::Calls(c.call);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].args, (std::vector<int64_t>{Addr(DataOf(keys) + 1024), 8, 6, 9, kComm}));
    const RuntimeTensorDesc& desc = DescOf(keys);
    EXPECT_EQ(desc.dataAddr, reinterpret_cast<uintptr_t>(DataOf(keys) + 1024));
    EXPECT_EQ(desc.dtype, 9);
    EXPECT_EQ(std::vector<int64_t>(desc.shape, desc.shape + 3), (std::vector<int64_t>{1, 5, 0}));
    EXPECT_EQ(std::vector<int64_t>(desc.originShape, desc.originShape + 2), (std::vector<int64_t>{1, 5}));
    EXPECT_EQ(desc.format, 2);
    EXPECT_EQ(desc.subFormat, 2);
    EXPECT_EQ(desc.dataSize, 77u);
    EXPECT_EQ(HandleOf(keys), kRequest);
    EXPECT_EQ(HeadOf(keys).retCode, 0);
    EXPECT_EQ(HeadOf(keys).flags, 0u);
    EXPECT_EQ(HeadOf(keys).dataFlag, 0u);
    EXPECT_EQ(HeadOf(keys).transId, 11u);
    Destroy();
  }
}

TEST_F(LookupKernelTest, LookupResponseSendsAndTheReleaseThreadGivesTheValuesBack) {
  for (const KernelCall& c : {KernelCall{"setLookupResp", "XcommIsetLookupResponse"},
                              KernelCall{"collSendLookupResp", "XsvcIsendLookupResponse"}}) {
    SCOPED_TRACE(c.kernel);
    TcoreModel& model = Load();
    Mbuf* keys = FromPool(model.inputBufPool);
    Mbuf* values = FromPool(model.outputBufPool);
    SetHandle(values, kRequest);
    SetShape(values, 0, {3, 4});  // 12 values of 4 bytes
    ResponseBlock block(keys, values);
    xcomm::SetNextRequestHandles({kSend});
    taven_sim::esched::ClearSubmittedEvents();
    // Read before the run: the release thread may give the buffer back at once.
    const int64_t valueData = Addr(DataOf(values) + 1024);

    EXPECT_EQ(RunKernel(c.kernel, &block.info, Ctx()), 0u);
    const auto sends = taven_sim::Calls(c.call);
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].args, (std::vector<int64_t>{valueData, 12, 4, int64_t{kRequest}, kComm}));
    EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);  // the key buffer is back
    ASSERT_TRUE(WaitUntil([&] { return model.releaseThreadCount.load() == 0; }));
    EXPECT_EQ(model.outputBufPool.HandedOut(), 0u);
    EXPECT_EQ(taven_sim::Calls("XcommWaitSome").at(0).args, (std::vector<int64_t>{1, int64_t{kSend}}));
    // Sub-event 8 was sent by the release thread itself.
    EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{8, kModel, 0}}));
    Destroy();
  }
}

// Without memory for a release thread the worker completes the send
// itself: the value buffer goes back only once the send is done, never
// while the library may still read it.
TEST_F(LookupKernelTest, LookupResponseWithoutAReleaseThreadWaitsForItsSendOnTheWorker) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "no allocation faults in this build";
  TcoreModel& model = Load();
  const std::unique_ptr<ResponseBlock> block = PoolResponse(model);
  xcomm::SetNextRequestHandles({kSend});
  taven_sim::esched::ClearSubmittedEvents();
  // The release thread's body (what it captures: the model, the send, the
  // value buffer, the load and the worker's context), the first allocation
  // of its size there.
  struct Body {
    void* pointers[3];
    uint32_t generation;
    tcore::tcoreContext_t worker;
  };
  ovra_test::FailNthAllocationOfSize(0, sizeof(Body));
  const uint32_t ret = RunKernel("setLookupResp", &block->info, Ctx());
  EXPECT_TRUE(ovra_test::DisarmAllocationFault());
  EXPECT_EQ(ret, 0u);
  EXPECT_EQ(taven_sim::CountLogs("Failed to start release thread for model[3], std::bad_alloc", taven_sim::kError),
            1u);
  EXPECT_EQ(taven_sim::Calls("XcommWaitSome").size(), 1u);
  EXPECT_EQ(model.outputBufPool.HandedOut(), 0u);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);
  EXPECT_EQ(model.releaseThreadCount.load(), 0u);
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{8, kModel, 0}}));
}

// The release thread runs with the context of the worker that started it:
// its sub-event 8 goes to that worker's device, where the parked prepareMem
// of the model is served.
TEST_F(LookupKernelTest, TheReleaseThreadPostsOnTheDeviceOfItsWorker) {
  TcoreModel& model = Load();
  const std::unique_ptr<ResponseBlock> block = PoolResponse(model);
  tcore::tcoreContext_t worker{1, 0, 77, 2};
  ASSERT_EQ(tcore::tcoreSetContext(&worker), 0);
  taven_sim::esched::ClearSubmittedEvents();
  EXPECT_EQ(RunKernel("setLookupResp", &block->info, Ctx()), 0u);
  tcore::tcoreContext_t none{};
  ASSERT_EQ(tcore::tcoreSetContext(&none), 0);
  ASSERT_TRUE(WaitUntil([&] { return model.releaseThreadCount.load() == 0; }));
  const auto events = taven_sim::esched::SubmittedEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].summary.subevent_id, 8u);
  EXPECT_EQ(events[0].device, 1u);
}

TEST_F(LookupKernelTest, LookupResponseRefusals) {
  struct Case {
    const char* name;
    int32_t retCode;
    int64_t dtype;
    std::vector<int64_t> dims;
    uint32_t privSize;
    uint32_t expected;
    const char* log;
  };
  const std::vector<Case> cases = {
      {"the model that computed failed", 7, 0, {4}, 256, 21104, "Actived model executed abnormally"},
      {"6 bytes of values", 0, 1, {3}, 256, 21001, "Get data size by shape failed, ret[21001], size[6]"},
      {"33 dimensions", 0, 0, std::vector<int64_t>(33, 1), 256, 21001, "Max shape size[32], but got shape size[33]"},
      {"more values than the buffer holds", 0, 0, {17}, 256, 21001,
       "Get data size by shape failed, ret[21001], size[68]"},
      {"a private area without room for the handle", 0, 0, {4}, 71, 21003,
       "Failed to get customBuf in outputMbuf, ret[-1], bufSize[71]."},
  };
  TcoreModel& model = Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    MbufHeadMsg head{};
    head.retCode = c.retCode;
    Mbuf* values = taven_sim::esched::MakeMbuf(std::vector<uint8_t>(kBlock, 0), c.privSize, Bytes(&head, sizeof(head)));
    if (c.privSize >= 8) SetHandle(values, kRequest);
    SetShape(values, c.dtype, c.dims);
    if (c.dims.size() > kMaxTensorDims) DescOf(values).shape[0] = static_cast<int64_t>(c.dims.size());
    Mbuf* keys = FromPool(model.inputBufPool);
    ResponseBlock block(keys, values);
    EXPECT_EQ(RunKernel("setLookupResp", &block.info, Ctx()), c.expected);
    EXPECT_EQ(taven_sim::CountLogs(c.log, taven_sim::kError), 1u);
    EXPECT_EQ(taven_sim::CallCount("XcommIsetLookupResponse"), 0u);
    EXPECT_EQ(taven_sim::Calls("XsvcServiceCancel").size(), c.expected == 21104 ? 1u : 0u);
    if (c.expected == 21104) {
      EXPECT_EQ(taven_sim::Calls("XsvcServiceCancel")[0].args, std::vector<int64_t>{int64_t{kRequest}});
    }
    EXPECT_EQ(model.releaseThreadCount.load(), 0u);
    EXPECT_EQ(model.inputBufPool.HandedOut(), 1u);  // nothing given back
    ASSERT_EQ(model.inputBufPool.Free(keys), 0);
    ASSERT_EQ(halMbufFree(values), 0);
  }
}

TEST_F(LookupKernelTest, DestroyWaitsForTheReleaseThread) {
  TcoreModel& model = Load();
  const std::unique_ptr<ResponseBlock> block = PoolResponse(model);
  taven_sim::BlockCalls("XcommWaitSome");
  ASSERT_EQ(RunKernel("setLookupResp", &block->info, Ctx()), 0u);
  ASSERT_TRUE(WaitUntil([] { return taven_sim::CallCount("XcommWaitSome") == 1; }));
  EXPECT_EQ(model.releaseThreadCount.load(), 1u);
  std::atomic<bool> destroyed{false};
  std::thread destroy([&] {
    Destroy();
    destroyed.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(destroyed.load());
  EXPECT_EQ(model.outputBufPool.HandedOut(), 1u);
  taven_sim::Release("XcommWaitSome");
  destroy.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_EQ(model.releaseThreadCount.load(), 0u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  EXPECT_EQ(taven_sim::CountLogs("after send lookup response, release outputMbuf.", taven_sim::kInfo), 1u);

  taven_sim::ClearLogs();
  TcoreScheduleKernel::ReleaseMem(nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{"Null model!"});
}

// Key and value lists that name one buffer, through one slot or two: the
// send reads it until it completes, so it goes back once, then, through the
// pool that handed it out (an input slot's buffer as well as an output
// slot's), so that the model's release finds nothing of it left to free.
TEST_F(LookupKernelTest, ALookupResponseWhoseKeysAreItsValuesGivesTheBufferBackAfterTheSend) {
  for (const bool fromInputs : {false, true}) {
    for (const bool oneSlot : {true, false}) {
      SCOPED_TRACE(std::string(fromInputs ? "input pool, " : "output pool, ") + (oneSlot ? "one slot" : "two slots"));
      TcoreModel& model = Load();
      MBufferPool& pool = fromInputs ? model.inputBufPool : model.outputBufPool;
      Mbuf* values = FromPool(pool);
      // Another buffer of the pool, still out when the model is destroyed.
      (void)FromPool(pool);
      SetHandle(values, kRequest);
      SetShape(values, 0, {4});
      ResponseBlock block(values, values);
      if (oneSlot) block.info.inputMbufAddrList = block.info.outputMbufAddrList;
      taven_sim::BlockCalls("XcommWaitSome");
      ASSERT_EQ(RunKernel("setLookupResp", &block.info, Ctx()), 0u);
      ASSERT_TRUE(WaitUntil([] { return taven_sim::CallCount("XcommWaitSome") == 1; }));
      // The send is under way: the buffer is still the model's.
      EXPECT_EQ(taven_sim::CallCount("halMbufFree"), 0u);
      EXPECT_EQ(pool.HandedOut(), 2u);
      taven_sim::Release("XcommWaitSome");
      ASSERT_TRUE(WaitUntil([&] { return model.releaseThreadCount.load() == 0; }));
      EXPECT_EQ(taven_sim::CallCount("halMbufFree"), 1u);
      EXPECT_EQ(pool.HandedOut(), 1u);
      Destroy();
      EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
      EXPECT_EQ(taven_sim::CountLogs("Fail to free", taven_sim::kError), 0u);
      EXPECT_EQ(model.inputBufPool.HandedOut() + model.outputBufPool.HandedOut(), 0u);
    }
  }
}

// A request received into a buffer whose private area cannot carry its
// handle could never be answered: it is cancelled, so that its sender is not
// left waiting.
TEST_F(LookupKernelTest, ARequestThatCannotBeKeptIsCancelled) {
  struct Case {
    const char* kernel;
    const char* receive;
    const char* log;
  };
  const Case cases[] = {
      {"getLookupReq", "XcommGetLookupRequest",
       "Failed to get customBuf in inputMbuf, ret[-1], bufSize[71], reserveSize[72]."},
      {"collRecvLookupReq", "XsvcCollRecvLookupRequest",
       "Failed to get customBuf in inputMbuf, ret[-1], bufSize[71], reserveSize[72]."},
      {"getUpdateReq", "XsvcCollRecvUpdateRequest",
       "Failed to get customBuf in valueMbuf, ret[-1], bufSize[71], reserveSize[72]."},
  };
  TcoreModel& model = Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    taven_sim::ResetCaptures();
    // Entry 0 is the buffer that keeps the handle (the keys of a lookup, the
    // values of an update); entry 1 the keys of an update.
    Mbuf* slots[2] = {taven_sim::esched::MakeMbuf(std::vector<uint8_t>(kBlock, 0), 71),
                      FromPool(model.inputBufPool)};
    const uint64_t list[2] = {AddrOf(&slots[0]), AddrOf(&slots[1])};
    UpdateRequestInfo info{};  // the lookup block is its first 16 bytes
    info.mbufAddrList = AddrOf(list);
    info.valueDim = 1;
    xcomm::SetNextRequestHandles({kRequest});
    EXPECT_EQ(RunKernel(c.kernel, &info, Ctx()), 21003u);
    EXPECT_EQ(taven_sim::CallCount(c.receive), 1u);
    EXPECT_EQ(taven_sim::CountLogs(c.log, taven_sim::kError), 1u);
    const auto cancels = taven_sim::Calls("XsvcServiceCancel");
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_EQ(cancels[0].args, std::vector<int64_t>{int64_t{kRequest}});
    ASSERT_EQ(halMbufFree(slots[0]), 0);
    ASSERT_EQ(model.inputBufPool.Free(slots[1]), 0);
  }
}

// --- update -------------------------------------------------------------------------------

TEST_F(LookupKernelTest, UpdateRequestShapesValuesByTheirDimension) {
  TcoreModel& model = Load();
  Mbuf* values = FromPool(model.inputBufPool);
  Mbuf* keys = FromPool(model.inputBufPool);
  Mbuf* slots[2] = {values, keys};
  const uint64_t list[2] = {AddrOf(&slots[0]), AddrOf(&slots[1])};
  UpdateRequestInfo info{};
  info.mbufAddrList = AddrOf(list);

  // A value dimension of 0 is refused before anything is received.
  EXPECT_EQ(RunKernel("getUpdateReq", &info, Ctx()), 21001u);
  EXPECT_EQ(taven_sim::CallCount("XsvcCollRecvUpdateRequest"), 0u);

  info.valueDim = 4;
  taven_sim::FailCalls("XsvcCollRecvUpdateRequest", 1, 20);
  RunContext parked = Ctx();
  EXPECT_EQ(RunKernel("getUpdateReq", &info, parked), 0u);
  EXPECT_TRUE(parked.pending);
  EXPECT_EQ(HandleOf(values), 0u);
  taven_sim::FailCalls("XsvcCollRecvUpdateRequest", 1, 3);
  EXPECT_EQ(RunKernel("getUpdateReq", &info, Ctx()), 21500u);

  xcomm::SetRecvStatusCounts({3});
  xcomm::SetRecvValueCounts({12});
  xcomm::SetNextRequestHandles({kRequest});
  EXPECT_EQ(RunKernel("getUpdateReq", &info, Ctx()), 0u);
  EXPECT_EQ(taven_sim::Calls("XsvcCollRecvUpdateRequest").back().args,
            (std::vector<int64_t>{Addr(DataOf(keys) + 1024), 8, 6, Addr(DataOf(values) + 1024), 16, 4, 9, kComm}));
  const RuntimeTensorDesc& v = DescOf(values);
  EXPECT_EQ(v.dtype, 0);
  EXPECT_EQ(std::vector<int64_t>(v.shape, v.shape + 4), (std::vector<int64_t>{2, 3, 4, 0}));
  EXPECT_EQ(std::vector<int64_t>(v.originShape, v.originShape + 3), (std::vector<int64_t>{2, 3, 4}));
  EXPECT_EQ(v.dataAddr, reinterpret_cast<uintptr_t>(DataOf(values) + 1024));
  const RuntimeTensorDesc& k = DescOf(keys);
  EXPECT_EQ(k.dtype, 9);
  EXPECT_EQ(std::vector<int64_t>(k.shape, k.shape + 2), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(HandleOf(values), kRequest);  // the handle goes with the values
  EXPECT_EQ(HandleOf(keys), 0u);
}

TEST_F(LookupKernelTest, UpdateResponseAnswersWaitsAndReleases) {
  TcoreModel& model = Load();
  Mbuf* slots[2] = {FromPool(model.inputBufPool), FromPool(model.inputBufPool)};
  const uint64_t list[2] = {AddrOf(&slots[0]), AddrOf(&slots[1])};
  UpdateResponseInfo info{};
  info.mbufAddrList = AddrOf(list);
  info.mbufNum = 2;
  SetHandle(slots[0], kRequest);

  HeadOf(slots[0]).retCode = 1;
  EXPECT_EQ(RunKernel("setUpdateResp", &info, Ctx()), 21104u);
  EXPECT_EQ(taven_sim::Calls("XsvcServiceCancel").at(0).args, std::vector<int64_t>{int64_t{kRequest}});
  EXPECT_EQ(taven_sim::CallCount("XsvcIsendUpdateResponse"), 0u);
  HeadOf(slots[0]).retCode = 0;

  taven_sim::FailCalls("XsvcIsendUpdateResponse", 1, 4);
  EXPECT_EQ(RunKernel("setUpdateResp", &info, Ctx()), 21206u);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 2u);

  xcomm::SetNextRequestHandles({kSend});
  taven_sim::esched::ClearSubmittedEvents();
  EXPECT_EQ(RunKernel("setUpdateResp", &info, Ctx()), 0u);
  EXPECT_EQ(taven_sim::Calls("XsvcIsendUpdateResponse").back().args, (std::vector<int64_t>{kComm, int64_t{kRequest}}));
  EXPECT_EQ(taven_sim::Calls("XcommWaitSome").at(0).args, (std::vector<int64_t>{1, int64_t{kSend}}));
  EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);
  // Sub-event 8 waits in the worker's deferred slot.
  EXPECT_TRUE(SubmittedSubEvents().empty());
  TcoreMsgSend::GetInstance().SendEvent();
  EXPECT_EQ(SubmittedSubEvents(), (std::vector<std::vector<uint32_t>>{{8, kModel, 0}}));
}

// A list that names one buffer twice, through one slot or two: the buffer
// goes back to the pool once.
TEST_F(LookupKernelTest, UpdateResponseGivesBackABufferItsListNamesTwiceOnce) {
  TcoreModel& model = Load();
  Mbuf* values = FromPool(model.inputBufPool);
  Mbuf* keys = FromPool(model.inputBufPool);
  Mbuf* slots[3] = {values, keys, values};
  const uint64_t list[4] = {AddrOf(&slots[0]), AddrOf(&slots[1]), AddrOf(&slots[1]), AddrOf(&slots[2])};
  UpdateResponseInfo info{};
  info.mbufAddrList = AddrOf(list);
  info.mbufNum = 4;
  SetHandle(values, kRequest);
  taven_sim::ResetCallCounts();
  EXPECT_EQ(RunKernel("setUpdateResp", &info, Ctx()), 0u);
  EXPECT_EQ(taven_sim::CallCount("halMbufFree"), 2u);
  EXPECT_EQ(taven_sim::CountLogs("Fail to free, ret is 1", taven_sim::kError), 0u);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);
}

// A response whose list names a buffer of the other pool (a key or update
// buffer taken for an output slot, a value buffer for an input slot) gives
// it back through the pool that handed it out: the model's release then
// finds no record of a freed buffer, and frees what is still out.
TEST_F(LookupKernelTest, AResponseGivesABufferOfTheOtherPoolBackThroughIt) {
  for (const bool update : {false, true}) {
    SCOPED_TRACE(update ? "update response" : "lookup response keys");
    TcoreModel& model = Load();
    Mbuf* other = FromPool(model.outputBufPool);
    (void)FromPool(model.outputBufPool);  // still out at the destroy
    Mbuf* values = FromPool(update ? model.inputBufPool : model.outputBufPool);
    SetHandle(values, kRequest);
    SetShape(values, 0, {4});
    ResponseBlock lookup(other, values);
    Mbuf* slots[2] = {values, other};
    const uint64_t list[2] = {AddrOf(&slots[0]), AddrOf(&slots[1])};
    UpdateResponseInfo updateInfo{};
    updateInfo.mbufAddrList = AddrOf(list);
    updateInfo.mbufNum = 2;
    if (update) {
      EXPECT_EQ(RunKernel("setUpdateResp", &updateInfo, Ctx()), 0u);
    } else {
      EXPECT_EQ(RunKernel("setLookupResp", &lookup.info, Ctx()), 0u);
    }
    ASSERT_TRUE(WaitUntil([&] { return model.releaseThreadCount.load() == 0; }));
    EXPECT_EQ(model.outputBufPool.HandedOut(), 1u);
    EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);
    Destroy();
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
    EXPECT_EQ(taven_sim::CountLogs("Fail to free", taven_sim::kError), 0u);
    EXPECT_EQ(model.inputBufPool.HandedOut() + model.outputBufPool.HandedOut(), 0u);
  }
}

// --- memory -------------------------------------------------------------------------------

// The block of a prepareMem over these lists of slot addresses.
template <size_t Inputs, size_t Outputs>
PrepareMemInfo PrepareMemOf(const uint64_t (&inputSlots)[Inputs], const uint64_t (&outputSlots)[Outputs]) {
  PrepareMemInfo info{};
  info.inputNum = Inputs;
  info.outputNum = Outputs;
  info.inputMbufAddrs = AddrOf(inputSlots);
  info.outputMbufAddrs = AddrOf(outputSlots);
  return info;
}

TEST_F(LookupKernelTest, PrepareMemParksOnAnEmptyPoolAndResumesAfterSubEvent8) {
  TcoreModel& model = Load(2, 1);
  Mbuf* inFlight = FromPool(model.inputBufPool);  // one of two blocks is out
  Mbuf* inputs[2] = {};
  Mbuf* outputs[1] = {};
  const uint64_t inputSlots[2] = {AddrOf(&inputs[0]), AddrOf(&inputs[1])};
  const uint64_t outputSlots[1] = {AddrOf(&outputs[0])};
  PrepareMemInfo info = PrepareMemOf(inputSlots, outputSlots);

  RunContext ctx = Ctx();
  EXPECT_EQ(RunKernel("prepareMem", &info, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 1u);  // the first one went back
  EXPECT_EQ(inputs[0], nullptr);
  EXPECT_EQ(taven_sim::CountLogs("Allocate [1]th input for model[3] fail, ret is 0.", taven_sim::kWarn), 1u);

  // The buffer in flight comes back and sub-event 8 names the parked stream.
  ASSERT_EQ(model.inputBufPool.Free(inFlight), 0);
  bool waiting = false;
  uint32_t stream = 0;
  EventWaitManager::PrepareMemWaitManager(1024).Event(kModel, waiting, stream);
  EXPECT_TRUE(waiting);
  EXPECT_EQ(stream, kStream);
  RunContext again = Ctx();
  EXPECT_EQ(RunKernel("prepareMem", &info, again), 0u);
  EXPECT_FALSE(again.pending);
  EXPECT_NE(inputs[0], nullptr);
  EXPECT_NE(inputs[1], nullptr);
  EXPECT_NE(outputs[0], nullptr);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 2u);
  EXPECT_EQ(model.outputBufPool.HandedOut(), 1u);

  // An empty output pool gives the inputs of the run back too.
  ASSERT_EQ(model.inputBufPool.FreeAll(), 0);
  RunContext third = Ctx();
  EXPECT_EQ(RunKernel("prepareMem", &info, third), 0u);
  EXPECT_TRUE(third.pending);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);
  EXPECT_EQ(inputs[0], nullptr);
  EXPECT_EQ(taven_sim::CountLogs("Allocate [0]th output for model[3] fail, ret is 0.", taven_sim::kWarn), 1u);

  // A null slot address fails and gives back what this run took.
  const uint64_t badSlots[2] = {AddrOf(&inputs[0]), 0};
  info.inputMbufAddrs = AddrOf(badSlots);
  EXPECT_EQ(RunKernel("prepareMem", &info, Ctx()), 21001u);
  EXPECT_EQ(taven_sim::CountLogs("null second ptr.", taven_sim::kError), 1u);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);
  EXPECT_EQ(inputs[0], nullptr);
}

TEST_F(LookupKernelTest, PrepareMemListsAndSlotsAtOddAddresses) {
  TcoreModel& model = Load(1, 1);
  // The input list and slot, then the output list and slot, each at an odd
  // byte of model memory.
  alignas(8) uint8_t memory[64] = {};
  const uint64_t inSlot = AddrOf(memory + 11);
  const uint64_t outSlot = AddrOf(memory + 31);
  std::memcpy(memory + 1, &inSlot, sizeof(inSlot));
  std::memcpy(memory + 21, &outSlot, sizeof(outSlot));
  PrepareMemInfo info{};
  info.inputNum = 1;
  info.outputNum = 1;
  info.inputMbufAddrs = AddrOf(memory + 1);
  info.outputMbufAddrs = AddrOf(memory + 21);
  RunContext ctx = Ctx();
  EXPECT_EQ(RunKernel("prepareMem", &info, ctx), 0u);
  EXPECT_FALSE(ctx.pending);
  Mbuf* taken[2] = {};
  std::memcpy(&taken[0], memory + 11, sizeof(Mbuf*));
  std::memcpy(&taken[1], memory + 31, sizeof(Mbuf*));
  EXPECT_NE(taken[0], nullptr);
  EXPECT_NE(taken[1], nullptr);
  // An empty output pool gives the input back and clears its slot.
  ASSERT_EQ(model.inputBufPool.Free(taken[0]), 0);
  RunContext again = Ctx();
  EXPECT_EQ(RunKernel("prepareMem", &info, again), 0u);
  EXPECT_TRUE(again.pending);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);
  std::memcpy(&taken[0], memory + 11, sizeof(Mbuf*));
  EXPECT_EQ(taken[0], nullptr);
}

TEST_F(LookupKernelTest, PrepareMemGivesBackEachBufferItTookWhenASlotIsListedTwice) {
  // A slot named twice receives two buffers, the second over the first; a
  // park must give back both, each once, whatever the slot holds by then.
  TcoreModel& model = Load(2, 1);
  Mbuf* outFlight = FromPool(model.outputBufPool);  // the output pool is empty
  Mbuf* slot = nullptr;
  Mbuf* output = nullptr;
  const uint64_t inputSlots[2] = {AddrOf(&slot), AddrOf(&slot)};
  const uint64_t outputSlots[1] = {AddrOf(&output)};
  const PrepareMemInfo info = PrepareMemOf(inputSlots, outputSlots);

  RunContext ctx = Ctx();
  EXPECT_EQ(RunKernel("prepareMem", &info, ctx), 0u);
  EXPECT_TRUE(ctx.pending);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(taven_sim::CountLogs("Fail to free, ret is", taven_sim::kError), 0u);

  // Both input blocks are free again: the resumed task takes both.
  ASSERT_EQ(model.outputBufPool.Free(outFlight), 0);
  RunContext again = Ctx();
  EXPECT_EQ(RunKernel("prepareMem", &info, again), 0u);
  EXPECT_FALSE(again.pending);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 2u);
  EXPECT_EQ(model.outputBufPool.HandedOut(), 1u);
}

// --- collective operations ------------------------------------------------------------------

BatchSendRecvOpDesc Op(const char* group, uint32_t tag, uint32_t peer, void* buf) {
  BatchSendRecvOpDesc op{};
  std::strcpy(op.group, group);
  op.tag = tag;
  op.peer = peer;
  op.buf = AddrOf(buf);
  op.count = 16;
  op.dataType = 4;
  return op;
}

TEST_F(LookupKernelTest, BatchesStopAtTheFirstFailure) {
  Load();
  uint8_t data[3][64] = {};
  BatchSendRecvOpDesc ops[3] = {Op("grpA", 1, 4, data[0]), Op("grpA", 2, 5, data[1]), Op("grpB", 3, 6, data[2])};
  BatchSendRecvInfo info{};
  info.opDescNum = 3;
  info.opFlag = -1;
  info.opDescs = AddrOf(ops);

  taven_sim::FailCalls("XcolSendByOS", 1, 5, 1);
  EXPECT_EQ(RunKernel("batchSend", &info, Ctx()), 21500u);
  const auto sent = taven_sim::Calls("XcolSendByOS");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].args, (std::vector<int64_t>{Addr(data[0]), 16, 4, 4, 1, -1}));
  EXPECT_EQ(sent[0].strings, std::vector<std::string>{"grpA"});
  EXPECT_EQ(taven_sim::CountLogs("Send/Recv fail for tag[2], type[0], ret is 5", taven_sim::kError), 1u);

  EXPECT_EQ(RunKernel("batchRecv", &info, Ctx()), 0u);
  const auto received = taven_sim::Calls("XcolReceiveByOS");
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[2].args, (std::vector<int64_t>{Addr(data[2]), 16, 4, 6, 3, -1}));

  struct Refusal {
    const char* name;
    uint32_t num;
    uint64_t descs;
  };
  BatchSendRecvOpDesc unterminated = Op("g", 1, 1, data[0]);
  std::memset(unterminated.group, 'g', sizeof(unterminated.group));
  for (const Refusal& r : {Refusal{"no records", 0, AddrOf(ops)}, Refusal{"null records", 3, 0},
                           Refusal{"group without its end", 1, AddrOf(&unterminated)}}) {
    SCOPED_TRACE(r.name);
    taven_sim::ResetCaptures();
    BatchSendRecvInfo bad = info;
    bad.opDescNum = r.num;
    bad.opDescs = r.descs;
    EXPECT_EQ(RunKernel("batchSend", &bad, Ctx()), 21001u);
    EXPECT_EQ(taven_sim::CallCount("XcolSendByOS"), 0u);
  }
}

TEST_F(LookupKernelTest, RemoteCommBroadcastsOrGathers) {
  Load();
  uint8_t send[32] = {};
  uint8_t recv[64] = {};
  XcolOpDesc desc{};
  desc.opFlag = 0x55;
  std::strcpy(desc.group, "grpA");
  desc.sendBuf = AddrOf(send);
  desc.recvBuf = AddrOf(recv);
  desc.count = 8;
  desc.dataType = 4;
  desc.root = 1;

  desc.opType = 2;
  EXPECT_EQ(RunKernel("remoteComm", &desc, Ctx()), 0u);
  EXPECT_EQ(taven_sim::Calls("XcolBcastByOS").at(0).args, (std::vector<int64_t>{Addr(send), 8, 4, 1, 0x55}));
  taven_sim::FailCalls("XcolBcastByOS", 1, 20);
  RunContext parked = Ctx();
  EXPECT_EQ(RunKernel("remoteComm", &desc, parked), 0u);
  EXPECT_TRUE(parked.pending);
  taven_sim::FailCalls("XcolBcastByOS", 1, 5);
  EXPECT_EQ(RunKernel("remoteComm", &desc, Ctx()), 5u);  // the library's own code
  EXPECT_EQ(taven_sim::CountLogs("XcolBroadcastByOS failed ret:[5]", taven_sim::kError), 1u);

  desc.opType = 3;
  EXPECT_EQ(RunKernel("remoteComm", &desc, Ctx()), 0u);
  EXPECT_EQ(taven_sim::Calls("XcolGatherByOs").at(0).args,
            (std::vector<int64_t>{Addr(send), 8, 4, Addr(recv), 8, 4, 1, 0x55}));
  EXPECT_EQ(taven_sim::Calls("XcolGatherByOs").at(0).strings, std::vector<std::string>{"grpA"});

  desc.opType = 1;
  EXPECT_EQ(RunKernel("remoteComm", &desc, Ctx()), 21001u);
  EXPECT_EQ(taven_sim::CountLogs("op time is error:1", taven_sim::kError), 1u);
}

// --- blocks at any alignment, read at their listed length ---------------------------------------

TEST_F(LookupKernelTest, BlocksAndOperationRecordsAtOddAddressesAndTheirListedLength) {
  TcoreModel& model = Load();
  EdgeCopies at;
  // A lookup request and its response.
  Mbuf* keys = FromPool(model.inputBufPool);
  Mbuf* values = FromPool(model.outputBufPool);
  Mbuf* keySlot = keys;
  const uint64_t keyList[1] = {AddrOf(&keySlot)};
  LookupRequestInfo request{};
  request.mbufAddrList = AddrOf(keyList);
  xcomm::SetRecvStatusCounts({5});
  xcomm::SetNextRequestHandles({kRequest});
  EXPECT_EQ(RunKernel("getLookupReq", at.Of<16>(request), Ctx()), 0u);
  EXPECT_EQ(HandleOf(keys), kRequest);
  SetHandle(values, kRequest);
  SetShape(values, 0, {3, 4});
  ResponseBlock response(keys, values);
  xcomm::SetNextRequestHandles({kSend});
  EXPECT_EQ(RunKernel("setLookupResp", at.Of<32>(response.info), Ctx()), 0u);
  EXPECT_EQ(taven_sim::CallCount("XcommIsetLookupResponse"), 1u);
  ASSERT_TRUE(WaitUntil([&] { return model.releaseThreadCount.load() == 0; }));

  // An update request and its response.
  Mbuf* slots[2] = {FromPool(model.inputBufPool), FromPool(model.inputBufPool)};
  const uint64_t list[2] = {AddrOf(&slots[0]), AddrOf(&slots[1])};
  UpdateRequestInfo update{};
  update.mbufAddrList = AddrOf(list);
  update.valueDim = 4;
  xcomm::SetRecvStatusCounts({3});
  xcomm::SetRecvValueCounts({12});
  xcomm::SetNextRequestHandles({kRequest});
  EXPECT_EQ(RunKernel("getUpdateReq", at.Of<32>(update), Ctx()), 0u);
  EXPECT_EQ(HandleOf(slots[0]), kRequest);
  UpdateResponseInfo answer{};
  answer.mbufAddrList = AddrOf(list);
  answer.mbufNum = 2;
  xcomm::SetNextRequestHandles({kSend});
  // 20 bytes: the block ends with mbufNum, before the record's tail padding.
  EXPECT_EQ(RunKernel("setUpdateResp", at.Of<20>(answer), Ctx()), 0u);
  EXPECT_EQ(model.inputBufPool.HandedOut(), 0u);

  // Memory for one input and one output.
  Mbuf* taken[2] = {};
  const uint64_t inputs[1] = {AddrOf(&taken[0])};
  const uint64_t outputs[1] = {AddrOf(&taken[1])};
  PrepareMemInfo memory{};
  memory.inputNum = 1;
  memory.outputNum = 1;
  memory.inputMbufAddrs = AddrOf(inputs);
  memory.outputMbufAddrs = AddrOf(outputs);
  RunContext ctx = Ctx();
  EXPECT_EQ(RunKernel("prepareMem", at.Of<48>(memory), ctx), 0u);
  EXPECT_FALSE(ctx.pending);
  EXPECT_NE(taken[0], nullptr);
  EXPECT_NE(taken[1], nullptr);

  // A batch whose operation records lie at an odd address too.
  uint8_t data[2][64] = {};
  const BatchSendRecvOpDesc ops[2] = {Op("grpA", 1, 4, data[0]), Op("grpB", 2, 5, data[1])};
  const void* opCopy = at.Of<2 * 168>(ops);
  BatchSendRecvInfo batch{};
  batch.opDescNum = 2;
  batch.opFlag = -1;
  batch.opDescs = AddrOf(opCopy);
  EXPECT_EQ(RunKernel("batchSend", at.Of<24>(batch), Ctx()), 0u);
  const auto sent = taven_sim::Calls("XcolSendByOS");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].args, (std::vector<int64_t>{Addr(data[1]), 16, 4, 5, 2, -1}));
  EXPECT_EQ(sent[1].strings, std::vector<std::string>{"grpB"});

  // A broadcast.
  uint8_t send[32] = {};
  XcolOpDesc desc{};
  desc.opType = 2;
  desc.opFlag = 0x55;
  std::strcpy(desc.group, "grpA");
  desc.sendBuf = AddrOf(send);
  desc.count = 8;
  desc.dataType = 4;
  desc.root = 1;
  EXPECT_EQ(RunKernel("remoteComm", at.Of<200>(desc), Ctx()), 0u);
  EXPECT_EQ(taven_sim::Calls("XcolBcastByOS").at(0).args, (std::vector<int64_t>{Addr(send), 8, 4, 1, 0x55}));
}

// --- the kernels' own names ------------------------------------------------------------------

// What the helpers of a kernel and of the model's release write carries the
// kernel's or the release's name.
TEST_F(LookupKernelTest, HelperLinesNameTheirOperation) {
  Load();
  // A received request whose key buffer cannot carry the handle.
  Mbuf* keys = taven_sim::esched::MakeMbuf(std::vector<uint8_t>(kBlock, 0), 71);
  const uint64_t list[1] = {AddrOf(&keys)};
  LookupRequestInfo info{};
  info.mbufAddrList = AddrOf(list);
  EXPECT_EQ(RunKernel("getLookupReq", &info, Ctx()), 21003u);
  EXPECT_EQ(SitesOf(taven_sim::kError, "Failed to get customBuf in inputMbuf"),
            std::vector<Site>{(Site{"tcoresd_operator_kernel.cpp", "ModelLookupRequest"})});
  // The destroy aborts the model's outstanding requests before it waits for
  // the runs, and its release aborts them again.
  taven_sim::ResetCaptures();
  Destroy();
  EXPECT_EQ(SitesOf(taven_sim::kInfo, "abort xcomm for tag:9"),
            (std::vector<Site>{Site{"tcoresd_model_load.cpp", "ModelDestroy"},
                               Site{"tcoresd_model_load.cpp", "ReleaseModelResource"}}));
  ASSERT_EQ(halMbufFree(keys), 0);
}

// --- what every kernel checks first --------------------------------------------------------------

TEST_F(LookupKernelTest, MissingModelAndMissingBlock) {
  struct Case {
    const char* kernel;
    uint32_t withoutModel;  // and without a block
  };
  const Case cases[] = {
      {"getLookupReq", 21008},  {"collRecvLookupReq", 21008}, {"setLookupResp", 21008},
      {"collSendLookupResp", 21008}, {"getUpdateReq", 21008}, {"setUpdateResp", 21008},
      {"prepareMem", 21008},    {"batchSend", 21008},         {"batchRecv", 21008},
      {"remoteComm", 21001},
  };
  Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel);
    taven_sim::ResetCaptures();
    EXPECT_EQ(RunKernel(c.kernel, nullptr, Ctx(900)), c.withoutModel);
    EXPECT_EQ(RunKernel(c.kernel, nullptr, Ctx()), 21001u);
  }
  // Without a communicator the receive is not tried.
  Destroy();
  ModelDesc plain(kModel);
  ASSERT_EQ(manager.ModelLoad(plain.Get(), nullptr), 0u);
  Mbuf* keys = taven_sim::esched::MakeMbuf(std::vector<uint8_t>(kBlock, 0), 256);
  const uint64_t list[1] = {AddrOf(&keys)};
  LookupRequestInfo info{};
  info.mbufAddrList = AddrOf(list);
  EXPECT_EQ(RunKernel("getLookupReq", &info, Ctx()), 21008u);
  EXPECT_EQ(taven_sim::CountLogs("null commHandle!", taven_sim::kError), 1u);
  ASSERT_EQ(manager.models[kModel].ModelDestroy(), 0u);
  ASSERT_EQ(halMbufFree(keys), 0);
}

}  // namespace
}  // namespace tcore_test
