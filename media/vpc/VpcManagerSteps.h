// Steps of the vision manager's common call pattern that every operation
// shares, each logging (tag "VPC") and reporting on behalf of the
// operation's call site:
//   - RefuseNullArgs: "Argument [%s] must not be null." (T-prefix) and
//     "param[%s] is nullptr" for the first missing argument, "EN0003",
//     0xA0078006;
//   - SetterFailed: the operation's own text, the "EN9999" report of that
//     text decorated with the site's function, file and line, and the
//     recorded check code or 0xA0078003;
//   - ClearCheckRet before a setter runs.
//
// Thread-safe: stateless.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "api/ovra_log.h"

namespace ovra {
namespace vpc_steps {

// A required argument: a pointer, or a picture's device address.
struct Required {
  Required(const void* pointer, const char* argName) : present(pointer != nullptr), name(argName) {}
  Required(uint64_t address, const char* argName) : present(address != 0), name(argName) {}
  bool present;
  const char* name;
};

// 0, or the first absent argument refused (0xA0078006).
int32_t RefuseNullArgs(const log::CallSite& site, std::initializer_list<Required> args) noexcept;

// The refusal of one missing argument: the two lines and "EN0003".
void ReportNull(const log::CallSite& site, const char* name) noexcept;

// The failed setter or check: its text and "EN9999"; clears the recorded
// check code and answers it when `readCheckRet` and one was pending, else
// 0xA0078003.
int32_t SetterFailed(const log::CallSite& site, const char* text, bool readCheckRet = true) noexcept;

// The internal-failure line and "EN9999" alone.
void ReportInnerFailure(const log::CallSite& site, const char* text) noexcept;

// Forgets a check code the calling thread may have left behind.
void ClearCheckRet() noexcept;

}  // namespace vpc_steps
}  // namespace ovra
