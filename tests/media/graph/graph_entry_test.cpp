// The graph entry points and the adapter: the build's checks, the size
// query, how kernel steps and their failures reach the caller, the launch
// and free of built entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/Runtime.h"
#include "graph_kernel_support.h"
#include "taven/runtime.h"

namespace {

using ovra_test::Addr;
using ovra_test::Addrs;
using ovra_test::EntryArea;
using ovra_test::ErrorMessages;
using ovra_test::kScriptedType;
using ovra_test::ReportLines;
using ovra_test::Scripted;
using ovra_test::SqeInfoOver;
using Strings = std::vector<std::string>;

// The report codes, in order.
Strings Codes() {
  Strings codes;
  for (const taven_sim::Report& r : taven_sim::Reports()) codes.push_back(r.code);
  return codes;
}

// Fixture for the build and size-query tests. The entry area and the arguments are filled with two
// recognisable patterns, so a test can tell an untouched area from a written one by comparing
// bytes.
class GraphBuildTest : public ovra_test::ScriptedKernelTest {
 protected:
  // Builds with a fresh op and a fresh record over the fixture's areas, with a caller's count of
  // 5. The record lives in info_ rather than in a local, so a test can look at sqeNum after the
  // call has returned.
  int32_t Build(const std::string& type, std::vector<void*> addrs = Addrs(2)) {
    taven_sim::GraphOp op(type);
    info_ = SqeInfoOver(entries_, args_, 5);
    return Ovra::BuildOvraCmdlistV2(op.Context(), addrs, info_);
  }
  std::vector<uint8_t> entries_ = EntryArea(0xEE);
  std::vector<uint8_t> args_ = std::vector<uint8_t>(2048, 0xAA);
  OvraSqeInfo info_{};
};

struct BuildCheckCase {
  // One row of the check table. The bool stands for whether a context is passed at all, because
  // the context is an argument of the call and not a field of the record.
  const char* name;
  std::function<void(std::vector<void*>&, bool&, OvraSqeInfo&)> change;
  std::string message;  // empty: the build passes its checks
};

// The order of the checks is tested by rows that break two things at once: the expected message
// belongs to the check that runs first, and a single message shows that the build stops there.
TEST_F(GraphBuildTest, ChecksAddressesContextAndRecordInOrder) {
  const BuildCheckCase cases[] = {
      {"third address null", [](auto& a, bool&, auto&) { a[2] = nullptr; }, "The 2 pointer of ioAddrs is nullptr."},
      {"null address before null context",
       [](auto& a, bool& ctx, auto&) {
         // Address 0 and the context are both bad here, and the message names the address, so the
         // address list is walked before the context is looked at.
         a[0] = nullptr;
         ctx = false;
       },
       "The 0 pointer of ioAddrs is nullptr."},
      {"empty address list", [](auto& a, bool&, auto&) { a.clear(); }, ""},
      {"null context",
       [](auto&, bool& ctx, auto& i) {
         ctx = false;
         i.sqePtr = nullptr;
       },
       "context is NULL, please Check.\n"},
      {"null sqePtr",
       [](auto&, bool&, auto& i) {
         // A size of 0 is refused too, as a later row shows, so getting the sqePtr message proves
         // that the pointer is tested before the size.
         i.sqePtr = nullptr;
         i.sqeSize = 0;
       },
       "sqeInfo.sqePtr is nullptr, please Check.\n"},
      {"sqeSize 640", [](auto&, bool&, auto& i) { i.sqeSize = 640; }, ""},
      {"sqeSize 1", [](auto&, bool&, auto& i) { i.sqeSize = 1; }, ""},
      {"sqeSize 0",
       [](auto&, bool&, auto& i) {
         // The size is tested before argsPtr: with both bad, the message is about the 0.
         i.sqeSize = 0;
         i.argsPtr = nullptr;
       },
       "sqeInfo.sqeSize 0 should be between (0, 640], please Check.\n"},
      {"sqeSize 641", [](auto&, bool&, auto& i) { i.sqeSize = 641; },
       "sqeInfo.sqeSize 641 should be between (0, 640], please Check.\n"},
      {"null argsPtr", [](auto&, bool&, auto& i) { i.argsPtr = nullptr; },
       "sqeInfo.argsPtr is nullptr, please Check. \n"},
      {"sqeNum and argsSize not tested",
       [](auto&, bool&, auto& i) {
         // Neither extreme value is refused by the build itself. The scripted kernel step still
         // runs, which the argsCalls check below confirms.
         i.sqeNum = 0xFFFFFFFF;
         i.argsSize = 0;
       },
       ""},
  };
  for (const BuildCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    // A new script also sets the call counters back, so argsCalls below counts the calls of this
    // row alone.
    Scripted() = ovra_test::KernelScript{};
    taven_sim::GraphOp op(kScriptedType);
    // Four addresses, so that the row which nulls index 2 has an address on either side of it.
    std::vector<void*> addrs = Addrs(4);
    bool withContext = true;
    OvraSqeInfo info = SqeInfoOver(entries_, args_, 5);
    c.change(addrs, withContext, info);
    // Copied after the row's change, so the comparison below shows what the build did to the
    // record and not what the row did.
    const OvraSqeInfo before = info;
    const int32_t ret = Ovra::BuildOvraCmdlistV2(withContext ? op.Context() : nullptr, addrs, info);
    EXPECT_EQ(std::memcmp(&before, &info, sizeof(info)), 0) << "the record is unchanged";
    // This holds for the passing rows as well, because the script writes no entry unless a test
    // asks for one.
    EXPECT_EQ(entries_, EntryArea(0xEE)) << "nothing written";
    if (c.message.empty()) {
      EXPECT_EQ(ret, 0);
      EXPECT_EQ(Scripted().argsCalls, 1);
      EXPECT_TRUE(taven_sim::Reports().empty());
      continue;
    }
    EXPECT_EQ(ret, -1);
    EXPECT_EQ(Scripted().argsCalls, 0);
    EXPECT_EQ(ErrorMessages(), Strings{c.message});
    ASSERT_EQ(Codes(), Strings{"EN9999"});
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test:
    // the report is the logged message followed by a "[FUNC:" part, whose remainder is left open.
    EXPECT_EQ(taven_sim::Reports()[0].text.rfind(c.message + "[FUNC:", 0), 0u) << taven_sim::Reports()[0].text;
  }
}

TEST_F(GraphBuildTest, DebugLinesTakeTheConstantThreadField) {
  ASSERT_EQ(Build(kScriptedType), 0);
  const Strings debug = ovra_test::LogTexts(DLOG_DEBUG);
  const std::string expected[] = {"[T2] ioAddrs size: 2\n", "[T2] Build kernel[GraphTestScripted] args\n",
                                  "[T2] exit BuildOvraCmdlistV2\n"};
  for (const std::string& line : expected) {
    size_t found = 0;
    // Adds 1 for each debug text that contains the line, so the expected total of 1 catches a line
    // logged twice as well as a missing one.
    for (const std::string& text : debug) found += text.find(line) != std::string::npos;
    EXPECT_EQ(found, 1u) << line;
  }
}

TEST_F(GraphBuildTest, UnknownTypesAreNotSupported) {
  for (const std::string type : {"NoSuchOperator", "resize"}) {
    SCOPED_TRACE(type);
    taven_sim::ResetCaptures();
    EXPECT_EQ(Build(type), -1);
    EXPECT_EQ(ovra_test::LogMessages(DLOG_WARN), Strings{"The kernel[" + type + "] is not registered."});
    EXPECT_EQ(ErrorMessages(),
              (Strings{"Kernel [" + type + "] is not supported.", "Build ovra cmdlist fail, ret = -1\n"}));
    // Each of the two error messages has a report of its own, the lookup's and the summary's.
    EXPECT_EQ(Codes(), (Strings{"EN9999", "EN9999"}));

    taven_sim::ResetCaptures();
    taven_sim::GraphOp op(type);
    // 77 is an arbitrary mark: a failed query must leave the caller's variable as it was, not set
    // it to 0.
    uint64_t size = 77;
    EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op.Context(), size), -1);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(ErrorMessages(),
              (Strings{"Kernel [" + type + "] is not supported.", "Calc work space mem size fail, ret = -1\n"}));
  }
}

