// The collective-library loader and its wrappers, the collective set-up of
// configured models and the message-buffer pool. One executable, registered
// once per library variant: no library (NoLibrary.*, MBufferPoolTest.*), the
// complete test build (XcommFull.*) and the partial one (XcommPartial.*).
#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_xcomm_api.h"
#include "taven/hal.h"
#include "taven_sim/esched.h"
#include "taven_sim/xcomm.h"
#include "tcore_model_builder.h"

namespace {

using namespace TcoreSchedule;
using tcore_test::Cfg;
using tcore_test::ModelDesc;
using tcore_test::SyncCfg;

// Every wrapper with null arguments, by the name it binds.
const std::vector<std::pair<std::string, std::function<int32_t()>>>& Wrappers() {
  // Each wrapper is paired with the name it looks up, which is not always its own:
  // StubXcolBroadcastByOS looks up XcolBcastByOS, and StubXcolGatherByOS looks up XcolGatherByOs.
  // The tests compare log lines with these names, so the spelling has to match exactly.
  static const std::vector<std::pair<std::string, std::function<int32_t()>>> wrappers = {
      {"XcommInitCsComm", [] { return StubXcommInitCsComm(nullptr, 0, nullptr, nullptr, nullptr); }},
      {"XcommFinalizeComm", [] { return StubXcommFinalizeComm(nullptr); }},
      {"XcommGetLookupRequest",
       [] { return StubXcommGetLookupRequest(nullptr, 0, 0, 0, nullptr, nullptr, nullptr); }},
      {"XcommIsetLookupResponse",
       [] { return StubXcommIsetLookupResponse(nullptr, 0, 0, nullptr, nullptr, nullptr); }},
      {"XcommWaitSome", [] { return StubXcommWaitSome(0, nullptr, nullptr, nullptr, nullptr); }},
      {"XcommAbortSelf", [] { return StubXcommAbortSelf(nullptr, 0); }},
      {"XsvcServiceCancel", [] { return StubXsvcServiceCancel(nullptr); }},
      {"XsvcCollRecvUpdateRequest",
       [] { return StubXsvcCollRecvUpdateRequest(nullptr, 0, 0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr); }},
      {"XsvcIsendUpdateResponse", [] { return StubXsvcIsendUpdateResponse(nullptr, nullptr, nullptr); }},
      {"XsvcCollRecvLookupRequest",
       [] { return StubXsvcCollRecvLookupRequest(nullptr, 0, 0, 0, nullptr, nullptr, nullptr); }},
      {"XsvcIsendLookupResponse",
       [] { return StubXsvcIsendLookupResponse(nullptr, 0, 0, nullptr, nullptr, nullptr); }},
      {"XcommRegisterMemory", [] { return StubXcommRegisterMemory(nullptr, nullptr, 0); }},
      {"XcommUnregisterMemory", [] { return StubXcommUnregisterMemory(nullptr, nullptr); }},
      {"XcolPrepareStart", [] { return StubXcolPrepareStart(nullptr, nullptr); }},
      {"XcolPrepareQuery", [] { return StubXcolPrepareQuery(nullptr, nullptr); }},
      {"XcolSendByOS", [] { return StubXcolSendByOS(nullptr, 0, 0, 0, 0, "g", 0); }},
      {"XcolReceiveByOS", [] { return StubXcolReceiveByOS(nullptr, 0, 0, 0, 0, "g", 0); }},
      {"XcolInitByRankTable", [] { return StubXcolInitByRankTable("t", 0); }},
      {"XcolDestroy", [] { return StubXcolDestroy(); }},
      {"XcolCreateGroup", [] { return StubXcolCreateGroup("g", 0, nullptr); }},
      {"XcolDestroyGroup", [] { return StubXcolDestroyGroup("g"); }},
      {"XcolBcastByOS", [] { return StubXcolBroadcastByOS(nullptr, 0, 0, 0, "g", 0); }},
      {"XcolGatherByOs", [] { return StubXcolGatherByOS(nullptr, 0, 0, nullptr, 0, 0, 0, "g", 0); }},
  };
  return wrappers;
}

// Base of the three library variants. The library manager is a single shared instance, so bindings
// have to be dropped after each test.
class XcommTest : public tcore_test::ModelTest {
 protected:
  void SetUp() override {
    tcore_test::ModelTest::SetUp();
    taven_sim::xcomm::Reset();
  }
  void TearDown() override {
    // Unloading comes before the base class tears down, so the next test starts without bound
    // names even if this one stopped early.
    XcommSoManager::GetInstance().UnloadSo();
    tcore_test::ModelTest::TearDown();
  }
  // The facade's destroy: the reference given back after a successful
  // destroy.
  void Destroy(uint32_t id) { ASSERT_EQ(manager.models[id].DestroyLoaded(nullptr), 0u); }
};

// --- without libraries ---------------------------------------------------------------

using NoLibrary = XcommTest;

// Both libraries are tried, so a failure to open the first does not keep the second from being
// tried. After that each wrapper answers 21 and writes a single error line with the name it looked
// for.
TEST_F(NoLibrary, EveryWrapperAnswers21) {
  XcommSoManager::GetInstance().LoadSo();
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Failed to dlopen libxcommd.so!", "Failed to dlopen libxcomm.so!"}));
  for (const auto& wrapper : Wrappers()) {
    SCOPED_TRACE(wrapper.first);
    taven_sim::ClearLogs();
    EXPECT_EQ(wrapper.second(), 21);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
              std::vector<std::string>{"Can't get function [" + wrapper.first + "] from xcomm so"});
    // The look-up writes it.
    EXPECT_EQ(tcore_test::SitesOf(taven_sim::kError, "Can't get function"),
              std::vector<tcore_test::Site>{(tcore_test::Site{"tcoresd_xcomm_api.cpp", "GetFunc"})});
  }
  taven_sim::ClearLogs();
  // This helper turns the wrapper's 21 into -1; the original code is found only in the log.
  EXPECT_EQ(SingleXcommWait(nullptr), -1);
  EXPECT_EQ(taven_sim::CountLogs("Fail to call XcommWaitSome, ret is 21", taven_sim::kError), 1u);
  taven_sim::ClearLogs();
  // Unloading when nothing was opened is allowed and reports success for both libraries.
  XcommSoManager::GetInstance().UnloadSo();
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kInfo),
            (std::vector<std::string>{"Unload libxcommd.so success", "Unload libxcomm.so success"}));
}

