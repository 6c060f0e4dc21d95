// A host registered its control callback: every plugin export reaches the
// host's callbacks. Process-wide state: the tests of this file run in their
// order, the first one before the switch.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;
using Args = std::vector<int64_t>;

class CallbackPlugin : public ovra_test::SimTest {};

// Recording host callbacks, each answering its own value.
int32_t Ctrl(uint32_t type, void* data, uint32_t length) {
  Receive({"ctrl", {type, Addr(data), length}, {}});
  return 100;
}
int32_t Reporter(uint32_t moduleId, uint32_t type, void* data, uint32_t length) {
  Receive({"reporter", {moduleId, type, Addr(data), length}, {}});
  return 101;
}
int32_t DeviceState(void* data, uint32_t length) {
  Receive({"state", {length}, BytesOf(data, length)});
  return 102;
}
template <int kType>
int32_t ApiReport(uint32_t value, const void* record) {
  Receive({"report" + std::to_string(kType), {value, Addr(record)}, {}});
  return 100 + kType;
}
template <int kType>
int32_t InfoReport(uint32_t value, const void* data, uint32_t length) {
  Receive({"report" + std::to_string(kType), {value, Addr(data), length}, {}});
  return 100 + kType;
}
int32_t TypeInfo(uint16_t level, uint32_t typeId, const std::string& name) {
  Receive({"report6", {level, typeId}, std::vector<uint8_t>(name.begin(), name.end())});
  return 106;
}
uint64_t HashId(const std::string& text) {
  Receive({"report7", {static_cast<int64_t>(text.size())}, std::vector<uint8_t>(text.begin(), text.end())});
  return 0x107;
}
int32_t HostFreq() {
  Receive({"report8", {}, {}});
  return 1;
}

template <typename Fn>
void* AsCallback(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

TEST_F(CallbackPlugin, AfterTheSwitchEveryPluginExportReachesTheCallbackPlugin) {
  int data = 0;
  // Kept by the implementation-library plugin, active until the switch.
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(5, 2), 0);
  EXPECT_EQ(TprobeRegisterCallback(45, kStepHandler), 0);

  EXPECT_EQ(profRegCtrlCallback(nullptr), 0);
  EXPECT_EQ(TprobeInit(1, nullptr, 0), -1);
  EXPECT_EQ(TprobeFinalize(), -1);
  EXPECT_EQ(TprobeReportData(1, 2, &data, 4), -1);
  EXPECT_EQ(profSetStepInfo(1, 2, &data), -1) << "handlers stay with the plugin that kept them";
  uint32_t deviceId = 77;
  EXPECT_EQ(profGetDeviceIdByGxModelIdx(5, &deviceId), -1);
  EXPECT_EQ(deviceId, 77u);
  EXPECT_EQ(TprobeReportApi(1, &data), 0);
  EXPECT_EQ(TprobeGetHashId("abc", 3), 0u);
  EXPECT_EQ(TprobeHostFreqIsEnable(), 0);
  EXPECT_EQ(TprobeRegisterCallback(3, nullptr), -1);
  // The callback plugin never opens the implementation library...
  EXPECT_EQ(taven_sim::CallCount("osalDlopen"), 0u);
  // ...but the application-level exports still reach it.
  EXPECT_EQ(ProfTvlDrvGetDevNum(), 1);
  EXPECT_EQ(taven_sim::CallCount("osalDlopen"), 1u);
  EXPECT_TRUE(ImplCalls("TprobeInit").empty());
}

TEST_F(CallbackPlugin, CachedDeviceStatesReplayOnceInKeyOrderThenGoDirect) {
  EXPECT_EQ(TprobeNotifySetDevice(0, 1, true), 0);
  EXPECT_EQ(TprobeNotifySetDevice(0, 1, false), 0);
  EXPECT_EQ(TprobeNotifySetDevice(0, 0, true), 0);
  EXPECT_EQ(profRegDeviceStateCallback(nullptr), -1);
  EXPECT_TRUE(TakeReceived().empty());

  EXPECT_EQ(profRegDeviceStateCallback(&DeviceState), 0);
  std::vector<Received> replayed = TakeReceived();
  ASSERT_EQ(replayed.size(), 2u);
  EXPECT_EQ(replayed[0].bytes, StateBytes(0, 0, 1));
  EXPECT_EQ(replayed[1].bytes, StateBytes(0, 1, 0));
  EXPECT_EQ(replayed[1].args, Args{12});

  EXPECT_EQ(TprobeNotifySetDevice(2, 3, true), 102);
  std::vector<Received> direct = TakeReceived();
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].bytes, StateBytes(2, 3, 1));
}