TEST_F(GraphBuildTest, KernelStepFailuresAndTheCallersCount) {
  struct Case {
    const char* name;
    int argsResult;
    // Held as a signed int, so the code 0xA0078010 is logged as 2684846096 - 4294967296 =
    // -1610121200. The caller still gets -1; the step's own result appears in the log message.
    int entryResult;
    // The count the entry step stores in the record; nullopt means that it leaves the caller's 5
    // alone.
    std::optional<uint32_t> written;
    int32_t ret;
    int entryCalls;
    // The count expected after the call. A step that writes 3 and then fails leaves 3 behind, so
    // the build does not restore the caller's value on failure.
    uint32_t sqeNum;
    Strings errors;
  } cases[] = {
      {"success keeps the caller's count", 0, 0, std::nullopt, 0, 1, 5, {}},
      {"success with a written count", 0, 0, 1u, 0, 1, 1, {}},
      {"arguments step fails: no entry step",
       7,
       0,
       std::nullopt,
       -1,
       0,
       5,
       {"Build kernel [GraphTestScripted] args fail, ret = 7\n", "Build ovra cmdlist fail, ret = -1\n"}},
      {"entry step writes 3, then fails",
       0,
       -1,
       3u,
       -1,
       1,
       3,
       {"Build kernel [GraphTestScripted] cmdlist fail, ret = -1\n", "Build ovra cmdlist fail, ret = -1\n"}},
      {"a media error code of the entry step",
       0,
       static_cast<int>(0xA0078010),
       std::nullopt,
       -1,
       1,
       5,
       {"Build kernel [GraphTestScripted] cmdlist fail, ret = -1610121200\n", "Build ovra cmdlist fail, ret = -1\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::ResetCaptures();
    Scripted() = ovra_test::KernelScript{};
    Scripted().argsResult = c.argsResult;
    Scripted().entryResult = c.entryResult;
    Scripted().sqeNum = c.written;
    EXPECT_EQ(Build(kScriptedType), c.ret);
    EXPECT_EQ(Scripted().entryCalls, c.entryCalls);
    EXPECT_EQ(info_.sqeNum, c.sqeNum);
    EXPECT_EQ(ErrorMessages(), c.errors);
    // One report goes with each error message, so a failing step yields two and a success none.
    EXPECT_EQ(Codes().size(), c.errors.size());
  }
}

TEST_F(GraphBuildTest, SizeQuery) {
  taven_sim::GraphOp op(kScriptedType);
  uint64_t size = 77;
  // A null context gives one message and no closing "Calc work space" line, unlike a failure
  // inside the size step further down.
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(nullptr, size), -1);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(ErrorMessages(), Strings{"context is NULL, please Check. \n"});
  EXPECT_EQ(Codes(), Strings{"EN9999"});

  taven_sim::ResetCaptures();
  // With no size scripted the query succeeds and overwrites the 77 with 0, so after a success the
  // old value is gone.
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op.Context(), size), 0) << "the base step";
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(taven_sim::CountLogs("[T2] calc [GraphTestScripted] workspace mem size\n", DLOG_DEBUG), 1u);

  Scripted().size = 4096;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op.Context(), size), 0);
  EXPECT_EQ(size, 4096u);

  taven_sim::ResetCaptures();
  Scripted().sizeResult = 9;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op.Context(), size), -1);
  EXPECT_EQ(ErrorMessages(), (Strings{"Calc kernel [GraphTestScripted] workspace memsize failed, ret = 9\n",
                                      "Calc work space mem size fail, ret = -1\n"}));
  EXPECT_EQ(Codes(), (Strings{"EN9999", "EN9999"}));
}

