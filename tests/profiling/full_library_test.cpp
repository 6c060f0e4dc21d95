// With the complete test implementation library on the search path. The
// plugin's state is process-wide, so the tests of this file run in their
// order: the first one makes the registrations that the first load replays.
#include <gtest/gtest.h>
#include <x86intrin.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;
using Args = std::vector<int64_t>;

class FullLibrary : public ovra_test::SimTest {};

TEST_F(FullLibrary, RegistrationsBeforeTheFirstLoadAreReplayedOnceInKeyOrder) {
  int stream = 0;
  EXPECT_EQ(TprobeRegisterCallback(7, kHandlerA), 0);
  EXPECT_EQ(TprobeRegisterCallback(7, kHandlerB), 0);
  EXPECT_EQ(TprobeRegisterCallback(45, kStepHandler), 0);
  EXPECT_EQ(TprobeNotifySetDevice(1, 2, true), 0);
  EXPECT_EQ(TprobeNotifySetDevice(1, 2, false), 0);
  EXPECT_EQ(TprobeNotifySetDevice(0, 3, true), 0);
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(5, 2), 0);
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(5, 3), 0);
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(6, 1), 0);
  EXPECT_EQ(TprobeUnsetDeviceIdByGxModelIdx(6, 9), 0);
  // First calls before any load: the TVL function stays unbound for good,
  // the stamp function is looked up again later.
  EXPECT_EQ(ProfTvlStart(1, &stream), 0);
  EXPECT_EQ(ProfTvlCreateStamp(), nullptr);
  EXPECT_EQ(taven_sim::CallCount("osalDlopen"), 0u);
  EXPECT_TRUE(ImplCalls("TprobeRegisterCallback").empty());

  EXPECT_EQ(TprobeInit(4, &stream, 8), 0);
  EXPECT_EQ(ImplCalls("TprobeInit"), (std::vector<Args>{{4, Addr(&stream), 8}}));
  EXPECT_EQ(ImplCalls("TprobeRegisterCallback"),
            (std::vector<Args>{{7, FnAddr(kHandlerA)}, {45, FnAddr(kStepHandler)}}));
  // Keys are device id << 32 | chip id: (chip 1, device 2) before (chip 0, device 3).
  EXPECT_EQ(ImplCalls("TprobeNotifySetDevice"), (std::vector<Args>{{1, 2, 0}, {0, 3, 1}}));
  EXPECT_EQ(ImplCalls("TprobeSetDeviceIdByGxModelIdx"), (std::vector<Args>{{5, 2}}));
  EXPECT_TRUE(ImplCalls("TprobeUnsetDeviceIdByGxModelIdx").empty());
  for (const char* name : {"TprobeInit", "TprobeRegisterCallback", "TprobeReportData", "ProfImplReportApi",
                           "ProfImplReportEvent", "ProfImplReportCompactInfo", "ProfImplReportAddtionalInfo",
                           "ProfImplReportRegTypeInfo", "ProfImplReportGetHashId", "TprobeSetDeviceIdByGxModelIdx",
                           "TprobeUnsetDeviceIdByGxModelIdx", "TprobeNotifySetDevice", "TprobeFinalize",
                           "ProfImplHostFreqIsEnable"}) {
    EXPECT_EQ(DlsymLookups(name), 1u) << name;
  }
  EXPECT_EQ(taven_sim::Calls("osalDlsym").size(), 14u);

  // A second load neither opens nor replays again.
  taven_sim::ClearCalls();
  EXPECT_EQ(TprobeInit(4, &stream, 8), 0);
  EXPECT_EQ(ImplCalls("TprobeInit").size(), 1u);
  EXPECT_TRUE(ImplCalls("TprobeRegisterCallback").empty());
  EXPECT_EQ(taven_sim::CallCount("osalDlopen"), 1u);

  // Still unbound although the library has it (its fault would show), also
  // after ProfTvlInit.
  EXPECT_EQ(ProfTvlInit(1, &stream, 4), 0);
  EXPECT_EQ(ImplCalls("ProfTvlInit").size(), 1u);
  taven_sim::FailCalls("ProfTvlStart", 1, 77);
  EXPECT_EQ(ProfTvlStart(1, &stream), 0);
  EXPECT_TRUE(ImplCalls("ProfTvlStart").empty());
  EXPECT_NE(ProfTvlCreateStamp(), nullptr);
  EXPECT_EQ(ImplCalls("ProfTvlCreateStamp").size(), 1u);

  // Step information still goes to the handler kept before loading.
  TakeReceived();
  EXPECT_EQ(profSetStepInfo(9, 8, &stream), 45);
  std::vector<Received> received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, StepInfoBytes(9, 8, &stream));
}

