// The system proxy's event-poll calls: their checks in order with the exact
// refusals, creation failures (memory, the open-file limit), waits and
// closes, and channels of the decode and PNG queues polled end to end
// through the C API while the agent sends their results.
#include <sys/resource.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "alloc_fault.h"
#include "base/ovra_files.h"
#include "epoll_test_support.h"
#include "hdc/pngd_chan_mgr_hdc.h"
#include "hdc/vdec_chan_mgr_hdc.h"
#include "hdc_post_fixture.h"
#include "hdc_proxy_support.h"
#include "ko_mpi_sys.h"
#include "ko_mpi_vdec.h"
#include "proxies/sys_wrapper_hdc.h"
#include "proxies/vdec_wrapper_hdc.h"

namespace ovra_test {
namespace {

using ovra::koOVRA_EPOLL_EVENT_S;
using ovra::OvraFileRepo;
using ovra_test::GatedChannel;

// Tests the event-poll calls on two levels. EpollCallsTest calls the proxy directly and writes its
// refusals as tables: Bad and Null build the entries, and ExpectRefusals runs them one by one with
// fresh captures. PolledChannelsTest goes through the C API over a live connection, puts channel
// descriptors into one poll and lets a second thread wait while the test thread makes a result
// arrive or closes the poll. Descriptors sit in the shared OvraFileRepo and would outlast a test,
// so both fixtures close the polls they keep track of.
constexpr uint32_t kIllegal = 0xA0028003u;
constexpr uint32_t kNullPtr = 0xA0028006u;
constexpr uint32_t kNoMem = 0xA002800Cu;
constexpr int32_t kNoFile = 100000;  // beyond the table

// One refusal as a user sees it: the code, the one error line and the one
// report (its code, then its key=value pairs).
struct Refusal {
  std::string name;
  // Run later by ExpectRefusals, so whatever it captures by reference must still exist at that
  // point.
  std::function<int32_t()> call;
  uint32_t code;
  std::string line;
  std::vector<std::string> report;
};

// Builds the report as ExpectRefusals sees it, code first: for size -5 that is EN0001, value=-5,
// param=size and the reason.
std::vector<std::string> Invalid(int32_t value, const std::string& param, const std::string& reason) {
  return {"EN0001", "value=" + std::to_string(value), "param=" + param, "reason=" + reason};
}

// For size -5 this gives "value [-5] for [size] is invalid. must be positive".
std::string InvalidLine(int32_t value, const std::string& param, const std::string& reason) {
  return "value [" + std::to_string(value) + "] for [" + param + "] is invalid. " + reason;
}

// Value, parameter and reason go into both the line and the report, so one entry checks that the
// two agree.
Refusal Bad(const std::string& name, std::function<int32_t()> call, int32_t value, const std::string& param,
            const std::string& reason) {
  return {name, std::move(call), kIllegal, InvalidLine(value, param, reason), Invalid(value, param, reason)};
}

// A null pointer has its own code and report, and there is no value or reason to name.
Refusal Null(const std::string& name, std::function<int32_t()> call, const std::string& param) {
  return {name, std::move(call), kNullPtr, "param[" + param + "] is nullptr", {"EN0003", "param=" + param}};
}

void ExpectRefusals(const std::vector<Refusal>& refusals) {
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    taven_sim::ResetCaptures();
    EXPECT_EQ(static_cast<uint32_t>(r.call()), r.code);
    // Comparing the whole list makes a second error line fail too, so a call that goes on checking
    // after its first refusal is noticed.
    EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{r.line});
    const taven_sim::Report report = OnlyReport();
    std::vector<std::string> seen = KeyValues(report);
    // KeyValues leaves out the report code, so it is put in front to match the layout of
    // Refusal::report.
    seen.insert(seen.begin(), report.code);
    EXPECT_EQ(seen, r.report);
  }
}

