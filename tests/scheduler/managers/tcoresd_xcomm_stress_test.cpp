// The collective libraries under concurrent use, over their complete test
// build: wrappers called from several threads while the libraries are loaded
// and unloaded again and again; and the library's exit while a worker and a
// memory-release thread are inside the libraries (a child process that ends
// with exit() and checks, after the scheduler's objects are gone, that both
// finished their calls first), also while a release thread or a worker waits
// for a send that only an abort ends.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/tcore_status.h"
#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_interface_process.h"
#include "hang_guard.h"
#include "managers/tcoresd_xcomm_api.h"
#include "taven_sim/xcomm.h"
#include "tcore_exec_support.h"

namespace tcore_test {
namespace {

using namespace TcoreSchedule;

constexpr uint32_t kModel = 7;
constexpr int kDelayMs = 300;

class XcommStress : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    taven_sim::xcomm::Reset();
  }
};

TEST_F(XcommStress, WrappersAgainstLoadsAndUnloads) {
  ovra_test::HangGuard guard(std::chrono::seconds(60), "wrappers against loads and unloads");
  taven_sim::SetLogCapacity(256);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  taven_sim::SetCallRecording(false);
  // Kept open by the test as well: a library unmapped and mapped again at
  // the same addresses would look to the race detector like its old statics.
  void* const keep[2] = {dlopen("libxcommd.so", RTLD_LAZY), dlopen("libxcomm.so", RTLD_LAZY)};
  ASSERT_NE(keep[0], nullptr);
  ASSERT_NE(keep[1], nullptr);
  XcommSoManager& libraries = XcommSoManager::GetInstance();
  std::atomic<bool> done{false};
  std::atomic<int> unexpected{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&]() {
      while (!done.load()) {
        for (const int32_t ret : {StubXcolSendByOS(nullptr, 0, 0, 0, 0, "g", 0), StubXcommAbortSelf(nullptr, 0)}) {
          if (ret != 0 && ret != static_cast<int32_t>(TCORE_XCOMM_NOT_BOUND)) ++unexpected;
        }
      }
    });
  }
  for (int i = 0; i < 300; ++i) {
    libraries.LoadSo();
    std::this_thread::yield();
    if (i % 3 == 0) {
      libraries.UnLoadXcommSo();
    } else {
      libraries.UnloadSo();
    }
  }
  done = true;
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(unexpected.load(), 0);
  libraries.UnloadSo();
  EXPECT_EQ(StubXcolSendByOS(nullptr, 0, 0, 0, 0, "g", 0), static_cast<int32_t>(TCORE_XCOMM_NOT_BOUND));
  for (void* handle : keep) (void)dlclose(handle);
  taven_sim::SetCallRecording(true);
}

// Run after the scheduler's objects are destroyed (registered before any of
// them was built): the worker sent both records, and the release thread saw
// its send complete and signalled the model (sub-event 8), or the exit went
// on without them.
void CheckBothCallsEnded() {
  const bool sent = taven_sim::CallCount("XcolSendByOS") == 2;
  size_t signals = 0;
  for (const taven_sim::Call& call : taven_sim::Calls("halEschedSubmitEvent")) {
    signals += call.args[1] == TCORE_SUB_EVENT_PREPARE_MEM ? 1 : 0;
  }
  const bool released = signals == 1;
  if (!sent || !released) {
    std::fprintf(stderr, "at exit: second send %s, release thread %s\n", sent ? "made" : "missing",
                 released ? "done" : "unfinished");
    std::fflush(stderr);
    _exit(3);
  }
}

// Waits (bounded) until `function` of a library was entered.
void WaitForCall(const char* function) {
  (void)WaitUntil([function] { return taven_sim::CallCount(function) != 0; });
}

// A thread-mode start of the child (its workers' waits capped); the child
// ends with 5 when it fails.
void StartInThreadMode() {
  taven_sim::esched::SetWaitCapMs(10);
  SetDeviceInfo(1, 3, {1});
  TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  if (TcoreScheduleInterface::GetInstance().InitTCOREScheduler({0}, 99, "", 0, 0, true, "") != 0) _exit(5);
}