TEST_F(GraphBuildTest, ExceptionsStayInside) {
  Scripted().argsThrow = true;
  Scripted().size = 1;
  EXPECT_EQ(Build(kScriptedType), -1);
  // A thrown exception yields a single report, whereas a failure returned by a step yields two:
  // the summary line is not added on this path.
  EXPECT_EQ(Codes(), Strings{"EN9999"});
  EXPECT_EQ(info_.sqeNum, 5u);
  taven_sim::GraphOp op(kScriptedType);
  uint64_t size = 0;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op.Context(), size), 0) << "the size step does not throw";
  // A size step that throws: refused with the exception's text, the size
  // untouched.
  Scripted().sizeThrow = true;
  // Drops the report of the failed build above; otherwise the single code expected below would be
  // two.
  taven_sim::ResetCaptures();
  size = 77;
  EXPECT_EQ(Ovra::CalcOpWorkspaceMemSize(op.Context(), size), -1);
  EXPECT_EQ(size, 77u);
  EXPECT_EQ(ErrorMessages(), Strings{"CalcOpWorkspaceMemSize caught exception: size step."});
  EXPECT_EQ(Codes(), Strings{"EN9999"});
}

TEST_F(GraphBuildTest, VisionEntryWrittenIntoTheCallersArea) {
  Scripted().vpcEntry = true;
  // Enough for ten slices of 20480 / 10 = 2048 bytes, the number the entry must carry.
  args_.assign(20480, 0);
  // The 0xEE pattern is replaced so that the bytes behind the first entry can be tested for zero.
  entries_ = EntryArea();
  ASSERT_EQ(Build(kScriptedType), 0) << testing::PrintToString(ErrorMessages());
  const Ovra::Sqe& sqe = *reinterpret_cast<const Ovra::Sqe*>(entries_.data());
  EXPECT_EQ(sqe.Type(), Ovra::SQE_TYPE_VPC);
  EXPECT_EQ(sqe.word[Ovra::Sqe::kWordCmdBufSize], 2048u) << "slice 0: argsSize / 10";
  EXPECT_NE(sqe.Addr(Ovra::Sqe::kWordCmdListAddr), 0u);
  // One entry takes 64 bytes. The rest of the area stays zero, although the count kept in the
  // record is still 5.
  EXPECT_TRUE(std::all_of(entries_.begin() + 64, entries_.end(), [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(info_.sqeNum, 5u);
  // A built entry owns its command-list memory, and this call gives it back. The single halMemFree
  // below matches the one entry.
  Ovra::FreeSqeReadOnlyMem(entries_.data());
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 1u);
}

TEST_F(GraphBuildTest, CallerMemoryTooSmallForTheEntryIsRefusedBeforeWriting) {
  Scripted().vpcEntry = true;
  taven_sim::GraphOp op(kScriptedType);
  std::vector<void*> addrs = Addrs(2);
  info_ = SqeInfoOver(entries_, args_, 5);
  // 63 lies inside the general range of 1 to 640, so the first checks pass and the refusal comes
  // later, when the 64 bytes this operator needs are known.
  info_.sqeSize = 63;
  EXPECT_EQ(Ovra::BuildOvraCmdlistV2(op.Context(), addrs, info_), -1);
  EXPECT_EQ(entries_, EntryArea(0xEE));
  EXPECT_EQ(ReportLines().front(),
            "EN0001 value=63 param=sqeInfo.sqeSize "
            "reason=sqeInfo.sqeSize 63 is less than 64, the entries of this operator.");
  // The refusal comes before the command-list memory is allocated, so the caller has nothing to
  // free afterwards.
  EXPECT_EQ(taven_sim::CallCount("halMemAlloc"), 0u);
}

// ---- launch and free ---------------------------------------------------------

class GraphLaunchTest : public ovra_test::DeviceTest {
 protected:
  // The captures are reset after the stream has been created, so that the setup's own calls do not
  // count in the tests.
  void SetUp() override {
    ovra_test::DeviceTest::SetUp();
    ASSERT_EQ(rtStreamCreate(&stream_, 0), RT_ERROR_NONE);
    taven_sim::ResetCaptures();
    taven_sim::EnableAllLogLevels();
  }
  // Frees what a test left in the entries before the stream and the device go. Entries that were
  // already freed hold a zero address and are skipped, so a test may free them itself.
  void TearDown() override {
    Ovra::FreeSqeReadOnlyMem(area_.data());
    EXPECT_EQ(rtStreamDestroy(stream_), RT_ERROR_NONE);
    ovra_test::DeviceTest::TearDown();
  }
  // Entry i: a vision entry (or `type`) with command-list memory of its own.
  void Entry(uint32_t i, uint32_t type = Ovra::SQE_TYPE_VPC, bool withMemory = true) {
    Ovra::Sqe sqe{};
    sqe.word[0] = type;
    if (withMemory) {
      void* memory = nullptr;
      // An ASSERT in a helper leaves the helper and not the test, so on a failed allocation the
      // entry is not written.
      ASSERT_EQ(Ovra::Runtime::MallocReadOnlyMem(&memory, 64, 0), 0);
      sqe.SetAddr(Ovra::Sqe::kWordCmdListAddr, reinterpret_cast<uintptr_t>(memory));
    }
    std::memcpy(area_.data() + 64 * i, &sqe, sizeof(sqe));
  }
  // The last 8 bytes of entry i, where the command-list address sits: for entry 3 that is byte 64
  // * 3 + 56 = 248. Non-zero means that the entry still owns memory.
  uint64_t Word56(uint32_t i) const { return ovra_test::ReadAt<uint64_t>(area_.data(), 64 * i + 56); }
  size_t NonZeroWords() const {
    size_t n = 0;
    for (uint32_t i = 0; i < 10; ++i) n += Word56(i) != 0;
    return n;
  }
  // Clears what was recorded but leaves area_ alone, so entries and their memory carry over to the
  // next step of a test.
  void ResetCounts() {
    taven_sim::ResetCaptures();
    taven_sim::ResetDeviceCaptures();
  }

  std::vector<uint8_t> area_ = EntryArea();
  rtStream_t stream_ = nullptr;
};

using LaunchFn = int32_t (*)(void*, uint32_t, void*);
// Both launch functions share a signature and the same refusals, so one test body can run over the
// pair.
const std::pair<const char*, LaunchFn> kLaunches[] = {{"batch", Ovra::WexaBatchTaskLaunch},
                                                      {"multiple", Ovra::WexaMultipleTaskLaunch}};

TEST_F(GraphLaunchTest, RefusalsOfTheRequestAndWhatTheyFree) {
  for (const auto& [name, launch] : kLaunches) {
    SCOPED_TRACE(name);
    ResetCounts();
    Entry(0);
    Entry(3);
    // Without the entry pointer there is nothing to walk, so nothing is freed. Entries 0 and 3
    // keep their memory and serve the next call.
    EXPECT_EQ(launch(nullptr, 2, stream_), -1);
    EXPECT_EQ(ErrorMessages(), Strings{"taskSqe is nullptr."});
    EXPECT_EQ(Codes(), Strings{"EN9999"});
    EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);

    ResetCounts();
    EXPECT_EQ(launch(area_.data(), 2, nullptr), -1);
    EXPECT_EQ(ErrorMessages(), Strings{"stream is nullptr."});
    // The count passed was 2, yet entry 3 is freed too: a refused request releases the whole area
    // of ten slots, not just the entries counted.
    EXPECT_EQ(taven_sim::CallCount("halMemFree"), 2u);
    EXPECT_EQ(NonZeroWords(), 0u);

    ResetCounts();
    Entry(0);
    // Slot 9 is the last one, so two frees show that the clean-up reaches the end of the area even
    // when the count of 11 is itself the error.
    Entry(9);
    EXPECT_EQ(launch(area_.data(), 11, stream_), -1);
    EXPECT_EQ(ErrorMessages(),
              Strings{"value [11] for [sqeCount] is invalid. sqeCount is 11, greater than max count 10."});
    EXPECT_EQ(ReportLines(),
              Strings{"EN0001 value=11 param=sqeCount reason=sqeCount is 11, greater than max count 10."});
    EXPECT_EQ(taven_sim::CallCount("halMemFree"), 2u);
    EXPECT_EQ(NonZeroWords(), 0u);
    EXPECT_TRUE(taven_sim::Launches().empty());
  }
}

TEST_F(GraphLaunchTest, CountZero) {
  // The batch launch has nothing to do for a count of 0 and reports success, while the multiple
  // launch below treats the same count as an error.
  EXPECT_EQ(Ovra::WexaBatchTaskLaunch(area_.data(), 0, stream_), 0);
  EXPECT_TRUE(taven_sim::Launches().empty());
  EXPECT_TRUE(taven_sim::Reports().empty());

  EXPECT_EQ(Ovra::WexaMultipleTaskLaunch(area_.data(), 0, stream_), -1);
  EXPECT_EQ(ErrorMessages(), (Strings{"Sqe vector is empty.", "Build ovra cmdlist fail, ret = -1"}));
  EXPECT_TRUE(taven_sim::Launches().empty());
}

TEST_F(GraphLaunchTest, BatchLaunchesOneCallPerEntryAndStopsAtTheFirstFailure) {
  for (uint32_t i = 0; i < 4; ++i) Entry(i);
  ASSERT_EQ(Ovra::WexaBatchTaskLaunch(area_.data(), 4, stream_), 0);
  std::vector<taven_sim::Launch> launches = taven_sim::Launches();
  ASSERT_EQ(launches.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(launches[i].function, "rtGeneralCtrl");
    // Entry i reaches the runtime byte for byte; for i = 2 these are bytes 128 to 191 of the area.
    EXPECT_EQ(launches[i].tasks.at(0).sqe, std::vector<uint8_t>(area_.begin() + 64 * i, area_.begin() + 64 * (i + 1)));
  }

  ResetCounts();
  // Lets two calls through and fails the third, which is why two launches are recorded and the
  // message names index 2.
  taven_sim::FailCalls("rtGeneralCtrl", 1, 107000, 2);
  EXPECT_EQ(Ovra::WexaBatchTaskLaunch(area_.data(), 4, stream_), -1);
  EXPECT_EQ(taven_sim::Launches().size(), 2u);
  EXPECT_EQ(ErrorMessages(), (Strings{"call rtWexaTaskLaunch failed, runtime result = 107000.",
                                      "Build ovra cmdlist fail, ret = -1, sqe index:2."}));
  // A failure of the runtime call frees nothing, unlike a refused request. The memory of all four
  // entries still belongs to the caller, including the two that were already launched.
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);
  EXPECT_EQ(NonZeroWords(), 4u);
}

