// The scheduler's reads of its environment variables: each value is bounded
// to 1024 bytes, and a longer one counts as unset.
//
// Thread-safe as far as getenv is (no writer runs beside the scheduler).
#pragma once

#include <cstdlib>
#include <cstring>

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

}  // namespace TcoreSchedule