// The load fails with 21500 because the wrapper's 21 stops the communicator's set-up. Nothing may
// remain of the attempt: no reference, no initialised flag, no communicator, and the slot's status
// is 0.
TEST_F(NoLibrary, ConfiguredLoadTakesNoReference) {
  ModelDesc desc(40);
  const ModelCfgInfo cfg = Cfg(0);
  EXPECT_EQ(manager.ModelLoad(desc.Get(), &cfg), 21500u);
  EXPECT_EQ(taven_sim::CountLogs("InitXcommForEmbedding fail for 21", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::CountLogs("InitXcomm fail", taven_sim::kError), 1u);
  EXPECT_EQ(manager.xcommCommEmbRefs, 0);
  EXPECT_FALSE(manager.xcommEmbInited.load());
  EXPECT_EQ(manager.models[40].status.load(), 0u);
  EXPECT_EQ(manager.GetXcommComm(), nullptr);
  // An unknown model type is a parameter error, 21001, and not the 21500 of a failed set-up.
  const ModelCfgInfo bad = Cfg(3);
  EXPECT_EQ(manager.ModelLoad(desc.Get(), &bad), 21001u);
  EXPECT_EQ(taven_sim::CountLogs("Invalid model type: 3", taven_sim::kError), 1u);
}

// --- the message-buffer pool -------------------------------------------------------------

using MBufferPoolTest = tcore_test::TcoreTest;

// Before Init, Allocate is an error with -1 while UnInit is only a warning and makes no delete
// call, so tearing down a pool that was never set up is allowed.
TEST_F(MBufferPoolTest, NotInitialised) {
  MBufferPool pool;
  Mbuf* mbuf = nullptr;
  EXPECT_EQ(pool.Allocate(&mbuf), -1);
  pool.UnInit();
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"mbufferPool has not been initialized yet!"});
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn),
            std::vector<std::string>{"mbufferPool has not been initialized yet!"});
  EXPECT_EQ(taven_sim::CallCount("halBuffDeletePool"), 0u);
  taven_sim::ClearLogs();
  // The driver's code 3 comes back from Init unchanged, and the pool still counts as not
  // initialised.
  taven_sim::FailCalls("halBuffCreatePool", 1, 3);
  EXPECT_EQ(pool.Init(2, 64), 3);
  EXPECT_EQ(ovra_test::LogMessages(), std::vector<std::string>{"Fail to create pool, ret is 3"});
  EXPECT_FALSE(pool.Initialised());
}