// The child: one worker runs a batch of two sends whose first call into the
// library is slow, a lookup response starts a release thread whose wait is
// slow, and the process exits while both are inside the library.
void ExitWhileCallsRun() {
  taven_sim::ResetCaptures();
  if (std::atexit(&CheckBothCallsEnded) != 0) _exit(4);
  StartInThreadMode();
  TcoreScheduleInterface& facade = TcoreScheduleInterface::GetInstance();

  static ModelDesc desc(kModel);
  static BatchSendRecvOpDesc ops[2] = {};
  static BatchSendRecvInfo batch{};
  std::strcpy(ops[0].group, "g");
  std::strcpy(ops[1].group, "g");
  batch.opDescNum = 2;
  batch.opDescs = AddrOf(ops);
  desc.tasks = {ModelDesc::Task(1, 2 * kModel, "batchSend", AddrOf(&batch))};
  static const ModelCfgInfo cfg = Cfg(0, 2, 1024 + 64, 2, 1024 + 64);
  taven_sim::InjectFault("XcolSendByOS", taven_sim::Fault{1, 0, 0, false, kDelayMs, false});
  taven_sim::InjectFault("XcommWaitSome", taven_sim::Fault{1, 0, 0, false, kDelayMs, false});
  // Loaded with settings: the libraries are opened and the model runs on the
  // worker, whose first send waits.
  if (facade.LoadProcess(desc.Get(), &cfg) != 0) _exit(6);
  TcoreMsgSend::GetInstance().SendEvent();
  WaitForCall("XcolSendByOS");
  // The run has reset the model's pools: a response from them now starts a
  // release thread, whose wait for its send waits too.
  TcoreModel& model = TcoreModelManager::GetInstance().models[kModel];
  Mbuf* keys = nullptr;
  Mbuf* values = nullptr;
  if (model.inputBufPool.Allocate(&keys) != 0 || model.outputBufPool.Allocate(&values) != 0) _exit(7);
  if (RunLookupResponse(keys, values, KernelCtx(kModel, 2 * kModel)) != 0) _exit(8);
  WaitForCall("XcommWaitSome");
  std::exit(0);
}

TEST(XcommExit, LibraryExitWhileAWorkerAndAReleaseThreadAreInTheLibraries) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhileCallsRun(), ::testing::ExitedWithCode(0), "");
}

// Run after the scheduler's objects are destroyed (registered before any of
// them was built): the release thread's wait was ended by an abort of the
// model's requests (sent again until every thread was done), and the thread
// gave the value buffer back (sub-event 8) before it was joined.
void CheckTheAbortEndedTheSend() {
  size_t signals = 0;
  for (const taven_sim::Call& call : taven_sim::Calls("halEschedSubmitEvent")) {
    signals += call.args[1] == TCORE_SUB_EVENT_PREPARE_MEM ? 1 : 0;
  }
  const std::vector<taven_sim::Call> aborts = taven_sim::Calls("XcommAbortSelf");
  bool aborted = !aborts.empty();
  for (const taven_sim::Call& call : aborts) aborted = aborted && call.args == std::vector<int64_t>{0x1000, 9};
  if (!aborted || signals != 1 || taven_sim::xcomm::BlockedWaits() != 0) {
    std::fprintf(stderr, "at exit: %zu aborts, %zu release signals, %d waits blocked\n", aborts.size(), signals,
                 taven_sim::xcomm::BlockedWaits());
    std::fflush(stderr);
    _exit(3);
  }
}

