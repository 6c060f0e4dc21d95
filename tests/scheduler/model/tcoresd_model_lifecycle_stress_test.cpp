// The whole-model operations of an embedding model over the complete test
// build of the collective libraries, against runs and memory-release threads
// that are inside the libraries: an execute's reset meeting an abort, a
// destroy or a stop (the pools give every buffer back once), a configured
// load rolled back beside a model serving under the slot's old tag (no
// collective abort), two destroys of one load, a serving run blocked in a
// receive that only an abort ends (also one that enters the receive after
// the first abort), a release that fails part-way, a release thread that
// begins its wait after an abort, and a sync-event load preparing its links
// when a stop comes. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/tcore_status.h"
#include "events/tcoresd_interface_process.h"
#include "hang_guard.h"
#include "managers/tcoresd_xcomm_api.h"
#include "taven_sim/xcomm.h"
#include "tcore_exec_support.h"

namespace tcore_test {
namespace {

using namespace TcoreSchedule;
namespace xcomm = taven_sim::xcomm;

constexpr uint32_t kModel = 3;
constexpr uint32_t kStream = 6;
constexpr uint64_t kBlock = 1024 + 64;
constexpr auto kBound = std::chrono::seconds(20);

class ModelLifecycleStress : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    xcomm::Reset();
  }
  void TearDown() override {
    xcomm::Reset();  // lets go whatever a failed case left blocked
    EXPECT_TRUE(WaitUntil([this] { return manager.models[kModel].releaseThreadCount.load() == 0; }));
    if (manager.GetModel(kModel) != nullptr) EXPECT_EQ(manager.models[kModel].DestroyLoaded(nullptr), 0u);
    XcommSoManager::GetInstance().UnloadSo();
    ModelTest::TearDown();
  }
  // An embedding model with pools whose head stream runs `tasks`, with the
  // collective tag `tag`.
  TcoreModel& Load(std::vector<tagTcoreTaskInfo> tasks, uint32_t tag = 9) {
    desc_.reset(new ModelDesc(kModel));
    desc_->info.tsId = 0;
    desc_->tasks = std::move(tasks);
    ModelCfgInfo cfg = Cfg(0, 4, kBlock, 4, kBlock);
    cfg.tagId = tag;
    EXPECT_EQ(manager.ModelLoad(desc_->Get(), &cfg), 0u);
    return manager.models[kModel];
  }
  // A serving run of a model of tag `tag`, waiting in a receive that only
  // an abort ends; `keys` is its request buffer.
  std::thread Serve(uint32_t tag, Mbuf*& keys, LookupRequestInfo& info, uint64_t (&list)[1]) {
    keys = taven_sim::esched::MakeMbuf(std::vector<uint8_t>(kBlock, 0), 256);
    list[0] = AddrOf(&keys);
    info = LookupRequestInfo{};
    info.mbufAddrList = AddrOf(list);
    TcoreModel& model = Load({ModelDesc::Task(1, kStream, "getLookupReq", AddrOf(&info))}, tag);
    xcomm::BlockReceivesUntilAbort(1);
    std::thread run([&model] { EXPECT_EQ(model.ModelExecute(), 0u); });
    EXPECT_TRUE(WaitUntil([] { return xcomm::BlockedReceives() == 1; }));
    return run;
  }
  // A lookup answered from the pools, whose release thread stays in its
  // wait as the library is scripted to keep it.
  void StartReleaseThread(TcoreModel& model) {
    Mbuf* keys = nullptr;
    Mbuf* values = nullptr;
    ASSERT_EQ(model.inputBufPool.Allocate(&keys), 0);
    ASSERT_EQ(model.outputBufPool.Allocate(&values), 0);
    ASSERT_EQ(RunLookupResponse(keys, values, KernelCtx(kModel, kStream)), 0u);
    // Recorded as it enters the library, before any scripted wait.
    ASSERT_TRUE(WaitUntil([] { return !taven_sim::Calls("XcommWaitSome").empty(); }));
  }
  static uint32_t FacadeDestroy() { return TcoreScheduleInterface::GetInstance().Destroy(kModel); }
  std::unique_ptr<ModelDesc> desc_;
};

