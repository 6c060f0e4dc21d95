// Bounds-checked C library stand-in. Each function can be made to fail through
// a fault of its own name ("memcpy_s", "sprintf_s", ...).
#include "taven/secstr.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "taven_sim/internal.h"

namespace {

// The largest destination size accepted (as a guard against negative sizes
// converted to size_t).
constexpr size_t kMaxSize = size_t(1) << 40;

// Whether a destination may be written at all; the calls leave a refused one
// untouched.
bool Writable(const void* dest, size_t destMax) { return dest != nullptr && destMax > 0 && destMax <= kMaxSize; }

int FormatInto(char* dest, size_t destMax, size_t count, const char* format, va_list args) {
  if (!Writable(dest, destMax)) return -1;
  if (format == nullptr) {
    dest[0] = '\0';
    return -1;
  }
  size_t limit = destMax;
  if (count < destMax - 1) limit = count + 1;
  int n = std::vsnprintf(dest, limit, format, args);
  if (n < 0 || static_cast<size_t>(n) >= limit) {
    dest[0] = '\0';
    return -1;
  }
  return n;
}

errno_t CopyInto(void* dest, size_t destMax, const void* src, size_t count) {
  if (!Writable(dest, destMax)) return SECSTR_EINVAL;
  if (src == nullptr || count > destMax) {
    std::memset(dest, 0, destMax);
    return src == nullptr ? SECSTR_EINVAL : SECSTR_ERANGE;
  }
  if (count > 0) std::memmove(dest, src, count);
  return EOK;
}

// strcpy_s and strncpy_s: at most `count` characters of src and a terminator.
errno_t CopyString(char* dest, size_t destMax, const char* src, size_t count) {
  if (!Writable(dest, destMax)) return SECSTR_EINVAL;
  if (src == nullptr) {
    dest[0] = '\0';
    return SECSTR_EINVAL;
  }
  // Looking further than destMax cannot change the answer.
  size_t len = strnlen(src, count < destMax ? count : destMax);
  if (len >= destMax) {
    dest[0] = '\0';
    return SECSTR_ERANGE;
  }
  std::memmove(dest, src, len);
  dest[len] = '\0';
  return EOK;
}

}  // namespace

extern "C" {

errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count) {
  TAVEN_SIM_RETURN_IF_FAULTED("memcpy_s");
  return CopyInto(dest, destMax, src, count);
}

errno_t memmove_s(void* dest, size_t destMax, const void* src, size_t count) {
  TAVEN_SIM_RETURN_IF_FAULTED("memmove_s");
  return CopyInto(dest, destMax, src, count);
}

errno_t memset_s(void* dest, size_t destMax, int c, size_t count) {
  TAVEN_SIM_RETURN_IF_FAULTED("memset_s");
  if (!Writable(dest, destMax)) return SECSTR_EINVAL;
  if (count > destMax) {
    std::memset(dest, c, destMax);
    return SECSTR_ERANGE;
  }
  std::memset(dest, c, count);
  return EOK;
}

errno_t strcpy_s(char* dest, size_t destMax, const char* src) {
  TAVEN_SIM_RETURN_IF_FAULTED("strcpy_s");
  return CopyString(dest, destMax, src, SIZE_MAX);
}

errno_t strncpy_s(char* dest, size_t destMax, const char* src, size_t count) {
  TAVEN_SIM_RETURN_IF_FAULTED("strncpy_s");
  return CopyString(dest, destMax, src, count);
}

errno_t strcat_s(char* dest, size_t destMax, const char* src) {
  TAVEN_SIM_RETURN_IF_FAULTED("strcat_s");
  if (!Writable(dest, destMax)) return SECSTR_EINVAL;
  if (src == nullptr) {
    dest[0] = '\0';
    return SECSTR_EINVAL;
  }
  size_t have = strnlen(dest, destMax);
  size_t len = std::strlen(src);
  if (have == destMax || have + len >= destMax) {
    dest[0] = '\0';
    return SECSTR_ERANGE;
  }
  std::memmove(dest + have, src, len + 1);
  return EOK;
}

int sprintf_s(char* dest, size_t destMax, const char* format, ...) {
  TAVEN_SIM_RETURN_IF_FAULTED("sprintf_s");
  va_list args;
  va_start(args, format);
  int n = FormatInto(dest, destMax, destMax, format, args);
  va_end(args);
  return n;
}

int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...) {
  TAVEN_SIM_RETURN_IF_FAULTED("snprintf_s");
  va_list args;
  va_start(args, format);
  int n = FormatInto(dest, destMax, count, format, args);
  va_end(args);
  return n;
}

int vsnprintf_s(char* dest, size_t destMax, size_t count, const char* format, va_list args) {
  TAVEN_SIM_RETURN_IF_FAULTED("vsnprintf_s");
  return FormatInto(dest, destMax, count, format, args);
}

int sscanf_s(const char* buffer, const char* format, ...) {
  TAVEN_SIM_RETURN_IF_FAULTED("sscanf_s");
  if (buffer == nullptr || format == nullptr) return -1;
  // Only numeric and bounded conversions are used by the libraries; plain
  // vsscanf serves them.
  va_list args;
  va_start(args, format);
  int n = std::vsscanf(buffer, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