// Follows one pool of three blocks of 128 bytes through exhaustion, a foreign buffer, a partly
// failed FreeAll and a failed delete.
TEST_F(MBufferPoolTest, AllocateFreeAndFreeAll) {
  MBufferPool pool;
  ASSERT_EQ(pool.Init(3, 128), 0);
  const auto create = taven_sim::Calls("halBuffCreatePool");
  ASSERT_EQ(create.size(), 1u);
  // The driver must get 192 bytes that are zero except for three 32-bit words from offset 8 on:
  // block size 128, block count 3, and 32. Comparing all bytes also catches a word set by mistake
  // elsewhere.
  std::vector<uint8_t> attr(192, 0);
  const uint32_t fields[3] = {128, 3, 32};
  std::memcpy(attr.data() + 8, fields, sizeof(fields));
  EXPECT_EQ(create[0].bytes, attr);
  Mbuf* bufs[4] = {};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(pool.Allocate(&bufs[i]), 0);
  EXPECT_EQ(pool.Allocate(&bufs[3]), DRV_ERROR_OUT_OF_MEMORY);  // every block is out
  EXPECT_EQ(taven_sim::CountLogs("Fail to allocate, ret is 6", taven_sim::kError), 1u);
  // A buffer the pool did not hand out is freed and leaves the set alone.
  Mbuf* foreign = nullptr;
  // Comes straight from the driver, so the pool has no record of it. Free still returns 0, and the
  // number handed out stays at 3.
  ASSERT_EQ(halMbufAllocEx(16, 64, 0, 0, &foreign), 0);
  EXPECT_EQ(pool.Free(foreign), 0);
  EXPECT_EQ(pool.HandedOut(), 3u);
  // The second free of three fails: the first is gone, the others stay.
  taven_sim::FailCalls("halMbufFree", 1, 5, 1);
  // FreeAll stops at the failing free and returns its code. Of three buffers one is released, and
  // the other two remain both in the set and alive, so a second FreeAll can finish the work.
  EXPECT_EQ(pool.FreeAll(), 5);
  EXPECT_EQ(pool.HandedOut(), 2u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 2u);
  EXPECT_EQ(pool.FreeAll(), 0);
  EXPECT_EQ(pool.HandedOut(), 0u);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
  // The delete fails once with 4. Had the pool dropped its handle then, the second UnInit could
  // not delete it and the live pool count would stay at 1.
  taven_sim::FailCalls("halBuffDeletePool", 1, 4);
  pool.UnInit();
  EXPECT_TRUE(pool.Initialised());  // a failed delete keeps the handle
  pool.UnInit();
  EXPECT_FALSE(pool.Initialised());
  EXPECT_EQ(taven_sim::esched::LivePoolCount(), 0u);
}

// --- the complete libraries ----------------------------------------------------------------

using XcommFull = XcommTest;

// Loads and destroys the same slot with each mix of pools and checks that the destroy leaves no
// pool, buffer or reference.
TEST_F(XcommFull, PoolsOfAnEmbeddingModel) {
  struct Case {
    const char* name;
    ModelCfgInfo cfg;
    bool input;
    bool output;
  };
  // After the model type, Cfg takes the count and block size of the input pool, then those of the
  // output pool. The count decides: with 0 blocks of 64 bytes no input pool is made, although a
  // size is given.
  const Case cases[] = {
      {"no pools", Cfg(0), false, false},
      {"input count 0 with a block size", Cfg(0, 0, 64, 2, 128), false, true},
      {"output count 0 with a block size", Cfg(0, 2, 64, 0, 128), true, false},
      {"both", Cfg(0, 2, 64, 2, 128), true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The abort call is read at index 0 below, which is this row's call only if the earlier ones
    // are cleared.
    taven_sim::ResetCaptures();
    ModelDesc desc(41);
    ASSERT_EQ(manager.ModelLoad(desc.Get(), &c.cfg), 0u);
    TcoreModel& model = manager.models[41];
    EXPECT_EQ(model.inputBufPool.Initialised(), c.input);
    EXPECT_EQ(model.outputBufPool.Initialised(), c.output);
    EXPECT_EQ(model.xcommTag, 9u);
    // Here 0 stands for a slot that holds an embedding reference and 2 for one that holds none,
    // the value found after the destroy.
    EXPECT_EQ(model.xcommInitType, 0u);
    Mbuf* mbuf = nullptr;
    // One buffer is left allocated on purpose: the destroy has to release handed-out buffers too,
    // which the live buffer count of 0 confirms.
    if (c.input) ASSERT_EQ(model.inputBufPool.Allocate(&mbuf), 0);
    Destroy(41);
    EXPECT_FALSE(model.inputBufPool.Initialised() || model.outputBufPool.Initialised());
    EXPECT_EQ(model.xcommInitType, 2u);
    EXPECT_EQ(taven_sim::esched::LivePoolCount(), 0u);
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
    // The destroy aborts the model's own traffic: the arguments are the communicator handle 0x1000
    // and the tag 9 seen after the load.
    EXPECT_EQ(taven_sim::Calls("XcommAbortSelf").at(0).args, (std::vector<int64_t>{0x1000, 9}));
    EXPECT_EQ(manager.xcommCommEmbRefs, 0);
  }
  // A configuration-less load of the same slot gives back nothing.
  ModelDesc desc(41);
  // The slot was used with a configuration before. Without one, the load must not inherit the
  // earlier set-up type, or a later destroy would give back a reference that was never taken.
  ASSERT_EQ(manager.ModelLoad(desc.Get(), nullptr), 0u);
  EXPECT_EQ(manager.models[41].xcommInitType, 2u);
}

TEST_F(XcommFull, FailingOutputPoolGivesEverythingBack) {
  ModelDesc desc(42);
  const ModelCfgInfo cfg = Cfg(0, 2, 64, 2, 128);
  // The first pool creation passes and the second answers 3. The input pool is made first, so it
  // exists when the output pool fails.
  taven_sim::FailCalls("halBuffCreatePool", 1, 3, 1);
  EXPECT_EQ(manager.ModelLoad(desc.Get(), &cfg), 21008u);
  // The lines run from the inside out, and the driver's 3 becomes 21008 only at the load's level.
  // The group line belongs to the communicator's set-up and does not fail the load.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Group info size[0] is invalid",  // the process is in no group
                                      "Fail to create pool, ret is 3", "Fail to init outputBufPool for 42",
                                      "InitBufPoll fail for model[42], ret is 3",
                                      "Model[42] load cfg failed, ret[21008]."}));
  // The one delete is for the input pool, which had been created before the failure.
  EXPECT_EQ(taven_sim::CallCount("halBuffDeletePool"), 1u);
  EXPECT_EQ(taven_sim::esched::LivePoolCount(), 0u);
  EXPECT_EQ(manager.models[42].status.load(), 0u);
  // The reference taken for the load was given back and the libraries closed.
  EXPECT_EQ(manager.xcommCommEmbRefs, 0);
  EXPECT_FALSE(manager.xcommEmbInited.load());
  // 21 is the answer of a wrapper without a bound name, so it shows that the libraries are closed.
  EXPECT_EQ(StubXcolDestroy(), 21);
}

