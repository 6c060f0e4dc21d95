// Without an implementation library on the search path: the library plugin
// stays unbound, answers its defaults, keeps registrations and logs each
// failed open.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <string>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;

// Calls the exports directly with no library to bind and checks their answers against what the
// simulated platform recorded: opens, log lines and clock reads. Attempts to load are told apart
// from other calls by the count of osalDlopen, and exports that would forward to the library must
// give a fixed default. A step handler registered earlier is still reached without any library.
// Logs and received calls are shared state, so tests clear them midway where a later count must
// cover only the calls that follow.
class NoLibrary : public ovra_test::SimTest {};

// Lines from both prof_nuvo_plugin.cpp and prof_inner_api.cpp are compared with this one module
// id.
constexpr int kProfModule = 31;

TEST_F(NoLibrary, FirstReportWithoutInitReachesTheLibraryPluginAndAnswersZero) {
  int data = 0;
  // The answer 0 alone would not show whether an open was tried and failed, so the open count is
  // checked as well.
  EXPECT_EQ(TprobeReportData(1, 2, &data, sizeof(data)), 0);
  // Only loading opens the library; a report does not.
  EXPECT_EQ(taven_sim::CallCount("osalDlopen"), 0u);
}

TEST_F(NoLibrary, InitAndDevNumLogTheOpenFailureOnEveryCall) {
  EXPECT_EQ(ProfTvlDrvGetDevNum(), -1);
  EXPECT_EQ(ProfTvlDrvGetDevNum(), -1);
  // Init answers 0 although its open fails, while the device count above answers -1, so a caller
  // cannot learn from Init's result that the library is absent.
  EXPECT_EQ(TprobeInit(1, nullptr, 0), 0);

  std::vector<taven_sim::LogLine> failures = taven_sim::FindLogs("TPROBE API Open Failed, dlopen error: ");
  // Two ProfTvlDrvGetDevNum calls and one TprobeInit make three: a failed open is not remembered,
  // and each of these calls tries again.
  ASSERT_EQ(failures.size(), 3u);
  for (const taven_sim::LogLine& line : failures) {
    EXPECT_EQ(line.level, taven_sim::kError);
    EXPECT_EQ(line.module, kProfModule);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the text after the colon open.
    EXPECT_EQ(line.text.rfind("[prof_nuvo_plugin.cpp:", 0), 0u) << line.text;
    EXPECT_NE(line.text.find(">>> (tid:"), std::string::npos) << line.text;
    EXPECT_NE(line.text.find("libtprobe_impl.so"), std::string::npos) << "the loader's own text: " << line.text;
    EXPECT_EQ(line.text.substr(line.text.size() - 2), "\n\n");
  }
  std::vector<taven_sim::Call> opens = taven_sim::Calls("osalDlopen");
  ASSERT_EQ(opens.size(), 3u);
  for (const taven_sim::Call& open : opens) {
    EXPECT_EQ(open.strings, std::vector<std::string>{"libtprobe_impl.so"});
    EXPECT_EQ(open.args, std::vector<int64_t>{1});
  }
  std::vector<taven_sim::LogLine> notLoaded = taven_sim::FindLogs("TPROBE API Has Not Been Load!\n", taven_sim::kWarn);
  // One warning against three failed opens: a failed open does not bring the warning by itself.
  ASSERT_EQ(notLoaded.size(), 1u);
  EXPECT_EQ(notLoaded[0].text.rfind("[prof_nuvo_plugin.cpp:", 0), 0u);

  // The warning follows the logging service's level; the error does not.
  taven_sim::ClearLogs();
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);
  EXPECT_EQ(TprobeInit(1, nullptr, 0), 0);
  EXPECT_EQ(taven_sim::CountLogs("TPROBE API Has Not Been Load!"), 0u);
  EXPECT_EQ(taven_sim::CountLogs("TPROBE API Open Failed"), 1u);
}

TEST_F(NoLibrary, HashIdOfNoTextWarnsAndAnswersAllBitsSet) {
  struct Case {
    const char* text;
    size_t length;
  };
  // Either condition is enough: real text with length 0, or null text with length 5.
  for (const Case& c : {Case{"abc", 0}, Case{nullptr, 5}}) {
    taven_sim::ClearLogs();
    EXPECT_EQ(TprobeGetHashId(c.text, c.length), 0xFFFFFFFFFFFFFFFFull);
    std::vector<taven_sim::LogLine> lines = taven_sim::Logs();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, taven_sim::kWarn);
    EXPECT_EQ(lines[0].module, kProfModule);
    EXPECT_EQ(lines[0].text.rfind("[prof_inner_api.cpp:", 0), 0u) << lines[0].text;
    // The length is printed even when the text is null, so the second case must end in "the
    // hashInfo[5] is invalid, so get hash id failed."
    const std::string message = "the hashInfo[" + std::to_string(c.length) + "] is invalid, so get hash id failed.\n";
    EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - message.size()), message);
  }
  taven_sim::ClearLogs();
  taven_sim::SetLogLevelEnabled(taven_sim::kWarn, false);
  // Turning warnings off silences the line but must leave the answer as it was.
  EXPECT_EQ(TprobeGetHashId("abc", 0), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_TRUE(taven_sim::Logs().empty());
}

