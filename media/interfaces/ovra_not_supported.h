// The two "not supported" answers shared by the module interfaces' defaults
// and the export frame of the C API:
//   - the plain interface default: the error line
//     "the interface <operation> is not supported" and the module's code;
//   - the reported refusal: the error line
//     "The operation not supported. Reason: <reason>", the reason formatted
//     into a 1024-character buffer and, when that formatting succeeds, an
//     "EN0004" report with the key "reason".
// Every line carries the call site it is given (module tag "WRAP").
//
// Thread-safe; nothing here keeps state, and nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "base/ovra_log.h"

namespace ovra {

// Writes "the interface <site.func> is not supported" and answers `code`.
int32_t InterfaceNotSupported(const log::CallSite& site, uint32_t code) noexcept;

// Writes the refusal line for `reason`, formats it with sprintf_s and raises
// "EN0004" when that gives a positive count. A failed format drops the
// report only.
void RaiseNotSupported(const log::CallSite& site, const std::string& reason) noexcept;

// RaiseNotSupported with InterfaceReason(site.func, fullStop), then `code`.
// A reason that cannot be built is neither logged nor reported.
int32_t RaiseInterfaceNotSupported(const log::CallSite& site, uint32_t code, bool fullStop = false) noexcept;

// The reason texts of the refusals: "the interface <name> is not supported"
// (with a final full stop where asked) and "<name> is not supported".
std::string InterfaceReason(const char* name, bool fullStop = false);
std::string NamedReason(const char* name);

}  // namespace ovra