// Each plugin operation reaches its bound name with its arguments, and the
// library's answer (a fault's status here) comes back.
TEST_F(FullLibrary, EachPluginOperationReachesItsBoundName) {
  int data = 0;
  struct Case {
    const char* implName;
    std::function<int64_t()> call;
    Args args;
  };
  const Case cases[] = {
      {"TprobeInit", [&] { return TprobeInit(1, &data, 4); }, {1, Addr(&data), 4}},
      {"TprobeReportData", [&] { return TprobeReportData(3, 4, &data, 4); }, {3, 4, Addr(&data), 4}},
      {"ProfImplReportApi", [&] { return TprobeReportApi(5, &data); }, {5, Addr(&data)}},
      {"ProfImplReportEvent", [&] { return TprobeReportEvent(6, &data); }, {6, Addr(&data)}},
      {"ProfImplReportCompactInfo", [&] { return TprobeReportCompactInfo(7, &data, 4); }, {7, Addr(&data), 4}},
      {"ProfImplReportAddtionalInfo", [&] { return TprobeReportAdditionalInfo(8, &data, 4); }, {8, Addr(&data), 4}},
      {"ProfImplReportRegTypeInfo", [] { return TprobeRegTypeInfo(0xFFFF, 9, "op"); }, {0xFFFF, 9}},
      {"TprobeSetDeviceIdByGxModelIdx", [] { return TprobeSetDeviceIdByGxModelIdx(10, 1); }, {10, 1}},
      {"TprobeUnsetDeviceIdByGxModelIdx", [] { return TprobeUnsetDeviceIdByGxModelIdx(10, 1); }, {10, 1}},
      {"TprobeNotifySetDevice", [] { return TprobeNotifySetDevice(2, 3, true); }, {2, 3, 1}},
      {"TprobeFinalize", [] { return TprobeFinalize(); }, {}},
      {"ProfImplHostFreqIsEnable", [] { return TprobeHostFreqIsEnable(); }, {}},
  };
  int32_t status = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.implName);
    taven_sim::ClearCalls();
    taven_sim::FailCalls(c.implName, 1, ++status);
    EXPECT_EQ(c.call(), status);
    EXPECT_EQ(ImplCalls(c.implName), std::vector<Args>{c.args});
  }
  // The name reaches the library as a string.
  EXPECT_EQ(TprobeRegTypeInfo(1, 2, "op"), 0);
  std::vector<taven_sim::Call> typeInfo = taven_sim::Calls("ProfImplReportRegTypeInfo");
  ASSERT_EQ(typeInfo.size(), 1u);
  EXPECT_EQ(typeInfo[0].strings, std::vector<std::string>{"op"});

  // A bound registration is handed on and the library's answer dropped.
  taven_sim::FailCalls("TprobeRegisterCallback", 1, 99);
  EXPECT_EQ(TprobeRegisterCallback(9, kHandlerC), 0);
  EXPECT_EQ(ImplCalls("TprobeRegisterCallback"), (std::vector<Args>{{9, FnAddr(kHandlerC)}}));
  // Graph-model pairs and device states are no longer kept once bound.
  taven_sim::ClearCalls();
  EXPECT_EQ(TprobeNotifySetDevice(2, 3, false), 0);
  EXPECT_EQ(ImplCalls("TprobeNotifySetDevice"), (std::vector<Args>{{2, 3, 0}}));
}

TEST_F(FullLibrary, HashIdHandsEveryByteOfTheLengthInnerNulsIncluded) {
  const std::string text("ab\0cd", 5);
  uint64_t hash = TprobeGetHashId(text.data(), text.size());
  std::vector<taven_sim::Call> calls = taven_sim::Calls("ProfImplReportGetHashId");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].strings, std::vector<std::string>{text});
  EXPECT_NE(hash, 0u);
  EXPECT_NE(hash, TprobeGetHashId("ab", 2)) << "the bytes after the NUL count";
}

