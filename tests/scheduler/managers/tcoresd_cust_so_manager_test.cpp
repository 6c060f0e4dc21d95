// The custom-kernel library cache: the directory by run mode, name and path
// checks, writing once, deleting, and removing the directory.
#include "managers/tcoresd_cust_so_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/tcore_status.h"
#include "events/tcoresd_worker.h"
#include "managers/tcoresd_drv_manager.h"
#include "tcore_model_builder.h"

namespace tcore_test {
namespace {

using TcoreSchedule::LoadOpFromBufArgs;
using TcoreSchedule::TcoreCustSoManager;

// A file that cannot be opened reads as an empty string, so comparing with known content also
// proves that the file exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Permission bits with setuid, setgid and sticky; the mask drops the file type. A failed stat
// gives 0, which matches none of the modes expected below.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Gives each test its own temporary base directory and points the shared cache manager at it. The
// directory name is built at init from the environment and the driver manager's ids, so a test
// that changes either must call InitTcoreCustSoManager again before it relies on CustSoDirName().
class CustSoTest : public TcoreTest {
 protected:
  void SetUp() override {
    TcoreTest::SetUp();
    char dir[] = "/tmp/tcore_cust_XXXXXX";
    // mkdtemp replaces the X characters in place, so dir has to be a writable array and is copied
    // to base only afterwards.
    ASSERT_NE(mkdtemp(dir), nullptr);
    base = dir;
    setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", dir, 1);
    TcoreSchedule::TcoreDrvManager& drv = TcoreSchedule::TcoreDrvManager::GetInstance();
    // The vf id and host pid become the last two numbers of the directory name: 0 and 321 give
    // cust_tcore_0_0_321.
    drv.uniqueVfId = 0;
    drv.hostPidSet = true;
    drv.hostPid = 321;
    ASSERT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE), 0u);
    ASSERT_EQ(cache.CustSoDirName(), base + "/cust_tcore_0_0_321/");
  }
  void TearDown() override {
    (void)TcoreSchedule::ThreadPool::ExecuteCmd("rm -rf " + base);
    unsetenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH");
    TcoreTest::TearDown();
  }
  // A request for `name` holding `image`; both must outlive the call.
  static LoadOpFromBufArgs Args(const std::string& name, const std::string& image) {
    LoadOpFromBufArgs args{};
    // Buffers travel as plain addresses with separate lengths. The lengths leave out the
    // terminating NUL, so the receiver has to go by soNameLen and not by where a C string would
    // end.
    args.soBuf = AddrOf(image.data());
    args.soBufLen = static_cast<uint32_t>(image.size());
    args.soName = AddrOf(name.data());
    args.soNameLen = static_cast<uint32_t>(name.size());
    return args;
  }
  // The defaults let a test care about the name alone. The file name handed back in out is dropped
  // here; RequestFieldsAreCheckedInOrder looks at it.
  uint32_t Create(const std::string& name, const std::string& image = "ELF-bytes") {
    const LoadOpFromBufArgs args = Args(name, image);
    std::string out;
    return cache.CheckAndCreateSoFile(&args, out);
  }
  TcoreCustSoManager& cache = TcoreCustSoManager::GetInstance();
  std::string base;
};

