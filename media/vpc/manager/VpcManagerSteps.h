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

#include "base/ovra_log.h"

namespace ovra {
namespace vpc_steps {

// A required argument: a pointer, or a picture's device address. Its name
// is `name` followed by `suffix` (a member of a parameter block, such as
// "->src.picture_address"); the two are joined only when it is refused.
struct Required {
  Required(const void* pointer, const char* argName, const char* argSuffix = "")
      : present(pointer != nullptr), name(argName), suffix(argSuffix) {}
  Required(uint64_t address, const char* argName, const char* argSuffix = "")
      : present(address != 0), name(argName), suffix(argSuffix) {}
  bool present;
  const char* name;
  const char* suffix;
};

// 0, or the first absent argument refused (0xA0078006).
int32_t RefuseNullArgs(const log::CallSite& site, std::initializer_list<Required> args) noexcept;

// The refusal of one missing argument named `name` and `suffix`: the two
// lines and "EN0003". A joined name is cut at 127 bytes.
void ReportNull(const log::CallSite& site, const char* name, const char* suffix = "") noexcept;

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
