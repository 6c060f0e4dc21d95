// The per-device transport of the host-device channel against the simulated
// driver and agent: connect and teardown, the receive thread, device loss,
// sends and the channel slots.
#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "alloc_fault.h"
#include "clock_jump.h"
#include "hdc/ovra_hdc_msg_buffer.h"
#include "hdc_post_fixture.h"
#include "log_site.h"
#include "taven/hal.h"

namespace ovra_test {
namespace {

using ovra::OVRA_MODE_VDEC;
using ovra::OVRA_MODE_VPC;


// The address of a function is null only for a weak symbol that nothing defines, so this tells
// whether halHdcRecvEx can be called at all. The connect test picks by it which receive call has
// to show up among the recorded ones.
bool RecvExLinked() { return reinterpret_cast<void*>(&halHdcRecvEx) != nullptr; }

// Names of this process's threads.
std::vector<std::string> ThreadNames() {
  // An unreadable task directory gives an empty list. HasThread then answers false for any name,
  // and a wait for a thread to be gone succeeds at once.
  std::vector<std::string> names;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    // Skips "." and ".."; the other entries are thread ids.
    if (entry->d_name[0] == '.') continue;
    // A thread can exit between the directory read and this open. The read then fails and an empty
    // name is pushed, which matches no thread the tests look for.
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  closedir(dir);
  return names;
}

// Compares whole names. Linux keeps at most 15 characters of a thread name, so a longer expected
// name could never match.
bool HasThread(const std::string& name) {
  for (const std::string& n : ThreadNames()) {
    if (n == name) return true;
  }
  return false;
}

// The thread names itself once it runs; a joined thread's entry can linger
// in /proc for a moment after the join returns.
bool WaitForThread(const std::string& name, bool present = true) {
  // At most 200 looks 5 ms apart, so about one second before giving up. With `present` false the
  // same loop waits for the name to vanish.
  for (int i = 0; i < 200; ++i) {
    if (HasThread(name) == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

using HdcConnectTest = HdcTest;

// Pins the recorded arguments of each driver call a connect makes, then the receive call, and last
// that a disconnect gives everything back. The values are compared as they stand: a changed
// constant in the transport has to be changed here too.
TEST_F(HdcConnectTest, ConnectPassesTheDriverConstantsAndReceivesThroughTheOfferedCall) {
  ASSERT_TRUE(hdc_->Connect(0));
  EXPECT_TRUE(hdc_->IsAlive(0));
  const auto client = taven_sim::Calls("drvHdcClientCreate");
  ASSERT_EQ(client.size(), 1u);
  EXPECT_EQ(client[0].args, (std::vector<int64_t>{8, 15, 0}));
  const auto connect = taven_sim::Calls("drvHdcSessionConnect");
  ASSERT_EQ(connect.size(), 1u);
  EXPECT_EQ(connect[0].args[0], 0);
  EXPECT_EQ(connect[0].args[1], 0);
  EXPECT_EQ(taven_sim::Calls("drvHdcEpollCreate").at(0).args, (std::vector<int64_t>{10}));
  const auto ctl = taven_sim::Calls("drvHdcEpollCtl").at(0).args;
  // The session handle is not known beforehand. It is taken from the epoll registration and must
  // then turn up again in the reference, allocation and receive calls.
  const int64_t session = ctl[2];
  EXPECT_EQ(ctl[1], 0);
  EXPECT_EQ(ctl[3], 10);
  EXPECT_EQ(ctl[4], 0);
  // The session is registered as the event's own data as well. An event that carries other data
  // counts as a loss of the device, as the "foreign data" case of the loss test shows.
  EXPECT_EQ(ctl[5], session);
  EXPECT_EQ(taven_sim::Calls("drvHdcSetSessionReference").at(0).args, (std::vector<int64_t>{session}));
  const auto alloc = taven_sim::Calls("drvHdcAllocMsg");
  ASSERT_EQ(alloc.size(), 2u);
  EXPECT_EQ(alloc[0].args, (std::vector<int64_t>{session, 1}));

  // A post that answers 0 has had its reply received, so at least one receive call is on record
  // before the calls are read.
  EXPECT_EQ(Post(0, 3), 0u);
  if (RecvExLinked()) {
    const auto recv = taven_sim::Calls("halHdcRecvEx");
    ASSERT_FALSE(recv.empty());
    EXPECT_EQ(recv[0].args[0], session);
    // Argument 1 is left out of both comparisons; everything after it must match exactly.
    EXPECT_EQ(std::vector<int64_t>(recv[0].args.begin() + 2, recv[0].args.end()),
              (std::vector<int64_t>{524224, 0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(taven_sim::CallCount("halHdcRecv"), 0u);
  } else {
    const auto recv = taven_sim::Calls("halHdcRecv");
    ASSERT_FALSE(recv.empty());
    EXPECT_EQ(recv[0].args[0], session);
    EXPECT_EQ(recv[0].args[2], 524224);
    EXPECT_EQ(recv[0].args[3], 0);
    EXPECT_EQ(recv[0].args[4], 0);
  }

  // Alive: true at once, without a driver call.
  EXPECT_TRUE(hdc_->Connect(0));
  EXPECT_EQ(taven_sim::CallCount("drvHdcClientCreate"), 1u);

  hdc_->Disconnect(0);
  EXPECT_FALSE(hdc_->IsAlive(0));
  // Handles are compared with the count in `baseline_`, not with zero, so handles already counted
  // there do not fail the test.
  EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), baseline_);
  EXPECT_EQ(hdc_->GetChnlCtx(OVRA_MODE_VDEC, 0, 3), nullptr);
  EXPECT_EQ(taven_sim::CallCount("drvHdcEpollClose"), 1u);
  EXPECT_EQ(taven_sim::CallCount("drvHdcFreeMsg"), 2u);
}

// Fails one step of the connect after another. Whatever was set up before the failing step must be
// released again, so each round ends with the same handle count, no channel slots and one report.
TEST_F(HdcConnectTest, EachFailingStepTearsDownReportsOnceAndFails) {
  struct Case {
    const char* function;
    // Calls of the function that succeed before the failing one. Two messages are allocated per
    // connect, so skip 1 with drvHdcAllocMsg lets the first succeed and fails the second, when one
    // message is already there to be freed.
    int skip;
    const char* line;
  };
  const Case cases[] = {
      {"drvHdcClientCreate", 0, "drvHdcClientCreate failed, ret: 77"},
      {"drvHdcSessionConnect", 0, "drvHdcSessionConnect failed, ret: 77"},
      {"drvHdcSetSessionReference", 0, "drvHdcSetSessionReference failed, ret: 77"},
      {"drvHdcAllocMsg", 0, "drvHdcAllocMsg failed, ret: 77"},
      {"drvHdcAllocMsg", 1, "drvHdcAllocMsg failed, ret: 77"},
      {"drvHdcEpollCreate", 0, "drvHdcEpollCreate failed, ret: 77\n"},
      {"drvHdcEpollCtl", 0, "drvHdcEpollCtl failed, ret: 77\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " skip " + std::to_string(c.skip));
    // Logs, reports and calls are counted per case, so those of the case before must go first.
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, 77, c.skip);
    EXPECT_FALSE(hdc_->Connect(0));
    EXPECT_EQ(CountLogs(c.line), 1u);
    EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
    EXPECT_FALSE(hdc_->IsAlive(0));
    EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), baseline_);
    EXPECT_EQ(hdc_->GetChnlCtx(OVRA_MODE_VDEC, 0, 0), nullptr);
    // Only in this case does an epoll exist when the step fails, so only here must it be closed.
    if (std::string(c.function) == "drvHdcEpollCtl") {
      EXPECT_EQ(taven_sim::CallCount("drvHdcEpollClose"), 1u);
    }
  }
  // The receive thread cannot be made (no thread fits the default stack):
  // the same tear-down and report.
  pthread_attr_t standard;
  // The default attributes are kept so that they can be put back after the failing connect.
  ASSERT_EQ(pthread_getattr_default_np(&standard), 0);
  pthread_attr_t huge;
  ASSERT_EQ(pthread_attr_init(&huge), 0);
  // 2^46 bytes are 64 TiB of stack, more than can be mapped, so creating a thread with the default
  // attributes fails.
  ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 46), 0);
  taven_sim::ResetCaptures();
  // The default holds for the whole process: until it is restored, no other code may need a new
  // thread.
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  const bool connected = hdc_->Connect(0);
  // Restored before the result is looked at. A failed check in between could leave the test with
  // the huge default still set, and later threads could not start.
  ASSERT_EQ(pthread_setattr_default_np(&standard), 0);
  (void)pthread_attr_destroy(&huge);
  (void)pthread_attr_destroy(&standard);
  EXPECT_FALSE(connected);
  EXPECT_EQ(CountLogs("fail to create recv thread"), 1u);
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  EXPECT_FALSE(hdc_->IsAlive(0));
  EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), baseline_);
  EXPECT_EQ(hdc_->GetChnlCtx(OVRA_MODE_VDEC, 0, 0), nullptr);
  // The next connect succeeds.
  EXPECT_TRUE(hdc_->Connect(0));
}

