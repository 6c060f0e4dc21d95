// Chooses the plugin that serves the profiling interface: the
// implementation-library plugin from the first call on, the callback plugin
// from the host's profRegCtrlCallback on, for good (nothing switches back).
//
// Thread-safe: the active plugin is an atomic pointer; a first call racing
// with the switch never undoes the switch.
#pragma once

#include <atomic>

#include "prof_plugin.h"
#include "singleton.h"

namespace ProfAPI {

class ProfPluginManager : public analysis::lumo::common::singleton::Singleton<ProfPluginManager> {
 public:
  // The active plugin, choosing the implementation-library plugin when none
  // is chosen yet. Never null; not owned by the caller.
  ProfPlugin* GetPlugin();
  // Makes the callback plugin the active plugin.
  void UseKestPlugin();

 private:
  friend class analysis::lumo::common::singleton::Singleton<ProfPluginManager>;
  ProfPluginManager() = default;
  ~ProfPluginManager() override = default;

  std::atomic<ProfPlugin*> plugin_{nullptr};
};

}  // namespace ProfAPI