TEST_F(CustSoTest, NamesAreCheckedForLengthAndCharacters) {
  // The limit is inclusive: 128 characters pass and 129 fail. Three dots are an ordinary name. The
  // two names with a NUL are built with an explicit size, 5 and 8 bytes, because a plain literal
  // would be cut at the NUL and test something else.
  const std::pair<std::string, uint32_t> cases[] = {
      {std::string(128, 'a'), 0},       {std::string(129, 'a'), TcoreSchedule::TCORE_PARAM_INVALID},
      {"kernel-v1_2.so", 0},            {"...", 0},
      {"a/b.so", TcoreSchedule::TCORE_PARAM_INVALID}, {"a b.so", TcoreSchedule::TCORE_PARAM_INVALID},
      {"", TcoreSchedule::TCORE_PARAM_INVALID},
      // Every byte of the name counts: a NUL leading or inside it.
      {std::string("\0k.so", 5), TcoreSchedule::TCORE_PARAM_INVALID},
      {std::string("ab\0cd.so", 8), TcoreSchedule::TCORE_PARAM_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(Create(c.first), c.second);
  }
  EXPECT_EQ(taven_sim::CountLogs("BatchLoadOpFromBuf kernel input param soNameLen=129 not in (0, 128].",
                                 taven_sim::kError),
            1u);
  EXPECT_EQ(taven_sim::CountLogs("Cust so name a/b.so is not invalid. Please check!", taven_sim::kError), 1u);
  const std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
  // The log shows a name only up to its first NUL, so the eight-byte name appears as "ab". Just
  // one line with a blank name is expected, although both the empty name and the one with a
  // leading NUL are refused.
  for (const char* line : {"Cust so name  is not invalid. Please check!", "Cust so name ab is not invalid. Please check!"}) {
    EXPECT_EQ(std::count(errors.begin(), errors.end(), line), 1) << line;
  }
  // Had the name been cut at its NUL, a file called "ab" would now exist.
  EXPECT_NE(access((cache.CustSoDirName() + "ab").c_str(), F_OK), 0);
  EXPECT_EQ(access((cache.CustSoDirName() + "...").c_str(), F_OK), 0);
  // The engine hears of each library written in thread mode.
  EXPECT_EQ(taven_sim::CallCount("aeBatchLoadKernelSo"), 3u);
}

// "." and ".." would name the cache directory itself or its parent: both
// are refused on load and on delete, with nothing written or removed and no
// word to the engine; a name that only starts with a point stays valid.
TEST_F(CustSoTest, TheDirectoryAndItsParentAreNoLibraryNames) {
  // This library is the witness: it must still be there, unchanged, after the refused deletes.
  ASSERT_EQ(Create("k.so"), 0u);
  const std::string dir = cache.CustSoDirName();
  // Drops the engine call made for k.so, so the zero counts below speak of the refused names
  // alone.
  taven_sim::ResetCaptures();
  for (const std::string name : {".", ".."}) {
    SCOPED_TRACE(name);
    const std::string line = "Cust so name " + name + " is not invalid. Please check!";
    EXPECT_EQ(Create(name), TcoreSchedule::TCORE_PARAM_INVALID);
    const LoadOpFromBufArgs args = Args(name, "x");
    EXPECT_EQ(cache.CheckAndDeleteSoFile(&args), TcoreSchedule::TCORE_PARAM_INVALID);
    const std::vector<std::string> errors = ovra_test::LogMessages(taven_sim::kError);
    // One line from the load and one from the delete: both go through the same name check.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), line), 2);
  }
  EXPECT_EQ(taven_sim::CallCount("aeBatchLoadKernelSo"), 0u);
  EXPECT_EQ(taven_sim::CallCount("aeCloseSo"), 0u);
  EXPECT_EQ(ReadFile(dir + "k.so"), "ELF-bytes");
  EXPECT_EQ(ModeOf(dir), 0750u);
  EXPECT_EQ(ModeOf(base), 0700u);  // as mkdtemp made it
  // Only the exact names "." and ".." are refused. These two go through the full round: written,
  // read back, deleted.
  for (const std::string name : {".a", "..b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Create(name, "dot"), 0u);
    EXPECT_EQ(ReadFile(dir + name), "dot");
    const LoadOpFromBufArgs args = Args(name, "x");
    EXPECT_EQ(cache.CheckAndDeleteSoFile(&args), 0u);
    EXPECT_NE(access((dir + name).c_str(), F_OK), 0);
  }
}

TEST_F(CustSoTest, RequestFieldsAreCheckedInOrder) {
  const std::string name = "k.so";
  const std::string image = "img";
  LoadOpFromBufArgs args = Args(name, image);
  std::string out;
  EXPECT_EQ(cache.CheckAndCreateSoFile(nullptr, out), TcoreSchedule::TCORE_PARAM_INVALID);
  // Each request has one fault and is rebuilt before the next, so every expected line has a single
  // cause. The exact log list shows that a request stops at its first fault.
  args.soBufLen = 0;
  EXPECT_EQ(cache.CheckAndCreateSoFile(&args, out), TcoreSchedule::TCORE_PARAM_INVALID);
  args = Args(name, image);
  args.soName = 0;
  EXPECT_EQ(cache.CheckAndCreateSoFile(&args, out), TcoreSchedule::TCORE_PARAM_INVALID);
  EXPECT_EQ(ovra_test::LogMessages(taven_sim::kError),
            (std::vector<std::string>{"cust so ptr is null.", "BatchLoadOpFromBuf kernel input param soBufLen must > 0",
                                      "BatchLoadOpFromBuf kernel so name ptr is null."}));
  args = Args(name, image);
  EXPECT_EQ(cache.CheckAndCreateSoFile(&args, out), 0u);
  // The caller gets the bare file name back, without the directory.
  EXPECT_EQ(out, "k.so");
}

TEST_F(CustSoTest, ALibraryIsWrittenOnceWithFixedModes) {
  ASSERT_EQ(Create("once.so", "first"), 0u);
  // A second load under the same name succeeds but leaves the file alone, so new content under an
  // old name is not picked up.
  ASSERT_EQ(Create("once.so", "second"), 0u);
  const std::string path = cache.CustSoDirName() + "once.so";
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(ModeOf(cache.CustSoDirName()), 0750u);
}

TEST_F(CustSoTest, LinksInThePathMakeWritesFail) {
  // A base reached through a symbolic link: the directory is not canonical.
  const std::string link = base + "/link";
  ASSERT_EQ(mkdir((base + "/real").c_str(), 0750), 0);
  ASSERT_EQ(symlink((base + "/real").c_str(), link.c_str()), 0);
  setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", link.c_str(), 1);
  // Init accepts the linked base, as it only works out the name. The refusal comes with the first
  // write, when the resolved path, under /real, differs from the stored one, under /link.
  ASSERT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE), 0u);
  EXPECT_EQ(Create("a.so"), TcoreSchedule::TCORE_PARAM_INVALID);
  EXPECT_EQ(taven_sim::CountLogs("Invalid so file:" + link + "/cust_tcore_0_0_321/, should be " + base +
                                     "/real/cust_tcore_0_0_321/",
                                 taven_sim::kError),
            1u);
  // A link planted as the library file: the open does not follow it.
  setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", base.c_str(), 1);
  ASSERT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE), 0u);
  // Made by hand because init does not create the directory; this mkdir would otherwise fail with
  // EEXIST.
  ASSERT_EQ(mkdir(cache.CustSoDirName().c_str(), 0750), 0);
  // The target does not exist, so an open that followed the link would try to create a file
  // outside the cache directory.
  ASSERT_EQ(symlink("/nonexistent-target", (cache.CustSoDirName() + "planted.so").c_str()), 0);
  EXPECT_EQ(Create("planted.so"), TcoreSchedule::TCORE_INNER_ERROR);
}

