// The profiling library unloading: the implementation library is closed, and
// an export called later in the exit (from the static destructor of another
// library, say) reaches neither the destroyed plugins nor the closed library.
// Each check runs in a child process that exits, from a handler the exit runs
// after the library's objects were destroyed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;

int g_data = 0;

int32_t DeviceState(void* data, uint32_t length) {
  Receive({"state", {length}, BytesOf(data, length)});
  return 0;
}

// Registered before the plugin exists, so it runs after the plugin's
// destructor closed the library and before the TVL table's destructor.
void CheckAfterTheLibraryWasClosed() {
  taven_sim::ResetCallCounts();
  bool unbound = ProfTvlStop(1, &g_data) == -1;
  for (const StampCase& c : StampCases(&g_data)) unbound = unbound && c.call() == c.unbound;
  const bool called = taven_sim::CallCount("ProfTvlStop") != 0 || taven_sim::CallCount("ProfTvlPush") != 0 ||
                      taven_sim::CallCount("ProfTvlCreateStamp") != 0;
  _exit(unbound && !called ? 0 : 1);
}

[[noreturn]] void ExitWithTheLibraryBound() {
  // The TVL table before the plugin: it outlives the plugin.
  (void)ProfTvlStart(1, &g_data);
  if (std::atexit(CheckAfterTheLibraryWasClosed) != 0) _exit(2);
  if (TprobeInit(1, &g_data, 4) != 0) _exit(3);  // the plugin: opens and binds the library
  // Found in the library now.
  taven_sim::ResetCallCounts();
  if (ProfTvlStop(1, &g_data) != 0 || ProfTvlPush(&g_data) != 0 || ProfTvlCreateStamp() == nullptr) _exit(4);
  if (taven_sim::CallCount("ProfTvlStop") != 1 || taven_sim::CallCount("ProfTvlPush") != 1) _exit(5);
  std::exit(0);
}

// Every export, with the name it reaches in the implementation library (null:
// none) and its answer once the library's objects are gone: -1 (all bits set
// for the hash id) where it would reach a plugin or the TVL table; the stamp
// exports, whose table is never destroyed, answer as unbound.
struct ExportCase {
  const char* implName;
  std::function<int64_t()> call;
  int64_t gone;
};

