// How the vision checks refuse a value: one error line (tag "VPC") naming the
// function that refused, "value [%s] for [%s] is invalid. " followed by the
// reason, then an "EN0001" report {value, param, reason} made only when the
// reason formats into its 1024-byte buffer; a missing buffer address gets
// "param[%s] is nullptr" and "EN0003" {param}. Both answer false, so that a
// check can end with `return VPC_REFUSE(...)`.
//
// Thread-safe: stateless; nothing here throws.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/ovra_log.h"
#include "layout/layout_refusal.h"

namespace Ovra {
namespace Vpc {

// The decimal text of a refused value, in the form its check prints it.
class ValueText {
 public:
  static ValueText Unsigned(uint32_t value) {
    ValueText t;
    (void)std::snprintf(t.text_, sizeof(t.text_), "%u", value);
    return t;
  }
  static ValueText Signed(int32_t value) {
    ValueText t;
    (void)std::snprintf(t.text_, sizeof(t.text_), "%d", value);
    return t;
  }
  static ValueText Wide(uint64_t value) {
    ValueText t;
    (void)std::snprintf(t.text_, sizeof(t.text_), "%lu", static_cast<unsigned long>(value));
    return t;
  }
  static ValueText WideSigned(int64_t value) {
    ValueText t;
    (void)std::snprintf(t.text_, sizeof(t.text_), "%lld", static_cast<long long>(value));
    return t;
  }
  static ValueText Fixed(double value) {
    ValueText t;
    (void)std::snprintf(t.text_, sizeof(t.text_), "%f", value);
    return t;
  }

  const char* c_str() const { return text_; }

 private:
  ValueText() = default;
  // Room for "%f" of the largest float.
  char text_[64] = {};
};

constexpr const char* kVpcTag = "VPC";

template <typename... Args>
bool RefuseValue(const ovra::log::CallSite& site, const ValueText& value, const char* param,
                 const char* reasonFormat, Args... args) noexcept {
  ovra::RefuseInvalidValueAt(site, kVpcTag, value.c_str(), param, reasonFormat, args...);
  return false;
}

inline bool RefuseNull(const ovra::log::CallSite& site, const char* param) noexcept {
  OVRA_TLOGE_AT(site, kVpcTag, "param[%s] is nullptr", param);
  try {
    ovra::ReportNullPointer(param);
  } catch (...) {
    // Best effort: the name could not be copied for the report.
  }
  return false;
}

}  // namespace Vpc
}  // namespace Ovra

// Refuses on behalf of the function that expands it. A reason without
// arguments is passed as ("%s", reason).
#define VPC_REFUSE(value, param, ...) ::Ovra::Vpc::RefuseValue(OVRA_CALL_SITE, value, param, __VA_ARGS__)
#define VPC_REFUSE_NULL(param) ::Ovra::Vpc::RefuseNull(OVRA_CALL_SITE, param)
