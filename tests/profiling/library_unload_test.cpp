// The implementation library closed when the profiling library unloads: the
// forwarding tables forget it first, so that a stamp or TVL export called
// later in the exit (from the static destructor of another library, say)
// answers as unbound instead of jumping into the closed library. The check
// runs in a child process that exits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "prof_test_support.h"
#include "sim_fixture.h"

namespace {

using namespace prof_test;

int g_data = 0;

// Registered before the plugin exists, so it runs after the plugin's
// destructor closed the library and before the TVL table's destructor.
void CheckAfterTheLibraryWasClosed() {
  taven_sim::ResetCallCounts();
  bool unbound = ProfTvlStop(1, &g_data) == 0;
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

// A plugin's tables go with the plugin, but a call made later in the exit
// still reaches it: it must find them empty instead of walking entries that
// were freed. Each case fills one plugin's three tables before the exit and
// checks, after the plugin was destroyed, that the exports reading or changing
// them answer as for an empty table and hand nothing on.
struct TablesAtExitCase {
  const char* plugin;
  void (*fill)();
  bool (*emptyAfterExit)();
};

const TablesAtExitCase* g_tablesCase = nullptr;

void CheckTablesAfterThePluginWent() {
  taven_sim::ResetCallCounts();
  (void)TakeReceived();
  const bool empty = g_tablesCase->emptyAfterExit() && profSetStepInfo(1, 2, &g_data) == -1 &&
                     TprobeRegisterCallback(7, kHandlerA) == 0 && TprobeSetDeviceIdByGxModelIdx(6, 1) == 0 &&
                     TprobeUnsetDeviceIdByGxModelIdx(5, 2) == 0 && TprobeNotifySetDevice(1, 2, false) == 0 &&
                     TakeReceived().empty() && taven_sim::CallCount("TprobeNotifySetDevice") == 0;
  _exit(empty ? 0 : 1);
}

const TablesAtExitCase kTablesAtExitCases[] = {
    {"implementation library",
     [] {
       // Cached while unbound, then replayed by the first load.
       TprobeRegisterCallback(45, kStepHandler);
       TprobeSetDeviceIdByGxModelIdx(5, 2);
       TprobeNotifySetDevice(1, 2, true);
       if (TprobeInit(1, &g_data, 4) != 0) _exit(3);
     },
     [] { return true; }},
    {"callback",
     [] {
       profRegCtrlCallback(nullptr);
       TprobeRegisterCallback(45, kStepHandler);
       TprobeSetDeviceIdByGxModelIdx(5, 2);
       TprobeNotifySetDevice(1, 2, true);
     },
     [] {
       uint32_t deviceId = 0;
       return profGetDeviceIdByGxModelIdx(5, &deviceId) == -1 && profSetProfCommand(&g_data, 10) == 0;
     }},
};

[[noreturn]] void ExitWithFilledTables(const TablesAtExitCase& c) {
  g_tablesCase = &c;
  // Registered before the plugin exists, so it runs after its destructor.
  if (std::atexit(CheckTablesAfterThePluginWent) != 0) _exit(2);
  c.fill();
  std::exit(0);
}

class LibraryUnload : public ovra_test::SimTest {};

TEST_F(LibraryUnload, ACallAfterThePluginWentFindsItsTablesEmpty) {
  for (const TablesAtExitCase& c : kTablesAtExitCases) {
    SCOPED_TRACE(c.plugin);
    EXPECT_EXIT(ExitWithFilledTables(c), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(LibraryUnload, TheTablesForgetTheClosedLibrary) {
  EXPECT_EXIT(ExitWithTheLibraryBound(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
