// The frame of the entry points that the descriptor media API (libtvl_ovra)
// calls: the required pointer arguments first, then the module's interface,
// then the chip gate where the entry point has one (chip types 5, 7 and 8),
// then the operation. Each refusal writes its entry point's own error line
// (in the usual form with the tag "WRAP" or in the T-form with the tag
// "OVRA") and reports nothing to the error manager. The bridges convert the
// media code with KoMpiToTvlErrCode before they return, except the system
// start, which returns it as it is.
//
// Thread-safe; no state of its own.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "base/ErrorCodeConversion.h"
#include "ovra_export_frame.h"

namespace ovra {

// One error line of a bridge.
struct BridgeLine {
  const char* text;  // null: the step does not exist for this entry point
  bool tForm;        // "[T2]" with the tag "OVRA"; otherwise "[tid:..]" with "WRAP"
};

// The error lines of one entry point.
struct BridgeLines {
  BridgeLine nullArgument;
  BridgeLine nullInterface;
  BridgeLine otherChip;  // null text: no chip gate
};

void LogBridgeLine(const BridgeLine& line, const log::CallSite& site) noexcept;

// Steps up to the operation; the media code of the first refusal, or the
// operation's. A null interface answers `nullInterfaceCode`; an exception
// that escapes the operation answers the module's internal-error code.
template <typename Wrapper, typename Op>
int32_t RunBridge(const BridgeLines& lines, uint32_t nullInterfaceCode, std::initializer_list<const void*> required,
                  const log::CallSite& site, Op&& op) noexcept {
  const ModuleFrame& module = ModuleOf<Wrapper>::kFrame;
  return GuardExport(module, site, [&]() -> int32_t {
    for (const void* argument : required) {
      if (argument != nullptr) continue;
      LogBridgeLine(lines.nullArgument, site);
      return static_cast<int32_t>(module.nullArgument);
    }
    Wrapper* wrapper = ModuleOf<Wrapper>::Get(ExportWrapperManager());
    if (wrapper == nullptr) {
      LogBridgeLine(lines.nullInterface, site);
      return static_cast<int32_t>(nullInterfaceCode);
    }
    if (lines.otherChip.text != nullptr && !UsesNewStyleOperations()) {
      LogBridgeLine(lines.otherChip, site);
      return static_cast<int32_t>(module.notSupport);
    }
    return op(*wrapper);
  });
}

// RunBridge with a null interface answered by the null-argument code, and
// the result converted for the descriptor media API.
template <typename Wrapper, typename Op>
int32_t RunTvlBridge(const BridgeLines& lines, std::initializer_list<const void*> required, const log::CallSite& site,
                     Op&& op) noexcept {
  const int32_t code = RunBridge<Wrapper>(lines, ModuleOf<Wrapper>::kFrame.nullArgument, required, site, op);
  return KoMpiToTvlErrCode(static_cast<uint32_t>(code));
}

}  // namespace ovra