std::vector<ExportCase> ExportCases() {
  void* const d = &g_data;
  std::vector<ExportCase> cases = {
      {"TprobeInit", [d] { return TprobeInit(1, d, 4); }, -1},
      {"TprobeRegisterCallback", [] { return TprobeRegisterCallback(7, kHandlerA); }, -1},
      {"TprobeReportData", [d] { return TprobeReportData(1, 2, d, 4); }, -1},
      {"ProfImplReportApi", [d] { return TprobeReportApi(1, d); }, -1},
      {"ProfImplReportEvent", [d] { return TprobeReportEvent(1, d); }, -1},
      {"ProfImplReportCompactInfo", [d] { return TprobeReportCompactInfo(1, d, 4); }, -1},
      {"ProfImplReportAddtionalInfo", [d] { return TprobeReportAdditionalInfo(1, d, 4); }, -1},
      {"ProfImplReportRegTypeInfo", [] { return TprobeRegTypeInfo(1, 2, "type"); }, -1},
      {"ProfImplReportGetHashId", [] { return static_cast<int64_t>(TprobeGetHashId("ab", 2)); }, -1},
      {"TprobeSetDeviceIdByGxModelIdx", [] { return TprobeSetDeviceIdByGxModelIdx(6, 1); }, -1},
      {"TprobeUnsetDeviceIdByGxModelIdx", [] { return TprobeUnsetDeviceIdByGxModelIdx(5, 2); }, -1},
      {nullptr, [d] { return profSetStepInfo(1, 2, d); }, -1},
      {"TprobeNotifySetDevice", [] { return TprobeNotifySetDevice(1, 2, false); }, -1},
      {"TprobeFinalize", [] { return TprobeFinalize(); }, -1},
      {"ProfImplHostFreqIsEnable", [] { return TprobeHostFreqIsEnable(); }, -1},
      {nullptr, [] { return profRegReporterCallback(nullptr); }, -1},
      {nullptr, [] { return profRegCtrlCallback(nullptr); }, -1},
      {nullptr, [] { return profRegDeviceStateCallback(&DeviceState); }, -1},
      {nullptr,
       [] {
         uint32_t deviceId = 77;
         const int32_t answer = profGetDeviceIdByGxModelIdx(5, &deviceId);
         return deviceId == 77 ? answer : int64_t{1000};
       },
       -1},
      {nullptr, [d] { return profSetProfCommand(d, 10); }, -1},
      {nullptr, [] { return TprobeRegisterProfileCallback(1, reinterpret_cast<void*>(&DeviceState), 0); }, -1},
      {"ProfTvlInit", [d] { return ProfTvlInit(1, d, 4); }, -1},
      {"ProfTvlStart", [d] { return ProfTvlStart(1, d); }, -1},
      {"ProfTvlStop", [d] { return ProfTvlStop(1, d); }, -1},
      {"ProfTvlFinalize", [] { return ProfTvlFinalize(1); }, -1},
      {"ProfTvlSubscribe", [d] { return ProfTvlSubscribe(1, 2, d); }, -1},
      {"ProfTvlUnSubscribe", [] { return ProfTvlUnSubscribe(1, 2); }, -1},
      {"ProfTvlDrvGetDevNum", [] { return ProfTvlDrvGetDevNum(); }, -1},
      {"ProfTvlGetOpTime", [d] { return ProfTvlGetOpTime(1, d, d, 4); }, -1},
      {"ProfTvlGetId", [d] { return ProfTvlGetId(1, d, d, 4); }, -1},
      {"ProfTvlGetOpVal", [d] { return ProfTvlGetOpVal(1, d, d, 4, 5, 6); }, -1},
      {"ProfGetOpExecutionTime", [d] { return ProfGetOpExecutionTime(d, 4, 0); }, -1},
      {"ProfTvlGetOpAttriVal", [d] { return ProfTvlGetOpAttriVal(1, d, d, 4, 7); }, -1},
  };
  for (StampCase& c : StampCases(d)) cases.push_back({c.name, c.call, c.unbound});
  return cases;
}

// What each case leaves behind before the exit: a plugin with filled tables,
// bound to the library or not, or the callback plugin.
struct UnloadCase {
  const char* plugin;
  void (*fill)();
};

const UnloadCase* g_unloadCase = nullptr;

void CheckExportsAfterTheUnload() {
  taven_sim::ResetCallCounts();
  taven_sim::ClearCalls();
  (void)TakeReceived();
  std::string failed;
  std::vector<ExportCase> cases = ExportCases();
  for (size_t i = 0; i < cases.size(); ++i) {
    const int64_t answer = cases[i].call();
    if (answer != cases[i].gone) failed += " #" + std::to_string(i) + "=" + std::to_string(answer);
  }
  // The clock's first call asks no plugin whether the host frequency is on.
  (void)TprobeSysCycleTime();
  if (taven_sim::CallCount("osalGetTickCount") != 1) failed += " clock";
  // Nothing reached the library, the loader, a handler or a host callback.
  for (const char* name : {"osalDlopen", "osalDlsym", "osalDlclose"}) {
    if (taven_sim::CallCount(name) != 0) failed += std::string(" ") + name;
  }
  for (const ExportCase& c : cases) {
    if (c.implName != nullptr && taven_sim::CallCount(c.implName) != 0) failed += std::string(" ") + c.implName;
  }
  if (!TakeReceived().empty()) failed += " handler";
  if (!failed.empty()) std::fprintf(stderr, "%s:%s\n", g_unloadCase->plugin, failed.c_str());
  _exit(failed.empty() ? 0 : 1);
}

