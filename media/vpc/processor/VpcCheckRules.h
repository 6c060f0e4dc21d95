// Rule lists of the vision checks: a check states its rules in the order they
// run, each as the parameter it names, whether the request keeps it, the value
// reported when it does not (in the form the check prints it) and the reason
// with its own typed arguments; PassRules refuses the first rule broken
// (VpcRefusal.h) and stops there.
//
//   return PassRules(OVRA_CALL_SITE,
//                    Rule("anchor x", x == -1, ValueText::Signed(x), "anchor(%d, %d) should be (-1, -1).", x, y),
//                    Rule("anchor y", y == -1, ValueText::Signed(y), "anchor(%d, %d) should be (-1, -1).", x, y));
//
// Every rule's condition and value are evaluated before the first is
// applied: they must be safe to compute for any request (wrap unsigned,
// never divide).
//
// Thread-safe: stateless.
#pragma once

#include <tuple>
#include <utility>

#include "base/ovra_log.h"
#include "vpc/processor/VpcRefusal.h"

namespace Ovra {
namespace Vpc {

template <typename... Args>
struct CheckRule {
  const char* param;
  bool holds;
  ValueText value;
  const char* reason;
  std::tuple<Args...> args;
};

// One rule; the reason's placeholders take `args` in order, of the types
// given (int32_t for "%d", uint32_t for "%u" and "%x", double for "%f").
template <typename... Args>
CheckRule<Args...> Rule(const char* param, bool holds, const ValueText& value, const char* reason, Args... args) {
  return CheckRule<Args...>{param, holds, value, reason, std::tuple<Args...>(args...)};
}

// True when `rule` holds; otherwise its refusal on behalf of `site`, false.
template <typename... Args>
bool PassRule(const ovra::log::CallSite& site, const CheckRule<Args...>& rule) {
  if (rule.holds) return true;
  return std::apply(
      [&](const Args&... args) { return RefuseValue(site, rule.value, rule.param, rule.reason, args...); }, rule.args);
}

// The rules in order, up to the first that is broken.
template <typename... Rules>
bool PassRules(const ovra::log::CallSite& site, const Rules&... rules) {
  return (PassRule(site, rules) && ...);
}

}  // namespace Vpc
}  // namespace Ovra
