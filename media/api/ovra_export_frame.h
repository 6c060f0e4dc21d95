// The frame around every exported ko_mpi_* function: fetch the module's
// interface from the wrapper manager, answer a missing one, refuse null
// required arguments and chip types the operation does not exist on, pick
// the new-style or the legacy operation, and keep exceptions inside.
//
// Order of checks: the interface first, then the required pointer arguments
// in the function's own order (the first null one ends the call), then the
// chip gate where a function has one (a module's C API may say otherwise).
// The PNG functions test their driver gate before the interface.
//
// Every line and report made here names the export's call site (pass
// OVRA_CALL_SITE taken in the export itself, not inside a lambda). Reports
// never change the returned code; a report that cannot be built is skipped.
//
// The exports (and the bridges of ovra_tvl_bridge.h) ask
// ExportWrapperManager() for their interfaces: the process-wide wrapper
// manager, unless a test put a manager of its own in its place
// (ScopedExportManager).
//
// Thread-safe; no state of its own but that test seam.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/ovra_err_code.h"
#include "base/ovra_log.h"
#include "base/ovra_noncopyable.h"
#include "ovra_wrapper_manager.h"

namespace ovra {

// The wrapper manager the exports ask, after running its InitOvraWrapper:
// the process-wide one, or the one a ScopedExportManager put in its place.
OvraWrapperManager& ExportWrapperManager();

// While it lives, the exports ask `manager` in place of the process-wide
// manager (tests: a manager over a factory of recording fakes). `manager`
// must outlive it. Scopes nest; create and destroy them while no export runs
// on another thread.
class ScopedExportManager : public Noncopyable {
 public:
  explicit ScopedExportManager(OvraWrapperManager& manager) noexcept;
  ~ScopedExportManager();