// A host that registers its device-state callback again is handed each
// device's latest state, also of the states its callback took directly, and
// never one that a later state replaced.
TEST_F(CallbackPlugin, RegisteringAgainReplaysEachDevicesLatestState) {
  // Taken directly by the callback the test before registered.
  EXPECT_EQ(TprobeNotifySetDevice(0, 1, true), 102);
  EXPECT_EQ(TprobeNotifySetDevice(0, 0, false), 102);
  EXPECT_EQ(TprobeNotifySetDevice(4, 5, true), 102);
  (void)TakeReceived();

  EXPECT_EQ(profRegDeviceStateCallback(&DeviceState), 0);
  std::vector<std::vector<uint8_t>> replayed;
  for (const Received& r : TakeReceived()) replayed.push_back(r.bytes);
  EXPECT_EQ(replayed, (std::vector<std::vector<uint8_t>>{StateBytes(0, 0, 0), StateBytes(0, 1, 1),
                                                         StateBytes(2, 3, 1), StateBytes(4, 5, 1)}));
}

TEST_F(CallbackPlugin, GraphModelPairsFirstWinsUntilUnset) {
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(5, 2), 0);
  EXPECT_EQ(TprobeSetDeviceIdByGxModelIdx(5, 3), 0);
  uint32_t deviceId = 0;
  EXPECT_EQ(profGetDeviceIdByGxModelIdx(5, &deviceId), 0);
  EXPECT_EQ(deviceId, 2u);
  EXPECT_EQ(profGetDeviceIdByGxModelIdx(5, nullptr), -1);
  EXPECT_EQ(TprobeUnsetDeviceIdByGxModelIdx(5, 9), 0);
  deviceId = 77;
  EXPECT_EQ(profGetDeviceIdByGxModelIdx(5, &deviceId), -1);
  EXPECT_EQ(deviceId, 77u);
}

TEST_F(CallbackPlugin, RegisterProfileCallbackRefusesNullAndUnknownTypes) {
  for (int32_t type : {9, -1, 1000}) EXPECT_EQ(TprobeRegisterProfileCallback(type, AsCallback(&HostFreq), 0), -1);
  for (int32_t type = 0; type <= 8; ++type) EXPECT_EQ(TprobeRegisterProfileCallback(type, nullptr, 0), -1);
  EXPECT_EQ(TprobeHostFreqIsEnable(), 0) << "nothing was stored";
}

TEST_F(CallbackPlugin, HandlersTakeCommandsAndStepInformation) {
  int command = 0;
  int stream = 0;
  EXPECT_EQ(TprobeRegisterCallback(3, kHandlerA), 0);
  EXPECT_EQ(TprobeRegisterCallback(1, kHandlerB), 0);
  EXPECT_EQ(TprobeRegisterCallback(3, kHandlerC), 0);  // replaces A
  EXPECT_EQ(profSetProfCommand(&command, 10), 0);
  std::vector<Received> received = TakeReceived();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].who, "B");
  EXPECT_EQ(received[1].who, "C");
  for (const Received& r : received) EXPECT_EQ(r.args, (Args{1, Addr(&command), 5416}));

  EXPECT_EQ(profSetStepInfo(7, 8, &stream), -1);
  EXPECT_EQ(TprobeRegisterCallback(45, kStepHandler), 0);
  EXPECT_EQ(profSetStepInfo(7, 8, &stream), 45);
  received = TakeReceived();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].args[0], 3);
  EXPECT_EQ(received[0].args[2], 24);
  EXPECT_EQ(received[0].bytes, StepInfoBytes(7, 8, &stream));
}

