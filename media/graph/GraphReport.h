// How the graph units refuse a request. Every line carries the module tag
// "OVRA" and the file, line and function of the code that refuses; each form
// ends with one error-manager report:
//   - internal failure (GRAPH_REPORT_INNER): the message, then "EN9999" with
//     the message and "[FUNC:..][FILE:..][LINE:..]";
//   - invalid value (GRAPH_REFUSE_VALUE): "value [%s] for [%s] is invalid. "
//     and the reason, then "EN0001" {value, param, reason}, made only when the
//     reason formats into its 1024-byte buffer;
//   - null argument (GRAPH_REFUSE_NULL): "Argument [%s] must not be null."
//     (T-prefix), "param[%s] is nullptr", then "EN0003" {param}.
// The refusing forms answer -1, so that a step can end with
// `return GRAPH_REFUSE_...(...)`. Reporting never changes that result.
//
// Thread-safe: stateless; nothing here throws.
#pragma once

#include "base/ovra_log.h"
#include "base/ovra_report.h"
#include "layout/layout_refusal.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {

constexpr const char* kGraphTag = "OVRA";
constexpr int kGraphFailure = -1;

// The decimal text of a refused value ("%u", "%d", "%lu" or "%lld").
using ValueText = Vpc::ValueText;

template <typename... Args>
int RefuseGraphValue(const ovra::log::CallSite& site, const char* value, const char* param, const char* reasonFormat,
                     Args... args) noexcept {
  ovra::RefuseInvalidValueAt(site, kGraphTag, value, param, reasonFormat, args...);
  return kGraphFailure;
}

template <typename... Args>
int RefuseGraphValue(const ovra::log::CallSite& site, const ValueText& value, const char* param,
                     const char* reasonFormat, Args... args) noexcept {
  return RefuseGraphValue(site, value.c_str(), param, reasonFormat, args...);
}

inline int RefuseGraphNull(const ovra::log::CallSite& site, const char* param) noexcept {
  OVRA_TLOGE_AT_T(site, kGraphTag, "Argument [%s] must not be null.", param);
  OVRA_TLOGE_AT(site, kGraphTag, "param[%s] is nullptr", param);
  try {
    ovra::ReportNullPointer(param);
  } catch (...) {
    // Best effort: the name could not be copied for the report.
  }
  return kGraphFailure;
}

}  // namespace Ovra

// Refuse on behalf of the function that expands them. A reason without
// arguments is passed as ("%s", reason).
#define GRAPH_REFUSE_VALUE(value, param, ...) ::Ovra::RefuseGraphValue(OVRA_CALL_SITE, value, param, __VA_ARGS__)
#define GRAPH_REFUSE_NULL(param) ::Ovra::RefuseGraphNull(OVRA_CALL_SITE, param)
#define GRAPH_REPORT_INNER(fmt, ...) OVRA_TLOGE_REPORT(::Ovra::kGraphTag, fmt, ##__VA_ARGS__)
// The internal-failure form on behalf of `site` (a ::ovra::log::CallSite):
// for a shared step that refuses for the function that called it.
#define GRAPH_REPORT_INNER_AT(site, fmt, ...) OVRA_TLOGE_REPORT_AT(site, ::Ovra::kGraphTag, fmt, ##__VA_ARGS__)