// Runs one connect per allocation: round n has the n-th allocation fail, until a round ends
// without the fault having fired.
TEST_F(HdcConnectTest, HostMemoryRunningOutDuringAConnectLeavesTheDeviceWorkingOrTornDown) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "operator new is not replaced in this build";
  // Each allocation of the connect fails in turn, the receive thread's
  // among them: a connect either answers true with a device that answers
  // requests, or false with nothing left of it.
  for (int n = 0;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    taven_sim::ResetCaptures();
    bool connected = false;
    FailNthAllocation(n);
    // The fault must be handled inside Connect. Should an exception escape, `connected` keeps its
    // false and the checks for a torn-down device apply.
    EXPECT_NO_THROW(connected = hdc_->Connect(0));
    // Disarmed before the checks, whose own allocations (strings, the post) must not be hit. The
    // result tells whether the connect got as far as allocation n.
    const bool fired = DisarmAllocationFault();
    if (connected) {
      EXPECT_TRUE(hdc_->IsAlive(0));
      EXPECT_EQ(Post(0, 3), 0u);
    } else {
      EXPECT_FALSE(hdc_->IsAlive(0));
      EXPECT_EQ(taven_sim::OpenHdcHandles().Total(), baseline_);
      EXPECT_EQ(hdc_->GetChnlCtx(OVRA_MODE_VDEC, 0, 0), nullptr);
    }
    // Runs after a failed connect too, so that each round starts from a disconnected device.
    hdc_->Disconnect(0);
    // No fault fired, so the connect makes no more allocations than were already failed in turn.
    // The break comes after the checks, so this undisturbed round is verified as well.
    if (!fired) break;
  }
}