 private:
  OvraWrapperManager* previous_;
};

// Per-module constants of the frame.
struct ModuleFrame {
  const char* nullInterfaceText;  // null for the region module
  uint32_t internalError;
  uint32_t nullArgument;
  uint32_t notSupport;
};

constexpr ModuleFrame kSysFrame{"sys wrapper is null", ERR_SYS_SYS_ERROR, ERR_SYS_NULL_PTR, ERR_SYS_NOT_SUPPORT};
constexpr ModuleFrame kVdecFrame{"vdec wrapper is null", ERR_VDEC_SYS_ERROR, ERR_VDEC_NULL_PTR, ERR_VDEC_NOT_SUPPORT};
constexpr ModuleFrame kVpcFrame{"vpc wrapper is null", ERR_VPC_SYS_ERROR, ERR_VPC_NULL_PTR, ERR_VPC_NOT_SUPPORT};
constexpr ModuleFrame kVencFrame{"venc wrapper is null", ERR_VENC_SYS_ERROR, ERR_VENC_NULL_PTR, ERR_VENC_NOT_SUPPORT};
constexpr ModuleFrame kPngdFrame{"pngd wrapper is null", ERR_PNGD_SYS_ERROR, ERR_PNGD_NULL_PTR, ERR_PNGD_NOT_SUPPORT};
constexpr ModuleFrame kRgnFrame{nullptr, ERR_RGN_SYS_ERROR, ERR_RGN_NULL_PTR, ERR_RGN_NOT_SUPPORT};

// The module of each interface and its getter.
template <typename Wrapper>
struct ModuleOf;
template <>
struct ModuleOf<ISysWrapper> {
  static constexpr const ModuleFrame& kFrame = kSysFrame;
  static ISysWrapper* Get(OvraWrapperManager& m) { return m.GetSysWrapper(); }
};
template <>
struct ModuleOf<IVdecWrapper> {
  static constexpr const ModuleFrame& kFrame = kVdecFrame;
  static IVdecWrapper* Get(OvraWrapperManager& m) { return m.GetVdecWrapper(); }
};
template <>
struct ModuleOf<IVpcWrapper> {
  static constexpr const ModuleFrame& kFrame = kVpcFrame;
  static IVpcWrapper* Get(OvraWrapperManager& m) { return m.GetVpcWrapper(); }
};
template <>
struct ModuleOf<IVencWrapper> {
  static constexpr const ModuleFrame& kFrame = kVencFrame;
  static IVencWrapper* Get(OvraWrapperManager& m) { return m.GetVencWrapper(); }
};
template <>
struct ModuleOf<IPngdWrapper> {
  static constexpr const ModuleFrame& kFrame = kPngdFrame;
  static IPngdWrapper* Get(OvraWrapperManager& m) { return m.GetPngdWrapper(); }
};
template <>
struct ModuleOf<IRegionWrapper> {
  static constexpr const ModuleFrame& kFrame = kRgnFrame;
  static IRegionWrapper* Get(OvraWrapperManager& m) { return m.GetRegionWrapper(); }
};

// What a missing interface yields.
enum class NullInterface {
  kInternal,          // error line, "EN9999" report, the internal-error code
  kInternalSize,      // the same, then a size of 0
  kInternalNoReport,  // error line, the internal-error code
  kQuiet,             // error line, the null-argument code
  kNotSupported,      // the region module: a reported refusal, the not-supported code
};

int32_t AnswerNullInterface(const ModuleFrame& module, NullInterface how, const log::CallSite& site) noexcept;
// One error line for a missing interface or a null out argument ("venc
// wrapper or scene_mode is null"), the null-argument code, no report.
int32_t AnswerCombinedNull(const ModuleFrame& module, const char* text, const log::CallSite& site) noexcept;

// A required pointer argument and the name it is reported by.
struct NamedArg {
  const void* value;
  const char* name;
};

// For the first null argument in order: "param[%s] is nullptr.", "EN0003"
// with its name, and true. False when every argument is set.
bool RefuseNullArgument(std::initializer_list<NamedArg> args, const log::CallSite& site) noexcept;

// The chip type read now, and whether it is one of `chipTypes`.
bool ChipTypeIn(std::initializer_list<uint32_t> chipTypes) noexcept;
// Chip types 5, 7 and 8 call the lower-case operations, the others the
// upper-case legacy ones.
bool UsesNewStyleOperations() noexcept;

// A chip-gate refusal: the refusal line for `reason`, "EN0004" when the
// reason formats, and the module's not-supported code.
int32_t RefuseNotSupported(const ModuleFrame& module, const std::string& reason, const log::CallSite& site) noexcept;

// Steps 1 to 3 of the frame for interface W: the interface, or null with
// *answer set to what the export returns.
template <typename Wrapper>
Wrapper* FetchInterface(int32_t* answer, NullInterface how, const log::CallSite& site,
                        std::initializer_list<NamedArg> args = {}) {
  const ModuleFrame& module = ModuleOf<Wrapper>::kFrame;
  Wrapper* wrapper = ModuleOf<Wrapper>::Get(ExportWrapperManager());
  if (wrapper == nullptr) {
    *answer = AnswerNullInterface(module, how, site);
    return nullptr;
  }
  if (RefuseNullArgument(args, site)) {
    *answer = static_cast<int32_t>(module.nullArgument);
    return nullptr;
  }
  return wrapper;
}

// The PNG form: the driver gate first ("%s on old q41 version is not
// supported"), then the interface and the arguments.
IPngdWrapper* FetchPngdInterface(int32_t* answer, bool (*driverSupported)(), const log::CallSite& site,
                                 std::initializer_list<NamedArg> args = {});

// The answer to an exception that reached the export boundary: an error
// line and the module's internal-error code. Call it from a catch block.
int32_t AnswerEscapedException(const ModuleFrame& module, const log::CallSite& site) noexcept;

// Runs an export's body; an exception that escapes it is logged and answered
// with the module's internal-error code.
template <typename Body>
int32_t GuardExport(const ModuleFrame& module, const log::CallSite& site, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return AnswerEscapedException(module, site);
  }
}

// The whole frame of one export of interface W: the interface and the
// required arguments (FetchInterface), then `body(W&)` for the call itself,
// with exceptions kept inside (GuardExport). Answers what FetchInterface
// answers when it refuses, else what the body returns.
template <typename Wrapper, typename Body>
int32_t RunExport(const log::CallSite& site, NullInterface how, std::initializer_list<NamedArg> args,
                  Body&& body) noexcept {
  return GuardExport(ModuleOf<Wrapper>::kFrame, site, [&]() -> int32_t {
    int32_t answer = 0;
    Wrapper* wrapper = FetchInterface<Wrapper>(&answer, how, site, args);
    return wrapper == nullptr ? answer : static_cast<int32_t>(body(*wrapper));
  });
}

// The same for a PNG export, with its driver gate first (FetchPngdInterface).
template <typename Body>
int32_t RunPngdExport(const log::CallSite& site, bool (*driverSupported)(), std::initializer_list<NamedArg> args,
                      Body&& body) noexcept {
  return GuardExport(kPngdFrame, site, [&]() -> int32_t {
    int32_t answer = 0;
    IPngdWrapper* wrapper = FetchPngdInterface(&answer, driverSupported, site, args);
    return wrapper == nullptr ? answer : static_cast<int32_t>(body(*wrapper));
  });
}

}  // namespace ovra
