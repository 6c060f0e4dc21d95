#include "adapter_wrapper_dev.h"

#include <dlfcn.h>

#include <string>

#include "interfaces/ovra_not_supported.h"

namespace ovra {
namespace adapter {
namespace {

constexpr const char* kAdapterLibrary = "libmpi_ovra_adapter.so";

// A warning line at `site`, written only when warnings are enabled.
#define OVRA_ADAPTER_LOGW_AT(site, fmt, ...)                                                                      \
  do {                                                                                                            \
    if (::ovra::log::Enabled(DLOG_WARN)) {                                                                        \
      DlogWarnInner(::ovra::log::kModuleId, OVRA_LOG_PREFIX fmt, ::ovra::log::BaseName((site).file), (site).line, \
                    "WRAP", (site).func, (site).line, ::ovra::log::CurrentTid(), ##__VA_ARGS__);                  \
    }                                                                                                             \
  } while (0)

}  // namespace

void* OpenAdapter(const BindLog& how) {
  // By file name only, so that the loader's search rules find it; every
  // undefined symbol of the adapter is resolved at once. Never closed: the
  // library stays mapped until the process ends.
  void* handle = dlopen(kAdapterLibrary, RTLD_NOW);
  if (handle != nullptr) return handle;
  const char* error = dlerror();
  if (error != nullptr) {
    OVRA_TLOGE_AT(how.open, "WRAP", "dlopen fail: [%s]", error);
  } else if (how.bareUnknown) {
    OVRA_TLOGE_AT(how.open, "WRAP", "dlopen fail: unknown");
  } else {
    OVRA_TLOGE_AT(how.open, "WRAP", "dlopen fail: [%s]", "unknown");
  }
  return nullptr;
}

void* LookUp(const BindLog& how, void* handle, const char* symbol) {
  // On the adapter's handle: the adapter and what it depends on, never the
  // process's global scope (the region symbols carry the names of this
  // library's own exports).
  void* function = dlsym(handle, symbol);
  if (function == nullptr) OVRA_ADAPTER_LOGW_AT(how.lookup, "%s function %s not load", how.module, symbol);
  return function;
}

void ReportMissing(const log::CallSite& site, const Answers& answers, const char* missing) noexcept {
  if (!answers.raise) {
    OVRA_TLOGE_AT(site, "WRAP", "%s", missing);
    return;
  }
  try {
    RaiseNotSupported(site, std::string(missing));
  } catch (...) {
    // Best effort: the reason could not be built.
  }
}

bool SetDevice(const log::CallSite& site, const uint32_t* device) noexcept {
  if ((device == nullptr ? OvraDevSetDeviceId() : OvraDevSetDeviceId(*device)) == 0) return true;
  OVRA_TLOGE_AT(site, "WRAP", "Ovra Set DeviceId fail");
  return false;
}

#undef OVRA_ADAPTER_LOGW_AT

}  // namespace adapter
}  // namespace ovra
