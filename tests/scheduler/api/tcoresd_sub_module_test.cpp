// The scheduler started and stopped as a sub-module of a process manager:
// the start-parameter file (read once, then removed), the facade start, the
// group attach and the answers through the test build of the process
// manager's event client.
#include "api/tcoresd_sub_module_interface.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "events/tcoresd_event_manager.h"
#include "events/tcoresd_interface_process.h"
#include "events/tcoresd_worker.h"
#include "linear_cost.h"
#include "tcore_fixture.h"
#include "tcore_scheduler.h"

namespace tcore_test {
namespace {

using TcoreSchedule::TcoreScheduleInterface;

constexpr uint32_t kDevice = 0;
constexpr uint32_t kHostPid = 55;
// The vf id of the event, which goes into the key. The --vfId= line of the start file fills
// params.vfId instead, and the two are independent: in the table below the key keeps 3 while the
// parameter becomes 64, 5 or 0.
constexpr uint32_t kVf = 3;

// The start and stop event: device id, host pid at 12, vf id at 16.
std::vector<uint8_t> Event(uint32_t device = kDevice, uint32_t hostPid = kHostPid, uint32_t vf = kVf) {
  // The filler is not zero, so a field read from a wrong offset gives an absurd number instead of
  // a believable 0.
  std::vector<uint8_t> event(32, 0xEE);
  std::memcpy(event.data(), &device, 4);
  std::memcpy(event.data() + 12, &hostPid, 4);
  std::memcpy(event.data() + 16, &vf, 4);
  return event;
}

// Uses lstat, which looks at the link and not at its target. With stat, a link to an existing file
// could not be told from the file, and a dangling link would count as absent.
bool Exists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Compares whole lines, so the expected text must be complete, including values such as the path.
bool Logged(int level, const std::string& line) {
  const auto lines = ovra_test::LogMessages(level);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The names in the order of the calls. A call that was made to fail is not in the list, as the
// attach test shows: b is refused there and only a is returned.
std::vector<std::string> Attached() {
  std::vector<std::string> names;
  for (const auto& call : taven_sim::Calls("halGrpAttach")) names.push_back(call.strings[0]);
  return names;
}

// Gathers the three client functions into one sequence, so a test can check both their order and
// that nothing else was told to the process manager.
std::vector<taven_sim::Call> HvdCalls() {
  return taven_sim::CallsOf({"HvdReportStartOrStopErrCode", "ReportMsgToHvd", "SubModuleProcessResponse"});
}

// The lines every accepted file carries.
const std::vector<std::string> kBase = {"--deviceId=0", "--pid=55", "--pidSign=sign", "--groupNameNum=0",
                                        "--groupNameList="};

// Replaces the first line that begins with the key, or appends the line if none does:
// "--deviceId=" changes the first line of kBase, while "--vfId=" adds a sixth. The list is passed
// by value, so kBase stays as it is. The key must include the equals sign, or "--pid" would also
// match "--pidSign=sign".
std::vector<std::string> With(std::vector<std::string> lines, const std::string& key, const std::string& line) {
  for (std::string& l : lines) {
    if (l.compare(0, key.size(), key) == 0) {
      l = line;
      return lines;
    }
  }
  lines.push_back(line);
  return lines;
}

// Removes every line that begins with the key, again from a copy.
std::vector<std::string> Without(std::vector<std::string> lines, const std::string& key) {
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.compare(0, key.size(), key) == 0; }),
              lines.end());
  return lines;
}

