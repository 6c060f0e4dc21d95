// The channel context base: stream and status, the poll descriptor and the
// ready-result signal in both run modes, and deferred device frees.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ovra_files.h"
#include "channel_fixture.h"
#include "engine/ChnlContext.h"
#include "engine/Runtime.h"
#include "taven/ovra_dev_nodes.h"

namespace {

using ovra_test::LogMessages;

const std::string kPollNode = OVRA_POLL_ADAPT_DEV_PATH;

// Stands in for a poller and counts its wake-ups. The count is a plain int, so signals must come
// from the thread that reads it.
class CountingWait : public ovra::OvraWait {
 public:
  void WakeupProc() override { ++wakeups; }
  int wakeups = 0;
};

class ChnlContextTest : public channel_test::ChannelTest {
 protected:
  // The simulator counts node calls under "call:path"; FailCalls, BlockCalls and Release take the
  // same form of key for this node.
  static uint64_t NodeCalls(const char* call) { return taven_sim::CallCount(std::string(call) + ":" + kPollNode); }
};

TEST_F(ChnlContextTest, StatusOneDropsTheStreamAndItsOwnership) {
  Ovra::ChnlContext ctx;
  EXPECT_EQ(ctx.ChnlStatus(), Ovra::CHANNEL_STATUS_NOT_CREATED);
  EXPECT_EQ(ctx.ChnlStream(), nullptr);
  int stream = 0;
  ctx.SetStream(&stream, true);
  EXPECT_TRUE(ctx.StreamNeedDestory());
  EXPECT_TRUE(ctx.MyStream());
  ctx.SetChnlStatus(Ovra::CHANNEL_STATUS_CREATED);
  EXPECT_EQ(ctx.ChnlStream(), &stream);
  EXPECT_TRUE(ctx.MyStream());
  // Going back to NOT_CREATED clears both the stream pointer and the ownership flag, whereas
  // CREATED above left them alone.
  ctx.SetChnlStatus(Ovra::CHANNEL_STATUS_NOT_CREATED);
  EXPECT_EQ(ctx.ChnlStatus(), Ovra::CHANNEL_STATUS_NOT_CREATED);
  EXPECT_EQ(ctx.ChnlStream(), nullptr);
  EXPECT_FALSE(ctx.StreamNeedDestory());
  // The stream is only the address of a local int, so it is attached as not owned before
  // DestoryChnl, which then just has to drop the pointer.
  ctx.SetStream(&stream, false);
  EXPECT_FALSE(ctx.MyStream());
  ctx.DestoryChnl();
  EXPECT_EQ(ctx.ChnlStream(), nullptr);
}

TEST_F(ChnlContextTest, HostDescriptorIsAChannelFileOfTheTable) {
  ovra::OvraFileRepo& repo = ovra::OvraFileRepo::Instance();
  int first = -1;
  {
    Ovra::ChnlContext ctx;
    first = ctx.GetFd();
    ASSERT_GE(first, 0);
    EXPECT_EQ(ctx.GetFd(), first);
    std::shared_ptr<ovra::OvraFile> file = repo.GetFile(first);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Type(), ovra::OVRA_FILE_TYPE_CHAN);
    // The table keeps the owner as an untyped pointer to the OvraChanFile base, so the comparison
    // needs the cast: a derived object's own address may differ from its base's.
    EXPECT_EQ(file->Owner(), static_cast<ovra::OvraChanFile*>(&ctx));
    // A held reference would keep the file object alive past CloseFd, so it is dropped first.
    file.reset();

    ctx.CloseFd();
    EXPECT_EQ(repo.GetFile(first), nullptr);
    ctx.CloseFd();  // closed already: nothing
    // GetFd opens a new descriptor after a close. Its number is not compared with the old one,
    // because the table hands out the lowest free number and may give the same one again.
    const int second = ctx.GetFd();
    ASSERT_GE(second, 0);
    EXPECT_NE(repo.GetFile(second), nullptr);
    first = second;
  }
  EXPECT_EQ(repo.GetFile(first), nullptr) << "the destructor closes the descriptor";
  EXPECT_EQ(NodeCalls("realpath") + NodeCalls("open"), 0u);
}

TEST_F(ChnlContextTest, HostSignalWakesWaitersWithoutANode) {
  // With the node absent, a signal that tried to use it would fail or show in the call counts
  // checked at the end.
  taven_sim::SetNodePresent(kPollNode, false);
  Ovra::ChnlContext ctx;
  CountingWait wait;
  ctx.AddWait(&wait);
  EXPECT_EQ(ctx.AddPollNotify(), 0);
  EXPECT_EQ(ctx.AddPollNotify(), 0);
  EXPECT_EQ(wait.wakeups, 2);
  // Taking a signal back wakes nobody, so the count stays at 2.
  EXPECT_EQ(ctx.SubPollNotify(), 0);
  EXPECT_EQ(wait.wakeups, 2);
  // The waiter is declared after the context and so destroyed before it; it has to be taken out
  // while it still exists.
  ctx.RmWait(&wait);
  EXPECT_EQ(NodeCalls("realpath") + NodeCalls("open") + NodeCalls("ioctl"), 0u);
  EXPECT_TRUE(LogMessages().empty());
}