TEST_F(HdcConnectTest, FailingTeardownCallsAreLoggedAndTheLaterStepsStillRun) {
  struct Case {
    const char* function;
    const char* line;
    // Teardown calls that come after the failing one and must still be made, once each.
    std::vector<const char*> later;
  };
  const Case cases[] = {
      {"drvHdcFreeMsg", "drvHdcFreeMsg failed, ret: 5", {"drvHdcSessionClose", "drvHdcClientDestroy"}},
      {"drvHdcSessionClose", "drvHdcSessionClose failed, ret: 5", {"drvHdcClientDestroy"}},
      {"drvHdcClientDestroy", "drvHdcClientDestroy failed, ret: 5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ASSERT_TRUE(hdc_->Connect(0));
    // Cleared after the connect, so that the counts below cover the teardown alone.
    taven_sim::ResetCaptures();
    // Only the first call fails. A teardown frees two messages, so for drvHdcFreeMsg the single
    // log line also shows that the second one was freed without an error.
    taven_sim::FailCalls(c.function, 1, 5);
    hdc_->Disconnect(0);
    EXPECT_EQ(CountLogs(c.line), 1u);
    for (const char* later : c.later) EXPECT_EQ(taven_sim::CallCount(later), 1u) << later;
    EXPECT_FALSE(hdc_->IsAlive(0));
    EXPECT_EQ(hdc_->GetChnlCtx(OVRA_MODE_VDEC, 0, 0), nullptr);
  }
}

// Valid ids run from 0 to 1123, so 1124 is the first one past the end. The id is checked before
// the driver is touched, hence no client at the end.
TEST_F(HdcConnectTest, OutOfRangeDevicesAreRefused) {
  EXPECT_FALSE(hdc_->Connect(1124));
  EXPECT_FALSE(hdc_->Connect(-1));
  hdc_->Disconnect(1124);
  EXPECT_EQ(taven_sim::CallCount("drvHdcClientCreate"), 0u);
}

TEST_F(HdcConnectTest, TheReceiveThreadIsNamedAfterItsDevice) {
  // Device 1123 exists only if the simulated driver counts 1124 devices, as ids start at 0.
  taven_sim::SetDeviceCount(1124);
  ASSERT_TRUE(taven_sim::StartHdcAgent(1123));
  ASSERT_TRUE(hdc_->Connect(1123));
  // The highest device id gives the longest name: "hdc-thread-1123" has exactly 15 characters, the
  // most Linux keeps.
  EXPECT_TRUE(WaitForThread("hdc-thread-1123"));
  hdc_->Disconnect(1123);
  // Disconnect ends the thread, but its entry may still be listed for a moment, hence a wait and
  // not a single look.
  EXPECT_TRUE(WaitForThread("hdc-thread-1123", false));
  taven_sim::SetDeviceCount(1);
}

TEST_F(HdcConnectTest, AReconnectKeepsTheSendBatchesAndRestartsTheSequence) {
  ASSERT_TRUE(hdc_->Connect(0));
  EXPECT_EQ(Post(0, 3), 0u);
  const auto batches = ovra::OvraHdcMsgBufferManager::GetInstance().BuffersOf(0);
  ASSERT_EQ(batches.size(), 2u);
  hdc_->Disconnect(0);
  ASSERT_TRUE(hdc_->Connect(0));
  // The lists hold shared pointers, so equality means the very same batch objects and not merely
  // equal contents.
  EXPECT_EQ(ovra::OvraHdcMsgBufferManager::GetInstance().BuffersOf(0), batches);
  EXPECT_EQ(Post(0, 3), 0u);
  const auto requests = taven_sim::HdcRequests();
  ASSERT_EQ(requests.size(), 2u);
  // Both posts went out on slot 3, each as the first of its connection, so both carry 1. A
  // sequence kept across the reconnect would give 2 for the second.
  EXPECT_EQ(requests[0].sequence, 1u);
  EXPECT_EQ(requests[1].sequence, 1u);
}

// ---------------------------------------------------------------------------
// Device loss.
using HdcLossTest = HdcTest;

// Loses the device in four ways while a post waits without limit. The post under way ends with 21,
// a later one is refused with 16, and the connection remembers whether its device ended.
TEST_F(HdcLossTest, ALostDeviceEndsAWaitWithoutLimitAndRefusesNewPosts) {
  // Only the driver's close of the session says that the device ended.
  struct Case {
    const char* name;
    void (*lose)();
    const char* line;
    bool deviceEnded;
  };
  const Case cases[] = {
      {"close event", [] { taven_sim::CloseHdcSessions(0, taven_sim::HdcCloseSignal::kEvent); },
       "HDC Session Close, devId: 0", true},
      {"receive 25", [] { taven_sim::CloseHdcSessions(0, taven_sim::HdcCloseSignal::kReceive); },
       "HDC Session Close, devId: 0", true},
      {"epoll failure", [] { taven_sim::FailCalls("drvHdcEpollWait", 1, 3); }, "drvHdcEpollWait failed, ret: 3\n",
       false},
      {"foreign data", [] { taven_sim::PushHdcForeignEvent(0, 12345); }, "epoll event invalid data 12345", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before closed or broke the simulated sessions, so the simulation is reset and its
    // agent started again before a new connect.
    taven_sim::ResetHdc();
    taven_sim::ResetCaptures();
    ASSERT_TRUE(taven_sim::StartHdcAgent(0));
    ASSERT_TRUE(hdc_->Connect(0));
    // The generation names this one connection and is used after the disconnect to ask what ended
    // it.
    const uint64_t generation = hdc_->Generation(0);
    EXPECT_FALSE(hdc_->DeviceEnded(0, generation));
    taven_sim::HdcReplyScript drop;
    drop.type = kVdecType;
    // The agent takes the request and never replies, so only the loss of the device can end the
    // post.
    drop.drop = true;
    taven_sim::ScriptHdcReply(drop);
    std::future<uint32_t> waiting = std::async(std::launch::async, [&] { return Post(0, 3, -1); });
    // The device may be lost only once the request has arrived. Earlier, the post could be refused
    // with 16 and never come to wait.
    ASSERT_TRUE(taven_sim::WaitHdcRequests(1, 2000));
    const auto lost = std::chrono::steady_clock::now();
    c.lose();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), 21u);
    // The future's two seconds only keep the test from hanging; the actual demand is an end within
    // 400 ms of the loss.
    EXPECT_LT(MsSince(lost), 400);
    EXPECT_FALSE(hdc_->IsAlive(0));
    EXPECT_EQ(CountLogs(c.line), 1u);
    EXPECT_EQ(CountLogs("device not inited or lost, quit wait, devId: 0"), 1u);
    // This post finds the device dead before sending, hence 16 and its own log line, where the
    // waiting one got 21.
    EXPECT_EQ(Post(0, 3), 16u);
    EXPECT_EQ(CountLogs("check device alive fail, devId: 0"), 1u);
    // A new connect sets the device up again; what ended the old one stays
    // known.
    hdc_->Disconnect(0);
    EXPECT_EQ(hdc_->DeviceEnded(0, generation), c.deviceEnded);
    // Generation 0 belongs to no connection, so the answer is false even in the cases whose device
    // did end.
    EXPECT_FALSE(hdc_->DeviceEnded(0, 0));
  }
  // A connection only disconnected did not end with its device.
  ASSERT_TRUE(hdc_->Connect(0));
  const uint64_t disconnected = hdc_->Generation(0);
  hdc_->Disconnect(0);
  EXPECT_FALSE(hdc_->DeviceEnded(0, disconnected));
}