TEST_F(GraphLaunchTest, SoftwareJpegEntriesAreNotLaunchedAlone) {
  for (const uint32_t type : {Ovra::SQE_TYPE_JPEGD_SOFT, Ovra::SQE_TYPE_JPEGD_ROTATE}) {
    SCOPED_TRACE(type);
    ResetCounts();
    Entry(0);
    Entry(1, type, false);
    EXPECT_EQ(Ovra::WexaBatchTaskLaunch(area_.data(), 2, stream_), -1);
    EXPECT_EQ(ErrorMessages(), Strings{"sqe[1] type[" + std::to_string(type) +
                                       "] can not be launched alone, please use WexaMultipleTaskLaunch."});
    EXPECT_EQ(Codes(), Strings{"EN9999"});
    // Entry 0 could have been launched, but nothing was: the types of all counted entries are
    // checked before the first launch.
    EXPECT_TRUE(taven_sim::Launches().empty());
    EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);
    EXPECT_EQ(Ovra::WexaBatchTaskLaunch(area_.data(), 1, stream_), 0) << "past the count: not examined";
  }
}

TEST_F(GraphLaunchTest, MultipleLaunchIsOneRuntimeCall) {
  Entry(0);
  Entry(1);
  ASSERT_EQ(Ovra::WexaMultipleTaskLaunch(area_.data(), 2, stream_), 0);
  std::vector<taven_sim::Launch> launches = taven_sim::Launches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].function, "rtMultipleTaskInfoLaunch");
  EXPECT_EQ(launches[0].tasks.size(), 2u);

  ResetCounts();
  taven_sim::FailCalls("rtMultipleTaskInfoLaunch", 1, 107000);
  EXPECT_EQ(Ovra::WexaMultipleTaskLaunch(area_.data(), 2, stream_), -1);
  EXPECT_EQ(ErrorMessages().back(), "Build ovra cmdlist fail, ret = -1");
  // As in the batch launch, the entries keep their memory when the runtime refuses them, and the
  // caller has to free it.
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);
}