// Gives each test a file-system root of its own and the path at which the scheduler will look for
// its start file. The facade is shared by the whole process, so a test that leaves it started must
// also stop it.
class SubModuleTest : public TcoreTest {
 protected:
  void SetUp() override {
    TcoreTest::SetUp();
    taven_sim::esched::SetWaitCapMs(20);
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/tcore_submod_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    root = dir;
    // mkdir creates one level at a time, so the parent comes first. /home/QuorUser is the
    // directory used while REGISTER_TO_TAVENMONITOR is unset.
    ASSERT_EQ(mkdir((root + "/home").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/home/QuorUser").c_str(), 0700), 0);
    taven_sim::SetFsRoot(root);
    SubModuleKey key{kDevice, kHostPid, kVf};
    // Has to come after SetFsRoot, because the returned path already contains the root.
    path = TcoreSchedule::SdSubModuleStartFilePath(key);
  }
  void TearDown() override {
    // The root is reset before the tree is deleted, so no path is resolved below a directory that
    // is gone.
    taven_sim::SetFsRoot("");
    (void)TcoreSchedule::ThreadPool::ExecuteCmd("rm -rf " + root);
    TcoreTest::TearDown();
  }
  void Write(const std::vector<std::string>& lines, const std::string& at = std::string()) const {
    // Binary mode and no newline after the last line: the reader has to accept an unterminated
    // last line, and a "\r" in a test line arrives unchanged.
    std::ofstream out(at.empty() ? path : at, std::ios::binary);
    for (size_t i = 0; i < lines.size(); ++i) out << lines[i] << (i + 1 < lines.size() ? "\n" : "");
  }
  std::string root;
  std::string path;
  TcoreScheduleInterface& facade = TcoreScheduleInterface::GetInstance();
};

// Leading white space and one sign are accepted; anything after the digits is not. The limits are
// exact: 2147483647 passes and 2147483648 fails. 4294967296 is 2 to the power of 32 and would turn
// into 0 if it were cut to 32 bits, so its refusal shows a real range check.
TEST(SubModuleNumbers, WholeDecimalValuesWithin32Bits) {
  const struct {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"+5", true, 5},
      {" 5", true, 5},
      {"\t-7", true, -7},
      {"007", true, 7},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"4294967296", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"+", false, 0},
      {"5 ", false, 0},
      {"12a", false, 0},
      {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A marker that is in none of the rows: after a refused text it must still be 99, so a failed
    // parse doesn't touch the output.
    int32_t value = 99;
    EXPECT_EQ(SdSubModuleParseInt32Value(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 99);
  }
}

TEST_F(SubModuleTest, StartFileNameAndDirectory) {
  // The file name ends with the pid of the running process, not with the host pid of the key.
  const std::string pid = std::to_string(static_cast<long long>(getpid()));
  // Three different numbers, so the name shows which are used: 7 and 12 appear in it and the host
  // pid 1 does not.
  SubModuleKey key{7, 1, 12};
  struct Case {
    const char* env;
    const char* dir;
  };
  // Only "0" selects /home/vlx/; unset and "1" both lead to /home/QuorUser/.
  for (const Case& c : {Case{nullptr, "/home/QuorUser/"}, Case{"0", "/home/vlx/"}, Case{"1", "/home/QuorUser/"}}) {
    if (c.env == nullptr) {
      unsetenv("REGISTER_TO_TAVENMONITOR");
    } else {
      setenv("REGISTER_TO_TAVENMONITOR", c.env, 1);
    }
    EXPECT_EQ(TcoreSchedule::SdSubModuleStartFilePath(key), root + c.dir + "tcore_sd_start_param_7_12_" + pid);
  }
  // The last row leaves the variable set. It is removed because the fixture's SetUp derives the
  // path of later tests from it.
  unsetenv("REGISTER_TO_TAVENMONITOR");
}

TEST_F(SubModuleTest, StartFileTable) {
  using Groups = std::vector<std::pair<std::string, bool>>;
  std::vector<std::string> thirteenth = Without(Without(kBase, "--groupNameList="), "--groupNameNum=");
  thirteenth.push_back("--groupNameNum=1");
  while (thirteenth.size() < 12) thirteenth.push_back("--unknown=" + std::to_string(thirteenth.size()));
  thirteenth.push_back("--groupNameList=a");
  // One start file and its outcome. An empty line with level -1 means that no particular log line
  // is expected. For refused files the values after the log line are not compared.
  struct Case {
    std::vector<std::string> lines;
    bool ok;
    int level;
    std::string line;
    // Both levels come from --logLevelInPid=: 203 gives log level 3 and event level 2, in line
    // with 2 * 100 + 3. Without that line they are 3 and 1.
    int32_t logLevel;
    uint32_t eventLevel;
    uint32_t vfId;
    // The flag is true for a name that also stands in --qsInitGroupName=. Such a group is kept in
    // the map but not attached: of a and b with b flagged, only a is attached.
    Groups groups;
    std::vector<std::string> attached;
  };
  // The upper limits differ: a device id must be below 64, while a vf id may be 64 itself. Some
  // rows log an error or a warning and are accepted all the same, as with a repeated group name or
  // an unknown parameter.
  const Case cases[] = {
      {With(kBase, "--deviceId=", "--deviceId=64"), false, taven_sim::kError,
       "DeviceId param[64] invalided, value is not in [0, 64)", 3, 1, 0, {}, {}},
      {With(kBase, "--vfId=", "--vfId=64"), true, -1, "", 3, 1, 64, {}, {}},
      {With(kBase, "--vfId=", "--vfId=65"), false, taven_sim::kError,
       "VfId param[65] invalided, value is not in [0, 64]", 3, 1, 0, {}, {}},
      {With(kBase, "--profilingMode=", "--profilingMode=2"), false, taven_sim::kError,
       "Mode param[2] invalided, value is not 0 or 1", 3, 1, 0, {}, {}},
      {With(kBase, "--logLevelInPid=", "--logLevelInPid=203"), true, -1, "", 3, 2, 0, {}, {}},
      {With(kBase, "--pid=", "--pid=12a"), false, taven_sim::kError, "Parse pid failed, param is 12a", 3, 1, 0, {}, {}},
      {With(kBase, "--pid=", "--pid=55\r"), false, taven_sim::kError, "Parse pid failed, param is 55\r", 3, 1, 0, {},
       {}},
      {With(kBase, "--pid=", "--pid=-1"), false, taven_sim::kError, "Pid param[-1] value invalided", 3, 1, 0, {}, {}},
      {With(kBase, "--deviceId=", "--deviceId=4294967296"), false, taven_sim::kError,
       "Parse deviceId failed, param is 4294967296", 3, 1, 0, {}, {}},
      {With(kBase, "--vfId=", "--vfId=+5"), true, -1, "", 3, 1, 5, {}, {}},
      {With(kBase, "--vfId=", "--vfId= 5"), true, -1, "", 3, 1, 5, {}, {}},
      {thirteenth, false, taven_sim::kError, "param error. Must specify group name list with --groupNameList=.", 3, 1,
       0, {}, {}},
      {With(With(kBase, "--groupNameList=", "--groupNameList=a,b,a"), "--qsInitGroupName=", "--qsInitGroupName=b"),
       true, taven_sim::kError, "gplist [b] is repeated", 3, 1, 0, {{"a", false}, {"b", true}}, {"a"}},
      {Without(kBase, "--pidSign="), false, taven_sim::kError, "param error. Must specify pid sign with --pidSign=.", 3,
       1, 0, {}, {}},
      {Without(kBase, "--deviceId="), false, taven_sim::kError, "Param error. Must specify deviceId with --deviceId=.",
       3, 1, 0, {}, {}},
      {Without(kBase, "--groupNameNum="), false, taven_sim::kError,
       "param error. Must specify group name number with --groupNameNum=.", 3, 1, 0, {}, {}},
      {With(kBase, "--groupNameNum=", "--groupNameNum=x"), false, taven_sim::kError,
       "Parse groupNameNum failed, param is x", 3, 1, 0, {}, {}},
      {With(kBase, "--deviceMode=", "--deviceMode=2"), false, taven_sim::kError,
       "param deviceMode --deviceMode=2 failed", 3, 1, 0, {}, {}},
      {With(kBase, "--other=", "--other=1"), true, taven_sim::kWarn,
       "unknown input parameter [--other=1] of function ParseArgs, ignore", 3, 1, 0, {}, {}},
  };
  const std::vector<uint8_t> event = Event();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.back() + " / " + c.line);
    taven_sim::ClearLogs();
    taven_sim::ClearCalls();
    Write(c.lines);
    // New outputs for each row, so a value read from the file before can't make this one pass.
    SubModuleKey key{};
    SubModuleStartParams params{};
    SubModuleStartStrings strings;
    SubModuleGroupMap groups;
    EXPECT_EQ(SdSubModuleGetStartArgs(event.data(), &key, &params, &strings, &groups), c.ok);
    // The file is removed after a refused read just as after an accepted one, which is why it is
    // written again before the entry point runs.
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(Logged(taven_sim::kEvent, "Remove file: [" + path + "] success"));
    if (!c.line.empty()) EXPECT_TRUE(Logged(c.level, c.line));
    // The key is taken from the event, so it is filled even when the file is refused.
    EXPECT_EQ(key.deviceId, kDevice);
    EXPECT_EQ(key.hostPid, kHostPid);
    EXPECT_EQ(key.vfId, kVf);
    if (c.ok) {
      EXPECT_EQ(params.logLevel, c.logLevel);
      EXPECT_EQ(params.eventLevel, c.eventLevel);
      EXPECT_EQ(params.vfId, c.vfId);
      EXPECT_EQ(Groups(groups.begin(), groups.end()), c.groups);
      // The count is that of the distinct names found, not the number in the file: the row with
      // a,b,a carries --groupNameNum=0 and still gives 2.
      EXPECT_EQ(params.groupNameNum, c.groups.size());
      // Takes the corrected count, so it matches the map. With the file's own number a mismatch
      // would refuse the attach.
      EXPECT_TRUE(SdSubModuleAttachHostGroup(&groups, params.groupNameNum));
      EXPECT_EQ(Attached(), c.attached);
      // Accepted files stop here, since the entry point would go on and start the scheduler.
      continue;
    }
    // Through the entry point: refused before the facade, nothing reported.
    Write(c.lines);
    EXPECT_EQ(StartTcoreSchedulerModule(event.data()), -1);
    EXPECT_TRUE(Logged(taven_sim::kError, "GetStartArgs error."));
    EXPECT_FALSE(Exists(path));
    // With unusable arguments the start only returns -1; the process manager client is not called.
    EXPECT_TRUE(HvdCalls().empty());
    EXPECT_FALSE(facade.Initialised());
    EXPECT_EQ(TcoreSdSubModuleGetStartFlag(), 0u);
  }
}