// What ended each connection stays known, whatever ends the later ones: a
// create long after may still settle a buffer of any earlier connection of
// the device (freed when that device ended, kept for good otherwise).
TEST_F(HdcLossTest, EveryConnectionWhoseDeviceEndedStaysEndedAfterLaterOnes) {
  struct Step {
    const char* name;
    bool closedByDevice;
    // How the device closes the session; not read for the step that only disconnects.
    taven_sim::HdcCloseSignal signal;
  };
  const Step steps[] = {
      {"close event", true, taven_sim::HdcCloseSignal::kEvent},
      {"only disconnected", false, taven_sim::HdcCloseSignal::kEvent},
      {"receive 25", true, taven_sim::HdcCloseSignal::kReceive},
      {"close event again", true, taven_sim::HdcCloseSignal::kEvent},
  };
  // Each connection's generation with the answer expected for it from now on.
  std::vector<std::pair<uint64_t, bool>> connections;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    taven_sim::ResetHdc();
    ASSERT_TRUE(taven_sim::StartHdcAgent(0));
    ASSERT_TRUE(hdc_->Connect(0));
    const uint64_t generation = hdc_->Generation(0);
    if (step.closedByDevice) {
      ASSERT_TRUE(taven_sim::CloseHdcSessions(0, step.signal));
      // The loss is noticed on another thread. A disconnect before that could end the connection
      // first, and it would then not count as ended by its device.
      ASSERT_TRUE(Eventually([&] { return !hdc_->IsAlive(0); }));
    }
    hdc_->Disconnect(0);
    connections.emplace_back(generation, step.closedByDevice);
    // Asks about all connections so far in every round, so the last round expects true, false,
    // true, true for the four steps in order.
    for (const auto& earlier : connections) {
      EXPECT_EQ(hdc_->DeviceEnded(0, earlier.first), earlier.second) << "connection " << earlier.first;
    }
  }
}

// ---------------------------------------------------------------------------
// Sends.
using HdcSendTest = HdcTest;

