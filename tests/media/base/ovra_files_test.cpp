// The descriptor table and its files, on tables of the tests' own where the
// numbering matters.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "alloc_fault.h"
#include "base/ovra_epoll.h"
#include "base/ovra_files.h"
#include "epoll_test_support.h"
#include "sim_fixture.h"

#ifdef OVRA_TEST_WRAP_GETRLIMIT
// The executable is linked with -Wl,--wrap=getrlimit: while armed, the soft
// limit on open files reads as unlimited (which no test process may set).
namespace {
std::atomic<bool> g_unlimitedOpenFiles{false};
}  // namespace
extern "C" int __real_getrlimit(int resource, struct rlimit* limit);
extern "C" int __wrap_getrlimit(int resource, struct rlimit* limit) {
  const int result = __real_getrlimit(resource, limit);
  if (result == 0 && resource == RLIMIT_NOFILE && g_unlimitedOpenFiles.load()) limit->rlim_cur = RLIM_INFINITY;
  return result;
}
#endif

namespace {

using ovra::OvraFile;
using ovra::OvraFileRepo;
using ovra_test::LogMessages;

class FilesTest : public ovra_test::SimTest {
 protected:
  int owner_ = 0;  // any non-null owner
  int closeCalls_ = 0;
  OvraFile::CloseCallback Counting() {
    return [this] { ++closeCalls_; };
  }
};

TEST_F(FilesTest, LowestFreeDescriptorFirst) {
  OvraFileRepo table;
  EXPECT_EQ(table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_CHAN), 0);
  EXPECT_EQ(table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_EPOLL), 1);
  EXPECT_EQ(table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_CHAN), 2);
  EXPECT_TRUE(table.Close(1));
  EXPECT_EQ(closeCalls_, 1);
  EXPECT_EQ(table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_CHAN), 1);
  EXPECT_EQ(table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_CHAN), 3);
  EXPECT_EQ(table.GetFile(1)->Type(), ovra::OVRA_FILE_TYPE_CHAN);
  EXPECT_EQ(table.GetFile(1)->Owner(), &owner_);
  EXPECT_EQ(LogMessages(DLOG_INFO)[0], "OvraFile construct type: 4097");
  EXPECT_EQ(LogMessages(DLOG_INFO)[1], "OvraFile construct type: 4096");
}

TEST_F(FilesTest, CloseAndGetFileRefuseWhatIsNotOpen) {
  OvraFileRepo table;
  ASSERT_EQ(table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_CHAN), 0);
  ASSERT_TRUE(table.Close(0));
  taven_sim::ClearLogs();
  for (int fd : {-1, 0, 1, 1000}) {  // negative, closed twice, never opened, beyond the table
    EXPECT_FALSE(table.Close(fd)) << fd;
    EXPECT_EQ(table.GetFile(fd), nullptr) << fd;
  }
  EXPECT_EQ(table.Open(static_cast<void*>(nullptr), Counting(), ovra::OVRA_FILE_TYPE_CHAN), -1);
  EXPECT_TRUE(taven_sim::Logs().empty());
  EXPECT_EQ(closeCalls_, 1);
  EXPECT_EQ(table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_CHAN), 0);
}

TEST_F(FilesTest, ReferenceTakenBeforeCloseKeepsTheFile) {
  OvraFileRepo table;
  const int fd = table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_EPOLL);
  std::shared_ptr<OvraFile> held = table.GetFile(fd);
  ASSERT_TRUE(table.Close(fd));
  EXPECT_EQ(table.GetFile(fd), nullptr);
  EXPECT_EQ(closeCalls_, 0);
  EXPECT_EQ(held->Type(), ovra::OVRA_FILE_TYPE_EPOLL);
  EXPECT_TRUE(held->IsClosed());
  EXPECT_EQ(held->Owner(), nullptr);  // the owner counts as gone once closed
  EXPECT_EQ(taven_sim::CountLogs("OvraFile destruct"), 0u);
  held.reset();
  EXPECT_EQ(closeCalls_, 1);
  EXPECT_EQ(taven_sim::CountLogs("OvraFile destruct", DLOG_INFO), 1u);
}

TEST_F(FilesTest, CallbackFailuresAreSwallowed) {
  const struct {
    const char* name;
    OvraFile::CloseCallback callback;
  } cases[] = {
      {"empty", OvraFile::CloseCallback()},
      {"throwing", [] { throw std::runtime_error("close failed"); }},
  };
  OvraFileRepo table;
  for (const auto& c : cases) {
    const int fd = table.Open(&owner_, c.callback, ovra::OVRA_FILE_TYPE_CHAN);
    ASSERT_GE(fd, 0) << c.name;
    EXPECT_TRUE(table.Close(fd)) << c.name;
  }
  EXPECT_EQ(taven_sim::CountLogs("OvraFile destruct"), 2u);
}

// A derived channel whose OvraChanFile base is not its first: the table
// records the base's address, which is what the event poll reads back.
TEST_F(FilesTest, ChannelOwnerIsTheChannelFileBase) {
  ovra_test::TestChannel channel;
  ovra::OvraChanFile* base = &channel;
  ASSERT_NE(static_cast<void*>(base), static_cast<void*>(&channel));
  const std::shared_ptr<OvraFile> file = OvraFileRepo::Instance().GetFile(channel.Fd());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Owner(), static_cast<void*>(base));
}