// Gives the context a real simulated stream and records each address handed to it, so that a test
// can count its own live blocks and TearDown can release what is left.
class ChnlContextFreeTest : public ChnlContextTest {
 protected:
  void SetUp() override {
    ChnlContextTest::SetUp();
    ASSERT_EQ(Ovra::Runtime::CreateStream(&stream_), 0);
    ctx_.SetStream(stream_, true);
  }
  void TearDown() override {
    // What a test left pending.
    const std::set<uint64_t> mine(addrs_.begin(), addrs_.end());  // a freed address may come back
    // Walks the live blocks rather than the recorded addresses, so blocks the context has already
    // freed are skipped and an address recorded twice is freed once.
    for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) {
      void* p = b.address;
      if (mine.count(reinterpret_cast<uintptr_t>(p)) != 0) EXPECT_EQ(Ovra::Runtime::FreeDevMem(p), 0);
    }
    EXPECT_EQ(Ovra::Runtime::DestroyStream(stream_), 0);
    ChnlContextTest::TearDown();
  }
  // Returns the address as an integer, the form PrepareFreeDevMem is called with here.
  uint64_t Alloc() {
    void* p = nullptr;
    EXPECT_EQ(Ovra::Runtime::MallocDevMem(&p, 64), 0);
    addrs_.push_back(reinterpret_cast<uintptr_t>(p));
    return addrs_.back();
  }
  // Counts matches between live blocks and recorded addresses, which is exact while no address is
  // recorded twice. The tests call it before any Alloc that follows a free.
  size_t LiveOfMine() const {
    size_t n = 0;
    for (const taven_sim::MemoryBlock& b : taven_sim::LiveMemory()) {
      for (uint64_t a : addrs_) n += reinterpret_cast<uintptr_t>(b.address) == a ? 1 : 0;
    }
    return n;
  }
  void* stream_ = nullptr;
  Ovra::ChnlContext ctx_;
  std::vector<uint64_t> addrs_;
};

TEST_F(ChnlContextFreeTest, ThirtySecondAddressSynchronisesAndFreesAll) {
  // The first 31 addresses are only queued: each call logs one info line, and nothing is
  // synchronised or freed.
  for (int i = 0; i < 31; ++i) ASSERT_EQ(ctx_.PrepareFreeDevMem(Alloc()), 0);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 0u);
  EXPECT_EQ(LiveOfMine(), 31u);
  EXPECT_EQ(LogMessages(taven_sim::kInfo).size(), 31u);
  EXPECT_EQ(LogMessages(taven_sim::kInfo).back(), "It's not time to free device memory");
  EXPECT_NE(ovra_test::LogTexts(taven_sim::kInfo).back().find("[OVRA] ["), std::string::npos);
  EXPECT_NE(ovra_test::LogTexts(taven_sim::kInfo).back().find("] [T2] "), std::string::npos);

  // The 32nd address triggers a single synchronisation of the stream, after which all 32 blocks
  // are freed, this one included.
  ASSERT_EQ(ctx_.PrepareFreeDevMem(Alloc()), 0);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 1u);
  EXPECT_EQ(taven_sim::CallCount("rtFree"), 32u);
  EXPECT_EQ(LiveOfMine(), 0u);
  EXPECT_EQ(LogMessages(taven_sim::kInfo).back(), "free device memory success");

  // The queue starts again.
  ASSERT_EQ(ctx_.PrepareFreeDevMem(Alloc()), 0);
  // The 33rd address is the first in an emptied queue, so the count stays at 1. TearDown frees its
  // block.
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 1u);
}

TEST_F(ChnlContextFreeTest, FailedSynchronisationKeepsEveryAddressForTheNextCall) {
  for (int i = 0; i < 31; ++i) ASSERT_EQ(ctx_.PrepareFreeDevMem(Alloc()), 0);
  taven_sim::FailCalls("rtStreamSynchronize", 1, 107000);
  // The call returns -1 but has already queued its address, so all 32 blocks are still pending and
  // the caller must not free this one itself.
  EXPECT_EQ(ctx_.PrepareFreeDevMem(Alloc()), -1);
  EXPECT_EQ(Errors().back(), "synchronize stream failed");
  EXPECT_EQ(taven_sim::CallCount("rtFree"), 0u);
  EXPECT_EQ(LiveOfMine(), 32u);

  // The next call adds a 33rd address and tries the synchronisation again at once, without waiting
  // for another 32. That makes two synchronisations, the failed one included, and 33 frees.
  EXPECT_EQ(ctx_.PrepareFreeDevMem(Alloc()), 0);
  EXPECT_EQ(taven_sim::CallCount("rtStreamSynchronize"), 2u);
  EXPECT_EQ(taven_sim::CallCount("rtFree"), 33u);
  EXPECT_EQ(LiveOfMine(), 0u);
}