// Fails the two driver calls of a send in turn: adding the buffer to the message and sending it.
// Either way the poster gets 16 and the connection stays usable.
TEST_F(HdcSendTest, AFailedSendFailsItsPosterAndTheNextPostSucceeds) {
  struct Case {
    const char* function;
    const char* line;
  };
  const Case cases[] = {
      {"drvHdcAddMsgBuffer", "drvHdcAddMsgBuffer failed, ret: 6, devId: 0, msgBuffLen: 24"},
      {"halHdcSend", "halHdcSend failed, ret: 6, devId: 0, len: 24"},
  };
  ASSERT_TRUE(hdc_->Connect(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    taven_sim::ResetCaptures();
    taven_sim::FailCalls(c.function, 1, 6);
    // The post has no time limit, so the 16 can only come from the failed send and not from a
    // timeout.
    EXPECT_EQ(Post(0, 3, -1), 16u);
    EXPECT_EQ(CountLogs(c.line), 1u);
    EXPECT_EQ(CountLogs("send dev msg fail, devId: 0, func: 10, size: 24"), 1u);
    EXPECT_EQ(Post(0, 3), 0u);
  }
}

// A send message that could not be made reusable after a send is made so
// before the next send: one failed reuse does not end every later post of
// the connection.
TEST_F(HdcSendTest, AFailedReuseOfTheSendMessageIsMadeGoodAtTheNextSend) {
  ASSERT_TRUE(hdc_->Connect(0));
  // The reply waits in the receive, so that the send's reuse is the first.
  const char* recv = ReceiveCall();
  // Holding back the receive keeps its own message from being reused first, which would use up the
  // single failure set below.
  taven_sim::BlockCalls(recv);
  taven_sim::FailCalls("drvHdcReuseMsg", 1, 3);
  // Runs on its own thread because the post cannot return while its reply is held back.
  std::future<uint32_t> first = std::async(std::launch::async, [this] { return Post(0, 3); });
  const bool failed = taven_sim::WaitForLog("drvHdcReuseMsg failed, ret: 3", 2000);
  // Unblocked before the assertion: leaving the test destroys the future, which waits for the
  // post, and that post would still lack its reply.
  taven_sim::ClearFault(recv);
  ASSERT_TRUE(failed);
  // The request had already gone out when the reuse failed, so this post is not affected.
  EXPECT_EQ(first.get(), 0u);
  EXPECT_EQ(Post(0, 3), 0u);
  // The first of these two posts needs the message made good; the second shows that it is reusable
  // as usual again.
  EXPECT_EQ(Post(0, 3), 0u);
}

TEST_F(HdcSendTest, ASendOfMoreThan25SecondsIsLogged) {
  ASSERT_TRUE(hdc_->Connect(0));
  taven_sim::ResetCaptures();
  // A send of normal duration first, to show that the line depends on the time taken.
  EXPECT_EQ(Post(0, 3), 0u);
  EXPECT_EQ(CountLogs("halHdcSend cost time = "), 0u);
  // The post reads the clock for its time record, then the send before and
  // after the driver's call: that last read comes 25 s and 1 us later.
  ovra_test::JumpMonotonicClockAfter(2, 25000001);
  EXPECT_EQ(Post(0, 3), 0u);
  // The clock is put back before anything can end the test, so that later waits do not run on
  // shifted time.
  ovra_test::ResetMonotonicClock();
  const std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
  ASSERT_EQ(errors.size(), 1u);
  unsigned long cost = 0;
  ASSERT_EQ(std::sscanf(errors[0].c_str(), "halHdcSend cost time = %lu us\n", &cost), 1) << errors[0];
  // A lower bound only, since the real time of the send is added to the jump.
  EXPECT_GE(cost, 25000001ul);
  // sscanf answers 1 as soon as the number is read, whatever follows it, so the end of the line is
  // checked separately: a space, "us" and the newline make four characters.
  EXPECT_EQ(errors[0].substr(errors[0].size() - 4), " us\n");
}

// The length is asked for with a null payload before a slice is taken, so a request that is too
// long can be refused without its writer being run.
TEST_F(HdcSendTest, APostThatNoBatchCanTakeIsRefusedBeforeAnythingIsSent) {
  ASSERT_TRUE(hdc_->Connect(0));
  // The count before the refused post; only a difference from it would mean a send.
  const uint64_t sends = taven_sim::CallCount("halHdcSend");
  // A writer that asks for more than a batch holds and must never be asked
  // to write.
  bool written = false;
  const ovra::PayloadWriter tooLarge = [&written](uint8_t* payload) -> uint32_t {
    if (payload != nullptr) written = true;
    // One byte above the limit is the smallest length that fits no batch.
    return ovra::OvraHdcMsgBuffer::kMaxUsedBytes + 1;
  };
  taven_sim::ResetCaptures();
  EXPECT_EQ(base_.PostMessage(ovra::OVRA_MODE_VDEC, 0, 3, kVdecType, tooLarge, SkipParser(), -1), 16u);
  EXPECT_FALSE(written);
  EXPECT_EQ(CountLogs("AllocHdcMsgBuffer fail, msgBuffer or reservedBuffer is nullptr."), 1u);
  EXPECT_EQ(taven_sim::CallCount("halHdcSend"), sends);
  // The channel and its batches serve the next post.
  EXPECT_EQ(Post(0, 3), 0u);
}

// Writers that wait until `count` of them hold a slice: their requests share
// batches deterministically.
class SliceLatch {
 public:
  // `count` must equal the number of posters that will write. With fewer, the writers are held
  // until their five seconds are over.
  explicit SliceLatch(int count) : left_(count) {}
  ovra::PayloadWriter Writer(uint32_t chnl) {
    return [this, chnl](uint8_t* payload) -> uint32_t {
      // The call with a null payload only asks for the length and must not be counted, or the
      // latch would open before all slices are held.
      if (payload != nullptr) {
        std::memcpy(payload, &chnl, sizeof(chnl));
        std::unique_lock<std::mutex> lock(mutex_);
        // The last writer finds zero and wakes the others. With four writers the count goes 3, 2,
        // 1, 0; any later one makes it negative and passes without waiting.
        if (--left_ == 0) cond_.notify_all();
        // Bounded, so that a poster that never arrives makes the test fail and not hang.
        cond_.wait_for(lock, std::chrono::seconds(5), [this] { return left_ <= 0; });
      }
      return sizeof(chnl);
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  // Writers still expected; guarded by `mutex_`.
  int left_;
};

// Four posters on slots 0 to 3 share one batch, and its single send fails. All four must end with
// 16, although they have no time limit and only one send was made.
TEST_F(HdcSendTest, AFailedBatchSendEndsEveryWaiterOfTheBatchAtOnce) {
  ASSERT_TRUE(hdc_->Connect(0));
  constexpr int kPosters = 4;
  // A batch does not go while a writer still holds a slice, so no send happens before all four
  // requests are in it.
  SliceLatch latch(kPosters);
  taven_sim::FailCalls("halHdcSend", 1, 6);
  std::vector<std::future<uint32_t>> posts;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPosters; ++i) {
    posts.push_back(std::async(std::launch::async, [&, i] {
      return base_.PostMessage(OVRA_MODE_VDEC, 0, i, kVdecType, latch.Writer(static_cast<uint32_t>(i)), SkipParser(),
                               -1);
    }));
  }
  for (auto& post : posts) {
    ASSERT_EQ(post.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(post.get(), 16u);
  }
  EXPECT_LT(MsSince(start), 1000);
  // One line for four failed posts shows that the requests did travel in one batch.
  EXPECT_EQ(CountLogs("halHdcSend failed"), 1u);
  EXPECT_EQ(CountLogs("send dev msg fail"), 1u);
  EXPECT_EQ(Post(0, 3), 0u);
}

// A batch takes at most eight requests. With all nine writers held at once, the ninth finds the
// first batch full and has to go into the other one.
TEST_F(HdcSendTest, NinePostersReleasedTogetherNeverShareASendByMoreThanEight) {
  ASSERT_TRUE(hdc_->Connect(0));
  constexpr int kPosters = 9;
  SliceLatch latch(kPosters);
  std::vector<std::future<uint32_t>> posts;
  for (int i = 0; i < kPosters; ++i) {
    posts.push_back(std::async(std::launch::async, [&, i] {
      return base_.PostMessage(OVRA_MODE_VDEC, 0, i, kVdecType, latch.Writer(static_cast<uint32_t>(i)), SkipParser(),
                               2000);
    }));
  }
  for (auto& post : posts) EXPECT_EQ(post.get(), 0u);
  uint32_t total = 0;
  uint32_t largest = 0;
  // The nine requests must arrive as eight and one: the total shows that none was lost or doubled,
  // the largest that a batch was filled to its limit and not beyond.
  for (const taven_sim::HdcBatch& batch : taven_sim::HdcBatches()) {
    EXPECT_FALSE(batch.malformed) << batch.protocol_error;
    total += batch.requests;
    largest = std::max(largest, batch.requests);
  }
  EXPECT_EQ(total, 9u);
  EXPECT_EQ(largest, 8u);
}

// A writer that writes less than it announced (or throws) leaves zeros after
// what it wrote, not an earlier request's bytes of the reused batch.
TEST_F(HdcSendTest, APayloadIsZeroedBeforeItsWriterRuns) {
  ASSERT_TRUE(hdc_->Connect(0));
  // Leaves bytes other than zero in the batch, where the next request is going to lie.
  EXPECT_EQ(base_.PostMessage(OVRA_MODE_VDEC, 0, 3, kVdecType, ChnlWriter(3, 40), SkipParser(), 2000), 0u);
  const ovra::PayloadWriter shortWriter = [](uint8_t* payload) -> uint32_t {
    const uint32_t chnl = 3;
    if (payload != nullptr) std::memcpy(payload, &chnl, sizeof(chnl));
    // Announces 44 bytes but writes only the first four, so 40 bytes depend on the zeroing.
    return 44;
  };
  EXPECT_EQ(base_.PostMessage(OVRA_MODE_VDEC, 0, 3, kVdecType, shortWriter, SkipParser(), 2000), 0u);
  const std::vector<taven_sim::HdcRequest> requests = taven_sim::HdcRequests();
  ASSERT_EQ(requests.size(), 2u);
  std::vector<uint8_t> expected(44, 0);
  // Channel 3 as a little-endian 32-bit value is the byte 3 and three zeros; the other 40 bytes
  // stay zero.
  expected[0] = 3;
  EXPECT_EQ(requests[1].payload, expected);
}

TEST_F(HdcSendTest, ReservedBytesAreZeroedInAReusedBatch) {
  ASSERT_TRUE(hdc_->Connect(0));
  // A long request leaves its payload bytes (0xEE) in the batch; the next,
  // shorter one must not send them as its reserved bytes.
  EXPECT_EQ(base_.PostMessage(OVRA_MODE_VDEC, 0, 3, kVdecType, ChnlWriter(3, 40), SkipParser(), 2000), 0u);
  EXPECT_EQ(Post(0, 3), 0u);
  const auto batches = taven_sim::HdcBatches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_FALSE(batches[1].malformed) << batches[1].protocol_error;
  ASSERT_EQ(batches[1].bytes.size(), 24u);
  // Of the 24 bytes sent, those from 16 on are the reserved ones: eight bytes, all zero.
  EXPECT_EQ(std::vector<uint8_t>(batches[1].bytes.begin() + 16, batches[1].bytes.end()), std::vector<uint8_t>(8, 0));
}

// ---------------------------------------------------------------------------
// Channel slots.
using HdcSlotTest = HdcTest;

TEST_F(HdcSlotTest, ClaimsAndReleases) {
  // Slots exist only while the device is connected, so a valid channel is still refused with 16
  // here.
  EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, 5), 16);
  EXPECT_EQ(CountLogs("ovraChnlCtx_[0][0][5] is nullptr, please check whether system has been initialized"), 1u);
  ASSERT_TRUE(hdc_->Connect(0));
  EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, 5), 0);
  EXPECT_TRUE(hdc_->CheckChannelIsExist(OVRA_MODE_VDEC, 0, 5));
  // Each mode has its own slots: channel 5 taken for decoding leaves channel 5 of the other mode
  // free.
  EXPECT_FALSE(hdc_->CheckChannelIsExist(OVRA_MODE_VPC, 0, 5));
  EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, 5), 4);
  EXPECT_EQ(CountLogs("channel exist, chnl: 5, devId: 0"), 1u);
  hdc_->RemoveOvraChannel(OVRA_MODE_VDEC, 0, 5);
  EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, 5), 0);
  hdc_->RemoveOvraChannel(OVRA_MODE_VDEC, 0, 5);
  // The second removal finds the slot free and only logs it. The count of one below also shows
  // that the first removal wrote nothing.
  hdc_->RemoveOvraChannel(OVRA_MODE_VDEC, 0, 5);
  EXPECT_EQ(CountLogs("channel not exist, chnl: 5, devId: 0"), 1u);
  // Slot 256 is never claimed; devices and channels out of range.
  EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, 256), 2);
  EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, -1), 2);
  // A bad device answers 1, a bad channel 2.
  EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 1124, 0), 1);
  EXPECT_EQ(hdc_->AddOvraChannelSys(OVRA_MODE_VDEC, -1, 0), 1);
  EXPECT_FALSE(hdc_->CheckChannelIsExist(OVRA_MODE_VDEC, 0, 256));
  // This line is the one CheckChannelIsExist writes. The refused claim of channel 256 logs without
  // the device, or the count would be two.
  EXPECT_EQ(CountLogs("invalid parameter, chnl: 256, devId: 0"), 1u);
}

