// Bounds-checked C library.
//
// Copies and fills answer 0 on success; on a null pointer or a count above
// the destination size they answer non-zero and clear the destination (when
// it is non-null). The formatting calls answer the number of characters
// written, or -1 on a bad argument or truncation (the destination then holds
// an empty string).
#pragma once

#include <cstdarg>
#include <cstddef>

typedef int errno_t;

#define EOK 0
#define SECSTR_EINVAL 22
#define SECSTR_ERANGE 34

extern "C" {
errno_t memcpy_s(void* dest, size_t destMax, const void* src, size_t count);
errno_t memmove_s(void* dest, size_t destMax, const void* src, size_t count);
errno_t memset_s(void* dest, size_t destMax, int c, size_t count);
errno_t strcpy_s(char* dest, size_t destMax, const char* src);
errno_t strncpy_s(char* dest, size_t destMax, const char* src, size_t count);
errno_t strcat_s(char* dest, size_t destMax, const char* src);
int sprintf_s(char* dest, size_t destMax, const char* format, ...) __attribute__((format(printf, 3, 4)));
int snprintf_s(char* dest, size_t destMax, size_t count, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int vsnprintf_s(char* dest, size_t destMax, size_t count, const char* format, va_list args);
int sscanf_s(const char* buffer, const char* format, ...);
}
