// The user-space event poll over test channels, driven the way the system
// API drives it (epoll_test_support.h).
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "base/ovra_epoll.h"
#include "base/ovra_files.h"
#include "epoll_test_support.h"
#include "log_site.h"
#include "sim_fixture.h"

namespace {

using ovra::koOVRA_EPOLL_EVENT_S;
using ovra::kOvraEpollEdgeTriggered;
using ovra::kOvraPollIn;
using ovra_test::ClosePoll;
using ovra_test::CreatePoll;
using ovra_test::CtlPoll;
using ovra_test::GatedChannel;
using ovra_test::LogMessages;
using ovra_test::TestChannel;
using ovra_test::WaitPoll;
using Clock = std::chrono::steady_clock;

constexpr int kAdd = ovra::OVRA_EPOLL_CTL_ADD;
constexpr int kMod = ovra::OVRA_EPOLL_CTL_MOD;
constexpr int kDel = ovra::OVRA_EPOLL_CTL_DEL;
constexpr uint32_t kExist = 0xA0028004u;
constexpr uint32_t kUnexist = 0xA0028005u;
constexpr uint32_t kIllegal = 0xA0028003u;
constexpr uint32_t kNoMem = 0xA002800Cu;
// Bounds that catch a hang or an overrun on two cores under the sanitizers,
// not a speed.
constexpr auto kPrompt = std::chrono::seconds(5);
constexpr int kLongTimeoutMs = 10000;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class EpollTest : public ovra_test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    epfd_ = CreatePoll();
    ASSERT_GE(epfd_, 0);
  }
  void TearDown() override {
    ClosePoll(epfd_);
    SimTest::TearDown();
  }

  // The events of one wait, as (events, data) pairs.
  // `held` as WaitPoll's.
  std::vector<std::pair<uint32_t, uint64_t>> WaitEvents(int maxEvents = 8, int timeoutMs = 0, int epfd = -1,
                                                        const std::function<void()>& held = nullptr) {
    std::vector<koOVRA_EPOLL_EVENT_S> events(static_cast<size_t>(maxEvents) + 1, koOVRA_EPOLL_EVENT_S{0xEEu, 0xEEu});
    const int n = WaitPoll(epfd < 0 ? epfd_ : epfd, events.data(), maxEvents, timeoutMs, held);
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (int i = 0; i < n; ++i) out.emplace_back(events[i].events, events[i].data);
    EXPECT_EQ(events[static_cast<size_t>(maxEvents)].events, 0xEEu) << "wrote beyond maxEvents";
    return out;
  }

  int epfd_ = -1;
};

using Events = std::vector<std::pair<uint32_t, uint64_t>>;

TEST_F(EpollTest, ChannelReadyWhenAddedIsReportedAtOnce) {
  TestChannel channel;
  channel.Push();
  const int fd = channel.Fd();
  taven_sim::ClearLogs();
  ASSERT_EQ(CtlPoll(epfd_, kAdd, fd, kOvraPollIn, 0x1122334455667788ull), 0u);
  EXPECT_EQ(WaitEvents(), (Events{{kOvraPollIn, 0x1122334455667788ull}}));
  EXPECT_EQ(LogMessages(DLOG_INFO)[0], "ovra epollpoll control, op: 1, fd: " + std::to_string(fd) + " ");
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_INFO, "ovra epollpoll control, op: 1, fd: " + std::to_string(fd) + " "),
            (std::vector<ovra_test::Site>{{"Control", "ovra_epoll.cpp"}}));
}