using ovra_test::ExpectInChild;
using ovra_test::SetSoftLimit;

// Opens with the soft limit lowered to `soft` for the call alone: the
// sanitizers need descriptors of their own for everything else. -2 when the
// limit cannot be set.
int OpenUnderLimit(OvraFileRepo& table, rlim_t soft, void* owner, OvraFile::CloseCallback callback,
                   ovra::OVRA_FILE_TYPE type = ovra::OVRA_FILE_TYPE_CHAN) {
  struct rlimit before = {};
  if (getrlimit(RLIMIT_NOFILE, &before) != 0 || !SetSoftLimit(soft)) return -2;
  const int fd = table.Open(owner, std::move(callback), type);
  return setrlimit(RLIMIT_NOFILE, &before) == 0 ? fd : -2;
}

using FilesDeathTest = FilesTest;

TEST_F(FilesDeathTest, SoftOpenFileLimitBoundsTheTable) {
  ExpectInChild([] {
    int owner = 0;
    {
      // The undefined-behaviour checker needs descriptors to check a type
      // for the first time; it checks the file's types here, while it can.
      OvraFileRepo scratch;
      scratch.Close(scratch.Open(&owner, nullptr, ovra::OVRA_FILE_TYPE_CHAN));
    }
    OvraFileRepo table;
    auto open = [&](rlim_t limit) { return OpenUnderLimit(table, limit, &owner, nullptr); };
    for (int fd = 0; fd < 5; ++fd) {
      if (open(5) != fd) return "open below the limit did not give " + std::to_string(fd);
    }
    taven_sim::ClearLogs();
    if (open(5) != -1) return std::string("open at the limit succeeded");
    if (ovra_test::LogMessages(DLOG_ERROR) != std::vector<std::string>{"open too much files, limit: 5"}) {
      return std::string("no limit line");
    }
    // Lowered to 3 with slots 1 and 4 free: 1 is handed out, 4 never.
    table.Close(4);
    table.Close(1);
    if (open(3) != 1) return std::string("free slot below the lowered limit not reused");
    if (open(3) != -1) return std::string("free slot above the lowered limit handed out");
    if (ovra_test::LogMessages(DLOG_ERROR).back() != "open too much files, limit: 3") {
      return std::string("no lowered-limit line");
    }
    // A limit of 0 refuses every open, also on an empty table; the system
    // API's create then deletes the poll that Open has not taken.
    OvraFileRepo empty;
    if (OpenUnderLimit(empty, 0, &owner, nullptr) != -1) return std::string("limit 0 opened");
    ovra::OvraEventPoll* poll = new ovra::OvraEventPoll();
    int calls = 0;
    const int fd = OpenUnderLimit(empty, 0, poll, [&calls, poll] {
      ++calls;
      delete poll;
    }, ovra::OVRA_FILE_TYPE_EPOLL);
    if (fd != -1) return std::string("poll opened with limit 0");
    if (calls != 0) return std::string("failed open ran the callback");
    delete poll;
    return std::string();
  });
}

// Memory exhaustion at each allocation of Open ends as a full table, and the
// callback never runs: the system API deletes a poll whose open failed
// itself, so a callback that deleted it too would free it twice.
TEST_F(FilesTest, FailedOpenNeverRunsTheCallback) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "allocation faults unavailable";
  taven_sim::SetLogLevelEnabled(DLOG_INFO, false);  // keep the logging service out of the count
  OvraFileRepo table;
  int fired = 0;
  for (int n = 0;; ++n) {
    taven_sim::ClearLogs();
    ovra::OvraEventPoll* poll = new ovra::OvraEventPoll();
    int deleted = 0;
    ovra_test::FailNthAllocation(n);
    const int fd = table.Open(
        poll,
        [poll, &deleted] {
          ++deleted;
          delete poll;
        },
        ovra::OVRA_FILE_TYPE_EPOLL);
    if (!ovra_test::DisarmAllocationFault()) {
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(table.Close(fd));
      EXPECT_EQ(deleted, 1);
      break;
    }
    ++fired;
    EXPECT_EQ(fd, -1) << "allocation " << n;
    EXPECT_EQ(deleted, 0) << "allocation " << n;
    delete poll;
    EXPECT_EQ(LogMessages(DLOG_ERROR).size(), 1u);
    EXPECT_EQ(table.GetFile(0), nullptr);
  }
  EXPECT_GE(fired, 2);  // the slot array's growth and the file itself
}

#ifdef OVRA_TEST_WRAP_GETRLIMIT
// With no limit on open files, a table that cannot grow (memory exhausted)
// says so in words, not as the limit's raw value.
TEST_F(FilesTest, RefusedOpenNamesAnUnlimitedLimit) {
  if (!ovra_test::AllocationFaultsAvailable()) GTEST_SKIP() << "allocation faults unavailable";
  OvraFileRepo table;
  g_unlimitedOpenFiles = true;
  ovra_test::FailNthAllocation(0);
  const int fd = table.Open(&owner_, Counting(), ovra::OVRA_FILE_TYPE_CHAN);
  const bool fired = ovra_test::DisarmAllocationFault();
  g_unlimitedOpenFiles = false;
  ASSERT_TRUE(fired);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(LogMessages(DLOG_ERROR), std::vector<std::string>{"open too much files, limit: unlimited"});
  EXPECT_EQ(closeCalls_, 0);
}
#endif

}  // namespace
