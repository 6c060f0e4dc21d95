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

// Any object of this library: where dladdr finds the library's own base.
const char kOwnAnchor = 0;

// Whether `function` lies in this library: the adapter's handle searches the
// libraries the adapter depends on too, so an adapter linked against this
// library and lacking a function finds our export of the same name (a
// region operation, the precision-mode setter) and would call itself.
bool IsOwnFunction(void* function) {
  static const void* const ownBase = [] {
    Dl_info info{};
    return dladdr(&kOwnAnchor, &info) != 0 ? info.dli_fbase : nullptr;
  }();
  Dl_info info{};
  return ownBase != nullptr && dladdr(function, &info) != 0 && info.dli_fbase == ownBase;
}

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
  // library's own exports); one found in this library counts as missing.
  void* function = dlsym(handle, symbol);
  if (function != nullptr && IsOwnFunction(function)) function = nullptr;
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