// The child: an embedding model answers a lookup, whose release thread waits
// for a send that only an abort ends, and the process exits without a stop:
// after a thread-mode start (its worker pool joins the release threads) or
// without one (the model manager does). With `late`, the thread reaches its
// wait only after the first abort of the exit.
void ExitWithoutAStopWhileASendIsOutstanding(bool started, bool late) {
  taven_sim::ResetCaptures();
  taven_sim::xcomm::Reset();
  if (std::atexit(&CheckTheAbortEndedTheSend) != 0) _exit(4);
  if (started) StartInThreadMode();
  static ModelDesc desc(kModel);
  static const ModelCfgInfo cfg = Cfg(0, 2, 1024 + 64, 2, 1024 + 64);
  TcoreModelManager& manager = TcoreModelManager::GetInstance();
  if (manager.ModelLoad(desc.Get(), &cfg) != 0) _exit(6);
  TcoreModel& model = manager.models[kModel];
  model.xcommTag = 9;
  Mbuf* keys = nullptr;
  Mbuf* values = nullptr;
  if (model.inputBufPool.Allocate(&keys) != 0 || model.outputBufPool.Allocate(&values) != 0) _exit(7);
  taven_sim::xcomm::BlockWaitsUntilAbort(1);
  if (late) taven_sim::xcomm::BeginBlockedCallsAfterAnAbort(1);
  if (RunLookupResponse(keys, values, KernelCtx(kModel, 2 * kModel)) != 0) _exit(8);
  // Recorded as the thread enters the library; blocked once its wait began.
  const auto inTheLibrary = [late]() {
    return late ? !taven_sim::Calls("XcommWaitSome").empty() : taven_sim::xcomm::BlockedWaits() == 1;
  };
  if (!WaitUntil(inTheLibrary)) _exit(9);
  // Never destroyed: exit() does not unwind, and a join that does not end
  // aborts the child here.
  new ovra_test::HangGuard(std::chrono::seconds(10), "the exit without a stop");
  std::exit(0);
}

TEST(XcommExit, AnExitWithoutAStopAbortsTheOutstandingSendsBeforeItJoins) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool late : {false, true}) {
    SCOPED_TRACE(late ? "the thread waits after the first abort" : "the thread waits");
    EXPECT_EXIT(ExitWithoutAStopWhileASendIsOutstanding(true, late), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(ExitWithoutAStopWhileASendIsOutstanding(false, late), ::testing::ExitedWithCode(0), "");
  }
}

// Run after the scheduler's objects are destroyed: the worker's wait for its
// send was ended by an abort before the worker was joined, and the worker
// went on (its update response gave the signal of sub-event 8).
void CheckTheWorkerLeftItsWait() {
  size_t signals = 0;
  for (const taven_sim::Call& call : taven_sim::Calls("halEschedSubmitEvent")) {
    signals += call.args[1] == TCORE_SUB_EVENT_PREPARE_MEM ? 1 : 0;
  }
  if (taven_sim::Calls("XcommAbortSelf").empty() || signals != 1 || taven_sim::xcomm::BlockedWaits() != 0) {
    std::fprintf(stderr, "at exit: %zu aborts, %zu signals, %d waits blocked\n",
                 taven_sim::Calls("XcommAbortSelf").size(), signals, taven_sim::xcomm::BlockedWaits());
    std::fflush(stderr);
    _exit(3);
  }
}

// The child: after a thread-mode start, a worker runs an embedding model
// whose update response waits on the worker for a send that only an abort
// ends, and the process exits without a stop.
void ExitWhileAWorkerWaitsForItsSend() {
  taven_sim::ResetCaptures();
  taven_sim::xcomm::Reset();
  if (std::atexit(&CheckTheWorkerLeftItsWait) != 0) _exit(4);
  StartInThreadMode();
  static ModelDesc desc(kModel);
  static Mbuf* values = taven_sim::esched::MakeMbuf(std::vector<uint8_t>(1024 + 64, 0), 256);
  static const uint64_t list[1] = {AddrOf(&values)};
  static UpdateResponseInfo info{};
  info.mbufAddrList = AddrOf(list);
  desc.tasks = {ModelDesc::Task(1, 2 * kModel, "setUpdateResp", AddrOf(&info))};
  static const ModelCfgInfo cfg = Cfg(0);
  taven_sim::xcomm::BlockWaitsUntilAbort(1);
  // Loaded with settings: a worker executes it.
  if (TcoreScheduleInterface::GetInstance().LoadProcess(desc.Get(), &cfg) != 0) _exit(6);
  TcoreMsgSend::GetInstance().SendEvent();
  if (!WaitUntil([] { return taven_sim::xcomm::BlockedWaits() == 1; })) _exit(7);
  // Never destroyed: a join that does not end aborts the child here.
  new ovra_test::HangGuard(std::chrono::seconds(10), "the exit while a worker waits");
  std::exit(0);
}

TEST(XcommExit, AnExitWithoutAStopAbortsAWorkerWaitingForItsSendBeforeItJoins) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ExitWhileAWorkerWaitsForItsSend(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tcore_test
