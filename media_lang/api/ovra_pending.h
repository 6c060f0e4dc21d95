// Answers of the operations whose work is not in this build yet: an error
// line under the operation's name, then 500000 for a status, null for an
// object and 0 for a value.
//
// Thread-safe.
#pragma once

#include "tvl_log.h"
#include "tvl_ovra_base.h"

namespace tvl {
namespace ovra {

tvlovraError NotAvailable(const log::CallSite& site) noexcept;

template <typename T>
T NotAvailableAs(const log::CallSite& site) noexcept {
  NotAvailable(site);
  return T{};
}

}  // namespace ovra
}  // namespace tvl

#define TVL_NOT_AVAILABLE() ::tvl::ovra::NotAvailable(TVL_CALL_SITE)
#define TVL_NOT_AVAILABLE_AS(T) ::tvl::ovra::NotAvailableAs<T>(TVL_CALL_SITE)