// The first load sets the communicator up and the second only adds a reference; the last destroy
// takes it down.
TEST_F(XcommFull, TwoEmbeddingModelsShareOneCommunicator) {
  std::vector<uint8_t> groups = taven_sim::esched::GroupQueryEntry("grpA", 0xF);
  const std::vector<uint8_t> second = taven_sim::esched::GroupQueryEntry("grpB", 0xF);
  groups.insert(groups.end(), second.begin(), second.end());  // 72 bytes: two groups
  taven_sim::esched::SetGroupQueryReply(groups);
  // Two addresses in grpA and one in grpB make three memory registrations, and later three
  // removals.
  taven_sim::esched::SetGroupAddresses("grpA", 0, {0x10000, 0x20000});
  taven_sim::esched::SetGroupAddresses("grpB", 0, {0x30000});
  ModelDesc first(43);
  ModelDesc other(44);
  const ModelCfgInfo cfg = Cfg(0);
  ASSERT_EQ(manager.ModelLoad(first.Get(), &cfg), 0u);
  ASSERT_EQ(manager.ModelLoad(other.Get(), &cfg), 0u);
  // Still one after two loads: the second model found the communicator ready.
  EXPECT_EQ(taven_sim::CallCount("XcommInitCsComm"), 1u);
  const auto init = taven_sim::Calls("XcommInitCsComm");
  EXPECT_EQ(init.at(0).strings, (std::vector<std::string>{"rank-table", "role-table"}));
  std::vector<std::vector<int64_t>> registered;
  for (const auto& call : taven_sim::Calls("XcommRegisterMemory")) registered.push_back(call.args);
  // Each address is registered with the communicator 0x1000 and a length of 5368709120 bytes,
  // which is 5 * 1024 * 1024 * 1024. The order follows the groups and the addresses inside them.
  EXPECT_EQ(registered, (std::vector<std::vector<int64_t>>{{0x1000, 0x10000, 5368709120LL},
                                                           {0x1000, 0x20000, 5368709120LL},
                                                           {0x1000, 0x30000, 5368709120LL}}));
  EXPECT_EQ(manager.xcommCommEmbRefs, 2);
  ASSERT_NE(manager.GetXcommComm(), nullptr);
  EXPECT_EQ(*manager.GetXcommComm(), reinterpret_cast<void*>(0x1000));
  taven_sim::ClearLogs();
  // The count goes from 2 to 1, so the communicator must survive: the log gives the remaining
  // references, and no finalise call is made.
  Destroy(43);
  EXPECT_EQ(taven_sim::CountLogs("No need to finalize xcomm, xcommCommEmbRefs[1], xcommCommSyncRefs[0]",
                                 taven_sim::kInfo),
            1u);
  EXPECT_EQ(taven_sim::CallCount("XcommFinalizeComm"), 0u);
  // The last reference is gone: the memory is unregistered, the communicator finalised once, and
  // the libraries are closed.
  Destroy(44);
  EXPECT_EQ(taven_sim::CallCount("XcommUnregisterMemory"), 3u);
  EXPECT_EQ(taven_sim::CallCount("XcommFinalizeComm"), 1u);
  EXPECT_EQ(taven_sim::CountLogs("Unload libxcommd.so success", taven_sim::kInfo), 1u);
  EXPECT_EQ(StubXcommAbortSelf(nullptr, 0), 21);  // unloaded
}

