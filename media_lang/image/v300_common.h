// Small pieces shared by the version-300 channel and operation sources: the
// media-channel modes as unsigned values and the lines of a failed bridge or
// runtime call.
//
// Thread-safe (no state).
#pragma once

#include <cstdint>

#include "tvl_log.h"

namespace tvl {
namespace ovra {

constexpr uint32_t kModeVpc = 1;
constexpr uint32_t kModeJpegd = 2;
constexpr uint32_t kModeJpege = 4;
constexpr uint32_t kModePngd = 8;

// "[Call][Kompi]" line and call-error report of a bridge that failed.
inline void LogKompiFailure(const log::CallSite& site, const char* api, int32_t code) {
  TVL_LOGE_CALL_AT(site, "%s[Call][Kompi]call kompi api [%s] failed, retCode is %d", api, code);
}

// "[Call][Rts]" line and call-error report of a runtime call that failed.
inline void LogRtsFailure(const log::CallSite& site, const char* api, int32_t code) {
  TVL_LOGE_CALL_AT(site, "%s[Call][Rts]call rts api [%s] failed, retCode is %d", api, code);
}

}  // namespace ovra
}  // namespace tvl