TEST_F(ChnlContextFreeTest, DestructionDropsPendingFreesWithoutFreeing) {
  {
    Ovra::ChnlContext ctx;
    // Attached as not owned, because the fixture's stream must outlive this inner context.
    ctx.SetStream(stream_, false);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ctx.PrepareFreeDevMem(Alloc()), 0);
  }
  // Three addresses are below the threshold of 32, and the destructor does not flush them. The
  // blocks stay live until TearDown frees them.
  EXPECT_EQ(taven_sim::CallCount("rtFree"), 0u);
  EXPECT_EQ(LiveOfMine(), 3u);
}

// --- device run mode (TAVEN_SIM_RUN_MODE=0) ------------------------------------

class ChnlContextDeviceModeTest : public ChnlContextTest {
 protected:
  void SetUp() override {
    ChnlContextTest::SetUp();
    // The run mode is fixed for the whole process, so a run registered without the setting stops
    // here instead of failing in each check.
    ASSERT_TRUE(DeviceRunMode()) << "register with TAVEN_SIM_RUN_MODE=0";
  }
};

TEST_F(ChnlContextDeviceModeTest, DescriptorIsThePollAdapterNodeOpenedOnce) {
  {
    Ovra::ChnlContext ctx;
    const int fd = ctx.GetFd();
    // A number from kFirstNodeFd upwards shows that the descriptor came from the simulated node
    // and not from the file table.
    ASSERT_GE(fd, taven_sim::kFirstNodeFd);
    EXPECT_EQ(ctx.GetFd(), fd);
    EXPECT_EQ(NodeCalls("open"), 1u);
    EXPECT_EQ(taven_sim::OpenNodeCount(kPollNode), 1u);
    ctx.CloseFd();
    EXPECT_EQ(taven_sim::OpenNodeCount(kPollNode), 0u);
    const int second = ctx.GetFd();
    EXPECT_GE(second, 0);
    EXPECT_NE(second, fd);
    EXPECT_EQ(NodeCalls("open"), 2u);
  }
  EXPECT_EQ(taven_sim::OpenNodeCount(kPollNode), 0u) << "the destructor closes the node";
  EXPECT_TRUE(LogMessages().empty());
}

TEST_F(ChnlContextDeviceModeTest, SignalsCountOnTheAdapter) {
  Ovra::ChnlContext ctx;
  CountingWait wait;
  ctx.AddWait(&wait);
  // No GetFd came before, so this first signal opens the node itself; the later signals and GetFd
  // share that descriptor, hence the single open below.
  EXPECT_EQ(ctx.AddPollNotify(), 0);
  EXPECT_EQ(ctx.AddPollNotify(), 0);
  EXPECT_EQ(ctx.SubPollNotify(), 0);
  const taven_sim::PollAdaptCounts counts = taven_sim::PollAdaptCountsOf(ctx.GetFd());
  EXPECT_EQ(counts.adds, 2u);
  EXPECT_EQ(counts.subs, 1u);
  EXPECT_EQ(wait.wakeups, 0) << "on the device the adapter wakes the pollers";
  EXPECT_EQ(NodeCalls("open"), 1u);
  ctx.RmWait(&wait);
}

TEST_F(ChnlContextDeviceModeTest, MissingNodeFailsEverySignal) {
  taven_sim::SetNodePresent(kPollNode, false);
  Ovra::ChnlContext ctx;
  EXPECT_EQ(ctx.GetFd(), -1);
  EXPECT_TRUE(LogMessages().empty()) << "a path that does not resolve is not logged";
  EXPECT_EQ(ctx.AddPollNotify(), -1);
  EXPECT_EQ(ctx.AddPollNotify(), -1);
  EXPECT_EQ(ctx.SubPollNotify(), -1);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"get poll adapt fd fail.\n", "get poll adapt fd fail.\n",
                                                "get poll adapt fd fail.\n"}));
  // Three reports for four failed calls: GetFd is silent when the path does not resolve, and each
  // signal reports its own failure.
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 3u);
  // The lines and reports name the signal, not the request they share.
  const ovra_test::Site add{"AddPollNotify", "ChnlContext.cpp"};
  const ovra_test::Site sub{"SubPollNotify", "ChnlContext.cpp"};
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "get poll adapt fd fail.\n"),
            (std::vector<ovra_test::Site>{add, add, sub}));
  EXPECT_EQ(ovra_test::ReportsOf("get poll adapt fd fail.\n"), (std::vector<ovra_test::Site>{add, add, sub}));
  // One lookup from GetFd and three from the signals; a failed lookup is not remembered.
  EXPECT_EQ(NodeCalls("realpath"), 4u) << "every call tries again";
  EXPECT_EQ(NodeCalls("open"), 0u);
}