// Two groups take 72 bytes, so one entry is 36 and a reply of 40 is no whole number of entries.
// The fault is logged and no memory is registered, yet the load succeeds.
TEST_F(XcommFull, GroupQueryOfAnInvalidSize) {
  taven_sim::esched::SetGroupQueryReply(std::vector<uint8_t>(40, 1));
  ModelDesc desc(45);
  const ModelCfgInfo cfg = Cfg(0);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), &cfg), 0u);
  EXPECT_EQ(taven_sim::CountLogs("Group info size[40] is invalid", taven_sim::kError), 1u);
  EXPECT_EQ(taven_sim::CallCount("XcommRegisterMemory"), 0u);
  Destroy(45);
}

// The libraries must be loaded first, since an unbound wrapper would answer 21 and none of the
// rows would reach the checks meant here.
TEST_F(XcommFull, SingleWait) {
  XcommSoManager::GetInstance().LoadSo();
  struct Case {
    int status;  // XcommWaitSome's answer
    taven_sim::xcomm::WaitSomeAnswer answer;
    int32_t expected;
    const char* error;
  };
  // Statuses 0 and 20 both lead on to the completion data, which must show one finished request,
  // index 0 and no error. With status 4 the same good data does not help: the call fails at once
  // and reports the status.
  const Case cases[] = {
      {20, {1, 0, 0}, 0, nullptr},
      {0, {1, 0, 0}, 0, nullptr},
      {0, {0, 0, 0}, -1, "Something returned by XcommWaitSome is illegal, compCount[0], compIndices[0], status_error[0]"},
      {0, {1, 0, 3}, -1, "Something returned by XcommWaitSome is illegal, compCount[1], compIndices[0], status_error[3]"},
      {4, {1, 0, 0}, -1, "Fail to call XcommWaitSome, ret is 4"},
  };
  for (const Case& c : cases) {
    taven_sim::ClearLogs();
    taven_sim::xcomm::SetWaitSomeAnswer(c.answer);
    if (c.status != 0) taven_sim::FailCalls("XcommWaitSome", 1, c.status);
    EXPECT_EQ(SingleXcommWait(reinterpret_cast<void*>(0x77)), c.expected);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
              c.error == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.error});
  }
  // The wait is for exactly one request, and the handle passed in, 0x77, reaches the library
  // unchanged.
  EXPECT_EQ(taven_sim::Calls("XcommWaitSome").back().args, (std::vector<int64_t>{1, 0x77}));
}

// Operations are prepared one after the other: start, then query until the status is 0. A status
// of 1 means still in progress and leads to another query after a pause.
TEST_F(XcommFull, PrepareXcommLinkPollsUntilDone) {
  XcommSoManager::GetInstance().LoadSo();
  SyncCfg sync;
  TcoreModel& model = manager.models[903];
  taven_sim::xcomm::SetPrepareQueryStatuses({1, 1, 0});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(model.PrepareXcommLink(sync.cfg), 0u);
  // The two in-progress answers cost two pauses, together at least 40 ms. Only a lower bound is
  // checked, because a sleep may last longer than asked.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(taven_sim::CallCount("XcolPrepareStart"), 2u);
  EXPECT_EQ(taven_sim::CallCount("XcolPrepareQuery"), 4u);  // 1, 1, 0, then the second request's 0
  // Index 1 is the second operation's start, which carries its own group name, g1.
  EXPECT_EQ(taven_sim::Calls("XcolPrepareStart").at(1).strings, std::vector<std::string>{"g1"});
  EXPECT_EQ(taven_sim::CountLogs("PrepareStart finished", taven_sim::kEvent), 1u);

  struct Case {
    const char* name;
    std::function<void(SyncCfg&)> shape;
    uint32_t expected;
    const char* error;
  };
  // A status of 2 and a failed query end the same way, with 21500 and the same line. In the
  // "failed start" row the first operation is prepared and only the second start fails. The last
  // two rows spoil the configuration itself and give 21001.
  const Case cases[] = {
      {"failed status", [](SyncCfg&) { taven_sim::xcomm::SetPrepareQueryStatuses({1, 2}); }, 21500,
       "StubXcolPrepareQuery fail"},
      {"failed query", [](SyncCfg&) { taven_sim::FailCalls("XcolPrepareQuery", 1, 8); }, 21500,
       "StubXcolPrepareQuery fail"},
      {"failed start", [](SyncCfg&) { taven_sim::FailCalls("XcolPrepareStart", 1, 8, 1); }, 21500,
       "StubXcolPrepareStart fail, ret is 8"},
      {"no operations", [](SyncCfg& s) { s.cfg.commOps = 0; }, 21001, "Null commops"},
      {"empty list", [](SyncCfg& s) { std::memset(s.opList + 8, 0, 4); }, 21001, "Empty opList"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // A new configuration for each row, because some rows change it and the change must not reach
    // the next one.
    SyncCfg s;
    c.shape(s);
    EXPECT_EQ(model.PrepareXcommLink(s.cfg), c.expected);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError), std::vector<std::string>{c.error});
  }
}