// Every plugin operation reaches its callback with its arguments and answers
// the callback's result.
TEST_F(CallbackPlugin, EachOperationReachesItsCallback) {
  EXPECT_EQ(profRegCtrlCallback(&Ctrl), 0);
  EXPECT_EQ(profRegReporterCallback(&Reporter), 0);
  const std::pair<int32_t, void*> callbacks[] = {
      {2, AsCallback(&ApiReport<2>)},  {3, AsCallback(&ApiReport<3>)}, {4, AsCallback(&InfoReport<4>)},
      {5, AsCallback(&InfoReport<5>)}, {6, AsCallback(&TypeInfo)},     {7, AsCallback(&HashId)},
      {8, AsCallback(&HostFreq)},
  };
  for (const auto& [type, callback] : callbacks) EXPECT_EQ(TprobeRegisterProfileCallback(type, callback, 0), 0);
  TakeReceived();

  int data = 0;
  struct Case {
    const char* who;
    std::function<int64_t()> call;
    int64_t result;
    Args args;
  };
  const Case cases[] = {
      {"ctrl", [&] { return TprobeInit(2, &data, 8); }, 100, {2, Addr(&data), 8}},
      {"ctrl", [] { return TprobeFinalize(); }, 100, {3, 0, 0}},
      {"reporter", [&] { return TprobeReportData(4, 5, &data, 6); }, 101, {4, 5, Addr(&data), 6}},
      {"report2", [&] { return TprobeReportApi(7, &data); }, 102, {7, Addr(&data)}},
      {"report3", [&] { return TprobeReportEvent(8, &data); }, 103, {8, Addr(&data)}},
      {"report4", [&] { return TprobeReportCompactInfo(9, &data, 4); }, 104, {9, Addr(&data), 4}},
      {"report5", [&] { return TprobeReportAdditionalInfo(10, &data, 4); }, 105, {10, Addr(&data), 4}},
      {"report6", [] { return TprobeRegTypeInfo(11, 12, "type"); }, 106, {11, 12}},
      {"report7", [] { return static_cast<int64_t>(TprobeGetHashId("ab\0cd", 5)); }, 0x107, {2}},
      {"report8", [] { return TprobeHostFreqIsEnable(); }, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(c.call(), c.result);
    std::vector<Received> received = TakeReceived();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].who, c.who);
    EXPECT_EQ(received[0].args, c.args);
  }
  EXPECT_EQ(TprobeRegTypeInfo(1, 2, "op"), 106);
  EXPECT_EQ(TakeReceived()[0].bytes, (std::vector<uint8_t>{'o', 'p'}));
  TprobeGetHashId("ab\0cd", 5);
  EXPECT_EQ(TakeReceived()[0].bytes, (std::vector<uint8_t>{'a', 'b'})) << "the text is cut at its first NUL";

  // Null pointers are refused before any callback.
  for (const NullPointerCase& c : NullPointerCases()) EXPECT_EQ(c.call(), -1) << c.implName;
  EXPECT_TRUE(TakeReceived().empty());
  // Null removes the reporter.
  EXPECT_EQ(profRegReporterCallback(nullptr), 0);
  EXPECT_EQ(TprobeReportData(1, 2, &data, 4), -1);
}

// A device-state callback that lets an exception out while the cached states
// are handed to it: the registration answers -1, and the callback set before
// stays set and is handed the state notified meanwhile.
int32_t ThrowingDeviceState(void*, uint32_t) {
  // Cached while the registration runs, not handed to any callback yet.
  TprobeNotifySetDevice(6, 8, true);
  throw std::runtime_error("host callback failed");
}

TEST_F(CallbackPlugin, AThrowingDeviceStateCallbackLeavesTheEarlierOneSet) {
  EXPECT_EQ(profRegDeviceStateCallback(&DeviceState), 0);
  EXPECT_EQ(TprobeNotifySetDevice(6, 7, false), 102);
  (void)TakeReceived();

  EXPECT_EQ(profRegDeviceStateCallback(&ThrowingDeviceState), -1);
  std::vector<std::vector<uint8_t>> caughtUp;
  for (const Received& r : TakeReceived()) caughtUp.push_back(r.bytes);
  EXPECT_EQ(caughtUp, (std::vector<std::vector<uint8_t>>{StateBytes(6, 8, 1)}));
  EXPECT_EQ(TprobeNotifySetDevice(6, 7, true), 102);
  std::vector<Received> direct = TakeReceived();
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].bytes, StateBytes(6, 7, 1));
}

// A device-state callback that, while it churns, notifies a new state of its
// own from each call: every round of the replay finds something new to hand
// on. It stops after kChurnCalls calls, so that a replay without a bound ends.
constexpr int kChurnCalls = 1000;
int g_churnCalls = 0;
bool g_churning = false;

int32_t ChurningDeviceState(void*, uint32_t) {
  ++g_churnCalls;
  if (g_churning && g_churnCalls < kChurnCalls) TprobeNotifySetDevice(9, 9, g_churnCalls % 2 == 0);
  return 0;
}

TEST_F(CallbackPlugin, AReplayThatKeepsFindingNewStatesEndsWithinItsBound) {
  g_churning = true;
  EXPECT_EQ(profRegDeviceStateCallback(&ChurningDeviceState), 0);
  g_churning = false;
  EXPECT_LT(g_churnCalls, 100) << "the replay ran a round per new state";
  // Registered: it takes states directly.
  const int calls = g_churnCalls;
  EXPECT_EQ(TprobeNotifySetDevice(2, 3, false), 0);
  EXPECT_EQ(g_churnCalls, calls + 1);
}

}  // namespace