// Outside input: long group lists, of distinct names and of one name again
// and again, and a line of megabytes are read in time proportional to the
// file.
TEST_F(SubModuleTest, LongLinesAreReadInLinearTime) {
  // Grows g0,g1,g2 and so on until half of the measured size is reached. The number of names
  // depends on their lengths, so it is counted from the commas afterwards.
  std::string distinct;
  for (size_t i = 0; distinct.size() < ovra_test::kLinearCostBytes / 2; ++i) {
    distinct += (i == 0 ? "g" : ",g") + std::to_string(i);
  }
  // Names are separated by commas, so there is one more name than there are commas.
  const size_t names = static_cast<size_t>(std::count(distinct.begin(), distinct.end(), ',')) + 1;
  // Each repeat of a name writes an error line: half a megabyte of them is a
  // quarter of a million lines.
  std::string same = "a";
  while (same.size() < ovra_test::kLinearCostBytes / 8) same += ",a";
  // The last field is the number of groups expected in the map: repeats of one name fold into a
  // single entry, and an unknown line adds none.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    size_t groups;
  } cases[] = {
      {"distinct group names", With(kBase, "--groupNameList=", "--groupNameList=" + distinct), names},
      {"one group name repeated",
       With(With(kBase, "--groupNameList=", "--groupNameList=" + same), "--qsInitGroupName=",
            "--qsInitGroupName=" + same),
       1},
      {"a long unknown line", With(kBase, "--other=", "--other=" + std::string(ovra_test::kLinearCostBytes, 'x')), 0},
  };
  const std::vector<uint8_t> event = Event();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(c.lines);
    SubModuleKey key{};
    SubModuleStartParams params{};
    SubModuleStartStrings strings;
    SubModuleGroupMap groups;
    // The read removes the file, so each Write is good for one successful run of this body.
    ovra_test::ExpectLinearCost(c.what, [&] {
      EXPECT_TRUE(SdSubModuleGetStartArgs(event.data(), &key, &params, &strings, &groups));
    });
    EXPECT_EQ(groups.size(), c.groups);
    EXPECT_EQ(params.groupNameNum, c.groups);
    EXPECT_FALSE(Exists(path));
  }
}