// The claims' shared steps write their refusals for the operation asked.
TEST_F(HdcSlotTest, RefusalsNameTheSlotOperation) {
  // The expected origin of a log line: the public operation that was called, not the helper it
  // shares with others, and the source file.
  const auto site = [](const char* func) { return Site{func, "ovra_dev_hdc.cpp"}; };
  // Runs before the connect on purpose. Channel 256 answers 2 and not 16 although there are no
  // slots, so the range is checked before the slot is looked up.
  ExpectSites({
      {"claim without slots", [&] { EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, 5), 16); }, taven_sim::kError,
       "ovraChnlCtx_[0][0][5] is nullptr, please check whether system has been initialized",
       site("AddOvraChannel"), false},
      {"waiting claim of a channel out of range",
       [&] { EXPECT_EQ(hdc_->AddOvraChannelSys(OVRA_MODE_VDEC, 0, 256), 2); },
       taven_sim::kError, "invalid parameter, chnl: 256", site("AddOvraChannelSys"), false},
      {"claim of a device out of range", [&] { EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 1124, 0), 1); },
       taven_sim::kError, "invalid parameter, devId: 1124", site("AddOvraChannel"), false},
      {"remove without slots", [&] { hdc_->RemoveOvraChannel(OVRA_MODE_VDEC, 0, 5); }, taven_sim::kError,
       "ovraChnlCtx_[0][0][5] is nullptr", site("RemoveOvraChannel"), false},
      {"check out of range", [&] { EXPECT_FALSE(hdc_->CheckChannelIsExist(OVRA_MODE_VDEC, 0, 256)); },
       taven_sim::kError, "invalid parameter, chnl: 256, devId: 0", site("CheckChannelIsExist"), false},
  });
  ASSERT_TRUE(hdc_->Connect(0));
  ASSERT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, 5), 0);
  ExpectSites({
      {"claim of a slot in use", [&] { EXPECT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VDEC, 0, 5), 4); }, taven_sim::kError,
       "channel exist, chnl: 5, devId: 0", site("AddOvraChannel"), false},
  });
  hdc_->RemoveOvraChannel(OVRA_MODE_VDEC, 0, 5);
}

