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

class LibraryUnload : public ovra_test::SimTest {};

TEST_F(LibraryUnload, TheTablesForgetTheClosedLibrary) {
  EXPECT_EXIT(ExitWithTheLibraryBound(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
