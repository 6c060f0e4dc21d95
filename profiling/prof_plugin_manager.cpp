#include "prof_plugin_manager.h"

#include "prof_kest_plugin.h"
#include "prof_nuvo_plugin.h"

namespace ProfAPI {

ProfPlugin* ProfPluginManager::GetPlugin() {
  ProfPlugin* plugin = plugin_.load(std::memory_order_acquire);
  if (plugin != nullptr) return plugin;
  ProfPlugin* nuvo = &ProfNuvoPlugin::Instance();
  // On failure `plugin` holds the plugin another thread chose meanwhile.
  if (plugin_.compare_exchange_strong(plugin, nuvo, std::memory_order_acq_rel)) return nuvo;
  return plugin;
}

void ProfPluginManager::UseKestPlugin() {
  plugin_.store(&ProfKestPlugin::Instance(), std::memory_order_release);
}

}  // namespace ProfAPI