TEST_F(CustSoTest, BaseDirectoryByRunModeAndEnvironment) {
  TcoreSchedule::TcoreDrvManager& drv = TcoreSchedule::TcoreDrvManager::GetInstance();
  // Run mode 0: the fixed base under the platform's root, numbered by vf.
  taven_sim::SetFsRoot(base);
  // Only the user directory is renumbered: vf 33 maps to CustTCoreUser1, while the last part still
  // carries the full id, cust_tcore_0_33_321.
  for (const auto& c : std::vector<std::pair<uint32_t, std::string>>{
           {0, "/home/CustTCoreUser/"}, {33, "/home/CustTCoreUser1/"}, {64, "/home/CustTCoreUser64/"}}) {
    SCOPED_TRACE(c.first);
    drv.uniqueVfId = c.first;
    ASSERT_EQ(TcoreSchedule::ThreadPool::ExecuteCmd("mkdir -p " + base + c.second), 0);
    ASSERT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_ONLINE), 0u);
    EXPECT_EQ(cache.CustSoDirName(),
              base + c.second + "cust_tcore_0_" + std::to_string(c.first) + "_321/");
  }
  taven_sim::SetFsRoot("");
  drv.uniqueVfId = 0;
  // Run mode 2 falls back to HOME; an empty cache variable does not.
  const char* home = getenv("HOME");
  // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
  const std::string savedHome = home == nullptr ? "" : home;
  setenv("HOME", base.c_str(), 1);
  unsetenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH");
  std::string path;
  EXPECT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE), 0u);
  EXPECT_EQ(cache.CustSoDirName(), base + "/cust_tcore_0_0_321/");
  setenv("TAVEN_CUST_TCORE_KERNEL_CACHE_PATH", "", 1);
  // An unset variable means "use HOME"; one that is set but empty is an error. A direct call
  // returns that error.
  EXPECT_EQ(cache.GetPathForCustTcoreSo(path), TcoreSchedule::TCORE_INNER_ERROR);
  EXPECT_EQ(taven_sim::CountLogs("The length of custDirName is 0 which is invalid.", taven_sim::kError), 1u);
  // A directory that cannot be built leaves the name empty: requests get 21008.
  EXPECT_EQ(cache.InitTcoreCustSoManager(tcore::TCORE_RUN_MODE_OFFLINE), 0u);
  // Init itself still returned 0, so the empty name is the only sign of the failure until a
  // request arrives.
  EXPECT_EQ(cache.CustSoDirName(), "");
  EXPECT_EQ(Create("a.so"), TcoreSchedule::TCORE_INNER_ERROR);
  setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(CustSoTest, DeletingFilesAndTheDirectory) {
  ASSERT_EQ(Create("gone.so"), 0u);
  const std::string name = "gone.so";
  const std::string never = "never.so";
  // The content "x" differs from what was written: a delete goes by the name and does not compare
  // the bytes.
  const LoadOpFromBufArgs args = Args(name, "x");
  const LoadOpFromBufArgs missing = Args(never, "x");
  // Deleting a library that is not there counts as success and is logged as an event only.
  EXPECT_EQ(cache.CheckAndDeleteSoFile(&missing), 0u);
  EXPECT_EQ(taven_sim::FindLogs("Check deleteCustOp's so full path:" + cache.CustSoDirName() + "never.so failed",
                                taven_sim::kEvent)
                .size(),
            1u);
  EXPECT_EQ(cache.CheckAndDeleteSoFile(&args), 0u);
  EXPECT_NE(access((cache.CustSoDirName() + name).c_str(), F_OK), 0);
  // One call for two deletes: the engine is told to close only the library that was really there.
  EXPECT_EQ(taven_sim::CallCount("aeCloseSo"), 1u);
  // Only hidden entries: empty, yet the removal fails; the stop removes it.
  const std::string hidden = cache.CustSoDirName() + ".hidden";
  { std::ofstream(hidden) << "h"; }
  // The emptiness check passes over names that begin with a point, while removing the directory
  // does not. CheckAndDeleteCustSoDir therefore tries, fails, logs an event and still returns 0.
  EXPECT_TRUE(cache.CheckDirEmpty(cache.CustSoDirName()));
  EXPECT_EQ(cache.CheckAndDeleteCustSoDir(), 0u);
  EXPECT_EQ(access(cache.CustSoDirName().c_str(), F_OK), 0);
  EXPECT_EQ(taven_sim::FindLogs("Delete dir:" + cache.CustSoDirName() + " failed", taven_sim::kEvent).size(), 1u);
  // This removal takes the hidden file along with the directory, where the one above stopped at
  // it.
  EXPECT_EQ(cache.DeleteCustSoDir(), 0u);
  EXPECT_NE(access(cache.CustSoDirName().c_str(), F_OK), 0);
  EXPECT_EQ(cache.DeleteCustSoDir(), 0u);  // already gone
}

}  // namespace
}  // namespace tcore_test