TEST_F(FullLibrary, NullPointersAnswerMinusOneAndCallNothing) {
  for (const NullPointerCase& c : NullPointerCases()) {
    EXPECT_EQ(c.call(), -1) << c.implName;
    EXPECT_EQ(taven_sim::CallCount(c.implName), 0u) << c.implName;
  }
  EXPECT_EQ(TprobeGetHashId(nullptr, 3), 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(taven_sim::CallCount("ProfImplReportGetHashId"), 0u);
}

// Application-level exports forward with their arguments unchanged; each TVL
// function is looked up once through the OS layer, stamp functions with the
// system loader (never through the OS layer).
TEST_F(FullLibrary, ApplicationExportsForwardAndTvlFunctionsAreLookedUpOnce) {
  int data = 0;
  int result = 0;
  void* stamp = &data;
  struct Case {
    const char* name;
    std::function<int64_t()> call;
    Args args;
  };
  const Case cases[] = {
      {"ProfTvlInit", [&] { return ProfTvlInit(1, &data, 4); }, {1, Addr(&data), 4}},
      {"ProfTvlStop", [&] { return ProfTvlStop(2, &data); }, {2, Addr(&data)}},
      {"ProfTvlFinalize", [] { return ProfTvlFinalize(3); }, {3}},
      {"ProfTvlSubscribe", [&] { return ProfTvlSubscribe(4, 5, &data); }, {4, 5, Addr(&data)}},
      {"ProfTvlUnSubscribe", [] { return ProfTvlUnSubscribe(6, 7); }, {6, 7}},
      {"ProfTvlDrvGetDevNum", [] { return ProfTvlDrvGetDevNum(); }, {}},
      {"ProfTvlGetOpTime", [&] { return ProfTvlGetOpTime(8, &data, &result, 4); }, {8, Addr(&data), Addr(&result), 4}},
      {"ProfTvlGetId", [&] { return ProfTvlGetId(9, &data, &result, 4); }, {9, Addr(&data), Addr(&result), 4}},
      {"ProfTvlGetOpVal",
       [&] { return ProfTvlGetOpVal(10, &data, &result, 4, 0x1FFFFFFFFull, 12); },
       {10, Addr(&data), Addr(&result), 4, 0x1FFFFFFFFll, 12}},
      {"ProfGetOpExecutionTime", [&] { return ProfGetOpExecutionTime(&data, 4, 13); }, {Addr(&data), 4, 13}},
      {"ProfTvlGetOpAttriVal",
       [&] { return ProfTvlGetOpAttriVal(14, &data, &result, 4, 15); },
       {14, Addr(&data), Addr(&result), 4, 15}},
      {"ProfTvlPush", [&] { return ProfTvlPush(stamp); }, {Addr(stamp)}},
      {"ProfTvlPop", [] { return ProfTvlPop(); }, {}},
      {"ProfTvlRangeStart", [&] { return ProfTvlRangeStart(stamp, &result); }, {Addr(stamp), Addr(&result)}},
      {"ProfTvlRangeStop", [] { return ProfTvlRangeStop(16); }, {16}},
      {"ProfTvlSetStampTraceMessage", [&] { return ProfTvlSetStampTraceMessage(stamp, "m", 1); }, {}},
      {"ProfTvlSetStampCallStack", [&] { return ProfTvlSetStampCallStack(stamp, "s", 1); }, {}},
      {"ProfTvlMark", [&] { return ProfTvlMark(stamp); }, {Addr(stamp)}},
      {"ProfTvlSetCategoryName", [] { return ProfTvlSetCategoryName(17, "c"); }, {}},
      {"ProfTvlSetStampCategory", [&] { return ProfTvlSetStampCategory(stamp, 18); }, {Addr(stamp), 18}},
      {"ProfTvlSetStampPayload", [&] { return ProfTvlSetStampPayload(stamp, -19, &data); }, {Addr(stamp), -19, Addr(&data)}},
      {"ProfTvlSetStampTagName", [&] { return ProfTvlSetStampTagName(stamp, "t", 0xFFFF); }, {}},
  };
  int32_t status = 60;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taven_sim::FailCalls(c.name, 1, ++status);
    EXPECT_EQ(c.call(), status);
    EXPECT_EQ(c.call(), c.name == std::string("ProfTvlDrvGetDevNum") ? 1 : 0) << "the library's own answer";
    std::vector<std::vector<int64_t>> calls = ImplCalls(c.name);
    ASSERT_EQ(calls.size(), 2u);
    if (!c.args.empty()) EXPECT_EQ(calls[0], c.args);
    // Two calls, one lookup; none for the stamp functions (which follow the
    // eleven TVL ones) nor for ProfTvlInit, looked up by the first test.
    const bool lookedUpHere = &c - cases < 11 && &c != &cases[0];
    EXPECT_EQ(DlsymLookups(c.name), lookedUpHere ? 1u : 0u);
  }
  // Texts and 16-bit lengths reach the library as they were given.
  const char* tag = "tag";
  ProfTvlSetStampTagName(stamp, tag, 0xFFFF);
  EXPECT_EQ(ImplCalls("ProfTvlSetStampTagName").back(), (Args{Addr(stamp), Addr(tag), 0xFFFF}));
  ProfTvlDestroyStamp(stamp);
  EXPECT_EQ(ImplCalls("ProfTvlDestroyStamp"), (std::vector<Args>{{Addr(stamp)}}));
}

// The first cycle-time call sees the library enable the host frequency: from
// then on the time-stamp counter is read, even once the library says no.
TEST_F(FullLibrary, CycleTimeReadsTheTimeStampCounterOnceHostFrequencyWasEnabled) {
  taven_sim::FailCalls("ProfImplHostFreqIsEnable", 1, 1);
  for (int i = 0; i < 3; ++i) {
    uint64_t before = __rdtsc();
    uint64_t cycle = TprobeSysCycleTime();
    uint64_t after = __rdtsc();
    EXPECT_LE(before, cycle);
    EXPECT_LE(cycle, after);
  }
  EXPECT_EQ(taven_sim::CallCount("ProfImplHostFreqIsEnable"), 1u);
  EXPECT_EQ(TprobeHostFreqIsEnable(), 0);
  EXPECT_EQ(taven_sim::CallCount("osalGetTickCount"), 0u);
}

}  // namespace
