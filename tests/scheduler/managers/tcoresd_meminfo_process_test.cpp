// The memory-zone file: where it is looked for, how its path is checked and
// how its entries fill the driver's zone table.
#include "managers/tcoresd_meminfo_process.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "managers/tcoresd_buf_manager.h"
#include "managers/tcoresd_drv_manager.h"
#include "linear_cost.h"
#include "tcore_fixture.h"

namespace {

using TcoreSchedule::TcoreMemInfoProcess;

// Entry i of a valid file: cfg_id i + 1, so that a filled entry shows.
std::string EntryJson(int i) {
  // total_size depends on i as well, so an entry stored in the wrong slot fails the comparison:
  // entry 3 carries cfg_id 4 and total_size 1003.
  return "{\"cfg_id\": " + std::to_string(i + 1) + ", \"total_size\": " + std::to_string(1000 + i) +
         ", \"blk_size\": 64, \"max_buf_size\": 4096, \"page_type\": 1}";
}

// Builds a JSON object whose keys are the decimal indexes first to last, both included. The
// default skip of -1 matches no index, as the callers start at 0; Members(0, 2, 1) leaves a gap
// and holds only the keys "0" and "2".
std::string Members(int first, int last, int skip = -1) {
  std::string text = "{";
  for (int i = first; i <= last; ++i) {
    if (i == skip) continue;
    // The text is just the opening brace until a member has been written, so its length tells
    // whether a comma is due. A test on i against first would put a comma after the brace when the
    // first index is the skipped one.
    if (text.size() > 1) text += ", ";
    text += "\"" + std::to_string(i) + "\": " + EntryJson(i);
  }
  return text + "}";
}

// Compares raw bytes, so padding counts too: a zone passes only if its whole storage was cleared,
// not just its named fields. The static reference object is zeroed including its padding.
bool AllZero(const MemZoneCfg& zone) {
  static const MemZoneCfg zero{};
  return std::memcmp(&zone, &zero, sizeof(zone)) == 0;
}

// Gives each test a new directory with a zudiz subdirectory, into which WriteZoneFile puts the
// files. The tests point BLOCK_CFG_PATH at that directory themselves.
class MemZoneFileTest : public tcore_test::TcoreTest {
 protected:
  void SetUp() override {
    tcore_test::TcoreTest::SetUp();
    char pattern[] = "/tmp/tcore_zone_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // The call under test compares the path it builds with the canonical one. If /tmp were itself
    // a link, the raw pattern would be refused in every test, so dir_ takes the resolved form.
    // realpath allocates the result, which is freed once it is copied.
    char* canonical = realpath(pattern, nullptr);
    dir_ = canonical;
    std::free(canonical);
    ASSERT_EQ(mkdir((dir_ + "/zudiz").c_str(), 0755), 0);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so a value left set would reach the next test.
    unsetenv("BLOCK_CFG_PATH");
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    tcore_test::TcoreTest::TearDown();
  }

  // An empty name gives the file ".json", which is what GetMemZoneInfo looks for when the host
  // process name is empty. The temporary stream closes at the end of the statement, so the content
  // is on disk before the next call reads it; an existing file is replaced.
  void WriteZoneFile(const std::string& name, const std::string& content) {
    std::ofstream(dir_ + "/zudiz/" + name + ".json") << content;
  }

