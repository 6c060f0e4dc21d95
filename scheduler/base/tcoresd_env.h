// The scheduler's reads of its environment variables: each value is bounded
// to 1024 bytes, and a longer one counts as unset.
//
// Thread-safe as far as getenv is (no writer runs beside the scheduler).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/tcore_log.h"

namespace TcoreSchedule {

constexpr size_t kEnvValueBound = 1024;

// The value of `name`, or null when unset or 1024 bytes or longer.
inline const char* BoundedEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || strnlen(value, kEnvValueBound) >= kEnvValueBound) return nullptr;
  return value;
}

// Whether `name` is set to exactly `text`.
inline bool EnvIs(const char* name, const char* text) {
  const char* value = BoundedEnv(name);
  return value != nullptr && std::strcmp(value, text) == 0;
}

// The largest bound in milliseconds a variable may set (about 24 days).
constexpr uint32_t kEnvMillisecondsMax = 2147483647u;

// A bound in milliseconds that `name` may set: decimal digits only, from 1
// to kEnvMillisecondsMax; `fallback` when unset. Any other value gives
// `fallback` as well, with one warning line under the caller's `site`.
inline uint32_t EnvMilliseconds(const char* name, uint32_t fallback, const log::LogSite& site) {
  const char* value = BoundedEnv(name);
  if (value == nullptr) return fallback;
  uint64_t ms = 0;
  const char* p = value;
  for (; *p >= '0' && *p <= '9' && ms <= kEnvMillisecondsMax; ++p) ms = ms * 10 + static_cast<uint64_t>(*p - '0');
  if (p == value || *p != '\0' || ms == 0 || ms > kEnvMillisecondsMax) {
    TCORE_LOGW_AT(site, "%s[%s] is not a time of 1 to %u ms, %u ms is used.", name, value, kEnvMillisecondsMax,
                  fallback);
    return fallback;
  }
  return static_cast<uint32_t>(ms);
}

}  // namespace TcoreSchedule