const UnloadCase kUnloadCases[] = {
    {"implementation library bound",
     [] {
       // Cached while unbound, then replayed by the first load.
       TprobeRegisterCallback(45, kStepHandler);
       TprobeSetDeviceIdByGxModelIdx(5, 2);
       TprobeNotifySetDevice(1, 2, true);
       if (TprobeInit(1, &g_data, 4) != 0) _exit(3);
     }},
    // A later ProfTvlInit, ProfTvlSubscribe or ProfTvlDrvGetDevNum must not
    // open the library that this plugin never opened.
    {"implementation library never opened",
     [] {
       TprobeRegisterCallback(45, kStepHandler);
       TprobeSetDeviceIdByGxModelIdx(5, 2);
       TprobeNotifySetDevice(1, 2, true);
     }},
    {"callback",
     [] {
       profRegCtrlCallback(nullptr);
       TprobeRegisterCallback(45, kStepHandler);
       TprobeSetDeviceIdByGxModelIdx(5, 2);
       TprobeNotifySetDevice(1, 2, true);
       profRegDeviceStateCallback(&DeviceState);
     }},
};

[[noreturn]] void ExitWithFilledTables(const UnloadCase& c) {
  g_unloadCase = &c;
  (void)TakeReceived();  // the test's own list outlives the handler
  // Registered before any of the library's objects exists, so it runs after
  // all of them were destroyed.
  if (std::atexit(CheckExportsAfterTheUnload) != 0) _exit(2);
  c.fill();
  std::exit(0);
}

// A TVL lookup that read the library's handle before the unload and finds its
// function after the table forgot the library: neither it nor a later caller
// may keep that function.
std::atomic<int32_t> g_heldAnswer{1};
std::thread* g_heldLookup = nullptr;
uint64_t g_stopsBefore = 0;

void ReleaseTheHeldLookup() {
  taven_sim::Release("osalDlsym");
  g_heldLookup->join();
  const bool unbound = g_heldAnswer.load() == 0 && taven_sim::CallCount("ProfTvlStop") == g_stopsBefore;
  if (!unbound) std::fprintf(stderr, "answer %d, library calls %llu\n", g_heldAnswer.load(),
                             static_cast<unsigned long long>(taven_sim::CallCount("ProfTvlStop") - g_stopsBefore));
  _exit(unbound ? 0 : 1);
}

[[noreturn]] void ExitWithALookupHeld() {
  // The TVL table before the plugin: it outlives the plugin and the handler.
  (void)ProfTvlStart(1, &g_data);
  if (std::atexit(ReleaseTheHeldLookup) != 0) _exit(2);
  if (TprobeInit(1, &g_data, 4) != 0) _exit(3);
  // The library stays mapped when the plugin closes it, so that the held
  // lookup finds its function in it.
  taven_sim::FailCalls("osalDlclose", 1, 0);
  taven_sim::BlockCalls("osalDlsym");
  const uint64_t lookups = taven_sim::CallCount("osalDlsym");
  g_stopsBefore = taven_sim::CallCount("ProfTvlStop");
  // Joined by the exit handler, which releases it.
  g_heldLookup = new std::thread([] { g_heldAnswer = ProfTvlStop(1, &g_data); });
  ovra_test::WaitForCallAfter("osalDlsym", lookups);
  if (taven_sim::CallCount("osalDlsym") == lookups) _exit(4);
  std::exit(0);
}

class LibraryUnload : public ovra_test::SimTest {};

TEST_F(LibraryUnload, ACallAfterThePluginWentAnswersMinusOneAndTouchesNothing) {
  for (const UnloadCase& c : kUnloadCases) {
    SCOPED_TRACE(c.plugin);
    EXPECT_EXIT(ExitWithFilledTables(c), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(LibraryUnload, TheTablesForgetTheClosedLibrary) {
  EXPECT_EXIT(ExitWithTheLibraryBound(), ::testing::ExitedWithCode(0), "");
}

TEST_F(LibraryUnload, ALookupHeldAcrossTheUnloadKeepsNothing) {
  EXPECT_EXIT(ExitWithALookupHeld(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