// An execute passes its status check and meets an abort, a destroy or a
// stop: both release the model, the reset under the write lock and the other
// one too, one after the other. The execute's reset is held in its first
// collective abort, before it asks for the write lock, until the other
// release is inside its wait for the release thread; the first pool buffer
// freed after that thread is then delayed, so that a release running beside
// the other would copy the same handed-out set. Buffers handed out by the
// pools go back once, and none is left.
TEST_F(ModelLifecycleStress, AnExecutesResetAndAnotherReleaseNeverOverlap) {
  ovra_test::HangGuard guard(kBound * 3, "releases against an execute's reset");
  struct Case {
    const char* name;
    std::function<uint32_t(TcoreModel&)> release;
  };
  const Case cases[] = {
      {"abort", [](TcoreModel& m) { return m.ModelAbort(); }},
      {"destroy", [](TcoreModel&) { return FacadeDestroy(); }},
      {"stop", [this](TcoreModel&) { return manager.Exit(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TcoreModel& model = Load({LibTask(1, kStream, "opA")});
    Mbuf* handedOut[2] = {};
    ASSERT_EQ(model.inputBufPool.Allocate(&handedOut[0]), 0);
    ASSERT_EQ(model.outputBufPool.Allocate(&handedOut[1]), 0);
    // The release thread keeps each release in its wait for threads.
    taven_sim::InjectFault("XcommWaitSome", taven_sim::Fault{1, 0, 0, false, 1200, false});
    StartReleaseThread(model);
    taven_sim::ClearLogs();
    taven_sim::ResetCallCounts();
    taven_sim::BlockCalls("XcommAbortSelf");
    // The release thread frees its value buffer first; the next free, the
    // first of a release's pools, sleeps.
    taven_sim::InjectFault("halMbufFree", taven_sim::Fault{1, 1, 0, false, 1500, false});
    std::atomic<uint32_t> executed{1};
    std::thread execute([&] { executed = model.ModelExecute(); });
    ASSERT_TRUE(WaitUntil([] { return taven_sim::CallCount("XcommAbortSelf") == 1; }));
    std::atomic<uint32_t> released{1};
    std::thread release([&] { released = c.release(model); });
    ASSERT_TRUE(taven_sim::WaitForLog("Model[3] WaitReleaseThreadsFinish begin", 5000));
    taven_sim::Release("XcommAbortSelf");
    execute.join();
    release.join();
    EXPECT_EQ(released.load(), 0u);
    EXPECT_TRUE(executed.load() == 0u || executed.load() == 21103u || executed.load() == 21101u) << executed.load();
    EXPECT_EQ(taven_sim::CountLogs("Fail to free", taven_sim::kError), 0u);
    if (manager.GetModel(kModel) != nullptr) ASSERT_EQ(model.DestroyLoaded(nullptr), 0u);
    EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
    EXPECT_EQ(taven_sim::esched::LivePoolCount(), 0u);
  }
}

// A configured embedding load whose pools the driver refuses is rolled back
// while a model of the tag the slot's last load had (0 on a slot never
// loaded) waits in its receive: the rollback sends no collective abort, and
// the receive stays.
TEST_F(ModelLifecycleStress, AFailedConfiguredLoadAbortsNoOtherModelsRequests) {
  ovra_test::HangGuard guard(kBound, "a failed configured load beside a serving model");
  constexpr uint32_t kFailing = 7;
  struct Case {
    const char* name;
    bool loadedBefore;
    uint32_t tag;
  };
  const Case cases[] = {{"a slot never loaded", false, 0}, {"a slot loaded before", true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xcomm::Reset();
    ModelDesc failing(kFailing);
    ModelCfgInfo cfg = Cfg(0, 4, kBlock, 4, kBlock);
    if (c.loadedBefore) {
      cfg.tagId = c.tag;
      ASSERT_EQ(manager.ModelLoad(failing.Get(), &cfg), 0u);
      ASSERT_EQ(manager.models[kFailing].DestroyLoaded(nullptr), 0u);
    }
    Mbuf* keys = nullptr;
    LookupRequestInfo info{};
    uint64_t list[1] = {};
    std::thread run = Serve(c.tag, keys, info, list);
    const uint64_t abortsBefore = taven_sim::CallCount("XcommAbortSelf");
    cfg.tagId = 11;
    taven_sim::FailCalls("halBuffCreatePool", 1, 5);
    EXPECT_EQ(manager.ModelLoad(failing.Get(), &cfg), 21008u);
    EXPECT_EQ(taven_sim::CallCount("XcommAbortSelf"), abortsBefore);
    EXPECT_EQ(xcomm::BlockedReceives(), 1);
    EXPECT_EQ(manager.GetModelStatus(kFailing), TCORE_MODEL_STATUS_UNINIT);
    EXPECT_EQ(manager.xcommCommEmbRefs, 1);  // the serving model's
    ASSERT_EQ(FacadeDestroy(), 0u);  // its abort ends the receive
    run.join();
    ASSERT_EQ(halMbufFree(keys), 0);
  }
}

// A serving model whose run waits in a receive for a request that never
// comes: an abort, a destroy and a stop each end it and return, also when
// the run enters the receive only after the first abort was sent.
TEST_F(ModelLifecycleStress, AServingRunInAReceiveEndsAtAnAbortADestroyAndAStop) {
  struct Case {
    const char* name;
    std::function<uint32_t(TcoreModel&)> operation;
    bool entersAfterTheFirstAbort;
  };
  const std::function<uint32_t(TcoreModel&)> abort = [](TcoreModel& m) { return m.ModelAbort(); };
  const std::function<uint32_t(TcoreModel&)> destroy = [](TcoreModel&) { return FacadeDestroy(); };
  const std::function<uint32_t(TcoreModel&)> stop = [this](TcoreModel&) { return manager.Exit(); };
  const Case cases[] = {
      {"abort", abort, false},          {"destroy", destroy, false},          {"stop", stop, false},
      {"abort, late receive", abort, true}, {"destroy, late receive", destroy, true}, {"stop, late receive", stop, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ovra_test::HangGuard guard(kBound, std::string("a serving run against ") + c.name);
    taven_sim::ResetCaptures();
    xcomm::Reset();
    Mbuf* keys = taven_sim::esched::MakeMbuf(std::vector<uint8_t>(kBlock, 0), 256);
    const uint64_t list[1] = {AddrOf(&keys)};
    LookupRequestInfo info{};
    info.mbufAddrList = AddrOf(list);
    TcoreModel& model = Load({ModelDesc::Task(1, kStream, "getLookupReq", AddrOf(&info))});
    xcomm::BlockReceivesUntilAbort(1);
    if (c.entersAfterTheFirstAbort) xcomm::BeginBlockedCallsAfterAnAbort(1);
    std::atomic<uint32_t> executed{1};
    std::thread run([&] { executed = model.ModelExecute(); });
    // The operation ends the run whether or not it got that far.
    EXPECT_TRUE(WaitUntil([&] {
      return c.entersAfterTheFirstAbort ? taven_sim::Calls("XcommGetLookupRequest").size() == 1
                                        : xcomm::BlockedReceives() == 1;
    }));
    const uint64_t abortsBefore = taven_sim::CallCount("XcommAbortSelf");
    EXPECT_EQ(c.operation(model), 0u);
    run.join();
    EXPECT_EQ(executed.load(), 0u);  // breaked: parked, and the run left
    EXPECT_EQ(xcomm::BlockedReceives(), 0);
    // A receive begun after the first abort needed the next one.
    EXPECT_GE(taven_sim::CallCount("XcommAbortSelf"), abortsBefore + (c.entersAfterTheFirstAbort ? 2u : 1u));
    if (manager.GetModel(kModel) != nullptr) ASSERT_EQ(model.DestroyLoaded(nullptr), 0u);
    ASSERT_EQ(halMbufFree(keys), 0);
  }
}

// A sync-event model's load waits in its link preparation, holding the
// slot's operate mutex, for operations the library keeps "in progress"; a
// stop, whose exit of the slot waits for that mutex, ends the preparation:
// the load fails with one line and is rolled back, and the stop returns.
TEST_F(ModelLifecycleStress, ALinkPreparationEndsAtAStop) {
  ovra_test::HangGuard guard(kBound * 2, "a link preparation against a stop");
  SyncCfg sync;
  ModelDesc desc(kModel);
  xcomm::SetPrepareQueryStatuses(std::vector<int32_t>(1000000, 1));
  std::atomic<uint32_t> loaded{1};
  std::thread load([&] { loaded = manager.ModelLoad(desc.Get(), &sync.cfg); });
  EXPECT_TRUE(WaitUntil([] { return taven_sim::CallCount("XcolPrepareQuery") > 0; }));
  std::atomic<bool> stopped{false};
  std::atomic<uint32_t> exited{1};
  std::thread stop([&] {
    exited = manager.Exit();
    stopped = true;
  });
  // Should the preparation not see the stop, the library finishes after 5 s
  // and the checks below fail instead of the test hanging.
  if (!WaitUntil([&] { return stopped.load(); })) xcomm::SetPrepareQueryStatuses({});
  load.join();
  stop.join();
  EXPECT_EQ(loaded.load(), 21500u);
  EXPECT_EQ(exited.load(), 0u);
  EXPECT_EQ(taven_sim::CountLogs("PrepareXcommLink given up as the scheduler stops, operation[0] of 2 not prepared.",
                                 taven_sim::kError),
            1u);
  EXPECT_EQ(taven_sim::CountLogs("PrepareXcommLink given up", taven_sim::kError), 1u);
  EXPECT_EQ(manager.GetModelStatus(kModel), TCORE_MODEL_STATUS_UNINIT);
  EXPECT_FALSE(manager.models[kModel].isValid.load());
  EXPECT_EQ(taven_sim::CallCount("XcolDestroyGroup"), 2u);  // the rollback's
  EXPECT_EQ(manager.xcommCommSyncRefs, 0);
  // Once the stop has ended, a load prepares its links again.
  xcomm::SetPrepareQueryStatuses({});
  EXPECT_EQ(manager.ModelLoad(desc.Get(), &sync.cfg), 0u);
  EXPECT_EQ(manager.models[kModel].DestroyLoaded(nullptr), 0u);
}

// Two destroys of one configured model both pass the look-up before either
// destroys: its collective reference goes back once, and the other model
// keeps the communicator.
TEST_F(ModelLifecycleStress, TwoDestroysOfOneLoadGiveItsReferenceBackOnce) {
  ovra_test::HangGuard guard(kBound, "two destroys of one load");
  ModelDesc other(4);
  const ModelCfgInfo cfg = Cfg(0);
  ASSERT_EQ(manager.ModelLoad(other.Get(), &cfg), 0u);
  Load({LibTask(1, kStream, "opA")});
  ASSERT_EQ(manager.xcommCommEmbRefs, 2);
  // The first destroy waits in its message to the task scheduler.
  taven_sim::BlockCalls("tsDevSendMsgAsync");
  std::atomic<uint32_t> first{1};
  std::thread destroy([&] { first = FacadeDestroy(); });
  ASSERT_TRUE(WaitUntil([] { return taven_sim::CallCount("tsDevSendMsgAsync") == 1; }));
  const uint32_t second = FacadeDestroy();
  taven_sim::Release("tsDevSendMsgAsync");
  destroy.join();
  EXPECT_EQ(first.load(), 0u);
  EXPECT_EQ(second, TCORE_MODEL_BUSY);
  EXPECT_EQ(manager.xcommCommEmbRefs, 1);
  EXPECT_EQ(taven_sim::CallCount("XcommFinalizeComm"), 0u);
  EXPECT_NE(manager.GetXcommComm(), nullptr);
  // A destroy of the destroyed slot finds nothing, and gives nothing back.
  taven_sim::ClearLogs();
  EXPECT_EQ(FacadeDestroy(), TCORE_MODEL_NOT_FOUND);
  EXPECT_EQ(manager.models[kModel].DestroyLoaded(nullptr), TCORE_MODEL_NOT_FOUND);
  EXPECT_EQ(taven_sim::CountLogs("Model[3] is not found.", taven_sim::kError), 1u);
  EXPECT_EQ(manager.xcommCommEmbRefs, 1);
  ASSERT_EQ(manager.models[4].DestroyLoaded(nullptr), 0u);
  EXPECT_EQ(manager.xcommCommEmbRefs, 0);
}

// A release whose clear of the queue waits fails still aborts the model's
// requests and waits for its release threads: none is left waiting behind a
// slot nobody can reach any more.
TEST_F(ModelLifecycleStress, AReleaseThatFailsPartWayStillEndsItsReleaseThreads) {
  ovra_test::HangGuard guard(kBound, "a release that fails part-way");
  TcoreModel& model = Load({LibTask(1, kStream, "opA")});
  xcomm::BlockWaitsUntilAbort(1);
  StartReleaseThread(model);
  ASSERT_TRUE(WaitUntil([] { return xcomm::BlockedWaits() == 1; }));
  model.inputQueueIds.insert(9000);  // past the wait managers: the clear fails
  EXPECT_EQ(FacadeDestroy(), 21001u);
  EXPECT_EQ(xcomm::BlockedWaits(), 0);
  EXPECT_EQ(model.releaseThreadCount.load(), 0u);
  // The slot is left invalid and "UNINIT", out of every public destroy's
  // reach, with its load information and its collective reference: given
  // back here by hand, as a stop would zero the count.
  EXPECT_EQ(manager.GetModel(kModel), nullptr);
  EXPECT_EQ(model.status.load(), TCORE_MODEL_STATUS_UNINIT);
  EXPECT_EQ(FacadeDestroy(), TCORE_MODEL_NOT_FOUND);
  model.inputQueueIds.erase(9000);
  ASSERT_EQ(model.ModelDestroy(), 0u);
  manager.GuardXcomm(XCOMM_INIT_EMBEDDING);
  EXPECT_EQ(taven_sim::esched::LiveMbufCount(), 0u);
}

// The joins of an exit without a stop: a release thread that reaches its
// wait only after the abort is ended by the next one.
TEST_F(ModelLifecycleStress, AnExitJoinAbortsAgainForAThreadThatWaitsAfterTheAbort) {
  ovra_test::HangGuard guard(kBound, "the join of a thread that waits after the abort");
  TcoreModel& model = Load({LibTask(1, kStream, "opA")});
  xcomm::BlockWaitsUntilAbort(1);
  xcomm::BeginBlockedCallsAfterAnAbort(1);
  StartReleaseThread(model);
  model.AbortAndJoinReleaseThreads(manager, TCORE_LOG_SITE);
  EXPECT_EQ(model.releaseThreadCount.load(), 0u);
  EXPECT_EQ(xcomm::BlockedWaits(), 0);
  EXPECT_GE(taven_sim::CallCount("XcommAbortSelf"), 2u);
}

}  // namespace
}  // namespace tcore_test