TEST_F(SubModuleTest, APlantedLinkIsNotFollowed) {
  // The target holds a complete, valid set of lines, so the refusal below can only come from the
  // link itself.
  const std::string target = root + "/elsewhere";
  Write(kBase, target);
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  const std::vector<uint8_t> event = Event();
  SubModuleKey key{};
  SubModuleStartParams params{};
  SubModuleStartStrings strings;
  SubModuleGroupMap groups;
  EXPECT_FALSE(SdSubModuleGetStartArgs(event.data(), &key, &params, &strings, &groups));
  EXPECT_TRUE(Logged(taven_sim::kError, "start file[" + path + "] open file"));
  EXPECT_TRUE(Logged(taven_sim::kEvent, "Remove file: [" + path + "] success"));
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(Exists(target));  // the link is removed, not what it named
  // No line of the target was taken in: the pid in it would have set this flag.
  EXPECT_FALSE(params.pidFlag);
  // No file at all: the removal is still tried.
  taven_sim::ClearLogs();
  // The second read finds nothing at the path, because the first one removed the link.
  EXPECT_FALSE(SdSubModuleGetStartArgs(event.data(), &key, &params, &strings, &groups));
  EXPECT_TRUE(Logged(taven_sim::kError, "start file[" + path + "] open file"));
  EXPECT_TRUE(Logged(taven_sim::kError, "Remove file: [" + path + "] failed, ret is [2]"));
}

