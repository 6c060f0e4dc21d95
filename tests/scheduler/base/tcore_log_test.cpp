// The scheduler's log helper: prefix, modules and level gates.
#include <sys/syscall.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "managers/tcoresd_event_wait_manager.h"
#include "managers/tcoresd_meminfo_process.h"
#include "managers/tcoresd_model_stream_manager.h"
#include "tcore_fixture.h"

namespace {

class TcoreLogTest : public tcore_test::TcoreTest {};

TEST_F(TcoreLogTest, PrefixAndModules) {
  // 3072 is the smallest id that is refused, since the limit is exclusive, so this one call
  // provokes the single error line examined below.
  TcoreSchedule::ModelStreamManager::GetInstance().CheckStreamId(3072);
  const auto errors = taven_sim::FindLogs("Check streamId failed", taven_sim::kError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].module, 25);
  std::smatch match;
  // regex_match must cover the whole text, so any extra prefix or suffix fails; only the source
  // line number and the thread id may vary.
  ASSERT_TRUE(std::regex_match(errors[0].text, match,
                               std::regex(R"(\[tcoresd_model_stream_manager\.cpp:\d+\]\[CheckStreamId\]\[tid:(\d+)\] )"
                                          R"(Check streamId failed, streamId\[3072\] must be less than \[3072\]\.)")))
      << errors[0].text;
  // The prefix carries the kernel's thread id, not a pthread handle, and the call logged on this
  // same thread.
  EXPECT_EQ(std::stoll(match[1]), static_cast<long long>(syscall(SYS_gettid)));

  TcoreSchedule::TcoreMemInfoProcess::CheckRunMode();  // run mode 2: an event line
  const auto events = taven_sim::FindLogs("Current tcore mode is not VLX, please check!", taven_sim::kEvent);
  ASSERT_EQ(events.size(), 1u);
  // 0x19 is 25, the module of the error above; the event line carries it with 0x1000000 added.
  EXPECT_EQ(events[0].module, 0x1000019);
}

TEST_F(TcoreLogTest, WarningAndInfoFollowTheirLevels) {
  TcoreSchedule::EventWaitManager mgr("Notify", 2);
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);
  taven_sim::SetLogLevelEnabled(taven_sim::kInfo, false);
  // Index 5 is beyond the size of 2, yet the result is true with the warning level off.
  EXPECT_TRUE(mgr.CheckEvent(true, false, 5));
  bool flag = false;
  mgr.WaitEvent(1, 1, flag);
  EXPECT_TRUE(taven_sim::Logs().empty());
  // Nothing has been captured so far, so the one warning expected below must come from the next
  // call.
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, true);
  EXPECT_TRUE(mgr.CheckEvent(false, true, 5));
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kWarn),
            std::vector<std::string>{"waitStream_ check failed, size[2], input value[5]."});
}

}  // namespace