class EpollCallsTest : public DeviceTest {
 protected:
  void TearDown() override {
    // Results are ignored because a test may have closed a poll already, and a number that was
    // closed and reused is listed twice.
    for (int32_t fd : polls_) (void)OvraFileRepo::Instance().Close(fd);
    DeviceTest::TearDown();
  }
  // A failed creation is recorded but does not stop the test, so callers that depend on the
  // descriptor assert that it is not negative.
  int32_t NewPoll() {
    int32_t fd = -1;
    EXPECT_EQ(sys_.KO_MPI_SYS_CreateEpoll(1, &fd), 0);
    polls_.push_back(fd);
    return fd;
  }

  ovra::SysWrapperHdc sys_;
  std::vector<int32_t> polls_;
};

TEST_F(EpollCallsTest, CreateChecksItsArgumentsAndTakesTheLowestFreeDescriptor) {
  // Any value a create would not hand out here will do; it must survive the refusals below.
  int32_t fd = 77;
  ExpectRefusals({
      Bad("size 0", [&] { return sys_.KO_MPI_SYS_CreateEpoll(0, &fd); }, 0, "size", "must be positive"),
      Bad("size -5", [&] { return sys_.KO_MPI_SYS_CreateEpoll(-5, &fd); }, -5, "size", "must be positive"),
      Null("no pointer", [&] { return sys_.KO_MPI_SYS_CreateEpoll(1, nullptr); }, "epoll_fd"),
  });
  EXPECT_EQ(fd, 77);

  const int32_t first = NewPoll();
  const int32_t second = NewPoll();
  ASSERT_GE(first, 0);
  EXPECT_NE(second, first);
  const std::shared_ptr<ovra::OvraFile> file = OvraFileRepo::Instance().GetFile(first);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Type(), ovra::OVRA_FILE_TYPE_EPOLL);
  // The local pointer still holds the poll object, yet the close frees its number at once, and the
  // next create gets that number.
  ASSERT_EQ(sys_.KO_MPI_SYS_CloseEpoll(first), 0);
  EXPECT_EQ(NewPoll(), first);
}

TEST_F(EpollCallsTest, APollThatCannotBeAllocatedIsNotCreated) {
  if (!AllocationFaultsAvailable()) GTEST_SKIP() << "allocation faults unavailable";
  int32_t fd = 77;
  // Armed directly before the call, so that the first allocation to fail is one made by the
  // create.
  FailNthAllocation(0);
  const int32_t code = sys_.KO_MPI_SYS_CreateEpoll(1, &fd);
  // Disarmed before the checks, which allocate strings of their own. The result must be true, or
  // the checks below would be about a create that met no fault.
  EXPECT_TRUE(DisarmAllocationFault());
  EXPECT_EQ(static_cast<uint32_t>(code), kNoMem);
  EXPECT_EQ(fd, 77);
  EXPECT_EQ(LogMessages(taven_sim::kError), std::vector<std::string>{"memory not enough, alloc OvraEventPoll failed"});
  EXPECT_EQ(OnlyReport().code, "EN9999");
}

using EpollCallsDeathTest = EpollCallsTest;

TEST_F(EpollCallsDeathTest, AtTheOpenFileLimitThePollIsDroppedAndTheNegativeDescriptorWritten) {
  // The body lowers a limit that holds for the whole process, hence the child. It answers with a
  // text that names the failed step, and an empty text means success.
  ExpectInChild([this] {
    // The undefined-behaviour checker needs descriptors to check a type the
    // first time: a poll is made and destroyed while it has them.
    int32_t warm = -1;
    if (sys_.KO_MPI_SYS_CreateEpoll(1, &warm) != 0 || sys_.KO_MPI_SYS_CloseEpoll(warm) != 0) {
      return std::string("no warm-up poll");
    }
    // Every slot up to `last` is taken: with the limit at last + 1 the table
    // is full.
    int32_t last = -1;
    if (sys_.KO_MPI_SYS_CreateEpoll(1, &last) != 0) return std::string("no first poll");
    struct rlimit before = {};
    if (getrlimit(RLIMIT_NOFILE, &before) != 0) return std::string("no limit");
    taven_sim::ResetCaptures();
    int32_t fd = 77;
    // Descriptors run from 0, so with last = 5 a limit of 6 allows 0 to 5, which are all taken.
    if (!SetSoftLimit(static_cast<rlim_t>(last) + 1)) return std::string("limit not set");
    const uint32_t code = static_cast<uint32_t>(sys_.KO_MPI_SYS_CreateEpoll(1, &fd));
    // The limit goes back up before the results are judged, so the steps that follow have
    // descriptors again.
    if (setrlimit(RLIMIT_NOFILE, &before) != 0) return std::string("limit not restored");
    if (code != kNoMem) return "code " + std::to_string(code);
    // Here the output is written, unlike after a failed allocation, where the caller's 77 stays.
    if (fd != -1) return "descriptor " + std::to_string(fd);
    // The table and the create each log a line, but only one report may come of it.
    const std::vector<std::string> expected = {"open too much files, limit: " + std::to_string(last + 1),
                                               "open epoll failed, memory not enough"};
    if (LogMessages(taven_sim::kError) != expected) return std::string("lines differ");
    if (taven_sim::Reports().size() != 1 || taven_sim::Reports()[0].code != "EN9999") {
      return std::string("not one internal report");
    }
    return std::string();
  });
}