TEST_F(NoLibrary, UnboundExportsAnswerTheirDefaults) {
  int data = 0;
  struct Case {
    const char* name;
    std::function<int64_t()> call;
    int64_t result;
  };
  // Valid text hashes to 0 while unbound, unlike the all-bits-set answer for invalid text. The
  // device count is the one entry here that departs from 0.
  const Case cases[] = {
      {"TprobeReportApi", [&] { return TprobeReportApi(1, &data); }, 0},
      {"TprobeReportEvent", [&] { return TprobeReportEvent(1, &data); }, 0},
      {"TprobeReportCompactInfo", [&] { return TprobeReportCompactInfo(1, &data, 4); }, 0},
      {"TprobeReportAdditionalInfo", [&] { return TprobeReportAdditionalInfo(1, &data, 4); }, 0},
      {"TprobeRegTypeInfo", [] { return TprobeRegTypeInfo(1, 2, "type"); }, 0},
      {"TprobeGetHashId", [] { return static_cast<int64_t>(TprobeGetHashId("abc", 3)); }, 0},
      {"TprobeNotifySetDevice", [] { return TprobeNotifySetDevice(0, 1, true); }, 0},
      {"TprobeFinalize", [] { return TprobeFinalize(); }, 0},
      {"TprobeHostFreqIsEnable", [] { return TprobeHostFreqIsEnable(); }, 0},
      {"ProfTvlInit", [&] { return ProfTvlInit(1, &data, 4); }, 0},
      {"ProfTvlStart", [&] { return ProfTvlStart(1, &data); }, 0},
      {"ProfTvlStop", [&] { return ProfTvlStop(1, &data); }, 0},
      {"ProfTvlFinalize", [] { return ProfTvlFinalize(1); }, 0},
      {"ProfTvlSubscribe", [&] { return ProfTvlSubscribe(1, 2, &data); }, 0},
      {"ProfTvlUnSubscribe", [] { return ProfTvlUnSubscribe(1, 2); }, 0},
      {"ProfTvlDrvGetDevNum", [] { return ProfTvlDrvGetDevNum(); }, -1},
      {"ProfTvlGetOpTime", [&] { return ProfTvlGetOpTime(1, &data, &data, 4); }, 0},
      {"ProfTvlGetId", [&] { return ProfTvlGetId(1, &data, &data, 4); }, 0},
      {"ProfTvlGetOpVal", [&] { return ProfTvlGetOpVal(1, &data, &data, 4, 5, 6); }, 0},
      {"ProfGetOpExecutionTime", [&] { return ProfGetOpExecutionTime(&data, 4, 0); }, 0},
      {"ProfTvlGetOpAttriVal", [&] { return ProfTvlGetOpAttriVal(1, &data, &data, 4, 7); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;
  for (const StampCase& c : StampCases(&data)) EXPECT_EQ(c.call(), c.unbound) << c.name;
  for (const NullPointerCase& c : NullPointerCases()) EXPECT_EQ(c.call(), -1) << c.implName;
}

TEST_F(NoLibrary, StepInfoReachesTheModule45HandlerKeptBeforeLoading) {
  int stream = 0;
  EXPECT_EQ(TprobeRegisterCallback(44, kHandlerA), 0);
  EXPECT_EQ(profSetStepInfo(1, 2, &stream), -1) << "no handler for module 45 yet";
  EXPECT_EQ(TprobeRegisterCallback(45, kStepHandler), 0);
  // Empties the list, so that the single entry expected below can only come from the next call.
  TakeReceived();

  // The arguments are wide and unlike each other, so a swapped or shortened field would change the
  // bytes compared below.
  EXPECT_EQ(profSetStepInfo(0x1122334455667788ull, 0xABCD, &stream), 45);
  std::vector<Received> received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].who, "S");
  EXPECT_EQ(received[0].args[0], 3);
  EXPECT_EQ(received[0].args[2], 24);
  EXPECT_EQ(received[0].bytes, StepInfoBytes(0x1122334455667788ull, 0xABCD, &stream));
}

TEST_F(NoLibrary, GraphModelPairsKeptByTheLibraryPluginAreNotSeenByTheHost) {
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(5, 2), 0);
  // 77 is a marker: finding it unchanged afterwards shows that a failed lookup does not write to
  // the output.
  uint32_t deviceId = 77;
  EXPECT_EQ(profGetDeviceIdByGxModelIdx(5, &deviceId), -1);
  EXPECT_EQ(deviceId, 77u);
}

TEST_F(NoLibrary, CycleTimeReadsTheMonotonicClockInNanoseconds) {
  auto now = [] {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds are scaled before the remainder is added: 2 s and 5 ns give 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  };
  // The second round shows that a later call reads the clock again instead of repeating the first
  // value.
  for (int i = 0; i < 2; ++i) {
    uint64_t before = now();
    uint64_t cycle = TprobeSysCycleTime();
    uint64_t after = now();
    // Bracketing the call with two readings needs no tolerance for slow machines; equality is
    // allowed because the clock may not advance between readings.
    EXPECT_LE(before, cycle);
    EXPECT_LE(cycle, after);
  }
  EXPECT_EQ(taven_sim::CallCount("osalGetTickCount"), 2u);
}

}  // namespace