TEST_F(ChnlContextDeviceModeTest, RefusedOpenAndRefusedRequestsFail) {
  Ovra::ChnlContext ctx;
  taven_sim::FailCalls("open:" + kPollNode, 1, EACCES);
  EXPECT_EQ(ctx.GetFd(), -1);
  EXPECT_EQ(Errors(), std::vector<std::string>{"open poll adapt fail.\n"});
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 1u);
  // GetFd's line, also when a poll request opens the descriptor under its lock.
  const ovra_test::Site getFd{"GetFd", "ChnlContext.cpp"};
  // The first injected failure was used up by GetFd, so it is armed again for the open inside
  // AddPollNotify.
  taven_sim::FailCalls("open:" + kPollNode, 1, EACCES);
  EXPECT_EQ(ctx.AddPollNotify(), -1);
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "open poll adapt fail.\n"),
            (std::vector<ovra_test::Site>{getFd, getFd}));
  EXPECT_EQ(ovra_test::ReportsOf("open poll adapt fail.\n"), (std::vector<ovra_test::Site>{getFd, getFd}));

  taven_sim::ResetCaptures();
  // Two failures, one for the add and one for the sub. The descriptor opens normally this time, so
  // the errors come from the requests themselves.
  taven_sim::FailCalls("ioctl:" + kPollNode, 2, 5);
  EXPECT_EQ(ctx.AddPollNotify(), -1);
  EXPECT_EQ(ctx.SubPollNotify(), -1);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"poll add task fail.\n", "poll sub task fail.\n"}));
  EXPECT_EQ(taven_sim::FindReports("EN9999").size(), 2u);
  const ovra_test::Site add{"AddPollNotify", "ChnlContext.cpp"};
  const ovra_test::Site sub{"SubPollNotify", "ChnlContext.cpp"};
  EXPECT_EQ(ovra_test::ReportsOf("poll add task fail.\n"), std::vector<ovra_test::Site>{add});
  EXPECT_EQ(ovra_test::LineSitesOf(taven_sim::kError, "poll sub task fail.\n"), std::vector<ovra_test::Site>{sub});
  // A refused request is not counted by the adapter, and the context stays usable: with the
  // failures used up, the next add succeeds.
  EXPECT_EQ(taven_sim::PollAdaptCountsOf(ctx.GetFd()).adds, 0u);
  EXPECT_EQ(ctx.AddPollNotify(), 0);
}

// A close on another thread waits for a request in progress: the descriptor
// is neither closed nor handed out again under it (the simulated descriptors
// are plain numbers, so only the order of the calls can show it).
TEST_F(ChnlContextDeviceModeTest, ACloseWaitsForARequestInProgress) {
  Ovra::ChnlContext ctx;
  const int fd = ctx.GetFd();
  ASSERT_GE(fd, 0);
  taven_sim::ResetCaptures();
  // Totals are used instead of per-descriptor counts because the descriptor is closed by the time
  // they are compared.
  const uint64_t addsBefore = taven_sim::PollAdaptTotals().adds;
  taven_sim::BlockCalls("ioctl:" + kPollNode);
  // The request is held inside its ioctl. The loop below waits until that call has been counted,
  // as a close started earlier could run first and prove nothing; the deadline of five seconds
  // keeps a request that never arrives from hanging the test.
  auto adding = std::async(std::launch::async, [&] { return ctx.AddPollNotify(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (NodeCalls("ioctl") == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  auto closing = std::async(std::launch::async, [&] { ctx.CloseFd(); });
  // Still waiting after 50 ms means that the close is held back by the request. The number of
  // closes is read before the release, since afterwards the close may go ahead at any moment.
  const bool closeWaits = closing.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout;
  const uint64_t closesWhileBlocked = NodeCalls("close");
  // Released before any check can end the test: the futures wait for their calls.
  taven_sim::Release("ioctl:" + kPollNode);
  EXPECT_TRUE(closeWaits) << "the descriptor was closed under the request";
  EXPECT_EQ(closesWhileBlocked, 0u);
  EXPECT_EQ(adding.get(), 0) << "the request ran on the open descriptor";
  // Joins the close before the open nodes are counted, so that the count of 0 does not depend on
  // timing.
  closing.get();
  EXPECT_EQ(taven_sim::PollAdaptTotals().adds, addsBefore + 1);
  EXPECT_EQ(taven_sim::OpenNodeCount(kPollNode), 0u);
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