TEST_F(EpollCallsTest, ControlChecksInOrderAndStopsAtTheFirstRefusal) {
  TestChannel channel;
  const int32_t chan = channel.Fd();
  const int32_t poll = NewPoll();
  ASSERT_GE(chan, 0);
  koOVRA_EPOLL_EVENT_S event{ovra::kOvraPollIn, 7};
  auto ctl = [&](int32_t epfd, int32_t op, int32_t fd, koOVRA_EPOLL_EVENT_S* ev) {
    // The arguments are captured by value because ctl has returned by the time the call runs; a
    // reference to them would dangle.
    return [&, epfd, op, fd, ev] { return sys_.KO_MPI_SYS_CtlEpoll(epfd, op, fd, ev); };
  };
  // Several entries are wrong in more than one argument, and that fixes the order. The first has a
  // bad poll, a bad channel and no event, yet only the poll is named. "add without event" uses two
  // descriptors without a file and is still refused for the event, so that check comes before the
  // descriptors are looked up.
  ExpectRefusals({
      Bad("negative poll", ctl(-1, 1, -1, nullptr), -1, "epoll_fd", "epoll_fd must be 0 or positive number"),
      Bad("op 0", ctl(poll, 0, -1, nullptr), 0, "operation", "must be [1, 3]"),
      Bad("op 4", ctl(poll, 4, chan, &event), 4, "operation", "must be [1, 3]"),
      Bad("negative channel", ctl(poll, 1, -1, nullptr), -1, "fd", "fd must be 0 or positive number"),
      Null("add without event", ctl(kNoFile, 1, kNoFile, nullptr), "event"),
      Null("modify without event", ctl(poll, 2, chan, nullptr), "event"),
      Bad("no poll file", ctl(kNoFile, 1, chan, &event), kNoFile, "epoll_fd", "epoll fd is invalid or closed"),
      Bad("channel as poll", ctl(chan, 1, chan, &event), chan, "epoll_fd",
          "in ctrl epoll, epoll fd not reffering epoll file"),
      Bad("no channel file", ctl(poll, 1, kNoFile, &event), kNoFile, "fd", "fd is invalid or closed"),
      Bad("poll as channel", ctl(poll, 1, poll, &event), poll, "fd", "fd not reffering to regular file"),
  });

  // A removal needs no event.
  taven_sim::ResetCaptures();
  ASSERT_EQ(sys_.KO_MPI_SYS_CtlEpoll(poll, 1, chan, &event), 0);
  // A second add of the same channel is refused with a code of its own, not kIllegal. The first
  // registration stays, so the removal below finds it.
  EXPECT_EQ(static_cast<uint32_t>(sys_.KO_MPI_SYS_CtlEpoll(poll, 1, chan, &event)), 0xA0028004u);
  EXPECT_EQ(sys_.KO_MPI_SYS_CtlEpoll(poll, 3, chan, nullptr), 0);
  EXPECT_EQ(taven_sim::FindReports("EN0003").size(), 0u);
}