TEST_F(HdcSlotTest, AddOvraChannelSysWaitsUntilTheSlotIsRemoved) {
  ASSERT_TRUE(hdc_->Connect(0));
  ASSERT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VPC, 0, 7), 0);
  std::future<uint8_t> waiter =
      std::async(std::launch::async, [&] { return hdc_->AddOvraChannelSys(OVRA_MODE_VPC, 0, 7); });
  // Still waiting after 50 ms, where AddOvraChannel would have answered 4 at once for the same
  // slot.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  hdc_->RemoveOvraChannel(OVRA_MODE_VPC, 0, 7);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(2)), std::future_status::ready);
  EXPECT_EQ(waiter.get(), 0);
  // The slot is in use again, now claimed by the waiter.
  EXPECT_TRUE(hdc_->CheckChannelIsExist(OVRA_MODE_VPC, 0, 7));
}

// A create's claim belongs to the connection of its slot: a claim for an
// earlier connection (the device of that connection picked the channel)
// takes no slot of a later one, and the release of an earlier connection's
// claim leaves a later one's claim alone, without a line.
TEST_F(HdcSlotTest, AClaimBelongsToTheConnectionOfItsSlot) {
  ASSERT_TRUE(hdc_->Connect(0));
  const ovra::ChannelClaim first = hdc_->ClaimChannel(OVRA_MODE_VPC, 0, 7);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.generation, hdc_->Generation(0));
  hdc_->Disconnect(0);
  ASSERT_TRUE(hdc_->Connect(0));
  EXPECT_FALSE(hdc_->CheckChannelIsExist(OVRA_MODE_VPC, 0, 7));
  taven_sim::ClearLogs();
  // The slot is free and the device alive; only the outdated generation makes this fail, and at
  // once, without waiting.
  EXPECT_EQ(hdc_->ClaimChannelSys(OVRA_MODE_VPC, 0, 7, first.generation).code, 16);
  // Generation 0 names no connection and so matches none.
  EXPECT_EQ(hdc_->ClaimChannelSys(OVRA_MODE_VPC, 0, 7, 0).code, 16);
  EXPECT_EQ(CountLogs("device disconnected while waiting for channel, chnl: 7, devId: 0"), 2u);
  EXPECT_FALSE(hdc_->CheckChannelIsExist(OVRA_MODE_VPC, 0, 7));

  const ovra::ChannelClaim second = hdc_->ClaimChannel(OVRA_MODE_VPC, 0, 7);
  ASSERT_TRUE(second);
  // Generations only grow from one connection to the next, so an old claim cannot be mistaken for
  // a new one.
  EXPECT_GT(second.generation, first.generation);
  taven_sim::ClearLogs();
  // The slot holds the second claim, so a release with the first generation must change nothing.
  hdc_->ReleaseChannel(OVRA_MODE_VPC, 0, 7, first.generation);
  EXPECT_TRUE(hdc_->CheckChannelIsExist(OVRA_MODE_VPC, 0, 7));
  EXPECT_TRUE(taven_sim::Logs().empty());
  hdc_->ReleaseChannel(OVRA_MODE_VPC, 0, 7, second.generation);
  EXPECT_FALSE(hdc_->CheckChannelIsExist(OVRA_MODE_VPC, 0, 7));
  // The same call that failed with the old generation succeeds with the one of the current
  // connection.
  const ovra::ChannelClaim picked = hdc_->ClaimChannelSys(OVRA_MODE_VPC, 0, 7, second.generation);
  EXPECT_TRUE(picked);
  EXPECT_EQ(picked.generation, second.generation);
  hdc_->ReleaseChannel(OVRA_MODE_VPC, 0, 7, picked.generation);
}