// Operations that stay "in progress" hold the load (and its operate mutex)
// only up to the preparation's bound: one error line and the load's failure.
// The bound comes from TCORE_XCOMM_PREPARE_TIMEOUT_MS; a value that is no
// time in milliseconds leaves the default with a warning.
TEST_F(XcommFull, PrepareXcommLinkGivesUpAtItsBound) {
  XcommSoManager::GetInstance().LoadSo();
  TcoreModel& model = manager.models[903];
  SyncCfg sync;
  setenv("TCORE_XCOMM_PREPARE_TIMEOUT_MS", "100", 1);
  // Far more in-progress answers than can be used up within the bound, so the call can end only by
  // giving up or through the rescue thread below.
  taven_sim::xcomm::SetPrepareQueryStatuses(std::vector<int32_t>(100000, 1));
  // Should the wait not end, the library finishes after 5 s and the checks
  // below fail instead of the test hanging.
  std::atomic<bool> returned{false};
  std::thread rescue([&returned] {
    for (int i = 0; i < 5000 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    taven_sim::xcomm::SetPrepareQueryStatuses({});
  });
  const auto start = std::chrono::steady_clock::now();
  const uint32_t ret = model.PrepareXcommLink(sync.cfg);
  const auto took = std::chrono::steady_clock::now() - start;
  // Lets the rescue thread leave its loop early. It has to be joined before the test goes on,
  // since it resets the query statuses that the later part sets again.
  returned = true;
  rescue.join();
  EXPECT_EQ(ret, 21500u);
  // At least the 100 ms of the bound, and well under the 5 s after which the rescue thread would
  // step in, so a rescued call cannot pass as one that gave up.
  EXPECT_GE(took, std::chrono::milliseconds(100));
  EXPECT_LT(took, std::chrono::seconds(3));
  // The first operation never finished, so the line names operation 0 of the 2, and the second is
  // not reached.
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            std::vector<std::string>{"PrepareXcommLink given up after 100 ms, operation[0] of 2 not prepared."});
  EXPECT_EQ(taven_sim::CountLogs("PrepareStart finished"), 0u);

  // Covers an empty text, zero, letters, trailing characters, the first number above 2147483647
  // and one too large for 64 bits. Each is refused as a whole: "12x" does not become 12. The
  // variable is read anew at each call, so the values take effect without a reload.
  for (const char* bad : {"", "0", "abc", "12x", "2147483648", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    taven_sim::ResetCaptures();
    setenv("TCORE_XCOMM_PREPARE_TIMEOUT_MS", bad, 1);
    // One in-progress answer and then success, so the call ends quickly although the default bound
    // of 120000 ms applies.
    taven_sim::xcomm::SetPrepareQueryStatuses({1, 0});
    EXPECT_EQ(model.PrepareXcommLink(sync.cfg), 0u);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn),
              std::vector<std::string>{std::string("TCORE_XCOMM_PREPARE_TIMEOUT_MS[") + bad +
                                       "] is not a time of 1 to 2147483647 ms, 120000 ms is used."});
  }
  // Left set, the variable would change the bound for later tests in the same process.
  unsetenv("TCORE_XCOMM_PREPARE_TIMEOUT_MS");
}