TEST_F(SubModuleTest, AttachNeedsAMatchingCount) {
  // A count of 0 wins over the map: the call succeeds and attaches nothing although one name is
  // present. Any other count has to equal the number of names, so 2 against one name and 1 against
  // an empty map are both refused.
  SubModuleGroupMap groups{{"a", false}};
  EXPECT_TRUE(SdSubModuleAttachHostGroup(&groups, 0));
  EXPECT_TRUE(Logged(taven_sim::kInfo, "There is not group need to be attached"));
  EXPECT_FALSE(SdSubModuleAttachHostGroup(&groups, 2));
  EXPECT_TRUE(Logged(taven_sim::kError, "Tcore start failed. Wrong parameters of groupNum[2] with empty group name"));
  SubModuleGroupMap none;
  EXPECT_FALSE(SdSubModuleAttachHostGroup(&none, 1));
  // Names in order; the first refusal stops the walk.
  SubModuleGroupMap three{{"c", false}, {"a", false}, {"b", false}};
  // The last argument lets one call through before the failure with status 7. The names are taken
  // in sorted order, so a is attached, b is refused and c is not tried.
  taven_sim::FailCalls("halGrpAttach", 1, 7, 1);
  EXPECT_FALSE(SdSubModuleAttachHostGroup(&three, 3));
  EXPECT_EQ(Attached(), std::vector<std::string>{"a"});
  EXPECT_TRUE(Logged(taven_sim::kError, "halGrpAttach group[b] failed. ret[7]"));
}

