// The answers of operations that an engine version does not support: an
// error line under the operation's name with the stage header, then either
// an internal-error report of the message or an "EH0006" report with the
// feature and reason. The callers return their own default value.
//
// Thread-safe.
#pragma once

#include "tvl_log.h"

namespace tvl {
namespace ovra {

struct UnsupportedFeature {
  const char* message;  // the line after the stage header
  const char* feature;  // null: internal-error report
  const char* reason;
};

void ReportUnsupportedFeature(const log::CallSite& site, const UnsupportedFeature& unsupported) noexcept;

}  // namespace ovra
}  // namespace tvl

// In an operation: reports `unsupported` under the operation's name and
// returns `result`.
#define TVL_UNSUPPORTED(unsupported, result)                           \
  do {                                                                 \
    ::tvl::ovra::ReportUnsupportedFeature(TVL_CALL_SITE, unsupported); \
    return result;                                                     \
  } while (0)
