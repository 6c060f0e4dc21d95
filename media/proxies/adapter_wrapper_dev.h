// The binding and calling scheme shared by the six on-device wrappers, which
// forward their module interface's calls to the on-device adapter library
// "libmpi_ovra_adapter.so", bound by name at run time.
//
// A wrapper describes its adapter functions as a table of rows in lookup
// order: the symbol, where the bound function goes (a typed member of the
// wrapper), the text logged when the symbol is missing and whether the
// device-id hook runs before the call. BindAdapter opens the library once per
// wrapper (the handle is never closed) and fills the members; Forward runs one
// call: a missing function answers the module's not-supported code without
// the hook, a failed hook the module's internal-error code, and otherwise the
// adapter's own result comes back unchanged.
//
// Every line is written on behalf of the wrapper's own call site (its source
// file and function), with the module tag "WRAP".
//
// Thread-safe: a wrapper's members are written only by its constructor and
// only read afterwards; nothing here keeps state or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/ovra_device_id_dev.h"
#include "base/ovra_log.h"

namespace ovra {
namespace adapter {

// One adapter function of a wrapper `W`.
template <typename W>
struct Row {
  const char* symbol;
  void (*store)(W& wrapper, void* function);  // Store<&W::member>
  const char* missing;                        // the error line, or the vision wrapper's reason text
  bool hook;                                  // tell the adapter the device before the call
};

// Puts a looked-up symbol into `Member`, typed as the member is.
template <auto Member, typename W>
void Store(W& wrapper, void* function) {
  using Fn = std::remove_reference_t<decltype(wrapper.*Member)>;
  static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>, "a function pointer member");
  wrapper.*Member = reinterpret_cast<Fn>(function);
}

// How a module answers a call that cannot reach the adapter.
struct Answers {
  uint32_t notSupported;  // the function is missing
  uint32_t hookFailed;    // the device-id hook failed
  bool raise;             // the missing text is a reason: log and report "EN0004" with it
};

// How the binding logs: where the open failure is written (the wrapper's
// LoadFunctions), the call site of the lookup function, the module word of
// "<module> function %s not load", and whether the open failure without a
// loader text reads "dlopen fail: unknown" (region) or "dlopen fail: [unknown]".
struct BindLog {
  log::CallSite open;
  log::CallSite lookup;
  const char* module;
  bool bareUnknown;
};

// Opens the adapter library; null after the "dlopen fail" line when it does
// not open. The handle is never closed.
void* OpenAdapter(const BindLog& how);
// dlsym on `handle`; null after the "not load" warning when it is missing
// or resolves into this library itself.
void* LookUp(const BindLog& how, void* handle, const char* symbol);

template <typename W, size_t N>
void BindAdapter(W& wrapper, const Row<W> (&rows)[N], const BindLog& how) {
  void* handle = OpenAdapter(how);
  if (handle == nullptr) return;
  for (const Row<W>& row : rows) row.store(wrapper, LookUp(how, handle, row.symbol));
}

// The missing-function answer: the error line (or the vision wrapper's
// reported refusal) at `site`.
void ReportMissing(const log::CallSite& site, const Answers& answers, const char* missing) noexcept;
// Runs the device-id hook for the calling thread's device, or for `*device`
// when given; false after "Ovra Set DeviceId fail" at `site`.
bool SetDevice(const log::CallSite& site, const uint32_t* device = nullptr) noexcept;

// One forwarded call of `fn` with the caller's arguments, unchanged, after
// the hook has told the adapter `*device` (the calling thread's when null).
template <typename W, typename R, typename... P, typename... A>
R ForwardOn(const log::CallSite& site, const Answers& answers, const Row<W>& row, const uint32_t* device,
            R (*fn)(P...), A&&... args) {
  if (fn == nullptr) {
    ReportMissing(site, answers, row.missing);
    return static_cast<R>(answers.notSupported);
  }
  if (row.hook && !SetDevice(site, device)) return static_cast<R>(answers.hookFailed);
  return fn(std::forward<A>(args)...);
}

// The same on the calling thread's device.
template <typename W, typename R, typename... P, typename... A>
R Forward(const log::CallSite& site, const Answers& answers, const Row<W>& row, R (*fn)(P...), A&&... args) {
  return ForwardOn(site, answers, row, nullptr, fn, std::forward<A>(args)...);
}

}  // namespace adapter
}  // namespace ovra