// Level-triggered: reported by every wait until drained. Edge-triggered:
// reported once for all the results queued between two report passes.
TEST_F(EpollTest, LevelAndEdgeTriggeredReporting) {
  const struct {
    const char* name;
    uint32_t mask;
    std::vector<size_t> counts;  // after: 3 pushes, again, 1 push, again, drain
  } cases[] = {
      {"level", kOvraPollIn, {1, 1, 1, 1, 0}},
      {"edge", kOvraPollIn | kOvraEpollEdgeTriggered, {1, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    TestChannel channel;
    ASSERT_EQ(CtlPoll(epfd_, kAdd, channel.Fd(), c.mask, 9), 0u) << c.name;
    channel.Push();
    channel.Push();
    channel.Push();
    const Events first = WaitEvents();
    EXPECT_EQ(first, (Events{{kOvraPollIn, 9}})) << c.name << ": bit 31 is never reported";
    const size_t second = WaitEvents().size();
    channel.Push();
    const size_t third = WaitEvents().size();
    const size_t fourth = WaitEvents().size();
    channel.Drain();
    const size_t fifth = WaitEvents().size();
    EXPECT_EQ((std::vector<size_t>{first.size(), second, third, fourth, fifth}), c.counts) << c.name;
    channel.CloseFd();
  }
}

TEST_F(EpollTest, TimeOuts) {
  Clock::time_point start = Clock::now();
  EXPECT_TRUE(WaitEvents(8, 0).empty());
  EXPECT_LT(MsSince(start), 1000);

  start = Clock::now();
  EXPECT_TRUE(WaitEvents(8, 150).empty());
  EXPECT_GE(MsSince(start), 150);
  EXPECT_LT(MsSince(start), 150 + 2000);

  TestChannel channel;
  ASSERT_EQ(CtlPoll(epfd_, kAdd, channel.Fd(), kOvraPollIn, 5), 0u);
  std::thread producer([&channel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    channel.Push();
  });
  EXPECT_EQ(WaitEvents(8, -1), (Events{{kOvraPollIn, 5}}));
  producer.join();
}

// Wake-ups that find nothing to report (a mask without bit 0 is still queued
// by every wake-up) must not stretch a positive time-out.
TEST_F(EpollTest, FutileWakeupsDoNotExtendTheTimeOut) {
  TestChannel channel;
  ASSERT_EQ(CtlPoll(epfd_, kAdd, channel.Fd(), 0x2u, 0), 0u);
  std::atomic<bool> done{false};
  std::thread producer([&] {
    const Clock::time_point stop = Clock::now() + std::chrono::seconds(10);
    while (!done.load() && Clock::now() < stop) {
      channel.Push();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(WaitEvents(8, 100).empty());
  EXPECT_LT(MsSince(start), 100 + 2000);
  done = true;
  producer.join();
}

TEST_F(EpollTest, MaxEventsReportsTheFrontOfTheReadyList) {
  TestChannel channels[3];
  for (uint64_t i = 0; i < 3; ++i) {
    channels[i].Push();
    ASSERT_EQ(CtlPoll(epfd_, kAdd, channels[i].Fd(), kOvraPollIn, i), 0u);
  }
  EXPECT_EQ(WaitEvents(2), (Events{{1, 0}, {1, 1}}));
  EXPECT_EQ(WaitEvents(2), (Events{{1, 0}, {1, 1}}));
  channels[0].Drain();
  EXPECT_EQ(WaitEvents(2), (Events{{1, 1}, {1, 2}}));
  EXPECT_EQ(WaitEvents(1), (Events{{1, 1}}));
}

TEST_F(EpollTest, ControlRefusals) {
  TestChannel registered;
  TestChannel unregistered;
  ASSERT_EQ(CtlPoll(epfd_, kAdd, registered.Fd()), 0u);
  const std::string unreg = std::to_string(unregistered.Fd());
  const int other = CreatePoll();
  TestChannel closing;
  const int closed = closing.Fd();
  closing.CloseFd();
  const struct {
    int op;
    int fd;
    uint32_t code;
    std::string line;
    const char* report;
  } cases[] = {
      {kAdd, registered.Fd(), kExist, "target fd: " + std::to_string(registered.Fd()) + " already exist", "EN9999"},
      {kMod, unregistered.Fd(), kUnexist, "target fd: " + unreg + " unexist", "EN9999"},
      {kDel, unregistered.Fd(), kUnexist, "target fd: " + unreg + " unexist", "EN9999"},
      {kAdd, other, kIllegal,
       "value [" + std::to_string(other) + "] for [fd] is invalid. target file can not poll", "EN0001"},
      {kAdd, closed, kUnexist, "target file not exist, fd: " + std::to_string(closed), "EN9999"},
      {kAdd, -1, kUnexist, "target file not exist, fd: -1", "EN9999"},
  };
  for (const auto& c : cases) {
    taven_sim::ResetCaptures();
    EXPECT_EQ(CtlPoll(epfd_, c.op, c.fd), c.code) << c.line;
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{c.line});
    const taven_sim::Report report = ovra_test::OnlyReport();
    EXPECT_EQ(report.code, c.report) << c.line;
    if (report.free_text) EXPECT_EQ(report.text.rfind(c.line + "[FUNC:", 0), 0u) << report.text;
    // The control operation's own refusals, whichever step of it refuses.
    const std::vector<ovra_test::Site> control{{"Control", "ovra_epoll.cpp"}};
    EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, c.line), control) << c.line;
    if (report.free_text) EXPECT_EQ(ovra_test::ReportsOf(c.line), control) << c.line;
  }
  taven_sim::ResetCaptures();
  ASSERT_EQ(CtlPoll(epfd_, kAdd, other), kIllegal);
  EXPECT_EQ(ovra_test::KeyValues(ovra_test::OnlyReport()),
            (std::vector<std::string>{"value=" + std::to_string(other), "param=fd", "reason=target file can not poll"}));
  // The report is made only when its reason formats; the line stays.
  taven_sim::ResetCaptures();
  taven_sim::FailCalls("sprintf_s", 1, -1);
  ASSERT_EQ(CtlPoll(epfd_, kAdd, other), kIllegal);
  EXPECT_EQ(LogMessages(DLOG_ERROR),
            std::vector<std::string>{"value [" + std::to_string(other) + "] for [fd] is invalid. target file can not poll"});
  EXPECT_TRUE(taven_sim::Reports().empty());

  // Another op does nothing, registered or not, and says nothing.
  taven_sim::ResetCaptures();
  EXPECT_EQ(CtlPoll(epfd_, 7, registered.Fd()), 0u);
  EXPECT_EQ(CtlPoll(epfd_, 0, unregistered.Fd()), 0u);
  EXPECT_TRUE(LogMessages(DLOG_ERROR).empty());
  registered.Push();
  EXPECT_EQ(WaitEvents().size(), 1u);
  EXPECT_EQ(CtlPoll(epfd_, kAdd, unregistered.Fd()), 0u);
  ClosePoll(other);
}

TEST_F(EpollTest, ModifyAndDelete) {
  TestChannel channel;
  ASSERT_EQ(CtlPoll(epfd_, kAdd, channel.Fd(), 0x2u, 1), 0u);
  channel.Push();
  EXPECT_TRUE(WaitEvents().empty());
  // The new mask selects what is already queued: reported without a wake-up.
  ASSERT_EQ(CtlPoll(epfd_, kMod, channel.Fd(), kOvraPollIn, 2), 0u);
  EXPECT_EQ(WaitEvents(), (Events{{1, 2}}));
  ASSERT_EQ(CtlPoll(epfd_, kDel, channel.Fd()), 0u);
  EXPECT_TRUE(WaitEvents().empty());
  channel.Push();
  EXPECT_TRUE(WaitEvents().empty());
  EXPECT_EQ(CtlPoll(epfd_, kDel, channel.Fd()), kUnexist);
}

TEST_F(EpollTest, ClosingAChannelRemovesItFromEveryPoll) {
  const int second = CreatePoll();
  auto channel = std::make_unique<TestChannel>();
  const int fd = channel->Fd();
  ASSERT_EQ(CtlPoll(epfd_, kAdd, fd), 0u);
  ASSERT_EQ(CtlPoll(second, kAdd, fd), 0u);
  channel->Push();
  // A reference held elsewhere keeps the file, not the registrations.
  std::shared_ptr<ovra::OvraFile> held = ovra::OvraFileRepo::Instance().GetFile(fd);
  const auto closeCalls = channel->CloseCalls();
  channel.reset();  // closes its descriptor, then is gone
  EXPECT_TRUE(WaitEvents().empty());
  EXPECT_TRUE(WaitEvents(8, 0, second).empty());
  EXPECT_EQ(held->Owner(), nullptr);
  EXPECT_EQ(CtlPoll(epfd_, kDel, fd), kUnexist);
  EXPECT_EQ(*closeCalls, 0);
  held.reset();
  EXPECT_EQ(*closeCalls, 1);
  ClosePoll(second);
}

TEST_F(EpollTest, ClosedPollLeavesItsChannelsClean) {
  TestChannel channel;
  const int epfd = CreatePoll();
  ASSERT_EQ(CtlPoll(epfd, kAdd, channel.Fd()), 0u);
  const int deleted = ovra_test::DeletedPolls().load();
  ASSERT_TRUE(ClosePoll(epfd));
  EXPECT_EQ(ovra_test::DeletedPolls().load(), deleted + 1);
  channel.Push();  // reaches no item of the deleted poll
  ASSERT_EQ(CtlPoll(epfd_, kAdd, channel.Fd()), 0u);
  EXPECT_EQ(WaitEvents().size(), 1u);
}

// A wait holds the poll's file: closing the descriptor meanwhile does not
// delete the poll under it; the last reference does.
TEST_F(EpollTest, WaitKeepsItsPollAcrossClose) {
  TestChannel channel;
  const int epfd = CreatePoll();
  ASSERT_EQ(CtlPoll(epfd, kAdd, channel.Fd(), kOvraPollIn, 3), 0u);
  const int deleted = ovra_test::DeletedPolls().load();
  // Closed once the wait holds the poll: a close before would find no
  // holder and delete it, and the wait would find no poll.
  std::promise<void> held;
  std::future<void> holding = held.get_future();
  auto waiter = std::async(std::launch::async, [this, epfd, &held] {
    return WaitEvents(8, -1, epfd, [&held] { held.set_value(); });
  });
  ASSERT_EQ(holding.wait_for(kPrompt), std::future_status::ready);
  ASSERT_TRUE(ovra::OvraFileRepo::Instance().Close(epfd));
  EXPECT_EQ(ovra_test::DeletedPolls().load(), deleted);
  channel.Push();
  ASSERT_EQ(waiter.wait_for(kPrompt), std::future_status::ready);
  EXPECT_EQ(waiter.get(), (Events{{1, 3}}));
  EXPECT_EQ(ovra_test::DeletedPolls().load(), deleted + 1);
  EXPECT_EQ(taven_sim::CountLogs("OvraEventPoll destruct", DLOG_INFO), 1u);
}

// Two threads asleep on one poll: each wake-up reaches a sleeper, also after
// the first one has been served.
TEST_F(EpollTest, EverySleepingWaiterIsServed) {
  TestChannel channel;
  ASSERT_EQ(CtlPoll(epfd_, kAdd, channel.Fd(), kOvraPollIn | kOvraEpollEdgeTriggered, 4), 0u);
  std::atomic<int> served{0};
  auto wait = [this, &served] {
    const size_t n = WaitEvents(8, kLongTimeoutMs).size();
    ++served;
    return n;
  };
  const Clock::time_point start = Clock::now();
  auto first = std::async(std::launch::async, wait);
  auto second = std::async(std::launch::async, wait);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  channel.Push();
  while (served.load() == 0 && Clock::now() - start < kPrompt) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the other sleeps again
  channel.Push();
  EXPECT_EQ(first.get() + second.get(), 2u);
  EXPECT_LT(MsSince(start), std::chrono::duration_cast<std::chrono::milliseconds>(kPrompt).count());
}

// An add or modify that finds its channel ready wakes a thread already
// asleep on the poll.
TEST_F(EpollTest, AddAndModifyWakeASleepingWaiter) {
  for (const int op : {kAdd, kMod}) {
    TestChannel channel;
    if (op == kMod) ASSERT_EQ(CtlPoll(epfd_, kAdd, channel.Fd(), 0x2u, 0), 0u);
    const Clock::time_point start = Clock::now();
    auto waiter = std::async(std::launch::async, [this] { return WaitEvents(8, kLongTimeoutMs); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    channel.Push();  // wakes the waiter in the modify case, with nothing to report
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(CtlPoll(epfd_, op, channel.Fd(), kOvraPollIn, 6), 0u);
    EXPECT_EQ(waiter.get(), (Events{{1, 6}})) << "op " << op;
    EXPECT_LT(MsSince(start), std::chrono::duration_cast<std::chrono::milliseconds>(kPrompt).count()) << "op " << op;
    channel.CloseFd();
  }
}

// An add whose target is closed (and its channel destroyed) while the add
// waits for the item-map lock is undone and never reaches the channel.
TEST_F(EpollTest, AddRacingWithChannelCloseIsUndone) {
  GatedChannel gate;
  gate.Hold();
  auto holder = std::async(std::launch::async, [this, &gate] { return CtlPoll(epfd_, kAdd, gate.Fd()); });
  ASSERT_TRUE(gate.AwaitEntered());
  auto target = std::make_unique<TestChannel>();
  const int fd = target->Fd();
  auto adder = std::async(std::launch::async, [this, fd] { return CtlPoll(epfd_, kAdd, fd); });
  // Closed once the add holds the target's file (the table's reference, the
  // add's and this look-up's): from then on all it can do is wait for the
  // lock. Its line comes before it looks the file up.
  const auto holders = [fd] { return ovra::OvraFileRepo::Instance().GetFile(fd).use_count(); };
  const Clock::time_point deadline = Clock::now() + kPrompt;
  while (holders() < 3 && Clock::now() < deadline) std::this_thread::yield();
  ASSERT_GE(holders(), 3) << "the add did not take the target's file";
  target.reset();
  gate.Release();
  EXPECT_EQ(holder.get(), 0u);
  EXPECT_EQ(adder.get(), kUnexist);
  const std::string line = "target file not exist, fd: " + std::to_string(fd);
  EXPECT_EQ(taven_sim::CountLogs(line, DLOG_ERROR), 1u);
  // Written and reported on behalf of the control call, as its other
  // refusals are.
  const std::vector<ovra_test::Site> control{{"Control", "ovra_epoll.cpp"}};
  EXPECT_EQ(ovra_test::LineSitesOf(DLOG_ERROR, line), control);
  EXPECT_EQ(ovra_test::ReportsOf(line), control);
  // Nothing of the undone registration is left: a new channel (whose file
  // may well take the freed one's address) registers normally.
  TestChannel next;
  next.Push();
  EXPECT_EQ(CtlPoll(epfd_, kAdd, next.Fd(), kOvraPollIn, 11), 0u);
  EXPECT_EQ(WaitEvents(), (Events{{1, 11}}));
}

// A refusal answers its own code even when memory is short: nothing of it
// allocates on the way to its line.
TEST_F(EpollTest, RefusalUnderMemoryExhaustionKeepsItsCode) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "allocation faults unavailable";
  const int other = CreatePoll();
  const ovra_test::PollRef ref = ovra_test::GetPoll(epfd_);
  const koOVRA_EPOLL_EVENT_S event{kOvraPollIn, 8};
  const std::string line = "value [" + std::to_string(other) + "] for [fd] is invalid. target file can not poll";
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(testing::Message() << "allocation " << n);
    taven_sim::ResetCaptures();
    ovra_test::FailNthAllocation(n);
    const uint32_t result = ref.poll->Control(kAdd, other, &event);
    ovra_test::DisarmAllocationFault();
    EXPECT_EQ(result, kIllegal);
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{line});
  }
  ClosePoll(other);
}

// Memory exhaustion at each allocation of an add rolls the registration back.
TEST_F(EpollTest, FailedAddRollsBack) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "allocation faults unavailable";
  taven_sim::SetLogLevelEnabled(DLOG_INFO, false);
  TestChannel channel;
  channel.Push();
  const int fd = channel.Fd();
  int fired = 0;
  for (int n = 0;; ++n) {
    taven_sim::ClearLogs();
    const ovra_test::PollRef ref = ovra_test::GetPoll(epfd_);
    const koOVRA_EPOLL_EVENT_S event{kOvraPollIn, 8};
    ovra_test::FailNthAllocation(n);
    const uint32_t result = ref.poll->Control(kAdd, fd, &event);
    if (!ovra_test::DisarmAllocationFault()) {
      ASSERT_EQ(result, 0u);
      break;
    }
    ++fired;
    EXPECT_EQ(result, kNoMem) << "allocation " << n;
    EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"ovra create EpItem fail, fd: " + std::to_string(fd)});
    EXPECT_TRUE(taven_sim::Reports().empty());
    EXPECT_TRUE(WaitEvents().empty());
    EXPECT_EQ(ovra::OvraFileRepo::Instance().GetFile(fd)->FirstAttachedEpoll(), nullptr);
  }
  EXPECT_GE(fired, 4);  // the item, its map entry, the file's and the channel's list nodes
  EXPECT_EQ(WaitEvents(), (Events{{1, 8}}));
  channel.Push();  // one waiter registered: the list holds exactly one item
  EXPECT_EQ(WaitEvents(), (Events{{1, 8}}));
}

}  // namespace