// A waiter ends with its slot's connection, disconnected or lost (noticed
// within about one wait slice).
TEST_F(HdcSlotTest, AnAddOvraChannelSysWaiterAnswers16WhenItsConnectionEnds) {
  const std::vector<std::pair<const char*, std::function<void()>>> ends = {
      {"disconnected", [this] { hdc_->Disconnect(0); }},
      {"lost", [] { ASSERT_TRUE(taven_sim::CloseHdcSessions(0)); }},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.first);
    // The round before may have left a lost device behind, which is torn down here before
    // connecting again.
    hdc_->Disconnect(0);
    ASSERT_TRUE(hdc_->Connect(0));
    ASSERT_EQ(hdc_->AddOvraChannel(OVRA_MODE_VPC, 0, 7), 0);
    taven_sim::ClearLogs();
    std::future<uint8_t> waiter =
        std::async(std::launch::async, [&] { return hdc_->AddOvraChannelSys(OVRA_MODE_VPC, 0, 7); });
    // The waiter must still be held back by the claimed slot after 150 ms, so that what ends it
    // later is the end of the connection.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    const auto start = std::chrono::steady_clock::now();
    end.second();
    const bool ended = waiter.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    if (!ended) hdc_->Disconnect(0);  // ends it in any case
    EXPECT_TRUE(ended) << "the waiter did not end with its connection";
    EXPECT_EQ(waiter.get(), 16);
    EXPECT_LT(MsSince(start), 1000);
    // The line tells this end apart from the other refusal with 16, the one for a slot that does
    // not exist.
    EXPECT_EQ(CountLogs("device disconnected while waiting for channel, chnl: 7, devId: 0"), 1u);
  }
  // A new connection starts with free slots.
  hdc_->Disconnect(0);
  ASSERT_TRUE(hdc_->Connect(0));
  // The claim made in the last round was never removed; it went with its connection.
  EXPECT_FALSE(hdc_->CheckChannelIsExist(OVRA_MODE_VPC, 0, 7));
}

}  // namespace
}  // namespace ovra_test
