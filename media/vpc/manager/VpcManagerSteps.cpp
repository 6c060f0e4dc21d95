/*
 * Turns an absent argument or a failed setter into a log line, an error report and the status code
 * the operation returns. RefuseNullArgs stops at the first absent argument and hands it to
 * ReportNull; SetterFailed goes through ReportInnerFailure and then empties the recorded check
 * code. That code outlasts a single call, so ClearCheckRet has to run before a setter whose own
 * code is to be returned.
 */
#include "vpc/manager/VpcManagerSteps.h"

#include <cstdio>

#include "base/ovra_err_code.h"
#include "base/ovra_report.h"
#include "vpc/processor/VpcRefusal.h"
#include "vpc/processor/VpcTaskParaChecker.h"

namespace ovra {
namespace vpc_steps {

void ReportNull(const log::CallSite& site, const char* name, const char* suffix) noexcept {
  char joined[128] = {};
  if (suffix[0] != '\0') {
    (void)std::snprintf(joined, sizeof(joined), "%s%s", name, suffix);
    name = joined;
  }
  OVRA_TLOGE_AT_T(site, Ovra::Vpc::kVpcTag, "Argument [%s] must not be null.", name);
  (void)Ovra::Vpc::RefuseNull(site, name);
}

int32_t RefuseNullArgs(const log::CallSite& site, std::initializer_list<Required> args) noexcept {
  for (const Required& arg : args) {
    if (arg.present) continue;
    ReportNull(site, arg.name, arg.suffix);
    return static_cast<int32_t>(ERR_VPC_NULL_PTR);
  }
  return 0;
}

void ReportInnerFailure(const log::CallSite& site, const char* text) noexcept {
  OVRA_TLOGE_AT(site, Ovra::Vpc::kVpcTag, "%s", text);
  FreeTextReport report("EN9999", site.func, site.file, static_cast<size_t>(site.line));
  if (report.buffer() != nullptr) {
    report.Send(error_message::FormatErrorMessage(report.buffer(), FreeTextReport::kSize, "%s", text));
  }
}

int32_t SetterFailed(const log::CallSite& site, const char* text, bool readCheckRet) noexcept {
  ReportInnerFailure(site, text);
  // Read (and cleared) in either case, so that no code outlives the call.
  const int32_t recorded = Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet();
  // A setter that fails without recording a code still yields an error: recorded 0 gives
  // 0xA0078003, not 0.
  return readCheckRet && recorded != 0 ? recorded : static_cast<int32_t>(ERR_VPC_ILLEGAL_PARAM);
}

void ClearCheckRet() noexcept { (void)Ovra::Vpc::VpcTaskParaChecker::GetAndResetCheckRet(); }

}  // namespace vpc_steps
}  // namespace ovra