TEST_F(EpollCallsTest, WaitChecksInOrderAndAnswersWhatIsReady) {
  TestChannel channel;
  const int32_t chan = channel.Fd();
  const int32_t poll = NewPoll();
  koOVRA_EPOLL_EVENT_S events[2] = {};
  // Must still be 99 after the refusals: a refused wait does not write the count.
  int32_t count = 99;
  auto wait = [&](int32_t epfd, koOVRA_EPOLL_EVENT_S* evs, int32_t max, int32_t timeout, int32_t* n) {
    // As in the control test, the arguments are captured by value because the call runs after this
    // function has returned.
    return [&, epfd, evs, max, timeout, n] { return sys_.KO_MPI_SYS_WaitEpoll(epfd, evs, max, timeout, n); };
  };
  const std::string maxReason = "max_events must be positive and lower than the num of events array elements";
  // The first entry is wrong in each argument and names only the poll. "no array" also has a
  // maximum of 0, so the array is checked before the maximum; "no count" also has a time-out of
  // -2, so the count is checked before the time-out.
  ExpectRefusals({
      Bad("negative poll", wait(-1, nullptr, 0, -2, nullptr), -1, "epoll_fd", "epoll_fd can not be negtive"),
      Null("no array", wait(poll, nullptr, 0, -2, nullptr), "events"),
      Bad("max 0", wait(poll, events, 0, 0, &count), 0, "max_events", maxReason),
      Bad("max 2^27", wait(poll, events, 134217728, 0, &count), 134217728, "max_events", maxReason),
      Null("no count", wait(poll, events, 1, -2, nullptr), "event_num"),
      Bad("time-out -2", wait(poll, events, 1, -2, &count), -2, "timeout", "must greater than or equal to -1"),
      Bad("no poll file", wait(kNoFile, events, 1, 0, &count), kNoFile, "epoll_fd", "epoll fd is invalid or closed"),
      Bad("channel as poll", wait(chan, events, 1, 0, &count), chan, "epoll_fd", "epoll fd not reffering epoll file"),
  });
  EXPECT_EQ(count, 99);

  // Nothing ready: time-out 0 answers at once; the largest maximum passes.
  taven_sim::ResetCaptures();
  // One below the refused 2^27. The array has only two elements, which is enough because the poll
  // has no channel yet and no event is written.
  EXPECT_EQ(sys_.KO_MPI_SYS_WaitEpoll(poll, events, 134217727, 0, &count), 0);
  EXPECT_EQ(count, 0);
  const koOVRA_EPOLL_EVENT_S interest{ovra::kOvraPollIn, 0xC0FFEE};
  ASSERT_EQ(sys_.KO_MPI_SYS_CtlEpoll(poll, 1, chan, const_cast<koOVRA_EPOLL_EVENT_S*>(&interest)), 0);
  // The channel is registered but has no result, so the count stays 0.
  EXPECT_EQ(sys_.KO_MPI_SYS_WaitEpoll(poll, events, 2, 0, &count), 0);
  EXPECT_EQ(count, 0);
  // Time-out -1 with a result queued returns it.
  channel.Push();
  // The push has to come first: this thread would be the only one to queue a result, and a wait
  // without limit would block it.
  EXPECT_EQ(sys_.KO_MPI_SYS_WaitEpoll(poll, events, 2, -1, &count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(events[0].events, ovra::kOvraPollIn);
  EXPECT_EQ(events[0].data, 0xC0FFEEu);
  EXPECT_TRUE(taven_sim::Reports().empty());
}

TEST_F(EpollCallsTest, CloseTakesOnlyPollDescriptors) {
  TestChannel channel;
  const int32_t chan = channel.Fd();
  int32_t poll = -1;
  ASSERT_EQ(sys_.KO_MPI_SYS_CreateEpoll(1, &poll), 0);
  // A close does not treat negative numbers apart: -3 gets the same reason as a descriptor without
  // a file, unlike in control and wait.
  ExpectRefusals({
      Bad("channel", [&] { return sys_.KO_MPI_SYS_CloseEpoll(chan); }, chan, "epoll_fd",
          "epoll fd not reffering epoll file"),
      Bad("negative", [&] { return sys_.KO_MPI_SYS_CloseEpoll(-3); }, -3, "epoll_fd", "epoll fd is invalid or closed"),
      Bad("no file", [&] { return sys_.KO_MPI_SYS_CloseEpoll(kNoFile); }, kNoFile, "epoll_fd",
          "epoll fd is invalid or closed"),
  });
  // The refused close must leave the channel usable: its file stays in the table and its close
  // hook is not run.
  EXPECT_NE(OvraFileRepo::Instance().GetFile(chan), nullptr);
  EXPECT_EQ(*channel.CloseCalls(), 0);

  taven_sim::ResetCaptures();
  EXPECT_EQ(sys_.KO_MPI_SYS_CloseEpoll(poll), 0);
  EXPECT_EQ(OvraFileRepo::Instance().GetFile(poll), nullptr);
  // No one else holds this poll, so the close destroys it at once.
  EXPECT_EQ(CountLogs("OvraEventPoll destruct"), 1u);
  ExpectRefusals({Bad("closed", [&] { return sys_.KO_MPI_SYS_CloseEpoll(poll); }, poll, "epoll_fd",
                      "epoll fd is invalid or closed")});
}

// ---------------------------------------------------------------------------
// Channels of the output queues, polled through the C API on chip type 2.

class PolledChannelsTest : public HdcTest {
 protected:
  void SetUp() override {
    HdcTest::SetUp();
    ASSERT_TRUE(hdc_->Connect(0));
    ASSERT_EQ(ko_mpi_sys_create_epoll(1, &poll_), 0);
    // Cleared last, so that connecting and creating the poll leave nothing behind in the captures.
    taven_sim::ResetCaptures();
  }
  void TearDown() override {
    // A test may have closed the poll itself, and a second close would be refused.
    if (OvraFileRepo::Instance().GetFile(poll_) != nullptr) EXPECT_EQ(ko_mpi_sys_close_epoll(poll_), 0);
    HdcTest::TearDown();
  }
  void Add(int32_t fd, uint64_t data) {
    ko_epoll_event event{ovra::kOvraPollIn, data};
    ASSERT_EQ(ko_mpi_sys_ctl_epoll(poll_, 1, fd, &event), 0);
  }
  // A wait on another thread: the count and the first event.
  std::future<std::pair<int32_t, ko_epoll_event>> WaitAsync(int32_t timeoutMs) {
    // The async policy forces a real thread; a deferred call would run only inside get(). The
    // future's destructor waits for the thread, so a wait without limit must be woken before the
    // test ends.
    return std::async(std::launch::async, [this, timeoutMs] {
      ko_epoll_event events[2] = {};
      int32_t count = -1;
      const int32_t code = ko_mpi_sys_wait_epoll(poll_, events, 2, timeoutMs, &count);
      // -100 marks a failed call, as it cannot be mistaken for a number of events.
      return std::make_pair(code == 0 ? count : -100, events[0]);
    });
  }

  int32_t poll_ = -1;
};

TEST_F(PolledChannelsTest, AWaiterWakesWithTheUserDataOfTheDecodeChannelWhoseFrameCame) {
  ovra::VdecWrapperHdc vdec;
  const ko_vdec_chn_attr attr{};
  for (int32_t chn : {20, 21}) {
    ASSERT_EQ(ko_mpi_vdec_create_chn(chn, &attr), 0);
    const int32_t fd = ko_mpi_vdec_get_fd(chn);
    ASSERT_GE(fd, 0);
    // The user data tells the channels apart: channel 21 gets 0x1015.
    Add(fd, 0x1000 + static_cast<uint64_t>(chn));
  }
  auto waiter = WaitAsync(-1);
  // Still waiting after 30 ms, so two registered channels without frames do not wake the waiter.
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  ovra::koVDEC_STREAM_S stream = Patterned<ovra::koVDEC_STREAM_S>(0x40);
  stream.u32Len = 64;
  stream.u64Addr = 0x7000;
  const ovra::koVDEC_PIC_INFO_S pic = Patterned<ovra::koVDEC_PIC_INFO_S>(0x90);
  // Only channel 21 gets a stream, so one event with its user data is expected although both
  // channels are polled.
  ASSERT_EQ(vdec.KO_MPI_VDEC_SendStream(21, &stream, &pic, -1), 0);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto woken = waiter.get();
  EXPECT_EQ(woken.first, 1);
  EXPECT_EQ(woken.second.data, 0x1000u + 21);
  ovra::koVIDEO_FRAME_INFO_S frame{};
  ovra::koVDEC_STREAM_S back{};
  // The wake promises a frame, so a time-out of 0 must be enough to fetch it.
  EXPECT_EQ(vdec.KO_MPI_VDEC_GetFrame(21, &frame, &back, 0), 0);
  EXPECT_EQ(BytesOf(frame), taven_sim::VdecFrameBytes(RequestsOf(15).back(), 0));
  // Channel 20 answers that its buffer is empty, which confirms that the wake came from channel 21
  // alone.
  EXPECT_EQ(vdec.KO_MPI_VDEC_GetFrame(20, &frame, &back, 0), static_cast<int32_t>(0xA005800Eu));
  for (int32_t chn : {20, 21}) EXPECT_EQ(ko_mpi_vdec_destroy_chn(chn), 0);
}

TEST_F(PolledChannelsTest, APngChannelsDescriptorPollsTheSameWay) {
  ovra::PngdChanContext* chan = ovra::PngdChanMgr::GetInstance().GetPngdChan(0, 30);
  ASSERT_NE(chan, nullptr);
  // The channel belongs to a manager shared by the tests, so leftovers in its queue are dropped
  // before it is polled.
  chan->Reset();
  const int32_t fd = chan->GetFd();
  ASSERT_GE(fd, 0);
  Add(fd, 0x6004);
  auto waiter = WaitAsync(-1);
  const SlotClaim claim(ovra::OVRA_MODE_PNGD, 30);
  taven_sim::HdcOutput picture;
  picture.chnl = 30;
  picture.type = 6004;
  picture.payload = PatternBytes(72, 1);
  // The picture is pushed from the device side without any request, so the wake depends only on
  // its arrival.
  ASSERT_TRUE(taven_sim::PushHdcMessage(0, picture));
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const auto woken = waiter.get();
  EXPECT_EQ(woken.first, 1);
  EXPECT_EQ(woken.second.data, 0x6004u);
  // The channel outlives the test, so its queue and descriptor are given up by hand.
  chan->Reset();
  chan->CloseFd();
}

// A wait still under way when its poll is closed keeps the poll and ends at
// its time-out. It is under way once it asks a channel on the poll's ready
// list for its readiness, which it does only holding the poll (a wait that
// had not taken it yet would find it closed and be refused); the query is
// held there until the close, and the drained channel reports nothing.
TEST_F(PolledChannelsTest, AWaitStillRunningWhenThePollIsClosedEndsAtItsTimeOut) {
  GatedChannel channel;
  channel.Push();
  Add(channel.Fd(), 7);
  channel.Hold();
  // Taken before the waiter starts, so the measured time cannot come out shorter than the wait
  // itself.
  const auto start = std::chrono::steady_clock::now();
  auto waiter = WaitAsync(200);
  // Kept for later instead of asserted here: leaving the test before Release would keep the query
  // held, and the future's destructor would then block on the waiter.
  const bool entered = channel.AwaitEntered();
  (void)channel.Drain();
  const int32_t closed = ko_mpi_sys_close_epoll(poll_);
  channel.Release();
  ASSERT_TRUE(entered) << "the wait did not query the ready channel";
  ASSERT_EQ(closed, 0);
  EXPECT_EQ(OvraFileRepo::Instance().GetFile(poll_), nullptr);
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // A count of 0 and not -100: for a wait already running, the close is no error.
  EXPECT_EQ(waiter.get().first, 0);
  // The 5 ms below the time-out of 200 leave room for timer rounding.
  EXPECT_GE(MsSince(start), 195);
  int32_t count = 5;
  ko_epoll_event event{};
  EXPECT_EQ(static_cast<uint32_t>(ko_mpi_sys_wait_epoll(poll_, &event, 1, 0, &count)), kIllegal);
}

}  // namespace
}  // namespace ovra_test