// The started flag is never cleared: the stops before a successful start
// come first.
TEST_F(SubModuleTest, StartAndStopAnswerTheProcessManager) {
  const std::vector<uint8_t> event = Event();
  // The four values that begin the arguments of each client call; withKey appends what is specific
  // to the call. withKey({6}) is {0, 1, 55, 3, 6}.
  const std::vector<int64_t> key{kDevice, 1, kHostPid, kVf};
  auto withKey = [&](std::vector<int64_t> more) {
    std::vector<int64_t> args = key;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // A stop before any start touches nothing.
  EXPECT_EQ(StopTcoreSchedulerModule(event.data()), 0);
  // The stop answers 0 although it did nothing, so a caller can send it at any time before a
  // start.
  EXPECT_TRUE(Logged(taven_sim::kEvent, "no need to stop tcore sub module."));
  EXPECT_TRUE(HvdCalls().empty());
  EXPECT_FALSE(facade.Initialised());
  EXPECT_EQ(taven_sim::CountLogs("Begin to stop tcore scheduler"), 0u);

  // A failing facade start is reported with its error text and undone.
  struct Failure {
    // The driver function made to fail, the scheduler status expected in the log and the error
    // text expected in the report.
    const char* function;
    uint32_t status;
    const char* text;
  };
  // One failure in the capacity query and one in the device attach. They give different statuses
  // and texts, so the report tells the process manager which step failed.
  for (const Failure& f : {Failure{"drvHdcGetCapacity", 21003, "E39004"}, Failure{"halEschedAttachDevice", 21206,
                                                                                     "E39002"}}) {
    SCOPED_TRACE(f.function);
    taven_sim::ClearCalls();
    taven_sim::ClearLogs();
    // Each start consumes its file, so it is written again for every attempt.
    Write(kBase);
    // Fails one call with 9. That number does not reach the caller: the log shows the scheduler's
    // own status for the step.
    taven_sim::FailCalls(f.function, 1, 9);
    EXPECT_EQ(StartTcoreSchedulerModule(event.data()), -1);
    EXPECT_TRUE(Logged(taven_sim::kError, "Tcore schedule start failed, ret[" + std::to_string(f.status) + "]."));
    const auto calls = HvdCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].function, "HvdReportStartOrStopErrCode");
    EXPECT_EQ(calls[0].args, withKey({6}));
    EXPECT_EQ(calls[0].strings, std::vector<std::string>{f.text});
    // The facade is back in its unstarted state, which the next row needs to run a real start
    // again.
    EXPECT_FALSE(facade.Initialised());
    EXPECT_TRUE(Logged(taven_sim::kEvent, "Begin to stop tcore scheduler, hostPid[55]"));
  }

  // A failed group attach leaves the scheduler running and unanswered; the
  // stop that follows still touches nothing.
  taven_sim::ClearCalls();
  taven_sim::ClearLogs();
  // The base still says --groupNameNum=0, but the name found in the list counts, so an attach is
  // tried and can fail.
  Write(With(kBase, "--groupNameList=", "--groupNameList=g1"));
  taven_sim::FailCalls("halGrpAttach", 1, 7);
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  EXPECT_EQ(StartTcoreSchedulerModule(event.data()), -1);
  EXPECT_TRUE(Logged(taven_sim::kError, "halGrpAttach group[g1] failed. ret[7]"));
  EXPECT_TRUE(Logged(taven_sim::kError, "AttachHostGroup execute failed."));
  EXPECT_TRUE(facade.Initialised());
  EXPECT_TRUE(HvdCalls().empty());
  // The sub-module's stop goes by this flag and not by the state of the facade. That is why the
  // next stop returns 0 and leaves a running scheduler alone.
  EXPECT_EQ(TcoreSdSubModuleGetStartFlag(), 0u);
  taven_sim::ClearLogs();
  EXPECT_EQ(StopTcoreSchedulerModule(event.data()), 0);
  EXPECT_TRUE(Logged(taven_sim::kEvent, "no need to stop tcore sub module."));
  EXPECT_TRUE(facade.Initialised());
  EXPECT_FALSE(facade.Stopped());
  EXPECT_EQ(taven_sim::CountLogs("Begin to stop tcore scheduler"), 0u);
  EXPECT_TRUE(HvdCalls().empty());
  // The main module stops it.
  ASSERT_EQ(facade.StopTCOREScheduler({kDevice}, kHostPid), 0u);

  // A start: groups attached, then {8, 1} and response 31.
  taven_sim::ClearCalls();
  // The call counts start from zero here, so the check for no device detach further down covers
  // just this start and its stop.
  taven_sim::ResetCallCounts();
  taven_sim::ClearLogs();
  // The false count 7 is replaced by the 2 names found; otherwise the attach would refuse the
  // mismatch. Of these, g2 is flagged by --qsInitGroupName=, which leaves g1 as the only group to
  // attach.
  Write(With(With(With(kBase, "--groupNameList=", "--groupNameList=g2,g1"), "--qsInitGroupName=",
                  "--qsInitGroupName=g2"),
             "--groupNameNum=", "--groupNameNum=7"));
  EXPECT_EQ(StartTcoreSchedulerModule(event.data()), 0);
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(facade.Initialised());
  EXPECT_EQ(Attached(), std::vector<std::string>{"g1"});
  auto calls = HvdCalls();
  // Exactly two calls, in this order: first the report {0, 1, 55, 3, 8, 1}, then the response {0,
  // 1, 55, 3, 31}.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "ReportMsgToHvd");
  EXPECT_EQ(calls[0].args, withKey({8, 1}));
  EXPECT_EQ(calls[1].function, "SubModuleProcessResponse");
  EXPECT_EQ(calls[1].args, withKey({31}));
  // Set only now, after the response went through; from here on a stop really stops the facade.
  EXPECT_EQ(TcoreSdSubModuleGetStartFlag(), 1u);
  EXPECT_TRUE(Logged(taven_sim::kEvent, "tcore schedule sub module start success."));

  // The stop answers 35; the main module keeps the device.
  taven_sim::ClearCalls();
  taven_sim::ClearLogs();
  EXPECT_EQ(StopTcoreSchedulerModule(event.data()), 0);
  calls = HvdCalls();
  // A stop sends its response alone, without the report that a start sends first.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "SubModuleProcessResponse");
  EXPECT_EQ(calls[0].args, withKey({35}));
  EXPECT_TRUE(facade.Stopped());
  EXPECT_TRUE(Logged(taven_sim::kEvent, "sub module no need to detach device, main module do it"));
  EXPECT_TRUE(Logged(taven_sim::kEvent, "tcore schedule sub module stop success."));
  EXPECT_EQ(taven_sim::CallCount("halEschedDettachDevice"), 0u);

  // A second stop runs the facade's stop again, with the client unloaded.
  taven_sim::ClearLogs();
  // The flag is still 1, so this stop is not skipped like the early ones. It fails at the
  // response, because the first stop has already released the client.
  EXPECT_EQ(StopTcoreSchedulerModule(event.data()), -1);
  EXPECT_TRUE(Logged(taven_sim::kError, "hvdclient so handle is null"));
  EXPECT_TRUE(Logged(taven_sim::kError, "Tcore stop response return not ok, error code[-1]."));
  EXPECT_EQ(TcoreSdSubModuleGetStartFlag(), 1u);
}

// Run without the client library on the library path.
TEST_F(SubModuleTest, NoClientLibraryOnlyLogs) {
  Write(kBase);
  TcoreSchedule::TcoreEventManager::GetInstance().InitEventMgr(false, true, 0);
  // The temporary event lives until the end of the full expression, so the pointer is valid for
  // the whole call.
  EXPECT_EQ(StartTcoreSchedulerModule(Event().data()), -1);
  EXPECT_TRUE(Logged(taven_sim::kError, "hvdclient so handle is null"));
  EXPECT_TRUE(Logged(taven_sim::kError, "Tcore startup response return not ok, error code[-1]."));
  // The response could not be sent, so the flag stays 0 although the scheduler itself came up.
  EXPECT_EQ(TcoreSdSubModuleGetStartFlag(), 0u);
  EXPECT_TRUE(facade.Initialised());
  // A failed response doesn't undo the start, and a sub-module stop would do nothing with the flag
  // at 0. The facade is stopped directly so that it doesn't stay started for the rest of the
  // process.
  EXPECT_EQ(facade.StopTCOREScheduler({kDevice}, kHostPid), 0u);
}

}  // namespace
}  // namespace tcore_test