TEST_F(GraphLaunchTest, FreeExaminesTenEntriesOnce) {
  Entry(0);
  Entry(3);
  Ovra::FreeSqeReadOnlyMem(area_.data());
  std::vector<taven_sim::Call> frees = taven_sim::Calls("halMemFree");
  // Slots 1 and 2 are empty, so the walk skips a zero address and goes on rather than stopping at
  // it.
  EXPECT_EQ(frees.size(), 2u);
  EXPECT_EQ(taven_sim::CountLogs("free read only memory, sqe index:0", DLOG_DEBUG), 1u);
  EXPECT_EQ(taven_sim::CountLogs("free read only memory, sqe index:3", DLOG_DEBUG), 1u);
  // The address is cleared once its memory is freed, and this is what makes a second call
  // harmless.
  EXPECT_EQ(NonZeroWords(), 0u);
  EXPECT_TRUE(ErrorMessages().empty()) << "both were live read-only blocks";

  ResetCounts();
  // Repeating the call finds ten zero addresses, and a null area is accepted; neither frees or
  // logs anything.
  Ovra::FreeSqeReadOnlyMem(area_.data());
  Ovra::FreeSqeReadOnlyMem(nullptr);
  EXPECT_EQ(taven_sim::CallCount("halMemFree"), 0u);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

}  // namespace