  // Canonical and without a trailing slash, so that the expected log lines can be built from it
  // directly.
  std::string dir_;
};

// One row of the table below. The content and the variable vary independently, and an absent
// content means that no file exists, which differs from a file holding "null".
struct ZoneCase {
  const char* what;
  std::function<std::string(const std::string& dir)> env;  // null: unset
  std::optional<std::string> content;                      // the file "<dir>/zudiz/.json"
  const char* fault;                                       // a stub failed by name
  uint32_t result;
  // A failing call may still have filled entries: with members 0 and 2 only, entry 0 is stored
  // before key 1 is missed, so filled is 1 although the result is 21400.
  int filled;           // entries 0 .. filled - 1 hold EntryJson's values
  const char* message;  // an event or error line the call must write
};

// Each row checks the result, the whole zone table and, where one is given, a log line. Path
// faults give 21401, content faults 21400 and a failed run-mode query 21403.
TEST_F(MemZoneFileTest, Cases) {
  const auto plain = [](const std::string& dir) { return dir; };
  const std::string valid = Members(0, 1);
  // An unset variable and one of 1024 characters are not failures: both give 0 with a cleared
  // table. An empty object and null pass as well, while an array or a number fails on key 0. Of 70
  // members the first 64 fill the table and the rest are ignored without an error.
  const std::vector<ZoneCase> cases = {
      {"variable unset", nullptr, valid, nullptr, 0, 0, "The pointer of BLOCK_CFG_PATH is nullptr"},
      {"variable too long", [](const std::string&) { return std::string(1024, 'a'); }, valid, nullptr, 0, 0,
       "The pointer of BLOCK_CFG_PATH is nullptr"},
      {"run-mode query fails", plain, valid, "GetTcoreRunMode", 21403, 0, "GetTcoreRunMode returned [1]"},
      {"without a trailing slash", plain, valid, nullptr, 0, 2, nullptr},
      {"with a trailing slash", [](const std::string& dir) { return dir + "/"; }, valid, nullptr, 0, 2, nullptr},
      {"two slashes in a row", [](const std::string& dir) { return dir + "//"; }, valid, nullptr, 21401, 0,
       "The memBufCfgFile path is invalid: ["},
      {"no file", plain, std::nullopt, nullptr, 21401, 0, "Check cfg file full path:["},
      {"empty object", plain, std::string("{}"), nullptr, 0, 0, nullptr},
      {"null", plain, std::string("null"), nullptr, 0, 0, nullptr},
      {"an array of entries", plain, "[" + EntryJson(0) + "]", nullptr, 21400, 0,
       "The key [0] is not in json content, please check the json file"},
      {"a number", plain, std::string("5"), nullptr, 21400, 0, "The key [0] is not in json content"},
      {"members 0 and 2 only", plain, Members(0, 2, 1), nullptr, 21400, 1, "The key [1] is not in json content"},
      {"70 members", plain, Members(0, 69), nullptr, 0, 64, nullptr},
      {"a string blk_size", plain,
       std::string("{\"0\": {\"cfg_id\": 1, \"total_size\": 2, \"blk_size\": \"64\", \"max_buf_size\": 3, "
                   "\"page_type\": 1}}"),
       nullptr, 21400, 0, "The keys of json is not correct: [[json.exception.type_error.302] type must be number"},
      {"a missing member", plain, std::string("{\"0\": {\"cfg_id\": 1}}"), nullptr, 21400, 0,
       "The keys of json is not correct: [[json.exception.out_of_range.403]"},
      {"a float the field cannot hold", plain,
       std::string("{\"0\": {\"cfg_id\": 1, \"total_size\": 2, \"blk_size\": 1e20, \"max_buf_size\": 3, "
                   "\"page_type\": 1}}"),
       nullptr, 21400, 0, "The keys of json is not correct: [value of blk_size out of range]"},
      {"broken text", plain, std::string("{\"0\": {"), nullptr, 21400, 0, "Exception: [[json.exception.parse_error"},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    // The row before may have left its file, and the "no file" row needs it gone. For the first
    // row there is nothing to remove, so the result is not checked.
    unlink((dir_ + "/zudiz/.json").c_str());
    if (c.content) WriteZoneFile("", *c.content);
    if (c.env) {
      setenv("BLOCK_CFG_PATH", c.env(dir_).c_str(), 1);
    } else {
      unsetenv("BLOCK_CFG_PATH");
    }
    if (c.fault != nullptr) taven_sim::FailCalls(c.fault, 1, 1);
    BuffCfg cfg;
    // Starting from 0xFF bytes makes the zero check below mean something: an entry is zero only
    // because the call cleared it, also on the failing paths.
    std::memset(&cfg, 0xFF, sizeof(cfg));
    EXPECT_EQ(TcoreMemInfoProcess::GetMemZoneInfo(cfg, ""), c.result);
    for (int i = 0; i < BUFF_MAX_CFG_NUM; ++i) {
      if (i < c.filled) {
        EXPECT_EQ(cfg.cfg[i].cfg_id, static_cast<uint32_t>(i + 1)) << i;
        EXPECT_EQ(cfg.cfg[i].total_size, static_cast<uint64_t>(1000 + i)) << i;
      } else {
        EXPECT_TRUE(AllZero(cfg.cfg[i])) << i;
      }
    }
    // The text is a part of the line, and exactly one match is wanted, so a fault that is reported
    // twice fails too.
    if (c.message != nullptr) EXPECT_EQ(taven_sim::CountLogs(c.message), 1u);
    // The success line is checked only for rows that filled something; "{}" and "null" also return
    // 0 but are left out here.
    if (c.result == 0 && c.filled > 0) {
      EXPECT_EQ(taven_sim::CountLogs("Read [" + dir_ + "/zudiz/.json] file successed", taven_sim::kInfo), 1u);
    }
  }
}

// Outside input: files of a few megabytes (many members, and arrays nested
// as deep as the bytes allow) are read in time proportional to their size,
// with the content line of the info level written. Nesting deeper than 16
// levels is refused while parsing: the tree of a deeper file and the
// recursion that writes its content line grow with the depth.
TEST_F(MemZoneFileTest, LargeAndDeepFilesAreReadInLinearTime) {
  // Two megabytes of members: the parsed tree of a member costs ten times its
  // bytes.
  const int members = static_cast<int>(ovra_test::kLinearCostBytes / 2 / EntryJson(99999).size());
  // Produces depth opening and depth closing brackets, so 2 * depth bytes: nested(16) is 32 bytes
  // long, and a depth of kLinearCostBytes / 2 gives a file of kLinearCostBytes.
  const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The rows for 16 and 17 levels pin the limit from both sides. Sixteen levels get through the
  // parser and fail only because an array has no key "0"; seventeen fail in the parser, with
  // another message but the same result.
  const struct {
    const char* what;
    std::string content;
    uint32_t result;
    int filled;
    const char* message;
  } cases[] = {
      {"many members", Members(0, members - 1), 0, 64, "file successed, content is: ["},
      {"16 levels", nested(16), 21400, 0, "The key [0] is not in json content"},
      {"17 levels", nested(17), 21400, 0, "Exception: [json nesting deeper than 16 levels]"},
      {"deep arrays", nested(ovra_test::kLinearCostBytes / 2), 21400, 0,
       "Exception: [json nesting deeper than 16 levels]"},
  };
  setenv("BLOCK_CFG_PATH", dir_.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    taven_sim::ResetCaptures();
    WriteZoneFile("", c.content);
    BuffCfg cfg{};
    ovra_test::ExpectLinearCost(c.what, [&] { EXPECT_EQ(TcoreMemInfoProcess::GetMemZoneInfo(cfg, ""), c.result); });
    // Entry 63 is the last one checked for a full table: its cfg_id is 63 + 1 = 64 when the table
    // was filled to the end, and it stays 0 when the file was refused.
    EXPECT_EQ(cfg.cfg[63].cfg_id, c.filled == 64 ? 64u : 0u);
    EXPECT_EQ(taven_sim::CountLogs(c.message), 1u);
  }
}

// The link leads to a directory with a valid file, so opening it would work. The refusal comes
// from the resolved path differing from the path as built, and the event line shows both.
TEST_F(MemZoneFileTest, SymbolicLinkIsRefused) {
  WriteZoneFile("", Members(0, 0));
  const std::string link = dir_ + "/link";
  ASSERT_EQ(symlink(dir_.c_str(), link.c_str()), 0);
  setenv("BLOCK_CFG_PATH", link.c_str(), 1);
  BuffCfg cfg{};
  EXPECT_EQ(TcoreMemInfoProcess::GetMemZoneInfo(cfg, ""), 21401u);
  EXPECT_EQ(taven_sim::CountLogs("Invalid mem cfg file:[" + link + "/zudiz/.json], should be [" + dir_ +
                                     "/zudiz/.json]",
                                 taven_sim::kEvent),
            1u);
}

// total_size is 2 to the power of 40, which a 32-bit read would cut to 0. The additional member
// "other" is no error.
TEST_F(MemZoneFileTest, FieldsAtTheirOffsets) {
  WriteZoneFile("", "{\"0\": {\"cfg_id\": 7, \"total_size\": 1099511627776, \"blk_size\": 3, "
                    "\"max_buf_size\": 4, \"page_type\": 5, \"other\": 9}}");
  setenv("BLOCK_CFG_PATH", dir_.c_str(), 1);
  BuffCfg cfg{};
  ASSERT_EQ(TcoreMemInfoProcess::GetMemZoneInfo(cfg, ""), 0u);
  // The expected bytes are zero except where a field is placed, so the gaps between fields are
  // checked as well. Writing the small values as single bytes relies on a little-endian host.
  std::vector<uint8_t> expected(88, 0);
  const uint64_t total = 1099511627776ull;
  expected[0] = 7;
  std::memcpy(&expected[8], &total, sizeof(total));
  expected[16] = 3;
  expected[24] = 4;
  expected[32] = 5;
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(&cfg);
  EXPECT_EQ(std::vector<uint8_t>(raw, raw + 88), expected);
  // The file has a space after each colon but the logged content has none: the line is written
  // from the parsed tree, not from the text of the file.
  EXPECT_EQ(taven_sim::CountLogs("Read [" + dir_ + "/zudiz/.json] file successed, content is: [{\"0\":{", taven_sim::kInfo),
            1u);
}

// An empty value is not treated like an unset one: the built path is zudiz/.json with no leading
// slash, and the call fails instead of returning 0.
TEST_F(MemZoneFileTest, AnEmptyValueGivesARelativePathThatIsRefused) {
  // The relative path names a real file here, yet is not its canonical path.
  WriteZoneFile("", Members(0, 0));
  // The working directory is shared by the whole process, so it is saved here and restored before
  // the log checks. getcwd allocates the buffer, which is freed below.
  char* saved = getcwd(nullptr, 0);
  ASSERT_NE(saved, nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  setenv("BLOCK_CFG_PATH", "", 1);
  BuffCfg cfg;
  std::memset(&cfg, 0xFF, sizeof(cfg));
  EXPECT_EQ(TcoreMemInfoProcess::GetMemZoneInfo(cfg, ""), 21401u);
  EXPECT_EQ(chdir(saved), 0);
  std::free(saved);
  EXPECT_EQ(taven_sim::CountLogs("The memBufCfgFile path is invalid: [zudiz/.json]!", taven_sim::kEvent), 1u);
  EXPECT_EQ(taven_sim::CountLogs("Invalid mem cfg file:[zudiz/.json], should be [" + dir_ + "/zudiz/.json]",
                                 taven_sim::kEvent),
            1u);
  EXPECT_TRUE(AllZero(cfg.cfg[0]));
}

// The file is the named host process's; the start's zone step names the
// process the driver manager was given (last: it records the name there).
TEST_F(MemZoneFileTest, FileNamedAfterTheHostProcess) {
  // Entry 0 is the same in both files, so only entry 1 tells them apart: app.json leaves it zero,
  // .json would give it cfg_id 2.
  WriteZoneFile("app", Members(0, 0));
  WriteZoneFile("", Members(0, 1));
  setenv("BLOCK_CFG_PATH", dir_.c_str(), 1);
  BuffCfg cfg{};
  ASSERT_EQ(TcoreMemInfoProcess::GetMemZoneInfo(cfg, "app"), 0u);
  EXPECT_EQ(cfg.cfg[0].cfg_id, 1u);

  TcoreSchedule::TcoreDrvManager& drv = TcoreSchedule::TcoreDrvManager::GetInstance();
  // InitDrvMgr has to run before InitDrvZone, which takes no arguments and uses the name "app"
  // recorded here; the result lands in the buffer manager's table.
  ASSERT_EQ(drv.InitDrvMgr({0}, 1, 0, true, tcore::TCORE_RUN_MODE_OFFLINE, "app"), 0);
  ASSERT_EQ(drv.InitDrvZone(), 0);
  EXPECT_EQ(TcoreSchedule::BufManager::GetInstance().BuffConfig().cfg[0].cfg_id, 1u);
  EXPECT_TRUE(AllZero(TcoreSchedule::BufManager::GetInstance().BuffConfig().cfg[1]));
}

}  // namespace