// Models with synchronising operations use a set-up and a reference count of their own, separate
// from those of embedding models.
TEST_F(XcommFull, SyncEventModelGroups) {
  SyncCfg sync;
  ModelDesc desc(46);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), &sync.cfg), 0u);
  EXPECT_EQ(taven_sim::Calls("XcolInitByRankTable").at(0).args, std::vector<int64_t>{1});
  // The names are collected from the operations in list order, and the slot keeps them because the
  // destroy has to remove each group again.
  EXPECT_EQ(manager.models[46].groupNames, (std::vector<std::string>{"g0", "g1"}));
  EXPECT_EQ(taven_sim::Calls("XcolCreateGroup").at(1).args, (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(manager.xcommCommSyncRefs, 1);
  // This kind of set-up provides no communicator, so the getter stays null although a reference is
  // held.
  EXPECT_EQ(manager.GetXcommComm(), nullptr);
  Destroy(46);
  std::vector<std::string> destroyed;
  for (const auto& call : taven_sim::Calls("XcolDestroyGroup")) destroyed.push_back(call.strings.at(0));
  EXPECT_EQ(destroyed, (std::vector<std::string>{"g0", "g1"}));
  // The only reference was this model's, so its destroy also ends the collective set-up, after
  // both groups have been removed.
  EXPECT_EQ(taven_sim::CallCount("XcolDestroy"), 1u);
  EXPECT_FALSE(manager.xcommSyncInited.load());
  // A failing group: the groups created before stay until destroy.
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("XcolCreateGroup", 1, 6, 1);
  EXPECT_EQ(manager.ModelLoad(desc.Get(), &sync.cfg), 21500u);
  EXPECT_EQ(taven_sim::CountLogs("StubXcolCreateGroup fail, ret is 6", taven_sim::kError), 1u);
  // g1 failed, so only g0 exists and needs removing; a second destroy call would name a group that
  // was never created.
  EXPECT_EQ(taven_sim::CallCount("XcolDestroyGroup"), 1u);  // the rollback's destroy
  EXPECT_EQ(manager.xcommCommSyncRefs, 0);
}

// A stop gives every slot's reference up with the slots: after a new start,
// a configured load opens the libraries and sets the communicator up again.
TEST_F(XcommFull, AConfiguredLoadAfterAStopSetsTheCollectiveUpAgain) {
  // One model of each kind, so that both reference counts and both set-ups are covered.
  ModelDesc embedding(47);
  ModelDesc syncEvent(48);
  const ModelCfgInfo cfg = Cfg(0);
  SyncCfg sync;
  ASSERT_EQ(manager.ModelLoad(embedding.Get(), &cfg), 0u);
  ASSERT_EQ(manager.ModelLoad(syncEvent.Get(), &sync.cfg), 0u);
  // The models are not destroyed one by one. If Exit cleared the slots but kept the counts, the
  // next load would take the set-up for done and skip it.
  EXPECT_EQ(manager.Exit(), 0u);
  EXPECT_EQ(manager.xcommCommEmbRefs, 0);
  EXPECT_EQ(manager.xcommCommSyncRefs, 0);
  // Clears the calls of the first round, so the counts of 1 below belong to the set-up after the
  // stop.
  taven_sim::ResetCaptures();
  ASSERT_EQ(manager.ModelLoad(embedding.Get(), &cfg), 0u);
  ASSERT_EQ(manager.ModelLoad(syncEvent.Get(), &sync.cfg), 0u);
  EXPECT_EQ(taven_sim::CallCount("XcommInitCsComm"), 1u);
  EXPECT_EQ(taven_sim::CallCount("XcolInitByRankTable"), 1u);
  EXPECT_NE(manager.GetXcommComm(), nullptr);
  // It is 1 and not 2: the reference from before the stop was not carried over.
  EXPECT_EQ(manager.xcommCommEmbRefs, 1);
  Destroy(47);
  Destroy(48);
}

// GetFunc answers from the binding in force, by the exact name.
TEST_F(XcommFull, GetFuncAnswersTheBoundAddressOrNull) {
  XcommSoManager& libraries = XcommSoManager::GetInstance();
  libraries.LoadSo();
  // With RTLD_NOLOAD nothing is opened here; a handle comes back only if LoadSo already brought
  // the library in. The handle still counts as a reference of its own and is closed at the end.
  void* const xcomm = dlopen("libxcomm.so", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(xcomm, nullptr);
  taven_sim::ClearLogs();
  // Comparing with dlsym shows that the real address was bound and not merely something that is
  // not null.
  EXPECT_EQ(libraries.GetFunc("XcolSendByOS"), dlsym(xcomm, "XcolSendByOS"));
  EXPECT_NE(libraries.GetFunc("XcolSendByOS"), nullptr);
  EXPECT_TRUE(ovra_test::LogMessages(taven_sim::kError).empty());
  // The first name differs from a bound one only in the case of its last letter, and the second is
  // the wrapper's spelling instead of XcolBcastByOS. Neither may match, nor may the empty name.
  for (const char* name : {"XcolSendByOs", "XcolBroadcastByOS", ""}) {
    SCOPED_TRACE(name);
    taven_sim::ClearLogs();
    EXPECT_EQ(libraries.GetFunc(name), nullptr);
    EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
              std::vector<std::string>{std::string("Can't get function [") + name + "] from xcomm so"});
    EXPECT_EQ(tcore_test::SitesOf(taven_sim::kError, "Can't get function"),
              std::vector<tcore_test::Site>{(tcore_test::Site{"tcoresd_xcomm_api.cpp", "GetFunc"})});
  }
  // Unloaded, nothing is bound any more.
  libraries.UnloadSo();
  // The handle taken by this test still keeps the library in memory, so a null answer shows that
  // GetFunc relies on the binding and does not search the process.
  EXPECT_EQ(libraries.GetFunc("XcolSendByOS"), nullptr);
  (void)dlclose(xcomm);
}

// The model is still loaded when the stop comes, so Exit itself must finalise the communicator and
// then unload; the answer 21 shows that the name is no longer bound.
TEST_F(XcommFull, ExitFinalisesAndUnloads) {
  ModelDesc desc(47);
  const ModelCfgInfo cfg = Cfg(0);
  ASSERT_EQ(manager.ModelLoad(desc.Get(), &cfg), 0u);
  EXPECT_EQ(manager.Exit(), 0u);
  EXPECT_EQ(taven_sim::CallCount("XcommFinalizeComm"), 1u);
  EXPECT_FALSE(manager.xcommEmbInited.load());
  EXPECT_EQ(StubXcommFinalizeComm(nullptr), 21);
}

// A stop's unload is ordered against a load of the libraries under way:
// the load runs whole first, and the stop then finalises what it set up and
// unloads both libraries, so that no name and no set-up is left. The load
// waits inside the communicator's set-up while the stop comes.
TEST_F(XcommFull, AStopUnloadsOnlyAfterALoadUnderWay) {
  const ModelCfgInfo cfg = Cfg(0);
  // The load thread is held inside this call until it is released, which keeps the set-up half
  // done for as long as the test needs.
  taven_sim::BlockCalls("XcommInitCsComm");
  XcommInitType type = XCOMM_INIT_NONE;
  // InitXcomm is called directly, without a model slot, so the outcome depends only on the order
  // between the set-up and the stop.
  std::thread load([&]() { EXPECT_EQ(manager.InitXcomm(cfg, type), 0u); });
  // Waits until the load is known to be inside the blocked call. The stop must not start earlier,
  // or it could simply run first. The loop is limited so that a load that never gets there fails
  // the check instead of hanging.
  for (int i = 0; i < 5000 && taven_sim::CallCount("XcommInitCsComm") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(taven_sim::CallCount("XcommInitCsComm"), 1u);
  std::atomic<bool> stopped{false};
  std::thread stop([&]() {
    EXPECT_EQ(manager.Exit(), 0u);
    stopped = true;
  });
  // Time enough for the stop to overtake the load if nothing ordered them.
  for (int i = 0; i < 300 && !stopped.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The stop has to be waiting here; if it had finished, it would have unloaded the libraries
  // under the load that is still using them.
  EXPECT_FALSE(stopped.load());
  // Release comes before the joins, since neither thread can finish while the call is blocked.
  taven_sim::Release("XcommInitCsComm");
  load.join();
  stop.join();
  // The type shows that the load ran to its end, and the single finalise call that the stop then
  // undid a complete set-up.
  EXPECT_EQ(type, XCOMM_INIT_EMBEDDING);
  EXPECT_EQ(taven_sim::CallCount("XcommFinalizeComm"), 1u);
  EXPECT_FALSE(manager.xcommEmbInited.load());
  EXPECT_EQ(manager.GetXcommComm(), nullptr);
  EXPECT_EQ(XcommSoManager::GetInstance().Current(), nullptr);
  // The load took a reference that no model gives back, so the stop has to clear it.
  EXPECT_EQ(manager.xcommCommEmbRefs, 0);
}

// --- the partial libraries --------------------------------------------------------------------

using XcommPartial = XcommTest;

// Four names are missing from this build. Each gives one error line, but the load goes on to the
// other names and the library still counts as loaded.
TEST_F(XcommPartial, RenamedNamesStayUnbound) {
  XcommSoManager::GetInstance().LoadSo();
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"Failed to get function [XsvcServiceCancel]",
                                      "Failed to get function [XcolSendByOS]",
                                      "Failed to get function [XcolGatherByOs]",
                                      "Failed to get function [XcolBcastByOS]"}));
  EXPECT_EQ(taven_sim::CountLogs("Load libxcomm.so success", taven_sim::kInfo), 1u);
  for (const auto& wrapper : Wrappers()) {
    SCOPED_TRACE(wrapper.first);
    // Only the missing names answer 21. The others reach the library and return 0, so one unbound
    // name does not disable its neighbours.
    const bool missing = wrapper.first == "XsvcServiceCancel" || wrapper.first == "XcolSendByOS" ||
                         wrapper.first == "XcolGatherByOs" || wrapper.first == "XcolBcastByOS";
    EXPECT_EQ(wrapper.second(), missing ? 21 : 0);
  }
  EXPECT_EQ(taven_sim::CallCount("XcolBcastByOS"), 0u);
  XcommSoManager::GetInstance().LoadSo();  // an open library stays as it is
  // The second load finds the library open and does not bind it again.
  EXPECT_EQ(taven_sim::CountLogs("Already load libxcomm.so", taven_sim::kInfo), 1u);
}

}  // namespace
