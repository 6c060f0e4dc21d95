/*
 * Resolves the wrapper manager behind an export and turns each reason for not running the call
 * into a logged int32_t answer. The templates RunExport and RunPngdExport drive it: they fetch an
 * interface through ExportWrapperManager, and the Answer and Refuse functions supply the code when
 * a step fails. The codes come from the ModuleFrame passed in, so one function serves several
 * modules. The only mutable state here is the atomic g_exportManager, which ScopedExportManager
 * swaps.
 */
#include "ovra_export_frame.h"

#include <atomic>
#include <exception>

#include "base/PlatformInfo.h"
#include "base/ovra_report.h"
#include "interfaces/ovra_not_supported.h"
#include "managers/ExportModules.h"

namespace ovra {
namespace {

// The manager a ScopedExportManager installed; null for the process-wide one.
std::atomic<OvraWrapperManager*> g_exportManager{nullptr};

// "EN9999" with `text`, named after the export's call site.
void ReportInternalError(const char* text, const log::CallSite& site) noexcept {
  FreeTextReport report("EN9999", site.func, site.file, static_cast<size_t>(site.line));
  if (report.buffer() == nullptr) return;
  report.Send(error_message::FormatErrorMessage(report.buffer(), FreeTextReport::kSize, "%s", text));
}

}  // namespace

OvraWrapperManager& ExportWrapperManager() {
  // Acquire pairs with the release side of the exchange and store below, so a thread that sees the
  // pointer also sees the manager as it was set up before.
  OvraWrapperManager* manager = g_exportManager.load(std::memory_order_acquire);
  if (manager == nullptr) return OvraWrapperManager::GetInstance();
  // Runs on every fetch through an installed manager, so it has to tolerate repeated calls.
  manager->InitOvraWrapper();
  return *manager;
}

IVdecWrapper* ExportVdecWrapper() { return ExportWrapperManager().GetVdecWrapper(); }
IVencWrapper* ExportVencWrapper() { return ExportWrapperManager().GetVencWrapper(); }
IVpcWrapper* ExportVpcWrapper() { return ExportWrapperManager().GetVpcWrapper(); }

// The exchange saves the pointer it displaces, which is what makes nesting work; scopes must
// therefore end in reverse order of creation.
ScopedExportManager::ScopedExportManager(OvraWrapperManager& manager) noexcept
    : previous_(g_exportManager.exchange(&manager, std::memory_order_acq_rel)) {}

ScopedExportManager::~ScopedExportManager() { g_exportManager.store(previous_, std::memory_order_release); }

int32_t AnswerNullInterface(const ModuleFrame& module, NullInterface how, const log::CallSite& site) noexcept {
  // Must stay ahead of the log line: kRgnFrame has a null nullInterfaceText, which must not reach
  // a "%s".
  if (how == NullInterface::kNotSupported) return RaiseInterfaceNotSupported(site, module.notSupport);
  OVRA_TLOGE_AT(site, "WRAP", "%s", module.nullInterfaceText);
  switch (how) {
    case NullInterface::kInternal:
      ReportInternalError(module.nullInterfaceText, site);
      return static_cast<int32_t>(module.internalError);
    case NullInterface::kInternalSize:
      ReportInternalError(module.nullInterfaceText, site);
      return 0;
    case NullInterface::kInternalNoReport:
      return static_cast<int32_t>(module.internalError);
    // Leaves the switch for the null-argument code; kNotSupported has already returned and is
    // listed only to cover the enum.
    case NullInterface::kQuiet:
    case NullInterface::kNotSupported:
      break;
  }
  return static_cast<int32_t>(module.nullArgument);
}

int32_t AnswerCombinedNull(const ModuleFrame& module, const char* text, const log::CallSite& site) noexcept {
  OVRA_TLOGE_AT(site, "WRAP", "%s", text);
  return static_cast<int32_t>(module.nullArgument);
}

bool RefuseNullArgument(std::initializer_list<NamedArg> args, const log::CallSite& site) noexcept {
  for (const NamedArg& arg : args) {
    if (arg.value != nullptr) continue;
    OVRA_TLOGE_AT(site, "WRAP", "param[%s] is nullptr.", arg.name);
    // This function is noexcept, so an exception leaving the report would end the process.
    try {
      ReportNullPointer(arg.name);
    } catch (...) {
      // Best effort.
    }
    return true;
  }
  return false;
}

bool ChipTypeIn(std::initializer_list<uint32_t> chipTypes) noexcept {
  const uint32_t chipType = PlatformInfo::Instance().GetChipType();
  for (uint32_t candidate : chipTypes) {
    if (candidate == chipType) return true;
  }
  return false;
}

bool UsesNewStyleOperations() noexcept { return ChipTypeIn({kChipTarnV2, kChipPellV2A, kChipPellV2B}); }

int32_t RefuseNotSupported(const ModuleFrame& module, const std::string& reason, const log::CallSite& site) noexcept {
  RaiseNotSupported(site, reason);
  return static_cast<int32_t>(module.notSupport);
}

IPngdWrapper* FetchPngdInterface(int32_t* answer, bool (*driverSupported)(), const log::CallSite& site,
                                 std::initializer_list<NamedArg> args) {
  if (!driverSupported()) {
    *answer = RefuseNotSupported(kPngdFrame, std::string(site.func) + " on old q41 version is not supported", site);
    return nullptr;
  }
  return FetchInterface<IPngdWrapper>(answer, NullInterface::kInternal, site, args);
}

int32_t AnswerEscapedException(const ModuleFrame& module, const log::CallSite& site) noexcept {
  const char* what = "unknown";
  // Null when no exception is being handled, in which case "unknown" is logged. Rethrowing is how
  // the type is recovered to reach what().
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  OVRA_TLOGE_AT(site, "WRAP", "unexpected exception: %s", what);
  return static_cast<int32_t>(module.internalError);
}

}  // namespace ovra
